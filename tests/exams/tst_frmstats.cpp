// frm成绩分析: the tables and plots of a paper, saving a plot as a picture,
// opening it from the grading window, and fitting a small screen.

#include "base/messages.h"
#include "base/twips.h"
#include "exams/frmstats.h"
#include "exams/register.h"
#include "exams/statsregister.h"
#include "examseed.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// A desktop whose file chooser answers as the test says.
class ChoosingDesktop : public ScriptedDesktop {
public:
    // Left empty it stands for a cancelled chooser, so a test that wants a file written must set
    // it before clicking.
    std::optional<QString> chosen;
    // Paths the window suggested, in call order; the length also tells how often the chooser was
    // opened.
    QStringList initials;
    // The suggestion is recorded before the answer is given, so a cancelled chooser leaves an
    // entry too.
    std::optional<QString> fileDialog(FileDialogKind, const QString&, const QString&,
                                      const QString& initial) override {
        initials << initial;
        return chosen;
    }
};

// A cell without an item gives an empty string, so the list has one entry per column and the
// positions used by mid() and last() stay those of the columns.
QStringList Row(const QTableWidget* grid, int row) {
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c)
        out << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return out;
}

} // namespace

// Fixture for the statistics window: init() builds a new database and desktop for each test run,
// open() sets f, and c() then looks controls up inside f. Tests click real buttons and compare
// both the cells shown and the figures behind them.
class TestFrmStats : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Declared after env, so it would also be destroyed before env if cleanup() had not run.
    std::unique_ptr<ChoosingDesktop> desk;
    // Not owned here: cleanup() clears it and DestroyAllForms() disposes of the window.
    frmStats* f = nullptr;

    // Needs f, so it can be used only after open() or another assignment to f.
    template <class T> T* c(const char* name) { return ControlOf<T>(f, name); }
    void open(const QString& role = QString::fromLatin1(kRoleTeacher)) {
        f = OpenPaperWindow<frmStats>(QStringLiteral("frm成绩分析"), kPaper, role,
                                      QStringLiteral("王老师"));
        QVERIFY(f != nullptr);
    }

