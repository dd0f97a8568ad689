/*
 * Shows what an import file would bring into the database and writes it after the user agrees.
 * ReadFile loads the existing data on the UI thread, then starts a worker thread that reads the
 * file and checks it into a plan. The worker leaves the plan or an error text in members, and
 * readingDone picks them up once the thread has finished. showPlan fills the preview, and
 * cmdImport_Click writes that same plan. The grid's model refers to the plan, so clearPreview has
 * to run before the plan is replaced.
 */
#include "exchange/frmimport.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/twips.h"
#include "data/dberror.h"
#include "exchange/exporter.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>

namespace qorvel::exchange {

namespace {
// More refused rows than this are counted, not listed.
constexpr int kListedRefusals = 5000;

QString Caption(Target target) {
    return QStringLiteral("导入") + TargetName(target);
}

// The accepted rows of a plan as a grid: sheet, row, table, what to look at,
// then every column of the target. A model over the plan, so 100,000 rows
// cost no widgets.
class PlanModel : public QAbstractTableModel {
public:
    // The plan is kept by reference and its rows are indexed once, so it must stay unchanged while
    // the model lives.
    PlanModel(QObject* parent, const ImportPlan& plan) : QAbstractTableModel(parent), m_plan(plan) {
        switch (plan.target) {
        case Target::Questions:
            m_columns = AllQuestionColumns();
            break;
        case Target::Students:
            m_columns = StudentColumns();
            break;
        case Target::Teachers:
            m_columns = TeacherColumns();
            break;
        }
        // m_at holds, for each table, where each shown column sits in that table's rows, or -1
        // when the table hasn't got it. m_rows lines the tables up one after the other: with 2
        // rows in the first table and 3 in the second, grid row 3 is the pair {1, 1}.
        for (int t = 0; t < plan.tables.size(); ++t) {
            QVector<int> at;
            for (const QString& c : std::as_const(m_columns))
                at.append(static_cast<int>(plan.tables.at(t).columns.indexOf(c)));
            m_at.append(at);
            for (int r = 0; r < plan.tables.at(t).rows.size(); ++r)
                m_rows.append({t, r});
        }
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : 4 + static_cast<int>(m_columns.size());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
        static const QStringList fixed{QStringLiteral("工作表"), QStringLiteral("行"),
                                       QStringLiteral("表"), QStringLiteral("提示")};
        return section < 4 ? fixed.at(section) : m_columns.value(section - 4);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Display and tooltip go through the same path, which is what gives a shortened cell its
        // full text as a tooltip.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const auto [t, r] = m_rows.at(index.row());
        const TableRows& table = m_plan.tables.at(t);
        switch (index.column()) {
        case 0:
            return table.origins.at(r).sheet;
        case 1:
            return table.origins.at(r).row;
        case 2:
            return table.table;
        case 3:
            return table.warnings.at(r).join(QStringLiteral("; "));
        default:
            break;
        }
        const int at = m_at.at(t).at(index.column() - 4);
        if (at < 0) return {};
        const QVariant v = table.rows.at(r).at(at);
        // The hash of a password is nothing to show.
        if (m_columns.at(index.column() - 4) == QStringLiteral("教师口令"))
            return v.isNull() ? QVariant() : QVariant(QStringLiteral("(已设置)"));
        QString text = v.toString();
        // A text of 250 characters shows its first 200 and an ellipsis; the tooltip has all of it.
        if (role == Qt::DisplayRole && text.size() > 200)
            text = text.left(200) + QStringLiteral("…");
        return text;
    }

private:
    const ImportPlan& m_plan;
    QStringList m_columns;
    QVector<QVector<int>> m_at;
    QVector<std::pair<int, int>> m_rows;
};

// A list of sheet, row and text (refused rows, notes).
QTreeWidget* ReasonList(QWidget* parent, const char* name, const QString& last) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("工作表"), QStringLiteral("行"), last});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setColumnWidth(0, Twips(1200));
    list->setColumnWidth(1, Twips(700));
    list->header()->setStretchLastSection(true);
    return list;
}

