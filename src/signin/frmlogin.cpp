/*
 * Administrator login window. IsBOK_Click() checks name and password; on success it fills the
 * shared SignIn() state and closes, and Form_Unload(), seeing loginFlag, saves the name and opens
 * the main window. Cancel brings back the entry window and closes without setting loginFlag. Both
 * ways out go through closeFromCode(), because Form_QueryUnload() refuses to close until
 * m_mayClose is set.
 */
#include "signin/frmlogin.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "signin/signinservice.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace qorvel {

namespace {

// A brass key: a ring, a shaft and two teeth.
QPixmap keyPicture(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Turns the key about the picture's centre: the origin moves there, the painter rotates, and
    // the origin moves back.
    p.translate(size / 2.0, size / 2.0);
    p.rotate(-35);
    p.translate(-size / 2.0, -size / 2.0);
    // The shape is laid out on a grid of 16 units, so it scales with size: at 48 pixels u is 3 and
    // the ring is 18 pixels wide.
    const double u = size / 16.0;
    QPainterPath key;
    key.addEllipse(QRectF(1 * u, 5 * u, 6 * u, 6 * u));
    key.addRect(QRectF(6.5 * u, 7.2 * u, 8 * u, 1.6 * u));
    key.addRect(QRectF(11 * u, 8.6 * u, 1.4 * u, 2.4 * u));
    key.addRect(QRectF(13.2 * u, 8.6 * u, 1.4 * u, 3.0 * u));
    // Winding fill keeps the places where ring, shaft and teeth overlap solid. simplified() then
    // merges them into one outline, so the pen draws no lines inside the key, and the hole is cut
    // last.
    key.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    hole.addEllipse(QRectF(2.6 * u, 6.6 * u, 2.8 * u, 2.8 * u));
    const QPainterPath shape = key.simplified().subtracted(hole);
    QLinearGradient brass(0, 0, size, size);
    brass.setColorAt(0, QColor(250, 214, 92));
    brass.setColorAt(1, QColor(196, 142, 30));
    p.setPen(QPen(QColor(120, 84, 10), std::max(1.0, u * 0.5)));
    p.setBrush(brass);
    p.drawPath(shape);
    return pm;
}

} // namespace

void SelectingLineEdit::focusInEvent(QFocusEvent* event) {
    // The base handler goes first, so that the selection made here is the one that stays.
    QLineEdit::focusInEvent(event);
    selectAll();
}

