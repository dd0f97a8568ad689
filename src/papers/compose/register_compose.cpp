/*
 * Gives RegisterForm a name and a factory for each composition window; no window is constructed
 * here.
 */
#include "papers/compose/register_compose.h"

#include "app/forms.h"
#include "papers/compose/frmexam.h"
#include "papers/compose/frmhand.h"

namespace qorvel {

void RegisterComposeWindows() {
    RegisterForm(QStringLiteral("frmExam"), [] { return new frmExam; });
    RegisterForm(QStringLiteral("frmHand"), [] { return new frmHand; });
}

} // namespace qorvel
