#include "data/schema.h"

#include "data/catalogue.h"
#include "data/currentdb.h"
#include "data/pq.h"
#include "data/query.h"
#include "data/roles.h"
#include "data/sqlutil.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace qorvel {

bool IsKindName(const QString& kind) {
    return KindNames().contains(kind, Qt::CaseSensitive);
}

namespace sql {

const Statement TableCount{"schema.tableCount",
                           u"Select count(*) From sqlite_master Where type='table' And name=?",
                           u"SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = $1 "
                           u"AND schemaname = ANY (current_schemas(false))"};

// The rows that break a people key: the first spelling of each folded value
// held more than once, how often, and the rows' numbers in stored order.
const Statement ExamNumberDuplicates{
    "schema.examNumberDuplicates",
    u"SELECT s.考号, d.n, d.numbers FROM (SELECT min(学生编号) AS first, count(*) AS n, "
    u"group_concat(学生编号, ', ') AS numbers FROM (SELECT 考号, 学生编号 FROM 学生 "
    u"WHERE 考号 IS NOT NULL ORDER BY 学生编号) GROUP BY 考号 HAVING count(*) > 1) AS d "
    u"JOIN 学生 AS s ON s.学生编号 = d.first ORDER BY s.考号",
    u"SELECT (array_agg(\"考号\" ORDER BY \"学生编号\"))[1], count(*), "
    u"string_agg(\"学生编号\"::text, ', ' ORDER BY \"学生编号\") FROM \"学生\" "
    u"WHERE \"考号\" IS NOT NULL GROUP BY lower(\"考号\" COLLATE \"C\") HAVING count(*) > 1 "
    u"ORDER BY lower(\"考号\" COLLATE \"C\")"};
const Statement TeacherNameDuplicates{
    "schema.teacherNameDuplicates",
    u"SELECT s.教师名称, d.n, d.numbers FROM (SELECT min(教师编号) AS first, count(*) AS n, "
    u"group_concat(教师编号, ', ') AS numbers FROM (SELECT 教师名称, 教师编号 FROM 教师 "
    u"WHERE 教师名称 IS NOT NULL ORDER BY 教师编号) GROUP BY 教师名称 HAVING count(*) > 1) AS d "
    u"JOIN 教师 AS s ON s.教师编号 = d.first ORDER BY s.教师名称",
    u"SELECT (array_agg(\"教师名称\" ORDER BY \"教师编号\"))[1], count(*), "
    u"string_agg(\"教师编号\"::text, ', ' ORDER BY \"教师编号\") FROM \"教师\" "
    u"WHERE \"教师名称\" IS NOT NULL GROUP BY lower(\"教师名称\" COLLATE \"C\") HAVING count(*) > "
    u"1 "
    u"ORDER BY lower(\"教师名称\" COLLATE \"C\")"};
const Statement UserNameDuplicates{
    "schema.userNameDuplicates",
    u"SELECT s.UserName, d.n, d.numbers FROM (SELECT min(rowid) AS first, count(*) AS n, "
    u"group_concat(rowid, ', ') AS numbers FROM (SELECT UserName, rowid FROM tblUser "
    u"WHERE UserName IS NOT NULL ORDER BY rowid) GROUP BY UserName HAVING count(*) > 1) AS d "
    u"JOIN tblUser AS s ON s.rowid = d.first ORDER BY s.UserName",
    u"SELECT (array_agg(\"UserName\" ORDER BY rowid))[1], count(*), "
    u"string_agg(rowid::text, ', ' ORDER BY rowid) FROM \"tblUser\" "
    u"WHERE \"UserName\" IS NOT NULL GROUP BY lower(\"UserName\" COLLATE \"C\") HAVING count(*) > "
    u"1 "
    u"ORDER BY lower(\"UserName\" COLLATE \"C\")"};

} // namespace sql

const Statement& sql::CountRowsOf(const QString& table) {
    // Made once from the definition; the texts live as long as the program.
    static const QHash<QString, Statement> counts = [] {
        QHash<QString, Statement> h;
        static QList<QString> texts;
        static QList<QByteArray> names;
        for (const schema::Table& t : schema::Tables()) {
            texts << QStringLiteral("Select Count(*) From [%1]").arg(t.name)
                  << QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t.name);
            names << QStringLiteral("schema.countRows.%1").arg(t.name).toUtf8();
        }
        qsizetype i = 0;
        for (const schema::Table& t : schema::Tables()) {
            h.insert(t.name.toLower(),
                     Statement{names.at(i).constData(), texts.at(2 * i), texts.at(2 * i + 1)});
            ++i;
        }
        return h;
    }();
    const auto it = counts.constFind(table.toLower());
    if (it == counts.constEnd()) throw DbError(QStringLiteral("数据库错误: 没有这个表: ") + table);
    return *it;
}

