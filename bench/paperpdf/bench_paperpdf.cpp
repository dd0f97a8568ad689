// A 100-question paper stored as PDF: the writer (text, page numbers, the
// office's PDF export) against the office converting the very document
// itself - the .odt the writer stored, loaded and exported to PDF by the
// same running office. Then the whole command, qorvel-exchange export paper
// (its own office started and ended), against soffice --headless
// --convert-to pdf of that .odt, each starting a fresh office. Medians over
// rounds taken in turn. Exits 0 when measured, 2 when the office is missing.

#include "base/headlessdesktop.h"
#include "base/settings.h"
#include "base/wordprocessor.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"
#include "support/figures.h"
#include "support/questionbank.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace qorvel;

using qorvel::bench::FillHundredQuestionPaper;
using qorvel::bench::Median;

namespace {

// The warm rounds reuse one running office, while each cold round runs two programs from start to
// end, which is why there are fewer of them.
constexpr int kWarmRounds = 15;
constexpr int kColdRounds = 5;
const QString kPaper = QStringLiteral("基准试卷");

// The date is fixed, so every round writes the same header.
class BenchDesktop : public HeadlessDesktop {
public:
    QDateTime now() override { return QDateTime(QDate(2026, 12, 22), QTime(9, 0)); }
};

// The benchmark's running office behind the writer; its quit only closes
// the document, so every round finds the office started.
class Kept : public ForwardingWordProcessor {
public:
    // Holds only a reference, so the LibreOfficeWriter has to outlive each Kept made around it.
    explicit Kept(LibreOfficeWriter& w) : ForwardingWordProcessor(w), m_w(w) {}
    void quit() override { m_w.closeDocument(); }

private:
    LibreOfficeWriter& m_w;
};

double Ms(qint64 ns) {
    return double(ns) / 1e6;
}

// Gives the smallest and largest time rounded to whole milliseconds, so 812.4 and 934.6 become
// 812-935. The vector must not be empty, because both iterators are dereferenced.
QString Range(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1-%2").arg(*lo, 0, 'f', 0).arg(*hi, 0, 'f', 0);
}

// Takes the first field of the file, the load average over the last minute, or a question mark
// where the file cannot be opened.
QString Load() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 0)
                                       : QStringLiteral("?");
}

