/*
 * Turns statements written for SQLite into ones PostgreSQL takes, and builds the statements that
 * create the schema there. One table list drives both: it gives the stored spelling of names, the
 * columns behind "*" and the CREATE TABLE texts. A statement passes through EngineSql's cache, is
 * cut into tokens, rewritten token by token, then ordered as a whole and joined back into text.
 * The ordering pass reads the token kinds that the rewriting pass leaves, so the two cannot change
 * places. The table list and the name maps are built on first use and stay fixed; the cache keeps
 * changing and is guarded by a mutex.
 */
#include "data/dialect.h"

#include <QHash>
#include <QMutex>
#include <QSet>

namespace qorvel {

// The driver name alone decides: a connection with any driver but QPSQL gets its statements
// untranslated.
bool IsServer(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

QString EngineSql(const QSqlDatabase& db, const QString& sql) {
    if (!IsServer(db)) return sql;
    // Statements repeat; each is translated once.
    static QMutex mutex;
    static QHash<QString, QString> done;
    // Held through the translation too, so two threads asking for the same new statement do not
    // both translate it. The result is copied out before the lock is released, so a later clear()
    // cannot touch it.
    const QMutexLocker lock(&mutex);
    auto it = done.constFind(sql);
    if (it != done.constEnd()) return it.value();
    // Bounds the cache when statement texts vary without end: the new statement that finds 2001
    // entries empties it and starts again. Losing entries only costs translating them once more.
    if (done.size() > 2000) done.clear();
    return done.insert(sql, pg::Translate(sql)).value();
}

namespace pg {

namespace {

// Builds one entry of the table list. The unique key stays empty here and is filled in by Tables()
// for the tables that have one.
Table T(const char* name, std::initializer_list<std::pair<const char*, char>> cols,
        bool view = false) {
    Table t;
    t.name = QString::fromUtf8(name);
    for (const auto& [n, type] : cols)
        t.columns.append(Column{QString::fromUtf8(n), type});
    t.view = view;
    return t;
}

} // namespace

const QList<Table>& Tables() {
    // Column order as in the file's schema.
    static const QList<Table> all = [] {
    // The order of columns is what a translated "Select *" returns, so moving one changes results
    // read by position. The hidden rowid is left out on purpose, or "*" would show it. A table may
    // have one 'a' column at most, since each becomes a PRIMARY KEY.
    QList<Table> tables{
        T("选择题", {{"ID", 'a'}, {"题目", 't'}, {"答案", 't'}, {"A", 't'}, {"B", 't'},
                     {"C", 't'}, {"D", 't'}, {"难易度", 't'}, {"类型", 't'}}),
        T("填空题", {{"ID", 'a'}, {"题目", 't'}, {"实际应填空数", 't'}, {"K1", 't'},
                     {"K2", 't'}, {"K3", 't'}, {"K4", 't'}, {"K5", 't'}, {"难易度", 't'},
                     {"类型", 't'}}),
        T("设计题", {{"ID", 'a'}, {"题目", 't'}, {"答案", 't'}, {"答案文档名", 't'},
                     {"题目文档名", 't'}, {"难易度", 't'}, {"类型", 't'}}),
        T("简答题", {{"ID", 'a'}, {"题目", 't'}, {"答案", 't'}, {"难易度", 't'}, {"类型", 't'}}),
        T("计算题", {{"ID", 'a'}, {"题目", 't'}, {"答案", 't'}, {"公式文档名", 't'},
                     {"难易度", 't'}, {"类型", 't'}}),
        T("类型", {{"ID", 'a'}, {"类型名称", 't'}}),
        T("学校", {{"编号", 'a'}, {"名称", 't'}}),
        T("班级", {{"编号", 'a'}, {"名称", 't'}}),
        T("教师", {{"教师编号", 'a'}, {"教师口令", 't'}, {"教师名称", 't'}, {"教师年龄", 't'},
                   {"学校", 't'}, {"班级", 't'}}),
        T("学生", {{"班级", 't'}, {"考号", 't'}, {"名称", 't'}, {"年龄", 't'},
                   {"学生编号", 'a'}, {"学校", 't'}, {"类型", 't'}}),
        T("tblUser", {{"userID", 'i'}, {"UserName", 't'}, {"Password", 't'}, {"UserLevel", 'i'}}),
        T("试卷", {{"试卷名称", 't'}, {"题目类型", 't'}, {"题目编号", 'i'}, {"题目分值", 'i'},
                   {"类型", 't'}}),
        T("试卷Log", {{"试卷名称", 't'}, {"题目类型", 't'}, {"题目编号", 'i'}, {"题目分值", 'i'},
                      {"类型", 't'}, {"学生ID", 't'}, {"答案", 't'}, {"得分", 't'}}),
        T("考试计时", {{"试卷名称", 't'}, {"学生ID", 't'}, {"开始时间", 'i'}}),
        T("qryExam", {{"试卷名称", 't'}, {"题目类型", 't'}}, true),
        T("qryStudentExamLog", {{"试卷名称", 't'}, {"学生ID", 't'}}, true),
    };
    // These keys become UNIQUE constraints in SchemaStatements(). They are what a translated
    // INSERT OR IGNORE runs into when the same student's answer or start time is stored twice.
    for (Table& t : tables) {
        if (t.name == QStringLiteral("试卷Log"))
            t.unique = QStringList{QStringLiteral("试卷名称"), QStringLiteral("学生ID"),
                                   QStringLiteral("题目类型"), QStringLiteral("题目编号")};
        if (t.name == QStringLiteral("考试计时"))
            t.unique = QStringList{QStringLiteral("试卷名称"), QStringLiteral("学生ID")};
    }
    return tables;
}();
    return all;
}

const Table* FindTable(const QString& name) {
    // The map points into the list that Tables() keeps for the life of the program. That is sound
    // because the list is never changed after it is built.
    static const QHash<QString, const Table*> byName = [] {
        QHash<QString, const Table*> h;
        for (const Table& t : Tables())
            h.insert(t.name.toLower(), &t);
        return h;
    }();
    return byName.value(name.toLower(), nullptr);
}

namespace {

// Quotes a name for the server, doubling quotes inside it: a"b becomes "a""b". Without quotes
// PostgreSQL folds names to lower case, and tblUser would be looked up as tbluser.
QString Q(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// Every table and column name by its lower-case form.
const QHash<QString, QString>& KnownNames() {
    // Tables and columns share one map, so names that differ only in letter case overwrite each
    // other. Names used twice, such as 类型 as a table and as a column, are spelled alike and do no
    // harm. A new column "Id" beside "ID" would break one of them.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const Table& t : Tables()) {
            h.insert(t.name.toLower(), t.name);
            for (const Column& c : t.columns)
                h.insert(c.name.toLower(), c.name);
        }
        return h;
    }();
    return names;
}

// Quoted is a name as the statement had it between delimiters; Name is finished server text.
// Tokenize() produces no Name: they come from Rewrite().
enum Kind { Space, Word, Name, Quoted, Literal, Number, Param, Punct };

// A piece of a statement. A Literal keeps its quotes in the text, while a Quoted has lost its
// delimiters. is() matches bare words only, so a column written [order] is not mistaken for the
// keyword.
struct Token {
    Kind kind;
    QString text;
    [[nodiscard]] bool is(const char* word) const {
        return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    [[nodiscard]] bool punct(char c) const {
        return kind == Punct && text.size() == 1 && text.at(0) == QLatin1Char(c);
    }
};

// Everything from 0x80 up counts, so Chinese names are read whole without brackets and surrogate
// pairs are not split.
bool WordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// Cuts a statement into tokens. Each run of white space, line breaks included, becomes one space.
// Quotes and brackets are recognised before words, so a question mark, parenthesis or keyword
// inside a string stays part of that string.
QList<Token> Tokenize(const QString& s) {
    QList<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && s.at(i).isSpace())
                ++i;
            out.append({Space, QStringLiteral(" ")});
        } else if (c == QLatin1Char('\'')) {
            ++i;
            while (i < n) {
                if (s.at(i) == QLatin1Char('\'')) {
                    // A doubled quote is an escaped one and does not end the string: 'it''s' is
                    // one Literal. An unclosed string runs to the end of the statement.
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.append({Literal, s.mid(start, i - start)});
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n && s.at(i) != close)
                ++i;
            // The text between the delimiters, without them: [题目] gives 题目. The closing one is
            // stepped over only if there is one.
            out.append({Quoted, s.mid(start + 1, i - start - 1)});
            if (i < n) ++i;
        } else if (c.isDigit()) {
            // Letters are taken along, so 1e5 stays one token. Digits are tested before words, so
            // a Word cannot begin with one.
            while (i < n && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('.')))
                ++i;
            out.append({Number, s.mid(start, i - start)});
        } else if (WordChar(c)) {
            while (i < n && WordChar(s.at(i)))
                ++i;
            out.append({Word, s.mid(start, i - start)});
        } else if (c == QLatin1Char('?')) {
            ++i;
            out.append({Param, QStringLiteral("?")});
        } else {
            ++i;
            out.append({Punct, QString(c)});
        }
    }
    return out;
}

// The list holds string_agg as well as group_concat because OrderSelect() looks at tokens that
// Rewrite() has already changed.
bool IsAggregate(const Token& t) {
    static const char* const names[] = {"count", "max", "min", "sum", "avg", "total",
                                        "group_concat", "string_agg"};
    for (const char* a : names)
        if (t.is(a)) return true;
    return false;
}

// Index of the next token that is not a space, or -1.
qsizetype NextSolid(const QList<Token>& t, qsizetype from) {
    for (qsizetype i = from; i < t.size(); ++i)
        if (t.at(i).kind != Space) return i;
    return -1;
}

// Index of the parenthesis closing the one at `open`, or -1 if it is never closed; callers then
// leave the tokens as they are. Parentheses inside strings do not count, being part of a Literal.
qsizetype MatchingClose(const QList<Token>& t, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < t.size(); ++i) {
        if (t.at(i).punct('(')) ++depth;
        if (t.at(i).punct(')') && --depth == 0) return i;
    }
    return -1;
}

