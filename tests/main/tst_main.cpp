// The main window: paper list per role, menus and their permissions, the
// right-click menu, double-click, deleting and writing a paper; the about
// window.

#include "app/forms.h"
#include "app/hub.h"
#include "base/messages.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "editors/register.h"
#include "main/frmabout.h"
#include "main/register.h"
#include "signin/register.h"
#include "support/testenv.h"
#include "users/register.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// Refusal checks compare this text with the complete list of prompts, so a refused command has to
// show it once and ask nothing else. A change of the wording in the program must be repeated here.
const QString kNoPermission = QStringLiteral("权限不足,无法完成此动作!");

// Stands in for the windows the main window opens; remembers the paper name
// it was handed while loading.
class StubForm : public Form {
public:
    explicit StubForm(const QString& name) : Form(name) {}
    // Takes its copy during loading because the tests expect SignIn().selectedPaper to be empty
    // again once the command has returned. Reading the global afterwards could not tell what the
    // window was given.
    void Form_Load() override { paperAtLoad = SignIn().selectedPaper; }
    QString paperAtLoad;
};

// The windows that take the selected paper (or a file) are stood in for; the
// editors and the user administration are the real windows.
const QStringList kStubbed = {"frmExam",       "frmExamLog",    "frmStudentLog",
                              "frmImport试题", "frmImport考生", "frmImport教师",
                              "frmExport试题", "frmExport成绩", "frm成绩分析"};
// These names get no stub in init, so the factories from the Register calls stay in force.
// permissions searches both lists for windows that a refused command opened, and uses kStubbed to
// decide which kind of object to expect, so a new window belongs in exactly one of the lists.
const QStringList kReal = {"frmUser",   "frm学校",   "frm班级",   "frm教师",
                           "frm学生",   "frm类型",   "frm选择题", "frm填空题",
                           "frm计算题", "frm简答题", "frm设计题"};
// frmHand stays unregistered: its item passes the check and does nothing.

// Counts how often a widget is made visible.
class ShowCounter : public QObject {
public:
    // Counting starts here: shows that happened before the counter was made are not included. The
    // tests therefore create it after the main window is up and before they trigger the command.
    explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
    // A finished job is expected to leave 1 here, meaning the panel stayed up throughout instead
    // of flickering; a declined question leaves 0.
    int shows = 0;

protected:
    // ShowToParent follows the widget's own show call and does not depend on its parents being
    // visible, which matches the isHidden() checks made on the same panel. Returning false passes
    // the event on; returning true would swallow it and change how the panel behaves.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent) ++shows;
        return false;
    }
};

} // namespace

// Drives the main window from outside and judges it by its effects. Qt Test runs init and cleanup
// around each test function and each data row, so a run begins with a new TestEnv and a cleared
// sign-in. A typical test stores papers, opens the window through mainAs, queues answers on
// env->desk, and then triggers an action or sends mouse and key events. Answers have to be queued
// before the trigger, because questions are answered while the command runs. Results are read from
// the desk's records, the open forms, and the tables.
class TestMain : public QObject {
    Q_OBJECT

private:
    // Made in init and released in cleanup, so queued answers, recorded messages and stored rows
    // of one data row do not reach the next.
    std::unique_ptr<TestEnv> env;

    // Stores one 试卷 record per question, so an untouched paper made with the default counts as 2
    // in the checks on that table. Calling it again with the same name adds records to the same
    // paper: PMix in paperList gets questions 1 and 2 as 全部 and question 1 as 类A, three records
    // for one name.
    void addPaper(const QString& name, const QString& kind, int rows = 2) {
        for (int i = 1; i <= rows; ++i)
            env->exec(
                QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                               "VALUES (?, '选择题', ?, 5, ?)"),
                {name, i, kind});
    }
    // Adds a single answer record, for question 1, so a paper with one call has a count of 1 in
    // 试卷Log. Its category is fixed at 全部, whatever the paper itself was stored with.
    void addAnswer(const QString& paper, const QString& student) {
        env->exec(
            QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                           "学生ID, 答案) VALUES (?, '选择题', 1, 5, '全部', ?, 'A')"),
            {paper, student});
    }
    // The role and key must be set before the window is shown, since the paper list depends on who
    // is signed in. The explicit ListViewLoadData fills the list at once instead of waiting for an
    // activation event from the window system. Papers added after this call stay out of the list
    // until the next reload. accountName is left alone, so a test may set it before or after.
    Form* mainAs(const QString& role, const QString& key = {}) {
        SignIn().roleCode = role;
        SignIn().signedInKey = key;
        Form* main = ShowForm(QStringLiteral("frmMain"));
        // The cast of a null form gives null, so a window that failed to open is returned as null
        // for the caller to check.
        if (auto* hub = dynamic_cast<MainHub*>(main)) hub->ListViewLoadData();
        return main;
    }
    // Looks the list up by object name at each call, so tests need not hand the window around. It
    // gives null while frmMain is not open; listed() relies on mainAs having run.
    QTreeWidget* lvw() {
        Form* main = FindForm(QStringLiteral("frmMain"));
        return main ? main->findChild<QTreeWidget*>(QStringLiteral("lvw")) : nullptr;
    }
    // Turns the list into "name|category" strings, for example "PA|类A", or "P空|" for a cleared
    // category. Sorting makes comparisons independent of the order on screen, so an expected list
    // of several entries has to be sorted as well.
    QStringList listed() {
        QStringList out;
        QTreeWidget* list = lvw();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
        out.sort();
        return out;
    }
    // Searches the whole window by object name, so an item is found whichever menu holds it. Needs
    // frmMain open, and gives null for an unknown name.
    QAction* action(const QString& name) {
        return FindForm(QStringLiteral("frmMain"))->findChild<QAction*>(name);
    }
    // Asks the database instead of the list, which shows whether records are really gone and not
    // just missing from the screen.
    int count(const QString& sql, const QVariantList& params = {}) {
        return env->scalar(sql, params).toInt();
    }

