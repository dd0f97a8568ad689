// The LibreOffice backend over UNO. The office is started here (not through
// cppu::bootstrap, which waits minutes for an office that died) and reached
// on a pipe of its own; every UNO failure becomes a WordProcessorError.

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/PropertyState.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertyState.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XDocumentInsertable.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/style/NumberingType.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/PageNumberType.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include "papers/writer/libreoffice.h"
#include "papers/writer/officeprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <csignal>
#include <mutex>
#include <vector>

using namespace com::sun::star;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace qorvel {

namespace {

constexpr const char* kUreBootstrap =
    "vnd.sun.star.pathname:/usr/lib/libreoffice/program/fundamentalrc";
// How long a launcher that handed its work to an office already running
// (the user's own) may take before that office answers on our pipe.
constexpr int kHandOverMs = 8000;
// How long terminate() may take before the process group is killed.
constexpr int kTerminateWaitMs = 5000;

OUString toOU(const QString& s) {
    return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
}

QString toQ(const OUString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

QString describe(const uno::Exception& e) {
    const QString message = toQ(e.Message).trimmed();
    return message.isEmpty() ? QStringLiteral("LibreOffice 出错") : message;
}

// The local UNO environment, made once per process; the remote bridges of
// every office we talk to live in it.
Reference<uno::XComponentContext> localContext() {
    static std::mutex lock;
    // Never released: tearing UNO down while the program exits gains nothing.
    static auto* held = new Reference<uno::XComponentContext>;
    Reference<uno::XComponentContext>& context = *held;
    std::lock_guard<std::mutex> guard(lock);
    if (!context.is()) {
        // Without it the type library is not found and the first remote call
        // crashes.
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP")) qputenv("URE_BOOTSTRAP", kUreBootstrap);
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: ") + describe(e));
        }
    }
    return context;
}

// One style's settable properties as they were, to be put back after an
// imported document has changed them.
struct StyleSnapshot {
    Reference<beans::XPropertySet> set;
    uno::Sequence<OUString> names;
    uno::Sequence<uno::Any> values;
    uno::Sequence<beans::PropertyState> states; // empty when not offered
};

// Values and states of the properties named in shot.
void ReadValues(StyleSnapshot& shot) {
    Reference<beans::XMultiPropertySet> multi(shot.set, UNO_QUERY);
    if (multi.is()) {
        shot.values = multi->getPropertyValues(shot.names);
    } else {
        shot.values.realloc(shot.names.getLength());
        for (sal_Int32 i = 0; i < shot.names.getLength(); ++i)
            shot.values.getArray()[i] = shot.set->getPropertyValue(shot.names[i]);
    }
    shot.states = {};
    Reference<beans::XPropertyState> state(shot.set, UNO_QUERY);
    if (state.is()) {
        try {
            shot.states = state->getPropertyStates(shot.names);
        } catch (const uno::Exception&) {
        }
    }
}

StyleSnapshot Snapshot(const Reference<beans::XPropertySet>& set) {
    StyleSnapshot shot;
    shot.set = set;
    const uno::Sequence<beans::Property> all = set->getPropertySetInfo()->getProperties();
    std::vector<OUString> names;
    for (const beans::Property& p : all)
        if ((p.Attributes & beans::PropertyAttribute::READONLY) == 0) names.push_back(p.Name);
    shot.names = uno::Sequence<OUString>(names.data(), static_cast<sal_Int32>(names.size()));
    ReadValues(shot);
    return shot;
}

// Puts back what changed since the snapshot; a property that cannot be set
// back is left (the rest still are).
void Restore(const StyleSnapshot& shot) {
    StyleSnapshot now;
    now.set = shot.set;
    now.names = shot.names;
    ReadValues(now);
    Reference<beans::XPropertyState> state(shot.set, UNO_QUERY);
    const bool states = state.is() && shot.states.getLength() == shot.names.getLength() &&
                        now.states.getLength() == shot.names.getLength();
    for (sal_Int32 i = 0; i < shot.names.getLength(); ++i) {
        try {
            if (states && shot.states[i] == beans::PropertyState_DEFAULT_VALUE &&
                now.states[i] != beans::PropertyState_DEFAULT_VALUE)
                state->setPropertyToDefault(shot.names[i]);
            else if (now.values[i] != shot.values[i])
                shot.set->setPropertyValue(shot.names[i], shot.values[i]);
        } catch (const uno::Exception&) {
        }
    }
}

QString AnyText(const uno::Any& value) {
    switch (value.getValueTypeClass()) {
    case uno::TypeClass_STRING:
        return toQ(value.get<OUString>());
    case uno::TypeClass_FLOAT:
        return QString::number(value.get<float>());
    case uno::TypeClass_DOUBLE:
        return QString::number(value.get<double>());
    case uno::TypeClass_SHORT:
        return QString::number(value.get<sal_Int16>());
    case uno::TypeClass_LONG:
        return QString::number(value.get<sal_Int32>());
    case uno::TypeClass_BOOLEAN:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("<") + toQ(value.getValueTypeName()) + QLatin1Char('>');
    }
}

} // namespace

struct LibreOfficeWriter::Impl {
    LibreOfficeOptions options;
    QString pipe;
    OfficeProcess process;
    // The private profile of options.temporaryProfile; removed once the
    // office has ended.
    std::unique_ptr<QTemporaryDir> ownProfile;
    // False when our launcher handed over to an office that was running
    // already (the user's own): that office is not ours to end.
    bool ownOffice = false;
    bool shown = false;
    bool ended = false;

    Reference<uno::XComponentContext> remote;
    Reference<frame::XDesktop2> desktop;
    Reference<lang::XComponent> document;
    Reference<text::XText> text;
    Reference<text::XTextCursor> cursor;
    // Appended text not yet sent; line ends already turned into "\r".
    QString pending;
    // The paper's own styles, taken before the first inserted document.
    std::vector<StyleSnapshot> paperStyles;

    void connect();
    void takePaperStyles();
    void restorePaperStyles();
    [[nodiscard]] Reference<beans::XPropertySet> style(const QString& family, const QString& name);
    [[nodiscard]] qint64 contentSize();
    void flush();
    void endOffice();
    void dropReferences();
    [[nodiscard]] bool connected() const { return desktop.is(); }
};

void LibreOfficeWriter::Impl::connect() {
    const Reference<uno::XComponentContext> local = localContext();

    const QString program =
        options.program.isEmpty() ? LibreOfficeWriter::defaultProgram() : options.program;
    if (program.isEmpty())
        throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: 找不到 soffice"));

    pipe = QStringLiteral("qorvel-%1-%2")
               .arg(QCoreApplication::applicationPid())
               .arg(QUuid::createUuid().toString(QUuid::Id128));
    QStringList args{QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe),
                     QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                     QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck")};
    if (options.headless) args << QStringLiteral("--headless") << QStringLiteral("--invisible");
    QString profile = options.profileFolder;
    if (profile.isEmpty() && options.temporaryProfile) {
        if (!ownProfile) ownProfile = std::make_unique<QTemporaryDir>();
        if (!ownProfile->isValid())
            throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: 无法创建临时文件夹"));
        profile = ownProfile->path();
    }
    if (!profile.isEmpty()) {
        QDir().mkpath(profile);
        args << QStringLiteral("-env:UserInstallation=") +
                    QUrl::fromLocalFile(QFileInfo(profile).absoluteFilePath())
                        .toString(QUrl::FullyEncoded);
    }

    QString error;
    // The office finds its own bootstrap files; ours must not leak into it.
    if (!process.start(program, args, {QStringLiteral("URE_BOOTSTRAP")}, &error))
        throw WordProcessorError(
            QStringLiteral("无法启动 LibreOffice: %1 (%2)").arg(program, error));

    // The bridge writes to the office's pipe from a thread of its own; an
    // office that has gone (closed by the user, crashed) must give that write
    // an error, not end this program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    Reference<bridge::XUnoUrlResolver> resolver;
    try {
        resolver = bridge::UnoUrlResolver::create(local);
    } catch (const uno::Exception& e) {
        endOffice();
        throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: ") + describe(e));
    }
    const OUString url =
        toOU(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe));

    QElapsedTimer timer;
    timer.start();
    qint64 launcherEnded = -1;
    for (;;) {
        try {
            Reference<uno::XInterface> answer = resolver->resolve(url);
            remote.set(answer, UNO_QUERY_THROW);
            desktop = frame::Desktop::create(remote);
            return;
        } catch (const connection::NoConnectException&) {
            // Not listening yet.
        } catch (const uno::Exception&) {
            remote.clear();
            desktop.clear();
        }
        const qint64 now = timer.elapsed();
        if (!process.running() && launcherEnded < 0) launcherEnded = now;
        // A launcher that handed over ends well; one that failed does not.
        const bool gaveUp =
            now >= options.startTimeoutMs ||
            (launcherEnded >= 0 && (!process.endedWell() || now - launcherEnded >= kHandOverMs));
        if (gaveUp) {
            endOffice();
            if (launcherEnded >= 0)
                throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: 进程已退出"));
            throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: %1 秒内没有应答")
                                         .arg(options.startTimeoutMs / 1000.0));
        }
        QThread::msleep(100);
    }
}

