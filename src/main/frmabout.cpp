/*
 * Builds the about dialog and starts a system-information tool from it. The constructor creates
 * and places the widgets and connects both buttons, while Form_Load supplies the title, caption
 * and version text and positions the window. Keyboard input ends in the same click handlers as the
 * mouse, because keyPressEvent clicks buttons instead of calling the handlers itself.
 */
#include "main/frmabout.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/twips.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

namespace qorvel {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& SystemInfoTools() {
    static const QStringList tools{QStringLiteral("hardinfo"),
                                   QStringLiteral("gnome-system-monitor"),
                                   QStringLiteral("kinfocenter")};
    return tools;
}

namespace {

// The parent owns the returned frame; colour and position are left to the caller.
QFrame* separator(QWidget* parent, const QString& name, QFrame::Shadow shadow) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(shadow);
    return line;
}

} // namespace

frmAbout::frmAbout() : Form(QStringLiteral("frmAbout")) {
    // Fixed dialog border, no minimise or maximise button, no task-bar entry.
    setFixedDialogTwips(7200, 4500);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    // Scaled from the label's own font, so a 10 point default gives a 16 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    PlaceTwips(lblTitle, 360, 240, 6480, 480);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    PlaceTwips(lblVersion, 360, 780, 6480, 285);

    lblDescription = new QLabel(QStringLiteral("应用程序描述:") +
                                    QStringLiteral("题库、组卷、在线考试与阅卷的考试管理系统。"),
                                this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    PlaceTwips(lblDescription, 360, 1140, 6480, 540);

    // Line1: a grey line with a white one beside it.
    auto* line1 = separator(this, QStringLiteral("Line1_0"), QFrame::Plain);
    line1->setStyleSheet(QStringLiteral("color: #808080;"));
    PlaceTwips(line1, 240, 1800, 6720, 15);
    auto* line2 = separator(this, QStringLiteral("Line1_1"), QFrame::Plain);
    line2->setStyleSheet(QStringLiteral("color: #ffffff;"));
    // Starts at 1815, exactly where the grey line ends (1800 + 15), so the pair reads as one
    // engraved rule.
    PlaceTwips(line2, 240, 1815, 6720, 15);

    lblDisclaimer = new QLabel(
        QStringLiteral("警告: ...") + QLatin1Char('\n') +
            QStringLiteral("系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作"
                           "导致的数据丢失等一切后果,作者概不负责!") +
            QLatin1Char('\n') +
            QStringLiteral("系统将继续完善升级,根据用户需要达到最方便的使用功能!") +
            QLatin1Char('\n') + QStringLiteral("系统的详细操作请查看 帮助演示"),
        this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceTwips(lblDisclaimer, 360, 1980, 6480, 1560);

    cmdOK = NewButton(this, QStringLiteral("cmdOK"), QStringLiteral("确定"), 3960, 3840, 1380, 405);
    cmdOK->setDefault(true);
    // Its right edge, 5520 + 1440 = 6960, lines up with that of the separators, 240 + 6720.
    cmdSysInfo = NewButton(this, QStringLiteral("cmdSysInfo"), QStringLiteral("系统信息(&S)..."),
                           5520, 3840, 1440, 405);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });
}

// Until this runs the title and version labels are empty, as the constructor gives them no text.
void frmAbout::Form_Load() {
    SetTopmost(this, -1);
    setCaption(QStringLiteral("关于 ") + ShortTitle());
    // Parts 1, 2 and 3 would show as 版本 1.2.3.
    lblVersion->setText(QStringLiteral("版本 ") + QString::number(kVersionMajor) +
                        QLatin1Char('.') + QString::number(kVersionMinor) + QLatin1Char('.') +
                        QString::number(kVersionRevision));
    lblTitle->setText(ShortTitle());

    // Centred on the window it was opened from, the main window.
    if (Form* opener = FindForm(QStringLiteral("frmMain")); opener && opener->isVisible())
        CentreOver(this, opener->frameGeometry());
    else
        CentreOnScreen(this);
    // Enter goes to the focused button, so it closes the dialog unless the user moves the focus
    // first.
    cmdOK->setFocus();
}

void frmAbout::cmdOK_Click() {
    close();
}

void frmAbout::cmdSysInfo_Click() {
    for (const QString& tool : SystemInfoTools()) {
        const QString program = QStandardPaths::findExecutable(tool);
        // An empty path means the tool is not installed on PATH; the next name is tried.
        if (program.isEmpty()) continue;
        if (desktop().startProgram(program, {})) return;
        // A tool that was found but did not start ends the search: later names are not tried and
        // the message below appears.
        break;
    }
    PlainMessage(QStringLiteral("此时系统信息不可用"));
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Goes through the button's clicked signal, and so through cmdOK_Click.
        cmdOK->click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused button, else the default one.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            cmdOK->click();
        return;
    default:
        Form::keyPressEvent(event);
    }
}

} // namespace qorvel
