/*
 * Ties the two exam window names to factories, each of which makes a new window when called.
 */
#include "exams/register.h"

#include "app/forms.h"
#include "exams/frmexamlog.h"
#include "exams/frmstudentlog.h"

namespace qorvel {

void RegisterExamWindows() {
    RegisterForm(QStringLiteral("frmExamLog"), [] { return new frmExamLog; });
    RegisterForm(QStringLiteral("frmStudentLog"), [] { return new frmStudentLog; });
}

} // namespace qorvel
