/*
 * Builds databases of generated questions and reads record sets back in full. Both fill functions
 * open a named connection of their own, create the schema, insert inside one transaction, close,
 * and then remove the connection by name. The walk takes no path: it reads through CurrentDb(), so
 * it measures whichever database that object has open.
 */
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
        // Prepared once and run for every row; values bind by position, so the calls below must
        // keep the order of the column list.
        q.prepare(QStringLiteral("INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) "
                                 "VALUES (?,?,?,?,?,?,?,?)"));
        const QStringList levels{QStringLiteral("困难"), QStringLiteral("容易"),
                                 QStringLiteral("一般")};
        // Answer letters cycle by four and levels by three, so the pairs repeat every 12 rows: i =
        // 5 gives question number 6, answer B and level 一般.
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
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, so the block
    // above destroys db and q first.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// Turns every field into text and adds its length in UTF-16 units: a row holding 12 and 计算机应用 adds
// 2 + 5 = 7. Eof() is tested before the first read, so a set without rows gives 0.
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

void FillHundredQuestionPaper(const QString& path, const QString& paper) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench-setup");
        db.setDatabaseName(path);
        db.open();
        CreateSchema(db);
        QSqlQuery q(db);
        db.transaction();
        // The scores come to 60 + 40 + 100 + 150 + 150 = 500 points. Each kind is both the name of
        // its question table and the value stored in 题目类型.
        const struct {
            const char* kind;
            int count;
            int score;
        } plan[] = {{"选择题", 30, 2},
                    {"填空题", 20, 2},
                    {"简答题", 20, 5},
                    {"设计题", 15, 10},
                    {"计算题", 15, 10}};
        for (const auto& p : plan) {
            const QString kind = QString::fromUtf8(p.kind);
            // Numbers restart at 1 for each kind and are written as the ID explicitly, so a row of
            // 试卷 identifies its question only by 题目类型 and 题目编号 together.
            for (int id = 1; id <= p.count; ++id) {
                const QString text =
                    QStringLiteral("%1第%2题: 请根据下面给出的条件完成这道题目, 写出主要步骤。")
                        .arg(kind)
                        .arg(id);
                const QString answer =
                    QStringLiteral("第%1题的标准答案: 按步骤作答, 每步给分。").arg(id);
                if (kind == QStringLiteral("选择题")) {
                    q.prepare(QStringLiteral(
                        "INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, "
                        "难易度, 类型) VALUES (?, ?, 'C', ?, ?, ?, ?, '一般', 'X')"));
                    q.addBindValue(id);
                    q.addBindValue(text);
                    for (const char* o :
                         {"甲选项的内容", "乙选项的内容", "丙选项的内容", "丁选项的内容"})
                        q.addBindValue(QString::fromUtf8(o));
                } else if (kind == QStringLiteral("填空题")) {
                    // This kind keeps its answers in K1 and K2, so the answer text built above is
                    // not bound.
                    q.prepare(QStringLiteral("INSERT INTO 填空题 (ID, 题目, K1, K2, 难易度, 类型) "
                                             "VALUES (?, ?, '第一空', '第二空', '一般', 'X')"));
                    q.addBindValue(id);
                    q.addBindValue(text);
                } else if (kind == QStringLiteral("设计题")) {
                    q.prepare(QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, "
                                             "题目文档名, 难易度, 类型) VALUES (?, ?, ?, '', '', "
                                             "'一般', 'X')"));
                    q.addBindValue(id);
                    q.addBindValue(text);
                    q.addBindValue(answer);
                } else if (kind == QStringLiteral("计算题")) {
                    q.prepare(
                        QStringLiteral("INSERT INTO 计算题 (ID, 题目, 答案, 公式文档名, 难易度, "
                                       "类型) VALUES (?, ?, ?, '', '一般', 'X')"));
                    q.addBindValue(id);
                    q.addBindValue(text);
                    q.addBindValue(answer);
                } else {
                    // Only 简答题 is left here; a kind added to the plan without its own branch would
                    // land in this table too.
                    q.prepare(QStringLiteral("INSERT INTO 简答题 (ID, 题目, 答案, 难易度, 类型) "
                                             "VALUES (?, ?, ?, '一般', 'X')"));
                    q.addBindValue(id);
                    q.addBindValue(text);
                    q.addBindValue(answer);
                }
                q.exec();
                // Reuses the same query object for the paper's row, so the question's statement
                // has to be prepared again on each pass.
                q.prepare(
                    QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, "
                                   "类型) VALUES (?, ?, ?, ?, '全部')"));
                q.addBindValue(paper);
                q.addBindValue(kind);
                q.addBindValue(id);
                q.addBindValue(p.score);
                q.exec();
            }
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
}

} // namespace qorvel::bench
