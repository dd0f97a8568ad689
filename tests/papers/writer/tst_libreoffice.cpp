// The paper document written into a real, headless LibreOffice and read back
// through UNO; an office that cannot start; no office left running. The
// paper and its key stored as PDF (read back with pdftotext), ODT and DOCX,
// by the writer and by qorvel-exchange.
// Skipped when the program was built without the SDK or soffice is missing;
// the PDF checks also when pdftotext is.

#include "base/messages.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"
#include "recordingwp.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

using namespace qorvel;
using qorvel::test::RecordingWordProcessor;
using qorvel::test::TestEnv;
using qorvel::test::WordRecord;

namespace {

const QString kLine1 = QStringLiteral("附件第一行 formula");
const QString kLine2 = QStringLiteral("附件第二行");

// Hands the writer a backend the test keeps, so the document can still be
// read after the writer is done with it.
using Borrowed = ForwardingWordProcessor;

// The shared office behind a writer that stores: its quit closes the
// document only, so the next test still has the office.
class Kept : public ForwardingWordProcessor {
public:
    explicit Kept(LibreOfficeWriter& w) : ForwardingWordProcessor(w), m_w(w) {}
    void quit() override { m_w.closeDocument(); }

private:
    LibreOfficeWriter& m_w;
};

// The production backend for stored documents, watched: what it started
// with, seen before it goes.
class WatchedHidden : public WordProcessor {
public:
    WatchedHidden(QString& pipe, QString& profile)
        : m_wp(MakeHiddenWordProcessor()), m_pipe(pipe), m_profile(profile) {}
    void newDocument() override {
        m_wp->newDocument();
        auto* office = dynamic_cast<LibreOfficeWriter*>(m_wp.get());
        m_pipe = office ? office->pipeName() : QString();
        m_profile = office ? office->temporaryProfileFolder() : QString();
    }
    void insertAfter(const QString& text) override { m_wp->insertAfter(text); }
    void collapseToEnd() override { m_wp->collapseToEnd(); }
    void insertFile(const QString& path) override { m_wp->insertFile(path); }
    void show() override { m_wp->show(); }
    void numberPages() override { m_wp->numberPages(); }
    void store(const QString& path, DocumentFormat format) override { m_wp->store(path, format); }
    void quit() override { m_wp->quit(); }

private:
    std::unique_ptr<WordProcessor> m_wp;
    QString& m_pipe;
    QString& m_profile;
};

// pdftotext's text of a PDF; empty when it could not be read.
QString PdfText(const QString& pdf) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString NoBlanks(QString text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

// The first of texts not found in order in found (blanks ignored, since
// the PDF's text drops and adds them); empty when all are.
QString MissingInOrder(const QString& found, const QStringList& texts) {
    const QString haystack = NoBlanks(found);
    qsizetype at = 0;
    for (const QString& t : texts) {
        const QString needle = NoBlanks(t);
        if (needle.isEmpty()) continue;
        const qsizetype next = haystack.indexOf(needle, at);
        if (next < 0) return t;
        at = next + needle.size();
    }
    return {};
}

// Live processes whose command line names the pipe.
QList<int> OfficeProcesses(const QString& pipe) {
    QList<int> found;
    if (pipe.isEmpty()) return found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : pids) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(pipe.toUtf8()))
            found << pid;
    }
    return found;
}

