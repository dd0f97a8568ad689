#include "data/schema.h"

#include "data/currentdb.h"
#include "data/dialect.h"
#include "data/server.h"
#include "data/sqlutil.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace qorvel {

bool IsKindName(const QString& kind) {
    return KindNames().contains(kind, Qt::CaseSensitive);
}

bool TableExists(const QString& table) {
    const QSqlDatabase db = CurrentDb().connection();
    if (IsServer(db)) return ServerTableExists(db, table);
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

    // Indexes for the look-ups. Each look-up compares every column of its
    // index with "=", so rows of equal keys still come in the order they were
    // stored: through an index it returns what a scan returned.
    // The main paper list groups by name and category straight from this one.
    "CREATE INDEX [试卷_名称类型] ON [试卷] ([试卷名称], [类型])",
    // Made after the one above: of two equally good indexes SQLite takes the
    // one made last, and a paper's rows by name must come in stored order even
    // when the paper mixes categories.
    "CREATE INDEX [试卷_名称] ON [试卷] ([试卷名称])",
    // A paper's rows of one kind, and where each kind first appears in it.
    "CREATE INDEX [试卷_题目类型名称] ON [试卷] ([题目类型], [试卷名称])",
    // Where each student first appears among a paper's answer records.
    "CREATE INDEX [试卷Log_学生名称] ON [试卷Log] ([学生ID], [试卷名称])",
    "CREATE INDEX [学生_考号] ON [学生] ([考号])",
    "CREATE INDEX [教师_教师名称] ON [教师] ([教师名称])",
    "CREATE INDEX [tblUser_UserName] ON [tblUser] ([UserName])",
    // The manual composition list by category and difficulty (a list by
    // difficulty alone cannot use these and keeps the stored order).
    "CREATE INDEX [选择题_类型难易度] ON [选择题] ([类型], [难易度])",
    "CREATE INDEX [填空题_类型难易度] ON [填空题] ([类型], [难易度])",
    "CREATE INDEX [设计题_类型难易度] ON [设计题] ([类型], [难易度])",
    "CREATE INDEX [简答题_类型难易度] ON [简答题] ([类型], [难易度])",
    "CREATE INDEX [计算题_类型难易度] ON [计算题] ([类型], [难易度])",

    // One start per student and paper: the first desktop to record it wins.
    "CREATE TABLE [考试计时] ("
    " [试卷名称] TEXT COLLATE NOCASE, [学生ID] TEXT COLLATE NOCASE, [开始时间] INTEGER,"
    " UNIQUE ([试卷名称], [学生ID]))",

    // The kinds of a paper in the order they first appear in it, which is the
    // order of the kind lists of the exam and grading windows: each kind's
    // first row. Written without GROUP BY so that the condition on the paper
    // name reaches the table and the grouping does not cover every paper.
    "CREATE VIEW [qryExam] AS"
    " SELECT [试卷名称], [题目类型] FROM [试卷] AS p"
    " WHERE rowid = (SELECT min(rowid) FROM [试卷]"
    "  WHERE [题目类型] IS p.[题目类型] AND [试卷名称] IS p.[试卷名称])"
    " ORDER BY rowid",

    "CREATE VIEW [qryStudentExamLog] AS"
    " SELECT [试卷名称], [学生ID] FROM [试卷Log] AS p"
    " WHERE rowid = (SELECT min(rowid) FROM [试卷Log]"
    "  WHERE [学生ID] IS p.[学生ID] AND [试卷名称] IS p.[试卷名称])"
    " ORDER BY rowid",
};

