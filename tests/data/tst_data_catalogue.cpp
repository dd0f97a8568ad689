// The catalogue of statements: every statement runs on a file and on the
// server over one fixture (nulls, letter case, full-width forms, accents,
// shared prefixes, names held twice) and must give the same rows in the same
// order, and leave its table the same. Needs the test server (the variant
// labelled server); the file variant checks the catalogue itself.

#include "app/services.h"
#include "data/answers.h"
#include "data/catalogue.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/pq.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "exams/answers.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// A value as both engines should show it, whatever type their drivers give.
QString Cell(const QVariant& v) {
    // The mark keeps a null apart from an empty text, which would otherwise look alike in the
    // compared lines.
    if (v.isNull()) return QStringLiteral("∅");
    // One driver may give a double where the other gives an integer or a text. Fifteen significant
    // digits in the short form drop trailing zeros, so 5.0 becomes "5" and 2.5 stays "2.5".
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// What one run of a statement gave, kept as text so that two engines can be compared by show()
// alone. A select fills rows and leaves affected at -1; a change fills affected and, if it
// succeeded, table.
struct Outcome {
    bool failed = false;
    QString error;
    QList<QStringList> rows;
    int affected = -1;
    QList<QStringList> table; // the table a change wrote, afterwards
    [[nodiscard]] QString show() const {
        // A failed run shows nothing but its error, and RunOn sets the same word for either
        // engine. Two refusals therefore look alike, which is why sameRowsOnBothEngines checks for
        // that case separately.
        if (failed) return QStringLiteral("error: ") + error;
        QStringList lines;
        if (affected >= 0) lines << QStringLiteral("changed %1").arg(affected);
        for (const QStringList& r : rows)
            lines << r.join(QLatin1Char('|'));
        if (!table.isEmpty()) lines << QStringLiteral("-- table");
        for (const QStringList& r : table)
            lines << r.join(QLatin1Char('|'));
        return lines.join(QLatin1Char('\n'));
    }
};

QList<QStringList> Read(Query& q) {
    QList<QStringList> rows;
    // Rows are kept in the order they arrive and are never sorted here, so a difference in order
    // between the engines shows as a difference.
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.columnCount(); ++i)
            row << Cell(q.value(i));
        rows << row;
    }
    return rows;
}

