#include "data/schema.h"

#include "data/currentdb.h"
#include "data/sqlutil.h"

#include <QSqlQuery>

namespace qorvel {

bool IsKindName(const QString& kind) {
    return KindNames().contains(kind, Qt::CaseSensitive);
}

bool TableExists(const QString& table) {
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select count(*) From sqlite_master Where type='table' And name=?"), {table},
        adOpenKeyset, adLockReadOnly);
    return !rs->Eof() && rs->Fields(0).toInt() > 0;
}

namespace {

// Text compares ignoring letter case; numbers handed out by AUTOINCREMENT are
// never given again, even after the highest row is deleted.
constexpr const char* kTables[] = {
    "CREATE TABLE [选择题] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [题目] TEXT COLLATE NOCASE, [答案] TEXT COLLATE NOCASE,"
    " [A] TEXT COLLATE NOCASE, [B] TEXT COLLATE NOCASE,"
    " [C] TEXT COLLATE NOCASE, [D] TEXT COLLATE NOCASE,"
    " [难易度] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [填空题] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [题目] TEXT COLLATE NOCASE, [实际应填空数] TEXT COLLATE NOCASE,"
    " [K1] TEXT COLLATE NOCASE, [K2] TEXT COLLATE NOCASE, [K3] TEXT COLLATE NOCASE,"
    " [K4] TEXT COLLATE NOCASE, [K5] TEXT COLLATE NOCASE,"
    " [难易度] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [设计题] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [题目] TEXT COLLATE NOCASE, [答案] TEXT COLLATE NOCASE,"
    " [答案文档名] TEXT COLLATE NOCASE, [题目文档名] TEXT COLLATE NOCASE,"
    " [难易度] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [简答题] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [题目] TEXT COLLATE NOCASE, [答案] TEXT COLLATE NOCASE,"
    " [难易度] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [计算题] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [题目] TEXT COLLATE NOCASE, [答案] TEXT COLLATE NOCASE,"
    " [公式文档名] TEXT COLLATE NOCASE,"
    " [难易度] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [类型] ("
    " [ID] INTEGER PRIMARY KEY AUTOINCREMENT, [类型名称] TEXT COLLATE NOCASE)",

    "CREATE TABLE [学校] ("
    " [编号] INTEGER PRIMARY KEY AUTOINCREMENT, [名称] TEXT COLLATE NOCASE)",

    "CREATE TABLE [班级] ("
    " [编号] INTEGER PRIMARY KEY AUTOINCREMENT, [名称] TEXT COLLATE NOCASE)",

    "CREATE TABLE [教师] ("
    " [教师编号] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [教师口令] TEXT COLLATE NOCASE, [教师名称] TEXT COLLATE NOCASE,"
    " [教师年龄] TEXT COLLATE NOCASE, [学校] TEXT COLLATE NOCASE, [班级] TEXT COLLATE NOCASE)",

    "CREATE TABLE [学生] ("
    " [班级] TEXT COLLATE NOCASE, [考号] TEXT COLLATE NOCASE, [名称] TEXT COLLATE NOCASE,"
    " [年龄] TEXT COLLATE NOCASE, [学生编号] INTEGER PRIMARY KEY AUTOINCREMENT,"
    " [学校] TEXT COLLATE NOCASE, [类型] TEXT COLLATE NOCASE)",

    // Names are not declared unique: the sign-in refuses a name held twice,
    // which a declared constraint would make impossible to meet or to test.
    "CREATE TABLE [tblUser] ("
    " [userID] INTEGER, [UserName] TEXT COLLATE NOCASE,"
    " [Password] TEXT COLLATE NOCASE, [UserLevel] INTEGER)",

    "CREATE TABLE [试卷] ("
    " [试卷名称] TEXT COLLATE NOCASE, [题目类型] TEXT COLLATE NOCASE,"
    " [题目编号] INTEGER, [题目分值] INTEGER, [类型] TEXT COLLATE NOCASE)",

    "CREATE TABLE [试卷Log] ("
    " [试卷名称] TEXT COLLATE NOCASE, [题目类型] TEXT COLLATE NOCASE,"
    " [题目编号] INTEGER, [题目分值] INTEGER, [类型] TEXT COLLATE NOCASE,"
    " [学生ID] TEXT COLLATE NOCASE, [答案] TEXT COLLATE NOCASE, [得分] TEXT COLLATE NOCASE,"
    " UNIQUE ([试卷名称], [学生ID], [题目类型], [题目编号]))",

    "CREATE INDEX [试卷_名称] ON [试卷] ([试卷名称])",

    // One start per student and paper: the first desktop to record it wins.
    "CREATE TABLE [考试计时] ("
    " [试卷名称] TEXT COLLATE NOCASE, [学生ID] TEXT COLLATE NOCASE, [开始时间] INTEGER,"
    " UNIQUE ([试卷名称], [学生ID]))",

    // The kinds of a paper in the order they first appear in it, which is the
    // order of the kind lists of the exam and grading windows.
    "CREATE VIEW [qryExam] AS"
    " SELECT [试卷名称], [题目类型] FROM [试卷]"
    " GROUP BY [试卷名称], [题目类型] ORDER BY min(rowid)",

    "CREATE VIEW [qryStudentExamLog] AS"
    " SELECT [试卷名称], [学生ID] FROM [试卷Log]"
    " GROUP BY [试卷名称], [学生ID] ORDER BY min(rowid)",
};

} // namespace

void CreateSchema(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) ThrowSqlError(q.lastError());
    for (const char* statement : kTables) {
        if (!q.exec(QString::fromUtf8(statement))) {
            const QSqlError e = q.lastError();
            q.exec(QStringLiteral("ROLLBACK"));
            ThrowSqlError(e);
        }
    }
    if (!q.exec(QStringLiteral("COMMIT"))) ThrowSqlError(q.lastError());
}

} // namespace qorvel
