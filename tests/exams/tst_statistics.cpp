// What the marks say: the figures against small tables worked by hand and a
// published worked example, and a paper read from the database (who sat it,
// unanswered and unmarked answers, marks that are not numbers, classes).

#include "data/currentdb.h"
#include "exams/marking.h"
#include "exams/statistics.h"
#include "examseed.h"

#include <QtTest>

#include <cmath>
#include <memory>

using namespace qorvel;
using namespace qorvel::test;

using OptionalMark = std::optional<double>;
Q_DECLARE_METATYPE(OptionalMark)

namespace {

// A matrix of one kind per item unless kinds are given.
MarkMatrix Matrix(const QList<QList<double>>& rows, const QList<double>& points,
                  const QStringList& kinds = {}, const QStringList& classes = {}) {
    MarkMatrix m;
    for (int i = 0; i < points.size(); ++i) {
        const QString kind = kinds.isEmpty() ? QStringLiteral("简答题") : kinds.at(i);
        m.items.append({kind, i + 1, points.at(i), kind + QString::number(i + 1)});
        if (!m.kinds.contains(kind)) m.kinds.append(kind);
    }
    for (int s = 0; s < rows.size(); ++s) {
        m.students.append(QStringLiteral("1001200600%1").arg(s + 1, 2, 10, QLatin1Char('0')));
        m.classes.append(classes.value(s));
        for (double v : rows.at(s)) {
            m.marks.append(v);
            m.answered.append(true);
        }
    }
    return m;
}

bool Near(const std::optional<double>& got, double want, double tolerance = 1e-4) {
    return got && std::abs(*got - want) <= tolerance;
}

#define QNEAR(got, want)                                                                           \
    QVERIFY2(Near(got, want), qPrintable(QStringLiteral("%1 is %2, not %3")                        \
                                             .arg(QStringLiteral(#got))                            \
                                             .arg(FigureText(got, 6))                              \
                                             .arg(want)))

} // namespace

class TestStatistics : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

private slots:
    void cleanup() { env.reset(); }

    // Four students, three questions of 2, 3 and 5 points (full marks 10):
    //   student  q1 q2 q3  total  class
    //   1        2  3  5   10     一班
    //   2        2  1  3    6     一班
    //   3        0  2  1    3     二班
    //   4        0  0  2    2     (none)
    // Totals: mean 5.25, median 4.5, deviations 4.75 .75 -2.25 -3.25, sum of
    // squares 38.75, variance 38.75/3; item sums of squares 4, 5 and 8.75, so
    // alpha = 3/2 (1 - 17.75/38.75) = 0.812903; SEM = sqrt(38.75/3)
    // sqrt(1 - alpha) = 1.554561. The top and bottom 27 % of four are one
    // student each: 1 and 4. Item-rest: q1 7/sqrt(4 * 20.75), q2 5.5/sqrt(5 *
    // 22.75), q3 8.5/sqrt(8.75 * 13).
    void handWorkedTable() {
        const MarkMatrix m = Matrix({{2, 3, 5}, {2, 1, 3}, {0, 2, 1}, {0, 0, 2}}, {2, 3, 5},
                                    {"选择题", "选择题", "简答题"}, {"一班", "一班", "二班", ""});
        const PaperStatistics s = ComputeStatistics(m, 60);
        QCOMPARE(s.fullMarks, 10.0);
        QCOMPARE(s.passMark, 6.0);
        QCOMPARE(s.whole.students, 4);
        QCOMPARE(s.whole.mean, 5.25);
        QCOMPARE(s.whole.median, 4.5);
        QCOMPARE(s.whole.lowest, 2.0);
        QCOMPARE(s.whole.highest, 10.0);
        QCOMPARE(s.whole.passRate, 0.5); // 10 and 6: the pass mark itself passes
        QNEAR(s.whole.sd, std::sqrt(38.75 / 3));
        QNEAR(s.whole.alpha, 0.812903);
        QNEAR(s.whole.sem, 1.554561);

        QCOMPARE(s.questions.size(), 3);
        const double facility[] = {0.5, 0.5, 0.55};
        const double discrimination[] = {1.0, 1.0, 0.6};
        const double itemRest[] = {7 / std::sqrt(4 * 20.75), 5.5 / std::sqrt(5 * 22.75),
                                   8.5 / std::sqrt(8.75 * 13)};
        const double sd[] = {std::sqrt(4.0 / 3), std::sqrt(5.0 / 3), std::sqrt(8.75 / 3)};
        for (int i = 0; i < 3; ++i) {
            const QuestionFigures& q = s.questions.at(i);
            QCOMPARE(q.answered, 4);
            QNEAR(q.facility, facility[i]);
            QNEAR(q.discrimination, discrimination[i]);
            QNEAR(q.itemRest, itemRest[i]);
            QNEAR(q.sd, sd[i]);
            QVERIFY2(!q.flagged(), qPrintable(q.flags.join(',')));
        }

        // Classes by name, those of no known class last.
        QCOMPARE(s.classes.size(), 3);
        QCOMPARE(s.classes.at(0).name, QStringLiteral("一班"));
        QCOMPARE(s.classes.at(0).students, 2);
        QCOMPARE(s.classes.at(0).mean, 8.0);
        QCOMPARE(s.classes.at(0).passRate, 1.0);
        QNEAR(s.classes.at(0).sd, std::sqrt(8.0));
        // Item variances 0, 2 and 2 against a total variance of 8.
        QNEAR(s.classes.at(0).alpha, 0.75);
        QNEAR(s.classes.at(0).sem, std::sqrt(8.0) * 0.5);
        QCOMPARE(s.classes.at(1).name, QStringLiteral("二班"));
        QCOMPARE(s.classes.at(1).students, 1);
        QVERIFY(!s.classes.at(1).sd && !s.classes.at(1).alpha && !s.classes.at(1).sem);
        QCOMPARE(s.classes.at(2).name, QStringLiteral("(未登记班级)"));
        QCOMPARE(GroupName(s.whole), QStringLiteral("全卷"));

        // Kinds: 选择题 totals 5 3 2 0 of 5, 简答题 5 3 1 2 of 5.
        QCOMPARE(s.kinds.size(), 2);
        QCOMPARE(s.kinds.at(0).kind, QStringLiteral("选择题"));
        QCOMPARE(s.kinds.at(0).fullMarks, 5.0);
        QCOMPARE(s.kinds.at(0).mean, 2.5);
        QNEAR(s.kinds.at(0).share, 0.5);
        QNEAR(s.kinds.at(1).share, 0.55);

        // Ten bins of one mark; full marks fall in the last.
        QCOMPARE(s.histogram.size(), 10);
        QList<int> counts;
        for (const TotalsBin& b : s.histogram)
            counts << b.students;
        QCOMPARE(counts, (QList<int>{0, 0, 1, 1, 0, 0, 1, 0, 0, 1}));
        QCOMPARE(s.histogram.first().from, 0.0);
        QCOMPARE(s.histogram.last().to, 10.0);
    }

    // Six students, five questions of a point each:
    //   A right for all, B for none, C for the three best, D for the middle
    //   three (correlation with the rest -1/3), E as C.
    void flags() {
        const MarkMatrix m = Matrix({{1, 0, 1, 0, 1},
                                     {1, 0, 1, 0, 1},
                                     {1, 0, 1, 1, 1},
                                     {1, 0, 0, 1, 0},
                                     {1, 0, 0, 1, 0},
                                     {1, 0, 0, 0, 0}},
                                    {1, 1, 1, 1, 1});
        const PaperStatistics s = ComputeStatistics(m, 60);
        const QList<QStringList> flags{
            {"过易", "区分度低"}, {"过难", "区分度低"}, {}, {"区分度低"}, {}};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.questions.at(i).flags, flags.at(i));
        QVERIFY(!s.questions.at(0).itemRest); // marks that do not vary
        QNEAR(s.questions.at(2).itemRest, 1 / std::sqrt(3.0));
        QNEAR(s.questions.at(3).itemRest, -1.0 / 3);
        // 27 % of six is two: 3 and 1 (equal to 2, by exam number) on top,
        // 6 and 5 at the bottom.
        QNEAR(s.questions.at(2).discrimination, 1.0);
        QNEAR(s.questions.at(3).discrimination, 0.0);
        QNEAR(s.questions.at(4).discrimination, 1.0);
    }

