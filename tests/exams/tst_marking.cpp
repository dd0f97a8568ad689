// Marks: what a typed mark must be, how objective answers compare, and the
// program marking a paper's objective answers in the database.

#include "data/currentdb.h"
#include "exams/marking.h"
#include "examseed.h"

#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

using OptionalMark = std::optional<double>;
// QTest::addColumn and QFETCH carry their values through Qt's meta-type system, so the optional
// must be declared to it before a data table can have such a column.
Q_DECLARE_METATYPE(OptionalMark)
using OptionalParts = std::optional<QStringList>;
Q_DECLARE_METATYPE(OptionalParts)

namespace {
// No mark at all, which is a different result from OptionalMark(0), a mark of zero. It has the
// full optional type because a table cell must have exactly the type of its column; a bare
// std::nullopt would not.
const OptionalMark kNone = std::nullopt;
const QString kChoice = QStringLiteral("选择题");
const QString kBlank = QStringLiteral("填空题");
} // namespace

// The table-driven tests call the marking functions directly and leave env null. The tests of a
// whole paper each build a new TestEnv, seed it and then read the marks back through stored().
class TestMarking : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // Needs a live env. The four conditions pick out one student's answer to one question, and a
    // mark never given comes back as a null QVariant, which the tests tell apart from the text
    // "0".
    QVariant stored(const QString& student, const QString& kind, int id) {
        return env->scalar(QStringLiteral("SELECT 得分 FROM 试卷Log WHERE 试卷名称=? AND 学生ID=? "
                                          "AND 题目类型=? AND 题目编号=?"),
                           {kPaper, student, kind, id});
    }
    // The seeded paper, and 选择题 10 (2 points) whose standard answer is empty.
    void seed() {
        // Has to come before the inserts below, which add one more question to the paper it seeds.
        SeedPaper(*env);
        env->exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, 难易度, 类型) "
                                 "VALUES (10, '十题', '', '一般', ?)"),
                  {kCategory});
        // The question needs both rows: 选择题 holds its standard answer, 试卷 places it in this paper
        // and gives its points.
        env->exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, '选择题', 10, 2, ?)"),
                  {kPaper, kCategory});
    }
    // Student 1 answers everything objective; student 2 has a mark already,
    // a blank mark and a fill-in whose blanks cannot be told apart; student 3
    // answers the choice question without a standard answer.
    void answers() {
        const QString s3 = QStringLiteral("100120060003");
        AddAnswer(*env, kStudent1, kChoice, 7, QStringLiteral("a"));
        AddAnswer(*env, kStudent1, kChoice, 8, QStringLiteral("C"));
        AddAnswer(*env, kStudent1, kChoice, 9, QString());
        // Two spaces count as no answer, so this is marked 0 although question 10 has nothing to
        // compare with. The "A" of the third student to the same question is a real answer and
        // stays undecided.
        AddAnswer(*env, kStudent1, kChoice, 10, QStringLiteral("  "));
        AddAnswer(*env, kStudent1, kBlank, 1, QStringLiteral("K1\nｋ2"));
        AddAnswer(*env, kStudent1, kBlank, 2, QStringLiteral("x1"));
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, QStringLiteral("甲"));
        // The mark given is 1 where the right answer would earn 2, so overwriting it would show.
        AddAnswer(*env, kStudent2, kChoice, 7, QStringLiteral("A"), QStringLiteral("1"));
        AddAnswer(*env, kStudent2, kChoice, 8, QStringLiteral("b"), QStringLiteral(""));
        // One part for a question of two blanks: it may belong to either, so no mark can be worked
        // out.
        AddAnswer(*env, kStudent2, kBlank, 1, QStringLiteral("k1"));
        AddAnswer(*env, kStudent2, kBlank, 2, QStringLiteral(" X1 "));
        AddAnswer(*env, s3, kChoice, 10, QStringLiteral("A"));
    }

