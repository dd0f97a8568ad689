#include "app/attachments.h"

#include "base/settings.h"
#include "data/currentdb.h"

#include <QDir>
#include <QFileInfo>

namespace qorvel {

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    if (QDir::isAbsolutePath(name)) return false;
    // "C:name" is relative to a drive's current folder on Windows.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()) return false;
    return true;
}

QString AttachmentFolder() {
    // Installed, the folder follows the database (a file's folder, or none
    // for a server); it is asked only once the database is open.
    QString file;
    if (IsInstalled() && clsCurrentDb::exists() && CurrentDb().server().isEmpty())
        file = CurrentDb().path();
    return AttachmentFolderFor(file);
}

namespace {

// The file's real path when it really lies in the folder: a link in the
// folder that leads elsewhere (or a name resolving outside) is refused.
QString InsideFolder(const QDir& dir, const QString& file) {
    const QFileInfo info(dir.filePath(file));
    if (!info.isFile()) return {};
    const QString real = info.canonicalFilePath();
    const QString folder = dir.canonicalPath();
    if (real.isEmpty() || folder.isEmpty()) return {};
    if (!real.startsWith(folder + QLatin1Char('/'))) return {};
    return real;
}

} // namespace

QString AttachmentPath(const QString& name) {
    if (!IsPlainFileName(name)) return {};
    const QDir dir(AttachmentFolder());
    if (!dir.exists()) return {};
    if (QFileInfo(dir.filePath(name)).isFile()) return InsideFolder(dir, name);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : files)
        if (file.compare(name, Qt::CaseInsensitive) == 0) return InsideFolder(dir, file);
    return {};
}

} // namespace qorvel