    // Daniel J. Denis, Applied Univariate, Bivariate, and Multivariate
    // Statistics (Wiley, 2016), the SPSS RELIABILITY example: ten persons,
    // five items; published Cronbach's alpha 0.633, item standard deviations
    // 2.71006, 5.05085, 4.74810, 2.71621, 3.80058, and the corrected
    // item-total correlation of Item_1, 0.712.
    void publishedCronbachExample() {
        const MarkMatrix m = Matrix({{10, 12, 15, 11, 12},
                                     {12, 18, 12, 12, 1},
                                     {8, 16, 14, 14, 4},
                                     {6, 8, 16, 8, 6},
                                     {4, 7, 8, 7, 5},
                                     {6, 6, 3, 7, 3},
                                     {3, 4, 6, 5, 8},
                                     {7, 3, 7, 9, 9},
                                     {8, 9, 4, 10, 10},
                                     {9, 5, 6, 11, 12}},
                                    {20, 20, 20, 20, 20});
        const PaperStatistics s = ComputeStatistics(m, 60);
        QVERIFY(s.whole.alpha);
        QCOMPARE(qRound(*s.whole.alpha * 1000), 633);
        const double sd[] = {2.71006, 5.05085, 4.74810, 2.71621, 3.80058};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(Near(s.questions.at(i).sd, sd[i], 0.000005), qPrintable(QString::number(i)));
        QCOMPARE(qRound(*s.questions.at(0).itemRest * 1000), 712);
        QCOMPARE(s.whole.mean, 41.6);
    }

