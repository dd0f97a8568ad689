/*
 * Lays out a paper's computed statistics as six sheets, each a header row followed by its data
 * rows. The figures are taken over as they come, and one that does not exist becomes an empty cell
 * instead of a 0. Number formats are keyed by column position counted from 0, so a column added or
 * moved in a row needs its format index changed too.
 */
#include "exchange/statsbook.h"

namespace qorvel::exchange {

namespace {

QVariant Cell(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant();
}

QVariantList Header(const QStringList& names) {
    QVariantList row;
    for (const QString& n : names)
        row.append(n);
    return row;
}

// Shares are held as fractions: 0.625 shows as 62.5%.
const QString kShare = QStringLiteral("0.0%");
const QString kFigure = QStringLiteral("0.00");

} // namespace

OutBook StatsBook(const PaperStatistics& s) {
    OutSheet groups;
    groups.name = QStringLiteral("总体");
    groups.rows.append(Header(GroupColumns()));
    // The whole paper goes first, then the classes, so one loop writes them in the same columns.
    QList<GroupFigures> all{s.whole};
    all += s.classes;
    for (const GroupFigures& g : all) {
        const bool any = g.students > 0;
        // These figures are plain numbers with no empty state of their own, so a group without
        // students has them blanked here; the optional ones pass through Cell.
        auto figure = [&](double v) { return any ? QVariant(v) : QVariant(); };
        groups.rows.append({GroupName(g), g.students, figure(g.mean), figure(g.median), Cell(g.sd),
                            figure(g.lowest), figure(g.highest), figure(g.passRate), Cell(g.alpha),
                            Cell(g.sem)});
    }
    // Counted from 0 in the row above: 2 is the mean, 4 the deviation, 9 the last column. Column
    // 1, the head count, keeps no format.
    for (int c : {2, 3, 4, 5, 6, 9})
        groups.numberFormats.insert(c, kFigure);
    groups.numberFormats.insert(7, kShare);
    groups.numberFormats.insert(8, QStringLiteral("0.000"));

    OutSheet questions;
    questions.name = QStringLiteral("各题");
    questions.rows.append(Header(QuestionColumns()));
    for (const QuestionFigures& q : s.questions)
        questions.rows.append({q.item.label, q.item.kind, q.item.number, q.item.points, q.answered,
                               Cell(q.facility), Cell(q.sd), Cell(q.discrimination),
                               Cell(q.itemRest), q.flags.join(QStringLiteral("、"))});
    questions.numberFormats.insert(5, kShare);
    for (int c : {6, 7, 8})
        questions.numberFormats.insert(c, kFigure);

    OutSheet kinds;
    kinds.name = QStringLiteral("题型");
    kinds.rows.append(Header({QStringLiteral("题目类型"), QStringLiteral("满分"),
                              QStringLiteral("平均分"), QStringLiteral("得分率")}));
    // The mean is blanked when the whole paper has no counted students, as for the groups.
    for (const KindFigures& k : s.kinds)
        kinds.rows.append({k.kind, k.fullMarks,
                           s.whole.students > 0 ? QVariant(k.mean) : QVariant(), Cell(k.share)});
    kinds.numberFormats.insert(2, kFigure);
    kinds.numberFormats.insert(3, kShare);

    OutSheet totals;
    totals.name = QStringLiteral("总分分布");
    totals.rows.append(
        Header({QStringLiteral("从"), QStringLiteral("到"), QStringLiteral("人数")}));
    for (const TotalsBin& b : s.histogram)
        totals.rows.append({b.from, b.to, b.students});

    OutSheet odd;
    odd.name = QStringLiteral("非数字得分");
    odd.rows.append(
        Header({QStringLiteral("考号"), QStringLiteral("题目"), QStringLiteral("得分")}));
    for (const NotANumber& n : s.notNumbers)
        odd.rows.append({n.student, n.label, n.mark});

    OutSheet about;
    about.name = QStringLiteral("说明");
    about.rows.append(Header({QStringLiteral("项目"), QStringLiteral("值")}));
    about.rows.append({QStringLiteral("试卷"), s.paper});
    about.rows.append({QStringLiteral("满分"), s.fullMarks});
    about.rows.append({QStringLiteral("及格线"), s.passMark});
    about.rows.append({QStringLiteral("及格线占满分的百分比"), s.passPercent});
    about.rows.append({QStringLiteral("参加考试人数"), s.sat});
    about.rows.append({QStringLiteral("计入统计人数"), s.whole.students});
    about.rows.append({QStringLiteral("尚未评分的答案(按 0 分计)"), s.unmarked});
    about.rows.append(
        {QStringLiteral("不是数的得分(其考生未计入统计)"), static_cast<int>(s.notNumbers.size())});
    return {groups, questions, kinds, totals, odd, about};
}

} // namespace qorvel::exchange
