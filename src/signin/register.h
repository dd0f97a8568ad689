#pragma once

namespace qorvel {
// The entry window frmLogo and the administrator login frmLogin.
void RegisterSigninWindows();
} // namespace qorvel
