/*
 * Computes the statistics of one paper and shows them in a tabbed window: tables for groups,
 * questions and marks that are not numbers, and three charts that can be saved as PNG pictures.
 * The constructor builds the widgets empty. Form_Load takes the paper from the sign-in state,
 * stores the computed result in m_stats and, if that succeeds, calls Fill, which writes the
 * summary and notes and then has the tables and charts filled from m_stats. The fill methods only
 * read m_stats, so they must run after it is set. Saving works on the chart as displayed:
 * cmdSave_Click settles the path, and SavePlot brings the chart's tab forward and grabs the
 * widget.
 */
#include "exams/frmstats.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/signin.h"
#include "base/twips.h"
#include "exams/marking.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {

// Whole values get no decimals, others one: 60 is formatted with 0 places, 2.5 with 1. The
// tolerance lets a sum such as 59.9999999999 count as whole despite floating-point error.
QString Number(double v) {
    return FigureText(v, std::abs(v - std::round(v)) < 1e-9 ? 0 : 1);
}

// The grid starts with its headers and no rows. Callers set the row count before they use SetRow,
// and the cells they pass must follow the order of the columns given here.
QTableWidget* NewGrid(QWidget* parent, const QString& name, const QStringList& columns) {
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setColumnCount(static_cast<int>(columns.size()));
    grid->setHorizontalHeaderLabels(columns);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// The row must already exist. The table takes ownership of each item and deletes the one it
// replaces, so a row can be written again without leaking.
void SetRow(QTableWidget* grid, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells.at(c));
        // Figures line up on their right edge; names on their left.
        item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                      : Qt::AlignRight | Qt::AlignVCenter);
        grid->setItem(row, c, item);
    }
}

QChartView* NewChartView(QWidget* parent, const QString& name) {
    auto* view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(Twips(3600), Twips(2400));
    return view;
}

// The view takes the chart; the one it showed before goes. Little margin:
// the plot gets the room.
void SetChart(QChartView* view, QChart* chart) {
    chart->setMargins(QMargins(Twips(60), Twips(30), Twips(60), Twips(30)));
    chart->setBackgroundRoundness(0);
    // QChartView hands the previous chart back to the caller when a new one is set, so it has to
    // be fetched first and deleted afterwards. This also disposes of the empty chart a new view
    // starts with. Series and axes belong to their chart and go with it.
    QChart* before = view->chart();
    view->setChart(chart);
    delete before;
}

QPushButton* NewSaveButton(QWidget* parent, const QString& name) {
    auto* b = new QPushButton(QStringLiteral("保存图片..."), parent);
    b->setObjectName(name);
    return b;
}

// A chart page: the plot, and its save button below on the right.
QWidget* ChartPage(QWidget* parent, QChartView* view, QPushButton* save) {
    // The view and the button arrive as children of the form and move to the page here, which
    // makes the page their ancestor; SavePlot finds the right tab by that relation.
    auto* page = new QWidget(parent);
    auto* v = new QVBoxLayout(page);
    view->setParent(page);
    save->setParent(page);
    v->addWidget(view, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(save);
    v->addLayout(h);
    return page;
}

// A paper name as part of a file name: what a path would read as a folder
// or a device goes.
QString FileNamePart(const QString& paper) {
    QString out = paper;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|' || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // Runs after the replacement, so "../A" has become ".._A" and ends as "_A". A name made only
    // of dots ends up empty and gets the fallback name below.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("试卷") : out;
}

} // namespace