// The table a change names, and its rows in stored order.
QString ChangedTable(const Statement& s) {
    // Takes the first word after INSERT INTO, UPDATE or DELETE FROM, past an opening "[" if there
    // is one. A server text such as INSERT INTO "试卷" (...) gives the name with its quotes, which
    // are removed below. A select does not match and gives an empty name, which RunOn reads as
    // "nothing to roll back".
    static const QRegularExpression re(
        QStringLiteral(
            R"(^\s*(?:insert(?:\s+or\s+ignore)?\s+into|update|delete\s+from)\s+\[?([^\s\[\]()]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(s.file.isEmpty() ? s.server.toString() : s.file.toString());
    return m.hasMatch() ? m.captured(1).remove(QLatin1Char('"')) : QString();
}

QList<QStringList> TableRows(const QSqlDatabase& db, const QString& table) {
    // The schema supplies the columns, so both engines are read in the same column order. The
    // table must be one the schema knows.
    const schema::Table* t = schema::FindTable(table);
    QStringList cols;
    for (const schema::Column& c : t->columns)
        cols << (IsServer(db) ? QLatin1Char('"') + c.name + QLatin1Char('"')
                              : QLatin1Char('[') + c.name + QLatin1Char(']'));
    const QString name = IsServer(db) ? QLatin1Char('"') + t->name + QLatin1Char('"')
                                      : QLatin1Char('[') + t->name + QLatin1Char(']');
    try {
        // Ordering by rowid gives the rows as they were stored, so a change that adds rows in
        // another order on one engine is noticed.
        Query q(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                        .arg(cols.join(QLatin1Char(',')), name));
        q.exec();
        return Read(q);
    } catch (const DbError& e) {
        // A table that can't be read becomes one line of the outcome, so the comparison carries on
        // and the reason appears in its report.
        return {{QStringLiteral("unreadable: ") + e.description()}};
    }
}

// Runs the statement on db's engine as the program runs it (on the server
// through libpq, its values bound); a change is rolled back afterwards.
Outcome RunOn(const QSqlDatabase& db, const Statement& s, const QVariantList& params) {
    Outcome out;
    const QString table = ChangedTable(s);
    // Runs BEGIN or ROLLBACK. A failure is only logged, since it must not hide the outcome of the
    // statement itself.
    const auto plain = [&](const char* sql) {
        try {
            Query(db, QString::fromLatin1(sql)).exec();
        } catch (const DbError& e) {
            qInfo("%s: %s", sql, qPrintable(e.description()));
        }
    };
    // Only a change is wrapped in a transaction. Its effect is read inside it and then undone, so
    // each case starts from the same fixture and the order of the catalogue makes no difference.
    if (!table.isEmpty()) plain("BEGIN");
    try {
        Query q(db, s);
        q.exec(params);
        if (q.isSelect())
            out.rows = Read(q);
        else
            out.affected = q.numRowsAffected();
    } catch (const DbError& e) {
        // The outcome carries one fixed word, because the engines' own texts would differ even
        // when both rightly refuse. The real text goes to the log.
        out.failed = true;
        // The engines word their errors each their own way.
        out.error = QStringLiteral("refused");
        qInfo("%s on %s: %s", s.name, IsServer(db) ? "server" : "file",
              qPrintable(e.description()));
    }
    if (!table.isEmpty()) {
        // After an error PostgreSQL accepts nothing more in the transaction until it is rolled
        // back, so the table is read only when the statement succeeded. The rollback follows in
        // either case.
        if (!out.failed) out.table = TableRows(db, table);
        plain("ROLLBACK");
    }
    return out;
}

int Values(const Statement& s) {
    // The file's text is preferred, where each "?" stands for one value. The server's is counted
    // only when there is no file text.
    return int(s.file.isEmpty() ? s.server.count(QLatin1Char('$'))
                                : s.file.count(QLatin1Char('?')));
}

// The kind a statement of a per-kind set is for ("bank.question.选择题").
QString KindOf(const Statement& s) {
    const QString name = QString::fromUtf8(s.name);
    return name.section(QLatin1Char('.'), -1);
}

// The values each statement runs with, by name or by the start of its name;
// "<kind>" is the kind of a per-kind statement, and a case of "<row>" gives a
// text for every value.
const QHash<QString, QList<QVariantList>>& Cases() {
    // The list holds one entry for each run and the entry holds the values in the order of the
    // marks, so {{}} is one run without values. A key ending in "." serves a whole per-kind set.
    // Many values differ from the fixture just in letter case, in full-width forms or in accents,
    // and some match nothing (99, 无此卷), to show that both engines draw the line in the same place.
    const QVariant null;
    const QString kind = QStringLiteral("<kind>");
    static const QHash<QString, QList<QVariantList>> cases{
        {"bank.question.", {{1}, {2}, {3}, {4}, {99}}},
        {"bank.highestQuestionId.", {{}}},
        {"bank.lowestQuestionId.", {{}}},
        {"bank.questionsUpTo.", {{2}, {100}}},
        {"bank.questionIds.", {{}}},
        {"bank.questionExists.", {{1}, {4}, {99}}},
        {"bank.questionsOfDifficulty.", {{"容易"}, {"EASY"}, {"一般"}, {null}}},
        {"bank.questionsOfDifficultyAndCategory.",
         {{"容易", "Abc"}, {"easy", "ABC"}, {"一般", "ＡＢＣ"}, {"容易", "é"}, {"一般", "É"}}},
        {"bank.questionTextsOfPaper.", {{"甲卷", kind}, {"ABC", kind}, {"é卷", kind}}},
        {"bank.questionForDocument.", {{1}, {5}, {99}}},
        {"bank.questionEditor.", {{}}},
        {"bank.insertQuestion.", {{"<row>"}}},
        {"bank.exportQuestions.", {{}}},
        {"bank.standardAnswer.", {{1}, {2}, {3}, {4}, {5}, {99}}},
        {"bank.categoryNames", {{}}},
        {"bank.schoolNames", {{}}},
        {"bank.classNames", {{}}},
        {"bank.categoryEditor", {{}}},
        {"bank.schoolEditor", {{}}},
        {"bank.classEditor", {{}}},
        {"bank.insertCategory", {{"ABC"}}},
        {"bank.insertSchool", {{"YI中"}}},
        {"bank.insertClass", {{"一班"}}},
        {"papers.nameUsed", {{"甲卷"}, {"abc"}, {"ＡＢＣ"}, {"卷"}, {"无此卷"}, {null}}},
        {"papers.contents", {{"Abc"}, {"卷1"}, {"é卷"}, {"É卷"}}},
        {"papers.documentRows", {{"abc"}, {"甲卷"}}},
        {"papers.rowsOfKind", {{"ABC", "选择题"}, {"甲卷", "填空题"}, {"卷10", "简答题"}}},
        {"papers.firstRowOfKind", {{"ABC", "选择题"}, {"甲卷", "填空题"}}},
        {"papers.kindPoints", {{"ABC", "选择题"}, {"甲卷", "填空题"}, {"无此卷", "选择题"}}},
        {"papers.kinds", {{"abc"}, {"甲卷"}, {"É卷"}, {"卷10"}, {"ＡＢＣ"}}},
        {"papers.insertRow", {{"新卷", "选择题", 1, 5, "全部"}}},
        {"papers.insertChosen",
         {{"ABC", "选择题", 1, 5, "全部", "ABC", "选择题", 1},
          {"ABC", "选择题", 77, 5, "全部", "ABC", "选择题", 77}}},
        {"papers.deleteQuestion", {{"abc", "选择题", 1}, {"ＡＢＣ", "选择题", 1}}},
        {"papers.delete", {{"abc"}, {"卷"}}},
        {"papers.list", {{}}},
        {"papers.studentList", {{"abc"}, {"é"}, {null}, {""}}},
        {"papers.catalogueList", {{}}},
        {"papers.catalogueStudentList", {{"abc"}, {"é"}, {null}, {""}}},
        {"papers.jumpingList", {{}}},
        {"papers.jumpingStudentList", {{"abc"}, {"é"}, {null}, {""}}},
        {"papers.listIndex", {{"试卷_名称类型", "试卷_名称类型"}}},
        {"answers.store",
         {{"ABC", "选择题", 1, 5, "全部", "AB0120060001", "新答"},
          {"新卷", "选择题", 1, 5, "全部", "100120060001", "a"}}},
        {"answers.storeMark", {{"9", "abc", "ab0120060001", "选择题", 1}}},
        {"answers.answer",
         {{"ABC", "AB0120060001", "选择题", 1}, {"甲卷", "１００１２００６０００１", "填空题", 2}}},
        {"answers.answerColumns", {{"ABC", "AB0120060001", "选择题", 1}}},
        {"answers.mark",
         {{"abc", "ab0120060001", "选择题", 1}, {"甲卷", "100120060001", "填空题", 2}}},
        {"answers.kindMarks",
         {{"abc", "ab0120060001", "选择题"}, {"甲卷", "100120060001", "填空题"}}},
        {"answers.paperStudents", {{"abc"}, {"甲卷"}, {"ＡＢＣ"}}},
        {"answers.paperMarks", {{"ABC"}, {"甲卷"}}},
        {"answers.deletePaper", {{"ABC"}}},
        {"answers.deleteQuestion", {{"abc", "选择题", 1}}},
        {"clock.recordStart", {{"ABC", "AB0120060001", 5}, {"新卷", "100120060001", 6}}},
        {"clock.start", {{"abc", "ab0120060001"}, {"甲卷", "１００１２００６０００１"}}},
        {"clock.deletePaper", {{"Abc"}}},
        {"people.examNumber",
         {{"AB0120060001"},
          {"100120060001"},
          {"１００１２００６０００１"},
          {"é00120060001"},
          {"É00120060001"},
          {"100120060003"}}},
        {"people.category", {{"AB0120060001"}, {"１００１２００６０００１"}, {"é00120060001"}}},
        {"people.examNumberHolders",
         {{"100120060003", null, null},
          {"AB0120060001", 3, 3},
          {"１００１２００６０００１", null, null}}},
        {"people.studentOfExamNumber", {{"AB0120060001"}, {"100120060001"}}},
        {"people.examNumbers", {{}}},
        {"people.teacherNames", {{}}},
        {"people.teachersNamed", {{"WANG"}, {"王老师"}, {"ＷＡＮＧ"}}},
        {"people.setTeacherPassword", {{"h", 1}}},
        {"people.teacherEditor", {{}}},
        {"people.studentEditor", {{}}},
        {"people.insertStudent", {{"一班", "100120069999", "新", "17", "一中", "Abc"}}},
        {"people.insertTeacher", {{"h", "新老师", "30", "一中", "一班"}}},
        {"accounts.all", {{}}},
        {"accounts.named", {{"ADMIN"}, {"boss"}, {"ＡＤＭＩＮ"}}},
        {"accounts.names", {{"ADMIN"}, {"ＡＤＭＩＮ"}}},
        {"accounts.superAdministrators", {{}}},
        {"accounts.countNamed", {{"ADMIN"}, {"Boss"}}},
        {"accounts.setPassword", {{"p2", "ADMIN"}}},
        {"accounts.insertSuperAdministrator", {{"root", "h"}}},
        {"marks.paperRows", {{"abc"}, {"甲卷"}, {"ＡＢＣ"}, {"卷1"}}},
        {"marks.questionPoints",
         {{"ABC", "选择题", 1},
          {"甲卷", "填空题", 2},
          {"卷1", "设计题", 2},
          {"无此卷", "选择题", 1}}},
        {"marks.choiceKeys", {{"abc", "选择题"}, {"甲卷", "选择题"}, {"ＡＢＣ", "选择题"}}},
        {"marks.blankKeys", {{"甲卷", "填空题"}, {"ABC", "填空题"}, {"É卷", "填空题"}}},
        {"marks.answerRecords", {{"abc", "选择题"}, {"甲卷", "填空题"}, {"ＡＢＣ", "选择题"}}},
        // Not marked and the answer alike but for letter case; marked; the
        // answer another; a blank mark.
        {"marks.writeWhereNone",
         {{"7", "abc", "AB0120060001", "填空题", 1, "A"},
          {"7", "甲卷", "100120060001", "填空题", 2, "a"},
          {"7", "甲卷", "１００１２００６０００１", "填空题", 2, "b"},
          {"7", "ABC", "ab0120060001", "选择题", 9, "a"},
          {"7", "abc", "ab0120060001", "选择题", 1, null}}},
        {"marks.paperMarks", {{"abc"}, {"甲卷"}, {"é卷"}, {"ＡＢＣ"}}},
        {"marks.studentClasses",
         {{R"(["AB0120060001","１００１２００６０００１","100120060003","é00120060001","无此号"])"},
          {R"(["100120060001"])"},
          {"[]"}}},
        {"exchange.questionTexts.", {{}}},
        {"exchange.categoryNames", {{}}},
        {"exchange.classNames", {{}}},
        {"exchange.schoolNames", {{}}},
        {"writable.serverRights", {{}}},
        {"writable.serverRoomRights", {{}}},
        // A token no sign-in gave opens nothing (tst_data_roles signs in).
        {"room.signIn", {{"100120060001", "20060001"}, {"ab0120060001", "x"}, {"无此考号", "x"}}},
        {"room.papers", {{"no-token"}}},
        {"room.paperKinds", {{"no-token", "甲卷"}}},
        {"room.paperQuestions", {{"no-token", "甲卷", "选择题"}}},
        {"room.question", {{"no-token", "甲卷", "选择题", 1}}},
        {"room.examStart", {{"no-token", "甲卷", 5}}},
        {"room.storeAnswer", {{"no-token", "甲卷", "选择题", 1, "a"}}},
        {"room.answer", {{"no-token", "甲卷", "选择题", 1}}},
        {"roles.rights", {{}}},
        {"schema.tableCount", {{"试卷"}, {"试卷Log"}, {"试卷log"}, {"无此表"}}},
        {"schema.examNumberDuplicates", {{}}},
        {"schema.teacherNameDuplicates", {{}}},
        {"schema.userNameDuplicates", {{}}},
        {"schema.countRows.", {{}}},
    };
    return cases;
}

const QList<QVariantList>* CasesOf(const Statement& s) {
    const QString name = QString::fromUtf8(s.name);
    const auto& cases = Cases();
    // The full name is tried first, so a statement can have values of its own even beside a set
    // with the same beginning.
    if (const auto it = cases.constFind(name); it != cases.constEnd()) return &*it;
    // Keeps the first two parts of the name: "bank.question.选择题" looks for "bank.question.". The
    // closing dot is part of the key, so "bank.questionIds." is not mistaken for it.
    const QString prefix = name.section(QLatin1Char('.'), 0, 1) + QLatin1Char('.');
    if (const auto it = cases.constFind(prefix); it != cases.constEnd()) return &*it;
    // A statement without values gives null. everyStatementNamedOnce reports that by name, and
    // sameRowsOnBothEngines follows the pointer without asking.
    return nullptr;
}

QVariantList Expand(const Statement& s, QVariantList values) {
    // The whole list must be the single word "<row>". It is replaced by one text for each mark: a
    // statement with three marks runs with 新1, 新2 and 新3.
    if (values == QVariantList{QStringLiteral("<row>")}) {
        values.clear();
        for (int i = 0; i < Values(s); ++i)
            values << QStringLiteral("新%1").arg(i + 1);
    }
    // Here just the one value is replaced: for a statement whose name ends in ".选择题", {"甲卷",
    // "<kind>"} becomes {"甲卷", "选择题"}.
    for (QVariant& v : values)
        if (v == QVariant(QStringLiteral("<kind>"))) v = KindOf(s);
    return values;
}

// File-only statements and the statement whose rows they give on the server.
const Statement* ServerTwin(const Statement& s) {
    // Statements are told apart by address, not by name, so the argument must be the catalogue's
    // own object and not a copy. The file's several ways of listing papers all have to agree with
    // the one list of the server.
    if (&s == &sql::CataloguePaperList || &s == &sql::JumpingPaperList()) return &sql::PaperList;
    if (&s == &sql::CatalogueStudentPaperList || &s == &sql::JumpingStudentPaperList())
        return &sql::StudentPaperList;
    // No twin means there is nothing to compare with: a statement held for the file alone is then
    // only checked to run there.
    return nullptr;
}

// One fixture, written the same way into both engines: letter case,
// full-width forms, accents, shared prefixes, nulls, and names held twice
// (the database's people keys set aside, as in one made before them).
void Fill(const QSqlDatabase& db) {
    const QVariant null;
    // Writes one row, turning the text into the server's form where needed. QFAIL returns from
    // this lambda and not from Fill, so the filling goes on after an error; the caller has to ask
    // afterwards whether the test has failed.
    const auto exec = [&](const QString& sql, const QVariantList& params = {}) {
        QSqlQuery q(db);
        if (!q.prepare(IsServer(db) ? ServerSql(sql) : sql))
            QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        for (const QVariant& v : params)
            q.addBindValue(v);
        if (!q.exec()) QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    };
    // Three spellings of abc, of which two differ in ASCII letter case and one is full-width; an
    // accented letter in both cases; a null; and 全部, which papers and students below use as a
    // category too.
    for (const QVariant& c : {QVariant("Abc"), QVariant("abc"), QVariant("ＡＢＣ"), QVariant("é"),
                              QVariant("É"), null, QVariant("全部")})
        exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"), {c});
    for (const char* s : {"一中", "Yi中", "yi中"})
        exec(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)"), {QString::fromUtf8(s)});
    exec(QStringLiteral("INSERT INTO 班级 (名称) VALUES ('一班')"));
    exec(QStringLiteral("INSERT INTO 班级 (名称) VALUES (NULL)"));
    // The numbers repeat each other but for letter case, full-width digits or an accent; one has
    // blanks around it and one is null. The categories include both a null and an empty text,
    // which must not be taken for each other.
    const QList<QVariantList> students{
        {"100120060001", "甲", "Abc"},        {"１００１２００６０００１", "甲全角", "abc"},
        {"ab0120060001", "乙", null},         {"AB0120060001", "乙大写", ""},
        {" 100120060003 ", "丙空白", "全部"}, {"é00120060001", "重音", "é"},
        {"É00120060001", "重音大写", "É"},    {null, "无号", "ＡＢＣ"}};
    for (const QVariantList& s : students)
        exec(QStringLiteral("INSERT INTO 学生 (班级, 考号, 名称, 年龄, 学校, 类型) VALUES ('一班', "
                            "?, ?, '17', '一中', ?)"),
             s);
    const QList<QVariantList> teachers{{"h1", "王老师"}, {"h2", "王老师"},   {"h3", "Wang"},
                                       {"h4", "wang"},   {"h5", "ＷＡＮＧ"}, {"h6", null}};
    for (const QVariantList& t : teachers)
        exec(QStringLiteral("INSERT INTO 教师 (教师口令, 教师名称) VALUES (?, ?)"), t);
    // The user numbers are written out and not left to the database, so both engines hold the same
    // ones.
    const QList<QVariantList> users{
        {1, "admin", 1}, {2, "Admin", 2}, {3, "ＡＤＭＩＮ", 3}, {4, null, 1}, {5, "boss", 1}};
    for (const QVariantList& u : users)
        exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) VALUES "
                            "(?, ?, 'p', ?)"),
             u);
    // Five questions of each kind, the fourth deleted: a gap in the numbers.
    const QList<QVariantList> questions{
        {"容易", "Abc"}, {"easy", "abc"}, {"一般", "ＡＢＣ"}, {"容易", "é"}, {null, "É"}};
    // The questions go in without an ID, so each kind's table numbers its own from 1. After the
    // DELETE the numbers 1, 2, 3 and 5 remain: a lookup of 4 falls in the gap and one of 99 lies
    // past the end.
    for (const QString& kind : KindNames()) {
        int n = 0;
        for (const QVariantList& q : questions)
            exec(QStringLiteral("INSERT INTO [%1] (题目, 难易度, 类型) VALUES (?, ?, ?)").arg(kind),
                 {QStringLiteral("%1 题%2").arg(kind).arg(++n), q.at(0), q.at(1)});
        exec(QStringLiteral("DELETE FROM [%1] WHERE ID = 4").arg(kind));
    }
    // Standard answers: letters of either case, blanks, nulls.
    for (const QVariantList& a : QList<QVariantList>{{"A", 1}, {"b", 2}, {null, 3}, {" C ", 5}}) {
        // The values are bound in the order of the marks, the answer first and the ID second, so
        // each pair above reads as answer and question. Question 3 gets a null and question 5 a
        // letter with blanks around it.
        exec(QStringLiteral("UPDATE 选择题 SET 答案 = ? WHERE ID = ?"), a);
        // The design questions also name an answer document made from the ID, such as key5.doc for
        // question 5, even where the answer is null.
        exec(QStringLiteral("UPDATE 设计题 SET 答案 = ?, 答案文档名 = ? WHERE ID = ?"),
             {a.at(0), QStringLiteral("key%1.doc").arg(a.at(1).toInt()), a.at(1)});
    }
    for (const QVariantList& k :
         QList<QVariantList>{{"2", "Abc", "ＡＢＣ", 1}, {null, null, "x", 2}, {"1", "é", null, 3}})
        exec(QStringLiteral("UPDATE 填空题 SET 实际应填空数 = ?, K1 = ?, K2 = ? WHERE ID = ?"), k);
    // Papers: names alike but for letter case, full-width, accents, shared
    // prefixes, null; kinds interleaved; categories of every sort.
    const QList<QVariantList> rows{{"甲卷", "选择题", 1, "全部"}, {"Abc", "填空题", 1, "Abc"},
                                   {"abc", "选择题", 1, "abc"},   {"甲卷", "填空题", 2, "全部"},
                                   {"ABC", "选择题", 2, "Abc"},   {"ＡＢＣ", "选择题", 1, "ＡＢＣ"},
                                   {"é卷", "简答题", 1, "é"},     {"É卷", "简答题", 2, "É"},
                                   {"卷", "计算题", 1, null},     {"卷1", "设计题", 1, ""},
                                   {"卷10", "简答题", 3, "全部"}, {null, "选择题", 3, "全部"},
                                   {"abc", null, 5, "abc"},       {"甲卷", "选择题", 3, "全部"},
                                   {"卷10", "选择题", 2, null},   {"卷1", "设计题", 2, "Abc"},
                                   {"É卷", "填空题", 1, "é"}};
    for (const QVariantList& r : rows)
        exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                            "VALUES (?, ?, ?, 5, ?)"),
             r);
    // Marks are stored as texts here, so the list has a fraction, a zero, a null, a mark with
    // blanks around it and one that is no number at all ("x"). One record has no student.
    const QList<QVariantList> records{{"Abc", "ab0120060001", "选择题", 1, "2.5"},
                                      {"ABC", "100120060001", "选择题", 2, "3"},
                                      {"abc", "AB0120060001", "填空题", 1, null},
                                      {"甲卷", "１００１２００６０００１", "填空题", 2, "x"},
                                      {"甲卷", "100120060001", "填空题", 2, "4"},
                                      {"ＡＢＣ", "ab0120060001", "选择题", 1, "1"},
                                      {"abc", "ab0120060001", "选择题", 9, " 5 "},
                                      {"é卷", null, "简答题", 1, null},
                                      {"甲卷", "100120060001", "选择题", 1, "0"}};
    for (const QVariantList& r : records)
        exec(
            QStringLiteral("INSERT INTO 试卷Log (试卷名称, 学生ID, 题目类型, 题目编号, 得分, 答案) "
                           "VALUES (?, ?, ?, ?, ?, 'a')"),
            r);
    // Two of the starts belong to one paper and to numbers that differ in full-width digits alone,
    // so a lookup that folds widths would find the wrong one or both.
    for (const QVariantList& r : QList<QVariantList>{{"Abc", "ab0120060001", 100},
                                                     {"甲卷", "１００１２００６０００１", 200},
                                                     {"甲卷", "100120060001", 300}})
        exec(QStringLiteral("INSERT INTO 考试计时 (试卷名称, 学生ID, 开始时间) VALUES (?, ?, ?)"),
             r);
}

