/*
 * Follows a form from registration through loading, showing, activation and key preview to
 * closing, and also tests twips sizes and program start. Two registered kinds, frmA and frmB,
 * count their steps in the globals probeA and probeB, which the tests compare with the expected
 * numbers. The registrations are made once for the run, while the probes are reset before each
 * test. A step named in failIn throws, and the test then reads which messages the TestEnv's desk
 * collected.
 */
#include "app/forms.h"
#include "base/messages.h"
#include "base/twips.h"
#include "data/currentdb.h"
#include "support/testenv.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// Kept outside the form so that the counts outlive it: after closing and reopening, the second
// instance counts on in the same probe.
struct Probe {
    int created = 0;
    int loads = 0;
    int activates = 0;
    int queries = 0;
    int unloads = 0;
    bool allowClose = true;
    QString keysSeen;
    QString boxTextWhenSeen;
    QString failIn; // the step that throws
};

// An empty failIn matches no step name, so a fresh Probe never throws.
void FailIf(const Probe& p, const char* step) {
    if (p.failIn == QLatin1String(step)) throw DbError(QStringLiteral("失败于 ") + p.failIn);
}

class ProbeForm : public Form {
public:
    ProbeForm(const QString& name, Probe& probe) : Form(name), p(probe) {
        ++p.created;
        box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtBox"));
        setClientSizeTwips(4800, 3600);
    }
    void Form_Load() override {
        ++p.loads;
        // Loading has to come before showing, also when ShowForm does both in one call.
        QVERIFY(!isVisible());
    }
    void Form_Activate() override {
        // Counted before the possible throw, so a failing step still shows up as having run.
        ++p.activates;
        FailIf(p, "activate");
    }
    bool Form_QueryUnload() override {
        ++p.queries;
        FailIf(p, "query");
        return p.allowClose;
    }
    void Form_Unload() override {
        ++p.unloads;
        FailIf(p, "unload");
    }
    // boxTextWhenSeen is overwritten by each key and ends up holding the box's text just before
    // the last one took effect.
    void Form_KeyPress(QKeyEvent* e) override {
        FailIf(p, "key");
        p.keysSeen += e->text();
        p.boxTextWhenSeen = box->text();
    }
    // A reference, so the probe must live longer than the form that counts in it.
    Probe& p;
    QLineEdit* box;
};

Probe probeA, probeB;

} // namespace

class TestForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void oneInstancePerKind();
    void closingDestroys();
    void queryUnloadKeepsWindow();
    void activateStep();
    void keyPreview();
    void failingStepIsShown_data();
    void failingStepIsShown();
    void destroyAllSkipsClosingSteps();
    void clientSizeInTwips();
    void startUp();
};

void TestForms::initTestCase() {
    RegisterForm(QStringLiteral("frmA"),
                 [] { return new ProbeForm(QStringLiteral("frmA"), probeA); });
    RegisterForm(QStringLiteral("frmB"),
                 [] { return new ProbeForm(QStringLiteral("frmB"), probeB); });
}

// Assigns into the same two objects, so the factories registered in initTestCase() need no new
// registration.
void TestForms::init() {
    probeA = Probe{};
    probeB = Probe{};
}

void TestForms::oneInstancePerKind() {
    TestEnv env(false);
    QVERIFY(!IsFormRegistered(QStringLiteral("frmNone")));
    QVERIFY(!UseForm(QStringLiteral("frmNone")));
    // FindForm only looks up: it creates nothing, and created is still 1 at the end of this test.
    QVERIFY(!FindForm(QStringLiteral("frmA")));

    Form* a = UseForm(QStringLiteral("frmA"));
    QVERIFY(a);
    QCOMPARE(a->objectName(), QStringLiteral("frmA"));
    QVERIFY(a->loaded());
    QVERIFY(!a->isVisible());
    QCOMPARE(UseForm(QStringLiteral("frmA")), a);
    QCOMPARE(ShowForm(QStringLiteral("frmA")), a);
    QVERIFY(a->isVisible());
    QCOMPARE(ShowForm(QStringLiteral("frmA")), a);
    QCOMPARE(FindForm(QStringLiteral("frmA")), a);
    // Two UseForm and two ShowForm calls have led to one construction and one load.
    QCOMPARE(probeA.created, 1);
    QCOMPARE(probeA.loads, 1);
    QCOMPARE(LoadedForms(), QList<Form*>{a});
}

