// An installed program (its folder not writable, or the package's folder)
// reads the site's settings from the site file, keeps a user's own values in
// the user's configuration folder, looks for no database beside itself and
// finds the attachments beside the database. Run from a folder it may write,
// everything stays beside the program.

#include "app/attachments.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "support/testenv.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qorvel;
using qorvel::test::TestEnv;
using qorvel::test::Unprivileged;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QString MakeDatabase(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("make"));
        CreateSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return path;
}

} // namespace

class TestInstalled : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_site;
    QString m_user;

    // An installed program whose site and user files live in the test's folder.
    void install() {
        SetInstalledForTesting(1);
        SetSiteSettingsFileForTesting(m_site);
        SetUserSettingsFileForTesting(m_user);
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_site = m_dir.filePath(QStringLiteral("etc/qorvel/UserDefault.ini"));
        m_user = m_dir.filePath(QStringLiteral("home/.config/qorvel/UserDefault.ini"));
        QFile::remove(m_site);
        QFile::remove(m_user);
    }
    void cleanup() {
        SetInstalledForTesting(-1);
        SetSiteSettingsFileForTesting({});
        SetUserSettingsFileForTesting({});
    }

    void knowsWhenInstalled_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("installed");
        QTest::newRow("a folder the user may write") << "build" << 0777 << false;
        QTest::newRow("a folder the user may not write") << "copy" << 0555 << true;
        // A locked folder an administrator gave a settings file all may write.
        QTest::newRow("a locked folder with its settings file") << "share" << 0555 << false;
        // Root may write it, and still runs the installed program there.
        QTest::newRow("the package's folder") << "/usr/bin" << 0 << true;
    }
    void knowsWhenInstalled() {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, installed);
        if (!QDir::isAbsolutePath(folder)) {
            folder = m_dir.filePath(folder);
            QVERIFY(QDir().mkpath(folder));
            if (QTest::currentDataTag() == QByteArray("a locked folder with its settings file")) {
                Write(folder + QStringLiteral("/UserDefault.ini"), "[UserDefault]\n");
                QVERIFY(QFile::setPermissions(folder + QStringLiteral("/UserDefault.ini"),
                                              QFileDevice::Permissions(0x6666)));
            }
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(mode)) == 0);
            QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        }
        bool seen = false;
        {
            const Unprivileged nobody;
            QVERIFY(nobody.ok());
            seen = ProgramFolderIsInstalled(folder);
        }
        QCOMPARE(seen, installed);
        TestEnv env(false);
        QVERIFY(!IsInstalled()); // the tests' own folder
    }

    void siteValuesWinOverTheUsers() {
        TestEnv env(false);
        install();
        Write(m_site, "[UserDefault]\nExamSeconds=90\nDataBaseFilePath=/srv/share/Data.mdb\n");
        Write(m_user, "[UserDefault]\nExamSeconds=30\nUserName=李老师\n");
        QCOMPARE(ReadSetting(QStringLiteral("ExamSeconds"), QStringLiteral("60")),
                 QStringLiteral("90"));
        QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")),
                 QStringLiteral("/srv/share/Data.mdb"));
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
                 QStringLiteral("李老师"));
        QCOMPARE(ReadSetting(QStringLiteral("FileServer")), QString());
        // A user's file does not change what the site set.
        QVERIFY(WriteSetting(QStringLiteral("ExamSeconds"), QStringLiteral("3000")));
        QCOMPARE(ReadSetting(QStringLiteral("ExamSeconds")), QStringLiteral("90"));
        QCOMPARE(
            ReadAll(m_site),
            QByteArray("[UserDefault]\nExamSeconds=90\nDataBaseFilePath=/srv/share/Data.mdb\n"));
        QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    }

    void usersValuesGoToTheirOwnFile() {
        TestEnv env(false);
        install();
        // Neither the site file nor the user's folder is there yet.
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
                 QStringLiteral("admin"));
        QCOMPARE(ReadAll(m_user), QByteArray("[UserDefault]\nUserName=admin\n"));
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("王老师")));
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
                 QStringLiteral("王老师"));
        QCOMPARE(ReadAll(m_user), QByteArray("[UserDefault]\nUserName=王老师\n"));
        QVERIFY(!QFile::exists(m_site));
        QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    }

    void runFromItsFolderAsBefore() {
        TestEnv env(false);
        SetSiteSettingsFileForTesting(m_site);
        SetUserSettingsFileForTesting(m_user);
        Write(m_site, "[UserDefault]\nExamSeconds=90\n");
        QCOMPARE(ReadSetting(QStringLiteral("ExamSeconds"), QStringLiteral("60")),
                 QStringLiteral("60"));
        QCOMPARE(ReadAll(env.folder() + QStringLiteral("UserDefault.ini")),
                 QByteArray("[UserDefault]\nExamSeconds=60\n"));
        QVERIFY(!QFile::exists(m_user));
    }

    void installedUsesTheSitesDatabase() {
        TestEnv env; // Data.mdb beside the program: an installed one ignores it
        install();
        const QString shared = MakeDatabase(m_dir.filePath(QStringLiteral("share/Data.mdb")));
        Write(m_site, "[UserDefault]\nDataBaseFilePath=" + shared.toUtf8() + "\n");
        QCOMPARE(CurrentDb().path(), shared);
        QVERIFY(env.desk.messages.isEmpty());
        QVERIFY(env.desk.inputBoxes.isEmpty());
        clsCurrentDb::reset();
        // Without a path from the site or the user, it asks; the answer is
        // the user's to keep.
        QFile::remove(m_site);
        env.desk.queueInput(shared);
        QCOMPARE(LocateDatabase(), shared);
        QCOMPARE(env.desk.inputBoxes.size(), 1);
        QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath"), {}, m_user), shared);
        QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    }

    void attachmentFolder_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("database"); // empty: a server
        QTest::addColumn<QString>("made");     // a folder there before
        QTest::addColumn<QString>("expected"); // "@app/", "@db/" start it
        QTest::newRow("beside the program") << false << ""
                                            << "@db/Data.mdb"
                                            << ""
                                            << "@app/doc/";
        QTest::newRow("beside the program, Doc") << false << ""
                                                 << "@db/Data.mdb"
                                                 << "@app/Doc"
                                                 << "@app/Doc/";
        QTest::newRow("named") << false << "/srv/attach"
                               << "@db/Data.mdb"
                               << ""
                               << "/srv/attach/";
        QTest::newRow("installed, beside the database") << true << ""
                                                        << "@db/Data.mdb"
                                                        << ""
                                                        << "@db/doc/";
        QTest::newRow("installed, Doc beside the database") << true << ""
                                                            << "@db/Data.mdb"
                                                            << "@db/Doc"
                                                            << "@db/Doc/";
        QTest::newRow("installed, named relative") << true << "附件"
                                                   << "@db/Data.mdb"
                                                   << ""
                                                   << "@db/附件/";
        QTest::newRow("installed, named") << true << "/srv/attach/"
                                          << "@db/Data.mdb"
                                          << ""
                                          << "/srv/attach/";
        QTest::newRow("installed, server")
            << true << ""
            << ""
            << "" << QString::fromLatin1(kServerAttachmentFolder) + "/";
        QTest::newRow("installed, server, named") << true << "/srv/attach"
                                                  << ""
                                                  << ""
                                                  << "/srv/attach/";
    }
    void attachmentFolder() {
        QFETCH(bool, installed);
        QFETCH(QString, setting);
        QFETCH(QString, database);
        QFETCH(QString, made);
        QFETCH(QString, expected);
        TestEnv env(false);
        if (installed) install();
        const QString db = m_dir.filePath(QStringLiteral("share")) + QLatin1Char('/');
        const auto place = [&](QString s) {
            return s.replace(QStringLiteral("@app/"), env.folder())
                .replace(QStringLiteral("@db/"), db);
        };
        if (!made.isEmpty()) QVERIFY(QDir().mkpath(place(made)));
        const auto removeMade = qScopeGuard([&] {
            if (!made.isEmpty()) QDir(place(made)).removeRecursively();
        });
        if (!setting.isEmpty()) {
            if (installed)
                Write(m_site, "[UserDefault]\nAttachmentFolder=" + setting.toUtf8() + "\n");
            else
                QVERIFY(WriteSetting(QString::fromLatin1(kAttachmentFolderKey), setting));
        }
        QCOMPARE(AttachmentFolderFor(place(database)), place(expected));
    }

    // The folder of the database the program opened.
    void attachmentsOfTheOpenDatabase() {
        TestEnv env(false);
        install();
        const QString shared = MakeDatabase(m_dir.filePath(QStringLiteral("lab/Data.mdb")));
        Write(m_dir.filePath(QStringLiteral("lab/doc/图1.doc")), "x");
        Write(m_site, "[UserDefault]\nDataBaseFilePath=" + shared.toUtf8() + "\n");
        QVERIFY(CurrentDb().isOpen());
        QCOMPARE(AttachmentFolder(), m_dir.filePath(QStringLiteral("lab/doc/")));
        QCOMPARE(AttachmentPath(QStringLiteral("图1.doc")),
                 QFileInfo(m_dir.filePath(QStringLiteral("lab/doc/图1.doc"))).canonicalFilePath());
    }
};

QTEST_MAIN(TestInstalled)
#include "tst_app_installed.moc"
