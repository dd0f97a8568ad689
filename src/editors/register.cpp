#include "editors/register.h"

#include "app/forms.h"
#include "editors/peopleeditors.h"
#include "editors/recordeditor.h"

namespace qorvel {

void RegisterEditorWindows() {
    for (const EditorSpec& spec : EditorSpecs()) {
        const QString name = spec.name;
        if (name == QStringLiteral("frm教师"))
            RegisterForm(name, [] { return new TeacherEditor; });
        else if (name == QStringLiteral("frm学生"))
            RegisterForm(name, [] { return new StudentEditor; });
        else
            RegisterForm(name, [name] { return new RecordEditor(*FindEditorSpec(name)); });
    }
}

} // namespace qorvel
