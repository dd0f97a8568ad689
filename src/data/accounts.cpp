/*
 * Holds the SQL for reading, counting, adding to and updating the table tblUser. Each constant
 * pairs a key with two texts of the same statement, the second written for PostgreSQL with quoted
 * names and numbered placeholders. Parameters stand in the same order in both, so a change to one
 * text needs the same change in the other.
 */
#include "data/accounts.h"

namespace qorvel::sql {

const Statement Accounts{"accounts.all", u"Select * from tblUser",
                         u"SELECT \"userID\", \"UserName\", \"Password\", \"UserLevel\" FROM "
                         u"\"tblUser\" ORDER BY rowid"};

// Folding both sides makes "Admin" find "ADMIN". Under the "C" collation lower() changes only the
// letters A to Z, so the match does not depend on the database's locale.
const Statement AccountsNamed{
    "accounts.named", u"Select * From tblUser Where UserName=? Order By rowid",
    u"SELECT \"userID\", \"UserName\", \"Password\", \"UserLevel\" FROM \"tblUser\" "
    u"WHERE lower(\"UserName\" COLLATE \"C\") = lower($1 COLLATE \"C\") ORDER BY rowid"};

const Statement AccountNames{"accounts.names",
                             u"Select UserName From tblUser Where UserName=? Order By rowid",
                             u"SELECT \"UserName\" FROM \"tblUser\" WHERE lower(\"UserName\" "
                             u"COLLATE \"C\") = lower($1 COLLATE \"C\") "
                             u"ORDER BY rowid"};

const Statement SuperAdministrators{
    "accounts.superAdministrators", u"Select * from tblUser Where UserLevel=1",
    u"SELECT \"userID\", \"UserName\", \"Password\", \"UserLevel\" FROM \"tblUser\" "
    u"WHERE \"UserLevel\" = 1 ORDER BY rowid"};

// Gives one row even when no account has the name; the count is then 0.
const Statement AccountsOfName{"accounts.countNamed",
                               u"SELECT count(*) FROM tblUser WHERE UserName=?",
                               u"SELECT count(*) FROM \"tblUser\" WHERE lower(\"UserName\" COLLATE "
                               u"\"C\") = lower($1 COLLATE \"C\")"};

// The password is the first parameter and the name the second. Every account whose name matches is
// updated.
const Statement SetAccountPassword{"accounts.setPassword",
                                   u"UPDATE tblUser SET Password=? WHERE UserName=?",
                                   u"UPDATE \"tblUser\" SET \"Password\" = $1 WHERE "
                                   u"lower(\"UserName\" COLLATE \"C\") = lower($2 COLLATE \"C\")"};

// Takes the name, then the password. The level is fixed at 1, the value SuperAdministrators
// selects.
const Statement InsertSuperAdministrator{
    "accounts.insertSuperAdministrator",
    u"INSERT INTO tblUser (userID, UserName, Password, UserLevel) VALUES (1, ?, ?, 1)",
    u"INSERT INTO \"tblUser\" (\"userID\", \"UserName\", \"Password\", \"UserLevel\") VALUES (1, "
    u"$1, $2, 1)"};

} // namespace qorvel::sql
