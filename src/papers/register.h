#pragma once

namespace qorvel {
// The composition windows and the paper document writer.
void RegisterPaperWindows();
} // namespace qorvel
