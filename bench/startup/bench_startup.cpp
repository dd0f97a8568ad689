// Start-up to the first window, as whole processes:
//   bench_startup --make PAPERS FOLDER   writes FOLDER/Data.mdb with that many
//                                        papers of 50 questions
//   bench_startup FOLDER                 the program's start-up on FOLDER's
//                                        Data.mdb; ends once its first window
//                                        has been drawn
//   bench_startup --compare RUNS FOLDER  runs that and bench_startup_bare (a
//                                        Qt Widgets program linking nothing of
//                                        ours, drawing one window of text) in turn,
//                                        RUNS times each, and prints the
//                                        medians of their wall and CPU times

#include "app/forms.h"
#include "base/desktop.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "program.h"
#include "support/figures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qorvel;

using qorvel::bench::Median;

namespace {

int Make(int papers, const QString& folder) {
    {
        QSqlDatabase db =
            OpenSqliteConnection(folder + QStringLiteral("/Data.mdb"), QStringLiteral("make"));
        CreateSchema(db);
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, ?, ?, 2, '全部')"));
        for (int p = 0; p < papers; ++p)
            for (const QString& kind : KindNames())
                for (int n = 1; n <= 10; ++n) {
                    q.addBindValue(QStringLiteral("试卷%1").arg(p, 5, 10, QLatin1Char('0')));
                    q.addBindValue(kind);
                    q.addBindValue(n);
                    if (!q.exec()) return 1;
                }
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return 0;
}

// Ends the program once its first window has been drawn (the bare program
// does the same), at the latest after ten seconds.
class FirstPaintEnds : public QObject {
public:
    FirstPaintEnds() {
        qApp->installEventFilter(this);
        QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

// One run of program (its output dropped): from the fork to its end.
Times RunOnce(const std::string& program, const std::string& arg) {
    Times t;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (arg.empty())
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    t.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
    return t;
}

int Compare(const char* self, int runs, const std::string& folder) {
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/') + 1);
    const std::string program = dir + "bench_startup";
    const std::string bare = dir + "bench_startup_bare";
    std::vector<double> wall, cpu, bareWall, bareCpu;
    RunOnce(program, folder); // the file and the libraries in the page cache
    RunOnce(bare, {});
    for (int i = 0; i < runs; ++i) {
        const Times ours = RunOnce(program, folder);
        const Times theirs = RunOnce(bare, {});
        wall.push_back(ours.wallMs);
        cpu.push_back(ours.cpuMs);
        bareWall.push_back(theirs.wallMs);
        bareCpu.push_back(theirs.cpuMs);
    }
    const double w = Median(wall), c = Median(cpu), bw = Median(bareWall), bc = Median(bareCpu);
    std::printf("%-34s %10s %10s\n", ("medians of " + std::to_string(runs) + " runs each").c_str(),
                "wall ms", "CPU ms");
    std::printf("%-34s %10.1f %10.1f\n", "start-up to the first window", w, c);
    std::printf("%-34s %10.1f %10.1f\n", "bare Qt Widgets program", bw, bc);
    std::printf("%-34s %10.2f %10.2f\n", "ratio", w / bw, c / bc);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "--make" && argc == 4) {
        QCoreApplication app(argc, argv);
        return Make(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
    if (first == "--compare" && argc == 4)
        return Compare(argv[0], qMax(1, std::atoi(argv[2])), argv[3]);
    if (first.isEmpty() || first.startsWith("--")) {
        std::fprintf(
            stderr, "usage: bench_startup FOLDER | --make PAPERS FOLDER | --compare RUNS FOLDER\n");
        return 64;
    }
    QApplication app(argc, argv);
    // What the program does (RunProgram), beside the folder's Data.mdb.
    SetAppFolderForTesting(QString::fromLocal8Bit(first) + QLatin1Char('/'));
    QApplication::setApplicationName(QStringLiteral("Qorvel"));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    InstallProductionDesktop();
    RegisterAllWindows();
    FirstPaintEnds ends;
    StartUp();
    const int code = QApplication::exec();
    clsCurrentDb::reset();
    return code;
}
