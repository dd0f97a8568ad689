#pragma once
// The process-wide sign-in state.

#include <QString>

namespace qorvel {

struct SignInState {
    QString roleCode;    // "-1" student, "-2" teacher, "1".."3" administrator, "" none
    QString signedInKey; // exam number of a student or name of a teacher
    QString selectedPaper;
    bool loginFlag = false;
    QString accountName; // the tblUser name an administrator logged in with
    // On an exam-room desktop, the server's proof of the student's sign-in
    // (a secret: never shown or stored).
    QString roomToken;
};

SignInState& SignIn();

// Back to nobody signed in (注销): every part of the state is emptied.
void SignOut();

// Who is signed in and as what, for the main window's status line:
// "当前用户: 王老师 (教师)"; empty when nobody is.
QString SignedInLine(const SignInState& state);

inline constexpr const char* kRoleStudent = "-1";
inline constexpr const char* kRoleTeacher = "-2";

} // namespace qorvel
