/*
 * Checks reading and writing of the settings file UserDefault.ini in the application folder,
 * mostly by comparing its exact bytes. Tests build a TestEnv first, write or hand-craft a file in
 * its folder, then go through ReadSetting and WriteSetting. Together they fix the rules for
 * defaults, hand-edited lines, line ends, encodings and failed writes. Two tests need a locked
 * folder or a small mounted disk and skip themselves where the system does not allow that.
 */
#include "base/settings.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QtTest>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {
// Opens without text mode, so "\r\n" reaches the comparison unchanged. A file that cannot be
// opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appFolderEndsWithOneSlash();
    void defaultIsWrittenBack();
    void noDefaultWritesNothing();
    void givenFileIgnoresDefault();
    void valuesReadBackExactly_data();
    void valuesReadBackExactly();
    void personEditedFile();
    void writeKeepsEveryOtherLine();
    void writeAddsSectionWhenMissing();
    void writableFileInLockedFolder();
    void fullDiskKeepsTheOldFile();
    void gbkFileReadAndWrittenAsUtf8();
    void defaultNetworkPath();
};

void TestSettings::appFolderEndsWithOneSlash() {
    TestEnv env(false);
    QVERIFY(AppFolder().endsWith(QLatin1Char('/')));
    QVERIFY(!AppFolder().endsWith(QLatin1String("//")));
    // The root is already just a slash, so it must neither gain a second one nor lose its own.
    SetAppFolderForTesting(QStringLiteral("/"));
    QCOMPARE(AppFolder(), QStringLiteral("/"));
    SetAppFolderForTesting(QStringLiteral("/srv/qorvel"));
    QCOMPARE(AppFolder(), QStringLiteral("/srv/qorvel/"));
}

// Reading a key that has no value stores the given default, creating the file and its section when
// needed.
void TestSettings::defaultIsWrittenBack() {
    TestEnv env(false);
    const QString ini = env.folder() + QStringLiteral("UserDefault.ini");
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
             QStringLiteral("admin"));
    QCOMPARE(readAll(ini), QByteArray("[UserDefault]\nUserName=admin\n"));
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("李老师"));
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
             QStringLiteral("李老师"));
    // An empty value counts as no value.
    WriteSetting(QStringLiteral("UserName"), QString());
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
             QStringLiteral("admin"));
    // The default takes the place of the empty value on the same line, so the bytes equal those
    // after the first read.
    QCOMPARE(readAll(ini), QByteArray("[UserDefault]\nUserName=admin\n"));
}

void TestSettings::noDefaultWritesNothing() {
    TestEnv env(false);
    QCOMPARE(ReadSetting(QStringLiteral("Missing")), QString());
    QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
}

// Naming a file switches the write-back off: the result is empty, not "admin", and neither the
// named file nor the usual one appears. An explicit write does create the named file.
void TestSettings::givenFileIgnoresDefault() {
    TestEnv env(false);
    const QString other = env.folder() + QStringLiteral("other.ini");
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin"), other), QString());
    QVERIFY(!QFile::exists(other));
    QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("x"), other);
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QString(), other), QStringLiteral("x"));
}

// Each row holds something that the key=value line format could damage.
void TestSettings::valuesReadBackExactly_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("300 characters, read whole") << QString(300, QLatin1Char('p'));
    QTest::newRow("long Chinese path")
        << QStringLiteral("/home/老师/") + QString(60, QChar(0x6570)) + QStringLiteral("/Data.mdb");
    QTest::newRow("path with blanks and commas")
        << QStringLiteral("/mnt/学校 服务器/考试,2026/Data.mdb");
    QTest::newRow("backslashes") << QStringLiteral(R"(\\server\ShareFile\Data.mdb)");
    QTest::newRow("Chinese name") << QStringLiteral("张三");
    // Only the first equals sign on a line parts the key from the value.
    QTest::newRow("equals sign") << QStringLiteral("a=b=c");
    // Blanks and quotes around a hand-written value are dropped on reading, as personEditedFile
    // shows, so the writer has to mark these two values in a way that brings them back whole.
    QTest::newRow("outer blanks") << QStringLiteral("  padded  ");
    QTest::newRow("outer quotes") << QStringLiteral("\"quoted\"");
    QTest::newRow("semicolon") << QStringLiteral("; not a comment");
    QTest::newRow("empty") << QString();
}

