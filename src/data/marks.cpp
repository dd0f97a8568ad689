#include "data/marks.h"

#include "data/currentdb.h"
#include "data/engine.h"
#include "data/sqlutil.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>

#if defined(QORVEL_HAVE_SQLITE3)
#include <sqlite3.h>
#endif

namespace qorvel {

namespace {

// Runs a read with values bound, handing each row's values over in column
// order; retried from the start while another desktop holds the lock.
void Read(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
          const std::function<void(const QSqlQuery&)>& row, const std::function<void()>& restart) {
    RetryWhileBusy([&] {
        restart();
        const auto query = CachedQuery(db, sql);
        QSqlQuery& q = *query;
        try {
            ExecBound(q, params);
            while (q.next())
                row(q);
            if (q.lastError().isValid()) ThrowSqlError(q.lastError());
        } catch (...) {
            q.finish();
            throw;
        }
        q.finish();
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
    Read(db,
         QStringLiteral("Select 题目类型, 题目编号, 题目分值 From 试卷 Where 试卷名称=? "
                        "Order By rowid"),
         {paper},
         [&](const QSqlQuery& q) {
             rows.append({Text(q.value(0)), q.value(1).toLongLong(), q.value(2)});
         },
         [&] { rows.clear(); });
    return rows;
}

QVariant PaperQuestionPoints(const QSqlDatabase& db, const QString& paper, const QString& kind,
                             qlonglong number) {
    QVariant points;
    Read(db,
         QStringLiteral("Select 题目分值 From 试卷 Where 试卷名称=? And 题目类型=? And 题目编号=? "
                        "Order By rowid Limit 1"),
         {paper, kind, number}, [&](const QSqlQuery& q) { points = q.value(0); },
         [&] { points.clear(); });
    return points;
}

QList<ChoiceKey> PaperChoiceKeys(const QSqlDatabase& db, const QString& paper) {
    QList<ChoiceKey> keys;
    Read(db,
         QStringLiteral("Select ID, 答案 From 选择题 Where ID In "
                        "(Select 题目编号 From 试卷 Where 试卷名称=? And 题目类型=?) Order By ID"),
         {paper, kChoice},
         [&](const QSqlQuery& q) { keys.append({q.value(0).toLongLong(), Text(q.value(1))}); },
         [&] { keys.clear(); });
    return keys;
}

QList<BlankKey> PaperBlankKeys(const QSqlDatabase& db, const QString& paper) {
    QList<BlankKey> keys;
    Read(db,
         QStringLiteral("Select ID, 实际应填空数, K1, K2, K3, K4, K5 From 填空题 Where ID In "
                        "(Select 题目编号 From 试卷 Where 试卷名称=? And 题目类型=?) Order By ID"),
         {paper, kBlank},
         [&](const QSqlQuery& q) {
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
    Read(db,
         QStringLiteral("Select 学生ID, 题目编号, 答案, 得分 From 试卷Log "
                        "Where 试卷名称=? And 题目类型=? Order By rowid"),
         {paper, kind},
         [&](const QSqlQuery& q) {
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
    const auto query = CachedQuery(
        db, QStringLiteral("Update 试卷Log Set 得分=? Where 试卷名称=? And 学生ID=? And 题目类型=? "
                           "And 题目编号=? And (得分 Is Null Or trim(得分)='') And 答案 Is ?"));
    QSqlQuery& q = *query;
    const QVariant given = answer.isNull() ? QVariant(QMetaType::fromType<QString>()) : answer;
    ExecBound(q, {mark, paper, student, kind, number, given});
    const int changed = q.numRowsAffected();
    q.finish();
    return changed > 0;
}

QString PaperMarksStatement() {
    // In the order of the table's unique key, which the file reads through
    // its index without sorting.
    return QStringLiteral(
        "Select 学生ID, 题目类型, 题目编号, 得分, "
        "Case When trim(答案)<>'' Then 1 Else 0 End From 试卷Log Where 试卷名称=? "
        "Order By 学生ID, 题目类型, 题目编号");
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
        case SQLITE_NULL: r.mark = PaperMarkRow::Mark::None; break;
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
    const QString sql = PaperMarksStatement();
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
            StepPaperMarks(Handle(db), sql, paper, counted);
        });
        return;
    }
#endif
    Read(
        db, sql, {paper},
        [&](const QSqlQuery& q) {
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
        qlonglong order;
        QString student;
        QString className;
    };
    QList<Found> found;
    // A few hundred numbers a statement: each is one look-up in 学生_考号,
    // where going through the paper's answer records again would read them all.
    constexpr qsizetype kBatch = 500;
    for (qsizetype at = 0; at < students.size(); at += kBatch) {
        const QStringList batch = students.mid(at, kBatch);
        QVariantList params;
        for (const QString& s : batch)
            params.append(s);
        QStringList marks;
        marks.fill(QStringLiteral("?"), batch.size());
        const qsizetype before = found.size();
        Read(db,
             QStringLiteral("Select 学生编号, 考号, 班级 From 学生 Where 考号 In (") +
                 marks.join(QLatin1Char(',')) + QStringLiteral(") Order By 学生编号"),
             params,
             [&](const QSqlQuery& q) {
                 found.append({q.value(0).toLongLong(), Text(q.value(1)), Text(q.value(2))});
             },
             [&] { found.resize(before); });
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.order < b.order; });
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
