// modExam: students, kinds and questions of a paper as list items.

#include "exams/modexam.h"
#include "examseed.h"

#include <QListWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

// Checks the loaders against a bare QListWidget, without any window. Each test gets a new TestEnv
// and seeds what it needs, so rows added in one test cannot show up in another.
class TestExamLoaders : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    static QStringList Texts(const QListWidget& list) {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text();
        return out;
    }
    // Adds only the paper's reference to a question, worth 5 points, and not the question itself;
    // that lets a test point at a number with no text behind it.
    void addRow(const QString& paper, const QString& kind, int id) {
        env->exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, ?, ?, 5, ?)"),
                  {paper, kind, id, kCategory});
    }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void kindsOfThreeChoiceAndTwoFillIn() {
        SeedPaper(*env);
        // Five rows of two kinds must give two items, so a loader that listed one item per row
        // would fail here.
        for (int id : {7, 8, 9})
            addRow(QStringLiteral("小测"), QStringLiteral("选择题"), id);
        for (int id : {1, 2})
            addRow(QStringLiteral("小测"), QStringLiteral("填空题"), id);
        QListWidget list;
        LoadPaperKinds(QStringLiteral("小测"), &list);
        QStringList kinds = Texts(list);
        QCOMPARE(kinds.size(), 2);
        // Both sides are sorted because the test does not fix the order in which kinds arrive.
        kinds.sort();
        QStringList expected{QStringLiteral("选择题"), QStringLiteral("填空题")};
        expected.sort();
        QCOMPARE(kinds, expected);

        // Loading again appends: every kind twice, never cleared.
        LoadPaperKinds(QStringLiteral("小测"), &list);
        QCOMPARE(list.count(), 4);
        // The second pass has to repeat the first in the same order, whatever that order is.
        QCOMPARE(Texts(list).mid(2), Texts(list).mid(0, 2));
    }

    void questionItems() {
        SeedPaper(*env);
        QListWidget list;
        // An item from before the call shows that loading appends and leaves earlier entries
        // alone.
        list.addItem(QStringLiteral("kept"));
        LoadPaperQuestions(kPaper, QStringLiteral("选择题"), &list);
        // An item is the question number, "|||" and the text. The text of question 9 contains the
        // separator itself and must come through whole.
        QCOMPARE(Texts(list),
                 (QStringList{QStringLiteral("kept"), QStringLiteral("7|||七题"),
                              QStringLiteral("8|||八题"), QStringLiteral("9|||九题|||含分隔")}));
        // Only the first separator ends the number: "9|||九题|||含分隔" gives 9.
        QCOMPARE(QuestionNumberOf(list.item(3)->text()), 9);
        // A paper without rows for the kind leaves the list as it was.
        LoadPaperQuestions(QStringLiteral("无此试卷"), QStringLiteral("选择题"), &list);
        // Still the kept item and the three questions from before.
        QCOMPARE(list.count(), 4);
    }

    void missingQuestionAndForeignKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // The question was removed from the bank after the paper was made.
        QTest::newRow("deleted") << QStringLiteral("选择题") << QStringLiteral("5|||");
        // Not a kind name: it names no table, so the row has no text, even
        // though a table of that name holds the number.
        QTest::newRow("foreign table") << QStringLiteral("外来表") << QStringLiteral("5|||");
        // The trailing blank makes this a different name from 选择题; the row must still give an
        // item, with its text empty.
        QTest::newRow("padded kind") << QStringLiteral("选择题 ") << QStringLiteral("5|||");
        // A closing bracket would end a bracket-quoted table name if the kind were pasted into
        // SQL, so this row also shows that such a name raises no error.
        QTest::newRow("bracket") << QStringLiteral("选择题] x") << QStringLiteral("5|||");
    }
    void missingQuestionAndForeignKind() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // A table that looks just like a question table and holds number 5: were the kind used as
        // a table name unchecked, the item would read "5|||泄漏".
        env->exec(QStringLiteral("CREATE TABLE 外来表 (ID INTEGER PRIMARY KEY, 题目 TEXT)"));
        env->exec(QStringLiteral("INSERT INTO 外来表 VALUES (5, '泄漏')"));
        // The paper row carries the same kind that is asked for below, so the row is found and
        // only its text is missing.
        addRow(QStringLiteral("坏卷"), kind, 5);
        QListWidget list;
        LoadPaperQuestions(QStringLiteral("坏卷"), kind, &list);
        QCOMPARE(Texts(list), QStringList{expected});
    }

    void students() {
        SeedPaper(*env);
        QListWidget list;
        LoadPaperStudents(kPaper, &list);
        QCOMPARE(list.count(), 0); // nobody has answered yet
        // Seven answers in all, two for each of three students and one more in another kind for
        // the first, must shrink to three items.
        for (const QString& s : {kStudent1, kStudent2, QStringLiteral("100120060003")}) {
            AddAnswer(*env, s, QStringLiteral("选择题"), 7, QStringLiteral("A"));
            AddAnswer(*env, s, QStringLiteral("选择题"), 8, QStringLiteral("B"));
        }
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, QStringLiteral("x"));
        LoadPaperStudents(kPaper, &list);
        QStringList got = Texts(list);
        got.sort();
        // The expected list is written in ascending order because the loaded one is sorted first;
        // new student numbers have to keep to that order.
        QCOMPARE(got, (QStringList{kStudent1, kStudent2, QStringLiteral("100120060003")}));
    }

    void questionNumberOf_data() {
        QTest::addColumn<QString>("item");
        // The column type must match the values exactly, hence the LL suffix on the numbers in the
        // rows.
        QTest::addColumn<qlonglong>("number");
        QTest::newRow("plain") << QStringLiteral("7|||题") << 7LL;
        QTest::newRow("separator in text") << QStringLiteral("12|||a|||b") << 12LL;
        QTest::newRow("empty text") << QStringLiteral("30|||") << 30LL;
        // 0 stands for "no number", both when nothing precedes the separator and when there is no
        // separator at all.
        QTest::newRow("no number") << QStringLiteral("|||x") << 0LL;
        QTest::newRow("no separator") << QStringLiteral("abc") << 0LL;
    }
    void questionNumberOf() {
        QFETCH(QString, item);
        QFETCH(qlonglong, number);
        QCOMPARE(QuestionNumberOf(item), number);
    }
};

QTEST_MAIN(TestExamLoaders)
#include "tst_exams_loaders.moc"
