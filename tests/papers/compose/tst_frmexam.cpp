// Random paper generation: the window's load, generate and delete, and the
// drawing underneath.

#include "fixture.h"
#include "support/lineboxes.h"

#include "app/services.h"
#include "base/messages.h"
#include "base/signin.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "papers/compose/composition.h"
#include "papers/compose/frmexam.h"
#include "papers/compose/register_compose.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// Each string is both the name of a question table and the value stored in 题目类型, so a single one
// can build the query on the bank and select the paper's rows.
const QString XZ = QStringLiteral("选择题");
const QString TK = QStringLiteral("填空题");
const QString SJ = QStringLiteral("设计题");
const QString JD = QStringLiteral("简答题");
const QString JS = QStringLiteral("计算题");
// The box names of the five rows, top to bottom.
const QStringList kBoxes{QStringLiteral("UsrXZ"), QStringLiteral("UsrTK"), QStringLiteral("UsrSJ"),
                         QStringLiteral("UsrJD"), QStringLiteral("UsrJS")};
// Runs parallel to kBoxes: index i means the same row of the window in both lists, and the data
// rows of generate rely on it too. The order in which a paper is filled is a different one, see
// disabledWhileFilling.
const QStringList kKinds{XZ, TK, SJ, JD, JS};

// Sees every pick: the generator is seeded from the clock at each one.
class WatchingDesktop : public ScriptedDesktop {
public:
    std::function<void()> onClock;
    // The callback runs before the time is handed back, so it sees the window in the state it has
    // at the moment of the pick.
    qint64 nanoClock() override {
        if (onClock) onClock();
        return ScriptedDesktop::nanoClock();
    }
};

} // namespace

// Drives frmExam through its named child widgets and reads the outcome from the database, the
// recorded messages and FakeMain's count. A few tests leave the window out and call RandomPaper or
// LoadPaperContents directly. Every test gets a new TestEnv from init, so rows, triggers and
// messages do not carry over.
class TestFrmExam : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    // The paper to show is passed through SignIn().selectedPaper, which therefore has to be set
    // before ShowForm. It is cleared straight afterwards so that a later open() without a name
    // starts blank. The cast gives null if the form is missing or of another class.
    frmExam* open(const QString& paper = {}) {
        SignIn().selectedPaper = paper;
        auto* w = qobject_cast<frmExam*>(ShowForm(QStringLiteral("frmExam")));
        SignIn().selectedPaper.clear();
        return w;
    }
    // QVERIFY expands to a bare return and cannot stand in a function that returns a value, so a
    // wrong name ends the whole run here with the name printed.
    static UsrText* box(QWidget* w, const QString& name) {
        auto* b = w->findChild<UsrText*>(name);
        if (!b) qFatal("no box %s", qPrintable(name));
        return b;
    }
    // counts and scores in the window's row order (选择题 .. 计算题).
    static void fill(QWidget* w, const QString& name, const QString& category,
                     const QStringList& counts, const QStringList& scores) {
        box(w, QStringLiteral("usrExamName"))->SetText(name);
        // The text is typed rather than picked, which lets a test enter something the list does
        // not hold, such as the padded category in category_data.
        w->findChild<QComboBox*>(QStringLiteral("comSection"))->setEditText(category);
        // Lists shorter than five are filled up with a count of 0 and a score of 1. Passing {} for
        // the scores therefore gives every kind 1 point and leaves no box empty.
        for (int i = 0; i < 5; ++i) {
            box(w, kBoxes[i])->SetText(counts.value(i, QStringLiteral("0")));
            box(w, kBoxes[i] + QStringLiteral("Value"))
                ->SetText(scores.value(i, QStringLiteral("1")));
        }
    }
    static void press(QWidget* w, const QString& button) {
        w->findChild<QPushButton*>(button)->click();
    }
    // Kinds without rows are absent from the result; read it with value(), which gives 0 for them.
    QHash<QString, int> rowsPerKind(const QString& paper) {
        QHash<QString, int> n;
        for (const QVariantList& r : PaperRows(*env, paper))
            ++n[r[0].toString()];
        return n;
    }

