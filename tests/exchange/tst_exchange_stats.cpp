// The statistics of a paper as a workbook, and qorvel-exchange mark and
// export stats.

#include "data/currentdb.h"
#include "exams/marking.h"
#include "exams/statistics.h"
#include "exchange/csv.h"
#include "exchange/exporter.h"
#include "exchange/statsbook.h"
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::exchange;
using qorvel::test::TestEnv;

// Checks the statistics of one small paper by two routes: in process, from marking through
// calculation to the sheets and saved files, and through the separate command-line tool. Both
// tests start from the same seeded answers in a database that init makes afresh, because marking
// changes the stored marks. In both, marking has to come before the statistics, since the choice
// answers of the first two students are seeded without marks. The output folder outlives each
// test, so the tests must use different file names.
class TestExchangeStats : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    QTemporaryDir out;

    QString file(const QString& name) { return out.filePath(name); }
    // Paper P: 选择题 1 (answer A) and 2 (answer B) of 5 points, 简答题 7 of
    // 10. Student 1: A, B, 8; student 2: b, C, not marked; student 3: A and a
    // mark "六" for 简答题 7.
    void seed() {
        env->exec("INSERT INTO 选择题 (ID, 题目, 答案) VALUES (1, '一', 'A'), (2, '二', 'B')");
        env->exec("INSERT INTO 简答题 (ID, 题目, 答案) VALUES (7, '七', '答')");
        env->exec(
            "INSERT INTO 试卷 VALUES ('P', '选择题', 1, 5, '全部'), ('P', '选择题', 2, 5, '全部'),"
            " ('P', '简答题', 7, 10, '全部')");
        // Student 3 gets no row here although answers are seeded for that number, so the class
        // rows in the statistics come from students 1 and 2 alone.
        env->exec("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('一班', '100120060001', '张三'),"
                  " ('二班', '100120060002', '李四')");
        // The log stores 5 as the full mark even for 简答题 7, while the paper says 10. The tests
        // expect 10.0 for that question, so they also pin which of the two tables counts.
        auto answer = [&](const char* student, const char* kind, int no, const char* text,
                          const QVariant& mark) {
            env->exec("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, "
                      "答案, 得分)"
                      " VALUES ('P', ?, ?, 5, '全部', ?, ?, ?)",
                      {QString::fromUtf8(kind), no, QString::fromUtf8(student),
                       QString::fromUtf8(text), mark});
        };
        // A null mark means not yet marked. Student 1 ends with 5 + 5 + 8 = 18 once the two choice
        // answers are marked, student 2 with 0.
        answer("100120060001", "选择题", 1, "A", QVariant());
        answer("100120060001", "选择题", 2, "B", QVariant());
        answer("100120060001", "简答题", 7, "答", "8");
        answer("100120060002", "选择题", 1, "b", QVariant());
        answer("100120060002", "选择题", 2, "C", QVariant());
        answer("100120060002", "简答题", 7, "答", QVariant());
        answer("100120060003", "选择题", 1, "A", "5");
        answer("100120060003", "简答题", 7, "答", "六");
    }
    // Returns the mark as stored, so a null stays distinguishable from "0". The paper is not in
    // the condition because the seed holds just one.
    QVariant mark(const char* student, const char* kind, int no) {
        return env->scalar("SELECT 得分 FROM 试卷Log WHERE 学生ID=? AND 题目类型=? AND 题目编号=?",
                           {QString::fromUtf8(student), QString::fromUtf8(kind), no});
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        seed();
    }
    void cleanup() { env.reset(); }

    void workbook() {
        // Fills in the empty marks of the choice answers. Without this step student 1 would have
        // only the 8 for 简答题 7.
        AutoMark(CurrentConnection(), CurrentTransaction(), "P");
        const PaperStatistics stats = PaperStatisticsOf(CurrentConnection(), "P", 60);
        const OutBook book = StatsBook(stats);
        QStringList names;
        for (const OutSheet& s : book)
            names << s.name;
        QCOMPARE(names, (QStringList{"总体", "各题", "题型", "总分分布", "非数字得分", "说明"}));

        // Totals 18 and 0 of 20; pass mark 12.
        const OutSheet& groups = book.at(0);
        QCOMPARE(groups.rows.at(0),
                 (QVariantList{"范围", "人数", "平均分", "中位数", "标准差", "最低分", "最高分",
                               "及格率", "α系数", "测量标准误"}));
        QCOMPARE(groups.rows.size(), 4); // the heading, 全卷, 一班, 二班
        const QVariantList whole = groups.rows.at(1);
        // Two students, not three: the mark "六" keeps student 3 out. Mean and median are both (18
        // + 0) / 2 = 9.
        QCOMPARE(whole.mid(0, 4), (QVariantList{"全卷", 2, 9.0, 9.0}));
        QCOMPARE(whole.at(5), QVariant(0.0));
        QCOMPARE(whole.at(6), QVariant(18.0));
        // 18 reaches the pass mark of 12 and 0 does not, so 1 of 2 passes. The value is a
        // fraction, shown as a percentage by the format of column 7 checked below.
        QCOMPARE(whole.at(7), QVariant(0.5));
        // One student in a class: no spread, no alpha: empty cells.
        QCOMPARE(groups.rows.at(2).mid(0, 3), (QVariantList{"一班", 1, 18.0}));
        QVERIFY(groups.rows.at(2).at(4).isNull());
        QVERIFY(groups.rows.at(2).at(8).isNull());
        QCOMPARE(groups.numberFormats.value(7), QStringLiteral("0.0%"));

        const OutSheet& questions = book.at(1);
        QCOMPARE(questions.rows.size(), 4);
        // The last value is the mean mark divided by the full mark: (5 + 0) / 2 = 2.5, and 2.5 / 5
        // = 0.5.
        QCOMPARE(questions.rows.at(1).mid(0, 6),
                 (QVariantList{"选择题1", "选择题", 1LL, 5.0, 2, 0.5}));
        // The name counts the question's place within its kind, hence 简答题1, while the third column
        // keeps the ID 7. The unmarked answer counts as 0: (8 + 0) / 2 = 4, and 4 / 10 = 0.4.
        QCOMPARE(questions.rows.at(3).mid(0, 6),
                 (QVariantList{"简答题1", "简答题", 7LL, 10.0, 2, 0.4}));

        QCOMPARE(book.at(2).rows.at(1), (QVariantList{"选择题", 10.0, 5.0, 0.5}));
        // A heading and ten bands, each 2 marks wide for a total of 20. The 18 is counted in the
        // band from 18 to 20, so a total on a boundary belongs to the band that starts there.
        QCOMPARE(book.at(3).rows.size(), 11);
        QCOMPARE(book.at(3).rows.at(1), (QVariantList{0.0, 2.0, 1}));
        QCOMPARE(book.at(3).rows.at(10), (QVariantList{18.0, 20.0, 1}));
        QCOMPARE(book.at(4).rows.at(1), (QVariantList{"100120060003", "简答题1", "六"}));
        QCOMPARE(book.at(5).rows.at(1), (QVariantList{"试卷", "P"}));
        // The two counts differ by student 3, who took part but has a mark that is not a number.
        QCOMPARE(book.at(5).rows.at(5), (QVariantList{"参加考试人数", 3}));
        QCOMPARE(book.at(5).rows.at(6), (QVariantList{"计入统计人数", 2}));

        // As CSV: the first sheet in the file, the others beside it.
        const QStringList files = SaveBook(file("统计.csv"), book);
        QCOMPARE(files.size(), 6);
        QCOMPARE(files.at(1), file("统计-各题.csv"));
        // Whole numbers are written to CSV without a decimal part: 9.0 becomes "9".
        QCOMPARE(ReadCsvFile(files.at(0)).rows.at(1).mid(0, 4),
                 (QStringList{"全卷", "2", "9", "9"}));
        // As xlsx: one workbook.
        QCOMPARE(SaveBook(file("统计.xlsx"), book), QStringList{file("统计.xlsx")});
        QFile xlsx(file("统计.xlsx"));
        QVERIFY(xlsx.open(QIODevice::ReadOnly));
        // An xlsx file is a ZIP archive, and those begin with the letters PK.
        QCOMPARE(xlsx.read(2), QByteArray("PK"));
    }

    void commandLine() {
        if (TestEnv::serverMode()) QSKIP("the command names a database file");
        clsCurrentDb::reset();
        QProcess tool;
        // Runs the tool to its end and returns the exit code. Its output stays in the QProcess, so
        // the caller reads it before the next run.
        auto run = [&](const QStringList& args) {
            tool.start(QStringLiteral(QORVEL_EXCHANGE_TOOL),
                       args + QStringList{"--db", env->dbPath()});
            tool.waitForFinished(60000);
            return tool.exitCode();
        };
        QCOMPARE(run({"mark", "P"}), 0);
        // Students 1 and 2 have two unmarked choice answers each, which makes 4. The one left
        // alone is student 3's "5"; the marks on 简答题 7 are not part of this count.
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                 QStringLiteral("自动评分了 4 个答案(选择题 4 个,填空题 0 个)。已有分数的 1 个答案"
                                "没有改动。"));
        QCOMPARE(mark("100120060001", "选择题", 1), QVariant("5"));
        QCOMPARE(mark("100120060002", "选择题", 1), QVariant("0"));
        QCOMPARE(mark("100120060002", "选择题", 2), QVariant("0"));
        QVERIFY(mark("100120060002", "简答题", 7).isNull());

        QCOMPARE(run({"export", "stats", "P", file("s.csv")}), 0);
        const QString said = QString::fromUtf8(tool.readAllStandardOutput());
        QVERIFY2(said.contains(QStringLiteral("已写入 ") + file("s-说明.csv")), qPrintable(said));
        const QString warned = QString::fromUtf8(tool.readAllStandardError());
        // That is student 2's 简答题 7, which marking left null above. It lowers the average but does
        // not stop the export.
        QVERIFY2(warned.contains(QStringLiteral("有 1 个答案尚未评分,按 0 分计")),
                 qPrintable(warned));
        QVERIFY2(warned.contains(QStringLiteral("考号 100120060003 的 简答题1 得分「六」不是数")),
                 qPrintable(warned));
        QCOMPARE(ReadCsvFile(file("s.csv")).rows.at(1).mid(0, 2), (QStringList{"全卷", "2"}));

        QCOMPARE(run({"export", "stats", "没有", file("n.csv")}), 1);
        QVERIFY(
            QString::fromUtf8(tool.readAllStandardError()).contains("库中没有名为「没有」的试卷"));
        // An unknown paper must fail before the output file is created.
        QVERIFY(!QFile::exists(file("n.csv")));
        QCOMPARE(run({"mark", "没有"}), 1);
        QCOMPARE(run({"mark"}), 1);
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("无法理解的命令: mark"));
        QCOMPARE(run({"export", "stats", "P", file("s.txt")}), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it or the program does not link.
QTEST_MAIN(TestExchangeStats)
#include "tst_exchange_stats.moc"
