#include "exchange/office.h"

#include "exchange/csv.h"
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
#include <tuple>

#include <sys/stat.h>

namespace qorvel::exchange {

namespace {
// How long the office may take for one file.
constexpr qint64 kTimeoutMs = 180000;

// Comma, double quote, UTF-8, values rather than formulas and not as shown
// (an exam number stays 100120060001, not 1.0012E+11), every sheet to a file
// of its own named after the sheet.
const char* kFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";
// When a file was written, to the nanosecond where the file system keeps it,
// then its inode (handed out in creation order), then its name.
std::tuple<qint64, qint64, quint64, QString> WrittenAt(const QFileInfo& f) {
    struct stat st {};
    if (::stat(QFile::encodeName(f.filePath()).constData(), &st) != 0)
        return {0, 0, 0, f.fileName()};
    return {static_cast<qint64>(st.st_mtim.tv_sec), static_cast<qint64>(st.st_mtim.tv_nsec),
            static_cast<quint64>(st.st_ino), f.fileName()};
}

} // namespace

Workbook ReadSpreadsheet(const QString& path, const Progress& progress) {
    const QString program = LibreOfficeWriter::defaultProgram();
    if (program.isEmpty())
        throw ExchangeError(QStringLiteral("读取 xlsx、xls、ods 文件需要 LibreOffice,但没有找到它"));
    QTemporaryDir work;
    if (!work.isValid()) throw ExchangeError(QStringLiteral("无法创建临时文件夹"));
    // A fixed, plain name: the sheets' files are named after it.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString input = work.filePath(QStringLiteral("book.") + suffix);
    if (!QFile::copy(path, input))
        throw ExchangeError(QStringLiteral("无法读取文件: ") + path);
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString profile =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded);

    Report(progress, 1, 10);
    OfficeProcess office;
    QString error;
    if (!office.start(program,
                      {QStringLiteral("--headless"), QStringLiteral("--invisible"),
                       QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       QStringLiteral("--nolockcheck"),
                       QStringLiteral("-env:UserInstallation=") + profile,
                       QStringLiteral("--convert-to"), QString::fromLatin1(kFilter),
                       QStringLiteral("--outdir"), out, input},
                      {QStringLiteral("URE_BOOTSTRAP")}, &error))
        throw ExchangeError(QStringLiteral("无法启动 LibreOffice: ") + error);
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

    QFileInfoList files = QDir(out).entryInfoList({QStringLiteral("book-*.csv")}, QDir::Files);
    if (files.isEmpty()) files = QDir(out).entryInfoList({QStringLiteral("book.csv")}, QDir::Files);
    if (files.isEmpty())
        throw ExchangeError(QStringLiteral("无法读取该文件: 它不是 .") + suffix +
                            QStringLiteral(" 表格文件,或已损坏"));
    // The office writes the sheets one after the other, in sheet order; the
    // names alone do not tell it.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return WrittenAt(a) < WrittenAt(b);
    });
    Workbook book;
    for (const QFileInfo& f : files) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        Sheet sheet;
        const QString base = f.completeBaseName();
        sheet.name = base.startsWith(QLatin1String("book-")) ? base.mid(5) : base;
        if (!bytes.trimmed().isEmpty()) sheet.rows = ParseCsv(DecodeText(bytes));
        book.append(std::move(sheet));
    }
    Report(progress, 10, 10);
    return book;
}

} // namespace qorvel::exchange
