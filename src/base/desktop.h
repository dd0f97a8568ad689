#pragma once
// The one seam between the program and what a person sees or the platform
// does: message boxes, the input box, ending the program, the beep, a queued
// Tab keystroke, opening a document, running a program, the clock, timers and
// the word processor. Production installs QtDesktop; tests install a scripted
// desktop that answers from a queue and records what was shown.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class WordProcessor;

// The three message kinds of ShowMessage, plus the plain box (OK, no icon)
// that carries the short title.
enum class MsgKind { Information, YesNo, OkCancel, Plain };
enum class Answer { Ok, Cancel, Yes, No };
enum class FileDialogKind { Open, Save };

// A repeating timer. Ticks arrive on the UI thread.
class Ticker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Ticker() override;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    [[nodiscard]] virtual int interval() const = 0;
Q_SIGNALS:
    void tick();
};

class Desktop {
public:
    virtual ~Desktop();

    // Modal message box; returns the button pressed.
    virtual Answer messageBox(const QString& prompt, const QString& caption, MsgKind kind) = 0;
    // Modal input box; nullopt when the user pressed Cancel.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                            const QString& initial) = 0;
    // Ends the program at once, without closing steps of any window.
    // Production never returns. A scripted desktop records the end and
    // returns, so every caller returns right after calling it.
    virtual void endProgram(int code = 0) = 0;
    virtual void beep() = 0;
    // Moves the focus to the next control once the current key is handled.
    virtual void queueTab() = 0;
    // Asks the desktop to open the file with its associated program.
    virtual bool openDocument(const QString& path) = 0;
    // Starts a program detached; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    // Wall clock (dates, seeding) and a fine monotonic clock in nanoseconds.
    virtual QDateTime now() = 0;
    virtual qint64 nanoClock() = 0;
    virtual Ticker* createTicker(QObject* parent) = 0;
    // A new, private instance of the word processor; may fail by throwing.
    virtual std::unique_ptr<WordProcessor> createWordProcessor() = 0;
    // One that is never shown, for documents stored as files; by default
    // the same as createWordProcessor.
    virtual std::unique_ptr<WordProcessor> createHiddenWordProcessor();
    // Modal file chooser; filter as in "表格 (*.xlsx *.csv)". nullopt when the
    // user cancelled, which is also what a desktop without one answers.
    virtual std::optional<QString> fileDialog(FileDialogKind kind, const QString& caption,
                                              const QString& filter, const QString& initial);
    // The program waits for the database (another desktop holds its lock):
    // true when the wait has gone on long enough to be noticed, false when it
    // is over. Each true is followed by one false.
    virtual void showWaiting(bool waiting) { (void)waiting; }
};

Desktop& desktop();
// Tests install their own; ownership stays with the caller.
void setDesktop(Desktop* d);
// The installed desktop, or nullptr when none has been installed yet.
Desktop* installedDesktop();
// Sends a Tab keystroke to the focus widget now (what a queued Tab does once
// it is delivered); nothing when no widget has the focus.
void SendTabToFocusWidget();
// The Qt implementation, installed by the program at start.
void InstallProductionDesktop();
// The word processor used by the production desktop (the office backend
// registers itself here).
void setWordProcessorFactory(std::function<std::unique_ptr<WordProcessor>()> factory);
std::unique_ptr<WordProcessor> makeDefaultWordProcessor();
// The one it uses for stored documents; without one registered, the default.
void setHiddenWordProcessorFactory(std::function<std::unique_ptr<WordProcessor>()> factory);
std::unique_ptr<WordProcessor> makeHiddenWordProcessor();

} // namespace qorvel
