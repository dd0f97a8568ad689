// The administrator accounts window: adding, the checks before it, deleting,
// passwords typed into the grid, and what a level-2 administrator may not do.

#include "app/forms.h"
#include "base/messages.h"
#include "base/password.h"
#include "base/signin.h"
#include "controls/usrtext.h"
#include "main/menus.h"
#include "main/register.h"
#include "signin/register.h"
#include "signin/signinservice.h"
#include "support/lineboxes.h"
#include "support/testenv.h"
#include "users/register.h"
#include "users/useraccounts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// Expected texts, compared whole with what the scripted desktop recorded. A change of wording or
// punctuation in the window has to be made here as well.
const QString kRequired = QStringLiteral("必填项,不允许为空!");
const QString kBadLevel = QStringLiteral("请选择合法的职位!");
const QString kNameTaken = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
const QString kMismatch = QStringLiteral("输入的密码二次不一致,请确认!");
const QString kLastSuper = QStringLiteral("不能删除唯一一个超级管理员!");
// Taken from the program's own constant, unlike the texts above, so this one follows a change of
// wording there.
const QString kNoPermissionText = QString::fromUtf8(kNoPermission);

// The name goes in without quotes or blanks around it: "clerk" gives 您确认要删除 用户:clerk的相关信息?
QString confirmText(const QString& name) {
    return QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?");
}

// processEvents() does not by itself carry out deleteLater(), so a closed window could live on
// into the next check. The null receiver makes this run the pending deletions of all objects.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a data-driven
// one, so no row sees another's accounts or windows. The starting point is one account, admin with
// password secret1 and level 1, and a session signed in with role "1". The helpers look widgets up
// by object name on each call instead of keeping pointers, because windows are closed and opened
// again within a test.
class TestUsers : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> env;

    // Writes the row directly, past the window and its checks, so a test can set up accounts
    // freely. The level goes into both userID and UserLevel, the same pairing addUserOfEachLevel
    // expects from the window; two accounts of one level therefore share a userID, and UserName is
    // what tells them apart.
    void addAccount(const QString& name, const QString& password, int level) {
        env->exec(QStringLiteral("Insert Into tblUser (userID, UserName, Password, UserLevel) "
                                 "Values (?, ?, ?, ?)"),
                  {level, name, HashPassword(password), level});
    }
    int accountCount() {
        return env->scalar(QStringLiteral("Select Count(*) From tblUser")).toInt();
    }
    // Gives the hash as stored, not the password. Without such an account the result is an invalid
    // QVariant, which reads as an empty string.
    QVariant storedPassword(const QString& name) {
        return env->scalar(QStringLiteral("Select Password From tblUser Where UserName=?"), {name});
    }

    // The role code a login through the administrator login window gives
    // (the entry window's 超级管理 opens it); empty when it is refused.
    QString loginRole(const QString& name, const QString& password) {
        RegisterSigninWindows();
        // Remembers how many messages there were, so that those the login adds can be taken off
        // again below.
        const int shown = env->desk.messages.size();
        // Cleared first, because a flag left true by an earlier login would make a refused one
        // look successful.
        SignIn().loginFlag = false;
        // The login works on the same global state as the test's own session, so the role is kept
        // here and put back at the end. Otherwise checking clerk's login could leave the rest of
        // the test running with role "3".
        const QString role = SignIn().roleCode;
        Form* login = ShowForm(QStringLiteral("frmLogin"));
        if (!login) return QStringLiteral("no window");
        login->findChild<UsrText*>(QStringLiteral("TxtUser"))->SetText(name);
        login->findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(password);
        login->findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
        // The role counts only together with the flag. After a refusal roleCode may still hold the
        // session's own "1", which would pass for a successful login.
        const QString result = SignIn().loginFlag ? SignIn().roleCode : QString();
        // Back as it was: no window left, no count of failures, no message.
        if (Form* still = FindForm(QStringLiteral("frmLogin"))) delete still;
        FlushDeletes();
        ResetFailedLoginAttemptsForTesting();
        SignIn().loginFlag = false;
        SignIn().roleCode = role;
        // Removes messages from the end until the old count is reached. With none before and one
        // refusal shown, that one goes, and a later check that prompts() is empty still speaks
        // about the accounts window alone.
        while (env->desk.messages.size() > shown)
            env->desk.messages.removeLast();
        return result;
    }

    // Gives null when the window is not shown or does not become active in time. Being active
    // matters because QApplication::focusWidget() is null without an active window, and the focus
    // and typing helpers build on it.
    Form* open() {
        Form* f = ShowForm(QStringLiteral("frmUser"));
        if (!f) return nullptr;
        f->activateWindow();
        if (!QTest::qWaitForWindowActive(f)) return nullptr;
        return f;
    }
    Form* form() { return FindForm(QStringLiteral("frmUser")); }
    // Null when the window is not open or has no such child of that type. The short accessors
    // below are used without a null check, so a test has to verify open() before it calls them.
    template <class T> T* child(const QString& name) {
        Form* f = form();
        return f ? f->findChild<T*>(name) : nullptr;
    }
    UsrText* nameBox() { return child<UsrText>(QStringLiteral("UsrUserName")); }
    // The index is part of the object name: pws(0) is txtPws1_0, the password, and pws(1) is
    // txtPws1_1, its repetition.
    QLineEdit* pws(int i) { return child<QLineEdit>(QStringLiteral("txtPws1_%1").arg(i)); }
    QComboBox* level() { return child<QComboBox>(QStringLiteral("ComUserLevel")); }
    QTableView* grid() { return child<QTableView>(QStringLiteral("dgUser")); }
    // QVERIFY2 returns from this helper only, so after a missing button the calling test still
    // runs on, already marked as failed. click() sends no mouse event and does not itself move the
    // focus to the button, so by itself it does not make a box lose the focus.
    void click(const QString& button) {
        auto* b = child<QPushButton>(button);
        QVERIFY2(b, qPrintable(button));
        b->click();
    }
    void fill(const QString& name, const QString& p0, const QString& p1, const QString& levelText) {
        nameBox()->SetText(name);
        pws(0)->setText(p0);
        pws(1)->setText(p1);
        // setEditText() changes the text without picking a list entry, so any text can be tried:
        // 管理员, which the list does not offer, as well as "root" or nothing.
        level()->setEditText(levelText);
    }
    // A control made of several widgets may pass the focus to an inner editor, so a focused
    // descendant counts as well as the control itself.
    bool focusIn(QWidget* control) {
        QWidget* f = QApplication::focusWidget();
        return f && (f == control || control->isAncestorOf(f));
    }
    // The grid row showing that user name; -1 when none does.
    int gridRow(const QString& name) {
        // The text has to match exactly, letter case included. Rows can shift when the accounts
        // are listed again, so ask anew after an addition or a deletion instead of keeping the
        // number.
        QAbstractItemModel* m = grid()->model();
        const int column = userNameColumn();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, column).data().toString() == name) return r;
        return -1;
    }
    // Finds the column by its header text, hidden columns included, so the tests do not depend on
    // the order of the model's columns. A caption that is not there gives -1, from which index()
    // makes an invalid cell.
    int columnOf(const QString& caption) {
        QAbstractItemModel* m = grid()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == caption) return c;
        return -1;
    }
    int userNameColumn() { return columnOf(QStringLiteral("用户名")); }
    int passwordColumn() { return columnOf(QStringLiteral("密码")); }
    // Moving the current cell to another row is also how a test leaves an edited row, and leaving
    // is what stores a password typed there.
    void selectRow(int row) {
        grid()->setCurrentIndex(grid()->model()->index(row, userNameColumn()));
    }
    // Types into a grid cell the way a person does: F2, the text, Enter.
    void typeIntoCell(int row, int column, const QString& text, bool enter = true) {
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(row, column));
        QTest::keyClick(grid(), Qt::Key_F2);
        // An opened editor takes the focus. Where the cell refuses editing the focus stays on a
        // widget that is no line edit, the cast below gives null and nothing is typed, so this
        // helper can also be used on cells that must stay unchanged.
        QWidget* editor = QApplication::focusWidget();
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // Selecting first makes the typed text replace whatever the editor holds.
            line->selectAll();
            QTest::keyClicks(line, text);
            // Without Enter the editor stays open with its text not yet handed to the model, the
            // state wanted by the row "window closed while typing".
            if (enter) QTest::keyClick(line, Qt::Key_Return);
        }
    }

