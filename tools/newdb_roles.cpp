/*
 * Carries out the grant and revoke commands on a server database and turns their outcome into
 * console text and an exit status. Both commands hand their work as a callback to OnServer, which
 * opens the connection, runs the callback, and reports any std::exception on standard error.
 * Success text goes to standard output only after OnServer returns 0.
 */
#include "newdb_roles.h"

#include "cli.h"

#include "data/dberror.h"
#include "data/roles.h"
#include "data/server.h"

#include <QSqlDatabase>

#include <functional>
#include <iostream>
#include <optional>

using namespace qorvel;

namespace {

const QString kConnection = QStringLiteral("qorvel-newdb-roles");

// Runs work on a connection to the server; a failure is said with the
// connection string shown without its password.
int OnServer(const QString& conninfo, const QString& failed,
             const std::function<void(const QSqlDatabase&)>& work) {
    // Doubles as the success flag: it stays empty unless the catch block fills it.
    QString problem;
    {
        try {
            // This handle must go out of scope before removeDatabase below, since Qt warns about a
            // connection still in use; work must therefore not keep a copy of it.
            QSqlDatabase db = OpenServerConnection(conninfo, kConnection);
            work(db);
            db.close();
        } catch (const std::exception& e) {
            // A DbError supplies its text as a QString; other exceptions have what() decoded as
            // UTF-8. Either text passes through ConnInfoForDisplay too, like the connection string
            // itself.
            const auto* db = dynamic_cast<const DbError*>(&e);
            problem = failed + QStringLiteral(" (") + ConnInfoForDisplay(conninfo) +
                      QStringLiteral("): ") +
                      ConnInfoForDisplay(db ? db->description() : QString::fromUtf8(e.what()));
        }
    }
    QSqlDatabase::removeDatabase(kConnection);
    if (problem.isEmpty()) return 0;
    std::cerr << problem.toStdString() << std::endl;
    return 1;
}

} // namespace

int GrantCommand(const QString& conninfo, const QString& role, const QString& kind) {
    const std::optional<RoleKind> k = RoleKindNamed(kind);
    // Checked before connecting, so an unknown kind never reaches the server.
    if (!k)
        return cli::UsageError(
            "qorvel-newdb",
            QStringLiteral("权限的种类只能是 room (考场电脑) 或 staff (教师和教务的电脑): ") +
                kind);
    // Filled by the callback through its reference capture, and printed only once the grant has
    // succeeded.
    QStringList notes;
    const int status = OnServer(conninfo, QStringLiteral("无法授权给角色 ") + role,
                                [&](const QSqlDatabase& db) { notes = GrantRole(db, role, *k); });
    if (status != 0) return status;
    std::cout << (*k == RoleKind::ExamRoom
                      ? QStringLiteral(
                            "角色 %1 现在有考场电脑的权限: 学生登陆、考试、保存自己的答案;"
                            "读不到标准答案、密码、别人的答案和得分,也不能写得分")
                      : QStringLiteral("角色 %1 现在有教师和教务电脑的权限: 读写本系统的全部数据,"
                                       "不能改变表的结构"))
                     .arg(role)
                     .toStdString()
              << std::endl;
    for (const QString& n : std::as_const(notes))
        std::cout << "  " << n.toStdString() << std::endl;
    return 0;
}

int RevokeCommand(const QString& conninfo, const QString& role) {
    const int status =
        OnServer(conninfo, QStringLiteral("无法收回角色 ") + role + QStringLiteral(" 的权限"),
                 [&](const QSqlDatabase& db) { RevokeRole(db, role); });
    if (status != 0) return status;
    std::cout << QStringLiteral("角色 %1 不再有本系统的任何权限").arg(role).toStdString()
              << std::endl;
    return 0;
}
