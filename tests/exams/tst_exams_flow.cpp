// A student's exam and its marking on the sample database, opened from the
// main window as a student and a teacher would.

#include "app/forms.h"
#include "app/hub.h"
#include "app/services.h"
#include "base/signin.h"
#include "data/sample.h"
#include "program.h"
#include "support/testenv.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {
// Has to equal the name the sample data gives its paper: it is searched for in the main window's
// list by exact match and used in the queries.
const QString kSample = QStringLiteral("计算机基础期末试卷");
const QString kStudent = QString::fromLatin1(SampleFacts::someStudent);
} // namespace

// Plays both roles in one test, because the marking needs the answers the student has just
// submitted. Windows are reached through the main window and their controls through object names,
// so renaming a control breaks the lookups here.
class TestExamFlow : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // Double-clicks the sample paper in the main window as the given role.
    Form* openFromMain(const char* role, const QString& key, const QString& window) {
        // The role and key are set before the main window is shown or reloaded, since its list
        // depends on who is signed in.
        SignIn().roleCode = QString::fromLatin1(role);
        SignIn().signedInKey = key;
        Form* main = ShowForm(QStringLiteral("frmMain"));
        if (main == nullptr) return nullptr;
        auto* list = main->findChild<QTreeWidget*>(QStringLiteral("lvw"));
        if (MainHub* hub = LoadedMainWindow()) hub->ListViewLoadData(); // the role changed
        const auto found = list->findItems(kSample, Qt::MatchExactly);
        if (found.isEmpty()) return nullptr;
        list->setCurrentItem(found.first());
        // visualItemRect() is in viewport coordinates, so the double click has to go to the
        // viewport and not to the tree widget itself.
        const QPoint at = list->visualItemRect(found.first()).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // Null when the window did not open, just as for a missing main window or paper above;
        // callers check for it.
        return FindForm(window);
    }

private slots:
    void initTestCase() { RegisterAllWindows(); }
    void init() {
        env = std::make_unique<TestEnv>();
        QSqlDatabase db = env->direct();
        CreateSampleData(db, env->folder() + QStringLiteral("doc"));
    }
    void cleanup() { env.reset(); }

    void sitAndMark() {
        // Serves as the limit of both loops and as the expected number of answers and marks, so
        // with zero rows the loops below would prove nothing.
        const int rows =
            env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷 WHERE 试卷名称=?"), {kSample})
                .toInt();
        QVERIFY(rows > 0);

        // The student sits the paper.
        env->desk.queueAnswer(Answer::Yes);
        Form* exam = openFromMain(kRoleStudent, kStudent, QStringLiteral("frmExamLog"));
        QVERIFY(exam != nullptr);
        // Compares the title only up to the end of the paper's name, 5 + 9 = 14 characters, so
        // whatever follows the name is left open.
        QCOMPARE(exam->windowTitle().left(exam->windowTitle().indexOf(kSample) + kSample.size()),
                 QStringLiteral("考试窗体-") + kSample);
        QVERIFY(SignIn().selectedPaper.isEmpty());
        auto* kinds = exam->findChild<QListWidget*>(QStringLiteral("lstTx"));
        auto* questions = exam->findChild<QListWidget*>(QStringLiteral("lstTm"));
        auto* answer = exam->findChild<QLineEdit*>(QStringLiteral("txtDN"));
        auto* submit = exam->findChild<QPushButton*>(QStringLiteral("Command1"));
        auto* attachment = exam->findChild<QPushButton*>(QStringLiteral("cmdAttament"));
        kinds->setCurrentRow(0);
        questions->setCurrentRow(0);
        // Drops what the opening recorded; the loop below stops at the first message, so an old
        // one would keep it from starting.
        env->desk.clearRecords();
        int opened = 0;
        // The test never selects another row: each click on submit has to move on by itself,
        // across kinds too. A message that comes too early ends the loop and leaves fewer than the
        // expected answers stored.
        for (int n = 0; n < rows && env->desk.messages.isEmpty(); ++n) {
            // isVisibleTo() asks whether the button is shown within the exam window, whatever the
            // state of the window itself.
            if (attachment->isVisibleTo(exam)) {
                attachment->click();
                ++opened;
            }
            answer->setText(QStringLiteral("答案%1").arg(n));
            submit->click();
        }
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("试卷已经答完")});
        QCOMPARE(env->scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM 试卷Log WHERE 试卷名称=? AND 学生ID=?"),
                             {kSample, kStudent})
                     .toInt(),
                 rows);
        // The design question's document opens from the sample's doc folder.
        QVERIFY(opened > 0);
        for (const QString& path : env->desk.openedDocuments)
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));

        // Without this the prompt about the finished paper would still be on record and the next
        // comparison would see two.
        env->desk.clearRecords();
        env->desk.advance(60000);
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("考试时间到,您只可以查看")});
        QVERIFY(!submit->isEnabled());
        exam->close();

        // A teacher marks every answer with 2.
        Form* grading =
            openFromMain(kRoleTeacher, QStringLiteral("王老师"), QStringLiteral("frmStudentLog"));
        QVERIFY(grading != nullptr);
        auto* students = grading->findChild<QListWidget*>(QStringLiteral("lstStudent"));
        // Only this student has answered, so a second entry would mean that the list shows people
        // without answers.
        QCOMPARE(students->count(), 1);
        students->setCurrentRow(0);
        // The grading window uses the same object names, so the pointers are fetched anew; the old
        // ones belong to the exam window just closed.
        kinds = grading->findChild<QListWidget*>(QStringLiteral("lstTx"));
        questions = grading->findChild<QListWidget*>(QStringLiteral("lstTm"));
        kinds->setCurrentRow(0);
        questions->setCurrentRow(0);
        // Typed once for the whole loop, so the box must still hold 2 at each click for the count
        // below to come out.
        grading->findChild<QLineEdit*>(QStringLiteral("txtDN"))->setText(QStringLiteral("2"));
        env->desk.clearRecords();
        for (int n = 0; n < rows && env->desk.messages.isEmpty(); ++n)
            grading->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        QCOMPARE(env->desk.prompts(), QStringList{QStringLiteral("评分完毕")});
        // Counts over the whole table with no paper or student named, so sample data holding
        // another mark of 2 would upset it. The mark is compared as text.
        QCOMPARE(env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log WHERE 得分='2'")).toInt(),
                 rows);
        const QString lastKind = kinds->item(kinds->count() - 1)->text();
        const int inLast = env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷 WHERE 试卷名称=? "
                                                      "AND 题目类型=?"),
                                       {kSample, lastKind})
                               .toInt();
        // The label sums the kind on show, not the whole paper: with 3 questions in the last kind
        // it reads 成绩为:6.
        QCOMPARE(grading->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
                 QStringLiteral("成绩为:%1").arg(2 * inLast));
    }
};

QTEST_MAIN(TestExamFlow)
#include "tst_exams_flow.moc"
