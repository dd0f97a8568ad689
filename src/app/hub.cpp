/*
 * Links windows through an interface and three replaceable callbacks. The main window is looked up
 * by its form name and cast to the hub. Each callback lives in a function-local static that its
 * setter overwrites, so the latest registration serves later calls.
 */
#include "app/hub.h"

#include "app/forms.h"

namespace qorvel {

namespace {
PaperDocumentWriter& paperWriter() {
    static PaperDocumentWriter writer;
    return writer;
}
PaperDocumentWriter& keyWriter() {
    static PaperDocumentWriter writer;
    return writer;
}
PaperDocumentExporter& paperExporter() {
    static PaperDocumentExporter exporter;
    return exporter;
}
} // namespace

MainHub::~MainHub() = default;

// The pointer is a Form, so a frmMain whose class does not also derive from MainHub gives nullptr
// here too.
MainHub* MainWindow() {
    return dynamic_cast<MainHub*>(UseForm(QStringLiteral("frmMain")));
}

MainHub* LoadedMainWindow() {
    return dynamic_cast<MainHub*>(FindForm(QStringLiteral("frmMain")));
}

void SetPaperDocumentWriter(PaperDocumentWriter writer) {
    paperWriter() = std::move(writer);
}

void WritePaperDocumentFor(const QString& paperName) {
    if (paperWriter()) paperWriter()(paperName);
}

void SetAnswerKeyWriter(PaperDocumentWriter writer) {
    keyWriter() = std::move(writer);
}

void WriteAnswerKeyFor(const QString& paperName) {
    if (keyWriter()) keyWriter()(paperName);
}

void SetPaperDocumentExporter(PaperDocumentExporter exporter) {
    paperExporter() = std::move(exporter);
}

bool ExportPaperDocumentFor(const QString& paperName, const QString& file, bool answerKey) {
    // Tested first because calling an empty std::function throws.
    return paperExporter() && paperExporter()(paperName, file, answerKey);
}

} // namespace qorvel
