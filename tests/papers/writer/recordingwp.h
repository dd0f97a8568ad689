#pragma once
// A word processor that keeps the document as a list of paragraphs (text
// split at each "\r\n"; an inserted file shows as "[file:name]" in place) and
// the calls made to it. It can be told to fail at one operation. A stored
// document is a file of its paragraphs, one a line, in UTF-8.

#include "base/wordprocessor.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <memory>

namespace qorvel::test {

struct WordRecord {
    QStringList paragraphs;
    // "new", "append", "collapse", "file:<path>", "show", "pages",
    // "store:<pdf|odt|docx>:<path>", "quit".
    QStringList ops;
    QString text; // everything appended, as sent
    bool shown = false;
    int quits = 0;
    // The operation that throws ("new", "append", "collapse", "file", "show",
    // "pages", "store"), with the description given; quit can fail as well.
    // A failing store leaves half a file behind, as an office may, and
    // says "<path>" in its failure as the file it was given.
    QString failAt;
    bool quitFails = false;
    QString failure = QStringLiteral("文字处理程序出错");

    [[nodiscard]] QStringList stores() const {
        QStringList result;
        for (const QString& op : ops)
            if (op.startsWith(QStringLiteral("store:"))) result << op.mid(6);
        return result;
    }
    [[nodiscard]] QStringList files() const {
        QStringList result;
        for (const QString& op : ops)
            if (op.startsWith(QStringLiteral("file:"))) result << op.mid(5);
        return result;
    }
};

class RecordingWordProcessor : public WordProcessor {
public:
    explicit RecordingWordProcessor(WordRecord& record) : r(record) {}

    void newDocument() override {
        step(QStringLiteral("new"));
        r.paragraphs = QStringList{QString()};
        r.text.clear();
        r.shown = false;
    }
    void insertAfter(const QString& text) override {
        step(QStringLiteral("append"));
        r.text += text;
        const QStringList parts = text.split(QStringLiteral("\r\n"));
        r.paragraphs.last() += parts.first();
        for (int i = 1; i < parts.size(); ++i)
            r.paragraphs << parts[i];
    }
    void collapseToEnd() override { step(QStringLiteral("collapse")); }
    void insertFile(const QString& path) override {
        if (r.failAt == QStringLiteral("file")) throw WordProcessorError(r.failure);
        r.ops << QStringLiteral("file:") + path;
        r.paragraphs.last() += QStringLiteral("[file:%1]").arg(QFileInfo(path).fileName());
    }
    void show() override {
        step(QStringLiteral("show"));
        r.shown = true;
    }
    void numberPages() override { step(QStringLiteral("pages")); }
    void store(const QString& path, DocumentFormat format) override {
        const char* name = format == DocumentFormat::Pdf   ? "pdf"
                           : format == DocumentFormat::Odt ? "odt"
                                                           : "docx";
        QFile file(path);
        const QByteArray whole = r.paragraphs.join(QLatin1Char('\n')).toUtf8();
        if (r.failAt == QStringLiteral("store")) {
            if (file.open(QIODevice::WriteOnly)) file.write(whole.left(whole.size() / 2));
            throw WordProcessorError(QString(r.failure).replace(QStringLiteral("<path>"), path));
        }
        r.ops << QStringLiteral("store:%1:%2").arg(QLatin1String(name), path);
        if (!file.open(QIODevice::WriteOnly) || file.write(whole) != whole.size())
            throw WordProcessorError(QStringLiteral("无法写入 ") + path);
    }
    void quit() override {
        ++r.quits;
        r.ops << QStringLiteral("quit");
        if (r.quitFails) throw WordProcessorError(QStringLiteral("退出失败"));
    }

private:
    void step(const QString& op) {
        if (r.failAt == op) throw WordProcessorError(r.failure);
        r.ops << op;
    }
    WordRecord& r;
};

} // namespace qorvel::test
