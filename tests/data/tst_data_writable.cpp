// A database the program may read but not write is reported when the
// program starts, with its path and the reason, before anyone signs in: a
// student must never sit an exam whose answers cannot be stored.

#include "app/forms.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/roles.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/writable.h"
#include "main/register.h"
#include "signin/register.h"
#include "support/testenv.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <QWidget>

#include <sys/stat.h>

using namespace qorvel;
using qorvel::test::TestEnv;
using qorvel::test::Unprivileged;

namespace {

// True only if the mode was really set. Unlike the mode given when a file is created, chmod's bits
// are not cut down by the umask, so a folder asked to be 0777 is 0777.
bool Chmod(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Only top-level widgets that are showing count; a window that was built but is still hidden does
// not.
bool AnyWindowVisible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return true;
    return false;
}

} // namespace

// A test sets up a database with some right taken away or granted, starts the program or opens
// CurrentDb(), and reads from env.desk what the user would have been told. Tests about a file skip
// themselves when the environment runs on a server, and those about a server skip themselves
// otherwise.
class TestDataWritable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        RegisterSigninWindows();
        RegisterMainWindows();
    }
    // Runs after each test and each data row, also when a failed QVERIFY has left the test early,
    // so the 0 set by the file tests does not carry over to the next one.
    void cleanup() { SetInstalledForTesting(-1); }

    // Each row takes away one right and leaves the other. In the second the file itself may be
    // written, but SQLite puts its journal beside the database, so a folder that takes no new file
    // stops writes as well.
    void unwritableFileIsReportedAtStart_data() {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only file") << 0444 << 0777 << QStringLiteral("文件是只读的");
        QTest::newRow("read-only folder")
            << 0666 << 0555 << QStringLiteral("不允许当前用户新建文件");
    }
    void unwritableFileIsReportedAtStart() {
        if (TestEnv::serverMode()) QSKIP("a database file");
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, reason);
        TestEnv env;
        SetInstalledForTesting(0);
        const QString folder = QFileInfo(env.dbPath()).absolutePath();
        // Declared after env, so it runs before env is torn down, also on an early return.
        // Deleting a file needs write permission on its folder, not on the file, so only the
        // folder gets its rights back.
        const auto restore = qScopeGuard([&] { Chmod(folder, 0700); });
        QVERIFY(Chmod(env.dbPath(), static_cast<mode_t>(fileMode)));
        QVERIFY(Chmod(folder, static_cast<mode_t>(folderMode)));
        bool windowBeforeMessage = false;
        // Looks at the windows at the moment the message is up; after StartUp() has returned, one
        // that had shown too early might be gone again. Each message overwrites the flag, which is
        // enough because exactly one is expected.
        env.desk.whileShown = [&](const auto&) { windowBeforeMessage = AnyWindowVisible(); };
        {
            // Root is not held back by permission bits, so under root neither mode would refuse
            // anything. The block limits the lowered rights to the start itself.
            const Unprivileged nobody;
            QVERIFY(nobody.ok());
            StartUp();
        }
        QCOMPARE(env.desk.messages.size(), 1);
        const QString shown = env.desk.lastPrompt();
        QVERIFY2(shown.contains(env.dbPath()), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("无法保存")), qPrintable(shown));
        QVERIFY(!windowBeforeMessage);
        QVERIFY(env.desk.ended);
        QVERIFY(!CurrentDb().isOpen());
        // The path is right, only its rights are wrong: nothing is forgotten.
        QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    }

    // A share or disk mounted read-only refuses root too.
    void readOnlyFileSystemIsReportedAtStart() {
        if (TestEnv::serverMode()) QSKIP("a database file");
        TestEnv env(false);
        SetInstalledForTesting(0);
        const QString mount = env.folder() + QStringLiteral("share");
        QVERIFY(QDir().mkpath(mount));
        // Any result but 0 skips the test, including the negative ones QProcess gives when mount
        // cannot be started or crashes.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=4m"), QStringLiteral("tmpfs"), mount}) != 0)
            QSKIP("cannot mount a tmpfs here (needs root)");
        // Set up only once the mount has succeeded. With -l the mount is detached even while a
        // file on it is still open, and this happens before env goes, since a folder cannot be
        // removed while something is mounted in it.
        const auto unmount = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
        });
        const QString path = mount + QStringLiteral("/Data.mdb");
        {
            // The database has to be made while the mount is still writable, and closed before the
            // remount, which the kernel refuses while a file there is open for writing. The block
            // also ends the handle before removeDatabase(), which warns about a connection still
            // in use.
            QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("make"));
            CreateSchema(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-o"), QStringLiteral("remount,ro"), mount}),
                 0);
        SetAppFolderForTesting(mount);
        StartUp();
        QCOMPARE(env.desk.messages.size(), 1);
        QVERIFY2(env.desk.lastPrompt().contains(path), qPrintable(env.desk.lastPrompt()));
        QVERIFY2(env.desk.lastPrompt().contains(QStringLiteral("只读")),
                 qPrintable(env.desk.lastPrompt()));
        QVERIFY(env.desk.ended);
        SetAppFolderForTesting(env.folder());
    }

    void writableDatabaseOpensSilently() {
        TestEnv env;
        SetInstalledForTesting(0);
        // Run as nobody, the file and folder must be nobody's to write.
        if (!TestEnv::serverMode()) {
            QVERIFY(Chmod(env.dbPath(), 0666));
            QVERIFY(Chmod(QFileInfo(env.dbPath()).absolutePath(), 0777));
        }
        if (TestEnv::serverMode()) {
            QVERIFY(CurrentDb().isOpen());
        } else {
            const Unprivileged nobody;
            QVERIFY(nobody.ok());
            // The check stands inside the block so that CurrentDb() is asked for while the rights
            // are still lowered.
            QVERIFY(CurrentDb().isOpen());
        }
        QVERIFY(env.desk.messages.isEmpty());
        QVERIFY(!env.desk.ended);
        if (!TestEnv::serverMode()) {
            QCOMPARE(DatabaseFileWriteProblem(env.dbPath()), QString());
            // The check leaves nothing behind in the folder.
            QCOMPARE(QDir(env.folder()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("Data.mdb")});
        }
    }

    // On a server: a read-only server, and a role that may read but not
    // store answers.
    void unwritableServerIsReportedAtStart_data() {
        // The words in "how" steer the setup: an ending of "read-only" changes the connection
        // string, a start of "room" picks the exam-room grants, and anything but plain "read-only"
        // creates a role. So "room read-only" gets both the role and the changed string.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only") << "read-only" << QStringLiteral("服务器只允许读取");
        QTest::newRow("no right") << "reader" << QStringLiteral("没有写入表 试卷Log 的权限");
        // An exam-room role opens no table: it stores through the room's
        // functions, so those are what it must be able to run.
        QTest::newRow("room, read-only") << "room read-only" << QStringLiteral("服务器只允许读取");
        QTest::newRow("room, cannot store")
            << "room without storing"
            << QStringLiteral("没有执行考生登录、考试计时或保存答案的函数");
    }
    void unwritableServerIsReportedAtStart() {
        if (!TestEnv::serverMode()) QSKIP("a database on a server");
        QFETCH(QString, how);
        QFETCH(QString, reason);
        TestEnv env;
        QString conninfo = env.server();
        // Roles belong to the whole PostgreSQL server, not to one database, so the process id
        // keeps two runs at the same time apart.
        const QString role =
            QStringLiteral("qorvel_reader_%1").arg(QCoreApplication::applicationPid());
        bool made = false;
        // Goes back to the environment's own server string first, whatever the row did. The flag
        // stays false where no role was created, so nothing is dropped then. Exceptions are caught
        // because one leaving a scope guard would end the program.
        const auto dropRole = qScopeGuard([&] {
            SetDatabaseServerForTesting(env.server());
            if (!made) return;
            try {
                // PostgreSQL refuses to drop a role that still holds privileges, so its grants go
                // first.
                env.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
                env.exec(QStringLiteral("DROP ROLE %1").arg(role));
            } catch (const std::exception& e) {
                qWarning("%s", e.what());
            }
        });
        if (how.endsWith(QLatin1String("read-only"))) {
            // The setting must go inside the quoted value that ends the string: a tail of "-c
            // a=b'" becomes "-c a=b -c default_transaction_read_only=on'". Without the closing
            // quote at the end, chop(1) would cut something else.
            QVERIFY(conninfo.endsWith(QLatin1Char('\'')));
            conninfo.chop(1);
            conninfo += QStringLiteral(" -c default_transaction_read_only=on'");
        }
        if (how != QLatin1String("read-only")) {
            env.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
            made = true;
            if (how.startsWith(QLatin1String("room"))) {
                GrantRole(env.direct(), role, RoleKind::ExamRoom);
                // Has to follow GrantRole(), which could otherwise grant the function again. The
                // argument types are part of the name, since PostgreSQL tells functions apart by
                // them.
                if (how == QLatin1String("room without storing"))
                    env.exec(QStringLiteral(
                                 "REVOKE EXECUTE ON FUNCTION "
                                 "qorvel_room_store_answer(text, text, text, bigint, text) FROM %1")
                                 .arg(role));
            } else {
                // USAGE lets the role reach names in the schema and SELECT lets it read the tables
                // there now; with no right to insert, it can open the database but not store an
                // answer.
                const QString schema =
                    env.scalar(QStringLiteral("SELECT current_schema()")).toString();
                env.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, role));
                env.exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2")
                             .arg(schema, role));
            }
            // Added after the read-only change, which needs the string to end in its quote.
            conninfo += QStringLiteral(" user=") + role;
        }
        SetDatabaseServerForTesting(conninfo);
        StartUp();
        // Holds only if there was exactly one prompt, and on failure shows the texts, where
        // comparing a count would show just numbers.
        QCOMPARE(env.desk.prompts(), QStringList{env.desk.lastPrompt()});
        QVERIFY2(env.desk.lastPrompt().contains(reason), qPrintable(env.desk.lastPrompt()));
        QVERIFY(env.desk.ended);
        QVERIFY(!CurrentDb().isOpen());
        clsCurrentDb::reset();
    }

    // An exam-room role that may run the room's functions starts as any
    // desktop does, though it may not write 试卷Log itself.
    void roomRoleOpensSilently() {
        if (!TestEnv::serverMode()) QSKIP("a database on a server");
        TestEnv env;
        const QString role =
            QStringLiteral("qorvel_room_%1").arg(QCoreApplication::applicationPid());
        env.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        // Needs no flag, as the role exists by now. The connection made as the role is let go
        // before the server string is switched back and the role dropped.
        const auto dropRole = qScopeGuard([&] {
            clsCurrentDb::reset();
            SetDatabaseServerForTesting(env.server());
            try {
                env.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
                env.exec(QStringLiteral("DROP ROLE %1").arg(role));
            } catch (const std::exception& e) {
                qWarning("%s", e.what());
            }
        });
        GrantRole(env.direct(), role, RoleKind::ExamRoom);
        SetDatabaseServerForTesting(env.server() + QStringLiteral(" user=") + role);
        StartUp();
        QVERIFY2(env.desk.messages.isEmpty(), qPrintable(env.desk.lastPrompt()));
        QVERIFY(!env.desk.ended);
        QVERIFY(CurrentDb().isOpen());
        // Shows that the room role was really in use; a start under the environment's own user
        // would be silent too.
        QVERIFY(CurrentDb().examsOnly());
        // A start that succeeds can leave its windows up; they are closed while the database is
        // still there, before the guard resets it.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
    }

    void passwordsAreNotShown_data() {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pair") << "host=db user=q password=geheim dbname=x"
                              << "host=db user=q password=*** dbname=x";
        // The backslash keeps the inner quote from ending the value, so the password is the whole
        // of a b' c. Stopping at the first space or at that quote would leave part of it readable.
        // The spaces around the equals sign stay.
        QTest::newRow("quoted") << "password = 'a b\\' c' host=db"
                                << "password = *** host=db";
        QTest::newRow("letter case") << "PassWord=geheim"
                                     << "PassWord=***";
        QTest::newRow("uri") << "postgresql://q:geheim@db/x"
                             << "postgresql://q:***@db/x";
        QTest::newRow("uri query") << "postgresql://db/x?user=q&password=geheim&sslmode=require"
                                   << "postgresql://db/x?user=q&password=***&sslmode=require";
        QTest::newRow("none") << "service=qorvel"
                              << "service=qorvel";
    }
    void passwordsAreNotShown() {
        QFETCH(QString, conninfo);
        QFETCH(QString, shown);
        QCOMPARE(ConnInfoForDisplay(conninfo), shown);
    }
};

// With Qt Widgets in use this makes a QApplication, which the windows and topLevelWidgets() need.
QTEST_MAIN(TestDataWritable)
#include "tst_data_writable.moc"
