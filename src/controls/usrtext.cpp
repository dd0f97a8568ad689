/*
 * Wraps a single-line edit box and turns its raw events into the control's own signals, using
 * numeric key codes and twips. Everything passes through eventFilter, which sees an event before
 * the box does: returning true withholds it, returning false lets it through. A key press goes
 * from KeyDown to pressKey and handleChar, where handlers may alter or cancel it, and an altered
 * key is handed over by deliver. Focus events drive the highlight colour and the selection on
 * entry. Signal arguments passed by reference are read back right after the emit, so handlers that
 * change them must be connected directly.
 */
#include "controls/usrtext.h"

#include "base/desktop.h"
#include "base/messages.h"
#include "base/twips.h"
#include "controls/lineboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QValidator>

namespace qorvel {

namespace {

// Also the default for the saved form: a box that holds exactly this text is saved without a Text
// entry, and reading such a form puts it back.
const QString kDefaultText = QStringLiteral("Text1");
constexpr int kMinHeightTwips = 300;

// Packs the modifiers into bits, Shift 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives 3. modifiersFor
// unpacks the same bits, and the two must agree.
int shiftState(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

// Here the right button is 2 and the middle one 4. The bits add up, so left and right held
// together give 3.
int mouseButtons(Qt::MouseButtons b) {
    int v = 0;
    if (b & Qt::LeftButton) v |= 1;
    if (b & Qt::RightButton) v |= 2;
    if (b & Qt::MiddleButton) v |= 4;
    return v;
}

// Key codes as the desktop's virtual keys (letters and digits are their
// upper-case character codes).
int keyCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        break;
    }
    // Qt numbers the function keys in sequence, so F5 becomes 112 + 4 = 116.
    if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F24) return 112 + (e->key() - Qt::Key_F1);
    return e->key() & 0xFFFF;
}

// The Qt key and the text of a desktop key code (the inverse of keyCode).
Qt::Key qtKey(int code) {
    switch (code) {
    case 8:
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    case 13:
        return Qt::Key_Return;
    case 16:
        return Qt::Key_Shift;
    case 17:
        return Qt::Key_Control;
    case 18:
        return Qt::Key_Alt;
    case 27:
        return Qt::Key_Escape;
    case 33:
        return Qt::Key_PageUp;
    case 34:
        return Qt::Key_PageDown;
    case 35:
        return Qt::Key_End;
    case 36:
        return Qt::Key_Home;
    case 37:
        return Qt::Key_Left;
    case 38:
        return Qt::Key_Up;
    case 39:
        return Qt::Key_Right;
    case 40:
        return Qt::Key_Down;
    case 45:
        return Qt::Key_Insert;
    case 46:
        return Qt::Key_Delete;
    default:
        break;
    }
    // Undoes the function key step of keyCode: 116 gives F1 + 4, which is F5.
    if (code >= 112 && code < 112 + 24) return Qt::Key(Qt::Key_F1 + (code - 112));
    return Qt::Key(code); // space, digits and letters are their own codes
}

// Gives the text that goes with a key code a handler has put in place of the pressed one. Letters
// follow the Shift bit alone: 65 gives "A" with it and "a" (65 - 65 + 97) without. A code not
// covered here gives an empty string, and the caller may then fall back on the text of the
// original event.
QString keyText(int code, int shift) {
    switch (code) {
    case 8:
        return QStringLiteral("\b");
    case 9:
        return QStringLiteral("\t");
    case 13:
        return QStringLiteral("\r");
    case 27:
        return QString(QChar(27));
    case 32:
        return QStringLiteral(" ");
    default:
        break;
    }
    if (code >= '0' && code <= '9') return QString(QChar(code));
    if (code >= 'A' && code <= 'Z') return QString(QChar((shift & 1) ? code : code - 'A' + 'a'));
    return {};
}

// Only Shift, Ctrl and Alt are replaced from the bits. Other flags, such as the keypad one, are
// carried over from the original event.
Qt::KeyboardModifiers modifiersFor(int shift, Qt::KeyboardModifiers others) {
    Qt::KeyboardModifiers m = others & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (shift & 1) m |= Qt::ShiftModifier;
    if (shift & 2) m |= Qt::ControlModifier;
    if (shift & 4) m |= Qt::AltModifier;
    return m;
}

// Enter (13) and Backspace (8) count as allowed because they arrive as characters too, and
// numbers-only mode would otherwise refuse them with a message.
bool isNumberChar(int k) {
    return (k >= '0' && k <= '9') || k == '.' || k == 13 || k == 8;
}

