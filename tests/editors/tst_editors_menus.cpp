// The ten editors opened from the main window's menus, as an administrator
// would: each opens once, on top of the main window, and a second pick shows
// the open window again.

#include "app/forms.h"
#include "app/hub.h"
#include "base/signin.h"
#include "editors/recordeditor.h"
#include "program.h"
#include "support/testenv.h"

#include <QAction>
#include <QScreen>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;

class TestEditorMenus : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

private Q_SLOTS:
    void initTestCase() { RegisterAllWindows(); }
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() {
        env.reset();
        SignIn() = SignInState{};
    }

    void openFromMenu_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("opens");
        const char* rows[][2] = {{"menLoadXZ", "frm选择题"},     {"menLoadTK", "frm填空题"},
                                 {"menLoadJS", "frm计算题"},     {"menLoadJD", "frm简答题"},
                                 {"menLoadDesign", "frm设计题"}, {"mnuStep", "frm类型"},
                                 {"mnuManageSchool", "frm学校"}, {"mnuClass", "frm班级"},
                                 {"mnuManage", "frm教师"},       {"mnuManageStudent", "frm学生"}};
        for (const auto& r : rows) {
            const QString window = QString::fromUtf8(r[1]);
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << window << QStringLiteral("1")
                                << true;
            // A plain user (level 3) may enter questions but not manage people.
            const bool managers =
                QByteArray(r[0]).startsWith("mnuManage") || QByteArray(r[0]) == "mnuClass";
            QTest::newRow(QByteArray(r[0]) + " level 3")
                << QString::fromLatin1(r[0]) << window << QStringLiteral("3") << !managers;
        }
    }
    void openFromMenu() {
        QFETCH(QString, action);
        QFETCH(QString, window);
        QFETCH(QString, role);
        QFETCH(bool, opens);
        SignIn().roleCode = role;
        Form* main = ShowForm(QStringLiteral("frmMain"));
        QVERIFY(main);
        auto* item = main->findChild<QAction*>(action);
        QVERIFY(item);
        item->trigger();
        auto* editor = qobject_cast<RecordEditor*>(FindForm(window));
        QCOMPARE(editor != nullptr, opens);
        if (!opens) {
            QCOMPARE(env->desk.messages.size(), 1);
            return;
        }
        QVERIFY(editor->isVisible());
        QVERIFY(editor->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Centred over the main window (odd sizes round by a pixel), but never
        // hanging off the screen.
        const QRect frame = editor->frameGeometry();
        QVERIFY(qAbs(frame.center().x() - main->frameGeometry().center().x()) <= 2);
        QVERIFY(editor->screen()->availableGeometry().contains(frame));
        item->trigger();
        QCOMPARE(FindForm(window), editor);
        QCOMPARE(env->desk.messages.size(), 0);
    }
};

QTEST_MAIN(TestEditorMenus)
#include "tst_editors_menus.moc"