QString Join(const QList<Token>& t) {
    QString out;
    for (const Token& k : t)
        out += k.text;
    return out;
}

// Words that may follow a table or a subquery without being its alias. Rewrite() and OrderSelect()
// both tell aliases by it: a keyword not listed here is taken for an alias.
bool IsClauseWord(const Token& t) {
    return t.is("where") || t.is("order") || t.is("group") || t.is("limit") ||
           t.is("having") || t.is("join") || t.is("inner") || t.is("left") || t.is("union") ||
           t.is("on") || t.is("using");
}

// Names become the server's quoted names; the small rewrites that need no
// view of the whole statement.
QList<Token> Rewrite(QList<Token> t) {
    const auto& known = KnownNames();
    QList<Token> out;
    int aliasCount = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        Token k = t.at(i);
        if (k.kind == Quoted || k.kind == Word) {
            // A name given after AS is the caller's, in its own letter case.
            bool alias = false;
            // Looks at the last solid token already written out, not at the input, to see whether
            // it was AS.
            for (qsizetype j = out.size() - 1; j >= 0; --j) {
                if (out.at(j).kind == Space) continue;
                alias = out.at(j).is("as");
                break;
            }
            if (alias) {
                out.append({Name, Q(k.text)});
                continue;
            }
            if (k.kind == Word && k.text.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) {
                out.append({Name, QStringLiteral("rowid")});
                continue;
            }
            // Names are looked up before the keyword rules below. A table or column added to the
            // list under the name of an SQL keyword would therefore turn that bare keyword into a
            // quoted name wherever it appears. A bare word that is not found goes on to those
            // rules.
            const auto it = known.constFind(k.text.toLower());
            if (it != known.constEnd()) {
                out.append({Name, Q(it.value())});
                continue;
            }
            if (k.kind == Quoted) {
                out.append({Name, Q(k.text)});
                continue;
            }
        }
        if (k.is("begin")) {
            const qsizetype j = NextSolid(t, i + 1);
            if (j > 0 && (t.at(j).is("immediate") || t.at(j).is("deferred") ||
                          t.at(j).is("exclusive"))) {
                out.append(k);
                // PostgreSQL's BEGIN has no such modes, so the word is skipped: "Begin Immediate"
                // becomes "Begin".
                i = j;
                continue;
            }
        }
        if (k.is("like")) {
            // SQLite's LIKE ignores the case of ASCII letters; the server's
            // case-blind collation takes no LIKE.
            out.append({Word, QStringLiteral("COLLATE \"C\" ILIKE")});
            continue;
        }
        if (k.is("drop")) {
            // A table goes with the saved queries over it, as in the file.
            const qsizetype j = NextSolid(t, i + 1);
            if (j > 0 && (t.at(j).is("table") || t.at(j).is("view"))) {
                // CASCADE has to end the statement, so everything after DROP is rewritten in one
                // go and the loop is left here.
                QList<Token> rest = Rewrite(t.mid(i + 1));
                out.append(k);
                out.append(rest);
                out.append({Word, QStringLiteral(" CASCADE")});
                return out;
            }
        }
        if (k.is("insert")) {
            // INSERT OR IGNORE: a row whose key is taken is left out.
            const qsizetype j = NextSolid(t, i + 1);
            const qsizetype m = j > 0 && t.at(j).is("or") ? NextSolid(t, j + 1) : -1;
            if (m > 0 && t.at(m).is("ignore")) {
                // ON CONFLICT comes after the values, so the remainder is rewritten first and the
                // clause added behind it. "Insert Or Ignore Into 类型 ..." becomes "Insert Into "类型"
                // ... ON CONFLICT DO NOTHING".
                QList<Token> rest = Rewrite(t.mid(m + 1));
                out.append(k);
                out.append(rest);
                out.append({Word, QStringLiteral(" ON CONFLICT DO NOTHING")});
                return out;
            }
        }
        if (k.is("delete")) {
            const qsizetype j = NextSolid(t, i + 1);
            // PostgreSQL allows no "*" between DELETE and FROM; it is dropped.
            if (j > 0 && t.at(j).punct('*')) {
                out.append(k);
                i = j;
                continue;
            }
        }
        if (k.kind == Param) {
            // A value tested only for null tells the server no type.
            const qsizetype j = NextSolid(t, i + 1);
            if (j > 0 && t.at(j).is("is")) {
                qsizetype n = NextSolid(t, j + 1);
                if (n > 0 && t.at(n).is("not")) n = NextSolid(t, n + 1);
                if (n > 0 && t.at(n).is("null")) {
                    // Still exactly one placeholder, so the bound values keep their positions.
                    out.append({Word, QStringLiteral("CAST(? AS text)")});
                    continue;
                }
            }
        }
        if (k.is("is")) {
            qsizetype j = NextSolid(t, i + 1);
            bool negated = false;
            if (j > 0 && t.at(j).is("not")) {
                negated = true;
                j = NextSolid(t, j + 1);
            }
            // IS before NULL, TRUE or FALSE means the same on the server and stays. Before
            // anything else it is SQLite's null-safe comparison: "x Is Not ?" becomes "x IS
            // DISTINCT FROM ?", which still gives true or false when a side is null, where <>
            // would give null.
            if (j > 0 && !t.at(j).is("null") && !t.at(j).is("true") && !t.at(j).is("false")) {
                out.append({Word, negated ? QStringLiteral("IS DISTINCT FROM")
                                          : QStringLiteral("IS NOT DISTINCT FROM")});
                out.append({Space, QStringLiteral(" ")});
                // The loop's own increment then lands on the operand, so that it is rewritten as
                // well.
                i = j - 1;
                continue;
            }
        }
        if (k.is("group_concat")) {
            const qsizetype open = NextSolid(t, i + 1);
            const qsizetype close = open > 0 && t.at(open).punct('(') ? MatchingClose(t, open) : -1;
            if (close > 0) {
                // The argument gets parentheses of its own so that the cast covers the whole
                // expression, and the cast lets whole-number columns through, as string_agg wants
                // text. group_concat(题目编号) becomes string_agg(("题目编号")::text, ','), the comma
                // being group_concat's default separator.
                QList<Token> inner = Rewrite(t.mid(open + 1, close - open - 1));
                out.append({Word, QStringLiteral("string_agg")});
                out.append({Punct, QStringLiteral("(")});
                out.append({Punct, QStringLiteral("(")});
                out.append(inner);
                out.append({Punct, QStringLiteral(")")});
                out.append({Word, QStringLiteral("::text, ','")});
                out.append({Punct, QStringLiteral(")")});
                i = close;
                continue;
            }
        }
        if (k.is("from")) {
            const qsizetype open = NextSolid(t, i + 1);
            if (open > 0 && t.at(open).punct('(')) {
                const qsizetype close = MatchingClose(t, open);
                if (close > 0) {
                    const qsizetype after = NextSolid(t, close + 1);
                    const bool aliased = after > 0 && (t.at(after).kind == Quoted ||
                                                       (t.at(after).kind == Word &&
                                                        !IsClauseWord(t.at(after))));
                    out.append(k);
                    out.append({Space, QStringLiteral(" ")});
                    // The subquery is rewritten with its parentheses by a call of its own, which
                    // counts its aliases from q_1 again. That does not clash, since those names
                    // live in an inner scope.
                    out.append(Rewrite(t.mid(open, close - open + 1)));
                    if (!aliased)
                        out.append({Word, QStringLiteral(" AS q_%1").arg(++aliasCount)});
                    i = close;
                    continue;
                }
            }
        }
        out.append(k);
    }
    return out;
}

