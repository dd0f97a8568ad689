#include "data/exchangequeries.h"

#include "data/catalogue.h"
#include "data/sqlutil.h"

#include <QHash>
#include <QSqlQuery>

namespace qorvel::exchangedb {

namespace {

struct Statement {
    const char* file;
    const char* server;
};

QSqlQuery Run(const QSqlDatabase& db, const Statement& s, const QVariantList& values) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromUtf8(IsServer(db) ? s.server : s.file)))
        ThrowSqlError(q.lastError());
    ExecBound(q, values);
    return q;
}

const Statement& Select(Names which) {
    static const Statement statements[] = {
        {"SELECT [类型名称] FROM [类型] WHERE [类型名称] IS NOT NULL ORDER BY [ID]",
         "SELECT \"类型名称\" FROM \"类型\" WHERE \"类型名称\" IS NOT NULL ORDER BY \"ID\""},
        {"SELECT [名称] FROM [班级] WHERE [名称] IS NOT NULL ORDER BY [编号]",
         "SELECT \"名称\" FROM \"班级\" WHERE \"名称\" IS NOT NULL ORDER BY \"编号\""},
        {"SELECT [名称] FROM [学校] WHERE [名称] IS NOT NULL ORDER BY [编号]",
         "SELECT \"名称\" FROM \"学校\" WHERE \"名称\" IS NOT NULL ORDER BY \"编号\""},
    };
    return statements[static_cast<int>(which)];
}

const Statement& Insert(Names which) {
    static const Statement statements[] = {
        {"INSERT INTO [类型] ([类型名称]) VALUES (?)", "INSERT INTO \"类型\" (\"类型名称\") VALUES (?)"},
        {"INSERT INTO [班级] ([名称]) VALUES (?)", "INSERT INTO \"班级\" (\"名称\") VALUES (?)"},
        {"INSERT INTO [学校] ([名称]) VALUES (?)", "INSERT INTO \"学校\" (\"名称\") VALUES (?)"},
    };
    return statements[static_cast<int>(which)];
}

} // namespace

QString NamesTable(Names which) {
    switch (which) {
    case Names::Categories:
        return QStringLiteral("类型");
    case Names::Classes:
        return QStringLiteral("班级");
    case Names::Schools:
        return QStringLiteral("学校");
    }
    return {};
}

QStringList ReadNames(const QSqlDatabase& db, Names which) {
    QStringList names;
    QSqlQuery q = Run(db, Select(which), {});
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

void AddName(const QSqlDatabase& db, Names which, const QString& name) {
    Run(db, Insert(which), {name}).finish();
}

void ForEachQuestionText(const QSqlDatabase& db, const QString& kind,
                         const std::function<void(const QString&)>& fn) {
    // The kind names a table, so it is one of five fixed statements.
    static const QHash<QString, Statement> statements{
        {QStringLiteral("选择题"), {"SELECT [题目] FROM [选择题] ORDER BY [ID]", "SELECT \"题目\" FROM \"选择题\" ORDER BY \"ID\""}},
        {QStringLiteral("填空题"), {"SELECT [题目] FROM [填空题] ORDER BY [ID]", "SELECT \"题目\" FROM \"填空题\" ORDER BY \"ID\""}},
        {QStringLiteral("设计题"), {"SELECT [题目] FROM [设计题] ORDER BY [ID]", "SELECT \"题目\" FROM \"设计题\" ORDER BY \"ID\""}},
        {QStringLiteral("简答题"), {"SELECT [题目] FROM [简答题] ORDER BY [ID]", "SELECT \"题目\" FROM \"简答题\" ORDER BY \"ID\""}},
        {QStringLiteral("计算题"), {"SELECT [题目] FROM [计算题] ORDER BY [ID]", "SELECT \"题目\" FROM \"计算题\" ORDER BY \"ID\""}},
    };
    const auto it = statements.constFind(kind);
    if (it == statements.constEnd()) throw DbError(QStringLiteral("没有这种题目类型: ") + kind);
    QSqlQuery q = Run(db, *it, {});
    while (q.next())
        fn(q.value(0).toString());
}

QList<Student> StudentsByExamNumber(const QSqlDatabase& db, const QStringList& examNumbers) {
    // One look-up per number through the 考号 index; the first row by
    // 学生编号 answers, as the sign-in takes the first.
    static const Statement one{
        "SELECT [考号], [名称], [班级] FROM [学生] WHERE [考号]=? ORDER BY [学生编号] LIMIT 1",
        "SELECT \"考号\", \"名称\", \"班级\" FROM \"学生\" WHERE \"考号\"=? ORDER BY \"学生编号\" LIMIT 1"};
    QList<Student> found;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromUtf8(IsServer(db) ? one.server : one.file)))
        ThrowSqlError(q.lastError());
    for (const QString& number : examNumbers) {
        ExecBound(q, {number});
        if (q.next())
            found.append({number, q.value(1).toString(), q.value(2).toString()});
        q.finish();
    }
    return found;
}

} // namespace qorvel::exchangedb
