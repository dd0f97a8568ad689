#include "base/signin.h"

namespace qorvel {

SignInState& SignIn() {
    static SignInState state;
    return state;
}

void SignOut() {
    SignIn() = SignInState{};
}

QString SignedInLine(const SignInState& state) {
    const QString& role = state.roleCode;
    QString who = state.signedInKey;
    QString as;
    if (role == QLatin1String(kRoleStudent)) {
        as = QStringLiteral("学生");
    } else if (role == QLatin1String(kRoleTeacher)) {
        as = QStringLiteral("教师");
    } else {
        who = state.accountName;
        if (role == QLatin1String("1"))
            as = QStringLiteral("超级管理员");
        else if (role == QLatin1String("2"))
            as = QStringLiteral("管理员");
        else if (role == QLatin1String("3"))
            as = QStringLiteral("普通用户");
        else if (!role.isEmpty())
            as = QStringLiteral("级别 ") + role;
    }
    // The placeholder role of an open administrator login has no person yet.
    if (as.isEmpty() || who.isEmpty()) return {};
    return QStringLiteral("当前用户: ") + who + QStringLiteral(" (") + as + QStringLiteral(")");
}

} // namespace qorvel