// A top-level select from one known table: its column list for "*" and the
// stored order.
QList<Token> OrderSelect(QList<Token> t) {
    // Anything that does not start with SELECT passes through unchanged.
    const qsizetype first = NextSolid(t, 0);
    if (first < 0 || !t.at(first).is("select")) return t;
    int depth = 0;
    qsizetype from = -1, order = -1, group = -1, limit = -1;
    bool aggregate = false, distinct = false, compound = false;
    for (qsizetype i = first + 1; i < t.size(); ++i) {
        const Token& k = t.at(i);
        if (k.punct('(')) ++depth;
        if (k.punct(')')) --depth;
        // Only the outermost level counts: an ORDER BY or LIMIT inside a subquery says nothing
        // about the order of the whole result.
        if (depth != 0) continue;
        if (from < 0 && IsAggregate(k)) {
            const qsizetype j = NextSolid(t, i + 1);
            if (j > 0 && t.at(j).punct('(')) aggregate = true;
        }
        if (from < 0 && k.is("distinct")) distinct = true;
        if (k.is("from") && from < 0) from = i;
        if (k.is("order")) order = i;
        if (k.is("group")) group = i;
        if (k.is("limit") && limit < 0) limit = i;
        if (k.is("union") || k.is("intersect") || k.is("except")) compound = true;
    }
    // After a UNION, INTERSECT or EXCEPT an ORDER BY would apply to the combined rows, which have
    // no rowid to go by.
    if (from < 0 || compound) return t;

    if (group > 0 && order < 0) {
        // SQLite hands groups out in the order of their keys under NOCASE:
        // ASCII letters folded, then byte order.
        const qsizetype by = NextSolid(t, group + 1);
        qsizetype end = limit > 0 ? limit : t.size();
        // The keys end at HAVING or LIMIT, whichever comes first, or at the end of the statement.
        for (qsizetype i = by + 1; i < end; ++i)
            if (t.at(i).is("having")) end = i;
        QStringList keys;
        QString key;
        int d = 0;
        for (qsizetype i = by + 1; i < end; ++i) {
            const Token& k = t.at(i);
            if (k.punct('(')) ++d;
            if (k.punct(')')) --d;
            // Only a comma outside parentheses separates keys, so a call with several arguments
            // stays one key.
            if (d == 0 && k.punct(',')) {
                keys << key.trimmed();
                key.clear();
                continue;
            }
            key += k.text;
        }
        if (!key.trimmed().isEmpty()) keys << key.trimmed();
        QStringList terms;
        for (const QString& k : std::as_const(keys))
            terms << QStringLiteral("lower((%1)::text COLLATE \"C\") COLLATE \"C\"").arg(k);
        Token clause{Word, QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", ")) +
                               QLatin1Char(' ')};
        // ORDER BY has to stand before LIMIT.
        if (limit > 0)
            t.insert(limit, clause);
        else
            t.append(clause);
        return t;
    }

    // One table, maybe with an alias, then nothing or a clause.
    const qsizetype tab = NextSolid(t, from + 1);
    // A subquery begins with a parenthesis here, not a Name, and is left alone.
    if (tab < 0 || t.at(tab).kind != Name) return t;
    QString tableName = t.at(tab).text;
    if (tableName.startsWith(QLatin1Char('"'))) tableName = tableName.mid(1, tableName.size() - 2);
    const Table* table = FindTable(tableName);
    // A table not in the list may have no rowid column, so no order is added.
    if (table == nullptr) return t;
    qsizetype next = NextSolid(t, tab + 1);
    if (next > 0 && t.at(next).is("as")) next = NextSolid(t, next + 1);
    // Steps over an alias. It can be a Name too: one given after AS, or a bare one such as a,
    // which matches the column "A" in the list and was quoted.
    if (next > 0 && (t.at(next).kind == Word || t.at(next).kind == Name) &&
        !IsClauseWord(t.at(next)))
        next = NextSolid(t, next + 1);
    if (next > 0 && !IsClauseWord(t.at(next))) return t; // a join by comma, or more
    if (next > 0 && (t.at(next).is("join") || t.at(next).is("inner") || t.at(next).is("left") ||
                     t.at(next).is("union")))
        return t;

    // PostgreSQL refuses to order by rowid where rows are aggregated, or under DISTINCT when rowid
    // is not selected.
    const bool ordered = order < 0 && group < 0 && !aggregate && !distinct;
    if (ordered) {
        Token clause{Word, QStringLiteral(" ORDER BY rowid ")};
        if (limit > 0)
            t.insert(limit, clause);
        else
            t.append(clause);
    }
    // "*" in the select list: the table's own columns.
    QStringList cols;
    for (const Column& c : table->columns)
        cols << Q(c.name);
    // The clause was added behind FROM, so `first` and `from` still point at the right tokens.
    depth = 0;
    for (qsizetype i = first + 1; i < from; ++i) {
        if (t.at(i).punct('(')) ++depth;
        if (t.at(i).punct(')')) --depth;
        if (depth == 0 && t.at(i).punct('*')) {
            const qsizetype prev = [&] {
                for (qsizetype j = i - 1; j > first; --j)
                    if (t.at(j).kind != Space) return j;
                return first;
            }();
            // A "*" is the column list only straight after SELECT or a comma; elsewhere it
            // multiplies, as in 题目分值 * 2, or belongs to a name before it. The one in count(*) is
            // already excluded by its depth.
            if (prev == first || t.at(prev).punct(','))
                t[i] = Token{Word, cols.join(QLatin1Char(','))};
        }
    }
    return t;
}

} // namespace

