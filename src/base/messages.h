#pragma once
// Titles of the program and the two kinds of message box.

#include "base/desktop.h"

namespace qorvel {

inline constexpr const char* kAppName = "Qorvel";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 0;

// The application title written twice.
QString AppTitle();
// Application title, "-", title text: the caption of every ShowMessage box.
QString MessageCaption();
// The shorter name: caption of the plain boxes and the about window's title.
QString ShortTitle();

// Titled message box of one of the three kinds.
Answer ShowMessage(const QString& prompt, MsgKind kind = MsgKind::Information);
// Plain box: OK, no icon, the short title as caption.
void PlainMessage(const QString& text);

} // namespace qorvel
