#include "data/exchangequeries.h"

#include "data/bank.h"
#include "data/people.h"
#include "data/query.h"

namespace qorvel {

namespace sql {

// The names each reference table holds, in the order they were added.
const Statement CategoryNamesHeld{
    "exchange.categoryNames",
    u"SELECT [类型名称] FROM [类型] WHERE [类型名称] IS NOT NULL ORDER BY [ID]",
    u"SELECT \"类型名称\" FROM \"类型\" WHERE \"类型名称\" IS NOT NULL ORDER BY \"ID\""};
const Statement ClassNamesHeld{
    "exchange.classNames", u"SELECT [名称] FROM [班级] WHERE [名称] IS NOT NULL ORDER BY [编号]",
    u"SELECT \"名称\" FROM \"班级\" WHERE \"名称\" IS NOT NULL ORDER BY \"编号\""};
const Statement SchoolNamesHeld{
    "exchange.schoolNames", u"SELECT [名称] FROM [学校] WHERE [名称] IS NOT NULL ORDER BY [编号]",
    u"SELECT \"名称\" FROM \"学校\" WHERE \"名称\" IS NOT NULL ORDER BY \"编号\""};

const KindStatements QuestionTexts{{
    {"exchange.questionTexts.选择题", u"SELECT [题目] FROM [选择题] ORDER BY [ID]",
     u"SELECT \"题目\" FROM \"选择题\" ORDER BY \"ID\""},
    {"exchange.questionTexts.填空题", u"SELECT [题目] FROM [填空题] ORDER BY [ID]",
     u"SELECT \"题目\" FROM \"填空题\" ORDER BY \"ID\""},
    {"exchange.questionTexts.设计题", u"SELECT [题目] FROM [设计题] ORDER BY [ID]",
     u"SELECT \"题目\" FROM \"设计题\" ORDER BY \"ID\""},
    {"exchange.questionTexts.简答题", u"SELECT [题目] FROM [简答题] ORDER BY [ID]",
     u"SELECT \"题目\" FROM \"简答题\" ORDER BY \"ID\""},
    {"exchange.questionTexts.计算题", u"SELECT [题目] FROM [计算题] ORDER BY [ID]",
     u"SELECT \"题目\" FROM \"计算题\" ORDER BY \"ID\""},
}};

} // namespace sql

namespace exchangedb {

namespace {

Query Run(const QSqlDatabase& db, const Statement& s, const QVariantList& values) {
    Query q(db, s);
    q.exec(values);
    return q;
}

const Statement& Select(Names which) {
    switch (which) {
    case Names::Categories:
        return sql::CategoryNamesHeld;
    case Names::Classes:
        return sql::ClassNamesHeld;
    case Names::Schools:
        break;
    }
    return sql::SchoolNamesHeld;
}

const Statement& Insert(Names which) {
    switch (which) {
    case Names::Categories:
        return sql::InsertCategory;
    case Names::Classes:
        return sql::InsertClass;
    case Names::Schools:
        break;
    }
    return sql::InsertSchool;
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
    Query q = Run(db, Select(which), {});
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
    Query q = Run(db, ForKind(sql::QuestionTexts, kind), {});
    while (q.next())
        fn(q.value(0).toString());
}

QList<Student> StudentsByExamNumber(const QSqlDatabase& db, const QStringList& examNumbers) {
    // One look-up per number through the 考号 index; the first row by
    // 学生编号 answers, as the sign-in takes the first.
    QList<Student> found;
    Query q(db, sql::StudentOfExamNumber);
    for (const QString& number : examNumbers) {
        q.exec({number});
        if (q.next()) found.append({number, q.value(0).toString(), q.value(1).toString()});
        q.finish();
    }
    return found;
}

} // namespace exchangedb

} // namespace qorvel
