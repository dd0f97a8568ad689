// bench_recordset --server CONNINFO [rows]: the record set on a PostgreSQL
// server against a raw libpq loop over the server's text of the same
// statement, on a connection of its own, each value made the string the
// record set gives (QString::fromUtf8): once reading the whole result at once
// (PQexecParams), once row by row as the rows arrive. Also the same set read
// through Qt's driver (what the record set did before), and a statement with
// a bound value. The bench works in a schema of its own and drops it
// afterwards. The loops take turns; each figure is the median of the runs.

#include "server.h"

#include "base/settings.h"
#include "data/currentdb.h"
#include "data/pq.h"
#include "data/server.h"

#include "support/figures.h"
#include "support/questionbank.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorvel;

using qorvel::bench::Median;
using qorvel::bench::Ms;

namespace {

bool Admin(const QString& base, const QString& sql) {
    bool ok = false;
    {
        QSqlDatabase db = OpenServerConnection(base, QStringLiteral("bench-admin"));
        QSqlQuery q(db);
        ok = q.exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return ok;
}

} // namespace

int ServerFigures(const QString& base, int rows) {
    const QString schema = QStringLiteral("bench_rs_%1").arg(QCoreApplication::applicationPid());
    if (!Admin(base,
               QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(schema))) {
        std::fprintf(stderr, "bench_recordset: cannot make a schema on the server\n");
        return 1;
    }
    const QString conninfo = base + QStringLiteral(" options='-c search_path=%1'").arg(schema);
    // The rows of the file's figures, copied to the server.
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.mdb"));
        qorvel::bench::FillChoiceQuestions(path, rows);
        QSqlDatabase file = OpenSqliteConnection(path, QStringLiteral("bench-file"));
        QSqlDatabase server = OpenServerConnection(conninfo, QStringLiteral("bench-server"));
        CopyFileToServer(file, server);
        QSqlQuery(server).exec(QStringLiteral("ANALYZE"));
        file.close();
        server.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-file"));
    QSqlDatabase::removeDatabase(QStringLiteral("bench-server"));
    SetDatabaseServerForTesting(conninfo);

    // The statements in the server's text, the same for every reader.
    const QByteArray allServer =
        "SELECT \"ID\",\"题目\",\"答案\",\"A\",\"B\",\"C\",\"D\",\"难易度\",\"类型\" "
        "FROM \"选择题\" ORDER BY rowid";
    const QByteArray someServer =
        "SELECT \"ID\",\"题目\",\"答案\",\"A\",\"B\",\"C\",\"D\",\"难易度\",\"类型\" "
        "FROM \"选择题\" WHERE \"难易度\"=$1 ORDER BY rowid";
    const QString all = QString::fromUtf8(allServer);
    const QString some = QString::fromUtf8(someServer);
    const QString level = QStringLiteral("一般");

    qint64 checksum = 0;
    const auto walk = [&](const QString& sql, const QVariantList& params) {
        auto rs = CurrentDb().OpenRecordset(sql, params);
        const int n = rs->FieldCount();
        while (!rs->Eof()) {
            for (int i = 0; i < n; ++i)
                checksum += rs->Fields(i).toString().size();
            rs->MoveNext();
        }
        rs->Close();
    };
    // The least any reader does: libpq on its own connection, the whole
    // result at once, every value made a string.
    PGconn* raw = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(raw) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_recordset: %s", PQerrorMessage(raw));
        return 1;
    }
    const auto plain = [&](const QByteArray& sql, const QByteArray& value) {
        const char* values[] = {value.constData()};
        PGresult* r = PQexecParams(raw, sql.constData(), value.isNull() ? 0 : 1, nullptr,
                                   value.isNull() ? nullptr : values, nullptr, nullptr, 0);
        const int n = PQntuples(r);
        const int m = PQnfields(r);
        for (int row = 0; row < n; ++row)
            for (int i = 0; i < m; ++i) {
                QString text;
                if (!PQgetisnull(r, row, i))
                    text = QString::fromUtf8(PQgetvalue(r, row, i), PQgetlength(r, row, i));
                checksum += text.size();
            }
        PQclear(r);
    };
    // The same, the rows taken one at a time as they arrive (libpq's
    // single-row mode, as the record set reads them).
    const auto rowByRow = [&](const QByteArray& sql, const QByteArray& value) {
        const char* values[] = {value.constData()};
        PQsendQueryParams(raw, sql.constData(), value.isNull() ? 0 : 1, nullptr,
                          value.isNull() ? nullptr : values, nullptr, nullptr, 0);
        PQsetSingleRowMode(raw);
        while (PGresult* r = PQgetResult(raw)) {
            const int n = PQntuples(r);
            const int m = PQnfields(r);
            for (int row = 0; row < n; ++row)
                for (int i = 0; i < m; ++i) {
                    QString text;
                    if (!PQgetisnull(r, row, i))
                        text = QString::fromUtf8(PQgetvalue(r, row, i), PQgetlength(r, row, i));
                    checksum += text.size();
                }
            PQclear(r);
        }
    };
    const auto driver = [&](const QString& sql, const QVariantList& params) {
        pq::SetDisabledForTesting(true);
        walk(sql, params);
        pq::SetDisabledForTesting(false);
    };
    const QByteArray levelUtf8 = level.toUtf8();
    walk(all, {}); // warm-up: the server's cache, the allocator
    plain(allServer, {});
    rowByRow(allServer, {});
    driver(all, {});
    std::vector<double> tSet, tPlain, tRows, tDriver, tSetBound, tPlainBound, tDriverBound;
    const int runs = 9;
    for (int r = 0; r < runs; ++r) {
        tSet.push_back(Ms([&] { walk(all, {}); }));
        tPlain.push_back(Ms([&] { plain(allServer, {}); }));
        tRows.push_back(Ms([&] { rowByRow(allServer, {}); }));
        tDriver.push_back(Ms([&] { driver(all, {}); }));
        tSetBound.push_back(Ms([&] { walk(some, {level}); }));
        tPlainBound.push_back(Ms([&] { plain(someServer, levelUtf8); }));
        tDriverBound.push_back(Ms([&] { driver(some, {level}); }));
    }
    PQfinish(raw);
    const int count = CurrentDb().OpenRecordset(all)->RecordCount();
    const int boundCount = CurrentDb().OpenRecordset(some, {level})->RecordCount();
    clsCurrentDb::reset();
    SetDatabaseServerForTesting(QString());
    Admin(base,
          QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE")
              .arg(schema));

