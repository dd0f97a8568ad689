// frmExamLog: lists, content, submission and moving on, countdown, ending,
// attachments.

#include "app/services.h"
#include "base/desktop.h"
#include "base/settings.h"
#include "base/twips.h"
#include "data/currentdb.h"
#include "data/sqlutil.h"
#include "exams/frmexamlog.h"
#include "exams/register.h"
#include "examseed.h"
#include "support/lineboxes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {
// Compared with whole prompts by count(). Its appearance marks the submission of the paper's last
// question, and wholePaperInOrder uses it to end its loop.
const QString kFinished = QStringLiteral("试卷已经答完");
const QString kTimeUp = QStringLiteral("考试时间到,您只可以查看");
} // namespace

// Drives the exam window the way a student would, through its lists, answer box and buttons, and
// checks the outcome in three places: the controls, the rows in the database and the messages
// recorded by env->desk. Time is scripted: env->desk.advance() moves the clock and lets ticks
// come, while changing env->desk.clock directly moves the clock without a tick. Several tests rest
// on that difference.
class TestFrmExamLog : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Not owned here. open() sets it, and closeWindow() and cleanup() clear it. Every control
    // lookup goes through it, so a window must be open before c(), kinds() or questions() is used.
    frmExamLog* f = nullptr;

    // Looks the control up anew on each call, so the helpers built on it work on the current
    // window after a reopening. A pointer kept from before closeWindow() must not be used
    // afterwards.
    template <class T> T* c(const char* name) { return ControlOf<T>(f, name); }
    QListWidget* kinds() { return c<QListWidget>("lstTx"); }
    QListWidget* questions() { return c<QListWidget>("lstTm"); }
    // Opens the window for kPaper as student kStudent1, the same pair that records() filters by. A
    // test that needs another paper calls OpenPaperWindow itself.
    void open() {
        f = OpenPaperWindow<frmExamLog>(QStringLiteral("frmExamLog"), kPaper,
                                        QString::fromLatin1(kRoleStudent), kStudent1);
        QVERIFY(f != nullptr);
    }
    // Closed and gone, as after the event loop has run.
    void closeWindow() {
        f->close();
        // Qt deletes an object passed to deleteLater() only when its DeferredDelete event is
        // handled. Sending those events here, to all receivers, finishes the deletion inside the
        // test function, before the next open().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f = nullptr;
    }
    // Selects by kind and question number rather than by row. With the default id the kind is
    // selected but no question is, which leaves the content box empty.
    void pick(const QString& kind, int id = -1) {
        // The kind comes first because selecting it fills the question list; the row of the
        // question can be looked up only after that.
        kinds()->setCurrentRow(RowOf(kinds(), kind));
        if (id >= 0) questions()->setCurrentRow(QuestionRow(questions(), id));
    }
    void submit(const QString& answer) {
        // Goes through the button, not a method of the window. QAbstractButton::click() does
        // nothing on a disabled button, so after the time is over this call leaves the database as
        // it was.
        c<QLineEdit>("txtDN")->setText(answer);
        c<QPushButton>("Command1")->click();
    }
    // Column order for the callers: 0 kind, 1 question number, 2 answer, 3 mark, 4 points, 5
    // category. The query sets no row order, so tests read values only where a single record is
    // expected and otherwise check just the size.
    QList<QVariantList> records() {
        return env->rows(
            QStringLiteral("SELECT 题目类型, 题目编号, 答案, 得分, 题目分值, 类型 FROM "
                           "试卷Log WHERE 试卷名称=? AND 学生ID=?"),
            {kPaper, kStudent1});
    }
    int count(const QString& prompt) const {
        // Counts exact matches over all messages since init(), not only the latest, so a message
        // shown twice is noticed even when other messages came between.
        int n = 0;
        for (const auto& m : env->desk.messages)
            n += m.prompt == prompt ? 1 : 0;
        return n;
    }