    void fewStudents_data() {
        QTest::addColumn<int>("students");
        QTest::newRow("nobody") << 0;
        QTest::newRow("one") << 1;
    }
    // With fewer than two students nothing varies: no spread, no alpha, no
    // discrimination; a single student still has a mean and facilities.
    void fewStudents() {
        QFETCH(int, students);
        QList<QList<double>> rows;
        if (students == 1) rows = {{1, 2}};
        const PaperStatistics s = ComputeStatistics(Matrix(rows, {2, 2}), 60);
        QCOMPARE(s.whole.students, students);
        QVERIFY(!s.whole.sd && !s.whole.alpha && !s.whole.sem);
        for (const QuestionFigures& q : s.questions) {
            QVERIFY(!q.sd && !q.discrimination && !q.itemRest);
            QCOMPARE(bool(q.facility), students == 1);
        }
        if (students == 1) {
            QNEAR(s.questions.at(0).facility, 0.5);
            QCOMPARE(s.questions.at(0).flags, QStringList());
            QCOMPARE(s.whole.mean, 3.0);
        }
    }

    void oneQuestionHasNoAlpha() {
        const PaperStatistics s = ComputeStatistics(Matrix({{1}, {2}, {0}}, {2}), 60);
        QVERIFY(s.whole.sd);
        QVERIFY(!s.whole.alpha);
        QVERIFY(!s.whole.sem);
    }

    void passMarkIsASetting() {
        const MarkMatrix m = Matrix({{5}, {7}, {8}, {10}}, {10});
        QCOMPARE(ComputeStatistics(m, 60).whole.passRate, 0.75);
        QCOMPARE(ComputeStatistics(m, 80).whole.passRate, 0.5);
        QCOMPARE(ComputeStatistics(m, 80).passMark, 8.0);
    }

