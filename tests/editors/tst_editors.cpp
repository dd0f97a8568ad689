// The record editors: layout of the ten windows, the commands, navigation,
// keys, the error box, and the teacher and student steps.

#include "app/forms.h"
#include "base/messages.h"
#include "base/password.h"
#include "base/signin.h"
#include "base/twips.h"
#include "data/recordset.h"
#include "editors/people.h"
#include "editors/peopleeditors.h"
#include "editors/recordeditor.h"
#include "editors/register.h"
#include "papers/compose/composition.h"
#include "signin/signinservice.h"
#include "support/lineboxes.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

// Works the record editor windows through their own buttons, keys and boxes, then compares the
// window, its recordset and the database table behind it. QtTest runs init before and cleanup
// after each data row, so every row gets a new TestEnv that starts with just the categories 数学 and
// 语文. A test usually inserts its rows through env first, opens the window with open(), acts with
// press(), type() or synthetic events, and reads the outcome from statusText(), fieldText(),
// adoPrimaryRS() and env->scalar(). Message boxes and beeps are recorded in env->desk, where the
// answer to a question has to be queued before the button that asks it is pressed. A function
// ending in _data supplies the rows that the function of the same name fetches.
class TestEditors : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    // A name that gives no window, or one that isn't a RecordEditor, ends the whole run through
    // qFatal, so callers use the result without a null check.
    RecordEditor* open(const QString& name) {
        auto* w = qobject_cast<RecordEditor*>(ShowForm(name));
        if (!w) qFatal("cannot open %s", qPrintable(name));
        return w;
    }
    // click() fires the button directly, without moving the keyboard focus to it and without
    // effect on a disabled button. Tests that depend on the focus use QTest::mouseClick instead.
    static void press(QWidget* w, const char* button) {
        auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button));
        if (!b) qFatal("no button %s", button);
        b->click();
    }
    // Replaces the whole text at once, without keystrokes or a change of focus. setText also works
    // on a read-only box, and a box of any other kind is silently left alone, so combo boxes are
    // set through combo() and setEditText.
    static void type(RecordEditor* w, int index, const QString& text) {
        QWidget* box = w->field(index);
        if (auto* line = qobject_cast<QLineEdit*>(box))
            line->setText(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            plain->setPlainText(text);
    }
    // Sends the box a focus-out event without moving the real focus, so it works even when the
    // window isn't active. The events processed afterwards let a reaction that was posted for
    // later run before the caller checks.
    static void leave(QWidget* box) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
        QCoreApplication::processEvents();
    }
    // Inserts 学校1 to 学校n in that order. The tests count on the numbers handed out in a new
    // database following suit, so that 编号 = 3 is 学校3.
    void schools(int n) {
        for (int i = 1; i <= n; ++i)
            env->exec(QStringLiteral("Insert Into 学校 (名称) Values (?)"),
                      {QStringLiteral("学校%1").arg(i)});
    }
    // Only these three columns are filled, the others stay null. 数学 is one of the categories that
    // init inserts, so these rows match an entry of the category list.
    void questions(int n) {
        for (int i = 1; i <= n; ++i)
            env->exec(QStringLiteral(
                          "Insert Into 选择题 (题目, 难易度, 类型) Values (?, '一般', '数学')"),
                      {QStringLiteral("题%1").arg(i)});
    }
    // Prompts of the plain message boxes alone, in the order they came. Questions that expect an
    // answer are of another kind and aren't counted, unlike in env->desk.messages.size().
    QStringList plainBoxes() const {
        QStringList list;
        for (const auto& m : env->desk.messages)
            if (m.kind == MsgKind::Plain) list << m.prompt;
        return list;
    }