void TestForms::closingDestroys() {
    TestEnv env(false);
    // QPointer becomes null when the form is deleted, so the delayed deletion can be watched
    // without touching a dead object.
    QPointer<Form> a = ShowForm(QStringLiteral("frmA"));
    QVERIFY(a->close());
    QCOMPARE(probeA.queries, 1);
    QCOMPARE(probeA.unloads, 1);
    // Forgotten at once, gone after the event loop.
    QVERIFY(!FindForm(QStringLiteral("frmA")));
    QTRY_VERIFY(a.isNull());
    Form* again = UseForm(QStringLiteral("frmA"));
    QVERIFY(again);
    QCOMPARE(probeA.created, 2);
    QCOMPARE(probeA.loads, 2);
    // Unload is the same as closing.
    again->Unload();
    QCOMPARE(probeA.unloads, 2);
    QVERIFY(!FindForm(QStringLiteral("frmA")));
}

void TestForms::queryUnloadKeepsWindow() {
    TestEnv env(false);
    Form* a = ShowForm(QStringLiteral("frmA"));
    probeA.allowClose = false;
    // The refusal from Form_QueryUnload makes close() return false, and the unload step is not
    // reached.
    QVERIFY(!a->close());
    QCOMPARE(probeA.queries, 1);
    QCOMPARE(probeA.unloads, 0);
    QCOMPARE(FindForm(QStringLiteral("frmA")), a);
    QVERIFY(a->isVisible());
}

void TestForms::activateStep() {
    TestEnv env(false);
    Form* a = ShowForm(QStringLiteral("frmA"));
    // The window system activates windows asynchronously, so the counters are read only after
    // waiting.
    QVERIFY(QTest::qWaitForWindowActive(a));
    ActivateForm(a); // already the active window: nothing more
    QCOMPARE(probeA.activates, 1);

    Form* b = ShowForm(QStringLiteral("frmB"));
    QVERIFY(QTest::qWaitForWindowActive(b));
    QCOMPARE(probeB.activates, 1);

    // Back from another window of the program: runs again.
    a->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(a));
    QCOMPARE(probeA.activates, 2);

    // Back from another program (or a message box): nothing.
    ActivateForm(a);
    QCOMPARE(probeA.activates, 2);

    // Hidden and shown again by the program: a new activation.
    a->hide();
    ActivateForm(a);
    QCOMPARE(probeA.activates, 3);
    QCOMPARE(probeB.activates, 1);
}

void TestForms::keyPreview() {
    TestEnv env(false);
    auto* a = static_cast<ProbeForm*>(ShowForm(QStringLiteral("frmA")));
    QVERIFY(QTest::qWaitForWindowActive(a));
    a->box->setFocus();
    QTest::keyClicks(a->box, QStringLiteral("xy"));
    QCOMPARE(probeA.keysSeen, QString()); // key preview off
    a->setKeyPreview(true);
    // The box already holds "xy": a is seen at "xy" and b at "xya", and the later value remains.
    QTest::keyClicks(a->box, QStringLiteral("ab"));
    QCOMPARE(probeA.keysSeen, QStringLiteral("ab"));
    // Seen before the control, and still reaching it.
    QCOMPARE(probeA.boxTextWhenSeen, QStringLiteral("xya"));
    QCOMPARE(a->box->text(), QStringLiteral("xyab"));
}

// Only a failing unload lets the window go, because the closing check has already agreed by then.
// staysOpen is compared in the closing branch, for "query" and "unload".
void TestForms::failingStepIsShown_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("activate") << "activate" << true;
    QTest::newRow("key preview") << "key" << true;
    QTest::newRow("closing check") << "query" << true;
    QTest::newRow("unload") << "unload" << false;
}