// The character a key press types, or -1 when it types none.
int charCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return -1; // navigation
    case Qt::Key_Delete:
        return -1; // an editing key, though some platforms give it the text "\x7f"
    default:
        break;
    }
    // Ctrl with a key is a command (select all, copy, paste, cut, undo),
    // whatever text the platform attaches to it ("\x01" on X11, "a" from
    // others); the box types nothing for it.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The comparison is for equality, so Ctrl together with Alt passes. Some platforms report
    // AltGr that way, and the characters typed with it must still reach the box.
    if (mods == Qt::ControlModifier || mods == Qt::MetaModifier) return -1;
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    return text.at(0).unicode();
}

// Checks a whole text, where the control characters allowed for single keys have no place. An
// empty text passes, and so does "1.2.3", since only the characters are checked and not the form
// of the number; "-5" fails on the minus sign.
bool isNumberText(const QString& text) {
    for (const QChar c : text)
        if (!isNumberChar(c.unicode()) || c == QLatin1Char('\r') || c == QLatin1Char('\b'))
            return false;
    return true;
}

// In numbers-only mode, text that reaches the box some other way than by a
// key (the context menu's paste, a middle-button paste, a drop) is kept only
// when it leaves the box all digits and points.
class NumberCharsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Never answers Intermediate: each character is either allowed or not, so there is no
    // unfinished input to wait for. The empty text is acceptable, which lets the user clear the
    // box.
    State validate(QString& input, int&) const override {
        return isNumberText(input) ? Acceptable : Invalid;
    }
};

} // namespace

// With the top bit set, the low byte is a system colour number looked up in the current palette,
// and a number without a case gets the window colour. Otherwise red is in the lowest byte:
// 14608364 is 0xDEE7EC, which gives red 0xEC = 236, green 0xE7 = 231 and blue 0xDE = 222.
QColor OleToColor(quint32 ole) {
    if (ole & 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (ole & 0xFFu) {
        case 5: // window background
            return pal.color(QPalette::Base);
        case 8: // window text
            return pal.color(QPalette::Text);
        case 13: // highlight
            return pal.color(QPalette::Highlight);
        case 14: // highlighted text
            return pal.color(QPalette::HighlightedText);
        case 15: // button face
            return pal.color(QPalette::Button);
        case 18: // button text
            return pal.color(QPalette::ButtonText);
        case 17: // grey text
            return pal.color(QPalette::Disabled, QPalette::Text);
        default:
            return pal.color(QPalette::Window);
        }
    }
    return QColor(int(ole & 0xFFu), int((ole >> 8) & 0xFFu), int((ole >> 16) & 0xFFu));
}

UsrText::UsrText(QWidget* parent) : QWidget(parent), m_box(new QLineEdit(this)) {
    m_box->setObjectName(QStringLiteral("txtText1"));
    LiftLengthLimit(m_box);
    m_box->setText(kDefaultText);
    m_box->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the control lands on the inner box, so the focus events to act on are the
    // box's, seen in eventFilter.
    setFocusProxy(m_box);
    setMinimumHeight(Twips(kMinHeightTwips));
    m_box->setGeometry(0, 0, width(), height());
    applyBackColour(m_backColor);
    SetForeColor(m_foreColor);
}

quint32 UsrText::BackColor() const {
    return m_backColor;
}

// Changes the colour without a signal, so that the highlight put on and taken off with the focus
// is not reported as a property change. SetBackColor adds the signal.
void UsrText::applyBackColour(quint32 ole) {
    m_backColor = ole;
    QPalette p = m_box->palette();
    p.setColor(QPalette::Base, OleToColor(ole));
    m_box->setPalette(p);
}

void UsrText::SetBackColor(quint32 ole) {
    applyBackColour(ole);
    emit PropertyChanged(QStringLiteral("BackColor"));
}

quint32 UsrText::ForeColor() const {
    return m_foreColor;
}

void UsrText::SetForeColor(quint32 ole) {
    m_foreColor = ole;
    QPalette p = m_box->palette();
    p.setColor(QPalette::Text, OleToColor(ole));
    m_box->setPalette(p);
    emit PropertyChanged(QStringLiteral("ForeColor"));
}

bool UsrText::Enabled() const {
    return m_box->isEnabled();
}

