/*
 * Reads, generates and edits the rows that make up a paper. Random generation runs in one
 * transaction: name check, bank check, then for each kind a pool of undrawn questions from which
 * picks are written one by one. A pool starts either by guessing ids within the table's range or
 * by reading the ids whole, and falls back from the first to the second when guesses run out. The
 * manual functions list questions, insert chosen ones and delete placed ones, the writes again in
 * transactions. Pools, placed ids and the lookup query are members that are valid for one
 * generation.
 */
#include "papers/compose/composition.h"

#include "app/services.h"
#include "base/desktop.h"
#include "data/answers.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/query.h"
#include "data/schema.h"

#include <QVariant>

#include <algorithm>
#include <climits>
#include <utility>

namespace qorvel {

namespace {

const QString kAllCategories = QStringLiteral("全部");

// The values are bound by position, so their order must match the placeholders of the insert
// statement.
void WriteRow(Query& insert, const QString& name, const QString& kind, int id, int score,
              const QString& category) {
    insert.exec({name, kind, id, score, category});
}

// The statement that places a drawn question in a paper, prepared once and
// run for every row of a generation.
class PaperRowWriter {
public:
    PaperRowWriter() : m_query(CurrentDb().connection(), sql::InsertPaperRow) {}
    Query& query() { return m_query; }

private:
    Query m_query;
};

// A single whole number from a statement run on the connection (0 for null).
qint64 QueryInt(const Statement& statement, const QVariantList& params = {}) {
    Query q(CurrentDb().connection(), statement);
    q.exec(params);
    // A missing row gives 0 as well, so a caller cannot tell it from a stored 0.
    const qint64 value = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return value;
}

// Every ID of a kind's table, fetched as one list in one value: fetching
// thousands of rows one at a time is several times slower.
QVector<int> ReadKindIds(const QString& kind) {
    // The list is parsed by hand, byte by byte: "3,-7,12" gives 3, -7 and 12. Anything but digits,
    // minus signs and commas throws, a blank included.
    Query q(CurrentDb().connection(), ForKind(sql::QuestionIds, kind));
    q.exec();
    QVector<int> ids;
    if (!q.next()) return ids;
    const QByteArray list = q.value(0).toByteArray();
    q.finish();
    ids.reserve(list.count(',') + 1);
    qint64 value = 0;
    bool negative = false;
    bool inNumber = false;
    const auto flush = [&] {
        if (!inNumber) return;
        const qint64 id = negative ? -value : value;
        if (id > INT_MAX || id < INT_MIN)
            throw DbError(kind + QStringLiteral("的题目编号超出了允许的范围,无法生成试卷!"));
        ids.append(static_cast<int>(id));
        value = 0;
        negative = false;
        inNumber = false;
    };
    for (char c : list) {
        if (c >= '0' && c <= '9') {
            inNumber = true;
            // Digits stop being added once the value passes 2147483648, so a long number cannot
            // overflow 64 bits yet stays too large for flush. 99999999999 stops at 9999999999 and
            // throws there.
            if (value <= qint64(INT_MAX) + 1) value = value * 10 + (c - '0');
        } else if (c == '-') {
            negative = true;
        } else if (c == ',') {
            flush();
        } else {
            throw DbError(kind + QStringLiteral("的题目编号不是整数,无法生成试卷!"));
        }
    }
    // The last number has no comma after it, so it is stored here.
    flush();
    return ids;
}

// splitmix64: a stream of well-mixed 64-bit values from a seed.
constexpr quint64 kGolden = 0x9E3779B97F4A7C15ull;
// Each step can be undone (a shift-xor, or a multiplication by an odd constant), so different
// inputs always give different outputs.
quint64 Mix(quint64 x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

// The order decides which kind is reported when several are short, since the check stops at the
// first.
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

// Works on the characters instead of a double, so ties are recognised exactly. A sign, an exponent
// or a second point gives nothing; ".5" is accepted and becomes 0, the even neighbour.
std::optional<int> ToWholeNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype point = -1;
    int digits = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.') {
            if (point >= 0) return std::nullopt;
            point = i;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    const QStringView whole = point < 0 ? QStringView(t) : QStringView(t).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(t).mid(point + 1);

    constexpr quint64 kLimit = quint64(INT_MAX) + 1;
    quint64 value = 0;
    for (QChar c : whole) {
        value = value * 10 + (c.unicode() - u'0');
        // Tested after every digit: the value is at most 2147483648 before the next
        // multiplication, so it cannot overflow however long the text is.
        if (value > kLimit) return std::nullopt;
    }
    if (!fraction.isEmpty()) {
        const char16_t first = fraction.at(0).unicode();
        bool up = first > u'5';
        if (first == u'5') {
            bool beyondHalf = false;
            for (qsizetype i = 1; i < fraction.size(); ++i)
                beyondHalf = beyondHalf || fraction.at(i) != QLatin1Char('0');
            // Exactly half goes up only from an odd number: 1.5 gives 2 and 2.50 stays 2, but
            // 2.501 lies beyond half and gives 3.
            up = beyondHalf || (value % 2 == 1);
        }
        if (up) ++value;
    }
    // Checked again after rounding, since 2147483647.5 passes the loop and only then rises to
    // 2147483648.
    if (value > quint64(INT_MAX)) return std::nullopt;
    return static_cast<int>(value);
}

bool PaperNameUsed(const QString& paperName) {
    auto rs = CurrentDb().OpenRecordset(sql::PaperNameUsed, {paperName});
    return !rs->Eof();
}

QString ChosenSummary(const PaperContents& contents) {
    QStringList parts;
    for (const QString& kind : KindNames())
        if (const int n = contents.counts.value(kind, 0); n > 0)
            parts << kind + QStringLiteral(" ") + QString::number(n);
    return QStringLiteral("已选: ") +
           (parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral(", ")));
}

PaperContents LoadPaperContents(const QString& paperName) {
    PaperContents contents;
    // Every kind gets a count of 0 first, so the counts always have all the keys; the scores get
    // only the kinds found.
    for (const QString& kind : KindNames())
        contents.counts.insert(kind, 0);
    auto rs = CurrentDb().OpenRecordset(sql::PaperContents, {paperName});
    while (!rs->Eof()) {
        const QString kind = rs->Fields(0).toString();
        if (IsKindName(kind)) {
            contents.scores.insert(kind, rs->Fields(1).toString());
            ++contents.counts[kind];
        }
        // Set for every row, even one whose kind is unknown, so the last row read decides.
        contents.category = rs->Fields(2).toString();
        rs->MoveNext();
    }
    return contents;
}

// ---------------------------------------------------------------------------

RandomPaper::RandomPaper(Request request, Clock clock)
    : m_request(std::move(request)), m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return desktop().nanoClock(); };
}

