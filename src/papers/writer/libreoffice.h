#pragma once
// The word processor on this platform: LibreOffice Writer, driven through UNO
// over a private pipe. The office is started by us in its own process group,
// so a failure (or a test) can always end it, and a document the user has
// been shown stays with the user.

#include "base/wordprocessor.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qorvel {

struct LibreOfficeOptions {
    // The soffice to start; empty picks the installed one.
    QString program;
    // No windows at all (tests, the benchmark). The user's desktop runs the
    // office with its windows so the finished document can be shown.
    bool headless = false;
    // A private profile folder (-env:UserInstallation); empty uses the user's
    // own profile.
    QString profileFolder;
    // Without a profile folder: a private one made for this instance and
    // removed with it, so an office the user starts meanwhile never joins
    // ours (nor ours the user's).
    bool temporaryProfile = false;
    // How long the office may take to answer on its pipe.
    int startTimeoutMs = 30000;
    // After show() the document belongs to the user: destroying the backend
    // leaves the office running. Off, the office is ended in any case.
    bool leaveRunningWhenShown = true;
    // Appended text is gathered and sent in one call before any operation
    // that needs it in the document; off, every append is its own call.
    bool gatherText = true;
};

class LibreOfficeWriter : public WordProcessor {
public:
    explicit LibreOfficeWriter(LibreOfficeOptions options = {});
    ~LibreOfficeWriter() override;
    LibreOfficeWriter(const LibreOfficeWriter&) = delete;
    LibreOfficeWriter& operator=(const LibreOfficeWriter&) = delete;

    void newDocument() override;
    void insertAfter(const QString& text) override;
    void collapseToEnd() override;
    // Fails when the office inserts nothing (a file it cannot import, or one
    // without content); the paper's own styles stay as they were.
    void insertFile(const QString& path) override;
    void show() override;
    // On every page style in use; the paper's text stays as it was.
    void numberPages() override;
    // Through the office's own filters (its PDF export for Pdf).
    void store(const QString& path, DocumentFormat format) override;
    void quit() override;

    // Starts the office and connects to it; newDocument does so when needed.
    void start();
    // Sends the text gathered so far (every operation that needs it does).
    void sendPending();
    // The current document's paragraphs, as text, in order.
    QStringList paragraphs();
    // A property of a style of the current document, as text; an empty family
    // names the document's defaults.
    QString styleValue(const QString& family, const QString& style, const QString& property);
    // Closes the current document without saving; the office keeps running.
    void closeDocument();
    // Opens a stored document, hidden, as the current one (what was stored
    // is read back, or converted by the office itself).
    void loadDocument(const QString& path);
    // The pipe the office listens on, and the process started (0 when none).
    [[nodiscard]] QString pipeName() const;
    [[nodiscard]] qint64 processId() const;
    // The private profile made for temporaryProfile; empty when none.
    [[nodiscard]] QString temporaryProfileFolder() const;
    // False when the program was built without the LibreOffice SDK.
    static bool available();
    // The soffice started when options name none; empty when none is found.
    static QString defaultProgram();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The backend the program uses on the user's desktop.
std::unique_ptr<WordProcessor> MakeDesktopWordProcessor();
// The one for documents stored as files: headless, on a profile of its own.
std::unique_ptr<WordProcessor> MakeHiddenWordProcessor();

} // namespace qorvel