private Q_SLOTS:
    // Runs once, ahead of the first open(), which finds the windows by name.
    void initTestCase() { RegisterEditorWindows(); }
    // Other tests rely on there being exactly these two categories: a category combo box lists 2
    // names, and the 类型 window has a second row before the test adds its own.
    void init() {
        env = std::make_unique<TestEnv>();
        for (const char* c : {"数学", "语文"})
            env->exec(QStringLiteral("Insert Into 类型 (类型名称) Values (?)"),
                      {QString::fromUtf8(c)});
    }
    // Runs after a failed check as well, so the environment of one data row doesn't live on into
    // the next.
    void cleanup() { env.reset(); }

    // One row for each window. The expected query is compared character by character, odd blanks
    // included, so reformatting a statement in an editor's design fails here.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("combos");
        QTest::addColumn<bool>("glyphs");
        const QStringList q{QStringLiteral("comSection"), QStringLiteral("comStep")};
        // The label captions come as one string split at single blanks, so a caption can't contain
        // a blank itself. Their order gives the index: the first belongs to lblLabels_0 and
        // txtFields_0, the second to lblLabels_1 and txtFields_1.
        auto row = [&](const char* name, const char* grid, const char* query, const char* labels,
                       QStringList combos, bool glyphs) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(grid)
                                << QString::fromUtf8(query)
                                << QString::fromUtf8(labels).split(QLatin1Char(' ')) << combos
                                << glyphs;
        };
        // Nine columns are selected but only seven have a label. The last two, 难易度 and 类型, are
        // held by the combo boxes comStep and comSection, which carry no txtFields number.
        row("frm选择题", "GD", "select 题目,答案,A,B,C,D,ID,难易度 ,类型  from 选择题",
            "题目: 答案: A: B: C: D: ID:", q, true);
        row("frm计算题", "GD", "select 题目,答案,公式文档名,ID,难易度 ,类型 from 计算题",
            "题目: 答案: 公式文档名: ID:", q, true);
        row("frm简答题", "GD", "select ID,题目,答案 ,难易度 ,类型  from 简答题",
            "ID: 题目: 答案:", q, true);
        row("frm设计题", "GD",
            "select ID,题目,答案,答案文档名,题目文档名,难易度 ,类型  from 设计题",
            "ID: 题目: 答案: 答案文档名: 题目文档名:", q, true);
        row("frm填空题", "GD",
            "select ID,题目,实际应填空数,K1,K2,K3,K4,K5 ,难易度 ,类型  from 填空题",
            "ID: 题目: 实际应填空数: K1: K2: K3: K4: K5:", q, true);
        // The plainest window: no combo boxes, and false for the glyphs, meaning that its four
        // navigation buttons have neither picture nor text.
        row("frm类型", "GD", "select ID,类型名称 from 类型", "ID: 类型名称:", {}, false);
        row("frm学校", "grdDataGrid", "select 编号,名称 from 学校", "编号: 名称:", {}, true);
        row("frm班级", "grdDataGrid", "select 编号,名称 from 班级", "编号: 名称:", {}, true);
        row("frm教师", "grdDataGrid",
            "select 教师编号,教师口令,教师名称,教师年龄,学校,班级 from 教师",
            "教师编号: 教师口令: 教师名称: 教师年龄: 学校: 班级:",
            {QStringLiteral("comSchool"), QStringLiteral("comClass")}, true);
        // Seven columns against six labels: 类型 has no label and is held by comSection.
        row("frm学生", "grdDataGrid", "select 班级,考号,名称,年龄,学生编号,学校 ,类型 from 学生",
            "班级: 考号: 名称: 年龄: 学生编号: 学校:",
            {QStringLiteral("comClass"), QStringLiteral("comSchool"), QStringLiteral("comSection")},
            true);
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, grid);
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, combos);
        QFETCH(bool, glyphs);
        RecordEditor* w = open(name);
        QCOMPARE(w->objectName(), name);
        // mid(3) drops the "frm" in front, so frm学校 must be titled "学校-QorvelQorvel".
        QCOMPARE(w->windowTitle(), name.mid(3) + QStringLiteral("-QorvelQorvel"));
        QCOMPARE(w->design().query->text(false), query);
        QVERIFY(w->findChild<QTableView*>(grid));
        for (int i = 0; i < labels.size(); ++i) {
            auto* label = w->findChild<QLabel*>(QStringLiteral("lblLabels_%1").arg(i));
            QVERIFY(label);
            QCOMPARE(label->text(), labels[i]);
            QVERIFY(w->findChild<QWidget*>(QStringLiteral("txtFields_%1").arg(i)));
        }
        // Looks one past the end, so that no box goes unlisted in the table above: with seven
        // labels, txtFields_0 to txtFields_6 exist and txtFields_7 must not.
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("txtFields_%1").arg(labels.size())));
        for (const QString& c : combos)
            QVERIFY2(w->findChild<QComboBox*>(c), qPrintable(c));
        // Runs parallel to names below; entry i of both describes the same button, so they have to
        // be changed together.
        const QStringList captions{"添加(&A)", "编辑(&E)", "更新(&U)", "取消(&C)",
                                   "删除(&D)", "刷新(&R)", "关闭(&C)"};
        const char* names[] = {"cmdAdd",    "cmdEdit",    "cmdUpdate", "cmdCancel",
                               "cmdDelete", "cmdRefresh", "cmdClose"};
        for (int i = 0; i < 7; ++i) {
            auto* b = w->findChild<QPushButton*>(QString::fromLatin1(names[i]));
            QCOMPARE(b->text(), captions[i]);
            QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("picButtons"));
            // Entries 2 and 3 are 更新 and 取消, which are hidden while the window is just browsing
            // and appear once 添加 or 编辑 has been pressed.
            QCOMPARE(b->isVisible(), i != 2 && i != 3);
        }
        for (const char* nav : {"cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"}) {
            auto* b = w->findChild<QPushButton*>(QString::fromLatin1(nav));
            QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("picStatBox"));
            // Icon and glyphs flag must agree in both directions: a picture where none is expected
            // fails just as a lacking one does.
            QCOMPARE(b->icon().isNull(), !glyphs);
            QVERIFY(b->text().isEmpty());
        }
        // The status line stays empty after opening, although a row may already be shown. It's
        // first filled by a command.
        QCOMPARE(w->statusText(), QString());
        // Nothing lies outside the window, nor are texts cut.
        const QRect inside = w->rect();
        // findChildren goes down through all levels, so the filter keeps the direct children of
        // the window and of the two bars. Inner parts of a grid or combo box are clipped by their
        // own parent and would give false alarms, and hidden buttons don't matter.
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisible() ||
                (c->parentWidget() != w &&
                 c->parentWidget()->objectName() != QLatin1String("picButtons") &&
                 c->parentWidget()->objectName() != QLatin1String("picStatBox")))
                continue;
            // A button in a bar has a position relative to that bar. mapTo turns it into window
            // coordinates, which is what inside is measured in.
            const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
            QVERIFY2(inside.contains(r), qPrintable(c->objectName()));
            // The measured text still contains the "&" of the shortcut, which isn't drawn, so the
            // check is slightly stricter than the visible caption needs.
            if (auto* b = qobject_cast<QPushButton*>(c); b && !b->text().isEmpty())
                QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(),
                         qPrintable(b->objectName()));
            if (auto* l = qobject_cast<QLabel*>(c); l && !l->text().isEmpty())
                QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width() &&
                             l->fontMetrics().height() <= l->height(),
                         qPrintable(l->objectName()));
        }
        // The height of three rows must be exceeded, which keeps a window full of boxes from
        // squeezing its grid to nothing.
        QVERIFY(w->grid()->height() > 3 * w->grid()->verticalHeader()->defaultSectionSize());
        // Every bound one-line box takes any length.
        for (int i = 0; i < labels.size(); ++i)
            if (auto* line = qobject_cast<QLineEdit*>(w->field(i)))
                QVERIFY(line->maxLength() > 1'000'000);
        // The combo boxes' edit boxes too, bound or not.
        qorvel::test::CheckBoxesKeepLongText(w);
    }

    // Index 0 is the glyph of the first-row button and 3 that of the last-row button.
    void glyphsAreBlackOnWhite() {
        for (int i = 0; i < 4; ++i) {
            const QImage img = NavigationGlyph(i).toImage();
            QCOMPARE(img.size(), QSize(16, 16));
            int black = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const QRgb p = img.pixel(x, y);
                    QVERIFY(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255) || qGray(p) > 0);
                    // Adds 1 for each dark pixel. The limit of 64 leaves out the lighter greys of
                    // smoothed edges, so more than 20 hits mean that a real shape has been drawn.
                    black += qGray(p) < 64;
                }
            QVERIFY(black > 20);
            // qRgb gives a fully opaque white, so a transparent corner fails too: the picture has
            // to bring its own background.
            QCOMPARE(img.pixel(0, 0), qRgb(255, 255, 255));
        }
        // first has its bar on the left, last on the right
        QVERIFY(qGray(NavigationGlyph(0).toImage().pixel(3, 8)) < 64);
        // Columns 3 and 12 mirror each other in a picture 16 pixels wide (3 + 12 = 15, the highest
        // index), and row 8 is at half height.
        QVERIFY(qGray(NavigationGlyph(3).toImage().pixel(12, 8)) < 64);
    }

    // A question window, a reference window and a people window stand for the rest.
    void emptyTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("table");
        QTest::newRow("questions") << QStringLiteral("frm计算题") << QStringLiteral("计算题");
        QTest::newRow("schools") << QStringLiteral("frm学校") << QStringLiteral("学校");
        QTest::newRow("students") << QStringLiteral("frm学生") << QStringLiteral("学生");
    }
    // Goes through the commands of a window without rows, clearing the recorded messages between
    // the steps so that each count belongs to one step.
    void emptyTable() {
        QFETCH(QString, name);
        QFETCH(QString, table);
        RecordEditor* w = open(name);
        for (int i = 0; i < w->design().fields.size(); ++i)
            QCOMPARE(w->fieldText(i), QString());
        // On an empty set these two do nothing at all. That differs from a set with rows, where
        // pressing them at the end beeps.
        press(w, "cmdNext");
        press(w, "cmdPrevious");
        QCOMPARE(env->desk.beeps, 0);
        QCOMPARE(env->desk.messages.size(), 0);
        // Each of these two puts up one plain box, hence 2 together.
        press(w, "cmdFirst");
        press(w, "cmdLast");
        QCOMPARE(plainBoxes().size(), 2);
        env->desk.clearRecords();
        // No answer is queued because none is needed: with nothing to delete, a plain box comes up
        // in place of the question.
        press(w, "cmdDelete");
        QCOMPARE(plainBoxes().size(), 1);
        env->desk.clearRecords();
        press(w, "cmdAdd");
        QCOMPARE(w->statusText(), QStringLiteral("添加记录"));
        // Taking back the pending row has to leave the set empty again without a message, and the
        // table itself must not have received a row at any point.
        press(w, "cmdCancel");
        QCOMPARE(env->desk.messages.size(), 0);
        // The dropped row leaves no position; the code keeps its sign.
        QCOMPARE(w->statusText(), QStringLiteral("Record: -1"));
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), 0);
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From [%1]").arg(table)).toInt(), 0);
        QVERIFY(w->findChild<QPushButton*>(QStringLiteral("cmdAdd"))->isVisible());
    }

    // At either end the command beeps and the row stays current, with the status line unchanged.
    // The beeps add up over the test: 1 after 下 the last row, 2 after going back from the first.
    void nextAndPreviousAtTheEnds() {
        schools(3);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        press(w, "cmdLast");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 3"));
        press(w, "cmdNext");
        QCOMPARE(env->desk.beeps, 1);
        QCOMPARE(w->statusText(), QStringLiteral("Record: 3"));
        QCOMPARE(w->fieldText(1), QStringLiteral("学校3"));
        press(w, "cmdFirst");
        press(w, "cmdPrevious");
        QCOMPARE(env->desk.beeps, 2);
        QCOMPARE(w->statusText(), QStringLiteral("Record: 1"));
        // One step forward from row 1 gives row 2 straight away. Had the refused step before left
        // the set ahead of its first row, this would show row 1 instead.
        press(w, "cmdNext");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 2"));
        QCOMPARE(env->desk.beeps, 2);
        QCOMPARE(env->desk.messages.size(), 0);
    }

    // Follows a new question from 添加 to the table and back into the window.
    void addTypeUpdate() {
        questions(3);
        RecordEditor* w = open(QStringLiteral("frm选择题"));
        press(w, "cmdAdd");
        QVERIFY(w->adding());
        // Moving to another row is blocked while the new row is pending, and allowed again once 更新
        // has stored it.
        QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("cmdNext"))->isEnabled());
        type(w, 0, QStringLiteral("新题"));
        type(w, 1, QStringLiteral("A"));
        w->combo(QStringLiteral("comStep"))->setEditText(QStringLiteral("容易"));
        press(w, "cmdUpdate");
        QVERIFY(!w->adding());
        QCOMPARE(w->statusText(), QStringLiteral("Record: 4"));
        // With three rows inserted before, the new one gets key 4 and also position 4, and it
        // remains the current row after being stored.
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), 4);
        const auto rows =
            env->rows(QStringLiteral("Select 题目, 答案, 难易度, A From 选择题 Where ID = 4"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("新题"));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("A"));
        QCOMPARE(rows[0][2].toString(), QStringLiteral("容易"));
        // Field 6 is ID, the seventh column of this window's query. Nothing was typed there, so
        // the text must have come from the database.
        QCOMPARE(w->fieldText(6), QStringLiteral("4")); // the key, read back
        QVERIFY(w->findChild<QPushButton*>(QStringLiteral("cmdNext"))->isEnabled());
    }

    // 添加 remembers the row it was pressed on and 取消 returns to it. Four steps from row 1 make that
    // row 5.
    void addThenCancelOnRowFive() {
        schools(7);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        for (int i = 0; i < 4; ++i)
            press(w, "cmdNext");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 5"));
        press(w, "cmdAdd");
        type(w, 1, QStringLiteral("作废"));
        press(w, "cmdCancel");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 5"));
        QCOMPARE(w->fieldText(1), QStringLiteral("学校5"));
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 学校")).toInt(), 7);
        // Both sides are counted, as a pending row shows in RecordCount before the table knows of
        // it.
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), 7);
        // 编辑 saves no position: 取消 goes back to where 添加 was pressed.
        press(w, "cmdLast");
        // The window is on row 7 now, so ending on 5 can only come from the position saved by the
        // earlier 添加.
        press(w, "cmdEdit");
        press(w, "cmdCancel");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 5"));
    }

    // Here 添加 hasn't been pressed since the window opened, so there is no saved position and 取消
    // goes from row 3 to row 1.
    void editThenCancelGoesToFirst() {
        schools(4);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        press(w, "cmdNext");
        press(w, "cmdNext");
        press(w, "cmdEdit");
        QCOMPARE(w->statusText(), QStringLiteral("编辑记录"));
        type(w, 1, QStringLiteral("改过"));
        press(w, "cmdCancel");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 1"));
        // The typed name must be gone from the pending change, not merely from the box: 取消 moves
        // to another row, and moving is what stores a change.
        QCOMPARE(env->scalar(QStringLiteral("Select 名称 From 学校 Where 编号 = 3")).toString(),
                 QStringLiteral("学校3"));
        // Shows that the set is usable after the cancel: it reaches the fourth row, and no message
        // tells of a leftover change.
        press(w, "cmdLast");
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), 4);
        QCOMPARE(env->desk.messages.size(), 0);
    }

    // After a successful 更新 the status line goes on reading 编辑记录 although editing() is already
    // false. Only the next move writes a record number, so the text can't be used to tell the
    // state.
    void editThenUpdateKeepsStatus() {
        schools(3);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        press(w, "cmdNext");
        press(w, "cmdEdit");
        type(w, 1, QStringLiteral("新名"));
        press(w, "cmdUpdate");
        QCOMPARE(w->statusText(), QStringLiteral("编辑记录"));
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), 2);
        QCOMPARE(env->scalar(QStringLiteral("Select 名称 From 学校 Where 编号 = 2")).toString(),
                 QStringLiteral("新名"));
        QVERIFY(!w->editing());
        press(w, "cmdNext");
        QCOMPARE(w->statusText(), QStringLiteral("Record: 3"));
    }

    // asks tells whether the window puts a question before deleting: the question editor does, 学校
    // deletes at once.
    void deleting_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("asks");
        QTest::newRow("last of three, asks") << QStringLiteral("frm选择题") << 3 << true;
        QTest::newRow("only row, asks") << QStringLiteral("frm选择题") << 1 << true;
        QTest::newRow("last of three, at once") << QStringLiteral("frm学校") << 3 << false;
        QTest::newRow("only row, at once") << QStringLiteral("frm学校") << 1 << false;
    }
    void deleting() {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(bool, asks);
        const QString table = name.mid(3);
        // Both calls return void, so the conditional just picks which table to fill, the one the
        // window shows.
        name == QStringLiteral("frm学校") ? schools(rows) : questions(rows);
        RecordEditor* w = open(name);
        press(w, "cmdLast");
        if (asks) {
            // First round, answered No: the question must appear and the row must stay. Clearing
            // the records afterwards makes the later count of 1 refer to the second round alone.
            env->desk.queueAnswer(Answer::No);
            press(w, "cmdDelete");
            QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("您确认删除对应的信息?")});
            QCOMPARE(w->adoPrimaryRS()->RecordCount(), rows);
            env->desk.clearRecords();
            env->desk.queueAnswer(Answer::Yes);
        }
        press(w, "cmdDelete");
        QCOMPARE(env->desk.messages.size(), asks ? 1 : 0);
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From [%1]").arg(table)).toInt(),
                 rows - 1);
        // Deleting the last of three makes the row before it current, so the status reads "Record:
        // 2". Deleting the only row leaves Bof and Eof both true, the mark of an empty set.
        if (rows > 1)
            QCOMPARE(w->statusText(), QStringLiteral("Record: %1").arg(rows - 1));
        else
            QVERIFY(w->adoPrimaryRS()->Bof() && w->adoPrimaryRS()->Eof());
    }

    // With row 2 of 3 deleted, 学校3 moves up into position 2, so the number stays the same while
    // the row shown changes.
    void deleteInTheMiddleShowsTheNext() {
        schools(3);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        press(w, "cmdNext");
        press(w, "cmdDelete");
        QCOMPARE(w->fieldText(1), QStringLiteral("学校3"));
        QCOMPARE(w->statusText(), QStringLiteral("Record: 2"));
    }

    // The three ways of leaving a row: 0 by a navigation button, 1 by the Down key, 2 by a click
    // in the grid.
    void storeOnLeave_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("key") << 1;
        QTest::newRow("grid click") << 2;
    }
    // Typing while browsing, without 编辑, is kept in the window and written when the row is left.
    // The first check shows that the typing alone hasn't reached the table yet.
    void storeOnLeave() {
        QFETCH(int, how);
        schools(3);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        type(w, 1, QStringLiteral("浏览中改的"));
        QCOMPARE(env->scalar(QStringLiteral("Select 名称 From 学校 Where 编号 = 1")).toString(),
                 QStringLiteral("学校1"));
        if (how == 0) {
            press(w, "cmdNext");
        } else if (how == 1) {
            QTest::keyClick(w, Qt::Key_Down);
        } else {
            QTableView* grid = w->grid();
            // Aims at the third row, name column. visualRect answers in viewport coordinates, so
            // the click has to go to the viewport and not to the grid itself.
            const QRect cell = grid->visualRect(grid->model()->index(2, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        }
        // Only that the row was left is checked, since the ways out differ: button and key go one
        // row on, the click aims at row 3.
        QVERIFY(w->adoPrimaryRS()->AbsolutePosition() > 1);
        QCOMPARE(env->scalar(QStringLiteral("Select 名称 From 学校 Where 编号 = 1")).toString(),
                 QStringLiteral("浏览中改的"));
        QCOMPARE(env->desk.messages.size(), 0);
    }

    // byUpdate saves with 更新 after 编辑, the other two by leaving the row while browsing. The two
    // flags aren't set together.
    void changedElsewhereRefused_data() {
        QTest::addColumn<bool>("byUpdate");
        QTest::addColumn<bool>("byGrid");
        QTest::newRow("更新") << true << false;
        QTest::newRow("leaving the row by a button") << false << false;
        QTest::newRow("leaving the row by the grid") << false << true;
    }
    // A row changed in the table after the window loaded it must not be overwritten, whichever way
    // the window tries to save it.
    void changedElsewhereRefused() {
        QFETCH(bool, byUpdate);
        QFETCH(bool, byGrid);
        schools(2);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        if (byUpdate) press(w, "cmdEdit");
        type(w, 1, QStringLiteral("我的"));
        // Has to come after the window has loaded row 1 and before it saves, so that the values it
        // read no longer match the table.
        env->exec(QStringLiteral("Update 学校 Set 名称 = '别人的' Where 编号 = 1"));
        if (byGrid) {
            const QRect cell = w->grid()->visualRect(w->grid()->model()->index(1, 1));
            QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, cell.center());
            // The click went to the second row, but the save was refused. The grid must come back
            // to row 0, or it would mark a different row than the one the boxes show.
            QCOMPARE(w->grid()->currentIndex().row(), 0);
        } else {
            press(w, byUpdate ? "cmdUpdate" : "cmdNext");
        }
        QCOMPARE(plainBoxes().size(), 1);
        QCOMPARE(env->desk.messages[0].caption, ShortTitle());
        // The refusal costs nobody their text: the box keeps 我的, the row stays current, and the
        // table keeps 别人的.
        QCOMPARE(w->fieldText(1), QStringLiteral("我的"));
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), 1);
        QCOMPARE(env->scalar(QStringLiteral("Select 名称 From 学校 Where 编号 = 1")).toString(),
                 QStringLiteral("别人的"));
        // A refused 更新 doesn't end the edit, so the user can still choose between trying again and
        // 取消.
        if (byUpdate) {
            QVERIFY(w->editing());
            QVERIFY(w->findChild<QPushButton*>(QStringLiteral("cmdUpdate"))->isVisible());
            QVERIFY(w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isVisible());
        }
    }

    // Each key is pressed on row 2. In 学校 and 班级 keys move between five rows; 类型 and 选择题 ignore
    // them, so their expected position stays 2.
    void keys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("position"); // after, from row 2 of 5; 0 closed
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const QString school = QStringLiteral("frm学校"), cls = QStringLiteral("frm班级");
        QTest::newRow("Ctrl+Down") << school << int(Qt::Key_Down) << ctrl << 5;
        QTest::newRow("Shift+Down") << school << int(Qt::Key_Down) << shift << 3;
        // Ctrl counts only without Shift: Ctrl+Down jumps to row 5, while with Shift added the
        // step is a single one, from 2 to 3.
        QTest::newRow("Ctrl+Shift+Down") << school << int(Qt::Key_Down) << (ctrl | shift) << 3;
        QTest::newRow("Down") << cls << int(Qt::Key_Down) << 0 << 3;
        QTest::newRow("PageDown") << cls << int(Qt::Key_PageDown) << 0 << 3;
        QTest::newRow("Ctrl+PageUp") << school << int(Qt::Key_PageUp) << ctrl << 1;
        QTest::newRow("Up") << school << int(Qt::Key_Up) << 0 << 1;
        QTest::newRow("Home") << school << int(Qt::Key_Home) << 0 << 1;
        QTest::newRow("End") << cls << int(Qt::Key_End) << 0 << 5;
        QTest::newRow("Escape") << school << int(Qt::Key_Escape) << 0 << 0;
        // The 类型 table holds seven rows here, two from init and five from the test, so a position
        // of 2 shows that End wasn't acted on.
        QTest::newRow("类型 End") << QStringLiteral("frm类型") << int(Qt::Key_End) << 0 << 2;
        QTest::newRow("类型 Escape") << QStringLiteral("frm类型") << int(Qt::Key_Escape) << 0 << 2;
        QTest::newRow("选择题 Down") << QStringLiteral("frm选择题") << int(Qt::Key_Down) << 0 << 2;
        QTest::newRow("选择题 Escape")
            << QStringLiteral("frm选择题") << int(Qt::Key_Escape) << 0 << 2;
    }
    void keys() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, position);
        // Fills the tables of all the windows in the data rows, whichever one is opened, so that
        // each has a row 2 to start from and rows after it.
        for (int i = 1; i <= 5; ++i) {
            env->exec(QStringLiteral("Insert Into 学校 (名称) Values (?)"),
                      {QStringLiteral("s%1").arg(i)});
            env->exec(QStringLiteral("Insert Into 班级 (名称) Values (?)"),
                      {QStringLiteral("c%1").arg(i)});
            env->exec(QStringLiteral("Insert Into 类型 (类型名称) Values (?)"),
                      {QStringLiteral("t%1").arg(i)});
        }
        questions(5);
        // Escape may delete the window and not just hide it. A QPointer turns null in that case,
        // where a plain pointer would dangle in the checks below.
        QPointer<RecordEditor> w = open(name);
        press(w, "cmdNext");
        QTest::keyClick(w.data(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCoreApplication::processEvents();
        if (position == 0) {
            // Closing may need further turns of the event loop, so this polls, and accepts a
            // window that's gone as well as one that's hidden.
            QTRY_VERIFY(!w || !w->isVisible());
            return;
        }
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), position);
    }

    // A command's button goes away under the pointer when its state ends; the
    // keyboard goes into the first box, never onto 删除, which four of the
    // windows run without asking: the next Space or Enter deletes nothing.
    void focusAfterCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("first"); // the box that gets the keyboard
        QTest::addColumn<int>("rows");      // rows once the clicks are done
        const QString school = QStringLiteral("frm学校"), cls = QStringLiteral("frm班级"),
                      teacher = QStringLiteral("frm教师"), student = QStringLiteral("frm学生");
        const QStringList editUpdate{QStringLiteral("cmdEdit"), QStringLiteral("cmdUpdate")};
        const QStringList addCancel{QStringLiteral("cmdAdd"), QStringLiteral("cmdCancel")};
        const QStringList add{QStringLiteral("cmdAdd")};
        const QStringList addUpdate{QStringLiteral("cmdAdd"), QStringLiteral("cmdUpdate")};
        // Three rows for each of the windows. In 学生 the first box is a combo box, in the others an
        // ordinary field.
        for (const auto& [window, first] : {std::pair{school, QStringLiteral("txtFields_1")},
                                            std::pair{cls, QStringLiteral("txtFields_1")},
                                            std::pair{teacher, QStringLiteral("txtFields_1")},
                                            std::pair{student, QStringLiteral("comClass")}}) {
            const QByteArray w = window.toUtf8();
            QTest::newRow((w + " 编辑 更新").constData()) << window << editUpdate << first << 3;
            QTest::newRow((w + " 添加 取消").constData()) << window << addCancel << first << 3;
            // Four rows although nothing has been stored, because the recordset counts the pending
            // new row.
            QTest::newRow((w + " 添加").constData()) << window << add << first << 4;
        }
        QTest::newRow("frm学校 添加 更新")
            << school << addUpdate << QStringLiteral("txtFields_1") << 4;
        QTest::newRow("frm班级 添加 更新")
            << cls << addUpdate << QStringLiteral("txtFields_1") << 4;
        QTest::newRow("frm选择题 编辑 更新")
            << QStringLiteral("frm选择题") << editUpdate << QStringLiteral("txtFields_0") << 3;
    }
    // Repeats the clicks of a user and then presses Space and Return wherever the keyboard has
    // ended up. Neither key may delete a row, move to another one or bring up a message.
    void focusAfterCommand() {
        QFETCH(QString, name);
        QFETCH(QStringList, clicks);
        QFETCH(QString, first);
        QFETCH(int, rows);
        schools(3);
        for (int i = 1; i <= 3; ++i) {
            env->exec(QStringLiteral("Insert Into 班级 (名称) Values (?)"),
                      {QStringLiteral("c%1").arg(i)});
            env->exec(QStringLiteral("Insert Into 教师 (教师名称) Values (?)"),
                      {QStringLiteral("t%1").arg(i)});
            env->exec(QStringLiteral("Insert Into 学生 (考号, 名称) Values (?, ?)"),
                      {QStringLiteral("10012006000%1").arg(i), QStringLiteral("s%1").arg(i)});
        }
        questions(3);
        RecordEditor* w = open(name);
        w->activateWindow();
        // focusWidget() gives null as long as no window of the program is active, so the clicks
        // have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (const QString& button : clicks) {
            auto* b = w->findChild<QPushButton*>(button);
            // Checks the order of the clicks too: 更新 and 取消 become visible only through the click
            // before them.
            QVERIFY(b && b->isVisible());
            // A real click: the button takes the keyboard before it acts.
            QTest::mouseClick(b, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), rows);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // An editable combo box has the keyboard in its edit box.
        QWidget* box =
            qobject_cast<QComboBox*>(focus->parentWidget()) ? focus->parentWidget() : focus;
        QCOMPARE(box->objectName(), first);
        // Taken before the keys. In the rows that stop after 添加 the new row is still pending, and
        // it has to stay both pending and current.
        const int position = w->adoPrimaryRS()->AbsolutePosition();
        QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(focus, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), rows);
        QCOMPARE(w->adoPrimaryRS()->AbsolutePosition(), position);
        QCOMPARE(env->desk.messages.size(), 0);
    }

    // Level 3 ("普通用户") may look at the bank, not change it: the editors
    // open, the changing commands are refused, and nothing typed reaches the
    // table, not even by moving to another row.
    void lookOnlyRole_data() {
        // Levels 3 and 4 are refused, 2 and the teacher's -2 are allowed. A level the program
        // doesn't know is therefore treated like the restricted one.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("refused");
        QTest::newRow("level 3") << QStringLiteral("3") << true;
        QTest::newRow("unknown level 4") << QStringLiteral("4") << true;
        QTest::newRow("level 2") << QStringLiteral("2") << false;
        QTest::newRow("teacher") << QStringLiteral("-2") << false;
    }
    // Presses each changing command in two windows, then checks the boxes, combo boxes, grid and
    // set of a refused role one by one.
    void lookOnlyRole() {
        QFETCH(QString, role);
        QFETCH(bool, refused);
        questions(3);
        // Set before the windows are opened, so that they already know the role when they decide
        // how to present themselves.
        SignIn().roleCode = role;
        for (const QString& name : {QStringLiteral("frm选择题"), QStringLiteral("frm类型")}) {
            env->desk.clearRecords();
            RecordEditor* w = open(name);
            QCOMPARE(w->lookOnly(), refused);
            const int rowsBefore = w->adoPrimaryRS()->RecordCount();
            for (const char* button : {"cmdAdd", "cmdEdit", "cmdDelete"}) {
                env->desk.queueAnswer(Answer::No); // 删除's question, where asked
                press(w, button);
                // For an allowed role 添加 and 编辑 open a state that shows 取消. It's ended here so
                // that the next button is pressed from browsing again. After 删除 answered with No
                // there is nothing to cancel.
                if (!refused &&
                    w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isVisible())
                    press(w, "cmdCancel");
            }
            // Picks out the refusals from whatever else was recorded: one for each of the three
            // buttons, none for an allowed role.
            const QStringList refusals =
                env->desk.prompts().filter(QStringLiteral("权限不足,无法完成此动作!"));
            QCOMPARE(refusals.size(), refused ? 3 : 0);
            QVERIFY(!w->adding() && !w->editing());
            QCOMPARE(w->adoPrimaryRS()->RecordCount(), rowsBefore);
            // What follows applies to a refused role alone, so the window of an allowed one is
            // finished here.
            if (!refused) {
                w->close();
                continue;
            }
            // The boxes show the row but take no typing, the combo boxes pick
            // nothing, and the set itself refuses a change.
            QVERIFY(w->adoPrimaryRS()->isReadOnly());
            for (int i = 0; i < w->design().fields.size(); ++i) {
                if (auto* line = qobject_cast<QLineEdit*>(w->field(i))) QVERIFY(line->isReadOnly());
                if (auto* plain = qobject_cast<QPlainTextEdit*>(w->field(i)))
                    QVERIFY(plain->isReadOnly());
            }
            // Guards against a window that's locked but also blank. The readable name is field 1
            // in 类型, after ID, and field 0 in 选择题.
            QVERIFY(!w->fieldText(name == QLatin1String("frm类型") ? 1 : 0).isEmpty());
            for (QComboBox* c : w->findChildren<QComboBox*>())
                QVERIFY(!c->isEnabled());
            const QAbstractItemModel* grid = w->grid()->model();
            // The grid is another way to type into a row, so its cells have to be locked along
            // with the boxes.
            QVERIFY(!(grid->flags(grid->index(0, 0)) & Qt::ItemIsEditable));
            w->close();
        }
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 选择题")).toInt(), 3);
    }

    // Escape would close this window and the arrow keys would move it while browsing. With a new
    // row pending they must do neither, and the count of 4 is the three stored rows plus that
    // pending one.
    void keysDoNothingWhileAdding() {
        schools(3);
        QPointer<RecordEditor> w = open(QStringLiteral("frm学校"));
        press(w, "cmdAdd");
        for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Down, Qt::Key_Up, Qt::Key_Home})
            QTest::keyClick(w.data(), k);
        QCoreApplication::processEvents();
        QVERIFY(w && w->isVisible());
        QVERIFY(w->adding());
        QCOMPARE(w->statusText(), QStringLiteral("添加记录"));
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), 4);
    }

    // Checks the layout first as plain arithmetic in twips, then on a real window in pixels,
    // before and after resizing.
    void resizeArithmetic() {
        // From an outer width of 5745 the status line gets 5745 - 1500 = 4245, the next button
        // starts at 5745 - 800 = 4945 and the last button at 5745 - 460 = 5285. All three move
        // with the right edge.
        const NavLayout l = NavigationLayout(5745);
        QCOMPARE(l.statusWidth, 4245);
        QCOMPARE(l.nextLeft, 4945);
        QCOMPARE(l.lastLeft, 5285);
        RecordEditor* w = open(QStringLiteral("frm学校"));
        // The window is as wide as its command bar at least (outer width =
        // client + 120).
        const NavLayout shown = NavigationLayout(ToTwips(w->width()) + 120);
        QVERIFY(ToTwips(w->width()) >= 5829);
        auto* status = w->findChild<QLabel*>(QStringLiteral("lblStatus"));
        QCOMPARE(status->width(), Twips(shown.statusWidth));
        // x() counts from the left edge of picStatBox, the button's parent.
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("cmdNext"))->x(), Twips(shown.nextLeft));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("cmdLast"))->x(), Twips(shown.lastLeft));
        // Taller window, taller grid; the bars stay at the bottom edge.
        const int gridHeight = w->grid()->height();
        w->resize(w->width() + 40, w->height() + 120);
        QCoreApplication::processEvents(); // the platform reports the new size
        // The whole 120 pixels of extra height go to the grid, the boxes and bars keep theirs.
        QCOMPARE(w->grid()->height(), gridHeight + 120);
        QCOMPARE(w->grid()->width(), w->width());
        auto* bar = w->findChild<QWidget*>(QStringLiteral("picStatBox"));
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so a bar
        // touching the lower edge ends at height() - 1.
        QCOMPARE(bar->geometry().bottom(), w->height() - 1);
        QCOMPARE(status->width(), Twips(ToTwips(w->width()) + 120 - 1500));
        // No lower than the boxes, the bars and one grid row: the boxes and
        // the bars stay whole.
        w->resize(w->width(), Twips(300));
        QCoreApplication::processEvents();
        // Qt holds a resize at the minimum size, so asking for far less must end exactly there.
        QCOMPARE(w->height(), w->minimumHeight());
        QVERIFY(w->grid()->height() > w->grid()->verticalHeader()->defaultSectionSize());
        QCOMPARE(bar->geometry().bottom(), w->height() - 1);
        // At the smallest height the grid must still end above the command bar and not slide
        // beneath it.
        QVERIFY(w->grid()->geometry().bottom() <
                w->findChild<QWidget*>(QStringLiteral("picButtons"))->y());
    }

    void refreshShowsOtherWindowsRows_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("question editor") << QStringLiteral("frm选择题");
        QTest::newRow("detaching editor") << QStringLiteral("frm类型");
    }
    // Rows written by someone else after the window was opened appear on 刷新.
    void refreshShowsOtherWindowsRows() {
        QFETCH(QString, name);
        questions(2);
        RecordEditor* w = open(name);
        const int before = w->adoPrimaryRS()->RecordCount();
        press(w, "cmdLast");
        // Adds one row to each of the two tables, so whichever the window shows must grow by
        // exactly one.
        questions(1);
        env->exec(QStringLiteral("Insert Into 类型 (类型名称) Values ('新')"));
        press(w, "cmdRefresh");
        QCOMPARE(w->adoPrimaryRS()->RecordCount(), before + 1);
        QCOMPARE(w->grid()->model()->rowCount(), before + 1);
        // 刷新 starts over from the first row, even though the last one was current before.
        QCOMPARE(w->statusText(), QStringLiteral("Record: 1"));
        // The grid must keep its column captions when its contents are replaced; caption 1 is
        // compared with the name of field 1 in the set.
        QCOMPARE(w->grid()->model()->headerData(1, Qt::Horizontal).toString(),
                 w->adoPrimaryRS()->FieldName(1));
    }

    // The lists of the two combo boxes are suggestions, not limits. The stored values 特难 and 外来
    // are on neither list, and are shown without being added to them: the counts stay at 3 and 2.
    void questionCombos() {
        env->exec(
            QStringLiteral("Insert Into 选择题 (题目, 难易度, 类型) Values ('q', '特难', '外来')"));
        RecordEditor* w = open(QStringLiteral("frm选择题"));
        QComboBox* step = w->combo(QStringLiteral("comStep"));
        QComboBox* section = w->combo(QStringLiteral("comSection"));
        QCOMPARE(step->count(), 3);
        QCOMPARE(step->itemText(0), QStringLiteral("困难"));
        QCOMPARE(section->count(), 2);
        QCOMPARE(step->currentText(), QStringLiteral("特难"));
        QCOMPARE(section->currentText(), QStringLiteral("外来"));
        // Saving without having touched anything must write back the unlisted value, and not blank
        // it or swap it for an entry of the list.
        press(w, "cmdEdit");
        press(w, "cmdUpdate");
        QCOMPARE(env->scalar(QStringLiteral("Select 难易度 From 选择题")).toString(),
                 QStringLiteral("特难"));
        press(w, "cmdEdit");
        // New text that's on neither list is stored as typed.
        step->setEditText(QStringLiteral("超纲"));
        section->setEditText(QStringLiteral("历史"));
        press(w, "cmdUpdate");
        QCOMPARE(env->rows(QStringLiteral("Select 难易度, 类型 From 选择题"))[0],
                 (QVariantList{QStringLiteral("超纲"), QStringLiteral("历史")}));
    }

    // 40000 characters lie beyond the 32767 that a QLineEdit takes by default, so a cut anywhere
    // between box and column shows as a smaller length.
    void longTextIsStoredWhole() {
        RecordEditor* w = open(QStringLiteral("frm选择题"));
        press(w, "cmdAdd");
        const QString text(40000, QLatin1Char('x'));
        type(w, 0, text);
        press(w, "cmdUpdate");
        QCOMPARE(env->scalar(QStringLiteral("Select length(题目) From 选择题")).toInt(), 40000);
    }

    // Connects the editor with the composition of papers: a question saved here must be one that
    // RandomPaper can find and place.
    void questionAddedIsDrawnByARandomPaper() {
        RecordEditor* w = open(QStringLiteral("frm简答题"));
        press(w, "cmdAdd");
        type(w, 1, QStringLiteral("编辑器里加的题"));
        type(w, 2, QStringLiteral("答案"));
        w->combo(QStringLiteral("comSection"))->setEditText(QStringLiteral("数学"));
        w->combo(QStringLiteral("comStep"))->setEditText(QStringLiteral("一般"));
        press(w, "cmdUpdate");
        const int id = env->scalar(QStringLiteral("Select ID From 简答题")).toInt();
        RandomPaper paper({QStringLiteral("卷"),
                           QStringLiteral("全部"),
                           {{QStringLiteral("简答题"), 1}},
                           {{QStringLiteral("简答题"), 5}}});
        QCOMPARE(paper.Generate(), RandomPaper::Outcome::Generated);
        // The table holds a single 简答题, so the draw has no choice and must deliver exactly the ID
        // read above.
        QCOMPARE(paper.placed().value(QStringLiteral("简答题")), QVector<int>{id});
    }

    // The password box behaves unlike the others: what's typed is stored as a hash, and the box is
    // empty again once 更新 succeeds.
    void teacherPassword() {
        env->exec(QStringLiteral("Insert Into 学校 (名称) Values ('一中')"));
        env->exec(QStringLiteral("Insert Into 班级 (名称) Values ('一班')"));
        RecordEditor* w = open(QStringLiteral("frm教师"));
        // Column 1 is 教师口令, so the grid doesn't show the stored hash either.
        QVERIFY(w->grid()->isColumnHidden(1));
        press(w, "cmdAdd");
        type(w, 2, QStringLiteral("王老师"));
        type(w, 1, QStringLiteral("秘密"));
        // Shown as "*", like every password box of the program.
        QCOMPARE(qobject_cast<QLineEdit*>(w->field(1))->displayText(), QStringLiteral("**"));
        w->combo(QStringLiteral("comSchool"))->setEditText(QStringLiteral("一中"));
        press(w, "cmdUpdate");
        const auto row = env->rows(QStringLiteral("Select 教师口令, 学校 From 教师"))[0];
        QVERIFY(IsPasswordHash(row[0].toString()));
        QVERIFY(VerifyPassword(row[0].toString(), QStringLiteral("秘密")).ok);
        QCOMPARE(row[1].toString(), QStringLiteral("一中"));
        // Emptied after the save. If the hash were shown here, the next 更新 could take it for a
        // newly typed password.
        QCOMPARE(w->fieldText(1), QString());
        // An empty box keeps the stored hash.
        press(w, "cmdEdit");
        // Only age and class are changed. An unchanged after[0] shows that the hash was neither
        // cleared nor computed anew from the empty box.
        type(w, 3, QStringLiteral("40"));
        w->combo(QStringLiteral("comClass"))->setEditText(QStringLiteral("一班"));
        press(w, "cmdUpdate");
        const auto after =
            env->rows(QStringLiteral("Select 教师口令, 教师年龄, 班级, 学校 From 教师"))[0];
        QCOMPARE(after[0], row[0]);
        QCOMPARE(after[1].toString(), QStringLiteral("40"));
        QCOMPARE(after[2].toString(), QStringLiteral("一班"));
        QCOMPARE(after[3].toString(), QStringLiteral("一中"));
        QCOMPARE(env->desk.messages.size(), 0);
    }

    // Looking through the rows must not write to them. 已撤销 isn't in the 学校 table and the password
    // boxes show empty, so a careless save on moving would lose exactly these values.
    void teacherBrowsingShowsSchoolAndClass() {
        env->exec(QStringLiteral("Insert Into 学校 (名称) Values ('一中')"));
        env->exec(QStringLiteral("Insert Into 教师 (教师名称, 教师口令, 学校, 班级) Values ('甲', "
                                 "'h1', '一中', '一班')"));
        env->exec(QStringLiteral("Insert Into 教师 (教师名称, 教师口令, 学校, 班级) Values ('乙', "
                                 "'h2', '已撤销', '二班')"));
        RecordEditor* w = open(QStringLiteral("frm教师"));
        QCOMPARE(w->combo(QStringLiteral("comSchool"))->currentText(), QStringLiteral("一中"));
        QCOMPARE(w->fieldText(1), QString());
        press(w, "cmdNext");
        QCOMPARE(w->combo(QStringLiteral("comSchool"))->currentText(), QStringLiteral("已撤销"));
        QCOMPARE(w->combo(QStringLiteral("comClass"))->currentText(), QStringLiteral("二班"));
        press(w, "cmdFirst");
        // Compares every school, class and password after going to the second row and back, as
        // each move is a chance to store something.
        QCOMPARE(
            env->rows(QStringLiteral("Select 学校, 班级, 教师口令 From 教师 Order By 教师编号")),
            (QList<QVariantList>{
                {QStringLiteral("一中"), QStringLiteral("一班"), QStringLiteral("h1")},
                {QStringLiteral("已撤销"), QStringLiteral("二班"), QStringLiteral("h2")}}));
    }

    // Twelve characters are required once the blanks around them are taken off. What they are
    // isn't checked, so twelve letters pass.
    void examNumberLength_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("ok");
        QTest::newRow("12 digits") << QStringLiteral("100120060001") << true;
        QTest::newRow("blanks around") << QStringLiteral(" 100120060001 ") << true;
        QTest::newRow("11 digits") << QStringLiteral("10012006000") << false;
        QTest::newRow("12 letters") << QStringLiteral("abcdefghijkl") << true;
        QTest::newRow("empty") << QString() << false;
    }
    // Tests the rule as a function and again through the window, so the two can't drift apart.
    void examNumberLength() {
        QFETCH(QString, number);
        QFETCH(bool, ok);
        QCOMPARE(ExamNumberLengthOk(number), ok);
        RecordEditor* w = open(QStringLiteral("frm学生"));
        press(w, "cmdAdd");
        type(w, 1, number);
        // It's field 2, 名称, that's left here, not 考号 itself: leaving another box also checks the
        // number typed in field 1.
        leave(w->field(2));
        QCOMPARE(env->desk.prompts(),
                 ok ? QStringList{} : QStringList{QString::fromUtf8(kExamNumberLengthMessage)});
    }

    // The message once, the focus back in 考号, and going back there is not
    // taken for another leaving of a box.
    void examNumberFocusGoesBack() {
        RecordEditor* w = open(QStringLiteral("frm学生"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        press(w, "cmdAdd");
        type(w, 1, QStringLiteral("123"));
        // Goes on from 考号 to 名称 first, and whatever that brings up is cleared, so the count below
        // belongs to leaving 名称.
        w->field(2)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        env->desk.clearRecords();
        w->field(3)->setFocus(Qt::TabFocusReason);
        // The focus may return only in a later turn of the event loop, so this waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), w->field(1));
        QCoreApplication::processEvents();
        // Sending the focus back takes it out of field 3, which is itself the leaving of a box. A
        // second entry here would mean that this had set off the check again.
        QCOMPARE(env->desk.prompts(), QStringList{QString::fromUtf8(kExamNumberLengthMessage)});
        // Right now, leaving 考号 says nothing more.
        type(w, 1, QStringLiteral("100120060001"));
        w->field(2)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(env->desk.prompts().size(), 1);
    }

    // A number counts as held regardless of blanks around it and of upper or lower case.
    void duplicateExamNumber_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same") << QStringLiteral("100120060001") << QStringLiteral("100120060001");
        QTest::newRow("blanks") << QStringLiteral("100120060001")
                                << QStringLiteral(" 100120060001 ");
        QTest::newRow("letter case")
            << QStringLiteral("ab0120060001") << QStringLiteral("AB0120060001");
    }
    void duplicateExamNumber() {
        QFETCH(QString, held);
        QFETCH(QString, typed);
        env->exec(QStringLiteral("Insert Into 学生 (考号, 名称) Values (?, '先来的')"), {held});
        RecordEditor* w = open(QStringLiteral("frm学生"));
        press(w, "cmdAdd");
        type(w, 1, typed);
        type(w, 2, QStringLiteral("后来的"));
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 1);
        // The message names the number without its blanks, in the letter case that was typed.
        QVERIFY(plainBoxes()[0].contains(typed.trimmed()));
        QVERIFY(w->adding());
        // 更新 put the number as it is stored: no blanks around it.
        QCOMPARE(w->fieldText(1), typed.trimmed());
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 学生")).toInt(), 1);
        // Corrected, it is stored.
        type(w, 1, QStringLiteral("100120069999"));
        press(w, "cmdUpdate");
        QVERIFY(!w->adding());
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 学生")).toInt(), 2);
        // Changing a stored row to the held number is refused too.
        press(w, "cmdEdit");
        // The second refusal is for a row that's already stored. plainBoxes() isn't cleared in
        // between, so it now counts 2.
        type(w, 1, typed);
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 2);
        QVERIFY(w->editing());
        press(w, "cmdCancel");
        // The refused change must not have reached the table: the row still has its corrected
        // number.
        QCOMPARE(
            env->scalar(QStringLiteral("Select Count(*) From 学生 Where 考号 = '100120069999'"))
                .toInt(),
            1);
    }

    // Typed with a Chinese input method: stored as the sign-in looks it up.
    void examNumberStoredAsAscii() {
        RecordEditor* w = open(QStringLiteral("frm学生"));
        press(w, "cmdAdd");
        // Twelve full-width digits and letters between an ordinary blank and a full-width one.
        // They become plain characters, both blanks go, and 10012006AB01 is left.
        type(w, 1, QStringLiteral(" １００１２００６ＡＢ０１　"));
        type(w, 2, QStringLiteral("全角"));
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 0);
        QVERIFY(!w->adding());
        QCOMPARE(env->scalar(QStringLiteral("Select 考号 From 学生")).toString(),
                 QStringLiteral("10012006AB01"));
        QCOMPARE(w->fieldText(1), QStringLiteral("10012006AB01"));
        // A number stored so before stays as it is when another column
        // changes: its answer records name it so.
        env->exec(QStringLiteral(
            "Insert Into 学生 (考号, 名称) Values ('１００１２００６０００２', '旧的')"));
        // The row was inserted past the window, so 刷新 has to fetch it before 最后 can reach it.
        press(w, "cmdRefresh");
        press(w, "cmdLast");
        press(w, "cmdEdit");
        type(w, 2, QStringLiteral("旧的改名"));
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 0);
        // The number is converted only when it's changed itself. Here just the name was, so the
        // full-width form must survive the save.
        QCOMPARE(
            env->scalar(QStringLiteral("Select 考号 From 学生 Where 名称 = '旧的改名'")).toString(),
            QStringLiteral("１００１２００６０００２"));
    }

    void existingDuplicatesStillEdit() {
        // A database made before the key.
        env->withoutPeopleKeys();
        // The second insert repeats the number of the first, which is possible only because the
        // keys were taken off beforehand.
        for (int i = 0; i < 2; ++i)
            env->exec(QStringLiteral("Insert Into 学生 (考号, 名称) Values ('100120060001', ?)"),
                      {QStringLiteral("生%1").arg(i)});
        RecordEditor* w = open(QStringLiteral("frm学生"));
        press(w, "cmdEdit");
        type(w, 3, QStringLiteral("18"));
        // The duplicate check concerns a changed number. Saving just the age has to work, or rows
        // that already share a number could no longer be edited at all.
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 0);
        QCOMPARE(env->scalar(QStringLiteral("Select 年龄 From 学生 Where 名称 = '生0'")).toString(),
                 QStringLiteral("18"));
    }

    // Follows the category of a student through browsing, changing and adding.
    void studentCategory() {
        env->exec(QStringLiteral("Insert Into 学校 (名称) Values ('一中')"));
        env->exec(QStringLiteral("Insert Into 学生 (考号, 名称, 类型, 学校) Values "
                                 "('100120060001', 'a', '数学', '一中')"));
        env->exec(QStringLiteral("Insert Into 学生 (考号, 名称) Values ('100120060002', 'b')"));
        RecordEditor* w = open(QStringLiteral("frm学生"));
        QComboBox* section = w->combo(QStringLiteral("comSection"));
        QCOMPARE(section->count(), 2);
        QCOMPARE(section->currentText(), QStringLiteral("数学"));
        QCOMPARE(w->combo(QStringLiteral("comSchool"))->currentText(), QStringLiteral("一中"));
        press(w, "cmdNext");
        // A null category shows as an empty box and must not keep 数学 from the row before.
        QCOMPARE(section->currentText(), QString());
        press(w, "cmdNext"); // beeps, stays on the last row
        QCOMPARE(section->currentText(), QString());
        // The empty box must not be written back as an empty text when the row is only looked at:
        // the column stays null.
        QVERIFY(env->scalar(QStringLiteral("Select 类型 From 学生 Where 名称 = 'b'")).isNull());
        section->setEditText(QStringLiteral("语文"));
        // Category typed while browsing, stored by the move to another row, just as with the
        // ordinary boxes.
        press(w, "cmdFirst");
        QCOMPARE(env->scalar(QStringLiteral("Select 类型 From 学生 Where 名称 = 'b'")).toString(),
                 QStringLiteral("语文"));
        // 添加 twice: every category listed once, the new row's boxes empty.
        env->exec(QStringLiteral("Insert Into 类型 (类型名称) Values ('英语')"));
        press(w, "cmdAdd");
        press(w, "cmdCancel");
        press(w, "cmdAdd");
        // Two categories from init plus 英语 make 3. If the second 添加 added to the list in place of
        // refilling it, there would be more.
        QCOMPARE(section->count(), 3);
        QCOMPARE(section->currentText(), QString());
        QCOMPARE(w->combo(QStringLiteral("comSchool"))->currentText(), QString());
        press(w, "cmdCancel");
        QCOMPARE(env->scalar(QStringLiteral("Select Count(*) From 学生")).toInt(), 2);
        // The row with a category of its own must have come through the moves and the two
        // cancelled additions unchanged.
        QCOMPARE(env->scalar(QStringLiteral("Select 类型 From 学生 Where 名称 = 'a'")).toString(),
                 QStringLiteral("数学"));
    }

    // Names added in the reference editors are offered by windows that load
    // afterwards; an open window keeps its list until 添加 reloads it.
    void referenceNamesReachOtherWindows() {
        // Opened first on purpose, while there is no school yet, so its list starts out empty and
        // a later entry can only come from a reload.
        RecordEditor* teachers = open(QStringLiteral("frm教师"));
        QCOMPARE(teachers->combo(QStringLiteral("comSchool"))->count(), 0);
        RecordEditor* schools = open(QStringLiteral("frm学校"));
        press(schools, "cmdAdd");
        type(schools, 1, QStringLiteral("新学校"));
        press(schools, "cmdUpdate");
        RecordEditor* categories = open(QStringLiteral("frm类型"));
        press(categories, "cmdAdd");
        type(categories, 1, QStringLiteral("物理"));
        press(categories, "cmdUpdate");
        QCOMPARE(teachers->combo(QStringLiteral("comSchool"))->count(), 0);
        press(teachers, "cmdAdd");
        QCOMPARE(teachers->combo(QStringLiteral("comSchool"))->itemText(0),
                 QStringLiteral("新学校"));
        // This window is opened after 物理 was stored, so it must offer it without any further step,
        // at the end of its list.
        RecordEditor* questions = open(QStringLiteral("frm设计题"));
        QComboBox* section = questions->combo(QStringLiteral("comSection"));
        QCOMPARE(section->itemText(section->count() - 1), QStringLiteral("物理"));
    }

    // Without a current row the category box stays empty, but the list is filled all the same.
    void emptyStudentTableShowsNoCategory() {
        RecordEditor* w = open(QStringLiteral("frm学生"));
        QCOMPARE(w->combo(QStringLiteral("comSection"))->currentText(), QString());
        QCOMPARE(w->combo(QStringLiteral("comSection"))->count(), 2);
    }

    // A refused 更新 keeps the typed password; the next 更新 stores it.
    void teacherPasswordAfterRefusal() {
        env->exec(QStringLiteral("Insert Into 教师 (教师名称, 教师口令) Values ('甲', 'old')"));
        RecordEditor* w = open(QStringLiteral("frm教师"));
        press(w, "cmdEdit");
        type(w, 1, QStringLiteral("新口令"));
        // Changes the age and not the password. The save is refused even so, because the row as a
        // whole differs from what the window loaded.
        env->exec(QStringLiteral("Update 教师 Set 教师年龄 = '50'"));
        press(w, "cmdUpdate");
        QCOMPARE(plainBoxes().size(), 1);
        QVERIFY(w->editing());
        QCOMPARE(w->fieldText(1), QStringLiteral("新口令"));
        QCOMPARE(env->scalar(QStringLiteral("Select 教师口令 From 教师")).toString(),
                 QStringLiteral("old"));
        // The window still holds the outdated row after the refusal. 取消 ends the edit and 刷新 reads
        // the row again, so the next 更新 finds it unchanged.
        press(w, "cmdCancel");
        press(w, "cmdRefresh");
        press(w, "cmdEdit");
        type(w, 1, QStringLiteral("新口令"));
        press(w, "cmdUpdate");
        // Still the one message from the refusal, so the second 更新 went through without complaint.
        QCOMPARE(plainBoxes().size(), 1);
        QVERIFY(CheckTeacher(QStringLiteral("甲"), QStringLiteral("新口令")));
        QCOMPARE(w->fieldText(1), QString());
    }

    // Takes a teacher made in the editor through the sign-in check: the right password gives back
    // the name, a wrong one gives an empty optional.
    void teacherAddedSignsIn() {
        RecordEditor* w = open(QStringLiteral("frm教师"));
        press(w, "cmdAdd");
        type(w, 2, QStringLiteral("李"));
        type(w, 1, QStringLiteral("pw"));
        press(w, "cmdUpdate");
        QCOMPARE(CheckTeacher(QStringLiteral("李"), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("李")));
        QVERIFY(!CheckTeacher(QStringLiteral("李"), QStringLiteral("px")));
    }

    // The student signs in with the last eight characters of the exam number as password:
    // 100120069876 gives 20069876. No password is typed in the editor.
    void studentAddedSignsIn() {
        RecordEditor* w = open(QStringLiteral("frm学生"));
        press(w, "cmdAdd");
        type(w, 1, QStringLiteral("100120069876"));
        type(w, 2, QStringLiteral("新生"));
        w->combo(QStringLiteral("comSection"))->setEditText(QStringLiteral("数学"));
        press(w, "cmdUpdate");
        const StudentCheck check =
            CheckStudent(QStringLiteral("100120069876"), QStringLiteral("20069876"));
        QCOMPARE(check.outcome, StudentCheck::Ok);
        QCOMPARE(env->scalar(QStringLiteral("Select 类型 From 学生")).toString(),
                 QStringLiteral("数学"));
    }
};

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
