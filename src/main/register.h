#pragma once

namespace qorvel {
// The main window frmMain and the about window frmAbout.
void RegisterMainWindows();
} // namespace qorvel
