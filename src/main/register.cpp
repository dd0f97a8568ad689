/*
 * Registers a factory for each of two windows, every call of which returns a newly allocated one.
 */
#include "main/register.h"

#include "app/forms.h"
#include "main/frmabout.h"
#include "main/frmmain.h"

namespace qorvel {

void RegisterMainWindows() {
    RegisterForm(QStringLiteral("frmMain"), [] { return new frmMain; });
    RegisterForm(QStringLiteral("frmAbout"), [] { return new frmAbout; });
}

} // namespace qorvel