// The rows of a record set as text, one row a line.
QStringList Lines(std::unique_ptr<RecordSet> rs) {
    QStringList lines;
    // Takes the set over and walks it from its current row to the end, so it wants one just
    // opened. An empty set gives an empty list, and nulls show as ∅ through Cell.
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            row << Cell(rs->Fields(i));
        lines << row.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// everyStatementNamedOnce looks at the texts alone and opens no database. sameRowsOnBothEngines
// needs both engines at once and skips itself elsewhere. The others run on whichever engine the
// environment provides and expect the same result from either.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void everyStatementNamedOnce();
    void sameRowsOnBothEngines();
    void fullWidthNumbersAreOtherStudents();
    void paperGroupsFoldAsciiLettersOnly();
    void foldedNamesHeldOnce_data();
    void foldedNamesHeldOnce();
    void nullsComeFirst();
    void statementsRunAsWritten_data();
    void statementsRunAsWritten();
    void semicolonsInTextsStay();
    void nulRefusedOnBothEngines();
};

void TestCatalogue::everyStatementNamedOnce() {
    QSet<QString> names;
    for (const Statement* s : Catalogue()) {
        const QString name = QString::fromUtf8(s->name);
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        // A statement may be written for one engine only, but one with neither text could never
        // run.
        QVERIFY2(!s->file.isEmpty() || !s->server.isEmpty(), qPrintable(name));
        // Each engine's own marks for its values, as many on both.
        if (!s->server.isEmpty()) QVERIFY2(!s->server.contains(QLatin1Char('?')), qPrintable(name));
        if (!s->file.isEmpty() && !s->server.isEmpty()) {
            // The server's marks are numbered and may be repeated: "$1 … $2 … $1" takes two
            // values, so the highest number counts and not how often a "$" appears. The file's
            // text must then have two "?".
            int highest = 0;
            static const QRegularExpression mark(QStringLiteral(R"(\$(\d+))"));
            for (auto it = mark.globalMatch(s->server.toString()); it.hasNext();)
                highest = std::max(highest, it.next().captured(1).toInt());
            QCOMPARE(highest, int(s->file.count(QLatin1Char('?'))));
        }
        // The server's rowid never comes with "*".
        QVERIFY2(!s->server.contains(QLatin1Char('*')) ||
                     s->server.contains(QStringLiteral("count(*)")),
                 qPrintable(name));
        // sameRowsOnBothEngines uses the result of CasesOf unchecked, so a new statement without
        // an entry in Cases is caught here with its name.
        QVERIFY2(CasesOf(*s), qPrintable(QStringLiteral("no values to run it with: ") + name));
    }
}

