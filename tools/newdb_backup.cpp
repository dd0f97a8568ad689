/*
 * Runs the two commands that put a database into a file, one from a database file and one from a
 * server, and reports the result. Each makes its paths absolute, leaves the copying to the data
 * layer and turns a DbError into a message and exit status 1. Other exceptions are not caught
 * here.
 */
#include "newdb_backup.h"

#include "data/backup.h"
#include "data/dberror.h"
#include "data/server.h"
#include "data/writable.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <iostream>

using namespace qorvel;

namespace {

int Fail(const QString& message) {
    std::cerr << message.toStdString() << std::endl;
    return 1;
}

QString Absolute(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

int BackupCommand(const QString& path, const QString& dest) {
    const QString from = Absolute(path);
    const QString to = Absolute(dest);
    BackupReport report;
    try {
        report = BackupDatabaseFile(from, to);
    } catch (const DbError& e) {
        // The multi-argument arg() fills all places in one pass, so a "%2" inside a path stays as
        // it is.
        return Fail(QStringLiteral("无法备份 %1 到 %2: %3").arg(from, to, e.description()));
    }
    std::cout << "已备份 " << from.toStdString() << " 到 " << to.toStdString() << std::endl;
    std::cout << "  " << report.pages << " 页, "
              << QLocale::c().toString(report.bytes).toStdString() << " 字节" << std::endl;
    // The one-step remark appears only together with a restart count above 0.
    if (report.restarts > 0)
        std::cout << "  备份期间数据库被其他桌面改动, 备份重新开始了 " << report.restarts << " 次"
                  << (report.oneStep ? ", 最后一次一步完成" : "") << std::endl;
    std::cout << "  备份已检查: 完整性检查通过, 本系统的表都在" << std::endl;
    return 0;
}

int ServerToFileCommand(const QString& conninfo, const QString& dest) {
    const QString to = Absolute(dest);
    const QString shown = ConnInfoForDisplay(conninfo);
    const QString connection = QStringLiteral("qorvel-newdb-server");
    QList<CopiedTable> copied;
    QStringList notes;
    QString problem;
    {
        try {
            QSqlDatabase server = OpenServerConnection(conninfo, connection);
            // Checked before the copy starts, so a database without this schema never reaches
            // CopyServerToFile.
            if (!ServerHasSchema(server))
                throw DbError(QStringLiteral("该数据库不是本系统的数据库"));
            copied = CopyServerToFile(server, to, &notes);
            server.close();
        } catch (const DbError& e) {
            // The server's reason may quote the connection string.
            problem = ConnInfoForDisplay(e.description());
        }
    }
    // Runs after success and failure alike, and only here, once the try block has destroyed its
    // QSqlDatabase handle: Qt warns about removing a connection still in use. That is why a
    // failure is kept in problem instead of returning from the catch.
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty())
        return Fail(QStringLiteral("无法把服务器 %1 复制到 %2: %3\n没有写入任何文件")
                        .arg(shown, to, problem));
    std::cout << "已复制服务器 " << shown.toStdString() << " 到 " << to.toStdString() << std::endl;
    for (const CopiedTable& t : std::as_const(copied))
        std::cout << "  " << t.table.toStdString() << ": " << t.rows << " 行" << std::endl;
    for (const QString& line : std::as_const(notes))
        std::cout << "  " << line.toStdString() << std::endl;
    std::cout << "  副本已检查: 完整性检查通过" << std::endl;
    return 0;
}
