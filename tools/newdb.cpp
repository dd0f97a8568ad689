// qorvel-newdb PATH [--sample]
// Creates a new database file with every table and saved query and the super
// administrator "admin". Its password is read from standard input (first line)
// or, when none is given, generated and printed once; only its hash is kept.
// --sample adds demo data and writes its attachments into doc/ beside PATH.
// qorvel-newdb --check PATH runs SQLite's integrity check on an existing
// database (read-only) and says what it found; exit status 0 when sound.
// qorvel-newdb --upgrade PATH brings a database made by an earlier version
// to the current schema version, step by step, and says what it did;
// qorvel-newdb --server CONNINFO --upgrade does the same on a server.
// qorvel-newdb --set-password USER PATH
// Gives the administrator account USER of an existing database a new
// password, read or generated the same way.
// qorvel-newdb --server CONNINFO [--sample]
// Creates the tables in an empty database on a PostgreSQL server instead,
// with "admin" as above. CONNINFO is a libpq connection string or a service
// name; the password for the server comes from libpq's own means.
// qorvel-newdb --server CONNINFO --from PATH
// Copies a database file into an empty server database, in one transaction,
// and reports the rows copied per table.
// qorvel-newdb --backup PATH DEST
// A consistent copy of a database file in use (other desktops may go on
// writing), checked before it takes the name DEST.
// qorvel-newdb --server CONNINFO --to DEST
// Copies a server database into a new file: a backup, or the way back.
// qorvel-newdb --server CONNINFO --grant ROLE room|staff, --revoke ROLE
// Gives a role the rights of an exam-room or a staff desktop, or takes them
// (newdb_roles.cpp).

#include "newdb_backup.h"
#include "newdb_roles.h"

#include "cli.h"

#include "base/password.h"
#include "base/settings.h"
#include "data/accounts.h"
#include "data/currentdb.h"
#include "data/query.h"
#include "data/sample.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/sqlutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace qorvel;

namespace {

QString GeneratePassword() {
    // No look-alike characters (0/O, 1/l/I), so the printed password can be typed.
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString out;
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < 12; ++i)
        out += alphabet.at(static_cast<int>(rng->bounded(static_cast<quint32>(alphabet.size()))));
    return out;
}

