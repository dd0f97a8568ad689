/*
 * Builds and runs the window in which accounts are listed, added and deleted and passwords are
 * edited in a grid. The constructor creates and places the controls; Form_Load then opens the
 * UserAccounts object that the grid model, the button handlers and NameCheck share until
 * Form_Unload frees it. An account is added only after the permission, password, required-field,
 * level and name checks have passed in that order. Leaving the level or name box also queues its
 * check, and m_closing silences such late calls.
 */
#include "users/frmuser.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "controls/usrtext.h"
#include "main/menus.h"
#include "signin/frmlogin.h"
#include "users/useraccounts.h"
#include "users/usergrid.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace qorvel {

namespace {

const QString kExplanation =
    QStringLiteral("简单说明:") + QLatin1Char('\n') +
    QStringLiteral("为保证数据的安全性,该系统采用三种用户级别来判定级别.") + QLatin1Char('\n') +
    QStringLiteral("超级管理员 : 添加删除用户,修改删除库中数据,查看数据!") + QLatin1Char('\n') +
    QStringLiteral("管理员     : 修改删除数据,查看数据!") + QLatin1Char('\n') +
    QStringLiteral("普通用户   : 查看数据!") + QLatin1Char('\n') +
    QStringLiteral("(由于系统功能不是很多所以没加入更多的权限设定)");

// Designed sizes in twips; a control grows where the font needs more.
constexpr int kMargin = 120;
constexpr int kTop = 60;
constexpr int kInner = 240;
constexpr int kRowHeight = 330;
constexpr int kLabelHeight = 255;
constexpr int kRowGap = 120;
constexpr int kColumnGap = 240;
constexpr int kLabelWidth = 1080;
constexpr int kBoxWidth = 2160;
constexpr int kButtonWidth = 900;
constexpr int kButtonHeight = 420;
constexpr int kGridHeight = 2160;

// The type is tested first because the cast holds only for key events. Qt has separate codes for
// the main Return key and the keypad's Enter.
bool isEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A focus move inside the window; a message box or another window taking
// the focus is not leaving the control.
bool leaves(const QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    // The popup reason covers the drop-down list of ComUserLevel: opening it must not count as
    // leaving the box, or LevelCheck would run while the user is still choosing.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

frmUser::frmUser() : Form(QStringLiteral("frmUser")) {
    setCaption(QStringLiteral("系统用户设置"));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);

    const QStringList labels{QStringLiteral("用户名:"), QStringLiteral("用户密码:"),
                             QStringLiteral("在输入一次:"), QStringLiteral("用户级别:")};
    for (int i = 0; i < 4; ++i) {
        m_fieldLabels[i] = new QLabel(labels.at(i), Frame1);
        m_fieldLabels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    }

    // The required check visits controls in creation order; the boxes were
    // made second password first, then the first, then the name.
    for (int i : {1, 0}) {
        auto* box = new SelectingLineEdit(Frame1);
        box->setObjectName(QStringLiteral("txtPws1_%1").arg(i));
        LiftLengthLimit(box);
        MaskPassword(box);
        SetTag(box, QStringLiteral("1"));
        box->installEventFilter(this);
        txtPws1[i] = box;
    }
    UsrUserName = new UsrText(Frame1);
    UsrUserName->setObjectName(QStringLiteral("UsrUserName"));
    UsrUserName->SetText(QString());
    SetTag(UsrUserName, QStringLiteral("1"));

    ComUserLevel = new QComboBox(Frame1);
    ComUserLevel->setObjectName(QStringLiteral("ComUserLevel"));
    ComUserLevel->setEditable(true);
    ComUserLevel->setInsertPolicy(QComboBox::NoInsert);
    ComUserLevel->addItems({QStringLiteral("普通用户"), QStringLiteral("超级管理员")});
    ComUserLevel->setCurrentIndex(0);
    LiftLengthLimit(ComUserLevel->lineEdit());
    // Qt makes an editable combo box the focus proxy of its line edit, so the key and focus events
    // that eventFilter needs arrive at the box itself.
    ComUserLevel->installEventFilter(this);

    IsBAddUser = new QPushButton(QStringLiteral("添加"), Frame1);
    IsBAddUser->setObjectName(QStringLiteral("IsBAddUser"));
    IsBDel = new QPushButton(QStringLiteral("删除"), Frame1);
    IsBDel->setObjectName(QStringLiteral("IsBDel"));
    IsBCancel = new QPushButton(QStringLiteral("取消"), Frame1);
    IsBCancel->setObjectName(QStringLiteral("IsBCancel"));
    // Like the themed buttons they stand for, a click takes no focus, so it
    // never sets off the checks of the box being left.
    for (QPushButton* b : {IsBAddUser, IsBDel, IsBCancel})
        b->setFocusPolicy(Qt::TabFocus);

    lblLabel1 = new QLabel(kExplanation, Frame1);
    lblLabel1->setObjectName(QStringLiteral("lblLabel1"));
    lblLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop); // its lines as written, unwrapped

