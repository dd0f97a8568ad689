#pragma once
// A word processor that keeps the document as a list of paragraphs (text
// split at each "\r\n"; an inserted file shows as "[file:name]" in place) and
// the calls made to it. It can be told to fail at one operation.

#include "base/wordprocessor.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <memory>

namespace qorvel::test {

struct WordRecord {
    QStringList paragraphs;
    // "new", "append", "collapse", "file:<path>", "show", "quit".
    QStringList ops;
    QString text; // everything appended, as sent
    bool shown = false;
    int quits = 0;
    // The operation that throws ("new", "append", "collapse", "file", "show"),
    // with the description given; quit can fail as well.
    QString failAt;
    bool quitFails = false;
    QString failure = QStringLiteral("文字处理程序出错");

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
