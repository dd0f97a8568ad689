// The backend of a build without the LibreOffice SDK: every use fails with
// the message the writer shows.

#include "papers/writer/libreoffice.h"

namespace qorvel {

namespace {
// The noreturn mark lets functions with a result, such as paragraphs, end in this call without a
// return statement.
[[noreturn]] void notInstalled() {
    throw WordProcessorError(QStringLiteral("没有安装 LibreOffice,无法生成试卷文档"));
}
} // namespace

// Empty, but it must be complete before the constructor and destructor below, because make_unique
// and unique_ptr need the full type.
struct LibreOfficeWriter::Impl {};

// Construction succeeds and ignores the options; the error comes with the first operation that
// needs an office.
LibreOfficeWriter::LibreOfficeWriter(LibreOfficeOptions) : d(std::make_unique<Impl>()) {}
LibreOfficeWriter::~LibreOfficeWriter() = default;

void LibreOfficeWriter::newDocument() {
    notInstalled();
}
void LibreOfficeWriter::insertAfter(const QString&) {
    notInstalled();
}
void LibreOfficeWriter::collapseToEnd() {
    notInstalled();
}
void LibreOfficeWriter::insertFile(const QString&) {
    notInstalled();
}
void LibreOfficeWriter::show() {
    notInstalled();
}
void LibreOfficeWriter::numberPages() {
    notInstalled();
}
void LibreOfficeWriter::store(const QString&, DocumentFormat) {
    notInstalled();
}
// Does nothing instead of throwing, as no office was started, so cleaning up after a failed call
// raises no second error.
void LibreOfficeWriter::quit() {}
void LibreOfficeWriter::start() {
    notInstalled();
}
void LibreOfficeWriter::sendPending() {
    notInstalled();
}
QStringList LibreOfficeWriter::paragraphs() {
    notInstalled();
}
QString LibreOfficeWriter::styleValue(const QString&, const QString&, const QString&) {
    notInstalled();
}
// No document can be open here, so closing is a no-op like quit.
void LibreOfficeWriter::closeDocument() {}
void LibreOfficeWriter::loadDocument(const QString&) {
    notInstalled();
}
QString LibreOfficeWriter::pipeName() const {
    return {};
}
qint64 LibreOfficeWriter::processId() const {
    return 0;
}
QString LibreOfficeWriter::temporaryProfileFolder() const {
    return {};
}
bool LibreOfficeWriter::available() {
    return false;
}

} // namespace qorvel
