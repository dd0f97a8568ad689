/*
 * Runs one answering desktop as its own process, steered by options and reporting through lines on
 * stdout. The order of the setup matters: options are checked first, then the engine log, turn
 * mode, desktop and program folder are set, and only then does CurrentDb() open the database.
 * After READY and the optional wait for the go file, nested loops call SubmitAnswer and time it,
 * and the counters they fill feed the closing WAITS and DONE lines. Separate exit codes tell a
 * failed setup from failed submissions.
 */
#include "examwriter.h"

#include "base/headlessdesktop.h"
#include "base/settings.h"
#include "base/wordprocessor.h"
#include "data/currentdb.h"
#include "data/engine.h"
#include "data/server.h"
#include "exams/answers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

#if defined(QORVEL_HAVE_SQLITE3)
#include <sqlite3.h>
#endif

#include <cstdio>
#include <vector>

namespace qorvel::test {

namespace {

// Says everything on stderr and gives up on every question: a writer has
// nobody to ask. Ending the program ends this process at once.
class WriterDesktop : public HeadlessDesktop {
public:
    // Code 0 becomes 3, so a program that ends itself midway is not taken for a writer that
    // finished; other codes pass unchanged.
    void endProgram(int code) override { ::_exit(code == 0 ? 3 : code); }
};

// Whole lines straight to the descriptor: a line printed is out of the
// process even if it is killed a moment later.
void Say(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    // write() may take only part of the line: if 6 of 10 bytes go out, the next turn starts at
    // offset 6 with 4 left.
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

} // namespace

int RunExamWriter(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("path"));
    const QCommandLineOption server(QStringLiteral("server"), QString(),
                                    QStringLiteral("conninfo"));
    const QCommandLineOption student(QStringLiteral("student"), QString(), QStringLiteral("id"));
    const QCommandLineOption paper(QStringLiteral("paper"), QString(), QStringLiteral("name"),
                                   QStringLiteral("期中考试"));
    const QCommandLineOption kind(QStringLiteral("kind"), QString(), QStringLiteral("kind"),
                                  QStringLiteral("简答题"));
    const QCommandLineOption questions(QStringLiteral("questions"), QString(), QStringLiteral("n"),
                                       QStringLiteral("5"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QString(), QStringLiteral("n"),
                                    QStringLiteral("1"));
    const QCommandLineOption go(QStringLiteral("go"), QString(), QStringLiteral("file"));
    const QCommandLineOption stop(QStringLiteral("stop"), QString(), QStringLiteral("file"));
    const QCommandLineOption pause(QStringLiteral("pause-ms"), QString(), QStringLiteral("ms"),
                                   QStringLiteral("0"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    // Not read below, but declared because parse() fails on an option it does not know, which
    // would end in exit code 64.
    const QCommandLineOption writer(QStringLiteral("writer")); // bench_exams' dispatch flag
    const QCommandLineOption engineLog(QStringLiteral("engine-log"));
    const QCommandLineOption waits(QStringLiteral("waits"));
    const QCommandLineOption turns(QStringLiteral("turns"), QString(), QStringLiteral("how"),
                                   QStringLiteral("auto"));
    p.addOptions({db, server, student, paper, kind, questions, rounds, go, stop, pause, quiet,
                  writer, engineLog, waits, turns});
    // parse() only reports errors, where process() would end the program itself, so the exit code
    // stays in this function's hands.
    if (!p.parse(app.arguments()) || (!p.isSet(db) && !p.isSet(server)) || !p.isSet(student)) {
        std::fprintf(stderr, "usage: --db Data.mdb --student ID [options]: %s\n",
                     qPrintable(p.errorText()));
        return 64;
    }
    const QFileInfo file(p.value(db));
    // With --server given, --db is neither checked nor used, even if both are present.
    if (p.isSet(server)) {
        SetDatabaseServerForTesting(p.value(server));
    } else if (file.fileName() != QStringLiteral("Data.mdb") || !file.isFile()) {
        std::fprintf(stderr, "--db must name an existing Data.mdb\n");
        return 64;
    }

#if defined(QORVEL_HAVE_SQLITE3)
    // Every error and warning of the engine with its extended code, on
    // stderr; must be set before the first connection opens.
    if (p.isSet(engineLog))
        sqlite3_config(
            SQLITE_CONFIG_LOG,
            +[](void*, int code, const char* message) {
                // The unary plus makes the lambda a plain function pointer, which the variadic
                // sqlite3_config needs. SQLite forbids calling back into it from here, so the
                // callback only prints.
                std::fprintf(stderr, "engine: %d %s\n", code, message);
            },
            nullptr);
#endif

    // Any other value, "auto" included, leaves the engine's own way of waiting in place.
    if (p.value(turns) == QLatin1String("polling"))
        engine::SetTurnWaitingForTesting(engine::TurnWaiting::Polling);
    else if (p.value(turns) == QLatin1String("off"))
        engine::SetTurnWaitingForTesting(engine::TurnWaiting::Off);

    // Lives on this stack frame and is handed over by address, so it has to last until the
    // database is reset at the end.
    WriterDesktop desk;
    setDesktop(&desk);
    // The program finds Data.mdb beside itself first: this desktop's program
    // folder is the database's folder.
    if (!p.isSet(server)) SetAppFolderForTesting(file.absolutePath());
    try {
        // A connection that is not open is turned into a DbError, so both ways of failing end in
        // the same message and code 65.
        if (!CurrentDb().isOpen()) throw DbError(QStringLiteral("not open"));
    } catch (const DbError& e) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(e.description()));
        return 65;
    }
    Say(QStringLiteral("READY"));

    // READY is already out by now, so whoever started several writers can collect all their READY
    // lines and then release them together with one file.
    if (p.isSet(go)) {
        const QString goFile = p.value(go);
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(goFile)) {
            // Gives up after 60 seconds, so a writer whose starter died does not linger.
            if (waited.elapsed() > 60000) return 66;
            QThread::usleep(500);
        }
    }

