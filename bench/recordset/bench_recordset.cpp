// Record-set figures for a 30,000-row question table: opening and walking it
// against a plain prepared-statement loop, the memory the open set takes
// against the size of the data, and LookupValue against raw look-ups.
//
//   bench_recordset [rows] [--qsqlquery]
// --qsqlquery reads the record sets' rows through QSqlQuery instead of
// straight from SQLite (the build without the SQLite headers).

#include "app/services.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/engine.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <malloc.h>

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

qint64 ValueBytes(const QVariant& v) {
    if (v.isNull()) return 0;
    if (v.metaType().id() == QMetaType::QString) return v.toString().toUtf8().size();
    return 8;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.removeAll(QStringLiteral("--qsqlquery")) > 0) engine::SetDisabledForTesting(true);
    const int rows = args.isEmpty() ? 30000 : std::max(1, args.first().toInt());

    QTemporaryDir dir;
    SetAppFolderForTesting(dir.path());
    const QString path = AppFolder() + QStringLiteral("Data.mdb");
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("fill"));
        CreateSchema(db);
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) "
                                 "VALUES (?,?,?,?,?,?,?,?)"));
        const QStringList levels{QStringLiteral("困难"), QStringLiteral("容易"),
                                 QStringLiteral("一般")};
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(
                QStringLiteral("第 %1 题:下列关于计算机存储器的说法中,哪一项是正确的?").arg(i + 1));
            q.addBindValue(QString(QChar(u'A' + i % 4)));
            q.addBindValue(QStringLiteral("内存断电后数据不会丢失 %1").arg(i));
            q.addBindValue(QStringLiteral("硬盘属于外存储器 %1").arg(i));
            q.addBindValue(QStringLiteral("光盘的容量比内存小 %1").arg(i));
            q.addBindValue(QStringLiteral("寄存器位于硬盘中 %1").arg(i));
            q.addBindValue(levels.at(i % 3));
            q.addBindValue(QStringLiteral("计算机应用"));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    const QString sql = QStringLiteral("Select * From 选择题");
    QSqlDatabase db = CurrentDb().connection();
    const int runs = 9;

    // 1. Open and walk, reading every field. The three loops take turns, so
    // a busy machine slows them alike; each figure is the median of the runs.
    qint64 checksum = 0;
    const auto byIndex = [&] {
        auto rs = CurrentDb().OpenRecordset(sql);
        const int n = rs->FieldCount();
        while (!rs->Eof()) {
            for (int i = 0; i < n; ++i)
                checksum += rs->Fields(i).toString().size();
            rs->MoveNext();
        }
        rs->Close();
    };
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
    byIndex(); // warm-up: file cache, allocator
    raw();
    std::vector<double> tIndex, tName, tRaw;
    for (int r = 0; r < runs; ++r) {
        tIndex.push_back(BestMs(1, byIndex));
        tName.push_back(BestMs(1, byName));
        tRaw.push_back(BestMs(1, raw));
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
    const qint64 setBytes = static_cast<qint64>(after) - static_cast<qint64>(before);
    const int heldRows = held->RecordCount();
    held->Close();
    held.reset();

    // 3. Look-ups of one value.
    const int lookups = 10000;
    const double lookupMs = BestMs(3, [&] {
        for (int i = 0; i < lookups; ++i)
            checksum += LookupValue(QStringLiteral("题目"), QStringLiteral("选择题"),
                                    QStringLiteral("ID=?"), {(i * 7919) % rows + 1})
                            .size();
    });
    const double rawLookupMs = BestMs(3, [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("Select [题目] From [选择题] Where ID=?"));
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
    std::printf("prepared-statement loop:                    %8.1f ms\n", rawMs);
    std::printf("ratio record set / raw (by index):          %8.2f\n", recordSetMs / rawMs);
    std::printf("ratio record set / raw (by name):           %8.2f\n", byNameMs / rawMs);
    std::printf("memory of the open set:                     %8.1f MB\n", setBytes / 1048576.0);
    std::printf("raw data size (UTF-8 text, 8 bytes/number): %8.1f MB\n", rawBytes / 1048576.0);
    std::printf("ratio memory / raw data:                    %8.2f\n",
                static_cast<double>(setBytes) / static_cast<double>(rawBytes));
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
