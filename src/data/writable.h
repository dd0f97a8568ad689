#pragma once
// Whether the program can store answers in the database it opened. It is
// asked when the program starts, so that a database nobody here may write
// (a read-only file, folder or share, a role without the right) is reported
// before anyone signs in, not when a student's 提交 fails after the exam.

#include "data/catalogue.h"

#include <QSqlDatabase>
#include <QString>

namespace qorvel {

// Empty text when the file and its folder (where the rollback journal is
// made on every write) can be written by this user; otherwise why not. The
// database file itself is not opened, so the locks of a connection to it
// stay as they are.
QString DatabaseFileWriteProblem(const QString& path);
// Empty text when the server lets this connection write answers; otherwise
// why not (a read-only server, no right to change 试卷Log). Throws DbError.
QString ServerWriteProblem(const QSqlDatabase& db);
// The same for an exam-room role (roles.h), which opens no table: it must
// be able to run the functions that sign a student in, record the exam
// clock and store answers. Throws DbError.
QString ServerRoomWriteProblem(const QSqlDatabase& db);

namespace sql {
// On the server only: whether it is read-only, whether this user may insert
// and update 试卷Log, and the user's name.
extern const Statement ServerWriteRights;
// The same for an exam-room role: read-only, whether it may run the sign-in,
// the exam clock's and the answers' functions, and the user's name.
extern const Statement ServerRoomWriteRights;
} // namespace sql

} // namespace qorvel