bool GoneWithin(const QString& pipe, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!OfficeProcesses(pipe).isEmpty()) {
        if (timer.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

class TestLibreOffice : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<LibreOfficeWriter> office; // shared by the writing tests
    QString attachmentTxt;

    LibreOfficeOptions headless(const QString& profile) const {
        LibreOfficeOptions o;
        o.headless = true;
        o.profileFolder = work.filePath(profile);
        o.leaveRunningWhenShown = false;
        return o;
    }

    // A copy of the attachment in another format, made by the office itself.
    QString convert(const QString& format) { return convert(attachmentTxt, format); }
    QString convert(const QString& source, const QString& format) {
        const QString out = work.filePath(QStringLiteral("converted"));
        QDir().mkpath(out);
        QProcess p;
        p.setChildProcessModifier([] { setsid(); });
        p.start(
            LibreOfficeWriter::defaultProgram(),
            {QStringLiteral("-env:UserInstallation=") +
                 QUrl::fromLocalFile(work.filePath(QStringLiteral("convert-profile"))).toString(),
             QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), out, source});
        if (!p.waitForFinished(120000)) {
            ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(5000);
            return {};
        }
        const QString ext = format.section(QLatin1Char(':'), 0, 0);
        const QString result =
            out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QLatin1Char('.') + ext;
        return QFileInfo::exists(result) ? result : QString();
    }

    void addPaper(TestEnv& env, const QString& attachment) {
        env.exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                                "VALUES (1, '二加二', 'B', '3', '4', '5', '6', '容易', 'X')"));
        env.exec(QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, "
                                "难易度, 类型) VALUES (1, '画图', '', '', ?, '一般', 'X')"),
                 {attachment});
        env.exec(QStringLiteral("INSERT INTO 填空题 (ID, 题目, 难易度, 类型) "
                                "VALUES (1, '填空', '一般', 'X')"));
        for (const QString& kind :
             {QStringLiteral("选择题"), QStringLiteral("设计题"), QStringLiteral("填空题")})
            env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, "
                                    "类型) VALUES ('小卷', ?, 1, 5, '全部')"),
                     {kind});
    }

    // A paper long enough for several pages, with its standard answers, each
    // a text found nowhere else.
    static QStringList keyAnswers() {
        return {QStringLiteral("答案: B. 四"), QStringLiteral("答案: (1) 北京城  (2) 上海滩"),
                QStringLiteral("答案: 画一只猫的答案"), QStringLiteral("答案: 第1题的标准答案")};
    }
    void addLongPaper(TestEnv& env) {
        env.exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                                "VALUES (1, '二加二', 'B', '三', '四', '五', '六', '容易', 'X')"));
        env.exec(QStringLiteral("INSERT INTO 填空题 (ID, 题目, K1, K2, 难易度, 类型) "
                                "VALUES (1, '两座城市', '北京城', '上海滩', '一般', 'X')"));
        env.exec(QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, "
                                "难易度, 类型) VALUES (1, '画一只猫', '画一只猫的答案', '', '', "
                                "'一般', 'X')"));
        for (const QString& kind :
             {QStringLiteral("选择题"), QStringLiteral("填空题"), QStringLiteral("设计题")})
            env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, "
                                    "类型) VALUES ('长卷', ?, 1, 5, '全部')"),
                     {kind});
        for (int id = 1; id <= 30; ++id) {
            env.exec(QStringLiteral("INSERT INTO 简答题 (ID, 题目, 答案, 难易度, 类型) "
                                    "VALUES (?, ?, ?, '一般', 'X')"),
                     {id, QStringLiteral("简答第%1题").arg(id),
                      QStringLiteral("第%1题的标准答案").arg(id)});
            env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, "
                                    "类型) VALUES ('长卷', '简答题', ?, 2, '全部')"),
                     {id});
        }
    }
    // The paragraphs the writer means, from the recording backend.
    static QStringList modelParagraphs(TestEnv& env, PaperContent content) {
        WordRecord model;
        env.desk.wordProcessorFactory = [&model] {
            return std::make_unique<RecordingWordProcessor>(model);
        };
        if (content == PaperContent::AnswerKey)
            WriteAnswerKeyDocument(QStringLiteral("长卷"));
        else
            WritePaperDocument(QStringLiteral("长卷"));
        return model.paragraphs;
    }

