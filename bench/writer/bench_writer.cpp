// Writing a 100-question paper into a headless LibreOffice: the paper
// document writer against the office taking the same text in one call.
// The office start is timed apart. Prints figures; exits 0 when they were
// measured, 2 when LibreOffice is not available.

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
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace qorvel;

using qorvel::bench::FillHundredQuestionPaper;
using qorvel::bench::Median;

namespace {

constexpr int kRuns = 7;
const QString kPaper = QStringLiteral("基准试卷");

// The date is fixed, so every round writes the same header.
class BenchDesktop : public HeadlessDesktop {
public:
    QDateTime now() override { return QDateTime(QDate(2026, 12, 22), QTime(9, 0)); }
};

// The benchmark's own office behind the writer; times newDocument and
// show (apart from sending the gathered text) and keeps the text appended.
class Timed : public ForwardingWordProcessor {
public:
    struct Times {
        qint64 newDocNs = 0;
        qint64 showNs = 0;
    };
    Timed(WordProcessor& w, LibreOfficeWriter* office, Times* times, QString* text)
        : ForwardingWordProcessor(w), m_w(w), m_office(office), m_times(times), m_text(text) {}
    void newDocument() override {
        QElapsedTimer t;
        t.start();
        m_w.newDocument();
        if (m_times) m_times->newDocNs += t.nsecsElapsed();
    }
    void insertAfter(const QString& text) override {
        if (m_text) *m_text += text;
        m_w.insertAfter(text);
    }
    void show() override {
        if (m_office) m_office->sendPending();
        QElapsedTimer t;
        t.start();
        m_w.show();
        if (m_times) m_times->showNs += t.nsecsElapsed();
    }

private:
    WordProcessor& m_w;
    LibreOfficeWriter* m_office;
    Times* m_times;
    QString* m_text;
};

// Records nothing; the text is all we want of it.
class NullProcessor : public WordProcessor {
public:
    void newDocument() override {}
    void insertAfter(const QString&) override {}
    void collapseToEnd() override {}
    void insertFile(const QString&) override {}
    void show() override {}
    void numberPages() override {}
    void store(const QString&, DocumentFormat) override {}
    void quit() override {}
};

double Ms(qint64 ns) {
    return double(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (!LibreOfficeWriter::available() || LibreOfficeWriter::defaultProgram().isEmpty()) {
        out << "bench_writer: LibreOffice (or its SDK at build time) is not available\n";
        return 2;
    }

    QTemporaryDir dir;
    SetAppFolderForTesting(dir.path());
    FillHundredQuestionPaper(AppFolder() + QStringLiteral("Data.mdb"), kPaper);
    BenchDesktop desk;
    setDesktop(&desk);

    // The text the writer produces, for the one-call comparison.
    QString wholeText;
    NullProcessor null;
    desk.wordProcessor = [&] {
        return std::make_unique<Timed>(null, nullptr, nullptr, &wholeText);
    };
    WritePaperDocument(kPaper);
    desk.wordProcessor = [&] { return std::make_unique<Timed>(null, nullptr, nullptr, nullptr); };
    std::vector<double> alone;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        WritePaperDocument(kPaper);
        alone.push_back(Ms(timer.nsecsElapsed()));
    }

    auto options = [&](const QString& profile, bool gather) {
        LibreOfficeOptions o;
        o.headless = true;
        o.profileFolder = dir.filePath(profile);
        o.leaveRunningWhenShown = false;
        o.gatherText = gather;
        return o;
    };

    LibreOfficeWriter office(options(QStringLiteral("profile"), true));
    QElapsedTimer t;
    t.start();
    try {
        office.start();
    } catch (const WordProcessorError& e) {
        out << "bench_writer: " << e.description() << "\n";
        return 2;
    }
    const qint64 startNs = t.nsecsElapsed();
    LibreOfficeWriter perCall(options(QStringLiteral("profile-percall"), false));

    // Figures per run, in ms.
    std::vector<double> writer, writerNew, writerShow, perCallWriter;
    std::vector<double> oneCall, oneCallNew, oneCallShow;
    auto runWriter = [&](LibreOfficeWriter& w, std::vector<double>& total, bool keep) {
        Timed::Times times;
        desk.wordProcessor = [&] { return std::make_unique<Timed>(w, &w, &times, nullptr); };
        QElapsedTimer timer;
        timer.start();
        WritePaperDocument(kPaper);
        total.push_back(Ms(timer.nsecsElapsed()));
        if (keep) {
            writerNew.push_back(Ms(times.newDocNs));
            writerShow.push_back(Ms(times.showNs));
        }
        w.closeDocument();
    };
    auto runOneCall = [&] {
        QElapsedTimer timer;
        timer.start();
        office.newDocument();
        const qint64 newNs = timer.nsecsElapsed();
        office.insertAfter(wholeText);
        office.sendPending(); // one insertString of the whole text
        const qint64 builtNs = timer.nsecsElapsed();
        office.show();
        oneCall.push_back(Ms(builtNs));
        oneCallNew.push_back(Ms(newNs));
        oneCallShow.push_back(Ms(timer.nsecsElapsed() - builtNs));
        office.closeDocument();
    };

    // An office failing midway must not end the program past the writers'
    // destructors, which end both offices.
    try {
        perCall.start();
        // One of each first, to warm up the office and the database.
        runWriter(office, writer, false);
        runOneCall();
        runWriter(perCall, perCallWriter, false);
        writer.clear();
        oneCall.clear();
        oneCallNew.clear();
        oneCallShow.clear();
        perCallWriter.clear();
        for (int i = 0; i < kRuns; ++i) {
            runWriter(office, writer, true);
            runOneCall();
            runWriter(perCall, perCallWriter, false);
        }
    } catch (const WordProcessorError& e) {
        out << "bench_writer: " << e.description() << "\n";
        clsCurrentDb::reset();
        return 2;
    }
    office.quit();
    perCall.quit();

    const double w = Median(writer), wn = Median(writerNew), ws = Median(writerShow);
    const double o = Median(oneCall), on = Median(oneCallNew), os = Median(oneCallShow);
    const double p = Median(perCallWriter);
    out << "bench_writer: 100-question paper, " << wholeText.size() << " characters, "
        << wholeText.count(QStringLiteral("\r\n")) << " line ends; median of " << kRuns
        << " runs; headless office\n";
    out << QStringLiteral("  office start (apart)                 %1 ms\n")
               .arg(Ms(startNs), 8, 'f', 1);
    out << QStringLiteral("  writer without an office             %1 ms (database and text)\n")
               .arg(Median(alone), 8, 'f', 1);
    out << QStringLiteral(
               "  writer, whole paper                  %1 ms (new document %2, showing it %3)\n")
               .arg(w, 8, 'f', 1)
               .arg(wn, 0, 'f', 1)
               .arg(ws, 0, 'f', 1);
    out << QStringLiteral("  office, same text in one call        %1 ms (new document %2)\n")
               .arg(o, 8, 'f', 1)
               .arg(on, 0, 'f', 1);
    out << QStringLiteral("  office, one call, then showing it    %1 ms\n").arg(o + os, 8, 'f', 1);
    // Like for like: the writer shows its document, so the one call does too.
    out << QStringLiteral("  ratio writer / one call, both showing the document  %1\n")
               .arg(w / (o + os), 0, 'f', 2);
    out << QStringLiteral("  (writer with its show / one call without: %1; writer without its "
                          "show / one call without: %2)\n")
               .arg(w / o, 0, 'f', 2)
               .arg((w - ws) / o, 0, 'f', 2);
    out << QStringLiteral("  for comparison, one office call per append: %1 ms (ratio %2)\n")
               .arg(p, 0, 'f', 1)
               .arg(p / o, 0, 'f', 2);
    out.flush();
    // The database goes before the program's other statics do.
    clsCurrentDb::reset();
    return desk.messages == 0 ? 0 : 1;
}