bool RandomPaper::NameUsed() const {
    return PaperNameUsed(m_request.paperName);
}

int RandomPaper::KindCount(const QString& kind) const {
    return m_request.counts.value(kind, 0);
}

int RandomPaper::KindScore(const QString& kind) const {
    return m_request.scores.value(kind, 0);
}

qint64 RandomPaper::MaxQuestionId(const QString& kind) const {
    return QueryInt(ForKind(sql::HighestQuestionId, kind));
}

qint64 RandomPaper::MinQuestionId(const QString& kind) const {
    return QueryInt(ForKind(sql::LowestQuestionId, kind));
}

// Asked for 10 with 7 rows stored, the count gives 7 and the shortage reports 7; with 5000 rows it
// would stop at 10 and pass.
bool RandomPaper::CheckBankCounts() {
    for (const QString& kind : BankCheckOrder()) {
        const int wanted = KindCount(kind);
        if (wanted <= 0) continue; // a count of 0 always passes
        // Counting stops at the number asked for, so only a table that is
        // too small is counted whole - and then its count is the message's.
        const qint64 available = QueryInt(ForKind(sql::QuestionsUpTo, kind), {wanted});
        if (available < wanted) {
            m_shortage = Shortage{kind, available, false};
            return false;
        }
        // Picks are later narrowed to int, and this check on both ends of the range keeps that
        // lossless.
        if (MaxQuestionId(kind) > INT_MAX || MinQuestionId(kind) < INT_MIN) {
            m_shortage = Shortage{kind, available, true};
            return false;
        }
    }
    return true;
}

