// Desktops taking turns to write one Data.mdb, each a process of its own (this
// program started again with --turn-writer): a desktop that keeps asking is
// passed over by the others a bounded number of times, and one that dies or
// stops at any moment of its turn holds nobody up for good. Turns are
// counted, not timed: the file's change counter, read when a desktop asks
// and again when its write has begun, tells how many writes went first.

#include "support/testenv.h"

#include "base/settings.h"
#include "data/currentdb.h"
#include "data/engine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QStringList kMoments{QStringLiteral("asking"), QStringLiteral("door"),
                           QStringLiteral("queued"), QStringLiteral("next"),
                           QStringLiteral("begun"),  QStringLiteral("passed")};

void Say(const QByteArray& line) {
    const QByteArray bytes = line + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

// One desktop: --writes writes back to back, each one row in 学校, after the
// --go file appears. --die MOMENT:N kills it (SIGKILL) at the Nth time it
// reaches that moment of a turn, --stop MOMENT:N stops it (SIGSTOP). Prints
// READY, then "DONE writes passed-over-stuck" and "PASSES n n ...": for each
// write, how many writes went before it after it asked.
int RunTurnWriter(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("path"));
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("n"));
    const QCommandLineOption writes(QStringLiteral("writes"), QString(), QStringLiteral("n"));
    const QCommandLineOption turns(QStringLiteral("turns"), QString(), QStringLiteral("how"));
    const QCommandLineOption die(QStringLiteral("die"), QString(), QStringLiteral("moment:n"));
    const QCommandLineOption stop(QStringLiteral("stop"), QString(), QStringLiteral("moment:n"));
    const QCommandLineOption go(QStringLiteral("go"), QString(), QStringLiteral("file"));
    p.addOptions(
        {db, id, writes, turns, die, stop, go, QCommandLineOption(QStringLiteral("turn-writer"))});
    if (!p.parse(app.arguments())) return 64;
    if (p.value(turns) == QLatin1String("polling"))
        engine::SetTurnWaitingForTesting(engine::TurnWaiting::Polling);
    else if (p.value(turns) == QLatin1String("off"))
        engine::SetTurnWaitingForTesting(engine::TurnWaiting::Off);
    const auto at = [&](const QCommandLineOption& o) {
        const QStringList f = p.value(o).split(QLatin1Char(':'));
        return std::pair<int, int>{int(kMoments.indexOf(f.value(0))), f.value(1).toInt()};
    };
    const auto [dieAt, dieCount] = at(die);
    const auto [stopAt, stopCount] = at(stop);

    static ScriptedDesktop desk;
    setDesktop(&desk);
    const QString path = p.value(db);
    SetAppFolderForTesting(QFileInfo(path).absolutePath());
    // Never closed: closing a descriptor of the file would drop this
    // process's locks on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const auto counter = [fd] {
        unsigned char b[4] = {};
        if (::pread(fd, b, 4, 24) != 4) return -1LL;
        return (qint64(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    qint64 asked = 0;
    qint64 begun = -1;
    int passedOver = 0;
    int seen[6] = {};
    engine::SetTurnObserverForTesting([&](engine::TurnMoment m) {
        const int i = int(m);
        ++seen[i];
        // The turn is asked for when the write is, or when its slot is taken.
        if (m == engine::TurnMoment::Asking || m == engine::TurnMoment::Queued) asked = counter();
        if (m == engine::TurnMoment::Begun) begun = counter();
        if (m == engine::TurnMoment::PassedOver) ++passedOver;
        if (i == dieAt && seen[i] == dieCount) ::raise(SIGKILL);
        if (i == stopAt && seen[i] == stopCount) ::raise(SIGSTOP);
    });
    try {
        (void)CurrentDb();
    } catch (const DbError& e) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(e.description()));
        return 65;
    }
    Say("READY");
    while (!QFileInfo::exists(p.value(go)))
        QThread::usleep(500);
    QByteArray passes = "PASSES";
    const int n = p.value(writes).toInt();
    for (int w = 0; w < n; ++w) {
        begun = -1;
        try {
            CurrentDb().Transaction([&] {
                CurrentDb().ExeSql(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)"),
                                   {QStringLiteral("%1-%2").arg(p.value(id)).arg(w)});
            });
        } catch (const DbError& e) {
            Say("FAIL " + e.description().toUtf8());
            return 2;
        }
        passes += ' ' + QByteArray::number(begun < 0 ? -1 : begun - asked);
    }
    Say(passes);
    Say("DONE " + QByteArray::number(n) + ' ' + QByteArray::number(passedOver));
    clsCurrentDb::reset();
    return 0;
}

