#pragma once
// qorvel-newdb --backup PATH DEST and --server CONNINFO --to DEST.

#include <QString>

// A consistent copy of the database file PATH in the new file DEST, made
// while other desktops may go on writing, then checked; says what it did.
int BackupCommand(const QString& path, const QString& dest);
// Every table of the server's database copied into the new file DEST.
int ServerToFileCommand(const QString& conninfo, const QString& dest);
