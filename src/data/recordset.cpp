#include "data/recordset.h"

#include "data/currentdb.h"
#include "data/engine.h"
#include "data/pq.h"
#include "data/schema.h"
#include "data/sqlutil.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace qorvel {

namespace {

const QString kReadOnly = QStringLiteral("此记录集为只读,不能修改或添加记录");
const QString kConflict = QStringLiteral("该记录已被其他用户修改或删除,无法保存");
const QString kNoCurrent = QStringLiteral("没有当前记录(已在记录集开头或末尾,或当前记录已被删除)");
const QString kClosed = QStringLiteral("记录集已关闭");
const QString kCancelled = QStringLiteral("操作已被取消");

enum RowState : quint8 { Stored = 0, Added = 1, Gone = 2 };

// How a statement is opened: the text actually run and, for a set that can be
// written back, the table and the columns of that table.
struct OpenPlan {
    QString execSql;
    bool updatable = false;
    bool server = false;
    QString table;              // as the engine names it
    QString selectList;         // the columns as the statement lists them
    QSet<QString> tableColumns; // lower case
    QSet<QString> textColumns;  // lower case; on the server, where compares differ by type

    // The set writes its rows back with statements of its own, in its
    // engine's SQL: names quoted as the engine quotes them, the n-th value
    // (from 1) as it marks it.
    [[nodiscard]] QString quote(const QString& name) const {
        if (server)
            return QLatin1Char('"') +
                   QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                   QLatin1Char('"');
        return QLatin1Char('[') + name + QLatin1Char(']');
    }
    [[nodiscard]] QString value(int n) const {
        return server ? QStringLiteral("$%1").arg(n) : QStringLiteral("?");
    }
    // The column holds the n-th value or, both null, is null: as the file's
    // IS compares under the column's NOCASE (ASCII letters folded).
    [[nodiscard]] QString same(const QString& column, int n) const {
        if (!server) return quote(column) + QStringLiteral(" IS ?");
        if (!textColumns.contains(column.toLower()))
            return quote(column) + QStringLiteral(" IS NOT DISTINCT FROM ") + value(n);
        return QStringLiteral(
                   "lower(%1 COLLATE \"C\") IS NOT DISTINCT FROM lower(%2 COLLATE \"C\")")
            .arg(quote(column), value(n));
    }
};

QString Quote(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString Unquote(QString name) {
    if (name.size() >= 2 &&
        ((name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) ||
         (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) ||
         (name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`')))))
        name = name.mid(1, name.size() - 2);
    return name;
}

OpenPlan MakePlan(const QSqlDatabase& db, const QString& sql, LockType lock) {
    OpenPlan plan;
    plan.execSql = sql;
    if (lock == adLockReadOnly) return plan;

    // Only a plain select of columns from one table can be written back.
    static const QRegularExpression single(
        QStringLiteral(R"(^\s*select\s+(.+?)\s+from\s+(\[[^\]]+\]|"[^"]+"|`[^`]+`|[^\s,()\[\]"`]+))"
                       R"((\s+(?:where|order\s+by|limit)\b.*)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression grouped(
        QStringLiteral(R"(\b(distinct|group\s+by|having|join|union|intersect|except)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = single.match(sql);
    if (!m.hasMatch() || grouped.match(sql).hasMatch()) return plan;
    const QString list = m.captured(1);
    if (list.contains(QLatin1Char('('))) return plan; // expressions, aggregates

    if (IsServer(db)) {
        // The server's tables are the program's own, known by name.
        const schema::Table* t = schema::FindTable(Unquote(m.captured(2)));
        if (t == nullptr || t->savedQuery) return plan;
        plan.server = true;
        for (const schema::Column& c : t->columns) {
            plan.tableColumns.insert(c.name.toLower());
            if (c.type == schema::Type::Text) plan.textColumns.insert(c.name.toLower());
        }
        plan.updatable = true;
        plan.table = t->name;
        plan.selectList = list;
        plan.execSql = QStringLiteral("SELECT rowid, ") + list + QStringLiteral(" FROM ") +
                       plan.quote(t->name) + m.captured(3);
        return plan;
    }

    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"));
    q.addBindValue(Unquote(m.captured(2)));
    if (!q.exec()) ThrowSqlError(q.lastError());
    if (!q.next()) return plan; // a view or a missing table
    const QString table = q.value(0).toString();
    q.finish();
    if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) return plan;

    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(") + Quote(table) + QLatin1Char(')')))
        ThrowSqlError(info.lastError());
    while (info.next())
        plan.tableColumns.insert(info.value(1).toString().toLower());
    info.finish();

    plan.updatable = true;
    plan.table = table;
    plan.selectList = list;
    plan.execSql = QStringLiteral("SELECT rowid, ") + list + QStringLiteral(" FROM ") +
                   Quote(table) + m.captured(3);
    return plan;
}

// Plans of the database object's connection are kept per statement text.
OpenPlan PlanFor(const QSqlDatabase& db, const QString& sql, LockType lock) {
    if (db.connectionName() != QLatin1String(kCurrentDbConnection)) return MakePlan(db, sql, lock);
    static QHash<QString, OpenPlan> plans;
    static QString planDb;
    static int planGeneration = -1;
    if (planDb != db.databaseName() || planGeneration != StatementCacheGeneration()) {
        plans.clear();
        planDb = db.databaseName();
        planGeneration = StatementCacheGeneration();
    }
    const QString key = QString::number(static_cast<int>(lock)) + QLatin1Char('\n') + sql;
    auto it = plans.constFind(key);
    if (it != plans.constEnd()) return it.value();
    if (plans.size() > 500) plans.clear();
    return plans.insert(key, MakePlan(db, sql, lock)).value();
}

bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() != b.isNull()) return false;
    if (a.isNull()) return true;
    return a.metaType() == b.metaType() && a == b;
}

bool FilterMatch(const QVariant& v, const QVariant& wanted) {
    if (v.isNull() || wanted.isNull()) return v.isNull() && wanted.isNull();
    const bool textual =
        v.metaType().id() == QMetaType::QString || wanted.metaType().id() == QMetaType::QString;
    if (textual) return v.toString().compare(wanted.toString(), Qt::CaseInsensitive) == 0;
    return v == wanted;
}

// Decodes UTF-8 into out, which has room for n units (never more are
// needed); returns the units written. A byte that begins no valid sequence
// becomes U+FFFD. Qt's decoders either make a string of their own or keep a
// state between calls, at several times the cost for the many short texts
// of a result.
qsizetype DecodeUtf8(const char* in, qsizetype n, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = p + n;
    char16_t* o = out;
    while (p < end) {
        // Eight ASCII characters at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            for (int k = 0; k < 8; ++k)
                o[k] = p[k];
            o += 8;
            p += 8;
        }
        if (p == end) break;
        const unsigned b = *p;
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++p;
            continue;
        }
        const qsizetype left = end - p;
        if ((b & 0xF0) == 0xE0 && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const unsigned c = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                *o++ = char16_t(c);
                p += 3;
                continue;
            }
        } else if ((b & 0xE0) == 0xC0 && left >= 2 && (p[1] & 0xC0) == 0x80) {
            const unsigned c = ((b & 0x1F) << 6) | (p[1] & 0x3Fu);
            if (c >= 0x80) {
                *o++ = char16_t(c);
                p += 2;
                continue;
            }
        } else if ((b & 0xF8) == 0xF0 && left >= 4 && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
            const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                               (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                p += 4;
                continue;
            }
        }
        *o++ = u'\uFFFD';
        ++p;
    }
    return o - out;
}

// The values of a set, row-major, kept compactly: 12 bytes a value, the
// characters of every text in large shared blocks. A QVariant per value held
// three times the data; a growing array of them also held its old copy while
// it grew. Both blocks and the value table grow a block at a time, so loading
// never holds more than the set will. Values of any other kind, and the few
// whose exact QVariant the table cannot make again, are kept as they are.
class CellStore : public engine::CellSink {
public:
    [[nodiscard]] qsizetype size() const { return m_size; }

    [[nodiscard]] QVariant at(qsizetype i) const {
        const Cell& c = cell(i);
        switch (c.tag()) {
        case Text:
            return QVariant(TextAt(c));
        case Integer:
            return QVariant(static_cast<qlonglong>(c.number()));
        case Real: {
            const qint64 bits = c.number();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return QVariant(d);
        }
        case NullText:
            return QVariant(QMetaType::fromType<QString>());
        case Invalid:
            return QVariant();
        default:
            return m_other.value(i);
        }
    }

    void text(const QChar* chars, qsizetype size) override {
        grow();
        put(m_size - 1, chars, size);
    }
    void value(const QVariant& v) override {
        grow();
        set(m_size - 1, v);
    }
    // Decoded straight into the block: no string is made on the way.
    void utf8(const char* bytes, qsizetype size) override {
        Cell& c = grow();
        if (size == 0 || size >= (qsizetype(1) << 29)) {
            put(m_size - 1, QString::fromUtf8(bytes, size));
            return;
        }
        // A UTF-8 text takes at most as many UTF-16 units as it has bytes.
        // The block is written past its end and its size moved on: nobody
        // shares it (roomFor), and texts are taken out by length, so no
        // terminating zero is needed.
        QString::DataPointer& block = roomFor(size).data_ptr();
        const qsizetype offset = block.size;
        const qsizetype length = DecodeUtf8(bytes, size, block.data() + offset);
        block.size = offset + length;
        c.set(Text, (static_cast<qint64>(m_chars.size() - 1) << 32) | offset, quint32(length));
    }
    void appendInvalid(qsizetype n) {
        for (qsizetype k = 0; k < n; ++k) {
            grow();
            cell(m_size - 1) = Cell{};
        }
    }

    void set(qsizetype i, const QVariant& v) {
        Cell& c = cell(i);
        if (c.tag() == Other) m_other.remove(i);
        c = Cell{};
        const int type = v.metaType().id();
        if (!v.isValid()) return; // Invalid
        if (type == QMetaType::QString && v.isNull()) {
            c.set(NullText, 0);
        } else if (type == QMetaType::QString && !v.toString().isEmpty()) {
            const QString t = v.toString();
            put(i, t.constData(), t.size());
        } else if (type == QMetaType::LongLong && !v.isNull()) {
            c.set(Integer, v.toLongLong());
        } else if (type == QMetaType::ULongLong && !v.isNull() &&
                   v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            // The server's driver gives a positive bigint so: read back as
            // the file and libpq give it.
            c.set(Integer, v.toLongLong());
        } else if (type == QMetaType::Double && !v.isNull()) {
            const double d = v.toDouble();
            qint64 bits;
            std::memcpy(&bits, &d, sizeof d);
            c.set(Real, bits);
        } else {
            c.set(Other, 0);
            m_other.insert(i, v);
        }
    }

private:
    enum Tag : quint8 { Invalid = 0, Text, Integer, Real, NullText, Other };
    // 12 bytes: a number, the bits of a double, or block << 32 | offset of a
    // text, in two halves; the tag and a text's length share the third word.
    struct Cell {
        quint32 low = 0;
        quint32 high = 0;
        quint32 meta = 0; // tag in the low 3 bits, a text's length above them

        [[nodiscard]] Tag tag() const { return Tag(meta & 7); }
        [[nodiscard]] quint32 length() const { return meta >> 3; }
        [[nodiscard]] qint64 number() const { return qint64((quint64(high) << 32) | low); }
        void set(Tag t, qint64 n, quint32 length = 0) {
            low = quint32(quint64(n));
            high = quint32(quint64(n) >> 32);
            meta = (length << 3) | t;
        }
    };
    static_assert(sizeof(Cell) == 12);
    // Value blocks of 16, 16, 32, ... 2,048 cells, then of 4,096; text blocks
    // double from 256 characters up to 128 Ki. A set of one value takes
    // little, a large one wastes at most part of its last block.
    static constexpr qsizetype kBigBlock = 4096;
    static constexpr qsizetype kFirstChars = 256;
    static constexpr qsizetype kMaxChars = 128 * 1024;

    static std::pair<qsizetype, qsizetype> place(qsizetype i) {
        if (i < 16) return {0, i};
        if (i < kBigBlock) {
            const int b = int(std::bit_width(quint64(i))) - 4;
            return {b, i - (qsizetype(1) << (b + 3))};
        }
        return {9 + (i - kBigBlock) / kBigBlock, (i - kBigBlock) % kBigBlock};
    }
    Cell& cell(qsizetype i) {
        const auto [b, k] = place(i);
        return m_cells[b][k];
    }
    [[nodiscard]] const Cell& cell(qsizetype i) const {
        const auto [b, k] = place(i);
        return m_cells.at(b).at(k);
    }
    // One more value, at the end; its cell.
    Cell& grow() {
        const auto [b, k] = place(m_size);
        if (k == 0) {
            m_cells.append(QVector<Cell>());
            m_cells.last().resize(b == 0 ? 16 : b < 9 ? (qsizetype(1) << (b + 3)) : kBigBlock);
        }
        ++m_size;
        return m_cells.last().data()[k];
    }
    void put(qsizetype i, const QString& text) {
        // An empty text (made again exactly as read) or a huge one keeps its
        // string as it is.
        cell(i).set(Other, 0);
        m_other.insert(i, QVariant(text));
    }
    // The last block, or a new one when it has less room than size (or a
    // text given out shares it, so it may not be written into in place).
    QString& roomFor(qsizetype size) {
        if (m_chars.isEmpty() || m_chars.last().capacity() - m_chars.last().size() < size ||
            !m_chars.last().isDetached()) {
            const qsizetype next = m_chars.isEmpty()
                                       ? kFirstChars
                                       : std::min(kMaxChars, 2 * m_chars.last().capacity());
            // Allocated, not reserved: a text given out and changed later
            // must not take the block's whole capacity with it.
            QString block(std::max(size, next), Qt::Uninitialized);
            block.resize(0);
            m_chars.append(std::move(block));
        }
        return m_chars.last();
    }
    void put(qsizetype i, const QChar* chars, qsizetype size) {
        if (size == 0 || size >= (qsizetype(1) << 29)) {
            put(i, QString(chars, size));
            return;
        }
        Cell& c = cell(i);
        QString& block = roomFor(size);
        const qsizetype offset = block.size();
        c.set(Text, (static_cast<qint64>(m_chars.size() - 1) << 32) | offset, quint32(size));
        block.append(chars, size); // within the capacity: in place
    }

    // A text shares its block instead of being copied out of it: the block
    // lives as long as the set or any text taken from it, and a text changed
    // later gets its own copy.
    QString TextAt(const Cell& c) const {
        // The block's header and characters are only read here.
        QString::DataPointer& block = const_cast<QString&>(m_chars.at(c.high)).data_ptr();
        block.d_ptr()->ref();
        return QString(QString::DataPointer(block.d_ptr(), block.data() + c.low, c.length()));
    }

    QList<QVector<Cell>> m_cells;
    QList<QString> m_chars;
    QHash<qsizetype, QVariant> m_other;
    qsizetype m_size = 0;
};

} // namespace

struct RecordSetData {
    // The connection by name: a set kept open must not keep a closed
    // connection alive.
    QString connection;
    [[nodiscard]] QSqlDatabase database() const {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isOpen()) throw DbError(QStringLiteral("数据库未连接"));
        return db;
    }
    QString sql;
    QVariantList params;
    LockType lock = adLockOptimistic;
    OpenPlan plan;

    QStringList names;
    QHash<QString, int> byName;  // lower case
    QHash<QString, int> byExact; // as the statement names them
    QVector<bool> writable;
    int cols = 0;

    // Rows are never removed while the set lives (a bookmark is the index + 1);
    // deleted and dropped rows are marked Gone.
    CellStore cells; // row-major, cols per row
    QVector<qint64> rowids;
    QVector<quint8> state;
    QHash<int, QVector<QVariant>> pending; // changed rows: their new values

    QList<RecordSet*> cursors;
    RecordSet::StoreCheck storeCheck;
    QHash<int, RecordSet::StoreForm> storeForms;

    [[nodiscard]] int rowCount() const { return static_cast<int>(state.size()); }
    [[nodiscard]] bool readOnly() const { return !plan.updatable; }

    [[nodiscard]] QVariant value(int row, int col) const {
        if (!pending.isEmpty()) {
            auto it = pending.constFind(row);
            if (it != pending.constEnd()) return it.value().at(col);
        }
        return cells.at(static_cast<qsizetype>(row) * cols + col);
    }
    [[nodiscard]] bool addedUnedited(int row) const {
        if (state.at(row) != Added) return false;
        const auto& values = pending.value(row);
        return std::all_of(values.begin(), values.end(),
                           [](const QVariant& v) { return v.isNull(); });
    }

    // Runs the statement and fills the rows.
    void load() {
        RefuseNul(params);
        const QSqlDatabase db = database();
        const bool withRowid = plan.updatable;
        QStringList newNames;
        CellStore newCells;
        QVector<qint64> newRowids;
        if (engine::Available(db)) {
            engine::Fetch(db, plan.execSql, params, withRowid, newNames, newCells, newRowids);
        } else if (pq::Usable(db)) {
            // The server's rows as they arrive, its values bound.
            pq::Fetch(db, plan.execSql, params, withRowid, newNames, newCells, newRowids);
        } else {
            // The server's driver reads a prepared statement's whole result at
            // twice the cost of a plain one read row by row: a statement
            // without values runs plain.
            const bool plain = params.isEmpty() && IsServer(db);
            const auto query =
                plain ? std::make_shared<QSqlQuery>(db) : CachedQuery(db, plan.execSql);
            QSqlQuery& q = *query;
            if (plain) {
                q.setForwardOnly(true);
                if (!q.exec(plan.execSql)) ThrowSqlError(q.lastError());
            } else {
                ExecBound(q, params);
            }
            const QSqlRecord rec = q.record();
            const int offset = withRowid ? 1 : 0;
            for (int i = offset; i < rec.count(); ++i)
                newNames << rec.fieldName(i);
            while (q.next()) {
                newRowids.append(offset ? q.value(0).toLongLong() : 0);
                for (int i = offset; i < rec.count(); ++i)
                    newCells.value(q.value(i));
            }
            q.finish();
        }
        newRowids.squeeze();

        names = newNames;
        cols = static_cast<int>(names.size());
        byName.clear();
        byExact.clear();
        writable.fill(false, cols);
        for (int c = 0; c < cols; ++c) {
            const QString lower = names.at(c).toLower();
            if (!byName.contains(lower)) byName.insert(lower, c);
            if (!byExact.contains(names.at(c))) byExact.insert(names.at(c), c);
            writable[c] = plan.updatable && plan.tableColumns.contains(lower);
        }
        cells = std::move(newCells);
        rowids = std::move(newRowids);
        state.fill(Stored, rowids.size());
        pending.clear();
    }

    [[nodiscard]] QString optimisticCondition(QVariantList& binds, int row) const {
        binds << rowids.at(row);
        QString where =
            QStringLiteral(" WHERE rowid=") + plan.value(static_cast<int>(binds.size()));
        for (int c = 0; c < cols; ++c) {
            if (!writable.at(c)) continue;
            binds << cells.at(static_cast<qsizetype>(row) * cols + c);
            where +=
                QStringLiteral(" AND ") + plan.same(names.at(c), static_cast<int>(binds.size()));
        }
        return where;
    }

    // The values written are checked before; a condition may hold a row as
    // the file kept it.
    static void run(QSqlQuery& q, const QVariantList& binds) { ExecBound(q, binds, false); }

    // Stores through the database object's connection to a server run as a
    // transaction of their own: a commit whose answer is lost on the way is
    // looked up instead of being reported as failed (or stored twice).
    void write(const std::function<void()>& store) const {
        if (connection == QLatin1String(kCurrentDbConnection) && clsCurrentDb::exists() &&
            !CurrentDb().server().isEmpty() && !CurrentDb().inTransaction())
            CurrentDb().Transaction(store);
        else
            RetryWhileBusy(store);
    }

    // Reads the stored row again (numbers given by the engine, converted values).
    void reread(int row) {
        const QString sqlText = QStringLiteral("SELECT ") + plan.selectList +
                                QStringLiteral(" FROM ") + plan.quote(plan.table) +
                                QStringLiteral(" WHERE rowid=") + plan.value(1);
        if (pq::Usable(database())) {
            const QSqlDatabase db = database();
            QStringList readNames;
            CellStore read;
            QVector<qint64> ignored;
            pq::Fetch(db, sqlText, {rowids.at(row)}, false, readNames, read, ignored);
            for (int c = 0; c < cols && c < readNames.size() && !ignored.isEmpty(); ++c)
                cells.set(static_cast<qsizetype>(row) * cols + c, read.at(c));
            return;
        }
        QSqlQuery q(database());
        q.setForwardOnly(true);
        const QSqlDatabase db = database();
        if (!q.prepare(sqlText)) ThrowSqlError(q.lastError());
        run(q, {rowids.at(row)});
        if (q.next()) {
            for (int c = 0; c < cols && c < q.record().count(); ++c)
                cells.set(static_cast<qsizetype>(row) * cols + c, q.value(c));
        }
        q.finish();
    }

    void insertRow(int row) {
        const QVector<QVariant> values = pending.value(row, QVector<QVariant>(cols));
        QStringList columns;
        QVariantList binds;
        for (int c = 0; c < cols; ++c) {
            if (!writable.at(c) || values.at(c).isNull()) continue;
            columns << plan.quote(names.at(c));
            binds << values.at(c);
        }
        QString sqlText = QStringLiteral("INSERT INTO ") + plan.quote(plan.table);
        if (columns.isEmpty()) {
            sqlText += QStringLiteral(" DEFAULT VALUES");
        } else {
            QStringList marks;
            for (int i = 1; i <= columns.size(); ++i)
                marks << plan.value(i);
            sqlText += QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                       QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                       QLatin1Char(')');
        }
        RefuseNul(binds);
        qint64 id = 0;
        write([&] {
            const QSqlDatabase db = database();
            // The server tells the new row's order number as the insert's result.
            const bool server = plan.server;
            if (server && pq::Usable(db)) {
                QVariant rowid;
                pq::Exec(db, sqlText + QStringLiteral(" RETURNING rowid"), binds, &rowid);
                id = rowid.toLongLong();
                return;
            }
            QSqlQuery q(db);
            if (!q.prepare(server ? sqlText + QStringLiteral(" RETURNING rowid") : sqlText))
                ThrowSqlError(q.lastError());
            run(q, binds);
            id = server ? (q.next() ? q.value(0).toLongLong() : 0) : q.lastInsertId().toLongLong();
            q.finish();
        });
        rowids[row] = id;
        for (int c = 0; c < cols; ++c)
            cells.set(static_cast<qsizetype>(row) * cols + c, values.at(c));
        state[row] = Stored;
        pending.remove(row);
        rereadStored(row);
    }

    void updateRow(int row) {
        const QVector<QVariant> values = pending.value(row);
        QStringList sets;
        QVariantList binds;
        for (int c = 0; c < cols; ++c) {
            if (!writable.at(c)) continue;
            if (SameValue(values.at(c), cells.at(static_cast<qsizetype>(row) * cols + c))) continue;
            binds << values.at(c);
            sets << plan.quote(names.at(c)) + QLatin1Char('=') +
                        plan.value(static_cast<int>(binds.size()));
        }
        if (sets.isEmpty()) {
            pending.remove(row);
            return;
        }
        RefuseNul(binds);
        const QString sqlText = QStringLiteral("UPDATE ") + plan.quote(plan.table) +
                                QStringLiteral(" SET ") + sets.join(QLatin1Char(',')) +
                                optimisticCondition(binds, row);
        storeOptimistic(sqlText, binds);
        for (int c = 0; c < cols; ++c)
            cells.set(static_cast<qsizetype>(row) * cols + c, values.at(c));
        pending.remove(row);
        rereadStored(row);
    }

    // After a store that succeeded: the values as the engine keeps them. When
    // that read fails the row keeps the values as written.
    void rereadStored(int row) {
        try {
            RetryWhileBusy([&] { reread(row); });
        } catch (const DbError&) {
        }
    }

    // Runs an UPDATE or DELETE whose condition holds only while the row is as
    // it was read; no row changed means someone else changed or deleted it.
    void storeOptimistic(const QString& sqlText, const QVariantList& binds) {
        int changed = 0;
        write([&] {
            const QSqlDatabase db = database();
            if (pq::Usable(db)) {
                changed = pq::Exec(db, sqlText, binds);
                return;
            }
            QSqlQuery q(db);
            if (!q.prepare(sqlText)) ThrowSqlError(q.lastError());
            run(q, binds);
            changed = q.numRowsAffected();
            q.finish();
        });
        if (changed == 0) throw DbError(kConflict);
    }

    void deleteRow(int row) {
        QVariantList binds;
        const QString sqlText = QStringLiteral("DELETE FROM ") + plan.quote(plan.table) +
                                optimisticCondition(binds, row);
        storeOptimistic(sqlText, binds);
    }

    // Every cursor rebuilds its visible rows, keeping its current row.
    void resetCursors(RecordSet* except = nullptr);
    void notifyCell(int row, int col);
};

void RecordSetData::resetCursors(RecordSet* except) {
    const auto list = cursors;
    for (RecordSet* c : list) {
        if (c == except) continue;
        const int current = c->currentRowIndex();
        const bool atEof = !c->m_onDeleted && c->m_pos >= c->m_visible.size();
        c->rebuildVisible();
        if (current >= 0)
            c->placeAt(current);
        else if (atEof)
            c->m_pos = static_cast<int>(c->m_visible.size());
        else
            c->m_pos = std::min(c->m_pos, static_cast<int>(c->m_visible.size()));
        Q_EMIT c->rowsReset();
    }
}

void RecordSetData::notifyCell(int row, int col) {
    const auto list = cursors;
    for (RecordSet* c : list) {
        const int vis = c->visibleIndexOf(row);
        if (vis >= 0) Q_EMIT c->cellChanged(vis, col);
    }
}

// --- opening -----------------------------------------------------------------

std::unique_ptr<RecordSet> RecordSet::open(const QSqlDatabase& db, const QString& sql,
                                           const QVariantList& params, LockType lock) {
    if (!db.isOpen()) throw DbError(QStringLiteral("数据库未连接"));
    auto data = std::make_shared<RecordSetData>();
    data->connection = db.connectionName();
    data->sql = sql;
    data->params = params;
    data->lock = lock;
    data->plan = PlanFor(db, sql, lock);
    data->load();
    std::unique_ptr<RecordSet> rs(new RecordSet(std::move(data)));
    return rs;
}

RecordSet::RecordSet(std::shared_ptr<RecordSetData> data) : d(std::move(data)) {
    d->cursors.append(this);
    rebuildVisible();
    m_pos = m_visible.isEmpty() ? -1 : 0;
}

RecordSet::~RecordSet() {
    if (d) d->cursors.removeAll(this);
}

bool RecordSet::isOpen() const {
    return m_open;
}
bool RecordSet::isReadOnly() const {
    return !m_open || d->readOnly();
}

void RecordSet::requireOpen() const {
    if (!m_open) throw DbError(kClosed);
}

// --- visible rows and position -----------------------------------------------

void RecordSet::rebuildVisible() {
    m_visible.clear();
    const int n = d->rowCount();
    m_visible.reserve(n);
    const int fc = m_filtered ? FieldIndex(m_filterColumn) : -1;
    for (int r = 0; r < n; ++r) {
        const quint8 st = d->state.at(r);
        if (st == Gone) continue;
        if (fc >= 0 && st != Added && !FilterMatch(d->value(r, fc), m_filterValue)) continue;
        m_visible.append(r);
    }
}

int RecordSet::visibleIndexOf(int rowIndex) const {
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), rowIndex);
    if (it == m_visible.end() || *it != rowIndex) return -1;
    return static_cast<int>(it - m_visible.begin());
}

