#pragma once
// Paper composition without widgets: what a paper holds, random generation,
// the rows the manual window writes, and deletion of a paper's rows. Every
// value is bound; a kind only ever names a table after IsKindName.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>

namespace qorvel {

class Query;

// The order in which the bank is checked and the order in which a paper is filled.
const QStringList& BankCheckOrder();
const QStringList& FillOrder();

// A count or score as typed: digits with at most one point, blanks around
// allowed. A fraction goes to the nearest whole number, a tie to the even one
// (2.5 -> 2, 3.5 -> 4). Nothing when the text is not such a number or the
// result does not fit a 32-bit signed integer.
std::optional<int> ToWholeNumber(const QString& text);

// True when 试卷 already holds rows under the name.
bool PaperNameUsed(const QString& paperName);

// What an existing paper holds, read in stored order.
struct PaperContents {
    QHash<QString, int> counts;      // rows per kind (0 when absent)
    QHash<QString, QString> scores;  // 题目分值 of the kind's last row, as text
    std::optional<QString> category; // 类型 of the last row, when there is a row
};
PaperContents LoadPaperContents(const QString& paperName);
// "已选: " and the question count of each kind the paper holds, in the order
// of the kind names ("已选: 选择题 3, 填空题 1"); "已选: 无" for none.
QString ChosenSummary(const PaperContents& contents);

// One generation of a random paper: for each kind, KindCount questions drawn
// from the kind's whole table, each worth KindScore, all under one category.
class RandomPaper {
public:
    struct Request {
        QString paperName;
        QString category; // already trimmed
        QHash<QString, int> counts;
        QHash<QString, int> scores;
    };
    // The first kind (in the bank check order) the bank cannot serve.
    struct Shortage {
        QString kind;
        qint64 available = 0;      // rows of the kind's table
        bool idOutOfRange = false; // an ID of the table does not fit 32 bits
    };
    enum class Outcome { Generated, NameUsed, Short };
    using Clock = std::function<qint64()>;

    // The clock seeds the generator at every pick; by default desktop().nanoClock().
    explicit RandomPaper(Request request, Clock clock = {});

    // The paper-name-used check.
    [[nodiscard]] bool NameUsed() const;
    // In one transaction: the name check, CheckBankCounts, then FillKind for
    // every kind in FillOrder. The paper is written whole or not at all; with
    // NameUsed or Short nothing is written. Throws DbError (nothing written).
    Outcome Generate();
    // The short kind after Generate gave Short.
    [[nodiscard]] const Shortage& shortage() const { return m_shortage; }

    // The ids placed, per kind, in the order they were written.
    [[nodiscard]] const QHash<QString, QVector<int>>& placed() const { return m_placed; }

private:
    bool CheckBankCounts();
    void FillKind(const QString& kind, Query& insert);
    int PickRandomQuestion(const QString& kind);
    qint64 MaxQuestionId(const QString& kind) const;
    qint64 MinQuestionId(const QString& kind) const;
    int KindCount(const QString& kind) const;
    int KindScore(const QString& kind) const;

    struct Pool;
    void ReadWholeTable(const QString& kind, Pool& pool);
    bool QuestionExists(int id);

    Request m_request;
    Clock m_clock;
    Shortage m_shortage;
    // The questions of a kind not drawn yet. While few are asked of a large
    // table, picks are drawn over the id range and each is looked up; with
    // the table's ids read, the ids not drawn yet occupy ids[0, remaining).
    struct Pool {
        bool whole = false;
        QVector<int> ids;
        qsizetype remaining = 0;
        qint64 low = 0;
        qint64 high = 0;
        qint64 attemptsLeft = 0;
        QSet<int> drawn;
    };
    QHash<QString, Pool> m_pools;
    Query* m_lookup = nullptr;
    QHash<QString, QVector<int>> m_placed;
};

// A question of a kind's table as the manual window lists it.
struct QuestionItem {
    int id = 0;
    QString text;
};
// ID and 题目 of the kind's questions of the difficulty and, unless the
// category is "全部", of the category; in the order read. Empty for a name
// that is not a kind.
QList<QuestionItem> LoadKindQuestions(const QString& kind, const QString& difficulty,
                                      const QString& category);

// Writes one paper row per id, in order, worth 5 points each, in one
// transaction; a question the paper holds already is skipped, since it may
// stand in a paper once. Gives the ids written. Throws DbError (nothing
// written then).
QVector<int> InsertChosenQuestions(const QString& paperName, const QString& kind,
                                   const QVector<int>& ids, const QString& category);

// A question as a paper row places it.
struct PaperQuestion {
    QString kind; // 题目类型
    int id = 0;   // 题目编号
    friend bool operator==(const PaperQuestion&, const PaperQuestion&) = default;
};
// Deletes the paper's rows that place these questions and their answer
// records; a paper left without rows loses every answer record of its name.
// In one transaction. Throws DbError (nothing deleted then).
void DeletePaperQuestions(const QString& paperName, const QList<PaperQuestion>& questions);

inline constexpr int kManualScore = 5;

} // namespace qorvel