frmLogin::frmLogin() : Form(QStringLiteral("frmLogin")) {
    setCaption(QStringLiteral("用户登陆"));
    // Fixed border and a title without close, minimise or maximise buttons.
    setFixedDialogTwips(4800, 2400, false);

    imgKey = new QLabel(this);
    imgKey->setObjectName(QStringLiteral("imgKey"));
    PlaceTwips(imgKey, 240, 360, 720, 720);
    // Needs the label placed already, since the picture takes its size from the label's width.
    imgKey->setPixmap(keyPicture(imgKey->width()));

    auto* userLabel = new QLabel(QStringLiteral("用户名:"), this);
    userLabel->setObjectName(QStringLiteral("Label1"));
    PlaceTwips(userLabel, 1200, 360, 840, 330);
    TxtUser = new UsrText(this);
    TxtUser->setObjectName(QStringLiteral("TxtUser"));
    PlaceTwips(TxtUser, 2040, 360, 2400, 330);

    auto* pwsLabel = new QLabel(QStringLiteral("密码:"), this);
    pwsLabel->setObjectName(QStringLiteral("Label2"));
    PlaceTwips(pwsLabel, 1200, 900, 840, 330);
    txtPws = new SelectingLineEdit(this);
    txtPws->setObjectName(QStringLiteral("txtPws"));
    LiftLengthLimit(txtPws);
    MaskPassword(txtPws);
    PlaceTwips(txtPws, 2040, 900, 2400, 330);

    IsBOK = NewButton(this, QStringLiteral("IsBOK"), QStringLiteral("登陆"), 1920, 1620, 1140, 420);
    IsBCancel =
        NewButton(this, QStringLiteral("IsBCancel"), QStringLiteral("取消"), 3300, 1620, 1140, 420);

    setTabOrder(TxtUser, txtPws);
    setTabOrder(txtPws, IsBOK);
    setTabOrder(IsBOK, IsBCancel);

    connect(IsBOK, &QPushButton::clicked, this, [this] { IsBOK_Click(); });
    connect(IsBCancel, &QPushButton::clicked, this, [this] { IsBCancel_Click(); });
    connect(txtPws, &QLineEdit::returnPressed, this, [this] { IsBOK_Click(); });

    // Opening: the last administrator who logged in, "admin" at first.
    TxtUser->SetText(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")));
}

void frmLogin::Form_Load() {
    SetTopmost(this, -1);
    DecorateCaptions();
    if (QScreen* screen = ScreenOf(this)) {
        const QRect area = screen->geometry();
        const QRect frame = frameGeometry();
        // Centred across, with a quarter of the free height above: a frame 200 high on a screen of
        // 1080 starts 220 down. Adding the area's origin keeps it on its own screen when that does
        // not start at 0,0.
        move(area.x() + static_cast<int>(std::lround((area.width() - frame.width()) / 2.0)),
             area.y() + static_cast<int>(std::lround((area.height() - frame.height()) / 4.0)));
    }
    // The database may have moved since start-up; when it has not, this
    // shows nothing.
    (void)LocateDatabase();
}

void frmLogin::Form_Activate() {
    // With a name already filled in, only the password is left to type.
    if (!TxtUser->Text().isEmpty())
        txtPws->setFocus(Qt::OtherFocusReason);
    else
        TxtUser->setFocus(Qt::OtherFocusReason);
}

bool frmLogin::Form_QueryUnload() {
    return m_mayClose;
}

void frmLogin::closeFromCode() {
    // Must come before close(), which Form_QueryUnload() would otherwise refuse.
    m_mayClose = true;
    close();
}

void frmLogin::Form_Unload() {
    if (SignIn().loginFlag) {
        // A name that cannot be saved only brings a message; the main window opens all the same.
        if (!WriteSetting(QStringLiteral("UserName"), TxtUser->Text()))
            ShowMessage(QStringLiteral("用户名没有保存。") + SettingsError());
        ShowForm(QStringLiteral("frmMain"));
    }
}

void frmLogin::IsBOK_Click() {
    std::optional<QString> level;
    // A check that ends in an error returns here, before the counting below, so it does not use up
    // an attempt.
    if (!ReportErrors([&] { level = CheckAdministrator(TxtUser->Text(), txtPws->text()); })) return;
    if (level) {
        // Set before closing, because Form_Unload() reads loginFlag to decide whether the main
        // window opens.
        SignIn().loginFlag = true;
        SignIn().roleCode = *level;
        SignIn().accountName = TxtUser->Text();
        closeFromCode();
        return;
    }
    // With the limit of ten, the third failure leaves 7 tries in the message below, and the tenth
    // ends the program.
    const int failures = AddFailedLoginAttempt();
    if (failures >= kMaxLoginAttempts) {
        ShowMessage(
            QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功"
                           "登入,请与管理员联系!"),
            MsgKind::Information);
        desktop().endProgram();
        return;
    }
    ShowMessage(QStringLiteral("您输入的用户或密码不正确,请重新输入!") + QStringLiteral("\r\n") +
                    QStringLiteral("还有") + QString::number(kMaxLoginAttempts - failures) +
                    QStringLiteral("机会!"),
                MsgKind::Information);
    txtPws->setFocus(Qt::OtherFocusReason);
    // A box that already has the focus gets no new focus event, so the text is selected here
    // explicitly.
    txtPws->selectAll();
}

// Clearing the role takes back the placeholder frmLogo sets when it opens this window; with an
// empty role, closing the entry window ends the program again.
void frmLogin::IsBCancel_Click() {
    // The entry window is shown before this one goes, so the program never
    // passes through a moment without a visible window.
    SignIn().roleCode.clear();
    ShowForm(QStringLiteral("frmLogo"));
    closeFromCode();
}

} // namespace qorvel