int RecordSet::currentRowIndex() const {
    if (!m_open || m_onDeleted || m_pos < 0 || m_pos >= m_visible.size()) return -1;
    return m_visible.at(m_pos);
}

void RecordSet::placeAt(int rowIndex) {
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), rowIndex);
    m_pos = static_cast<int>(it - m_visible.begin());
    m_onDeleted = it == m_visible.end() || *it != rowIndex;
}

void RecordSet::setPos(int pos) {
    m_pos = pos;
    m_onDeleted = false;
    Q_EMIT MoveComplete();
}

int RecordSet::rowIndexChecked() const {
    requireOpen();
    const int r = currentRowIndex();
    if (r < 0) throw DbError(kNoCurrent);
    return r;
}

bool RecordSet::willChange() {
    bool cancel = false;
    Q_EMIT WillChangeRecord(cancel);
    if (cancel) throw DbError(kCancelled);
    return true;
}

void RecordSet::storeRow(int rowIndex) {
    if (d->state.at(rowIndex) == Gone) return;
    const bool added = d->state.at(rowIndex) == Added;
    if (!added && !d->pending.contains(rowIndex)) return;
    willChange();
    for (auto it = d->storeForms.cbegin(); it != d->storeForms.cend(); ++it) {
        const int c = it.key();
        const QVariant typed = d->value(rowIndex, c);
        if (!added && SameValue(typed, d->cells.at(static_cast<qsizetype>(rowIndex) * d->cols + c)))
            continue;
        const QVariant kept = it.value()(typed);
        if (SameValue(kept, typed)) continue;
        d->pending[rowIndex][c] = kept;
        d->notifyCell(rowIndex, c);
    }
    if (d->storeCheck) {
        QVariantList stored;
        QVariantList values;
        for (int c = 0; c < d->cols; ++c) {
            if (!added) stored << d->cells.at(static_cast<qsizetype>(rowIndex) * d->cols + c);
            values << d->value(rowIndex, c);
        }
        d->storeCheck(stored, values);
    }
    if (added)
        d->insertRow(rowIndex);
    else
        d->updateRow(rowIndex);
    d->notifyCell(rowIndex, -1);
}

