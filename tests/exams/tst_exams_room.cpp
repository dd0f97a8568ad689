// An exam-room desktop: the program on a server role with an exam room's
// rights (qorvel-newdb --grant ROLE room). From the entry window a student
// signs in and sits a paper through the main list, the exam window, its
// countdown and 提交, as on the file; teachers and administrators are told
// the desktop is for exams only. Needs the test server.

#include "app/forms.h"
#include "app/hub.h"
#include "base/rights.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/roles.h"
#include "data/sample.h"
#include "data/server.h"
#include "main/menus.h"
#include "program.h"
#include "signin/signinservice.h"
#include "support/pgproxy.h"
#include "support/testenv.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {
// Drives the real windows by their object names against a test server, as a database role created
// for the test, and checks both what the program says and what the tables hold. init() fills a
// TestEnv with sample data and grants the role; start() then connects the program under that role,
// signInStudent() brings up the main window and openPaper() the exam window, in that order. Two
// ways to the database run side by side: the program's own connection with the role's limited
// rights, and env, which the tests use to look behind it and to change rows. Prompts are answered
// from and recorded in env->desk, so a test clears the records before a step whose messages it
// wants to count.
const QString kPaper = QStringLiteral("计算机基础期末试卷");
// The sample student used by most tests. Its number is 100120060001, as the full-width sign-in
// shows, and its password is the part after the first four characters.
const QString kStudent = QString::fromLatin1(SampleFacts::someStudent);
} // namespace

// Windows are registered once for the whole run, but database, role and forms are made anew around
// each test function, so tests do not see one another's answers or sessions.
class TestExamRoom : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Carries the process id. Roles belong to the whole PostgreSQL server and not to one database,
    // so test programs running at the same time would otherwise drop each other's role.
    QString role;

    // Null when the form is not loaded or has no child of that type and name. type() and click()
    // turn that into a failure naming the form and control; direct callers have to know that the
    // control exists.
    template <class T> T* child(const QString& form, const QString& name) {
        Form* f = FindForm(form);
        return f ? f->findChild<T*>(name) : nullptr;
    }
    void type(const QString& form, const QString& box, const QString& text) {
        auto* edit = child<QLineEdit>(form, box);
        QVERIFY2(edit, qPrintable(form + "." + box));
        edit->setText(text);
    }
    void click(const QString& form, const QString& button) {
        auto* b = child<QPushButton>(form, button);
        QVERIFY2(b, qPrintable(form + "." + button));
        // Runs the connected slot before returning, so its effects can be checked on the next
        // line. On a disabled button click() does nothing.
        b->click();
    }
    // The program as a room desktop starts it.
    Form* start() {
        clsCurrentDb::reset();
        SetDatabaseServerForTesting(env->ownerServer() + QStringLiteral(" user=") + role);
        StartUp();
        return FindForm(QStringLiteral("frmLogo"));
    }
    // Signs the sample student in from the entry window.
    Form* signInStudent(const QString& number, const QString& password) {
        type("frmLogo", "txtUserName", number);
        type("frmLogo", "txtCode", password);
        click("frmLogo", "Command1");
        // Shown, the main window refills its list for the role.
        if (MainHub* hub = LoadedMainWindow()) hub->ListViewLoadData();
        return FindForm(QStringLiteral("frmMain"));
    }
    // First-column texts in the order of the list. main must not be null.
    QStringList listed(Form* main) {
        QStringList names;
        auto* list = main->findChild<QTreeWidget*>(QStringLiteral("lvw"));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    }
    // Null when the paper is not in the list; in that case no answer is queued that a later prompt
    // could pick up by mistake.
    Form* openPaper(Form* main, const QString& paper) {
        auto* list = main->findChild<QTreeWidget*>(QStringLiteral("lvw"));
        const auto found = list->findItems(paper, Qt::MatchExactly);
        if (found.isEmpty()) return nullptr;
        list->setCurrentItem(found.first());
        // Queued beforehand, since the question whether to start is asked while the double click
        // is still being handled.
        env->desk.queueAnswer(Answer::Yes);
        // Sent to the viewport because that is the widget of an item view that receives mouse
        // events; the centre of the item's rectangle is in the viewport's coordinates.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(found.first()).center());
        return FindForm(QStringLiteral("frmExamLog"));
    }