// The main list's rows kept by the file itself: one row a (name, category)
// group of 试卷, with the values of the group's first row, the row the
// grouping shows. The list then reads one row a paper instead of going
// through every paper's questions, on every start and every return to the
// main window. Triggers keep it, so every writer of the file does, whatever
// program or version it runs. IS compares nulls as the grouping does and
// takes the columns' collation; COLLATE BINARY tells a row spelt otherwise
// than its group's shown values.
QStringList PaperCatalogueStatements() {
    // The rows in the group of the trigger's old or new row.
    const auto group = [](const QString& row) {
        return QStringLiteral("[试卷名称] IS %1.[试卷名称] AND [类型] IS %1.[类型]").arg(row);
    };
    // Spelt exactly as the trigger's row.
    const auto spelt = [](const QString& row) {
        return QStringLiteral("[试卷名称] IS %1.[试卷名称] COLLATE BINARY AND "
                              "[类型] IS %1.[类型] COLLATE BINARY")
            .arg(row);
    };
    const auto dropIfEmpty = [&](const QString& row) {
        return QStringLiteral("DELETE FROM [试卷目录] WHERE %1 AND NOT EXISTS "
                              "(SELECT 1 FROM [试卷] WHERE %1);")
            .arg(group(row));
    };
    const auto addIfNew = [&](const QString& row) {
        return QStringLiteral("INSERT INTO [试卷目录] ([试卷名称], [类型]) SELECT %1.[试卷名称], "
                              "%1.[类型] WHERE NOT EXISTS (SELECT 1 FROM [试卷目录] WHERE %2);")
            .arg(row, group(row));
    };
    // The group's values taken again from its first row.
    const auto showFirst = [&](const QString& row, const QString& only) {
        const QString first =
            QStringLiteral("(SELECT %1 FROM [试卷] WHERE %2 ORDER BY rowid LIMIT 1)");
        return QStringLiteral("UPDATE [试卷目录] SET [试卷名称] = %1, [类型] = %2 WHERE %3%4;")
            .arg(first.arg(QStringLiteral("[试卷名称]"), group(row)),
                 first.arg(QStringLiteral("[类型]"), group(row)), group(row), only);
    };
    const QString o = QStringLiteral("old"), n = QStringLiteral("new");
    const auto trigger = [](const char* name, const QString& when, const QStringList& body) {
        return QStringLiteral("CREATE TRIGGER [%1] %2 BEGIN %3 END")
            .arg(QString::fromUtf8(name), when, body.join(QLatin1Char(' ')));
    };
    return {
        QStringLiteral("CREATE TABLE [试卷目录] ([试卷名称] TEXT COLLATE NOCASE, "
                       "[类型] TEXT COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX [试卷目录_名称类型] ON [试卷目录] ([试卷名称], [类型])"),
        // Most rows join a group of their own spelling, which they leave as
        // it is; one spelt otherwise comes first only with a row number given
        // by hand.
        trigger("试卷目录_增",
                QStringLiteral("AFTER INSERT ON [试卷] WHEN NOT EXISTS (SELECT 1 FROM [试卷目录] "
                               "WHERE %1 AND %2)")
                    .arg(group(n), spelt(n)),
                {addIfNew(n), showFirst(n, {})}),
        // With its last row the group goes; else another row may come first.
        // Nothing changes while the group's first row is spelt as the row
        // gone: either it was first and one spelt alike follows, or the first
        // row stays.
        trigger("试卷目录_删",
                QStringLiteral("AFTER DELETE ON [试卷] WHEN (SELECT %1 FROM [试卷] WHERE %2 "
                               "ORDER BY rowid LIMIT 1) IS NOT 1")
                    .arg(spelt(o), group(o)),
                {dropIfEmpty(o), showFirst(o, {})}),
        // A row moved to another group, spelt anew or renumbered: both groups
        // as after a deletion and an insertion.
        trigger("试卷目录_改",
                QStringLiteral("AFTER UPDATE ON [试卷] WHEN old.[试卷名称] IS NOT new.[试卷名称] "
                               "COLLATE BINARY OR old.[类型] IS NOT new.[类型] COLLATE BINARY "
                               "OR old.rowid IS NOT new.rowid"),
                {dropIfEmpty(o), addIfNew(n), showFirst(o, {}), showFirst(n, {})}),
    };
}

} // namespace

bool FileKeepsPaperCatalogue(const QSqlDatabase& db) {
    if (IsServer(db)) return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='试卷目录' OR "
            "type='trigger' AND tbl_name='试卷' AND name IN ('试卷目录_增', '试卷目录_删', "
            "'试卷目录_改')")))
        ThrowSqlError(q.lastError());
    return q.next() && q.value(0).toInt() == 4;
}

