#include "main/paperlist.h"

#include "app/services.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/dialect.h"
#include "data/schema.h"

namespace qorvel {

namespace {

// The grouping reads every row of every paper (some fifty a paper).
constexpr const char16_t* kGrouped = u"SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型";

// The same rows in the same order, found by jumping through the index from
// each (name, category) group to the first entry of the next one: two look-ups
// in the index a group instead of a walk over every question, and no read of
// the table itself. That first entry is the group's first row, the one whose
// values the grouping shows. Comparisons take the columns' own collation, as
// the grouping does (the CTE's columns take theirs from the first select).
// The index is named so that the name-only index, which would sort, is never
// taken.
QString NextGroupValue(const QString& column) {
    const auto first = [&](const QString& where, const QString& order) {
        return QStringLiteral("(SELECT %1 FROM 试卷 INDEXED BY 试卷_名称类型 WHERE %2 ORDER BY %3 LIMIT 1)")
            .arg(column, where, order);
    };
    const QString byKey = QStringLiteral("试卷名称, 类型");
    // Text followed by a NUL is the least value above it (letter case
    // ignored or not), so one seek lands past every entry of the group.
    const QString past = first(QStringLiteral("(试卷名称, 类型) >= (g.n, g.t || char(0))"), byKey);
    // After a null category comes the name's least text ('' is the least).
    const QString pastNull = first(QStringLiteral("(试卷名称, 类型) >= (g.n, '')"), byKey);
    // Null names (they sort first) and categories held as blobs: the next
    // category of the name, else the next name.
    const auto withinElseNext = [&](const QString& within, const QString& next) {
        return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM 试卷 INDEXED BY 试卷_名称类型 WHERE %1) "
                              "THEN %2 ELSE %3 END")
            .arg(within, first(within, QStringLiteral("类型")), first(next, byKey));
    };
    const QString nullName = withinElseNext(
        QStringLiteral("试卷名称 IS NULL AND (类型 > g.t OR g.t IS NULL AND 类型 IS NOT NULL)"),
        QStringLiteral("试卷名称 >= ''"));
    const QString other = withinElseNext(QStringLiteral("试卷名称 = g.n AND 类型 > g.t"),
                                         QStringLiteral("试卷名称 > g.n"));
    return QStringLiteral("CASE WHEN g.n IS NOT NULL AND typeof(g.t) = 'text' THEN %1 "
                          "WHEN g.n IS NULL THEN %2 WHEN g.t IS NULL THEN %3 ELSE %4 END")
        .arg(past, nullName, pastNull, other);
}

// g holds each group's values; k is 0 for the first group. A step that finds
// no next group gives two nulls, which only the first group can be.
QString SkipScanSql() {
    return QStringLiteral(
               "WITH RECURSIVE g(n, t, k) AS ("
               "SELECT 试卷名称, 类型, 0 FROM (SELECT 试卷名称, 类型 FROM 试卷 INDEXED BY 试卷_名称类型 "
               "ORDER BY 试卷名称, 类型 LIMIT 1) "
               "UNION ALL SELECT %1, %2, 1 FROM g WHERE g.k = 0 OR g.n IS NOT NULL OR g.t IS NOT NULL) "
               "SELECT n, t FROM g WHERE (k = 0 OR n IS NOT NULL OR t IS NOT NULL)")
        .arg(NextGroupValue(QStringLiteral("试卷名称")), NextGroupValue(QStringLiteral("类型")));
}

// Whether the connection's file has the (name, category) index the jumps
// need; without it each jump would read the table. Asked at each listing, as
// the catalogue is: a file changed meanwhile (an index or a table dropped)
// is listed the way it now allows, or its error is shown.
bool HasListIndex() {
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("SELECT (SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?), "
                       "(SELECT group_concat(name, '|') FROM pragma_index_info(?))"),
        {QStringLiteral("试卷_名称类型"), QStringLiteral("试卷_名称类型")}, adOpenForwardOnly,
        adLockReadOnly);
    const bool has = !rs->Eof() && rs->Fields(0).toString() == QStringLiteral("试卷") &&
                     rs->Fields(1).toString() == QStringLiteral("试卷名称|类型");
    rs->Close();
    return has;
}

} // namespace

QString PaperCatalogueSql(bool student) {
    // One row a group, so sorting by the group's values gives the grouping's
    // order; the student's condition is on the group's first row, as HAVING's.
    return student ? QStringLiteral("SELECT 试卷名称, 类型 FROM 试卷目录 WHERE (类型=? OR 类型='全部') "
                                    "ORDER BY 试卷名称, 类型")
                   : QStringLiteral("SELECT 试卷名称, 类型 FROM 试卷目录 ORDER BY 试卷名称, 类型");
}

bool PaperListReadsCatalogue() {
    return FileKeepsPaperCatalogue(CurrentDb().connection());
}

QString PaperListSql(bool student, bool skipScan) {
    if (!skipScan) {
        const QString grouped = QString::fromUtf16(kGrouped);
        return student ? grouped + QStringLiteral(" HAVING (类型=? OR 类型='全部')") : grouped;
    }
    // A student's condition is on each group's first row, as HAVING's is.
    static const QString jumps = SkipScanSql();
    return student ? jumps + QStringLiteral(" AND (t=? OR t='全部')") : jumps;
}

bool PaperListSkipsThroughIndex() {
    const QSqlDatabase db = CurrentDb().connection();
    // On the server the grouping stays: there its order is the translation's.
    return !IsServer(db) && HasListIndex();
}

QList<PaperRow> PaperRowsFor(const QString& roleCode, const QString& signedInKey) {
    std::unique_ptr<RecordSet> rs;
    const bool catalogue = PaperListReadsCatalogue();
    const bool skip = !catalogue && PaperListSkipsThroughIndex();
    const auto sql = [&](bool student) {
        return catalogue ? PaperCatalogueSql(student) : PaperListSql(student, skip);
    };
    if (roleCode == QLatin1String(kRoleStudent)) {
        const QString category = LookupValue(QStringLiteral("类型"), QStringLiteral("学生"),
                                              QStringLiteral("考号=?"), {signedInKey});
        // Empty text and null both mean no category: only the "全部" papers,
        // not those stored with an empty category.
        rs = CurrentDb().OpenRecordset(sql(true),
                                       {category.isEmpty() ? QVariant() : QVariant(category)});
    } else {
        // Teachers mark and administrators print or delete papers of every
        // category, so they see them all.
        rs = CurrentDb().OpenRecordset(sql(false));
    }
    QList<PaperRow> rows;
    while (!rs->Eof()) {
        try {
            rows.append({rs->Fields(0).toString(), rs->Fields(1).toString()});
        } catch (const DbError&) {
            // One unreadable row does not cost the rest of the list.
        }
        rs->MoveNext();
    }
    rs->Close();
    return rows;
}

} // namespace qorvel
