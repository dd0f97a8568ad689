#include "data/query.h"

#include "data/dberror.h"
#include "data/engine.h"
#include "data/pq.h"
#include "data/sqlutil.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qorvel {

namespace {

// The server's rows as pq::Fetch hands them out, row-major.
class Cells : public engine::CellSink {
public:
    QVector<QVariant> values;
    void text(const QChar* chars, qsizetype size) override { values.append(QString(chars, size)); }
    void value(const QVariant& v) override { values.append(v); }
};

} // namespace

struct Query::Impl {
    QSqlDatabase db;
    QString text;
    // On the server through libpq: the rows of the last run, read whole.
    bool direct = false;
    QStringList names;
    Cells cells;
    qsizetype row = -1;
    qsizetype rows = 0;
    int changed = 0;
    bool ran = false;
    // Otherwise Qt's driver.
    std::shared_ptr<QSqlQuery> q;
};

std::unique_ptr<Query::Impl> Query::make(const QSqlDatabase& db, const QString& text, bool keep) {
    auto d = std::make_unique<Query::Impl>();
    d->db = db;
    d->text = text;
    d->direct = pq::Usable(db);
    if (d->direct) return d; // prepared by libpq on the first run, when kept
    if (keep) {
        d->q = CachedQuery(db, text);
    } else {
        d->q = std::make_shared<QSqlQuery>(db);
        d->q->setForwardOnly(true);
        if (!d->q->prepare(text)) ThrowSqlError(d->q->lastError());
    }
    return d;
}

Query::Query(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Query::Query(const QSqlDatabase& db, const QString& text) : d(make(db, text, false)) {}

Query::Query(const QSqlDatabase& db, const Statement& statement)
    : d(make(db, statement.text(db), false)) {}

Query Query::kept(const QSqlDatabase& db, const Statement& statement) {
    return Query(make(db, statement.text(db), true));
}

Query::~Query() {
    // A kept statement holds no rows (nor the file's read lock) past its use.
    if (d && d->q) d->q->finish();
}

Query::Query(Query&& other) noexcept = default;
Query& Query::operator=(Query&& other) noexcept = default;

void Query::exec(const QVariantList& values, bool checkNul) {
    if (!d->direct) {
        ExecBound(*d->q, values, checkNul);
        return;
    }
    // libpq refuses a text holding U+0000 itself: it would cut it there.
    d->names.clear();
    d->cells.values.clear();
    d->row = -1;
    d->rows = 0;
    d->ran = false;
    QVector<qint64> rowids;
    d->changed = pq::Fetch(d->db, d->text, values, false, d->names, d->cells, rowids);
    d->rows = rowids.size();
    d->ran = true;
}

bool Query::next() {
    if (!d->direct) {
        if (d->q->next()) return true;
        // The file may refuse a row on the way (another desktop's lock).
        if (d->q->lastError().isValid()) ThrowSqlError(d->q->lastError());
        return false;
    }
    if (d->row + 1 >= d->rows || d->names.isEmpty()) {
        d->row = d->rows;
        return false;
    }
    ++d->row;
    return true;
}

QVariant Query::value(int column) const {
    if (!d->direct) return d->q->value(column);
    const qsizetype cols = d->names.size();
    if (d->row < 0 || d->row >= d->rows || column < 0 || column >= cols) return {};
    return d->cells.values.value(d->row * cols + column);
}

int Query::columnCount() const {
    if (!d->direct) return d->q->record().count();
    return int(d->names.size());
}

int Query::numRowsAffected() const {
    if (!d->direct) return d->q->numRowsAffected();
    return d->changed;
}

bool Query::isSelect() const {
    if (!d->direct) return d->q->isSelect();
    return d->ran && !d->names.isEmpty();
}

void Query::finish() {
    if (!d->direct) {
        d->q->finish();
        return;
    }
    d->cells.values.clear();
    d->names.clear();
    d->row = -1;
    d->rows = 0;
}

} // namespace qorvel
