// frmStudentLog: what the teacher sees, marking, moving on and the totals.

#include "app/services.h"
#include "exams/frmstudentlog.h"
#include "exams/register.h"
#include "examseed.h"
#include "support/lineboxes.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

using Marks = QList<QPair<int, QString>>; // 简答题 number, mark ("" for none)
// Lets a Marks value be stored in a QVariant, which is how data columns and QFETCH carry it.
Q_DECLARE_METATYPE(Marks)

class TestFrmStudentLog : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Set by open(); the helpers below work on it, so they must not be called earlier.
    frmStudentLog* f = nullptr;

    template <class T> T* c(const char* name) { return ControlOf<T>(f, name); }
    QListWidget* kinds() { return c<QListWidget>("lstTx"); }
    QListWidget* questions() { return c<QListWidget>("lstTm"); }
    QListWidget* students() { return c<QListWidget>("lstStudent"); }
    // The label reads just "成绩为" until a total has been worked out, then "成绩为:" and the sum. Tests
    // use the difference to tell that no total was made.
    QString total() { return c<QLabel>("Label3")->text(); }
    void open() {
        f = OpenPaperWindow<frmStudentLog>(QStringLiteral("frmStudentLog"), kPaper,
                                           QString::fromLatin1(kRoleTeacher),
                                           QStringLiteral("王老师"));
        QVERIFY(f != nullptr);
    }
    // The kind comes first because it decides which questions are listed. Without an id no
    // question is chosen, which leaves the content box empty. Choosing the row that is already
    // current sends no change signal, so it does not refresh the view.
    void pick(const QString& kind, int id = -1) {
        kinds()->setCurrentRow(RowOf(kinds(), kind));
        if (id >= 0) questions()->setCurrentRow(QuestionRow(questions(), id));
    }
    // Choosing a student does not by itself refresh the answer box; the tests therefore pick the
    // student first and the question after.
    void student(const QString& s) { students()->setCurrentRow(RowOf(students(), s)); }
    // Goes through the box and the button as a teacher would. An accepted mark moves the window on
    // to the next question, so a test that wants to mark the same one again has to pick it again;
    // a refused mark stays put.
    void mark(const QString& m) {
        c<QLineEdit>("txtDN")->setText(m);
        c<QPushButton>("Command1")->click();
    }
    // Reads the database and not the window, so a test sees what was really saved. An answer
    // without a mark gives a null value.
    QVariant storedMark(const QString& s, const QString& kind, int id) {
        return env->scalar(QStringLiteral("SELECT 得分 FROM 试卷Log WHERE 试卷名称=? AND 学生ID=? "
                                          "AND 题目类型=? AND 题目编号=?"),
                           {kPaper, s, kind, id});
    }
    // Counts the records of all students, to show that marking adds none.
    int logRows() { return env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log")).toInt(); }

private slots:
    void initTestCase() { RegisterExamWindows(); }
    // Student 1 answers three 简答题 without marks and one 设计题 marked 6; student 2 answers only 简答题
    // 3. The tests below depend on these gaps: 简答题 4 has no record for student 2, and the 6 is the
    // total of the next kind.
    void init() {
        SignIn() = SignInState{};
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        for (int id : {3, 4, 5})
            AddAnswer(*env, kStudent1, QStringLiteral("简答题"), id,
                      QStringLiteral("甲答%1").arg(id));
        AddAnswer(*env, kStudent2, QStringLiteral("简答题"), 3, QStringLiteral("乙答3"));
        AddAnswer(*env, kStudent1, QStringLiteral("设计题"), 1, QStringLiteral("甲设计"),
                  QStringLiteral("6"));
    }
    // The pointer is dropped before the fixture goes, so that it is not left pointing at a window
    // of the last test.
    void cleanup() {
        f = nullptr;
        env.reset();
    }

    // The state before anything is chosen: captions set, boxes empty, the attachment button hidden
    // and no student selected.
    void controlsAtLoad() {
        open();
        QCOMPARE(f->windowTitle(), QStringLiteral("学生成绩查询窗体-") + kPaper);
        QCOMPARE(Tag(f), kPaper);
        const QList<QPair<const char*, QString>> labels{{"Label1_0", QStringLiteral("学生")},
                                                        {"Label1_1", QStringLiteral("题型")},
                                                        {"Label1_2", QStringLiteral("题目")},
                                                        {"Label2", QStringLiteral("得分")},
                                                        {"Label3", QStringLiteral("成绩为")}};
        for (const auto& [name, text] : labels)
            QCOMPARE(c<QLabel>(name)->text(), text);
        for (const char* name : {"txtContent", "txtV", "txtHd"})
            QVERIFY(c<QPlainTextEdit>(name)->toPlainText().isEmpty());
        QCOMPARE(c<QLineEdit>("txtDN")->text(), QStringLiteral("0"));
        QCOMPARE(c<QPushButton>("Command1")->text(), QStringLiteral("提交"));
        QCOMPARE(c<QPushButton>("cmdEnd")->text(), QStringLiteral("结束"));
        QVERIFY(c<QPushButton>("cmdAttament")->isHidden());
        QCOMPARE(kinds()->count(), 4);
        QStringList got;
        for (int i = 0; i < students()->count(); ++i)
            got << students()->item(i)->text();
        // Sorted first, because the order of the students in the list is not what is tested here.
        got.sort();
        QCOMPARE(got, (QStringList{kStudent1, kStudent2}));
        QCOMPARE(Selected(students()), -1);
    }

    // Our fonts need more room than the designed twips: a whole exam number
    // in the student list, all five lines of a multiple-choice question.
    void roomForContents() {
        env->exec(QStringLiteral("UPDATE 选择题 SET D=? WHERE ID=7"),
                  {QStringLiteral("第四个选项")});
        open();
        student(kStudent1);
        pick(QStringLiteral("选择题"), 7);
        // The text starts with the question line, followed by A to D, so option D is block number
        // 4 counting from 0.
        auto* content = c<QPlainTextEdit>("txtContent");
        // Option D, the fifth line, is in view without scrolling.
        QTextCursor d(content->document()->findBlockByNumber(4));
        QVERIFY(d.block().text().startsWith(QStringLiteral(" D:  ")));
        // cursorRect() is measured from the top of the visible part, so the next check only means
        // something while the box is not scrolled.
        QCOMPARE(content->verticalScrollBar()->value(), 0);
        QVERIFY2(content->cursorRect(d).bottom() < content->viewport()->height(),
                 qPrintable(QStringLiteral("%1 of %2")
                                .arg(content->cursorRect(d).bottom())
                                .arg(content->viewport()->height())));
        QListWidget* list = students();
        // The width of a scroll bar is taken off even if none is shown, so the number still fits
        // once the list grows long enough to need one.
        const int room = list->viewport()->width() - list->verticalScrollBar()->sizeHint().width();
        QVERIFY2(list->fontMetrics().horizontalAdvance(kStudent1) < room,
                 qPrintable(QString::number(room)));
        // The controls right of the list moved along and still fit the window.
        QVERIFY(c<QListWidget>("lstTx")->geometry().left() > list->geometry().right());
        for (const char* name : {"lstTm", "txtContent", "txtV", "txtHd", "txtDN", "cmdEnd"})
            QVERIFY2(f->rect().contains(c<QWidget>(name)->geometry()), name);
        // The bottom of a QRect is its last row: a box with top 0 and height 100 ends at 99, and
        // its neighbour starts at 100. The check leaves a little slack, so a top of 98 still
        // passes.
        QVERIFY(c<QPlainTextEdit>("txtV")->geometry().top() >= content->geometry().bottom() - 1);
    }

    // Texts are expected with "\r\n" line ends, as the window's own accessors return them. The
    // flags say whether the attachment button is offered and whether the question is deleted from
    // its table first.
    void questionView_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("standard");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<bool>("removeFirst");
        QTest::newRow("choice")
            << QStringLiteral("选择题") << 7
            << QStringLiteral(" 题目为:  七题\r\n A:  甲\r\n B:  乙\r\n C:  丙\r\n D:  丁\r\n")
            << QStringLiteral("A\r\n") << false << false;
        QTest::newRow("fill-in: always five blanks")
            << QStringLiteral("填空题") << 1 << QStringLiteral(" 题目为:  填空一\r\n")
            << QStringLiteral("空1为:k1\r\n空2为:k2\r\n空3为:\r\n空4为:\r\n空5为:\r\n") << false
            << false;
        QTest::newRow("short answer")
            << QStringLiteral("简答题") << 4 << QStringLiteral(" 题目为:  简答4\r\n")
            << QStringLiteral("答案4\r\n") << false << false;
        QTest::newRow("design") << QStringLiteral("设计题") << 1
                                << QStringLiteral(" 题目为:  设计一\r\n")
                                << QStringLiteral("设计答案\r\n") << true << false;
        // With the question gone its heading still appears with nothing after it, and the standard
        // answer is empty.
        QTest::newRow("removed from the bank")
            << QStringLiteral("简答题") << 5 << QStringLiteral(" 题目为:  \r\n") << QString()
            << false << true;
    }
    void questionView() {
        QFETCH(QString, kind);
        QFETCH(int, id);
        QFETCH(QString, content);
        QFETCH(QString, standard);
        QFETCH(bool, attachment);
        QFETCH(bool, removeFirst);
        // Deleted before the window opens. The question can still be picked, so the list of
        // questions does not depend on this table.
        if (removeFirst) env->exec(QStringLiteral("DELETE FROM 简答题 WHERE ID=?"), {id});
        open();
        student(kStudent1);
        pick(kind, id);
        QCOMPARE(f->contentText(), content);
        QCOMPARE(f->standardText(), standard);
        // The text box gives its lines back with a plain "\n", so the expected text is converted
        // on a copy before comparing.
        QCOMPARE(c<QPlainTextEdit>("txtV")->toPlainText(),
                 QString(standard).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // The window is not shown in this test, so isVisible() would be false for any control;
        // isVisibleTo() asks whether the button would appear along with the window.
        QCOMPARE(c<QPushButton>("cmdAttament")->isVisibleTo(f), attachment);
        // The student's answer shows whatever became of the question.
        QCOMPARE(f->studentAnswerText(),
                 kind == QStringLiteral("简答题")   ? QStringLiteral("甲答%1").arg(id)
                 : kind == QStringLiteral("设计题") ? QStringLiteral("甲设计")
                                                    : QString());
    }

    // The grading window finds attachments as the exam window and the
    // writer do: letter case ignored, nothing outside the folder.
    void attachmentOpens_data() {
        // The first name differs from the file on disk only in letter case, the second is a link
        // whose target lies outside the folder, and the third does not exist.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("opens");
        QTest::newRow("stored in other case") << "D1.DOC" << true;
        QTest::newRow("link leading out") << "out.doc" << false;
        QTest::newRow("missing") << "none.doc" << false;
    }
    void attachmentOpens() {
        QFETCH(QString, stored);
        QFETCH(bool, opens);
        env->writeFile(QStringLiteral("doc/d1.doc"), "d1");
        env->writeFile(QStringLiteral("secret.txt"), "outside");
        // The link itself sits in doc, but it leads to a file one level up, so checking the name
        // alone would not be enough to refuse it.
        QVERIFY(QFile::link(env->folder() + QStringLiteral("secret.txt"),
                            env->folder() + QStringLiteral("doc/out.doc")));
        env->exec(QStringLiteral("UPDATE 设计题 SET 题目文档名=? WHERE ID=1"), {stored});
        open();
        student(kStudent1);
        pick(QStringLiteral("设计题"), 1);
        c<QPushButton>("cmdAttament")->click();
        if (opens) {
            QCOMPARE(env->desk.openedDocuments.size(), 1);
            // Both paths are resolved before comparing, so the spelling the window used to open
            // the file does not matter.
            QCOMPARE(QFileInfo(env->desk.openedDocuments.first()).canonicalFilePath(),
                     QFileInfo(env->folder() + QStringLiteral("doc/d1.doc")).canonicalFilePath());
            QVERIFY(env->desk.messages.isEmpty());
        } else {
            // Nothing is opened, and the single message must quote the stored name so the teacher
            // knows which file is meant.
            QVERIFY(env->desk.openedDocuments.isEmpty());
            QCOMPARE(env->desk.messages.size(), 1);
            QVERIFY(env->desk.lastPrompt().contains(stored));
        }
    }

    // A question is chosen before the read-only check, so that it runs on a box that holds text.
    void contentBoxTakesNoTyping() {
        open();
        CheckBoxesKeepLongText(f);
        student(kStudent1);
        pick(QStringLiteral("选择题"), 7);
        CheckContentReadOnly(f, c<QPlainTextEdit>("txtContent"));
    }

    // Follows the answer box through changes of student, kind and question. It is refilled when a
    // question is shown, for the student selected at that moment, and not before.
    void studentAnswerFollowsQuestion() {
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 3);
        QCOMPARE(c<QPlainTextEdit>("txtHd")->toPlainText(), QStringLiteral("甲答3"));
        student(kStudent2); // no handler: unchanged until a question is shown
        QCOMPARE(c<QPlainTextEdit>("txtHd")->toPlainText(), QStringLiteral("甲答3"));
        // Another kind leaves the standard and the answer as they were.
        pick(QStringLiteral("选择题"));
        QCOMPARE(c<QPlainTextEdit>("txtHd")->toPlainText(), QStringLiteral("甲答3"));
        QCOMPARE(f->standardText(), QStringLiteral("答案3\r\n"));
        QVERIFY(f->contentText().isEmpty());
        pick(QStringLiteral("简答题"), 3);
        // The same question as at the start, now shown for student 2, who was picked in the
        // meantime.
        QCOMPARE(c<QPlainTextEdit>("txtHd")->toPlainText(), QStringLiteral("乙答3"));
        pick(QStringLiteral("简答题"), 4); // never answered by this student
        QVERIFY(c<QPlainTextEdit>("txtHd")->toPlainText().isEmpty());
        // Clicking the question already selected shows it again, for the
        // student picked since.
        student(kStudent1);
        // A real click is needed: setting the current row to the value it already has sends no
        // signal. The event goes to the viewport, which is where a list receives its mouse input.
        QTest::mouseClick(questions()->viewport(), Qt::LeftButton, {},
                          questions()->visualItemRect(questions()->currentItem()).center());
        QCOMPARE(c<QPlainTextEdit>("txtHd")->toPlainText(), QStringLiteral("甲答4"));
    }

    // Dropping the table makes the next read fail while the previous question is still on screen.
    // One message is expected and three empty boxes, so that old text is not taken for the
    // question now selected.
    void unreadableQuestionShowsNoStaleText() {
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 3);
        QVERIFY(!f->contentText().isEmpty());
        env->exec(QStringLiteral("DROP TABLE 简答题"));
        questions()->setCurrentRow(QuestionRow(questions(), 4));
        QCOMPARE(env->desk.messages.size(), 1);
        for (const char* box : {"txtContent", "txtV", "txtHd"})
            QVERIFY2(c<QPlainTextEdit>(box)->toPlainText().isEmpty(), box);
    }

    // The marks in "before" belong to the other questions, and "given" is then typed for question
    // 4. In the first row 2 + 3 + 4 = 9; in the third "优" and the missing mark are skipped, which
    // leaves 3.
    void totals_data() {
        QTest::addColumn<Marks>("before");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("label");
        QTest::newRow("2, 3, 4") << Marks{{3, "2"}, {5, "4"}} << "3" << QStringLiteral("成绩为:9");
        QTest::newRow("2.5 and 3") << Marks{{3, "2.5"}} << "3" << QStringLiteral("成绩为:5.5");
        QTest::newRow("not a number takes no part")
            << Marks{{3, "优"}, {5, ""}} << "3" << QStringLiteral("成绩为:3");
        QTest::newRow("a mark of 2.5") << Marks{} << "2.5" << QStringLiteral("成绩为:2.5");
    }
    // Prepares the marks, gives one more and checks the sum, the move to question 5, and that a
    // second mark replaces the first.
    void totals() {
        QFETCH(Marks, before);
        QFETCH(QString, given);
        QFETCH(QString, label);
        // An empty string in the table stands for no mark and is written as NULL, not as empty
        // text.
        for (const auto& [id, m] : before)
            env->exec(
                QStringLiteral("UPDATE 试卷Log SET 得分=? WHERE 学生ID=? AND 题目类型='简答题' "
                               "AND 题目编号=?"),
                {m.isEmpty() ? QVariant() : QVariant(m), kStudent1, id});
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 4);
        mark(given);
        QCOMPARE(storedMark(kStudent1, QStringLiteral("简答题"), 4).toString(), given);
        QCOMPARE(total(), label);
        QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("5|||简答5"));
        QCOMPARE(c<QLineEdit>("txtDN")->text(), given); // kept, not reset
        // Marking again replaces the mark.
        pick(QStringLiteral("简答题"), 4);
        // Question 4 had to be picked again, since the first mark moved the window on to question
        // 5.
        mark(QStringLiteral("1"));
        QCOMPARE(storedMark(kStudent1, QStringLiteral("简答题"), 4).toString(),
                 QStringLiteral("1"));
    }

    // A mark is a number from 0 to the question's points (简答题 4: 5), in
    // halves; anything else is said at once, stores nothing and stays on the
    // question. Stored, a mark is the number without trailing zeros.
    void marksAreNumbers_data() {
        // Typed text on the left, the stored form on the right: " 4.0 " is kept as "4" and a
        // full-width digit as the ordinary one. 6 is over the 5 points, and 2.3 is refused because
        // twice 2.3 is 4.6, not a whole number.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored"); // null: refused
        QTest::newRow("whole") << "3" << QVariant("3");
        QTest::newRow("half") << "2.5" << QVariant("2.5");
        QTest::newRow("zero") << "0" << QVariant("0");
        QTest::newRow("full marks") << "5" << QVariant("5");
        QTest::newRow("full-width digits") << "３" << QVariant("3");
        QTest::newRow("blanks and a trailing zero") << " 4.0 " << QVariant("4");
        QTest::newRow("letters after a number") << "5a" << QVariant();
        QTest::newRow("a word") << "好" << QVariant();
        QTest::newRow("empty box") << "" << QVariant();
        QTest::newRow("negative") << "-1" << QVariant();
        QTest::newRow("more than the points") << "6" << QVariant();
        QTest::newRow("not a half") << "2.3" << QVariant();
    }
    // Accepted and refused marks are told apart by everything the teacher can see: message,
    // selected question, total and the text left in the box.
    void marksAreNumbers() {
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 4);
        mark(typed);
        QCOMPARE(storedMark(kStudent1, QStringLiteral("简答题"), 4), stored);
        if (stored.isNull()) {
            QCOMPARE(env->desk.prompts(),
                     QStringList{QStringLiteral(
                         "得分必须是 0 到 5 之间的数,可以有半分(如 2.5),没有保存!")});
            QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("4|||简答4"));
            // Still the bare caption: a refused mark does not work out a total either.
            QCOMPARE(total(), QStringLiteral("成绩为"));
            QCOMPARE(c<QLineEdit>("txtDN")->text(), typed); // kept to be mended
        } else {
            QVERIFY(env->desk.messages.isEmpty());
            QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("5|||简答5"));
        }
    }

    // The points are those of the question in this paper.
    void markUpToThePointsOfThePaper() {
        env->exec(
            QStringLiteral("UPDATE 试卷 SET 题目分值=2 WHERE 题目类型='简答题' AND 题目编号=4"));
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 4);
        // 3 would be allowed under the usual 5 points, so the refusal shows that the changed value
        // of the paper is used.
        mark(QStringLiteral("3"));
        QCOMPARE(
            env->desk.prompts(),
            QStringList{QStringLiteral("得分必须是 0 到 2 之间的数,可以有半分(如 2.5),没有保存!")});
        QVERIFY(storedMark(kStudent1, QStringLiteral("简答题"), 4).isNull());
        // Empties the recorded messages, so that the next comparison sees only what comes after.
        env->desk.clearRecords();
        mark(QStringLiteral("2"));
        QCOMPARE(storedMark(kStudent1, QStringLiteral("简答题"), 4), QVariant("2"));
        // A question whose row holds no points cannot be marked.
        env->exec(
            QStringLiteral("UPDATE 试卷 SET 题目分值=NULL WHERE 题目类型='简答题' AND 题目编号=5"));
        // The accepted 2 has moved the window to question 5, so this mark is meant for that one.
        // Its points were removed after it was shown, so the refusal also shows that they are read
        // when the mark is submitted.
        mark(QStringLiteral("1"));
        QCOMPARE(env->desk.prompts(),
                 QStringList{QStringLiteral("试卷中这道题没有分值,无法评分!")});
        QVERIFY(storedMark(kStudent1, QStringLiteral("简答题"), 5).isNull());
    }

    // 自动评分 marks the unmarked objective answers and says how many; the
    // kind total shown follows. Teachers and administrators of levels 1 and
    // 2 may; level 3 may not write marks.
    void autoMark_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("teacher") << QString::fromLatin1(kRoleTeacher) << true;
        QTest::newRow("super administrator") << "1" << true;
        QTest::newRow("administrator") << "2" << true;
        QTest::newRow("ordinary user") << "3" << false;
    }
    // Runs the automatic marking on two unmarked answers and one that already has a mark, then
    // checks the messages, the stored marks and the total.
    void autoMark() {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        // The standard answer is "A"; the small letter must earn the full 2 points all the same.
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 7, QStringLiteral("a"));
        // Already marked 1, so it is left alone and appears in the message as the one answer not
        // changed.
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 8, QStringLiteral("B"),
                  QStringLiteral("1"));
        // Both blanks are answered in one text, separated by a space, and together earn 3.
        AddAnswer(*env, kStudent1, QStringLiteral("填空题"), 1, QStringLiteral("k1 k2"));
        open();
        // The role is changed after opening, so what is tested is the check made on the click and
        // not one made when the window opens.
        SignIn().roleCode = role;
        student(kStudent1);
        pick(QStringLiteral("选择题"), 7);
        c<QPushButton>("cmdAutoMark")->click();
        if (!allowed) {
            QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("权限不足,无法完成此动作!")});
            QVERIFY(storedMark(kStudent1, QStringLiteral("选择题"), 7).isNull());
            // The rest describes a finished run, which a refused role does not get.
            return;
        }
        // No reply was queued and the marking still goes ahead: the scripted desktop agrees unless
        // told otherwise. The question comes first, then the report.
        QCOMPARE(
            env->desk.prompts(),
            (QStringList{QStringLiteral("您确认要自动评分试卷 ") + kPaper +
                             QStringLiteral(" 的选择题和填空题吗?已有的分数不会改动。"),
                         QStringLiteral("自动评分了 2 个答案(选择题 1 个,填空题 1 个)。已有分数的 "
                                        "1 个答案没有改动。")}));
        QCOMPARE(storedMark(kStudent1, QStringLiteral("选择题"), 7), QVariant("2"));
        QCOMPARE(storedMark(kStudent1, QStringLiteral("选择题"), 8), QVariant("1"));
        QCOMPARE(storedMark(kStudent1, QStringLiteral("填空题"), 1), QVariant("3"));
        QVERIFY(storedMark(kStudent1, QStringLiteral("简答题"), 3).isNull());
        // The kind on show holds the new 2 and the old 1, so the total has been refreshed to 3
        // without picking anything again.
        QCOMPARE(total(), QStringLiteral("成绩为:3"));
    }

    // The reply must be queued before the click, because the question is asked while the click is
    // handled. One message means that no report follows a refusal.
    void autoMarkAnsweredNo() {
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 7, QStringLiteral("A"));
        open();
        env->desk.queueAnswer(Answer::No);
        c<QPushButton>("cmdAutoMark")->click();
        QCOMPARE(env->desk.messages.size(), 1);
        QVERIFY(storedMark(kStudent1, QStringLiteral("选择题"), 7).isNull());
    }

    // Two cases that must pass without a message: no student selected, and a student who has no
    // record for the question.
    void nothingWrittenWithoutStudentOrRecord() {
        open();
        const int rows = logRows();
        pick(QStringLiteral("简答题"), 3);
        mark(QStringLiteral("5"));
        // The colon with nothing after it: a total was worked out, but without a student there is
        // nothing to add up.
        QCOMPARE(total(), QStringLiteral("成绩为:"));
        QVERIFY(storedMark(kStudent1, QStringLiteral("简答题"), 3).isNull());
        QVERIFY(storedMark(kStudent2, QStringLiteral("简答题"), 3).isNull());
        // A student without a record for the question: nothing added.
        student(kStudent2);
        pick(QStringLiteral("简答题"), 4);
        mark(QStringLiteral("5"));
        // Marking changes an existing record and does not insert one, so the number of records
        // stays the same.
        QCOMPARE(logRows(), rows);
        QVERIFY(env->desk.messages.isEmpty());
    }

    // Marks the last question of the kind listed before 设计题 and expects the window to move to the
    // first question of 设计题, showing the 6 stored by init().
    void totalOfTheNextKind() {
        open();
        student(kStudent1);
        // The kind shown after the last question of a kind is the next one.
        const QHash<QString, QString> totals{{QStringLiteral("设计题"), QStringLiteral("6")}};
        // The order of the kinds is looked up and not assumed. If 设计题 came first there would be no
        // kind before it, so row 0 is used, and the lookup below then expects an empty total.
        const int row = RowOf(kinds(), QStringLiteral("设计题")) > 0
                            ? RowOf(kinds(), QStringLiteral("设计题")) - 1
                            : 0;
        kinds()->setCurrentRow(row);
        questions()->setCurrentRow(questions()->count() - 1);
        mark(QStringLiteral("1"));
        QCOMPARE(Selected(kinds()), row + 1);
        QCOMPARE(Selected(questions()), 0);
        QCOMPARE(total(), QStringLiteral("成绩为:") + totals.value(kinds()->item(row + 1)->text()));
        QVERIFY(env->desk.messages.isEmpty());
    }

    // After the last question of the last kind there is nowhere to move to: a message says marking
    // is finished and the selection stays where it is.
    void lastQuestionOfThePaper() {
        // The same mark everywhere makes the expected total easy to work out whichever kind is
        // listed last: three records would give 6.
        env->exec(QStringLiteral("UPDATE 试卷Log SET 得分='2' WHERE 学生ID=?"), {kStudent1});
        open();
        student(kStudent1);
        kinds()->setCurrentRow(kinds()->count() - 1);
        const QString kind = kinds()->item(kinds()->count() - 1)->text();
        questions()->setCurrentRow(questions()->count() - 1);
        mark(QStringLiteral("2"));
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("评分完毕")});
        QCOMPARE(Selected(kinds()), kinds()->count() - 1);
        QCOMPARE(Selected(questions()), questions()->count() - 1);
        // Every mark of the student is 2: the total is twice the records of the kind.
        const int n = env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log WHERE 学生ID=? AND "
                                                 "题目类型=?"),
                                  {kStudent1, kind})
                          .toInt();
        // A kind without records for this student shows the caption with nothing after the colon,
        // not a zero.
        QCOMPARE(total(), QStringLiteral("成绩为:") + (n > 0 ? QString::number(2 * n) : QString()));
    }

    // The trigger makes the database refuse each update of a mark. It is created after init() has
    // added the answers, and inserts would not set it off anyway.
    void refusedMarkIsReported() {
        env->exec(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON 试卷Log BEGIN "
                                 "SELECT RAISE(ABORT, '试卷Log只读'); END"));
        open();
        student(kStudent1);
        pick(QStringLiteral("简答题"), 3);
        mark(QStringLiteral("4"));
        QCOMPARE(env->desk.messages.size(), 1);
        // The database's own words must reach the teacher, not just a general notice.
        QVERIFY2(env->desk.lastPrompt().contains(QStringLiteral("试卷Log只读")),
                 qPrintable(env->desk.lastPrompt()));
        QVERIFY(storedMark(kStudent1, QStringLiteral("简答题"), 3).isNull());
        // A mark that was not saved must not move the window on, or the teacher would pass over an
        // unmarked answer.
        QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("3|||简答3"));
        QCOMPARE(total(), QStringLiteral("成绩为"));
    }

    // Marks are written by those who may write them: a level-3 account or a
    // student that has the window open marks nothing and stays on the question.
    void marksOnlyByGraders_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("writes");
        QTest::newRow("teacher") << QString::fromLatin1(kRoleTeacher) << true;
        QTest::newRow("level 1") << QStringLiteral("1") << true;
        QTest::newRow("level 3") << QStringLiteral("3") << false;
        QTest::newRow("student") << QString::fromLatin1(kRoleStudent) << false;
    }
    // The window is opened as a teacher and the role is swapped afterwards, so the check under
    // test is the one made when a mark is submitted.
    void marksOnlyByGraders() {
        QFETCH(QString, role);
        QFETCH(bool, writes);
        open();
        SignIn().roleCode = role;
        student(kStudent1);
        pick(QStringLiteral("简答题"), 3);
        mark(QStringLiteral("4"));
        // A missing mark turns into an empty string here, so one comparison serves both outcomes.
        QCOMPARE(storedMark(kStudent1, QStringLiteral("简答题"), 3).toString(),
                 writes ? QStringLiteral("4") : QString());
        QCOMPARE(env->desk.prompts(),
                 writes ? QStringList{} : QStringList{QStringLiteral("权限不足,无法完成此动作!")});
        if (!writes)
            QCOMPARE(questions()->item(Selected(questions()))->text(), QStringLiteral("3|||简答3"));
    }

    // The reply travels as an int, which a data column can hold without registering another type,
    // and is cast back in the test.
    void endButton_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("yes") << int(Answer::Yes) << true;
        QTest::newRow("no") << int(Answer::No) << false;
    }
    // The desktop only records that the program was asked to end, so the test can go on and check
    // both replies.
    void endButton() {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        open();
        env->desk.queueAnswer(Answer(answer));
        c<QPushButton>("cmdEnd")->click();
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("您确认要退出吗?")});
        QCOMPARE(env->desk.messages.first().kind, MsgKind::YesNo);
        QCOMPARE(env->desk.ended, ends);
    }
};

// Supplies main() with an application object for the widgets; the .moc below holds the code that
// makes the private slots of the class callable as tests.
QTEST_MAIN(TestFrmStudentLog)
#include "tst_frmstudentlog.moc"
