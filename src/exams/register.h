#pragma once

namespace qorvel {
// The exam-taking window frmExamLog and the grading window frmStudentLog.
void RegisterExamWindows();
} // namespace qorvel
