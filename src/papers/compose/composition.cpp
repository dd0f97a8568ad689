#include "papers/compose/composition.h"

#include "app/desktop.h"
#include "data/currentdb.h"
#include "data/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <climits>
#include <utility>

namespace qorvel {

namespace {

const QString kAllCategories = QStringLiteral("全部");

QString KindTable(const QString& kind) {
    if (!IsKindName(kind))
        throw DbError(QStringLiteral("未知的题目类型: ") + kind);
    return QLatin1Char('[') + kind + QLatin1Char(']');
}

[[noreturn]] void Fail(const QSqlQuery& q) {
    const QSqlError e = q.lastError();
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    throw DbError(text);
}

void WriteRow(QSqlQuery& insert, const QString& name, const QString& kind, int id, int score,
              const QString& category) {
    insert.bindValue(0, name);
    insert.bindValue(1, kind);
    insert.bindValue(2, id);
    insert.bindValue(3, score);
    insert.bindValue(4, category);
    if (!insert.exec())
        Fail(insert);
}

// The one statement that places a question in a paper, prepared once and run
// for every row of a save.
class PaperRowWriter {
public:
    PaperRowWriter() : m_query(CurrentDb().connection()) {
        if (!m_query.prepare(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                             "Values (?, ?, ?, ?, ?)")))
            Fail(m_query);
    }
    QSqlQuery& query() { return m_query; }
    void write(const QString& name, const QString& kind, int id, int score, const QString& category) {
        WriteRow(m_query, name, kind, id, score, category);
    }

private:
    QSqlQuery m_query;
};

qint64 ScalarInt(const QString& sql) {
    auto rs = CurrentDb().OpenRecordset(sql);
    if (rs->Eof())
        return 0;
    const QVariant v = rs->Fields(0);
    return v.isNull() ? 0 : v.toLongLong();
}

// One strong 64-bit value from a seed (splitmix64): the generator re-seeded
// at every pick.
quint64 MixSeed(quint64 x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

const QStringList& BankCheckOrder() {
    static const QStringList order{QStringLiteral("选择题"), QStringLiteral("填空题"),
                                   QStringLiteral("设计题"), QStringLiteral("简答题"),
                                   QStringLiteral("计算题")};
    return order;
}

const QStringList& FillOrder() {
    static const QStringList order{QStringLiteral("选择题"), QStringLiteral("计算题"),
                                   QStringLiteral("简答题"), QStringLiteral("设计题"),
                                   QStringLiteral("填空题")};
    return order;
}

std::optional<int> ToWholeNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype point = -1;
    int digits = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.') {
            if (point >= 0)
                return std::nullopt;
            point = i;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    const QStringView whole = point < 0 ? QStringView(t) : QStringView(t).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(t).mid(point + 1);

    constexpr quint64 kLimit = quint64(INT_MAX) + 1;
    quint64 value = 0;
    for (QChar c : whole) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > kLimit)
            return std::nullopt;
    }
    if (!fraction.isEmpty()) {
        const char16_t first = fraction.at(0).unicode();
        bool up = first > u'5';
        if (first == u'5') {
            bool beyondHalf = false;
            for (qsizetype i = 1; i < fraction.size(); ++i)
                beyondHalf = beyondHalf || fraction.at(i) != QLatin1Char('0');
            up = beyondHalf || (value % 2 == 1);
        }
        if (up)
            ++value;
    }
    if (value > quint64(INT_MAX))
        return std::nullopt;
    return static_cast<int>(value);
}

bool PaperNameUsed(const QString& paperName) {
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select 试卷名称 From 试卷 Where 试卷名称 = ?"), {paperName});
    return !rs->Eof();
}

void DeletePaperRows(const QString& paperName) {
    CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(QStringLiteral("Delete From 试卷 Where 试卷名称 = ?"), {paperName});
    });
}

PaperContents LoadPaperContents(const QString& paperName) {
    PaperContents contents;
    for (const QString& kind : KindNames())
        contents.counts.insert(kind, 0);
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select 题目类型, 题目分值, 类型 From 试卷 Where 试卷名称 = ?"), {paperName});
    while (!rs->Eof()) {
        const QString kind = rs->Fields(0).toString();
        if (IsKindName(kind)) {
            contents.scores.insert(kind, rs->Fields(1).toString());
            ++contents.counts[kind];
        }
        contents.category = rs->Fields(2).toString();
        rs->MoveNext();
    }
    return contents;
}

// ---------------------------------------------------------------------------

RandomPaper::RandomPaper(Request request, Clock clock)
    : m_request(std::move(request)), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return desktop().nanoClock(); };
}

bool RandomPaper::NameUsed() const { return PaperNameUsed(m_request.paperName); }

std::optional<RandomPaper::Shortage> RandomPaper::FindShortage() const {
    Shortage shortage;
    if (CheckBankCounts(&shortage))
        return std::nullopt;
    return shortage;
}

int RandomPaper::KindCount(const QString& kind) const { return m_request.counts.value(kind, 0); }

int RandomPaper::KindScore(const QString& kind) const { return m_request.scores.value(kind, 0); }