// Stores the current row before the cursor goes to targetRow (-1 none). A new
// row nobody typed into is dropped instead of stored as an empty record.
void RecordSet::leaveCurrent(int targetRow) {
    const int r = currentRowIndex();
    if (r < 0 || r == targetRow) return;
    if (d->addedUnedited(r)) {
        d->state[r] = Gone;
        d->pending.remove(r);
        rebuildVisible();
        d->resetCursors(this);
        Q_EMIT rowsReset();
        return;
    }
    storeRow(r);
}

void RecordSet::moveToRowIndex(int rowIndex) {
    leaveCurrent(rowIndex);
    if (rowIndex == -1) {
        setPos(-1);
    } else if (rowIndex == -2) {
        setPos(static_cast<int>(m_visible.size()));
    } else {
        const int vis = visibleIndexOf(rowIndex);
        setPos(vis >= 0 ? vis : static_cast<int>(m_visible.size()));
    }
}

// --- state -------------------------------------------------------------------

bool RecordSet::Bof() const {
    if (!m_open || m_visible.isEmpty()) return true;
    return !m_onDeleted && m_pos < 0;
}

bool RecordSet::Eof() const {
    if (!m_open || m_visible.isEmpty()) return true;
    return !m_onDeleted && m_pos >= m_visible.size();
}

