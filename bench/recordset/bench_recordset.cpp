// Record-set figures for a 30,000-row question table: opening and walking it
// against a plain sqlite3 loop building the same strings (and against a
// QSqlQuery loop), the memory the open set takes and the most it took while
// loading, against the size of the data, and LookupValue against raw look-ups.
//
//   bench_recordset [rows] [--qsqlquery]
//   bench_recordset --server CONNINFO [rows]
// --qsqlquery reads the record sets' rows through QSqlQuery instead of
// straight from SQLite (the build without the SQLite headers). --server
// gives the figures of a PostgreSQL server instead (50,000 rows unless told),
// against a raw libpq loop (server.cpp).

#include "app/services.h"
#include "base/settings.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/engine.h"
#include "data/schema.h"

#include "support/questionbank.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <malloc.h>

#if defined(QORVEL_HAVE_SQLITE3)
#include <sqlite3.h>
#endif
#if defined(QORVEL_HAVE_LIBPQ)
#include "server.h"
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorvel;

namespace {

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

template <typename F> double BestMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2]; // median
}

// Resident memory of the process and its peak since the last reset, in bytes.
qint64 StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
bool ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qint64 ValueBytes(const QVariant& v) {
    if (v.isNull()) return 0;
    if (v.metaType().id() == QMetaType::QString) return v.toString().toUtf8().size();
    return 8;
}

} // namespace

// In a process of its own (freed memory of earlier runs would hide it): the
// growth of resident memory while the set loads, at its peak and once held.
int MeasureLoad(const QString& folder) {
    SetAppFolderForTesting(folder);
    (void)CurrentDb(); // connection open, statement text compiled once
    CurrentDb().OpenRecordset(QStringLiteral("Select * From 选择题 Where ID < 0"));
    const qint64 before = StatusKb("VmRSS:");
    if (!ResetPeak()) return 1;
    auto held = CurrentDb().OpenRecordset(QStringLiteral("Select * From 选择题"));
    std::printf("%lld %lld\n", static_cast<long long>(StatusKb("VmHWM:") - before),
                static_cast<long long>(StatusKb("VmRSS:") - before));
    held.reset();
    clsCurrentDb::reset();
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args.first() == QLatin1String("--load-peak"))
        return MeasureLoad(args.at(1));
    const qsizetype server = args.indexOf(QStringLiteral("--server"));
    if (server >= 0) {
        if (server + 1 >= args.size()) {
            std::fprintf(stderr, "bench_recordset: --server needs a connection string\n");
            return 64;
        }
        const QString conninfo = args.at(server + 1);
        args.remove(server, 2);
#if defined(QORVEL_HAVE_LIBPQ)
        return ServerFigures(conninfo, args.isEmpty() ? 50000 : std::max(1, args.first().toInt()));
#else
        std::fprintf(stderr, "bench_recordset: built without libpq's headers\n");
        return 1;
#endif
    }
    if (args.removeAll(QStringLiteral("--qsqlquery")) > 0) engine::SetDisabledForTesting(true);
    const int rows = args.isEmpty() ? 30000 : std::max(1, args.first().toInt());

    QTemporaryDir dir;
    SetAppFolderForTesting(dir.path());
    const QString path = AppFolder() + QStringLiteral("Data.mdb");
    qorvel::bench::FillChoiceQuestions(path, rows);

    const QString sql = QStringLiteral("Select * From 选择题");
    QSqlDatabase db = CurrentDb().connection();
    const int runs = 9;

    // 1. Open and walk, reading every field. The three loops take turns, so
    // a busy machine slows them alike; each figure is the median of the runs.
    qint64 checksum = 0;
    const auto byIndex = [&] { checksum += qorvel::bench::OpenAndWalk(sql); };
    const QStringList names{"ID", "题目", "答案", "A", "B", "C", "D", "难易度", "类型"};
    const auto byName = [&] {
        auto rs = CurrentDb().OpenRecordset(sql);
        while (!rs->Eof()) {
            for (const QString& name : names)
                checksum += rs->Fields(name).toString().size();
            rs->MoveNext();
        }
        rs->Close();
    };
    const auto raw = [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        q.exec();
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                checksum += q.value(i).toString().size();
        q.finish();
    };
    // The least any reader does: plain sqlite3 calls on its own connection,
    // each value made the string the loops above make of it.
    const auto plain = [&] {
#if defined(QORVEL_HAVE_SQLITE3)
        static sqlite3* h = [&] {
            sqlite3* c = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &c, SQLITE_OPEN_READONLY, nullptr);
            return c;
        }();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare16_v2(h, sql.utf16(), int(sql.size() * 2), &st, nullptr);
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                QString text;
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    text = QString::number(sqlite3_column_int64(st, i));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    text = QString(static_cast<const QChar*>(sqlite3_column_text16(st, i)),
                                   sqlite3_column_bytes16(st, i) / 2);
                }
                checksum += text.size();
            }
        }
        sqlite3_finalize(st);
