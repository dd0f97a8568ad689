// UserDefault.ini is read and written by hand rather than through QSettings:
// QSettings turns a value holding a comma into a list and escapes
// backslashes and non-ASCII text, so a file edited by a person (a database
// path, a Chinese name) would not read back exactly as written.

#include "base/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvel {

namespace {

const QString kSection = QStringLiteral("UserDefault");

QString& lastError() {
    static QString error;
    return error;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes every byte to fd and makes it durable; false with errno set.
bool writeAllAndSync(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return ::fsync(fd) == 0;
}

// The new file is written whole beside the old one and then renamed over it,
// so a full disk or any other failure leaves the old file as it was.
// (QSaveFile is not used: Qt 6.4 commits a file whose buffered write failed.)
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error, bool* noNewFile) {
    // A link is followed: the file it names is the one replaced.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QFileInfo info(real.isEmpty() ? path : real);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *noNewFile = errno == EACCES || errno == EPERM || errno == EROFS;
        *error = systemError(errno);
        return false;
    }
    // The file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    const bool written = writeAllAndSync(fd, bytes);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        *error = systemError(written && closed ? errno : writeErrno);
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// No new file can be made beside it (a folder the user may not change): a
// file the user may write is written in place, its room reserved first so
// that a full disk stops the write before anything of the old text is lost.
bool rewriteInPlace(const QString& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    int rc = ::posix_fallocate(fd, 0, bytes.isEmpty() ? 1 : bytes.size());
    bool ok = rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
    if (!ok) errno = rc;
    ok = ok && writeAllAndSync(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok) *error = systemError(code);
    return ok;
}

QString& appFolderOverride() {
    static QString folder;
    return folder;
}

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// Where the package puts the program and its site file (build settings).
#ifndef QORVEL_INSTALL_BINDIR
#define QORVEL_INSTALL_BINDIR "/usr/bin"
#endif
#ifndef QORVEL_SITE_SETTINGS
#define QORVEL_SITE_SETTINGS "/etc/qorvel/UserDefault.ini"
#endif

int& installedOverride() {
    static int installed = -1;
    return installed;
}
QString& siteFileOverride() {
    static QString path;
    return path;
}
QString& userFileOverride() {
    static QString path;
    return path;
}

QString settingsFile(const QString& filePath) {
    if (!filePath.isEmpty()) return filePath;
    return IsInstalled() ? UserSettingsFile() : AppFolder() + QStringLiteral("UserDefault.ini");
}

struct IniText {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool bom = false;
};

IniText loadIni(const QString& path) {
    IniText ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ini;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.bom = true;
        bytes.remove(0, 3);
    }
    // A file saved by hand on a Chinese desktop may be GBK: text that is not
    // UTF-8 is read as GB18030 (a superset of GBK) and written back as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder gb("GB18030");
        if (gb.isValid()) text = gb.decode(bytes);
    }
    if (text.contains(QLatin1String("\r\n"))) ini.eol = QStringLiteral("\r\n");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ini.lines = text.split(QLatin1Char('\n'));
    // A final line break does not make an extra line.
    if (!ini.lines.isEmpty() && ini.lines.last().isEmpty()) ini.lines.removeLast();
    return ini;
}