Reference<beans::XPropertySet> LibreOfficeWriter::Impl::style(const QString& family,
                                                              const QString& name) {
    if (family.isEmpty()) {
        Reference<lang::XMultiServiceFactory> factory(document, UNO_QUERY_THROW);
        return {factory->createInstance("com.sun.star.text.Defaults"), UNO_QUERY_THROW};
    }
    Reference<style::XStyleFamiliesSupplier> supplier(document, UNO_QUERY_THROW);
    Reference<container::XNameAccess> styles(supplier->getStyleFamilies()->getByName(toOU(family)),
                                             UNO_QUERY_THROW);
    return {styles->getByName(toOU(name)), UNO_QUERY_THROW};
}

// The paper's text is written in one paragraph style (the new document's
// default); it and the styles it inherits from, with the document defaults,
// are what the paper looks like. Only these are kept: reading every style of
// the document back after each insertion costs a third of a second.
void LibreOfficeWriter::Impl::takePaperStyles() {
    paperStyles.clear();
    paperStyles.push_back(Snapshot(style({}, {})));
    Reference<beans::XPropertySet> at(cursor, UNO_QUERY_THROW);
    QString name = toQ(at->getPropertyValue("ParaStyleName").get<OUString>());
    QStringList seen;
    while (!name.isEmpty() && !seen.contains(name)) {
        seen << name;
        const Reference<beans::XPropertySet> set = style(QStringLiteral("ParagraphStyles"), name);
        paperStyles.push_back(Snapshot(set));
        Reference<style::XStyle> parent(set, UNO_QUERY);
        name = parent.is() ? toQ(parent->getParentStyle()) : QString();
    }
}

