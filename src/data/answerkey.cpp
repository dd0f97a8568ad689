#include "data/answerkey.h"

#include "data/currentdb.h"
#include "data/schema.h"

namespace qorvel {

namespace sql {

// ID is unique: no order to state.
const KindStatements StandardAnswerOf{{
    {"bank.standardAnswer.选择题", u"SELECT [答案] FROM [选择题] WHERE [ID] = ?",
     u"SELECT \"答案\" FROM \"选择题\" WHERE \"ID\" = $1"},
    {"bank.standardAnswer.填空题",
     u"SELECT [K1], [K2], [K3], [K4], [K5] FROM [填空题] WHERE [ID] = ?",
     u"SELECT \"K1\", \"K2\", \"K3\", \"K4\", \"K5\" FROM \"填空题\" WHERE \"ID\" = $1"},
    {"bank.standardAnswer.设计题", u"SELECT [答案], [答案文档名] FROM [设计题] WHERE [ID] = ?",
     u"SELECT \"答案\", \"答案文档名\" FROM \"设计题\" WHERE \"ID\" = $1"},
    {"bank.standardAnswer.简答题", u"SELECT [答案] FROM [简答题] WHERE [ID] = ?",
     u"SELECT \"答案\" FROM \"简答题\" WHERE \"ID\" = $1"},
    {"bank.standardAnswer.计算题", u"SELECT [答案] FROM [计算题] WHERE [ID] = ?",
     u"SELECT \"答案\" FROM \"计算题\" WHERE \"ID\" = $1"},
}};

} // namespace sql

namespace {

QString Text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

} // namespace

StandardAnswer ReadStandardAnswer(const QString& kind, const QVariant& id) {
    StandardAnswer result;
    // No value ever names a table.
    if (!IsKindName(kind)) return result;
    // ID is compared as a number, as every look-up of a question is; a text
    // that is none matches no question on either engine.
    bool numeric = false;
    const qlonglong number = id.toLongLong(&numeric);
    if (!numeric) return result;
    auto rs = CurrentDb().OpenRecordset(ForKind(sql::StandardAnswerOf, kind), {number},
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
