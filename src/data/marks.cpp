#include "data/marks.h"

#include "data/currentdb.h"
#include "data/engine.h"
#include "data/query.h"
#include "data/sqlutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>

#if defined(QORVEL_HAVE_SQLITE3)
#include <sqlite3.h>
#endif

namespace qorvel {

namespace sql {
// Statement texts keep the line breaks that make them readable.
// clang-format off

// The paper's rows compare its name folding ASCII letters, as every
// statement of a paper does; texts and conventions as in catalogue.h.
#define QORVEL_PAPER_SERVER(n) u"lower(\"试卷名称\" COLLATE \"C\") = lower(" n u" COLLATE \"C\")"
#define QORVEL_KIND_SERVER(n) u"lower(\"题目类型\" COLLATE \"C\") = lower(" n u" COLLATE \"C\")"

const Statement MarkingPaperRows{
    "marks.paperRows",
    u"Select 题目类型, 题目编号, 题目分值 From 试卷 Where 试卷名称=? Order By rowid",
    u"SELECT \"题目类型\", \"题目编号\", \"题目分值\" FROM \"试卷\" WHERE " QORVEL_PAPER_SERVER(u"$1")
    u" ORDER BY rowid"};

const Statement MarkingQuestionPoints{
    "marks.questionPoints",
    u"Select 题目分值 From 试卷 Where 试卷名称=? And 题目类型=? And 题目编号=? Order By rowid Limit 1",
    u"SELECT \"题目分值\" FROM \"试卷\" WHERE " QORVEL_PAPER_SERVER(u"$1") u" AND "
    QORVEL_KIND_SERVER(u"$2") u" AND \"题目编号\" = $3 ORDER BY rowid LIMIT 1"};

const Statement MarkingChoiceKeys{
    "marks.choiceKeys",
    u"Select ID, 答案 From 选择题 Where ID In "
    u"(Select 题目编号 From 试卷 Where 试卷名称=? And 题目类型=?) Order By ID",
    u"SELECT \"ID\", \"答案\" FROM \"选择题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" WHERE "
    QORVEL_PAPER_SERVER(u"$1") u" AND " QORVEL_KIND_SERVER(u"$2") u") ORDER BY \"ID\""};

const Statement MarkingBlankKeys{
    "marks.blankKeys",
    u"Select ID, 实际应填空数, K1, K2, K3, K4, K5 From 填空题 Where ID In "
    u"(Select 题目编号 From 试卷 Where 试卷名称=? And 题目类型=?) Order By ID",
    u"SELECT \"ID\", \"实际应填空数\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\" FROM \"填空题\" WHERE \"ID\" IN "
    u"(SELECT \"题目编号\" FROM \"试卷\" WHERE " QORVEL_PAPER_SERVER(u"$1") u" AND "
    QORVEL_KIND_SERVER(u"$2") u") ORDER BY \"ID\""};

const Statement MarkingAnswerRecords{
    "marks.answerRecords",
    u"Select 学生ID, 题目编号, 答案, 得分 From 试卷Log Where 试卷名称=? And 题目类型=? Order By rowid",
    u"SELECT \"学生ID\", \"题目编号\", \"答案\", \"得分\" FROM \"试卷Log\" WHERE " QORVEL_PAPER_SERVER(u"$1")
    u" AND " QORVEL_KIND_SERVER(u"$2") u" ORDER BY rowid"};

// The answer compares as the file's column does, ASCII letters folded; a
// null answer matches a null one.
const Statement MarkWhereNone{
    "marks.writeWhereNone",
    u"Update 试卷Log Set 得分=? Where 试卷名称=? And 学生ID=? And 题目类型=? "
    u"And 题目编号=? And (得分 Is Null Or trim(得分)='') And 答案 Is ?",
    u"UPDATE \"试卷Log\" SET \"得分\" = $1 WHERE " QORVEL_PAPER_SERVER(u"$2")
    u" AND lower(\"学生ID\" COLLATE \"C\") = lower($3 COLLATE \"C\") AND " QORVEL_KIND_SERVER(u"$4")
    u" AND \"题目编号\" = $5 AND (\"得分\" IS NULL OR btrim(\"得分\") = '') "
    u"AND lower(\"答案\" COLLATE \"C\") IS NOT DISTINCT FROM lower($6 COLLATE \"C\")"};

// In the order of the table's unique key, which the file reads through its
// index without sorting; the key makes the order whole on both engines.
const Statement PaperMarkRecords{
    "marks.paperMarks",
    u"Select 学生ID, 题目类型, 题目编号, 得分, "
    u"Case When trim(答案)<>'' Then 1 Else 0 End From 试卷Log Where 试卷名称=? "
    u"Order By 学生ID, 题目类型, 题目编号",
    u"SELECT \"学生ID\", \"题目类型\", \"题目编号\", \"得分\", "
    u"CASE WHEN btrim(\"答案\") <> '' THEN 1 ELSE 0 END FROM \"试卷Log\" WHERE " QORVEL_PAPER_SERVER(u"$1")
    u" ORDER BY lower(\"学生ID\" COLLATE \"C\"), lower(\"题目类型\" COLLATE \"C\"), \"题目编号\""};

// The exam numbers come as one JSON array of texts, so that any number of
// them is one statement, each a look-up in the 考号 index.
const Statement StudentClassesOf{
    "marks.studentClasses",
    u"Select 学生编号, 考号, 班级 From 学生 Where 考号 In (Select value From json_each(?)) "
    u"Order By 学生编号",
    u"SELECT \"学生编号\", \"考号\", \"班级\" FROM \"学生\" WHERE lower(\"考号\" COLLATE \"C\") IN "
    u"(SELECT lower(value COLLATE \"C\") FROM json_array_elements_text($1::json) AS value) "
    u"ORDER BY \"学生编号\""};

#undef QORVEL_PAPER_SERVER
#undef QORVEL_KIND_SERVER
// clang-format on

} // namespace sql

namespace {

// Runs a read with values bound, handing each row's values over in column
// order; retried from the start while another desktop holds the lock.
void Read(const QSqlDatabase& db, const Statement& statement, const QVariantList& params,
          const std::function<void(const Query&)>& row, const std::function<void()>& restart) {
    RetryWhileBusy([&] {
        restart();
        // Finished however it ends.
        Query q = Query::kept(db, statement);
        q.exec(params);
        while (q.next())
            row(q);
    });
}

QString Text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// ASCII letters folded, as the file's NOCASE compares exam numbers.
QString AsciiFolded(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

const QString kChoice = QStringLiteral("选择题");
const QString kBlank = QStringLiteral("填空题");

} // namespace

QList<PaperQuestionRow> PaperQuestionRows(const QSqlDatabase& db, const QString& paper) {
    QList<PaperQuestionRow> rows;
    Read(
        db, sql::MarkingPaperRows, {paper},
        [&](const Query& q) {
            rows.append({Text(q.value(0)), q.value(1).toLongLong(), q.value(2)});
        },
        [&] { rows.clear(); });
    return rows;
}

QVariant PaperQuestionPoints(const QSqlDatabase& db, const QString& paper, const QString& kind,
                             qlonglong number) {
    QVariant points;
    Read(
        db, sql::MarkingQuestionPoints, {paper, kind, number},
        [&](const Query& q) { points = q.value(0); }, [&] { points.clear(); });
    return points;
}

QList<ChoiceKey> PaperChoiceKeys(const QSqlDatabase& db, const QString& paper) {
    QList<ChoiceKey> keys;
    Read(
        db, sql::MarkingChoiceKeys, {paper, kChoice},
        [&](const Query& q) {
            keys.append({q.value(0).toLongLong(), Text(q.value(1))});
        },
        [&] { keys.clear(); });
    return keys;
}

QList<BlankKey> PaperBlankKeys(const QSqlDatabase& db, const QString& paper) {
    QList<BlankKey> keys;
    Read(
        db, sql::MarkingBlankKeys, {paper, kBlank},
        [&](const Query& q) {
            BlankKey k;
            k.id = q.value(0).toLongLong();
            k.blanks = Text(q.value(1));
            for (int i = 2; i <= 6; ++i)
                k.keys.append(Text(q.value(i)));
            keys.append(k);
        },
        [&] { keys.clear(); });
    return keys;
}

QList<AnswerRecord> PaperAnswerRecords(const QSqlDatabase& db, const QString& paper,
                                       const QString& kind) {
    QList<AnswerRecord> records;
    Read(
        db, sql::MarkingAnswerRecords, {paper, kind},
        [&](const Query& q) {
            records.append({Text(q.value(0)), q.value(1).toLongLong(), q.value(2), q.value(3)});
        },
        [&] { records.clear(); });
    return records;
}

bool WriteMarkWhereNone(const QSqlDatabase& db, const QString& paper, const QString& student,
                        const QString& kind, qlonglong number, const QVariant& answer,
                        const QString& mark) {
    // A mark typed meanwhile on another desktop, or an answer submitted
    // again since it was read, keeps the record as it is.
    Query q = Query::kept(db, sql::MarkWhereNone);
    const QVariant given = answer.isNull() ? QVariant(QMetaType::fromType<QString>()) : answer;
    q.exec({mark, paper, student, kind, number, given});
    const int changed = q.numRowsAffected();
    q.finish();
    return changed > 0;
}

QString PaperMarksStatement() {
    return sql::PaperMarkRecords.text(false);
}

namespace {

#if defined(QORVEL_HAVE_SQLITE3)
sqlite3* Handle(const QSqlDatabase& db) {
    if (!db.isOpen() || db.driver() == nullptr) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

QByteArrayView Utf8(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return {text, text != nullptr ? sqlite3_column_bytes(st, column) : 0};
}

// The rows stepped with SQLite's own calls on the connection's handle, the
// texts taken as the file stores them (UTF-8): a large paper is read at the
// speed of a plain loop.
void StepPaperMarks(sqlite3* h, const QString& sql, const QString& paper,
                    const std::function<void(const PaperMarkRow&)>& row) {
    sqlite3_stmt* st = nullptr;
    const auto fail = [&] {
        const int code = sqlite3_extended_errcode(h) & 0xff;
        const QString message = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(st);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
        throw DbError(QStringLiteral("数据库错误: ") + message);
    };
    if (sqlite3_prepare16_v2(h, sql.utf16(), static_cast<int>(sql.size() * sizeof(QChar)), &st,
                             nullptr) != SQLITE_OK)
        fail();
    if (sqlite3_bind_text16(st, 1, paper.utf16(), static_cast<int>(paper.size() * sizeof(QChar)),
                            SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
    int rc;
    PaperMarkRow r;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        r.student = Utf8(st, 0);
        r.kind = Utf8(st, 1);
        r.number = sqlite3_column_int64(st, 2);
        switch (sqlite3_column_type(st, 3)) {
        case SQLITE_NULL:
            r.mark = PaperMarkRow::Mark::None;
            break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            r.mark = PaperMarkRow::Mark::Number;
            r.markValue = sqlite3_column_double(st, 3);
            break;
        default:
            r.mark = PaperMarkRow::Mark::Text;
            r.markText = Utf8(st, 3);
            break;
        }
        r.answered = sqlite3_column_int64(st, 4) != 0;
        try {
            row(r);
        } catch (...) {
            sqlite3_finalize(st);
            throw;
        }
    }
    if (rc != SQLITE_DONE) fail();
    sqlite3_finalize(st);
}
#endif

} // namespace

void ForEachPaperMark(const QSqlDatabase& db, const QString& paper,
                      const std::function<void(const PaperMarkRow&)>& row) {
    // A busy database is only waited for before the first row has gone: the
    // receiver has counted what it was given.
    bool started = false;
    const std::function<void(const PaperMarkRow&)> counted = [&](const PaperMarkRow& r) {
        started = true;
        row(r);
    };
    const auto again = [&] {
        if (started) throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
    };
#if defined(QORVEL_HAVE_SQLITE3)
    if (engine::Available(db)) {
        RetryWhileBusy([&] {
            again();
            StepPaperMarks(Handle(db), PaperMarksStatement(), paper, counted);
        });
        return;
    }
#endif
    Read(
        db, sql::PaperMarkRecords, {paper},
        [&](const Query& q) {
            const QByteArray student = Text(q.value(0)).toUtf8();
            const QByteArray kind = Text(q.value(1)).toUtf8();
            const QVariant mark = q.value(3);
            QByteArray markText;
            PaperMarkRow r;
            r.student = student;
            r.kind = kind;
            r.number = q.value(2).toLongLong();
            if (mark.isNull()) {
                r.mark = PaperMarkRow::Mark::None;
            } else if (mark.typeId() == QMetaType::QString) {
                markText = mark.toString().toUtf8();
                r.mark = PaperMarkRow::Mark::Text;
                r.markText = markText;
            } else {
                r.mark = PaperMarkRow::Mark::Number;
                r.markValue = mark.toDouble();
            }
            r.answered = q.value(4).toLongLong() != 0;
            counted(r);
        },
        again);
}

QList<StudentClass> StudentClasses(const QSqlDatabase& db, const QStringList& students) {
    struct Found {
        QString student;
        QString className;
    };
    QList<Found> found; // in the order of 学生编号
    if (students.isEmpty()) return {};
    Read(
        db, sql::StudentClassesOf,
        {QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(students)).toJson(QJsonDocument::Compact))},
        [&](const Query& q) {
            found.append({Text(q.value(1)), Text(q.value(2))});
        },
        [&] { found.clear(); });
    QList<StudentClass> out;
    QSet<QString> seen;
    for (const Found& f : std::as_const(found)) {
        const QString key = AsciiFolded(f.student);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append({f.student, f.className});
    }
    return out;
}

} // namespace qorvel
