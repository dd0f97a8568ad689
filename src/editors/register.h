#pragma once

namespace qorvel {

// frm选择题 ... frm学生.
void RegisterEditorWindows();

} // namespace qorvel