void LibreOfficeWriter::Impl::restorePaperStyles() {
    for (const StyleSnapshot& shot : paperStyles)
        Restore(shot);
}

// What the document holds: its visible characters, tables and drawn or
// embedded objects (pictures, frames). An insertion that adds none of them
// inserted nothing.
qint64 LibreOfficeWriter::Impl::contentSize() {
    qint64 size = 0;
    const QString all = toQ(text->getString());
    for (const QChar c : all)
        if (!c.isSpace()) ++size;
    Reference<text::XTextTablesSupplier> tables(document, UNO_QUERY);
    if (tables.is())
        size += Reference<container::XIndexAccess>(tables->getTextTables(), UNO_QUERY_THROW)
                    ->getCount();
    // Writer keeps its pictures, frames and drawings on one draw page.
    Reference<drawing::XDrawPagesSupplier> pages(document, UNO_QUERY);
    if (pages.is()) {
        const Reference<drawing::XDrawPages> drawPages = pages->getDrawPages();
        for (sal_Int32 i = 0; i < drawPages->getCount(); ++i)
            size += Reference<container::XIndexAccess>(drawPages->getByIndex(i), UNO_QUERY_THROW)
                        ->getCount();
    }
    return size;
}

void LibreOfficeWriter::Impl::flush() {
    if (pending.isEmpty()) return;
    if (!cursor.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    const QString chunk = pending;
    pending.clear();
    try {
        cursor->gotoEnd(false);
        // "\r" becomes a paragraph break, "\n" a line break.
        text->insertString(Reference<text::XTextRange>(cursor.get()), toOU(chunk), false);
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::Impl::dropReferences() {
    cursor.clear();
    text.clear();
    document.clear();
    desktop.clear();
    remote.clear();
    pending.clear();
}

void LibreOfficeWriter::Impl::endOffice() {
    if (ended) return;
    ended = true;
    // A launcher that handed over to a running office ends at once; ours
    // runs as long as the office does.
    ownOffice = process.started() && process.running();
    if (document.is()) {
        try {
            Reference<util::XCloseable> closeable(document, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
        } catch (...) {
        }
    }
    bool asked = false;
    if (ownOffice && desktop.is()) {
        try {
            asked = true;
            desktop->terminate();
        } catch (...) {
            // The bridge goes down with the office; that is the point.
        }
    }
    cursor.clear();
    text.clear();
    document.clear();
    desktop.clear();
    remote.clear();
    if (process.started()) {
        if (asked) process.waitEnded(kTerminateWaitMs);
        // What is still there of our own group goes now.
        process.killGroup();
    }
}

LibreOfficeWriter::LibreOfficeWriter(LibreOfficeOptions options) : d(std::make_unique<Impl>()) {
    d->options = std::move(options);
}

LibreOfficeWriter::~LibreOfficeWriter() {
    try {
        if (d->shown && d->options.leaveRunningWhenShown) {
            // The user has the document now; the office stays, and so does
            // its profile.
            if (d->ownProfile) d->ownProfile->setAutoRemove(false);
            d->dropReferences();
            if (d->process.started() && !d->process.running())
                d->process.killGroup(); // reaps a launcher that handed over
            else
                d->process.leaveRunning();
        } else {
            d->endOffice();
        }
    } catch (...) {
    }
}

void LibreOfficeWriter::start() {
    if (d->ended) throw WordProcessorError(QStringLiteral("LibreOffice: 已经退出"));
    if (!d->connected()) d->connect();
}

void LibreOfficeWriter::newDocument() {
    start();
    try {
        Reference<frame::XComponentLoader> loader(d->desktop, UNO_QUERY_THROW);
        uno::Sequence<beans::PropertyValue> props(1);
        props[0].Name = "Hidden";
        props[0].Value <<= true;
        d->pending.clear();
        d->cursor.clear();
        d->text.clear();
        d->document = loader->loadComponentFromURL("private:factory/swriter", "_blank", 0, props);
        Reference<text::XTextDocument> doc(d->document, UNO_QUERY_THROW);
        d->text = doc->getText();
        d->cursor = d->text->createTextCursor();
        d->paperStyles.clear();
        d->shown = false;
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::insertAfter(const QString& text) {
    if (!d->cursor.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    QString chunk = text;
    chunk.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    d->pending += chunk;
    if (!d->options.gatherText) d->flush();
}

void LibreOfficeWriter::collapseToEnd() {
    d->flush();
    if (!d->cursor.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    try {
        d->cursor->gotoEnd(false);
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::insertFile(const QString& path) {
    d->flush();
    if (!d->cursor.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    // The office inserts nothing and says nothing for a file it cannot read.
    const QFileInfo info(path);
    if (!info.isFile()) throw WordProcessorError(QStringLiteral("找不到文件 %1").arg(path));
    if (!info.isReadable()) throw WordProcessorError(QStringLiteral("无法读取文件 %1").arg(path));
    const QString url = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    qint64 before = 0;
    try {
        // A Word document brings its own defaults and styles, and the import
        // applies them to the whole paper; the paper keeps its own.
        if (d->paperStyles.empty()) d->takePaperStyles();
        before = d->contentSize();
        d->cursor->gotoEnd(false);
        Reference<document::XDocumentInsertable> insertable(d->cursor, UNO_QUERY_THROW);
        insertable->insertDocumentFromURL(toOU(url), {});
        d->cursor->gotoEnd(false);
        d->restorePaperStyles();
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("无法插入文件 %1: %2").arg(path, describe(e)));
    }
    // The office says nothing for a file it cannot import (a PDF, a picture,
    // a damaged or empty document): it just inserts nothing.
    bool inserted = false;
    try {
        inserted = d->contentSize() > before;
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("无法插入文件 %1: %2").arg(path, describe(e)));
    }
    if (!inserted)
        throw WordProcessorError(
            QStringLiteral("无法插入文件 %1: LibreOffice 不能导入这个文件,或文件中没有内容")
                .arg(path));
}

QString LibreOfficeWriter::styleValue(const QString& family, const QString& name,
                                      const QString& property) {
    d->flush();
    if (!d->document.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    try {
        return AnyText(d->style(family, name)->getPropertyValue(toOU(property)));
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::show() {
    d->flush();
    if (!d->document.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    try {
        Reference<frame::XModel> model(d->document, UNO_QUERY_THROW);
        Reference<frame::XFrame> frame = model->getCurrentController()->getFrame();
        Reference<awt::XWindow> window = frame->getContainerWindow();
        window->setVisible(true);
        Reference<awt::XTopWindow> top(window, UNO_QUERY);
        if (top.is()) top->toFront();
        frame->activate();
        d->shown = true;
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::numberPages() {
    d->flush();
    if (!d->document.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    try {
        Reference<style::XStyleFamiliesSupplier> supplier(d->document, UNO_QUERY_THROW);
        Reference<container::XNameAccess> pages(
            supplier->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
        Reference<lang::XMultiServiceFactory> factory(d->document, UNO_QUERY_THROW);
        const auto field = [&](const char* service) {
            Reference<text::XTextContent> content(
                factory->createInstance(OUString::createFromAscii(service)), UNO_QUERY_THROW);
            Reference<beans::XPropertySet>(content, UNO_QUERY_THROW)
                ->setPropertyValue("NumberingType", uno::Any(style::NumberingType::ARABIC));
            return content;
        };
        // An inserted Word document may bring page styles of its own; the
        // ones no page uses are left alone.
        std::vector<Reference<beans::XPropertySet>> used;
        for (const OUString& name : pages->getElementNames()) {
            Reference<style::XStyle> page(pages->getByName(name), UNO_QUERY_THROW);
            if (page->isInUse()) used.emplace_back(page, UNO_QUERY_THROW);
        }
        if (used.empty()) used.emplace_back(pages->getByName("Standard"), UNO_QUERY_THROW);
        for (const Reference<beans::XPropertySet>& page : used) {
            page->setPropertyValue("FooterIsOn", uno::Any(true));
            Reference<text::XText> footer(page->getPropertyValue("FooterText"), UNO_QUERY_THROW);
            footer->setString(OUString());
            Reference<text::XTextCursor> at = footer->createTextCursor();
            Reference<beans::XPropertySet>(at, UNO_QUERY_THROW)
                ->setPropertyValue("ParaAdjust",
                                   uno::Any(static_cast<sal_Int16>(style::ParagraphAdjust_CENTER)));
            const Reference<text::XTextRange> range(at, UNO_QUERY_THROW);
            Reference<text::XTextContent> number = field("com.sun.star.text.TextField.PageNumber");
            Reference<beans::XPropertySet>(number, UNO_QUERY_THROW)
                ->setPropertyValue("SubType", uno::Any(text::PageNumberType_CURRENT));
            footer->insertString(range, toOU(QStringLiteral("第")), false);
            footer->insertTextContent(range, number, false);
            footer->insertString(range, toOU(QStringLiteral("页 共")), false);
            footer->insertTextContent(range, field("com.sun.star.text.TextField.PageCount"), false);
            footer->insertString(range, toOU(QStringLiteral("页")), false);
        }
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
}

void LibreOfficeWriter::store(const QString& path, DocumentFormat format) {
    d->flush();
    if (!d->document.is()) throw WordProcessorError(QStringLiteral("LibreOffice: 没有打开的文档"));
    const char* filter = "writer_pdf_Export";
    if (format == DocumentFormat::Odt) filter = "writer8";
    if (format == DocumentFormat::Docx) filter = "MS Word 2007 XML";
    const QString url =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    try {
        Reference<frame::XStorable> storable(d->document, UNO_QUERY_THROW);
        uno::Sequence<beans::PropertyValue> props(2);
        props.getArray()[0].Name = "FilterName";
        props.getArray()[0].Value <<= OUString::createFromAscii(filter);
        props.getArray()[1].Name = "Overwrite";
        props.getArray()[1].Value <<= true;
        storable->storeToURL(toOU(url), props);
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("无法保存文件 %1: %2").arg(path, describe(e)));
    }
    // The office reports most failures; an empty file it does not.
    if (QFileInfo(path).size() <= 0)
        throw WordProcessorError(
            QStringLiteral("无法保存文件 %1: LibreOffice 没有写出内容").arg(path));
}

void LibreOfficeWriter::quit() {
    d->endOffice();
}

void LibreOfficeWriter::sendPending() {
    d->flush();
}

QStringList LibreOfficeWriter::paragraphs() {
    d->flush();
    QStringList result;
    if (!d->text.is()) return result;
    try {
        Reference<container::XEnumerationAccess> access(d->text, UNO_QUERY_THROW);
        Reference<container::XEnumeration> items = access->createEnumeration();
        while (items->hasMoreElements()) {
            Reference<text::XTextRange> range(items->nextElement(), UNO_QUERY);
            // A table counts as one entry.
            result << (range.is() ? toQ(range->getString()) : QStringLiteral("<table>"));
        }
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("LibreOffice: ") + describe(e));
    }
    return result;
}

void LibreOfficeWriter::closeDocument() {
    d->pending.clear();
    d->cursor.clear();
    d->text.clear();
    if (d->document.is()) {
        try {
            Reference<util::XCloseable> closeable(d->document, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
        } catch (...) {
        }
    }
    d->document.clear();
    d->paperStyles.clear();
    d->shown = false;
}

void LibreOfficeWriter::loadDocument(const QString& path) {
    closeDocument();
    start();
    const QString url =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    try {
        Reference<frame::XComponentLoader> loader(d->desktop, UNO_QUERY_THROW);
        uno::Sequence<beans::PropertyValue> props(1);
        props.getArray()[0].Name = "Hidden";
        props.getArray()[0].Value <<= true;
        d->document = loader->loadComponentFromURL(toOU(url), "_blank", 0, props);
        Reference<text::XTextDocument> doc(d->document, UNO_QUERY_THROW);
        d->text = doc->getText();
        d->cursor = d->text->createTextCursor();
    } catch (const uno::Exception& e) {
        throw WordProcessorError(QStringLiteral("无法打开文件 %1: %2").arg(path, describe(e)));
    }
}

QString LibreOfficeWriter::pipeName() const {
    return d->pipe;
}
qint64 LibreOfficeWriter::processId() const {
    return d->process.pid();
}
QString LibreOfficeWriter::temporaryProfileFolder() const {
    return d->ownProfile ? d->ownProfile->path() : QString();
}
bool LibreOfficeWriter::available() {
    return true;
}

} // namespace qorvel
