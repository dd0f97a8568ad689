// Manual composition: the name check, the kind steps, the filters and the
// moments at which chosen questions are written.

#include "fixture.h"
#include "support/lineboxes.h"

#include "base/messages.h"
#include "papers/compose/frmhand.h"
#include "papers/compose/register_compose.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString XZ = QStringLiteral("选择题");
const QString TK = QStringLiteral("填空题");
const QString kEmptyName = QStringLiteral("试卷名称为空,请先输入试卷名称!");
const QString kUsed = QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!");
// The radio buttons are numbered in reverse of the rows in frmExam: Opt_0 is 计算题 and Opt_4 is 选择题.
constexpr int kOptXZ = 4;
constexpr int kOptTK = 3;

} // namespace

// Works frmHand with the clicks, keys and focus events a person would cause and compares the rows
// of 试卷 after each step. Most tests follow one path: enterName, clickKind to fill the list,
// clickItem to choose, then another kind step, a filter change or a button that writes the choice.
// The list must have been clicked for a choice to be written, as keyboardChoiceWritesNothing
// shows.
class TestFrmHand : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Turns null by itself when the window is deleted, which finishSavesAndRefreshes checks.
    QPointer<frmHand> w;

    QLineEdit* text1() const { return w->findChild<QLineEdit*>(QStringLiteral("Text1")); }
    QTreeWidget* lvw() const { return w->findChild<QTreeWidget*>(QStringLiteral("lvw")); }
    QComboBox* combo(const char* name) const {
        return w->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    QRadioButton* opt(int i) const {
        return w->findChild<QRadioButton*>(QStringLiteral("Opt_%1").arg(i));
    }

    // Types a name and leaves the box, as a click elsewhere would.
    void enterName(const QString& name) {
        QTest::keyClicks(text1(), name);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(text1(), &out);
    }
    // Clicks near the left edge, where the indicator is, since a radio button wider than its text
    // need not react in the middle.
    void clickKind(int i) {
        QTest::mouseClick(opt(i), Qt::LeftButton, Qt::NoModifier, QPoint(6, opt(i)->height() / 2));
    }
    // The row is a position in the list, not a question id: with the starting filters row 4 is
    // question 6. The rectangle is in viewport coordinates, so the click goes to the viewport and
    // not to the tree itself.
    void clickItem(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTreeWidgetItem* item = lvw()->topLevelItem(row);
        QVERIFY(item);
        QTest::mouseClick(lvw()->viewport(), Qt::LeftButton, mods,
                          lvw()->visualItemRect(item).center());
    }
    // The question ids the list shows, in order.
    QList<int> listed() const {
        QList<int> ids;
        // Each item keeps a string of one leading character and the question id under UserRole;
        // mid(1) cuts that character off before the conversion.
        for (int i = 0; i < lvw()->topLevelItemCount(); ++i)
            ids.append(lvw()->topLevelItem(i)->data(0, Qt::UserRole).toString().mid(1).toInt());
        return ids;
    }
    QList<QVariantList> rows(const QString& paper = QStringLiteral("H")) {
        return PaperRows(*env, paper);
    }
    // The row this window is expected to write: its questions go in with 5 points each.
    static QVariantList row(const QString& kind, int id, const QString& category) {
        return {kind, id, 5, category};
    }
    // Types text key by key, as an input method hands it over.
    static void typeText(QWidget* target, const QString& text) {
        for (const QChar c : text) {
            // The character travels as the event's text and the key code stays unknown, which also
            // suits characters that have no key of their own.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &release);
        }
    }
    // Makes a combo box show another item as a pick from its list does.
    static void pick(QComboBox* c, const QString& text) {
        const int i = c->findText(text);
        QVERIFY(i >= 0);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it
        // is emitted by hand. The index is set first so that a slot already finds the new text.
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
    }

private Q_SLOTS:
    void initTestCase() {
        RegisterFakeMain();
        RegisterComposeWindows();
    }
    void init() {
        env = std::make_unique<TestEnv>();
        FakeMain::refreshes = 0;
        AddCategories(*env, {QStringLiteral("数学"), QStringLiteral("语文")});
        // 选择题 gets 1 to 4 (数学) and 6 (语文) at the default difficulty 一般, and 5 (数学) and 7 (语文) as
        // 困难. The starting filters 全部 and 一般 therefore list 1, 2, 3, 4, 6, the order behind the
        // row numbers in the tests.
        AddQuestions(*env, XZ, {1, 2, 3, 4}, QStringLiteral("数学"));
        AddQuestion(*env, XZ, 5, QStringLiteral("数学"), QStringLiteral("困难"));
        AddQuestion(*env, XZ, 6, QStringLiteral("语文"));
        AddQuestion(*env, XZ, 7, QStringLiteral("语文"), QStringLiteral("困难"));
        AddQuestions(*env, TK, {11, 12}, QStringLiteral("数学"));
        w = qobject_cast<frmHand*>(ShowForm(QStringLiteral("frmHand")));
        QVERIFY(w);
    }
    void cleanup() {
        // Only lets go of the pointer; it does not delete the window.
        w.clear();
        env.reset();
    }

    void layout() {
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("手动输入")));
        QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
        const QStringList captions{QStringLiteral("计算题"), QStringLiteral("简答题"),
                                   QStringLiteral("设计题"), QStringLiteral("填空题"),
                                   QStringLiteral("选择题")};
        // Captions are listed by button number, and no kind is chosen at the start, which is why
        // the list is still empty below.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(opt(i)->text(), captions[i]);
            QVERIFY(!opt(i)->isChecked());
        }
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command1"))->text(),
                 QStringLiteral("完成"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command2"))->text(),
                 QStringLiteral("重新输入"));
        QCOMPARE(combo("comSection")->count(), 3);
        QCOMPARE(combo("comSection")->currentText(), QStringLiteral("全部"));
        QCOMPARE(combo("Combo2")->currentText(), QStringLiteral("一般"));
        QCOMPARE(combo("Combo2")->count(), 3);
        QCOMPARE(lvw()->headerItem()->text(0), QStringLiteral("考题题目"));
        QCOMPARE(lvw()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(lvw()->topLevelItemCount(), 0);
        QVERIFY(text1()->isEnabled());
        CheckBoxesKeepLongText(w);
    }

    void nameCheck_data() {
        QTest::addColumn<bool>("used");
        QTest::newRow("new name") << false;
        QTest::newRow("name in use") << true;
    }
    void nameCheck() {
        QFETCH(bool, used);
        if (used)
            env->exec(
                QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                               "Values ('H', ?, 3, 5, '全部')"),
                {XZ});
        enterName(QStringLiteral("H"));
        // A free name locks the box once it is accepted. A name in use brings up the message and
        // leaves the box open, yet the window goes on working with it.
        QCOMPARE(text1()->isEnabled(), used);
        QCOMPARE(env->desk.prompts(), used ? QStringList{kUsed} : QStringList{});
        // Questions chosen afterwards go under the name either way.
        clickKind(kOptXZ);
        clickItem(0);
        clickKind(kOptTK);
        // With the name in use the paper already holds question 3, so the newly chosen question 1
        // makes two rows and comes last. The category written is 全部, the text of the filter,
        // although the question itself is 数学.
        QCOMPARE(rows().size(), used ? 2 : 1);
        QCOMPARE(rows().last(), row(XZ, 1, QStringLiteral("全部")));
    }

    void leavingTheNameByAClick() {
        w->activateWindow();
        // A real change of focus needs an active window, so the test is skipped where the platform
        // gives none.
        if (!QTest::qWaitForWindowActive(w)) QSKIP("the platform does not activate windows");
        text1()->setFocus();
        QTest::keyClicks(text1(), QStringLiteral("H"));
        // One click has to do both: take the focus from the name, which checks and locks it, and
        // then fill the list for the chosen kind.
        clickKind(kOptXZ);
        QVERIFY(!text1()->isEnabled());
        QCOMPARE(listed(), (QList<int>{1, 2, 3, 4, 6}));
        QVERIFY(env->desk.messages.isEmpty());
    }

    void ctrlChosenSavedByNextKind() {
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        QCOMPARE(listed(), (QList<int>{1, 2, 3, 4, 6}));
        // Rows 0, 1 and 3 are questions 1, 2 and 4. The Ctrl clicks add to the selection, where a
        // plain click would replace it.
        clickItem(0);
        clickItem(1, Qt::ControlModifier);
        clickItem(3, Qt::ControlModifier);
        QCOMPARE(w->currentListKind(), XZ);
        // Choosing alone writes nothing; the rows appear with the next kind step, which then shows
        // the other kind's list and empties currentListKind.
        QVERIFY(rows().isEmpty());
        clickKind(kOptTK);
        QCOMPARE(rows(), (QList<QVariantList>{row(XZ, 1, QStringLiteral("全部")),
                                              row(XZ, 2, QStringLiteral("全部")),
                                              row(XZ, 4, QStringLiteral("全部"))}));
        QCOMPARE(listed(), (QList<int>{11, 12}));
        QVERIFY(opt(kOptTK)->isChecked());
        QVERIFY(!opt(kOptXZ)->isChecked());
        QVERIFY(w->currentListKind().isEmpty());
        QVERIFY(env->desk.messages.isEmpty());
    }

    // After every save the line under the list counts what the paper holds.
    void chosenCountLine() {
        auto* line = w->findChild<QLabel*>(QStringLiteral("lblChosen"));
        QVERIFY(line);
        QVERIFY(line->text().isEmpty());
        // The line has to lie below the list and inside the window, so that neither covers it nor
        // cuts it off.
        QVERIFY(line->geometry().top() >= lvw()->geometry().bottom());
        QVERIFY(line->geometry().bottom() < w->height());
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        clickItem(0);
        clickItem(1, Qt::ControlModifier);
        clickItem(3, Qt::ControlModifier);
        clickKind(kOptTK);
        QCOMPARE(line->text(), QStringLiteral("已选: 选择题 3"));
        clickItem(1);
        clickKind(kOptXZ);
        // The counts are those of the whole paper so far, three from the earlier save and one from
        // this, not just what was saved last.
        QCOMPARE(line->text(), QStringLiteral("已选: 选择题 3, 填空题 1"));
        // A kind step without a click in the list saves nothing and says the same.
        clickKind(kOptTK);
        QCOMPARE(line->text(), QStringLiteral("已选: 选择题 3, 填空题 1"));
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(line->text().isEmpty());
        QVERIFY(rows().isEmpty());
    }

    void tickedItemsCount() {
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        // Ticked and selected items both count as chosen. Question 3 is only ticked and question 6
        // only clicked, and they are written in list order.
        lvw()->topLevelItem(2)->setCheckState(0, Qt::Checked);
        clickItem(4);
        clickKind(kOptTK);
        QCOMPARE(rows(), (QList<QVariantList>{row(XZ, 3, QStringLiteral("全部")),
                                              row(XZ, 6, QStringLiteral("全部"))}));
    }

    void keyboardChoiceWritesNothing() {
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        lvw()->setFocus();
        lvw()->setCurrentItem(lvw()->topLevelItem(0));
        QTest::keyClick(lvw(), Qt::Key_Down, Qt::ShiftModifier);
        // Makes sure that something is selected; without this the test would also pass if the keys
        // had done nothing. A selection without a mouse click in the list is not taken as a
        // choice.
        QVERIFY(!lvw()->selectedItems().isEmpty());
        clickKind(kOptTK);
        QVERIFY(rows().isEmpty());
    }

    void emptyNameAtKindStep() {
        clickKind(kOptXZ);
        QCOMPARE(env->desk.prompts(), QStringList{kEmptyName});
        // The button just clicked must not stay checked either, since no list was loaded for it.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!opt(i)->isChecked());
        QVERIFY(text1()->isEnabled());
        QCOMPARE(lvw()->topLevelItemCount(), 0);
        QVERIFY(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt() == 0);
    }

    void filterChangeSaves_data() {
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<QString>("newText");
        // Rows take the category the box shows when they are written, which is after the change.
        // Questions 2 and 3 were chosen under 数学 but are stored with 语文 once that is picked.
        QTest::addColumn<QString>("category"); // of the rows written
        QTest::addColumn<QList<int>>("listedAfter");
        QTest::newRow("difficulty") << "Combo2"
                                    << "困难"
                                    << "数学" << QList<int>{5};
        QTest::newRow("category") << "comSection"
                                  << "语文"
                                  << "语文" << QList<int>{6};
    }
    void filterChangeSaves() {
        QFETCH(QString, comboName);
        QFETCH(QString, newText);
        QFETCH(QString, category);
        QFETCH(QList<int>, listedAfter);
        enterName(QStringLiteral("H"));
        pick(combo("comSection"), QStringLiteral("数学"));
        clickKind(kOptXZ);
        QCOMPARE(listed(), (QList<int>{1, 2, 3, 4}));
        clickItem(1);
        clickItem(2, Qt::ControlModifier);
        // Changing a filter saves the choice before the list is loaded anew, for otherwise the
        // selection would be lost with the old items.
        pick(combo(comboName.toLatin1().constData()), newText);
        QCOMPARE(rows(), (QList<QVariantList>{row(XZ, 2, category), row(XZ, 3, category)}));
        QCOMPARE(listed(), listedAfter);
        QVERIFY(opt(kOptXZ)->isChecked());
    }

    // Typing into a combo box: no completion is added to the text, and the
    // list follows the whole text shown once typing pauses, not each key.
    void typingInAComboReloadsOnTheFinalText_data() {
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<QString>("typed");
        // Index into a row of PaperRows, where 3 is the category. -1 leaves the check out, because
        // the difficulty is not among the columns read.
        QTest::addColumn<int>("category"); // column of the rows holding the text
        QTest::addColumn<QList<int>>("listedAfter");
        QTest::newRow("category") << "comSection"
                                  << "语文" << 3 << QList<int>{6};
        // A completion would turn 语 into 语文 and list question 6. Taken as typed, it matches no
        // category and the list is empty.
        QTest::newRow("category, a prefix of one") << "comSection"
                                                   << "语" << 3 << QList<int>{};
        QTest::newRow("difficulty") << "Combo2"
                                    << "困难" << -1 << QList<int>{5, 7};
    }
    void typingInAComboReloadsOnTheFinalText() {
        QFETCH(QString, comboName);
        QFETCH(QString, typed);
        QFETCH(int, category);
        QFETCH(QList<int>, listedAfter);
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        // One question is chosen so that a reload shows up in the table as well: it saves first,
        // and a row written too early gives it away.
        clickItem(0);
        QComboBox* box = combo(comboName.toLatin1().constData());
        QLineEdit* edit = box->lineEdit();
        // With the focus, as a person types (completion needs it).
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) QSKIP("the platform does not activate windows");
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        edit->selectAll();
        for (const QChar c : typed) {
            typeText(edit, QString(c));
            // Each key starts the wait again: after two characters 400 have passed in steps of 200
            // without a reload, and 100 more after the last one bring it.
            env->desk.advance(200); // a pause shorter than the one that reloads
            QVERIFY(rows().isEmpty());
            QCOMPARE(listed(), (QList<int>{1, 2, 3, 4, 6}));
        }
        QCOMPARE(box->currentText(), typed);
        env->desk.advance(100);
        QCOMPARE(rows().size(), 1);
        if (category >= 0) QCOMPARE(rows().first()[category].toString(), typed);
        QCOMPARE(listed(), listedAfter);
        QCOMPARE(box->currentText(), typed);
        // Nothing more once the list follows the text.
        env->desk.advance(1000);
        QCOMPARE(rows().size(), 1);
    }

    // The test's clock is not advanced here, so the reload has to come from the key or the loss of
    // focus and not from the typing pause.
    void enterOrLeavingAComboReloadsAtOnce_data() {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("leaving the box") << false;
    }
    void enterOrLeavingAComboReloadsAtOnce() {
        QFETCH(bool, enter);
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        QLineEdit* edit = combo("Combo2")->lineEdit();
        edit->selectAll();
        typeText(edit, QStringLiteral("困难"));
        if (enter) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
            QApplication::sendEvent(edit, &out);
        }
        QCOMPARE(listed(), (QList<int>{5, 7}));
        QCOMPARE(combo("Combo2")->currentText(), QStringLiteral("困难"));
    }

    // A question stands at most once in a paper.
    void choosingAgainWritesNothing() {
        enterName(QStringLiteral("H"));
        // The second round chooses questions 3 and 4 again after their list has been loaded anew;
        // the paper must still hold each of them once.
        for (int round = 0; round < 2; ++round) {
            clickKind(kOptXZ);
            clickItem(2);
            clickItem(3, Qt::ControlModifier);
            clickKind(kOptTK);
        }
        QCOMPARE(rows(), (QList<QVariantList>{row(XZ, 3, QStringLiteral("全部")),
                                              row(XZ, 4, QStringLiteral("全部"))}));
    }

    void questionOfAnExistingPaperNotAddedAgain() {
        env->exec(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "Values ('H', ?, 2, 10, '数学')"),
                  {XZ});
        enterName(QStringLiteral("H"));
        QCOMPARE(env->desk.prompts(), QStringList{kUsed});
        clickKind(kOptXZ);
        clickItem(0);
        clickItem(1, Qt::ControlModifier);
        clickKind(kOptTK);
        // Question 2 keeps its 10 points and its category 数学. Only question 1 is added, with this
        // window's 5 points, and it stands after the older row.
        QCOMPARE(rows(), (QList<QVariantList>{{XZ, 2, 10, QStringLiteral("数学")},
                                              row(XZ, 1, QStringLiteral("全部"))}));
    }

    // The name was free when it was entered, so the paper belongs to this window and goes as a
    // whole, together with the answer records stored under its name.
    void restartDeletesWithoutAsking() {
        env->exec(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "Values ('Other', ?, 1, 5, '全部')"),
                  {XZ});
        const QString log = QStringLiteral("Insert Into 试卷Log (试卷名称, 题目类型, 题目编号, "
                                           "学生ID) Values (?, ?, 1, '100120060001')");
        env->exec(log, {QStringLiteral("H"), XZ});
        env->exec(log, {QStringLiteral("Other"), XZ});
        enterName(QStringLiteral("H"));
        QVERIFY(!text1()->isEnabled());
        clickKind(kOptXZ);
        clickItem(0);
        clickKind(kOptTK);
        QCOMPARE(rows().size(), 1);
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(rows().isEmpty());
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(text1()->isEnabled());
        QCOMPARE(CountPaperRows(*env, QStringLiteral("Other")), 1);
        // The answer records go with the paper; a later paper of the name
        // inherits none.
        QCOMPARE(env->rows(QStringLiteral("Select 试卷名称 From 试卷Log")),
                 (QList<QVariantList>{{QStringLiteral("Other")}}));
        // The list and its kind stay as they were; only the paper and the lock on its name are
        // undone.
        QCOMPARE(listed(), (QList<int>{11, 12}));
    }

    // 重新输入 under the name of a paper that existed before the window
    // touched it takes back only what the window added.
    void restartKeepsAnExistingPaper() {
        const QString ins = QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, "
                                           "题目分值, 类型) Values ('H', ?, ?, 5, '全部')");
        env->exec(ins, {XZ, 3});
        env->exec(ins, {TK, 11});
        const QString log =
            QStringLiteral("Insert Into 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 答案, 得分) "
                           "Values ('H', ?, ?, '100120060001', 'x', '4')");
        env->exec(log, {XZ, 3});
        env->exec(log, {XZ, 1}); // answer to a question the window is about to add
        // Taken before the window writes anything, as the state that 重新输入 must bring back.
        const auto before = rows();
        enterName(QStringLiteral("H"));
        QCOMPARE(env->desk.prompts(), QStringList{kUsed});
        clickKind(kOptXZ);
        clickItem(0);
        clickItem(2, Qt::ControlModifier); // held by the paper already
        clickKind(kOptTK);
        // Two rows were there and question 3 is one of them, so only question 1 is new. That row
        // alone may go, and with it the answer to question 1, while the scored answer to question
        // 3 stays.
        QCOMPARE(rows().size(), 3);
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QCOMPARE(rows(), before);
        QCOMPARE(env->rows(QStringLiteral("Select 题目类型, 题目编号, 得分 From 试卷Log")),
                 (QList<QVariantList>{{XZ, 3, QStringLiteral("4")}}));
        QVERIFY(text1()->isEnabled());
        // Again, with nothing written since: nothing deleted.
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QCOMPARE(rows(), before);
        QCOMPARE(env->desk.prompts(), QStringList{kUsed});
    }

    // Rows written under an earlier name are not the current name's to undo.
    void restartForgetsAnEarlierName() {
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        clickItem(0);
        clickKind(kOptTK);
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(rows().isEmpty());
        // Emptied first because keyClicks adds to the text already in the box.
        text1()->clear();
        enterName(QStringLiteral("J"));
        clickKind(kOptXZ);
        clickItem(1);
        clickKind(kOptTK);
        // The row equals the one this window wrote under H earlier, same kind and same id. If the
        // window still remembered that row, the second 重新输入 would delete this one too.
        env->exec(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "Values ('H', ?, 1, 5, '全部')"),
                  {XZ});
        w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(rows(QStringLiteral("J")).isEmpty());
        QCOMPARE(rows(QStringLiteral("H")).size(), 1);
    }

    void finishSavesAndRefreshes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("written");
        QTest::newRow("named") << "H" << 2;
        QTest::newRow("no name") << "" << 0;
    }
    void finishSavesAndRefreshes() {
        QFETCH(QString, name);
        QFETCH(int, written);
        // Without a name the button just closes the window: no message and no row, but the main
        // list is still refreshed once.
        if (!name.isEmpty()) {
            enterName(name);
            clickKind(kOptXZ);
            clickItem(0);
            // Row 4 is question 6, the last one listed, so it must also be the last one written.
            clickItem(4, Qt::ControlModifier);
        }
        w->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        FlushDeletes();
        QVERIFY(!w);
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 试卷")).toInt(), written);
        if (written) QCOMPARE(rows(name).last(), row(XZ, 6, QStringLiteral("全部")));
        QCOMPARE(FakeMain::refreshes, 1);
        QVERIFY(env->desk.messages.isEmpty());
    }

    void failedSaveKeepsTheChoice() {
        // Refuses every insert into 试卷, so the save fails on its first row.
        env->exec(QStringLiteral("Create Trigger no_rows Before Insert On 试卷 "
                                 "Begin Select RAISE(ABORT, 'no room'); End"));
        enterName(QStringLiteral("H"));
        clickKind(kOptXZ);
        clickItem(0);
        clickItem(1, Qt::ControlModifier);
        clickKind(kOptTK);
        QCOMPARE(env->desk.messages.size(), 1);
        QVERIFY(env->desk.lastPrompt().contains(QStringLiteral("no room")));
        QVERIFY(rows().isEmpty());
        // The failed save also undoes the kind step: list, selection and radio button stay with
        // 选择题, so the choice is not lost.
        QCOMPARE(listed(), (QList<int>{1, 2, 3, 4, 6}));
        QCOMPARE(lvw()->selectedItems().size(), 2);
        QVERIFY(opt(kOptXZ)->isChecked());
        QVERIFY(!opt(kOptTK)->isChecked());

        env->exec(QStringLiteral("Drop Trigger no_rows"));
        // The list is not clicked again. The earlier choice must still count as made, and the same
        // kind step now writes both questions.
        clickKind(kOptTK);
        QCOMPARE(rows().size(), 2);
        QCOMPARE(listed(), (QList<int>{11, 12}));
    }
};

// QTEST_MAIN defines main, so these tests form a program separate from those of frmExam.
QTEST_MAIN(TestFrmHand)
#include "tst_frmhand.moc"