void TestSettings::valuesReadBackExactly() {
    QFETCH(QString, value);
    TestEnv env(false);
    WriteSetting(QStringLiteral("DataBaseFilePath"), value);
    // A second key written after the value shows that the value neither spilled into the next line
    // nor hid it.
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("after"));
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), value);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("after"));
}

// Section and key names match without regard to case or surrounding blanks, and a key of the same
// name in another section is passed over. Outer blanks and quotes go, while commas and inner
// blanks stay.
void TestSettings::personEditedFile() {
    TestEnv env(false);
    env.writeFile(QStringLiteral("UserDefault.ini"),
                  "; edited by hand\r\n"
                  "[Other]\r\n"
                  "UserName=wrong section\r\n"
                  "\r\n"
                  "[ userdefault ]\r\n"
                  "  username =  \"王五\"  \r\n"
                  "DataBaseFilePath = /srv/考试 数据/a,b/Data.mdb\r\n"
                  "SqlUser=\r\n");
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("王五"));
    QCOMPARE(ReadSetting(QStringLiteral("DATABASEFILEPATH")),
             QStringLiteral("/srv/考试 数据/a,b/Data.mdb"));
    QCOMPARE(ReadSetting(QStringLiteral("SqlUser")), QString());
}

// A changed line is written afresh with the caller's spelling, so "UserName = old" becomes
// "username=新". A new key goes below the last key of its section, before the blank line that parts
// it from [Other].
void TestSettings::writeKeepsEveryOtherLine() {
    TestEnv env(false);
    env.writeFile(QStringLiteral("UserDefault.ini"), "; edited by hand\n"
                                                     "[UserDefault]\n"
                                                     "UserName = old\n"
                                                     "DataBaseFilePath=/a/Data.mdb\n"
                                                     "\n"
                                                     "[Other]\n"
                                                     "Key=1\n");
    WriteSetting(QStringLiteral("username"), QStringLiteral("新"));
    WriteSetting(QStringLiteral("SqlUser"), QString());
    QCOMPARE(readAll(env.folder() + QStringLiteral("UserDefault.ini")),
             QByteArray("; edited by hand\n"
                        "[UserDefault]\n"
                        "username=新\n"
                        "DataBaseFilePath=/a/Data.mdb\n"
                        "SqlUser=\n"
                        "\n"
                        "[Other]\n"
                        "Key=1\n"));
}

// The new section follows the line ends already in the file, here "\r\n", and is set off by a
// blank line.
void TestSettings::writeAddsSectionWhenMissing() {
    TestEnv env(false);
    env.writeFile(QStringLiteral("UserDefault.ini"), "[Other]\r\nKey=1\r\n");
    WriteSetting(QStringLiteral("SqlServer"), QString());
    QCOMPARE(readAll(env.folder() + QStringLiteral("UserDefault.ini")),
             QByteArray("[Other]\r\nKey=1\r\n\r\n[UserDefault]\r\nSqlServer=\r\n"));
}

// An installation whose folder only an administrator may change, with a
// settings file every user may write: writes still reach the file.
void TestSettings::writableFileInLockedFolder() {
    // Replacing the file by a new one made beside it needs the right to create files in the
    // folder, which is taken away here. The write has to reach the existing file itself.
    TestEnv env(false);
    env.writeFile(QStringLiteral("UserDefault.ini"), "[UserDefault]\n");
    const QString folder = QDir(env.folder()).absolutePath();
    // Tries to create a file instead of reading the permission bits, because the bits do not bind
    // an administrator.
    const auto canCreate = [&] {
        QFile probe(folder + QStringLiteral("/probe"));
        const bool ok = probe.open(QIODevice::WriteOnly);
        if (ok) probe.remove();
        return ok;
    };
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    bool immutable = false;
    if (canCreate()) // an administrator ignores the folder's permissions
        immutable =
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
    const bool locked = !canCreate();
    if (locked)
        WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/share/Data.mdb"));
    // The folder is unlocked before the skip and the comparison, since either may leave the
    // function at once.
    if (immutable) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!locked) QSKIP("cannot lock a folder here");
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")),
             QStringLiteral("/srv/share/Data.mdb"));
}

