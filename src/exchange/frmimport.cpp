#include "exchange/frmimport.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/twips.h"
#include "data/dberror.h"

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
#include <QTreeWidget>

namespace qorvel::exchange {

namespace {
// More refused rows than this are counted, not listed.
constexpr int kListedRefusals = 5000;

QString Caption(Target target) {
    return QStringLiteral("导入") + TargetName(target);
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
            ? QStringLiteral("第 1 行为列名(题目, 答案, A … 难易度, 类型);工作表名为题目类型,"
                             "或用「题目类型」列。支持 .xlsx .xls .ods .csv")
        : target == Target::Students
            ? QStringLiteral("第 1 行为列名(班级, 考号, 名称, 年龄, 学校, 类型);"
                             "考号为 12 个字符。支持 .xlsx .xls .ods .csv")
            : QStringLiteral("第 1 行为列名(教师口令, 教师名称, 教师年龄, 学校, 班级);"
                             "口令只保存其散列值。支持 .xlsx .xls .ods .csv"),
        this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    grid->addWidget(hint, 1, 0, 1, 3);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    grid->addWidget(lblSummary, 2, 0, 1, 3);

    lvwRefused = new QTreeWidget(this);
    lvwRefused->setObjectName(QStringLiteral("lvwRefused"));
    lvwRefused->setColumnCount(3);
    lvwRefused->setHeaderLabels({QStringLiteral("工作表"), QStringLiteral("行"),
                                 QStringLiteral("拒绝原因")});
    lvwRefused->setRootIsDecorated(false);
    lvwRefused->setUniformRowHeights(true);
    lvwRefused->setColumnWidth(0, Twips(1200));
    lvwRefused->setColumnWidth(1, Twips(700));
    lvwRefused->header()->setStretchLastSection(true);
    lvwRefused->setMinimumHeight(Twips(1800));
    grid->addWidget(lvwRefused, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);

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
    grid->addLayout(buttons, 6, 0, 1, 3);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmImport::cmdBrowse_Click);
    connect(cmdImport, &QPushButton::clicked, this, &frmImport::cmdImport_Click);
    connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    resize(sizeHint().expandedTo(QSize(Twips(8400), Twips(5200))));
}

frmImport::~frmImport() {
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void frmImport::Form_Load() {
    // A small screen at a large scale still shows the whole window.
    if (const QScreen* screen = ScreenOf(this)) {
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
        QStringLiteral("表格文件 (*.xlsx *.xls *.ods *.csv);;所有文件 (*)"), txtFile->text());
    if (path) ReadFile(*path);
}

void frmImport::setProgress(qint64 done, qint64 total) {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    pB->setValue(percent);
}

void frmImport::setBusy(bool busy) {
    cmdBrowse->setEnabled(!busy);
    cmdClose->setEnabled(!busy);
    cmdImport->setEnabled(!busy && m_plan && m_plan->accepted() > 0);
}

void frmImport::ReadFile(const QString& path) {
    if (busy()) return;
    txtFile->setText(QDir::toNativeSeparators(path));
    m_plan.reset();
    m_result.reset();
    m_error.clear();
    lvwRefused->clear();
    lblSummary->clear();
    lblStatus->setText(QStringLiteral("正在读取文件..."));
    pB->setValue(0);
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
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (percent == m_shownPercent) return;
        m_shownPercent = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { pB->setValue(percent); }, Qt::QueuedConnection);
    };
    m_worker = QThread::create([this, path, target, existing, progress] {
        try {
            // Reading is the first half of the bar, checking the second.
            const Workbook book = ReadWorkbook(
                path, [&](qint64 d, qint64 t) { progress(t > 0 ? d * 50 / t : 0, 100); });
            m_result = PlanImport(target, book, existing, [&](qint64 d, qint64 t) {
                progress(50 + (t > 0 ? d * 50 / t : 0), 100);
            });
        } catch (const ExchangeError& e) {
            m_error = e.message();
        } catch (const std::exception& e) {
            m_error = QString::fromUtf8(e.what());
        }
    });
    connect(m_worker, &QThread::finished, this, &frmImport::readingDone, Qt::QueuedConnection);
    setBusy(true);
    m_worker->start();
}

void frmImport::readingDone() {
    if (!m_worker) return;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    pB->setValue(100);
    if (!m_error.isEmpty()) {
        lblStatus->setText(QStringLiteral("未读取"));
        setBusy(false);
        ShowMessage(QStringLiteral("无法导入该文件: ") + m_error, MsgKind::Information);
        return;
    }
    m_plan = std::move(m_result);
    m_result.reset();
    showPlan();
    setBusy(false);
}

void frmImport::showPlan() {
    lvwRefused->clear();
    if (!m_plan) return;
    QString summary = QStringLiteral("可导入: ") + DescribeAccepted(*m_plan);
    summary += QStringLiteral(";拒绝: %1 行").arg(m_plan->refused.size());
    lblSummary->setText(summary);
    QList<QTreeWidgetItem*> items;
    const auto& refused = m_plan->refused;
    for (int i = 0; i < refused.size() && i < kListedRefusals; ++i)
        items.append(new QTreeWidgetItem(
            {refused.at(i).sheet, QString::number(refused.at(i).row), refused.at(i).reason}));
    if (refused.size() > kListedRefusals)
        items.append(new QTreeWidgetItem(
            {QString(), QString(),
             QStringLiteral("……另有 %1 行被拒绝").arg(refused.size() - kListedRefusals)}));
    lvwRefused->addTopLevelItems(items);
    lblStatus->setText(m_plan->accepted() > 0 ? QStringLiteral("请检查后按「导入」")
                                              : QStringLiteral("没有可导入的行"));
}

void frmImport::cmdImport_Click() {
    if (busy() || !m_plan || m_plan->accepted() == 0) return;
    QString prompt = QStringLiteral("将导入 %1 行(%2)").arg(m_plan->accepted()).arg(
        DescribeAccepted(*m_plan));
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
        WritePlan(db, *m_plan, [this](qint64 done, qint64 total) {
            setProgress(done, total);
            // Painted, but no click reaches a window while the transaction runs.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        failure = ErrorDescription(e);
    }
    if (!failure.isEmpty()) {
        lblStatus->setText(QStringLiteral("导入失败,没有写入任何数据"));
        setBusy(false);
        ShowMessage(QStringLiteral("导入失败,没有写入任何数据: ") + failure, MsgKind::Information);
        return;
    }
    const QString done = DescribeAccepted(*m_plan);
    m_plan.reset();
    lblStatus->setText(QStringLiteral("已导入: ") + done);
    setBusy(false);
    ShowMessage(QStringLiteral("导入完成: ") + done, MsgKind::Information);
}

} // namespace qorvel::exchange
