/*
 * Ties the names frmLogo and frmLogin to factories, each call of which creates a fresh window.
 */
#include "signin/register.h"

#include "app/forms.h"
#include "signin/frmlogin.h"
#include "signin/frmlogo.h"

namespace qorvel {

void RegisterSigninWindows() {
    RegisterForm(QStringLiteral("frmLogo"), [] { return new frmLogo; });
    RegisterForm(QStringLiteral("frmLogin"), [] { return new frmLogin; });
}

} // namespace qorvel