QStringList UpgradeSchema(QSqlDatabase& db) {
    QSqlQuery q(db);
    const auto run = [&](const QString& sql) {
        if (!q.exec(sql)) ThrowSqlError(q.lastError());
    };
    run(QStringLiteral("BEGIN IMMEDIATE"));
    QStringList done;
    try {
        // What the file holds: name -> its statement.
        QHash<QString, QString> present;
        run(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL"));
        while (q.next()) present.insert(q.value(0).toString(), q.value(1).toString());
        if (!present.contains(QStringLiteral("试卷")))
            throw DbError(QStringLiteral("该文件不是本系统的数据库"));
        static const QRegularExpression head(QStringLiteral(
            R"(^CREATE (TABLE|INDEX|VIEW|TRIGGER) \[([^\]]+)\](?: ON \[([^\]]+)\])?)"));
        // Tables whose indexes are being made: of two equally good indexes
        // SQLite takes the one made last, so the later ones of such a table
        // are made again after it, as in a new file.
        QSet<QString> remade;
        for (const char* text : kTables) {
            const QString statement = QString::fromUtf8(text);
            const QRegularExpressionMatch m = head.match(statement);
            const QString kind = m.captured(1), name = m.captured(2), table = m.captured(3);
            const auto it = present.constFind(name);
            if (kind == QLatin1String("TABLE")) {
                if (it != present.cend()) continue;
                run(statement);
                done << QStringLiteral("新增表 ") + name;
            } else if (kind == QLatin1String("INDEX")) {
                if (it == present.cend()) {
                    run(statement);
                    remade.insert(table);
                    done << QStringLiteral("新增索引 ") + name;
                } else if (remade.contains(table)) {
                    run(QStringLiteral("DROP INDEX [%1]").arg(name));
                    run(statement);
                    done << QStringLiteral("重建索引 ") + name;
                }
            } else if (it == present.cend() || *it != statement) {
                // Saved queries of an earlier version: the same rows, slower.
                if (it != present.cend()) run(QStringLiteral("DROP VIEW [%1]").arg(name));
                run(statement);
                done << (it == present.cend() ? QStringLiteral("新增查询 ")
                                              : QStringLiteral("更新查询 ")) + name;
            }
        }
        // Made anew when missing or kept by other triggers than a new file's.
        const QStringList catalogue = PaperCatalogueStatements();
        bool current = present.contains(QStringLiteral("试卷目录"));
        QStringList triggers;
        for (const QString& statement : catalogue) {
            const QRegularExpressionMatch m = head.match(statement);
            if (m.captured(1) != QLatin1String("TRIGGER")) continue;
            triggers << m.captured(2);
            if (present.value(m.captured(2)) != statement) current = false;
        }
        if (!current) {
            // Whatever is left of one goes first.
            for (const QString& trigger : std::as_const(triggers))
                run(QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(trigger));
            run(QStringLiteral("DROP TABLE IF EXISTS [试卷目录]"));
            for (const QString& statement : catalogue) run(statement);
            // The grouping's own rows: each group's first row through the index.
            run(QStringLiteral("INSERT INTO [试卷目录] ([试卷名称], [类型]) SELECT [试卷名称], [类型] "
                               "FROM [试卷] INDEXED BY [试卷_名称类型] GROUP BY [试卷名称], [类型]"));
            done << (present.contains(QStringLiteral("试卷目录")) ? QStringLiteral("重建试卷目录 (%1 组)")
                                                                 : QStringLiteral("新增试卷目录 (%1 组)"))
                        .arg(q.numRowsAffected());
        }
        run(QStringLiteral("COMMIT"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return done;
}

void CreateSchema(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) ThrowSqlError(q.lastError());
    QStringList statements;
    for (const char* statement : kTables) statements << QString::fromUtf8(statement);
    statements << PaperCatalogueStatements();
    for (const QString& statement : std::as_const(statements)) {
        if (!q.exec(statement)) {
            const QSqlError e = q.lastError();
            q.exec(QStringLiteral("ROLLBACK"));
            ThrowSqlError(e);
        }
    }
    if (!q.exec(QStringLiteral("COMMIT"))) ThrowSqlError(q.lastError());
}

} // namespace qorvel