// "[name]" -> name; empty optional when the line is not a section header.
bool sectionName(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Key of a "key=value" line, or false.
bool keyOf(const QString& line, QString* key, QString* value) {
    if (isComment(line)) return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    if (value) *value = line.mid(eq + 1);
    return !key->isEmpty();
}

QString unquote(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

// A value that reading would change (outer blanks, outer quotes) is quoted,
// so every value reads back exactly as written.
QString quoteIfNeeded(QString value) {
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (value != value.trimmed() || (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                                     value.endsWith(QLatin1Char('"'))))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

bool findValue(const IniText& ini, const QString& key, QString* value) {
    bool inSection = false;
    for (const QString& line : ini.lines) {
        QString name;
        if (sectionName(line, &name)) {
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        QString k, raw;
        if (keyOf(line, &k, &raw) && k.compare(key, Qt::CaseInsensitive) == 0) {
            *value = unquote(raw);
            return true;
        }
    }
    return false;
}

} // namespace

QString AppFolder() {
    if (!appFolderOverride().isEmpty()) return appFolderOverride();
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(dir);
}

void SetAppFolderForTesting(const QString& folder) {
    appFolderOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

bool ProgramFolderIsInstalled(const QString& folder) {
    // The package's folder counts even for root, who may write it.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString bindir = QFileInfo(QString::fromUtf8(QORVEL_INSTALL_BINDIR)).canonicalFilePath();
    if (!real.isEmpty() && real == bindir) return true;
    const auto writable = [](const QString& path) {
        return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
    };
    // A folder an administrator locked, with a settings file beside the
    // program every user may write, keeps its settings there.
    return !writable(folder) && !writable(withSlash(folder) + QStringLiteral("UserDefault.ini"));
}

bool IsInstalled() {
    if (installedOverride() >= 0) return installedOverride() > 0;
    return ProgramFolderIsInstalled(AppFolder());
}

QString SiteSettingsFile() {
    return siteFileOverride().isEmpty() ? QString::fromUtf8(QORVEL_SITE_SETTINGS)
                                        : siteFileOverride();
}

QString UserSettingsFile() {
    if (!userFileOverride().isEmpty()) return userFileOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/qorvel/UserDefault.ini");
}

void SetInstalledForTesting(int installed) {
    installedOverride() = installed;
}
void SetSiteSettingsFileForTesting(const QString& path) {
    siteFileOverride() = path;
}
void SetUserSettingsFileForTesting(const QString& path) {
    userFileOverride() = path;
}

QString ReadSetting(const QString& key, const QString& defaultValue, const QString& filePath) {
    QString value;
    // What the site sets, a user cannot change: the database, the clock.
    if (filePath.isEmpty() && IsInstalled()) {
        findValue(loadIni(SiteSettingsFile()), key, &value);
        if (!value.isEmpty()) return value;
    }
    const QString path = settingsFile(filePath);
    findValue(loadIni(path), key, &value);
    if (filePath.isEmpty() && !defaultValue.isEmpty() && value.isEmpty()) {
        // The file keeps the default for later runs.
        WriteSetting(key, defaultValue);
        value = defaultValue;
    }
    // The whole value, however long (a long database path must survive).
    return value;
}

bool WriteSetting(const QString& key, const QString& value, const QString& filePath) {
    const QString path = settingsFile(filePath);
    IniText ini = loadIni(path);
    const QString newLine = key + QLatin1Char('=') + quoteIfNeeded(value);

    bool inSection = false;
    qsizetype sectionEnd = -1; // index after the last non-blank line of our section
    bool done = false;
    for (qsizetype i = 0; i < ini.lines.size() && !done; ++i) {
        const QString& line = ini.lines.at(i);
        QString name;
        if (sectionName(line, &name)) {
            if (inSection) break; // our section ended without the key
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (!line.trimmed().isEmpty()) sectionEnd = i + 1;
        QString k;
        if (keyOf(line, &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0) {
            ini.lines[i] = newLine;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
                ini.lines.append(QString());
            ini.lines.append(QLatin1Char('[') + kSection + QLatin1Char(']'));
            ini.lines.append(newLine);
        } else {
            ini.lines.insert(sectionEnd, newLine);
        }
    }

    QByteArray bytes;
    if (ini.bom) bytes = "\xEF\xBB\xBF";
    bytes += (ini.lines.join(ini.eol) + ini.eol).toUtf8();
    QString error;
    bool noNewFile = false;
    // The user's configuration folder may not be there yet.
    if (filePath.isEmpty() && IsInstalled()) QDir().mkpath(QFileInfo(path).absolutePath());
    if (replaceFile(path, bytes, &error, &noNewFile)) return true;
    // Only a folder that refuses new files is a reason to write in place.
    if (noNewFile && QFileInfo::exists(path) && rewriteInPlace(path, bytes, &error)) return true;
    lastError() = QStringLiteral("无法写入 %1: %2").arg(QDir::toNativeSeparators(path), error);
    return false;
}

QString SettingsError() {
    return lastError();
}

double PassPercent() {
    bool ok = false;
    const double percent =
        ReadSetting(QStringLiteral("PassPercent"), QString::number(kDefaultPassPercent))
            .trimmed()
            .toDouble(&ok);
    if (!ok || !(percent >= 0.0 && percent <= 100.0)) return kDefaultPassPercent;
    return percent;
}

QString AttachmentFolderFor(const QString& databaseFile) {
    QString base;
    if (!IsInstalled())
        base = AppFolder();
    else if (!databaseFile.isEmpty())
        base = QFileInfo(databaseFile).absolutePath();
    const QString named = ReadSetting(QString::fromLatin1(kAttachmentFolderKey)).trimmed();
    if (!named.isEmpty()) {
        if (QDir::isAbsolutePath(named)) return withSlash(QDir::cleanPath(named));
        const QString from =
            base.isEmpty() ? QFileInfo(QString::fromLatin1(kServerAttachmentFolder)).path() : base;
        return withSlash(QDir::cleanPath(QDir(from).filePath(named)));
    }
    if (base.isEmpty()) return withSlash(QString::fromLatin1(kServerAttachmentFolder));
    base = withSlash(base);
    for (const QString& spelt : {QStringLiteral("doc"), QStringLiteral("Doc")}) {
        if (QFileInfo(base + spelt).isDir()) return base + spelt + QLatin1Char('/');
    }
    const QStringList dirs = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& d : dirs) {
        if (d.compare(QStringLiteral("doc"), Qt::CaseInsensitive) == 0)
            return base + d + QLatin1Char('/');
    }
    return base + QStringLiteral("doc/");
}

QString DefaultNetworkDatabasePath() {
    QString server = ReadSetting(QString::fromLatin1(kFileServerKey)).trimmed();
    if (server.isEmpty()) server = QString::fromLatin1(kDefaultFileServer);
    // A share mounted the usual way on a Linux desktop: /mnt/<server>/<share>.
    return QStringLiteral("/mnt/") + server + QStringLiteral("/ShareFile/Data.mdb");
}

} // namespace qorvel
