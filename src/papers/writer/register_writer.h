#pragma once

namespace qorvel {
// Installs the paper document writer (the paper, its answer key, either as a
// file) for the main window and the LibreOffice backends as the production
// word processors.
void RegisterPaperWriter();
} // namespace qorvel
