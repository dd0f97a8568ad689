#pragma once
// qorvel-newdb --server CONNINFO --grant ROLE room|staff
// qorvel-newdb --server CONNINFO --revoke ROLE
// Run by the owner of the database: gives an existing role the rights of an
// exam-room desktop or of a staff desktop (and no others of ours), or takes
// them away. Repeatable.

#include <QString>

// Exit status 0 when done, 1 on failure or a kind that is neither room nor
// staff (said on standard error).
int GrantCommand(const QString& conninfo, const QString& role, const QString& kind);
int RevokeCommand(const QString& conninfo, const QString& role);