void TestCatalogue::sameRowsOnBothEngines() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    // The fixture holds names twice, which the unique keys on people would refuse. They are set
    // aside on the server here and on the file below.
    env.withoutPeopleKeys();
    QTemporaryDir dir;
    // The environment already is the server, so the file side gets a database of its own in a
    // temporary folder.
    QSqlDatabase file = OpenSqliteConnection(dir.filePath(QStringLiteral("Data.mdb")),
                                             QStringLiteral("catalogue-file"));
    CreateSchema(file);
    {
        // As on the server: rows may repeat a name.
        QSqlQuery q(file);
        // Each unique index is dropped and made again under the same name without UNIQUE. The file
        // so keeps an index on the column but accepts the repeated names.
        for (const schema::PeopleKey& k : schema::PeopleKeys())
            QVERIFY(q.exec(QStringLiteral("DROP INDEX [%1]").arg(k.index)) &&
                    q.exec(QStringLiteral("CREATE INDEX [%1] ON [%2] ([%3])")
                               .arg(k.index, k.table, k.column)));
    }
    QSqlDatabase server = env.direct();
    QVERIFY(pq::Usable(server));
    Fill(file);
    Fill(server);
    // A failure inside Fill leaves only the function it happened in. Without this stop the
    // comparison would run on half-filled tables and bury the first error under many differences.
    if (QTest::currentTestFailed()) return;

    int compared = 0;
    QStringList differ;
    for (const Statement* s : Catalogue()) {
        for (const QVariantList& values : *CasesOf(*s)) {
            // The values are worked out once, from the statement and not from its twin, so both
            // engines get exactly the same ones.
            const QVariantList params = Expand(*s, values);
            // A statement with a server text is its own partner. One without is paired through
            // ServerTwin, which may give null.
            const Statement* twin = s->server.isEmpty() ? ServerTwin(*s) : s;
            const Outcome onFile = s->file.isEmpty() ? Outcome{} : RunOn(file, *s, params);
            // With one engine only there are no rows to hold against others, so the check is just
            // that the statement is not refused.
            if (s->file.isEmpty() || twin == nullptr) {
                // One engine only: it runs there.
                const Outcome only = s->file.isEmpty() ? RunOn(server, *s, params) : onFile;
                if (only.failed) differ << QString::fromUtf8(s->name) + QStringLiteral(" fails");
                continue;
            }
            const Outcome onServer = RunOn(server, *twin, params);
            ++compared;
            // Refused alike is no agreement: the statement is wrong on both.
            if (onFile.failed && onServer.failed)
                differ << QString::fromUtf8(s->name) + QStringLiteral(" fails on both");
            // Compares everything at once: refusal, number of rows changed, rows in order, and the
            // table left behind by a change.
            if (onFile.show() != onServer.show()) {
                QStringList shown;
                for (const QVariant& v : params)
                    shown << Cell(v);
                differ << QStringLiteral("%1 (%2)\n  file:\n%3\n  server:\n%4")
                              .arg(QString::fromUtf8(s->name), shown.join(QStringLiteral(", ")),
                                   onFile.show(), onServer.show());
            }
        }
    }
    // Differences are gathered through the whole catalogue and reported together, so one run shows
    // them all and not just the first.
    QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QStringLiteral("\n\n"))));
    // Guards against a loop that quietly compares little or nothing, for instance when most
    // statements have lost one of their two texts.
    QVERIFY(compared > 200);
    // Closed by hand before dir goes out of scope, since its destructor removes the folder with
    // the database file in it.
    file.close();
}

