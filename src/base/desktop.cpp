/*
 * Keeps the process-wide desktop pointer and two word processor factories. The first call of
 * desktop() installs the production desktop unless another was set before. That desktop asks for
 * word processors through the make functions here, which run whatever factory was registered.
 */
#include "base/desktop.h"

#include "base/wordprocessor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qorvel {

namespace {
Desktop* g_desktop = nullptr;
// A static inside the function is built on first use, so registering works even during static
// initialisation of another source file.
std::function<std::unique_ptr<WordProcessor>()>& wordProcessorFactory() {
    static std::function<std::unique_ptr<WordProcessor>()> factory;
    return factory;
}
std::function<std::unique_ptr<WordProcessor>()>& hiddenWordProcessorFactory() {
    static std::function<std::unique_ptr<WordProcessor>()> factory;
    return factory;
}
} // namespace

Ticker::~Ticker() = default;
Desktop::~Desktop() = default;

std::optional<QString> Desktop::fileDialog(FileDialogKind, const QString&, const QString&,
                                           const QString&) {
    return std::nullopt;
}

std::unique_ptr<WordProcessor> Desktop::createHiddenWordProcessor() {
    return createWordProcessor();
}

Desktop& desktop() {
    // InstallProductionDesktop ends in setDesktop, which fills the pointer before it is
    // dereferenced.
    if (!g_desktop) InstallProductionDesktop();
    return *g_desktop;
}

Desktop* installedDesktop() {
    return g_desktop;
}

// Passing nullptr makes the next desktop() call install the production desktop again.
void setDesktop(Desktop* d) {
    g_desktop = d;
}

void setWordProcessorFactory(std::function<std::unique_ptr<WordProcessor>()> factory) {
    wordProcessorFactory() = std::move(factory);
}

std::unique_ptr<WordProcessor> makeDefaultWordProcessor() {
    // Calling an empty std::function would throw std::bad_function_call; this error carries a text
    // fit to show.
    if (!wordProcessorFactory()) throw WordProcessorError(QStringLiteral("没有可用的文字处理程序"));
    return wordProcessorFactory()();
}

void setHiddenWordProcessorFactory(std::function<std::unique_ptr<WordProcessor>()> factory) {
    hiddenWordProcessorFactory() = std::move(factory);
}

std::unique_ptr<WordProcessor> makeHiddenWordProcessor() {
    if (!hiddenWordProcessorFactory()) return makeDefaultWordProcessor();
    return hiddenWordProcessorFactory()();
}

void SendTabToFocusWidget() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    // A Tab without text: navigation, not a typed character.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The press may have moved the focus or destroyed w, so the release goes to whichever widget
    // has the focus now.
    if (QWidget* now = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(now, &release);
    }
}

} // namespace qorvel
