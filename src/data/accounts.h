#pragma once
// Statements of the administrator accounts (tblUser). Texts and conventions
// as in catalogue.h.

#include "data/catalogue.h"

namespace qorvel::sql {

// Every account, the accounts of a name and those of level 1 (the user
// window and the administrator login; the design's statements on the file).
extern const Statement Accounts;
extern const Statement AccountsNamed;
extern const Statement AccountNames; // the names only
extern const Statement SuperAdministrators;
// qorvel-newdb: how many accounts have the name, a new password by name, and
// the first super administrator.
extern const Statement AccountsOfName;
extern const Statement SetAccountPassword;
extern const Statement InsertSuperAdministrator;

} // namespace qorvel::sql