    m_gridHint =
        new QLabel(QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"), Frame1);
    m_gridHint->setObjectName(QStringLiteral("Label5"));

    m_gridCaption = new QLabel(QStringLiteral("系统用户信息设置"), Frame1);
    m_gridCaption->setObjectName(QStringLiteral("dgUserCaption"));
    m_gridCaption->setAlignment(Qt::AlignCenter);
    m_gridCaption->setAutoFillBackground(true);
    m_gridCaption->setBackgroundRole(QPalette::Mid);
    m_gridCaption->setFrameShape(QFrame::Panel);

    dgUser = new UserGridView(Frame1);
    dgUser->setObjectName(QStringLiteral("dgUser"));
    dgUser->setProperty("Caption", m_gridCaption->text());
    dgUser->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    dgUser->horizontalHeader()->setStretchLastSection(true);
    dgUser->setItemDelegate(new MaskedCellDelegate(dgUser));

    // Each call puts its second control right behind its first, so the pairs must follow one
    // another as a chain. They override the creation order, in which the repeated password comes
    // before the first.
    setTabOrder(UsrUserName, txtPws1[0]);
    setTabOrder(txtPws1[0], txtPws1[1]);
    setTabOrder(txtPws1[1], ComUserLevel);
    setTabOrder(ComUserLevel, IsBAddUser);
    setTabOrder(IsBAddUser, IsBDel);
    setTabOrder(IsBDel, IsBCancel);
    setTabOrder(IsBCancel, dgUser);

    connect(IsBAddUser, &QPushButton::clicked, this, [this] { IsBAddUser_Click(); });
    connect(IsBDel, &QPushButton::clicked, this, [this] { IsBDel_Click(); });
    connect(IsBCancel, &QPushButton::clicked, this, [this] { IsBCancel_Click(); });
    // After the focus has settled: a message box in the middle of a focus
    // change would take the focus from a control that never got it.
    connect(
        UsrUserName, &UsrText::LostFocus, this, [this] { NameCheck(); }, Qt::QueuedConnection);

    // Last, because it measures the size hints of the controls and captions made above.
    layOut();
}

// Defined here and not in the header, where UserAccounts is only declared: unique_ptr needs the
// full type to delete it.
frmUser::~frmUser() = default;

// Left: the four boxes with the buttons under them; right: the explanation
// with the grid hint under it; the grid across the bottom. Sizes follow the
// font where it needs more than the design, and the grid gives up height
// before the window would leave the screen.
void frmUser::layOut() {
    const int left = Twips(kInner);
    const int gap = Twips(kRowGap);
    int labelWidth = Twips(kLabelWidth);
    for (QLabel* l : m_fieldLabels)
        labelWidth = std::max(labelWidth, l->sizeHint().width());
    QWidget* boxes[4] = {UsrUserName, txtPws1[0], txtPws1[1], ComUserLevel};
    int boxWidth = Twips(kBoxWidth);
    int rowHeight = Twips(kRowHeight);
    for (QWidget* w : boxes) {
        boxWidth = std::max(boxWidth, w->minimumSizeHint().width());
        rowHeight = std::max(rowHeight, w->sizeHint().height());
    }
    const int boxLeft = left + labelWidth + gap;
    int y = left;
    for (int i = 0; i < 4; ++i) {
        m_fieldLabels[i]->setGeometry(left, y, labelWidth, rowHeight);
        m_fieldLabels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        boxes[i]->setGeometry(boxLeft, y, boxWidth, rowHeight);
        y += rowHeight + gap;
    }
    // The loop ends one gap below the last box. In design twips y goes from 240 to 240 + 4 * 450 =
    // 2040, and the boxes end at 1920.
    const int boxesBottom = y - gap;

    const QSize explanation = lblLabel1->sizeHint();
    const QSize hint = m_gridHint->sizeHint();
    QPushButton* buttons[3] = {IsBAddUser, IsBDel, IsBCancel};
    // A button is as wide as its caption needs, and the three together as
    // wide as the boxes above them.
    int buttonWidth = Twips(kButtonWidth);
    int buttonHeight = Twips(kButtonHeight);
    for (QPushButton* b : buttons) {
        buttonWidth = std::max(buttonWidth,
                               b->fontMetrics().horizontalAdvance(b->text()) + Twips(kInner) * 2);
        buttonHeight = std::max(buttonHeight, b->sizeHint().height());
    }
    // The wider of the two blocks decides. At the design sizes label, gap and box take 1080 + 120
    // + 2160 = 3360 twips and the buttons 3 * 900 + 2 * 120 = 2940, so the column is 3360 wide and
    // each button grows to (3360 - 240) / 3 = 1040.
    const int leftWidth = std::max(boxLeft + boxWidth - left, 3 * buttonWidth + 2 * gap);
    buttonWidth = (leftWidth - 2 * gap) / 3;
    for (QWidget* w : boxes)
        w->resize(left + leftWidth - boxLeft, w->height());
    const int rightLeft = left + leftWidth + Twips(kColumnGap);
    const int rightWidth = std::max(explanation.width(), hint.width());
    lblLabel1->setGeometry(rightLeft, left, rightWidth, explanation.height());

    const int buttonTop = std::max(boxesBottom, left + explanation.height()) + Twips(kInner);
    for (int i = 0; i < 3; ++i)
        buttons[i]->setGeometry(left + i * (buttonWidth + gap), buttonTop, buttonWidth,
                                buttonHeight);
    const int hintHeight = std::max(Twips(kLabelHeight), hint.height());
    m_gridHint->setGeometry(rightLeft, buttonTop + buttonHeight - hintHeight, rightWidth,
                            hintHeight);

    const int frameWidth = rightLeft + rightWidth + left;
    const int innerWidth = frameWidth - 2 * left;
    y = buttonTop + buttonHeight + Twips(kInner);
    const int captionHeight = m_gridCaption->sizeHint().height() + Twips(kTop);
    m_gridCaption->setGeometry(left, y, innerWidth, captionHeight);
    y += captionHeight;

    int gridHeight = Twips(kGridHeight);
    // y counts inside the frame, which itself sits kTop down in the window; top is the grid's
    // upper edge in window coordinates.
    const int top = Twips(kTop) + y;
    const int below = left + Twips(kTop) + Twips(kMargin);
    if (const QScreen* screen = ScreenOf(this)) {
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * gap;
        const int room = screen->availableGeometry().height() - titleBar - top - below;
        const int rowsShown = dgUser->horizontalHeader()->sizeHint().height() +
                              2 * dgUser->verticalHeader()->defaultSectionSize() + 4;
        // The room on the screen caps the height, but the header and two rows remain the floor.
        // With a gridHeight of 144 and rowsShown of 90, a room of 120 gives 120 and a room of 60
        // gives 90.
        gridHeight = std::max(rowsShown, std::min(gridHeight, room));
    }
    dgUser->setGeometry(left, y, innerWidth, gridHeight);
    y += gridHeight + left;

    Frame1->setGeometry(Twips(kMargin), Twips(kTop), frameWidth, y);
    const int clientWidth = frameWidth + 2 * Twips(kMargin);
    const int clientHeight = y + Twips(kTop) + Twips(kMargin);
    setFixedDialogTwips(ToTwips(clientWidth), ToTwips(clientHeight));
    setFixedSize(clientWidth, clientHeight);
}

void frmUser::Form_Load() {
    m_accounts = std::make_unique<UserAccounts>();
    // The model is given a bare pointer to the accounts and, as a child of this window, outlives
    // them; Form_Unload therefore detaches it before it frees them.
    m_model = new UserGridModel(m_accounts.get(), this);
    static const char* const kCaptions[][2] = {
        {"UserName", "用户名"}, {"Password", "密码"}, {"UserLevel", "用户级别"}};
    const RecordSet* rs = m_accounts->records();
    m_model->attach(dgUser);
    // The three columns of the design; the rest of the row (userID) is not shown.
    const int columnWidth =
        (dgUser->width() - dgUser->verticalHeader()->sizeHint().width() - 4) / 3;
    // Fields are found by name in any letter case, so their order in the record set does not
    // matter. userID matches no pair, leaves shown false and is hidden; Password gets the caption
    // 密码.
    for (int c = 0; c < rs->FieldCount(); ++c) {
        bool shown = false;
        for (const auto& caption : kCaptions) {
            if (rs->FieldName(c).compare(QLatin1String(caption[0]), Qt::CaseInsensitive) != 0)
                continue;
            m_model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(caption[1]));
            shown = true;
        }
        dgUser->setColumnHidden(c, !shown);
        dgUser->setColumnWidth(c, columnWidth);
    }
    // The current cell leaves the hidden first column: there Up and Down
    // would not move it until a click.
    m_model->followCurrent();