// One student typed his number with a Chinese input method before numbers
// were normalised: two students, as on the file, and each submission keeps
// its own record (the server's case-blind collation took them for one).
void TestCatalogue::fullWidthNumbersAreOtherStudents() {
    TestEnv env;
    const QString fullWidth = QStringLiteral("１００１２００６０００１");
    const QString ascii = QStringLiteral("100120060001");
    // The number is given twice, as exam number and as name. Both inserts must succeed: the unique
    // key on exam numbers must see two different texts.
    for (const QString& number : {fullWidth, ascii})
        CurrentDb().ExeSql(sql::InsertStudent, {"一班", number, number, "17", "一中", "全部"});
    CurrentDb().ExeSql(sql::InsertPaperRow, {"卷", "简答题", 1, 5, "全部"});
    SubmitAnswer(QStringLiteral("卷"), fullWidth, QStringLiteral("简答题"), 1,
                 QStringLiteral("全角的"));
    SubmitAnswer(QStringLiteral("卷"), ascii, QStringLiteral("简答题"), 1,
                 QStringLiteral("半角的"));
    QCOMPARE(StoredAnswer(QStringLiteral("卷"), fullWidth, QStringLiteral("简答题"), 1),
             QStringLiteral("全角的"));
    QCOMPARE(StoredAnswer(QStringLiteral("卷"), ascii, QStringLiteral("简答题"), 1),
             QStringLiteral("半角的"));
    // Had the second submission been taken for the first student's, it would have replaced that
    // record and the count would be 1.
    QCOMPARE(CountRows(QStringLiteral("试卷Log")), 2);
    QCOMPARE(LookupValue(sql::StudentExamNumber, {fullWidth}), fullWidth);
    QCOMPARE(LookupValue(sql::StudentExamNumber, {ascii}), ascii);
    // The rows are expected in the order of submission. By code point the ASCII digits would come
    // before the full-width ones.
    QCOMPARE(Lines(CurrentDb().OpenRecordset(sql::PaperStudents, {QStringLiteral("卷")})),
             (QStringList{QStringLiteral("卷|") + fullWidth, QStringLiteral("卷|") + ascii}));
}