// A full disk: the write fails, says so, and the old file stays whole.
void TestSettings::fullDiskKeepsTheOldFile() {
    TestEnv env(false);
    const QString mountPoint = env.folder() + QStringLiteral("small");
    QVERIFY(QDir().mkpath(mountPoint));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint}) != 0)
        QSKIP("cannot mount a small tmpfs here (needs root); the full-disk write is not tested");
    // Declared after env, so it runs before env is destroyed and the mount is gone by then. The -l
    // option detaches it even if something still holds it open.
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    });
    SetAppFolderForTesting(mountPoint);
    const QString ini = mountPoint + QStringLiteral("/UserDefault.ini");
    // Two good writes first, so there is old content that the failed write could harm.
    QVERIFY(WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/数据/Data.mdb")));
    QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("admin")));
    const QByteArray before = readAll(ini);
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        // Unbuffered, so a block that does not fit shows in the result of that very write. At most
        // sixteen blocks of 4096 bytes fit in 64k, and the loop ends at the first short or failed
        // one.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    // The failure shows in the return value, and the error text names the file concerned.
    QVERIFY(!WriteSetting(QStringLiteral("UserName"), QString(3000, QLatin1Char('n'))));
    QVERIFY(SettingsError().contains(QStringLiteral("UserDefault.ini")));
    QCOMPARE(readAll(ini), before);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/数据/Data.mdb"));
    // No half-written file is left beside it.
    QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
    // Sorting goes by character code, which puts the capital U before the small f whatever order
    // the folder listing used.
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("UserDefault.ini"), QStringLiteral("filler")}));
}

// A file saved as GBK, as Notepad does on a Chinese desktop.
void TestSettings::gbkFileReadAndWrittenAsUtf8() {
    TestEnv env(false);
    const QString text = QStringLiteral("; "
                                        "数据库设置\r\n[UserDefault]\r\nUserName="
                                        "管理员\r\nDataBaseFilePath=/srv/共享/Data.mdb\r\n");
    QStringEncoder gbk("GB18030");
    // Qt's support for this encoding depends on how it was built, so a missing codec shows here
    // and not as a puzzling mismatch later.
    QVERIFY(gbk.isValid());
    const QByteArray bytes = gbk.encode(text);
    // Without a difference in the bytes the test would prove nothing about the encoding.
    QVERIFY(bytes != text.toUtf8());
    env.writeFile(QStringLiteral("UserDefault.ini"), bytes);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("管理员"));
    QVERIFY(WriteSetting(QStringLiteral("SqlUser"), QString()));
    // One write turns the whole file into UTF-8, the comment line included, and keeps the "\r\n"
    // line ends.
    QCOMPARE(readAll(env.folder() + QStringLiteral("UserDefault.ini")),
             (text + QStringLiteral("SqlUser=\r\n")).toUtf8());
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/共享/Data.mdb"));
}

// The server name becomes a folder under /mnt. Without a setting it is "fileserver", and a stored
// "nas01" gives /mnt/nas01/ShareFile/Data.mdb.
void TestSettings::defaultNetworkPath() {
    TestEnv env(false);
    QCOMPARE(DefaultNetworkDatabasePath(), QStringLiteral("/mnt/fileserver/ShareFile/Data.mdb"));
    // Reading the server name writes nothing.
    QVERIFY(!QFile::exists(env.folder() + QStringLiteral("UserDefault.ini")));
    WriteSetting(QString::fromLatin1(kFileServerKey), QStringLiteral("nas01"));
    QCOMPARE(DefaultNetworkDatabasePath(), QStringLiteral("/mnt/nas01/ShareFile/Data.mdb"));
}

QTEST_MAIN(TestSettings)
#include "tst_base_settings.moc"
