#pragma once
// Copies of a database as backups: a file copied while other desktops go on
// working with it, and a server's database copied into a new file (a backup
// of the server, and the way back from a server to a file).

#include "data/server.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorvel {

struct BackupOptions {
    // Pages copied at a time; between two steps other desktops may write.
    int pagesPerStep = 1024;
    // How often a copy overtaken by another desktop's write starts again
    // before the rest is copied in one step, other desktops waiting for it.
    int restartsBeforeOneStep = 3;
    // Tests change the file between two steps.
    std::function<void()> betweenSteps;
};

struct BackupReport {
    qint64 pages = 0;
    qint64 bytes = 0;
    int restarts = 0;     // copies started again after another desktop wrote
    bool oneStep = false; // the last copy was made in one step
};

// Copies the database file source into the new file dest with SQLite's
// online backup: a consistent copy, even while other desktops write. The
// copy is made beside dest under another name, checked (SQLite's integrity
// check, our tables), and only then given dest's name; it gets the source's
// permissions, less the user's umask. Throws DbError; then dest is not there.
BackupReport BackupDatabaseFile(const QString& source, const QString& dest,
                                const BackupOptions& options = {});

// Copies every table of the server's database into the new database file
// dest: one consistent snapshot of the server, every row in stored order,
// auto-numbers as they were and their counters continuing after the highest
// number the server gave; the file's paper catalogue is filled on the way.
// The file is made under another name, checked, then given dest's name.
// A unique key on 考号, 教师名称 or UserName that the server's rows break is
// left out of the file as well, and a line of notes, when given, names the
// rows. Throws DbError; then dest is not there.
QList<CopiedTable> CopyServerToFile(const QSqlDatabase& server, const QString& dest,
                                    QStringList* notes = nullptr);

} // namespace qorvel