private slots:
    // Runs once for the whole class, whereas init() and cleanup() run around each test function
    // and each of its data rows.
    void initTestCase() { RegisterExamWindows(); }
    void init() {
        // The sign-in state is global and outlives a test; without this reset a role or paper from
        // the previous test would still be set.
        SignIn() = SignInState{};
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
    }
    void cleanup() {
        f = nullptr;
        env.reset();
        // The area set by smallScreen() is kept outside the window and would otherwise still apply
        // to the tests after it.
        SetAvailableAreaForTesting(QRect());
    }

    void controlsAtLoad() {
        open();
        QCOMPARE(f->objectName(), QStringLiteral("frmExamLog"));
        QCOMPARE(f->windowTitle(), QStringLiteral("考试窗体-") + kPaper);
        QCOMPARE(Tag(f), kPaper);
        // Once the window is open it carries the paper name in its own tag, and the name in the
        // shared sign-in state is empty.
        QCOMPARE(SignIn().selectedPaper, QString());
        for (const char* name : {"Label1_0", "Label1_1", "Label1_2", "Label2", "lblTime"})
            QVERIFY2(f->findChild<QLabel*>(QString::fromLatin1(name)), name);
        QCOMPARE(c<QLabel>("Label1_0")->text(), QStringLiteral("考试倒计时"));
        QCOMPARE(c<QLabel>("Label1_1")->text(), QStringLiteral("题型"));
        QCOMPARE(c<QLabel>("Label1_2")->text(), QStringLiteral("题目"));
        QCOMPARE(c<QLabel>("Label2")->text(), QStringLiteral("提交答案"));
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("60"));
        QCOMPARE(c<QPushButton>("Command1")->text(), QStringLiteral("提交"));
        QCOMPARE(c<QPushButton>("cmdEnd")->text(), QStringLiteral("结束"));
        QCOMPARE(c<QPushButton>("cmdAttament")->text(), QStringLiteral("题目对应附件"));
        // isHidden() is used because it tells whether the button itself was hidden, whatever the
        // state of its parent window.
        QVERIFY(c<QPushButton>("cmdAttament")->isHidden());
        QVERIFY(c<QPlainTextEdit>("txtContent")->toPlainText().isEmpty());
        QVERIFY(c<QLineEdit>("txtDN")->text().isEmpty());
        auto* timer = c<Ticker>("Timer1");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QCOMPARE(kinds()->count(), 4);
        // No kind is selected at load, which is why the question list below is still empty
        // although four kinds are listed.
        QCOMPARE(Selected(kinds()), -1);
        QCOMPARE(questions()->count(), 0);
        QCOMPARE(ToTwips(f->width()), 8895);
    }

    // The answer column has no limit, and neither has the box: a long answer
    // is stored whole, not cut at 32,767 characters.
    void longAnswerStoredWhole() {
        open();
        CheckBoxesKeepLongText(f);
        pick(QStringLiteral("选择题"), 7);
        // 1 << 20 is 1,048,576 characters, far beyond the 32,767 at which a QLineEdit cuts its
        // text by default.
        const QString answer = QStringLiteral("答").repeated(1 << 20);
        submit(answer);
        const QString stored =
            env->scalar(QStringLiteral("SELECT 答案 FROM 试卷Log WHERE 题目编号=7")).toString();
        // The sizes are compared first so that a cut answer is reported as two numbers. The texts
        // are then compared with QVERIFY, which does not put a million characters into the failure
        // message.
        QCOMPARE(stored.size(), answer.size());
        QVERIFY(stored == answer);
    }

    void contentBoxTakesNoTyping() {
        open();
        pick(QStringLiteral("选择题"), 7);
        CheckContentReadOnly(f, c<QPlainTextEdit>("txtContent"));
        QVERIFY(records().isEmpty());
    }

    // The id is the number of a question within its kind, so the same id can occur under two
    // kinds: 1 is both a fill-in and a design question here.
    void content_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("removeFirst");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("choice: five lines")
            << QStringLiteral("选择题") << 7 << false
            << QStringLiteral(" 题目为:  七题\r\n A:  甲\r\n B:  乙\r\n C:  丙\r\n D:  丁\r\n")
            << false;
        QTest::newRow("fill-in: no blanks") << QStringLiteral("填空题") << 1 << false
                                            << QStringLiteral(" 题目为:  填空一\r\n") << false;
        QTest::newRow("short answer") << QStringLiteral("简答题") << 4 << false
                                      << QStringLiteral(" 题目为:  简答4\r\n") << false;
        QTest::newRow("design with document") << QStringLiteral("设计题") << 1 << false
                                              << QStringLiteral(" 题目为:  设计一\r\n") << true;
        QTest::newRow("design without") << QStringLiteral("设计题") << 2 << false
                                        << QStringLiteral(" 题目为:  设计二\r\n") << false;
        // The paper still lists question 5, but its row is deleted from 简答题 before the window
        // opens. The heading is then shown with nothing after it, and no attachment is offered.
        QTest::newRow("removed from the bank")
            << QStringLiteral("简答题") << 5 << true << QStringLiteral(" 题目为:  \r\n") << false;
    }
    void content() {
        QFETCH(QString, kind);
        QFETCH(int, id);
        QFETCH(bool, removeFirst);
        QFETCH(QString, expected);
        QFETCH(bool, attachment);
        if (removeFirst) env->exec(QStringLiteral("DELETE FROM 简答题 WHERE ID=?"), {id});
        open();
        pick(kind, id);
        QCOMPARE(f->contentText(), expected);
        // contentText() keeps the CRLF line ends, while QPlainTextEdit returns its lines joined by
        // a plain LF. The expected text is converted on a copy to match.
        QCOMPARE(c<QPlainTextEdit>("txtContent")->toPlainText(),
                 QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // isVisibleTo(f) asks whether the button would show if the window did, so the result does
        // not depend on the window being on screen.
        QCOMPARE(c<QPushButton>("cmdAttament")->isVisibleTo(f), attachment);
        if (attachment) QCOMPARE(Tag(c<QPushButton>("cmdAttament")), QStringLiteral("d1.doc"));
    }

    void unreadableQuestionShowsNoStaleText() {
        open();
        pick(QStringLiteral("选择题"), 7);
        QVERIFY(!f->contentText().isEmpty());
        // The question list is already filled at this point, so only reading the next question's
        // content fails. That must give one message and clear what question 7 left in the box.
        env->exec(QStringLiteral("DROP TABLE 选择题"));
        questions()->setCurrentRow(QuestionRow(questions(), 8));
        QCOMPARE(env->desk.messages.size(), 1);
        // Not the text of question 7 beside question 8.
        QVERIFY(f->contentText().isEmpty());
        QVERIFY(c<QPlainTextEdit>("txtContent")->toPlainText().isEmpty());
    }

    void foreignKindNamesNoTable() {
        // The table really exists and has a row 5, so using the kind from the paper as a table
        // name would succeed and show 泄漏. The expected result is an item with the number but no
        // text, empty content and no message.
        env->exec(
            QStringLiteral("CREATE TABLE 外来表 (ID INTEGER PRIMARY KEY, 题目 TEXT, A TEXT)"));
        env->exec(QStringLiteral("INSERT INTO 外来表 VALUES (5, '泄漏', '泄漏')"));
        env->exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES ('坏卷', '外来表', 5, 1, '全部')"));
        f = OpenPaperWindow<frmExamLog>(QStringLiteral("frmExamLog"), QStringLiteral("坏卷"),
                                        QString::fromLatin1(kRoleStudent), kStudent1);
        QCOMPARE(kinds()->count(), 1);
        pick(QStringLiteral("外来表"), 5);
        // List items have the form number|||text; here the part after the separator is empty.
        QCOMPARE(questions()->item(0)->text(), QStringLiteral("5|||"));
        QCOMPARE(f->contentText(), QString());
        QVERIFY(env->desk.messages.isEmpty());
    }

    void attachmentButtonFollowsQuestions() {
        open();
        auto* button = c<QPushButton>("cmdAttament");
        pick(QStringLiteral("设计题"), 1);
        QVERIFY(button->isVisibleTo(f));
        // Another kind empties the list and the content but leaves the button.
        pick(QStringLiteral("选择题"));
        QVERIFY(f->contentText().isEmpty());
        QCOMPARE(questions()->count(), 3);
        QVERIFY(button->isVisibleTo(f));
        // Selecting a question, not a kind, is what updates the button. Row 0 of 选择题 has no
        // document, so the button goes away.
        questions()->setCurrentRow(0);
        QVERIFY(!button->isVisibleTo(f));
    }

    // Each row gives the spelling of the document folder, the name stored with the question, and
    // the file to create. A document opens when the stored name, compared without regard to case,
    // leads to a file inside that folder. Names with path parts or a drive, and links leading out
    // of the folder, open nothing and give a message instead.
    void attachmentOpens_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("stored");
        // The file made in the folder ("->" names a link and where it leads,
        // relative to the application folder); empty for none.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("opens");
        QTest::newRow("doc") << "doc"
                             << "d1.doc"
                             << "d1.doc" << true;
        QTest::newRow("Doc") << "Doc"
                             << "d1.doc"
                             << "d1.doc" << true;
        QTest::newRow("DOC") << "DOC"
                             << "说明 1.doc"
                             << "说明 1.doc" << true;
        QTest::newRow("stored in other case") << "doc"
                                              << "D1.DOC"
                                              << "d1.doc" << true;
        QTest::newRow("link inside") << "doc"
                                     << "l.doc"
                                     << "l.doc->doc/d1.doc" << true;
        QTest::newRow("missing") << "doc"
                                 << "d1.doc"
                                 << "" << false;
        // The link itself lies in the folder under a plain name, but its target secret.txt lies
        // one level up. The decision therefore has to follow the link and not stop at the name.
        QTest::newRow("link outside") << "doc"
                                      << "pw.doc"
                                      << "pw.doc->secret.txt" << false;
        QTest::newRow("parent") << "doc"
                                << "../Data.mdb"
                                << "" << false;
        QTest::newRow("dot-dot") << "doc"
                                 << ".."
                                 << "" << false;
        QTest::newRow("sub folder") << "doc"
                                    << "a/b.doc"
                                    << "" << false;
        QTest::newRow("backslash") << "doc"
                                   << "..\\x.doc"
                                   << "" << false;
        QTest::newRow("absolute") << "doc"
                                  << "/etc/passwd"
                                  << "" << false;
        QTest::newRow("drive") << "doc"
                               << "C:x.doc"
                               << "" << false;
    }
    void attachmentOpens() {
        QFETCH(QString, folder);
        QFETCH(QString, stored);
        QFETCH(QString, file);
        QFETCH(bool, opens);
        // The path is joined to the folder name without a separator, so env->folder() has to end
        // in one.
        const QString app = env->folder();
        QVERIFY(QDir(app).mkdir(folder));
        env->writeFile(QStringLiteral("secret.txt"), "outside");
        // Written for every row, because "link inside" needs it as its target. Rows without a file
        // of their own remove it again below.
        env->writeFile(folder + QStringLiteral("/d1.doc"), "d1");
        QString opened;
        // For "l.doc->doc/d1.doc" section 0 gives the link name l.doc, created in the document
        // folder, and section 1 gives the target doc/d1.doc, taken from the application folder.
        if (file.contains(QStringLiteral("->"))) {
            const QString link =
                app + folder + QLatin1Char('/') + file.section(QStringLiteral("->"), 0, 0);
            const QString target = app + file.section(QStringLiteral("->"), 1);
            QVERIFY(QFile::link(target, link));
            opened = target;
        } else if (!file.isEmpty()) {
            env->writeFile(folder + QLatin1Char('/') + file, "attachment");
            opened = app + folder + QLatin1Char('/') + file;
        }
        // Leaves the folder empty for rows such as "missing", where the stored name d1.doc would
        // otherwise find the file written above.
        if (file.isEmpty()) QVERIFY(QFile::remove(app + folder + QStringLiteral("/d1.doc")));
        env->exec(QStringLiteral("UPDATE 设计题 SET 题目文档名=? WHERE ID=1"), {stored});
        open();
        pick(QStringLiteral("设计题"), 1);
        auto* button = c<QPushButton>("cmdAttament");
        QVERIFY(button->isVisibleTo(f));
        button->click();
        if (opens) {
            QCOMPARE(env->desk.openedDocuments.size(), 1);
            // Canonical paths resolve links, so the check holds whether the window passes on the
            // link or the file it leads to.
            QCOMPARE(QFileInfo(env->desk.openedDocuments.first()).canonicalFilePath(),
                     QFileInfo(opened).canonicalFilePath());
            QVERIFY(env->desk.messages.isEmpty());
        } else {
            QVERIFY(env->desk.openedDocuments.isEmpty());
            QCOMPARE(env->desk.messages.size(), 1);
            // The message has to contain the name exactly as stored, including any path parts, so
            // that the question's entry can be found and corrected.
            QVERIFY(env->desk.lastPrompt().contains(stored));
        }
    }

    void resubmission_data() {
        QTest::addColumn<bool>("marked");
        QTest::newRow("unmarked") << false;
        QTest::newRow("marked keeps its mark") << true;
    }
    // Submits twice to the same question and expects one record with the second answer. In the
    // marked case a record with mark 4 exists beforehand, so even the first submission is a
    // replacement, and the mark must survive both. Unmarked, the mark stays NULL.
    void resubmission() {
        QFETCH(bool, marked);
        if (marked)
            AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 7, QStringLiteral("旧"),
                      QStringLiteral("4"));
        open();
        pick(QStringLiteral("选择题"), 7);
        submit(QStringLiteral("B"));
        // The first submission moved the selection on, so question 7 has to be picked again before
        // the second answer.
        pick(QStringLiteral("选择题"), 7);
        submit(QStringLiteral("第二次答案"));
        const auto rows = records();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("选择题"));
        QCOMPARE(rows[0][1].toInt(), 7);
        QCOMPARE(rows[0][2].toString(), QStringLiteral("第二次答案"));
        QCOMPARE(rows[0][3].isNull(), !marked);
        if (marked) QCOMPARE(rows[0][3].toString(), QStringLiteral("4"));
        QCOMPARE(rows[0][4].toInt(), 2);
        QCOMPARE(rows[0][5].toString(), kCategory);
    }

    // The value 99 stands for the last question, whose row is known only once the list is filled.
    // At the end of a kind the selection goes to the next kind's first question; at the very end
    // it stays and the finished message appears. With no question selected, nothing is stored and
    // the first question is selected.
    void moveOn_data() {
        QTest::addColumn<QString>("where"); // first / last kind of the list
        QTest::addColumn<int>("question");  // -1 none, 99 the last of the kind
        QTest::addColumn<int>("kindShift");
        QTest::addColumn<int>("questionAfter");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("finished");
        QTest::newRow("next question") << "first" << 0 << 0 << 1 << true << false;
        QTest::newRow("end of a kind") << "first" << 99 << 1 << 0 << true << false;
        QTest::newRow("very end") << "last" << 99 << 0 << 99 << true << true;
        QTest::newRow("no question") << "first" << -1 << 0 << 0 << false << false;
    }
    void moveOn() {
        QFETCH(QString, where);
        QFETCH(int, question);
        QFETCH(int, kindShift);
        QFETCH(int, questionAfter);
        QFETCH(bool, stored);
        QFETCH(bool, finished);
        open();
        const int kindRow = where == QLatin1String("first") ? 0 : kinds()->count() - 1;
        kinds()->setCurrentRow(kindRow);
        const int last = questions()->count() - 1;
        if (question >= 0) questions()->setCurrentRow(question == 99 ? last : question);
        submit(QStringLiteral("答"));
        QCOMPARE(records().size(), stored ? 1 : 0);
        QCOMPARE(count(kFinished), finished ? 1 : 0);
        QCOMPARE(Selected(kinds()), kindRow + kindShift);
        // The count is read after the submission, since moving to another kind has refilled the
        // list with a possibly different number of questions.
        QCOMPARE(Selected(questions()),
                 questionAfter == 99 ? questions()->count() - 1 : questionAfter);
        // The shown question is the selected one.
        const QString item = questions()->item(Selected(questions()))->text();
        // section() with only a start index returns everything after the first separator. For
        // "9|||九题|||含分隔" that is "九题|||含分隔", so a question whose own text has the separator is
        // compared in full.
        QVERIFY(f->contentText().startsWith(QStringLiteral(" 题目为:  ") +
                                            item.section(QStringLiteral("|||"), 1)));
        QCOMPARE(c<QLineEdit>("txtDN")->text(), QStringLiteral("答")); // kept
    }

    void wholePaperInOrder() {
        open();
        int submitted = 0;
        kinds()->setCurrentRow(0);
        questions()->setCurrentRow(0);
        // Each submission selects the next question by itself, so the loop never touches the
        // lists. The limit of 20 ends the loop if the finished message never comes; the check for
        // exactly 10 then fails.
        while (count(kFinished) == 0 && submitted < 20) {
            submit(QStringLiteral("答案%1").arg(submitted));
            ++submitted;
        }
        QCOMPARE(submitted, 10);
        QCOMPARE(records().size(), 10);
        // Going back after the end: the answer is replaced, still one record.
        pick(QStringLiteral("选择题"), 8);
        submit(QStringLiteral("改"));
        QCOMPARE(records().size(), 10);
    }

    void refusedSubmissionIsReported() {
        // Makes the database refuse the insert with a known text, so the test can check that this
        // reason reaches the student.
        env->exec(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON 试卷Log BEGIN "
                                 "SELECT RAISE(ABORT, '试卷Log不接受写入'); END"));
        open();
        pick(QStringLiteral("选择题"), 8);
        submit(QStringLiteral("C"));
        QCOMPARE(records().size(), 0);
        QCOMPARE(env->desk.messages.size(), 1);
        QVERIFY2(env->desk.lastPrompt().contains(QStringLiteral("试卷Log不接受写入")),
                 qPrintable(env->desk.lastPrompt()));
        // The selection must stay on question 8 after a refusal. Moving on would leave the student
        // unaware of which question has no stored answer.
        QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("8|||八题"));

        env->exec(QStringLiteral("DROP TRIGGER refuse_insert"));
        // With the trigger gone, the same answer is stored and the selection moves on to question
        // 9.
        submit(QStringLiteral("C"));
        QCOMPARE(records().size(), 1);
        QCOMPARE(questions()->item(Selected(questions()))->text(),
                 QStringLiteral("9|||九题|||含分隔"));
    }

    // Another desktop holds a lock on the answers (a database tool, a
    // transaction left open) far longer than anyone waits: 提交 waits the
    // server's lock timeout with the wait cursor, then says the answer is not
    // stored, and stays on the question.
    void lockHeldElsewhereRefusesInTime() {
        if (!TestEnv::serverMode()) QSKIP("the server's lock timeout");
        open();
        pick(QStringLiteral("选择题"), 8);
        // Should no timeout end the wait, the server ends that session after
        // 12 s and the answer is stored.
        env->exec(QStringLiteral("SET idle_in_transaction_session_timeout = '12s'"));
        env->exec(QStringLiteral("BEGIN"));
        // SHARE mode conflicts with the lock an INSERT or UPDATE takes but still allows reading.
        // The lock belongs to the test's own session, so the window's write has to wait for it.
        env->exec(QStringLiteral("LOCK TABLE 试卷Log IN SHARE MODE"));
        // Drops the wait cursor changes made so far, so that the list checked below holds only
        // those of the submission: on once, then off once.
        env->desk.waiting.clear();
        submit(QStringLiteral("C"));
        env->exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral(
                                          "答案没有保存,请再提交一次!原因:数据库正忙,请稍后再试")});
        QCOMPARE(env->desk.waiting, (QList<bool>{true, false}));
        QCOMPARE(records().size(), 0);
        QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("8|||八题"));
        submit(QStringLiteral("C"));
        QCOMPARE(records().size(), 1);
    }

    // U+0000 in an answer: refused with its reason on either engine, the
    // answer stays in its box and the selection where it is.
    void answerWithNulRefused() {
        open();
        pick(QStringLiteral("选择题"), 8);
        const QString answer = QStringLiteral("C") + QChar(u'\0') + QStringLiteral("D");
        submit(answer);
        QCOMPARE(records().size(), 0);
        // The whole prompt is compared, so an error text from the database in place of kNulRefused
        // would fail the test.
        QCOMPARE(env->desk.prompts(),
                 QStringList{QStringLiteral("答案没有保存,请再提交一次!原因:") + kNulRefused});
        QCOMPARE(c<QLineEdit>("txtDN")->text(), answer);
        QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("8|||八题"));
    }

    // Starts from 60: one second gives 59, and 58 more give 1 with the button still enabled. The
    // next second ends the exam.
    void countdownEndsOnce() {
        open();
        auto* time = c<QLabel>("lblTime");
        env->desk.advance(1000);
        QCOMPARE(time->text(), QStringLiteral("59"));
        env->desk.advance(58000);
        QCOMPARE(time->text(), QStringLiteral("1"));
        QVERIFY(c<QPushButton>("Command1")->isEnabled());
        QVERIFY(env->desk.messages.isEmpty());
        // The student leaves the box open for several seconds.
        env->desk.whileShown = [this](const ScriptedDesktop::Shown&) { env->desk.advance(5000); };
        env->desk.advance(1000);
        env->desk.whileShown = nullptr;
        env->desk.advance(3000);
        QCOMPARE(time->text(), QStringLiteral("0"));
        QVERIFY(!c<QPushButton>("Command1")->isEnabled());
        QVERIFY(!c<Ticker>("Timer1")->isActive());
        QCOMPARE(env->desk.messages.size(), 1);
        QCOMPARE(count(kTimeUp), 1);
        // Looking stays possible; submitting does not.
        pick(QStringLiteral("选择题"), 7);
        QVERIFY(f->contentText().startsWith(QStringLiteral(" 题目为:  七题")));
        submit(QStringLiteral("迟到"));
        QCOMPARE(records().size(), 0);
    }

    void endButton_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("yes") << int(Answer::Yes) << true;
        QTest::newRow("no") << int(Answer::No) << false;
    }
    void endButton() {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        open();
        // The answer is queued before the click because the click shows the question and needs its
        // answer at once.
        env->desk.queueAnswer(Answer(answer));
        // Time runs while the question is open.
        env->desk.whileShown = [this](const ScriptedDesktop::Shown&) { env->desk.advance(3000); };
        c<QPushButton>("cmdEnd")->click();
        env->desk.whileShown = nullptr;
        QCOMPARE(env->desk.lastPrompt(), QStringLiteral("您确认要强制退出考试吗?"));
        QCOMPARE(env->desk.messages.first().kind, MsgKind::YesNo);
        QCOMPARE(env->desk.ended, ends);
        if (!ends) {
            // The three seconds spent on the question count as exam time: 60 - 3 = 57.
            QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("57"));
            QVERIFY(c<Ticker>("Timer1")->isActive());
            QCOMPARE(FindForm(QStringLiteral("frmExamLog")), f);
        }
    }

    void closeAndReopen() {
        open();
        pick(QStringLiteral("简答题"), 3);
        submit(QStringLiteral("第一回"));
        env->desk.advance(10000);
        f->close();
        // The form must no longer be found right after close(), before any deferred deletion has
        // run; otherwise the next open() could meet the old window.
        QCOMPARE(FindForm(QStringLiteral("frmExamLog")), nullptr);
        QVERIFY(!env->desk.ended);
        open();
        // The clock kept running while the window was closed.
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("50"));
        QCOMPARE(f->countdown(), 50);
        pick(QStringLiteral("简答题"), 3);
        submit(QStringLiteral("第二回"));
        const auto rows = records();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][2].toString(), QStringLiteral("第二回"));
    }

    // A 1280x800 screen at 200 %: the window fits the 640x400 it has without
    // scrolling, the countdown and 提交 in view; a screen lower still lets
    // the contents scroll, with 提交 reachable.
    void smallScreen_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("640x400") << 400 << false;
        QTest::newRow("640x260") << 260 << true;
    }
    void smallScreen() {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        const QRect area(0, 0, 640, height);
        // Set before open(), because the window takes its size from the available area when it
        // opens.
        SetAvailableAreaForTesting(area);
        open();
        QCOMPARE(f->scrolls(), scrolls);
        QVERIFY(area.contains(f->frameGeometry()));
        auto* time = c<QLabel>("lblTime");
        QVERIFY(area.contains(QRect(time->mapToGlobal(QPoint(0, 0)), time->size())));
        // This local name hides the helper submit() for the rest of the function, so the button is
        // clicked directly further down. The answer box is untouched by then, and the empty answer
        // still makes a record.
        auto* submit = c<QPushButton>("Command1");
        if (scrolls) {
            auto* scroll = f->findChild<QScrollArea*>();
            QVERIFY(scroll);
            // Scrolls the button into view first; the check then shows that it fits the viewport
            // completely, not just in part.
            scroll->ensureWidgetVisible(submit);
            QVERIFY(scroll->viewport()->rect().contains(
                QRect(submit->mapTo(scroll->viewport(), QPoint(0, 0)), submit->size())));
        } else {
            for (QWidget* w :
                 {static_cast<QWidget*>(submit), c<QWidget>("txtDN"), c<QWidget>("txtContent")})
                QVERIFY2(f->rect().contains(QRect(w->mapTo(f, QPoint(0, 0)), w->size())),
                         qPrintable(w->objectName()));
        }
        // Still the same window: picking and submitting work as before.
        pick(QStringLiteral("选择题"), 7);
        submit->click();
        QCOMPARE(records().size(), 1);
    }

    // ---- the exam clock kept in the database ----------------------------

    // How the window is opened again: by this desktop after closing it, by
    // another desktop (the start was recorded elsewhere), or after the
    // program ended and started again (or crashed).
    void reopen_data() {
        QTest::addColumn<int>("how"); // 0 close, 1 other desktop, 2 restart
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("shown");
        QTest::newRow("closed, mid-exam") << 0 << 25000 << 35;
        // 60,000 - 25,400 leaves 34,600 ms, shown as 35: a started second counts as a whole one.
        QTest::newRow("closed, part of a second") << 0 << 25400 << 35;
        QTest::newRow("closed, time over") << 0 << 60000 << 0;
        QTest::newRow("closed, long after") << 0 << 3600000 << 0;
        QTest::newRow("other desktop, mid-exam") << 1 << 41000 << 19;
        QTest::newRow("other desktop, time over") << 1 << 75000 << 0;
        // The recorded start lies 5 s in this desktop's future. Plain subtraction would give 65,
        // but the display does not go above the limit of 60.
        QTest::newRow("other desktop's clock ahead") << 1 << -5000 << 60;
        QTest::newRow("restart, mid-exam") << 2 << 30000 << 30;
        QTest::newRow("restart, time over") << 2 << 61000 << 0;
    }
    void reopen() {
        QFETCH(int, how);
        QFETCH(int, elapsedMs);
        QFETCH(int, shown);
        if (how == 1) {
            // Stands in for the other desktop by writing the start directly, in milliseconds since
            // the epoch. A negative elapsedMs puts the start after the current clock.
            env->exec(QStringLiteral("INSERT INTO 考试计时 VALUES (?, ?, ?)"),
                      {kPaper, kStudent1, env->desk.clock.toMSecsSinceEpoch() - elapsedMs});
        } else {
            open();
            pick(QStringLiteral("简答题"), 3);
            submit(QStringLiteral("先答"));
            // No ticks while the window is closed or the program is gone.
            if (how == 0) closeWindow();
            if (how == 2) {
                // Drops the windows and the program's database connection, so what the next
                // opening knows of the start has to come from the database. f points at a
                // destroyed window until open() sets it again.
                DestroyAllForms();
                clsCurrentDb::reset();
            }
            env->desk.clock = env->desk.clock.addMSecs(elapsedMs);
        }
        QVERIFY(!FindForm(QStringLiteral("frmExamLog")));
        open();
        QCOMPARE(c<QLabel>("lblTime")->text(), QString::number(shown));
        QCOMPARE(c<QPushButton>("Command1")->isEnabled(), shown > 0);
        QCOMPARE(c<Ticker>("Timer1")->isActive(), shown > 0);
        // When the time ran out in between, the message comes with the opening itself and not with
        // a later tick.
        QCOMPARE(count(kTimeUp), shown > 0 ? 0 : 1);
        // One start per student and paper, whoever opened it.
        QCOMPARE(env->scalar(QStringLiteral("SELECT count(*) FROM 考试计时")).toInt(), 1);
        if (shown > 0) {
            // A start ahead of this desktop's clock waits for it.
            env->desk.advance(shown * 1000 - 1000 + qMax(0, -elapsedMs));
            QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("1"));
            QVERIFY(c<QPushButton>("Command1")->isEnabled());
            env->desk.advance(1000);
        }
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("0"));
        QVERIFY(!c<QPushButton>("Command1")->isEnabled());
        QCOMPARE(count(kTimeUp), 1);
        env->desk.advance(5000);
        QCOMPARE(count(kTimeUp), 1);
        // With another desktop's start no answer was stored beforehand, so there is no record to
        // compare.
        if (how != 1) {
            // Looking stays possible, submitting does not.
            pick(QStringLiteral("简答题"), 3);
            submit(QStringLiteral("太晚"));
            QCOMPARE(records().value(0).value(2).toString(), QStringLiteral("先答"));
        }
    }

    // Ticks that come late (a busy desktop) do not stretch the time.
    void clockNotTicksCounts() {
        open();
        env->desk.clock = env->desk.clock.addSecs(20); // 20 s without a tick
        // One tick accounts for the whole gap: 20 s without ticks plus this second make 21, and 60
        // - 21 = 39.
        env->desk.advance(1000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("39"));
        // A clock set back gives no time back.
        env->desk.clock = env->desk.clock.addSecs(-30);
        env->desk.advance(1000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("39"));
    }

    // Time over before a tick has said so (the desktop was busy or asleep,
    // the window left open): 提交 stores nothing and ends the exam there.
    void submitAfterTimeOverBeforeTick() {
        open();
        pick(QStringLiteral("简答题"), 3);
        submit(QStringLiteral("及时"));
        env->desk.clock = env->desk.clock.addSecs(61); // no tick came
        // The first submission moved on to another question, so a late answer that got through
        // would appear as a second record. The count is therefore checked along with the text.
        submit(QStringLiteral("太晚"));
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().value(0).value(2).toString(), QStringLiteral("及时"));
        QVERIFY(!c<QPushButton>("Command1")->isEnabled());
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("0"));
        QCOMPARE(count(kTimeUp), 1);
        QCOMPARE(count(kFinished), 0);
        env->desk.advance(3000);
        QCOMPARE(count(kTimeUp), 1);
    }

    // The desktop's clock set back mid-exam (by hand, or by a time service):
    // the countdown goes on by the time that really passes, not standing
    // still until the clock is back where it was.
    void clockSetBackKeepsCounting() {
        open();
        env->desk.advance(10000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("50"));
        // Ten seconds are used up when the clock jumps back an hour. The next five still count, 60
        // - 15 = 45, and 45 more reach zero.
        env->desk.clock = env->desk.clock.addSecs(-3600);
        env->desk.advance(5000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("45"));
        env->desk.advance(45000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("0"));
        QVERIFY(!c<QPushButton>("Command1")->isEnabled());
        QCOMPARE(count(kTimeUp), 1);
    }

    // Another student, another paper: each has a clock of its own.
    void startPerStudentAndPaper() {
        // Both foreign starts are 100 s old, well past the limit. If the lookup ignored the
        // student or the paper, the window would open with the time already over.
        env->exec(QStringLiteral("INSERT INTO 考试计时 VALUES (?, ?, ?), ('别的卷', ?, ?)"),
                  {kPaper, kStudent2, env->desk.clock.toMSecsSinceEpoch() - 100000, kStudent1,
                   env->desk.clock.toMSecsSinceEpoch() - 100000});
        open();
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("60"));
        QVERIFY(c<QPushButton>("Command1")->isEnabled());
        // No time passes between opening and this query, so the recorded start must equal the
        // scripted clock to the millisecond.
        QCOMPARE(env->scalar(QStringLiteral("SELECT 开始时间 FROM 考试计时 WHERE 试卷名称=? AND "
                                            "学生ID=?"),
                             {kPaper, kStudent1})
                     .toLongLong(),
                 env->desk.clock.toMSecsSinceEpoch());
    }

    // The limit comes from UserDefault.ini when the window loads.
    void limitFromSettings_data() {
        // Blanks around a number are accepted; text, zero and a value too large for the countdown
        // all fall back to 60.
        QTest::addColumn<QString>("stored"); // "-": no key
        QTest::addColumn<int>("limit");
        QTest::newRow("no key: 60, written in") << "-" << 60;
        QTest::newRow("90") << "90" << 90;
        QTest::newRow("blanks around") << " 1800 " << 1800;
        QTest::newRow("not a number") << "abc" << 60;
        QTest::newRow("zero") << "0" << 60;
        QTest::newRow("too large for the countdown") << "40000" << 60;
    }
    void limitFromSettings() {
        QFETCH(QString, stored);
        QFETCH(int, limit);
        // Must happen before open(), since the window reads the limit while loading.
        if (stored != QLatin1String("-")) WriteSetting(QStringLiteral("ExamSeconds"), stored);
        open();
        QCOMPARE(c<QLabel>("lblTime")->text(), QString::number(limit));
        if (stored == QLatin1String("-"))
            QCOMPARE(ReadSetting(QStringLiteral("ExamSeconds")), QStringLiteral("60"));
        // Stops one second short of the limit, where submitting must still be possible. For 90
        // that is 89,000 ms.
        env->desk.advance(limit * 1000 - 1000);
        QVERIFY(c<QPushButton>("Command1")->isEnabled());
        env->desk.advance(1000);
        QVERIFY(!c<QPushButton>("Command1")->isEnabled());
        QCOMPARE(count(kTimeUp), 1);
        // A changed limit counts for the next opening, from the same start.
        closeWindow();
        // The start stays recorded and the old limit is fully used up, so raising the limit by 30
        // leaves exactly 30 s whichever row is run.
        WriteSetting(QStringLiteral("ExamSeconds"), QString::number(limit + 30));
        open();
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("30"));
    }

    // A database made before the clock was kept: every opening counts from
    // the limit, as before.
    void databaseWithoutClockTable() {
        // With no table to keep the start in, closing the window loses it: 50 is shown before and
        // the full 60 after reopening. The absent table must not cause a message, and the exam
        // must still end after its 60 s.
        env->exec(QStringLiteral("DROP TABLE 考试计时"));
        open();
        env->desk.advance(10000);
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("50"));
        closeWindow();
        open();
        QCOMPARE(c<QLabel>("lblTime")->text(), QStringLiteral("60"));
        QVERIFY(env->desk.messages.isEmpty());
        env->desk.advance(60000);
        QCOMPARE(count(kTimeUp), 1);
    }
};

// Supplies main() with a Qt application for the widgets. The moc file has to be included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmExamLog)
#include "tst_frmexamlog.moc"
