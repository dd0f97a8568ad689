#pragma once
// What a paper's marks say: figures of the whole paper and of each class,
// of each question, of each kind, and the distribution of totals. No
// widgets; the 成绩分析 window and qorvel-exchange export stats show them.
//
// Who counts: a student sat the paper when there is an answer record of
// theirs for it. A question they did not answer, or whose answer has no mark
// yet, counts 0 (the unmarked ones are reported). A mark that is not a number
// (an older database kept marks as typed) is counted nowhere: its student's
// total is unknown, so the student is left out of every figure, and the mark
// is reported. Standard deviations and variances are those of a sample
// (n - 1), as SPSS reports them.

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <optional>

namespace qorvel {

// A question of the paper: the figures' columns, in the paper's order by kind.
struct StatsItem {
    QString kind;
    qlonglong number = 0;
    double points = 0;
    QString label; // kind and place within it: 选择题1
};

// The marks the figures are computed from: one row a student.
struct MarkMatrix {
    QVector<StatsItem> items;
    QStringList kinds; // in the paper's order
    QStringList students;
    QStringList classes;    // 班级 of each student; empty when unknown
    QVector<double> marks;  // students x items, row by row
    QVector<bool> answered; // the same cells: an answer was given
    [[nodiscard]] double mark(int student, int item) const {
        return marks.at(student * items.size() + item);
    }
};

struct GroupFigures {
    QString name; // the class; empty for the whole paper
    int students = 0;
    double mean = 0;
    double median = 0;
    double lowest = 0;
    double highest = 0;
    double passRate = 0;         // share of the students at or above the pass mark
    std::optional<double> sd;    // two students at least
    std::optional<double> alpha; // Cronbach's: two questions and two students at least,
                                 // totals not all equal
    std::optional<double> sem;   // sd * sqrt(1 - alpha)
};

struct QuestionFigures {
    StatsItem item;
    int answered = 0;
    std::optional<double> facility; // mean mark / points
    std::optional<double> sd;
    // Mean of the top 27 % by total minus that of the bottom 27 %, over the
    // points; equal totals are ordered by exam number.
    std::optional<double> discrimination;
    // Correlation of the question's mark with the total of the others.
    std::optional<double> itemRest;
    QStringList flags; // 过难 (facility < 10 %), 过易 (> 90 %), 区分度低 (item-rest < 0.2)
    [[nodiscard]] bool flagged() const { return !flags.isEmpty(); }
};

struct KindFigures {
    QString kind;
    double fullMarks = 0;
    double mean = 0;
    std::optional<double> share; // mean / full marks
};

struct TotalsBin {
    double from = 0;
    double to = 0; // the last bin holds its upper end too
    int students = 0;
};

struct NotANumber {
    QString student;
    QString label; // 选择题1
    QString mark;  // as stored
    int item = 0;  // the question's place among the paper's
};

struct PaperStatistics {
    QString paper;
    double fullMarks = 0;
    double passPercent = 0;
    double passMark = 0;
    int sat = 0;      // students with an answer record for the paper
    int unmarked = 0; // answers without a mark yet, counted as 0
    GroupFigures whole;
    QList<GroupFigures> classes;
    QList<QuestionFigures> questions;
    QList<KindFigures> kinds;
    QList<TotalsBin> histogram; // ten bins from 0 to the full marks
    QList<NotANumber> notNumbers;
};

inline constexpr double kTopShare = 0.27;
inline constexpr double kHardFacility = 0.10;
inline constexpr double kEasyFacility = 0.90;
inline constexpr double kLowItemRest = 0.2;
inline constexpr int kHistogramBins = 10;

// The figures of the students in the matrix (every mark a number).
PaperStatistics ComputeStatistics(const MarkMatrix& matrix, double passPercent);

// Reads the paper's questions, answer records and the students' classes, and
// computes the figures. Throws PaperNotFound, DbError.
PaperStatistics PaperStatisticsOf(const QSqlDatabase& db, const QString& paper, double passPercent);

// The mark of a record as the totals take it: a number as typed ("2.5");
// nullopt for any other text. The text as stored, or its UTF-8.
std::optional<double> StoredMarkValue(QStringView text);
std::optional<double> StoredMarkValue(QByteArrayView utf8);

// The column headings of the tables, the same in the window and the export.
const QStringList& GroupColumns();    // 范围, 人数, 平均分, ...
const QStringList& QuestionColumns(); // 题目, 题目类型, 题目编号, 分值, ...
// The name of a group's row: 全卷 for the whole paper, else the class.
QString GroupName(const GroupFigures& group);

// A figure as the window and the export show it: a number to two places,
// a share as a percentage to one, "—" for none.
QString FigureText(const std::optional<double>& value, int decimals = 2);
QString PercentText(const std::optional<double>& share);

} // namespace qorvel