private slots:
    // Runs once before the first test, since windows are opened by name further on; init() runs
    // again for each test and each data row.
    void initTestCase() {
        RegisterExamWindows();
        RegisterStatsWindow();
    }
    void init() {
        // The sign-in state is shared by the whole process, so a role left by one test would
        // otherwise reach the next.
        SignIn() = SignInState{};
        env = std::make_unique<TestEnv>();
        desk = std::make_unique<ChoosingDesktop>(); // in front of the fixture's
        SeedPaper(*env);
        // Student 1: 7.5 of 47; student 2: 10 (one answer not marked yet);
        // student 3 has a mark that is no number.
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 7, "A", "2");
        // A wrong answer marked 0 counts as marked, unlike the one below that has no mark at all.
        // Student 1 adds up to 2 + 0 + 1.5 + 4 = 7.5.
        AddAnswer(*env, kStudent1, QStringLiteral("选择题"), 8, "C", "0");
        AddAnswer(*env, kStudent1, QStringLiteral("填空题"), 1, "k1", "1.5");
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, "甲", "4");
        AddAnswer(*env, kStudent2, QStringLiteral("选择题"), 7, "A", "2");
        // Without a last argument the answer has no mark: it counts as 0, leaving student 2 at 2 +
        // 8 = 10, and turns up in the notes as not yet marked.
        AddAnswer(*env, kStudent2, QStringLiteral("选择题"), 8, "B");
        AddAnswer(*env, kStudent2, QStringLiteral("设计题"), 1, "图", "8");
        // "5a" takes the student out of the figures: three sat the paper, two are counted.
        AddAnswer(*env, QStringLiteral("100120060003"), QStringLiteral("简答题"), 3, "乙", "5a");
        // Only student 1 is given a class, which puts student 2 in the row for those without one.
        env->exec(QStringLiteral("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('一班', ?, '甲')"),
                  {kStudent1});
    }
    // The windows go first, while the desktop and the database they were opened on still exist;
    // the desktop, made last, goes before the fixture.
    void cleanup() {
        f = nullptr;
        DestroyAllForms();
        // Clears the small screen set by fitsASmallScreen(), which would otherwise shape the
        // windows of later tests.
        SetAvailableAreaForTesting(QRect());
        desk.reset();
        env.reset();
    }

    void tablesOfThePaper() {
        open();
        QCOMPARE(f->windowTitle(),
                 QStringLiteral("成绩分析-") + kPaper + QLatin1Char('-') + AppTitle());
        // The pass line is 60 % of the full marks: 47 * 0.6 = 28.2.
        QCOMPARE(c<QLabel>("lblPaper")->text(),
                 QStringLiteral("试卷「期中考试」:满分 47,及格线 28.2(满分的 60%),参加考试 3 人,"
                                "计入统计 2 人。"));
        const QString notes = c<QLabel>("lblNotes")->text();
        QVERIFY2(notes.contains(QStringLiteral("有 1 个答案尚未评分,按 0 分计。")),
                 qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral("100120060003")), qPrintable(notes));
        QVERIFY(!c<QLabel>("lblNotes")->isHidden());

        auto* groups = c<QTableWidget>("grdGroups");
        QCOMPARE(groups->rowCount(), 3); // 全卷, 一班, no class
        // 7.5 and 10: the spread of two, sqrt(3.125).
        const GroupFigures& whole = f->statistics().whole;
        // With two totals both middle figures are (7.5 + 10) / 2 = 8.75, and neither total reaches
        // 28.2, hence 0.0%. The last two cells are formatted from the window's own statistics, so
        // here only their place and number format are checked.
        QCOMPARE(Row(groups, 0),
                 (QStringList{"全卷", "2", "8.75", "8.75", "1.77", "7.50", "10.00", "0.0%",
                              FigureText(whole.alpha, 3), FigureText(whole.sem)}));
        QCOMPARE(Row(groups, 1).mid(0, 3), (QStringList{"一班", "1", "7.50"}));
        QCOMPARE(Row(groups, 2).mid(0, 2), (QStringList{"(未登记班级)", "1"}));

        auto* questions = c<QTableWidget>("grdQuestions");
        QCOMPARE(questions->rowCount(), 10);
        QStringList heads;
        for (int col = 0; col < questions->columnCount(); ++col)
            heads << questions->horizontalHeaderItem(col)->text();
        QCOMPARE(heads, QuestionColumns());
        // 选择题1: both 2 of 2; nobody answered 设计题2.
        QCOMPARE(Row(questions, 0).mid(0, 6),
                 (QStringList{"选择题1", "选择题", "7", "2", "2", "100.0%"}));
        // Both counted students have full marks on it, so it is too easy and does not tell them
        // apart: two remarks in one cell.
        QCOMPARE(Row(questions, 0).last(), QStringLiteral("过易、区分度低"));
        QCOMPARE(Row(questions, 6).mid(4, 2), (QStringList{"0", "0.0%"}));
        // The questions worth a look stand out.
        QCOMPARE(questions->item(0, 0)->background().color(), QColor(255, 228, 225));

        // The student left out of the figures is listed here with the mark as stored, so that it
        // can be found and mended.
        auto* odd = c<QTableWidget>("grdNotNumbers");
        QCOMPARE(odd->rowCount(), 1);
        QCOMPARE(Row(odd, 0), (QStringList{"100120060003", "简答题1", "5a"}));
        auto* tabs = c<QTabWidget>("tabStats");
        QCOMPARE(tabs->tabText(tabs->indexOf(odd)), QStringLiteral("非数字得分(1)"));
    }

    // Many students with such marks: a few named, every one on the tab.
    void manyNotNumbersNamedOnTheirTab() {
        // Seven more students, padded to two digits (04 to 10), join student 3 from init(): eight
        // in all.
        for (int i = 4; i <= 10; ++i)
            AddAnswer(*env, QStringLiteral("1001200600%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("简答题"), 4, "丙", "好");
        open();
        const QString notes = c<QLabel>("lblNotes")->text();
        // The note names the first five and then gives the full count, so the sixth number must
        // not appear in it.
        QVERIFY2(notes.contains(QStringLiteral("100120060003、100120060004、100120060005、"
                                               "100120060006、100120060007 等 8 人")),
                 qPrintable(notes));
        QVERIFY(!notes.contains(QStringLiteral("100120060008")));
        QCOMPARE(c<QTableWidget>("grdNotNumbers")->rowCount(), 8);
    }

    // Reads the chart objects behind the three views, so the window need not be shown.
    void plots() {
        open();
        const PaperStatistics& s = f->statistics();
        auto* totals = c<QChartView>("chtTotals")->chart();
        QCOMPARE(totals->series().size(), 1);
        auto* bars = qobject_cast<QBarSeries*>(totals->series().first());
        QVERIFY(bars);
        QList<int> counts;
        // Bar values are floating point; they are rounded to compare as whole students.
        for (int i = 0; i < bars->barSets().first()->count(); ++i)
            counts << qRound(bars->barSets().first()->at(i));
        // 7.5 and 10 of 47: the second and third bins of 4.7.
        QCOMPARE(counts, (QList<int>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(counts.size(), s.histogram.size());

        auto* kinds =
            qobject_cast<QBarSeries*>(c<QChartView>("chtKinds")->chart()->series().first());
        QVERIFY(kinds);
        QCOMPARE(kinds->barSets().first()->count(), 4);
        // 选择题: 2 and 2 of 6.
        QVERIFY(qAbs(kinds->barSets().first()->at(0) - 100.0 * 2 / 6) < 1e-9);

        const QList<QAbstractSeries*> items = c<QChartView>("chtItems")->chart()->series();
        QCOMPARE(items.size(), 2);
        int points = 0;
        // The questions are split between two series, ordinary ones and those needing attention;
        // added together they must give each question once.
        for (QAbstractSeries* a : items)
            points += qobject_cast<QScatterSeries*>(a)->count();
        QCOMPARE(points, 10); // every question, two students
        QCOMPARE(qobject_cast<QScatterSeries*>(items.at(1))->name(), QStringLiteral("需注意"));
    }

    // Each row ties a chart to its save button and to the words that end the suggested file name.
    void savePlot_data() {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("what");
        QTest::newRow("totals") << "chtTotals"
                                << "cmdSaveTotals"
                                << "总分分布";
        QTest::newRow("kinds") << "chtKinds"
                               << "cmdSaveKinds"
                               << "题型得分率";
        QTest::newRow("items") << "chtItems"
                               << "cmdSaveItems"
                               << "难度与区分度";
    }
    // Saves one plot through its button and checks the suggestion, the message and the picture on
    // disk.
    void savePlot() {
        QFETCH(QString, plot);
        QFETCH(QString, button);
        QFETCH(QString, what);
        open();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        auto* tabs = c<QTabWidget>("tabStats");
        auto* view = c<QChartView>(plot.toLatin1().constData());
        // The page is found by asking which one contains the chart, so the test does not depend on
        // the order of the tabs.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(view)) tabs->setCurrentIndex(i);
        QTemporaryDir dir;
        // Without the suffix the picture still gets it.
        desk->chosen = dir.filePath(QStringLiteral("图"));
        c<QPushButton>(button.toLatin1().constData())->click();
        QCOMPARE(desk->initials.size(), 1);
        // folder() already ends with a separator, so the name is simply appended.
        QCOMPARE(desk->initials.first(), env->folder() + kPaper + QLatin1Char('-') + what + ".png");
        const QString written = dir.filePath(QStringLiteral("图.png"));
        QCOMPARE(desk->prompts(), QStringList{QStringLiteral("图片已保存到 ") + written});
        QImage picture(written);
        QVERIFY(!picture.isNull());
        // The view is measured in logical pixels and the picture in real ones, so on a scaled
        // screen the picture may be larger.
        QVERIFY(picture.width() >= view->width() && picture.height() >= view->height());
        // Something is drawn: not one colour all over.
        const QRgb corner = picture.pixel(0, 0);
        bool drawn = false;
        // Looks at every third pixel both ways and stops at the first that differs from the
        // corner.
        for (int y = 0; y < picture.height() && !drawn; y += 3)
            for (int x = 0; x < picture.width() && !drawn; x += 3)
                drawn = picture.pixel(x, y) != corner;
        QVERIFY(drawn);
    }

    // Cancelling is silent, while a path in a folder that does not exist must give a message
    // naming that path.
    void savePlotCancelledOrRefused() {
        open();
        f->show();
        desk->chosen.reset(); // cancelled
        c<QPushButton>("cmdSaveTotals")->click();
        QVERIFY(desk->messages.isEmpty());
        desk->chosen = env->folder() + QStringLiteral("没有这个文件夹/图.png");
        c<QPushButton>("cmdSaveTotals")->click();
        QCOMPARE(desk->prompts(),
                 QStringList{QStringLiteral("图片没有保存,无法写入文件 ") + *desk->chosen});
    }

    // A paper name holding a path's separators makes no folder of the
    // suggested file name.
    void suggestedNameStaysInTheFolder() {
        env->exec(QStringLiteral("UPDATE 试卷 SET 试卷名称='../a/b' WHERE 试卷名称=?"), {kPaper});
        // open() always asks for kPaper, so the renamed paper is opened directly. With no file
        // chosen the chooser counts as cancelled; only the suggestion matters: "../a/b" loses its
        // leading dots and has both slashes replaced, giving "_a_b".
        f = OpenPaperWindow<frmStats>(QStringLiteral("frm成绩分析"), QStringLiteral("../a/b"),
                                      QString::fromLatin1(kRoleTeacher), QStringLiteral("王老师"));
        c<QPushButton>("cmdSaveKinds")->click();
        QCOMPARE(desk->initials,
                 QStringList{env->folder() + QStringLiteral("_a_b-题型得分率.png")});
    }

    void fromTheGradingWindow_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("opens");
        QTest::newRow("teacher") << QString::fromLatin1(kRoleTeacher) << true;
        QTest::newRow("administrator") << "2" << true;
        // Level 3 looks at the marks; it only writes none.
        QTest::newRow("ordinary user") << "3" << true;
        QTest::newRow("student") << "-1" << false;
    }
    // Goes through the button of the grading window, which is itself opened under the role being
    // tested.
    void fromTheGradingWindow() {
        QFETCH(QString, role);
        QFETCH(bool, opens);
        Form* grading = OpenPaperWindow<Form>(QStringLiteral("frmStudentLog"), kPaper, role,
                                              QStringLiteral("王老师"));
        QVERIFY(grading);
        ControlOf<QPushButton>(grading, "cmdStats")->click();
        auto* stats = Find<frmStats>(QStringLiteral("frm成绩分析"));
        QCOMPARE(stats != nullptr, opens);
        // Holds whether or not the window opened: the click must leave no selected paper behind in
        // the shared sign-in state.
        QCOMPARE(SignIn().selectedPaper, QString());
        if (!opens) {
            QCOMPARE(desk->prompts(), QStringList{QStringLiteral("权限不足,无法完成此动作!")});
            return;
        }
        QCOMPARE(stats->paperName(), kPaper);
        QCOMPARE(stats->statistics().whole.students, 2);
        // Marks given since: opened again, it shows them.
        env->exec(QStringLiteral("UPDATE 试卷Log SET 得分='1' WHERE 学生ID=? AND 题目编号=8"),
                  {kStudent2});
        // The window is looked up again after the second click, since the earlier pointer may no
        // longer be the open one. Student 2's answer to question 8 was the only unmarked one, so
        // the count falls from 1 to 0.
        ControlOf<QPushButton>(grading, "cmdStats")->click();
        stats = Find<frmStats>(QStringLiteral("frm成绩分析"));
        QCOMPARE(stats->statistics().unmarked, 0);
    }

    // 1280x800 at 200 %: the window fits 640 by 400 logical pixels.
    void fitsASmallScreen() {
        const QRect area(0, 0, 640, 400);
        // Set before open(), so the window already meets the small screen when it is built.
        SetAvailableAreaForTesting(area);
        open();
        f->show();
        // frameGeometry() includes the title bar and borders, so the whole window has to fit, not
        // just its contents.
        QVERIFY(area.contains(f->frameGeometry()));
        QVERIFY(f->isVisible());
    }
};

// Supplies main() with an application object; the .moc below is needed because a Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestFrmStats)
#include "tst_frmstats.moc"
