#pragma once
// Tables, columns, keys, indexes, saved queries and triggers of Data.mdb,
// defined once; the file's and the server's statements are made from this
// definition, with the texts only one engine has (its saved queries, its
// triggers and functions) written for that engine beside it.

#include "data/catalogue.h"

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

// Brings a database made by an earlier version, file or server, to the
// current version: the numbered steps from its stored version on, in one
// transaction; nothing stored changes. Says what it did, a line a change
// (none when it was up to date). A unique key that rows already break is
// left out (the next upgrade tries again), and a line of unmade, when given,
// names those rows. Throws DbError, and then the database is as it was.
QStringList UpgradeSchema(QSqlDatabase& db, QStringList* unmade = nullptr);

// Creates every table and saved query in an empty file. Throws DbError.
void CreateSchema(QSqlDatabase& db);

namespace schema {

// The version this program makes and upgrades to. A database that stores
// none is version 0: any layout made before versions were kept.
//   1  the layout the last version without numbers made (on the server the
//      only one it had)
//   2  one equality rule, the file's: the server compares texts folding ASCII
//      letters only; unique keys on the folded 考号, 教师名称 and UserName
//   3  on the server, the exam-room desktops' sessions and functions
//      (roles.h); the file is as version 2 left it
inline constexpr int kVersion = 3;
// The version stored in the database. Throws DbError.
int StoredVersion(const QSqlDatabase& db);

enum class Type : char { AutoNumber, Text, Integer };
struct Column {
    QString name;
    Type type;
};
struct Table {
    QString name;
    QList<Column> columns; // in the order the file lists them
    QStringList key;       // a unique key declared with the table
    bool savedQuery = false;
    // The column of that name in any letter case, or nullptr.
    [[nodiscard]] const Column* column(const QString& wanted) const;
    // The auto-number column; empty when the table has none.
    [[nodiscard]] QString autoNumber() const;
};
// The tables both engines hold, then the saved queries, in creation order.
const QList<Table>& Tables();
// The table or saved query of that name in any letter case, or nullptr.
const Table* FindTable(const QString& name);

// Every statement that makes a new database, in order. Without the people
// keys, MakeFilePeopleKeys and MakeServerPeopleKeys make them once the rows
// are in.
QStringList FileStatements(bool withPeopleKeys = true);
QStringList ServerStatements(bool withPeopleKeys = true);

// A unique key on one folded text column that a database made before it may
// not be able to take (rows that break it).
struct PeopleKey {
    QString index;  // 学生_考号
    QString table;  // 学生
    QString column; // 考号
};
const QList<PeopleKey>& PeopleKeys();

// On a server connection in a transaction: the people keys whose rows allow
// them become unique indexes, a line each; the others stay plain indexes,
// and a line of unmade each says which rows break one. Throws DbError.
QStringList MakeServerPeopleKeys(const QSqlDatabase& db, QStringList& unmade);
// The same on a file connection in a transaction.
QStringList MakeFilePeopleKeys(const QSqlDatabase& db, QStringList& unmade);

} // namespace schema

namespace sql {
// "Select Count(*) From [table]" for each of our tables and saved queries.
// Throws DbError for any other name, which never reaches a statement.
const Statement& CountRowsOf(const QString& table);
// How many tables of that name the database has.
extern const Statement TableCount;
// The rows that break a people key: the first spelling of each value held
// more than once (letter case ignored), how many rows hold it, and their
// numbers (rowid for tblUser) in stored order.
extern const Statement ExamNumberDuplicates;
extern const Statement TeacherNameDuplicates;
extern const Statement UserNameDuplicates;
} // namespace sql

} // namespace qorvel
