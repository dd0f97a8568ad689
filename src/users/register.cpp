/*
 * Ties the name frmUser to a factory that creates the window.
 */
#include "users/register.h"

#include "app/forms.h"
#include "users/frmuser.h"

namespace qorvel {

void RegisterUserWindows() {
    RegisterForm(QStringLiteral("frmUser"), [] { return new frmUser; });
}

} // namespace qorvel
