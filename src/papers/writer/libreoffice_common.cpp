// What both builds of the LibreOffice backend share.

#include "papers/writer/libreoffice.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace qorvel {

QString LibreOfficeWriter::defaultProgram() {
    const QStringList known{QStringLiteral("/usr/lib/libreoffice/program/soffice"),
                            QStringLiteral("/opt/libreoffice/program/soffice")};
    for (const QString& path : known) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

std::unique_ptr<WordProcessor> MakeDesktopWordProcessor() {
    // The user's own profile and a visible office: the finished document is
    // handed over to the user in the office they know.
    return std::make_unique<LibreOfficeWriter>(LibreOfficeOptions{});
}

std::unique_ptr<WordProcessor> MakeHiddenWordProcessor() {
    // Nothing of it is ever shown, and the office ends with the document.
    LibreOfficeOptions options;
    options.headless = true;
    options.temporaryProfile = true;
    options.leaveRunningWhenShown = false;
    return std::make_unique<LibreOfficeWriter>(options);
}

} // namespace qorvel
