/*
 * Keeps one record set over the accounts for the object's lifetime and makes additions, deletions
 * and password changes through it. The two checks, a taken name and the number of level 1 rows,
 * open a short-lived record set of their own and close it again. Add and DeleteCurrent don't run
 * these checks themselves, so a caller asks NameTaken or CheckDeleteCurrent first. Passwords are
 * hashed before they reach the record set.
 */
#include "users/useraccounts.h"

#include "base/password.h"
#include "data/accounts.h"
#include "data/currentdb.h"

namespace qorvel {

namespace {
const QString kUserName = QStringLiteral("UserName");
const QString kPassword = QStringLiteral("Password");
const QString kUserLevel = QStringLiteral("UserLevel");
} // namespace

int LevelCode(const QString& levelText) {
    if (levelText == QStringLiteral("超级管理员")) return 1;
    if (levelText == QStringLiteral("管理员")) return 2;
    if (levelText == QStringLiteral("普通用户")) return 3;
    return 0;
}

// Compared as text, not as a number: "1" passes, "01" or an empty code does not.
bool MayChangeAccounts(const QString& roleCode) {
    return roleCode == QLatin1String("1");
}

UserAccounts::UserAccounts() : m_rs(CurrentDb().OpenRecordset(sql::Accounts)) {}

UserAccounts::~UserAccounts() = default;

int UserAccounts::passwordColumn() const {
    return m_rs ? m_rs->FieldIndex(kPassword) : -1;
}

bool UserAccounts::NameTaken(const QString& name) const {
    auto rs = CurrentDb().OpenRecordset(sql::AccountNames, {name});
    const bool taken = rs->RecordCount() > 0;
    rs->Close();
    return taken;
}

int UserAccounts::SuperAdministratorCount() const {
    auto rs = CurrentDb().OpenRecordset(sql::SuperAdministrators);
    const int count = rs->RecordCount();
    rs->Close();
    return count;
}

void UserAccounts::Add(const QString& name, const QString& password, int levelCode) {
    // Hashed before AddNew, so a failure here leaves no begun row to cancel.
    const QString hash = HashPassword(password);
    m_rs->AddNew();
    try {
        m_rs->SetField(kUserName, name);
        m_rs->SetField(kPassword, hash);
        m_rs->SetField(QStringLiteral("userID"), levelCode);
        m_rs->SetField(kUserLevel, levelCode);
        m_rs->Update();
    } catch (...) {
        // No half-added account stays in the list.
        m_rs->CancelUpdate();
        throw;
    }
}

QString UserAccounts::CurrentName() const {
    if (!m_rs || !m_rs->isOpen() || m_rs->AbsolutePosition() < 1) return {};
    const QVariant name = m_rs->Fields(kUserName);
    return name.isNull() ? QString() : name.toString();
}

// The count is queried only when the current row has level 1: with one such row the answer is
// LastSuperAdministrator, with two it is Allowed.
UserAccounts::DeleteCheck UserAccounts::CheckDeleteCurrent() const {
    if (!m_rs || !m_rs->isOpen() || m_rs->AbsolutePosition() < 1) return DeleteCheck::NoCurrentRow;
    // The level of the row about to go, not of another row sharing its name.
    if (m_rs->Fields(kUserLevel).toInt() == 1 && SuperAdministratorCount() <= 1)
        return DeleteCheck::LastSuperAdministrator;
    return DeleteCheck::Allowed;
}

// Deleting the last of three rows makes MoveNext run to Eof, and MoveLast then steps back to the
// second.
void UserAccounts::DeleteCurrent() {
    m_rs->Delete();
    if (m_rs->RecordCount() == 0) return;
    m_rs->MoveNext();
    if (m_rs->Eof()) m_rs->MoveLast();
}

void UserAccounts::ChangePassword(int row, const QString& password) {
    // Without this return the hash of an empty text would replace the stored password.
    if (password.isEmpty()) return;
    m_rs->setValueAt(row, passwordColumn(), HashPassword(password));
}

void UserAccounts::StorePending() {
    if (m_rs && m_rs->isOpen()) m_rs->UpdateBatch();
}

void UserAccounts::Close() {
    if (m_rs) m_rs->Close();
}

} // namespace qorvel
