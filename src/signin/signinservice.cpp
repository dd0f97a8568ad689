#include "signin/signinservice.h"

#include "base/password.h"
#include "app/services.h"
#include "data/currentdb.h"

namespace qorvel {

namespace {
constexpr int kExamNumberPrefix = 4;
int g_failedLogins = 0;
} // namespace

std::optional<QString> StudentPasswordFor(const QString& storedExamNumber) {
    if (storedExamNumber.size() < kExamNumberPrefix)
        return std::nullopt;
    return storedExamNumber.mid(kExamNumberPrefix);
}

StudentCheck CheckStudent(const QString& typedExamNumber, const QString& typedPassword) {
    StudentCheck check;
    // The database compares without regard to letter case; the stored form is
    // what the rest of the run uses.
    const QString stored = LookupValue(QStringLiteral("考号"), QStringLiteral("学生"),
                                       QStringLiteral("考号=?"), {typedExamNumber});
    if (stored.isEmpty())
        return check;
    check.storedExamNumber = stored;
    const auto expected = StudentPasswordFor(stored);
    check.outcome = (expected && typedPassword == *expected) ? StudentCheck::Ok
                                                             : StudentCheck::WrongPassword;
    return check;
}

std::optional<QString> CheckTeacher(const QString& name, const QString& password) {
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select 教师编号, 教师名称, 教师口令 From 教师 Where 教师名称=?"), {name});
    std::optional<QString> signedIn;
    QVariant rowId;
    bool rehash = false;
    // An unknown name costs the verification a known one costs.
    if (rs->Eof())
        SpendVerifyWork(password);
    while (!rs->Eof()) {
        const PasswordCheck verdict =
            VerifyPassword(rs->Fields(QStringLiteral("教师口令")).toString(), password);
        if (verdict.ok) {
            signedIn = rs->Fields(QStringLiteral("教师名称")).toString();
            rowId = rs->Fields(QStringLiteral("教师编号"));
            rehash = verdict.needsRehash;
            break;
        }
        rs->MoveNext();
    }
    rs->Close();
    if (signedIn && rehash)
        CurrentDb().ExeSql(QStringLiteral("UPDATE 教师 SET 教师口令=? WHERE 教师编号=?"),
                           {HashPassword(password), rowId});
    return signedIn;
}

std::optional<QString> CheckAdministrator(const QString& userName, const QString& password) {
    auto rs = CurrentDb().OpenRecordset(QStringLiteral("Select * From tblUser Where UserName=?"),
                                        {userName});
    // Two accounts of one name cannot be told apart: neither may log in.
    if (rs->RecordCount() != 1) {
        rs->Close();
        // As long as a known name takes, so the time does not tell which exist.
        SpendVerifyWork(password);
        return std::nullopt;
    }
    const PasswordCheck verdict =
        VerifyPassword(rs->Fields(QStringLiteral("Password")).toString(), password);
    if (!verdict.ok) {
        rs->Close();
        return std::nullopt;
    }
    const QVariant level = rs->Fields(QStringLiteral("UserLevel"));
    bool isNumber = false;
    const int levelNumber = level.toInt(&isNumber);
    const QString role = isNumber ? QString::number(levelNumber) : level.toString();
    if (verdict.needsRehash) {
        rs->SetField(QStringLiteral("Password"), HashPassword(password));
        rs->Update();
    }
    rs->Close();
    return role;
}

int FailedLoginAttempts() { return g_failedLogins; }
int AddFailedLoginAttempt() { return ++g_failedLogins; }
void ResetFailedLoginAttemptsForTesting() { g_failedLogins = 0; }

} // namespace qorvel