void UsrText::SetEnabled(bool on) {
    m_box->setEnabled(on);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

QFont UsrText::Font() const {
    return m_box->font();
}

void UsrText::SetFont(const QFont& font) {
    m_box->setFont(font);
    emit PropertyChanged(QStringLiteral("Font"));
}

int UsrText::Appearance() const {
    return m_appearance;
}

void UsrText::SetAppearance(int appearance) {
    m_appearance = appearance;
    // Any value other than 0 draws the frame, while the value itself is kept as given.
    m_box->setFrame(appearance != 0);
    emit PropertyChanged(QStringLiteral("Appearance"));
}

int UsrText::Alignment() const {
    return m_alignment;
}

void UsrText::SetAlignment(int alignment) {
    m_alignment = alignment;
    // Values other than 1 and 2 align left, though Alignment still returns the number that was
    // set.
    Qt::Alignment h = Qt::AlignLeft;
    if (alignment == 1)
        h = Qt::AlignRight;
    else if (alignment == 2)
        h = Qt::AlignHCenter;
    m_box->setAlignment(h | Qt::AlignVCenter);
    emit PropertyChanged(QStringLiteral("Alignment"));
}

QString UsrText::Text() const {
    return m_box->text();
}

void UsrText::SetText(const QString& text) {
    m_box->setText(text); // not filtered, even in numbers-only mode
    emit PropertyChanged(QStringLiteral("Text"));
}

void UsrText::SetIsStyle(int style) {
    m_style = style;
    emit PropertyChanged(QStringLiteral("isStyle"));
}

void UsrText::SetIsColorGetFocus(quint32 ole) {
    m_focusColour = ole;
    emit PropertyChanged(QStringLiteral("isColorGetFocus"));
}

void UsrText::SetIsChangeColorGetFocus(bool on) {
    m_changeColour = on;
    emit PropertyChanged(QStringLiteral("isChangeColorGetFocus"));
}

void UsrText::SetIsNumber(bool on) {
    m_number = on;
    // The validator exists exactly while the mode is on, so a repeated call with the same value
    // has nothing to do and does not stack a second one.
    if (on == (m_box->validator() != nullptr)) return;
    if (on) {
        m_box->setValidator(new NumberCharsValidator(m_box));
    } else {
        // The box does not delete a validator when it is taken away, so the old one is detached
        // first and then deleted here. Otherwise it would live on as a child of the box until the
        // box goes.
        const QValidator* old = m_box->validator();
        m_box->setValidator(nullptr);
        delete old;
    }
}

// Each value left out here is filled in by ReadProperties from its own default, so a default must
// be changed in both methods, and in the member's initial value, together. Otherwise a saved form
// comes back with a different value.
void UsrText::WriteProperties(QVariantMap& bag) const {
    if (m_backColor != kSysWindowBackground) bag.insert(QStringLiteral("BackColor"), m_backColor);
    if (m_foreColor != kSysWindowText) bag.insert(QStringLiteral("ForeColor"), m_foreColor);
    if (!m_box->isEnabled()) bag.insert(QStringLiteral("Enabled"), false);
    // The containing window's font unless one was set on the box.
    if (m_box->testAttribute(Qt::WA_SetFont)) bag.insert(QStringLiteral("Font"), m_box->font());
    if (m_appearance != 1) bag.insert(QStringLiteral("Appearance"), m_appearance);
    if (m_alignment != 0) bag.insert(QStringLiteral("Alignment"), m_alignment);
    if (m_box->text() != kDefaultText) bag.insert(QStringLiteral("Text"), m_box->text());
    if (m_style != 2) bag.insert(QStringLiteral("isStyle"), m_style);
    if (m_focusColour != kDefaultFocusColour)
        bag.insert(QStringLiteral("isColorGetFocus"), m_focusColour);
    if (m_number) bag.insert(QStringLiteral("IsNumber"), true);
    if (!m_changeColour) bag.insert(QStringLiteral("isChangeColorGetFocus"), false);
}

void UsrText::ReadProperties(const QVariantMap& bag) {
    // Reading the saved form is not a change of it.
    const QSignalBlocker quiet(this);
    SetBackColor(bag.value(QStringLiteral("BackColor"), kSysWindowBackground).toUInt());
    SetForeColor(bag.value(QStringLiteral("ForeColor"), kSysWindowText).toUInt());
    SetEnabled(bag.value(QStringLiteral("Enabled"), true).toBool());
    if (bag.contains(QStringLiteral("Font"))) {
        const QVariant f = bag.value(QStringLiteral("Font"));
        QFont font;
        // The font may be stored as a QFont or as the text form that QFont::fromString reads, so
        // both are accepted.
        if (f.typeId() == QMetaType::QFont)
            font = f.value<QFont>();
        else
            font.fromString(f.toString());
        SetFont(font);
    } else {
        m_box->setFont(QFont());
        // With the flag cleared, the box counts as having no font of its own, and WriteProperties
        // leaves Font out again.
        m_box->setAttribute(Qt::WA_SetFont, false);
    }
    SetAppearance(bag.value(QStringLiteral("Appearance"), 1).toInt());
    SetAlignment(bag.value(QStringLiteral("Alignment"), 0).toInt());
    SetText(bag.value(QStringLiteral("Text"), kDefaultText).toString());
    SetIsStyle(bag.value(QStringLiteral("isStyle"), 2).toInt());
    SetIsColorGetFocus(bag.value(QStringLiteral("isColorGetFocus"), kDefaultFocusColour).toUInt());
    SetIsNumber(bag.value(QStringLiteral("IsNumber"), false).toBool());
    SetIsChangeColorGetFocus(bag.value(QStringLiteral("isChangeColorGetFocus"), true).toBool());
}

QSize UsrText::sizeHint() const {
    const QSize hint = m_box->sizeHint();
    // The same lower limit as in the constructor and resizeEvent: 300 twips, which is 20 pixels at
    // 96 dpi.
    return {hint.width(), qMax(hint.height(), Twips(kMinHeightTwips))};
}

QSize UsrText::minimumSizeHint() const {
    const QSize hint = m_box->minimumSizeHint();
    return {hint.width(), qMax(hint.height(), Twips(kMinHeightTwips))};
}

void UsrText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (height() < Twips(kMinHeightTwips)) {
        // Growing back brings another resizeEvent, and that one places the box. The height then
        // meets the limit, so this does not repeat.
        resize(width(), Twips(kMinHeightTwips));
        return;
    }
    m_box->setGeometry(0, 0, width(), height());
}

