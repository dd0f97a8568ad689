#pragma once
// Marks: what a typed mark must be, and the program marking a paper's
// objective answers itself (选择题 and 填空题). No widgets; the grading window
// and qorvel-exchange both go through these.

#include "data/marks.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qorvel {

// The paper has no rows in 试卷. what() is the message, UTF-8.
class PaperNotFound : public std::runtime_error {
public:
    explicit PaperNotFound(const QString& paper);
};

// Runs work in one write transaction of the connection the marking uses.
using TransactionRunner = std::function<void(const std::function<void()>&)>;
// The database object's connection and transactions.
QSqlDatabase CurrentConnection();
TransactionRunner CurrentTransaction();

// A mark as typed in the grading window: full-width digits folded, blanks
// around it ignored; a number from 0 to points in steps of a half ("2.5").
// nullopt for anything else ("5a", "-1", "2.3", "1e1", an empty box).
std::optional<double> TypedMark(const QString& typed, double points);
// The refusal shown for a mark that is not one.
QString MarkRefusal(double points);
// The points of a paper question as stored: nullopt when they are no number
// of at least 0.
std::optional<double> PointsOf(const QVariant& stored);

// A choice answer as compared: full-width forms folded, ASCII letters
// folded, blanks and the separators 、，,；; gone, the characters in order
// ("b，a" reads "ab").
QString NormalizeChoice(const QString& answer);
// One blank of a fill-in answer: the same, but its characters keep their
// order (letters in order would make "dog" a right answer for "god").
QString NormalizeBlank(const QString& text);
// A fill-in answer split into its blanks: by line, else by the separators
// 、，,；;, else by blanks, the first that gives exactly `blanks` parts;
// nullopt when none does. One blank is the whole answer.
std::optional<QStringList> SplitBlanks(const QString& answer, int blanks);
// True for an answer of nothing but blanks (or none at all).
bool IsEmptyAnswer(const QVariant& answer);

// What an objective answer earns: nullopt when the program cannot tell (no
// standard answer, 实际应填空数 no number from 1 to 5, a blank without its
// K, an answer whose blanks cannot be told apart). An empty answer earns 0.
std::optional<double> ChoiceMark(const QVariant& answer, const QString& standard, double points);
// Each blank equal to its K earns an equal share of the points; the sum is
// kept in halves, rounded down (2 of 3 blanks of 5 points: 3, not 3.33).
std::optional<double> BlankMark(const QVariant& answer, const BlankKey& key, double points);

struct AutoMarkResult {
    int choiceMarked = 0; // written now
    int blankMarked = 0;
    int kept = 0; // had a mark already: unchanged
    int left = 0; // the program cannot tell: left to the teacher
    // Marked by a teacher or submitted again between reading and writing:
    // left as they are now.
    int changedMeanwhile = 0;
    [[nodiscard]] int marked() const { return choiceMarked + blankMarked; }
};
// Marks the objective answers of the paper that have no mark yet, in one
// transaction; a mark given meanwhile by a teacher on another desktop is
// kept. Throws PaperNotFound, DbError.
AutoMarkResult AutoMark(const QSqlDatabase& db, const TransactionRunner& transaction,
                        const QString& paper);
// What the window and the tool say about it.
QString DescribeAutoMark(const AutoMarkResult& result);

} // namespace qorvel
