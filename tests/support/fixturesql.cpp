/*
 * Turns SQL written for the SQLite file into SQL the PostgreSQL server accepts, so that fixtures
 * need be written only once. ServerSql() runs the steps in a fixed order: Tokenize() splits the
 * text, Rewrite() quotes names and replaces constructs token by token, OrderSelect() adds the row
 * order the file would give, and then the placeholders are numbered and the tokens joined.
 * OrderSelect() depends on Rewrite() having marked the table names, and the numbering must come
 * last. FixtureSql() picks the text for the current mode, while Fx() builds statements that carry
 * both and keeps them by their file text.
 */
#include "support/fixturesql.h"

#include "data/schema.h"
#include "support/testenv.h"

#include <QHash>
#include <QList>

namespace qorvel::test {

namespace {

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the name early.
QString Q(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// Every table and column name by its lower-case form.
const QHash<QString, QString>& KnownNames() {
    // Built at the first call and kept. Tables and columns share one map and a later insert
    // replaces an earlier one, so names that differ only in case would all come out in the
    // spelling inserted last.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const schema::Table& t : schema::Tables()) {
            h.insert(t.name.toLower(), t.name);
            for (const schema::Column& c : t.columns)
                h.insert(c.name.toLower(), c.name);
        }
        return h;
    }();
    return names;
}

// Name marks text that is finished for the server, already quoted where needed. Rewrite() produces
// it and later steps leave it as it is.
enum Kind { Space, Word, Name, Quoted, Literal, Number, Param, Punct };

struct Token {
    Kind kind;
    QString text;
    // Matches plain words only, so a quoted name "order" or a literal 'from' is not mistaken for a
    // keyword.
    [[nodiscard]] bool is(const char* word) const {
        return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    [[nodiscard]] bool punct(char c) const {
        return kind == Punct && text.size() == 1 && text.at(0) == QLatin1Char(c);
    }
};

// Everything from U+0080 up counts as part of a word, so a Chinese name such as 学生 stays one
// token.
bool WordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// The order of the branches matters: digits would also pass WordChar(), so numbers are tested
// first. A run of blanks shrinks to one space, and quoted names lose their quotes, which Rewrite()
// puts back. A literal or name that is not closed runs to the end of the text.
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
                    // A doubled quote belongs to the literal: 'it''s' stays one token. The token
                    // keeps its quotes and doubling, so it goes out unchanged.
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
            // A bracket closes with its counterpart; the other two quote signs close with
            // themselves.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n && s.at(i) != close)
                ++i;
            out.append({Quoted, s.mid(start + 1, i - start - 1)});
            if (i < n) ++i;
        } else if (c.isDigit()) {
            // Letters are taken along, so 12.5, 1e3 and 0x1F each stay one token.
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
            // An operator such as <= becomes two tokens; joined again without a space, it reads as
            // before.
            out.append({Punct, QString(c)});
        }
    }
    return out;
}

