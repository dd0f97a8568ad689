// Start-up, the entry window's student and teacher sign-in, and the
// administrator login with its attempt limit.

#include "app/forms.h"
#include "base/password.h"
#include "base/settings.h"
#include "base/signin.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "main/register.h"
#include "signin/register.h"
#include "signin/signinservice.h"
#include "support/lineboxes.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// %1 takes the attempts still left out of ten, so the first failure shows 9 and the ninth shows 1.
// The tests compare the whole prompt, line break included, so a change of wording has to be made
// here as well.
const QString kNoChance = QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!");
// Takes the place of the countdown at the tenth failure; tenthFailureEndsProgram compares it
// character for character.
const QString kFinal = QStringLiteral(
    "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// Qt also lists top-level widgets that are hidden. After a normal start-up frmMain exists but is
// not shown, so visibility has to be tested as well.
QList<QWidget*> visibleWindows() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown.append(w);
    return shown;
}

// Records, at the first window shown, whether the database was open by then
// and how many input boxes had been asked.
class FirstShow : public QObject {
public:
    // A filter on the application object sees the events of other objects before they do, so the
    // probe must exist before start() is called. It keeps a reference to the environment and must
    // not outlive it; the tests hold it as a local, which is gone before cleanup() runs.
    FirstShow(TestEnv& env) : m_env(env) { qApp->installEventFilter(this); }
    ~FirstShow() override { qApp->removeEventFilter(this); }
    bool seen = false;
    bool dbOpenAtFirstShow = false;
    // -1 stands for "no window was shown", which no real count of input boxes can equal.
    int inputBoxesAtFirstShow = -1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Child controls get show events too, hence the isWindow() test; isWidgetType() must come
        // before it because it makes the cast valid. Once seen is set, later windows no longer
        // change the record.
        if (e->type() == QEvent::Show && !seen && o->isWidgetType() &&
            static_cast<QWidget*>(o)->isWindow()) {
            seen = true;
            // exists() is asked first, so instance() is reached only when there is a current
            // database object.
            dbOpenAtFirstShow = clsCurrentDb::exists() && clsCurrentDb::instance().isOpen();
            inputBoxesAtFirstShow = m_env.desk.inputBoxes.size();
        }
        // Returning false passes the event on, so the probe watches without changing what the
        // windows do.
        return false;
    }

private:
    TestEnv& m_env;
};

// Asks the window for its own focus widget, which Qt keeps even while the window is not the active
// one. A compound control counts as focused when a widget inside it has the focus. The control
// must not be null.
bool focusOn(QWidget* window, QWidget* control) {
    QWidget* f = window->focusWidget();
    return f && (f == control || control->isAncestorOf(f));
}

} // namespace

// Drives the real windows by their object names and checks three things afterwards: the state in
// SignIn(), the prompts and the end flag recorded by env->desk, and the rows in the database. A
// test usually inserts its people first, then opens a window with start() or openLogin(), fills it
// with type() and presses a button with click(). Qt Test runs the private slots as tests and takes
// their rows from the slots ending in _data; the helpers are plain private methods so that it does
// not run them.
class TestSignin : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that it can be destroyed between tests, and so that
    // startUpWithoutDatabaseEnds can exchange it for one built differently.
    std::unique_ptr<TestEnv> env;

    // StartUp() hands nothing back, so the entry window is looked up by name; the result is null
    // when start-up ended before creating it. A timeout while waiting for the window to be exposed
    // is ignored here and left to the checks of the caller.
    Form* start() {
        StartUp();
        Form* logo = FindForm(QStringLiteral("frmLogo"));
        if (logo) (void)QTest::qWaitForWindowExposed(logo);
        return logo;
    }
    // Gives null both for a missing form and for a missing child of that type. The form is looked
    // up on each call, so no pointer is kept to a window that may be destroyed between two steps.
    template <class T> T* child(const QString& form, const QString& name) {
        Form* f = FindForm(form);
        return f ? f->findChild<T*>(name) : nullptr;
    }
    // QVERIFY2 returns from this helper only: the test is marked as failed, but the caller carries
    // on with its next line. QPushButton::click() does nothing on a disabled button, so a test has
    // to check the effect and not just the click.
    void click(const QString& form, const QString& button) {
        auto* b = child<QPushButton>(form, button);
        QVERIFY2(b, qPrintable(form + "." + button));
        b->click();
    }
    // A box may be a UsrText or a plain QLineEdit, so the first is tried and the second is the
    // fallback. The text is set in one go without key events; tests about the Enter key send that
    // key themselves.
    void type(const QString& form, const QString& box, const QString& text) {
        if (auto* usr = child<UsrText>(form, box)) {
            usr->SetText(text);
            return;
        }
        auto* edit = child<QLineEdit>(form, box);
        QVERIFY2(edit, qPrintable(form + "." + box));
        edit->setText(text);
    }
    // Starts the program only when there is no entry window yet. That lets a test call it again
    // after a cancel or a sign-out and stay within the same run, which the attempt count tests
    // depend on.
    Form* openLogin() {
        if (!FindForm(QStringLiteral("frmLogo"))) start();
        click(QStringLiteral("frmLogo"), QStringLiteral("cmdAdmin"));
        Form* login = FindForm(QStringLiteral("frmLogin"));
        if (login) ActivateForm(login);
        return login;
    }
    // Leaves the user name as it stands in the window, usually the "admin" shown at opening. The
    // typed text must differ from the passwords the callers store, which are "pw" or none at all.
    void failLogin() {
        type(QStringLiteral("frmLogin"), QStringLiteral("txtPws"), QStringLiteral("wrong"));
        click(QStringLiteral("frmLogin"), QStringLiteral("IsBOK"));
    }