private Q_SLOTS:
    void initTestCase() {
        RegisterFakeMain();
        RegisterComposeWindows();
    }
    // The environment comes first because AddCategories writes into its database. The refresh
    // count is static and would otherwise still hold what the previous test left.
    void init() {
        env = std::make_unique<TestEnv>();
        FakeMain::refreshes = 0;
        AddCategories(*env, {QStringLiteral("数学"), QStringLiteral("语文")});
    }
    // QtTest calls this after a failed check as well, when the test function has returned early,
    // so state outside the environment is put back here rather than at the end of a test.
    void cleanup() {
        SignIn().selectedPaper.clear();
        env.reset();
    }

    void layout() {
        frmExam* w = open();
        QVERIFY(w);
        QCOMPARE(w->objectName(), QStringLiteral("frmExam"));
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("试卷设定")));
        auto* label1 = w->findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label1);
        QCOMPARE(
            label1->text(),
            QStringLiteral(
                "  该系统试卷题库里,随机生成对应题号的数据,您只只需要在卷子名称设定卷子名称.\n"
                "分别设置,判断,填空,设计,解答,计算 题对应的数据,点击生成数据,系统会自动生成试卷表,"
                "在菜单-试卷-生成试卷里会生成对应的试卷文档,当然随机生成,章节和难度也时随机的 "));
        const QStringList countLabels{QStringLiteral("选择题题数"), QStringLiteral("填空题题数"),
                                      QStringLiteral("设计题题数"), QStringLiteral("简答题题数"),
                                      QStringLiteral("计算题题数")};
        // The labels are numbered from the top row down: Label3 to Label7 name the counts,
        // Label8_0 to Label8_4 the scores.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label%1").arg(3 + i))->text(),
                     countLabels[i]);
            QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label8_%1").arg(i))->text(),
                     QStringLiteral("分值:"));
            // Every row has two boxes, for instance UsrXZ for the count and UsrXZValue for the
            // score. Both have to take numbers only and start empty, not at 0.
            for (const QString& name : {kBoxes[i], kBoxes[i] + QStringLiteral("Value")}) {
                UsrText* b = box(w, name);
                QVERIFY2(b->isNumber(), qPrintable(name));
                QCOMPARE(Tag(b), QStringLiteral("1"));
                QCOMPARE(b->Text(), QString());
                QCOMPARE(b->Font().family(), QStringLiteral("宋体"));
                QCOMPARE(b->Font().pointSize(), 9);
            }
        }
        QCOMPARE(box(w, QStringLiteral("usrExamName"))->Text(), QString());
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label9"))->text(),
                 QStringLiteral("类型选择"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                 QStringLiteral("试卷名称"));
        auto* com = w->findChild<QComboBox*>(QStringLiteral("comSection"));
        QVERIFY(com->isEditable());
        // 全部 comes first, followed by the two categories that init added.
        QCOMPARE(com->count(), 3);
        QCOMPARE(com->itemText(0), QStringLiteral("全部"));
        QCOMPARE(com->itemText(1), QStringLiteral("数学"));
        QCOMPARE(com->currentText(), QStringLiteral("全部"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command1"))->text(),
                 QStringLiteral("生成数据"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("cmdDel"))->text(),
                 QStringLiteral("删除数据"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command3"))->text(),
                 QStringLiteral("关闭"));
        CheckBoxesKeepLongText(w);
    }

    // Values are rounded to the nearest whole number and an exact tie goes to the even neighbour:
    // 2.5 gives 2, 3.5 gives 4 and 0.5 gives 0. Only an exact tie does so, hence 2.5000001 gives
    // 3. Negative input is refused, which leaves -1 free as the mark for a refusal.
    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -1: refused
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("tie down to even") << "2.5" << 2;
        QTest::newRow("tie up to even") << "3.5" << 4;
        QTest::newRow("half a point") << "0.5" << 0;
        QTest::newRow("just over a tie") << "2.5000001" << 3;
        QTest::newRow("under a tie") << "2.4999" << 2;
        QTest::newRow("trailing point") << "5." << 5;
        QTest::newRow("leading point") << ".6" << 1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("leading zeros") << "000000000000042" << 42;
        QTest::newRow("too large") << "2147483648" << -1;
        // The even neighbour of 2147483647.5 is 2147483648, one past the largest int. The range
        // therefore has to hold for the rounded value, not just for the digits before the point.
        QTest::newRow("rounds past the largest") << "2147483647.5" << -1;
        QTest::newRow("lone point") << "." << -1;
        QTest::newRow("two points") << "1..2" << -1;
        QTest::newRow("points apart") << "1.2.3" << -1;
        QTest::newRow("blanks only") << "   " << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("minus") << "-3" << -1;
        QTest::newRow("letters") << "1e3" << -1;
    }
    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(int, value);
        // value_or keeps the comparison below defined when a good text is refused: the failure
        // then shows -1 instead of reading an empty optional.
        const auto got = ToWholeNumber(text);
        if (value < 0)
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(-1), value);
    }

    // Bank sizes, the request and what must come of it.
    void generate_data() {
        QTest::addColumn<QList<int>>("bank");    // questions per kind, row order
        QTest::addColumn<QStringList>("counts"); // row order
        QTest::addColumn<QStringList>("scores");
        // Matched as a part of the prompt, so a row may give only the piece that matters.
        QTest::addColumn<QString>("message");   // the one message expected
        QTest::addColumn<QList<int>>("rows");   // rows written per kind
        QTest::addColumn<QList<int>>("points"); // 题目分值 per kind (when rows)

        const QString ok = QStringLiteral("成功生成试卷 P");
        QTest::newRow("one short kind")
            << QList<int>{3, 5, 5, 5, 5} << QStringList{"4", "1", "1", "1", "1"}
            << QStringList{"1", "1", "1", "1", "1"} << QStringLiteral("选择题的数据总数只有 3")
            << QList<int>{0, 0, 0, 0, 0} << QList<int>{};
        // Two kinds are short here, 选择题 with 4 asked of 3 and 计算题 with 2 asked of 1. The check
        // stops at the first, so a single message appears and nothing is written.
        QTest::newRow("only the first short kind")
            << QList<int>{3, 5, 5, 5, 1} << QStringList{"4", "1", "1", "1", "2"}
            << QStringList{"1", "1", "1", "1", "1"} << QStringLiteral("选择题的数据总数只有 3")
            << QList<int>{0, 0, 0, 0, 0} << QList<int>{};
        // Shortages are looked for in row order, not in the order of filling: 设计题 (1 asked, none
        // held) is named ahead of 计算题 (2 asked, 1 held), although 计算题 is filled earlier than 设计题.
        QTest::newRow("a later kind short")
            << QList<int>{3, 5, 0, 5, 1} << QStringList{"3", "1", "1", "1", "2"}
            << QStringList{"1", "1", "1", "1", "1"} << QStringLiteral("设计题的数据总数只有 0")
            << QList<int>{0, 0, 0, 0, 0} << QList<int>{};
        // An empty table is no shortage when nothing is asked of it. The 9 points given for those
        // kinds must show up nowhere.
        QTest::newRow("counts of 0")
            << QList<int>{3, 0, 0, 2, 0} << QStringList{"0", "0", "0", "2", "0"}
            << QStringList{"9", "9", "9", "7", "9"} << ok << QList<int>{0, 0, 0, 2, 0}
            << QList<int>{0, 0, 0, 7, 0};
        // Asking for exactly as many as the table holds is allowed. Counts and scores differ from
        // kind to kind, so a mix-up between two rows of the window would show.
        QTest::newRow("whole tables")
            << QList<int>{4, 3, 2, 1, 5} << QStringList{"4", "3", "2", "1", "5"}
            << QStringList{"1", "2", "3", "4", "5"} << ok << QList<int>{4, 3, 2, 1, 5}
            << QList<int>{1, 2, 3, 4, 5};
        // The counts 2.5, 3.5, 1.5 and 0.5 become 2, 4, 2 and 0, and the scores 2.5, 3.5 and 4.5
        // become 2, 4 and 4. The fourth kind ends with no rows, so its score of 6 is listed but
        // has nothing to be compared with.
        QTest::newRow("ties to even")
            << QList<int>{5, 5, 5, 5, 5} << QStringList{"2.5", "3.5", "1.5", "0.5", "0"}
            << QStringList{"2.5", "3.5", "4.5", "5.5", "1"} << ok << QList<int>{2, 4, 2, 0, 0}
            << QList<int>{2, 4, 4, 6, 0};
        const QString refused = QStringLiteral("不是有效的数字");
        QTest::newRow("lone point")
            << QList<int>{5, 5, 5, 5, 5} << QStringList{"1", "1", ".", "1", "1"}
            << QStringList{"1", "1", "1", "1", "1"} << refused << QList<int>{0, 0, 0, 0, 0}
            << QList<int>{};
        // The scores go through the same number check as the counts; here only the last score is
        // bad, and still no kind is written.
        QTest::newRow("two points")
            << QList<int>{5, 5, 5, 5, 5} << QStringList{"1", "1", "1", "1", "1"}
            << QStringList{"1", "1", "1", "1", "1..2"} << refused << QList<int>{0, 0, 0, 0, 0}
            << QList<int>{};
        QTest::newRow("blanks only")
            << QList<int>{5, 5, 5, 5, 5} << QStringList{"  ", "1", "1", "1", "1"}
            << QStringList{"1", "1", "1", "1", "1"} << refused << QList<int>{0, 0, 0, 0, 0}
            << QList<int>{};
        // 4294967297 is 2 to the power of 32 plus 1. Cut down to 32 bits it would be 1, an
        // ordinary count, and the paper would be generated without a word.
        QTest::newRow("past 32 bits")
            << QList<int>{5, 5, 5, 5, 5} << QStringList{"1", "1", "1", "1", "1"}
            << QStringList{"1", "4294967297", "1", "1", "1"} << refused << QList<int>{0, 0, 0, 0, 0}
            << QList<int>{};
        QTest::newRow("big scores fit")
            << QList<int>{1, 0, 0, 0, 0} << QStringList{"1", "0", "0", "0", "0"}
            << QStringList{"2147483647", "0", "0", "0", "0"} << ok << QList<int>{1, 0, 0, 0, 0}
            << QList<int>{2147483647};
    }
    void generate() {
        QFETCH(QList<int>, bank);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, scores);
        QFETCH(QString, message);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, points);
        // A bank size of 0 gives an empty range, and AddQuestions then leaves the table empty.
        for (int i = 0; i < 5; ++i)
            AddQuestions(*env, kKinds[i], Range(1, bank[i]));
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), counts, scores);
        press(w, QStringLiteral("Command1"));

        QCOMPARE(env->desk.messages.size(), 1);
        QVERIFY2(env->desk.lastPrompt().contains(message), qPrintable(env->desk.lastPrompt()));
        const auto written = rowsPerKind(QStringLiteral("P"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(written.value(kKinds[i]), rows[i]);
            // Min equal to Max shows that all rows of the kind carry one score, and the second
            // half that it is the expected one. Without rows both would be NULL and the result
            // could not be 1, so kinds with none are passed over.
            if (rows[i] > 0)
                QCOMPARE(
                    env->scalar(QStringLiteral(
                                    "Select Min(题目分值) = Max(题目分值) And Max(题目分值) = ? "
                                    "From 试卷 Where 题目类型 = ?"),
                                {points[i], kKinds[i]})
                        .toInt(),
                    1);
        }
        // Each question at most once, every id one of the table's.
        for (const QString& kind : kKinds) {
            QCOMPARE(env->scalar(QStringLiteral("Select Count(Distinct 题目编号) = Count(*) From "
                                                "试卷 Where 题目类型 = ?"),
                                 {kind})
                         .toInt(),
                     1);
            // The kind goes in twice, as the bound 题目类型 and as the name of the table whose ids are
            // allowed.
            QCOMPARE(
                env->scalar(QStringLiteral(
                                "Select Count(*) From 试卷 Where 题目类型 = ? And 题目编号 Not In "
                                "(Select ID From [%1])")
                                .arg(kind),
                            {kind})
                    .toInt(),
                0);
        }
        // A text that is no number stops the run before the main list is touched. A shortage
        // refreshes the list once just as a success does, although it wrote nothing.
        const bool refusedEarly = message.contains(QStringLiteral("不是有效"));
        QCOMPARE(FakeMain::refreshes, refusedEarly ? 0 : 1);
        QVERIFY(w->isEnabled());
    }

    void disabledWhileFilling() {
        for (const QString& kind : kKinds)
            AddQuestions(*env, kind, {1});
        // While this desktop is installed the messages land in it, so the prompts are read from
        // watch further down and not from env->desk.
        WatchingDesktop watch; // installed until it goes
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), {"1", "1", "1", "1", "1"}, {});
        int picks = 0;
        int enabledPicks = 0;
        // Set only after the window is open and filled, so that clock readings made earlier are
        // not counted as picks. The callback just counts, since a check macro inside it would
        // return from the callback alone and let the test run on.
        watch.onClock = [&] {
            ++picks;
            enabledPicks += w->isEnabled() ? 1 : 0;
        };
        press(w, QStringLiteral("Command1"));
        // One question from each of the five kinds makes five picks.
        QCOMPARE(picks, 5);
        QCOMPARE(enabledPicks, 0);
        QVERIFY(w->isEnabled());
        QCOMPARE(watch.prompts(), QStringList{QStringLiteral("成功生成试卷 P")});
        // Filled in its own kind order.
        QStringList order;
        for (const QVariantList& r : PaperRows(*env, QStringLiteral("P")))
            order.append(r[0].toString());
        // 选择题 is filled first, then the remaining rows from the bottom of the window upwards.
        QCOMPARE(order, (QStringList{XZ, JS, JD, SJ, TK}));
    }

    // A single row under the name is enough to make it taken. The refusal comes before any
    // writing, so the old row stays alone and the main list is not refreshed.
    void nameAlreadyUsed() {
        AddQuestions(*env, XZ, Range(1, 5));
        env->exec(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "Values ('P', ?, 1, 3, '全部')"),
                  {XZ});
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), {"2", "0", "0", "0", "0"}, {});
        press(w, QStringLiteral("Command1"));
        QCOMPARE(env->desk.prompts(),
                 QStringList{QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!")});
        QCOMPARE(CountPaperRows(*env, QStringLiteral("P")), 1);
        QCOMPARE(FakeMain::refreshes, 0);
    }

    void requiredBoxes() {
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), {"0", "0", "0", "0", "0"}, {});
        // The emptied score belongs to a kind of which 0 questions are asked, and it still stops
        // the run. An empty box has its own message; one holding only blanks is refused as not a
        // number, as generate shows.
        box(w, QStringLiteral("UsrSJValue"))->SetText(QString());
        press(w, QStringLiteral("Command1"));
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("必填项,不允许为空!")});
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt(), 0);
    }

    void everyQuestionOnceInRandomOrder() {
        AddQuestions(*env, JD, Range(1, 40));
        // Asking for 40 of 40 leaves nothing to chance but the order, so a question drawn twice
        // would also mean one left out.
        RandomPaper paper({QStringLiteral("P"), QStringLiteral("全部"), {{JD, 40}}, {{JD, 2}}});
        paper.Generate();
        const QVector<int> placed = paper.placed().value(JD);
        QVector<int> stored;
        for (const QVariantList& r : PaperRows(*env, QStringLiteral("P")))
            stored.append(r[1].toInt());
        // placed() lists the ids in the order in which their rows were written.
        QCOMPARE(stored, placed);
        QVector<int> sorted = stored;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, Range(1, 40));
        // Could fail by pure luck only once in 40! runs, a number of 48 digits.
        QVERIFY(stored != Range(1, 40));
    }

    void drawing_data() {
        QTest::addColumn<QVector<int>>("ids");
        QTest::addColumn<int>("asked");
        // The gaps matter: 57 ids are left between 1 and 60, and a draw that took any number in
        // that range for an id would sooner or later place 5, 17 or 33.
        QVector<int> dense = Range(1, 60);
        dense.removeAll(5);
        dense.removeAll(17);
        dense.removeAll(33);
        QVector<int> most = Range(1, 30);
        most.removeAll(4);
        most.removeAll(9);
        // Ids past 32767 are ordinary ids.
        QTest::newRow("sparse ids") << QVector<int>{3, 7, 10, 200, 4096, 70000} << 2;
        QTest::newRow("few of a dense table") << dense << 5;
        // 20 of 28 ids are asked, so most of the table is taken and many later picks could fall on
        // a question already placed.
        QTest::newRow("most of a table") << most << 20;
    }
    void drawing() {
        QFETCH(QVector<int>, ids);
        QFETCH(int, asked);
        AddQuestions(*env, JS, ids);
        const int runs = 1000;
        QHash<int, int> seen;
        // One commit for all the papers keeps the test quick; each paper's
        // own transaction joins it.
        CurrentDb().Transaction([&] {
            for (int run = 0; run < runs; ++run) {
                // Every run makes a paper of its own, P0 to P999, which keeps each draw
                // independent of the rows stored before it.
                RandomPaper paper({QStringLiteral("P%1").arg(run),
                                   QStringLiteral("全部"),
                                   {{JS, asked}},
                                   {{JS, 1}}});
                QCOMPARE(paper.Generate(), RandomPaper::Outcome::Generated);
                const QVector<int> placed = paper.placed().value(JS);
                QCOMPARE(placed.size(), asked);
                // A set drops repeats, so its size equals the number asked only if no question was
                // placed twice in this paper.
                QCOMPARE(QSet<int>(placed.begin(), placed.end()).size(), asked);
                for (int id : placed)
                    ++seen[id];
            }
        });
        // Every question comes up about as often as the others (within five
        // standard deviations); nothing else does.
        QCOMPARE(QSet<int>(seen.keyBegin(), seen.keyEnd()), QSet<int>(ids.begin(), ids.end()));
        // In each run a question is either drawn or not, with probability asked/size, so its total
        // over the runs is binomial. For the sparse ids p is 2/6, the mean 333.3 and the standard
        // deviation 14.9, so totals from 259 to 407 pass. The cast is needed: whole-number
        // division would make p 0.
        const double p = double(asked) / ids.size();
        const double mean = runs * p;
        const double spread = 5 * std::sqrt(runs * p * (1 - p));
        for (int id : ids)
            QVERIFY2(
                std::abs(seen.value(id) - mean) < spread,
                qPrintable(QStringLiteral("%1: %2 of %3").arg(id).arg(seen.value(id)).arg(mean)));
        // All papers together must hold runs times asked rows, 2000 for the sparse ids, so none of
        // the joined transactions lost its rows.
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt(), runs * asked);
    }

    void sameClockStillDistinct() {
        AddQuestions(*env, XZ, Range(1, 6));
        // The second argument replaces the clock with one that stands still, so the generator gets
        // the same seed at every pick. Distinct questions must therefore come from the drawing
        // itself and not from the seed changing.
        RandomPaper paper({QStringLiteral("P"), QStringLiteral("全部"), {{XZ, 6}}, {{XZ, 1}}},
                          [] { return qint64(42); });
        paper.Generate();
        const QVector<int> placed = paper.placed().value(XZ);
        QCOMPARE(QSet<int>(placed.begin(), placed.end()).size(), 6);
    }

    // What is stored with each row is the category shown in the window, without the blanks around
    // it, not the category of the question.
    void category_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("all") << "全部"
                             << "全部";
        QTest::newRow("named") << "数学"
                               << "数学";
        QTest::newRow("blanks trimmed") << "  语文 "
                                        << "语文";
    }
    void category() {
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // The five questions are spread over three categories and all five are asked for. With 数学
        // shown only two would match, so a success with five rows shows that the category does not
        // narrow the draw.
        AddQuestions(*env, TK, {1, 2}, QStringLiteral("数学"));
        AddQuestions(*env, TK, {3, 4}, QStringLiteral("语文"));
        AddQuestion(*env, TK, 5, QStringLiteral("物理"), QStringLiteral("困难"));
        frmExam* w = open();
        fill(w, QStringLiteral("P"), shown, {"0", "5", "0", "0", "0"}, {});
        press(w, QStringLiteral("Command1"));
        QCOMPARE(env->desk.lastPrompt(), QStringLiteral("成功生成试卷 P"));
        const auto rows = PaperRows(*env, QStringLiteral("P"));
        QCOMPARE(rows.size(), 5);
        for (const QVariantList& r : rows)
            QCOMPARE(r[3].toString(), stored);
    }

    void failureWritesNothing() {
        AddQuestions(*env, XZ, Range(1, 5));
        AddQuestions(*env, JS, Range(1, 5));
        // The trigger lets three rows in and aborts the fourth insert. With 3 and 2 questions
        // asked, the three rows of 选择题 are already written when the first of 计算题 fails, so an
        // empty table afterwards means that they were rolled back.
        env->exec(QStringLiteral("Create Trigger fail_fourth Before Insert On 试卷 "
                                 "When (Select Count(*) From 试卷) >= 3 "
                                 "Begin Select RAISE(ABORT, 'disk is full'); End"));
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), {"3", "0", "0", "0", "2"}, {});
        press(w, QStringLiteral("Command1"));
        QCOMPARE(env->desk.messages.size(), 1);
        QVERIFY(env->desk.lastPrompt().startsWith(QStringLiteral("生成试卷失败")));
        QVERIFY(env->desk.lastPrompt().contains(QStringLiteral("disk is full")));
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt(), 0);
        QVERIFY(w->isEnabled());
        // The main list is refreshed after a failed run too.
        QCOMPARE(FakeMain::refreshes, 1);

        // Still usable once the cause is gone.
        env->exec(QStringLiteral("Drop Trigger fail_fourth"));
        // The same name goes in again from the same window. This works only because the failed run
        // left no row that would make the name count as taken.
        press(w, QStringLiteral("Command1"));
        QCOMPARE(env->desk.lastPrompt(), QStringLiteral("成功生成试卷 P"));
        QCOMPARE(CountPaperRows(*env, QStringLiteral("P")), 5);
    }

    // Counts are the number of rows per kind, so 填空题 shows 2. Its score is the one of its last
    // row, 4 and not 3, and the category is that of the paper's last row, 语文. Kinds the paper
    // lacks show a count of 0 and an empty score, and the row of Q must not show at all.
    void reopenExistingPaper() {
        const QString ins = QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, "
                                           "题目分值, 类型) Values (?, ?, ?, ?, ?)");
        env->exec(ins, {QStringLiteral("P"), TK, 1, 3, QStringLiteral("数学")});
        env->exec(ins, {QStringLiteral("P"), XZ, 2, 6, QStringLiteral("数学")});
        env->exec(ins, {QStringLiteral("P"), TK, 4, 4, QStringLiteral("语文")});
        env->exec(ins, {QStringLiteral("Q"), SJ, 1, 9, QStringLiteral("物理")});
        frmExam* w = open(QStringLiteral("P"));
        QCOMPARE(box(w, QStringLiteral("usrExamName"))->Text(), QStringLiteral("P"));
        QCOMPARE(box(w, QStringLiteral("UsrTK"))->Text(), QStringLiteral("2"));
        QCOMPARE(box(w, QStringLiteral("UsrTKValue"))->Text(), QStringLiteral("4"));
        QCOMPARE(box(w, QStringLiteral("UsrXZ"))->Text(), QStringLiteral("1"));
        QCOMPARE(box(w, QStringLiteral("UsrXZValue"))->Text(), QStringLiteral("6"));
        QCOMPARE(box(w, QStringLiteral("UsrSJ"))->Text(), QStringLiteral("0"));
        QCOMPARE(box(w, QStringLiteral("UsrSJValue"))->Text(), QString());
        QCOMPARE(box(w, QStringLiteral("UsrJS"))->Text(), QStringLiteral("0"));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("comSection"))->currentText(),
                 QStringLiteral("语文"));
        QVERIFY(env->desk.messages.isEmpty());
    }

    // The category shown is the last stored row's, whichever index the
    // database takes: a (name, category) index made again (as any database
    // tool may) would give the rows in category order.
    void reopenAfterIndexMadeAgain() {
        const QString ins = QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, "
                                           "题目分值, 类型) Values (?, ?, ?, ?, ?)");
        // 数学 sorts ahead of 语文 but is stored after it. Rows read in category order would end with
        // 语文, so the two orders give different answers.
        env->exec(ins, {QStringLiteral("P"), TK, 1, 3, QStringLiteral("语文")});
        env->exec(ins, {QStringLiteral("P"), XZ, 2, 6, QStringLiteral("数学")});
        env->exec(QStringLiteral("DROP INDEX [试卷_名称类型]"));
        env->exec(QStringLiteral("CREATE INDEX [试卷_名称类型] ON [试卷] ([试卷名称], [类型])"));
        clsCurrentDb::reset(); // a fresh connection, as on the next start
        // The loading function is checked by itself first and then through the window, which tells
        // a wrong query from a wrong display.
        const PaperContents contents = LoadPaperContents(QStringLiteral("P"));
        QCOMPARE(contents.category, QStringLiteral("数学"));
        QCOMPARE(contents.scores.value(TK), QStringLiteral("3"));
        frmExam* w = open(QStringLiteral("P"));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("comSection"))->currentText(),
                 QStringLiteral("数学"));
    }

    void deletePaper_data() {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("no") << Answer::No;
        QTest::newRow("yes") << Answer::Yes;
    }
    void deletePaper() {
        QFETCH(Answer, answer);
        const QString ins = QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, "
                                           "题目分值, 类型) Values (?, ?, ?, 5, '全部')");
        // Q holds the same question as P, and further down the same answer record, so a deletion
        // that went by anything but the paper's name would reach it.
        env->exec(ins, {QStringLiteral("P"), XZ, 1});
        env->exec(ins, {QStringLiteral("P"), TK, 2});
        env->exec(ins, {QStringLiteral("Q"), XZ, 1});
        const QString log = QStringLiteral("Insert Into 试卷Log (试卷名称, 题目类型, 题目编号, "
                                           "学生ID) Values (?, ?, 1, '100120060001')");
        env->exec(log, {QStringLiteral("P"), XZ});
        env->exec(log, {QStringLiteral("Q"), XZ});
        // After a Yes the window is destroyed by FlushDeletes; a QPointer turns null then, where a
        // plain pointer would dangle.
        QPointer<frmExam> w = open(QStringLiteral("P"));
        // The question is asked while the click is being handled, so its answer has to be queued
        // beforehand.
        env->desk.queueAnswer(answer);
        press(w, QStringLiteral("cmdDel"));
        FlushDeletes();
        QCOMPARE(env->desk.prompts(),
                 QStringList{QStringLiteral("您确认要删除试卷 P对应的全部信息?")});
        QCOMPARE(env->desk.messages.first().kind, MsgKind::YesNo);
        const bool yes = answer == Answer::Yes;
        QCOMPARE(CountPaperRows(*env, QStringLiteral("P")), yes ? 0 : 2);
        QCOMPARE(CountPaperRows(*env, QStringLiteral("Q")), 1);
        // The answer records go with the paper, in the same transaction.
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷Log Where 试卷名称 = 'P'"))
                     .toInt(),
                 yes ? 0 : 1);
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷Log Where 试卷名称 = 'Q'"))
                     .toInt(),
                 1);
        QCOMPARE(FakeMain::refreshes, yes ? 1 : 0);
        // The window closes only if the paper was deleted; after a No it stays open.
        QCOMPARE(FindForm(QStringLiteral("frmExam")) == nullptr, yes);
    }

    // An administrator of level 3 opens a paper's settings by the main list's
    // double-click to look at them; 生成数据 and 删除数据 write nothing.
    void lookOnlyLevelWritesNothing() {
        AddQuestions(*env, XZ, Range(1, 3));
        const QString ins = QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, "
                                           "题目分值, 类型) Values ('P', ?, ?, 5, '全部')");
        env->exec(ins, {XZ, 1});
        SignIn().roleCode = QStringLiteral("3");
        // Puts the role back even if a check returns early. cleanup does not reset it, so later
        // tests would otherwise run at level 3.
        auto roleBack = qScopeGuard([] { SignIn().roleCode.clear(); });
        QPointer<frmExam> w = open(QStringLiteral("P"));
        QCOMPARE(box(w, QStringLiteral("UsrXZ"))->Text(), QStringLiteral("1"));
        // P2 is a free name with a valid request, so the refusal cannot come from the name check
        // or from a shortage.
        fill(w, QStringLiteral("P2"), QStringLiteral("全部"), {"1", "0", "0", "0", "0"}, {});
        press(w, QStringLiteral("Command1"));
        // The name goes back to the existing paper, which gives the delete button something it
        // could remove.
        box(w, QStringLiteral("usrExamName"))->SetText(QStringLiteral("P"));
        // A Yes is waiting in case the question comes up. The two prompts below are both refusals,
        // so the level is checked before the user is asked anything.
        env->desk.queueAnswer(Answer::Yes);
        press(w, QStringLiteral("cmdDel"));
        const QString refused = QStringLiteral("权限不足,无法完成此动作!");
        QCOMPARE(env->desk.prompts(), (QStringList{refused, refused}));
        QCOMPARE(CountPaperRows(*env, QStringLiteral("P")), 1);
        QCOMPARE(CountPaperRows(*env, QStringLiteral("P2")), 0);
        QCOMPARE(FakeMain::refreshes, 0);
        QVERIFY(w && FindForm(QStringLiteral("frmExam")) == w);
    }

    // Entries typed but not yet generated are dropped without a question and leave no row.
    void closeAsksNothing() {
        frmExam* w = open();
        fill(w, QStringLiteral("P"), QStringLiteral("全部"), {"1", "0", "0", "0", "0"}, {});
        press(w, QStringLiteral("Command3"));
        FlushDeletes();
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(!FindForm(QStringLiteral("frmExam")));
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt(), 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the output of moc has to be included below
// it.
QTEST_MAIN(TestFrmExam)
#include "tst_frmexam.moc"