    if (Form* main = FindForm(QStringLiteral("frmMain")); main && main->isVisible())
        CentreOver(this, main->frameGeometry());
    else
        CentreOnScreen(this);
}

void frmUser::Form_Unload() {
    // Comes first: from here LevelCheck and NameCheck return at once, so a check still queued
    // shows no message over a closing window.
    m_closing = true;
    if (!m_accounts) return;
    // A password typed into the row still being edited is not lost.
    dgUser->commitOpenEditor();
    ReportErrors([&] { m_accounts->StorePending(); });
    // Before the reset below, while the model's pointer to the accounts is still valid.
    if (m_model) m_model->detach(dgUser);
    m_accounts->Close();
    m_accounts.reset();
}

bool frmUser::eventFilter(QObject* watched, QEvent* event) {
    const bool mine = watched == ComUserLevel || watched == txtPws1[0] || watched == txtPws1[1];
    // Returning true keeps the key from the box; the queued Tab takes its place, so Enter walks
    // from the first password to the second, to the level and on to IsBAddUser.
    if (mine && isEnter(event)) {
        desktop().queueTab();
        return true;
    }
    // Queued for the same reason as NameCheck in the constructor. The event itself is not consumed
    // here but goes on to the base class filter.
    if (watched == ComUserLevel && leaves(event))
        QMetaObject::invokeMethod(
            this, [this] { LevelCheck(); }, Qt::QueuedConnection);
    return Form::eventFilter(watched, event);
}

