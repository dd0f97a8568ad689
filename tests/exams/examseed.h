/*
 * Fills a test database with one paper and its questions, opens windows on a paper, and reads or
 * exercises their controls. A test seeds the paper first, adds student answers if it needs them,
 * and then opens a window through the shared SignIn() state. The list helpers find rows by item
 * text and return -1 when nothing matches, while a missing control aborts the run.
 */
#pragma once
// A sample paper for the exam tests, and small helpers to open the windows.

#include "app/forms.h"
#include "base/signin.h"
#include "support/testenv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QtTest>

namespace qorvel::test {

inline const QString kPaper = QStringLiteral("期中考试");
inline const QString kCategory = QStringLiteral("计算机");
inline const QString kStudent1 = QStringLiteral("100120060001");
inline const QString kStudent2 = QStringLiteral("100120060002");

// Paper kPaper: 选择题 7, 8, 9 (2 points), 填空题 1, 2 (3), 设计题 1, 2 (10),
// 简答题 3, 4, 5 (5). 选择题 9 has "|||" in its text; 设计题 1 has an
// attachment document "d1.doc"; 填空题 1 uses two blanks.
inline void SeedPaper(TestEnv& env) {
    env.exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, '一般', ?)"),
             {7, QStringLiteral("七题"), QStringLiteral("A"), QStringLiteral("甲"),
              QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"), kCategory});
    env.exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                            "VALUES (?, ?, 'B', 'a', 'b', 'c', 'd', '一般', ?)"),
             {8, QStringLiteral("八题"), kCategory});
    // The text repeats the "|||" that QuestionRow expects after the number, so code that splits an
    // item at each "|||" would cut this question short.
    env.exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                            "VALUES (?, ?, 'C', 'a', 'b', 'c', 'd', '一般', ?)"),
             {9, QStringLiteral("九题|||含分隔"), kCategory});
    env.exec(QStringLiteral("INSERT INTO 填空题 (ID, 题目, 实际应填空数, K1, K2, 难易度, 类型) "
                            "VALUES (1, '填空一', '2', 'k1', 'k2', '一般', ?)"),
             {kCategory});
    env.exec(QStringLiteral("INSERT INTO 填空题 (ID, 题目, 实际应填空数, K1, 难易度, 类型) "
                            "VALUES (2, '填空二', '1', 'x1', '一般', ?)"),
             {kCategory});
    env.exec(
        QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, 难易度, 类型) "
                       "VALUES (1, '设计一', '设计答案', '', 'd1.doc', '一般', ?)"),
        {kCategory});
    env.exec(
        QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, 难易度, 类型) "
                       "VALUES (2, '设计二', '设计答案二', '', '', '一般', ?)"),
        {kCategory});
    for (int id : {3, 4, 5})
        env.exec(
            QStringLiteral("INSERT INTO 简答题 (ID, 题目, 答案, 难易度, 类型) "
                           "VALUES (?, ?, ?, '一般', ?)"),
            {id, QStringLiteral("简答%1").arg(id), QStringLiteral("答案%1").arg(id), kCategory});

    // Numbers repeat across kinds (1 and 2 are both 填空题 and 设计题), so a paper row needs kind and
    // number together. The ten rows add up to 3*2 + 2*3 + 2*10 + 3*5 = 47 points.
    auto row = [&](const QString& kind, int id, int points) {
        env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {kPaper, kind, id, points, kCategory});
    };
    for (int id : {7, 8, 9})
        row(QStringLiteral("选择题"), id, 2);
    for (int id : {1, 2})
        row(QStringLiteral("填空题"), id, 3);
    for (int id : {1, 2})
        row(QStringLiteral("设计题"), id, 10);
    for (int id : {3, 4, 5})
        row(QStringLiteral("简答题"), id, 5);
}

// Leaving out the mark passes an invalid QVariant, which is distinct from a mark of 0. The points
// column is 5 for every kind, whatever the paper says: an answer to 选择题 7 is logged with 5, not 2.
inline void AddAnswer(TestEnv& env, const QString& student, const QString& kind, int id,
                      const QString& answer, const QVariant& mark = QVariant()) {
    env.exec(QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                            "学生ID, 答案, 得分) VALUES (?, ?, ?, 5, ?, ?, ?, ?)"),
             {kPaper, kind, id, kCategory, student, answer, mark});
}

// Opens a window the way the main window does: the selected paper is set
// just before and emptied right after.
template <class T>
T* OpenPaperWindow(const QString& formName, const QString& paper, const QString& role,
                   const QString& key) {
    // All three values must be set before ShowForm, and the paper can be read from SignIn() only
    // during that call. The role and key stay set afterwards, so they carry over into whatever the
    // test does next. The result is null if the form is missing or is not a T.
    SignIn().roleCode = role;
    SignIn().signedInKey = key;
    SignIn().selectedPaper = paper;
    auto* f = qobject_cast<T*>(ShowForm(formName));
    SignIn().selectedPaper.clear();
    return f;
}

// A control of the window by name; a missing one ends the test run loudly.
template <class T> T* ControlOf(const QWidget* window, const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no control %s", name);
    return w;
}

inline int RowOf(const QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text) return i;
    return -1;
}

// Row of the question item with this number.
inline int QuestionRow(const QListWidget* list, int id) {
    // The separator is part of the match so that 1 finds "1|||..." but not "10|||...".
    const QString head = QString::number(id) + QStringLiteral("|||");
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(head)) return i;
    return -1;
}

// The content box takes no typing, while its text can still be scrolled,
// selected and copied.
inline void CheckContentReadOnly(QWidget* window, QPlainTextEdit* box) {
    window->activateWindow();
    // Key events need an active window. QSKIP and QVERIFY return from this helper only, so the
    // calling test carries on with its next statement.
    if (!QTest::qWaitForWindowActive(window)) QSKIP("the platform does not activate windows");
    box->setFocus();
    const QString shown = box->toPlainText();
    QVERIFY(!shown.isEmpty());
    QTest::keyClicks(box, QStringLiteral("typed here"));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete})
        QTest::keyClick(box, key);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), shown);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(box->textCursor().hasSelection());
    // Emptied first, so that matching text can only have come from the copy below; the non-empty
    // check above keeps an empty box from matching the emptied clipboard.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    // A long text scrolls.
    box->setPlainText(QStringLiteral("line\n").repeated(200));
    // Starting from the top makes any scroll value above 0 the work of Page Down. The box keeps
    // the 200 lines afterwards, so a caller can't expect its original text.
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_PageDown);
    QVERIFY(box->verticalScrollBar()->value() > 0);
}

// Meant for lists with a single selection: with several rows selected, it reports whichever item
// comes first in selectedItems().
inline int Selected(const QListWidget* list) {
    const auto items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

} // namespace qorvel::test
