#pragma once
// UsrText: the program's one-line input. It wraps one QLineEdit (txtText1)
// and adds a focus colour, Enter moving the focus on, the whole text selected
// on entry, and an optional numbers-only mode.

#include <QColor>
#include <QFont>
#include <QVariantMap>
#include <QWidget>

class QKeyEvent;
class QLineEdit;

namespace qorvel {

// Colours are stored as OLE colours: 0x00BBGGRR, or 0x800000nn for system
// colour nn (5 window background, 8 window text).
inline constexpr quint32 kSysWindowBackground = 0x80000005u;
inline constexpr quint32 kSysWindowText = 0x80000008u;
inline constexpr quint32 kDefaultFocusColour = 14608364u; // RGB(236, 231, 222)
QColor OleToColor(quint32 ole);

class UsrText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit UsrText(QWidget* parent = nullptr);

    QLineEdit* inner() const { return m_box; }

    // Forwarded to the inner box.
    [[nodiscard]] quint32 BackColor() const; // the focus colour while focused
    void SetBackColor(quint32 ole);
    [[nodiscard]] quint32 ForeColor() const;
    void SetForeColor(quint32 ole);
    [[nodiscard]] bool Enabled() const;
    void SetEnabled(bool on);
    [[nodiscard]] QFont Font() const;
    void SetFont(const QFont& font);
    [[nodiscard]] int Appearance() const;
    void SetAppearance(int appearance); // 0 flat, 1 3-D border
    [[nodiscard]] int Alignment() const;
    void SetAlignment(int alignment); // 0 left, 1 right, 2 centre
    [[nodiscard]] QString Text() const;
    void SetText(const QString& text);

    // Own values.
    [[nodiscard]] int isStyle() const { return m_style; }
    void SetIsStyle(int style); // 0 Enter moves on, 1 select on entry, 2 both
    [[nodiscard]] quint32 isColorGetFocus() const { return m_focusColour; }
    void SetIsColorGetFocus(quint32 ole);
    [[nodiscard]] bool isChangeColorGetFocus() const { return m_changeColour; }
    void SetIsChangeColorGetFocus(bool on);
    [[nodiscard]] bool isNumber() const { return m_number; }
    void SetIsNumber(bool on);

    // Saved properties under their keys ("IsNumber" with a capital I); values
    // equal to the default are left out.
    void WriteProperties(QVariantMap& bag) const;
    void ReadProperties(const QVariantMap& bag);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void Click();
    void DblClick();
    // A key code set to 0 keeps the key from the box; another code (or shift
    // state) makes the box get that key instead, as KeyPress does with
    // characters.
    void KeyDown(int& keyCode, int& shift);
    void KeyPress(int& keyAscii);
    void KeyUp(int& keyCode, int& shift);
    void MouseDown(int& button, int& shift, float& x, float& y);
    void MouseMove(int& button, int& shift, float& x, float& y);
    void MouseUp(int& button, int& shift, float& x, float& y);
    void EnterClick();
    // A saved property changed (every property but isNumber).
    void PropertyChanged(const QString& name);
    // The control lost the focus (windows use it for checks on leaving).
    void LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_box;
    quint32 m_backColor = kSysWindowBackground;
    quint32 m_foreColor = kSysWindowText;
    int m_appearance = 1;
    int m_alignment = 0;
    int m_style = 2;
    quint32 m_focusColour = kDefaultFocusColour;
    bool m_changeColour = true;
    bool m_number = false;
    bool m_focused = false;
    void applyBackColour(quint32 ole);
    bool handleChar(int& k);
    // The character step for a key press on its way to the box; changed says
    // that KeyDown's handler made it another key than the one pressed. False
    // when the box is to handle e itself.
    bool pressKey(QKeyEvent* e, bool changed);
    // Hands a key event to the box past this control's own filter.
    void deliver(QKeyEvent& e);
};

} // namespace qorvel
