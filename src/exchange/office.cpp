#include "exchange/office.h"

#include "exchange/archive.h"
#include "exchange/fods.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/officeprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace qorvel::exchange {

namespace {
// How long the office may take for one file.
constexpr qint64 kTimeoutMs = 180000;

// A formula saved without its result (a program writing the file, not a
// spreadsheet) would otherwise be read as 0: every formula is calculated
// again when the file is loaded, whatever the file says.
const char* kProfileSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
    "oor:name=\"OOXMLRecalcMode\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"ODFRecalcMode\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "</oor:items>\n";

bool WriteProfile(const QString& folder) {
    if (!QDir().mkpath(folder + QStringLiteral("/user"))) return false;
    QFile f(folder + QStringLiteral("/user/registrymodifications.xcu"));
    return f.open(QIODevice::WriteOnly) && f.write(kProfileSettings) > 0 && f.flush();
}

} // namespace

Workbook ReadSpreadsheet(const QString& path, const Progress& progress) {
    const QString program = LibreOfficeWriter::defaultProgram();
    if (program.isEmpty())
        throw ExchangeError(
            QStringLiteral("读取 xlsx、xls、ods 文件需要 LibreOffice,但没有找到它"));
    QTemporaryDir work;
    if (!work.isValid()) throw ExchangeError(QStringLiteral("无法创建临时文件夹"));
    // A fixed, plain name: the office names its output after it.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString input = work.filePath(QStringLiteral("book.") + suffix);
    if (!QFile::copy(path, input)) throw ExchangeError(QStringLiteral("无法读取文件: ") + path);
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString profile =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded);

    if (!WriteProfile(work.filePath(QStringLiteral("profile"))))
        throw ExchangeError(QStringLiteral("无法创建临时文件夹"));

    Report(progress, 1, 10);
    OfficeProcess office;
    QString error;
    if (!office.start(program,
                      {QStringLiteral("--headless"), QStringLiteral("--invisible"),
                       QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       QStringLiteral("--nolockcheck"),
                       QStringLiteral("-env:UserInstallation=") + profile,
                       QStringLiteral("--convert-to"), QStringLiteral("fods"),
                       QStringLiteral("--outdir"), out, input},
                      {QStringLiteral("URE_BOOTSTRAP")}, &error))
        throw ExchangeError(QStringLiteral("无法启动 LibreOffice: ") + error);
    // A zip-based workbook with a damaged part would be read as partly empty.
    // Checked while the office starts and reads it (both only read the file).
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("ods")) {
        bool notZip = false;
        const QString damage = ArchiveProblem(input, &notZip);
        if (notZip || !damage.isEmpty()) {
            office.killGroup();
            if (notZip)
                throw ExchangeError(QStringLiteral("无法读取该文件: 它不是 .") + suffix +
                                    QStringLiteral(" 表格文件,或已损坏"));
            throw ExchangeError(QStringLiteral("文件已损坏,无法读取: ") + damage);
        }
    }
    QElapsedTimer timer;
    timer.start();
    while (!office.waitEnded(200)) {
        // The bar creeps while the office works; it tells nothing of its own.
        Report(progress, std::min<qint64>(8, 1 + timer.elapsed() / 1500), 10);
        if (timer.elapsed() > kTimeoutMs) {
            office.killGroup();
            throw ExchangeError(QStringLiteral("LibreOffice 读取文件超时"));
        }
    }
    office.killGroup(); // whatever the launcher left behind

    QFile flat(QDir(out).filePath(QStringLiteral("book.fods")));
    if (!flat.open(QIODevice::ReadOnly))
        throw ExchangeError(QStringLiteral("无法读取该文件: 它不是 .") + suffix +
                            QStringLiteral(" 表格文件,或已损坏"));
    Workbook book = ReadFlatOds(flat);
    Report(progress, 10, 10);
    return book;
}

} // namespace qorvel::exchange