int RecordSet::RecordCount() const {
    return m_open ? static_cast<int>(m_visible.size()) : 0;
}

int RecordSet::FieldCount() const {
    return m_open ? d->cols : 0;
}

QString RecordSet::FieldName(int index) const {
    requireOpen();
    if (index < 0 || index >= d->cols) throw DbError(QStringLiteral("字段序号超出范围"));
    return d->names.at(index);
}

int RecordSet::FieldIndex(const QString& name) const {
    if (!m_open) return -1;
    const auto exact = d->byExact.constFind(name);
    if (exact != d->byExact.constEnd()) return exact.value();
    return d->byName.value(name.toLower(), -1);
}

QVariant RecordSet::Fields(const QString& name) const {
    requireOpen();
    const int c = FieldIndex(name);
    if (c < 0) throw DbError(QStringLiteral("记录集中没有字段 ") + name);
    return Fields(c);
}

QVariant RecordSet::Fields(int index) const {
    const int r = rowIndexChecked();
    if (index < 0 || index >= d->cols) throw DbError(QStringLiteral("字段序号超出范围"));
    return d->value(r, index);
}

void RecordSet::SetField(const QString& name, const QVariant& value) {
    requireOpen();
    const int c = FieldIndex(name);
    if (c < 0) throw DbError(QStringLiteral("记录集中没有字段 ") + name);
    SetField(c, value);
}