struct Desk {
    std::unique_ptr<QProcess> proc;
    QByteArray out;
    void poll() {
        if (proc->state() != QProcess::NotRunning) proc->waitForReadyRead(0);
        out += proc->readAllStandardOutput();
    }
    [[nodiscard]] QByteArray line(const QByteArray& head) const {
        const qsizetype at = out.indexOf('\n' + head + ' ');
        return at < 0 ? QByteArray() : out.mid(at + 1, out.indexOf('\n', at + 1) - at - 1);
    }
    [[nodiscard]] QList<int> passes() const {
        QList<int> all;
        const QList<QByteArray> f = line("PASSES").split(' ');
        for (qsizetype i = 1; i < f.size(); ++i)
            all << f.at(i).toInt();
        return all;
    }
    [[nodiscard]] int passedOver() const { return line("DONE").split(' ').value(2).toInt(); }
};

} // namespace

class TestTurns : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::vector<Desk> desks;
    QString goFile;

    void start(int count, int writes, const QString& turns,
               const std::function<QStringList(int)>& own = nullptr) {
        for (int i = 0; i < count; ++i) {
            Desk d;
            d.proc = std::make_unique<QProcess>();
            d.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            d.proc->start(QCoreApplication::applicationFilePath(),
                          QStringList{QStringLiteral("--turn-writer"), QStringLiteral("--db"),
                                      env->dbPath(), QStringLiteral("--id"), QString::number(i),
                                      QStringLiteral("--writes"), QString::number(writes),
                                      QStringLiteral("--turns"), turns, QStringLiteral("--go"),
                                      goFile} +
                              (own ? own(i) : QStringList()));
            desks.push_back(std::move(d));
        }
        for (Desk& d : desks)
            QVERIFY(d.proc->waitForStarted(10000));
    }
    // Polls every desktop until pred holds for all; the deadline only ends a
    // test that hangs.
    bool waitAll(const std::function<bool(Desk&)>& pred, int ms = 120000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            bool all = true;
            for (Desk& d : desks) {
                d.poll();
                all = all && pred(d);
            }
            if (all) return true;
            QThread::msleep(2);
        }
        return false;
    }
    void go() {
        QVERIFY(waitAll([](Desk& d) {
            return d.out.startsWith("READY") || d.proc->state() == QProcess::NotRunning;
        }));
        QFile f(goFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    bool finished() {
        return waitAll([](Desk& d) { return d.proc->state() == QProcess::NotRunning; });
    }
    // Every desktop but the victim wrote all it meant to, none passed over
    // more than `bound` times; returns how often they waited out a stuck
    // slot or door.
    int checkSurvivors(int victim, int writes, int bound) {
        int stuck = 0;
        for (size_t i = 0; i < desks.size(); ++i) {
            Desk& d = desks[i];
            d.poll();
            if (int(i) == victim) continue;
            const QByteArray who = "desktop " + QByteArray::number(qulonglong(i));
            [&] {
                QVERIFY2(d.proc->exitStatus() == QProcess::NormalExit && d.proc->exitCode() == 0,
                         (who + ": " + d.out.right(200)).constData());
                const QList<int> passes = d.passes();
                QCOMPARE(passes.size(), writes);
                for (const int n : passes) {
                    QVERIFY2(n >= 0, who.constData());
                    QVERIFY2(n <= bound, (who + " passed over " + QByteArray::number(n) +
                                          " times: " + d.line("PASSES"))
                                             .constData());
                }
            }();
            if (QTest::currentTestFailed()) return -1;
            stuck += d.passedOver();
        }
        const int rows = env->scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt();
        const int expected = int(desks.size() - (victim >= 0 ? 1 : 0)) * writes;
        if (victim < 0) {
            [&] { QCOMPARE(rows, expected); }();
        } else {
            [&] { QVERIFY2(rows >= expected && rows <= expected + writes, "rows"); }();
        }
        [&] {
            QCOMPARE(env->scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                     QStringLiteral("ok"));
        }();
        return stuck;
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        goFile = env->folder() + QStringLiteral("go");
    }
    void cleanup() {
        for (Desk& d : desks) {
            if (d.proc->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(d.proc->processId()), SIGCONT);
            d.proc->kill();
            d.proc->waitForFinished(5000);
        }
        desks.clear();
        env.reset();
    }

    void keepsAskingIsNotPassedOver_data() {
        QTest::addColumn<QString>("turns");
        QTest::newRow("this machine's disk") << QStringLiteral("auto");
        QTest::newRow("looking, as on a network share") << QStringLiteral("polling");
    }
    // Desktops writing back to back, one of them given the processor last:
    // each write waits for at most the others' writes of one round (and of
    // one more for a desktop that asked in the same moment).
    void keepsAskingIsNotPassedOver() {
        if (TestEnv::serverMode()) QSKIP("turns on the file");
        QFETCH(QString, turns);
        constexpr int kDesks = 8, kWrites = 60;
        start(kDesks, kWrites, turns);
        ::setpriority(PRIO_PROCESS, id_t(desks.front().proc->processId()), 19);
        go();
        QVERIFY2(finished(), "the desktops did not finish");
        QCOMPARE(checkSurvivors(-1, kWrites, 2 * (kDesks - 1)), 0);
    }

    void deadDesktopHoldsNobodyUp_data() {
        QTest::addColumn<QString>("turns");
        QTest::addColumn<QString>("moment");
        for (const QString& turns : {QStringLiteral("auto"), QStringLiteral("polling")})
            for (const QString& moment : {QStringLiteral("door"), QStringLiteral("queued"),
                                          QStringLiteral("next"), QStringLiteral("begun")})
                QTest::addRow("%s, %s", qPrintable(turns), qPrintable(moment)) << turns << moment;
    }
    // Killed in the door, in the queue, next in turn, or with its write begun
    // and its slot still held: its locks go with it, and nobody waits it out.
    void deadDesktopHoldsNobodyUp() {
        if (TestEnv::serverMode()) QSKIP("turns on the file");
        QFETCH(QString, turns);
        QFETCH(QString, moment);
        constexpr int kDesks = 6, kWrites = 40, kVictim = 2;
        start(kDesks, kWrites, turns, [&](int i) {
            return i == kVictim
                       ? QStringList{QStringLiteral("--die"), moment + QStringLiteral(":5")}
                       : QStringList{};
        });
        go();
        QVERIFY2(finished(), "the desktops did not finish");
        QCOMPARE(desks[kVictim].proc->exitStatus(), QProcess::CrashExit);
        QCOMPARE(checkSurvivors(kVictim, kWrites, 2 * (kDesks - 1)), 0);
    }

    void stoppedDesktopIsPassedOverOnce_data() {
        QTest::addColumn<QString>("turns");
        QTest::addColumn<QString>("moment");
        for (const QString& turns : {QStringLiteral("auto"), QStringLiteral("polling")})
            for (const QString& moment : {QStringLiteral("door"), QStringLiteral("queued")})
                QTest::addRow("%s, %s", qPrintable(turns), qPrintable(moment)) << turns << moment;
    }
    // Stopped holding the door or its place in the queue: the others wait it
    // out once, then pass it over until it goes on, and it then writes too.
    void stoppedDesktopIsPassedOverOnce() {
        if (TestEnv::serverMode()) QSKIP("turns on the file");
        QFETCH(QString, turns);
        QFETCH(QString, moment);
        constexpr int kDesks = 5, kWrites = 40, kVictim = 1;
        start(kDesks, kWrites, turns, [&](int i) {
            return i == kVictim
                       ? QStringList{QStringLiteral("--stop"), moment + QStringLiteral(":5")}
                       : QStringList{};
        });
        go();
        Desk& victim = desks[kVictim];
        QVERIFY(waitAll(
            [&](Desk& d) { return &d == &victim || d.proc->state() == QProcess::NotRunning; }));
        QVERIFY(victim.proc->state() != QProcess::NotRunning);
        // Those waiting for the door at the moment may each wait it out.
        const int stuck = checkSurvivors(kVictim, kWrites, 2 * (kDesks - 1));
        QVERIFY2(stuck >= 1 && stuck <= (moment == QLatin1String("door") ? kDesks - 1 : 1),
                 qPrintable(QString::number(stuck)));
        ::kill(pid_t(victim.proc->processId()), SIGCONT);
        QVERIFY(victim.proc->waitForFinished(60000));
        victim.poll();
        QCOMPARE(victim.proc->exitCode(), 0);
        QCOMPARE(victim.passes().size(), kWrites);
        QCOMPARE(env->scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(),
                 kDesks * kWrites);
    }
};

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--turn-writer") == 0) return RunTurnWriter(argc, argv);
    QCoreApplication app(argc, argv);
    TestTurns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_data_turns.moc"