// A step that throws is shown in the plain box instead of leaving the event
// handler (which would end the program).
void TestForms::failingStepIsShown() {
    QFETCH(QString, step);
    QFETCH(bool, staysOpen);
    TestEnv env(false);
    auto* a = static_cast<ProbeForm*>(ShowForm(QStringLiteral("frmA")));
    QVERIFY(QTest::qWaitForWindowActive(a));
    a->setKeyPreview(true);
    // Set only after the form is shown and active; earlier, the "activate" row would already throw
    // during the first activation.
    probeA.failIn = step;
    if (step == QLatin1String("activate")) {
        // Another window of the program has to be active first, or activating frmA again would not
        // run its step.
        auto* b = ShowForm(QStringLiteral("frmB"));
        QVERIFY(QTest::qWaitForWindowActive(b));
        ActivateForm(a);
    } else if (step == QLatin1String("key")) {
        a->box->setFocus();
        QTest::keyClick(a->box, Qt::Key_A);
        QCOMPARE(a->box->text(), QStringLiteral("a")); // the key still reaches the box
    } else {
        a->close();
        // Carries out pending deletions now, so the lookup below sees the state after the form is
        // really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(FindForm(QStringLiteral("frmA")) != nullptr, staysOpen);
    }
    // The whole list is compared, so a second message for the same failure would fail the test.
    QCOMPARE(env.desk.prompts(), QStringList{QStringLiteral("失败于 ") + step});
    QCOMPARE(env.desk.messages.first().kind, MsgKind::Plain);
    probeA.failIn.clear();
}

void TestForms::destroyAllSkipsClosingSteps() {
    TestEnv env(false);
    QPointer<Form> a = ShowForm(QStringLiteral("frmA"));
    // Loaded but never shown, so the test covers a hidden form as well as a visible one.
    QPointer<Form> b = UseForm(QStringLiteral("frmB"));
    DestroyAllForms();
    // Null without running the event loop: DestroyAllForms deletes at once, unlike close().
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
    QCOMPARE(probeA.queries + probeA.unloads + probeB.queries + probeB.unloads, 0);
    QVERIFY(LoadedForms().isEmpty());
}

void TestForms::clientSizeInTwips() {
    TestEnv env(false);
    Form* a = UseForm(QStringLiteral("frmA"));
    QCOMPARE(a->size(), QSize(Twips(4800), Twips(3600)));
    // 1440 twips are one inch; going to pixels and back must give the same number.
    QCOMPARE(ToTwips(Twips(1440)), 1440);
    // Declared last, so it is destroyed before its parent form and is not deleted a second time by
    // it.
    QWidget child(a);
    PlaceTwips(&child, 120, 240, 1200, 300);
    QCOMPARE(child.geometry(), QRect(Twips(120), Twips(240), Twips(1200), Twips(300)));
}

void TestForms::startUp() {
    {
        // No entry window: the database is opened directly; with nothing to
        // show the program ends instead of lingering without a window.
        TestEnv env;
        // Shows that the open database found after StartUp() was opened by it and not by TestEnv.
        QVERIFY(!clsCurrentDb::exists());
        StartUp();
        QVERIFY(clsCurrentDb::exists());
        QCOMPARE(CurrentDb().path(), TestEnv::serverMode() ? env.server() : env.dbPath());
        QVERIFY(env.desk.ended);
    }
    {
        // The entry window's load step does the rest.
        TestEnv env;
        Probe logo;
        RegisterForm(QStringLiteral("frmLogo"),
                     [&logo] { return new ProbeForm(QStringLiteral("frmLogo"), logo); });
        StartUp();
        Form* f = FindForm(QStringLiteral("frmLogo"));
        QVERIFY(f);
        QVERIFY(f->isVisible());
        QCOMPARE(logo.loads, 1);
        QVERIFY(!env.desk.ended);
        // ProbeForm's load step opens no database, so this shows that StartUp() leaves opening it
        // to the entry window.
        QVERIFY(!clsCurrentDb::exists());
        // The form refers to the local logo, which is destroyed before env, so the form has to go
        // while logo still exists.
        DestroyAllForms();
        // A null factory removes the registration; the old one captured logo by reference and must
        // not be called after this block.
        RegisterForm(QStringLiteral("frmLogo"), nullptr);
        QVERIFY(!IsFormRegistered(QStringLiteral("frmLogo")));
    }
}

QTEST_MAIN(TestForms)
#include "tst_app_forms.moc"
