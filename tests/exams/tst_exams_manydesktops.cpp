// Many desktops submitting into one Data.mdb at once, as separate processes
// running exam_writer (the exam window's submission path): nothing is lost,
// nothing doubled, and a desktop killed mid-write harms nobody else.

#include "examseed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <signal.h>

#include <memory>
#include <vector>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// Starts a crowd of child processes against one seeded database, lets them submit at the same
// moment and compares what they printed with what the table holds. A test calls start() to launch
// the writers, go() to release them together once they have printed READY, and finishAll() to wait
// for their exit. Open-ended runs also need the stop file created before finishAll(). The
// children's stdout is the only word from them: poll() gathers it in Writer::out, and the ACK and
// FAIL lines there are set against the rows that stored() reads back.
const QString kKind = QStringLiteral("简答题");

// One child process and everything it has printed so far. The unique_ptr makes a Writer movable
// but not copyable, so it goes into the vector by std::move. The parsing methods look only at out,
// so they are as fresh as the last poll().
struct Writer {
    QString student;
    std::unique_ptr<QProcess> proc;
    QByteArray out;
    bool killed = false;

    // With ms at 0 this takes what has arrived and does not block. The read stands outside the
    // state check because output can still be buffered after the process has ended, and the last
    // acknowledgements may be in it.
    void poll(int ms = 0) {
        if (proc->state() != QProcess::NotRunning) proc->waitForReadyRead(ms);
        out += proc->readAllStandardOutput();
    }
    [[nodiscard]] QList<QByteArray> lines() const { return out.split('\n'); }
    [[nodiscard]] bool ready() const { return out.startsWith("READY\n"); }
    // The leading newline ties the match to the start of a line, and the READY line supplies it
    // for the first ACK. For "READY\nACK 1 1\nACK 2 1\nACK 1 2\n" this gives 3, while lastAcked()
    // gives round 2 for question 1 and round 1 for question 2.
    [[nodiscard]] int acks() const { return int(out.count("\nACK ")); }
    [[nodiscard]] int fails() const { return int(out.count("\nFAIL ")); }
    // Question -> last round acknowledged.
    [[nodiscard]] QHash<int, int> lastAcked() const {
        QHash<int, int> last;
        for (const QByteArray& l : lines()) {
            const QList<QByteArray> f = l.split(' ');
            // Lines with another number of fields are passed over, READY and DONE among them. A
            // later ACK for the same question overwrites the earlier one, so the result follows
            // the order of printing, not the highest number.
            if (f.size() == 3 && f[0] == "ACK") last[f[1].toInt()] = f[2].toInt();
        }
        return last;
    }
};

} // namespace