// Runs a program to its end in a process group of its own; ms, or -1.
double Timed(const QString& program, const QStringList& args) {
    QProcess p;
    // setsid runs in the child before the program is loaded and makes it the leader of a new group
    // whose id is its own pid. The negative pid given to kill below then also reaches the
    // processes the program started, such as an office behind the command.
    p.setChildProcessModifier([] { setsid(); });
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(180000)) {
        ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
        // Waits again so that the killed child is collected before p is destroyed.
        p.waitForFinished(5000);
        return -1;
    }
    // The clock is read before the exit status is looked at; a crash or a non-zero exit code still
    // turns the result into -1.
    const double ms = Ms(t.nsecsElapsed());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    // Keeps a platform the caller has set and falls back to offscreen otherwise. It has to come
    // before QApplication, which reads the variable.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (!LibreOfficeWriter::available() || LibreOfficeWriter::defaultProgram().isEmpty()) {
        out << "bench_paperpdf: LibreOffice (or its SDK at build time) is not available\n";
        return 2;
    }
    const QString loadBefore = Load();

    QTemporaryDir dir;
    // Must precede AppFolder() below, so that the database is made in the temporary folder.
    SetAppFolderForTesting(dir.path());
    const QString database = AppFolder() + QStringLiteral("Data.mdb");
    FillHundredQuestionPaper(database, kPaper);
    BenchDesktop desk;
    // Only the address is handed over, so desk has to live as long as papers are being exported.
    setDesktop(&desk);

    LibreOfficeOptions options;
    options.headless = true;
    // LibreOffice allows one running instance per profile, so a profile of its own keeps the
    // benchmark apart from an office already open on the machine.
    options.profileFolder = dir.filePath(QStringLiteral("profile"));
    options.leaveRunningWhenShown = false;
    LibreOfficeWriter office(options);
    try {
        office.start();
    } catch (const WordProcessorError& e) {
        out << "bench_paperpdf: " << e.description() << "\n";
        return 2;
    }
    // Each word processor asked for is a new Kept around the same office. Handing out the office
    // itself would let a quit end it, and later rounds would pay for a new start.
    desk.wordProcessor = [&] { return std::make_unique<Kept>(office); };

    // The document the office converts: the paper as the writer stores it.
    const QString odt = dir.filePath(QStringLiteral("paper.odt"));
    const QString keyOdt = dir.filePath(QStringLiteral("key.odt"));
    const QString pdf = dir.filePath(QStringLiteral("paper.pdf"));
    const QString officePdf = dir.filePath(QStringLiteral("office.pdf"));
    std::vector<double> writer, key, converted, keyConverted;
    int pages = 0;
    try {
        // These two .odt files are written once and serve as input to all the office conversions,
        // so both sides work on the same text. Without them there is nothing to compare, and the
        // run ends with 1.
        if (!ExportPaperDocument(kPaper, odt)) return 1;
        if (!ExportPaperDocument(kPaper, keyOdt, PaperContent::AnswerKey)) return 1;
        // One of each first, to warm up the office and the database.
        ExportPaperDocument(kPaper, pdf);
        office.loadDocument(odt);
        office.store(officePdf, DocumentFormat::Pdf);
        office.closeDocument();
        // Each round adds one time to each of the four vectors, in a fixed order. Equal indexes
        // therefore belong to the same round, which paired relies on further down.
        for (int i = 0; i < kWarmRounds; ++i) {
            QElapsedTimer t;
            t.start();
            if (!ExportPaperDocument(kPaper, pdf)) return 1;
            writer.push_back(Ms(t.nsecsElapsed()));

            t.restart();
            // The office side counts loading, exporting and closing, since the writer's time also
            // runs from no document to a finished file.
            office.loadDocument(odt);
            office.store(officePdf, DocumentFormat::Pdf);
            office.closeDocument();
            converted.push_back(Ms(t.nsecsElapsed()));

            t.restart();
            if (!ExportPaperDocument(kPaper, dir.filePath(QStringLiteral("key.pdf")),
                                     PaperContent::AnswerKey))
                return 1;
            key.push_back(Ms(t.nsecsElapsed()));

            t.restart();
            office.loadDocument(keyOdt);
            // Writes over the same office.pdf as the paper's conversion; only the time is kept.
            office.store(officePdf, DocumentFormat::Pdf);
            office.closeDocument();
            keyConverted.push_back(Ms(t.nsecsElapsed()));
        }
    } catch (const WordProcessorError& e) {
        out << "bench_paperpdf: " << e.description() << "\n";
        clsCurrentDb::reset();
        return 2;
    }
    // Ends the office for real, unlike Kept's quit, so that it does not use memory and processor
    // time while the fresh offices are measured.
    office.quit();
    {
        // Reads the page count from the writer's last PDF, so a line such as "Pages: 12" gives 12.
        // Where pdfinfo gives no such line, pages stays 0 and the benchmark goes on.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        if (info.waitForFinished(30000))
            for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
                if (line.startsWith(QStringLiteral("Pages:")))
                    pages = line.mid(6).trimmed().toInt();
    }
    // Lets go of the database before the command opens the same file from a process of its own.
    clsCurrentDb::reset();

    // The whole command against the office's own conversion, each with a
    // fresh office of its own.
    const QString tool =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/qorvel-exchange"))
            .absoluteFilePath();
    std::vector<double> command, convertTo;
    for (int i = 0; i < kColdRounds; ++i) {
        // A new profile each round keeps soffice from handing the work to an instance already
        // running. The cost of setting up an empty profile is thereby part of its time.
        const QString profile = dir.filePath(QStringLiteral("convert-%1").arg(i));
        const double c = Timed(tool, {QStringLiteral("export"), QStringLiteral("paper"), kPaper,
                                      dir.filePath(QStringLiteral("cmd.pdf")),
                                      QStringLiteral("--db"), database});
        const double s =
            Timed(LibreOfficeWriter::defaultProgram(),
                  {QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                   QStringLiteral("--headless"), QStringLiteral("--norestore"),
                   QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                   QStringLiteral("--outdir"), dir.filePath(QStringLiteral("converted")), odt});
        // Timed reports a failure as a negative number. One failed run ends the benchmark, because
        // a missing time would leave the two vectors out of step.
        if (c < 0 || s < 0) {
            out << "bench_paperpdf: a command failed (" << c << ", " << s << ")\n";
            return 1;
        }
        command.push_back(c);
        convertTo.push_back(s);
    }

    const double w = Median(writer), k = Median(key), o = Median(converted);
    const double ko = Median(keyConverted);
    // Each round's ratio: the machine's load changes less within a round.
    const auto paired = [](const std::vector<double>& a, const std::vector<double>& b) {
        // Divides round by round and then takes the median, which can differ from the ratio of the
        // medians: 10, 20, 60 against 5, 20, 20 gives 2, 1, 3 and so 2, while the medians give 20
        // / 20 = 1. Both vectors must have the same length.
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return Median(r);
    };
    const double c = Median(command), s = Median(convertTo);
    // Load() is called again here, so the second figure covers the minute up to the report and
    // shows whether the machine grew busier meanwhile.
    out << "bench_paperpdf: 100-question paper, " << pages << " pages as PDF; load average "
        << loadBefore << " before, " << Load() << " after\n";
    out << QStringLiteral("  running office, median of %1 rounds in turn (range):\n")
               .arg(kWarmRounds);
    out << QStringLiteral("    writer to PDF (text, page numbers, PDF export)  %1 ms (%2)\n")
               .arg(w, 7, 'f', 1)
               .arg(Range(writer));
    out << QStringLiteral("    answer key to PDF                               %1 ms (%2)\n")
               .arg(k, 7, 'f', 1)
               .arg(Range(key));
    out << QStringLiteral("    office: load the paper's .odt, export PDF       %1 ms (%2)\n")
               .arg(o, 7, 'f', 1)
               .arg(Range(converted));
    out << QStringLiteral("    office: load the key's .odt, export PDF         %1 ms (%2)\n")
               .arg(ko, 7, 'f', 1)
               .arg(Range(keyConverted));
    // Prints both kinds of ratio; when they lie far apart, the load changed between rounds and the
    // medians deserve less weight.
    out << QStringLiteral(
               "    ratio writer / office: paper %1, key %2 (medians); per round %3, %4\n")
               .arg(w / o, 0, 'f', 2)
               .arg(k / ko, 0, 'f', 2)
               .arg(paired(writer, converted), 0, 'f', 2)
               .arg(paired(key, keyConverted), 0, 'f', 2);
    out << QStringLiteral("  a fresh office each, median of %1 rounds in turn (range):\n")
               .arg(kColdRounds);
    out << QStringLiteral("    qorvel-exchange export paper ... .pdf           %1 ms (%2)\n")
               .arg(c, 7, 'f', 1)
               .arg(Range(command));
    out << QStringLiteral("    soffice --headless --convert-to pdf of the .odt %1 ms (%2)\n")
               .arg(s, 7, 'f', 1)
               .arg(Range(convertTo));
    out << QStringLiteral("    ratio command / office: %1 (medians); per round %2\n")
               .arg(c / s, 0, 'f', 2)
               .arg(paired(command, convertTo), 0, 'f', 2);
    out.flush();
    // The figures are printed either way, but a non-zero message count on the desktop turns the
    // exit code into 1.
    return desk.messages == 0 ? 0 : 1;
}
