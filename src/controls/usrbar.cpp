/*
 * Builds a row of six edit buttons and moves them between an idle and an editing layout. A click
 * runs its private handler, which first emits the matching signal and then, unless the click was
 * refused, settles the buttons and the state. With directly connected handlers, whatever the
 * holder sets while handling the signal is already in force when the toolbar goes on. Saving
 * depends on this: the flag given to SaveStatic decides whether the idle layout returns. One
 * decoration callback is shared by all toolbars and runs whenever one is shown.
 */
#include "controls/usrbar.h"

#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"

#include <QPushButton>

namespace qorvel {

namespace {
// A function-local static is built on first use, so the callback can be installed before any
// toolbar exists.
std::function<void()>& decorator() {
    static std::function<void()> f;
    return f;
}
// Positions and sizes are in twips. Buttons start every 840, which leaves a gap of 840 - 735 =
// 105, and the sixth starts at 5 * 840 = 4200.
constexpr int kButtonWidth = 735;
constexpr int kButtonHeight = 300;
constexpr int kCloseLeft = 4200;
} // namespace

void UsrBar::SetDecorator(std::function<void()> decorate) {
    decorator() = std::move(decorate);
}

UsrBar::UsrBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usrBar"));
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    auto make = [&](const char* name, const char* caption, int left) {
        QPushButton* b = NewButton(this, QString::fromLatin1(name), QString::fromUtf8(caption),
                                   left, 0, kButtonWidth, kButtonHeight);
        b->setFont(font);
        b->setAutoDefault(false);
        return b;
    };
    IsBAddNew = make("IsBAddNew", "新增", 0);
    IsBEdit = make("IsBEdit", "编辑", 840);
    IsBDelData = make("IsBDelData", "删除", 1680);
    IsBSave = make("IsBSave", "保存", 2520);
    IsBCancel = make("IsBCancel", "取消", 3360);
    IsBClose = make("IsBClose", "关闭", kCloseLeft);
    IsBSave->setEnabled(false);
    // Always exactly as big as its buttons.
    setFixedSize(Twips(kCloseLeft + kButtonWidth), Twips(kButtonHeight + 5));
    connect(IsBAddNew, &QPushButton::clicked, this, &UsrBar::addNewClick);
    connect(IsBEdit, &QPushButton::clicked, this, &UsrBar::editClick);
    connect(IsBDelData, &QPushButton::clicked, this, &UsrBar::delDataClick);
    connect(IsBSave, &QPushButton::clicked, this, &UsrBar::saveClick);
    connect(IsBCancel, &QPushButton::clicked, this, &UsrBar::cancelClick);
    connect(IsBClose, &QPushButton::clicked, this, &UsrBar::closeClick);
}

bool UsrBar::DelInfo(const QString& name) {
    if (name.isEmpty()) return true;
    return ShowMessage(QStringLiteral("您确定要删除 ") + name + QStringLiteral(" 的信息?"),
                       MsgKind::YesNo) != Answer::No;
}

void UsrBar::idleLayout() {
    for (QPushButton* b : {IsBAddNew, IsBEdit, IsBDelData, IsBCancel})
        b->setEnabled(true);
    IsBSave->setEnabled(false);
}

void UsrBar::addNewClick() {
    Q_EMIT AddNew();
    // In single-add mode the state and the other buttons stay as they are, so 保存 is not enabled
    // here.
    if (m_singleAdd) {
        IsBAddNew->setEnabled(false);
        return;
    }
    m_state = Adding;
    for (QPushButton* b : {IsBAddNew, IsBEdit, IsBDelData})
        b->setEnabled(false);
    IsBSave->setEnabled(true);
}

void UsrBar::editClick() {
    Q_EMIT Edit();
    m_state = Editing;
    for (QPushButton* b : {IsBAddNew, IsBEdit, IsBDelData})
        b->setEnabled(false);
    IsBSave->setEnabled(true);
}

void UsrBar::delDataClick() {
    // Only a super administrator deletes; a role that is no number is not 1.
    bool number = false;
    const double role = SignIn().roleCode.trimmed().toDouble(&number);
    if (!number || role != 1.0) {
        ShowMessage(QStringLiteral("你没有权限删除"), MsgKind::Information);
        return;
    }
    Q_EMIT DelData();
    IsBSave->setEnabled(false);
}

void UsrBar::saveClick() {
    Q_EMIT Save();
    // m_saved keeps its last value between clicks, so the holder should report the result on every
    // Save.
    if (m_saved) idleLayout();
    m_state = Idle;
}

void UsrBar::cancelClick() {
    Q_EMIT Cancel();
    m_state = Idle;
    idleLayout();
}

void UsrBar::closeClick() {
    Q_EMIT CloseForm();
    // Without a parent, window() is the toolbar itself, and the test keeps it from closing itself.
    if (QWidget* holder = window(); holder && holder != this) holder->close();
}

void UsrBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (decorator()) decorator()();
}

} // namespace qorvel
