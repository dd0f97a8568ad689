#pragma once
// Database roles on the server. The owner (whoever made the database) keeps
// every right. qorvel-newdb --grant gives another role the rights of one of
// two kinds, neither of which may create, alter or drop anything:
// - a staff desktop reads and writes all the program's data;
// - an exam-room desktop opens no table at all: it runs the qorvel_room_*
//   functions, which work with their owner's rights for the student a
//   session signed in, and never show a standard answer, a password, another
//   student's answers or a mark, nor write a mark.
// The file has none of this: whoever may write the file may change it all.

#include "data/catalogue.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvel {

// What the connection's role may do, as the server says. A file: Full.
enum class DatabaseRights { Full, ExamRoom, None };
// Throws DbError.
DatabaseRights RightsOf(const QSqlDatabase& db);

enum class RoleKind { ExamRoom, Staff };
// "room" or "staff"; nullopt for any other word.
std::optional<RoleKind> RoleKindNamed(const QString& word);

// Gives the existing role the rights of that kind and no others of ours (what
// it had before goes), in one transaction. Run by the owner. Refuses a role
// that no rights can hold back: a superuser, the owner or a member of it.
// Returns notes for the owner (rights the role still has from elsewhere that
// let it create things). Throws DbError.
QStringList GrantRole(const QSqlDatabase& db, const QString& role, RoleKind kind);
// Takes every right of ours from the role. Throws DbError.
void RevokeRole(const QSqlDatabase& db, const QString& role);

namespace schema {
// What version 3 made on the server: the sessions of the exam-room desktops
// and their functions, in creation order. Written for the server alone.
const QStringList& ExamRoomStatements();
// Removes them (a database left half made). Errors are ignored.
void DropExamRoomObjects(const QSqlDatabase& db);
} // namespace schema

namespace sql {
// Whether the role may read the administrator accounts (everything) and
// whether it may sign a student in on an exam-room desktop.
extern const Statement Rights;
} // namespace sql

} // namespace qorvel