// Earlier results are cleared first, so an object can generate again. The outcome leaves the
// transaction through the captured variable; an early return there ends it before any row is
// written.
RandomPaper::Outcome RandomPaper::Generate() {
    m_pools.clear();
    m_placed.clear();
    m_shortage = Shortage{};
    Outcome outcome = Outcome::Generated;
    try {
        // The checks run inside the transaction too, so the bank they saw is
        // the bank the paper is drawn from, whatever other desktops do.
        CurrentDb().Transaction([&] {
            if (NameUsed()) {
                outcome = Outcome::NameUsed;
                return;
            }
            if (!CheckBankCounts()) {
                outcome = Outcome::Short;
                return;
            }
            PaperRowWriter writer;
            for (const QString& kind : FillOrder())
                FillKind(kind, writer.query());
        });
    } catch (...) {
        // FillKind may have been left by the exception before it reset this pointer, which would
        // then refer to a destroyed local query.
        m_lookup = nullptr;
        m_placed.clear();
        m_pools.clear();
        throw;
    }
    m_pools.clear();
    return outcome;
}

void RandomPaper::FillKind(const QString& kind, Query& insert) {
    const int wanted = KindCount(kind);
    if (wanted <= 0) return;
    // Every question of the kind's table is a candidate, whatever its
    // category or difficulty.
    Pool& pool = m_pools[kind];
    pool = Pool{};
    pool.low = MinQuestionId(kind);
    pool.high = MaxQuestionId(kind);
    Query lookup(CurrentDb().connection(), ForKind(sql::QuestionExists, kind));
    // The query is local to this call, so the pointer holds only until the loop below is done.
    m_lookup = &lookup;
    // Drawing over the id range pays while the request is small beside it;
    // otherwise the ids are read at once.
    const qint64 span = pool.high - pool.low + 1;
    // For 10 questions, ids 1 to 15 span 15, within 20, and are read whole; ids 1 to 1000 span
    // 1000, so guessing starts with 4 * 10 + 64 = 104 attempts.
    if (span <= 2 * qint64(wanted))
        ReadWholeTable(kind, pool);
    else
        pool.attemptsLeft = 4 * qint64(wanted) + 64;

    const int score = KindScore(kind);
    QVector<int>& placed = m_placed[kind];
    placed.reserve(wanted);
    for (int n = 0; n < wanted; ++n) {
        const int id = PickRandomQuestion(kind);
        WriteRow(insert, m_request.paperName, kind, id, score, m_request.category);
        placed.append(id);
    }
    m_lookup = nullptr;
}

void RandomPaper::ReadWholeTable(const QString& kind, Pool& pool) {
    pool.ids = ReadKindIds(kind);
    pool.remaining = pool.ids.size();
    // Questions drawn already move behind the ones still to draw.
    for (qsizetype i = 0; i < pool.remaining;) {
        // The index stays put after a swap because the id brought in is still untested. With ids 1
        // to 5 and 2 and 5 drawn, the array ends as 1, 4, 3, 5, 2 with three remaining.
        if (pool.drawn.contains(pool.ids[i]))
            std::swap(pool.ids[i], pool.ids[--pool.remaining]);
        else
            ++i;
    }
    pool.whole = true;
}

// Needs the lookup that FillKind prepares for the current kind; finishing it lets the next pick
// run it again.
bool RandomPaper::QuestionExists(int id) {
    m_lookup->exec({id});
    const bool found = m_lookup->next();
    m_lookup->finish();
    return found;
}