private slots:
    void initTestCase() {
        if (!LibreOfficeWriter::available()) QSKIP("built without the LibreOffice SDK");
        if (LibreOfficeWriter::defaultProgram().isEmpty()) QSKIP("soffice is not installed");
        QVERIFY(work.isValid());
        attachmentTxt = work.filePath(QStringLiteral("attach.txt"));
        QFile txt(attachmentTxt);
        QVERIFY(txt.open(QIODevice::WriteOnly));
        txt.write((kLine1 + QLatin1Char('\n') + kLine2 + QLatin1Char('\n')).toUtf8());
        txt.close();

        office = std::make_unique<LibreOfficeWriter>(headless(QStringLiteral("profile")));
        try {
            office->start();
        } catch (const WordProcessorError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    void cleanupTestCase() {
        if (!office) return;
        const QString pipe = office->pipeName();
        office->quit();
        office.reset();
        QVERIFY(GoneWithin(pipe, 10000));
    }

    void writesThePaper_data() {
        QTest::addColumn<QString>("format");
        // How the inserted document's paragraphs join the question's: a
        // plain text or ODF document continues the question's paragraph; a
        // Word document brings its own paragraph and an empty one after it.
        QTest::addColumn<bool>("ownParagraphs");
        QTest::newRow("txt") << "txt" << false;
        QTest::newRow("odt") << "odt" << false;
        QTest::newRow("docx") << "docx:MS Word 2007 XML" << true;
    }
    void writesThePaper() {
        QFETCH(QString, format);
        QFETCH(bool, ownParagraphs);

        const QString source = format == QStringLiteral("txt") ? attachmentTxt : convert(format);
        QVERIFY2(!source.isEmpty(), "the office could not convert the attachment");
        const QString name = QStringLiteral("附件.") + QFileInfo(source).suffix();

        TestEnv env;
        QDir().mkpath(env.folder() + QStringLiteral("doc"));
        QFile::copy(source, env.folder() + QStringLiteral("doc/") + name);
        QVERIFY(QFileInfo::exists(env.folder() + QStringLiteral("doc/") + name));
        addPaper(env, name);

        // The paragraphs the writer means, from the recording backend.
        WordRecord model;
        env.desk.wordProcessorFactory = [&model] {
            return std::make_unique<RecordingWordProcessor>(model);
        };
        WritePaperDocument(QStringLiteral("小卷"));
        QVERIFY(model.shown);
        QStringList expected;
        const QString marker = QStringLiteral("[file:%1]").arg(name);
        for (const QString& p : model.paragraphs) {
            if (!p.endsWith(marker)) {
                expected << p;
                continue;
            }
            const QString question = p.left(p.size() - marker.size());
            if (ownParagraphs)
                expected << question << kLine1 << kLine2 << QString();
            else
                expected << question + kLine1 << kLine2;
        }
        QVERIFY(expected.size() > model.paragraphs.size());

        env.desk.wordProcessorFactory = [this] { return std::make_unique<Borrowed>(*office); };
        WritePaperDocument(QStringLiteral("小卷"));
        QVERIFY2(env.desk.messages.isEmpty(),
                 qPrintable(env.desk.messages.isEmpty() ? QString() : env.desk.messages[0].prompt));
        const QStringList written = office->paragraphs();
        QCOMPARE(written, expected);
        office->closeDocument();
    }

    // Files the office cannot import, or that hold nothing: it would insert
    // nothing without a word; the backend reports them.
    QString badAttachment(const QString& what) {
        const QString folder = work.filePath(QStringLiteral("bad"));
        QDir().mkpath(folder);
        if (what == QStringLiteral("pdf")) return convert(QStringLiteral("pdf"));
        if (what == QStringLiteral("png")) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::red);
            const QString path = folder + QStringLiteral("/图.png");
            return image.save(path) ? path : QString();
        }
        if (what == QStringLiteral("empty docx")) {
            const QString empty = folder + QStringLiteral("/empty.txt");
            QFile f(empty);
            if (!f.open(QIODevice::WriteOnly)) return {};
            f.close();
            return convert(empty, QStringLiteral("docx:MS Word 2007 XML"));
        }
        const bool doc = what.endsWith(QStringLiteral(" doc"));
        const QString docx = convert(doc ? QStringLiteral("doc:MS Word 97")
                                         : QStringLiteral("docx:MS Word 2007 XML"));
        QFile good(docx);
        if (docx.isEmpty() || !good.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = good.readAll();
        QByteArray bad;
        if (what.startsWith(QStringLiteral("cut "))) bad = bytes.left(bytes.size() / 2);
        if (what == QStringLiteral("scrambled docx")) {
            bad = bytes;
            for (qsizetype i = 64; i < bad.size(); i += 3)
                bad[i] = static_cast<char>(bad[i] ^ 0x5A);
        }
        if (what == QStringLiteral("empty file")) bad.clear();
        const QString path = folder + QLatin1Char('/') +
                             QString(what).replace(QLatin1Char(' '), QLatin1Char('-')) +
                             (doc ? QStringLiteral(".doc") : QStringLiteral(".docx"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(bad);
        return path;
    }

    void badAttachmentsAreErrors_data() {
        QTest::addColumn<QString>("what");
        for (const char* what :
             {"pdf", "png", "empty docx", "cut docx", "scrambled docx", "empty file", "cut doc"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }
    void badAttachmentsAreErrors() {
        QFETCH(QString, what);
        const QString file = badAttachment(what);
        QVERIFY2(!file.isEmpty(), "the fixture could not be made");
        office->newDocument();
        office->insertAfter(QStringLiteral("1. 题目"));
        office->collapseToEnd();
        try {
            office->insertFile(file);
            QFAIL(qPrintable(QStringLiteral("inserted: ") +
                             office->paragraphs().join(QLatin1Char('|'))));
        } catch (const WordProcessorError& e) {
            QVERIFY2(e.description().contains(file), qPrintable(e.description()));
        }
        office->closeDocument();
    }

    // The whole writer: the failure message, the office ended, nothing shown.
    void badAttachmentEndsTheWriter() {
        const QString pdf = badAttachment(QStringLiteral("pdf"));
        QVERIFY(!pdf.isEmpty());
        TestEnv env;
        QDir().mkpath(env.folder() + QStringLiteral("doc"));
        QVERIFY(QFile::copy(pdf, env.folder() + QStringLiteral("doc/图纸.pdf")));
        addPaper(env, QStringLiteral("图纸.pdf"));
        LibreOfficeWriter own(headless(QStringLiteral("bad-profile")));
        bool shown = false;
        QString pipe;
        class Watched : public Borrowed {
        public:
            Watched(LibreOfficeWriter& w, bool& shown) : Borrowed(w), m_shown(shown) {}
            void show() override {
                m_shown = true;
                Borrowed::show();
            }

        private:
            bool& m_shown;
        };
        env.desk.wordProcessorFactory = [&] { return std::make_unique<Watched>(own, shown); };

        WritePaperDocument(QStringLiteral("小卷"));

        QVERIFY(!shown);
        QCOMPARE(env.desk.messages.size(), 1);
        QCOMPARE(env.desk.messages[0].kind, MsgKind::Plain);
        QCOMPARE(env.desk.messages[0].caption, ShortTitle());
        QVERIFY2(env.desk.messages[0].prompt.contains(QStringLiteral("图纸.pdf")),
                 qPrintable(env.desk.messages[0].prompt));
        QVERIFY(!own.pipeName().isEmpty());
        QVERIFY(GoneWithin(own.pipeName(), 10000));
    }

    // A Word document with a default font and paragraph style of its own
    // leaves the paper's as they were.
    void docxKeepsThePaperStyles() {
        const QString fodt = work.filePath(QStringLiteral("styled.fodt"));
        {
            QFile f(fodt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Courier New" svg:font-family="'Courier New'"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph">
<style:paragraph-properties fo:margin-bottom="0.5in"/>
<style:text-properties style:font-name="Courier New" fo:font-size="22pt"/>
</style:default-style>
<style:style style:name="Standard" style:family="paragraph" style:class="text">
<style:paragraph-properties fo:text-align="center" fo:margin-top="0.3in"/>
<style:text-properties style:font-name="Courier New" fo:font-size="22pt"/>
</style:style>
</office:styles>
<office:body><office:text><text:p text:style-name="Standard">附件第一行 formula</text:p></office:text></office:body>
</office:document>
)");
        }
        const QString docx = convert(fodt, QStringLiteral("docx:MS Word 2007 XML"));
        QVERIFY(!docx.isEmpty());

        const QList<QStringList> watched{
            {"", "", "CharFontName"},
            {"", "", "CharHeight"},
            {"", "", "ParaBottomMargin"},
            {"ParagraphStyles", "Standard", "CharFontName"},
            {"ParagraphStyles", "Standard", "CharHeight"},
            {"ParagraphStyles", "Standard", "ParaAdjust"},
            {"ParagraphStyles", "Standard", "ParaTopMargin"},
            {"ParagraphStyles", "Standard", "ParaBottomMargin"},
            {"ParagraphStyles", "Text body", "CharFontName"},
        };
        const auto values = [&] {
            QStringList out;
            for (const QStringList& w : watched)
                out << w.join(QLatin1Char('/')) + QLatin1Char('=') +
                           office->styleValue(w[0], w[1], w[2]);
            return out;
        };
        office->newDocument();
        const QStringList fresh = values();
        office->closeDocument();

        TestEnv env;
        QDir().mkpath(env.folder() + QStringLiteral("doc"));
        QVERIFY(QFile::copy(docx, env.folder() + QStringLiteral("doc/styled.docx")));
        addPaper(env, QStringLiteral("styled.docx"));
        env.desk.wordProcessorFactory = [this] { return std::make_unique<Borrowed>(*office); };
        WritePaperDocument(QStringLiteral("小卷"));
        QVERIFY2(env.desk.messages.isEmpty(),
                 qPrintable(env.desk.messages.isEmpty() ? QString() : env.desk.messages[0].prompt));
        QVERIFY(office->paragraphs().contains(kLine1));
        QCOMPARE(values(), fresh);
        office->closeDocument();
    }

    // ---- stored documents ----------------------------------------------

    void storesThePaper_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("key");
        QTest::newRow("pdf") << "pdf" << false;
        QTest::newRow("pdf key") << "pdf" << true;
        QTest::newRow("odt") << "odt" << false;
        QTest::newRow("docx key") << "docx" << true;
    }
    void storesThePaper() {
        QFETCH(QString, suffix);
        QFETCH(bool, key);
        if (suffix == QStringLiteral("pdf") &&
            QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        TestEnv env;
        addLongPaper(env);
        const PaperContent content = key ? PaperContent::AnswerKey : PaperContent::Paper;
        const QStringList expected = modelParagraphs(env, content);
        const QString file = work.filePath(QStringLiteral("长卷.") + suffix);
        QFile::remove(file);

        env.desk.wordProcessorFactory = [this] { return std::make_unique<Kept>(*office); };
        QVERIFY(ExportPaperDocument(QStringLiteral("长卷"), file, content));
        QVERIFY2(env.desk.messages.isEmpty(),
                 qPrintable(env.desk.messages.isEmpty() ? QString() : env.desk.messages[0].prompt));
        QCOMPARE(env.desk.wordProcessorUses.last(), QStringLiteral("hidden"));
        QVERIFY(QFileInfo(file).size() > 0);
        // Nothing else was left beside it.
        QCOMPARE(
            QDir(work.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden),
            QStringList{});

        QString text;
        if (suffix == QStringLiteral("pdf")) {
            text = PdfText(file);
            QFile pdf(file);
            QVERIFY(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-");
        } else {
            // The office's own reading of the stored file, as plain text.
            const QString txt = convert(file, QStringLiteral("txt:Text (encoded):UTF8"));
            QVERIFY(!txt.isEmpty());
            QFile f(txt);
            QVERIFY(f.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(f.readAll());
        }
        QVERIFY(!text.isEmpty());
        const QString missing = MissingInOrder(text, expected);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in order: ") + missing));
        for (const QString& answer : keyAnswers())
            QCOMPARE(NoBlanks(text).contains(NoBlanks(answer)), key);
        QCOMPARE(text.contains(QStringLiteral("答案")), key);

        if (suffix == QStringLiteral("pdf")) {
            // Every page numbered in its footer: "第i页 共n页".
            static const QRegularExpression footer(QStringLiteral("第(\\d+)页共(\\d+)页"));
            QList<int> pages;
            int count = 0;
            for (auto it = footer.globalMatch(NoBlanks(text)); it.hasNext();) {
                const auto m = it.next();
                pages << m.captured(1).toInt();
                count = m.captured(2).toInt();
            }
            QVERIFY2(count >= 2, qPrintable(text.right(200)));
            QList<int> all;
            for (int i = 1; i <= count; ++i)
                all << i;
            QCOMPARE(pages, all);
        }
    }

    // The production backend for stored documents: headless on a profile of
    // its own, both gone once the file is written; and on a failure, with no
    // file under the chosen name.
    void hiddenOfficeEndsWithTheDocument_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("stored") << false;
        QTest::newRow("attachment it cannot import") << true;
    }
    void hiddenOfficeEndsWithTheDocument() {
        QFETCH(bool, fails);
        TestEnv env;
        QString attachment;
        if (fails) {
            const QString pdf = badAttachment(QStringLiteral("pdf"));
            QVERIFY(!pdf.isEmpty());
            QDir().mkpath(env.folder() + QStringLiteral("doc"));
            QVERIFY(QFile::copy(pdf, env.folder() + QStringLiteral("doc/图纸.pdf")));
            attachment = QStringLiteral("图纸.pdf");
        }
        addPaper(env, attachment);
        QString pipe, profile;
        env.desk.wordProcessorFactory = [&] {
            return std::make_unique<WatchedHidden>(pipe, profile);
        };
        const QString file = work.filePath(QStringLiteral("隐藏.pdf"));
        QFile::remove(file);

        QCOMPARE(ExportPaperDocument(QStringLiteral("小卷"), file), !fails);

        QVERIFY(!pipe.isEmpty());
        QVERIFY(GoneWithin(pipe, 10000));
        QVERIFY(!profile.isEmpty());
        QVERIFY2(!QFileInfo::exists(profile), qPrintable(profile));
        if (fails) {
            QCOMPARE(env.desk.messages.size(), 1);
            QCOMPARE(env.desk.messages[0].kind, MsgKind::Plain);
            QVERIFY(env.desk.messages[0].prompt.contains(QStringLiteral("图纸.pdf")));
            QVERIFY(!QFileInfo::exists(file));
        } else {
            QVERIFY(env.desk.messages.isEmpty());
            QVERIFY(QFileInfo(file).size() > 0);
        }
        QCOMPARE(
            QDir(work.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden),
            QStringList{});
    }

    // qorvel-exchange export paper: the same from the command line.
    void exchangeTool_data() {
        QTest::addColumn<QStringList>("args"); // after "export paper"; <file> and <db> replaced
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // a text standard error holds
        QTest::addColumn<QString>("holds"); // a text the PDF holds; "-" when no file
        QTest::newRow("paper") << QStringList{"长卷", "<file>.pdf", "--db", "<db>"} << 0 << ""
                               << "简答第30题";
        QTest::newRow("key") << QStringList{"长卷", "<file>.pdf", "--key", "--db", "<db>"} << 0
                             << ""
                             << "第30题的标准答案";
        QTest::newRow("odt") << QStringList{"长卷", "<file>.odt", "--db", "<db>"} << 0 << ""
                             << "";
        QTest::newRow("docx") << QStringList{"长卷", "<file>.DOCX", "--db", "<db>"} << 0 << ""
                              << "";
        QTest::newRow("no such paper")
            << QStringList{"短卷", "<file>.pdf", "--db", "<db>"} << 1 << "找不到试卷 短卷"
            << "-";
        QTest::newRow("other format")
            << QStringList{"长卷", "<file>.txt", "--db", "<db>"} << 1 << "<file>.txt"
            << "-";
        QTest::newRow("no such database")
            << QStringList{"长卷", "<file>.pdf", "--db", "<db>.none"} << 1 << "无法打开数据库"
            << "-";
        QTest::newRow("no such folder")
            << QStringList{"长卷", "<file>/x/y.pdf", "--db", "<db>"} << 1 << "文件夹不存在"
            << "-";
        QTest::newRow("file missing") << QStringList{"长卷", "--db", "<db>"} << 1 << "用法"
                                      << "-";
        QTest::newRow("unknown option")
            << QStringList{"长卷", "<file>.pdf", "--keys", "--db", "<db>"} << 1 << "用法"
            << "-";
        QTest::newRow("help") << QStringList{"--help"} << 0 << ""
                              << "<help>";
    }
    void exchangeTool() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, holds);
        const bool pdf = args.join(' ').contains(QStringLiteral(".pdf"));
        if (pdf && !holds.isEmpty() && holds != QStringLiteral("-") &&
            QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        TestEnv env;
        addLongPaper(env);
        const QString base = work.filePath(QStringLiteral("工具卷"));
        QString file;
        for (QString& a : args) {
            a.replace(QStringLiteral("<db>"), env.dbPath());
            if (a.contains(QStringLiteral("<file>"))) {
                a.replace(QStringLiteral("<file>"), base);
                file = a;
            }
        }
        error.replace(QStringLiteral("<file>"), base);
        if (!file.isEmpty()) QFile::remove(file);
        // The tool's own settings beside it stay as they were.
        const QString settings =
            QFileInfo(QStringLiteral(QORVEL_EXCHANGE_TOOL)).absolutePath() + "/UserDefault.ini";
        const QByteArray settingsBefore = [&] {
            QFile f(settings);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
        }();

        QProcess tool;
        tool.start(QStringLiteral(QORVEL_EXCHANGE_TOOL),
                   QStringList{QStringLiteral("export"), QStringLiteral("paper")} + args);
        QVERIFY(tool.waitForFinished(180000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(tool.exitCode() == status, qPrintable(out + err));
        QVERIFY2(err.contains(error), qPrintable(err));
        QFile f(settings);
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>"), settingsBefore);
        if (holds == QStringLiteral("<help>")) {
            QVERIFY(err.isEmpty());
            QVERIFY2(out.contains(QStringLiteral("export paper PAPER FILE")), qPrintable(out));
            return;
        }
        if (holds == QStringLiteral("-")) {
            QVERIFY(out.isEmpty());
            if (!file.isEmpty()) QVERIFY(!QFileInfo::exists(file));
            return;
        }
        QVERIFY(err.isEmpty());
        QCOMPARE(out.trimmed(), QStringLiteral("已写入 ") + file);
        QVERIFY(QFileInfo(file).size() > 0);
        if (!holds.isEmpty()) {
            const QString text = PdfText(file);
            QVERIFY2(NoBlanks(text).contains(holds), qPrintable(text.left(300)));
            // The paper itself never holds an answer.
            QCOMPARE(text.contains(QStringLiteral("答案")), args.contains(QStringLiteral("--key")));
        }
    }

    // A document holding no text, only what Writer keeps on its draw page,
    // still inserts something.
    void drawnContentCounts_data() {
        QTest::addColumn<QString>("body");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QTest::newRow("picture")
            << QStringLiteral(
                   "<draw:frame draw:name=\"图\" text:anchor-type=\"as-char\" "
                   "svg:width=\"1cm\" svg:height=\"1cm\"><draw:image>"
                   "<office:binary-data>%1</office:binary-data></draw:image></draw:frame>")
                   .arg(QString::fromLatin1(png.toBase64()));
        QTest::newRow("drawing") << QStringLiteral(
            "<draw:rect text:anchor-type=\"paragraph\" svg:x=\"0cm\" svg:y=\"0cm\" "
            "svg:width=\"2cm\" svg:height=\"1cm\"/>");
    }
    void drawnContentCounts() {
        QFETCH(QString, body);
        const QString path =
            work.filePath(QStringLiteral("drawn-%1.fodt").arg(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<office:document "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
                    "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
                    "<office:body><office:text><text:p>%1</text:p></office:text></office:body>"
                    "</office:document>\n")
                    .arg(body)
                    .toUtf8());
        f.close();
        const QString odt = convert(path, QStringLiteral("odt"));
        QVERIFY2(!odt.isEmpty(), "the office could not convert the drawn document");
        office->newDocument();
        try {
            office->insertFile(odt);
        } catch (const WordProcessorError& e) {
            office->closeDocument();
            QFAIL(qPrintable(e.description()));
        }
        office->closeDocument();
    }

    void missingFileIsAnError() {
        office->newDocument();
        QVERIFY_THROWS_EXCEPTION(WordProcessorError,
                                 office->insertFile(work.filePath(QStringLiteral("none.odt"))));
        office->closeDocument();
    }

    void officeThatCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("message");
        QTest::newRow("not installed") << "/nonexistent/soffice"
                                       << "无法启动 LibreOffice: /nonexistent/soffice (找不到程序)";
        QTest::newRow("dies at once") << "/bin/false"
                                      << "无法启动 LibreOffice: 进程已退出";
        // Ends well, as a launcher handing over to a running office does,
        // but no office ever answers.
        QTest::newRow("hands over to nothing") << "/bin/true"
                                               << "无法启动 LibreOffice: 进程已退出";
    }
    void officeThatCannotStart() {
        QFETCH(QString, program);
        QFETCH(QString, message);
        TestEnv env;
        addPaper(env, QString());
        LibreOfficeOptions o = headless(QStringLiteral("broken-profile"));
        o.program = program;
        LibreOfficeWriter broken(o);
        env.desk.wordProcessorFactory = [&broken] { return std::make_unique<Borrowed>(broken); };

        WritePaperDocument(QStringLiteral("小卷"));

        QCOMPARE(env.desk.messages.size(), 1);
        QCOMPARE(env.desk.messages[0].kind, MsgKind::Plain);
        QCOMPARE(env.desk.messages[0].caption, ShortTitle());
        QCOMPARE(env.desk.messages[0].prompt, message);
        QVERIFY(OfficeProcesses(broken.pipeName()).isEmpty());
    }

    // Ended by quit() or by a backend dropped unshown; a shown document
    // keeps its office for the user.
    void officeLifetime_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("staysRunning");
        QTest::newRow("quit") << "quit" << false;
        QTest::newRow("dropped unshown") << "drop" << false;
        QTest::newRow("shown, then dropped") << "show" << true;
    }
    void officeLifetime() {
        QFETCH(QString, how);
        QFETCH(bool, staysRunning);
        LibreOfficeOptions o = headless(QStringLiteral("life-") + how);
        o.leaveRunningWhenShown = true;
        auto w = std::make_unique<LibreOfficeWriter>(o);
        w->newDocument();
        w->insertAfter(QStringLiteral("文字\r\n"));
        const QString pipe = w->pipeName();
        const auto pid = static_cast<pid_t>(w->processId());
        QVERIFY(pid > 0);
        QVERIFY(!OfficeProcesses(pipe).isEmpty());
        if (how == QStringLiteral("quit")) w->quit();
        if (how == QStringLiteral("show")) w->show();
        w.reset();

        if (staysRunning) {
            QTest::qWait(500);
            QVERIFY(!OfficeProcesses(pipe).isEmpty());
            // The user would close it; the test ends it.
            ::kill(-pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        QVERIFY(GoneWithin(pipe, 10000));
    }

    // An office that goes away under the writer (closed, crashed) makes the
    // next calls fail; the program goes on.
    void officeGoneUnderTheWriter() {
        auto w = std::make_unique<LibreOfficeWriter>(headless(QStringLiteral("gone")));
        w->newDocument();
        w->insertAfter(QStringLiteral("文字\r\n"));
        const auto pid = static_cast<pid_t>(w->processId());
        QVERIFY(pid > 0);
        ::kill(-pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        bool failed = false;
        for (int i = 0; i < 20 && !failed; ++i) {
            try {
                w->insertAfter(QStringLiteral("更多\r\n"));
                w->collapseToEnd();
            } catch (const WordProcessorError&) {
                failed = true;
            }
        }
        QVERIFY(failed);
        w.reset();
    }
};

QTEST_MAIN(TestLibreOffice)
#include "tst_libreoffice.moc"
