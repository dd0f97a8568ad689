#pragma once

namespace qorvel {
// Installs the paper document writer for the main window and the LibreOffice
// backend as the production word processor.
void RegisterPaperWriter();
} // namespace qorvel
