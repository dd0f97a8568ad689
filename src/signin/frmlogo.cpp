#include "signin/frmlogo.h"

#include "app/desktop.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/signin.h"
#include "app/twips.h"
#include "data/currentdb.h"
#include "signin/signinservice.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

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
    if (masked)
        box->setEchoMode(QLineEdit::Password);
    PlaceTwips(box, left, top, 2520, 315);
    return box;
}

QPushButton* addButton(QWidget* parent, const QString& name, const QString& text, int left,
                       int top, int width, int height) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    PlaceTwips(button, left, top, width, height);
    return button;
}

void centreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = w->frameGeometry();
    w->move(area.x() + (area.width() - frame.width()) / 2,
            area.y() + (area.height() - frame.height()) / 2);
}

} // namespace

frmLogo::frmLogo() : Form(QStringLiteral("frmLogo")) {
    setCaption(QStringLiteral("系统"));
    setClientSizeTwips(5400, 4560);

    auto* student = new QGroupBox(QStringLiteral("学生登陆"), this);
    student->setObjectName(QStringLiteral("Frame1"));
    PlaceTwips(student, 240, 120, 4920, 1800);
    addLabel(student, QStringLiteral("考号"), 120, 420);
    txtUserName = addBox(student, QStringLiteral("txtUserName"), 840, 420, false);
    addLabel(student, QStringLiteral("密码"), 120, 1020);
    txtCode = addBox(student, QStringLiteral("txtCode"), 840, 1020, true);
    Command1 = addButton(student, QStringLiteral("Command1"), QStringLiteral("登陆"), 3600, 420,
                         1080, 915);

    auto* teacher = new QGroupBox(QStringLiteral("教师登陆"), this);
    teacher->setObjectName(QStringLiteral("Frame2"));
    PlaceTwips(teacher, 240, 2040, 4920, 1800);
    addLabel(teacher, QStringLiteral("姓名"), 120, 420);
    txtTeacherName = addBox(teacher, QStringLiteral("txtTeacherName"), 840, 420, false);
    addLabel(teacher, QStringLiteral("密码"), 120, 1020);
    txtCode1 = addBox(teacher, QStringLiteral("txtCode1"), 840, 1020, true);
    Command3 = addButton(teacher, QStringLiteral("Command3"), QStringLiteral("登陆"), 3600, 420,
                         1080, 915);

    cmdAdmin = addButton(this, QStringLiteral("cmdAdmin"), QStringLiteral("超级管理"), 3840, 3990,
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
    if (!clsCurrentDb::exists())
        (void)CurrentDb();
    if (!CurrentDb().isOpen()) {
        // The database object has ended the program already.
        m_noDatabase = true;
        return;
    }
    centreOnScreen(this);
}

void frmLogo::setVisible(bool visible) {
    if (visible && m_noDatabase)
        return;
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
    if (!ReportErrors([&] { check = CheckStudent(txtUserName->text(), txtCode->text()); }))
        return;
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
    ShowForm(QStringLiteral("frmMain"));
    close();
}

void frmLogo::Command3_Click() {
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
    ShowForm(QStringLiteral("frmLogin"));
    // Placeholder role while the login is open, so closing this window does
    // not end the program.
    SignIn().roleCode = QString::fromLatin1(kRoleStudent);
    close();
}

} // namespace qorvel
