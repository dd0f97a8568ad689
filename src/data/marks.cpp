#include "data/marks.h"

#include "data/currentdb.h"
#include "data/engine.h"
#include "data/sqlutil.h"

#include <QSet>
#include <QSqlQuery>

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

// Takes the cells of the statistics' statement straight from the file, five a
// row, and hands each row over without making a string of its texts.
class MarkRowSink : public engine::CellSink {
public:
    explicit MarkRowSink(const std::function<void(const PaperMarkRow&)>& row) : m_row(row) {}
    void text(const QChar* chars, qsizetype size) override {
        const QStringView v(chars, size);
        switch (m_column) {
        case 0: m_current.student = v; break;
        case 1: m_current.kind = v; break;
        case 2: m_current.number = v.toLongLong(); break;
        case 3:
            m_current.mark = PaperMarkRow::Mark::Text;
            m_current.markText = v;
            break;
        default: m_current.answered = v.toInt() != 0; break;
        }
        next();
    }
    void value(const QVariant& v) override {
        switch (m_column) {
        case 0: m_held[0] = Text(v); m_current.student = m_held[0]; break;
        case 1: m_held[1] = Text(v); m_current.kind = m_held[1]; break;
        case 2: m_current.number = v.toLongLong(); break;
        case 3:
            if (v.isNull()) {
                m_current.mark = PaperMarkRow::Mark::None;
            } else if (v.typeId() == QMetaType::QString) {
                m_held[2] = v.toString();
                m_current.mark = PaperMarkRow::Mark::Text;
                m_current.markText = m_held[2];
            } else {
                m_current.mark = PaperMarkRow::Mark::Number;
                m_current.markValue = v.toDouble();
            }
            break;
        default: m_current.answered = v.toLongLong() != 0; break;
        }
        next();
    }

private:
    void next() {
        if (++m_column < 5) return;
        m_row(m_current);
        m_current = PaperMarkRow{};
        m_column = 0;
    }
    const std::function<void(const PaperMarkRow&)>& m_row;
    PaperMarkRow m_current;
    QString m_held[3]; // texts that did not come as characters
    int m_column = 0;
};

} // namespace

void ForEachPaperMark(const QSqlDatabase& db, const QString& paper,
                      const std::function<void(const PaperMarkRow&)>& row) {
    const QString sql = PaperMarksStatement();
    // A busy database is only waited for before the first row has gone: the
    // receiver has counted what it was given.
    if (engine::Available(db)) {
        // The rows are handed over as they are stepped, straight from the
        // file's own library.
        bool started = false;
        RetryWhileBusy([&] {
            if (started) throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
            QStringList names;
            QVector<qint64> rowids;
            const std::function<void(const PaperMarkRow&)> counted = [&](const PaperMarkRow& r) {
                started = true;
                row(r);
            };
            MarkRowSink sink(counted);
            engine::Fetch(db, sql, {paper}, false, names, sink, rowids);
        });
        return;
    }
    bool started = false;
    Read(
        db, sql, {paper},
        [&](const QSqlQuery& q) {
            started = true;
            const QString student = Text(q.value(0));
            const QString kind = Text(q.value(1));
            const QVariant mark = q.value(3);
            QString markText;
            PaperMarkRow r;
            r.student = student;
            r.kind = kind;
            r.number = q.value(2).toLongLong();
            if (mark.isNull()) {
                r.mark = PaperMarkRow::Mark::None;
            } else if (mark.typeId() == QMetaType::QString) {
                markText = mark.toString();
                r.mark = PaperMarkRow::Mark::Text;
                r.markText = markText;
            } else {
                r.mark = PaperMarkRow::Mark::Number;
                r.markValue = mark.toDouble();
            }
            r.answered = q.value(4).toLongLong() != 0;
            row(r);
        },
        [&] {
            if (started) throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
        });
}

QList<StudentClass> PaperStudentClasses(const QSqlDatabase& db, const QString& paper) {
    QList<StudentClass> out;
    QSet<QString> seen;
    Read(db,
         QStringLiteral("Select 考号, 班级 From 学生 Where 考号 In "
                        "(Select 学生ID From 试卷Log Where 试卷名称=?) Order By 学生编号"),
         {paper},
         [&](const QSqlQuery& q) {
             const QString student = Text(q.value(0));
             const QString key = AsciiFolded(student);
             if (seen.contains(key)) return;
             seen.insert(key);
             out.append({student, Text(q.value(1))});
         },
         [&] {
             out.clear();
             seen.clear();
         });
    return out;
}

} // namespace qorvel