private Q_SLOTS:
    void init() {
        // The sign-in state is global and outlives the environment, so it is set back before each
        // test. A test that needs another role sets it before it opens the window.
        SignIn() = SignInState{};
        SignIn().roleCode = QStringLiteral("1");
        // The database has to exist before addAccount() writes to it, and the window has to be
        // registered before ShowForm() can find it by name.
        env = std::make_unique<TestEnv>();
        RegisterUserWindows();
        addAccount(QStringLiteral("admin"), QStringLiteral("secret1"), 1);
    }
    void cleanup() {
        // Destroying the environment ends the windows and the database. The flush comes after it,
        // so that deletions requested on the way are done before the next test sets up its own.
        env.reset();
        FlushDeletes();
    }

    // ---- the account service ---------------------------------------------

    void levelCodes_data() {
        // 0 stands for "no legal level". The texts have to match exactly: a leading blank is not
        // trimmed, and the digit "1" is not read as a level although 1 is the code of 超级管理员.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("super administrator") << "超级管理员" << 1;
        QTest::newRow("administrator") << "管理员" << 2;
        QTest::newRow("ordinary user") << "普通用户" << 3;
        QTest::newRow("root") << "root" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("leading blank") << " 管理员" << 0;
        QTest::newRow("a digit") << "1" << 0;
    }
    void levelCodes() {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(LevelCode(text), code);
    }

    void onlySuperAdministratorsChangeAccounts_data() {
        // Roles are compared as text. The padded row pins this down: read as a number, " 1" would
        // be 1 and would be let through.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("may");
        QTest::newRow("level 1") << "1" << true;
        QTest::newRow("level 2") << "2" << false;
        QTest::newRow("level 3") << "3" << false;
        QTest::newRow("student") << "-1" << false;
        QTest::newRow("teacher") << "-2" << false;
        QTest::newRow("nobody") << "" << false;
        QTest::newRow("padded") << " 1" << false;
    }
    void onlySuperAdministratorsChangeAccounts() {
        QFETCH(QString, role);
        QFETCH(bool, may);
        QCOMPARE(MayChangeAccounts(role), may);
    }

    void nameTakenIgnoresLetterCaseOnly_data() {
        // Only letter case is folded. "admin " with a trailing blank is a different, free name,
        // and the row with quotes shows that a name is taken as plain text that matches no
        // account.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same") << "admin" << true;
        QTest::newRow("capitals") << "ADMIN" << true;
        QTest::newRow("mixed") << "aDmIn" << true;
        QTest::newRow("trailing blank") << "admin " << false;
        QTest::newRow("other name") << "admin2" << false;
        QTest::newRow("quote") << "admin' or '1'='1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void nameTakenIgnoresLetterCaseOnly() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        // Every row signs in with admin's real password, so the name alone decides both results.
        // If the two disagreed, a name could be accepted as new although the login already takes
        // it for an existing account.
        UserAccounts accounts;
        QCOMPARE(accounts.NameTaken(name), taken);
        // Exactly the names the login takes for that account.
        QCOMPARE(CheckAdministrator(name, QStringLiteral("secret1")).has_value(), taken);
    }

    // ---- the window -----------------------------------------------------

    void windowShowsEveryAccountWithEmptyPasswords() {
        addAccount(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        Form* f = open();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("系统用户设置"));
        QVERIFY(!(f->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes leave nothing to drag, so together with the two missing
        // buttons the window has one fixed size.
        QCOMPARE(f->minimumSize(), f->maximumSize());
        QCOMPARE(nameBox()->Text(), QString());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(pws(i)->echoMode(), QLineEdit::Password);
            QCOMPARE(pws(i)->property("Tag").toString(), QStringLiteral("1"));
        }
        QCOMPARE(nameBox()->property("Tag").toString(), QStringLiteral("1"));
        // The box has to stay editable: the list holds just two of the three legal levels, and 管理员
        // can only be typed.
        QVERIFY(level()->isEditable());
        QCOMPARE(level()->currentText(), QStringLiteral("普通用户"));
        QCOMPARE(level()->count(), 2);
        QCOMPARE(level()->itemText(1), QStringLiteral("超级管理员"));
        const QList<QPair<QString, QString>> buttons{
            {"IsBAddUser", "添加"}, {"IsBDel", "删除"}, {"IsBCancel", "取消"}};
        for (const auto& [name, caption] : buttons)
            QCOMPARE(child<QPushButton>(name)->text(), caption);
        const QString explanation = child<QLabel>(QStringLiteral("lblLabel1"))->text();
        QVERIFY(explanation.startsWith(QStringLiteral("简单说明:")));
        // Each sentence is looked for on its own, so line breaks and spacing between them may
        // change, but the blanks that align the colons within a line are part of the expected
        // text.
        for (const char* line : {"为保证数据的安全性,该系统采用三种用户级别来判定级别.",
                                 "超级管理员 : 添加删除用户,修改删除库中数据,查看数据!",
                                 "管理员     : 修改删除数据,查看数据!", "普通用户   : 查看数据!",
                                 "(由于系统功能不是很多所以没加入更多的权限设定)"})
            QVERIFY2(explanation.contains(QString::fromUtf8(line)), line);
        QStringList texts;
        // These labels are found by their text, so their object names do not matter here, and a
        // label may be renamed or moved without failing this check.
        for (QLabel* l : f->findChildren<QLabel*>())
            texts << l->text();
        for (const char* text :
             {"用户名:", "用户密码:", "在输入一次:", "用户级别:",
              "您可以直接修改表格中的密码来更改对应用户的密码!", "系统用户信息设置"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);

        // Three columns shown, the password one empty in every row.
        QStringList shown;
        // Hidden columns are left out, so the model may carry more than the user sees. The shown
        // ones are compared as a list, which also fixes their order in the model.
        for (int c = 0; c < grid()->model()->columnCount(); ++c)
            if (!grid()->isColumnHidden(c))
                shown << grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, (QStringList{"用户名", "密码", "用户级别"}));
        QCOMPARE(grid()->model()->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(grid()->model()->index(r, passwordColumn()).data().toString(), QString());
        // The grid shows the level as its stored code, 3, not as the text 普通用户 that the level box
        // uses.
        QCOMPARE(grid()->model()->index(gridRow("clerk"), columnOf("用户级别")).data().toString(),
                 QStringLiteral("3"));
    }

    // Down and Up move through the accounts from the start, without a click
    // first: the current cell is in a shown column, also after an addition
    // has listed the accounts again.
    void arrowKeysMoveFromTheStart() {
        // Together with admin this gives three rows, enough for the path 0, 1, 2 and back to 1
        // without touching either end by accident.
        addAccount(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        addAccount(QStringLiteral("boss"), QStringLiteral("pw"), 2);
        QVERIFY(open());
        QTableView* g = grid();
        g->setFocus();
        QVERIFY(g->currentIndex().isValid());
        QVERIFY(!g->isColumnHidden(g->currentIndex().column()));
        QCOMPARE(g->currentIndex().row(), 0);
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(g->currentIndex().row(), 1);
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(g->currentIndex().row(), 2);
        QTest::keyClick(g, Qt::Key_Up);
        QCOMPARE(g->currentIndex().row(), 1);
        fill("newbie", "pa55", "pa55", QStringLiteral("普通用户"));
        click("IsBAddUser");
        QCOMPARE(env->desk.prompts(), QStringList());
        QVERIFY(gridRow("newbie") >= 0);
        QVERIFY(g->currentIndex().isValid());
        QVERIFY(!g->isColumnHidden(g->currentIndex().column()));
        // The row that is current after the new listing is not prescribed, so the key is chosen to
        // have somewhere to go: Down from row 0, Up from any other. With four accounts either one
        // must change the row.
        const int row = g->currentIndex().row();
        g->setFocus();
        QTest::keyClick(g, row == 0 ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(g->currentIndex().row() != row);
    }

    // The main window's 管理员设置 opens this window for levels 1 and 2.
    void mainWindowOpensIt_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("opens");
        QTest::newRow("super administrator") << "1" << true;
        QTest::newRow("administrator") << "2" << true;
        QTest::newRow("ordinary user") << "3" << false;
    }
    void mainWindowOpensIt() {
        QFETCH(QString, role);
        QFETCH(bool, opens);
        // The role is set before the main window is shown, so the window finds it in place both
        // while it opens and when the menu entry is triggered.
        SignIn().roleCode = role;
        RegisterMainWindows();
        Form* main = ShowForm(QStringLiteral("frmMain"));
        QVERIFY(main);
        auto* item = main->findChild<QAction*>(QStringLiteral("mnuAdmin"));
        QVERIFY(item);
        item->trigger();
        // A window that was not created and one that exists but is hidden both count as not
        // opened. The refused role must also see the permission message as its single prompt.
        QCOMPARE(form() != nullptr && form()->isVisible(), opens);
        if (opens)
            QCOMPARE(grid()->model()->rowCount(), 1);
        else
            QCOMPARE(env->desk.prompts(), QStringList{kNoPermissionText});
    }

    // Where the font needs more than the design, the control grows, and the
    // window still holds every control.
    void nothingClipped_data() {
        QTest::addColumn<int>("pointSize"); // 0: the default font
        QTest::newRow("default font") << 0;
        QTest::newRow("large font") << 20;
    }
    void nothingClipped() {
        QFETCH(int, pointSize);
        const QFont saved = QApplication::font();
        // A failing QVERIFY returns from the function at once, so the font is put back by a guard.
        // Otherwise the large font would stay on for all the tests after this one.
        const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
        if (pointSize > 0) {
            QFont big = saved;
            // The font has to be in place before open(), since the window is measured as it comes
            // up.
            big.setPointSize(pointSize);
            QApplication::setFont(big);
        }
        Form* f = open();
        QVERIFY(f);
        auto* frame = child<QWidget>(QStringLiteral("Frame1"));
        // Inside the window, or inside what scrolls when the screen is too small.
        QVERIFY(frame->parentWidget()->rect().contains(frame->geometry()));
        // children() also lists objects that are no widgets, such as layouts, and hidden widgets
        // take up no visible room; both are skipped.
        for (QObject* o : frame->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isHidden()) continue;
            QVERIFY2(frame->rect().contains(w->geometry()), qPrintable(w->objectName()));
            // The grid can scroll its contents, so its size hint is no lower limit. It still has
            // to lie inside the frame, which was checked just before.
            if (w == grid()) continue;
            QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(w->objectName()));
            if (auto* label = qobject_cast<QLabel*>(w))
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            // Strictly wider than the text, because the button's border needs some room as well.
            if (auto* button = qobject_cast<QPushButton*>(w))
                QVERIFY2(button->width() > button->fontMetrics().horizontalAdvance(button->text()),
                         qPrintable(button->text()));
        }
        // Neither siblings overlap.
        const QList<QWidget*> controls = frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Each pair is met in both orders, which costs little and gives the same answer. Controls
        // that merely touch pass, since intersects() needs a shared pixel.
        for (QWidget* a : controls)
            for (QWidget* b : controls)
                if (a != b && !a->isHidden() && !b->isHidden())
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " / " + b->objectName()));
        // With the large font the window may need more room than the screen has, so the fit is
        // asked for the default font only.
        if (pointSize == 0) QVERIFY(f->screen()->availableGeometry().contains(f->geometry()));
    }

    void enterMovesOnAndPasswordBoxSelectsItsText_data() {
        // The rows put together form one path: user name, password, repetition, level, 添加. A
        // control added between them needs a row of its own and a changed target in the row before
        // it.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("first password") << "txtPws1_0"
                                        << "txtPws1_1";
        QTest::newRow("second password") << "txtPws1_1"
                                         << "ComUserLevel";
        QTest::newRow("level") << "ComUserLevel"
                               << "IsBAddUser";
        QTest::newRow("user name") << "UsrUserName"
                                   << "txtPws1_0";
    }
    void enterMovesOnAndPasswordBoxSelectsItsText() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QVERIFY(open());
        // Both boxes get text, because selection on arrival can only be seen in a box that is not
        // empty.
        pws(0)->setText(QStringLiteral("abc"));
        pws(1)->setText(QStringLiteral("abc"));
        auto* source = child<QWidget>(from);
        source->setFocus();
        QVERIFY(focusIn(source));
        // The key goes to whatever widget really has the focus, which for a control with an inner
        // editor need not be the control itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The focus may move only after the key event has been handled, so this keeps trying for a
        // while instead of looking once.
        QTRY_VERIFY(focusIn(child<QWidget>(to)));
        if (auto* box = qobject_cast<QLineEdit*>(child<QWidget>(to)); box && !box->text().isEmpty())
            QCOMPARE(box->selectedText(), box->text());
        // The name box is empty in all rows, so this also shows that leaving it empty brings no
        // message at that moment; that check waits for 添加.
        QVERIFY(env->desk.messages.isEmpty());
    }

    // ---- adding ---------------------------------------------------------

    void addUserOfEachLevel_data() {
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<int>("code");
        QTest::newRow("super administrator picked") << "超级管理员" << 1;
        QTest::newRow("administrator typed") << "管理员" << 2;
        QTest::newRow("ordinary user") << "普通用户" << 3;
    }
    void addUserOfEachLevel() {
        QFETCH(QString, levelText);
        QFETCH(int, code);
        QVERIFY(open());
        fill("newbie", "pa55", "pa55", levelText);
        click("IsBAddUser");
        QCOMPARE(env->desk.prompts(), QStringList());
        // Read past the window, straight from the table: exactly one row, with the level's code in
        // both number columns.
        const auto rows = env->rows(QStringLiteral(
            "Select userID, UserLevel, Password From tblUser Where UserName='newbie'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), code);
        QCOMPARE(rows[0][1].toInt(), code);
        const QString stored = rows[0][2].toString();
        // Two separate checks: the stored text has the form of a hash, and the typed password does
        // not appear anywhere in it.
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(!stored.contains(QStringLiteral("pa55")));
        // The boxes are emptied, the new account is listed and signs in at once.
        QCOMPARE(nameBox()->Text(), QString());
        QCOMPARE(pws(0)->text(), QString());
        QCOMPARE(pws(1)->text(), QString());
        QVERIFY(gridRow("newbie") >= 0);
        // The role after the login is the level's code as text, so 管理员 has to come back as "2".
        // The second login, with a wrong password, shows that the first did not pass merely
        // because the name exists.
        QCOMPARE(loginRole("newbie", "pa55"), QString::number(code));
        QCOMPARE(loginRole("newbie", "wrong"), QString());
    }

    // Every refusal of 添加 shows one message, keeps what was typed, moves the
    // focus as stated and adds nothing.
    void addRefused_data() {
        // Several rows hold more than one mistake, and the expected message shows which check
        // comes first: differing passwords, then empty required boxes, then the level. Changing
        // the order of the checks in the window changes these results.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("p0");
        QTest::addColumn<QString>("p1");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("level root") << "newbie"
                                    << "pw"
                                    << "pw"
                                    << "root" << kBadLevel << "ComUserLevel";
        QTest::newRow("level with a blank") << "newbie"
                                            << "pw"
                                            << "pw"
                                            << "管理员 " << kBadLevel << "ComUserLevel";
        QTest::newRow("name exists") << "admin"
                                     << "pw"
                                     << "pw"
                                     << "普通用户" << kNameTaken << "UsrUserName";
        QTest::newRow("name exists in other case") << "Admin"
                                                   << "pw"
                                                   << "pw"
                                                   << "普通用户" << kNameTaken << "UsrUserName";
        QTest::newRow("name exists in capitals") << "ADMIN"
                                                 << "pw"
                                                 << "pw"
                                                 << "管理员" << kNameTaken << "UsrUserName";
        // Differing passwords stop before the empty name, the bad level and the taken name.
        QTest::newRow("passwords differ first") << "admin"
                                                << "pw1"
                                                << "pw2"
                                                << "root" << kMismatch << "txtPws1_0";
        // An empty box against "x" counts as a difference, so this message wins although the name
        // and the level are empty too.
        QTest::newRow("passwords differ, nothing else") << ""
                                                        << ""
                                                        << "x"
                                                        << "" << kMismatch << "txtPws1_0";
        // Two empty passwords are equal, so the mismatch check passes and the required check
        // answers. The focus goes to the second password box, not to the name, although both are
        // empty.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "" << kRequired << "txtPws1_1";
        // The level "root" is wrong here as well, but the empty name is reported first.
        QTest::newRow("name empty") << ""
                                    << "pw"
                                    << "pw"
                                    << "root" << kRequired << "UsrUserName";
        QTest::newRow("passwords empty") << "newbie"
                                         << ""
                                         << ""
                                         << "普通用户" << kRequired << "txtPws1_1";
        // Two blanks are not trimmed to nothing, so the required check lets them pass and the row
        // gets as far as the level.
        QTest::newRow("spaces are a name") << "  "
                                           << "pw"
                                           << "pw"
                                           << "root" << kBadLevel << "ComUserLevel";
    }
    void addRefused() {
        QFETCH(QString, name);
        QFETCH(QString, p0);
        QFETCH(QString, p1);
        QFETCH(QString, levelText);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QVERIFY(open());
        fill(name, p0, p1, levelText);
        click("IsBAddUser");
        // The whole list is compared, so one message is the exact number. Setting the focus on the
        // faulty box must not start a second check that adds another.
        QCOMPARE(env->desk.prompts(), QStringList{message});
        QCOMPARE(env->desk.messages.first().kind, MsgKind::Information);
        QCOMPARE(env->desk.messages.first().caption, MessageCaption());
        QVERIFY2(focusIn(child<QWidget>(focus)),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("none")));
        // 1 is the admin account from init(). Table and grid are counted separately, since either
        // could have gained a row without the other.
        QCOMPARE(accountCount(), 1);
        QCOMPARE(grid()->model()->rowCount(), 1);
        QCOMPARE(nameBox()->Text(), name);
        QCOMPARE(pws(0)->text(), p0);
        QCOMPARE(pws(1)->text(), p1);
        QCOMPARE(level()->currentText(), levelText);
    }

    // Leaving the level box or the name box runs its check there and then.
    void leavingABoxChecksIt_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::newRow("level root") << "ComUserLevel"
                                    << "root" << kBadLevel;
        // A level that is not in the list but is legal when typed brings no message and lets the
        // focus go.
        QTest::newRow("level typed 管理员") << "ComUserLevel"
                                            << "管理员"
                                            << "";
        QTest::newRow("name taken, other case") << "UsrUserName"
                                                << "ADMIN" << kNameTaken;
        QTest::newRow("name free") << "UsrUserName"
                                   << "admin2"
                                   << "";
    }
    void leavingABoxChecksIt() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QVERIFY(open());
        if (box == QLatin1String("ComUserLevel"))
            level()->setEditText(text);
        else
            nameBox()->SetText(text);
        auto* control = child<QWidget>(box);
        // The box must really hold the focus first; otherwise moving on to the next one would not
        // be leaving it.
        control->setFocus();
        QVERIFY(focusIn(control));
        pws(1)->setFocus(Qt::TabFocusReason);
        // The check and the return of the focus may run from posted events, so these are handled
        // before looking. After a refusal the focus is back in the box that was left; otherwise it
        // stays in the second password box.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        if (message.isEmpty()) {
            QCOMPARE(env->desk.prompts(), QStringList());
            QVERIFY(focusIn(pws(1)));
        } else {
            QCOMPARE(env->desk.prompts(), QStringList{message});
            QVERIFY(focusIn(control));
        }
    }

    // ---- deleting -------------------------------------------------------

    void deleteAccount_data() {
        QTest::addColumn<QStringList>("accounts"); // "name|level", besides admin (level 1)
        QTest::addColumn<QString>("victim");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("only super administrator")
            << QStringList{"clerk|3"} << "admin" << Answer::Ok << QStringList{kLastSuper} << false;
        // Accounts of level 2 do not count as super administrators, so with two of them beside
        // admin the deletion is still refused, and without a question.
        QTest::newRow("only super administrator, other accounts of level 2")
            << QStringList{"boss|2", "vice|2"} << "admin" << Answer::Ok << QStringList{kLastSuper}
            << false;
        // Any one of two level-1 accounts may go, even admin, with whose level the session is
        // signed in. What is kept is that at least one remains.
        QTest::newRow("two super administrators, the first")
            << QStringList{"root2|1"} << "admin" << Answer::Ok << QStringList{confirmText("admin")}
            << true;
        QTest::newRow("two super administrators, the second")
            << QStringList{"root2|1"} << "root2" << Answer::Ok << QStringList{confirmText("root2")}
            << true;
        QTest::newRow("ordinary user") << QStringList{"clerk|3"} << "clerk" << Answer::Ok
                                       << QStringList{confirmText("clerk")} << true;
        // Cancel has to be queued, because the scripted desktop answers such a box with Ok when
        // nothing is waiting.
        QTest::newRow("cancel") << QStringList{"root2|1"} << "root2" << Answer::Cancel
                                << QStringList{confirmText("root2")} << false;
    }
    void deleteAccount() {
        QFETCH(QStringList, accounts);
        QFETCH(QString, victim);
        QFETCH(Answer, answer);
        QFETCH(QStringList, prompts);
        QFETCH(bool, deleted);
        // "clerk|3" is split at the bar into the name "clerk" and the level 3.
        for (const QString& a : accounts)
            addAccount(a.section('|', 0, 0), QStringLiteral("pw"), a.section('|', 1).toInt());
        QVERIFY(open());
        const int before = accountCount();
        selectRow(gridRow(victim));
        // Queued for all rows, before the click, because the box asks for its answer while click()
        // is still running. Where the deletion is refused, the message box about the last super
        // administrator is the one that takes it.
        env->desk.queueAnswer(answer);
        click("IsBDel");
        QCOMPARE(env->desk.prompts(), prompts);
        // The deletion question must offer a way out, so it has to be of the OkCancel kind. The
        // refusal is a plain notice and is left out of this check.
        if (prompts.first() != kLastSuper)
            QCOMPARE(env->desk.messages.first().kind, MsgKind::OkCancel);
        const int remaining =
            env->scalar(QStringLiteral("Select Count(*) From tblUser Where UserName=?"), {victim})
                .toInt();
        QCOMPARE(remaining, deleted ? 0 : 1);
        QCOMPARE(accountCount(), before - (deleted ? 1 : 0));
        QCOMPARE(gridRow(victim) >= 0, !deleted);
        // The grid must agree with the table after a deletion and also after a refusal or a
        // cancel.
        QCOMPARE(grid()->model()->rowCount(), accountCount());
        QVERIFY(!env->desk.ended);
    }

    void deleteWithNoCurrentRowDoesNothing() {
        // Emptied before the window opens, so the grid comes up with no rows and no current cell.
        // 删除 must then return before it asks anything.
        env->exec(QStringLiteral("Delete From tblUser"));
        QVERIFY(open());
        QCOMPARE(grid()->model()->rowCount(), 0);
        click("IsBDel");
        QCOMPARE(env->desk.prompts(), QStringList());
        QVERIFY(!env->desk.ended);
        QVERIFY(form());
    }

    // ---- the grid -------------------------------------------------------

    void passwordTypedIntoGridSignsIn_data() {
        // Three ways to finish an entry: going to another row, closing after Enter, and closing
        // while the editor is still open. In the last case the text has not reached the model yet
        // when 取消 is clicked, and it must be stored all the same.
        QTest::addColumn<bool>("leaveByClosing");
        QTest::addColumn<bool>("enter");
        QTest::newRow("row left for another") << false << true;
        QTest::newRow("window closed on the row") << true << true;
        QTest::newRow("window closed while typing") << true << false;
    }
    void passwordTypedIntoGridSignsIn() {
        QFETCH(bool, leaveByClosing);
        QFETCH(bool, enter);
        addAccount(QStringLiteral("clerk"), QStringLiteral("old-pw"), 3);
        QVERIFY(open());
        const int row = gridRow("clerk");
        typeIntoCell(row, passwordColumn(), QStringLiteral("new-pw"), enter);
        // Still shown empty, and stored only once the row is left.
        QCOMPARE(grid()->model()->index(row, passwordColumn()).data().toString(), QString());
        if (leaveByClosing)
            click("IsBCancel");
        else
            selectRow(gridRow("admin"));
        // Storing happens on leaving, so the table is read only now. The new value must be a hash
        // too, not the text from the cell.
        QVERIFY(IsPasswordHash(storedPassword("clerk").toString()));
        QCOMPARE(loginRole("clerk", "new-pw"), QStringLiteral("3"));
        // The old password must stop working, which shows that the stored value was replaced. The
        // login as admin after it shows that the other row was not touched.
        QCOMPARE(loginRole("clerk", "old-pw"), QString());
        QCOMPARE(loginRole("admin", "secret1"), QStringLiteral("1"));
        QCOMPARE(env->desk.prompts(), QStringList());
    }

    void passwordEditorIsMaskedAndEmptyChangesNothing() {
        QVERIFY(open());
        const QString before = storedPassword("admin").toString();
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(0, passwordColumn()));
        QTest::keyClick(grid(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->text(), QString());
        QTest::keyClick(editor, Qt::Key_Return);
        click("IsBCancel");
        // The stored text itself is compared, so an empty entry confirmed with Enter must leave
        // the hash exactly as it was and not replace it with the hash of an empty password.
        QCOMPARE(storedPassword("admin").toString(), before);
    }

    // Passwords show as "*" in the boxes and in the grid's cell, like the
    // login's, and no box cuts a long text.
    void passwordsShowStarsAndBoxesKeepLongText() {
        Form* f = open();
        QVERIFY(f);
        qorvel::test::CheckBoxesKeepLongText(f);
        for (int i : {0, 1}) {
            pws(i)->setFocus();
            QTest::keyClicks(pws(i), QStringLiteral("abc"));
            // displayText() is what the box draws, while text() would give back "abc" itself. The
            // mask has to be the star and not the style's own character.
            QCOMPARE(pws(i)->displayText(), QStringLiteral("***"));
        }
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(0, passwordColumn()));
        QTest::keyClick(grid(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("ab"));
        QCOMPARE(editor->displayText(), QStringLiteral("**"));
        // Escape drops the entry, so closing the window afterwards has no "ab" to store as admin's
        // password.
        QTest::keyClick(editor, Qt::Key_Escape);
        click("IsBCancel");
    }

    void nameAndLevelCannotBeEditedInGrid_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("column");
        QTest::newRow("user name") << "用户名"
                                   << "UserName";
        QTest::newRow("level") << "用户级别"
                               << "UserLevel";
    }
    void nameAndLevelCannotBeEditedInGrid() {
        QFETCH(QString, caption);
        QFETCH(QString, column);
        addAccount(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        QVERIFY(open());
        const int row = gridRow("clerk");
        const QModelIndex cell = grid()->model()->index(row, columnOf(caption));
        const QString shown = cell.data().toString();
        // Editing is barred at three levels: the cell's flags, a direct setData() on the model,
        // and typing in the view, where F2 should open no editor.
        QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
        QVERIFY(!grid()->model()->setData(cell, QStringLiteral("1"), Qt::EditRole));
        typeIntoCell(row, columnOf(caption), QStringLiteral("1"));
        selectRow(gridRow("admin"));
        click("IsBCancel");
        // The row is found by rowid, not by name, because the name is one of the columns under
        // test. Clerk is 2, as the second row inserted after admin. The column name is put into
        // the text because a parameter can stand for a value only.
        QCOMPARE(env->scalar(QStringLiteral("Select [%1] From tblUser Where rowid=2").arg(column))
                     .toString(),
                 shown);
        QCOMPARE(accountCount(), 2);
        // Signing in with the old name and password, at level 3, shows that the account as a whole
        // still works.
        QCOMPARE(CheckAdministrator("clerk", "pw"), std::optional<QString>("3"));
    }

    // ---- a level-2 administrator sees the list and changes nothing -------

    void levelTwoIsRefused_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("add") << "add";
        QTest::newRow("delete") << "delete";
        QTest::newRow("password in grid") << "grid";
    }
    void levelTwoIsRefused() {
        QFETCH(QString, action);
        // Set before the window opens and before anything is tried. The values used below are
        // otherwise acceptable, so the role is the one reason left for a refusal.
        SignIn().roleCode = QStringLiteral("2");
        addAccount(QStringLiteral("boss"), QStringLiteral("pw"), 2);
        QVERIFY(open());
        QCOMPARE(grid()->model()->rowCount(), 2);
        // A copy of the whole table, so that the comparison at the end notices any changed column,
        // not just the one the action aims at.
        const QList<QVariantList> before = env->rows(QStringLiteral("Select * From tblUser"));
        if (action == QLatin1String("add")) {
            fill("takeover", "pw", "pw", "超级管理员");
            click("IsBAddUser");
        } else if (action == QLatin1String("delete")) {
            selectRow(gridRow("boss"));
            click("IsBDel");
        } else {
            typeIntoCell(gridRow("admin"), passwordColumn(), QStringLiteral("mine-now"));
            // Besides typing in the view, the model is asked directly, so the refusal must not
            // depend on the view withholding an editor.
            QVERIFY(!grid()->model()->setData(
                grid()->model()->index(gridRow("admin"), passwordColumn()), "mine-now",
                Qt::EditRole));
            selectRow(gridRow("boss"));
        }
        click("IsBCancel");
        // Exactly one message for each action, also for the grid, where the change is tried twice
        // and the row is then left.
        QCOMPARE(env->desk.prompts(), QStringList{kNoPermissionText});
        QCOMPARE(env->rows(QStringLiteral("Select * From tblUser")), before);
        QCOMPARE(CheckAdministrator("admin", "mine-now"), std::nullopt);
    }

    // ---- database errors while storing -----------------------------------

    void refusedStoreKeepsWindowAndValues_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("add") << "add"
                             << "INSERT";
        QTest::newRow("delete") << "delete"
                                << "DELETE";
        QTest::newRow("password in grid") << "grid"
                                          << "UPDATE";
    }
    void refusedStoreKeepsWindowAndValues() {
        QFETCH(QString, action);
        QFETCH(QString, trigger);
        addAccount(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        QVERIFY(open());
        // The trigger makes the database refuse one kind of statement with a known text. It is
        // created after open(), so the window has already listed its accounts, and after
        // addAccount(), which the INSERT variant would stop.
        env->exec(QStringLiteral("Create Trigger refuse Before %1 On tblUser Begin "
                                 "Select RAISE(ABORT, '账户表只读'); End")
                      .arg(trigger));
        const QList<QVariantList> before = env->rows(QStringLiteral("Select * From tblUser"));
        if (action == QLatin1String("add")) {
            fill("newbie", "pw", "pw", "管理员");
            click("IsBAddUser");
        } else if (action == QLatin1String("delete")) {
            selectRow(gridRow("clerk"));
            // No answer is queued, so the question is answered with Ok by default and the deletion
            // gets as far as the trigger.
            click("IsBDel");
        } else {
            typeIntoCell(gridRow("clerk"), passwordColumn(), QStringLiteral("new-pw"));
            selectRow(gridRow("admin"));
        }
        // The error is looked for by its kind, not by its place, because a deletion shows its
        // OkCancel question first.
        const auto plain = std::find_if(env->desk.messages.cbegin(), env->desk.messages.cend(),
                                        [](const auto& m) { return m.kind == MsgKind::Plain; });
        QVERIFY(plain != env->desk.messages.cend());
        // The user must see the database's own reason within the message, so the trigger's text is
        // searched for instead of comparing the whole prompt.
        QVERIFY2(plain->prompt.contains(QStringLiteral("账户表只读")),
                 qPrintable(env->desk.prompts().join('|')));
        QCOMPARE(plain->caption, ShortTitle());
        QVERIFY(form() && form()->isVisible());
        QCOMPARE(env->rows(QStringLiteral("Select * From tblUser")), before);
        QCOMPARE(grid()->model()->rowCount(), 2);
        if (action == QLatin1String("add")) {
            QCOMPARE(nameBox()->Text(), QStringLiteral("newbie"));
            QCOMPARE(pws(0)->text(), QStringLiteral("pw"));
            QCOMPARE(pws(1)->text(), QStringLiteral("pw"));
            QCOMPARE(level()->currentText(), QStringLiteral("管理员"));
            // Once the database takes it again, the same values go in.
            env->exec(QStringLiteral("Drop Trigger refuse"));
            // Drops the error recorded above, so that the list of prompts after the second click
            // belongs to that click alone.
            env->desk.clearRecords();
            click("IsBAddUser");
            QCOMPARE(env->desk.prompts(), QStringList());
            QCOMPARE(CheckAdministrator("newbie", "pw"), std::optional<QString>("2"));
        }
        QVERIFY(!env->desk.ended);
    }

    // ---- closing --------------------------------------------------------

    void cancelDiscardsWindow() {
        QVERIFY(open());
        // QPointer turns null when its object is destroyed, which shows that the window is really
        // gone and not just hidden.
        QPointer<Form> first = form();
        // These values would be refused if anything checked them: the passwords differ and "root"
        // is no level. The focus is then put in the level box, so that closing takes it away from
        // there.
        fill("half", "typed", "", "root");
        level()->setFocus();
        click("IsBCancel");
        // Events first, then the deferred deletions, which processEvents() may leave waiting.
        QCoreApplication::processEvents();
        FlushDeletes();
        QVERIFY(!first);
        QVERIFY(!form());
        // Leaving the level box on the way out checked nothing.
        QCOMPARE(env->desk.prompts(), QStringList());
        // The second window must start from its defaults, so nothing typed into the first may be
        // kept outside it.
        QVERIFY(open());
        QCOMPARE(nameBox()->Text(), QString());
        QCOMPARE(pws(0)->text(), QString());
        QCOMPARE(level()->currentText(), QStringLiteral("普通用户"));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included below
// because a class with Q_OBJECT declared in a source file has its generated code compiled together
// with that file.
QTEST_MAIN(TestUsers)
#include "tst_users.moc"