#endif
    };
    byIndex(); // warm-up: file cache, allocator
    raw();
    plain();
    std::vector<double> tIndex, tName, tRaw, tPlain;
    for (int r = 0; r < runs; ++r) {
        tIndex.push_back(BestMs(1, byIndex));
        tName.push_back(BestMs(1, byName));
        tRaw.push_back(BestMs(1, raw));
        tPlain.push_back(BestMs(1, plain));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double openOnlyMs = BestMs(5, [&] {
        auto rs = CurrentDb().OpenRecordset(sql);
        checksum += rs->RecordCount();
    });
    const double recordSetMs = median(tIndex);
    const double byNameMs = median(tName);
    const double rawMs = median(tRaw);
    const double plainMs = median(tPlain);

    // 2. Memory of the open set against the data it holds.
    qint64 rawBytes = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(sql);
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                rawBytes += ValueBytes(q.value(i));
        q.finish();
    }
    const size_t before = HeapInUse();
    auto held = CurrentDb().OpenRecordset(sql);
    const size_t after = HeapInUse();
    qint64 peakKb = -1;
    qint64 heldKb = -1;
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--load-peak"), AppFolder()});
        child.waitForFinished(600000);
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() == 0 && f.size() == 2) {
            peakKb = f[0].toLongLong();
            heldKb = f[1].toLongLong();
        }
    }
    const bool peakKnown = peakKb >= 0;
    const qint64 setBytes = static_cast<qint64>(after) - static_cast<qint64>(before);
    const int heldRows = held->RecordCount();
    held->Close();
    held.reset();

    // 3. Look-ups of one value: the question text of the paper document's
    // look-up (it reads the options too).
    const Statement& lookup = ForKind(sql::QuestionForDocument, QStringLiteral("选择题"));
    const int lookups = 10000;
    const double lookupMs = BestMs(3, [&] {
        for (int i = 0; i < lookups; ++i)
            checksum += LookupValue(lookup, {(i * 7919) % rows + 1}).size();
    });
    const double rawLookupMs = BestMs(3, [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(lookup.text(db));
        for (int i = 0; i < lookups; ++i) {
            q.bindValue(0, (i * 7919) % rows + 1);
            q.exec();
            if (q.next()) checksum += q.value(0).toString().size();
            q.finish();
        }
    });

    std::printf("rows: %d (%d columns of 选择题)\n", heldRows, 9);
    std::printf("rows read straight from SQLite: %s\n",
                engine::Available(db) ? "yes" : "no (QSqlQuery)");
    std::printf("open + walk, record set (Fields by index): %8.1f ms\n", recordSetMs);
    std::printf("open + walk, record set (Fields by name):  %8.1f ms\n", byNameMs);
    std::printf("open only (fetch every row), then close:    %8.1f ms\n", openOnlyMs);
    std::printf("plain sqlite3 loop, same strings:           %8.1f ms\n", plainMs);
    std::printf("QSqlQuery prepared-statement loop:          %8.1f ms\n", rawMs);
    std::printf("ratio record set / plain sqlite3 (by index): %7.2f\n", recordSetMs / plainMs);
    std::printf("ratio record set / plain sqlite3 (by name):  %7.2f\n", byNameMs / plainMs);
    std::printf("ratio record set / QSqlQuery (by index):    %8.2f\n", recordSetMs / rawMs);
    std::printf("memory of the open set:                     %8.1f MB\n", setBytes / 1048576.0);
    std::printf("raw data size (UTF-8 text, 8 bytes/number): %8.1f MB\n", rawBytes / 1048576.0);
    std::printf("ratio memory / raw data:                    %8.2f\n",
                static_cast<double>(setBytes) / static_cast<double>(rawBytes));
    if (peakKnown)
        std::printf("resident growth loading, peak / held:       %8.1f / %.1f MB (%.2f)\n",
                    peakKb / 1024.0, heldKb / 1024.0,
                    heldKb > 0 ? double(peakKb) / double(heldKb) : 0.0);
    std::printf("%d LookupValue calls:                    %8.1f ms (%.1f us each)\n", lookups,
                lookupMs, lookupMs * 1000.0 / lookups);
    std::printf("%d raw prepared look-ups:                %8.1f ms (%.1f us each)\n", lookups,
                rawLookupMs, rawLookupMs * 1000.0 / lookups);
    std::printf("ratio LookupValue / raw:                    %8.2f\n", lookupMs / rawLookupMs);
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    db = QSqlDatabase();
    clsCurrentDb::reset();
    return 0;
}
