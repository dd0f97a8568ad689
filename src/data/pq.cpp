#include "data/pq.h"

#include "data/dberror.h"
#include "data/sqlutil.h"

#include "base/textforms.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QTime>

#if defined(QORVEL_HAVE_LIBPQ)
#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>
#endif

namespace qorvel::pq {

namespace {
bool g_disabled = false;

std::function<void()>& LongWaitObserver() {
    static auto* observer = new std::function<void()>;
    return *observer;
}
} // namespace

void SetLongWaitObserver(std::function<void()> observer) {
    LongWaitObserver() = std::move(observer);
}

void SetDisabledForTesting(bool disabled) {
    g_disabled = disabled;
}

#if defined(QORVEL_HAVE_LIBPQ)

namespace {

// The driver's own connection. libpq's functions come from the lazily
// loaded library (qorvel_lazy_pq), which opens libpq.so.5 by its name: the
// very library the driver already mapped, so its handle is good here.
PGconn* Handle(const QSqlDatabase& db) {
    if (!db.isOpen() || db.driver() == nullptr || db.driverName() != QLatin1String("QPSQL"))
        return nullptr;
    const QVariant v = db.driver()->handle();
    // The driver names the type by libpq's struct.
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

// The values of a statement as libpq takes them: text, except bytes.
class Bound {
public:
    explicit Bound(const QVariantList& params) {
        const auto n = static_cast<size_t>(params.size());
        m_data.reserve(params.size());
        m_values.assign(n, nullptr);
        m_lengths.assign(n, 0);
        m_formats.assign(n, 0);
        for (qsizetype i = 0; i < params.size(); ++i) {
            const QVariant& v = params.at(i);
            const int type = v.metaType().id();
            if (v.isNull() || (type == QMetaType::QString && v.toString().isNull())) {
                m_data.append(QByteArray());
                continue;
            }
            QByteArray bytes;
            switch (type) {
            case QMetaType::Bool:
                bytes = v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
                break;
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::Long:
            case QMetaType::LongLong:
                bytes = QByteArray::number(v.toLongLong());
                break;
            case QMetaType::UInt:
            case QMetaType::UShort:
            case QMetaType::UChar:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                bytes = QByteArray::number(v.toULongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float: {
                const double d = v.toDouble();
                bytes =
                    std::isnan(d) ? QByteArrayLiteral("NaN")
                    : std::isinf(d)
                        ? (d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity"))
                        : QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
                break;
            }
            case QMetaType::QByteArray:
                bytes = v.toByteArray();
                m_formats[size_t(i)] = 1; // as they are
                break;
            case QMetaType::QDate:
                bytes = v.toDate().toString(Qt::ISODate).toLatin1();
                break;
            case QMetaType::QTime:
                bytes = v.toTime().toString(Qt::ISODateWithMs).toLatin1();
                break;
            case QMetaType::QDateTime:
                bytes = v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
                break;
            default: {
                const QString text = v.toString();
                // libpq ends a text value at its first NUL: the rest would be
                // lost without a word.
                if (HoldsNul(text)) throw DbError(kNulRefused);
                bytes = text.toUtf8();
                break;
            }
            }
            m_data.append(bytes);
            m_values[size_t(i)] = m_data.last().constData();
            m_lengths[size_t(i)] = int(m_data.last().size());
        }
    }
    [[nodiscard]] int count() const { return int(m_values.size()); }
    [[nodiscard]] const char* const* values() const { return m_values.data(); }
    [[nodiscard]] const int* lengths() const { return m_lengths.data(); }
    [[nodiscard]] const int* formats() const { return m_formats.data(); }

private:
    QList<QByteArray> m_data;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

constexpr auto kLongWait = std::chrono::milliseconds(500);

// Waits for the server's results of one statement, telling the observer once
// half a second has gone by without them.
class Waiter {
public:
    explicit Waiter(PGconn* c) : m_c(c), m_started(std::chrono::steady_clock::now()) {}

    // The next result; null once there are no more.
    PGresult* next() {
        while (PQisBusy(m_c)) {
            int timeout = -1;
            if (!m_told) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_started + kLongWait - std::chrono::steady_clock::now());
                timeout = int(std::max<qint64>(0, left.count()));
            }
            pollfd fd{};
            fd.fd = PQsocket(m_c);
            fd.events = POLLIN;
            if (fd.fd < 0) break;
            const int ready = ::poll(&fd, 1, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                m_told = true;
                if (LongWaitObserver()) LongWaitObserver()();
                continue;
            }
            if (PQconsumeInput(m_c) == 0) break; // PQgetResult reports it
        }
        return PQgetResult(m_c);
    }
    // Takes whatever else the statement sends.
    void drain() {
        while (PGresult* r = next())
            PQclear(r);
    }

private:
    PGconn* m_c;
    std::chrono::steady_clock::time_point m_started;
    bool m_told = false;
};

[[noreturn]] void Fail(PGconn* c, PGresult* r) {
    QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
    if (message.trimmed().isEmpty()) message = QString::fromUtf8(PQerrorMessage(c));
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    if (r) PQclear(r);
    if (PQstatus(c) == CONNECTION_BAD)
        throw DbError(QStringLiteral("数据库连接已断开: ") + message.trimmed(), false, true);
    // Worded as the driver words it, so the failure reads alike either way.
    if (!code.isEmpty()) message += QStringLiteral("(%1)").arg(code);
    ThrowSqlError(QSqlError(QStringLiteral("QPSQL: Unable to create query"), message,
                            QSqlError::StatementError, code));
}

// Statements of the database object's connection are prepared once.
struct Kept {
    PGconn* conn = nullptr;
    QHash<QString, QByteArray> names;
    int next = 0;
};
QHash<QString, Kept>& KeptStatements() {
    // Never destroyed: the database object may close its connection from a
    // static destructor at exit.
    static auto* kept = new QHash<QString, Kept>;
    return *kept;
}
constexpr qsizetype kMostKept = 500;

bool Ok(PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK || s == PGRES_SINGLE_TUPLE;
}

// Reads every result of what was sent; throws on the first failure.
void Finish(PGconn* c, Waiter& wait) {
    PGresult* failed = nullptr;
    bool any = false;
    while (PGresult* r = wait.next()) {
        any = true;
        if (failed == nullptr && !Ok(r))
            failed = r;
        else
            PQclear(r);
    }
    if (failed != nullptr || !any) Fail(c, failed);
}

// One statement on its way: sent with its values, its results read by the
// caller. A statement the database object's connection runs again and again
// is prepared once.
class Statement {
public:
    Statement(const QSqlDatabase& db, QString sql, const QVariantList& params)
        : m_c(Handle(db)), m_sql(std::move(sql)), m_bound(params) {
        if (m_c == nullptr) throw DbError(QStringLiteral("数据库未连接"));
        if (db.connectionName() == QLatin1String(kCurrentDbConnection)) {
            m_kept = &KeptStatements()[db.connectionName()];
            if (m_kept->conn != m_c) {
                m_kept->names.clear(); // prepared on a connection since closed
                m_kept->conn = m_c;
            }
        }
    }
    [[nodiscard]] PGconn* connection() const { return m_c; }

    // Sends the statement; rowByRow hands its rows out one at a time as they
    // arrive (read while the server still sends). Throws DbError.
    void send(Waiter& wait, bool rowByRow) {
        // What the driver left unread (it reads some results a row at a
        // time) is of no use once another statement runs.
        while (PGresult* r = PQgetResult(m_c))
            PQclear(r);
        m_name.clear();
        if (m_kept != nullptr) {
            m_name = m_kept->names.value(m_sql);
            if (m_name.isEmpty()) prepare(wait);
        }
        const int sent =
            m_name.isEmpty()
                ? PQsendQueryParams(m_c, m_sql.toUtf8().constData(), m_bound.count(), nullptr,
                                    m_bound.values(), m_bound.lengths(), m_bound.formats(), 0)
                : PQsendQueryPrepared(m_c, m_name.constData(), m_bound.count(), m_bound.values(),
                                      m_bound.lengths(), m_bound.formats(), 0);
        if (sent == 0) Fail(m_c, nullptr);
        if (rowByRow) PQsetSingleRowMode(m_c);
    }

    // After a failed first result: true when the statement should be sent
    // again at once, its preparation being out of date (a table changed
    // under it: "cached plan must not change result type") or gone. Outside a
    // transaction only; inside, the next run prepares it anew.
    bool stale(PGresult* failed) {
        if (m_name.isEmpty() || m_retried) return false;
        const char* state = PQresultErrorField(failed, PG_DIAG_SQLSTATE);
        if (state == nullptr || (qstrcmp(state, "0A000") != 0 && qstrcmp(state, "26000") != 0))
            return false;
        m_kept->names.remove(m_sql);
        if (PQtransactionStatus(m_c) != PQTRANS_IDLE) return false;
        m_retried = true;
        return true;
    }

private:
    void prepare(Waiter& wait) {
        if (m_kept->names.size() >= kMostKept) {
            // They stay on the server until the connection ends.
            QByteArray drop;
            for (const QByteArray& old : std::as_const(m_kept->names))
                drop += "DEALLOCATE " + old + ';';
            m_kept->names.clear();
            // Several statements in one text: sent plain, nothing bound.
            if (PQsendQuery(m_c, drop.constData()) == 0) Fail(m_c, nullptr);
            Finish(m_c, wait);
        }
        const QByteArray name = "qorvel_" + QByteArray::number(++m_kept->next);
        if (PQsendPrepare(m_c, name.constData(), m_sql.toUtf8().constData(), 0, nullptr) == 0)
            Fail(m_c, nullptr);
        Finish(m_c, wait);
        m_kept->names.insert(m_sql, name);
        m_name = name;
    }
    PGconn* m_c;
    QString m_sql;
    Bound m_bound;
    Kept* m_kept = nullptr;
    QByteArray m_name;
    bool m_retried = false;
};

// Type numbers of the server's built-in types the driver tells apart.
enum Oid : unsigned {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kRegproc = 24,
    kOid = 26,
    kXid = 28,
    kCid = 29,
    kFloat4 = 700,
    kFloat8 = 701,
    kAbstime = 702,
    kReltime = 703,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kTimetz = 1266,
    kNumeric = 1700
};

enum class Kind { Text, Bool, Int8, Int, Double, Date, Time, DateTime, Bytes };

Kind KindOf(unsigned oid) {
    switch (oid) {
    case kBool:
        return Kind::Bool;
    case kInt8:
        return Kind::Int8;
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return Kind::Int;
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return Kind::Double;
    case kAbstime:
    case kReltime:
    case kDate:
        return Kind::Date;
    case kTime:
    case kTimetz:
        return Kind::Time;
    case kTimestamp:
    case kTimestamptz:
        return Kind::DateTime;
    case kBytea:
        return Kind::Bytes;
    default:
        return Kind::Text;
    }
}

QMetaType MetaTypeOf(Kind k) {
    switch (k) {
    case Kind::Bool:
        return QMetaType::fromType<bool>();
    case Kind::Int8:
        return QMetaType::fromType<qlonglong>();
    case Kind::Int:
        return QMetaType::fromType<int>();
    case Kind::Double:
        return QMetaType::fromType<double>();
    case Kind::Date:
        return QMetaType::fromType<QDate>();
    case Kind::Time:
        return QMetaType::fromType<QTime>();
    case Kind::DateTime:
        return QMetaType::fromType<QDateTime>();
    case Kind::Bytes:
        return QMetaType::fromType<QByteArray>();
    case Kind::Text:
        break;
    }
    return QMetaType::fromType<QString>();
}

qint64 WholeNumber(const char* p, int length) {
    qint64 v = 0;
    std::from_chars(p, p + length, v);
    return v;
}

// One value as the driver gives it (a number column of the server's own
// kinds, a null typed as its column).
void Value(PGresult* r, int row, int col, Kind kind, engine::CellSink& out) {
    const int length = PQgetlength(r, row, col);
    // A null has no length.
    if (length == 0 && PQgetisnull(r, row, col)) {
        out.value(QVariant(MetaTypeOf(kind)));
        return;
    }
    const char* p = PQgetvalue(r, row, col);
    switch (kind) {
    case Kind::Text:
        out.utf8(p, length);
        return;
    case Kind::Int8:
        out.value(QVariant(qlonglong(WholeNumber(p, length))));
        return;
    case Kind::Int:
        out.value(QVariant(int(WholeNumber(p, length))));
        return;
    case Kind::Bool:
        out.value(QVariant(p[0] == 't'));
        return;
    case Kind::Double: {
        double d = 0;
        const auto [end, ec] = std::from_chars(p, p + length, d);
        if (ec != std::errc() || end != p + length) {
            if (qstricmp(p, "NaN") == 0)
                d = std::numeric_limits<double>::quiet_NaN();
            else if (qstricmp(p, "Infinity") == 0)
                d = std::numeric_limits<double>::infinity();
            else if (qstricmp(p, "-Infinity") == 0)
                d = -std::numeric_limits<double>::infinity();
            else {
                out.value(QVariant());
                return;
            }
        }
        out.value(QVariant(d));
        return;
    }
    case Kind::Date:
        out.value(QVariant(QDate::fromString(QString::fromLatin1(p, length), Qt::ISODate)));
        return;
    case Kind::Time:
        out.value(QVariant(QTime::fromString(QString::fromLatin1(p, length), Qt::ISODate)));
        return;
    case Kind::DateTime: {
        // The session's time zone is UTC (the driver sets it).
        QString text = QString::fromLatin1(p, length);
        const QString time = text.mid(11);
        if (!time.contains(QLatin1Char('-')) && !time.contains(QLatin1Char('+')) &&
            !time.endsWith(QLatin1Char('Z')))
            text += QLatin1Char('Z');
        out.value(QVariant(QDateTime::fromString(text, Qt::ISODate)));
        return;
    }
    case Kind::Bytes: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &size);
        out.value(QVariant(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size))));
        PQfreemem(bytes);
        return;
    }
    }
}

