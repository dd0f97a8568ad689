#pragma once
// Window behaviour: one instance per window kind, created hidden with its load
// step run on first use; an activate step when the window becomes the active
// window of the application; closing steps; key preview.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace qorvel {

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString& name, QWidget* parent = nullptr);
    ~Form() override;

    // Design caption before decoration.
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    [[nodiscard]] QString caption() const { return windowTitle(); }
    // Client size in twips.
    void setClientSizeTwips(int width, int height);
    // A fixed dialog border of that client size, no minimise or maximise
    // button; a close box only when asked for.
    void setFixedDialogTwips(int width, int height, bool closeBox = true);
    void setKeyPreview(bool on) { m_keyPreview = on; }
    [[nodiscard]] bool keyPreview() const { return m_keyPreview; }
    // Closes the window now, running its closing steps (Unload).
    void Unload() { close(); }

    // Steps a window implements.
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    // Return false to keep the window open.
    virtual bool Form_QueryUnload() { return true; }
    virtual void Form_Unload() {}
    // With key preview on, sees each key before the focused control; the key
    // still reaches the control.
    virtual void Form_KeyPress(QKeyEvent*) {}

    bool loaded() const { return m_loaded; }

    // Keeps the window inside the available screen area, run as it is shown:
    // a window larger than the area shrinks to it and its contents scroll.
    // The first time, also: a resizable window without a layout may not be
    // made smaller than its contents, and a window centred before is centred
    // again at its final size. Later passes (shown again, or once the window
    // manager has framed it) keep its size and place when they fit.
    void FitToScreen(bool first = true);
    // The later pass, once the window manager has framed the window (asked
    // again every 300 ms, tries times at most, until it has).
    void RefitWhenFramed(int tries);
    // A window of hand-placed controls that can lay them out for a client
    // area smaller than designed does so and returns true; false (the
    // default) lets its contents scroll instead.
    virtual bool ArrangeWithin(const QSize& client) {
        Q_UNUSED(client);
        return false;
    }
    // A window whose own resize step places its controls for any size needs
    // no minimum size to keep them reachable.
    void setFollowsSize(bool on) { m_followsSize = on; }
    // True once the contents have been put into a scroll area.
    [[nodiscard]] bool scrolls() const { return m_scroll != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend Form* UseForm(const QString& name);
    friend void ActivateForm(Form* form);
    void MakeScrollable();
    QScrollArea* m_scroll = nullptr;
    bool m_followsSize = false;
    bool m_shown = false;
    bool m_keyPreview = false;
    bool m_loaded = false;
    bool m_unloading = false;
};

// The client size a window of client size wanted gets in area when its frame
// takes margins: wanted, cut to what the area holds.
QSize FittedClientSize(const QSize& wanted, const QMargins& frame, const QRect& area);

// Makes control at least wanted large where the fonts need more room than
// designed. Controls of the same parent that start right of its middle (when
// it grows wider) or below its middle (when it grows taller) move on by as
// much, and a parent that no longer holds its controls grows with them (a
// window's fixed size too).
void GrowControl(QWidget* control, const QSize& wanted);

// A hand-placed control that may give up height (or width), down to floor
// pixels, when its window has less room than designed.
struct Squeezable {
    QWidget* control;
    int floor;
    Qt::Orientation along = Qt::Vertical;
};
// Lays the hand-placed controls of parent out for a smaller size, always
// from their designed places (those they had at the first call): the
// squeezable controls give up height or width, each in proportion to what it
// can give; a list or text box (a one-line box too, in width) that spans the
// same rows or columns shrinks along; everything else keeps its size and
// moves by what was given before it (a control in the right half of a
// column that gives up width keeps to its right edge). False, and nothing
// moved, when the floors leave too little.
bool SqueezeInto(QWidget* parent, const QSize& size, const QList<Squeezable>& squeezable);

using FormFactory = std::function<Form*()>;
// An empty factory removes the registration (tests).
void RegisterForm(const QString& name, FormFactory factory);
bool IsFormRegistered(const QString& name);
// The loaded instance, or one created hidden with its load step run; nullptr
// when no such window is registered.
Form* UseForm(const QString& name);
// The loaded instance or nullptr; never creates.
Form* FindForm(const QString& name);
// UseForm, then shown, raised and activated.
Form* ShowForm(const QString& name);
template <class T> T* Use(const QString& name) {
    return qobject_cast<T*>(UseForm(name));
}
template <class T> T* Find(const QString& name) {
    return qobject_cast<T*>(FindForm(name));
}
QList<Form*> LoadedForms();
// The activate step as it runs when form becomes the active window: its
// Form_Activate runs unless form was already the last active window of the
// application (coming back from another program runs nothing). Also the way
// tests reach the step without a window manager.
void ActivateForm(Form* form);
// Deletes every loaded window without closing steps (ending the program, tests).
void DestroyAllForms();

// The program's first step: the entry window when it exists; otherwise the
// database is located and opened directly.
void StartUp();

} // namespace qorvel