    // A comma list: one desktop answering for each student in turn, round
    // after round (the benchmark's single writer doing a crowd's work).
    const QStringList students = p.value(student).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString paperName = p.value(paper);
    const QString kindName = p.value(kind);
    const int n = p.value(questions).toInt();
    const int r = p.value(rounds).toInt();
    const QString stopFile = p.value(stop);
    // Quiet holds back the ACK lines only; FAIL and STORED are printed either way.
    const bool loud = !p.isSet(quiet);
    const int pauseMs = p.value(pause).toInt();
    int acks = 0;
    int fails = 0;
    qint64 worstNs = 0;
    qint64 totalNs = 0;
    std::vector<qint64> waitsUs; // every submission's, with --waits
    QElapsedTimer t;
    bool stopping = false;
    // Several kinds (a comma list) are answered kind after kind in each round.
    const QStringList kinds = kindName.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool severalKinds = kinds.size() > 1;
    // The nesting is round, student, kind, question: 3 rounds, 2 students, 2 kinds and 5 questions
    // make 60 submissions. With 0 rounds only the stop file ends the loop.
    for (int round = 1; !stopping && (r == 0 || round <= r); ++round) {
        for (const QString& who : students) {
            for (const QString& k : kinds) {
                for (int q = 1; q <= n && !stopping; ++q) {
                    QString tag = severalKinds ? QStringLiteral("%1 %2 %3").arg(q).arg(round).arg(k)
                                               : QStringLiteral("%1 %2").arg(q).arg(round);
                    if (students.size() > 1) tag += QLatin1Char(' ') + who;
                    // The round is part of the answer, so each round changes the stored text:
                    // student S1, kind K, question 2, round 3 gives "S1-K-2-3".
                    const QString answer =
                        severalKinds ? QStringLiteral("%1-%2-%3-%4").arg(who, k).arg(q).arg(round)
                                     : QStringLiteral("%1-%2-%3").arg(who).arg(q).arg(round);
                    t.start();
                    try {
                        SubmitAnswer(paperName, who, k, q, answer);
                        // Read before any bookkeeping or printing, so the time covers SubmitAnswer
                        // alone. Refused submissions never get here and are missing from the
                        // worst, total and WAITS figures.
                        const qint64 ns = t.nsecsElapsed();
                        worstNs = qMax(worstNs, ns);
                        totalNs += ns;
                        if (p.isSet(waits)) waitsUs.push_back(ns / 1000);
                        ++acks;
                        if (loud) Say(QStringLiteral("ACK ") + tag);
                    } catch (const DbError& e) {
                        ++fails;
                        // Both texts go in through one arg() call, so a "%1" inside the error
                        // description is not taken for a place marker.
                        Say(QStringLiteral("FAIL %1 %2").arg(tag, e.description()));
                        // Nobody else writes this student's records: an answer
                        // found stored was reported as failed though it committed.
                        try {
                            // An answer left from an earlier round carries another round number
                            // and does not match. If this lookup fails too, the STORED line is
                            // simply left out.
                            if (StoredAnswer(paperName, who, k, q) == answer)
                                Say(QStringLiteral("STORED ") + tag);
                        } catch (const DbError&) {
                        }
                    }
                    // Looked at after a submission, not before, so one answer is sent even when
                    // the stop file exists from the start.
                    stopping = !stopFile.isEmpty() && QFileInfo::exists(stopFile);
                    if (pauseMs > 0 && !stopping) QThread::msleep(unsigned(pauseMs));
                }
                if (stopping) break;
            }
            if (stopping) break;
        }
    }
    if (p.isSet(waits)) {
        QString line = QStringLiteral("WAITS");
        for (const qint64 us : waitsUs)
            line += QLatin1Char(' ') + QString::number(us);
        Say(line);
    }
    // Times are cut to whole microseconds, the total only after summing: two waits of 1500 ns show
    // as 1 and 1 in WAITS but as 3 here.
    Say(QStringLiteral("DONE %1 %2 %3 %4")
            .arg(acks)
            .arg(fails)
            .arg(worstNs / 1000)
            .arg(totalNs / 1000));
    // Done while app and desk still exist; both are locals and go away on return.
    clsCurrentDb::reset();
    // A submission reported as FAIL and then STORED still counts as failed, so the code is 2.
    return fails == 0 ? 0 : 2;
}

} // namespace qorvel::test