void UsrText::deliver(QKeyEvent& e) {
    // With the filter still installed, the event would come back through eventFilter and raise
    // KeyDown or KeyUp a second time. sendEvent returns only when the box has handled the event,
    // so the filter can go back on directly afterwards.
    m_box->removeEventFilter(this);
    QApplication::sendEvent(m_box, &e);
    m_box->installEventFilter(this);
}

bool UsrText::pressKey(QKeyEvent* e, bool changed) {
    // A paste is kept only when it is digits, and refused like a typed letter.
    if (m_number && e->matches(QKeySequence::Paste) &&
        !isNumberText(QGuiApplication::clipboard()->text())) {
        PlainMessage(QStringLiteral("该控件只能允许输入数字"));
        return true;
    }
    // typed keeps the character as pressed while handleChar works on the copy k; comparing them
    // afterwards shows whether a handler replaced it. If 97 ("a") becomes 65, a new event carrying
    // "A" is built below. A key that types nothing skips the character step and raises no
    // KeyPress.
    const int typed = charCode(e);
    int k = typed;
    if (typed >= 0 && !handleChar(k)) return true; // cancelled: nothing reaches the text
    if (typed < 0 || k == typed) {
        // An unaltered event goes on to the box by itself once the filter returns false. With
        // changed set, e is a substitute made in eventFilter that the box will not otherwise
        // receive, so it must be delivered here.
        if (!changed) return false; // the box handles the key as pressed
        deliver(*e);
        return true;
    }
    // A KeyPress handler changed the character: the box gets the new one.
    QKeyEvent other(QEvent::KeyPress,
                    k == 13  ? Qt::Key_Return
                    : k == 8 ? Qt::Key_Backspace
                             : Qt::Key_unknown,
                    e->modifiers(), QString(QChar(k)));
    deliver(other);
    return true;
}

// Steps of a typed character k; false when it is cancelled.
bool UsrText::handleChar(int& k) {
    // Styles 0 and 2 move on at Enter and style 1 does not. The tab is queued before any handler
    // runs, so a KeyPress handler that cancels the character does not hold it back.
    if (m_style == 2 && k == 13) desktop().queueTab();
    if (m_style == 0 && k == 13) desktop().queueTab();
    if (k == 13) emit EnterClick();
    emit KeyPress(k);
    // Checked after the handlers, so a character they put in is held to the same rule. A k of 0 is
    // already cancelled and brings no message. A typed "x" (120) is reported, set to 0 and so
    // refused.
    if (m_number && k != 0 && !isNumberChar(k)) {
        PlainMessage(QStringLiteral("该控件只能允许输入数字"));
        k = 0;
    }
    return k != 0;
}

