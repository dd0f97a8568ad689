// bench_server --server CONNINFO [--writers 1,50,200] [--total 1000] [--rows 30000]
// The file and the server side by side. Each crowd of writer processes (the
// desktops of the concurrency tests, this program run again) submits about
// --total answers into one paper at once; printed are submissions per second
// and the worst wait of one submission. Then a record set of --rows questions
// is opened and walked through the database object, against a raw loop over
// the same statement on the same engine (median of 5). CONNINFO names an
// empty database (or one the bench may add schemas to); the bench works in a
// schema of its own and drops it afterwards.

#include "examwriter.h"

#include "base/settings.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "support/figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace qorvel;

using qorvel::bench::Median;

namespace {

// One side of the comparison. An empty conninfo means the file engine, and Open, RunCrowd and
// RecordSetFigures choose their path by that test alone. For the server engine conninfo stays
// empty until Fresh has made a schema and stored the string that leads to it.
struct Engine {
    QString label;
    QString dir;      // the file's folder
    QString conninfo; // the server's schema
};

// Takes the statement's text for the engine behind db, so the same call serves the file and the
// server. A failed prepare throws instead of returning, which ends the seeding at once.
void Exec(QSqlDatabase& db, const Statement& statement, const QVariantList& params = {}) {
    QSqlQuery q(db);
    if (!q.prepare(statement.text(db))) ThrowSqlError(q.lastError());
    ExecBound(q, params);
}

// The caller picks the connection name and must pass it to removeDatabase after the handle is
// gone, because the same names come round again in later rounds.
QSqlDatabase Open(const Engine& e, const QString& name) {
    return e.conninfo.isEmpty() ? OpenSqliteConnection(e.dir + QStringLiteral("/Data.mdb"), name)
                                : OpenServerConnection(e.conninfo, name);
}

// A fresh database with a paper of five short-answer questions.
void Fresh(Engine& e, const QString& base, int round) {
    // The label decides here, not conninfo, since the server engine has no conninfo yet on its way
    // in.
    if (e.label == QLatin1String("file")) {
        QFile::remove(e.dir + QStringLiteral("/Data.mdb"));
    } else {
        // Process id and round make the name unique to this run and this database: process 4321 in
        // round 2 gets bench4321_2.
        const QString schema =
            QStringLiteral("bench%1_%2").arg(QCoreApplication::applicationPid()).arg(round);
        {
            // The handle and the query live in a block of their own because Qt wants no user of a
            // connection left when removeDatabase is called on its name.
            QSqlDatabase admin = OpenServerConnection(base, QStringLiteral("bench-admin"));
            QSqlQuery q(admin);
            q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
            q.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        // The search_path travels in the connection string, so each connection opened with it,
        // those of the writer processes included, finds unqualified table names in this schema.
        e.conninfo = base + QStringLiteral(" options='-c search_path=%1'").arg(schema);
    }
    {
        QSqlDatabase db = Open(e, QStringLiteral("bench-seed"));
        if (e.conninfo.isEmpty())
            CreateSchema(db);
        else
            CreateServerSchema(db);
        for (int q = 1; q <= 5; ++q) {
            // Numbered 1 to 5 in a new database.
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("简答题")),
                 {QStringLiteral("题%1").arg(q), QStringLiteral("a"), QStringLiteral("一般"),
                  QStringLiteral("全部")});
            Exec(db, sql::InsertPaperRow,
                 {QStringLiteral("期中考试"), QStringLiteral("简答题"), q, 5,
                  QStringLiteral("全部")});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-seed"));
}

// Reads the schema's name back out of conninfo, as Engine keeps no separate field for it. From
// "... options='-c search_path=bench4321_2'" the first section leaves "bench4321_2'" and the
// second cuts at the quote. The drop goes through base, the connection string without the schema.
void DropServerSchemaOf(const QString& base, const Engine& e) {
    if (e.conninfo.isEmpty()) return;
    const QString schema =
        e.conninfo.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
    {
        QSqlDatabase admin = OpenServerConnection(base, QStringLiteral("bench-admin"));
        QSqlQuery q(admin);
        // CASCADE reports the objects it takes along as notices; at this level the server doesn't
        // send them.
        q.exec(QStringLiteral("SET client_min_messages = warning"));
        q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
}

// The sum over one crowd: acks and fails are added up over the writers, while worstMs is the
// largest single wait among them, not an average.
struct Crowd {
    double perSecond = 0;
    double worstMs = 0;
    long acks = 0;
    long fails = 0;
};

// Runs in two phases so that process start-up stays out of the figure: start all writers and wait
// for each to say READY, then create the go file, start the clock and wait until the last one has
// exited. The writers' DONE lines are added up at the end.
Crowd RunCrowd(const QString& program, const Engine& e, int writers, int total) {
    // The paper has five questions, hence the 5. With a total of 1000, one writer gets 200 rounds,
    // 50 get 4 and 200 get 1. The division rounds down and the minimum is one round, so larger
    // crowds go past the total.
    const int rounds = std::max(1, total / (writers * 5));
    const QString go = QDir::temp().filePath(
        QStringLiteral("bench_server_go_%1").arg(QCoreApplication::applicationPid()));
    // The name is the same for each crowd of this process, and the file is the starting signal, so
    // none may be there while writers are starting.
    QFile::remove(go);
    std::vector<std::unique_ptr<QProcess>> procs;
    std::vector<QByteArray> outs(static_cast<size_t>(writers));
    for (int i = 0; i < writers; ++i) {
        auto p = std::make_unique<QProcess>();
        // Standard output carries the READY and DONE lines parsed below; errors go straight to the
        // bench's own stderr and can't mix with them.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each writer is a student of its own: number 7 becomes 100100000007, padded to eight
        // digits after 1001.
        QStringList args{
            QStringLiteral("--writer"),  QStringLiteral("--quiet"),
            QStringLiteral("--student"), QStringLiteral("1001%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("--rounds"),  QString::number(rounds),
            QStringLiteral("--go"),      go};
        if (e.conninfo.isEmpty())
            args << QStringLiteral("--db") << e.dir + QStringLiteral("/Data.mdb");
        else
            args << QStringLiteral("--server") << e.conninfo;
        p->start(program, args);
        procs.push_back(std::move(p));
    }
    // Reads from each process on every pass, even once one is known to be unfinished, so no writer
    // blocks on a full pipe. done(i) is asked after the new output has been appended to outs[i].
    const auto pollAll = [&](const std::function<bool(size_t)>& done) {
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < procs.size(); ++i) {
                // No event loop runs here; this wait of zero length is what lets QProcess take in
                // output and notice an exit.
                if (procs[i]->state() != QProcess::NotRunning) procs[i]->waitForReadyRead(0);
                outs[i] += procs[i]->readAllStandardOutput();
                all = all && done(i);
            }
            if (all) return;
            QThread::msleep(1);
        }
    };
    // A writer that has already ended counts as ready too, otherwise one failed start would keep
    // the loop waiting forever.
    pollAll([&](size_t i) {
        return outs[i].startsWith("READY") || procs[i]->state() == QProcess::NotRunning;
    });
    QElapsedTimer t;
    t.start();
    // The temporary QFile creates the empty file and closes it at the end of the statement.
    QFile(go).open(QIODevice::WriteOnly);
    pollAll([&](size_t i) { return procs[i]->state() == QProcess::NotRunning; });
    const double seconds = t.nsecsElapsed() / 1e9;
    QFile::remove(go);
    Crowd c;
    qint64 worstUs = 0;
    for (const QByteArray& out : outs) {
        // The fields after DONE are acks, fails and the worst wait in microseconds: "DONE 20 0
        // 1500 ..." adds 20 acks and offers 1.5 ms as the worst. A fifth field must be present but
        // isn't read.
        const int at = out.lastIndexOf("DONE ");
        if (at < 0) continue;
        const QList<QByteArray> f = out.mid(at).trimmed().split(' ');
        if (f.size() < 5) continue;
        c.acks += f[1].toLong();
        c.fails += f[2].toLong();
        worstUs = std::max(worstUs, f[3].toLongLong());
    }
    c.perSecond = c.acks / seconds;
    c.worstMs = worstUs / 1000.0;
    return c;
}

// Opening and walking the record set against a raw loop, in milliseconds.
std::pair<double, double> RecordSetFigures(Engine& e, int rows) {
    {
        QSqlDatabase db = Open(e, QStringLiteral("bench-rows"));
        QSqlQuery q(db);
        // One transaction around all the inserts, so that the filling doesn't pay for a commit per
        // row. It holds because Exec uses the same connection.
        q.exec(QStringLiteral("BEGIN"));
        for (int i = 1; i <= rows; ++i)
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("选择题")),
                 {QStringLiteral("第 %1 题:下列哪一项是正确的").arg(i), QStringLiteral("A"),
                  QStringLiteral("选项甲%1").arg(i), QStringLiteral("选项乙%1").arg(i),
                  QStringLiteral("选项丙%1").arg(i), QStringLiteral("选项丁%1").arg(i),
                  QStringLiteral("一般"), QStringLiteral("计算机")});
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-rows"));
    // The database object is shared by the whole process, so it is reset before its target
    // changes, and again at the end before main drops the schema.
    clsCurrentDb::reset();
    if (e.conninfo.isEmpty()) {
        SetDatabaseServerForTesting(QString());
        SetAppFolderForTesting(e.dir);
    } else {
        SetDatabaseServerForTesting(e.conninfo);
    }
    const Statement& sql = ForKind(sql::QuestionEditor, QStringLiteral("选择题"));
    std::vector<double> set, raw;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        // Times opening, walking and closing together, with a new record set for each run.
        t.start();
        auto rs = CurrentDb().OpenRecordset(sql);
        qint64 sum = 0;
        while (!rs->Eof()) {
            sum += rs->Fields(0).toString().size() + rs->Fields(6).toLongLong();
            rs->MoveNext();
        }
        rs->Close();
        set.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        QSqlQuery q(CurrentDb().connection());
        // Forward only, so that the driver needn't keep rows already passed.
        q.setForwardOnly(true);
        q.exec(sql.text(CurrentDb().connection()));
        qint64 sum2 = 0;
        while (q.next()) {
            for (int c = 0; c < 9; ++c)
                (void)q.value(c);
            // The same formula as in the record set's walk, so equal sums are a check that both
            // read the same rows.
            sum2 += q.value(0).toString().size() + q.value(6).toLongLong();
        }
        raw.push_back(t.nsecsElapsed() / 1e6);
        if (sum != sum2) std::fprintf(stderr, "the record set read other rows than the loop\n");
    }
    clsCurrentDb::reset();
    SetDatabaseServerForTesting(QString());
    return {Median(set), Median(raw)};
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the parser, which doesn't know --writer and would end the process with an
    // error. The writers started by RunCrowd enter here.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--writer") return qorvel::test::RunExamWriter(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("libpq connection string"),
                                    QStringLiteral("conninfo"));
    const QCommandLineOption crowds(QStringLiteral("writers"), QStringLiteral("crowd sizes"),
                                    QStringLiteral("list"), QStringLiteral("1,50,200"));
    const QCommandLineOption totalOpt(QStringLiteral("total"), QStringLiteral("answers per crowd"),
                                      QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("record set rows"),
                                     QStringLiteral("n"), QStringLiteral("30000"));
    p.addOptions({server, crowds, totalOpt, rowsOpt});
    p.addHelpOption();
    p.process(app);
    const QString base = p.value(server);
    if (base.isEmpty()) {
        std::fprintf(stderr, "usage: bench_server --server CONNINFO [--writers 1,50,200] [--total "
                             "1000] [--rows 30000]\n");
        return 64;
    }
    // Holds the file engine's database and deletes the folder when main returns, so it has to
    // outlive both loops.
    QTemporaryDir dir;
    std::vector<Engine> engines{{QStringLiteral("file"), dir.path(), {}},
                                {QStringLiteral("server"), {}, {}}};
    const QString program = QCoreApplication::applicationFilePath();
    const int total = p.value(totalOpt).toInt();
    int round = 0;
    std::printf("%8s | %14s %12s | %14s %12s\n", "writers", "file subm/s", "file worst",
                "server subm/s", "server worst");
    for (const QString& n : p.value(crowds).split(QLatin1Char(','))) {
        const int writers = n.toInt();
        Crowd c[2];
        for (int k = 0; k < 2; ++k) {
            // A copy, so the conninfo that Fresh writes lasts for this round only.
            Engine e = engines[size_t(k)];
            Fresh(e, base, ++round);
            c[k] = RunCrowd(program, e, writers, total);
            DropServerSchemaOf(base, e);
        }
        std::printf("%8d | %14.0f %10.1fms | %14.0f %10.1fms%s\n", writers, c[0].perSecond,
                    c[0].worstMs, c[1].perSecond, c[1].worstMs,
                    (c[0].fails || c[1].fails)
                        ? qPrintable(QStringLiteral("  (failed: file %1, server %2)")
                                         .arg(c[0].fails)
                                         .arg(c[1].fails))
                        : "");
        // Shows each crowd's line when it is done, even if the output goes to a pipe.
        std::fflush(stdout);
    }
    const int rows = p.value(rowsOpt).toInt();
    std::printf("\n%d-row record set, median of 5 | open+walk    raw loop    ratio\n", rows);
    for (int k = 0; k < 2; ++k) {
        Engine e = engines[size_t(k)];
        // New databases again, as those of the crowds have been written to by the writers.
        Fresh(e, base, ++round);
        const auto [set, raw] = RecordSetFigures(e, rows);
        std::printf("%-32s | %8.1f ms %8.1f ms %7.2f\n", qPrintable(e.label), set, raw, set / raw);
        DropServerSchemaOf(base, e);
    }
    return 0;
}
