// qorvel-newdb PATH [--sample]
// Creates a new database file with every table and saved query and the super
// administrator "admin". Its password is read from standard input (first line)
// or, when none is given, generated and printed once; only its hash is kept.
// --sample adds demo data and writes its attachments into doc/ beside PATH.
// qorvel-newdb --check PATH runs SQLite's integrity check on an existing
// database (read-only) and says what it found; exit status 0 when sound.

#include "base/password.h"
#include "data/currentdb.h"
#include "data/sample.h"
#include "data/schema.h"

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

// The header check the program makes when it opens the file, then SQLite's
// full integrity check.
int Check(const QString& path) {
    const QString header = DatabaseFileProblem(path);
    if (!header.isEmpty()) return Fail(QStringLiteral("数据库 ") + path + QStringLiteral(": ") + header);
    QStringList found;
    try {
        found = CheckDatabaseIntegrity(path);
    } catch (const DbError& e) {
        return Fail(QStringLiteral("无法检查数据库 ") + path + QStringLiteral(": ") + e.description());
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args.first() == QStringLiteral("--check")) return Check(args.at(1));
    const bool sample = args.removeAll(QStringLiteral("--sample")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1String("-")))
        return Fail(QStringLiteral("用法: qorvel-newdb PATH [--sample]"));

    const QString path = QFileInfo(args.first()).absoluteFilePath();
    if (QFileInfo::exists(path)) return Fail(QStringLiteral("文件已存在,不会覆盖: ") + path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Fail(QStringLiteral("无法创建目录: ") + QFileInfo(path).absolutePath());

    QString password = PasswordFromInput();
    const bool generated = password.isEmpty();
    if (generated) password = GeneratePassword();

    const QString connection = QStringLiteral("qorvel-newdb");
    try {
        {
            QSqlDatabase db = OpenSqliteConnection(path, connection);
            CreateSchema(db);
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO tblUser (userID, UserName, Password, UserLevel) VALUES (1, ?, ?, 1)"));
            q.addBindValue(QStringLiteral("admin"));
            q.addBindValue(HashPassword(password));
            if (!q.exec()) throw DbError(q.lastError().text());
            q.finish();
            if (sample)
                CreateSampleData(db, QFileInfo(path).absoluteDir().filePath(QStringLiteral("doc")));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    } catch (const std::exception& e) {
        // A half-made file would pass for a database on the next run.
        QSqlDatabase::removeDatabase(connection);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        const auto* db = dynamic_cast<const DbError*>(&e);
        return Fail(QStringLiteral("无法创建数据库 ") + path + QStringLiteral(": ") +
                    (db ? db->description() : QString::fromUtf8(e.what())));
    }

    std::cout << "已创建数据库 " << path.toStdString() << std::endl;
    if (generated)
        std::cout << "管理员 admin 的初始密码: " << password.toStdString() << std::endl;
    else
        std::cout << "管理员 admin 的密码已按输入设置" << std::endl;
    return 0;
}