bool UsrText::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_box) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        const int pressedCode = keyCode(e);
        const int pressedShift = shiftState(e->modifiers());
        int code = pressedCode;
        int shift = pressedShift;
        if (press)
            emit KeyDown(code, shift);
        else
            emit KeyUp(code, shift);
        // A handler's change reaches the box: no key at all, or another one.
        if (code == 0) return true;
        // The codes are compared with copies taken before the signal, because a handler changes
        // code and shift in place.
        const bool changed = code != pressedCode || shift != pressedShift;
        // An unaltered release goes straight to the box; only a press has a character step.
        if (!changed) return press && pressKey(e, false);
        // When only the shift state changed, the original Qt key is kept, because the codes are
        // not one to one: Return and the keypad's Enter both give 13, and qtKey would turn either
        // into Return.
        const Qt::Key key = code == pressedCode ? Qt::Key(e->key()) : qtKey(code);
        QString text = keyText(code, shift);
        // For the same key with a new shift state, keyText knows only digits, letters and a few
        // control keys. A comma, code 44, therefore keeps the text it came with.
        if (text.isEmpty() && code == pressedCode) text = e->text();
        QKeyEvent other(event->type(), key, modifiersFor(shift, e->modifiers()), text,
                        e->isAutoRepeat(), e->count());
        if (press)
            pressKey(&other, true);
        else
            deliver(other);
        return true;
    }
    case QEvent::InputMethod: {
        // Text composed by an input method goes through the same rule.
        auto* e = static_cast<QInputMethodEvent*>(event);
        const QString commit = e->commitString();
        // One refused character drops the whole commit: in numbers-only mode "12三" raises KeyPress
        // for each of the three and then enters nothing. While text is still being composed the
        // commit string is empty, so the event passes.
        for (const QChar c : commit) {
            int k = c.unicode();
            if (!handleChar(k)) return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPointF pos = m_box->mapTo(this, e->position().toPoint());
        // A move has no button of its own, so the buttons held down are reported; a press or
        // release reports the one that changed.
        int button = mouseButtons(event->type() == QEvent::MouseMove ? e->buttons() : e->button());
        int shift = shiftState(e->modifiers());
        // The signals carry local copies in twips. A handler may write to them, but the box still
        // gets the original event.
        float x = float(ToTwips(int(pos.x())));
        float y = float(ToTwips(int(pos.y())));
        if (event->type() == QEvent::MouseButtonPress) {
            emit MouseDown(button, shift, x, y);
        } else if (event->type() == QEvent::MouseMove) {
            emit MouseMove(button, shift, x, y);
        } else {
            emit MouseUp(button, shift, x, y);
            // A click counts only when the left button is released inside the box; dragging out
            // before letting go raises MouseUp alone.
            if (e->button() == Qt::LeftButton && m_box->rect().contains(e->position().toPoint()))
                emit Click();
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // Qt sends this in place of the second press, so that press raises no MouseDown, while the
        // release after it raises MouseUp and Click as usual.
        emit DblClick();
        return false;
    case QEvent::FocusIn: {
        // Coming back from a message box or another window is not entering.
        if (m_focused) return false;
        m_focused = true;
        if (m_changeColour) applyBackColour(m_focusColour);
        if (m_style == 1 || m_style == 2) {
            // After the box's own focus handling and the click that gave the
            // focus, which would otherwise place the caret.
            QMetaObject::invokeMethod(
                m_box,
                [box = m_box] {
                    // The call is queued, so the focus may have moved on by the time it runs, and
                    // a box that has been left is not selected.
                    if (box->hasFocus()) box->selectAll();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    case QEvent::FocusOut: {
        auto* e = static_cast<QFocusEvent*>(event);
        // Another window (a message box) taking the focus is not leaving.
        if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
            return false;
        // Cleared only on a real leave, so the next FocusIn counts as entering again and brings
        // back the highlight and the selection.
        m_focused = false;
        if (m_changeColour) applyBackColour(kSysWindowBackground);
        emit LostFocus();
        return false;
    }
    default:
        return false;
    }
}

} // namespace qorvel
