#include "signin/signinservice.h"

#include "app/services.h"
#include "base/password.h"
#include "base/textforms.h"
#include "data/accounts.h"
#include "data/currentdb.h"
#include "data/people.h"
#include "data/room.h"

namespace qorvel {

namespace {
constexpr int kExamNumberPrefix = 4;
int g_failedLogins = 0;
} // namespace

std::optional<QString> StudentPasswordFor(const QString& storedExamNumber) {
    if (storedExamNumber.size() < kExamNumberPrefix) return std::nullopt;
    return storedExamNumber.mid(kExamNumberPrefix);
}

namespace {

// The server checks the exam number and the password as CheckStudent does,
// each as typed and in the folded form it would look up.
// A password holding U+0000 is wrong whatever is stored: it is not sent.
StudentCheck CheckStudentOnServer(const QString& typedExamNumber, const QString& typedPassword) {
    StudentCheck check;
    const bool sendable = !HoldsNul(typedPassword);
    const auto ask = [&](const QString& number, const QString& password) {
        // An empty password is one, not none.
        const QVariant given =
            sendable ? QVariant(password.isNull() ? QStringLiteral("") : password) : QVariant();
        // It stores the session: a transaction, so a lost commit is asked
        // about as any other write's.
        CurrentDb().Transaction([&] {
            auto rs = CurrentDb().OpenRecordset(sql::RoomSignIn, {number, given}, adOpenKeyset,
                                                adLockReadOnly);
            const int outcome = rs->Eof() ? 0 : rs->Fields(0).toInt();
            check.outcome = outcome == 2   ? StudentCheck::Ok
                            : outcome == 1 ? StudentCheck::WrongPassword
                                           : StudentCheck::UnknownExamNumber;
            check.roomToken.clear();
            check.storedExamNumber.clear();
            if (check.outcome == StudentCheck::Ok) {
                check.roomToken = rs->Fields(1).toString();
                check.storedExamNumber = rs->Fields(2).toString();
            }
            rs->Close();
        });
    };
    const QString number = NormalizeExamNumber(typedExamNumber);
    QString asked = number;
    ask(number, typedPassword);
    if (check.outcome == StudentCheck::UnknownExamNumber && number != typedExamNumber) {
        asked = typedExamNumber;
        ask(asked, typedPassword);
    }
    const QString folded = NormalizeExamNumber(typedPassword);
    if (check.outcome == StudentCheck::WrongPassword && sendable && folded != typedPassword)
        ask(asked, folded);
    return check;
}

} // namespace

bool ExamsOnlyDesktop() {
    return clsCurrentDb::exists() && CurrentDb().isOpen() && CurrentDb().examsOnly();
}

StudentCheck CheckStudent(const QString& typedExamNumber, const QString& typedPassword) {
    StudentCheck check;
    // No exam number holds U+0000; such text never reaches the database.
    if (HoldsNul(typedExamNumber)) return check;
    if (CurrentDb().examsOnly()) return CheckStudentOnServer(typedExamNumber, typedPassword);
    // Typed with a Chinese input method, the digits may come full-width. The
    // database compares without regard to letter case; the stored form is
    // what the rest of the run uses.
    const QString number = NormalizeExamNumber(typedExamNumber);
    QString stored = LookupValue(sql::StudentExamNumber, {number});
    // A number stored before numbers were normalised is still found as typed.
    if (stored.isEmpty() && number != typedExamNumber)
        stored = LookupValue(sql::StudentExamNumber, {typedExamNumber});
    if (stored.isEmpty()) return check;
    check.storedExamNumber = stored;
    // The password is the exam number's tail, typed the same way.
    const auto expected = StudentPasswordFor(stored);
    const bool matches =
        expected && (typedPassword == *expected || NormalizeExamNumber(typedPassword) == *expected);
    check.outcome = matches ? StudentCheck::Ok : StudentCheck::WrongPassword;
    return check;
}

std::optional<QString> CheckTeacher(const QString& name, const QString& password) {
    // No name holds U+0000: refused as an unknown one, as long as one takes.
    if (HoldsNul(name)) {
        SpendVerifyWork(password);
        return std::nullopt;
    }
    auto rs = CurrentDb().OpenRecordset(sql::TeachersNamed, {name});
    std::optional<QString> signedIn;
    QVariant rowId;
    bool rehash = false;
    // An unknown name costs the verification a known one costs.
    if (rs->Eof()) SpendVerifyWork(password);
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
        CurrentDb().ExeSql(sql::SetTeacherPassword, {HashPassword(password), rowId});
    return signedIn;
}

std::optional<QString> CheckAdministrator(const QString& userName, const QString& password) {
    if (HoldsNul(userName)) {
        SpendVerifyWork(password);
        return std::nullopt;
    }
    auto rs = CurrentDb().OpenRecordset(sql::AccountsNamed, {userName});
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

int FailedLoginAttempts() {
    return g_failedLogins;
}
int AddFailedLoginAttempt() {
    return ++g_failedLogins;
}
void ResetFailedLoginAttemptsForTesting() {
    g_failedLogins = 0;
}

} // namespace qorvel