// Catches the one value of a cell.
class OneValue : public engine::CellSink {
public:
    QVariant v;
    void text(const QChar* chars, qsizetype size) override { v = QString(chars, size); }
    void value(const QVariant& value) override { v = value; }
};

} // namespace

bool HasHandle(const QSqlDatabase& db) {
    // The file's connections never load libpq.
    if (db.driverName() != QLatin1String("QPSQL")) return false;
    return Handle(db) != nullptr;
}

bool Usable(const QSqlDatabase& db) {
    return !g_disabled && HasHandle(db);
}

bool Broken(const QSqlDatabase& db) {
    PGconn* c = HasHandle(db) ? Handle(db) : nullptr;
    return c == nullptr || PQstatus(c) == CONNECTION_BAD;
}

int BackendPid(const QSqlDatabase& db) {
    PGconn* c = HasHandle(db) ? Handle(db) : nullptr;
    return c == nullptr ? 0 : PQbackendPID(c);
}

int Fetch(const QSqlDatabase& db, const QString& sql, const QVariantList& params, bool withRowid,
          QStringList& names, engine::CellSink& cells, QVector<qint64>& rowids) {
    Statement statement(db, sql, params);
    PGconn* c = statement.connection();
    const int first = withRowid ? 1 : 0;
    for (;;) {
        Waiter wait(c);
        // The rows are taken one by one as they arrive: what is done with
        // one is done while the server sends the next, where a whole result
        // would only be looked at once it is all there.
        statement.send(wait, true);
        std::vector<Kind> kinds;
        bool described = false;
        bool done = false;
        int changed = 0;
        PGresult* failed = nullptr;
        names.clear();
        rowids.clear();
        while (PGresult* r = wait.next()) {
            const ExecStatusType status = PQresultStatus(r);
            if (failed == nullptr && !done &&
                (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK ||
                 status == PGRES_COMMAND_OK)) {
                const int cols = PQnfields(r);
                if (!described) {
                    described = true;
                    for (int i = first; i < cols; ++i) {
                        names << QString::fromUtf8(PQfname(r, i));
                        kinds.push_back(KindOf(PQftype(r, i)));
                    }
                }
                const int rows = PQntuples(r);
                for (int row = 0; row < rows; ++row) {
                    rowids.append(withRowid && cols > 0
                                      ? WholeNumber(PQgetvalue(r, row, 0), PQgetlength(r, row, 0))
                                      : 0);
                    for (int i = first; i < cols; ++i)
                        Value(r, row, i, kinds[size_t(i - first)], cells);
                }
                done = status != PGRES_SINGLE_TUPLE;
                if (done) changed = QByteArray(PQcmdTuples(r)).toInt();
                PQclear(r);
            } else if (failed == nullptr && !done) {
                failed = r;
            } else {
                PQclear(r);
            }
        }
        if (failed != nullptr && !described && statement.stale(failed)) {
            PQclear(failed);
            continue;
        }
        // The rows handed out so far go with the set that fails.
        if (failed != nullptr || !done) Fail(c, failed);
        return changed;
    }
}

