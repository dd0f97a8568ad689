#include "data/answerkey.h"

#include "data/currentdb.h"

namespace qorvel {

namespace {

QString Text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// Each kind's statement, written out whole: no value ever names a table.
QString StatementFor(const QString& kind) {
    if (kind == QStringLiteral("选择题")) return QStringLiteral("SELECT [答案] FROM [选择题] WHERE [ID] = ?");
    if (kind == QStringLiteral("填空题"))
        return QStringLiteral("SELECT [K1], [K2], [K3], [K4], [K5] FROM [填空题] WHERE [ID] = ?");
    if (kind == QStringLiteral("简答题")) return QStringLiteral("SELECT [答案] FROM [简答题] WHERE [ID] = ?");
    if (kind == QStringLiteral("设计题"))
        return QStringLiteral("SELECT [答案], [答案文档名] FROM [设计题] WHERE [ID] = ?");
    if (kind == QStringLiteral("计算题")) return QStringLiteral("SELECT [答案] FROM [计算题] WHERE [ID] = ?");
    return {};
}

} // namespace

StandardAnswer ReadStandardAnswer(const QString& kind, const QVariant& id) {
    StandardAnswer result;
    const QString sql = StatementFor(kind);
    if (sql.isEmpty()) return result;
    // ID is compared as a number, as every look-up of a question is.
    bool numeric = false;
    const qlonglong number = id.toLongLong(&numeric);
    auto rs = CurrentDb().OpenRecordset(sql, {numeric ? QVariant(number) : id},
                                        adOpenForwardOnly, adLockReadOnly);
    if (!rs->Eof()) {
        result.found = true;
        if (kind == QStringLiteral("填空题")) {
            for (int i = 0; i < 5; ++i)
                result.blanks << Text(rs->Fields(i));
        } else {
            result.answer = Text(rs->Fields(0));
            if (kind == QStringLiteral("设计题")) result.document = Text(rs->Fields(1));
        }
    }
    rs->Close();
    return result;
}

} // namespace qorvel
