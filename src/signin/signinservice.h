#pragma once
// Checks behind the three ways of signing in. They read and update the
// database only; the windows show the messages.

#include <QString>

#include <optional>

namespace qorvel {

// A student's password is the exam number without its first four characters;
// an exam number shorter than that has no valid password.
std::optional<QString> StudentPasswordFor(const QString& storedExamNumber);

struct StudentCheck {
    enum Outcome { UnknownExamNumber, WrongPassword, Ok };
    Outcome outcome = UnknownExamNumber;
    QString storedExamNumber; // as stored, whatever letter case was typed
    QString roomToken;        // an exam-room desktop's session (a secret)
};
// On an exam-room desktop the server checks and opens a session.
StudentCheck CheckStudent(const QString& typedExamNumber, const QString& typedPassword);

// An exam-room desktop (the database role's rights say so) signs in students
// only; teachers and administrators are told so.
[[nodiscard]] bool ExamsOnlyDesktop();
inline const QString kExamsOnly =
    QStringLiteral("本机只用于学生考试,教师和管理员请到教务电脑上登陆");

// The stored 教师名称 of a teacher of that name whose password verifies; a
// matching clear password is replaced by its hash in that row.
std::optional<QString> CheckTeacher(const QString& name, const QString& password);

// The UserLevel as text of the only tblUser row of that name when its
// password verifies (a matching clear password is replaced by its hash).
std::optional<QString> CheckAdministrator(const QString& userName, const QString& password);

// Failed administrator logins of this run; never reset by the windows.
inline constexpr int kMaxLoginAttempts = 10;
int FailedLoginAttempts();
int AddFailedLoginAttempt(); // returns the new count
void ResetFailedLoginAttemptsForTesting();

} // namespace qorvel