qint64 RandomPaper::MaxQuestionId(const QString& kind) const {
    return ScalarInt(QStringLiteral("Select Max(ID) From ") + KindTable(kind));
}

bool RandomPaper::CheckBankCounts(Shortage* shortage) const {
    for (const QString& kind : BankCheckOrder()) {
        const int wanted = KindCount(kind);
        if (wanted <= 0)
            continue; // a count of 0 always passes
        const qint64 available = ScalarInt(QStringLiteral("Select Count(*) From ") + KindTable(kind));
        if (available < wanted) {
            *shortage = Shortage{kind, available, false};
            return false;
        }
        if (MaxQuestionId(kind) > INT_MAX) {
            *shortage = Shortage{kind, available, true};
            return false;
        }
    }
    return true;
}

void RandomPaper::Generate() {
    m_pools.clear();
    m_placed.clear();
    try {
        CurrentDb().Transaction([&] {
            // Another desktop may have taken the name since it was checked.
            if (NameUsed())
                throw DbError(QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!"));
            PaperRowWriter writer;
            for (const QString& kind : FillOrder())
                FillKind(kind, writer.query());
        });
    } catch (...) {
        m_placed.clear();
        m_pools.clear();
        throw;
    }
    m_pools.clear();
}

void RandomPaper::FillKind(const QString& kind, QSqlQuery& insert) {
    const int wanted = KindCount(kind);
    if (wanted <= 0)
        return;
    // Every question of the kind's table is a candidate, whatever its
    // category or difficulty; the ids are read inside the transaction, so
    // none can vanish before its row is written.
    Pool& pool = m_pools[kind];
    pool.ids.clear();
    QSqlQuery ids(CurrentDb().connection());
    ids.setForwardOnly(true);
    if (!ids.exec(QStringLiteral("Select ID From ") + KindTable(kind)))
        Fail(ids);
    while (ids.next()) {
        const QVariant v = ids.value(0);
        if (v.isNull())
            continue;
        const qint64 id = v.toLongLong();
        if (id > INT_MAX || id < INT_MIN)
            throw DbError(kind + QStringLiteral("的题目编号超出了允许的范围,无法生成试卷!"));
        pool.ids.append(static_cast<int>(id));
    }
    ids.finish();
    pool.remaining = pool.ids.size();
    if (pool.remaining < wanted)
        throw DbError(kind + QStringLiteral("的数据总数只有 ") + QString::number(pool.remaining));

    const int score = KindScore(kind);
    QVector<int>& placed = m_placed[kind];
    placed.reserve(wanted);
    for (int n = 0; n < wanted; ++n) {
        const int id = PickRandomQuestion(kind);
        WriteRow(insert, m_request.paperName, kind, id, score, m_request.category);
        placed.append(id);
    }
}

int RandomPaper::PickRandomQuestion(const QString& kind) {
    // A partial shuffle: each pick is uniform over the questions not drawn
    // yet, so no question comes twice and no id is missing, with one draw
    // per pick however close the request comes to the table's size.
    Pool& pool = m_pools[kind];
    Q_ASSERT(pool.remaining > 0);
    const quint64 bits = MixSeed(static_cast<quint64>(m_clock()));
    const double r = double(bits >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
    qsizetype index = static_cast<qsizetype>(r * double(pool.remaining));
    if (index >= pool.remaining)
        index = pool.remaining - 1;
    --pool.remaining;
    std::swap(pool.ids[index], pool.ids[pool.remaining]);
    return pool.ids[pool.remaining];
}

// ---------------------------------------------------------------------------

QList<QuestionItem> LoadKindQuestions(const QString& kind, const QString& difficulty,
                                      const QString& category) {
    QList<QuestionItem> items;
    if (!IsKindName(kind))
        return items;
    QString sql = QStringLiteral("Select ID, 题目 From ") + KindTable(kind) +
                  QStringLiteral(" Where 难易度 = ?");
    QVariantList params{difficulty};
    if (category != kAllCategories) {
        sql += QStringLiteral(" And 类型 = ?");
        params.append(category);
    }
    auto rs = CurrentDb().OpenRecordset(sql, params);
    while (!rs->Eof()) {
        const QVariant id = rs->Fields(0);
        bool ok = false;
        const qint64 value = id.toLongLong(&ok);
        // A row that cannot become an item is left out.
        if (!id.isNull() && ok && value >= INT_MIN && value <= INT_MAX)
            items.append(QuestionItem{static_cast<int>(value), rs->Fields(1).toString()});
        rs->MoveNext();
    }
    return items;
}

void InsertChosenQuestions(const QString& paperName, const QString& kind, const QVector<int>& ids,
                           const QString& category) {
    if (ids.isEmpty())
        return;
    if (!IsKindName(kind))
        throw DbError(QStringLiteral("未知的题目类型: ") + kind);
    CurrentDb().Transaction([&] {
        PaperRowWriter writer;
        for (int id : ids)
            writer.write(paperName, kind, id, kManualScore, category);
    });
}

} // namespace qorvel
