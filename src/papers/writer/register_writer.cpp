#include "papers/writer/register_writer.h"

#include "base/desktop.h"
#include "app/hub.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"

namespace qorvel {

void RegisterPaperWriter() {
    SetPaperDocumentWriter([](const QString& n) { WritePaperDocument(n); });
    setWordProcessorFactory([] { return MakeDesktopWordProcessor(); });
}

} // namespace qorvel
