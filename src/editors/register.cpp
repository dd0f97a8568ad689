#include "editors/register.h"

#include "app/forms.h"
#include "editors/peopleeditors.h"
#include "editors/recordeditor.h"

namespace qorvel {

void RegisterEditorWindows() {
    for (const EditorDesign& design : EditorDesigns()) {
        const QString name = design.name;
        if (name == QStringLiteral("frm教师"))
            RegisterForm(name, [] { return new TeacherEditor; });
        else if (name == QStringLiteral("frm学生"))
            RegisterForm(name, [] { return new StudentEditor; });
        else
            RegisterForm(name, [name] { return new RecordEditor(*FindEditorDesign(name)); });
    }
}

} // namespace qorvel
