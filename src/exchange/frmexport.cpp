/*
 * Lets the user pick a format and writes the question bank or one paper's marks to a file.
 * Form_Load takes over the paper, the button handler asks for a path and gives it a fitting
 * suffix, and ExportTo builds the book, saves it and offers to open it. The suffix of the path
 * decides between the layouts, while the combo box supplies the CSV encoding. Saving runs on the
 * UI thread and keeps the window painted from its progress callback.
 */
#include "exchange/frmexport.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/signin.h"
#include "base/twips.h"
#include "exchange/exporter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace qorvel::exchange {

frmExport::frmExport(const QString& name, ExportWhat what) : Form(name), m_what(what) {
    setCaption(what == ExportWhat::Bank ? QStringLiteral("导出试题") : QStringLiteral("导出成绩"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Twips(120), Twips(120), Twips(120), Twips(120));
    grid->setHorizontalSpacing(Twips(120));
    grid->setVerticalSpacing(Twips(120));

    lblWhat = new QLabel(this);
    lblWhat->setObjectName(QStringLiteral("lblWhat"));
    lblWhat->setWordWrap(true);
    grid->addWidget(lblWhat, 0, 0, 1, 2);

    auto* lblFormat = new QLabel(QStringLiteral("格式:"), this);
    lblFormat->setObjectName(QStringLiteral("lblFormat"));
    comFormat = new QComboBox(this);
    comFormat->setObjectName(QStringLiteral("comFormat"));
    // The data strings steer the code: the part before a dash is the file suffix, and csv-gb18030
    // also selects the encoding in ExportTo().
    comFormat->addItem(QStringLiteral("Excel 工作簿 (.xlsx)"), QStringLiteral("xlsx"));
    comFormat->addItem(QStringLiteral("CSV, UTF-8 (.csv)"), QStringLiteral("csv"));
    comFormat->addItem(QStringLiteral("CSV, GB18030 (.csv)"), QStringLiteral("csv-gb18030"));
    grid->addWidget(lblFormat, 1, 0);
    grid->addWidget(comFormat, 1, 1);

    // xlsx stays the default: a spreadsheet opening a CSV file makes numbers
    // of what looks like one.
    lblCsvNote =
        new QLabel(QStringLiteral("注意: 用表格软件打开 CSV 文件时,考号可能被当作数字"
                                  "(显示为 1.0012E+11,开头的 0 丢失);要保留考号请选 xlsx。"),
                   this);
    lblCsvNote->setObjectName(QStringLiteral("lblCsvNote"));
    lblCsvNote->setWordWrap(true);
    lblCsvNote->setVisible(false);
    grid->addWidget(lblCsvNote, 2, 0, 1, 2);

    chkByClass = new QCheckBox(QStringLiteral("每个班级另加一张工作表"), this);
    chkByClass->setObjectName(QStringLiteral("chkByClass"));
    chkByClass->setVisible(what == ExportWhat::Marks);
    grid->addWidget(chkByClass, 3, 0, 1, 2);

    pB = new QProgressBar(this);
    pB->setObjectName(QStringLiteral("pB"));
    pB->setRange(0, 100);
    pB->setValue(0);
    grid->addWidget(pB, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Twips(120));
    buttons->addStretch(1);
    cmdExport = new QPushButton(QStringLiteral("导出..."), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {cmdExport, cmdClose}) {
        b->setMinimumSize(Twips(1215), Twips(375));
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    // Connected after the items are in: the first addItem() on an empty combo box already changes
    // the index, and the handler needs the note to exist.
    connect(comFormat, &QComboBox::currentIndexChanged, this, [this] {
        lblCsvNote->setVisible(comFormat->currentData().toString() != QLatin1String("xlsx"));
        // The note's lines get their room: the window grows, never clips them.
        layout()->activate();
        const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : sizeHint().height();
        if (wanted > height()) resize(width(), wanted);
    });
    connect(cmdExport, &QPushButton::clicked, this, &frmExport::cmdExport_Click);
    connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    resize(sizeHint().expandedTo(QSize(Twips(5400), Twips(1800))));
}

// The name is copied once here, so a later change of the selection doesn't alter what this window
// exports.
void frmExport::Form_Load() {
    // Handed over by the main window just before it opened this one.
    m_paper = SignIn().selectedPaper;
    lblWhat->setText(m_what == ExportWhat::Bank
                         ? QStringLiteral("导出全部试题,格式与导入相同。")
                         : QStringLiteral("导出试卷「%1」的成绩。").arg(m_paper));
    SetUpWindow(this);
}

bool frmExport::ExportTo(const QString& path) {
    pB->setValue(0);
    cmdExport->setEnabled(false);
    QStringList written;
    // Reading the data and writing the file both sit inside ReportErrors(), so a failure in either
    // leaves ok false. The button is enabled again before ok is looked at, so the user can try
    // once more.
    const bool ok = ReportErrors([&] {
        CurrentDbConnection db;
        // Also the flat argument of BankBook(): CSV gets one sheet with a kind column, where xlsx
        // gets a sheet per kind.
        const bool csv =
            QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
        MarkOptions marks;
        marks.byClass = chkByClass->isChecked();
        marks.passPercent = PassPercent();
        marks.date = desktop().now().date();
        const OutBook book =
            m_what == ExportWhat::Bank ? BankBook(db, csv) : MarkBook(db, m_paper, marks);
        // Any selection but GB18030 gives UTF-8 with BOM, so a .csv path passed in while xlsx is
        // selected gets that too.
        const CsvEncoding encoding =
            comFormat->currentData().toString() == QLatin1String("csv-gb18030")
                ? CsvEncoding::Gb18030
                : CsvEncoding::Utf8Bom;
        written = SaveBook(
            path, book,
            [this](qint64 done, qint64 total) {
                // 3 of 8 gives 37, as the division drops the rest; a total of 0 shows 0 instead of
                // dividing by it.
                pB->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 0);
                // Repaints the window during the save; clicks and keys wait, so they can't start a
                // second export inside this one.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            encoding);
    });
    cmdExport->setEnabled(true);
    if (!ok) return false;
    pB->setValue(100);
    // CSV can give several files, one per sheet; the list names them all, and the first is the one
    // opened.
    const QString list = QDir::toNativeSeparators(written.join(QStringLiteral("\n")));
    if (ShowMessage(QStringLiteral("已导出到:\n") + list + QStringLiteral("\n是否打开该文件?"),
                    MsgKind::YesNo) == Answer::Yes)
        OpenDocument(written.first());
    return true;
}

void frmExport::cmdExport_Click() {
    // "csv-gb18030" is a CSV file too.
    const QString suffix = comFormat->currentData().toString().section(QLatin1Char('-'), 0, 0);
    // A paper named 期中/A is suggested as 期中_A成绩.xlsx.
    QString base =
        m_what == ExportWhat::Bank ? QStringLiteral("试题") : m_paper + QStringLiteral("成绩");
    // A paper name may hold characters no file name takes.
    for (const QChar bad : QStringLiteral("/\\:*?\"<>|"))
        base.replace(bad, QLatin1Char('_'));
    const QString filter = suffix == QLatin1String("xlsx") ? QStringLiteral("Excel 工作簿 (*.xlsx)")
                                                           : QStringLiteral("CSV 文件 (*.csv)");
    auto path = desktop().fileDialog(FileDialogKind::Save, caption(), filter,
                                     QDir::home().filePath(base + QLatin1Char('.') + suffix));
    if (!path) return;
    QString file = *path;
    // ExportTo() goes by the suffix, so a name without the chosen one gets it added: marks.v2
    // becomes marks.v2.xlsx, while MARKS.XLSX stays.
    if (QFileInfo(file).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        file += QLatin1Char('.') + suffix;
    ExportTo(file);
}

} // namespace qorvel::exchange