private slots:
    void initTestCase() { RegisterAllWindows(); }
    void init() {
        if (!TestEnv::serverMode()) QSKIP("needs the test server");
        env = std::make_unique<TestEnv>();
        QSqlDatabase db = env->direct();
        CreateSampleData(db, env->folder() + QStringLiteral("doc"));
        role = QStringLiteral("qt_room_%1").arg(QCoreApplication::applicationPid());
        QSqlQuery q(db);
        // A process id can come round again, so a role left over from an aborted run is removed
        // first.
        QVERIFY(q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role)));
        QVERIFY2(q.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)),
                 qPrintable(q.lastError().text()));
        // Comes after the sample data, because rights can only be granted on tables that already
        // exist.
        GrantRole(db, role, RoleKind::ExamRoom);
    }
    void cleanup() {
        // Qt Test calls cleanup() even when init() has skipped, and then there is neither an
        // environment nor a role to remove.
        if (!env) return;
        // Forms go before the connection they work with, and the program's connection before its
        // role is dropped.
        DestroyAllForms();
        clsCurrentDb::reset();
        QSqlQuery q(env->direct());
        // PostgreSQL refuses to drop a role that still holds rights on something. DROP OWNED takes
        // back the grants in this database, after which the role itself can go.
        q.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        env.reset();
    }

    void teacherAndAdministratorAreSentElsewhere() {
        Form* logo = start();
        QVERIFY(logo && logo->isVisible());
        QVERIFY(CurrentDb().examsOnly());
        // Before anybody signs in the hidden main window lists nothing.
        QVERIFY(listed(FindForm(QStringLiteral("frmMain"))).isEmpty());
        // Starting up on a room desktop says nothing by itself, so the prompts counted below come
        // from the three attempts alone.
        QVERIFY(env->desk.messages.isEmpty());
        type("frmLogo", "txtTeacherName", QString::fromUtf8(SampleFacts::teacherNames[0]));
        type("frmLogo", "txtCode1", QString::fromUtf8(SampleFacts::teacherPasswords[0]));
        click("frmLogo", "Command3");
        QCOMPARE(env->desk.prompts(), QStringList{kExamsOnly});
        // Enter in the password box is the same click.
        QTest::keyClick(child<QLineEdit>("frmLogo", "txtCode1"), Qt::Key_Return);
        click("frmLogo", "cmdAdmin");
        // The records are not cleared in between, so the list grows to three: the teacher's
        // button, Enter in the password box and the administrator's button.
        QCOMPARE(env->desk.prompts(), (QStringList{kExamsOnly, kExamsOnly, kExamsOnly}));
        QVERIFY(SignIn().roleCode.isEmpty());
        QVERIFY(logo->isVisible());
        QVERIFY(!FindForm(QStringLiteral("frmMain"))->isVisible());
        Form* login = FindForm(QStringLiteral("frmLogin"));
        // The administrator's login window may not have been created at all, or may exist hidden;
        // both mean that it was not offered.
        QVERIFY(login == nullptr || !login->isVisible());
        QVERIFY(!env->desk.ended);
    }

    void wrongSignInsAreRefusedAsOnTheFile() {
        start();
        // A known number with another student's password, followed by a number nobody has. The two
        // get different messages, in this order, and neither attempt may leave a role or a session
        // token behind.
        signInStudent(kStudent, QStringLiteral("20060002"));
        signInStudent(QStringLiteral("999999999999"), QStringLiteral("99999999"));
        QCOMPARE(env->desk.prompts(),
                 (QStringList{QStringLiteral("密码错误"), QStringLiteral("考号错误")}));
        QVERIFY(SignIn().roleCode.isEmpty());
        QVERIFY(SignIn().roomToken.isEmpty());
    }

    void studentSitsAPaper() {
        start();
        // Typed with a Chinese input method: full-width digits.
        Form* main = signInStudent(QStringLiteral("１００１２００６０００１"),
                                   QStringLiteral("２００６０００１"));
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(main && main->isVisible());
        // The key is compared with the plain-digit number, so the full-width input must have been
        // converted and not merely accepted.
        QCOMPARE(SignIn().signedInKey, kStudent);
        QVERIFY(!SignIn().roomToken.isEmpty());
        // The paper for everybody; the 软件工程 one is not this student's.
        QCOMPARE(listed(main), QStringList{kPaper});
        // Every menu but 关于 and 退出 is refused, as for a student anywhere.
        main->findChild<QAction*>(QStringLiteral("mnuExportMarks"))->trigger();
        // Only the number of prompts is checked here; studentSignsOutForTheNext() goes through the
        // menus and compares the text.
        QCOMPARE(env->desk.prompts().size(), 1);
        env->desk.clearRecords();

        Form* exam = openPaper(main, kPaper);
        QVERIFY(exam);
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("您确认要进行试卷名为 ") + kPaper +
                                                  QStringLiteral("的考试吗?")});
        env->desk.clearRecords();
        // The starting value of the countdown. The same label must read 0 when the paper is opened
        // again at the end of this test.
        QCOMPARE(exam->findChild<QLabel*>(QStringLiteral("lblTime"))->text(), QStringLiteral("60"));
        auto* kinds = exam->findChild<QListWidget*>(QStringLiteral("lstTx"));
        auto* questions = exam->findChild<QListWidget*>(QStringLiteral("lstTm"));
        auto* content = exam->findChild<QPlainTextEdit*>(QStringLiteral("txtContent"));
        auto* answer = exam->findChild<QLineEdit*>(QStringLiteral("txtDN"));
        auto* submit = exam->findChild<QPushButton*>(QStringLiteral("Command1"));
        auto* attachment = exam->findChild<QPushButton*>(QStringLiteral("cmdAttament"));
        QStringList shownKinds;
        for (int i = 0; i < kinds->count(); ++i)
            shownKinds << kinds->item(i)->text();
        QStringList paperKinds;
        for (const QVariantList& r :
             env->rows(QStringLiteral("SELECT 题目类型 FROM qryExam WHERE 试卷名称=?"), {kPaper}))
            paperKinds << r.value(0).toString();
        // Compares lists, so the order of the kinds counts as well as their names.
        QCOMPARE(shownKinds, paperKinds);
        // One row of 试卷 per question, so this is both the number of submissions the loop below has
        // to make and the number of records it has to leave.
        const int rows =
            env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷 WHERE 试卷名称=?"), {kPaper})
                .toInt();
        // The exam clock started on the server.
        QCOMPARE(env->scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM 考试计时 WHERE 试卷名称=? AND 学生ID=?"),
                             {kPaper, kStudent})
                     .toInt(),
                 1);

        // Row 0 in both lists is question 1 of 选择题, the record read by ID just below. The
        // submission loop also starts from this selection.
        kinds->setCurrentRow(0);
        questions->setCurrentRow(0);
        // The first choice: its text and options, never its answer.
        const QList<QVariantList> first =
            env->rows(QStringLiteral("SELECT 题目, A, 答案 FROM 选择题 WHERE ID = 1"));
        QVERIFY(content->toPlainText().contains(first.value(0).value(0).toString()));
        QVERIFY(content->toPlainText().contains(QStringLiteral(" A:  ") +
                                                first.value(0).value(1).toString()));
        // The label itself must be absent, which would catch an answer shown under it whatever its
        // text.
        QVERIFY(!content->toPlainText().contains(QStringLiteral("答案")));

        int opened = 0;
        // No question is selected inside the loop: a submission moves on to the next one by
        // itself. The first message ends it, which is the closing notice after the last question
        // or, if something went wrong, an error that the comparison after the loop then shows.
        for (int n = 0; n < rows && env->desk.messages.isEmpty(); ++n) {
            // Asks whether the button would show if the exam window were visible, so the result
            // depends on the question and not on the state of the window.
            if (attachment->isVisibleTo(exam)) {
                attachment->click();
                ++opened;
            }
            answer->setText(QStringLiteral("答案%1").arg(n));
            submit->click();
        }
        // Exactly one prompt over the whole loop: no submission failed and no attachment raised a
        // message.
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("试卷已经答完")});
        QCOMPARE(env->scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM 试卷Log WHERE 试卷名称=? AND 学生ID=?"),
                             {kPaper, kStudent})
                     .toInt(),
                 rows);
        // Checked over the whole table. A room desktop stores answers, and the mark stays null
        // until somebody marks.
        QCOMPARE(env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log WHERE 得分 IS NOT NULL"))
                     .toInt(),
                 0);
        QCOMPARE(env->scalar(QStringLiteral("SELECT 题目分值 FROM 试卷Log WHERE 学生ID=? AND "
                                            "题目类型='选择题' AND 题目编号=1"),
                             {kStudent})
                     .toInt(),
                 5);
        // Without at least one question that has an attachment, the branch above would never have
        // run and the test would say nothing about it.
        QVERIFY(opened > 0);

        // Marked meanwhile, answered again: the answer changes, the mark stays.
        env->exec(
            QStringLiteral(
                "UPDATE 试卷Log SET 得分='4' WHERE 学生ID=? AND 题目类型='选择题' AND 题目编号=1"),
            {kStudent});
        kinds->setCurrentRow(0);
        questions->setCurrentRow(0);
        answer->setText(QStringLiteral("再答"));
        // Removes the closing notice, so that the check after the next submission can demand
        // complete silence.
        env->desk.clearRecords();
        // Also after the server has lost the desktop's connection.
        {
            // The backend's process id must be asked on the program's own connection, since that
            // is the one to be cut; ending it is done through env, which stays connected. The
            // block lets go of the query before the program submits again.
            QSqlQuery q(CurrentDb().connection());
            QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
            env->exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {q.value(0)});
            // pg_terminate_backend() only sends a signal, so the server gets a moment to close the
            // connection. Otherwise the submission might still get through on the old one.
            QTest::qWait(50);
        }
        submit->click();
        QVERIFY2(env->desk.messages.isEmpty(), qPrintable(env->desk.lastPrompt()));
        // One row is expected: the second answer has replaced the first, and the mark set from
        // outside is still there.
        QCOMPARE(env->rows(QStringLiteral("SELECT 答案, 得分 FROM 试卷Log WHERE 学生ID=? AND "
                                          "题目类型='选择题' AND 题目编号=1"),
                           {kStudent}),
                 (QList<QVariantList>{{QStringLiteral("再答"), QStringLiteral("4")}}));

        // The countdown ends the exam.
        env->desk.clearRecords();
        // Uses up the 60 shown at the start in a single step.
        env->desk.advance(60000);
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("考试时间到,您只可以查看")});
        QVERIFY(!submit->isEnabled());
        // Opened again, the server's start counts: no time back.
        exam->close();
        env->desk.clearRecords();
        exam = openPaper(main, kPaper);
        QVERIFY(exam);
        // The clock row written at the first opening decides, so closing and reopening the window
        // gains the student nothing.
        QCOMPARE(exam->findChild<QLabel*>(QStringLiteral("lblTime"))->text(), QStringLiteral("0"));
        QVERIFY(!exam->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());
    }

    // The main window as a student sees it on the room desktop: who is
    // signed in, every menu but 关于, 注销 and 退出 refused without reaching
    // the database, and 注销 back to the entry window for the next student.
    void studentSignsOutForTheNext() {
        start();
        Form* main = signInStudent(kStudent, QStringLiteral("20060001"));
        QVERIFY(main && main->isVisible());
        ActivateForm(main);
        QCOMPARE(main->findChild<QLabel*>(QStringLiteral("lblUser"))->text(),
                 QStringLiteral("当前用户: ") + kStudent + QStringLiteral(" (学生)"));
        int refused = 0;
        for (QAction* a : main->findChildren<QAction*>()) {
            const QString name = a->objectName();
            // Actions that are no menu items of the program are left out, as are the three that a
            // student may use.
            if (!FindMenuItem(name) ||
                QStringList{"mnuAbout", "mnuLogout", "mnuEnd"}.contains(name))
                continue;
            // Cleared for each action, so that the comparison sees its prompt alone and a menu
            // that stays silent fails under its own name.
            env->desk.clearRecords();
            a->trigger();
            QVERIFY2(env->desk.prompts() == QStringList{QString::fromUtf8(kNoPermission)},
                     qPrintable(name + QStringLiteral(": ") +
                                env->desk.prompts().join(QLatin1Char('|'))));
            ++refused;
        }
        // Guards against a loop that found hardly any menus and so passed without checking
        // anything.
        QVERIFY(refused >= 10);

        env->desk.clearRecords();
        main->findChild<QAction*>(QStringLiteral("mnuLogout"))->trigger();
        QVERIFY2(env->desk.messages.isEmpty(), qPrintable(env->desk.lastPrompt()));
        QVERIFY(!main->isVisible());
        QVERIFY(FindForm(QStringLiteral("frmLogo"))->isVisible());
        QVERIFY(SignIn().roleCode.isEmpty() && SignIn().roomToken.isEmpty());
        // The window is only hidden at sign-out, so its list has to be emptied, or the next person
        // would find the previous student's papers in it.
        QVERIFY(listed(main).isEmpty());
        QVERIFY(!env->desk.ended);

        // The next student of another category gets that category's papers.
        const QString next =
            env->scalar(QStringLiteral("SELECT 考号 FROM 学生 WHERE 类型 <> "
                                       "(SELECT 类型 FROM 学生 WHERE 考号 = ?) ORDER BY 考号"),
                        {kStudent})
                .toString();
        QVERIFY(next.size() > 4);
        // Passwords in the sample are the number without its first four characters, as
        // 100120060001 goes with 20060001. The length check before this keeps the password from
        // being empty.
        main = signInStudent(next, next.mid(4));
        QVERIFY2(env->desk.messages.isEmpty(), qPrintable(env->desk.lastPrompt()));
        QVERIFY(main && main->isVisible());
        ActivateForm(main);
        QCOMPARE(SignIn().signedInKey, next);
        QCOMPARE(main->findChild<QLabel*>(QStringLiteral("lblUser"))->text(),
                 QStringLiteral("当前用户: ") + next + QStringLiteral(" (学生)"));
        QStringList wanted;
        for (const QVariantList& r : env->rows(
                 QStringLiteral("SELECT DISTINCT 试卷名称 FROM 试卷 WHERE 类型 = '全部' OR 类型 = "
                                "(SELECT 类型 FROM 学生 WHERE 考号 = ?) ORDER BY 试卷名称"),
                 {next}))
            wanted << r.value(0).toString();
        QStringList shown = listed(main);
        // Both lists are sorted here by QString's rules, because the database may order Chinese
        // names by another collation.
        shown.sort();
        wanted.sort();
        QCOMPARE(shown, wanted);
        QVERIFY(openPaper(main, wanted.last()));
    }

    void lostCommitOfAWriteIsAskedAbout_data() {
        QTest::addColumn<QString>("step");
        // The loss travels as an int and is cast back to PgProxy::Loss when the proxy is armed.
        QTest::addColumn<int>("loss");
        using Loss = PgProxy::Loss;
        QTest::newRow("提交, answer lost") << "submit" << int(Loss::Answer);
        QTest::newRow("提交, commit lost") << "submit" << int(Loss::Commit);
        QTest::newRow("提交, commit lost, session kept") << "submit" << int(Loss::CommitHeld);
        QTest::newRow("sign-in, answer lost") << "signIn" << int(Loss::Answer);
        QTest::newRow("exam clock, answer lost") << "start" << int(Loss::Answer);
    }

    // The room role's writes (the session, the exam clock, an answer) are
    // transactions like every other desktop's: when the answer to a COMMIT
    // is lost, the server is asked (the role may look up its transaction and
    // end its own old session), so nothing is stored twice and nothing
    // stored is reported failed.
    void lostCommitOfAWriteIsAskedAbout() {
        QFETCH(QString, step);
        QFETCH(int, loss);
        // Only the program's connection goes through the proxy. The checks made with env reach the
        // server directly and are not hit by the loss.
        PgProxy proxy(env->ownerServer());
        clsCurrentDb::reset();
        SetDatabaseServerForTesting(
            proxy.through(env->ownerServer() + QStringLiteral(" user=") + role));
        StartUp();
        QVERIFY(CurrentDb().examsOnly());
        // Called before each of the three steps, but arms the proxy only before the one named in
        // the data row, so the other steps run undisturbed.
        const auto armFor = [&](const char* at) {
            if (step == QLatin1String(at)) proxy.arm(PgProxy::Loss(loss));
        };
        // Armed after StartUp(), so that a transaction during start-up cannot use up the loss
        // meant for the sign-in.
        armFor("signIn");
        Form* main = signInStudent(kStudent, QStringLiteral("20060001"));
        // Without this the test could pass with no commit ever lost.
        if (step == QLatin1String("signIn")) QVERIFY(proxy.happened());
        QVERIFY2(env->desk.messages.isEmpty(), qPrintable(env->desk.lastPrompt()));
        QVERIFY(main && main->isVisible());
        QCOMPARE(listed(main), QStringList{kPaper});
        armFor("start");
        Form* exam = openPaper(main, kPaper);
        QVERIFY(exam);
        if (step == QLatin1String("start")) QVERIFY(proxy.happened());
        QCOMPARE(env->desk.messages.size(), 1); // the question whether to start
        env->desk.clearRecords();
        QCOMPARE(exam->findChild<QLabel*>(QStringLiteral("lblTime"))->text(), QStringLiteral("60"));
        // A start that was repeated after its answer was lost would show here as a second clock
        // row.
        QCOMPARE(env->scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM 考试计时 WHERE 试卷名称=? AND 学生ID=?"),
                             {kPaper, kStudent})
                     .toInt(),
                 1);
        armFor("submit");
        exam->findChild<QListWidget*>(QStringLiteral("lstTx"))->setCurrentRow(0);
        exam->findChild<QListWidget*>(QStringLiteral("lstTm"))->setCurrentRow(0);
        exam->findChild<QLineEdit*>(QStringLiteral("txtDN"))->setText(QStringLiteral("B"));
        exam->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        // Holds for all rows of the data: a loss during sign-in or start has happened long before
        // this point, one during the submission has to have happened by now.
        QVERIFY(proxy.happened());
        QVERIFY2(env->desk.messages.isEmpty(), qPrintable(env->desk.lastPrompt()));
        QCOMPARE(env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log")).toInt(), 1);
        // The empty QVariant is the null mark of an answer not yet marked.
        QCOMPARE(env->rows(QStringLiteral("SELECT 答案, 得分 FROM 试卷Log WHERE 学生ID=? AND "
                                          "题目类型='选择题' AND 题目编号=1"),
                           {kStudent}),
                 (QList<QVariantList>{{QStringLiteral("B"), QVariant()}}));
    }

    // Another desktop holds 试卷Log locked past the lock timeout: the room's
    // 提交 waits that long with the wait cursor, then says the answer is not
    // stored (the room role sets its lock timeout as every role does).
    void submitWaitingPastTheLockTimeoutIsRefused() {
        start();
        Form* main = signInStudent(kStudent, QStringLiteral("20060001"));
        Form* exam = openPaper(main, kPaper);
        QVERIFY(exam);
        {
            QSqlQuery q(CurrentDb().connection());
            QVERIFY(q.exec(QStringLiteral("SELECT current_setting('lock_timeout')")) && q.next());
            // PostgreSQL reports the setting in the largest unit that fits evenly, so 5000 ms
            // would read 5s, but 60000 ms would read 1min. The comparison holds for whole seconds
            // below one minute.
            QCOMPARE(q.value(0).toString(), QStringLiteral("%1s").arg(kServerLockTimeoutMs / 1000));
        }
        exam->findChild<QListWidget*>(QStringLiteral("lstTx"))->setCurrentRow(0);
        exam->findChild<QListWidget*>(QStringLiteral("lstTm"))->setCurrentRow(0);
        exam->findChild<QLineEdit*>(QStringLiteral("txtDN"))->setText(QStringLiteral("C"));
        env->desk.clearRecords();
        QSemaphore locked;
        const QString owner = env->ownerServer();
        // The click further down blocks this thread until the timeout, so the lock has to be held
        // by another one. That thread opens its own connection, because a Qt database connection
        // may only be used in the thread that created it.
        std::unique_ptr<QThread> other(QThread::create([&] {
            {
                QSqlDatabase db = OpenServerConnection(owner, QStringLiteral("room-lock-holder"));
                QSqlQuery q(db);
                q.exec(QStringLiteral("BEGIN"));
                // This mode still lets others read the table but blocks inserts and updates, so
                // the submission itself is what has to wait.
                q.exec(QStringLiteral("LOCK TABLE \"试卷Log\" IN EXCLUSIVE MODE"));
                // Released only after the LOCK statement has returned, so the submission cannot
                // slip in ahead of it.
                locked.release();
                // Three seconds longer than the timeout, so that the submission gives up before
                // the lock is released and does not succeed late.
                QThread::msleep(kServerLockTimeoutMs + 3000);
                q.exec(QStringLiteral("COMMIT"));
                q.finish();
                db.close();
            }
            // Comes after the inner block because the connection must have no QSqlDatabase or
            // QSqlQuery left that refers to it when it is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("room-lock-holder"));
        }));
        other->start();
        locked.acquire();
        auto* submit = exam->findChild<QPushButton*>(QStringLiteral("Command1"));
        submit->click();
        // The second submission below needs the table free again, so the holder must have
        // committed and ended first.
        other->wait();
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral(
                                          "答案没有保存,请再提交一次!原因:数据库正忙,请稍后再试")});
        // The wait cursor was switched on once and off once, also on the way out through the
        // error.
        QCOMPARE(env->desk.waiting, (QList<bool>{true, false}));
        QCOMPARE(env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log")).toInt(), 0);
        env->desk.clearRecords();
        // Nothing is typed or selected again: after the refusal the window still holds the
        // question and the text C, so pressing the button once more is enough.
        submit->click();
        QCOMPARE(env->scalar(QStringLiteral("SELECT 答案 FROM 试卷Log WHERE 学生ID=?"), {kStudent})
                     .toString(),
                 QStringLiteral("C"));
    }

    // The session the server gave is the student's proof: once it is gone
    // (a day old), nothing is stored and the student is told.
    void answerWithoutSessionIsNotStored() {
        start();
        Form* main = signInStudent(kStudent, QStringLiteral("20060001"));
        Form* exam = openPaper(main, kPaper);
        QVERIFY(exam);
        exam->findChild<QListWidget*>(QStringLiteral("lstTx"))->setCurrentRow(0);
        exam->findChild<QListWidget*>(QStringLiteral("lstTm"))->setCurrentRow(0);
        // Backdates the session rather than waiting a day. Done after the paper is open, so that
        // sign-in and start succeed and only the submission meets the expired session.
        env->exec(QStringLiteral(
            "UPDATE qorvel_room_sessions SET signed_in = now() - interval '2 days'"));
        exam->findChild<QLineEdit*>(QStringLiteral("txtDN"))->setText(QStringLiteral("A"));
        env->desk.clearRecords();
        exam->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        QCOMPARE(env->desk.messages.size(), 1);
        // Checks the fixed beginning and the request to sign in again, and leaves the wording
        // between them open.
        QVERIFY2(env->desk.lastPrompt().startsWith(QStringLiteral("答案没有保存,请再提交一次!")) &&
                     env->desk.lastPrompt().contains(QStringLiteral("重新登陆")),
                 qPrintable(env->desk.lastPrompt()));
        // The token is what identifies the student to the server, so it must not appear in a
        // message on a screen that others can see.
        QVERIFY(!env->desk.lastPrompt().contains(SignIn().roomToken));
        QCOMPARE(env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log")).toInt(), 0);
    }
};

QTEST_MAIN(TestExamRoom)
#include "tst_exams_room.moc"
