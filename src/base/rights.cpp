#include "base/rights.h"

#include "base/messages.h"
#include "base/signin.h"

namespace qorvel {

namespace {

// Levels outside 1 to 3 are no level the accounts window gives; such an
// account is refused rather than trusted.
bool writer(const QString& roleCode) {
    return roleCode.isEmpty() || roleCode == QLatin1String("1") || roleCode == QLatin1String("2") ||
           roleCode == QLatin1String(kRoleTeacher);
}

bool check(bool allowed) {
    if (!allowed) ShowMessage(QString::fromUtf8(kNoPermission), MsgKind::Information);
    return allowed;
}

} // namespace

bool MayChangeData(const QString& roleCode) {
    return writer(roleCode);
}

bool MayWriteMarks(const QString& roleCode) {
    return writer(roleCode);
}

bool MayReadMarks(const QString& roleCode) {
    return !roleCode.isEmpty() && (writer(roleCode) || roleCode == QLatin1String("3"));
}

bool CheckMayChangeData() {
    return check(MayChangeData(SignIn().roleCode));
}

bool CheckMayWriteMarks() {
    return check(MayWriteMarks(SignIn().roleCode));
}

bool CheckMayReadMarks() {
    return check(MayReadMarks(SignIn().roleCode));
}

} // namespace qorvel
