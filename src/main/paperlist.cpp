#include "main/paperlist.h"

#include "app/services.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/dialect.h"
#include "data/schema.h"

#include <QSqlDriver>

namespace qorvel {

namespace {

// The grouping reads every row of every paper (some fifty a paper).
constexpr const char16_t* kGrouped = u"SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型";

// The same rows in the same order, found by jumping through the index from
// each (name, category) group to the first entry of the next one: two index
// look-ups and one row read per group instead of a walk over every question.
// That first entry is the group's first row, the one whose values the
// grouping shows. g carries the row id of a group's first entry and the
// values of the group before it; the last step, which finds no next group,
// hands over the last group. Comparisons take the columns' own collation, as
// the grouping does; a null name or category sorts first and is its own
// group, and '' is the least value a text column holds. The index is named
// so that a plan over the name-only index, which would sort, is never taken.
// %1 is the condition on the group's first row (p) for it to be listed.
constexpr const char16_t* kSkipScan =
    u"WITH RECURSIVE g(r, n, t, s) AS ("
    u" SELECT (SELECT rowid FROM 试卷 INDEXED BY 试卷_名称类型"
    u" ORDER BY 试卷名称, 类型 LIMIT 1), NULL, NULL, 0"
    u" UNION ALL"
    u" SELECT coalesce("
    u"  CASE WHEN p.类型 IS NULL THEN (SELECT rowid FROM 试卷 INDEXED BY 试卷_名称类型"
    u"   WHERE 试卷名称 IS p.试卷名称 AND 类型 >= '' ORDER BY 类型 LIMIT 1)"
    u"  ELSE (SELECT rowid FROM 试卷 INDEXED BY 试卷_名称类型"
    u"   WHERE 试卷名称 IS p.试卷名称 AND 类型 > p.类型 ORDER BY 类型 LIMIT 1) END,"
    u"  CASE WHEN p.试卷名称 IS NULL THEN (SELECT rowid FROM 试卷 INDEXED BY 试卷_名称类型"
    u"   WHERE 试卷名称 >= '' ORDER BY 试卷名称, 类型 LIMIT 1)"
    u"  ELSE (SELECT rowid FROM 试卷 INDEXED BY 试卷_名称类型"
    u"   WHERE 试卷名称 > p.试卷名称 ORDER BY 试卷名称, 类型 LIMIT 1) END),"
    u"  p.试卷名称, p.类型, CASE WHEN %1 THEN 1 ELSE 0 END"
    u" FROM g CROSS JOIN 试卷 p WHERE p.rowid = g.r)"
    u" SELECT n, t FROM g WHERE s = 1";

// Whether the connection's file has the (name, category) index the jumps
// need; without it each jump would read the table. Asked once a connection:
// the answer stays with the connection's driver.
bool HasListIndex(const QSqlDatabase& db) {
    QSqlDriver* driver = db.driver();
    static const char* const kKnown = "qorvel.paperListIndex";
    const QVariant known = driver->property(kKnown);
    if (known.isValid()) return known.toBool();
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("SELECT (SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?), "
                       "(SELECT group_concat(name, '|') FROM pragma_index_info(?))"),
        {QStringLiteral("试卷_名称类型"), QStringLiteral("试卷_名称类型")}, adOpenForwardOnly,
        adLockReadOnly);
    const bool has = !rs->Eof() && rs->Fields(0).toString() == QStringLiteral("试卷") &&
                     rs->Fields(1).toString() == QStringLiteral("试卷名称|类型");
    rs->Close();
    driver->setProperty(kKnown, has);
    return has;
}

} // namespace

QString PaperListSql(bool student, bool skipScan) {
    const QString grouped = QString::fromUtf16(kGrouped);
    if (!skipScan)
        return student ? grouped + QStringLiteral(" HAVING (类型=? OR 类型='全部')") : grouped;
    return QString::fromUtf16(kSkipScan)
        .arg(student ? QStringLiteral("p.类型 = ? OR p.类型 = '全部'") : QStringLiteral("1"));
}

bool PaperListSkipsThroughIndex() {
    const QSqlDatabase db = CurrentDb().connection();
    // On the server the grouping stays: there its order is the translation's.
    return !IsServer(db) && HasListIndex(db);
}

QList<PaperRow> PaperRowsFor(const QString& roleCode, const QString& signedInKey) {
    std::unique_ptr<RecordSet> rs;
    const bool skip = PaperListSkipsThroughIndex();
    if (roleCode == QLatin1String(kRoleStudent)) {
        const QString category = LookupValue(QStringLiteral("类型"), QStringLiteral("学生"),
                                              QStringLiteral("考号=?"), {signedInKey});
        // Empty text and null both mean no category: only the "全部" papers,
        // not those stored with an empty category.
        rs = CurrentDb().OpenRecordset(PaperListSql(true, skip),
                                       {category.isEmpty() ? QVariant() : QVariant(category)});
    } else {
        // Teachers mark and administrators print or delete papers of every
        // category, so they see them all.
        rs = CurrentDb().OpenRecordset(PaperListSql(false, skip));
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