// Letter case of ASCII letters only: full-width forms and accents are other
// texts on both engines.
void TestCatalogue::paperGroupsFoldAsciiLettersOnly() {
    TestEnv env;
    int n = 0;
    for (const char* name : {"Abc", "abc", "ＡＢＣ", "ａｂｃ", "é卷", "É卷", "e卷", "E卷", "ABC"})
        CurrentDb().ExeSql(sql::InsertPaperRow,
                           {QString::fromUtf8(name), "简答题", ++n, 5, "全部"});
    // Nine rows make six groups. Abc, abc and ABC fall together, and so do e卷 and E卷, each shown
    // in the spelling stored first. The full-width and accented names stay apart, each case on its
    // own. They sort by code point: É (U+00C9), é (U+00E9), then Ａ (U+FF21) and ａ (U+FF41).
    QCOMPARE(Lines(CurrentDb().OpenRecordset(sql::PaperList)),
             (QStringList{"Abc|全部", "e卷|全部", "É卷|全部", "é卷|全部", "ＡＢＣ|全部",
                          "ａｂｃ|全部"}));
    // A name asked for in another letter case finds the group and comes back in its stored
    // spelling. The three rows are of one kind and give one line.
    QCOMPARE(Lines(CurrentDb().OpenRecordset(sql::PaperKinds, {QStringLiteral("ABC")})),
             QStringList{"Abc|简答题"});
    QCOMPARE(Lines(CurrentDb().OpenRecordset(sql::PaperKinds, {QStringLiteral("ＡＢＣ")})),
             QStringList{"ＡＢＣ|简答题"});
}