// Looks at the word alone. A column may have the same name, so the caller must also check that a
// parenthesis follows.
bool IsAggregate(const Token& t) {
    static const char* const names[] = {"count", "max",   "min",          "sum",
                                        "avg",   "total", "group_concat", "string_agg"};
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

// Expects the index of an opening parenthesis. In "(a(b))" the depth runs 1, 2, 1, 0 and the last
// parenthesis is returned; -1 means it is never closed.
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

// Tells a clause from an alias: in "FROM t WHERE" the word after the table is no alias, in "FROM t
// x" it is.
bool IsClauseWord(const Token& t) {
    return t.is("where") || t.is("order") || t.is("group") || t.is("limit") || t.is("having") ||
           t.is("join") || t.is("inner") || t.is("left") || t.is("union") || t.is("on") ||
           t.is("using");
}

// Names become the server's quoted names; the small rewrites that need no
// view of the whole statement.
QList<Token> Rewrite(QList<Token> t) {
    const auto& known = KnownNames();
    QList<Token> out;
    // Nested calls start again at q_1. That does not clash, because the inner alias lives inside
    // the subquery.
    int aliasCount = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        Token k = t.at(i);
        if (k.kind == Quoted || k.kind == Word) {
            // A name given after AS is the caller's, in its own letter case.
            bool alias = false;
            for (qsizetype j = out.size() - 1; j >= 0; --j) {
                if (out.at(j).kind == Space) continue;
                alias = out.at(j).is("as");
                break;
            }
            if (alias) {
                // PostgreSQL folds unquoted names to lower case, so "AS Total" would come back as
                // "total"; quoting keeps the caller's spelling.
                out.append({Name, Q(k.text)});
                continue;
            }
            if (k.kind == Word &&
                k.text.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) {
                out.append({Name, QStringLiteral("rowid")});
                continue;
            }
            // Plain and quoted names both take the schema's spelling, so username and [UserName]
            // end up the same.
            const auto it = known.constFind(k.text.toLower());
            if (it != known.constEnd()) {
                out.append({Name, Q(it.value())});
                continue;
            }
            // A quoted name outside the schema is still a name. A plain word outside it may be a
            // keyword or function and goes on to the checks below.
            if (k.kind == Quoted) {
                out.append({Name, Q(k.text)});
                continue;
            }
        }
        // SQLite's locking words after BEGIN are unknown to the server; BEGIN IMMEDIATE becomes
        // BEGIN.
        if (k.is("begin")) {
            const qsizetype j = NextSolid(t, i + 1);
            if (j > 0 &&
                (t.at(j).is("immediate") || t.at(j).is("deferred") || t.at(j).is("exclusive"))) {
                out.append(k);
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
                // CASCADE has to stand at the very end, so the rest is rewritten first by a nested
                // call. The text must be a single statement without a closing semicolon, or the
                // addition would come after it.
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
            // The words OR and IGNORE are dropped from their place and replaced by the clause at
            // the end: INSERT OR IGNORE INTO t becomes INSERT INTO t ... ON CONFLICT DO NOTHING.
            const qsizetype m = j > 0 && t.at(j).is("or") ? NextSolid(t, j + 1) : -1;
            if (m > 0 && t.at(m).is("ignore")) {
                QList<Token> rest = Rewrite(t.mid(m + 1));
                out.append(k);
                out.append(rest);
                out.append({Word, QStringLiteral(" ON CONFLICT DO NOTHING")});
                return out;
            }
        }
        // DELETE * FROM t loses its star, which the server's DELETE does not take.
        if (k.is("delete")) {
            const qsizetype j = NextSolid(t, i + 1);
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
                // Covers both forms: "? IS NULL" becomes "CAST(? AS text) IS NULL", and IS NOT
                // NULL likewise. The placeholder stays a token of its own so that ServerSql() can
                // still number it.
                qsizetype n = NextSolid(t, j + 1);
                if (n > 0 && t.at(n).is("not")) n = NextSolid(t, n + 1);
                if (n > 0 && t.at(n).is("null")) {
                    out.append({Word, QStringLiteral("CAST(")});
                    out.append(k);
                    out.append({Word, QStringLiteral(" AS text)")});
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
            // In SQLite IS compares any two values and treats two nulls as equal; the server needs
            // IS NOT DISTINCT FROM for that. So "a IS ?" and "a IS NOT ?" are replaced, while
            // tests for null, true and false stay.
            if (j > 0 && !t.at(j).is("null") && !t.at(j).is("true") && !t.at(j).is("false")) {
                out.append({Word, negated ? QStringLiteral("IS DISTINCT FROM")
                                          : QStringLiteral("IS NOT DISTINCT FROM")});
                out.append({Space, QStringLiteral(" ")});
                // The loop's own step then lands on the operand, which gets rewritten like any
                // other token.
                i = j - 1;
                continue;
            }
        }
        if (k.is("group_concat")) {
            const qsizetype open = NextSolid(t, i + 1);
            const qsizetype close = open > 0 && t.at(open).punct('(') ? MatchingClose(t, open) : -1;
            if (close > 0) {
                // group_concat(x) becomes string_agg((x)::text, ','), the comma being SQLite's
                // default separator. The inner parentheses make the cast cover the whole
                // expression, as in a || b, and not just its last part.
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
                    // A quoted name or a word that opens no clause is taken for the alias, AS
                    // included. Otherwise the subquery gets q_1, q_2 and so on, since PostgreSQL
                    // has long required one.
                    const bool aliased =
                        after > 0 && (t.at(after).kind == Quoted ||
                                      (t.at(after).kind == Word && !IsClauseWord(t.at(after))));
                    out.append(k);
                    out.append({Space, QStringLiteral(" ")});
                    out.append(Rewrite(t.mid(open, close - open + 1)));
                    if (!aliased) out.append({Word, QStringLiteral(" AS q_%1").arg(++aliasCount)});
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
    // Works on the output of Rewrite(). Anything but a select is handed back as it came.
    const qsizetype first = NextSolid(t, 0);
    if (first < 0 || !t.at(first).is("select")) return t;
    int depth = 0;
    qsizetype from = -1, order = -1, group = -1, limit = -1;
    bool aggregate = false, distinct = false, compound = false;
    for (qsizetype i = first + 1; i < t.size(); ++i) {
        const Token& k = t.at(i);
        if (k.punct('(')) ++depth;
        if (k.punct(')')) --depth;
        // Clauses inside parentheses belong to subqueries and must not be taken for those of the
        // outer select.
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
    // The parts of a compound select cannot be ordered one by one here, so it is left alone.
    if (from < 0 || compound) return t;

    if (group > 0 && order < 0) {
        // SQLite hands groups out in the order of their keys under NOCASE:
        // ASCII letters folded, then byte order.
        const qsizetype by = NextSolid(t, group + 1);
        // The keys end at HAVING or LIMIT, whichever comes first, or at the end of the text.
        qsizetype end = limit > 0 ? limit : t.size();
        for (qsizetype i = by + 1; i < end; ++i)
            if (t.at(i).is("having")) end = i;
        QStringList keys;
        QString key;
        int d = 0;
        for (qsizetype i = by + 1; i < end; ++i) {
            const Token& k = t.at(i);
            if (k.punct('(')) ++d;
            if (k.punct(')')) --d;
            // Commas inside parentheses do not separate keys: "substr(a,1,2), b" gives two keys,
            // not four.
            if (d == 0 && k.punct(',')) {
                keys << key.trimmed();
                key.clear();
                continue;
            }
            key += k.text;
        }
        if (!key.trimmed().isEmpty()) keys << key.trimmed();
        QStringList terms;
        // Under the "C" collation lower() folds ASCII letters only and the comparison goes by
        // bytes, as NOCASE does. Nulls come first because SQLite sorts them below all values,
        // while PostgreSQL puts them last by default.
        for (const QString& k : std::as_const(keys))
            terms << QStringLiteral("lower((%1)::text COLLATE \"C\") COLLATE \"C\" NULLS FIRST")
                         .arg(k);
        Token clause{Word, QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", ")) +
                               QLatin1Char(' ')};
        // ORDER BY must stand before LIMIT, so the clause is inserted there; its own blanks keep
        // it apart from its neighbours.
        if (limit > 0)
            t.insert(limit, clause);
        else
            t.append(clause);
        return t;
    }

    // One table, maybe with an alias, then nothing or a clause.
    const qsizetype tab = NextSolid(t, from + 1);
    // A subquery starts with a parenthesis and is not a Name, so it ends here, as does a table the
    // schema does not know a few lines on.
    if (tab < 0 || t.at(tab).kind != Name) return t;
    QString tableName = t.at(tab).text;
    if (tableName.startsWith(QLatin1Char('"'))) tableName = tableName.mid(1, tableName.size() - 2);
    const schema::Table* table = schema::FindTable(tableName);
    if (table == nullptr) return t;
    qsizetype next = NextSolid(t, tab + 1);
    // Steps over an alias, with or without AS, so that next is the first token after the table.
    if (next > 0 && t.at(next).is("as")) next = NextSolid(t, next + 1);
    if (next > 0 && (t.at(next).kind == Word || t.at(next).kind == Name) &&
        !IsClauseWord(t.at(next)))
        next = NextSolid(t, next + 1);
    if (next > 0 && !IsClauseWord(t.at(next))) return t; // a join by comma, or more
    if (next > 0 && (t.at(next).is("join") || t.at(next).is("inner") || t.at(next).is("left") ||
                     t.at(next).is("union")))
        return t;

    // Rows that are grouped, aggregated or made distinct no longer belong to one rowid, and a
    // select with its own order keeps it.
    const bool ordered = order < 0 && group < 0 && !aggregate && !distinct;
    if (ordered) {
        Token clause{Word, QStringLiteral(" ORDER BY rowid ")};
        // The insertion lies behind FROM, so first and from are still right for the loop over the
        // select list below.
        if (limit > 0)
            t.insert(limit, clause);
        else
            t.append(clause);
    }
    // "*" in the select list: the table's own columns.
    QStringList cols;
    // The columns are written out so that "*" yields exactly the schema's columns in the schema's
    // order, without extras such as rowid.
    for (const schema::Column& c : table->columns)
        cols << Q(c.name);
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
            // A star right after SELECT or a comma stands for all columns. In a * b it multiplies,
            // and in t.* it follows a dot; both are left as they are, as is the star in count(*),
            // which lies inside parentheses.
            if (prev == first || t.at(prev).punct(','))
                t[i] = Token{Word, cols.join(QLatin1Char(','))};
        }
    }
    return t;
}

} // namespace

QString ServerSql(const QString& sql) {
    QList<Token> t = OrderSelect(Rewrite(Tokenize(sql)));
    // The server's own placeholders: its texts run as they are written.
    int n = 0;
    // Numbered from left to right after all rewriting, so the first ? becomes $1 and the second
    // $2, matching the order in which the values are bound.
    for (Token& k : t)
        if (k.kind == Param) k.text = QStringLiteral("$%1").arg(++n);
    return Join(t).trimmed();
}

QString FixtureSql(const QString& fileSql) {
    // In file mode the text runs exactly as written; translation happens only for the server.
    return TestEnv::serverMode() ? ServerSql(fileSql) : fileSql;
}

const Statement& Fx(const QString& fileSql) {
    // Kept for the run: a statement refers to its texts.
    static QHash<QString, std::pair<QString, QString>> texts;
    static QHash<QString, Statement> statements;
    auto it = statements.constFind(fileSql);
    // A text met before gives the statement already built, so it is translated once per run.
    if (it != statements.constEnd()) return *it;
    // Both texts are prepared whatever the mode, so the choice between them is not made here.
    const auto& kept = *texts.insert(fileSql, {fileSql, ServerSql(fileSql)});
    return *statements.insert(fileSql, Statement{"test", kept.first, kept.second});
}

} // namespace qorvel::test
