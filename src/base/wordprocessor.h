#pragma once
// The few operations the paper document writer needs of a word processor.
// One real backend drives LibreOffice Writer; tests record the calls.

#include <QString>

#include <stdexcept>

namespace qorvel {

class WordProcessorError : public std::runtime_error {
public:
    explicit WordProcessorError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    [[nodiscard]] const QString& description() const { return m_description; }

private:
    QString m_description;
};

// The formats a document is stored in.
enum class DocumentFormat { Pdf, Odt, Docx };

class WordProcessor {
public:
    virtual ~WordProcessor() = default;
    // Starts the instance and adds a new, hidden document from the default
    // template; the writing position is its main text.
    virtual void newDocument() = 0;
    // Appends text at the end of the writing position; "\r\n" ends a paragraph.
    virtual void insertAfter(const QString& text) = 0;
    // Collapses the writing position to an insertion point at its end.
    virtual void collapseToEnd() = 0;
    // Inserts the whole content of the file at the insertion point.
    virtual void insertFile(const QString& path) = 0;
    // Shows the finished, unsaved document to the user.
    virtual void show() = 0;
    // Puts the page number and the page count into the footer of every page.
    virtual void numberPages() = 0;
    // Stores the document as the file at path in the format, replacing a file
    // of that name; the document stays open and unshown.
    virtual void store(const QString& path, DocumentFormat format) = 0;
    // Ends the instance: on the failure path (its own failure then ignored)
    // and after a document was stored.
    virtual void quit() = 0;
};

// Hands every call to another word processor that stays with its owner; a
// test or benchmark overrides what it watches or keeps.
class ForwardingWordProcessor : public WordProcessor {
public:
    explicit ForwardingWordProcessor(WordProcessor& to) : m_to(to) {}
    void newDocument() override { m_to.newDocument(); }
    void insertAfter(const QString& text) override { m_to.insertAfter(text); }
    void collapseToEnd() override { m_to.collapseToEnd(); }
    void insertFile(const QString& path) override { m_to.insertFile(path); }
    void show() override { m_to.show(); }
    void numberPages() override { m_to.numberPages(); }
    void store(const QString& path, DocumentFormat format) override { m_to.store(path, format); }
    void quit() override { m_to.quit(); }

private:
    WordProcessor& m_to;
};

} // namespace qorvel