void RecordSet::SetField(int index, const QVariant& value) {
    const int r = rowIndexChecked();
    if (index < 0 || index >= d->cols) throw DbError(QStringLiteral("字段序号超出范围"));
    if (d->readOnly()) throw DbError(kReadOnly);
    if (!d->writable.at(index))
        throw DbError(QStringLiteral("字段 ") + d->names.at(index) + QStringLiteral(" 不能修改"));
    if (SameValue(d->value(r, index), value)) return;
    willChange();
    auto it = d->pending.find(r);
    if (it == d->pending.end()) {
        QVector<QVariant> values;
        values.reserve(d->cols);
        for (int c = 0; c < d->cols; ++c)
            values.append(d->cells.at(static_cast<qsizetype>(r) * d->cols + c));
        it = d->pending.insert(r, values);
    }
    it.value()[index] = value;
    d->notifyCell(r, index);
}

// --- moves -------------------------------------------------------------------

void RecordSet::MoveFirst() {
    requireOpen();
    if (m_visible.isEmpty()) throw DbError(QStringLiteral("记录集为空,不能移动"));
    moveToRowIndex(m_visible.first());
}

void RecordSet::MoveLast() {
    requireOpen();
    if (m_visible.isEmpty()) throw DbError(QStringLiteral("记录集为空,不能移动"));
    moveToRowIndex(m_visible.last());
}