// Of 6,200 items the first 5,000 get a line each and a last line counts the other 1,200; with
// exactly 5,000 there is no such line. The items are made without a parent, and the list takes
// ownership when they are added.
void Fill(QTreeWidget* list, const QVector<Refusal>& items, const QString& more) {
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < items.size() && i < kListedRefusals; ++i)
        rows.append(new QTreeWidgetItem(
            {items.at(i).sheet, items.at(i).row > 0 ? QString::number(items.at(i).row) : QString(),
             items.at(i).reason}));
    if (items.size() > kListedRefusals)
        rows.append(
            new QTreeWidgetItem({QString(), QString(), more.arg(items.size() - kListedRefusals)}));
    for (QTreeWidgetItem* row : std::as_const(rows))
        row->setToolTip(2, row->text(2)); // a long reason in full
    list->addTopLevelItems(rows);
    // The sheet names set the width, held between 1200 and 3000 twips so that a long name leaves
    // room for the reason.
    list->resizeColumnToContents(0);
    list->setColumnWidth(0, std::clamp(list->columnWidth(0), Twips(1200), Twips(3000)));
}
} // namespace

frmImport::frmImport(const QString& name, Target target) : Form(name), m_target(target) {
    setCaption(Caption(target));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Twips(120), Twips(120), Twips(120), Twips(120));
    grid->setHorizontalSpacing(Twips(120));
    grid->setVerticalSpacing(Twips(90));

    auto* lblFile = new QLabel(QStringLiteral("文件:"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    txtFile = new QLineEdit(this);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setReadOnly(true);
    txtFile->setMinimumWidth(Twips(5400));
    cmdBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    grid->addWidget(lblFile, 0, 0);
    grid->addWidget(txtFile, 0, 1);
    grid->addWidget(cmdBrowse, 0, 2);

    auto* hint = new QLabel(
        target == Target::Questions
            ? QStringLiteral(
                  "列名一行(题目, 答案, A … 难易度, 类型),其上可有标题;工作表名为题目类型,"
                  "或用「题目类型」列。支持 .xlsx .xls .ods .csv,以及 Aiken、GIFT 文本")
        : target == Target::Students
            ? QStringLiteral("列名一行(班级, 考号, 名称, 年龄, 学校, 类型),其上可有标题;"
                             "考号为 12 个字符。支持 .xlsx .xls .ods .csv")
            : QStringLiteral("列名一行(教师口令, 教师名称, 教师年龄, 学校, 班级),其上可有标题;"
                             "口令只保存其散列值。支持 .xlsx .xls .ods .csv"),
        this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    grid->addWidget(hint, 1, 0, 1, 3);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    grid->addWidget(lblSummary, 2, 0, 1, 3);

    tabPreview = new QTabWidget(this);
    tabPreview->setObjectName(QStringLiteral("tabPreview"));
    grdRows = new QTableView(tabPreview);
    grdRows->setObjectName(QStringLiteral("grdRows"));
    grdRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRows->verticalHeader()->setVisible(false);
    grdRows->verticalHeader()->setDefaultSectionSize(grdRows->fontMetrics().height() + 6);
    grdRows->horizontalHeader()->setDefaultSectionSize(Twips(1000));
    lvwRefused = ReasonList(tabPreview, "lvwRefused", QStringLiteral("拒绝原因"));
    lvwNotes = ReasonList(tabPreview, "lvwNotes", QStringLiteral("说明"));
    tabPreview->addTab(grdRows, QStringLiteral("可导入的行"));
    tabPreview->addTab(lvwRefused, QStringLiteral("拒绝的行"));
    tabPreview->addTab(lvwNotes, QStringLiteral("未导入的工作表和行"));
    // Room for the header and a few rows; on a small screen at a large scale
    // the window still fits and the rows scroll.
    tabPreview->setMinimumHeight(Twips(1100));
    grid->addWidget(tabPreview, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);

    // In the grid the two check boxes sit below the progress bar and the status line, in rows 7
    // and 8 against 4 and 5, though they are built first.
    chkAddNames = new QCheckBox(QStringLiteral("把表中没有的类型、班级、学校名称加入这些表"), this);
    chkAddNames->setObjectName(QStringLiteral("chkAddNames"));
    chkAddNames->setEnabled(false);
    grid->addWidget(chkAddNames, 7, 0, 1, 3);
    chkAddAgain = new QCheckBox(QStringLiteral("题库中已有的相同题目也再导入一次"), this);
    chkAddAgain->setObjectName(QStringLiteral("chkAddAgain"));
    chkAddAgain->setEnabled(false);
    chkAddAgain->setVisible(target == Target::Questions);
    grid->addWidget(chkAddAgain, 8, 0, 1, 3);

    pB = new QProgressBar(this);
    pB->setObjectName(QStringLiteral("pB"));
    pB->setRange(0, 100);
    pB->setValue(0);
    grid->addWidget(pB, 4, 0, 1, 3);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    grid->addWidget(lblStatus, 5, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Twips(120));
    cmdTemplate = new QPushButton(QStringLiteral("导出模板..."), this);
    cmdTemplate->setObjectName(QStringLiteral("cmdTemplate"));
    cmdTemplate->setMinimumSize(Twips(1215), Twips(375));
    buttons->addWidget(cmdTemplate);
    buttons->addStretch(1);
    cmdImport = new QPushButton(QStringLiteral("导入"), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    cmdImport->setEnabled(false);
    cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {cmdImport, cmdClose}) {
        b->setMinimumSize(Twips(1215), Twips(375));
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 9, 0, 1, 3);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmImport::cmdBrowse_Click);
    connect(cmdImport, &QPushButton::clicked, this, &frmImport::cmdImport_Click);
    connect(cmdTemplate, &QPushButton::clicked, this, &frmImport::cmdTemplate_Click);
    connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    resize(sizeHint().expandedTo(QSize(Twips(8400), Twips(5200))));
}

// Waits for a thread that is still running, since it writes to members of this object and Qt
// aborts when a running QThread is deleted.
frmImport::~frmImport() {
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void frmImport::Form_Load() {
    // A small screen at a large scale still shows the whole window.
    if (const QScreen* screen = ScreenOf(this)) {
        // The window is cut down to the free screen area less a margin, but not below its minimum
        // size, which wins when the two conflict.
        const QSize room = screen->availableGeometry().size() - QSize(Twips(240), Twips(600));
        resize(size().boundedTo(room).expandedTo(minimumSizeHint()));
    }
    SetUpWindow(this);
}

bool frmImport::Form_QueryUnload() {
    // The reading thread works on this window's members.
    return !busy();
}

void frmImport::cmdBrowse_Click() {
    if (busy()) return;
    const auto path = desktop().fileDialog(
        FileDialogKind::Open, Caption(m_target),
        m_target == Target::Questions
            ? QStringLiteral("表格文件 (*.xlsx *.xls *.ods *.csv);;Aiken、GIFT 文本 (*.txt "
                             "*.gift);;所有文件 (*)")
            : QStringLiteral("表格文件 (*.xlsx *.xls *.ods *.csv);;所有文件 (*)"),
        txtFile->text());
    if (path) ReadFile(*path);
}

void frmImport::setProgress(qint64 done, qint64 total) {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    pB->setValue(percent);
}

// Sets the buttons and check boxes from the flag and the plan together, so it has to be called
// after m_plan changes. Import needs at least one accepted row, the names box a missing name, and
// the last box a question already in the bank. With no plan those three are off.
void frmImport::setBusy(bool busy) {
    cmdBrowse->setEnabled(!busy);
    cmdClose->setEnabled(!busy);
    cmdTemplate->setEnabled(!busy);
    cmdImport->setEnabled(!busy && m_plan && m_plan->accepted() > 0);
    chkAddNames->setEnabled(!busy && m_plan && !m_plan->missingNames.isEmpty());
    chkAddAgain->setEnabled(!busy && m_plan && m_plan->inBank() > 0);
}

// Returns while the file is still being read; the outcome arrives in readingDone(). The old
// preview goes first, so a failed read leaves no earlier plan that could be imported.
void frmImport::ReadFile(const QString& path) {
    if (busy()) return;
    txtFile->setText(QDir::toNativeSeparators(path));
    clearPreview();
    // The worker writes both of these, so they are emptied before it starts; a leftover error text
    // would make readingDone() report a failure.
    m_result.reset();
    m_error.clear();
    lblSummary->clear();
    lblStatus->setText(QStringLiteral("正在读取文件..."));
    pB->setValue(0);
    // -1 equals no percentage, so the first report of 0 gets through.
    m_shownPercent = -1;

    // What the rows are checked against is read here, on the one connection.
    Existing existing;
    if (!ReportErrors([&] {
            CurrentDbConnection db;
            existing = LoadExisting(db, m_target);
        })) {
        lblStatus->clear();
        return;
    }
    const Target target = m_target;
    // Progress crosses to the UI thread only when the percentage changes.
    auto progress = [this](qint64 done, qint64 total) {
        // Runs in the worker thread, which alone uses m_shownPercent while it is running. The bar
        // is reached through the queued call, because Qt widgets may be touched only from the UI
        // thread.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (percent == m_shownPercent) return;
        m_shownPercent = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { pB->setValue(percent); }, Qt::QueuedConnection);
    };
    // The lambda holds its own copies of the path and the existing data, as ReadFile() may have
    // returned before they are used. An exception leaving a thread would end the program, so
    // failures are kept as text for readingDone().
    m_worker = QThread::create([this, path, target, existing, progress] {
        try {
            // Reading is the first half of the bar, checking the second.
            const Workbook book = ReadWorkbook(
                path, [&](qint64 d, qint64 t) { progress(t > 0 ? d * 50 / t : 0, 100); });
            // 30 of 120 rows gives 50 + 12 = 62 percent; a total of 0 stays at 50.
            m_result = PlanImport(target, book, existing, [&](qint64 d, qint64 t) {
                progress(50 + (t > 0 ? d * 50 / t : 0), 100);
            });
        } catch (const ExchangeError& e) {
            m_error = e.message();
        } catch (const std::exception& e) {
            m_error = QString::fromUtf8(e.what());
        }
    });
    // Connected before start(), or a quick thread could finish unheard. The queued call lands in
    // the UI thread after the progress calls posted earlier, so the bar's last value is the one
    // readingDone() sets.
    connect(m_worker, &QThread::finished, this, &frmImport::readingDone, Qt::QueuedConnection);
    setBusy(true);
    m_worker->start();
}

void frmImport::readingDone() {
    if (!m_worker) return;
    // The finished signal comes shortly before the thread has fully ended, so wait() has to
    // precede the delete.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    pB->setValue(100);
    if (!m_error.isEmpty()) {
        lblStatus->setText(QStringLiteral("未读取"));
        // ReadFile() has already cleared the plan, so this brings back browsing and the template
        // but leaves the import off.
        setBusy(false);
        ShowMessage(QStringLiteral("无法导入该文件: ") + m_error, MsgKind::Information);
        return;
    }
    // The plan moves to its final place before showPlan(), since the model made there keeps a
    // reference to it. The worker is gone by now, so no lock is needed.
    m_plan = std::move(m_result);
    m_result.reset();
    showPlan();
    setBusy(false);
}

void frmImport::clearPreview() {
    // The grid's model refers to the plan: gone first.
    if (QAbstractItemModel* old = grdRows->model()) {
        // setModel() doesn't delete the old model, and as a child of the grid it would otherwise
        // live as long as the grid.
        grdRows->setModel(nullptr);
        delete old;
    }
    m_plan.reset();
    lvwRefused->clear();
    lvwNotes->clear();
    lblSummary->clear();
    // A choice made for one file must not carry over to the next.
    chkAddNames->setChecked(false);
    chkAddAgain->setChecked(false);
    chkAddNames->setToolTip(QString());
}

void frmImport::showPlan() {
    lvwRefused->clear();
    lvwNotes->clear();
    if (!m_plan) return;
    QString summary = QStringLiteral("可导入: ") + DescribeAccepted(*m_plan);
    // The refused rows are given even at 0; the parts after them appear when there is something to
    // report.
    summary += QStringLiteral(";拒绝: %1 行").arg(m_plan->refused.size());
    if (m_plan->warned() > 0) summary += QStringLiteral(";需注意: %1 行").arg(m_plan->warned());
    if (m_plan->inBank() > 0)
        summary += QStringLiteral(";题库中已有其中 %1 道题(同类型、同题目)").arg(m_plan->inBank());
    if (!m_plan->notes.isEmpty())
        summary += QStringLiteral(";未导入的工作表和行: %1 处").arg(m_plan->notes.size());
    const QString missing = DescribeMissingNames(*m_plan);
    if (!missing.isEmpty()) summary += QStringLiteral("\n表中没有的名称: ") + missing;
    lblSummary->setText(summary);
    chkAddNames->setToolTip(missing);
    grdRows->setModel(new PlanModel(grdRows, *m_plan));
    // Whole exam numbers and names in view (the grid samples its first rows);
    // a long question or warning stays within reach.
    grdRows->horizontalHeader()->setResizeContentsPrecision(200);
    grdRows->resizeColumnsToContents();
    // Caps the widths just measured: column 3 holds the warnings and may take 4200 twips, the
    // others 3000.
    for (int c = 0; c < grdRows->model()->columnCount(); ++c)
        grdRows->setColumnWidth(c, std::min(grdRows->columnWidth(c), Twips(c == 3 ? 4200 : 3000)));
    Fill(lvwRefused, m_plan->refused, QStringLiteral("……另有 %1 行被拒绝"));
    Fill(lvwNotes, m_plan->notes, QStringLiteral("……另有 %1 处未导入"));
    tabPreview->setTabText(0, QStringLiteral("可导入的行 (%1)").arg(m_plan->accepted()));
    tabPreview->setTabText(1, QStringLiteral("拒绝的行 (%1)").arg(m_plan->refused.size()));
    tabPreview->setTabText(2, QStringLiteral("未导入的工作表和行 (%1)").arg(m_plan->notes.size()));
    // Opens on the refused rows when there is nothing to import but something was refused, as the
    // reasons are then what the user needs.
    tabPreview->setCurrentIndex(m_plan->accepted() == 0 && !m_plan->refused.isEmpty() ? 1 : 0);
    lblStatus->setText(m_plan->accepted() > 0 ? QStringLiteral("请检查后按「导入」")
                                              : QStringLiteral("没有可导入的行"));
}

// A disabled box counts as unchecked, so this must be called before setBusy(true) turns the boxes
// off.
ImportOptions frmImport::options() const {
    ImportOptions o;
    o.addMissingNames = chkAddNames->isEnabled() && chkAddNames->isChecked();
    o.addAgain = chkAddAgain->isEnabled() && chkAddAgain->isChecked();
    return o;
}

// Checks, asks, writes and reports, in that order. The options are read once and used for the
// prompt, the write and the report, so all three speak of the same rows.
void frmImport::cmdImport_Click() {
    if (busy() || !m_plan || m_plan->accepted() == 0) return;
    const ImportOptions chosen = options();
    // Accepted rows can still leave nothing to write, when the bank has each of these questions
    // and adding them again isn't chosen.
    if (m_plan->toWrite(chosen) == 0) {
        ShowMessage(QStringLiteral("这些题目题库中都已经有了,没有要导入的行。"
                                   "要再导入一次,请选中「题库中已有的相同题目也再导入一次」。"),
                    MsgKind::Information);
        return;
    }
    QString prompt = QStringLiteral("将导入 %1 行(%2)")
                         .arg(m_plan->toWrite(chosen))
                         .arg(DescribeWrite(*m_plan, chosen));
    if (!chosen.addAgain && m_plan->inBank() > 0)
        prompt += QStringLiteral(",题库中已有的 %1 道题不再导入").arg(m_plan->inBank());
    if (chosen.addMissingNames)
        prompt +=
            QStringLiteral(",并把 ") + DescribeMissingNames(*m_plan) + QStringLiteral(" 加入其表");
    if (!m_plan->refused.isEmpty())
        prompt += QStringLiteral(",另有 %1 行被拒绝,不会导入").arg(m_plan->refused.size());
    prompt += QStringLiteral("。确认导入吗?");
    if (ShowMessage(prompt, MsgKind::YesNo) != Answer::Yes) return;

    setBusy(true);
    cmdImport->setEnabled(false);
    lblStatus->setText(QStringLiteral("正在写入数据库..."));
    pB->setValue(0);
    QString failure;
    try {
        CurrentDbConnection db;
        WritePlan(db, *m_plan, chosen, [this](qint64 done, qint64 total) {
            setProgress(done, total);
            // Painted, but no click reaches a window while the transaction runs.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        failure = ErrorDescription(e);
    }
    if (!failure.isEmpty()) {
        // The plan is kept, so setBusy(false) enables the import again and the user can retry
        // without reading the file anew.
        lblStatus->setText(QStringLiteral("导入失败,没有写入任何数据"));
        setBusy(false);
        ShowMessage(QStringLiteral("导入失败,没有写入任何数据: ") + failure, MsgKind::Information);
        return;
    }
    // Made before clearPreview(), which destroys the plan it describes.
    const QString done = DescribeWrite(*m_plan, chosen);
    clearPreview();
    lblStatus->setText(QStringLiteral("已导入: ") + done);
    // With the plan gone this leaves the import button off, so a second click can't write the same
    // rows again.
    setBusy(false);
    ShowMessage(QStringLiteral("导入完成: ") + done, MsgKind::Information);
}

} // namespace qorvel::exchange

namespace qorvel::exchange {

void frmImport::cmdTemplate_Click() {
    if (busy()) return;
    const QString base = TargetName(m_target) + QStringLiteral("导入模板");
    const auto path =
        desktop().fileDialog(FileDialogKind::Save, QStringLiteral("导出模板"),
                             QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"),
                             QDir::home().filePath(base + QStringLiteral(".xlsx")));
    if (!path) return;
    QString file = *path;
    const QString suffix = QFileInfo(file).suffix().toLower();
    // SaveBook() goes by the suffix, so a name with another one gets .xlsx added: list.xls becomes
    // list.xls.xlsx, and LIST.CSV stays.
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        file += QStringLiteral(".xlsx");
    ExportTemplate(file);
}

// Takes the defaults of SaveBook(): no progress and, for CSV, UTF-8 with BOM. Returns true once
// the files are written, whatever the user answers about opening them.
bool frmImport::ExportTemplate(const QString& path) {
    QStringList written;
    const bool ok = ReportErrors([&] {
        CurrentDbConnection db;
        written = SaveBook(path, TemplateBook(db, m_target));
    });
    if (!ok) return false;
    if (ShowMessage(QStringLiteral("已导出模板到:\n") +
                        QDir::toNativeSeparators(written.join(QStringLiteral("\n"))) +
                        QStringLiteral("\n示例行(以「") + ExampleMark() +
                        QStringLiteral("」开头)导入时会跳过。是否打开该文件?"),
                    MsgKind::YesNo) == Answer::Yes)
        OpenDocument(written.first());
    return true;
}

} // namespace qorvel::exchange