int RandomPaper::PickRandomQuestion(const QString& kind) {
    // Seeded from the clock at every pick. Each pick is uniform over the
    // questions of the table not drawn yet: a drawn id or a gap is drawn
    // again, and with the ids read a partial shuffle needs one draw a pick.
    quint64 state = static_cast<quint64>(m_clock());
    const auto uniform = [&state] {
        state += kGolden;
        // The top 53 bits, as many as a double holds exactly, are scaled by 2^-53, so 1 is never
        // reached.
        return double(Mix(state) >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
    };
    Pool& pool = m_pools[kind];
    if (!pool.whole) {
        const double span = double(pool.high - pool.low + 1);
        while (pool.attemptsLeft > 0) {
            --pool.attemptsLeft;
            // With ids 5 to 14 the span is 10, and a draw of 0.37 gives 5 + 3 = 8. The minimum
            // guards against rounding past the highest id.
            const qint64 id = std::min(pool.high, pool.low + qint64(uniform() * span));
            // A repeat or a gap costs an attempt, and a repeat is recognised without asking the
            // database.
            if (pool.drawn.contains(int(id)) || !QuestionExists(int(id))) continue;
            pool.drawn.insert(int(id));
            return int(id);
        }
        // Too many misses: a sparse table, or most of it asked for.
        ReadWholeTable(kind, pool);
    }
    // Without this stop an empty pool would give index -1. The exception also ends the
    // transaction.
    if (pool.remaining <= 0)
        throw DbError(kind + QStringLiteral("的数据总数只有 ") + QString::number(pool.ids.size()));
    const qsizetype index =
        std::min(pool.remaining - 1, qsizetype(uniform() * double(pool.remaining)));
    // The pick trades places with the last undrawn id: with 5 remaining and index 1, positions 1
    // and 4 swap, position 4 is returned and 0 to 3 stay drawable. Its place marks it as drawn, so
    // the set is not updated.
    --pool.remaining;
    std::swap(pool.ids[index], pool.ids[pool.remaining]);
    return pool.ids[pool.remaining];
}

// ---------------------------------------------------------------------------

QList<QuestionItem> LoadKindQuestions(const QString& kind, const QString& difficulty,
                                      const QString& category) {
    QList<QuestionItem> items;
    if (!IsKindName(kind)) return items;
    const bool all = category == kAllCategories;
    // The two statements take different numbers of values, so statement and value list must be
    // chosen by the same test.
    auto rs = CurrentDb().OpenRecordset(
        ForKind(all ? sql::QuestionsOfDifficulty : sql::QuestionsOfDifficultyAndCategory, kind),
        all ? QVariantList{difficulty} : QVariantList{difficulty, category});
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

QVector<int> InsertChosenQuestions(const QString& paperName, const QString& kind,
                                   const QVector<int>& ids, const QString& category) {
    QVector<int> written;
    // An empty list returns before the kind is checked, so it never throws.
    if (ids.isEmpty()) return written;
    if (!IsKindName(kind)) throw DbError(QStringLiteral("未知的题目类型: ") + kind);
    CurrentDb().Transaction([&] {
        Query insert(CurrentDb().connection(), sql::InsertChosenQuestion);
        for (int id : ids) {
            // The last three values repeat the key for the test whether the paper holds the
            // question. A repeated id meets its own first row: 4, 9, 4 with 9 already held writes
            // only 4.
            insert.exec({paperName, kind, id, kManualScore, category, paperName, kind, id});
            if (insert.numRowsAffected() > 0) written.append(id);
        }
    });
    return written;
}

void DeletePaperQuestions(const QString& paperName, const QList<PaperQuestion>& questions) {
    if (questions.isEmpty()) return;
    CurrentDb().Transaction([&] {
        for (const PaperQuestion& q : questions) {
            const QVariantList key{paperName, q.kind, q.id};
            CurrentDb().ExeSql(sql::DeletePaperQuestion, key);
            CurrentDb().ExeSql(sql::DeleteQuestionRecords, key);
        }
        // Must follow the loop, since only then does the name check show whether any row is left.
        if (!PaperNameUsed(paperName)) DeletePaperRecords(paperName);
    });
}

} // namespace qorvel