void RecordSet::MoveNext() {
    requireOpen();
    if (!m_onDeleted && Eof()) throw DbError(QStringLiteral("已在记录集末尾,不能再向后移动"));
    const int next = m_onDeleted ? m_pos : m_pos + 1;
    if (d->pending.isEmpty()) {
        // Nothing changed anywhere (an added row is always pending): no row to
        // store or drop on the way.
        setPos(std::min(next, static_cast<int>(m_visible.size())));
        return;
    }
    moveToRowIndex(next < m_visible.size() ? m_visible.at(next) : -2);
}

void RecordSet::MovePrevious() {
    requireOpen();
    if (!m_onDeleted && Bof()) throw DbError(QStringLiteral("已在记录集开头,不能再向前移动"));
    const int prev = m_pos - 1;
    moveToRowIndex(prev >= 0 && prev < m_visible.size() ? m_visible.at(prev) : -1);
}

int RecordSet::AbsolutePosition() const {
    if (!m_open || m_visible.isEmpty() || m_onDeleted) return adPosUnknown;
    if (m_pos < 0) return adPosBOF;
    if (m_pos >= m_visible.size()) return adPosEOF;
    return m_pos + 1;
}

void RecordSet::SetAbsolutePosition(int position) {
    requireOpen();
    if (position < 1 || position > m_visible.size())
        throw DbError(QStringLiteral("记录位置超出范围"));
    moveToRowIndex(m_visible.at(position - 1));
}

