#pragma once
// Tables, columns and saved queries of Data.mdb.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qorvel {

// The five question kinds; each is also the name of its question table.
inline const QStringList& KindNames() {
    static const QStringList kinds{QStringLiteral("选择题"), QStringLiteral("填空题"),
                                   QStringLiteral("设计题"), QStringLiteral("简答题"),
                                   QStringLiteral("计算题")};
    return kinds;
}
// True only for the five kind names, exactly: such a value may name a table.
bool IsKindName(const QString& kind);

// When each student started each paper (ms since 1970 UTC); a database made
// before it has no such table and keeps no start.
inline constexpr const char16_t* kExamStartTable = u"考试计时";
// True when the current database has a table of that name. Throws DbError.
bool TableExists(const QString& table);

// True when an SQLite file keeps the main list's rows in 试卷目录 (a file made
// before it does not; a server never does). Throws DbError.
bool FileKeepsPaperCatalogue(const QSqlDatabase& db);

// Brings a file made by an earlier version up to a new file's layout: the
// tables, indexes and saved queries it lacks, and 试卷目录 filled from its
// papers, in one transaction; nothing stored changes. Says what it did, a
// line a change (none when the file was up to date). Throws DbError, and
// then the file is as it was.
QStringList UpgradeSchema(QSqlDatabase& db);

// Creates every table and saved query in an empty database. Throws DbError.
void CreateSchema(QSqlDatabase& db);

} // namespace qorvel