QString PasswordFromInput() {
    if (isatty(STDIN_FILENO)) return {};
    std::string line;
    if (!std::getline(std::cin, line)) return {};
    QString text = QString::fromStdString(line);
    while (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

int Fail(const QString& message) {
    std::cerr << message.toStdString() << std::endl;
    return 1;
}

// What went wrong, in the database's words when it was the database.
QString Why(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db ? db->description() : QString::fromUtf8(e.what());
}

// The header check the program makes when it opens the file, then SQLite's
// full integrity check.
int Check(const QString& path) {
    // Opening a FIFO would wait for a writer, a device would be read without end.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Fail(QStringLiteral("没有这个数据库文件: ") + path);
    if (!S_ISREG(st.st_mode))
        return Fail(QStringLiteral("不是普通文件(管道、设备或文件夹),不能检查: ") + path);
    const QString header = DatabaseFileProblem(path);
    if (!header.isEmpty())
        return Fail(QStringLiteral("数据库 ") + path + QStringLiteral(": ") + header);
    QStringList found;
    try {
        found = CheckDatabaseIntegrity(path);
    } catch (const DbError& e) {
        return Fail(QStringLiteral("无法检查数据库 ") + path + QStringLiteral(": ") +
                    e.description());
    }
    if (found == QStringList{QStringLiteral("ok")}) {
        std::cout << "数据库完好: " << path.toStdString() << std::endl;
        return 0;
    }
    std::cerr << "数据库已损坏: " << path.toStdString() << std::endl;
    for (const QString& line : found)
        std::cerr << "  " << line.toStdString() << std::endl;
    return 1;
}

// The account must be one row of tblUser: the sign-in refuses a name held
// twice, so a new password for one of them would not let anybody in.
int SetPassword(const QString& user, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!QFileInfo(path).isFile()) return Fail(QStringLiteral("没有这个数据库文件: ") + path);
    QString password = PasswordFromInput();
    const bool generated = password.isEmpty();
    if (generated) password = GeneratePassword();

    const QString connection = QStringLiteral("qorvel-newdb");
    QString problem;
    try {
        QSqlDatabase db = OpenOurDatabase(path, connection);
        QSqlQuery q(db);
        q.prepare(sql::AccountsOfName.text(db));
        q.addBindValue(user);
        if (!q.exec() || !q.next()) throw DbError(q.lastError().text());
        const int holders = q.value(0).toInt();
        q.finish();
        if (holders == 0) {
            problem = QStringLiteral("没有这个用户: ") + user;
        } else if (holders > 1) {
            problem = QStringLiteral("用户名被多个帐号使用,无法确定是哪一个: ") + user;
        } else {
            q.prepare(sql::SetAccountPassword.text(db));
            q.addBindValue(HashPassword(password));
            q.addBindValue(user);
            if (!q.exec()) throw DbError(q.lastError().text());
        }
        q.finish();
        db.close();
    } catch (const std::exception& e) {
        problem = QStringLiteral("无法设置密码 ") + path + QStringLiteral(": ") + Why(e);
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) return Fail(problem);
    if (generated)
        std::cout << "用户 " << user.toStdString() << " 的新密码: " << password.toStdString()
                  << std::endl;
    else
        std::cout << "用户 " << user.toStdString() << " 的密码已按输入设置" << std::endl;
    return 0;
}

const QString kServerConnection = QStringLiteral("qorvel-newdb-server");

QSqlDatabase OpenEmptyServer(const QString& conninfo) {
    QSqlDatabase db = OpenServerConnection(conninfo, kServerConnection);
    if (ServerHasSchema(db)) throw DbError(QStringLiteral("该数据库中已有本系统的表,不会覆盖"));
    return db;
}

int NewServerDatabase(const QString& conninfo, bool sample) {
    QString password = PasswordFromInput();
    const bool generated = password.isEmpty();
    if (generated) password = GeneratePassword();
    QString problem;
    {
        QSqlDatabase db;
        bool made = false;
        try {
            db = OpenEmptyServer(conninfo);
            CreateServerSchema(db);
            made = true;
            Query(db, sql::InsertSuperAdministrator)
                .exec({QStringLiteral("admin"), HashPassword(password)});
            // Attachments of the demo questions go where this desktop keeps
            // them: beside the tool, or installed, the site's folder.
            if (sample) CreateSampleData(db, AttachmentFolderFor({}));
        } catch (const std::exception& e) {
            // A half-made database would pass for one on the next run.
            if (made) DropServerSchema(db);
            problem = Why(e);
        }
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(kServerConnection);
    if (!problem.isEmpty())
        return Fail(QStringLiteral("无法在服务器上创建数据库 ") + ConnInfoForDisplay(conninfo) +
                    QStringLiteral(": ") + ConnInfoForDisplay(problem));
    std::cout << "已在服务器上创建数据库 " << ConnInfoForDisplay(conninfo).toStdString()
              << std::endl;
    if (generated)
        std::cout << "管理员 admin 的初始密码: " << password.toStdString() << std::endl;
    else
        std::cout << "管理员 admin 的密码已按输入设置" << std::endl;
    return 0;
}

// What an upgrade did, and the keys it had to leave out. The database is
// usable either way; a key left out is tried again by the next upgrade.
int Upgraded(const QString& where, const QStringList& done, const QStringList& unmade) {
    if (done.isEmpty()) {
        std::cout << "数据库已是最新: " << where.toStdString() << std::endl;
    } else {
        std::cout << "已更新数据库 " << where.toStdString() << std::endl;
        for (const QString& line : done)
            std::cout << "  " << line.toStdString() << std::endl;
    }
    for (const QString& line : unmade)
        std::cout << "  " << line.toStdString() << std::endl;
    return 0;
}

// A file made by an earlier version gets what a new file has and it lacks:
// the look-ups' indexes and the main list's catalogue make a large bank fast.
int Upgrade(const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!QFileInfo(path).isFile()) return Fail(QStringLiteral("没有这个数据库文件: ") + path);
    const QString connection = QStringLiteral("qorvel-newdb");
    QString problem;
    QStringList done, unmade;
    try {
        QSqlDatabase db = OpenOurDatabase(path, connection);
        done = UpgradeSchema(db, &unmade);
        db.close();
    } catch (const std::exception& e) {
        problem = QStringLiteral("无法更新数据库 ") + path + QStringLiteral(": ") + Why(e) +
                  QStringLiteral("\n数据库未作任何改动");
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) return Fail(problem);
    return Upgraded(path, done, unmade);
}

int UpgradeServer(const QString& conninfo) {
    QString problem;
    QStringList done, unmade;
    {
        try {
            QSqlDatabase db = OpenServerConnection(conninfo, kServerConnection);
            done = UpgradeSchema(db, &unmade);
            db.close();
        } catch (const std::exception& e) {
            problem = QStringLiteral("无法更新服务器上的数据库 ") + ConnInfoForDisplay(conninfo) +
                      QStringLiteral(": ") + Why(e) + QStringLiteral("\n数据库未作任何改动");
        }
    }
    QSqlDatabase::removeDatabase(kServerConnection);
    if (!problem.isEmpty()) return Fail(problem);
    return Upgraded(ConnInfoForDisplay(conninfo), done, unmade);
}

int CopyToServer(const QString& conninfo, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!QFileInfo(path).isFile()) return Fail(QStringLiteral("没有这个数据库文件: ") + path);
    const QString fileConnection = QStringLiteral("qorvel-newdb");
    QString problem;
    QList<CopiedTable> copied;
    QStringList notes;
    {
        try {
            QSqlDatabase source = OpenSqliteConnection(path, fileConnection);
            QSqlQuery ours(source);
            ours.prepare(sql::TableCount.text(source));
            ours.addBindValue(QStringLiteral("试卷"));
            if (!ours.exec() || !ours.next() || ours.value(0).toInt() == 0)
                throw DbError(QStringLiteral("该文件不是本系统的数据库"));
            ours.finish();
            QSqlDatabase target = OpenEmptyServer(conninfo);
            copied = CopyFileToServer(source, target, &notes);
            target.close();
            source.close();
        } catch (const std::exception& e) {
            problem = Why(e);
        }
    }
    QSqlDatabase::removeDatabase(kServerConnection);
    QSqlDatabase::removeDatabase(fileConnection);
    if (!problem.isEmpty())
        return Fail(QStringLiteral("无法复制 ") + path + QStringLiteral(" 到服务器: ") +
                    ConnInfoForDisplay(problem) + QStringLiteral("\n服务器上没有写入任何内容"));
    std::cout << "已复制 " << path.toStdString() << " 到服务器 "
              << ConnInfoForDisplay(conninfo).toStdString() << std::endl;
    for (const CopiedTable& t : std::as_const(copied))
        std::cout << "  " << t.table.toStdString() << ": " << t.rows << " 行" << std::endl;
    for (const QString& line : std::as_const(notes))
        std::cout << "  " << line.toStdString() << std::endl;
    return 0;
}

