/*
 * Plugs the paper writers and the LibreOffice word processors into the hooks the rest of the
 * program calls; the lambda bodies run only when a hook is used.
 */
#include "papers/writer/register_writer.h"

#include "app/hub.h"
#include "base/desktop.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"

namespace qorvel {

void RegisterPaperWriter() {
    SetPaperDocumentWriter([](const QString& n) { WritePaperDocument(n); });
    SetAnswerKeyWriter([](const QString& n) { WriteAnswerKeyDocument(n); });
    // key picks the content: true exports the answer key, false the paper.
    SetPaperDocumentExporter([](const QString& n, const QString& file, bool key) {
        return ExportPaperDocument(n, file, key ? PaperContent::AnswerKey : PaperContent::Paper);
    });
    setWordProcessorFactory([] { return MakeDesktopWordProcessor(); });
    setHiddenWordProcessorFactory([] { return MakeHiddenWordProcessor(); });
}

} // namespace qorvel
