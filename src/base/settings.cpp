// UserDefault.ini is read and written by hand rather than through QSettings:
// QSettings turns a value holding a comma into a list and escapes
// backslashes and non-ASCII text, so a file edited by a person (a database
// path, a Chinese name) would not read back exactly as written.

#include "base/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace qorvel {

namespace {

const QString kSection = QStringLiteral("UserDefault");

QString& appFolderOverride() {
    static QString folder;
    return folder;
}

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString settingsFile(const QString& filePath) {
    return filePath.isEmpty() ? AppFolder() + QStringLiteral("UserDefault.ini") : filePath;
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
    QString text = QString::fromUtf8(bytes);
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

QString ReadSetting(const QString& key, const QString& defaultValue, const QString& filePath) {
    const QString path = settingsFile(filePath);
    QString value;
    findValue(loadIni(path), key, &value);
    if (filePath.isEmpty() && !defaultValue.isEmpty() && value.isEmpty()) {
        // The file keeps the default for later runs.
        WriteSetting(key, defaultValue);
        value = defaultValue;
    }
    // The whole value, however long (a long database path must survive).
    return value;
}

void WriteSetting(const QString& key, const QString& value, const QString& filePath) {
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
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(bytes);
        out.commit();
        return;
    }
    // No new file can be made beside it (a folder the user may not change):
    // a file the user may write is written in place.
    QFile direct(path);
    if (direct.open(QIODevice::WriteOnly | QIODevice::Truncate)) direct.write(bytes);
}

QString DefaultNetworkDatabasePath() {
    QString server = ReadSetting(QString::fromLatin1(kFileServerKey)).trimmed();
    if (server.isEmpty()) server = QString::fromLatin1(kDefaultFileServer);
    // A share mounted the usual way on a Linux desktop: /mnt/<server>/<share>.
    return QStringLiteral("/mnt/") + server + QStringLiteral("/ShareFile/Data.mdb");
}

} // namespace qorvel
