#include "signin/frmlogo.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "data/currentdb.h"
#include "signin/signinservice.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qorvel {

namespace {

QLabel* addLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    PlaceTwips(label, left, top, 600, 315);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit* addBox(QWidget* parent, const QString& name, int left, int top, bool masked) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    LiftLengthLimit(box);
    if (masked) MaskPassword(box);
    PlaceTwips(box, left, top, 2520, 315);
    return box;
}

// One sign-in frame: a name box, a masked password box and its 登陆 button.
struct SignInFrame {
    QLineEdit* name;
    QLineEdit* password;
    QPushButton* button;
};

SignInFrame addFrame(QWidget* parent, const QString& frameName, const QString& title, int top,
                     const QString& nameLabel, const QString& nameBox, const QString& passwordBox,
                     const QString& buttonName) {
    auto* frame = new QGroupBox(title, parent);
    frame->setObjectName(frameName);
    PlaceTwips(frame, 240, top, 4920, 1800);
    addLabel(frame, nameLabel, 120, 420);
    QLineEdit* name = addBox(frame, nameBox, 840, 420, false);
    addLabel(frame, QStringLiteral("密码"), 120, 1020);
    QLineEdit* password = addBox(frame, passwordBox, 840, 1020, true);
    QPushButton* button =
        NewButton(frame, buttonName, QStringLiteral("登陆"), 3600, 420, 1080, 915);
    return {name, password, button};
}

} // namespace

frmLogo::frmLogo() : Form(QStringLiteral("frmLogo")) {
    setCaption(QStringLiteral("系统"));
    setClientSizeTwips(5400, 4560);

    const SignInFrame student = addFrame(this, QStringLiteral("Frame1"), QStringLiteral("学生登陆"),
                                         120, QStringLiteral("考号"), QStringLiteral("txtUserName"),
                                         QStringLiteral("txtCode"), QStringLiteral("Command1"));
    txtUserName = student.name;
    txtCode = student.password;
    Command1 = student.button;

    const SignInFrame teacher = addFrame(
        this, QStringLiteral("Frame2"), QStringLiteral("教师登陆"), 2040, QStringLiteral("姓名"),
        QStringLiteral("txtTeacherName"), QStringLiteral("txtCode1"), QStringLiteral("Command3"));
    txtTeacherName = teacher.name;
    txtCode1 = teacher.password;
    Command3 = teacher.button;

    cmdAdmin = NewButton(this, QStringLiteral("cmdAdmin"), QStringLiteral("超级管理"), 3840, 3990,
                         1320, 405);

    setTabOrder(txtUserName, txtCode);
    setTabOrder(txtCode, Command1);
    setTabOrder(Command1, txtTeacherName);
    setTabOrder(txtTeacherName, txtCode1);
    setTabOrder(txtCode1, Command3);
    setTabOrder(Command3, cmdAdmin);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(cmdAdmin, &QPushButton::clicked, this, [this] { cmdAdmin_Click(); });
    // Enter in a password box signs in as its button does.
    connect(txtCode, &QLineEdit::returnPressed, this, [this] { Command1_Click(); });
    connect(txtCode1, &QLineEdit::returnPressed, this, [this] { Command3_Click(); });
}

void frmLogo::Form_Load() {
    // Creates the main window hidden; its list is the first database access
    // of the run, which finds and opens the database.
    SetUpWindow(this);
    if (!clsCurrentDb::exists()) (void)CurrentDb();
    if (!CurrentDb().isOpen()) {
        // The database object has ended the program already.
        m_noDatabase = true;
        return;
    }
    CentreOnScreen(this);
    // Typing goes into 考号 from the start, also when the window comes up
    // after a database prompt or a sign-out rather than on its own.
    txtUserName->setFocus(Qt::OtherFocusReason);
}

void frmLogo::Form_Activate() {
    // A box that had the focus before keeps it (the password after
    // "密码错误"); a window that never had one starts in 考号.
    if (focusWidget() == nullptr || !focusWidget()->isVisible())
        txtUserName->setFocus(Qt::ActiveWindowFocusReason);
}

void frmLogo::setVisible(bool visible) {
    if (visible && m_noDatabase) return;
    Form::setVisible(visible);
}

void frmLogo::Form_Unload() {
    if (SignIn().roleCode.isEmpty()) {
        desktop().endProgram();
        return;
    }
}

void frmLogo::Command1_Click() {
    StudentCheck check;
    if (!ReportErrors([&] { check = CheckStudent(txtUserName->text(), txtCode->text()); })) return;
    switch (check.outcome) {
    case StudentCheck::UnknownExamNumber:
        ShowMessage(QStringLiteral("考号错误"), MsgKind::Information);
        txtUserName->setFocus();
        return;
    case StudentCheck::WrongPassword:
        ShowMessage(QStringLiteral("密码错误"), MsgKind::Information);
        txtCode->setFocus();
        return;
    case StudentCheck::Ok:
        break;
    }
    SignIn().roleCode = QString::fromLatin1(kRoleStudent);
    SignIn().signedInKey = check.storedExamNumber;
    SignIn().roomToken = check.roomToken;
    ShowForm(QStringLiteral("frmMain"));
    close();
}

void frmLogo::Command3_Click() {
    if (ExamsOnlyDesktop()) {
        ShowMessage(kExamsOnly, MsgKind::Information);
        return;
    }
    std::optional<QString> teacher;
    if (!ReportErrors([&] { teacher = CheckTeacher(txtTeacherName->text(), txtCode1->text()); }))
        return;
    if (!teacher) {
        ShowMessage(QStringLiteral("信息错误"), MsgKind::Information);
        txtTeacherName->setFocus();
        return;
    }
    SignIn().roleCode = QString::fromLatin1(kRoleTeacher);
    SignIn().signedInKey = *teacher;
    ShowForm(QStringLiteral("frmMain"));
    close();
}

void frmLogo::cmdAdmin_Click() {
    if (ExamsOnlyDesktop()) {
        ShowMessage(kExamsOnly, MsgKind::Information);
        return;
    }
    ShowForm(QStringLiteral("frmLogin"));
    // Placeholder role while the login is open, so closing this window does
    // not end the program.
    SignIn().roleCode = QString::fromLatin1(kRoleStudent);
    close();
}

} // namespace qorvel
