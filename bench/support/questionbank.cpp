#include "support/questionbank.h"

#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace qorvel::bench {

void FillChoiceQuestions(const QString& path, int rows) {
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("fill"));
        CreateSchema(db);
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) "
                                 "VALUES (?,?,?,?,?,?,?,?)"));
        const QStringList levels{QStringLiteral("困难"), QStringLiteral("容易"),
                                 QStringLiteral("一般")};
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(
                QStringLiteral("第 %1 题:下列关于计算机存储器的说法中,哪一项是正确的?").arg(i + 1));
            q.addBindValue(QString(QChar(u'A' + i % 4)));
            q.addBindValue(QStringLiteral("内存断电后数据不会丢失 %1").arg(i));
            q.addBindValue(QStringLiteral("硬盘属于外存储器 %1").arg(i));
            q.addBindValue(QStringLiteral("光盘的容量比内存小 %1").arg(i));
            q.addBindValue(QStringLiteral("寄存器位于硬盘中 %1").arg(i));
            q.addBindValue(levels.at(i % 3));
            q.addBindValue(QStringLiteral("计算机应用"));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

qint64 OpenAndWalk(const QString& sql) {
    qint64 total = 0;
    auto rs = CurrentDb().OpenRecordset(sql);
    const int n = rs->FieldCount();
    while (!rs->Eof()) {
        for (int i = 0; i < n; ++i)
            total += rs->Fields(i).toString().size();
        rs->MoveNext();
    }
    rs->Close();
    return total;
}

} // namespace qorvel::bench