private slots:
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // returned early. Without it, the next assignment to env would build the new environment while
    // the old one still exists.
    void cleanup() { env.reset(); }

    // ---- typed marks ---------------------------------------------------------

    void typedMark_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("points");
        QTest::addColumn<OptionalMark>("mark");
        QTest::newRow("whole") << "3" << 5.0 << OptionalMark(3);
        QTest::newRow("half") << "2.5" << 5.0 << OptionalMark(2.5);
        QTest::newRow("zero") << "0" << 5.0 << OptionalMark(0);
        QTest::newRow("full marks") << "5" << 5.0 << OptionalMark(5);
        QTest::newRow("blanks around") << " 4 " << 5.0 << OptionalMark(4);
        // Both the digits and the point are full width, so the text must be folded to plain
        // characters before it is read as a number.
        QTest::newRow("full-width digits") << "３.５" << 5.0 << OptionalMark(3.5);
        // The value decides, not the number of decimals: 2.50 is a half mark.
        QTest::newRow("trailing zeros") << "2.50" << 5.0 << OptionalMark(2.5);
        QTest::newRow("letters after") << "5a" << 5.0 << kNone;
        QTest::newRow("a word") << "优" << 5.0 << kNone;
        QTest::newRow("nothing") << "" << 5.0 << kNone;
        QTest::newRow("negative") << "-1" << 5.0 << kNone;
        QTest::newRow("plus sign") << "+3" << 5.0 << kNone;
        QTest::newRow("more than the points") << "5.5" << 5.0 << kNone;
        // Within the range, but twice 2.3 is 4.6, not a whole number of halves.
        QTest::newRow("not a half") << "2.3" << 5.0 << kNone;
        // Out of 20 points, because 1e1 is 10: with 5 points the row would be refused for its size
        // and say nothing about the notation.
        QTest::newRow("exponent") << "1e1" << 20.0 << kNone;
        QTest::newRow("comma for point") << "2,5" << 5.0 << kNone;
        QTest::newRow("point without digits") << "3." << 5.0 << kNone;
    }
    void typedMark() {
        QFETCH(QString, typed);
        QFETCH(double, points);
        QFETCH(OptionalMark, mark);
        QCOMPARE(TypedMark(typed, points), mark);
    }

    void refusalNamesThePoints() {
        QCOMPARE(MarkRefusal(5),
                 QStringLiteral("得分必须是 0 到 5 之间的数,可以有半分(如 2.5),没有保存!"));
        // Points with a half keep their decimal in the message, while whole points print as 5, not
        // 5.0.
        QVERIFY(MarkRefusal(7.5).contains(QStringLiteral("0 到 7.5 之间")));
    }

    // ---- objective answers ---------------------------------------------------

    void normalizedChoice_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("letter case") << "A"
                                     << "a";
        QTest::newRow("full width") << "Ａ"
                                    << "a";
        // The letters are sorted, which lets two answers with the same choices compare equal as
        // plain strings.
        QTest::newRow("letters in order") << "BA"
                                          << "ab";
        // Half-width and full-width commas and semicolons, the enumeration comma, spaces, tab and
        // line end all drop out; what is left, b a C d e f g, is lowered and sorted.
        QTest::newRow("separators and blanks") << " b，a ；C、d,e;f\tg\n"
                                               << "abcdefg";
        QTest::newRow("ideographic space") << "A\u3000B"
                                           << "ab";
        QTest::newRow("other text kept") << "甲"
                                         << "甲";
    }
    void normalizedChoice() {
        QFETCH(QString, answer);
        QFETCH(QString, normalized);
        QCOMPARE(NormalizeChoice(answer), normalized);
    }

    void choiceMark_data() {
        // A QVariant column, so that a row can also hold a NULL answer, as the database may return
        // it.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("standard");
        QTest::addColumn<OptionalMark>("mark");
        QTest::newRow("right") << QVariant("A") << "A" << OptionalMark(2);
        QTest::newRow("lower case") << QVariant("a") << "A" << OptionalMark(2);
        QTest::newRow("full width") << QVariant("Ａ") << "A" << OptionalMark(2);
        QTest::newRow("several, any order") << QVariant("C、A") << "AC" << OptionalMark(2);
        QTest::newRow("wrong") << QVariant("B") << "A" << OptionalMark(0);
        // The whole set of letters must match; a choice question gives no share of its points for
        // a partly right answer.
        QTest::newRow("one too many") << QVariant("AB") << "A" << OptionalMark(0);
        QTest::newRow("one too few") << QVariant("A") << "AB" << OptionalMark(0);
        QTest::newRow("empty answer") << QVariant("") << "A" << OptionalMark(0);
        QTest::newRow("blank answer") << QVariant(" \u3000") << "A" << OptionalMark(0);
        QTest::newRow("no answer stored") << QVariant() << "A" << OptionalMark(0);
        QTest::newRow("no standard answer") << QVariant("A") << "" << kNone;
        // Separators normalize to nothing, so this standard is as empty as the row above and a
        // real answer cannot be judged by it.
        QTest::newRow("standard of separators") << QVariant("A") << "、 ," << kNone;
    }
    void choiceMark() {
        QFETCH(QVariant, answer);
        QFETCH(QString, standard);
        QFETCH(OptionalMark, mark);
        QCOMPARE(ChoiceMark(answer, standard, 2), mark);
    }

    void splitBlanks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<OptionalParts>("parts");
        QTest::newRow("by line") << "k1\nk2" << 2 << OptionalParts({"k1", "k2"});
        QTest::newRow("CRLF") << "k1\r\nk2" << 2 << OptionalParts({"k1", "k2"});
        // The last line end closes the second line and does not open a third, empty part, which
        // would make the count wrong.
        QTest::newRow("trailing line end") << "k1\nk2\n" << 2 << OptionalParts({"k1", "k2"});
        QTest::newRow("an empty line is an empty blank")
            << "k1\n\nk3" << 3 << OptionalParts({"k1", "", "k3"});
        QTest::newRow("full-width comma") << "k1，k2" << 2 << OptionalParts({"k1", "k2"});
        QTest::newRow("enumeration comma") << "k1、k2" << 2 << OptionalParts({"k1", "k2"});
        QTest::newRow("semicolons") << "k1;k2；k3" << 3 << OptionalParts({"k1", "k2", "k3"});
        QTest::newRow("two separators, an empty blank")
            << "k1,,k3" << 3 << OptionalParts({"k1", "", "k3"});
        // A run of spaces separates once, unlike the two commas above, which enclose an empty
        // blank.
        QTest::newRow("by blanks") << "k1  k2" << 2 << OptionalParts({"k1", "k2"});
        // Splitting at the comma would give two parts as well, "a" and "b\nc", so this row fixes
        // that lines are tried first.
        QTest::newRow("lines first") << "a,b\nc" << 2 << OptionalParts({"a,b", "c"});
        // Splitting at the space would also give two parts, "a" and "b,c"; separators must win
        // over spaces.
        QTest::newRow("separators before blanks") << "a b,c" << 2 << OptionalParts({"a b", "c"});
        // With a single blank nothing is split: the comma belongs to the answer and just the outer
        // spaces go.
        QTest::newRow("one blank is the whole answer")
            << " a,b " << 1 << OptionalParts(QStringList{"a,b"});
        QTest::newRow("too few") << "k1" << 2 << OptionalParts();
        // One part by lines, one by separators, three by spaces: no way gives two, so the result
        // is empty and not a guess.
        QTest::newRow("too many every way") << "a b c" << 2 << OptionalParts();
    }
    void splitBlanks() {
        QFETCH(QString, answer);
        QFETCH(int, blanks);
        QFETCH(OptionalParts, parts);
        QCOMPARE(SplitBlanks(answer, blanks), parts);
    }

    void blankMark_data() {
        QTest::addColumn<QString>("blanks");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<double>("points");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<OptionalMark>("mark");
        // There are five key places and the unused ones are empty; the separate count says how
        // many matter. The capital in K2 checks that case is ignored in the key too.
        const QStringList two{"k1", "K2", "", "", ""};
        QTest::newRow("both right") << "2" << two << 3.0 << QVariant("k1\nk2") << OptionalMark(3);
        QTest::newRow("full width, case")
            << "2" << two << 3.0 << QVariant("Ｋ1，k2") << OptionalMark(3);
        QTest::newRow("one of two") << "2" << two << 3.0 << QVariant("k1\nx") << OptionalMark(1.5);
        QTest::newRow("one of two of five points: 2.5")
            << "2" << two << 5.0 << QVariant("x k2") << OptionalMark(2.5);
        QTest::newRow("none right") << "2" << two << 3.0 << QVariant("x\ny") << OptionalMark(0);
        // Each part is compared with the key at its own position, so two right words in swapped
        // places earn nothing.
        QTest::newRow("blanks in their order")
            << "2" << two << 3.0 << QVariant("k2\nk1") << OptionalMark(0);
        QTest::newRow("empty") << "2" << two << 3.0 << QVariant("") << OptionalMark(0);
        QTest::newRow("blanks not told apart") << "2" << two << 3.0 << QVariant("k1") << kNone;
        const QStringList three{"a", "b", "c", "", ""};
        // Shares are kept in halves, rounded down: 10/3 and 20/3 of 5 points.
        QTest::newRow("one of three")
            << "3" << three << 5.0 << QVariant("a,x,y") << OptionalMark(1.5);
        QTest::newRow("two of three")
            << "3" << three << 5.0 << QVariant("a,b,y") << OptionalMark(3);
        // Rounding down to halves must not take anything from a full score.
        QTest::newRow("three of three")
            << "3" << three << 5.0 << QVariant("a,b,c") << OptionalMark(5);
        // Four fifths of one point is 0.8, which rounds down to 0.5.
        QTest::newRow("four of five, one point")
            << "5" << QStringList{"a", "b", "c", "d", "e"} << 1.0 << QVariant("a b c d x")
            << OptionalMark(0.5);
        // Sorted as a choice answer is, both words would become "dgo" and match.
        QTest::newRow("characters keep their order") << "1" << QStringList{"dog", "", "", "", ""}
                                                     << 2.0 << QVariant("god") << OptionalMark(0);
        QTest::newRow("count in full-width digits")
            << "２" << two << 3.0 << QVariant("k1 k2") << OptionalMark(3);
        QTest::newRow("count no number") << "二" << two << 3.0 << QVariant("k1 k2") << kNone;
        QTest::newRow("count 0") << "0" << two << 3.0 << QVariant("k1 k2") << kNone;
        // One more than the five key places, so the count cannot be right and no mark is given.
        QTest::newRow("count 6") << "6" << two << 3.0 << QVariant("k1 k2") << kNone;
        // The count asks for three keys but the third is empty. Two parts do match, yet the result
        // is no mark, not two thirds of the points.
        QTest::newRow("a blank without its K")
            << "3" << two << 3.0 << QVariant("k1 k2 k3") << kNone;
    }
    void blankMark() {
        QFETCH(QString, blanks);
        QFETCH(QStringList, keys);
        QFETCH(double, points);
        QFETCH(QVariant, answer);
        QFETCH(OptionalMark, mark);
        BlankKey key;
        key.id = 1;
        key.blanks = blanks;
        key.keys = keys;
        QCOMPARE(BlankMark(answer, key, points), mark);
    }

    // ---- marking a paper -------------------------------------------------------

    void marksWhatHasNoMark() {
        env = std::make_unique<TestEnv>();
        seed();
        answers();
        // The connection and the transaction runner are passed separately, which lets
        // changedMeanwhileIsKept() put its own runner in between.
        const AutoMarkResult r = AutoMark(CurrentConnection(), CurrentTransaction(), kPaper);
        QCOMPARE(r.choiceMarked, 5);
        QCOMPARE(r.blankMarked, 3);
        QCOMPARE(r.marked(), 8);
        QCOMPARE(r.kept, 1);
        // Every objective answer falls under one count: 8 marked, 1 kept and 2 left make the 11
        // that answers() adds. The 简答题 answer is in none of them.
        QCOMPARE(r.left, 2);
        QCOMPARE(r.changedMeanwhile, 0);
        const QList<std::tuple<QString, QString, int, QVariant>> expected{
            {kStudent1, kChoice, 7, "2"},
            {kStudent1, kChoice, 8, "0"},
            {kStudent1, kChoice, 9, "0"},  // empty answer
            {kStudent1, kChoice, 10, "0"}, // blank answer, even with no standard answer
            {kStudent1, kBlank, 1, "3"},
            {kStudent1, kBlank, 2, "3"},
            {kStudent1, QStringLiteral("简答题"), 3, QVariant()}, // the teacher's
            {kStudent2, kChoice, 7, "1"},                         // given: kept
            {kStudent2, kChoice, 8, "2"},                         // a blank mark is none
            {kStudent2, kBlank, 1, QVariant()},                   // left to the teacher
            {kStudent2, kBlank, 2, "3"},
            {QStringLiteral("100120060003"), kChoice, 10, QVariant()}, // no standard answer
        };
        // QVERIFY2 with its own message, because a plain comparison in a loop would not say which
        // answer has the wrong mark.
        for (const auto& [student, kind, id, mark] : expected)
            QVERIFY2(stored(student, kind, id) == mark,
                     qPrintable(QStringLiteral("%1 %2 %3: %4")
                                    .arg(student, kind)
                                    .arg(id)
                                    .arg(stored(student, kind, id).toString())));
        QCOMPARE(DescribeAutoMark(r),
                 QStringLiteral("自动评分了 8 个答案(选择题 5 个,填空题 3 个)。已有分数的 1 个答案"
                                "没有改动。2 个答案无法自动判断(没有标准答案,或分不清各空),"
                                "请教师评分。"));

        // Again: nothing more to mark, nothing changed.
        const AutoMarkResult again = AutoMark(CurrentConnection(), CurrentTransaction(), kPaper);
        QCOMPARE(again.marked(), 0);
        // The 8 marks of the first run now count as given, together with the one that was there
        // before.
        QCOMPARE(again.kept, 9);
        QCOMPARE(again.left, 2);
        QVERIFY(DescribeAutoMark(again).startsWith(QStringLiteral(
            "自动评分了 0 个答案(选择题 0 个,填空题 0 个)。已有分数的 9 个答案没有改动。")));
    }

    // Between reading the answers and writing the marks, a teacher marks one
    // on another desktop and a student submits another again: both are left
    // as they are now.
    void changedMeanwhileIsKept() {
        env = std::make_unique<TestEnv>();
        seed();
        answers();
        // Stands in for the other desktops: the two updates are made when AutoMark asks for its
        // transaction, and then the real one runs the work it was given.
        const TransactionRunner meanwhile = [&](const std::function<void()>& work) {
            env->exec(QStringLiteral("UPDATE 试卷Log SET 得分='1.5' WHERE 学生ID=? AND "
                                     "题目类型='选择题' AND 题目编号=7"),
                      {kStudent1});
            // The mark stays NULL here and just the answer changes, so checking for an existing
            // mark before writing is not enough. The old C earns 0 and B earns 2; writing the mark
            // worked out from C would be wrong for the answer now stored.
            env->exec(QStringLiteral("UPDATE 试卷Log SET 答案='B' WHERE 学生ID=? AND "
                                     "题目类型='选择题' AND 题目编号=8"),
                      {kStudent1});
            CurrentDb().Transaction(work);
        };
        const AutoMarkResult r = AutoMark(CurrentConnection(), meanwhile, kPaper);
        // Five choice answers could be marked, less the two changed above.
        QCOMPARE(r.choiceMarked, 3);
        QCOMPARE(r.changedMeanwhile, 2);
        QCOMPARE(stored(kStudent1, kChoice, 7), QVariant("1.5"));
        QCOMPARE(stored(kStudent1, kChoice, 8), QVariant());
        QVERIFY(DescribeAutoMark(r).contains(
            QStringLiteral("2 个答案在评分期间有了分数或被重新提交,没有改动")));
    }

    void paperWithoutObjectiveAnswers() {
        env = std::make_unique<TestEnv>();
        seed();
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, QStringLiteral("甲"));
        const AutoMarkResult r = AutoMark(CurrentConnection(), CurrentTransaction(), kPaper);
        QCOMPARE(r.marked() + r.kept + r.left, 0);
        QVERIFY(stored(kStudent1, QStringLiteral("简答题"), 3).isNull());
    }

    void noSuchPaper() {
        env = std::make_unique<TestEnv>();
        seed();
        // A try block and not QVERIFY_THROWS_EXCEPTION, since the text of the exception is checked
        // as well; what() holds it as UTF-8.
        try {
            AutoMark(CurrentConnection(), CurrentTransaction(), QStringLiteral("没有这个试卷"));
            QFAIL("marked");
        } catch (const PaperNotFound& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("库中没有名为「没有这个试卷」的试卷"));
        }
    }

    // A failure part way leaves every mark as it was.
    void allOrNothing() {
        env = std::make_unique<TestEnv>();
        seed();
        answers();
        // Choice marks can still be written; the first fill-in mark fails. In SQLite, ABORT undoes
        // the failing statement alone and leaves the transaction open, so choice marks already
        // written vanish only if the whole transaction is rolled back.
        env->exec(
            QStringLiteral("CREATE TRIGGER refuse_fill BEFORE UPDATE ON 试卷Log "
                           "WHEN new.题目类型 = '填空题' BEGIN SELECT RAISE(ABORT, '只读'); END"));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 AutoMark(CurrentConnection(), CurrentTransaction(), kPaper));
        QVERIFY(stored(kStudent1, kChoice, 7).isNull());
        // The one left is the "1" that student 2 had from the start; the condition on '' leaves
        // out that student's blank mark.
        QCOMPARE(env->scalar(QStringLiteral("SELECT count(*) FROM 试卷Log WHERE 得分 IS NOT NULL "
                                            "AND 得分 <> ''"))
                     .toInt(),
                 1);
    }
};

// Defines main(), so this class is a test program of its own. The include after it brings in the
// meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_MAIN(TestMarking)
#include "tst_marking.moc"