    const double set = Median(tSet), plainMs = Median(tPlain), rows1 = Median(tRows),
                 drv = Median(tDriver);
    const double setB = Median(tSetBound), plainB = Median(tPlainBound),
                 drvB = Median(tDriverBound);
    std::printf("server, %d rows (%d columns of 选择题), median of %d\n", count, 9, runs);
    std::printf("open + walk, record set (libpq):                %8.1f ms\n", set);
    std::printf("open + walk, record set through Qt's driver:   %8.1f ms\n", drv);
    std::printf("raw libpq loop, same strings (whole result):    %8.1f ms\n", plainMs);
    std::printf("raw libpq loop, same strings (row by row):      %8.1f ms\n", rows1);
    std::printf("ratio record set / raw libpq:                   %8.2f\n", set / plainMs);
    std::printf("ratio record set / raw libpq row by row:        %8.2f\n", set / rows1);
    std::printf("ratio through Qt's driver / raw libpq:          %8.2f\n", drv / plainMs);
    std::printf(
        "with a bound value (%d rows): record set %.1f ms, Qt's driver %.1f ms, raw %.1f ms\n",
        boundCount, setB, drvB, plainB);
    std::printf("ratio record set / raw libpq, bound value:      %8.2f\n", setB / plainB);
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    return 0;
}