bool frmUser::LevelCheck() {
    if (m_closing) return false;
    // LevelCode gives 0 for text that names no level. The code is kept because IsBAddUser_Click
    // passes it to Add.
    m_levelCode = LevelCode(ComUserLevel->currentText());
    if (m_levelCode != 0) return true;
    ShowMessage(QStringLiteral("请选择合法的职位!"), MsgKind::Information);
    ComUserLevel->setFocus(Qt::OtherFocusReason);
    return false;
}

bool frmUser::NameCheck() {
    if (m_closing || !m_accounts) return false;
    m_nameOk = true;
    bool taken = false;
    if (!ReportErrors([&] { taken = m_accounts->NameTaken(UsrUserName->Text()); })) {
        m_nameOk = false;
        return false;
    }
    if (taken) {
        ShowMessage(QStringLiteral("库里已经有改用名,请输入新的用户名称!"), MsgKind::Information);
        UsrUserName->setFocus(Qt::OtherFocusReason);
        m_nameOk = false;
    }
    return m_nameOk;
}

void frmUser::IsBAddUser_Click() {
    // A click on this button takes no focus, so a grid cell may still be open for editing; its
    // text is committed before a new account is added.
    dgUser->commitOpenEditor();
    if (!MayChangeAccounts(SignIn().roleCode)) {
        ShowMessage(QString::fromUtf8(kNoPermission), MsgKind::Information);
        return;
    }
    // Compares character by character, letter case included. Two empty boxes are equal and pass on
    // to CheckRequired.
    if (txtPws1[0]->text() != txtPws1[1]->text()) {
        ShowMessage(QStringLiteral("输入的密码二次不一致,请确认!"), MsgKind::Information);
        txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!CheckRequired(this)) return;
    // Needed even though leaving the box checks too: that check is queued and may not have run,
    // and m_levelCode is 0 until one has. Add relies on the code set here.
    if (!LevelCheck()) return;
    // Looks the name up again, since the text may have changed after the last check. It also
    // returns false while m_accounts is null, so Add is never called through a null pointer.
    if (!NameCheck()) return;
    // A refused store is shown with the database's description; what was
    // typed stays for another try.
    if (!ReportErrors(
            [&] { m_accounts->Add(UsrUserName->Text(), txtPws1[0]->text(), m_levelCode); }))
        return;
    // Reached only after a successful store. The level stays chosen for the next account.
    UsrUserName->SetText(QString());
    txtPws1[0]->clear();
    txtPws1[1]->clear();
}

void frmUser::IsBDel_Click() {
    dgUser->commitOpenEditor();
    if (!MayChangeAccounts(SignIn().roleCode)) {
        ShowMessage(QString::fromUtf8(kNoPermission), MsgKind::Information);
        return;
    }
    if (!m_accounts) return;
    auto check = UserAccounts::DeleteCheck::NoCurrentRow;
    if (!ReportErrors([&] { check = m_accounts->CheckDeleteCurrent(); })) return;
    if (check == UserAccounts::DeleteCheck::NoCurrentRow) return;
    if (check == UserAccounts::DeleteCheck::LastSuperAdministrator) {
        ShowMessage(QStringLiteral("不能删除唯一一个超级管理员!"), MsgKind::Information);
        return;
    }
    const QString name = m_accounts->CurrentName();
    // Only Cancel stops here; any other answer goes on to the deletion.
    if (ShowMessage(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"),
                    MsgKind::OkCancel) == Answer::Cancel)
        return;
    ReportErrors([&] { m_accounts->DeleteCurrent(); });
}

void frmUser::IsBCancel_Click() {
    // Set ahead of Unload, so a check already queued stays silent from this point on.
    m_closing = true;
    Unload();
}

} // namespace qorvel
