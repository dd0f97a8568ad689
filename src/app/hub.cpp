#include "app/hub.h"

#include "app/forms.h"

namespace qorvel {

namespace {
PaperDocumentWriter& paperWriter() {
    static PaperDocumentWriter writer;
    return writer;
}
} // namespace

MainHub::~MainHub() = default;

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

} // namespace qorvel