// For example, "Select * From [类型]" becomes: Select "ID","类型名称" From "类型" ORDER BY rowid.
QString Translate(const QString& sql) {
    return Join(OrderSelect(Rewrite(Tokenize(sql)))).trimmed();
}

// The statements must run in the order given: the collation and the trigger function come first
// because the tables and triggers name them, and the indexes and views come last because they need
// the tables. The tables are created without IF NOT EXISTS, so running the list again on a
// finished schema fails.
QStringList SchemaStatements() {
    QStringList s;
    // Text compares ignoring letter case, as NOCASE does in the file.
    s << QStringLiteral("CREATE COLLATION IF NOT EXISTS nocase "
                        "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
    // An auto-number given explicitly (a copied row) moves the counter on, so
    // numbers handed out later never meet it: as AUTOINCREMENT does.
    s << QStringLiteral(
        "CREATE OR REPLACE FUNCTION qorvel_keep_counter() RETURNS trigger LANGUAGE plpgsql AS $f$"
        " DECLARE s regclass := pg_get_serial_sequence(format('%I.%I', TG_TABLE_SCHEMA,"
        " TG_TABLE_NAME), TG_ARGV[0])::regclass;"
        " v bigint := (to_jsonb(NEW) ->> TG_ARGV[0])::bigint;"
        " BEGIN IF v > coalesce(pg_sequence_last_value(s), 0) THEN PERFORM setval(s, v); END IF;"
        " RETURN NULL; END $f$");
    for (const Table& t : Tables()) {
        // Views are in the list for their names and columns; the statements creating them are
        // written out below.
        if (t.view) continue;
        QStringList cols;
        QString autoCol;
        for (const Column& c : t.columns) {
            if (c.type == 'a') {
                // BY DEFAULT lets a copied row bring its own number, where the ALWAYS of rowid
                // makes the server refuse one given in an ordinary insert.
                cols << Q(c.name) + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
                autoCol = c.name;
            } else if (c.type == 'i') {
                cols << Q(c.name) + QStringLiteral(" bigint");
            } else {
                cols << Q(c.name) + QStringLiteral(" text COLLATE nocase");
            }
        }
        // The stored order: what rowid is in the file.
        cols << QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY UNIQUE");
        // Text columns in the key compare under nocase, so values differing only in letter case
        // count as the same key.
        if (!t.unique.isEmpty()) {
            QStringList key;
            for (const QString& c : t.unique)
                key << Q(c);
            cols << QStringLiteral("UNIQUE (") + key.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        s << QStringLiteral("CREATE TABLE ") + Q(t.name) + QStringLiteral(" (") +
                 cols.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The trigger passes the auto-number column's name to the function as its argument. With
        // the counter at 5, a row inserted as 9 moves it to 9 and the next number is 10; a row
        // inserted as 3 leaves it at 5.
        if (!autoCol.isEmpty())
            s << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW "
                                "EXECUTE FUNCTION qorvel_keep_counter(%3)")
                     .arg(Q(t.name + QStringLiteral("_counter")), Q(t.name),
                          QLatin1Char('\'') + autoCol + QLatin1Char('\''));
    }
    // These texts are run as they stand, without Translate(), so their names must be quoted and
    // spelled exactly as in Tables(). Renaming a column there means changing it here too.
    const char* const indexes[] = {
        "CREATE INDEX \"试卷_名称类型\" ON \"试卷\" (\"试卷名称\", \"类型\")",
        "CREATE INDEX \"试卷_题目类型名称\" ON \"试卷\" (\"题目类型\", \"试卷名称\")",
        "CREATE INDEX \"试卷Log_学生名称\" ON \"试卷Log\" (\"学生ID\", \"试卷名称\")",
        "CREATE INDEX \"学生_考号\" ON \"学生\" (\"考号\")",
        "CREATE INDEX \"教师_教师名称\" ON \"教师\" (\"教师名称\")",
        "CREATE INDEX \"tblUser_UserName\" ON \"tblUser\" (\"UserName\")",
        "CREATE INDEX \"选择题_类型难易度\" ON \"选择题\" (\"类型\", \"难易度\")",
        "CREATE INDEX \"填空题_类型难易度\" ON \"填空题\" (\"类型\", \"难易度\")",
        "CREATE INDEX \"设计题_类型难易度\" ON \"设计题\" (\"类型\", \"难易度\")",
        "CREATE INDEX \"简答题_类型难易度\" ON \"简答题\" (\"类型\", \"难易度\")",
        "CREATE INDEX \"计算题_类型难易度\" ON \"计算题\" (\"类型\", \"难易度\")",
        // The kinds of a paper and the students of its answers, each with where
        // it first appears: the translated "Select * From qryExam" orders by it.
        "CREATE VIEW \"qryExam\" AS SELECT \"试卷名称\", \"题目类型\", min(rowid) AS rowid"
        " FROM \"试卷\" GROUP BY \"试卷名称\", \"题目类型\"",
        "CREATE VIEW \"qryStudentExamLog\" AS SELECT \"试卷名称\", \"学生ID\", min(rowid) AS rowid"
        " FROM \"试卷Log\" GROUP BY \"试卷名称\", \"学生ID\"",
    };
    for (const char* i : indexes)
        s << QString::fromUtf8(i);
    return s;
}

} // namespace pg

} // namespace qorvel