int Exec(const QSqlDatabase& db, const QString& sql, const QVariantList& params, QVariant* first) {
    Statement statement(db, sql, params);
    PGconn* c = statement.connection();
    for (;;) {
        Waiter wait(c);
        statement.send(wait, false);
        PGresult* result = nullptr;
        while (PGresult* r = wait.next()) {
            if (result == nullptr)
                result = r;
            else
                PQclear(r);
        }
        if (result != nullptr && Ok(result)) {
            if (first != nullptr) {
                *first = QVariant();
                if (PQntuples(result) > 0 && PQnfields(result) > 0) {
                    OneValue one;
                    Value(result, 0, 0, KindOf(PQftype(result, 0)), one);
                    *first = one.v;
                }
            }
            const char* tuples = PQcmdTuples(result);
            const int changed = tuples ? QByteArray(tuples).toInt() : 0;
            PQclear(result);
            return changed;
        }
        if (result != nullptr && statement.stale(result)) {
            PQclear(result);
            continue;
        }
        Fail(c, result);
    }
}

QVariant Command(const QSqlDatabase& db, const QString& sql) {
    PGconn* c = Handle(db);
    if (c == nullptr) throw DbError(QStringLiteral("数据库未连接"));
    while (PGresult* r = PQgetResult(c))
        PQclear(r);
    Waiter wait(c);
    if (PQsendQuery(c, sql.toUtf8().constData()) == 0) Fail(c, nullptr);
    QVariant value;
    PGresult* failed = nullptr;
    bool any = false;
    while (PGresult* r = wait.next()) {
        any = true;
        if (failed == nullptr && !Ok(r)) {
            failed = r;
            continue;
        }
        if (failed == nullptr && PQntuples(r) > 0 && PQnfields(r) > 0) {
            OneValue one;
            Value(r, 0, 0, KindOf(PQftype(r, 0)), one);
            value = one.v;
        }
        PQclear(r);
    }
    if (failed != nullptr || !any) Fail(c, failed);
    return value;
}

void Forget(const QString& connectionName) {
    KeptStatements().remove(connectionName);
}

#else

bool HasHandle(const QSqlDatabase&) {
    return false;
}

bool Usable(const QSqlDatabase&) {
    return false;
}

bool Broken(const QSqlDatabase&) {
    return true;
}

int BackendPid(const QSqlDatabase&) {
    return 0;
}

int Fetch(const QSqlDatabase&, const QString&, const QVariantList&, bool, QStringList&,
          engine::CellSink&, QVector<qint64>&) {
    throw DbError(QStringLiteral("数据库错误: 不支持直接读取"));
}

int Exec(const QSqlDatabase&, const QString&, const QVariantList&, QVariant*) {
    throw DbError(QStringLiteral("数据库错误: 不支持直接读取"));
}

QVariant Command(const QSqlDatabase&, const QString&) {
    throw DbError(QStringLiteral("数据库错误: 不支持直接读取"));
}

void Forget(const QString&) {}

#endif

} // namespace qorvel::pq
