#pragma once
// The administrator accounts of tblUser without widgets: the window's record
// set, level codes, the checks before adding and deleting, and the password
// hash written for a new account or a changed password.

#include "data/recordset.h"

#include <QString>

#include <memory>

namespace qorvel {

// "超级管理员" 1, "管理员" 2, "普通用户" 3 (exact text); anything else 0.
int LevelCode(const QString& levelText);

// Only a super administrator adds or deletes accounts or changes passwords;
// a level-2 administrator may open the list but not take the system over.
bool MayChangeAccounts(const QString& roleCode);

class UserAccounts {
public:
    enum class DeleteCheck { NoCurrentRow, LastSuperAdministrator, Allowed };

    // Opens "Select * from tblUser". Throws DbError.
    UserAccounts();
    ~UserAccounts();
    UserAccounts(const UserAccounts&) = delete;
    UserAccounts& operator=(const UserAccounts&) = delete;

    [[nodiscard]] RecordSet* records() const { return m_rs.get(); }
    [[nodiscard]] int passwordColumn() const;

    // True when tblUser holds the name, compared as the sign-in compares it
    // (the column ignores letter case): two such rows would lock both out.
    [[nodiscard]] bool NameTaken(const QString& name) const;
    // Rows of level 1 in tblUser.
    [[nodiscard]] int SuperAdministratorCount() const;

    // Appends and stores the account with the password's hash and the level
    // code in userID and UserLevel. A store that fails drops the new row and
    // throws DbError.
    void Add(const QString& name, const QString& password, int levelCode);

    // The 用户名 of the current row; empty when there is none.
    [[nodiscard]] QString CurrentName() const;
    [[nodiscard]] DeleteCheck CheckDeleteCurrent() const;
    // Deletes the current row from tblUser at once; the next row (or the
    // last) becomes current. Throws DbError.
    void DeleteCurrent();

    // The row's password becomes the hash of password, stored when the row is
    // left. An empty text changes nothing. Throws DbError.
    void ChangePassword(int row, const QString& password);
    // Stores every change not yet stored. Throws DbError.
    void StorePending();
    void Close();

private:
    std::unique_ptr<RecordSet> m_rs;
};

} // namespace qorvel
