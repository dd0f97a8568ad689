// The import and export windows: reading in the background into a preview,
// confirming, writing, refusing to write on No, and the export with its offer
// to open the file.

#include "app/forms.h"
#include "base/signin.h"
#include "exchange/frmexport.h"
#include "exchange/frmimport.h"
#include "exchange/register.h"
#include "support/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::exchange;
using qorvel::test::TestEnv;

// Drives the import and export windows as a user would: ShowForm opens a window by name, its
// widgets are found by object name and clicked, and the answers to questions are queued in
// env->desk beforehand. Reading goes on after ReadFile returns, so the tests wait for busy() to
// turn false before they look at the plan or the buttons. The outcome is then checked in the
// recorded prompts, in the widgets, and in the database or the files written. Each test gets a new
// environment, but the output folder is shared.
class TestWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QTemporaryDir out;

    // Searches the whole widget tree and gives null when the name or the type does not match. Most
    // callers use the result at once, so renaming a widget in a form crashes the test instead of
    // failing a check.
    template <class T> T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    frmImport* openImport(const char* name) {
        auto* form = qobject_cast<frmImport*>(ShowForm(QString::fromUtf8(name)));
        return form;
    }
    // A table name cannot be bound as a parameter, so it is joined into the statement; pass fixed
    // names only.
    int count(const QString& table) {
        return env->scalar("SELECT count(*) FROM [" + table + "]").toInt();
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnv>();
        RegisterExchangeWindows();
    }
    void cleanup() { env.reset(); }

    void previewThenImport() {
        // This number also occurs in the file read below, which gives one of the refusals a known
        // reason.
        env->exec("INSERT INTO 学生 (考号) VALUES ('100120060001')");
        frmImport* form = openImport("frmImport考生");
        QVERIFY(form);
        QCOMPARE(form->objectName(), QStringLiteral("frmImport考生"));
        QVERIFY(form->windowTitle().startsWith(QStringLiteral("导入考生")));
        form->ReadFile(QStringLiteral(QORVEL_FIXTURES "students_gb18030.csv"));
        // Checked straight after ReadFile, before the test returns to the event loop, to catch the
        // window while it is still reading.
        QVERIFY(form->busy());
        QVERIFY(!child<QPushButton>(form, "cmdImport")->isEnabled());
        QVERIFY(!form->Form_QueryUnload()); // not closed while reading
        // Keeps the event loop running while it waits, so the result of the background reading can
        // reach the window.
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        QCOMPARE(child<QProgressBar>(form, "pB")->value(), 100);
        QCOMPARE(
            child<QLabel>(form, "lblSummary")->text(),
            QStringLiteral("可导入: 学生 3 行;拒绝: 4 行;需注意: 3 行\n"
                           "表中没有的名称: 学校「第一中学」「第二中学」「第三中学」, "
                           "班级「一班」「二班」「四班」, 类型「计算机应用」「数学」「语文」"));
        // The accepted rows in a grid, with their sheet, row and warnings.
        auto* grid = child<QTableView>(form, "grdRows");
        QCOMPARE(grid->model()->rowCount(), 3);
        auto cell = [&](int r, int c) { return grid->model()->index(r, c).data().toString(); };
        // Columns 0 to 3 hold the sheet, row, table and warnings; the fields of the student
        // follow, with the 考号 in column 5. For a CSV file the file name without its ending serves
        // as the sheet.
        QCOMPARE(cell(0, 0), QStringLiteral("students_gb18030"));
        QCOMPARE(cell(0, 1), QStringLiteral("2"));
        QCOMPARE(cell(0, 2), QStringLiteral("学生"));
        QCOMPARE(cell(0, 3),
                 QStringLiteral("班级「一班」不在「班级」表中; 学校「第一中学」不在「学校」表中; "
                                "类型「计算机应用」不在「类型」表中"));
        QCOMPARE(cell(2, 5), QStringLiteral("100120060103"));
        auto* chkAddNames = child<QCheckBox>(form, "chkAddNames");
        QVERIFY(chkAddNames->isEnabled());
        auto* list = child<QTreeWidget>(form, "lvwRefused");
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("students_gb18030"));
        QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral("6"));
        QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("考号「100120060001」已存在"));
        QCOMPARE(count("学生"), 1); // nothing written before the confirmation

        auto* cmdImport = child<QPushButton>(form, "cmdImport");
        QVERIFY(cmdImport->isEnabled());
        // The answer must be queued before the click, because the question is asked and answered
        // while click() runs.
        env->desk.queueAnswer(Answer::No);
        cmdImport->click();
        QCOMPARE(env->desk.prompts(),
                 QStringList{"将导入 3 行(学生 3 行),另有 4 行被拒绝,不会导入。确认导入吗?"});
        QCOMPARE(count("学生"), 1);

        env->desk.clearRecords();
        env->desk.queueAnswer(Answer::Yes);
        // With the box ticked, names missing from 班级, 学校 and 类型 are added along with the students,
        // three in each table here. The students go from 1 to 1 + 3 = 4.
        chkAddNames->setChecked(true);
        cmdImport->click();
        QCOMPARE(count("学生"), 4);
        QCOMPARE(env->rows("SELECT 名称 FROM 班级 ORDER BY 编号"),
                 (QList<QVariantList>{{"一班"}, {"二班"}, {"四班"}}));
        QCOMPARE(count("学校"), 3);
        QCOMPARE(count("类型"), 3);
        QCOMPARE(env->desk.prompts().last(), QStringLiteral("导入完成: 学生 3 行"));
        QVERIFY(!cmdImport->isEnabled()); // the same rows are not offered twice
    }

    void questionsInTheBankAreNotImportedTwice() {
        env->exec(
            "INSERT INTO 简答题 (题目, 答案, 难易度) VALUES ('什么是 CPU', '处理器', '容易')");
        const QString path = out.filePath("bank.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first question differs from the one in the bank by "cpu" in small letters and a
        // trailing space, and must still count as the same.
        f.write("题目类型,题目,答案,难易度\n简答题,什么是 cpu "
                ",处理器,容易\n简答题,什么是内存,存储器,容易\n");
        f.close();
        // The first round leaves the box unticked and adds one question, so the bank grows from 1
        // to 2. The second ticks it and adds both again, which makes 4.
        for (const bool again : {false, true}) {
            frmImport* form = openImport("frmImport试题");
            form->ReadFile(path);
            QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
            // The first time the bank holds one of them; the second, both.
            const QString inBank =
                QStringLiteral("题库中已有其中 %1 道题(同类型、同题目)").arg(again ? 2 : 1);
            QVERIFY2(child<QLabel>(form, "lblSummary")->text().contains(inBank),
                     qPrintable(child<QLabel>(form, "lblSummary")->text()));
            auto* chkAddAgain = child<QCheckBox>(form, "chkAddAgain");
            QVERIFY(chkAddAgain->isEnabled());
            chkAddAgain->setChecked(again);
            // Drops the prompts of the round before; otherwise first() below would return the old
            // question.
            env->desk.clearRecords();
            env->desk.queueAnswer(Answer::Yes);
            child<QPushButton>(form, "cmdImport")->click();
            QCOMPARE(
                env->desk.prompts().first(),
                again ? QStringLiteral("将导入 2 行(简答题 2 行)。确认导入吗?")
                      : QStringLiteral(
                            "将导入 1 行(简答题 1 行),题库中已有的 1 道题不再导入。确认导入吗?"));
            // Closes the window before the next round asks for the same form, so that its state is
            // not carried over.
            form->Unload();
        }
        // The IDs show the order of writing: the seeded question, the one from the first round,
        // then both from the second. The trailing space of the file is gone from the stored text.
        QCOMPARE(
            env->rows("SELECT 题目 FROM 简答题 ORDER BY ID"),
            (QList<QVariantList>{{"什么是 CPU"}, {"什么是内存"}, {"什么是 cpu"}, {"什么是内存"}}));
    }

    // Qt Test runs templateOfEachTarget once for each row here. The headers are compared as whole
    // lines, so a change to the order of the columns breaks the test too.
    void templateOfEachTarget_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("header");
        QTest::newRow("questions")
            << "frmImport试题"
            << "题目类型,题目,答案,A,B,C,D,实际应填空数,K1,K2,K3,K4,K5,公式文档名,"
               "答案文档名,题目文档名,难易度,类型";
        QTest::newRow("students") << "frmImport考生"
                                  << "班级,考号,名称,年龄,学校,类型";
        QTest::newRow("teachers") << "frmImport教师"
                                  << "教师口令,教师名称,教师年龄,学校,班级";
    }
    void templateOfEachTarget() {
        QFETCH(QString, form);
        QFETCH(QString, header);
        auto* window = qobject_cast<frmImport*>(ShowForm(form));
        const QString path = out.filePath(form + ".csv");
        // Declines the offer to open the file that follows the export.
        env->desk.queueAnswer(Answer::No);
        QVERIFY(window->ExportTemplate(path));
        QVERIFY(env->desk.lastPrompt().startsWith("已导出模板到:"));
        const QStringList lines = QString::fromUtf8([&] {
                                      QFile f(path);
                                      f.open(QIODevice::ReadOnly);
                                      // Skips the three bytes of the UTF-8 byte order mark, so
                                      // that the first line can equal the header exactly.
                                      return f.readAll().mid(3);
                                  }())
                                      .split("\r\n", Qt::SkipEmptyParts);
        // The template holds the heading and one example row, nothing else.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), header);
        QVERIFY(lines.at(1).contains(QStringLiteral("【示例】")));
        // Read back, the example row is passed over with a note.
        window->ReadFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 20000);
        // The file is readable, so there is a plan even though no row is accepted. Compare the
        // empty file further down, which leaves none.
        QCOMPARE(window->plan()->accepted(), 0);
        QCOMPARE(window->plan()->notes.size(), 1);
        QCOMPARE(window->plan()->notes.first().reason, QStringLiteral("模板的示例行,未导入"));
    }

    void exportOffersGb18030AndWarnsOfCsv() {
        env->exec("INSERT INTO 简答题 (题目) VALUES ('中文题目')");
        auto* form = qobject_cast<frmExport*>(ShowForm(QStringLiteral("frmExport试题")));
        auto* format = child<QComboBox>(form, "comFormat");
        auto* note = child<QLabel>(form, "lblCsvNote");
        QCOMPARE(format->currentData().toString(), QStringLiteral("xlsx"));
        // isHidden() looks at the label's own state, so the check does not depend on whether the
        // window itself is on the screen.
        QVERIFY(note->isHidden());
        format->setCurrentIndex(format->findData("csv-gb18030"));
        QVERIFY(!note->isHidden());
        // The note shows what a spreadsheet can make of a long number: 100120060001 is about
        // 1.0012 times 10 to the 11th power.
        QVERIFY(note->text().contains("1.0012E+11"));
        env->desk.queueAnswer(Answer::No);
        QVERIFY(form->ExportTo(out.filePath("gb.csv")));
        QFile f(out.filePath("gb.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QStringEncoder gb("GB18030");
        // Looks for the encoded bytes, not for decoded text, so a file written as UTF-8 under the
        // GB18030 choice would fail here.
        QVERIFY(bytes.contains(QByteArray(gb.encode(QStringLiteral("中文题目")))));
    }

    void unreadableFileIsShownAndWritesNothing() {
        frmImport* form = openImport("frmImport试题");
        const QString path = out.filePath("empty.csv");
        QFile f(path);
        // Opening for writing and closing at once leaves a file of zero bytes.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        form->ReadFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        QCOMPARE(env->desk.prompts(), QStringList{"无法导入该文件: 文件是空的: " + path});
        QVERIFY(!child<QPushButton>(form, "cmdImport")->isEnabled());
        QVERIFY(!form->plan());
    }

    void writeFailureRollsBack() {
        // RAISE(ABORT) undoes just the failing INSERT and leaves earlier ones in the transaction.
        // The table is therefore empty afterwards only if the import rolls back as a whole.
        env->exec("CREATE TRIGGER refuse BEFORE INSERT ON 教师 WHEN NEW.教师名称 = '王老师' "
                  "BEGIN SELECT RAISE(ABORT, '不行'); END");
        frmImport* form = openImport("frmImport教师");
        form->ReadFile(QStringLiteral(QORVEL_FIXTURES "teachers.csv"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        env->desk.queueAnswer(Answer::Yes);
        child<QPushButton>(form, "cmdImport")->click();
        QCOMPARE(count("教师"), 0);
        QVERIFY(env->desk.lastPrompt().startsWith("导入失败,没有写入任何数据: "));
        // The text raised by the trigger has to reach the user, since it names the cause of the
        // failure.
        QVERIFY(env->desk.lastPrompt().contains("不行"));
        // Still offered: the user may try again once the cause is gone.
        QVERIFY(child<QPushButton>(form, "cmdImport")->isEnabled());
    }

    void browseCancelledReadsNothing() {
        frmImport* form = openImport("frmImport试题");
        child<QPushButton>(form, "cmdBrowse")->click(); // the scripted chooser cancels
        QVERIFY(!form->busy());
        QVERIFY(child<QLineEdit>(form, "txtFile")->text().isEmpty());
    }

    void exportMarksOffersToOpen() {
        env->exec("INSERT INTO 试卷 VALUES ('P', '选择题', 1, 5, '全部')");
        env->exec("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 得分) "
                  "VALUES ('P', '选择题', 1, '100120060001', '5')");
        SignIn().selectedPaper = QStringLiteral("P");
        auto* form = qobject_cast<frmExport*>(ShowForm(QStringLiteral("frmExport成绩")));
        // The selected paper is shared state outside the window. Clearing it right after opening
        // shows that the form has kept the name for itself, and keeps it from leaking into later
        // tests.
        SignIn().selectedPaper.clear();
        QVERIFY(form);
        QCOMPARE(form->paperName(), QStringLiteral("P"));
        QCOMPARE(child<QLabel>(form, "lblWhat")->text(), QStringLiteral("导出试卷「P」的成绩。"));
        const QString path = out.filePath("P.xlsx");
        env->desk.queueAnswer(Answer::Yes);
        QVERIFY(form->ExportTo(path));
        QVERIFY(QFile::exists(path));
        QCOMPARE(env->desk.openedDocuments, QStringList{path});
        // The report of success and the offer to open the file are a single question, so one
        // queued answer is enough.
        QCOMPARE(env->desk.prompts().size(), 1);
        QVERIFY(env->desk.prompts().first().startsWith("已导出到:"));

        // Empties the list of opened documents as well, which the check after the second export
        // relies on.
        env->desk.clearRecords();
        env->desk.queueAnswer(Answer::No);
        QVERIFY(form->ExportTo(out.filePath("P.csv")));
        QVERIFY(env->desk.openedDocuments.isEmpty());
        // A CSV file holds a single table, so the question statistics go into a second file named
        // after the first.
        QVERIFY(QFile::exists(out.filePath("P-题目统计.csv")));
    }

    void exportFailureIsShown() {
        auto* form = qobject_cast<frmExport*>(ShowForm(QStringLiteral("frmExport试题")));
        // The folder does not exist, so the file cannot be created. No answer is queued, because a
        // failed export must show one plain message and ask nothing.
        QVERIFY(!form->ExportTo(out.filePath("no/such/folder/bank.xlsx")));
        QCOMPARE(env->desk.messages.size(), 1);
        QCOMPARE(env->desk.messages.first().kind, MsgKind::Plain);
        QVERIFY(env->desk.openedDocuments.isEmpty());
    }
};

QTEST_MAIN(TestWindows)
#include "tst_exchange_windows.moc"
