// The import and export windows: reading in the background into a preview,
// confirming, writing, refusing to write on No, and the export with its offer
// to open the file.

#include "app/forms.h"
#include "base/signin.h"
#include "exchange/frmexport.h"
#include "exchange/frmimport.h"
#include "exchange/register.h"
#include "support/testenv.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::exchange;
using qorvel::test::TestEnv;

class TestWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QTemporaryDir out;

    template <class T> T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    frmImport* openImport(const char* name) {
        auto* form = qobject_cast<frmImport*>(ShowForm(QString::fromUtf8(name)));
        return form;
    }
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
        env->exec("INSERT INTO 学生 (考号) VALUES ('100120060001')");
        frmImport* form = openImport("frmImport考生");
        QVERIFY(form);
        QCOMPARE(form->objectName(), QStringLiteral("frmImport考生"));
        QVERIFY(form->windowTitle().startsWith(QStringLiteral("导入考生")));
        form->ReadFile(QStringLiteral(QORVEL_FIXTURES "students_gb18030.csv"));
        QVERIFY(form->busy());
        QVERIFY(!child<QPushButton>(form, "cmdImport")->isEnabled());
        QVERIFY(!form->Form_QueryUnload()); // not closed while reading
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        QCOMPARE(child<QProgressBar>(form, "pB")->value(), 100);
        QCOMPARE(child<QLabel>(form, "lblSummary")->text(),
                 QStringLiteral("可导入: 学生 3 行;拒绝: 4 行"));
        auto* list = child<QTreeWidget>(form, "lvwRefused");
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("students_gb18030"));
        QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral("6"));
        QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("考号「100120060001」已存在"));
        QCOMPARE(count("学生"), 1); // nothing written before the confirmation

        auto* cmdImport = child<QPushButton>(form, "cmdImport");
        QVERIFY(cmdImport->isEnabled());
        env->desk.queueAnswer(Answer::No);
        cmdImport->click();
        QCOMPARE(env->desk.prompts(),
                 QStringList{"将导入 3 行(学生 3 行),另有 4 行被拒绝,不会导入。确认导入吗?"});
        QCOMPARE(count("学生"), 1);

        env->desk.clearRecords();
        env->desk.queueAnswer(Answer::Yes);
        cmdImport->click();
        QCOMPARE(count("学生"), 4);
        QCOMPARE(env->desk.prompts().last(), QStringLiteral("导入完成: 学生 3 行"));
        QVERIFY(!cmdImport->isEnabled()); // the same rows are not offered twice
    }

    void unreadableFileIsShownAndWritesNothing() {
        frmImport* form = openImport("frmImport试题");
        const QString path = out.filePath("empty.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        form->ReadFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        QCOMPARE(env->desk.prompts(), QStringList{"无法导入该文件: 文件是空的: " + path});
        QVERIFY(!child<QPushButton>(form, "cmdImport")->isEnabled());
        QVERIFY(!form->plan());
    }

    void writeFailureRollsBack() {
        env->exec("CREATE TRIGGER refuse BEFORE INSERT ON 教师 WHEN NEW.教师名称 = '王老师' "
                  "BEGIN SELECT RAISE(ABORT, '不行'); END");
        frmImport* form = openImport("frmImport教师");
        form->ReadFile(QStringLiteral(QORVEL_FIXTURES "teachers.csv"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 20000);
        env->desk.queueAnswer(Answer::Yes);
        child<QPushButton>(form, "cmdImport")->click();
        QCOMPARE(count("教师"), 0);
        QVERIFY(env->desk.lastPrompt().startsWith("导入失败,没有写入任何数据: "));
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
        SignIn().selectedPaper.clear();
        QVERIFY(form);
        QCOMPARE(form->paperName(), QStringLiteral("P"));
        QCOMPARE(child<QLabel>(form, "lblWhat")->text(), QStringLiteral("导出试卷「P」的成绩。"));
        const QString path = out.filePath("P.xlsx");
        env->desk.queueAnswer(Answer::Yes);
        QVERIFY(form->ExportTo(path));
        QVERIFY(QFile::exists(path));
        QCOMPARE(env->desk.openedDocuments, QStringList{path});
        QCOMPARE(env->desk.prompts().size(), 1);
        QVERIFY(env->desk.prompts().first().startsWith("已导出到:"));

        env->desk.clearRecords();
        env->desk.queueAnswer(Answer::No);
        QVERIFY(form->ExportTo(out.filePath("P.csv")));
        QVERIFY(env->desk.openedDocuments.isEmpty());
        QVERIFY(QFile::exists(out.filePath("P-题目统计.csv")));
    }

    void exportFailureIsShown() {
        auto* form = qobject_cast<frmExport*>(ShowForm(QStringLiteral("frmExport试题")));
        QVERIFY(!form->ExportTo(out.filePath("no/such/folder/bank.xlsx")));
        QCOMPARE(env->desk.messages.size(), 1);
        QCOMPARE(env->desk.messages.first().kind, MsgKind::Plain);
        QVERIFY(env->desk.openedDocuments.isEmpty());
    }
};

QTEST_MAIN(TestWindows)
#include "tst_exchange_windows.moc"