const char* kTool = "qorvel-newdb";

const QString& UsageText() {
    static const QString text = QStringLiteral(
        "用法:\n"
        "  qorvel-newdb PATH [--sample]\n"
        "  qorvel-newdb --set-password USER PATH\n"
        "  qorvel-newdb --check PATH\n"
        "  qorvel-newdb --upgrade PATH\n"
        "  qorvel-newdb --backup PATH DEST\n"
        "  qorvel-newdb --server CONNINFO [--sample]\n"
        "  qorvel-newdb --server CONNINFO --from PATH\n"
        "  qorvel-newdb --server CONNINFO --to DEST\n"
        "  qorvel-newdb --server CONNINFO --upgrade\n"
        "  qorvel-newdb --server CONNINFO --grant ROLE room|staff\n"
        "  qorvel-newdb --server CONNINFO --revoke ROLE\n"
        "  qorvel-newdb --help | --version\n"
        "\n"
        "新建数据库时,管理员 admin 的密码从标准输入读取第一行;没有输入时生成一个并显示。");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    cli::Arguments args(QCoreApplication::arguments().mid(1));
    if (const auto done = cli::Standard(args, kTool, UsageText())) return *done;
    const auto server = args.value(QStringLiteral("--server"));
    // With --server, --upgrade names no file: the server is what it upgrades.
    const bool upgradeServer = server && args.flag(QStringLiteral("--upgrade"));
    const auto check = args.value(QStringLiteral("--check"));
    const auto upgrade = args.value(QStringLiteral("--upgrade"));
    const auto setPassword = args.value(QStringLiteral("--set-password"));
    const auto backup = args.value(QStringLiteral("--backup"));
    const auto from = args.value(QStringLiteral("--from"));
    const auto to = args.value(QStringLiteral("--to"));
    const auto grant = args.value(QStringLiteral("--grant"));
    const auto revoke = args.value(QStringLiteral("--revoke"));
    const bool sample = args.flag(QStringLiteral("--sample"));
    if (!args.error().isEmpty()) return cli::UsageError(kTool, args.error());
    const QStringList words = args.words();
    const int commands = int(check.has_value()) + int(upgrade.has_value()) +
                         int(setPassword.has_value()) + int(backup.has_value()) +
                         int(server.has_value());
    if (commands > 1) return cli::UsageError(kTool, QStringLiteral("一次只能做一件事"));
    const bool plain = !sample && !from && !to && !grant && !revoke;
    if (check && words.isEmpty() && plain) return Check(*check);
    if (upgrade && words.isEmpty() && plain) return Upgrade(*upgrade);
    if (setPassword && words.size() == 1 && plain) return SetPassword(*setPassword, words.first());
    if (backup && words.size() == 1 && plain) return BackupCommand(*backup, words.first());
    const bool rolesOnly = server && !upgradeServer && !sample && !from && !to;
    // --grant ROLE KIND: the kind is the one word left.
    if (rolesOnly && grant && !revoke && words.size() == 1)
        return GrantCommand(*server, *grant, words.first());
    if (rolesOnly && revoke && !grant && words.isEmpty()) return RevokeCommand(*server, *revoke);
    if (server && words.isEmpty() && !(from && to) && !grant && !revoke) {
        if (upgradeServer) {
            if (!sample && !from && !to) return UpgradeServer(*server);
        } else if (to) {
            if (!sample) return ServerToFileCommand(*server, *to);
        } else if (!from) {
            return NewServerDatabase(*server, sample);
        } else if (!sample) {
            return CopyToServer(*server, *from);
        }
    }
    if (commands > 0 || from || to || grant || revoke || words.size() != 1)
        return cli::UsageError(kTool, words.size() > 1 ? QStringLiteral("多余的参数: ") +
                                                             words.mid(1).join(QLatin1Char(' '))
                                                       : QStringLiteral("参数不对"));

    const QString path = QFileInfo(words.first()).absoluteFilePath();
    if (QFileInfo::exists(path)) return Fail(QStringLiteral("文件已存在,不会覆盖: ") + path);
    // A mistyped folder is reported, not made: the database would land where
    // nobody looks for it.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return Fail(QStringLiteral("文件夹不存在: ") + QFileInfo(path).absolutePath());
    QString password = PasswordFromInput();
    const bool generated = password.isEmpty();
    if (generated) password = GeneratePassword();

    const QString connection = QStringLiteral("qorvel-newdb");
    try {
        {
            QSqlDatabase db = OpenSqliteConnection(path, connection);
            CreateSchema(db);
            QSqlQuery q(db);
            q.prepare(sql::InsertSuperAdministrator.text(db));
            q.addBindValue(QStringLiteral("admin"));
            q.addBindValue(HashPassword(password));
            if (!q.exec()) throw DbError(q.lastError().text());
            q.finish();
            if (sample)
                CreateSampleData(db, IsInstalled() ? AttachmentFolderFor(path)
                                                   : QFileInfo(path).absoluteDir().filePath(
                                                         QStringLiteral("doc")));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    } catch (const std::exception& e) {
        // A half-made file would pass for a database on the next run.
        QSqlDatabase::removeDatabase(connection);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        return Fail(QStringLiteral("无法创建数据库 ") + path + QStringLiteral(": ") + Why(e));
    }

    std::cout << "已创建数据库 " << path.toStdString() << std::endl;
    if (generated)
        std::cout << "管理员 admin 的初始密码: " << password.toStdString() << std::endl;
    else
        std::cout << "管理员 admin 的密码已按输入设置" << std::endl;
    return 0;
}