int RecordSet::Bookmark() const {
    return rowIndexChecked() + 1;
}

void RecordSet::SetBookmark(int bookmark) {
    requireOpen();
    const int r = bookmark - 1;
    if (r < 0 || r >= d->rowCount() || visibleIndexOf(r) < 0)
        throw DbError(QStringLiteral("书签无效,该记录已不存在"));
    moveToRowIndex(r);
}

int RecordSet::currentRow() const {
    if (!m_open) return -1;
    return m_pos;
}

void RecordSet::MoveTo(int row) {
    requireOpen();
    if (row < 0 || row >= m_visible.size()) throw DbError(QStringLiteral("记录位置超出范围"));
    moveToRowIndex(m_visible.at(row));
}

QVariant RecordSet::valueAt(int row, int column) const {
    if (!m_open || row < 0 || row >= m_visible.size() || column < 0 || column >= d->cols) return {};
    return d->value(m_visible.at(row), column);
}

void RecordSet::setValueAt(int row, int column, const QVariant& value) {
    requireOpen();
    if (row != m_pos || m_onDeleted) MoveTo(row);
    SetField(column, value);
}

void RecordSet::SetStoreCheck(StoreCheck check) {
    requireOpen();
    d->storeCheck = std::move(check);
}

void RecordSet::SetStoreForm(int column, StoreForm form) {
    requireOpen();
    if (column < 0 || column >= d->cols) throw DbError(QStringLiteral("字段序号超出范围"));
    if (form)
        d->storeForms.insert(column, std::move(form));
    else
        d->storeForms.remove(column);
}

