#pragma once
// Window behaviour: one instance per window kind, created hidden with its load
// step run on first use; an activate step when the window becomes the active
// window of the application; closing steps; key preview.

#include <QString>
#include <QWidget>

#include <functional>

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend Form* UseForm(const QString& name);
    friend void ActivateForm(Form* form);
    bool m_keyPreview = false;
    bool m_loaded = false;
    bool m_unloading = false;
};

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
