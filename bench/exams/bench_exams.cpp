// bench_exams [--writers 1,10,50] [--total 5000] [--pause-ms 0] [--dir FOLDER]
//              [--papers 2000] [--repeat 3] [--turns auto|polling|off]
//
// A school-sized Data.mdb: --papers papers of 50 questions over all five
// kinds, each sat by three students (their answer records stored). For each
// crowd size, a fresh copy of it in a temporary folder (under --dir, default
// the system temp folder), that many writer processes started and held at a
// start line, then released together; together they submit --total answers
// to one of those papers, each for its own student through SubmitAnswer, back
// to back or with --pause-ms of think time between answers. Prints
// submissions per second over the whole crowd, its ratio to one writer's rate
// and the waits of its submissions (mean, 50 % and 99 % of them within, and the
// worst); --repeat rounds, then the medians. --turns polling makes the
// desktops wait for their turns by looking, as on a network share.
// Before each crowd, one writer makes that crowd's very submissions (for as
// many students, line "1/N"), so the crowd is also compared like for like.
// --kill-seconds S runs the kill test instead (see RunKillStress).

#include "examwriter.h"

#include "data/currentdb.h"
#include "data/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>

#include <memory>
#include <signal.h>
#include <vector>

using namespace qorvel;

namespace {

const QString kPaper = QStringLiteral("基准试卷");
constexpr int kQuestionsPerKind = 10; // 50 questions over the five kinds

QString Kinds() {
    return KindNames().join(QLatin1Char(','));
}

void MakeDatabase(const QString& path, int papers) {
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-setup"));
        CreateSchema(db);
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        QSqlQuery row(db);
        row.prepare(
            QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                           "VALUES (?, ?, ?, 2, '全部')"));
        QSqlQuery log(db);
        log.prepare(QStringLiteral(
            "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, 答案) "
            "VALUES (?, ?, ?, 2, '全部', ?, '答')"));
        for (int p = 0; p < papers; ++p) {
            // The benchmark's paper sits among the others, not at either end.
            const QString name =
                p == papers / 2 ? kPaper : QStringLiteral("试卷%1").arg(p, 5, 10, QLatin1Char('0'));
            for (const QString& kind : KindNames()) {
                for (int n = 1; n <= kQuestionsPerKind; ++n) {
                    row.addBindValue(name);
                    row.addBindValue(kind);
                    row.addBindValue(n);
                    if (!row.exec()) throw DbError(QStringLiteral("cannot seed the papers"));
                    if (name == kPaper) continue; // its answers are the benchmark's
                    for (int s = 0; s < 3; ++s) {
                        log.addBindValue(name);
                        log.addBindValue(kind);
                        log.addBindValue(n);
                        log.addBindValue(
                            QStringLiteral("1001200%1").arg(s, 5, 10, QLatin1Char('0')));
                        if (!log.exec()) throw DbError(QStringLiteral("cannot seed the answers"));
                    }
                }
            }
        }
        if (!q.exec(QStringLiteral("COMMIT"))) throw DbError(QStringLiteral("cannot seed"));
        row.finish();
        log.finish();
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
    double p50Ms = 0; // half the submissions waited no longer
    double p99Ms = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const auto at = v.begin() + qMin(qsizetype(v.size()) - 1, qsizetype(p * double(v.size())));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// With students > 1 (and one writer) that one desktop answers for that many
// students in turn: the same submissions a crowd of that size makes.
Result RunCrowd(const QString& program, const QString& base, const QString& seeded, int writers,
                int rounds, int pauseMs, const QString& turns, int students = 1) {
    QTemporaryDir dir(base + QStringLiteral("/bench_exams-XXXXXX"));
    const QString db = dir.path() + QStringLiteral("/Data.mdb");
    const QString go = dir.path() + QStringLiteral("/go");
    if (!QFile::copy(seeded, db)) throw DbError(QStringLiteral("cannot copy the database"));
    // Rounds over the paper's 50 questions: the first round inserts the
    // records, later rounds update them.
    const int questions = kQuestionsPerKind;

    std::vector<std::unique_ptr<QProcess>> procs;
    std::vector<QByteArray> outs(static_cast<size_t>(writers));
    for (int i = 0; i < writers; ++i) {
        QStringList ids{QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'))};
        for (int s = 1; s < students; ++s)
            ids << QStringLiteral("S%1").arg(s, 4, 10, QLatin1Char('0'));
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, {QStringLiteral("--writer"),
                           QStringLiteral("--quiet"),
                           QStringLiteral("--db"),
                           db,
                           QStringLiteral("--student"),
                           ids.join(QLatin1Char(',')),
                           QStringLiteral("--paper"),
                           kPaper,
                           QStringLiteral("--kind"),
                           Kinds(),
                           QStringLiteral("--questions"),
                           QString::number(questions),
                           QStringLiteral("--rounds"),
                           QString::number(rounds),
                           QStringLiteral("--pause-ms"),
                           QString::number(pauseMs),
                           QStringLiteral("--go"),
                           go,
                           QStringLiteral("--waits"),
                           QStringLiteral("--turns"),
                           turns});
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
    std::vector<double> waits;
    for (size_t i = 0; i < procs.size(); ++i) {
        outs[i] += procs[i]->readAllStandardOutput();
        const qsizetype w = outs[i].indexOf("WAITS");
        if (w >= 0) {
            const QList<QByteArray> us = outs[i].mid(w, outs[i].indexOf('\n', w) - w).split(' ');
            for (qsizetype k = 1; k < us.size(); ++k)
                waits.push_back(us.at(k).toDouble() / 1000.0);
        }
        const qsizetype at = outs[i].indexOf("DONE ");
        if (at < 0) {
            r.failures += rounds * questions * int(KindNames().size());
            continue;
        }
        const QList<QByteArray> f = outs[i].mid(at).trimmed().split(' ');
        r.submissions += f.value(1).toLong();
        r.failures += f.value(2).toLong();
        r.worstMs = qMax(r.worstMs, f.value(3).toDouble() / 1000.0);
        totalMs += f.value(4).toDouble() / 1000.0;
    }
    r.meanMs = r.submissions > 0 ? totalMs / double(r.submissions) : 0;
    r.p50Ms = Percentile(waits, 0.50);
    r.p99Ms = Percentile(waits, 0.99);
    return r;
}

// --kill-seconds: the crowd writes without end while desktops are killed at
// random (SIGKILL) and started again, as in a room where machines are switched
// off mid-exam. Prints every refusal by reason, how many refused answers were
// stored all the same, and the file's integrity check.
int RunKillStress(const QString& program, const QString& base, const QString& seeded, int writers,
                  int seconds) {
    QTemporaryDir dir(base + QStringLiteral("/bench_exams-XXXXXX"));
    const QString db = dir.path() + QStringLiteral("/Data.mdb");
    const QString go = dir.path() + QStringLiteral("/go");
    const QString stop = dir.path() + QStringLiteral("/stop");
    if (!QFile::copy(seeded, db)) throw DbError(QStringLiteral("cannot copy the database"));
    struct Desk {
        std::unique_ptr<QProcess> proc;
        QByteArray out, err;
        void drain() {
            if (proc->state() != QProcess::NotRunning) proc->waitForReadyRead(0);
            out += proc->readAllStandardOutput();
            err += proc->readAllStandardError();
        }
    };
    std::vector<Desk> desks(static_cast<size_t>(writers));
    const auto launch = [&](size_t i) {
        desks[i].proc = std::make_unique<QProcess>();
        desks[i].proc->start(
            program,
            {QStringLiteral("--writer"), QStringLiteral("--quiet"), QStringLiteral("--engine-log"),
             QStringLiteral("--db"), db, QStringLiteral("--student"),
             QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("--paper"),
             kPaper, QStringLiteral("--kind"), Kinds(), QStringLiteral("--questions"),
             QString::number(kQuestionsPerKind), QStringLiteral("--rounds"), QStringLiteral("0"),
             QStringLiteral("--go"), go, QStringLiteral("--stop"), stop});
    };
    for (size_t i = 0; i < desks.size(); ++i)
        launch(i);
    QFile(go).open(QIODevice::WriteOnly);
    std::minstd_rand random(unsigned(QDateTime::currentMSecsSinceEpoch()));
    QElapsedTimer wall;
    wall.start();
    long kills = 0;
    while (wall.elapsed() < qint64(seconds) * 1000) {
        QThread::msleep(20 + random() % 180);
        for (Desk& d : desks)
            d.drain();
        Desk& victim = desks[random() % desks.size()];
        if (victim.proc->state() != QProcess::Running) continue;
        ::kill(pid_t(victim.proc->processId()), SIGKILL);
        victim.proc->waitForFinished(5000);
        victim.drain();
        ++kills;
        QByteArray out = victim.out, err = victim.err;
        launch(size_t(&victim - desks.data()));
        victim.out = out;
        victim.err = err;
    }
    QFile(stop).open(QIODevice::WriteOnly);
    for (Desk& d : desks) {
        d.proc->waitForFinished(60000);
        d.drain();
    }
    QMap<QString, long> reasons, engine;
    long stored = 0;
    long acks = 0;
    for (const Desk& d : desks) {
        for (const QByteArray& line : d.out.split('\n')) {
            if (line.startsWith("DONE ")) acks += line.split(' ').value(1).toLong();
            if (line.startsWith("STORED ")) ++stored;
            if (!line.startsWith("FAIL ")) continue;
            // FAIL q r kind reason
            const QList<QByteArray> f = line.split(' ');
            reasons[QString::fromUtf8(f.mid(4).join(' '))]++;
        }
        for (const QByteArray& line : d.err.split('\n'))
            if (line.startsWith("engine: ")) engine[QString::fromUtf8(line.mid(8, 60))]++;
    }
    std::printf("%d writers for %d s, %ld killed and started again; %ld answers acknowledged by "
                "desktops that ran to the end\n",
                writers, seconds, kills, acks);
    std::printf("refusals by reason:\n");
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        std::printf("  %6ld  %s\n", it.value(), qPrintable(it.key()));
    std::printf("refused but stored: %ld\n", stored);
    std::printf("engine log (first 60 characters):\n");
    for (auto it = engine.cbegin(); it != engine.cend(); ++it)
        std::printf("  %6ld  %s\n", it.value(), qPrintable(it.key()));
    QString integrity;
    {
        QSqlDatabase c = OpenSqliteConnection(db, QStringLiteral("bench-check"));
        QSqlQuery q(c);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
            integrity = q.value(0).toString();
        q.finish();
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-check"));
    std::printf("integrity_check: %s\n", qPrintable(integrity));
    return stored == 0 && integrity == QLatin1String("ok") ? 0 : 1;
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
    const QCommandLineOption total(QStringLiteral("total"),
                                   QStringLiteral("submissions of the whole crowd"),
                                   QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption papers(QStringLiteral("papers"),
                                    QStringLiteral("papers in the database"), QStringLiteral("n"),
                                    QStringLiteral("2000"));
    const QCommandLineOption where(QStringLiteral("dir"), QStringLiteral("folder for the database"),
                                   QStringLiteral("folder"), QDir::tempPath());
    const QCommandLineOption pause(QStringLiteral("pause-ms"),
                                   QStringLiteral("think time between two answers"),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption repeat(QStringLiteral("repeat"),
                                    QStringLiteral("rounds over the crowd sizes (medians shown)"),
                                    QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption killSeconds(
        QStringLiteral("kill-seconds"),
        QStringLiteral("instead: a crowd of the largest size writing this long under random kills"),
        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption turns(
        QStringLiteral("turns"),
        QStringLiteral("how desktops wait for their turn: auto, polling (as on a network share), "
                       "off"),
        QStringLiteral("how"), QStringLiteral("auto"));
    p.addOptions({crowds, total, papers, pause, where, repeat, killSeconds, turns});
    p.process(app);

    const QString program = QCoreApplication::applicationFilePath();
    const int perPaper = kQuestionsPerKind * int(KindNames().size());
    const int paperCount = qMax(1, p.value(papers).toInt());
    QTemporaryDir seedDir(p.value(where) + QStringLiteral("/bench_exams-seed-XXXXXX"));
    const QString seeded = seedDir.path() + QStringLiteral("/Data.mdb");
    try {
        MakeDatabase(seeded, paperCount);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    if (p.value(killSeconds).toInt() > 0) {
        int largest = 1;
        for (const QString& n : p.value(crowds).split(QLatin1Char(','), Qt::SkipEmptyParts))
            largest = qMax(largest, n.toInt());
        try {
            return RunKillStress(program, p.value(where), seeded, largest,
                                 p.value(killSeconds).toInt());
        } catch (const DbError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.description()));
            return 1;
        }
    }
    std::printf("Submissions into one local Data.mdb (%s) of %d papers of %d questions, "
                "%d ms between answers, turns %s\n",
                qPrintable(p.value(where)), paperCount, perPaper, p.value(pause).toInt(),
                qPrintable(p.value(turns)));
    std::printf("%8s %12s %9s %9s %12s %8s %8s %13s %9s %9s %14s\n", "writers", "submissions",
                "failures", "seconds", "per second", "ratio", "same", "mean wait ms", "50% ms",
                "99% ms", "worst wait ms");
    std::fflush(stdout); // the first line may take minutes
    // Paced by a think time, a desktop's rate is about its pace: the single
    // writer then makes as many submissions as one desktop of the largest
    // crowd (not the whole total, which would take the crowd size times as
    // long), and the like-for-like line 1/N, one desktop answering for the
    // whole crowd, is left out.
    const int pauseMs = p.value(pause).toInt();
    int largest = 1;
    for (const QString& n : p.value(crowds).split(QLatin1Char(','), Qt::SkipEmptyParts))
        largest = qMax(largest, n.toInt());
    // The machine's speed drifts: the crowd sizes take turns, each ratio is
    // taken against single writers of the same round, and medians are shown.
    // "ratio" is against one desktop answering for one student, round after
    // round (its records inserted once, then updated); "same" against one
    // desktop making exactly the crowd's submissions, for as many students
    // (half of 50 writers' answers are new records, which cost more to store
    // than a changed answer). The line "1/N" is that desktop.
    const QStringList sizes = p.value(crowds).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QMap<int, QList<double>> rates, ratios, sames, worst, p50s, p99s;
    const auto print = [](const QString& label, const Result& r, double rate, double ratio,
                          double same) {
        std::printf("%8s %12ld %9ld %9.2f %12.1f %8.2f %8.2f %13.2f %9.2f %9.2f %14.2f\n",
                    qPrintable(label), r.submissions, r.failures, r.seconds, rate, ratio, same,
                    r.meanMs, r.p50Ms, r.p99Ms, r.worstMs);
        std::fflush(stdout);
    };
    const auto rateOf = [](const Result& r) {
        return r.seconds > 0 ? double(r.submissions) / r.seconds : 0.0;
    };
    for (int round = 0; round < qMax(1, p.value(repeat).toInt()); ++round) {
        double single = 0;
        for (const QString& n : sizes) {
            try {
                const int writers = qMax(1, n.toInt());
                // Whole rounds over the paper, the total shared out.
                const int sharers = pauseMs > 0 && writers == 1 ? largest : writers;
                const int rounds = qMax(1, p.value(total).toInt() / (sharers * perPaper));
                double alone = 0;
                if (writers > 1 && pauseMs == 0) {
                    const Result a = RunCrowd(program, p.value(where), seeded, 1, rounds,
                                              p.value(pause).toInt(), p.value(turns), writers);
                    alone = rateOf(a);
                    print(QStringLiteral("1/%1").arg(writers), a, alone,
                          single > 0 ? alone / single : 0.0, 1.0);
                }
                const Result r = RunCrowd(program, p.value(where), seeded, writers, rounds,
                                          p.value(pause).toInt(), p.value(turns));
                const double rate = rateOf(r);
                if (writers == 1) single = alone = rate;
                const double ratio = single > 0 ? rate / single : 0.0;
                const double same = alone > 0 ? rate / alone : 0.0;
                rates[writers] << rate;
                if (single > 0) ratios[writers] << ratio;
                sames[writers] << same;
                worst[writers] << r.worstMs;
                p50s[writers] << r.p50Ms;
                p99s[writers] << r.p99Ms;
                print(QString::number(writers), r, rate, ratio, same);
            } catch (const DbError& e) {
                std::fprintf(stderr, "%s\n", qPrintable(e.description()));
                return 1;
            }
        }
    }
    const auto median = [](QList<double> v) {
        if (v.isEmpty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v.at(v.size() / 2)
                            : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
    };
    std::printf("\nMedians\n%8s %12s %8s %8s %9s %9s %14s %14s\n", "writers", "per second", "ratio",
                "same", "50% ms", "99% ms", "worst wait ms", "max worst ms");
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) {
        const QList<double>& w = worst[it.key()];
        std::printf("%8d %12.1f %8.2f %8.2f %9.2f %9.2f %14.2f %14.2f\n", it.key(),
                    median(it.value()), median(ratios.value(it.key())),
                    median(sames.value(it.key())), median(p50s.value(it.key())),
                    median(p99s.value(it.key())), median(w), *std::max_element(w.begin(), w.end()));
    }
    return 0;
}