private Q_SLOTS:
    // The sign-in state and the failure count belong to the process and not to the environment.
    // Without these two resets a test such as tenthFailureEndsProgram would depend on which tests
    // ran before it.
    void init() {
        SignIn() = SignInState{};
        ResetFailedLoginAttemptsForTesting();
        env = std::make_unique<TestEnv>();
        RegisterSigninWindows();
        RegisterMainWindows();
    }
    // Qt Test calls this after a failed test too, so the next init() does not build its
    // environment while the old one still exists.
    void cleanup() { env.reset(); }

    // ---- start-up ------------------------------------------------------

    void startUpLocatesDatabaseBeforeAnyWindow() {
        // The test moves the database file away, which means nothing when the data is on a server.
        if (TestEnv::serverMode()) QSKIP("the file beside the program");
        const QString elsewhere = env->folder() + QStringLiteral("elsewhere.mdb");
        QVERIFY(QFile::rename(env->dbPath(), elsewhere));
        // The answer has to be queued before start(), because the question for the new path comes
        // up during start-up.
        env->desk.queueInput(elsewhere);
        FirstShow probe(*env);
        Form* logo = start();
        QVERIFY(logo);
        QVERIFY(probe.seen);
        QVERIFY(probe.dbOpenAtFirstShow);
        // One box by the time of the first window shows two things: the question came before any
        // window, and the path given was accepted at the first try.
        QCOMPARE(probe.inputBoxesAtFirstShow, 1);
        QVERIFY(logo->isVisible());
        QVERIFY(logo->windowTitle().startsWith(QStringLiteral("系统-")));
        // The main window is created at start-up but stays hidden until somebody has signed in.
        Form* main = FindForm(QStringLiteral("frmMain"));
        QVERIFY(main);
        QVERIFY(!main->isVisible());
        QVERIFY(!env->desk.ended);
    }

    void startUpWithoutDatabaseEnds_data() {
        QTest::addColumn<bool>("garbage");
        QTest::newRow("missing, input cancelled") << false;
        QTest::newRow("not a database") << true;
    }
    void startUpWithoutDatabaseEnds() {
        QFETCH(bool, garbage);
        // Assigning alone would build the new environment while the one from init() is still
        // alive, so the old one goes first.
        env.reset();
        env = std::make_unique<TestEnv>(false);
        // The garbage is 35 bytes repeated 200 times, 7000 bytes in all. It must not be empty,
        // since SQLite takes an empty file for a new database. The other row answers the input box
        // with std::nullopt, which stands for Cancel.
        if (garbage)
            env->writeFile(QStringLiteral("Data.mdb"),
                           QByteArray("this is not a database file at all\n").repeated(200));
        else
            env->desk.queueInput(std::nullopt);
        // Several messages may appear in one start, so the flag is joined with "or" and keeps an
        // earlier hit. The hook refers to this local variable and must not be called once the
        // function has returned.
        bool windowWhileMessage = false;
        env->desk.whileShown = [&](const auto&) {
            windowWhileMessage = windowWhileMessage || !visibleWindows().isEmpty();
        };
        FirstShow probe(*env);
        start();
        // The desk records the end of the program as a flag instead of ending the process, so the
        // checks below can still run.
        QVERIFY(env->desk.ended);
        // The probe also catches a window that was shown and hidden again during start-up, which
        // the look at the visible windows afterwards would miss.
        QVERIFY(!probe.seen);
        QVERIFY(visibleWindows().isEmpty());
        QVERIFY(!windowWhileMessage);
    }

    void closingEntryWindowEndsProgram() {
        Form* logo = start();
        QVERIFY(logo);
        // Closing the entry window before anybody signed in has to end the program, or it would
        // run on with just the hidden main window.
        logo->close();
        QVERIFY(env->desk.ended);
    }

    void oneLineBoxes() {
        Form* logo = start();
        qorvel::test::CheckBoxesKeepLongText(logo);
        Form* login = openLogin();
        qorvel::test::CheckBoxesKeepLongText(login);
        // Passwords show as "*".
        type("frmLogin", "txtPws", "abc");
        // displayText() is what the person sees, with the echo mode applied; text() would give
        // "abc" here whether masked or not.
        QCOMPARE(login->findChild<QLineEdit*>("txtPws")->displayText(), QStringLiteral("***"));
        // Cancelling brings back the entry window, whose two password boxes, the student's and the
        // teacher's, are checked next.
        click("frmLogin", "IsBCancel");
        for (const char* box : {"txtCode", "txtCode1"}) {
            type("frmLogo", box, "abc");
            QCOMPARE(FindForm("frmLogo")->findChild<QLineEdit*>(box)->displayText(),
                     QStringLiteral("***"));
        }
    }

    // ---- student -------------------------------------------------------

    void studentSignIn_data() {
        // The rows fit one rule: the password is what follows the first four characters of the
        // stored exam number. "100120060001" has 12 characters and leaves "20060001". Four
        // characters leave nothing, so an empty password matches, while three are too few and are
        // refused even with an empty one.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typedNumber");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("message"); // empty: signed in
        QTest::addColumn<QString>("focus");
        QTest::newRow("last eight characters") << "100120060001"
                                               << "100120060001"
                                               << "20060001"
                                               << ""
                                               << "";
        QTest::newRow("last four refused") << "100120060001"
                                           << "100120060001"
                                           << "0001"
                                           << "密码错误"
                                           << "txtCode";
        QTest::newRow("whole number refused") << "100120060001"
                                              << "100120060001"
                                              << "100120060001"
                                              << "密码错误"
                                              << "txtCode";
        // "1001ab060001" leaves "ab060001", so the typed "AB060001" is wrong by letter case alone.
        // The next row shows that the exam number, unlike the password, is matched without regard
        // to case.
        QTest::newRow("password in other case refused") << "1001ab060001"
                                                        << "1001ab060001"
                                                        << "AB060001"
                                                        << "密码错误"
                                                        << "txtCode";
        QTest::newRow("exam number in other case") << "ab0120060001"
                                                   << "AB0120060001"
                                                   << "20060001"
                                                   << ""
                                                   << "";
        // The typed password fits the typed number, so the refusal can come only from the number
        // not being found.
        QTest::newRow("unknown exam number") << "100120060001"
                                             << "100120069999"
                                             << "20069999"
                                             << "考号错误"
                                             << "txtUserName";
        // An empty number is reported as a wrong number, not as a wrong password, although both
        // boxes are empty.
        QTest::newRow("empty exam number") << "100120060001"
                                           << ""
                                           << ""
                                           << "考号错误"
                                           << "txtUserName";
        QTest::newRow("shorter than four") << "abc"
                                           << "abc"
                                           << ""
                                           << "密码错误"
                                           << "txtCode";
        QTest::newRow("exactly four, empty password") << "abcd"
                                                      << "abcd"
                                                      << ""
                                                      << ""
                                                      << "";
        // Typed with a Chinese input method: full-width digits, blanks around.
        QTest::newRow("full-width digits") << "100120060001"
                                           << "１００１２００６０００１"
                                           << "２００６０００１"
                                           << ""
                                           << "";
        // The leading blank is the full-width space U+3000 and the trailing one an ASCII space;
        // both have to be dropped before the lookup.
        QTest::newRow("blanks around") << "100120060001"
                                       << "　100120060001 "
                                       << "20060001"
                                       << ""
                                       << "";
        // A number stored before numbers were normalised, typed the same way.
        QTest::newRow("stored full-width") << "１００１２００６０００１"
                                           << "１００１２００６０００１"
                                           << "２００６０００１"
                                           << ""
                                           << "";
        // U+0000 is in no exam number: the ordinary refusal, on either engine.
        QTest::newRow("NUL in the number")
            << "100120060001" << QStringLiteral("1001") + QChar(u'\0') + QStringLiteral("20060001")
            << "20060001"
            << "考号错误"
            << "txtUserName";
    }
    void studentSignIn() {
        QFETCH(QString, stored);
        QFETCH(QString, typedNumber);
        QFETCH(QString, typedPassword);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Stored directly through SQL, so the number reaches the table exactly as the row gives
        // it, full-width digits included.
        env->exec(QStringLiteral("INSERT INTO 学生 (考号, 名称, 类型) VALUES (?, ?, ?)"),
                  {stored, QStringLiteral("学生甲"), QStringLiteral("类A")});
        Form* logo = start();
        QVERIFY(logo);
        type("frmLogo", "txtUserName", typedNumber);
        type("frmLogo", "txtCode", typedPassword);
        click("frmLogo", "Command1");
        QVERIFY(!env->desk.ended);
        if (message.isEmpty()) {
            QVERIFY(env->desk.messages.isEmpty());
            // "-1" is the role code of a student and "-2" that of a teacher; administrators get
            // their level, 1 to 3.
            QCOMPARE(SignIn().roleCode, QStringLiteral("-1"));
            // The key must be the number as stored, not as typed: "AB0120060001" signs in as
            // "ab0120060001". Later lookups by this key would otherwise depend on how the person
            // typed it.
            QCOMPARE(SignIn().signedInKey, stored);
            // Either outcome is accepted for the entry window after a sign-in, destroyed or merely
            // hidden.
            QVERIFY(!FindForm("frmLogo") || !FindForm("frmLogo")->isVisible());
            QVERIFY(FindForm("frmMain") && FindForm("frmMain")->isVisible());
        } else {
            // Comparing the whole list also proves that exactly one message was shown.
            QCOMPARE(env->desk.prompts(), QStringList{message});
            QCOMPARE(env->desk.messages.first().kind, MsgKind::Information);
            QVERIFY(SignIn().roleCode.isEmpty());
            QVERIFY(logo->isVisible());
            // The focus goes to the box that was at fault: txtUserName for an unknown number,
            // txtCode for a wrong password.
            QVERIFY(focusOn(logo, logo->findChild<QWidget*>(focus)));
            QVERIFY(!FindForm("frmMain")->isVisible());
        }
    }

    void enterInPasswordBoxSignsIn_data() {
        QTest::addColumn<QString>("nameBox");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("passwordBox");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("role");
        QTest::newRow("student") << "txtUserName"
                                 << "100120060001"
                                 << "txtCode"
                                 << "20060001"
                                 << "-1";
        QTest::newRow("teacher") << "txtTeacherName"
                                 << "张老师"
                                 << "txtCode1"
                                 << "pw1"
                                 << "-2";
    }
    void enterInPasswordBoxSignsIn() {
        QFETCH(QString, nameBox);
        QFETCH(QString, name);
        QFETCH(QString, passwordBox);
        QFETCH(QString, password);
        QFETCH(QString, role);
        // Both people are stored for both rows, so a sign-in that took the wrong pair of boxes
        // would show up in the role code.
        env->exec(QStringLiteral("INSERT INTO 学生 (考号, 类型) VALUES ('100120060001', '类A')"));
        env->exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('张老师', ?)"),
                  {HashPassword(QStringLiteral("pw1"))});
        Form* logo = start();
        type("frmLogo", nameBox, name);
        type("frmLogo", passwordBox, password);
        // No button is clicked here. Enter in txtCode must lead to the student sign-in and Enter
        // in txtCode1 to the teacher's, as the expected roles "-1" and "-2" tell apart.
        QTest::keyClick(logo->findChild<QLineEdit*>(passwordBox), Qt::Key_Return);
        QVERIFY(env->desk.messages.isEmpty());
        QCOMPARE(SignIn().roleCode, role);
        QVERIFY(FindForm("frmMain")->isVisible());
    }

    void signedInStudentSeesOwnPapers() {
        env->exec(QStringLiteral("INSERT INTO 学生 (考号, 类型) VALUES ('100120060001', '类A')"));
        // Naming std::pair in the first element fixes the type for the two that follow. The papers
        // cover the three cases that matter: open to everybody (全部), of the student's own type,
        // and of another type.
        for (const auto& [paper, kind] : {std::pair{"P全", "全部"}, {"PA", "类A"}, {"PB", "类B"}})
            env->exec(
                QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                               "VALUES (?, '选择题', 1, 5, ?)"),
                {QString::fromUtf8(paper), QString::fromUtf8(kind)});
        start();
        // This pointer is used again after the sign-in, so the test also relies on the same main
        // window being shown and refilled rather than a new one being made.
        auto* list = FindForm("frmMain")->findChild<QTreeWidget*>("lvw");
        QCOMPARE(list->topLevelItemCount(), 3); // filled at start-up, nobody signed in
        type("frmLogo", "txtUserName", "100120060001");
        type("frmLogo", "txtCode", "20060001");
        click("frmLogo", "Command1");
        Form* main = FindForm("frmMain");
        // The list is read only after the main window has become active; before the sign-in it
        // still held all three papers.
        QVERIFY(QTest::qWaitForWindowActive(main));
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        // Sorting makes the check independent of the order in the list. "PA" comes before "P全"
        // because A has the lower character code.
        names.sort();
        QCOMPARE(names, (QStringList{"PA", "P全"}));
    }

    // ---- teacher -------------------------------------------------------

    void teacherSignIn_data() {
        // Rows "name|password"; a password starting with '#' is stored hashed,
        // "~" is a null password.
        QTest::addColumn<QStringList>("rows");
        // The remaining columns are the name and password as typed and whether they must let the
        // teacher in.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("hashed password") << QStringList{"张老师|#pw1"} << "张老师"
                                         << "pw1" << true;
        QTest::newRow("wrong password") << QStringList{"张老师|#pw1"} << "张老师"
                                        << "pw2" << false;
        QTest::newRow("password in other case") << QStringList{"张老师|#Pw1"} << "张老师"
                                                << "pw1" << false;
        QTest::newRow("unknown name") << QStringList{"张老师|#pw1"} << "李老师"
                                      << "pw1" << false;
        // A password still stored in clear text is accepted; teacherClearPasswordIsUpgraded shows
        // what then happens to the row.
        QTest::newRow("clear password") << QStringList{"张老师|secret"} << "张老师"
                                        << "secret" << true;
        // When several teachers share a name, the password decides among them: the first row does
        // not match, and the search must go on to the second.
        QTest::newRow("several of one name, second verifies")
            << QStringList{"王老师|#first", "王老师|#second"} << "王老师"
            << "second" << true;
        QTest::newRow("several of one name, none verifies")
            << QStringList{"王老师|#first", "王老师|second"} << "王老师"
            << "third" << false;
        // A teacher with a null or empty stored password cannot sign in at all, not even when the
        // typed password is equally empty.
        QTest::newRow("null password, empty typed") << QStringList{"张老师|~"} << "张老师"
                                                    << "" << false;
        QTest::newRow("empty password, empty typed") << QStringList{"张老师|"} << "张老师"
                                                     << "" << false;
        QTest::newRow("empty password, text typed") << QStringList{"张老师|"} << "张老师"
                                                    << "x" << false;
    }
    void teacherSignIn() {
        QFETCH(QStringList, rows);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, signsIn);
        // Some rows share a name, as a database made before the key may.
        env->withoutPeopleKeys();
        for (const QString& row : rows) {
            // "张老师|#pw1" gives the name and the hash of "pw1"; "张老师|" gives an empty password. The
            // second section runs to the end of the text, so a password may itself contain a bar.
            const QString n = row.section('|', 0, 0);
            QString p = row.section('|', 1);
            if (p.startsWith('#')) p = HashPassword(p.mid(1));
            env->exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES (?, ?)"),
                      {n, p == "~" ? QVariant() : QVariant(p)});
        }
        // The fixed order lets the lists read before and after the attempt be compared row by row.
        const QString stored = QStringLiteral("SELECT 教师口令 FROM 教师 ORDER BY 教师编号");
        // Read before the windows open, so any write during start-up or sign-in would count as a
        // difference.
        const auto before = env->rows(stored);
        Form* logo = start();
        type("frmLogo", "txtTeacherName", name);
        type("frmLogo", "txtCode1", password);
        click("frmLogo", "Command3");
        QVERIFY(!env->desk.ended);
        if (signsIn) {
            QVERIFY(env->desk.messages.isEmpty());
            QCOMPARE(SignIn().roleCode, QStringLiteral("-2"));
            QCOMPARE(SignIn().signedInKey, name);
            QVERIFY(FindForm("frmMain")->isVisible());
        } else {
            // An unknown name and a wrong password give the same message and the same focus, so
            // the window does not tell which of the two was wrong.
            QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("信息错误")});
            QVERIFY(SignIn().roleCode.isEmpty());
            QVERIFY(focusOn(logo, logo->findChild<QWidget*>("txtTeacherName")));
            // A refusal stores nothing (no hash of what was typed).
            QCOMPARE(env->rows(stored), before);
        }
    }

    // A sign-in against a clear password replaces it by its hash. With two rows of one name, the
    // update has to hit the row that matched and no other.
    void teacherClearPasswordIsUpgraded() {
        env->withoutPeopleKeys();
        env->exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('赵老师', 'old')"));
        env->exec(
            QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('赵老师', 'other')"));
        start();
        type("frmLogo", "txtTeacherName", "赵老师");
        type("frmLogo", "txtCode1", "old");
        click("frmLogo", "Command3");
        QCOMPARE(SignIn().roleCode, QStringLiteral("-2"));
        const auto stored =
            env->rows(QStringLiteral("SELECT 教师口令 FROM 教师 ORDER BY 教师编号"));
        QCOMPARE(stored.size(), 2);
        // Row 0 is the one holding "old", since it was inserted first and the rows are read in the
        // order of their numbers.
        QVERIFY(IsPasswordHash(stored[0][0].toString()));
        QVERIFY(VerifyPassword(stored[0][0].toString(), "old").ok);
        QCOMPARE(stored[1][0].toString(), QStringLiteral("other")); // the other row untouched
        // The same password still works against the hash.
        QVERIFY(CheckTeacher("赵老师", "old").has_value());
        // Once upgraded, the row must still refuse other passwords; the hash is compared, not
        // merely found.
        QVERIFY(!CheckTeacher("赵老师", "wrong").has_value());
    }

    // ---- administrator -------------------------------------------------

    void adminEntryAndCancel() {
        start();
        Form* login = openLogin();
        QVERIFY(login);
        QVERIFY(login->isVisible());
        QVERIFY(login->windowTitle().startsWith(QStringLiteral("用户登陆-")));
        // Opening the login window alone sets the role code to "-1", the code a signed-in student
        // has. The role code therefore does not prove a sign-in while this window is open, which
        // is why the refusal tests check loginFlag as well.
        QCOMPARE(SignIn().roleCode, QStringLiteral("-1"));
        QVERIFY(!FindForm("frmLogo") || !FindForm("frmLogo")->isVisible());
        QVERIFY(!env->desk.ended);
        QCOMPARE(login->findChild<UsrText*>("TxtUser")->Text(), QStringLiteral("admin"));
        // The name is already filled in, so the focus starts in the password box.
        QVERIFY(focusOn(login, login->findChild<QWidget*>("txtPws")));
        const Qt::WindowFlags flags = login->windowFlags();
        // Without a title bar button to close it, the window is left through its own buttons, and
        // these put the role code right.
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

        click("frmLogin", "IsBCancel");
        // Cancel has to take back the "-1" that opening the window set.
        QVERIFY(SignIn().roleCode.isEmpty());
        QVERIFY(!FindForm("frmLogin") || !FindForm("frmLogin")->isVisible());
        Form* logo = FindForm("frmLogo");
        QVERIFY(logo && logo->isVisible());
        QVERIFY(!env->desk.ended);
        // Its close box ends the program again.
        logo->close();
        QVERIFY(env->desk.ended);
    }

    void adminLogin_data() {
        // "#" in front of a stored password means that it is saved hashed, as in the teacher rows.
        // The level becomes the role code.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("level");
        QTest::newRow("super, hashed") << "admin"
                                       << "#pw" << 1;
        QTest::newRow("level 2, clear password") << "boss"
                                                 << "pw" << 2;
        QTest::newRow("level 3") << "clerk"
                                 << "#pw" << 3;
    }
    void adminLogin() {
        QFETCH(QString, user);
        QFETCH(QString, stored);
        QFETCH(int, level);
        const QString value = stored.startsWith('#') ? HashPassword(stored.mid(1)) : stored;
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, ?, ?, ?)"),
                  {user, value, level});
        // The user is stored before the window opens, and the name is typed because the box shows
        // "admin" at first.
        openLogin();
        type("frmLogin", "TxtUser", user);
        type("frmLogin", "txtPws", "pw");
        click("frmLogin", "IsBOK");
        QVERIFY(env->desk.messages.isEmpty());
        QCOMPARE(SignIn().roleCode, QString::number(level));
        QVERIFY(SignIn().loginFlag);
        QVERIFY(!FindForm("frmLogin") || !FindForm("frmLogin")->isVisible());
        QVERIFY(FindForm("frmMain")->isVisible());
        // A successful login saves the name for the next opening of the window; rememberedUserName
        // follows that through.
        QCOMPARE(ReadSetting("UserName"), user);
        // Holds for all rows: a hash remains a valid hash, and the clear "pw" of "boss" has been
        // turned into one.
        const QString now = env->scalar("SELECT Password FROM tblUser").toString();
        QVERIFY(IsPasswordHash(now));
        QVERIFY(VerifyPassword(now, "pw").ok);
    }

    void adminWithoutPasswordRefused_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("typed");
        // Null and empty are separate rows because the refusal must leave each as it was.
        QTest::newRow("null, empty typed") << QVariant() << "";
        QTest::newRow("empty, empty typed") << QVariant(QStringLiteral("")) << "";
        QTest::newRow("empty, text typed") << QVariant(QStringLiteral("")) << "x";
    }
    void adminWithoutPasswordRefused() {
        QFETCH(QVariant, stored);
        QFETCH(QString, typed);
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, 'admin', ?, 1)"),
                  {stored});
        openLogin();
        // The name box is left alone: its preset "admin" is the user inserted above.
        type("frmLogin", "txtPws", typed);
        click("frmLogin", "IsBOK");
        // The refusal counts like any other failure, so 9 of the 10 attempts remain.
        QCOMPARE(env->desk.prompts(), QStringList{kNoChance.arg(9)});
        QCOMPARE(SignIn().roleCode, QStringLiteral("-1"));
        QVERIFY(!SignIn().loginFlag);
        const QVariant now = env->scalar(QStringLiteral("SELECT Password FROM tblUser"));
        // toString() gives an empty text for null as well, so without this line a null turned into
        // an empty password would go unnoticed.
        QCOMPARE(now.isNull(), stored.isNull());
        QCOMPARE(now.toString(), stored.toString());
    }

    // An unknown name costs the verification a known one costs, so the time
    // of a refusal does not tell which names exist.
    void refusalSpendsTheSameWork_data() {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("name");
        QTest::newRow("teacher, known name") << true << "张老师";
        QTest::newRow("teacher, unknown name") << true << "李老师";
        QTest::newRow("teacher, null password") << true << "赵老师";
        QTest::newRow("administrator, known name") << false << "boss";
        QTest::newRow("administrator, unknown name") << false << "nobody";
        QTest::newRow("administrator, held twice") << false << "twice";
    }
    void refusalSpendsTheSameWork() {
        QFETCH(bool, teacher);
        QFETCH(QString, name);
        // "twice" is stored two times and all three users share userID 1, which the keys on these
        // tables would reject.
        env->withoutPeopleKeys();
        env->exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('张老师', ?)"),
                  {HashPassword(QStringLiteral("pw"))});
        env->exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('赵老师', NULL)"));
        for (const char* user : {"boss", "twice", "twice"})
            env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                     "VALUES (1, ?, ?, 2)"),
                      {QString::fromLatin1(user), HashPassword(QStringLiteral("pw"))});
        // The counter keeps running through the whole process, so only the difference across one
        // check says anything.
        const quint64 before = PasswordVerifications();
        if (teacher)
            QVERIFY(!CheckTeacher(name, QStringLiteral("wrong")));
        else
            QVERIFY(!CheckAdministrator(name, QStringLiteral("wrong")));
        // The count must be exactly one in all rows. An unknown name or a null password offers no
        // hash, and still one verification is spent; "twice" offers two hashes, and still no more
        // than one is.
        QCOMPARE(PasswordVerifications() - before, quint64(1));
    }

    void rememberedUserName() {
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, 'boss', 'pw', 2)"));
        // A fresh installation shows "admin" and keeps it in the file.
        Form* login = openLogin();
        // Nothing has been saved yet, so the preset name appears.
        QCOMPARE(login->findChild<UsrText*>("TxtUser")->Text(), QStringLiteral("admin"));
        QCOMPARE(ReadSetting("UserName", {}, AppFolder() + "UserDefault.ini"),
                 QStringLiteral("admin"));
        type("frmLogin", "TxtUser", "boss");
        type("frmLogin", "txtPws", "pw");
        click("frmLogin", "IsBOK");
        QCOMPARE(SignIn().roleCode, QStringLiteral("2"));
        // The next time the window opens it shows the last successful name.
        DestroyAllForms();
        // DestroyAllForms() has removed the entry window, so the next openLogin() goes through
        // start-up again. The old login pointer is dead from here on and is assigned anew.
        SignIn() = SignInState{};
        login = openLogin();
        QCOMPARE(login->findChild<UsrText*>("TxtUser")->Text(), QStringLiteral("boss"));
    }

    void twoRowsOfOneNameRefused() {
        // A database made before the key on the name.
        env->withoutPeopleKeys();
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, 'admin', 'pw', 1)"));
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (2, 'admin', 'pw', 1)"));
        // Both rows hold the right password, yet the login is refused: an administrator's name
        // must lead to exactly one row. For teachers the password may decide among several.
        Form* login = openLogin();
        type("frmLogin", "txtPws", "pw");
        click("frmLogin", "IsBOK");
        QCOMPARE(env->desk.prompts(), QStringList{kNoChance.arg(9)});
        QCOMPARE(SignIn().roleCode, QStringLiteral("-1"));
        QVERIFY(!SignIn().loginFlag);
        QVERIFY(login->isVisible());
        auto* pws = login->findChild<QLineEdit*>("txtPws");
        QVERIFY(focusOn(login, pws));
        // The refused password stays in the box fully selected, so the next key typed replaces it.
        QCOMPARE(pws->selectedText(), QStringLiteral("pw"));
    }

    void enterInPasswordBoxWithEmptyUserFails() {
        Form* login = openLogin();
        type("frmLogin", "TxtUser", "");
        auto* pws = login->findChild<QLineEdit*>("txtPws");
        // The name is left empty on purpose: Enter in the password box must go through the full
        // check and count as a failure, not be ignored for want of a name.
        pws->setFocus();
        pws->setText("x");
        QTest::keyClick(pws, Qt::Key_Return);
        QCOMPARE(env->desk.prompts(), QStringList{kNoChance.arg(9)});
        QCOMPARE(FailedLoginAttempts(), 1);
    }

    void attemptCountSurvivesCancelAndReopen() {
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, 'admin', 'pw', 1)"));
        openLogin();
        // The four failures show 9, 8, 7 and 6 chances.
        for (int i = 1; i <= 4; ++i) {
            failLogin();
            QCOMPARE(env->desk.lastPrompt(), kNoChance.arg(10 - i));
        }
        click("frmLogin", "IsBCancel");
        QVERIFY(FindForm("frmLogo")->isVisible());
        Form* login = openLogin();
        QVERIFY(login);
        QCOMPARE(login->findChild<UsrText*>("TxtUser")->Text(), QStringLiteral("admin"));
        // The fifth failure overall. A count that began again with the window would show 9 here
        // instead of 5.
        failLogin();
        QCOMPARE(env->desk.lastPrompt(), kNoChance.arg(5));
        // A success does not reset the count either.
        type("frmLogin", "txtPws", "pw");
        click("frmLogin", "IsBOK");
        QCOMPARE(SignIn().roleCode, QStringLiteral("1"));
        QCOMPARE(FailedLoginAttempts(), 5);
    }

    // 注销 between people: the next one signs in at a fresh entry window,
    // the status line names who is signed in now, and the failed
    // administrator attempts still count for the whole run.
    void signOutAndTheNextPerson() {
        env->exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                 "VALUES (1, 'admin', 'pw', 1)"));
        env->exec(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('100120060001', '张三')"));
        // Four wrong passwords come before the right one, so there is a count for the sign-outs
        // below to carry along.
        openLogin();
        for (int i = 1; i <= 4; ++i)
            failLogin();
        type("frmLogin", "txtPws", "pw");
        click("frmLogin", "IsBOK");
        Form* main = FindForm("frmMain");
        QVERIFY(main && main->isVisible());
        ActivateForm(main);
        // The label is fetched once and read again after the next person signs in, so the test
        // expects the same main window to be reused.
        auto* line = main->findChild<QLabel*>("lblUser");
        QCOMPARE(line->text(), QStringLiteral("当前用户: admin (超级管理员)"));

        // trigger() does what choosing the menu entry would do, without opening the menu.
        main->findChild<QAction*>("mnuLogout")->trigger();
        Form* logo = FindForm("frmLogo");
        QVERIFY(logo && logo->isVisible());
        QVERIFY(!main->isVisible());
        QVERIFY(SignIn().roleCode.isEmpty());
        QVERIFY(focusOn(logo, logo->findChild<QWidget*>("txtUserName")));

        // A student next: the main window comes back for the student.
        type("frmLogo", "txtUserName", "100120060001");
        type("frmLogo", "txtCode", "20060001");
        click("frmLogo", "Command1");
        QVERIFY(main->isVisible());
        ActivateForm(main);
        QCOMPARE(line->text(), QStringLiteral("当前用户: 100120060001 (学生)"));

        // And an administrator again: five failures are behind already.
        main->findChild<QAction*>("mnuLogout")->trigger();
        // Drops the prompts of the first four failures, so the prompt read below can come only
        // from the attempt that follows.
        env->desk.clearRecords();
        openLogin();
        failLogin();
        // Four failures before the first login and this one make five, which leaves 10 - 5 = 5
        // chances. Neither the login in between nor the two sign-outs reset the count.
        QCOMPARE(env->desk.lastPrompt(), kNoChance.arg(5));
        QCOMPARE(FailedLoginAttempts(), 5);
    }

    void tenthFailureEndsProgram() {
        // No administrator is stored, so all attempts fail on an unknown name; those count towards
        // the limit just like wrong passwords.
        openLogin();
        for (int i = 1; i <= 9; ++i)
            failLogin();
        QCOMPARE(env->desk.lastPrompt(), kNoChance.arg(1));
        // After nine failures one chance is left, and the program must still be running. The limit
        // lies exactly at the tenth.
        QVERIFY(!env->desk.ended);
        failLogin();
        QCOMPARE(env->desk.lastPrompt(), kFinal);
        QCOMPARE(env->desk.messages.last().kind, MsgKind::Information);
        QVERIFY(env->desk.ended);
    }
};

// Supplies main() with a QApplication, which the windows need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSignin)
#include "tst_signin.moc"
