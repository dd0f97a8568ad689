#include "app/forms.h"

#include "base/desktop.h"
#include "app/services.h"
#include "base/twips.h"
#include "controls/usrbar.h"
#include "data/currentdb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>

namespace qorvel {

namespace {

QHash<QString, FormFactory>& factories() {
    static QHash<QString, FormFactory> f;
    return f;
}

// Loaded instances by window kind, in load order.
QList<QPair<QString, Form*>>& instances() {
    static QList<QPair<QString, Form*>> list;
    return list;
}

QPointer<Form>& lastActive() {
    static QPointer<Form> form;
    return form;
}

void forget(Form* form) {
    auto& list = instances();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).second == form) {
            list.removeAt(i);
            return;
        }
}

// Key preview: a window with key preview on sees each key pressed in any of
// its controls before the control does; the key then goes on to the control.
class KeyPreviewFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        auto* form = qobject_cast<Form*>(w->window());
        if (!form || !form->keyPreview()) return false;
        // Only the first delivery (to the focused control), not the
        // propagation of an ignored key to its parents.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? w != focus : w != form) return false;
        // A step that fails is shown; it never escapes the event loop.
        ReportErrors([&] { form->Form_KeyPress(static_cast<QKeyEvent*>(event)); });
        return false;
    }
};

void installKeyPreview() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new KeyPreviewFilter(qApp));
    // The edit toolbar decorates captions when shown; it knows no windows.
    UsrBar::SetDecorator(DecorateCaptions);
}

} // namespace

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(name);
    installKeyPreview();
}

Form::~Form() {
    forget(this);
}

void Form::setClientSizeTwips(int width, int height) {
    resize(Twips(width), Twips(height));
}

void Form::setFixedDialogTwips(int width, int height, bool closeBox) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setClientSizeTwips(width, height);
    setFixedSize(size());
}

void Form::closeEvent(QCloseEvent* event) {
    if (m_unloading) {
        event->accept();
        return;
    }
    // A closing step that fails is shown: a failed check keeps the window open,
    // a failed unload still closes it.
    bool keep = false;
    if (!ReportErrors([&] { keep = !Form_QueryUnload(); }) || keep) {
        event->ignore();
        return;
    }
    m_unloading = true;
    ReportErrors([&] { Form_Unload(); });
    event->accept();
    // Forgotten at once: the next use of this kind creates a new window.
    forget(this);
    if (lastActive() == this) lastActive() = nullptr;
    hide();
    deleteLater();
}

void Form::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_unloading)
        ActivateForm(this);
}

void Form::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by the program: showing it again is a new activation. A
    // minimised window (spontaneous hide) is not.
    if (!event->spontaneous() && lastActive() == this && !property("qorvelReshowing").toBool())
        lastActive() = nullptr;
}

void ActivateForm(Form* form) {
    if (!form || form->m_unloading || lastActive() == form) return;
    lastActive() = form;
    ReportErrors([&] { form->Form_Activate(); });
}

void RegisterForm(const QString& name, FormFactory factory) {
    if (!factory)
        factories().remove(name);
    else
        factories().insert(name, std::move(factory));
}

bool IsFormRegistered(const QString& name) {
    return factories().contains(name);
}

Form* FindForm(const QString& name) {
    for (const auto& entry : instances())
        if (entry.first == name) return entry.second;
    return nullptr;
}

Form* UseForm(const QString& name) {
    if (Form* existing = FindForm(name)) return existing;
    const auto it = factories().constFind(name);
    if (it == factories().constEnd() || !*it) return nullptr;
    Form* form = (*it)();
    if (!form) return nullptr;
    if (form->objectName().isEmpty()) form->setObjectName(name);
    // Known before its load step runs, so the load step (and whatever it
    // calls) finds this instance instead of creating a second one.
    instances().append({name, form});
    form->m_loaded = true;
    try {
        form->Form_Load();
    } catch (...) {
        forget(form);
        form->m_unloading = true;
        form->hide();
        form->deleteLater();
        throw;
    }
    return form;
}

Form* ShowForm(const QString& name) {
    Form* form = UseForm(name);
    if (!form) return nullptr;
    // A load step may have closed the window again.
    if (FindForm(name) != form) return nullptr;
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    // The offscreen platform of the tests has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) form->raise();
    form->activateWindow();
    return form;
}

QList<Form*> LoadedForms() {
    QList<Form*> list;
    for (const auto& entry : instances())
        list.append(entry.second);
    return list;
}

void DestroyAllForms() {
    const QList<Form*> list = LoadedForms();
    instances().clear();
    lastActive() = nullptr;
    QList<QPointer<Form>> doomed;
    for (Form* form : list)
        doomed.append(form);
    // Windows already closed and waiting for deletion go too.
    if (qApp)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<Form*>(w); form && !list.contains(form))
                doomed.append(form);
    for (const QPointer<Form>& form : doomed)
        delete form.data(); // no closing steps
}

void StartUp() {
    bool shown = false;
    const bool ok = ReportErrors([&] {
        if (IsFormRegistered(QStringLiteral("frmLogo"))) {
            // The entry window's load step does the rest (main window, database).
            shown = ShowForm(QStringLiteral("frmLogo")) != nullptr;
            return;
        }
        // Without an entry window the database is located and opened directly.
        CurrentDb();
        if (IsFormRegistered(QStringLiteral("frmMain")))
            shown = ShowForm(QStringLiteral("frmMain")) != nullptr;
    });
    // Nothing to show (or start-up failed): do not linger without a window.
    if (!ok || !shown) desktop().endProgram(ok ? 0 : 1);
}

} // namespace qorvel
