#include "data/papers.h"

namespace qorvel::sql {

const Statement PaperNameUsed{
    "papers.nameUsed", u"Select 试卷名称 From 试卷 Where 试卷名称 = ? Order By rowid Limit 1",
    u"SELECT \"试卷名称\" FROM \"试卷\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE "
    u"\"C\") "
    u"ORDER BY rowid LIMIT 1"};

const Statement PaperContents{
    "papers.contents",
    u"Select 题目类型, 题目分值, 类型 From 试卷 Where 试卷名称 = ? Order By rowid",
    u"SELECT \"题目类型\", \"题目分值\", \"类型\" FROM \"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") ORDER BY rowid"};

const Statement PaperDocumentRows{
    "papers.documentRows",
    u"SELECT [题目类型], [题目分值], [题目编号] FROM [试卷] WHERE [试卷名称] = ? ORDER BY rowid",
    u"SELECT \"题目类型\", \"题目分值\", \"题目编号\" FROM \"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") ORDER BY rowid"};

const Statement PaperRowsOfKind{
    "papers.rowsOfKind", u"Select * From 试卷 Where 试卷名称=? And 题目类型=? Order By rowid",
    u"SELECT \"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", \"类型\" FROM \"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY rowid"};

const Statement FirstPaperRowOfKind{
    "papers.firstRowOfKind",
    u"Select * From 试卷 Where 试卷名称=? And 题目类型=? Order By rowid Limit 1",
    u"SELECT \"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", \"类型\" FROM \"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY rowid LIMIT 1"};

const Statement KindPoints{
    "papers.kindPoints",
    u"Select 题目分值, 类型 From 试卷 Where 试卷名称=? And 题目类型=? Order By rowid Limit 1",
    u"SELECT \"题目分值\", \"类型\" FROM \"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY rowid LIMIT 1"};

// The file's saved query gives its rows in order; the server's carries the
// folded name and the first rowid of each kind.
const Statement PaperKinds{"papers.kinds", u"Select * From qryExam Where 试卷名称=?",
                           u"SELECT \"试卷名称\", \"题目类型\" FROM \"qryExam\" WHERE "
                           u"\"试卷名称键\" = lower($1 COLLATE \"C\") "
                           u"ORDER BY rowid"};

const Statement InsertPaperRow{
    "papers.insertRow",
    u"Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) Values (?, ?, ?, ?, ?)",
    u"INSERT INTO \"试卷\" (\"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", \"类型\") "
    u"VALUES ($1, $2, $3, $4, $5)"};

const Statement InsertChosenQuestion{
    "papers.insertChosen",
    u"Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
    u"Select ?, ?, ?, ?, ? Where Not Exists (Select 1 From 试卷 "
    u"Where 试卷名称 = ? And 题目类型 = ? And 题目编号 = ?)",
    u"INSERT INTO \"试卷\" (\"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", \"类型\") "
    u"SELECT $1::text, $2::text, $3::bigint, $4::bigint, $5::text WHERE NOT EXISTS (SELECT 1 FROM "
    u"\"试卷\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($6 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($7 COLLATE \"C\") AND \"题目编号\" = $8)"};

const Statement DeletePaperQuestion{
    "papers.deleteQuestion",
    u"Delete From 试卷 Where 试卷名称 = ? And 题目类型 = ? And 题目编号 = ?",
    u"DELETE FROM \"试卷\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") AND \"题目编号\" = $3"};

const Statement DeletePaperRows{
    "papers.delete", u"DELETE FROM 试卷 WHERE 试卷名称=?",
    u"DELETE FROM \"试卷\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\")"};

// The file hands groups out in the order of their NOCASE keys (nulls
// first), each with its first row's values; the server says so.
const Statement PaperList{
    "papers.list", u"SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型",
    u"SELECT (array_agg(\"试卷名称\" ORDER BY rowid))[1] AS \"试卷名称\", "
    u"(array_agg(\"类型\" ORDER BY rowid))[1] AS \"类型\" FROM \"试卷\" "
    u"GROUP BY lower(\"试卷名称\" COLLATE \"C\"), lower(\"类型\" COLLATE \"C\") "
    u"ORDER BY lower(\"试卷名称\" COLLATE \"C\") NULLS FIRST, lower(\"类型\" COLLATE \"C\") NULLS "
    u"FIRST"};