// One row for each table whose names are held once: the test fills just the named column and
// leaves the rest to the table.
void TestCatalogue::foldedNamesHeldOnce_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("exam number") << "学生"
                                 << "考号";
    QTest::newRow("teacher") << "教师"
                             << "教师名称";
    QTest::newRow("administrator") << "tblUser"
                                   << "UserName";
}

// A second row whose name differs in the letter case of ASCII letters alone
// is refused by the database itself, whatever writes it; a full-width form
// is another name.
void TestCatalogue::foldedNamesHeldOnce() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    TestEnv env;
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column);
    env.exec(insert, {QStringLiteral("A0010001")});
    // The statement goes through the environment and not through the program's own database class,
    // so the refusal has to come from the unique key in the database.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, env.exec(insert, {QStringLiteral("a0010001")}));
    env.exec(insert, {QStringLiteral("Ａ0010001")});
    // Two rows: the first name and its full-width relative. The refused one must have left nothing
    // behind.
    QCOMPARE(CountRows(table), 2);
    // The program's own writes get the program's message.
    if (table == QStringLiteral("学生")) {
        // ExeSql turns the same refusal into a DbError with a text meant for the user, saying that
        // the number already exists. The test looks for that phrase and not for the engine's
        // wording.
        try {
            CurrentDb().ExeSql(sql::InsertStudent, {"一班", "a0010001", "x", "17", "一中", "全部"});
            QFAIL("stored twice");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("已经存在")),
                     qPrintable(e.description()));
        }
    }
}

// Nulls sort first, as the file sorts them: a paper without a category
// comes before the others of its name.
void TestCatalogue::nullsComeFirst() {
    TestEnv env;
    const QVariant null;
    CurrentDb().ExeSql(sql::InsertPaperRow, {"卷", "简答题", 1, 5, "甲"});
    CurrentDb().ExeSql(sql::InsertPaperRow, {"卷", "简答题", 2, 5, null});
    CurrentDb().ExeSql(sql::InsertPaperRow, {null, "简答题", 3, 5, "甲"});
    CurrentDb().ExeSql(sql::InsertPaperRow, {"卷", "简答题", 4, 5, ""});
    // The order is null, then empty, then text, for the name first and for the category within it.
    // PostgreSQL puts nulls last in an ascending sort unless the statement says otherwise, so the
    // two engines agree only because it does.
    QCOMPARE(Lines(CurrentDb().OpenRecordset(sql::PaperList)),
             (QStringList{"∅|甲", "卷|∅", "卷|", "卷|甲"}));
}