    void storedMark_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalMark>("value");
        QTest::newRow("whole") << "3" << OptionalMark(3);
        QTest::newRow("half, blanks around") << " 2.5 " << OptionalMark(2.5);
        QTest::newRow("a tenth") << "0.1" << OptionalMark(0.1);
        QTest::newRow("many places") << "1.0625" << OptionalMark(1.0625);
        QTest::newRow("negative, as the totals take it") << "-2" << OptionalMark(-2);
        QTest::newRow("exponent, as the totals take it") << "1e1" << OptionalMark(10);
        QTest::newRow("letters after") << "5a" << OptionalMark();
        QTest::newRow("a word") << "优" << OptionalMark();
        QTest::newRow("empty") << "" << OptionalMark();
        QTest::newRow("infinite") << "inf" << OptionalMark();
        QTest::newRow("two points") << "1.2.3" << OptionalMark();
    }
    void storedMark() {
        QFETCH(QString, text);
        QFETCH(OptionalMark, value);
        QCOMPARE(StoredMarkValue(text), value);
    }

    void figureTexts() {
        QCOMPARE(FigureText(std::nullopt), QStringLiteral("—"));
        QCOMPARE(FigureText(0.8129), QStringLiteral("0.81"));
        QCOMPARE(FigureText(-0.001), QStringLiteral("0.00"));
        QCOMPARE(FigureText(0.6331, 3), QStringLiteral("0.633"));
        QCOMPARE(PercentText(0.5), QStringLiteral("50.0%"));
        QCOMPARE(PercentText(std::nullopt), QStringLiteral("—"));
    }

    // ---- a paper in the database -------------------------------------------

    // The seeded paper (full marks 47; 简答题 3 placed twice), and:
    //   student 1: 选择题 7 "2", 选择题 8 "0", 填空题 1 "1.5", 简答题 3 "4": 7.5
    //   student 2: 选择题 7 "2", 选择题 8 not marked yet, 设计题 1 "8" with a
    //              blank answer: 10
    //   student 3: 选择题 7 "2", 简答题 3 "5a": not counted
    //   1001200600AB / 1001200600ab, one student: 选择题 9 "2", 填空题 2 "3",
    //              and a question not in the paper: 5
    //   100120060004 in 学生 without an answer: did not sit it
    void paperFromTheDatabase() {
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        env->exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, '简答题', 3, 5, ?)"),
                  {kPaper, kCategory});
        const QString s3 = QStringLiteral("100120060003");
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 7, "A", "2");
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 8, "C", "0");
        AddAnswer(*env, kStudent1, QStringLiteral("填空题"), 1, "k1", "1.5");
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, "甲", "4");
        AddAnswer(*env, kStudent2, QStringLiteral("选择题"), 7, "A", "2");
        AddAnswer(*env, kStudent2, QStringLiteral("选择题"), 8, "B");
        AddAnswer(*env, kStudent2, QStringLiteral("设计题"), 1, "  ", "8");
        AddAnswer(*env, s3, QStringLiteral("选择题"), 7, "A", "2");
        AddAnswer(*env, s3, QStringLiteral("简答题"), 3, "乙", "5a");
        AddAnswer(*env, "1001200600AB", QStringLiteral("选择题"), 9, "C", "2");
        AddAnswer(*env, "1001200600ab", QStringLiteral("填空题"), 2, "x1", "3");
        AddAnswer(*env, "1001200600ab", QStringLiteral("简答题"), 99, "丙", "5");
        env->exec(QStringLiteral("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('一班', ?, '甲'), "
                                 "('二班', ?, '乙'), ('一班', '1001200600ab', '丁'), "
                                 "('三班', '100120060004', '戊')"),
                  {kStudent1, kStudent2});

        const PaperStatistics s = PaperStatisticsOf(CurrentConnection(), kPaper, 60);
        QCOMPARE(s.paper, kPaper);
        QCOMPARE(s.fullMarks, 47.0);
        QCOMPARE(s.questions.size(), 10); // 简答题 3 once
        QStringList labels;
        for (const QuestionFigures& q : s.questions)
            labels << q.item.label;
        QCOMPARE(labels, (QStringList{"选择题1", "选择题2", "选择题3", "填空题1", "填空题2",
                                      "设计题1", "设计题2", "简答题1", "简答题2", "简答题3"}));
        QCOMPARE(s.sat, 4);
        QCOMPARE(s.whole.students, 3);
        QCOMPARE(s.whole.mean, 7.5);
        QCOMPARE(s.whole.median, 7.5);
        QCOMPARE(s.whole.lowest, 5.0);
        QCOMPARE(s.whole.highest, 10.0);
        QCOMPARE(s.whole.passRate, 0.0);
        QCOMPARE(s.unmarked, 1);
        QCOMPARE(s.notNumbers.size(), 1);
        QCOMPARE(s.notNumbers.at(0).student, s3);
        QCOMPARE(s.notNumbers.at(0).label, QStringLiteral("简答题1"));
        QCOMPARE(s.notNumbers.at(0).mark, QStringLiteral("5a"));

        // 选择题1: 2, 2 and 0 of 2 points; answered by two of the three.
        QNEAR(s.questions.at(0).facility, 2.0 / 3);
        QCOMPARE(s.questions.at(0).answered, 2);
        // 设计题1: marked 8 for a blank answer: not answered.
        QCOMPARE(s.questions.at(5).answered, 0);
        QNEAR(s.questions.at(5).facility, 8.0 / 30);

        QCOMPARE(s.classes.size(), 2);
        QCOMPARE(s.classes.at(0).name, QStringLiteral("一班"));
        QCOMPARE(s.classes.at(0).students, 2);
        QCOMPARE(s.classes.at(0).mean, 6.25);
        QCOMPARE(s.classes.at(1).name, QStringLiteral("二班"));
        QCOMPARE(s.classes.at(1).mean, 10.0);

        QCOMPARE(s.kinds.at(0).kind, QStringLiteral("选择题"));
        QNEAR(s.kinds.at(0).share, 2.0 / 6);
        QCOMPARE(s.histogram.at(1).students, 2); // 4.7 to 9.4: 5 and 7.5
        QCOMPARE(s.histogram.at(2).students, 1); // 10
    }

    void noSuchPaper() {
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        QVERIFY_THROWS_EXCEPTION(PaperNotFound,
                                 PaperStatisticsOf(CurrentConnection(), QStringLiteral("无"), 60));
    }

    void paperNobodySat() {
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        const PaperStatistics s = PaperStatisticsOf(CurrentConnection(), kPaper, 60);
        QCOMPARE(s.sat, 0);
        QCOMPARE(s.whole.students, 0);
        QCOMPARE(s.questions.size(), 10);
        QVERIFY(!s.questions.at(0).facility);
        QVERIFY(s.classes.isEmpty());
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
