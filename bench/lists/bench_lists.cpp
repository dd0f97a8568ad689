// Times what a school with a large bank waits for: the main window's paper
// list refilled (as on every activation) and the exam and grading windows
// opened on one paper, with 2,000 and 10,000 papers of 50 questions each sat
// by three students. The list against the plainest means doing the same
// work: the catalogue 试卷目录 read with plain sqlite3 calls and the same
// items made in a bare QTreeWidget.
//   bench_lists [--papers 2000,10000] [--runs 9]

#include "app/forms.h"
#include "base/desktop.h"
#include "base/settings.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "exams/register.h"
#include "main/frmmain.h"
#include "main/paperlist.h"
#include "main/register.h"
#include "support/plainlist.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace qorvel;

namespace {

// Pads the number to five digits, so 42 gives 试卷00042 and names sort as text in the order of their
// numbers up to 99999.
QString PaperName(int p) {
    return QStringLiteral("试卷%1").arg(p, 5, 10, QLatin1Char('0'));
}

// Fills a new database inside one explicit transaction; without it SQLite would commit each insert
// by itself, and the set-up would take far longer. At 50 questions and three students, 2,000
// papers make 100,000 paper rows and 300,000 log rows.
void MakeDatabase(const QString& path, int papers) {
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-setup"));
        CreateSchema(db);
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        for (const QString& kind : KindNames()) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("INSERT INTO [%1] (题目, 难易度, 类型) VALUES (?, '一般', '全部')")
                    .arg(kind));
            for (int n = 1; n <= 10; ++n) {
                q.addBindValue(QStringLiteral("%1 第%2题").arg(kind).arg(n));
                q.exec();
            }
        }
        QSqlQuery row(db);
        row.prepare(
            QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                           "VALUES (?, ?, ?, 2, ?)"));
        QSqlQuery log(db);
        log.prepare(QStringLiteral(
            "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, 答案) "
            "VALUES (?, ?, ?, 2, '全部', ?, '答')"));
        for (int p = 0; p < papers; ++p) {
            // Every third paper gets 全部 and the others a category by p % 7: paper 9 gets 全部, paper
            // 5 gets 类型5 and paper 7 gets 类型0.
            const QString category =
                p % 3 == 0 ? QStringLiteral("全部") : QStringLiteral("类型%1").arg(p % 7);
            for (const QString& kind : KindNames()) {
                for (int n = 1; n <= 10; ++n) {
                    row.addBindValue(PaperName(p));
                    row.addBindValue(kind);
                    row.addBindValue(n);
                    row.addBindValue(category);
                    row.exec();
                    // The students are 100120000000 to 100120000002. The windows timed in main
                    // sign in as 100120000001, so that number has to stay among them.
                    for (int s = 0; s < 3; ++s) {
                        log.addBindValue(PaperName(p));
                        log.addBindValue(kind);
                        log.addBindValue(n);
                        log.addBindValue(
                            QStringLiteral("1001200%1").arg(s, 5, 10, QLatin1Char('0')));
                        log.exec();
                    }
                }
            }
        }
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        // The statements are finished before the connection closes, and the enclosing braces end
        // the queries and the handle before removeDatabase runs.
        row.finish();
        log.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
}

// Calls fn once untimed, then runs times, and returns the element at size / 2 of the sorted times:
// the fifth of nine, or the upper of the two middle ones for an even count. At least one run is
// needed, as an empty vector has no such element; main ensures it.
double MedianMs(int runs, const std::function<void()>& fn) {
    std::vector<double> ms;
    fn(); // warm
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin. It replaces whatever the environment held, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption sizes(QStringLiteral("papers"), QStringLiteral("paper counts"),
                                   QStringLiteral("list"), QStringLiteral("2000,10000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("timed runs (median)"),
                                  QStringLiteral("n"), QStringLiteral("9"));
    p.addOptions({sizes, runs});
    p.process(app);
    const int n = qMax(1, p.value(runs).toInt());

    // The windows are registered before the loop because Use and ShowForm ask for them by name.
    InstallProductionDesktop();
    RegisterMainWindows();
    RegisterExamWindows();
    std::printf("%8s %-44s %10s %10s %7s\n", "papers", "what", "ms", "plain ms", "ratio");
    for (const QString& size : p.value(sizes).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int papers = qMax(1, size.toInt());
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Data.mdb");
        MakeDatabase(path, papers);
        // Points the application at the folder just filled, so that its own queries and
        // PlainPaperList read the same Data.mdb.
        SetAppFolderForTesting(dir.path() + QLatin1Char('/'));
        // Takes a paper from the middle of the bank, for instance 试卷01000 of 2,000.
        const QString paper = PaperName(papers / 2);

        PlainPaperList plain(path);
        int plainRows = 0;
        const double plainRowsMs = MedianMs(n, [&] { plainRows = int(plain.rows().size()); });
        const double plainListMs = MedianMs(n, [&] { plain.refill(); });
        // An against of 0 marks a figure with no plain counterpart; its ratio is printed as 0
        // instead of being divided.
        const auto line = [&](const char* what, double ms, double against) {
            std::printf("%8d %-44s %10.2f %10.2f %7.2f\n", papers, what, ms, against,
                        against > 0 ? ms / against : 0.0);
            std::fflush(stdout);
        };

        // Set anew for each size, since the window timings further down leave a different role and
        // key behind.
        SignIn().roleCode = QStringLiteral("1");
        SignIn().signedInKey = QStringLiteral("admin");
        int listed = 0;
        line("paper rows of the list (PaperRowsFor)",
             MedianMs(n,
                      [&] {
                          listed =
                              int(PaperRowsFor(SignIn().roleCode, SignIn().signedInKey).size());
                      }),
             plainRowsMs);
        auto* main = Use<frmMain>(QStringLiteral("frmMain"));
        line("main window list refilled (ListViewLoadData)",
             MedianMs(n, [&] { main->ListViewLoadData(); }), plainListMs);
        // Different row counts would mean that the two sides did different work, so the ratios
        // above could not be compared.
        if (listed != plainRows)
            std::fprintf(stderr, "list has %d rows, the catalogue %d\n", listed, plainRows);

        // Each run sets the sign-in and the chosen paper, since the form gets only its name, and
        // clears the paper afterwards so the next run starts alike. The time covers showing the
        // form, handling the events then pending and deleting it.
        const auto open = [&](const char* form, const char* role) {
            return MedianMs(n, [&] {
                SignIn().roleCode = QString::fromLatin1(role);
                SignIn().signedInKey = QStringLiteral("100120000001");
                SignIn().selectedPaper = paper;
                Form* f = ShowForm(QString::fromLatin1(form));
                SignIn().selectedPaper.clear();
                if (f == nullptr) return;
                QCoreApplication::processEvents();
                delete f; // gone as after closing, without the closing steps
            });
        };
        line("exam window opened (frmExamLog)", open("frmExamLog", "-1"), 0);
        line("grading window opened (frmStudentLog)", open("frmStudentLog", "-2"), 0);
        // The forms go first, while the database they were filled from is still current. The reset
        // then lets the next size start on its own file, and the temporary folder is removed when
        // the iteration ends.
        DestroyAllForms();
        clsCurrentDb::reset();
    }
    return 0;
}