void TestCatalogue::statementsRunAsWritten_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("rows");
    // Forms the program does not use today, in each engine's own words:
    // nothing rewrites them on the way.
    QTest::newRow("not like")
        << "SELECT 试卷名称 FROM 试卷 WHERE 试卷名称 NOT LIKE 'a%' ORDER BY rowid"
        << "SELECT \"试卷名称\" FROM \"试卷\" WHERE \"试卷名称\" NOT ILIKE 'a%' ORDER BY rowid"
        << QStringList{"卷一", "B卷"};
    // The expected rows come from the four papers stored in statementsRunAsWritten: points of 5,
    // 10, 5 and 3, each plus one, in stored order.
    QTest::newRow("cast") << "SELECT CAST(题目分值 AS INTEGER) + 1 FROM 试卷 ORDER BY rowid"
                          << "SELECT CAST(\"题目分值\" AS INTEGER) + 1 FROM \"试卷\" ORDER BY rowid"
                          << QStringList{"6", "11", "6", "4"};
    // The question numbers 1 to 4 turned negative, so sorting by the alias gives the reverse of
    // the stored order.
    QTest::newRow("order by an alias")
        << "SELECT 题目编号 * -1 AS Rank FROM 试卷 ORDER BY Rank"
        << "SELECT \"题目编号\" * -1 AS Rank FROM \"试卷\" ORDER BY Rank"
        << QStringList{"-4", "-3", "-2", "-1"};
    QTest::newRow("group by an ordinal")
        << "SELECT 类型, count(*) FROM 试卷 GROUP BY 1 ORDER BY 1"
        << "SELECT \"类型\", count(*) FROM \"试卷\" GROUP BY 1 ORDER BY 1"
        << QStringList{"乙|1", "甲|3"};
    // SQLite takes no separator together with DISTINCT inside group_concat, so its text makes the
    // values distinct in an inner select first. PostgreSQL does both within string_agg.
    QTest::newRow("distinct, with a separator")
        << "SELECT group_concat(k, '|') FROM (SELECT DISTINCT 类型 AS k FROM 试卷 ORDER BY k)"
        << "SELECT string_agg(DISTINCT \"类型\", '|' ORDER BY \"类型\") FROM \"试卷\""
        << QStringList{"乙|甲"};
    // Two answers are stored and only the second gets a mark, so the first shows the replacement
    // "-" and the second 2.5.
    QTest::newRow("ifnull") << "SELECT ifnull(得分, '-') FROM 试卷Log ORDER BY rowid"
                            << "SELECT coalesce(\"得分\", '-') FROM \"试卷Log\" ORDER BY rowid"
                            << QStringList{"-", "2.5"};
    QTest::newRow("a table's columns")
        << "SELECT p.* FROM 试卷 AS p WHERE 题目编号 = 1"
        << "SELECT p.\"试卷名称\", p.\"题目类型\", p.\"题目编号\", p.\"题目分值\", "
           "p.\"类型\" FROM \"试卷\" AS p WHERE \"题目编号\" = 1"
        << QStringList{"A卷|简答题|1|5|甲"};
}

void TestCatalogue::statementsRunAsWritten() {
    QFETCH(QString, file);
    QFETCH(QString, server);
    QFETCH(QStringList, rows);
    TestEnv env;
    // Names, numbers, points and categories are chosen for the rows above: A卷 and ab both begin
    // with the letter a in some case, so the "not like" row must drop both of them.
    for (const QVariantList& r : QList<QVariantList>{
             {"A卷", 1, 5, "甲"}, {"卷一", 2, 10, "甲"}, {"B卷", 3, 5, "乙"}, {"ab", 4, 3, "甲"}})
        CurrentDb().ExeSql(sql::InsertPaperRow, {r.at(0), "简答题", r.at(1), r.at(2), r.at(3)});
    CurrentDb().ExeSql(sql::StoreAnswer, {"A卷", "简答题", 1, 5, "甲", "1", "a"});
    CurrentDb().ExeSql(sql::StoreAnswer, {"A卷", "简答题", 2, 5, "甲", "1", "a"});
    // The mark goes to question 2 alone; question 1 keeps its null for the "ifnull" row.
    CurrentDb().ExeSql(sql::StoreMark, {"2.5", "A卷", "1", "简答题", 2});
    // Either text must give the same expected rows, so each run tests the one for its own engine.
    // The variants together cover both.
    const QString text = TestEnv::serverMode() ? server : file;
    QCOMPARE(Lines(CurrentDb().OpenRecordset(text, {}, adOpenKeyset, adLockReadOnly)), rows);
}

// A ";" inside a quoted text is part of it; only those outside go.
void TestCatalogue::semicolonsInTextsStay() {
    TestEnv env;
    // The text has five semicolons. Three stand inside quotes, one of them in the double-quoted
    // column name, and must stay; the two at the end go, along with the blanks around them.
    QCOMPARE(
        Lines(CurrentDb().OpenRecordset(QStringLiteral(" SELECT 'a;b' AS x, ';' AS \"y;\";; "))),
        QStringList{"a;b|;"});
}

// Text holding U+0000 reaches neither engine: the same refusal on both.
void TestCatalogue::nulRefusedOnBothEngines() {
    TestEnv env;
    // The character is joined on as a QChar, so it sits in the middle of the number. A text cut
    // short at it would read 1001 and pass for a valid one.
    const QString nul = QStringLiteral("1001") + QChar(u'\0') + QStringLiteral("20060001");
    try {
        CurrentDb().ExeSql(sql::InsertStudent, {"一班", nul, "x", "17", "一中", "全部"});
        QFAIL("stored");
    } catch (const DbError& e) {
        // The exact text is compared, and the lookup below must give the same one: reading and
        // writing are refused alike, whichever engine is in use.
        QCOMPARE(e.description(), kNulRefused);
    }
    try {
        (void)CurrentDb().OpenRecordset(sql::StudentExamNumber, {nul});
        QFAIL("looked up");
    } catch (const DbError& e) {
        QCOMPARE(e.description(), kNulRefused);
    }
    // The paper exists, so the submission below has a question to answer and the U+0000 in the
    // answer is what stands in its way.
    CurrentDb().ExeSql(sql::InsertPaperRow, {"卷", "简答题", 1, 5, "全部"});
    QVERIFY_THROWS_EXCEPTION(DbError, SubmitAnswer(QStringLiteral("卷"), QStringLiteral("1"),
                                                   QStringLiteral("简答题"), 1,
                                                   QStringLiteral("答") + QChar(u'\0')));
    // Being refused is not enough: neither the student nor the answer may have been stored, not
    // even in a shortened form.
    QCOMPARE(CountRows(QStringLiteral("学生")), 0);
    QCOMPARE(CountRows(QStringLiteral("试卷Log")), 0);
}

QTEST_MAIN(TestCatalogue)
#include "tst_data_catalogue.moc"