class TestManyDesktops : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // The tests keep references and pointers to these elements (victim, atKill, atRestart), so
    // nothing may be added after start() has returned: growth would move the elements.
    std::vector<Writer> writers;
    // Given to the writers with --go before it exists; go() creates it as the common starting
    // signal.
    QString goFile;
    // Given with --stop to writers started with --rounds 0. Creating it is how a test ends them.
    QString stopFile;

    // extra goes to all writers alike, own(i) adds arguments for writer i alone and may be left
    // out. A test calls this once, before go().
    void start(int count, const QStringList& extra,
               const std::function<QStringList(int)>& own = nullptr) {
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/exam_writer");
        for (int i = 0; i < count; ++i) {
            Writer w;
            // The index is padded to two digits, so writer 7 is 100120060007. A number per writer
            // keeps their rows apart, which lets stored() be checked desktop by desktop.
            w.student = QStringLiteral("1001200600%1").arg(i, 2, 10, QLatin1Char('0'));
            w.proc = std::make_unique<QProcess>();
            // Stderr passes straight through to the test's own output, so diagnostics are seen and
            // cannot mix with the ACK and FAIL lines parsed from stdout.
            w.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            w.proc->start(program,
                          QStringList{TestEnv::serverMode() ? QStringLiteral("--server")
                                                            : QStringLiteral("--db"),
                                      TestEnv::serverMode() ? env->server() : env->dbPath(),
                                      QStringLiteral("--student"), w.student,
                                      QStringLiteral("--paper"), kPaper, QStringLiteral("--kind"),
                                      kKind, QStringLiteral("--go"), goFile} +
                              extra + (own ? own(i) : QStringList()));
            writers.push_back(std::move(w));
        }
        // Waited for in a second loop, so that the processes come up side by side rather than one
        // after another.
        for (auto& w : writers)
            QVERIFY2(w.proc->waitForStarted(10000), qPrintable(program));
    }
    // Polls every writer until pred holds for all, or the deadline passes.
    bool waitAll(const std::function<bool(Writer&)>& pred, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            bool all = true;
            for (auto& w : writers) {
                // Polled before pred looks at it, and also when an earlier writer has already
                // failed pred in this pass. That keeps the pipes drained, so a child is not held
                // up on a full one while another is being waited for.
                w.poll();
                all = all && pred(w);
            }
            if (all) return true;
            QThread::msleep(2);
        }
        return false;
    }
    // Waiting for READY from all of them keeps differences in start-up time out of the race: the
    // slowest desktop is up before the first may submit. The file stays empty, its existence is
    // the signal.
    void go() {
        QVERIFY(waitAll([](Writer& w) { return w.ready(); }, 30000));
        QFile f(goFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    bool finishAll(int ms) {
        // No event loop runs during the wait; it is the waiting call inside poll() that lets
        // QProcess notice an exit and change its state.
        return waitAll([](Writer& w) { return w.proc->state() == QProcess::NotRunning; }, ms);
    }
    // Student -> question -> stored answer, with the number of records.
    QHash<QString, QHash<int, QPair<QString, int>>> stored() {
        // Grouping leaves one entry per student and question, however many records there are. The
        // count shows a doubled record; when it is 1, MAX(答案) is simply that record's answer.
        QHash<QString, QHash<int, QPair<QString, int>>> out;
        const auto rows =
            env->rows(QStringLiteral("SELECT 学生ID, 题目编号, MAX(答案), COUNT(*) FROM 试卷Log "
                                     "WHERE 试卷名称=? AND 题目类型=? GROUP BY 学生ID, 题目编号"),
                      {kPaper, kKind});
        for (const auto& r : rows)
            out[r[0].toString()][r[1].toInt()] = {r[2].toString(), r[3].toInt()};
        return out;
    }
    // Answers "ok" in both modes, so callers compare with one value. On the file that is SQLite's
    // own reply for a sound database; on the server it means that no paper, student, kind and
    // question occur together in two records.
    QString integrity() {
        if (!TestEnv::serverMode())
            return env->scalar(QStringLiteral("PRAGMA integrity_check")).toString();
        // The server checks its own pages; what can go wrong here is a record
        // stored twice.
        const int twice =
            env->scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM 试卷Log GROUP BY "
                                       "试卷名称, 学生ID, 题目类型, 题目编号 HAVING count(*) > 1)"))
                .toInt();
        return twice == 0 ? QStringLiteral("ok") : QStringLiteral("%1 records twice").arg(twice);
    }
    // Answers have the form student-question-round, so 100120060003-2-7 gives 7. Text without a
    // third part gives 0.
    static int RoundOf(const QString& answer) {
        return answer.section(QLatin1Char('-'), 2).toInt();
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        goFile = env->folder() + QStringLiteral("go");
        stopFile = env->folder() + QStringLiteral("stop");
    }
    // Also runs after a failed check, when writers may still be going. They are killed and waited
    // for before env is released, because they still work on its database.
    void cleanup() {
        for (auto& w : writers)
            if (w.proc->state() != QProcess::NotRunning) {
                w.proc->kill();
                w.proc->waitForFinished(5000);
            }
        writers.clear();
        env.reset();
    }

    // With the file, 24 writers make 5 x 2 = 10 submissions each: 240 in all, but only 120
    // records, since round 2 replaces the answers of round 1. On the server it is 500 submissions
    // and 250 records.
    void simultaneousSubmissionsAllStored() {
        // The server takes the crowd of a large site.
        const int kWriters = TestEnv::serverMode() ? 50 : 24, kQuestions = 5, kRounds = 2;
        start(kWriters, {QStringLiteral("--questions"), QString::number(kQuestions),
                         QStringLiteral("--rounds"), QString::number(kRounds)});
        go();
        QVERIFY2(finishAll(60000), "writers did not finish");
        const auto db = stored();
        for (auto& w : writers) {
            // Takes in whatever was still in the pipe when the process ended, before its lines are
            // counted.
            w.poll();
            // What each desktop told its student matches what it did.
            QCOMPARE(w.fails(), 0);
            QCOMPARE(w.proc->exitStatus(), QProcess::NormalExit);
            QCOMPARE(w.proc->exitCode(), 0);
            QCOMPARE(w.acks(), kQuestions * kRounds);
            QVERIFY(w.out.contains(QByteArray("DONE ") + QByteArray::number(kQuestions * kRounds) +
                                   " 0 "));
            // value() yields an empty entry for a student or question with no row, so a lost
            // answer shows up as a wrong size or a count of 0.
            QCOMPARE(db.value(w.student).size(), kQuestions);
            for (int q = 1; q <= kQuestions; ++q) {
                const auto rec = db.value(w.student).value(q);
                QCOMPARE(rec.second, 1);
                // The answer must be that of the last round, for example 100120060007-3-2 for
                // writer 7 and question 3. An ending of -1 would mean that the second submission
                // was acknowledged but did not replace the first.
                QCOMPARE(rec.first, QStringLiteral("%1-%2-%3").arg(w.student).arg(q).arg(kRounds));
            }
        }
        // Together with the loop above this shows that no rows were stored under a number that
        // belongs to no writer.
        QCOMPARE(db.size(), kWriters);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        // The paper row's points and category were copied into every record.
        QCOMPARE(
            env->scalar(QStringLiteral("SELECT COUNT(*) FROM 试卷Log WHERE 题目分值=5 AND 类型=?"),
                        {kCategory})
                .toInt(),
            kWriters * kQuestions);
    }

    void killedWriterLosesNoAcknowledgedAnswer() {
        const int kWriters = 10, kVictims = 3;
        // Logged so that the random choices of a failing run can be drawn again by putting its
        // seed here. The interleaving of the processes still differs from run to run.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator rnd(seed);
        // Picks writers 0, 3 and 6; writer 9 is a multiple of 3 too, but 9 / 3 = 3 is past the
        // last victim. The kill loop reaches the same three through v * 3, so the two formulas
        // must change together.
        auto isVictim = [](int i) { return i % 3 == 0 && i / 3 < kVictims; };
        // Every desktop pauses between answers, as students do: writers going
        // back to back starve the others, since a waiting desktop only polls
        // the lock every so often. Victims pause least, so a kill often lands
        // inside a submission.
        start(kWriters,
              {QStringLiteral("--questions"), QStringLiteral("4"), QStringLiteral("--rounds"),
               QStringLiteral("0"), QStringLiteral("--stop"), stopFile},
              [&](int i) {
                  return QStringList{QStringLiteral("--pause-ms"),
                                     isVictim(i) ? QStringLiteral("5") : QStringLiteral("50")};
              });
        go();
        for (int v = 0; v < kVictims; ++v) {
            Writer& victim = writers[size_t(v * 3)];
            // From 1 to 19. At least one acknowledgement is needed, because the checks at the end
            // require a non-empty lastAcked() from victims too.
            const int after = rnd.bounded(1, 20);
            // The predicate is true at once for the other writers, so only the victim is waited
            // for, while the rest are still polled.
            QVERIFY(waitAll([&](Writer& w) { return &w != &victim || w.acks() >= after; }, 30000));
            // Anywhere in the next submission or the pause before it.
            QThread::usleep(rnd.bounded(15000));
            // SIGKILL cannot be caught, so the writer gets no chance to roll back, release a lock
            // or close its connection.
            QCOMPARE(::kill(pid_t(victim.proc->processId()), SIGKILL), 0);
            victim.killed = true;
            // Once the process is finished its exit status is known and nothing more can be
            // printed; the poll after it collects the last acknowledgements that got out before
            // the kill.
            victim.proc->waitForFinished(5000);
            victim.poll();
        }
        // The others keep writing after the kills.
        QHash<const Writer*, int> atKill;
        // Counted after the last kill, so the five further submissions asked for below were made
        // with all three victims gone. A survivor at 12 must reach 17, which a lock left behind by
        // a victim would prevent.
        for (auto& w : writers)
            atKill[&w] = w.acks();
        QVERIFY(waitAll([&](Writer& w) { return w.killed || w.acks() >= atKill[&w] + 5; }, 30000));
        QFile(stopFile).open(QIODevice::WriteOnly);
        QVERIFY2(finishAll(30000), "writers did not stop");

        QCOMPARE(integrity(), QStringLiteral("ok"));
        const auto db = stored();
        for (auto& w : writers) {
            w.poll();
            QCOMPARE(w.fails(), 0);
            if (w.killed) {
                // QProcess reports an end by signal as a crash, so this confirms that the victim
                // died from the kill and had not exited by itself before.
                QCOMPARE(w.proc->exitStatus(), QProcess::CrashExit);
            } else {
                QCOMPARE(w.proc->exitCode(), 0);
            }
            const auto acked = w.lastAcked();
            QVERIFY(!acked.isEmpty());
            // Goes through acknowledged questions only. A victim may also have stored a question
            // whose ACK never came out, and that is not an error.
            for (auto it = acked.cbegin(); it != acked.cend(); ++it) {
                const auto rec = db.value(w.student).value(it.key());
                QCOMPARE(rec.second, 1);
                const int round = RoundOf(rec.first);
                // A killed desktop may have committed one more than it said.
                if (w.killed) {
                    // With round 4 as the last one acknowledged, 4 and 5 are both right: the kill
                    // can fall between the commit and the printing of ACK. A stored 3 would be a
                    // lost answer.
                    QVERIFY2(round == it.value() || round == it.value() + 1, qPrintable(rec.first));
                } else {
                    QCOMPARE(round, it.value());
                }
            }
        }
        // The file takes new writes after the crashes.
        env->exec(QStringLiteral("UPDATE 试卷Log SET 得分='1' WHERE 学生ID=?"),
                  {writers[0].student});
        // Repeated because the update has just written to the same records; writers[0] is itself
        // one of the killed desktops.
        QCOMPARE(integrity(), QStringLiteral("ok"));
    }

    // The server restarts while desktops submit: a submission in flight may
    // fail (and say so), the next one reconnects; nothing acknowledged is lost.
    void serverRestartLosesNoAcknowledgedAnswer() {
        // Needs both the server mode and an explicit request, since the restart cuts off whoever
        // else is using that server.
        if (!TestEnv::serverMode() || qgetenv("QORVEL_TEST_RESTART") != "1")
            QSKIP("a server restart: run alone (tst_exams_serverrestart_server)");
        const QByteArray restart = qgetenv("QORVEL_TEST_SERVER_RESTART");
        if (restart.isEmpty()) QSKIP("QORVEL_TEST_SERVER_RESTART names no restart command");
        const int kWriters = 10;
        start(kWriters, {QStringLiteral("--questions"), QStringLiteral("4"),
                         QStringLiteral("--rounds"), QStringLiteral("0"), QStringLiteral("--stop"),
                         stopFile, QStringLiteral("--pause-ms"), QStringLiteral("10")});
        go();
        // Makes sure that each desktop is connected and in the middle of its work before the
        // server goes down.
        QVERIFY(waitAll([](Writer& w) { return w.acks() >= 5; }, 30000));
        // Run through the shell, so the variable may hold a command with arguments. The call
        // blocks until the command is done, and a non-zero exit fails the test.
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QString::fromLocal8Bit(restart)}),
                 0);
        // Everybody gets through again after the restart.
        QHash<const Writer*, int> atRestart;
        for (auto& w : writers) {
            // Nobody read the pipes during the restart. Without this poll, acknowledgements from
            // before it would count as progress after it.
            w.poll();
            atRestart[&w] = w.acks();
        }
        QVERIFY(waitAll([&](Writer& w) { return w.acks() >= atRestart[&w] + 5; }, 60000));
        QFile(stopFile).open(QIODevice::WriteOnly);
        QVERIFY2(finishAll(30000), "writers did not stop");

        const auto db = stored();
        int failed = 0;
        for (auto& w : writers) {
            w.poll();
            // Failures are added up for the log and not checked against a limit, because how many
            // submissions are in flight at the restart is a matter of timing.
            failed += w.fails();
            const auto acked = w.lastAcked();
            for (auto it = acked.cbegin(); it != acked.cend(); ++it) {
                const auto rec = db.value(w.student).value(it.key());
                QCOMPARE(rec.second, 1);
                // A failed submission may still have been stored: then it is
                // the later one.
                QVERIFY2(RoundOf(rec.first) >= it.value(), qPrintable(rec.first));
            }
        }
        qInfo("submissions that failed during the restart: %d", failed);
        QCOMPARE(integrity(), QStringLiteral("ok"));
    }
};

QTEST_MAIN(TestManyDesktops)
#include "tst_exams_manydesktops.moc"
