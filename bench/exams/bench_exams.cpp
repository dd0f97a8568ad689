// bench_exams [--writers 1,10,50] [--per-writer 40] [--pause-ms 0] [--dir FOLDER]
//
// For each crowd size, a fresh Data.mdb in a temporary folder (under --dir,
// default the system temp folder), that many writer processes started and
// held at a start line, then released together; each submits --per-writer
// answers for its own student through SubmitAnswer, back to back or with
// --pause-ms of think time between answers. Prints submissions per second
// over the whole crowd and the worst wait one submission saw.

#include "examwriter.h"

#include "data/currentdb.h"
#include "data/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

using namespace qorvel;

namespace {

const QString kPaper = QStringLiteral("基准试卷");
const QString kKind = QStringLiteral("简答题");

void MakeDatabase(const QString& path) {
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-setup"));
        CreateSchema(db);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, ?, 1, 5, '全部')"));
        q.addBindValue(kPaper);
        q.addBindValue(kKind);
        if (!q.exec()) throw DbError(QStringLiteral("cannot seed the paper"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
}

struct Result {
    int writers = 0;
    long submissions = 0;
    long failures = 0;
    double seconds = 0;
    double worstMs = 0;
    double meanMs = 0;
};

Result RunCrowd(const QString& program, const QString& base, int writers, int perWriter,
                int pauseMs) {
    QTemporaryDir dir(base + QStringLiteral("/bench_exams-XXXXXX"));
    const QString db = dir.path() + QStringLiteral("/Data.mdb");
    const QString go = dir.path() + QStringLiteral("/go");
    MakeDatabase(db);
    // Rounds over up to five questions: the first round inserts the
    // records, later rounds update them.
    const int questions = qBound(1, perWriter, 5);
    const int rounds = (perWriter + questions - 1) / questions;

    std::vector<std::unique_ptr<QProcess>> procs;
    std::vector<QByteArray> outs(static_cast<size_t>(writers));
    for (int i = 0; i < writers; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program,
                 {QStringLiteral("--writer"), QStringLiteral("--quiet"), QStringLiteral("--db"), db,
                  QStringLiteral("--student"),
                  QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("--paper"),
                  kPaper, QStringLiteral("--kind"), kKind, QStringLiteral("--questions"),
                  QString::number(questions), QStringLiteral("--rounds"), QString::number(rounds),
                  QStringLiteral("--pause-ms"), QString::number(pauseMs), QStringLiteral("--go"),
                  go});
        procs.push_back(std::move(p));
    }
    auto pollAll = [&](auto done) {
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < procs.size(); ++i) {
                if (procs[i]->state() != QProcess::NotRunning) procs[i]->waitForReadyRead(0);
                outs[i] += procs[i]->readAllStandardOutput();
                all = all && done(i);
            }
            if (all) return;
            QThread::usleep(500);
        }
    };
    pollAll([&](size_t i) {
        return outs[i].startsWith("READY") || procs[i]->state() == QProcess::NotRunning;
    });
    QElapsedTimer wall;
    QFile(go).open(QIODevice::WriteOnly);
    wall.start();
    pollAll([&](size_t i) { return procs[i]->state() == QProcess::NotRunning; });
    Result r;
    r.writers = writers;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    double totalMs = 0;
    for (size_t i = 0; i < procs.size(); ++i) {
        outs[i] += procs[i]->readAllStandardOutput();
        const qsizetype at = outs[i].indexOf("DONE ");
        if (at < 0) {
            r.failures += rounds * questions;
            continue;
        }
        const QList<QByteArray> f = outs[i].mid(at).trimmed().split(' ');
        r.submissions += f.value(1).toLong();
        r.failures += f.value(2).toLong();
        r.worstMs = qMax(r.worstMs, f.value(3).toDouble() / 1000.0);
        totalMs += f.value(4).toDouble() / 1000.0;
    }
    r.meanMs = r.submissions > 0 ? totalMs / double(r.submissions) : 0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--writer") return qorvel::test::RunExamWriter(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption crowds(QStringLiteral("writers"), QStringLiteral("crowd sizes"),
                                    QStringLiteral("list"), QStringLiteral("1,10,50"));
    const QCommandLineOption per(QStringLiteral("per-writer"),
                                 QStringLiteral("submissions per writer"), QStringLiteral("n"),
                                 QStringLiteral("40"));
    const QCommandLineOption where(QStringLiteral("dir"), QStringLiteral("folder for the database"),
                                   QStringLiteral("folder"), QDir::tempPath());
    const QCommandLineOption pause(QStringLiteral("pause-ms"),
                                   QStringLiteral("think time between two answers"),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    p.addOptions({crowds, per, pause, where});
    p.process(app);

    const QString program = QCoreApplication::applicationFilePath();
    const int perWriter = qMax(1, p.value(per).toInt());
    const int questions = qMin(perWriter, 5);
    std::printf("Submissions into one local Data.mdb (%s), %d per writer, %d ms between answers\n",
                qPrintable(p.value(where)), (perWriter + questions - 1) / questions * questions,
                p.value(pause).toInt());
    std::printf("%8s %12s %9s %9s %12s %14s %14s\n", "writers", "submissions", "failures",
                "seconds", "per second", "mean wait ms", "worst wait ms");
    for (const QString& n : p.value(crowds).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        try {
            const Result r =
                RunCrowd(program, p.value(where), n.toInt(), perWriter, p.value(pause).toInt());
            std::printf("%8d %12ld %9ld %9.2f %12.1f %14.2f %14.2f\n", r.writers, r.submissions,
                        r.failures, r.seconds,
                        r.seconds > 0 ? double(r.submissions) / r.seconds : 0.0, r.meanMs,
                        r.worstMs);
            std::fflush(stdout);
        } catch (const DbError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.description()));
            return 1;
        }
    }
    return 0;
}