// Builds the window without reading data; the labels, table rows and charts stay empty until Fill
// runs.
frmStats::frmStats() : Form(QStringLiteral("frm成绩分析")) {
    setCaption(QStringLiteral("成绩分析"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips(120), Twips(120), Twips(120), Twips(120));
    layout->setSpacing(Twips(90));

    lblPaper = new QLabel(this);
    lblPaper->setObjectName(QStringLiteral("lblPaper"));
    lblPaper->setWordWrap(true);
    layout->addWidget(lblPaper);
    lblNotes = new QLabel(this);
    lblNotes->setObjectName(QStringLiteral("lblNotes"));
    lblNotes->setWordWrap(true);
    lblNotes->hide();
    layout->addWidget(lblNotes);

    tabStats = new QTabWidget(this);
    tabStats->setObjectName(QStringLiteral("tabStats"));
    // FillGroups and FillQuestions list their cells by position, so a change to either set of
    // column headers needs the same change in the matching method.
    grdGroups = NewGrid(tabStats, QStringLiteral("grdGroups"), GroupColumns());
    tabStats->addTab(grdGroups, QStringLiteral("总体与班级"));
    grdQuestions = NewGrid(tabStats, QStringLiteral("grdQuestions"), QuestionColumns());
    tabStats->addTab(grdQuestions, QStringLiteral("各题"));

    chtTotals = NewChartView(this, QStringLiteral("chtTotals"));
    cmdSaveTotals = NewSaveButton(this, QStringLiteral("cmdSaveTotals"));
    tabStats->addTab(ChartPage(tabStats, chtTotals, cmdSaveTotals), QStringLiteral("总分分布"));
    chtKinds = NewChartView(this, QStringLiteral("chtKinds"));
    cmdSaveKinds = NewSaveButton(this, QStringLiteral("cmdSaveKinds"));
    tabStats->addTab(ChartPage(tabStats, chtKinds, cmdSaveKinds), QStringLiteral("题型得分率"));
    chtItems = NewChartView(this, QStringLiteral("chtItems"));
    cmdSaveItems = NewSaveButton(this, QStringLiteral("cmdSaveItems"));
    tabStats->addTab(ChartPage(tabStats, chtItems, cmdSaveItems), QStringLiteral("难度与区分度"));

    grdNotNumbers =
        NewGrid(tabStats, QStringLiteral("grdNotNumbers"),
                {QStringLiteral("考号"), QStringLiteral("题目"), QStringLiteral("得分")});
    tabStats->addTab(grdNotNumbers, QStringLiteral("非数字得分"));
    layout->addWidget(tabStats, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setMinimumSize(Twips(1215), Twips(375));
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);

    connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    // The text passed along with each view becomes the last part of the proposed file name, which
    // keeps the three pictures of one paper apart.
    connect(cmdSaveTotals, &QPushButton::clicked, this,
            [this] { cmdSave_Click(chtTotals, QStringLiteral("总分分布")); });
    connect(cmdSaveKinds, &QPushButton::clicked, this,
            [this] { cmdSave_Click(chtKinds, QStringLiteral("题型得分率")); });
    connect(cmdSaveItems, &QPushButton::clicked, this,
            [this] { cmdSave_Click(chtItems, QStringLiteral("难度与区分度")); });
    // Room for the plots; a smaller screen shrinks it (at 640 by 400 the
    // tables scroll and the plots are smaller).
    resize(Twips(11400), Twips(8400));
}

void frmStats::Form_Load() {
    // Handed over by the window that opened this one just before.
    m_paper = SignIn().selectedPaper;
    setCaption(QStringLiteral("成绩分析-") + m_paper);
    SetUpWindow(this);
    // The result is assigned only once the whole computation has returned, so an exception leaves
    // m_stats as it was, and Fill is skipped unless ReportErrors returns true.
    if (ReportErrors(
            [&] { m_stats = PaperStatisticsOf(CurrentConnection(), m_paper, PassPercent()); }))
        Fill();
}

void frmStats::Fill() {
    const PaperStatistics& s = m_stats;
    lblPaper->setText(
        QStringLiteral("试卷「%1」:满分 %2,及格线 %3(满分的 %4%),参加考试 %5 人,"
                       "计入统计 %6 人。")
            .arg(s.paper, Number(s.fullMarks), Number(s.passMark), Number(s.passPercent))
            .arg(s.sat)
            .arg(s.whole.students));
    QStringList notes;
    if (s.unmarked > 0) notes << QStringLiteral("有 %1 个答案尚未评分,按 0 分计。").arg(s.unmarked);
    if (!s.notNumbers.isEmpty()) {
        // One student can have several marks that are not numbers, so exam numbers are collected
        // without repeats. With 7 such marks from 6 students, the note counts 7 marks, names five
        // students and adds that there are 6 in all.
        QStringList who;
        for (const NotANumber& n : s.notNumbers)
            if (!who.contains(n.student)) who << n.student;
        // A few exam numbers here; every one is listed on its tab.
        constexpr qsizetype kNamed = 5;
        QString named = who.mid(0, kNamed).join(QStringLiteral("、"));
        if (who.size() > kNamed) named += QStringLiteral(" 等 %1 人").arg(who.size());
        // The names are inserted last, so a percent sign followed by a digit in an exam number is
        // not taken for a placeholder.
        notes << QStringLiteral("有 %1 个得分不是数,没有计入;其考生(%2)的总分不明,未计入统计,"
                                "详见「非数字得分」。")
                     .arg(s.notNumbers.size())
                     .arg(named);
    }
    lblNotes->setText(notes.join(QLatin1Char('\n')));
    // The label is hidden when there is nothing to note, so the layout gives its space to the
    // tabs.
    lblNotes->setVisible(!notes.isEmpty());
    FillGroups();
    FillQuestions();
    FillNotNumbers();
    FillPlots();
}

void frmStats::FillGroups() {
    // The whole paper comes first, as row 0, and the classes follow in the order the statistics
    // hold them.
    QList<GroupFigures> groups{m_stats.whole};
    groups += m_stats.classes;
    grdGroups->setRowCount(static_cast<int>(groups.size()));
    for (int r = 0; r < groups.size(); ++r) {
        const GroupFigures& g = groups.at(r);
        const bool any = g.students > 0;
        // For a group without students, the mean, median, lowest, highest and pass rate show a
        // dash, since a 0 there would look like a real result. The remaining figures go to
        // FigureText whatever the group size.
        auto figure = [&](double v) { return any ? FigureText(v) : QStringLiteral("—"); };
        SetRow(grdGroups, r,
               {GroupName(g), QString::number(g.students), figure(g.mean), figure(g.median),
                FigureText(g.sd), figure(g.lowest), figure(g.highest),
                any ? PercentText(g.passRate) : QStringLiteral("—"), FigureText(g.alpha, 3),
                FigureText(g.sem)});
    }
    grdGroups->resizeColumnsToContents();
}

void frmStats::FillQuestions() {
    const QColor flaggedBack(255, 228, 225);
    grdQuestions->setRowCount(static_cast<int>(m_stats.questions.size()));
    for (int r = 0; r < m_stats.questions.size(); ++r) {
        const QuestionFigures& q = m_stats.questions.at(r);
        SetRow(grdQuestions, r,
               {q.item.label, q.item.kind, QString::number(q.item.number), Number(q.item.points),
                QString::number(q.answered), PercentText(q.facility), FigureText(q.sd),
                FigureText(q.discrimination), FigureText(q.itemRest),
                q.flags.join(QStringLiteral("、"))});
        // Colours the complete row, so SetRow must have put an item in every column first: item()
        // returns null for an empty cell. A column added to QuestionColumns therefore needs a cell
        // in the list above.
        if (q.flagged())
            for (int c = 0; c < grdQuestions->columnCount(); ++c)
                grdQuestions->item(r, c)->setBackground(flaggedBack);
    }
    grdQuestions->resizeColumnsToContents();
}

void frmStats::FillNotNumbers() {
    grdNotNumbers->setRowCount(static_cast<int>(m_stats.notNumbers.size()));
    for (int r = 0; r < m_stats.notNumbers.size(); ++r) {
        const NotANumber& n = m_stats.notNumbers.at(r);
        SetRow(grdNotNumbers, r, {n.student, n.label, n.mark});
    }
    grdNotNumbers->resizeColumnsToContents();
    // The tab is looked up by its widget, so reordering the tabs does not matter. The number
    // counts marks, not students, and agrees with the first number in the note that Fill writes.
    tabStats->setTabText(tabStats->indexOf(grdNotNumbers),
                         QStringLiteral("非数字得分(%1)").arg(m_stats.notNumbers.size()));
}

// Each block builds a new chart and gives it to its view through SetChart. Within a block the
// series and the axes must be added to the chart before attachAxis is called, because a series can
// only attach to an axis of its own chart.
void frmStats::FillPlots() {
    // The distribution of totals.
    {
        auto* chart = new QChart;
        chart->setTitle(QStringLiteral("总分分布(人数)"));
        auto* set = new QBarSet(QStringLiteral("人数"));
        QStringList bins;
        int most = 0;
        for (const TotalsBin& b : m_stats.histogram) {
            *set << b.students;
            most = std::max(most, b.students);
            // A range by where it starts ("90~" holds 90 up to full marks):
            // "90-100" would not fit ten side by side on a small screen.
            bins << Number(b.from) + QLatin1Char('~');
        }
        auto* series = new QBarSeries;
        series->append(set);
        series->setBarWidth(0.95);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(bins);
        x->setTitleText(QStringLiteral("总分段"));
        // Whole numbers of students on the ticks, five steps at most.
        const int step = std::max(1, (most + 4) / 5);
        // The top is the highest count rounded up to a whole number of steps. With most = 23 the
        // step is 5 and the top 25, giving six ticks, as both ends count. With most = 0 the step
        // and the top are both 1, so the axis never has an empty range.
        const int top = std::max(1, (most + step - 1) / step) * step;
        auto* y = new QValueAxis;
        y->setRange(0, top);
        y->setTickCount(top / step + 1);
        y->setLabelFormat(QStringLiteral("%d"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        chart->legend()->hide();
        SetChart(chtTotals, chart);
    }
    // The mean of each kind as a share of its full marks.
    {
        auto* chart = new QChart;
        chart->setTitle(QStringLiteral("各题型平均得分率"));
        auto* set = new QBarSet(QStringLiteral("得分率"));
        QStringList kinds;
        // A kind without a share is drawn as 0 instead of being skipped, because bars and category
        // names are matched by position. A share of 0.725 is drawn as 72.5.
        for (const KindFigures& k : m_stats.kinds) {
            *set << (k.share ? *k.share * 100 : 0.0);
            kinds << k.kind;
        }
        auto* series = new QBarSeries;
        series->append(set);
        series->setLabelsVisible(true);
        series->setLabelsFormat(QStringLiteral("@value%"));
        // Precision here means significant digits, not decimals: 66.6667 is labelled 66.7%.
        series->setLabelsPrecision(3);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(kinds);
        auto* y = new QValueAxis;
        // Fixed rather than fitted to the data, so bar heights can be compared between papers.
        y->setRange(0, 100);
        y->setLabelFormat(QStringLiteral("%d%"));
        y->setTitleText(QStringLiteral("平均分占满分"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        chart->legend()->hide();
        SetChart(chtKinds, chart);
    }
    // Facility against discrimination; the questions worth a look apart.
    {
        auto* chart = new QChart;
        chart->setTitle(QStringLiteral("难度与区分度(每点一题)"));
        auto* fine = new QScatterSeries;
        fine->setName(QStringLiteral("正常"));
        auto* flagged = new QScatterSeries;
        flagged->setName(QStringLiteral("需注意"));
        flagged->setColor(QColor(200, 40, 40));
        for (QScatterSeries* s : {fine, flagged})
            s->setMarkerSize(Twips(150));
        // Names for the hover text, kept per series in the order the points are appended: entry i
        // belongs to point i of that series.
        QHash<QScatterSeries*, QList<QString>> labels;
        for (const QuestionFigures& q : m_stats.questions) {
            // Without both figures a question has no position in the plot. Skipping it before
            // either append keeps points and names in step; it still has its row in the question
            // table.
            if (!q.facility || !q.discrimination) continue;
            QScatterSeries* s = q.flagged() ? flagged : fine;
            s->append(*q.facility, *q.discrimination);
            labels[s].append(q.item.label);
        }
        for (QScatterSeries* s : {fine, flagged}) {
            chart->addSeries(s);
            // The handler below captures this list by value, since the labels map is gone by the
            // time the pointer moves over a point.
            const QList<QString> names = labels.value(s);
            // The question under the pointer is named.
            connect(s, &QScatterSeries::hovered, this, [s, names](const QPointF& p, bool on) {
                if (!on) {
                    QToolTip::hideText();
                    return;
                }
                // The signal carries only a position, so the question is found by comparing
                // coordinates. When two questions of a series share the same point, the first one
                // is named.
                const QList<QPointF> points = s->points();
                for (int i = 0; i < points.size() && i < names.size(); ++i)
                    if (points.at(i) == p) {
                        QToolTip::showText(QCursor::pos(), QStringLiteral("%1:难度 %2,区分度 %3")
                                                               .arg(names.at(i), PercentText(p.x()),
                                                                    FigureText(p.y())));
                        return;
                    }
            });
        }
        // A little room past the ends: a question everybody or nobody got
        // right is not half hidden by the frame.
        auto* x = new QValueAxis;
        x->setRange(-0.04, 1.04);
        x->setTickType(QValueAxis::TicksDynamic);
        // Ticks are counted from 0 in steps of 0.2, so they fall on 0, 0.2 and so on up to 1
        // instead of starting at the padded edge of -0.04. The vertical axis does the same with
        // -1, -0.5, 0, 0.5 and 1.
        x->setTickAnchor(0);
        x->setTickInterval(0.2);
        x->setLabelFormat(QStringLiteral("%.1f"));
        x->setTitleText(QStringLiteral("难度(得分率)"));
        auto* y = new QValueAxis;
        y->setRange(-1.08, 1.08);
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        y->setTickInterval(0.5);
        y->setLabelFormat(QStringLiteral("%.1f"));
        y->setTitleText(QStringLiteral("区分度"));
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (QScatterSeries* s : {fine, flagged}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        SetChart(chtItems, chart);
    }
}

// Returns true once the file is written. On failure it tells the user itself, so callers need no
// message of their own. The chart's tab stays in front afterwards.
bool frmStats::SavePlot(QChartView* view, const QString& path) {
    // The plot as shown: its page is brought to the front and laid out.
    for (int i = 0; i < tabStats->count(); ++i)
        if (tabStats->widget(i)->isAncestorOf(view)) tabStats->setCurrentIndex(i);
    // Layout changes are posted as events and would otherwise wait for the event loop. Delivering
    // them now, for all widgets, gives the page its final size before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap picture = view->grab();
    // The format is fixed as PNG and does not depend on the file name, which is why cmdSave_Click
    // makes sure of a matching suffix.
    if (picture.isNull() || !picture.save(path, "PNG")) {
        ShowMessage(QStringLiteral("图片没有保存,无法写入文件 ") + path);
        return false;
    }
    return true;
}

void frmStats::cmdSave_Click(QChartView* view, const QString& what) {
    // The proposed name joins the paper and the chart: paper "A/B" with the totals chart gives
    // "A_B-总分分布.png". FileNamePart keeps a slash in the paper name from pointing into another
    // folder.
    const auto chosen = desktop().fileDialog(
        FileDialogKind::Save, QStringLiteral("保存图片"), QStringLiteral("PNG 图片 (*.png)"),
        AppFolder() + FileNamePart(m_paper) + QLatin1Char('-') + what + QStringLiteral(".png"));
    // A cancelled dialog or a blank name ends the save without a message.
    if (!chosen || chosen->trimmed().isEmpty()) return;
    QString path = *chosen;
    // Only the part after the last dot counts, in either case: "a.PNG" stays, "a" becomes "a.png"
    // and "a.jpg" becomes "a.jpg.png".
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".png");
    if (SavePlot(view, path)) ShowMessage(QStringLiteral("图片已保存到 ") + path);
}

} // namespace qorvel