private Q_SLOTS:
    void init() {
        // The sign-in state is global and outlives a test, so a role, key or selected paper left
        // by the previous run would otherwise decide what this one sees.
        SignIn() = SignInState{};
        env = std::make_unique<TestEnv>();
        RegisterSigninWindows();
        RegisterMainWindows();
        RegisterUserWindows();
        RegisterEditorWindows();
        // The factory captures name by value because it is called long after the loop variable has
        // gone.
        for (const QString& name : kStubbed)
            RegisterForm(name, [name] { return new StubForm(name); });
        SetPaperDocumentWriter({});
        SetAnswerKeyWriter({});
        SetPaperDocumentExporter({});
    }
    void cleanup() {
        // The functions set by the tests capture local variables by reference, and those are gone
        // once the test returns. They are dropped before env is released so that nothing can call
        // them during teardown.
        SetPaperDocumentWriter({});
        SetAnswerKeyWriter({});
        SetPaperDocumentExporter({});
        env.reset();
    }

    // ---- the window ----------------------------------------------------

    void windowAndControls() {
        Form* main = mainAs("1");
        QVERIFY(main);
        QVERIFY(main->windowTitle().startsWith(QStringLiteral("考试系统")));
        // The three buttons are checked one by one because they are separate flags. With none of
        // them in the title bar, leaving goes through the 退出 and 注销 commands.
        QVERIFY(!(main->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(main->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(main->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(main->findChild<QLabel*>("Label1")->text(), QStringLiteral("双击选题"));
        QTreeWidget* list = lvw();
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("考卷名称"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("类型"));
        auto* panel = main->findChild<QWidget*>("Picture1");
        // isHidden() reports the panel's own state. isVisible() would also be false merely because
        // a parent is not shown, and so would prove less.
        QVERIFY(panel && panel->isHidden());
        QVERIFY(panel->findChild<QLabel*>("lblPer")->text().isEmpty());
        // The busy text may sit in whichever label of the panel; the flag stays true once one of
        // them matches.
        bool busyText = false;
        for (QLabel* l : panel->findChildren<QLabel*>())
            busyText = busyText || l->text() == QStringLiteral("正在处理数据,请等待...");
        QVERIFY(busyText);
        auto* pB = panel->findChild<QProgressBar*>("pB");
        QVERIFY(pB && pB->isHidden());
        // The global accessor has to yield the very object that is open as frmMain, seen through
        // its MainHub side. The same holds for the progress bar found by name in the panel.
        QCOMPARE(MainWindow(), dynamic_cast<MainHub*>(main));
        QCOMPARE(MainWindow()->ProgressBar(), pB);
        // Logo works as a switch: the first call brings the panel up, the second hides it. Calls
        // therefore have to come in pairs, or the busy panel is left showing after the work is
        // done.
        MainWindow()->Logo();
        QVERIFY(!panel->isHidden());
        MainWindow()->Logo();
        QVERIFY(panel->isHidden());
    }

    void menuTable_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items"); // "control|caption", "-" separator
        QTest::newRow("mnuBas") << "mnuBas"
                                << QStringList{"mnuAdmin|管理员设置", "mnuManageSchool|学校管理",
                                               "mnuClass|班级管理", "mnuManage|教师管理",
                                               "mnuManageStudent|考生管理"};
        // Five of these object names begin with "men" and not "mnu". The spelling counts, because
        // action() and the permission table look the items up by these exact names.
        QTest::newRow("mnuProblem")
            << "mnuProblem" << QStringList{"mnuStep|类型录入",     "menLoadXZ|选择题录入",
                                           "menLoadTK|填空题录入", "menLoadJS|计算题录入",
                                           "menLoadJD|简答题录入", "menLoadDesign|设计题录入"};
        QTest::newRow("mnuStart") << "mnuStart"
                                  << QStringList{"mnuNew|新建随机试卷", "mnuHandMake|手动新建试卷",
                                                 "mnuMake|生成试卷",    "mnuMakePdf|导出PDF",
                                                 "mnuMakeKey|生成答案", "-",
                                                 "mnuDel|删除选中试卷"};
        QTest::newRow("mnuExchange")
            << "mnuExchange"
            << QStringList{"mnuImportQuestions|导入试题...", "mnuImportStudents|导入考生...",
                           "mnuImportTeachers|导入教师...", "mnuExportQuestions|导出试题...",
                           "mnuExportMarks|导出成绩..."};
    }
    void menuTable() {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        Form* main = mainAs("1");
        auto* m = main->findChild<QMenu*>(menu);
        QVERIFY(m);
        QStringList got;
        for (QAction* a : m->actions())
            got << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "|" + a->text());
        // Compares names, captions and order together, so an item added, moved or renamed in a
        // menu needs the same change in the table above.
        QCOMPARE(got, items);
        // Counting from 0, the five items mnuNew to mnuMakeKey take places 0 to 4, so the
        // separator is at 5. It carries an object name of its own although it shows no text.
        if (menu == "mnuStart")
            QCOMPARE(m->actions().at(5)->objectName(), QStringLiteral("mnuBar"));
        // Captions of the menus and the two commands on the bar.
        auto* bar = main->findChild<QMenuBar*>();
        // Menus and plain commands both appear on the bar as actions, and the text of a menu's
        // action is its title. One list therefore covers both, including the place of 数据交换 after
        // 退出.
        QStringList top;
        for (QAction* a : bar->actions())
            top << a->text();
        QCOMPARE(top,
                 (QStringList{"基本设置", "试题录入", "试卷", "关于", "注销", "退出", "数据交换"}));
        QCOMPARE(action("mnuAbout")->text(), QStringLiteral("关于"));
        QCOMPARE(action("mnuEnd")->text(), QStringLiteral("退出"));
    }

    // ---- the paper list ------------------------------------------------

    void paperList_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        // PMix appears once per role although it is stored under two categories. Which category is
        // shown follows from the records the role may see: staff and the 类A student get 类A, while
        // a student who cannot see the 类A record gets 全部.
        const QStringList everything{"P全|全部", "PA|类A", "PB|类B", "PMix|类A", "P空|"};
        QTest::newRow("student of 类A")
            << "-1"
            << "100120060001" << QStringList{"P全|全部", "PA|类A", "PMix|类A"};
        QTest::newRow("student of 类B")
            << "-1"
            << "100120060002" << QStringList{"P全|全部", "PB|类B", "PMix|全部"};
        // Empty text and null both mean no category: only "全部" papers, not
        // those whose category box was cleared.
        QTest::newRow("student without category")
            << "-1"
            << "100120060003" << QStringList{"P全|全部", "PMix|全部"};
        QTest::newRow("student of empty category")
            << "-1"
            << "100120060004" << QStringList{"P全|全部", "PMix|全部"};
        QTest::newRow("teacher") << "-2"
                                 << "张老师" << everything;
        QTest::newRow("administrator 1") << "1"
                                         << "" << everything;
        QTest::newRow("ordinary user 3") << "3"
                                         << "" << everything;
        // An empty role code is treated like staff, not like a student: the category filter
        // applies to role -1 alone.
        QTest::newRow("nobody signed in") << ""
                                          << "" << everything;
    }
    void paperList() {
        QFETCH(QString, role);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('100120060001', '类A')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('100120060002', '类B')");
        // Leaving 类型 out stores null, while the next student gets an empty string. The two need
        // separate rows because SQL compares them differently: '' = '' holds, whereas a comparison
        // with null does not.
        env->exec("INSERT INTO 学生 (考号) VALUES ('100120060003')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('100120060004', '')");
        addPaper("P全", "全部");
        // With its empty category this paper is the trap for student 100120060004. A plain
        // comparison of paper and student category would match '' with '' and list it, which the
        // expected list forbids.
        addPaper("P空", "");
        addPaper("PA", "类A");
        addPaper("PB", "类B");
        addPaper("PMix", "全部"); // one paper stored under two 类型
        addPaper("PMix", "类A", 1);
        mainAs(role, key);
        expected.sort();
        QCOMPARE(listed(), expected);
        QTreeWidget* list = lvw();
        // Equal cache keys mean that the items share one image. An icon loaded anew for each item
        // would look the same but have a different key.
        const qint64 icon = list->topLevelItem(0)->icon(0).cacheKey();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QVERIFY(!list->topLevelItem(i)->icon(0).isNull());
            QCOMPARE(list->topLevelItem(i)->icon(0).cacheKey(), icon);
        }
    }

    // Follows the refill through three states: a list filled while no paper exists, a paper stored
    // behind the window's back, and the return to the window that makes it appear.
    void paperListFollowsActivation() {
        Form* main = mainAs("1");
        ActivateForm(main);
        QVERIFY(listed().isEmpty());
        addPaper("New", "全部");
        // Coming back to the main window from another window refills it.
        Form* other = ShowForm("frmUser");
        // Activating the other window must not refill the list. Checking that it is still empty
        // here proves that the entry seen later comes from the return to the main window.
        ActivateForm(other);
        QVERIFY(listed().isEmpty());
        ActivateForm(main);
        QCOMPARE(listed(), QStringList{"New|全部"});

        // The paper the user picked stays picked across the refill.
        addPaper("Newer", "全部");
        QTreeWidget* list = lvw();
        // Loads the list by hand so that Newer is there to be picked before the window is left.
        MainWindow()->ListViewLoadData();
        // value(0) gives null when nothing matches, so the next check fails cleanly instead of
        // reading past the end of an empty list.
        QTreeWidgetItem* picked = list->findItems("Newer", Qt::MatchExactly).value(0);
        QVERIFY(picked);
        list->setCurrentItem(picked);
        ActivateForm(other);
        ActivateForm(main);
        // The selection is read afresh and compared by text, because a refill may replace the
        // items and leave picked pointing at one that no longer exists.
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(0), QString("Newer"));
    }

    void paperListErrorIsReported() {
        mainAs("1");
        // Removing the table makes the next load fail inside the database. The failure has to come
        // out as one plain message, with the program still running and the list empty.
        env->exec("DROP TABLE 试卷");
        MainWindow()->ListViewLoadData();
        QVERIFY(!env->desk.ended);
        QCOMPARE(env->desk.messages.size(), 1);
        QCOMPARE(env->desk.messages.first().kind, MsgKind::Plain);
        QVERIFY(listed().isEmpty());
    }

    // ---- 导出成绩 hands over the selected paper --------------------------

    // 导出成绩 and 成绩分析 open their window for the paper picked in the list.
    void exportMarksTakesSelectedPaper_data() {
        // One row per command: the menu item, the window it opens, and the message shown when the
        // list is empty. Two more tests reuse these rows, so a command added here is checked in
        // all three.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("withoutPaper");
        QTest::newRow("导出成绩") << "mnuExportMarks"
                                  << "frmExport成绩"
                                  << "列表中没有试卷,无法导出成绩!";
        QTest::newRow("成绩分析") << "mnuStats"
                                  << "frm成绩分析"
                                  << "列表中没有试卷,无法进行成绩分析!";
    }
    void exportMarksTakesSelectedPaper() {
        QFETCH(QString, control);
        QFETCH(QString, window);
        addPaper("P1", "全部");
        addPaper("P2", "全部");
        mainAs("-2", "王老师");
        QTreeWidget* list = lvw();
        // The second row is picked on purpose. With no pick the first item counts as selected, so
        // choosing row 0 could not show that the user's choice is followed.
        QTreeWidgetItem* second = list->topLevelItem(1);
        list->setCurrentItem(second);
        second->setSelected(true);
        action(control)->trigger();
        // The cast is valid because both windows of the table are in kStubbed. Moving one of them
        // to kReal would make it wrong.
        auto* form = static_cast<StubForm*>(FindForm(window));
        QVERIFY(form);
        QCOMPARE(form->paperAtLoad, second->text(0));
        // The paper name is handed over through the sign-in state for the time of loading and
        // cleared afterwards, so a window opened later does not pick up an old choice.
        QVERIFY(SignIn().selectedPaper.isEmpty());
        QVERIFY(env->desk.prompts().isEmpty());
    }
    void exportMarksOfAnotherPaperWhileOpen_data() { exportMarksTakesSelectedPaper_data(); }
    void exportMarksOfAnotherPaperWhileOpen() {
        // The window of an earlier paper, still open, must not export that
        // paper's marks when another paper is chosen.
        QFETCH(QString, control);
        QFETCH(QString, window);
        addPaper("P1", "全部");
        addPaper("P2", "全部");
        mainAs("1");
        QTreeWidget* list = lvw();
        // The first pass opens the window for row 1, the second chooses row 0 while that window is
        // still open. paperAtLoad is written in Form_Load alone, so a changed value proves that
        // the window was loaded again and not just brought to the front.
        for (int row : {1, 0}) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            list->setCurrentItem(item);
            item->setSelected(true);
            action(control)->trigger();
            auto* form = static_cast<StubForm*>(FindForm(window));
            QVERIFY(form);
            QVERIFY(form->isVisible());
            QCOMPARE(form->paperAtLoad, item->text(0));
        }
    }
    void exportMarksWithoutPaper_data() { exportMarksTakesSelectedPaper_data(); }
    void exportMarksWithoutPaper() {
        QFETCH(QString, control);
        QFETCH(QString, window);
        QFETCH(QString, withoutPaper);
        mainAs("1");
        // With no paper stored, the command has to explain itself in one message and stop before
        // opening its window.
        action(control)->trigger();
        QCOMPARE(env->desk.prompts(), QStringList{withoutPaper});
        QVERIFY(!FindForm(window));
    }

    // ---- permissions: one table for every item and role ----------------

    void permissions_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("opens");
        // The position in this list is the position in the allowed strings below, so the order
        // must not change without rewriting them. The codes stand for student, teacher, and the
        // account levels 1, 2 and 3.
        const QStringList roles{"-1", "-2", "1", "2", "3"};
        // Allowed per role, in the order of roles above.
        const struct {
            // allowed holds one letter per role, Y or N. opens is left empty for commands that
            // open no window in this test.
            const char* control;
            const char* allowed;
            const char* opens;
        } table[] = {
            {"mnuAdmin", "NNYYN", "frmUser"},
            {"mnuManageSchool", "NNYYN", "frm学校"},
            {"mnuClass", "NNYYN", "frm班级"},
            {"mnuManage", "NNYYN", "frm教师"},
            {"mnuManageStudent", "NNYYN", "frm学生"},
            {"mnuStep", "NYYYY", "frm类型"},
            {"menLoadXZ", "NYYYY", "frm选择题"},
            {"menLoadTK", "NYYYY", "frm填空题"},
            {"menLoadJS", "NYYYY", "frm计算题"},
            {"menLoadJD", "NYYYY", "frm简答题"},
            {"menLoadDesign", "NYYYY", "frm设计题"},
            // Level 3 looks: it composes and deletes no paper, but writes a
            // paper's document.
            {"mnuNew", "NYYYN", "frmExam"},
            {"mnuHandMake", "NYYYN", ""},
            {"mnuMake", "NYYYY", ""},
            {"mnuMakePdf", "NYYYY", ""},
            {"mnuMakeKey", "NYYYY", ""},
            {"mnuDel", "NYYYN", ""},
            {"mnuAbout", "YYYYY", "frmAbout"},
            {"mnuLogout", "YYYYY", "frmLogo"},
            {"mnuEnd", "YYYYY", ""},
            {"mnuImportQuestions", "NNYYN", "frmImport试题"},
            {"mnuImportStudents", "NNYYN", "frmImport考生"},
            {"mnuImportTeachers", "NNYYN", "frmImport教师"},
            // Level 3 looks, and what it sees it may export.
            {"mnuExportQuestions", "NNYYY", "frmExport试题"},
            {"mnuExportMarks", "NYYYY", "frmExport成绩"},
            {"mnuStats", "NYYYY", "frm成绩分析"},
        };
        // Expands 26 commands by 5 roles into 130 rows. For mnuDel the string is NYYYN: place 0
        // refuses the student, places 1 to 3 let the teacher and levels 1 and 2 through, and place
        // 4 refuses level 3. The row name, such as "mnuDel as 3", tells which pair failed.
        for (const auto& row : table)
            for (int r = 0; r < roles.size(); ++r)
                QTest::addRow("%s as %s", row.control, qPrintable(roles[r]))
                    << QString::fromLatin1(row.control) << roles[r] << (row.allowed[r] == 'Y')
                    << QString::fromUtf8(row.opens);
    }
    void permissions() {
        QFETCH(QString, control);
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        QFETCH(QString, opens);
        // The category 全部 puts the paper in the list for students too, so a refusal cannot be
        // mistaken for a command that had no paper to work on.
        addPaper("P全", "全部");
        mainAs(role, "100120060001");
        // Answering No lets the confirmation appear without its consequences, which is why the
        // record count is still 2 at the end even for an allowed mnuDel. Commands that ask nothing
        // leave the answer unused.
        env->desk.queueAnswer(Answer::No); // for the confirmations of 生成 and 删除
        QAction* a = action(control);
        QVERIFY(a);
        a->trigger();
        const QStringList prompts = env->desk.prompts();
        if (!allowed) {
            QCOMPARE(prompts, QStringList{kNoPermission});
            QCOMPARE(env->desk.messages.first().kind, MsgKind::Information);
            // A refusal has to come before the window opens, not on top of it. frmLogo is left out
            // because mnuLogout, the command that opens it, is allowed for all five roles.
            for (const QString& name : kStubbed + kReal + QStringList{"frmAbout"})
                QVERIFY2(!FindForm(name), qPrintable(name));
            QVERIFY(!env->desk.ended);
            QCOMPARE(count("SELECT COUNT(*) FROM 试卷"), 2);
            return;
        }
        // From here on the command was allowed: its window must be open, or its own question must
        // have been asked, and the message of refusal must be absent.
        QVERIFY(!prompts.contains(kNoPermission));
        if (!opens.isEmpty()) {
            Form* opened = FindForm(opens);
            QVERIFY(opened);
            QVERIFY(opened->isVisible());
            QCOMPARE(opened->objectName(), opens);
            // Requires a stub exactly for the names in kStubbed, so a test cannot quietly run
            // against the wrong kind of window.
            QCOMPARE(dynamic_cast<StubForm*>(opened) != nullptr, kStubbed.contains(opens));
        }
        // Four commands ask before acting, and their questions name P全 although nothing was
        // picked. The remaining ones must not ask, so a newly added confirmation needs a branch
        // here.
        if (control == "mnuMake")
            QCOMPARE(prompts, QStringList{"您确认要生成试卷 P全对应的试卷文档吗?"});
        else if (control == "mnuMakePdf")
            QCOMPARE(prompts, QStringList{"您确认要导出试卷 P全对应的PDF文档吗?"});
        else if (control == "mnuMakeKey")
            QCOMPARE(prompts, QStringList{"您确认要生成试卷 P全对应的答案文档吗?"});
        else if (control == "mnuDel")
            QCOMPARE(prompts, QStringList{"您确认要删除试卷名为 P全对应的试卷文档吗?"});
        else
            QVERIFY(prompts.isEmpty());
        QCOMPARE(env->desk.ended, control == "mnuEnd");
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷"), 2);
    }

    // ---- right-click menu ----------------------------------------------

    void popupOnRightButton() {
        addPaper("P全", "全部");
        Form* main = mainAs("1");
        // Mouse events are sent to positions inside the list, so the window has to be on screen
        // and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto* popup = main->findChild<QMenu*>("lvwPopup");
        QVERIFY(popup);
        // A tree widget receives its mouse events on the viewport, not on the outer widget.
        QWidget* viewport = lvw()->viewport();
        // Sends a release without a press: the left button must leave the menu closed, and the
        // release of the right one opens it.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!popup->isVisible());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(5, 5));
        // The menu is already visible when the simulated release returns, so it has to be opened
        // without blocking. A call that waits for the menu to close would hold the test here.
        QVERIFY(popup->isVisible());
        QStringList entries;
        for (QAction* a : popup->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // Nine entries: the seven of 试卷 with their separator, then another separator and 成绩分析. The
        // following check compares action pointers, so copies with equal captions would not pass.
        QCOMPARE(entries, (QStringList{"新建随机试卷", "手动新建试卷", "生成试卷", "导出PDF",
                                       "生成答案", "-", "删除选中试卷", "-", "成绩分析"}));
        // They are the very items of 试卷, with the same checks, then 成绩分析.
        QCOMPARE(popup->actions().mid(0, 7), main->findChild<QMenu*>("mnuStart")->actions());
        QCOMPARE(popup->actions().last()->objectName(), QStringLiteral("mnuStats"));
        // An open popup keeps hold of the mouse and would get in the way of the tests that follow.
        popup->hide();
    }

    void popupItemsRefuseStudents() {
        addPaper("P全", "全部");
        Form* main = mainAs("-1", "100120060001");
        auto* popup = main->findChild<QMenu*>("lvwPopup");
        // Triggers the entries directly, without opening the menu, so the permission check has to
        // be part of the command itself and not of showing the menu.
        for (QAction* a : popup->actions()) {
            if (a->isSeparator()) continue;
            // Clears the record before each trigger; otherwise the second entry would find two
            // refusals in the list instead of one.
            env->desk.clearRecords();
            a->trigger();
            QCOMPARE(env->desk.prompts(), QStringList{kNoPermission});
        }
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷"), 2);
        QVERIFY(!FindForm("frmExam"));
    }

    // ---- double-click --------------------------------------------------

    void doubleClick_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("opens"); // empty: nothing
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("key"); // 0: a double-click; else Enter on the picked paper
        const QString ask = QStringLiteral("您确认要进行试卷名为 P2的考试吗?");
        // The rows give one path per role: a student is asked first and enters the exam only after
        // Yes, a teacher goes straight to frmStudentLog, and an administrator to frmExam. The
        // later rows repeat this with the keyboard, which has to behave the same.
        QTest::newRow("student, Yes") << "-1" << int(Answer::Yes) << "frmExamLog" << ask << 0;
        QTest::newRow("student, No") << "-1" << int(Answer::No) << "" << ask << 0;
        QTest::newRow("teacher") << "-2" << int(Answer::Yes) << "frmStudentLog"
                                 << "" << 0;
        QTest::newRow("administrator") << "2" << int(Answer::Yes) << "frmExam"
                                       << "" << 0;
        QTest::newRow("student, Enter, Yes")
            << "-1" << int(Answer::Yes) << "frmExamLog" << ask << int(Qt::Key_Return);
        QTest::newRow("student, Enter, No")
            << "-1" << int(Answer::No) << "" << ask << int(Qt::Key_Return);
        QTest::newRow("teacher, keypad Enter") << "-2" << int(Answer::Yes) << "frmStudentLog"
                                               << "" << int(Qt::Key_Enter);
        QTest::newRow("administrator, Enter") << "2" << int(Answer::Yes) << "frmExam"
                                              << "" << int(Qt::Key_Return);
    }
    void doubleClick() {
        QFETCH(QString, role);
        QFETCH(int, answer);
        QFETCH(QString, opens);
        QFETCH(QString, message);
        QFETCH(int, key);
        addPaper("P1", "全部");
        addPaper("P2", "全部");
        Form* main = mainAs(role, "100120060001");
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTreeWidget* list = lvw();
        QTreeWidgetItem* p2 = list->findItems("P2", Qt::MatchExactly).value(0);
        QVERIFY(p2);
        // The item's rectangle is in viewport coordinates, which fits the clicks below. P2 is used
        // so that falling back to the first item would be noticed.
        const QPoint at = list->visualItemRect(p2).center();
        // Queued before the click because the question is asked and answered while the mouse or
        // key event is being handled. Staff roles are not asked and leave it unused.
        env->desk.queueAnswer(Answer(answer));
        // This first click makes P2 the current item. The Enter rows depend on it, since a key
        // press has no position and acts on the picked paper.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (key == 0) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            list->setFocus();
            // The keypad's Enter is a different key code from Return and arrives with the keypad
            // modifier, so both have to be handled.
            QTest::keyClick(list, Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        QCOMPARE(env->desk.prompts(), message.isEmpty() ? QStringList{} : QStringList{message});
        // Checks the three possible windows in one go: the expected one is open and the others are
        // not. With an empty opens, as after No, none may be open.
        for (const QString w : {"frmExamLog", "frmStudentLog", "frmExam"})
            QCOMPARE(FindForm(w) != nullptr, w == opens);
        if (!opens.isEmpty())
            QCOMPARE(static_cast<StubForm*>(FindForm(opens))->paperAtLoad, QStringLiteral("P2"));
        // Holds after No as well: a declined exam must not leave the paper name behind in the
        // sign-in state.
        QVERIFY(SignIn().selectedPaper.isEmpty());
    }

    void doubleClickOnEmptyListDoesNothing() {
        Form* main = mainAs("-1", "100120060001");
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // With no item under the mouse there is no paper to name, so neither the question nor the
        // exam window may appear, even for a student.
        QTest::mouseDClick(lvw()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(!FindForm("frmExamLog"));
        QVERIFY(SignIn().selectedPaper.isEmpty());
    }

    // ---- deleting a paper ----------------------------------------------

    void deletePaper_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(Answer::Yes);
        QTest::newRow("No") << int(Answer::No);
    }
    void deletePaper() {
        QFETCH(int, answer);
        addPaper("P1", "全部");
        addPaper("P2", "全部");
        addAnswer("P1", "100120060001");
        addAnswer("P2", "100120060001");
        // Gives both papers a record in the third table involved, so that deleting one paper can
        // be seen to spare the other's clock.
        for (const char* paper : {"P1", "P2"})
            env->exec("INSERT INTO 考试计时 VALUES (?, '100120060001', 0)", {paper});
        mainAs("1");
        // Nothing picked: the first item counts as selected.
        const QString first = lvw()->topLevelItem(0)->text(0);
        // Takes the name from the list instead of assuming that P1 comes first, so the test does
        // not rest on the sort order. The other paper is the control that must stay complete.
        const QString other = first == "P1" ? "P2" : "P1";
        env->desk.queueAnswer(Answer(answer));
        action("mnuDel")->trigger();
        QCOMPARE(env->desk.prompts(),
                 QStringList{"您确认要删除试卷名为 " + first + "对应的试卷文档吗?"});
        QCOMPARE(env->desk.messages.first().kind, MsgKind::YesNo);
        const bool yes = Answer(answer) == Answer::Yes;
        // After Yes the chosen paper has 0 records in the three tables; after No it keeps 2
        // questions, 1 answer and 1 clock. The other paper keeps 2, 1 and 1 in both cases.
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷 WHERE 试卷名称=?", {first}), yes ? 0 : 2);
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷Log WHERE 试卷名称=?", {first}), yes ? 0 : 1);
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷 WHERE 试卷名称=?", {other}), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷Log WHERE 试卷名称=?", {other}), 1);
        // The students' clocks go with the paper: one made again starts anew.
        QCOMPARE(count("SELECT COUNT(*) FROM 考试计时 WHERE 试卷名称=?", {first}), yes ? 0 : 1);
        QCOMPARE(count("SELECT COUNT(*) FROM 考试计时 WHERE 试卷名称=?", {other}), 1);
        // The list has to be refilled by the command itself, as the test does not reload it: one
        // entry is left of two after Yes.
        QCOMPARE(listed().size(), yes ? 1 : 2);
    }

    void deletePickedPaper() {
        addPaper("P1", "全部");
        addPaper("P2", "全部");
        mainAs("1");
        QTreeWidgetItem* p2 = lvw()->findItems("P2", Qt::MatchExactly).value(0);
        lvw()->setCurrentItem(p2);
        // No answer is queued here or in the next test. The delete goes ahead all the same, so the
        // desk's reply to an unqueued question counts as consent.
        action("mnuDel")->trigger();
        QCOMPARE(env->desk.lastPrompt(),
                 QStringLiteral("您确认要删除试卷名为 P2对应的试卷文档吗?"));
        QCOMPARE(listed(), QStringList{"P1|全部"});
    }

    void deleteFailureLeavesBothTables() {
        addPaper("P1", "全部");
        // The trigger below fires per deleted record. Without an answer on file, nothing would be
        // deleted from 试卷Log and the failure would not happen.
        addAnswer("P1", "100120060001");
        mainAs("1");
        // RAISE(ABORT) undoes the failing statement but not earlier ones of the same transaction.
        // If the questions are deleted first, the command has to roll back itself; otherwise the
        // paper would be gone while its answers remain.
        env->exec("CREATE TRIGGER keep_answers BEFORE DELETE ON 试卷Log "
                  "BEGIN SELECT RAISE(ABORT, 'answers are locked'); END");
        action("mnuDel")->trigger();
        QVERIFY(!env->desk.ended);
        QCOMPARE(env->desk.messages.size(), 2); // the question, then the error
        QCOMPARE(env->desk.messages.last().kind, MsgKind::Plain);
        // Both tables are as before, 2 questions and 1 answer, and the list still shows the paper,
        // so the user can try again.
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷"), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM 试卷Log"), 1);
        QCOMPARE(listed(), QStringList{"P1|全部"});
    }

    void emptyListCommandsDoNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("mnuMake") << "mnuMake";
        QTest::newRow("mnuMakePdf") << "mnuMakePdf";
        QTest::newRow("mnuMakeKey") << "mnuMakeKey";
        QTest::newRow("mnuDel") << "mnuDel";
    }
    void emptyListCommandsDoNothing() {
        QFETCH(QString, control);
        // One counter serves the three functions below, so a call to the wrong one is noticed too.
        int written = 0;
        SetPaperDocumentWriter([&](const QString&) { ++written; });
        SetAnswerKeyWriter([&](const QString&) { ++written; });
        SetPaperDocumentExporter(
            [&](const QString&, const QString&, bool) { return ++written > 0; });
        mainAs("1");
        action(control)->trigger();
        // No message at all is expected here, unlike 导出成绩 and 成绩分析, which explain that the list is
        // empty.
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(env->desk.fileDialogs.isEmpty());
        QCOMPARE(written, 0);
        QVERIFY(!env->desk.ended);
    }

    // ---- writing a paper's document ------------------------------------

    void makeDocument_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(Answer::Yes);
        QTest::newRow("No") << int(Answer::No);
    }
    void makeDocument() {
        QFETCH(int, answer);
        addPaper("P1", "全部");
        Form* main = mainAs("1");
        auto* panel = main->findChild<QWidget*>("Picture1");
        // Created after the window has opened, so that it counts just the shows caused by the
        // command.
        ShowCounter shown(panel);
        QStringList written;
        bool panelShownWhileWriting = false;
        // The state of the panel is recorded inside the writer, because by the time trigger()
        // returns the panel is hidden again and the moment has passed.
        SetPaperDocumentWriter([&](const QString& name) {
            written << name;
            panelShownWhileWriting = !panel->isHidden();
        });
        env->desk.queueAnswer(Answer(answer));
        action("mnuMake")->trigger();
        QCOMPARE(env->desk.prompts(), QStringList{"您确认要生成试卷 P1对应的试卷文档吗?"});
        // Yes leads to one call with the paper's name and one show of the panel. After No neither
        // may happen: the busy panel belongs to the work, not to the question.
        if (Answer(answer) == Answer::Yes) {
            QCOMPARE(written, QStringList{"P1"});
            QVERIFY(panelShownWhileWriting);
            QCOMPARE(shown.shows, 1);
        } else {
            QVERIFY(written.isEmpty());
            QCOMPARE(shown.shows, 0);
        }
        QVERIFY(panel->isHidden());
    }

    void makeAnswerKey_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(Answer::Yes);
        QTest::newRow("No") << int(Answer::No);
    }
    void makeAnswerKey() {
        QFETCH(int, answer);
        addPaper("P1", "全部");
        Form* main = mainAs("1");
        auto* panel = main->findChild<QWidget*>("Picture1");
        ShowCounter shown(panel);
        QStringList keys, papers;
        bool panelShownWhileWriting = false;
        // Set so that a command wired to the paper writer by mistake is caught: papers has to stay
        // empty whichever answer is given.
        SetPaperDocumentWriter([&](const QString& name) { papers << name; });
        SetAnswerKeyWriter([&](const QString& name) {
            keys << name;
            panelShownWhileWriting = !panel->isHidden();
        });
        env->desk.queueAnswer(Answer(answer));
        action("mnuMakeKey")->trigger();
        QCOMPARE(env->desk.prompts(), QStringList{"您确认要生成试卷 P1对应的答案文档吗?"});
        QVERIFY(papers.isEmpty());
        if (Answer(answer) == Answer::Yes) {
            QCOMPARE(keys, QStringList{"P1"});
            QVERIFY(panelShownWhileWriting);
            QCOMPARE(shown.shows, 1);
        } else {
            QVERIFY(keys.isEmpty());
            QCOMPARE(shown.shows, 0);
        }
        QVERIFY(panel->isHidden());
    }

    // 导出PDF: the question, the chooser offering the paper's name, the busy
    // panel around the export, and the offer to open what was written.
    void exportPdf_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("confirm");
        QTest::addColumn<QString>("chosen");   // "<cancel>" for Cancel
        QTest::addColumn<bool>("stores");      // what the exporter answers
        QTest::addColumn<int>("openIt");       // answer to the offer to open
        QTest::addColumn<QString>("offered");  // file name the chooser offers
        QTest::addColumn<QString>("exported"); // file handed to the exporter
        const int yes = int(Answer::Yes), no = int(Answer::No);
        QTest::newRow("stored and opened")
            << "P1" << yes << "/tmp/x/期末.pdf" << true << yes << "P1.pdf"
            << "/tmp/x/期末.pdf";
        // The upper-case suffix is kept as typed and gets no second one, so the test for a missing
        // suffix must ignore case.
        QTest::newRow("stored, not opened")
            << "P1" << yes << "/tmp/x/a.PDF" << true << no << "P1.pdf"
            << "/tmp/x/a.PDF";
        QTest::newRow("suffix added") << "P1" << yes << "/tmp/x/卷" << true << no << "P1.pdf"
                                      << "/tmp/x/卷.pdf";
        // The four characters / : * ? are replaced by underscores one for one: "a/b:c*?" becomes
        // "a_b_c__", then .pdf is added. Left alone, the slash would be read as a directory.
        QTest::newRow("odd name offered safely")
            << "a/b:c*?" << yes << "/tmp/x/y.pdf" << true << no << "a_b_c__.pdf"
            << "/tmp/x/y.pdf";
        // The exporter answers false, so there is no offer to open the file and nothing is opened,
        // even though a Yes is waiting in the queue.
        QTest::newRow("export failed") << "P1" << yes << "/tmp/x/y.pdf" << false << yes << "P1.pdf"
                                       << "/tmp/x/y.pdf";
        // The empty last column means that the exporter must not be called. In the row after this
        // one the offered name is empty too, because without a Yes the chooser does not even
        // appear.
        QTest::newRow("chooser cancelled") << "P1" << yes << "<cancel>" << true << yes << "P1.pdf"
                                           << "";
        QTest::newRow("not confirmed") << "P1" << no << "/tmp/x/y.pdf" << true << yes << ""
                                       << "";
    }
    void exportPdf() {
        QFETCH(QString, paper);
        QFETCH(int, confirm);
        QFETCH(QString, chosen);
        QFETCH(bool, stores);
        QFETCH(int, openIt);
        QFETCH(QString, offered);
        QFETCH(QString, exported);
        addPaper(paper, "全部");
        Form* main = mainAs("1");
        auto* panel = main->findChild<QWidget*>("Picture1");
        ShowCounter shown(panel);
        QStringList calls;
        bool panelShownWhileWriting = false;
        int shownDocuments = 0;
        // The other two writers feed a counter that has to stay at 0: exporting must not also
        // produce a document through them.
        SetPaperDocumentWriter([&](const QString&) { ++shownDocuments; });
        SetAnswerKeyWriter([&](const QString&) { ++shownDocuments; });
        SetPaperDocumentExporter([&](const QString& name, const QString& file, bool key) {
            // Records name and file in one string and marks the third argument if it is true. The
            // expected call has no such mark, so the command must ask for the paper and not for
            // its key.
            calls << name + "|" + file + (key ? "|key" : "");
            panelShownWhileWriting = !panel->isHidden();
            return stores;
        });
        // The answers are used in the order they are queued: first for the confirmation, then for
        // the offer to open. If the export stops early, the second one is left over and goes away
        // with env.
        env->desk.queueAnswer(Answer(confirm));
        env->desk.queueAnswer(Answer(openIt));
        // Leaving the queue of file answers empty is how the test cancels the chooser.
        if (chosen != "<cancel>") env->desk.fileAnswers << chosen;

        action("mnuMakePdf")->trigger();

        // The second question is expected after a successful export alone, and it names the final
        // path including an added suffix: "/tmp/x/卷" is shown as "/tmp/x/卷.pdf".
        QStringList prompts{"您确认要导出试卷 " + paper + "对应的PDF文档吗?"};
        if (!exported.isEmpty() && stores)
            prompts << "已导出到:\n" + exported + "\n是否打开该文件?";
        QCOMPARE(env->desk.prompts(), prompts);
        QCOMPARE(shownDocuments, 0);
        if (offered.isEmpty()) {
            QVERIFY(env->desk.fileDialogs.isEmpty());
        } else {
            QCOMPARE(env->desk.fileDialogs.size(), 1);
            const auto& chooser = env->desk.fileDialogs.first();
            QCOMPARE(chooser.kind, FileDialogKind::Save);
            QCOMPARE(chooser.caption, QStringLiteral("导出PDF"));
            QVERIFY(chooser.filter.contains("*.pdf"));
            // File name and directory are compared separately: the name comes from the paper, the
            // directory is the user's home.
            QCOMPARE(QFileInfo(chooser.initial).fileName(), offered);
            QCOMPARE(QFileInfo(chooser.initial).absolutePath(), QDir::homePath());
        }
        if (exported.isEmpty()) {
            QVERIFY(calls.isEmpty());
            QCOMPARE(shown.shows, 0);
        } else {
            QCOMPARE(calls, QStringList{paper + "|" + exported});
            QVERIFY(panelShownWhileWriting);
            QCOMPARE(shown.shows, 1);
        }
        // Three conditions have to meet before the file is opened: something was exported, the
        // exporter reported success, and the offer was answered with Yes.
        const bool opened = stores && !exported.isEmpty() && Answer(openIt) == Answer::Yes;
        QCOMPARE(env->desk.openedDocuments, opened ? QStringList{exported} : QStringList{});
        QVERIFY(panel->isHidden());
    }

    void unloadClosesOtherWindows() {
        Form* main = mainAs("1");
        action("mnuAdmin")->trigger();
        action("mnuAbout")->trigger();
        QVERIFY(FindForm("frmUser") && FindForm("frmAbout"));
        // Closes the window from code, which works without a close button in its title bar. The
        // other windows must then be gone from the form registry, not merely covered.
        main->close();
        QVERIFY(!FindForm("frmUser"));
        QVERIFY(!FindForm("frmAbout"));
    }

    // ---- 注销 and the status line ----------------------------------------

    // The next person at a lab desktop: the windows of the last one close,
    // nobody is signed in, the entry window waits with the keyboard in 考号.
    void logout_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("windows"); // opened before 注销
        // The windows are opened through ShowForm and not through the menu, so the rows can name
        // exam windows directly without the steps that normally lead there.
        QTest::newRow("student in an exam") << "-1"
                                            << "100120060001" << QStringList{"frmExamLog"};
        QTest::newRow("teacher grading")
            << "-2" << QStringLiteral("王老师") << QStringList{"frmStudentLog", "frm选择题"};
        QTest::newRow("administrator") << "1"
                                       << "" << QStringList{"frmUser", "frm学校", "frmAbout"};
        QTest::newRow("level 3") << "3"
                                 << "" << QStringList{"frm类型"};
    }
    void logout() {
        QFETCH(QString, role);
        QFETCH(QString, key);
        QFETCH(QStringList, windows);
        addPaper("P全", "全部");
        Form* main = mainAs(role, key);
        // mainAs does not set the account name. A value is put in for each role so that its
        // clearing can be seen.
        SignIn().accountName = QStringLiteral("admin");
        for (const QString& w : windows)
            QVERIFY2(ShowForm(w), qPrintable(w));
        QAction* logout = action("mnuLogout");
        QVERIFY(logout);
        QCOMPARE(logout->text(), QStringLiteral("注销"));
        logout->trigger();
        for (const QString& w : windows)
            QVERIFY2(!FindForm(w), qPrintable(w));
        QCOMPARE(SignIn().roleCode, QString());
        QCOMPARE(SignIn().signedInKey, QString());
        QCOMPARE(SignIn().accountName, QString());
        QVERIFY(!SignIn().loginFlag);
        // The main window must be hidden but not destroyed: the pointer taken before logging out
        // still has to be the registered frmMain.
        QVERIFY(!main->isVisible());
        QCOMPARE(FindForm("frmMain"), main); // kept, hidden, as at start-up
        Form* entry = FindForm("frmLogo");
        QVERIFY(entry && entry->isVisible());
        // Qt reports no focus widget while no window of the program is active, so the check on the
        // keyboard focus has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(entry));
        QCOMPARE(QApplication::focusWidget(), entry->findChild<QWidget*>("txtUserName"));
        QVERIFY(env->desk.messages.isEmpty());
        // Checked before the entry window is closed. Logging out by itself must not end the
        // program; closing the entry window afterwards must.
        QVERIFY(!env->desk.ended);
        // Nobody is shown as signed in, and the list is not the last person's.
        QCOMPARE(main->findChild<QLabel*>("lblUser")->text(), QString());
        // Closing the entry window now ends the program, as before any sign-in.
        entry->close();
        QVERIFY(env->desk.ended);
    }

    void statusLine_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("line");
        // The name shown comes from the signed-in key for teachers and students, and from the
        // account name for levels 1 to 3. The part in brackets follows from the role code.
        QTest::newRow("teacher") << "-2" << QStringLiteral("王老师") << ""
                                 << QStringLiteral("当前用户: 王老师 (教师)");
        QTest::newRow("student") << "-1"
                                 << "100120060001"
                                 << "" << QStringLiteral("当前用户: 100120060001 (学生)");
        QTest::newRow("level 1") << "1"
                                 << ""
                                 << "admin" << QStringLiteral("当前用户: admin (超级管理员)");
        QTest::newRow("level 2") << "2"
                                 << ""
                                 << "li" << QStringLiteral("当前用户: li (管理员)");
        QTest::newRow("level 3") << "3"
                                 << ""
                                 << "zhao" << QStringLiteral("当前用户: zhao (普通用户)");
    }
    void statusLine() {
        QFETCH(QString, role);
        QFETCH(QString, key);
        QFETCH(QString, account);
        QFETCH(QString, line);
        // Set before the window opens, so the label can use it on the first load; mainAs leaves it
        // as it is.
        SignIn().accountName = account;
        Form* main = mainAs(role, key);
        ActivateForm(main);
        auto* label = main->findChild<QLabel*>("lblUser");
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), line);
        // Measures the text in the label's own font, so a line that is correct but cut off at the
        // edge also fails.
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->width());
    }

    // ---- about window --------------------------------------------------

    void aboutTexts() {
        mainAs("1");
        action("mnuAbout")->trigger();
        Form* about = FindForm("frmAbout");
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("关于 ") + ShortTitle());
        QCOMPARE(about->findChild<QLabel*>("lblTitle")->text(), ShortTitle());
        QCOMPARE(about->findChild<QLabel*>("lblVersion")->text(), QStringLiteral("版本 1.0.0"));
        QVERIFY(about->findChild<QLabel*>("lblDescription")->text().startsWith("应用程序描述:"));
        // Splitting at the line breaks compares the text line by line and also fixes their number:
        // an extra break at the end would give a fifth, empty entry.
        QCOMPARE(
            about->findChild<QLabel*>("lblDisclaimer")->text().split('\n'),
            (QStringList{"警告: ...",
                         "系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作"
                         "导致的数据丢失等一切后果,作者概不负责!",
                         "系统将继续完善升级,根据用户需要达到最方便的使用功能!",
                         "系统的详细操作请查看 帮助演示"}));
        QCOMPARE(about->findChild<QPushButton*>("cmdOK")->text(), QStringLiteral("确定"));
        QCOMPARE(about->findChild<QPushButton*>("cmdSysInfo")->text(),
                 QStringLiteral("系统信息(&S)..."));
        QVERIFY(about->findChild<QWidget*>("Line1_0"));
        QVERIFY(about->findChild<QWidget*>("Line1_1"));
    }

    void aboutKeysClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void aboutKeysClose() {
        QFETCH(int, key);
        Form* about = ShowForm("frmAbout");
        QVERIFY(about);
        // Sends the key to the widget that has the focus inside the window, as a keyboard would,
        // and to the window itself if none has it. The closing must work from a focused button as
        // well.
        QTest::keyClick(about->focusWidget() ? about->focusWidget() : about, Qt::Key(key));
        // Accepts both ways of closing: the window may have left the registry or may just be
        // hidden.
        QVERIFY(!FindForm("frmAbout") || !FindForm("frmAbout")->isVisible());
    }

    void aboutSystemInformation_data() {
        QTest::addColumn<QString>("tool"); // put on PATH; empty for none
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("message");
        QTest::newRow("no tool") << "" << false << true;
        QTest::newRow("hardinfo") << "hardinfo" << true << false;
        QTest::newRow("kinfocenter") << "kinfocenter" << true << false;
        // The tool is found and tried, but the desk reports that it did not start. The user then
        // gets the same message as when there is no tool.
        QTest::newRow("tool fails to start") << "gnome-system-monitor" << false << true;
    }
    void aboutSystemInformation() {
        QFETCH(QString, tool);
        QFETCH(bool, starts);
        QFETCH(bool, message);
        // Holds the pretended tool and removes it when the test ends. In the row without a tool it
        // stays empty and so serves as a PATH with nothing on it.
        QTemporaryDir bin;
        if (!tool.isEmpty()) {
            QFile f(bin.path() + "/" + tool);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexit 0\n");
            f.close();
            // The execute permission is what makes the file count as a program when PATH is
            // searched.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray oldPath = qgetenv("PATH");
        // Replaces PATH instead of adding to it; otherwise a tool installed on the machine running
        // the tests could be found and the first row would fail.
        qputenv("PATH", bin.path().toLocal8Bit());
        env->desk.startProgramResult = starts;
        Form* about = ShowForm("frmAbout");
        about->findChild<QPushButton*>("cmdSysInfo")->click();
        // Put back right after the click and before the checks, because a failed check returns
        // from the function at once and would leave the later tests with the wrong PATH.
        qputenv("PATH", oldPath);
        // The program may be started by its full path, so the part after the last slash is
        // compared. value(0) gives an empty string if nothing was started, which then differs from
        // the tool's name.
        if (!tool.isEmpty())
            QCOMPARE(env->desk.startedPrograms.value(0).section('/', -1), tool);
        else
            QVERIFY(env->desk.startedPrograms.isEmpty());
        if (message) {
            QCOMPARE(env->desk.prompts(), QStringList{"此时系统信息不可用"});
            QCOMPARE(env->desk.messages.first().kind, MsgKind::Plain);
        } else {
            QVERIFY(env->desk.messages.isEmpty());
        }
        // The window has to stay open whether the tool started or not.
        QVERIFY(FindForm("frmAbout") && FindForm("frmAbout")->isVisible());
    }
};

// Builds a main function with a QApplication, which the windows need. The moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMain)
#include "tst_main.moc"
