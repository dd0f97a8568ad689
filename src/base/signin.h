#pragma once
// The process-wide sign-in state.

#include <QString>

namespace qorvel {

struct SignInState {
    QString roleCode;     // "-1" student, "-2" teacher, "1".."3" administrator, "" none
    QString signedInKey;  // exam number of a student or name of a teacher
    QString selectedPaper;
    bool loginFlag = false;
    // On an exam-room desktop, the server's proof of the student's sign-in
    // (a secret: never shown or stored).
    QString roomToken;
};

SignInState& SignIn();

inline constexpr const char* kRoleStudent = "-1";
inline constexpr const char* kRoleTeacher = "-2";

} // namespace qorvel