// Every row of a group has the group's folded category, so the server's
// condition on the rows is the file's on the groups.
const Statement StudentPaperList{
    "papers.studentList",
    u"SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型 HAVING (类型=? OR 类型='全部')",
    u"SELECT (array_agg(\"试卷名称\" ORDER BY rowid))[1] AS \"试卷名称\", "
    u"(array_agg(\"类型\" ORDER BY rowid))[1] AS \"类型\" FROM \"试卷\" "
    u"WHERE lower(\"类型\" COLLATE \"C\") = lower($1 COLLATE \"C\") OR lower(\"类型\" COLLATE "
    u"\"C\") = '全部' "
    u"GROUP BY lower(\"试卷名称\" COLLATE \"C\"), lower(\"类型\" COLLATE \"C\") "
    u"ORDER BY lower(\"试卷名称\" COLLATE \"C\") NULLS FIRST, lower(\"类型\" COLLATE \"C\") NULLS "
    u"FIRST"};

// One row a group, so sorting by the group's values gives the grouping's
// order; the student's condition is on the group's first row, as HAVING's.
const Statement CataloguePaperList{
    "papers.catalogueList", u"SELECT 试卷名称, 类型 FROM 试卷目录 ORDER BY 试卷名称, 类型", {}};
const Statement CatalogueStudentPaperList{
    "papers.catalogueStudentList",
    u"SELECT 试卷名称, 类型 FROM 试卷目录 WHERE (类型=? OR 类型='全部') ORDER BY 试卷名称, 类型",
    {}};

const Statement PaperListIndex{
    "papers.listIndex",
    u"SELECT (SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?), "
    u"(SELECT group_concat(name, '|') FROM pragma_index_info(?))",
    {}};

namespace {

// The grouping's rows in its order, found by jumping through the index from
// each (name, category) group to the first entry of the next one: two
// look-ups in the index a group instead of a walk over every question, and
// no read of the table itself. That first entry is the group's first row,
// the one whose values the grouping shows. Comparisons take the columns' own
// collation, as the grouping does (the CTE's columns take theirs from the
// first select). The index is named so that the name-only index, which would
// sort, is never taken.
QString NextGroupValue(const QString& column) {
    const auto first = [&](const QString& where, const QString& order) {
        return QStringLiteral(
                   "(SELECT %1 FROM 试卷 INDEXED BY 试卷_名称类型 WHERE %2 ORDER BY %3 LIMIT 1)")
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
        return QStringLiteral(
                   "CASE WHEN EXISTS (SELECT 1 FROM 试卷 INDEXED BY 试卷_名称类型 WHERE %1) "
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
QString JumpsText(bool student) {
    const QString jumps =
        QStringLiteral("WITH RECURSIVE g(n, t, k) AS ("
                       "SELECT 试卷名称, 类型, 0 FROM (SELECT 试卷名称, 类型 FROM 试卷 INDEXED BY "
                       "试卷_名称类型 "
                       "ORDER BY 试卷名称, 类型 LIMIT 1) "
                       "UNION ALL SELECT %1, %2, 1 FROM g WHERE g.k = 0 OR g.n IS NOT NULL OR g.t "
                       "IS NOT NULL) "
                       "SELECT n, t FROM g WHERE (k = 0 OR n IS NOT NULL OR t IS NOT NULL)")
            .arg(NextGroupValue(QStringLiteral("试卷名称")),
                 NextGroupValue(QStringLiteral("类型")));
    // A student's condition is on each group's first row, as HAVING's is.
    return student ? jumps + QStringLiteral(" AND (t=? OR t='全部')") : jumps;
}

} // namespace

const Statement& JumpingPaperList() {
    static const QString text = JumpsText(false);
    static const Statement s{"papers.jumpingList", text, {}};
    return s;
}

const Statement& JumpingStudentPaperList() {
    static const QString text = JumpsText(true);
    static const Statement s{"papers.jumpingStudentList", text, {}};
    return s;
}

} // namespace qorvel::sql