bool TableExists(const QString& table) {
    auto rs = CurrentDb().OpenRecordset(sql::TableCount, {table}, adOpenKeyset, adLockReadOnly);
    return !rs->Eof() && rs->Fields(0).toInt() > 0;
}

namespace schema {

const Column* Table::column(const QString& wanted) const {
    for (const Column& c : columns)
        if (c.name.compare(wanted, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

QString Table::autoNumber() const {
    for (const Column& c : columns)
        if (c.type == Type::AutoNumber) return c.name;
    return {};
}

namespace {

Table T(const char* name, std::initializer_list<std::pair<const char*, Type>> cols,
        QStringList key = {}) {
    Table t;
    t.name = QString::fromUtf8(name);
    for (const auto& [n, type] : cols)
        t.columns.append(Column{QString::fromUtf8(n), type});
    t.key = std::move(key);
    return t;
}

constexpr Type A = Type::AutoNumber;
constexpr Type X = Type::Text;
constexpr Type N = Type::Integer;

} // namespace

const QList<Table>& Tables() {
    static const QList<Table> all{
        T("选择题", {{"ID", A},
                     {"题目", X},
                     {"答案", X},
                     {"A", X},
                     {"B", X},
                     {"C", X},
                     {"D", X},
                     {"难易度", X},
                     {"类型", X}}),
        T("填空题", {{"ID", A},
                     {"题目", X},
                     {"实际应填空数", X},
                     {"K1", X},
                     {"K2", X},
                     {"K3", X},
                     {"K4", X},
                     {"K5", X},
                     {"难易度", X},
                     {"类型", X}}),
        T("设计题", {{"ID", A},
                     {"题目", X},
                     {"答案", X},
                     {"答案文档名", X},
                     {"题目文档名", X},
                     {"难易度", X},
                     {"类型", X}}),
        T("简答题", {{"ID", A}, {"题目", X}, {"答案", X}, {"难易度", X}, {"类型", X}}),
        T("计算题",
          {{"ID", A}, {"题目", X}, {"答案", X}, {"公式文档名", X}, {"难易度", X}, {"类型", X}}),
        T("类型", {{"ID", A}, {"类型名称", X}}),
        T("学校", {{"编号", A}, {"名称", X}}),
        T("班级", {{"编号", A}, {"名称", X}}),
        T("教师", {{"教师编号", A},
                   {"教师口令", X},
                   {"教师名称", X},
                   {"教师年龄", X},
                   {"学校", X},
                   {"班级", X}}),
        T("学生", {{"班级", X},
                   {"考号", X},
                   {"名称", X},
                   {"年龄", X},
                   {"学生编号", A},
                   {"学校", X},
                   {"类型", X}}),
        T("tblUser", {{"userID", N}, {"UserName", X}, {"Password", X}, {"UserLevel", N}}),
        T("试卷",
          {{"试卷名称", X}, {"题目类型", X}, {"题目编号", N}, {"题目分值", N}, {"类型", X}}),
        T("试卷Log",
          {{"试卷名称", X},
           {"题目类型", X},
           {"题目编号", N},
           {"题目分值", N},
           {"类型", X},
           {"学生ID", X},
           {"答案", X},
           {"得分", X}},
          {"试卷名称", "学生ID", "题目类型", "题目编号"}),
        T("考试计时", {{"试卷名称", X}, {"学生ID", X}, {"开始时间", N}}, {"试卷名称", "学生ID"}),
        [] {
            Table q = T("qryExam", {{"试卷名称", X}, {"题目类型", X}});
            q.savedQuery = true;
            return q;
        }(),
        [] {
            Table q = T("qryStudentExamLog", {{"试卷名称", X}, {"学生ID", X}});
            q.savedQuery = true;
            return q;
        }(),
    };
    return all;
}

const Table* FindTable(const QString& name) {
    static const QHash<QString, const Table*> byName = [] {
        QHash<QString, const Table*> h;
        for (const Table& t : Tables())
            h.insert(t.name.toLower(), &t);
        return h;
    }();
    return byName.value(name.toLower(), nullptr);
}

const QList<PeopleKey>& PeopleKeys() {
    static const QList<PeopleKey> keys{
        {QStringLiteral("学生_考号"), QStringLiteral("学生"), QStringLiteral("考号")},
        {QStringLiteral("教师_教师名称"), QStringLiteral("教师"), QStringLiteral("教师名称")},
        {QStringLiteral("tblUser_UserName"), QStringLiteral("tblUser"), QStringLiteral("UserName")},
    };
    return keys;
}

namespace {

const Statement& DuplicatesOf(const PeopleKey& key) {
    if (key.table == QStringLiteral("学生")) return sql::ExamNumberDuplicates;
    if (key.table == QStringLiteral("教师")) return sql::TeacherNameDuplicates;
    return sql::UserNameDuplicates;
}

// --- the definition as statements -------------------------------------------

// One thing a new database holds, in creation order. Tables and indexes are
// made from the definition for both engines; everything else is written for
// each engine that holds it: a saved query as a view on each, the file's
// catalogue of papers (its table and triggers), and what only the server
// has (a function and its triggers; functions and grants of its roles go
// there too). A new version's step in UpgradeFile/UpgradeServer makes what a
// database of the version before lacks.
struct Item {
    enum Kind { TableItem, IndexItem, ViewItem, CatalogueItem, ServerOnly } kind;
    QString name;
    const Table* table = nullptr; // a table's definition
    QString on;                   // an index's table
    QStringList columns;          // an index's columns
    bool peopleKey = false;       // unique from version 2, when the rows allow
    QString file, server;         // written statements (views, ...)
};

QString Br(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString Dq(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The server compares a text as its ASCII letters folded, in byte order.
QString Folded(const QString& column) {
    return QStringLiteral("lower(%1 COLLATE \"C\")").arg(Dq(column));
}

QString FileTable(const Table& t) {
    // Text compares ignoring letter case; numbers handed out by
    // AUTOINCREMENT are never given again, even after the highest row is
    // deleted.
    QStringList defs;
    for (const Column& c : t.columns) {
        switch (c.type) {
        case Type::AutoNumber:
            defs << Br(c.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
            break;
        case Type::Integer:
            defs << Br(c.name) + QStringLiteral(" INTEGER");
            break;
        case Type::Text:
            defs << Br(c.name) + QStringLiteral(" TEXT COLLATE NOCASE");
            break;
        }
    }
    if (!t.key.isEmpty()) {
        QStringList key;
        for (const QString& c : t.key)
            key << Br(c);
        defs << QStringLiteral("UNIQUE (") + key.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return QStringLiteral("CREATE TABLE ") + Br(t.name) + QStringLiteral(" ( ") +
           defs.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QStringList ServerTable(const Table& t) {
    QStringList defs;
    for (const Column& c : t.columns) {
        switch (c.type) {
        case Type::AutoNumber:
            defs << Dq(c.name) +
                        QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
            break;
        case Type::Integer:
            defs << Dq(c.name) + QStringLiteral(" bigint");
            break;
        case Type::Text:
            defs << Dq(c.name) + QStringLiteral(" text COLLATE \"C\"");
            break;
        }
    }
    // The stored order: what rowid is in the file.
    defs << QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY UNIQUE");
    QStringList out{QStringLiteral("CREATE TABLE ") + Dq(t.name) + QStringLiteral(" (") +
                    defs.join(QStringLiteral(", ")) + QLatin1Char(')')};
    const QString autoCol = t.autoNumber();
    if (!autoCol.isEmpty())
        out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW "
                              "EXECUTE FUNCTION qorvel_keep_counter('%3')")
                   .arg(Dq(t.name + QStringLiteral("_counter")), Dq(t.name), autoCol);
    if (!t.key.isEmpty()) {
        QStringList key;
        for (const QString& c : t.key)
            key << (t.column(c)->type == Type::Text ? Folded(c) : Dq(c));
        out << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                   .arg(Dq(t.name + QStringLiteral("_key")), Dq(t.name),
                        key.join(QStringLiteral(", ")));
    }
    return out;
}

QString FileIndex(const Item& i, bool unique) {
    QStringList cols;
    for (const QString& c : i.columns)
        cols << Br(c);
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), Br(i.name), Br(i.on),
             cols.join(QStringLiteral(", ")));
}

// Nulls first, as the file sorts them: a list ordered so reads the index.
QString ServerIndex(const Item& i, bool unique) {
    const Table* t = FindTable(i.on);
    QStringList cols;
    for (const QString& c : i.columns)
        cols << (t->column(c)->type == Type::Text ? Folded(c) : Dq(c)) +
                    QStringLiteral(" NULLS FIRST");
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), Dq(i.name), Dq(i.on),
             cols.join(QStringLiteral(", ")));
}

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

const QList<Item>& Items() {
    static const QList<Item> items = [] {
        QList<Item> list;
        // An auto-number given explicitly (a copied row) moves the counter on,
        // so numbers handed out later never meet it: as AUTOINCREMENT does.
        list << Item{
            Item::ServerOnly,
            QStringLiteral("qorvel_keep_counter"),
            nullptr,
            {},
            {},
            false,
            {},
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION qorvel_keep_counter() RETURNS trigger "
                "LANGUAGE plpgsql AS $f$ DECLARE s regclass := "
                "pg_get_serial_sequence(format('%I.%I', TG_TABLE_SCHEMA, TG_TABLE_NAME), "
                "TG_ARGV[0])::regclass; v bigint := (to_jsonb(NEW) ->> TG_ARGV[0])::bigint; "
                "BEGIN IF v > coalesce(pg_sequence_last_value(s), 0) THEN PERFORM setval(s, v); "
                "END IF; RETURN NULL; END $f$")};
        for (const Table& t : Tables()) {
            if (t.savedQuery || t.name == QStringLiteral("考试计时")) continue;
            list << Item{Item::TableItem, t.name, &t, {}, {}, false, {}, {}};
        }
        const auto index = [&](const char* name, const char* on, QStringList columns,
                               bool key = false) {
            list << Item{Item::IndexItem,
                         QString::fromUtf8(name),
                         nullptr,
                         QString::fromUtf8(on),
                         std::move(columns),
                         key,
                         {},
                         {}};
        };
        // Indexes for the look-ups. Each look-up compares every column of its
        // index with "=" and orders by rowid, which an index gives for free
        // (equal keys stay in stored order).
        // The main paper list groups by name and category straight from this one.
        index("试卷_名称类型", "试卷", {"试卷名称", "类型"});
        // A paper's rows by name, in stored order.
        index("试卷_名称", "试卷", {"试卷名称"});
        // A paper's rows of one kind, and where each kind first appears in it.
        index("试卷_题目类型名称", "试卷", {"题目类型", "试卷名称"});
        // Where each student first appears among a paper's answer records.
        index("试卷Log_学生名称", "试卷Log", {"学生ID", "试卷名称"});
        // Sign-in names: one person each, letter case ignored.
        index("学生_考号", "学生", {"考号"}, true);
        index("教师_教师名称", "教师", {"教师名称"}, true);
        index("tblUser_UserName", "tblUser", {"UserName"}, true);
        // The manual composition list by category and difficulty (a list by
        // difficulty alone cannot use these and keeps the stored order).
        for (const char* kind : {"选择题", "填空题", "设计题", "简答题", "计算题"})
            list << Item{Item::IndexItem,
                         QString::fromUtf8(kind) + QStringLiteral("_类型难易度"),
                         nullptr,
                         QString::fromUtf8(kind),
                         {QStringLiteral("类型"), QStringLiteral("难易度")},
                         false,
                         {},
                         {}};
        // One start per student and paper: the first desktop to record it wins.
        list << Item{Item::TableItem,
                     QStringLiteral("考试计时"),
                     FindTable(QStringLiteral("考试计时")),
                     {},
                     {},
                     false,
                     {},
                     {}};

        // The kinds of a paper in the order they first appear in it, which is
        // the order of the kind lists of the exam and grading windows: each
        // kind's first row. The file's is written without GROUP BY so that
        // the condition on the paper name reaches the table and the grouping
        // does not cover every paper. The server's groups by the folded
        // texts, shows the group's first row and carries its folded name and
        // its first rowid, so that a condition on the name reaches the table
        // and the rows can be read in that order.
        list << Item{
            Item::ViewItem,
            QStringLiteral("qryExam"),
            nullptr,
            {},
            {},
            false,
            QStringLiteral("CREATE VIEW [qryExam] AS"
                           " SELECT [试卷名称], [题目类型] FROM [试卷] AS p"
                           " WHERE rowid = (SELECT min(rowid) FROM [试卷]"
                           "  WHERE [题目类型] IS p.[题目类型] AND [试卷名称] IS p.[试卷名称])"
                           " ORDER BY rowid"),
            QStringLiteral("CREATE VIEW \"qryExam\" AS SELECT"
                           " (array_agg(\"试卷名称\" ORDER BY rowid))[1] AS \"试卷名称\","
                           " (array_agg(\"题目类型\" ORDER BY rowid))[1] AS \"题目类型\","
                           " lower(\"试卷名称\" COLLATE \"C\") AS \"试卷名称键\","
                           " min(rowid) AS rowid FROM \"试卷\""
                           " GROUP BY lower(\"试卷名称\" COLLATE \"C\"),"
                           " lower(\"题目类型\" COLLATE \"C\")")};
        list << Item{Item::ViewItem,
                     QStringLiteral("qryStudentExamLog"),
                     nullptr,
                     {},
                     {},
                     false,
                     QStringLiteral("CREATE VIEW [qryStudentExamLog] AS"
                                    " SELECT [试卷名称], [学生ID] FROM [试卷Log] AS p"
                                    " WHERE rowid = (SELECT min(rowid) FROM [试卷Log]"
                                    "  WHERE [学生ID] IS p.[学生ID] AND [试卷名称] IS p.[试卷名称])"
                                    " ORDER BY rowid"),
                     QStringLiteral("CREATE VIEW \"qryStudentExamLog\" AS SELECT"
                                    " (array_agg(\"试卷名称\" ORDER BY rowid))[1] AS \"试卷名称\","
                                    " (array_agg(\"学生ID\" ORDER BY rowid))[1] AS \"学生ID\","
                                    " lower(\"试卷名称\" COLLATE \"C\") AS \"试卷名称键\","
                                    " min(rowid) AS rowid FROM \"试卷Log\""
                                    " GROUP BY lower(\"试卷名称\" COLLATE \"C\"),"
                                    " lower(\"学生ID\" COLLATE \"C\")")};
        for (const QString& s : PaperCatalogueStatements())
            list << Item{Item::CatalogueItem, {}, nullptr, {}, {}, false, s, {}};
        for (const QString& s : ExamRoomStatements())
            list << Item{Item::ServerOnly, {}, nullptr, {}, {}, false, {}, s};
        return list;
    }();
    return items;
}

// The file's statement of an item as version `version` makes it.
QString FileItemStatement(const Item& i, int version) {
    switch (i.kind) {
    case Item::TableItem:
        return FileTable(*i.table);
    case Item::IndexItem:
        return FileIndex(i, i.peopleKey && version >= 2);
    default:
        return i.file;
    }
}

QString Quoted(const QString& value) {
    return QStringLiteral("「") + value + QStringLiteral("」");
}

// What breaks a people key, one line; empty when nothing does.
QString Breakers(const QSqlDatabase& db, const PeopleKey& key) {
    Query q = Query::kept(db, DuplicatesOf(key));
    q.exec();
    QStringList held;
    while (q.next())
        held << QStringLiteral("%1%2有 %3 行 (%4 %5)")
                    .arg(key.column, Quoted(q.value(0).toString()), q.value(1).toString(),
                         key.table == QLatin1String("tblUser") ? QStringLiteral("rowid")
                                                               : FindTable(key.table)->autoNumber(),
                         q.value(2).toString());
    q.finish();
    if (held.isEmpty()) return {};
    return QStringLiteral("唯一键 %1 (%2.%3) 没有建立,这些行重复(请改名或删除后再次 --upgrade): ")
               .arg(key.index, key.table, key.column) +
           held.join(QStringLiteral("; "));
}

void Run(QSqlQuery& q, const QString& statement) {
    if (!q.exec(statement)) ThrowSqlError(q.lastError());
}

// --- the file --------------------------------------------------------------

QHash<QString, QString> FileObjects(QSqlQuery& q) {
    QHash<QString, QString> present;
    Run(q, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL"));
    while (q.next())
        present.insert(q.value(0).toString(), q.value(1).toString());
    return present;
}

// Version 1: what a file made before versions lacks of the last such
// layout: tables, indexes, saved queries and the paper catalogue.
void FileStep1(QSqlQuery& q, QStringList& done) {
    const QHash<QString, QString> present = FileObjects(q);
    // Tables whose indexes are being made: of two equally good indexes
    // SQLite takes the one made last, so the later ones of such a table are
    // made again after it, as in a new file.
    QSet<QString> remade;
    for (const Item& i : Items()) {
        const QString statement = FileItemStatement(i, 1);
        const auto it = present.constFind(i.name);
        if (i.kind == Item::TableItem) {
            if (it != present.cend()) continue;
            Run(q, statement);
            done << QStringLiteral("新增表 ") + i.name;
        } else if (i.kind == Item::IndexItem) {
            if (it == present.cend()) {
                Run(q, statement);
                remade.insert(i.on);
                done << QStringLiteral("新增索引 ") + i.name;
            } else if (remade.contains(i.on)) {
                Run(q, QStringLiteral("DROP INDEX [%1]").arg(i.name));
                Run(q, statement);
                done << QStringLiteral("重建索引 ") + i.name;
            }
        } else if (i.kind == Item::ViewItem && (it == present.cend() || *it != statement)) {
            // Saved queries of an earlier version: the same rows, slower.
            if (it != present.cend()) Run(q, QStringLiteral("DROP VIEW [%1]").arg(i.name));
            Run(q, statement);
            done << (it == present.cend() ? QStringLiteral("新增查询 ")
                                          : QStringLiteral("更新查询 ")) +
                        i.name;
        }
    }
    // Made anew when missing or kept by other triggers than a new file's.
    const QStringList catalogue = PaperCatalogueStatements();
    bool current = present.contains(QStringLiteral("试卷目录"));
    const QStringList triggers{QStringLiteral("试卷目录_增"), QStringLiteral("试卷目录_删"),
                               QStringLiteral("试卷目录_改")};
    for (const QString& statement : catalogue)
        for (const QString& trigger : triggers)
            if (statement.startsWith(QStringLiteral("CREATE TRIGGER [%1]").arg(trigger)) &&
                present.value(trigger) != statement)
                current = false;
    if (!current) {
        // Whatever is left of one goes first.
        for (const QString& trigger : triggers)
            Run(q, QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(trigger));
        Run(q, QStringLiteral("DROP TABLE IF EXISTS [试卷目录]"));
        for (const QString& statement : catalogue)
            Run(q, statement);
        // The grouping's own rows: each group's first row through the index.
        Run(q,
            QStringLiteral("INSERT INTO [试卷目录] ([试卷名称], [类型]) SELECT [试卷名称], [类型] "
                           "FROM [试卷] INDEXED BY [试卷_名称类型] GROUP BY [试卷名称], [类型]"));
        done << (present.contains(QStringLiteral("试卷目录"))
                     ? QStringLiteral("重建试卷目录 (%1 组)")
                     : QStringLiteral("新增试卷目录 (%1 组)"))
                    .arg(q.numRowsAffected());
    }
}

// Version 2 on the file: the people keys, where the rows allow them. Run
// again by every upgrade while one is missing.
void FileKeys(QSqlQuery& q, const QSqlDatabase& db, QStringList& done, QStringList& unmade) {
    const QHash<QString, QString> present = FileObjects(q);
    for (const Item& i : Items()) {
        if (!i.peopleKey) continue;
        const QString unique = FileIndex(i, true);
        if (present.value(i.name) == unique) continue;
        const PeopleKey* key = nullptr;
        for (const PeopleKey& k : PeopleKeys())
            if (k.index == i.name) key = &k;
        const QString breakers = Breakers(db, *key);
        if (breakers.isEmpty()) {
            Run(q, QStringLiteral("DROP INDEX IF EXISTS [%1]").arg(i.name));
            Run(q, unique);
            done << QStringLiteral("新增唯一键 %1 (%2.%3)").arg(i.name, key->table, key->column);
            continue;
        }
        if (!present.contains(i.name)) Run(q, FileIndex(i, false));
        unmade << breakers;
    }
}

bool FileKeysComplete(QSqlQuery& q) {
    const QHash<QString, QString> present = FileObjects(q);
    for (const Item& i : Items())
        if (i.peopleKey && present.value(i.name) != FileIndex(i, true)) return false;
    return true;
}

QStringList UpgradeFile(QSqlDatabase& db, QStringList& unmade) {
    QSqlQuery q(db);
    Run(q, QStringLiteral("BEGIN IMMEDIATE"));
    QStringList done;
    try {
        if (!FileObjects(q).contains(QStringLiteral("试卷")))
            throw DbError(QStringLiteral("该文件不是本系统的数据库"));
        const int version = StoredVersion(db);
        if (version > kVersion)
            throw DbError(
                QStringLiteral("数据库的版本 (%1) 比本程序的 (%2) 新,请使用新版本的 qorvel-newdb")
                    .arg(version)
                    .arg(kVersion));
        if (version < 1) FileStep1(q, done);
        if (version < 2 || !FileKeysComplete(q)) FileKeys(q, db, done, unmade);
        if (version < kVersion) {
            Run(q, QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
            done << QStringLiteral("数据库版本 %1 → %2").arg(version).arg(kVersion);
        }
        Run(q, QStringLiteral("COMMIT"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return done;
}

// --- the server --------------------------------------------------------------

bool ServerIndexUnique(const QSqlDatabase& db, const QString& index) {
    Query q(db, QStringLiteral("SELECT indisunique FROM pg_catalog.pg_index WHERE indexrelid = "
                               "to_regclass($1)"));
    q.exec({Dq(index)});
    const bool unique = q.next() && q.value(0).toBool();
    q.finish();
    return unique;
}

// Version 2 on the server: texts compared as the file compares them. The
// columns take the byte order of "C" instead of the case-blind collation of
// version 1 (which also took full-width forms and accents for equal), and
// every key, index and saved query is made on the folded texts. A key that
// held under the old collation holds under the new one.
void ServerStep2(QSqlQuery& q, const QSqlDatabase& db, QStringList& done) {
    Run(q, QStringLiteral("DROP VIEW IF EXISTS \"qryExam\", \"qryStudentExamLog\""));
    for (const Table& t : Tables()) {
        if (t.savedQuery) continue;
        // The old keys on the plain columns (not the order column's).
        QStringList constraints;
        Query named(
            db, QStringLiteral("SELECT conname FROM pg_catalog.pg_constraint WHERE conrelid = "
                               "to_regclass($1) AND contype = 'u' AND "
                               "pg_get_constraintdef(oid) <> 'UNIQUE (rowid)' ORDER BY conname"));
        named.exec({Dq(t.name)});
        while (named.next())
            constraints << named.value(0).toString();
        named.finish();
        for (const QString& c : std::as_const(constraints))
            Run(q, QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(Dq(t.name), Dq(c)));
    }
    for (const Item& i : Items())
        if (i.kind == Item::IndexItem)
            Run(q, QStringLiteral("DROP INDEX IF EXISTS %1").arg(Dq(i.name)));
    for (const Table& t : Tables()) {
        if (t.savedQuery) continue;
        QStringList alter;
        for (const Column& c : t.columns)
            if (c.type == Type::Text)
                alter << QStringLiteral("ALTER COLUMN %1 TYPE text COLLATE \"C\"").arg(Dq(c.name));
        Run(q,
            QStringLiteral("ALTER TABLE %1 ").arg(Dq(t.name)) + alter.join(QStringLiteral(", ")));
        if (!t.key.isEmpty()) {
            const QStringList made = ServerTable(t);
            Run(q, made.last());
        }
    }
    done << QStringLiteral(
        "文本只忽略 ASCII 字母的大小写来比较 (排序规则 \"C\"),键建在这样比较的文本上");
    for (const Item& i : Items()) {
        if (i.kind != Item::IndexItem || i.peopleKey) continue;
        Run(q, ServerIndex(i, false));
        done << QStringLiteral("重建索引 ") + i.name;
    }
    for (const Item& i : Items()) {
        if (i.kind != Item::ViewItem) continue;
        Run(q, i.server);
        done << QStringLiteral("更新查询 ") + i.name;
    }
    Run(q, QStringLiteral("DROP COLLATION IF EXISTS nocase"));
}

bool ServerKeysComplete(const QSqlDatabase& db) {
    for (const PeopleKey& k : PeopleKeys())
        if (!ServerIndexUnique(db, k.index)) return false;
    return true;
}

QStringList UpgradeServer(QSqlDatabase& db, QStringList& unmade) {
    QSqlQuery q(db);
    Run(q, QStringLiteral("BEGIN"));
    QStringList done;
    try {
        Run(q, QStringLiteral("SELECT to_regclass('\"试卷\"') IS NOT NULL"));
        if (!q.next() || !q.value(0).toBool())
            throw DbError(QStringLiteral("该数据库不是本系统的数据库"));
        q.finish();
        const int version = StoredVersion(db);
        if (version > kVersion)
            throw DbError(
                QStringLiteral("数据库的版本 (%1) 比本程序的 (%2) 新,请使用新版本的 qorvel-newdb")
                    .arg(version)
                    .arg(kVersion));
        // Version 1 is the only layout a server had before versions.
        if (version < 2) ServerStep2(q, db, done);
        if (version < 2 || !ServerKeysComplete(db)) done << MakeServerPeopleKeys(db, unmade);
        if (version < 3) {
            // Through libpq, as the program runs every statement of the room.
            for (const QString& s : ExamRoomStatements()) {
                if (pq::Usable(db))
                    pq::Command(db, s);
                else
                    Run(q, s);
            }
            done << QStringLiteral(
                "新增考场电脑的登陆记录和函数 (qorvel_room_*),供 --grant ROLE room 授权");
        }
        if (version < kVersion) {
            Run(q, QStringLiteral(
                       "CREATE TABLE IF NOT EXISTS qorvel_version (version integer NOT NULL)"));
            Run(q, QStringLiteral("DELETE FROM qorvel_version"));
            Run(q,
                QStringLiteral("INSERT INTO qorvel_version (version) VALUES (%1)").arg(kVersion));
            done << QStringLiteral("数据库版本 %1 → %2").arg(version).arg(kVersion);
        }
        Run(q, QStringLiteral("COMMIT"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return done;
}

} // namespace

int StoredVersion(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (IsServer(db)) {
        Run(q, QStringLiteral("SELECT to_regclass('qorvel_version') IS NOT NULL"));
        if (!q.next() || !q.value(0).toBool()) return 0;
        q.finish();
        Run(q, QStringLiteral("SELECT max(version) FROM qorvel_version"));
        return q.next() ? q.value(0).toInt() : 0;
    }
    Run(q, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

QStringList MakeServerPeopleKeys(const QSqlDatabase& db, QStringList& unmade) {
    QStringList done;
    QSqlQuery q(db);
    for (const Item& i : Items()) {
        if (!i.peopleKey) continue;
        if (ServerIndexUnique(db, i.name)) continue;
        const PeopleKey* key = nullptr;
        for (const PeopleKey& k : PeopleKeys())
            if (k.index == i.name) key = &k;
        const QString breakers = Breakers(db, *key);
        Run(q, QStringLiteral("DROP INDEX IF EXISTS %1").arg(Dq(i.name)));
        Run(q, ServerIndex(i, breakers.isEmpty()));
        if (breakers.isEmpty())
            done << QStringLiteral("新增唯一键 %1 (%2.%3)").arg(i.name, key->table, key->column);
        else
            unmade << breakers;
    }
    return done;
}

QStringList MakeFilePeopleKeys(const QSqlDatabase& db, QStringList& unmade) {
    QStringList done;
    QSqlQuery q(db);
    FileKeys(q, db, done, unmade);
    return done;
}

QStringList FileStatements(bool withPeopleKeys) {
    QStringList s;
    for (const Item& i : Items()) {
        if (i.kind == Item::ServerOnly) continue;
        s << (i.peopleKey && !withPeopleKeys ? FileIndex(i, false)
                                             : FileItemStatement(i, kVersion));
    }
    s << QStringLiteral("PRAGMA user_version = %1").arg(kVersion);
    return s;
}

QStringList ServerStatements(bool withPeopleKeys) {
    QStringList s;
    for (const Item& i : Items()) {
        switch (i.kind) {
        case Item::ServerOnly:
        case Item::ViewItem:
            s << i.server;
            break;
        case Item::TableItem:
            s << ServerTable(*i.table);
            break;
        case Item::IndexItem:
            if (withPeopleKeys || !i.peopleKey) s << ServerIndex(i, i.peopleKey);
            break;
        case Item::CatalogueItem:
            break;
        }
    }
    s << QStringLiteral("CREATE TABLE qorvel_version (version integer NOT NULL)");
    s << QStringLiteral("INSERT INTO qorvel_version (version) VALUES (%1)").arg(kVersion);
    return s;
}

} // namespace schema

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

QStringList UpgradeSchema(QSqlDatabase& db, QStringList* unmade) {
    QStringList ignored;
    QStringList& keys = unmade ? *unmade : ignored;
    return IsServer(db) ? schema::UpgradeServer(db, keys) : schema::UpgradeFile(db, keys);
}

void CreateSchema(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) ThrowSqlError(q.lastError());
    for (const QString& statement : schema::FileStatements()) {
        if (!q.exec(statement)) {
            const QSqlError e = q.lastError();
            q.exec(QStringLiteral("ROLLBACK"));
            ThrowSqlError(e);
        }
    }
    if (!q.exec(QStringLiteral("COMMIT"))) ThrowSqlError(q.lastError());
}

} // namespace qorvel
