// Keyboard focus and keys as a person gives them, on a private X server with
// real X events (xdotool): where typing goes after the database prompt and
// after 注销, what a Space does after a real click on 更新, and the editing
// keys of a numbers-only box with the X clipboard. Skipped where the machine
// has no Xvfb or xdotool.

#include "app/forms.h"
#include "base/desktop.h"
#include "base/signin.h"
#include "controls/usrtext.h"
#include "editors/recordeditor.h"
#include "program.h"
#include "signin/signinservice.h"
#include "support/testenv.h"
#include "support/xserver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

QString g_skip; // why the tests cannot run here; empty when they can

// The scripted desktop with the program's real input box: the database
// prompt is a real modal dialog that takes real keys.
class RealInputBoxDesktop : public ScriptedDesktop {
public:
    explicit RealInputBoxDesktop(Desktop* real) : m_real(real) {}
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& initial) override {
        inputBoxes.append({prompt, caption, MsgKind::Information});
        return m_real->inputBox(prompt, caption, initial);
    }

private:
    Desktop* m_real;
};

Desktop* g_production = nullptr;

// Types text with real key events and lets the program take them.
void typeReally(const QString& text) {
    QVERIFY(XDo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
    QTest::qWait(200);
}

// keys: xdotool's names, space-separated ("ctrl+a End").
void keyReally(const QString& keys) {
    QVERIFY(
        XDo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
            keys.split(QLatin1Char(' '))));
    QTest::qWait(200);
}

} // namespace

class TestRealKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!g_skip.isEmpty()) QSKIP(qPrintable(g_skip));
        RegisterAllWindows();
    }
    void init() {
        SignIn() = SignInState{};
        ResetFailedLoginAttemptsForTesting();
    }
    void cleanup() { DestroyAllForms(); }

    // First run: the database is asked for in the real input box; once the
    // typed path opens, the entry window has the keyboard, in 考号.
    void afterTheDatabasePromptKeysGoIntoExamNumber() {
        if (TestEnv::serverMode()) QSKIP("the file beside the program");
        TestEnv env;
        RealInputBoxDesktop desk(g_production); // in front of env's own
        const QString elsewhere = env.folder() + QStringLiteral("elsewhere.mdb");
        QVERIFY(QFile::rename(env.dbPath(), elsewhere));
        bool typed = false;
        // Answered the way a person does, while the box waits.
        QTimer::singleShot(0, [&] {
            QWidget* box = nullptr;
            QTRY_VERIFY((box = QApplication::activeModalWidget()) != nullptr);
            QVERIFY(qobject_cast<QInputDialog*>(box));
            QVERIFY(QTest::qWaitForWindowActive(box));
            keyReally(QStringLiteral("ctrl+a"));
            typeReally(elsewhere);
            keyReally(QStringLiteral("Return"));
            typed = true;
        });
        StartUp();
        QVERIFY(typed);
        QCOMPARE(desk.inputBoxes.size(), 1);
        Form* logo = FindForm(QStringLiteral("frmLogo"));
        QVERIFY(logo && logo->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(logo));
        typeReally(QStringLiteral("100120060001"));
        QCOMPARE(logo->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->text(),
                 QStringLiteral("100120060001"));
        QVERIFY(!desk.ended);
    }

    // 注销 between two students: the next one types the exam number at once.
    void afterSignOutKeysGoIntoExamNumber() {
        TestEnv env;
        env.exec(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('100120060001', '张三')"));
        StartUp();
        Form* logo = FindForm(QStringLiteral("frmLogo"));
        QVERIFY(logo);
        QVERIFY(QTest::qWaitForWindowActive(logo));
        typeReally(QStringLiteral("100120060001"));
        keyReally(QStringLiteral("Tab"));
        typeReally(QStringLiteral("20060001"));
        keyReally(QStringLiteral("Return"));
        Form* main = FindForm(QStringLiteral("frmMain"));
        QTRY_VERIFY(main && main->isVisible());
        QCOMPARE(SignIn().roleCode, QString::fromLatin1(kRoleStudent));
        auto* logout = main->findChild<QAction*>(QStringLiteral("mnuLogout"));
        QVERIFY(logout);
        logout->trigger();
        Form* next = FindForm(QStringLiteral("frmLogo"));
        QVERIFY(next && next->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(next));
        typeReally(QStringLiteral("100120060002"));
        QCOMPARE(next->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->text(),
                 QStringLiteral("100120060002"));
        QVERIFY(env.desk.messages.isEmpty());
    }

    // 编辑, then a real click on 更新: the next Space types into the first
    // box instead of pressing 删除, which deletes without asking.
    void spaceAfterUpdateDeletesNothing() {
        TestEnv env;
        for (int i = 1; i <= 3; ++i)
            env.exec(QStringLiteral("Insert Into 学校 (名称) Values (?)"),
                     {QStringLiteral("s%1").arg(i)});
        SignIn().roleCode = QStringLiteral("1");
        auto* w = qobject_cast<RecordEditor*>(ShowForm(QStringLiteral("frm学校")));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::qWait(300);
        QVERIFY(XClick(w->findChild<QPushButton*>(QStringLiteral("cmdEdit"))));
        QTRY_VERIFY(w->editing());
        QVERIFY(XClick(w->findChild<QPushButton*>(QStringLiteral("cmdUpdate"))));
        QTRY_VERIFY(!w->editing());
        keyReally(QStringLiteral("space"));
        keyReally(QStringLiteral("Return"));
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), 3);
        QCOMPARE(env.scalar(QStringLiteral("Select Count(*) From 学校")).toInt(), 3);
        QCOMPARE(QApplication::focusWidget(), w->field(1));
    }

    // A numbers-only box with the X clipboard: select all, copy, paste,
    // cut and undo are no refused characters; letters in a paste are.
    void editingKeysInANumbersOnlyBox() {
        TestEnv env(false);
        QWidget window;
        auto* box = new UsrText(&window);
        box->setGeometry(10, 10, 200, 30);
        box->SetIsNumber(true);
        box->SetText(QStringLiteral("123"));
        window.resize(240, 60);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        box->inner()->end(false);
        keyReally(QStringLiteral("ctrl+a"));
        keyReally(QStringLiteral("ctrl+c"));
        keyReally(QStringLiteral("End"));
        keyReally(QStringLiteral("ctrl+v"));
        QCOMPARE(box->Text(), QStringLiteral("123123"));
        keyReally(QStringLiteral("ctrl+z"));
        QCOMPARE(box->Text(), QStringLiteral("123"));
        keyReally(QStringLiteral("Home Right BackSpace Delete"));
        QCOMPARE(box->Text(), QStringLiteral("3"));
        keyReally(QStringLiteral("ctrl+a"));
        keyReally(QStringLiteral("ctrl+x"));
        QCOMPARE(box->Text(), QString());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3"));
        QVERIFY(env.desk.messages.isEmpty());
        QGuiApplication::clipboard()->setText(QStringLiteral("4a"));
        keyReally(QStringLiteral("ctrl+v"));
        QCOMPARE(box->Text(), QString());
        QCOMPARE(env.desk.prompts(), QStringList{QStringLiteral("该控件只能允许输入数字")});
    }
};

int main(int argc, char** argv) {
    XServer x;
    if (!x.start()) g_skip = x.why();
    QApplication app(argc, argv);
    InstallProductionDesktop();
    g_production = installedDesktop();
    TestRealKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_realkeys.moc"
