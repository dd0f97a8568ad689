/*
 * Binds each import and export window name to a factory that builds the window with its target or
 * kind already fixed.
 */
#include "exchange/register.h"

#include "app/forms.h"
#include "exchange/frmexport.h"
#include "exchange/frmimport.h"

namespace qorvel {

void RegisterExchangeWindows() {
    using namespace exchange;
    const struct {
        const char* name;
        Target target;
    } imports[] = {{"frmImport试题", Target::Questions},
                   {"frmImport考生", Target::Students},
                   {"frmImport教师", Target::Teachers}};
    for (const auto& i : imports) {
        const QString name = QString::fromUtf8(i.name);
        const Target target = i.target;
        // Captured by value, so the factory keeps nothing of the local table or loop variables and
        // may run after this function has returned.
        RegisterForm(name, [name, target] { return new frmImport(name, target); });
    }
    RegisterForm(QStringLiteral("frmExport试题"),
                 [] { return new frmExport(QStringLiteral("frmExport试题"), ExportWhat::Bank); });
    RegisterForm(QStringLiteral("frmExport成绩"),
                 [] { return new frmExport(QStringLiteral("frmExport成绩"), ExportWhat::Marks); });
}

} // namespace qorvel
