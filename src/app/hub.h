#pragma once
// What the main window offers other windows, without their libraries
// depending on each other: the paper list refresh, the busy panel and its
// progress bar, and the paper document writer the main window calls.

#include <QString>

#include <functional>

class QProgressBar;

namespace qorvel {

class MainHub {
public:
    virtual ~MainHub();
    // Refills the paper list for the current role.
    virtual void ListViewLoadData() = 0;
    // Toggles the busy panel and paints the change at once.
    virtual void Logo() = 0;
    // The progress bar pB inside the busy panel.
    virtual QProgressBar* ProgressBar() = 0;
};

// frmMain as the hub, created hidden (with its load step) when missing;
// nullptr when no main window is registered.
MainHub* MainWindow();
// frmMain when loaded, without creating it.
MainHub* LoadedMainWindow();

using PaperDocumentWriter = std::function<void(const QString& paperName)>;
void SetPaperDocumentWriter(PaperDocumentWriter writer);
// Writes the paper's document; does nothing when no writer is registered.
void WritePaperDocumentFor(const QString& paperName);
// The same for the paper's answer key.
void SetAnswerKeyWriter(PaperDocumentWriter writer);
void WriteAnswerKeyFor(const QString& paperName);

// Stores the paper (or its answer key) as a file; true when it was written.
// The exporter reports its own failures.
using PaperDocumentExporter =
    std::function<bool(const QString& paperName, const QString& file, bool answerKey)>;
void SetPaperDocumentExporter(PaperDocumentExporter exporter);
// False, and nothing written, when no exporter is registered.
bool ExportPaperDocumentFor(const QString& paperName, const QString& file, bool answerKey = false);

} // namespace qorvel
