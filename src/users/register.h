#pragma once

namespace qorvel {
// The user administration window frmUser.
void RegisterUserWindows();
} // namespace qorvel