bool RecordSet::rowPending(int row) const {
    if (!m_open || row < 0 || row >= m_visible.size()) return false;
    const int r = m_visible.at(row);
    return d->state.at(r) == Added || d->pending.contains(r);
}

// --- changes -----------------------------------------------------------------

void RecordSet::AddNew() {
    requireOpen();
    if (d->readOnly()) throw DbError(kReadOnly);
    leaveCurrent(-1);
    const int r = d->rowCount();
    d->rowids.append(0);
    d->state.append(Added);
    d->cells.appendInvalid(d->cols);
    d->pending.insert(r, QVector<QVariant>(d->cols));
    rebuildVisible();
    d->resetCursors(this);
    Q_EMIT rowsReset();
    setPos(visibleIndexOf(r));
}

void RecordSet::Update() {
    const int r = rowIndexChecked();
    if (d->readOnly()) throw DbError(kReadOnly);
    storeRow(r);
}

void RecordSet::UpdateBatch(AffectEnum affect) {
    requireOpen();
    if (affect == adAffectCurrent) {
        const int r = currentRowIndex();
        if (r >= 0) storeRow(r);
        return;
    }
    QList<int> rows = d->pending.keys();
    for (int r = 0; r < d->rowCount(); ++r)
        if (d->state.at(r) == Added && !d->pending.contains(r)) rows.append(r);
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty() && d->readOnly()) throw DbError(kReadOnly);
    for (int r : rows)
        storeRow(r);
}

void RecordSet::CancelUpdate() {
    requireOpen();
    const int r = currentRowIndex();
    if (r < 0) return;
    if (d->state.at(r) == Added) {
        d->state[r] = Gone;
        d->pending.remove(r);
        rebuildVisible();
        d->resetCursors(this);
        Q_EMIT rowsReset();
        setPos(static_cast<int>(m_visible.size())); // the row is gone: after the last
        return;
    }
    if (d->pending.remove(r) > 0) d->notifyCell(r, -1);
}

void RecordSet::Delete(AffectEnum affect) {
    (void)affect; // only the current record is ever deleted
    const int r = rowIndexChecked();
    if (d->readOnly()) throw DbError(kReadOnly);
    willChange();
    if (d->state.at(r) != Added) d->deleteRow(r);
    d->state[r] = Gone;
    d->pending.remove(r);
    rebuildVisible();
    placeAt(r);
    d->resetCursors(this);
    Q_EMIT rowsReset();
}

void RecordSet::Requery() {
    requireOpen();
    RecordSetData fresh;
    fresh.connection = d->connection;
    fresh.sql = d->sql;
    fresh.params = d->params;
    fresh.lock = d->lock;
    fresh.plan = d->plan;
    RetryWhileBusy([&] { fresh.load(); });
    d->names = fresh.names;
    d->byName = fresh.byName;
    d->byExact = fresh.byExact;
    d->writable = fresh.writable;
    d->cols = fresh.cols;
    d->cells = std::move(fresh.cells);
    d->rowids = std::move(fresh.rowids);
    d->state = std::move(fresh.state);
    d->pending.clear();
    const auto list = d->cursors;
    for (RecordSet* c : list) {
        c->rebuildVisible();
        c->m_pos = c->m_visible.isEmpty() ? -1 : 0;
        c->m_onDeleted = false;
        Q_EMIT c->rowsReset();
    }
    for (RecordSet* c : list)
        Q_EMIT c->MoveComplete();
}

void RecordSet::SetFilter(const QString& column, const QVariant& value) {
    requireOpen();
    if (FieldIndex(column) < 0) throw DbError(QStringLiteral("记录集中没有字段 ") + column);
    leaveCurrent(-1);
    m_filterColumn = column;
    m_filterValue = value;
    m_filtered = true;
    rebuildVisible();
    Q_EMIT rowsReset();
    setPos(m_visible.isEmpty() ? -1 : 0);
}

void RecordSet::ClearFilter() {
    requireOpen();
    leaveCurrent(-1);
    m_filtered = false;
    m_filterColumn.clear();
    m_filterValue = QVariant();
    rebuildVisible();
    Q_EMIT rowsReset();
    setPos(m_visible.isEmpty() ? -1 : 0);
}

bool RecordSet::filtered() const {
    return m_filtered;
}

std::unique_ptr<RecordSet> RecordSet::Clone() const {
    requireOpen();
    return std::unique_ptr<RecordSet>(new RecordSet(d));
}

void RecordSet::Close() {
    if (!m_open) return;
    d->cursors.removeAll(this);
    m_open = false;
    m_visible.clear();
    m_pos = -1;
    m_onDeleted = false;
    d.reset();
    Q_EMIT rowsReset();
}

} // namespace qorvel
