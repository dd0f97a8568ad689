/*
 * RegisterForm gets a factory, so no frmStats exists until that factory runs.
 */
#include "exams/statsregister.h"

#include "app/forms.h"
#include "exams/frmstats.h"

namespace qorvel {

void RegisterStatsWindow() {
    RegisterForm(QStringLiteral("frm成绩分析"), [] { return new frmStats; });
}

} // namespace qorvel
