/*
 * Drives a Writer office over its UNO bridge: it connects to or starts the office, opens
 * documents, and reads and edits their text. Edits address a story (main text, note or text frame)
 * by position, so a story is first walked into an OfficeStoryLayout, which maps positions to
 * paragraphs, table cells, fieldmarks and frames. officeStory returns the layout kept in the
 * document's OfficeLayoutCache or reads it anew; officeCursorAt turns a position into a cursor and
 * officePositionOf does the reverse. Editing methods hold an OfficeWrite, which drops the kept
 * layouts when they end, and the office's modify events drop them too. UNO exceptions from
 * document calls are caught, logged and returned as false, null or nullopt.
 */
#include "platform/office/ZROffice.h"

#include "platform/core/ZRLog.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertyContainer.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XFormField.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/document/XDocumentInsertable.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/text/XFootnote.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextFrame.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/util/XModifyBroadcaster.hpp>
#include <com/sun/star/util/XModifyListener.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/util/URL.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/weakref.hxx>
#include <rtl/ref.hxx>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace {

// The office's fieldmark parameter that holds a field's code.
const char* const officeFieldCodeParameter = "vnd.oasis.opendocument.field.code";

// Both sides hold UTF-16, so the code units are copied as they are, and the length counts code
// units, not characters. An emoji outside the basic plane therefore counts as 2.
rtl::OUString officeString(const QString& text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), sal_Int32(text.size()));
}

// Passing the length keeps text that contains null characters whole.
QString officeQString(const rtl::OUString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

void officeLog(const char* operation, const css::uno::Exception& exception)
{
    ZRLogError(QStringLiteral("exception raised in %1 : %2").arg(QString::fromUtf8(operation), officeQString(exception.Message)));
}

// The one UNO environment of the process.
Reference<css::uno::XComponentContext> officeLocalContext(QString* error)
{
    // The context is made on the first call and then shared. The mutex keeps two threads from
    // bootstrapping at once. After a failure the reference stays empty, so the next call tries
    // again.
    static std::mutex mutex;
    static Reference<css::uno::XComponentContext> context;
    const std::lock_guard lock(mutex);
    if (context.is())
        return context;
    // Without it the bootstrap finds no type library and fails.
    qputenv("URE_BOOTSTRAP", QByteArray("vnd.sun.star.pathname:") + ZR_OFFICE_PROGRAM_DIR + "/fundamentalrc");
    try {
        context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& exception) {
        officeLog("bootstrap", exception);
        if (error)
            *error = officeQString(exception.Message);
    }
    return context;
}

// A boolean stays a boolean; any other type travels as its text, so the number 5 arrives as "5".
css::uno::Any officeAnyOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return css::uno::Any(value.toBool());
    return css::uno::Any(officeString(value.toString()));
}

// Tries text, then boolean, then number. UNO widens smaller numeric types on extraction to double,
// so an integer 3 comes back as 3.0. Values of other types, such as a date structure, give an
// invalid QVariant.
QVariant officeVariantOf(const css::uno::Any& any)
{
    rtl::OUString text;
    if (any >>= text)
        return officeQString(text);
    bool flag = false;
    if (any.getValueTypeClass() == css::uno::TypeClass_BOOLEAN && (any >>= flag))
        return flag;
    double number = 0;
    if (any >>= number)
        return number;
    return {};
}

} // namespace

// ---------------------------------------------------------------------------

struct ZROfficeConnection::Impl {
    // The context of the connected office, not the local one from officeLocalContext.
    Reference<css::uno::XComponentContext> context;
    Reference<css::frame::XDesktop2> desktop;
};

// Declared ahead because the document's Impl holds the cache, whose definition needs the story
// types that come later.
class OfficeLayoutCache;
rtl::Reference<OfficeLayoutCache> officeCacheOf(const Reference<css::lang::XComponent>& component);

// officeDocumentOf fills both members before the document is made. The methods use the cache
// without testing it, so an Impl built elsewhere must set it as well.
struct ZRWriterDocument::Impl {
    Reference<css::lang::XComponent> component;
    rtl::Reference<OfficeLayoutCache> cache;
};

namespace {

// Our writes change the document: the layouts read before go, also when the
// write fails half-way.
struct OfficeWrite {
    // A reference, so the guard must stay a local variable of a method of that document.
    const ZRWriterDocument& document;
    // Runs when the scope ends, on early returns and exceptions too. Layouts read during the edit
    // are dropped as well, since they describe the text before it.
    ~OfficeWrite() { document.changed(); }
};

} // namespace

ZROfficeConnection::ZROfficeConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }
ZROfficeConnection::~ZROfficeConnection() = default;

// Tries up to `attempts` times with a pause of 100 ms after each failure, so 600 attempts wait a
// minute or more for an office that is starting. Returns null when none succeeds.
std::shared_ptr<ZROfficeConnection> ZROfficeConnection::connect(const QString& pipeName, int attempts, QString* error)
{
    const auto local = officeLocalContext(error);
    if (!local.is())
        return nullptr;
    // Names the pipe, the bridge protocol and the object asked for at the other end. The pipe name
    // has to equal the one in the office's --accept argument.
    const rtl::OUString address = officeString(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName));
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            const Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
            const Reference<css::uno::XComponentContext> remote(resolver->resolve(address), UNO_QUERY);
            if (remote.is()) {
                auto impl = std::make_unique<Impl>();
                impl->context = remote;
                impl->desktop = css::frame::Desktop::create(remote);
                return std::shared_ptr<ZROfficeConnection>(new ZROfficeConnection(std::move(impl)));
            }
        } catch (const css::uno::Exception& exception) {
            // An office that does not listen yet shows up as an exception, which is expected while
            // it starts, so just the last attempt's is logged and handed to the caller.
            if (attempt + 1 == attempts) {
                officeLog("connect", exception);
                if (error)
                    *error = officeQString(exception.Message);
            }
        }
        QThread::msleep(100);
    }
    return nullptr;
}

namespace {

// Wraps a component as a document, or returns null when it is empty or no text document, such as a
// spreadsheet. Querying an empty reference gives an empty one, so callers may pass what the office
// returned unchecked.
std::shared_ptr<ZRWriterDocument> officeDocumentOf(const Reference<css::lang::XComponent>& component)
{
    if (!Reference<css::text::XTextDocument>(component, UNO_QUERY).is())
        return nullptr;
    auto impl = std::make_unique<ZRWriterDocument::Impl>();
    impl->component = component;
    // Asks for the shared cache, so two objects naming the same document see each other's
    // invalidations.
    impl->cache = officeCacheOf(component);
    return std::make_shared<ZRWriterDocument>(std::move(impl));
}

// Builds the named arguments that UNO calls take. Names have to be plain ASCII because
// createFromAscii converts them.
css::uno::Sequence<css::beans::PropertyValue> officeArguments(std::initializer_list<std::pair<const char*, css::uno::Any>> values)
{
    css::uno::Sequence<css::beans::PropertyValue> arguments(sal_Int32(values.size()));
    sal_Int32 i = 0;
    for (const auto& [name, value] : values) {
        arguments.getArray()[i].Name = rtl::OUString::createFromAscii(name);
        arguments.getArray()[i].Value = value;
        ++i;
    }
    return arguments;
}

} // namespace

// Loads into a new frame without showing a window. A file the office opens as something other than
// text gives null.
std::shared_ptr<ZRWriterDocument> ZROfficeConnection::loadDocument(const QUrl& url)
{
    try {
        const Reference<css::frame::XComponentLoader> loader(m_impl->desktop, UNO_QUERY);
        return officeDocumentOf(loader->loadComponentFromURL(officeString(url.toString(QUrl::FullyEncoded)), "_blank", 0,
                                                             officeArguments({{"Hidden", css::uno::Any(true)}})));
    } catch (const css::uno::Exception& exception) {
        officeLog("loadDocument", exception);
        return nullptr;
    }
}

// The factory URL makes an empty text document; like a loaded one it stays hidden.
std::shared_ptr<ZRWriterDocument> ZROfficeConnection::newTextDocument()
{
    try {
        const Reference<css::frame::XComponentLoader> loader(m_impl->desktop, UNO_QUERY);
        return officeDocumentOf(loader->loadComponentFromURL("private:factory/swriter", "_blank", 0,
                                                             officeArguments({{"Hidden", css::uno::Any(true)}})));
    } catch (const css::uno::Exception& exception) {
        officeLog("newTextDocument", exception);
        return nullptr;
    }
}

// Looks through the components open in this office and never loads anything. Components without a
// model are passed over, and the first match ends the search, even when it turns out not to be a
// text document and so gives null.
std::shared_ptr<ZRWriterDocument> ZROfficeConnection::documentWithURL(const QUrl& url)
{
    try {
        const Reference<css::container::XEnumeration> components = m_impl->desktop->getComponents()->createEnumeration();
        while (components->hasMoreElements()) {
            const Reference<css::frame::XModel> model(components->nextElement(), UNO_QUERY);
            if (model.is() && QUrl(officeQString(model->getURL())) == url)
                return officeDocumentOf(Reference<css::lang::XComponent>(model, UNO_QUERY));
        }
    } catch (const css::uno::Exception& exception) {
        officeLog("documentWithURL", exception);
    }
    return nullptr;
}

// Returns null when the office has no current component or when that is not a text document.
std::shared_ptr<ZRWriterDocument> ZROfficeConnection::currentDocument()
{
    try {
        return officeDocumentOf(m_impl->desktop->getCurrentComponent());
    } catch (const css::uno::Exception& exception) {
        officeLog("currentDocument", exception);
        return nullptr;
    }
}

// Tries once to reach an office already listening on the pipe; that failure is not reported
// through `error`, since it just means one must be started. The office is started detached, so it
// is not owned here and keeps running after this process ends.
std::shared_ptr<ZROfficeConnection> ZROfficeConnection::connectToRunningOffice(const QString& pipeName, QString* error)
{
    if (auto connection = connect(pipeName, 1))
        return connection;
    if (!QProcess::startDetached(QStringLiteral(ZR_OFFICE_PROGRAM_DIR "/soffice"),
                                 {QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName)})) {
        if (error)
            *error = QStringLiteral("The office could not be started");
        return nullptr;
    }
    // A hundred attempts with 100 ms pauses give the new office some ten seconds or more to open
    // its pipe.
    return connect(pipeName, 100, error);
}

// False means the office refused to end, as it may when something in it vetoes the termination.
bool ZROfficeConnection::terminate()
{
    try {
        return m_impl->desktop->terminate();
    } catch (const css::uno::Exception&) {
        // The bridge goes down with the office: that answers too.
        return true;
    }
}

// ---------------------------------------------------------------------------

ZROfficeProcess::~ZROfficeProcess()
{
    // Also runs when start gives up half-way, since the partly built object is destroyed there.
    // stop copes with a missing connection and a missing process.
    stop();
}

// Starts an office owned by the returned object and waits until it can be reached. On failure the
// local pointer is destroyed on return, which stops whatever was started.
std::unique_ptr<ZROfficeProcess> ZROfficeProcess::start(const QString& profileFolder, QString* error)
{
    std::unique_ptr<ZROfficeProcess> office(new ZROfficeProcess);
    // A random pipe name keeps several offices, and several runs of this program, from answering
    // on one another's pipe.
    office->m_pipe = QStringLiteral("tomely-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    office->m_process = std::make_unique<QProcess>();
    QDir().mkpath(profileFolder);
    office->m_process->setProgram(QStringLiteral(ZR_OFFICE_PROGRAM_DIR "/soffice"));
    // A profile folder given by UserInstallation keeps this instance apart from an office running
    // with another profile, which would otherwise be handed the command line.
    office->m_process->setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--norestore"),
                                     QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                                     QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileFolder).toString(),
                                     QStringLiteral("--accept=pipe,name=%1;urp;").arg(office->m_pipe)});
    office->m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    office->m_process->start();
    // The error text is read before the return, because the QProcess goes away with the object.
    if (!office->m_process->waitForStarted()) {
        if (error)
            *error = office->m_process->errorString();
        return nullptr;
    }
    // A first start makes the profile, which takes the office a while.
    office->m_connection = ZROfficeConnection::connect(office->m_pipe, 600, error);
    if (!office->m_connection)
        return nullptr;
    return office;
}

// Lists the launcher first and then its direct children, or nothing when the launcher is not
// running. stop relies on this order when it walks the list backwards and when it skips the first
// entry.
QList<qint64> ZROfficeProcess::processIds() const
{
    QList<qint64> ids;
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return ids;
    const qint64 launcher = m_process->processId();
    ids.append(launcher);
    // The launcher starts the office program as its child.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Entries of /proc that are not numbers are not processes.
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this point; its file is then gone and it is
        // skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.read(4096);
        // The second field is the program name in parentheses and may itself hold spaces or
        // parentheses, so the split starts after the last one. From "4120 (soffice.bin) S 4100
        // ..." this leaves "S 4100 ...", where field 0 is the state and field 1 the parent's id.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == launcher)
            ids.append(pid);
    }
    return ids;
}

// Asks the office to end, waits, and then ends by signal what is left. Calling it again does
// nothing, because the process pointer is reset at the end.
void ZROfficeProcess::stop()
{
    if (!m_process)
        return;
    // Taken before the office is asked to end: once the launcher has exited its children have
    // another parent and could no longer be found through it.
    const QList<qint64> ids = processIds();
    if (m_connection)
        m_connection->terminate();
    // Lets go of the remote objects before the wait, so this object holds none while the office
    // shuts down.
    m_connection.reset();
    // The office gets 20 seconds to end by itself before signals are used.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(20000)) {
        // Backwards, so the children go before the launcher: ids 4100 and 4120 are signalled as
        // 4120, then 4100.
        for (auto it = ids.crbegin(); it != ids.crend(); ++it)
            ::kill(pid_t(*it), SIGKILL);
        m_process->waitForFinished(5000);
    }
    // mid(1) leaves out the launcher at index 0. For an empty list it is empty too, so nothing is
    // signalled.
    for (const qint64 pid : ids.mid(1))
        ::kill(pid_t(pid), SIGKILL);
    m_process.reset();
}

// ---------------------------------------------------------------------------

ZRWriterDocument::ZRWriterDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }
ZRWriterDocument::~ZRWriterDocument() = default;

// An empty URL comes back for a document that was never stored as well as after a failure.
QUrl ZRWriterDocument::url() const
{
    try {
        const Reference<css::frame::XModel> model(m_impl->component, UNO_QUERY);
        return model.is() ? QUrl(officeQString(model->getURL())) : QUrl();
    } catch (const css::uno::Exception& exception) {
        officeLog("url", exception);
        return {};
    }
}

// nullopt means the office could not answer and must not be read as "unmodified".
std::optional<bool> ZRWriterDocument::isModified() const
{
    try {
        const Reference<css::util::XModifiable> modifiable(m_impl->component, UNO_QUERY);
        if (modifiable.is())
            return bool(modifiable->isModified());
    } catch (const css::uno::Exception& exception) {
        officeLog("isModified", exception);
    }
    return std::nullopt;
}

// Writes to the document's own location. A document that has none makes the office raise an
// exception, which ends here as false.
bool ZRWriterDocument::store()
{
    try {
        const Reference<css::frame::XStorable> storable(m_impl->component, UNO_QUERY);
        if (!storable.is())
            return false;
        storable->store();
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("store", exception);
        return false;
    }
}

// Writes a copy; the document keeps its own URL, unlike after a "save as".
bool ZRWriterDocument::storeToURL(const QUrl& url)
{
    try {
        const Reference<css::frame::XStorable> storable(m_impl->component, UNO_QUERY);
        if (!storable.is())
            return false;
        // The file name decides the format: "Letter.DOCX" is written as Word, and any other
        // ending, or none, as the office's own text format.
        const bool word = url.path().endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive);
        const char* filter = word ? "MS Word 2007 XML" : "writer8";
        storable->storeToURL(officeString(url.toString(QUrl::FullyEncoded)),
                             officeArguments({{"FilterName", css::uno::Any(rtl::OUString::createFromAscii(filter))}}));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("storeToURL", exception);
        return false;
    }
}

bool ZRWriterDocument::close()
{
    try {
        const Reference<css::util::XCloseable> closeable(m_impl->component, UNO_QUERY);
        if (!closeable.is())
            return false;
        // Passing true hands over ownership: if something vetoes the closing, whoever vetoed it
        // has to close the document later. The veto arrives as an exception and returns false.
        closeable->close(true);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("close", exception);
        return false;
    }
}

namespace {

// Whether changes are shown is a setting of the view (the layout hides them)
// in Writer 7: the document's "ShowChanges" hides them when set to false but
// reads true still. It is read and set as the menu does, by the view's own
// command and its state.
const char* const officeShowChangesCommand = "ShowTrackedChanges";

// Finds the object that carries out a view command. `url` is filled for the caller, who needs the
// same URL to dispatch and to add or remove a listener. The result is empty when the document has
// no controller or no frame, because commands belong to a view.
Reference<css::frame::XDispatch> officeDispatchOf(const Reference<css::lang::XComponent>& component, const char* command,
                                                  css::util::URL& url)
{
    // The parts are filled in by hand because the dispatch looks at them and not just at the
    // complete string: "ShowTrackedChanges" becomes ".uno:ShowTrackedChanges" with the bare name
    // as path.
    url.Complete = rtl::OUString::createFromAscii(".uno:") + rtl::OUString::createFromAscii(command);
    url.Main = url.Complete;
    url.Protocol = ".uno:";
    url.Path = rtl::OUString::createFromAscii(command);
    const Reference<css::frame::XModel> model(component, UNO_QUERY);
    const Reference<css::frame::XController> controller = model.is() ? model->getCurrentController() : nullptr;
    const Reference<css::frame::XDispatchProvider> provider(controller.is() ? controller->getFrame() : nullptr, UNO_QUERY);
    return provider.is() ? provider->queryDispatch(url, rtl::OUString(), 0) : nullptr;
}

// Receives a command's state and holds it until asked. The office may call from a thread of the
// bridge while officeCommandState polls, hence the mutex.
class OfficeStateReader : public cppu::WeakImplHelper1<css::frame::XStatusListener> {
public:
    void SAL_CALL statusChanged(const css::frame::FeatureStateEvent& event) override
    {
        bool value = false;
        const std::lock_guard lock(m_mutex);
        // A state that is not a boolean leaves the previous one, or none, in place.
        if (event.State >>= value)
            m_state = value;
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override { }
    std::optional<bool> state()
    {
        const std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    std::mutex m_mutex;
    std::optional<bool> m_state;
};

// The command's state, which the office sends when a listener is added.
std::optional<bool> officeCommandState(const Reference<css::lang::XComponent>& component, const char* command)
{
    css::util::URL url;
    const auto dispatch = officeDispatchOf(component, command, url);
    if (!dispatch.is())
        return std::nullopt;
    // Held by reference count, because the office takes references to the listener as well; it
    // must not live on the stack.
    rtl::Reference<OfficeStateReader> reader(new OfficeStateReader);
    const Reference<css::frame::XStatusListener> listener(reader.get());
    dispatch->addStatusListener(listener, url);
    std::optional<bool> state = reader->state();
    // The state may arrive during addStatusListener or later on another thread, so it is polled 50
    // times at 10 ms, half a second at most. Without an answer the result stays empty.
    for (int wait = 0; !state && wait < 50; ++wait) {
        QThread::msleep(10);
        state = reader->state();
    }
    // Taken off again, so the office does not go on notifying a reader nobody asks any more.
    dispatch->removeStatusListener(listener, url);
    return state;
}

} // namespace

// nullopt means that the setting could not be read, does not exist or is not a boolean.
std::optional<bool> ZRWriterDocument::booleanSetting(const QString& name) const
{
    try {
        if (name == QStringLiteral("ShowChanges")) {
            // Without a view there is no command state, and the document's property below answers
            // instead.
            if (const auto state = officeCommandState(m_impl->component, officeShowChangesCommand))
                return state;
        }
        const Reference<css::beans::XPropertySet> properties(m_impl->component, UNO_QUERY);
        bool value = false;
        if (properties.is() && (properties->getPropertyValue(officeString(name)) >>= value))
            return value;
    } catch (const css::uno::Exception& exception) {
        officeLog("booleanSetting", exception);
    }
    return std::nullopt;
}

// "ShowChanges" goes through the view's command when there is a view; other names, and a document
// without a view, go through the property.
bool ZRWriterDocument::setBooleanSetting(const QString& name, bool value)
{
    try {
        if (name == QStringLiteral("ShowChanges")) {
            css::util::URL url;
            if (const auto dispatch = officeDispatchOf(m_impl->component, officeShowChangesCommand, url); dispatch.is()) {
                // The guard lives inside this block, so the layouts are dropped after the command
                // has run and its state has been read back.
                const OfficeWrite write{*this};
                dispatch->dispatch(url, officeArguments({{officeShowChangesCommand, css::uno::Any(value)}}));
                // A dispatch reports no result, so the state is read back and compared. An empty
                // optional does not equal either value, so a state that never arrives counts as
                // failure.
                return officeCommandState(m_impl->component, officeShowChangesCommand) == value;
            }
        }
        const Reference<css::beans::XPropertySet> properties(m_impl->component, UNO_QUERY);
        if (!properties.is())
            return false;
        properties->setPropertyValue(officeString(name), css::uno::Any(value));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("setBooleanSetting", exception);
        return false;
    }
}

namespace {

// The container of user-defined document properties, or an empty reference when the component has
// no document properties.
Reference<css::beans::XPropertyContainer> officeUserDefined(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::document::XDocumentPropertiesSupplier> supplier(component, UNO_QUERY);
    return supplier.is() ? supplier->getDocumentProperties()->getUserDefinedProperties() : nullptr;
}

} // namespace

// nullopt means that the properties cannot be reached, an empty list that there are none. A value
// officeVariantOf cannot express is still listed, with an invalid QVariant.
std::optional<QList<std::pair<QString, QVariant>>> ZRWriterDocument::userProperties() const
{
    try {
        const Reference<css::beans::XPropertySet> set(officeUserDefined(m_impl->component), UNO_QUERY);
        if (!set.is())
            return std::nullopt;
        QList<std::pair<QString, QVariant>> list;
        const auto properties = set->getPropertySetInfo()->getProperties();
        for (const css::beans::Property& property : properties)
            list.append({officeQString(property.Name), officeVariantOf(set->getPropertyValue(property.Name))});
        return list;
    } catch (const css::uno::Exception& exception) {
        officeLog("userProperties", exception);
        return std::nullopt;
    }
}

// The value is stored as text. The name is looked up first because adding an existing property and
// setting an unknown one both raise exceptions.
bool ZRWriterDocument::setUserProperty(const QString& name, const QString& value)
{
    try {
        const Reference<css::beans::XPropertyContainer> container = officeUserDefined(m_impl->component);
        // The same object seen through another interface: the container adds properties, the set
        // reads and changes them.
        const Reference<css::beans::XPropertySet> set(container, UNO_QUERY);
        if (!set.is())
            return false;
        if (set->getPropertySetInfo()->hasPropertyByName(officeString(name)))
            set->setPropertyValue(officeString(name), officeAnyOf(value));
        else
            container->addProperty(officeString(name), css::beans::PropertyAttribute::REMOVABLE, officeAnyOf(value));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("setUserProperty", exception);
        return false;
    }
}

namespace {

using OfficeStory = ZRWriterDocument::Story;

// One paragraph of a story or of a table's cell in it, at its first
// position.
struct OfficeElement {
    // Positions count from the start of the story, also for a paragraph inside a table cell.
    qint64 start = 0;
    // Leaves out the line break or cell mark that follows, so "ab" has length 2 and start + length
    // is the end of the paragraph.
    qint64 length = 0;
    Reference<css::text::XTextRange> paragraph; // none for one we cannot read
    qsizetype text = 0; // in the story's texts
};

// A story read once: its layout, the paragraphs by position, and for the
// main text the text frames anchored in it.
struct OfficeStoryLayout {
    // The part handed to callers; the other members hold the office's objects behind its positions
    // and indices.
    ZRWriterDocument::Layout layout;
    // In ascending order of their start, which the binary search in officeCursorAt needs. A table
    // has no entry of its own, just those of the paragraphs in its cells.
    QList<OfficeElement> elements;
    // The same object as the first entry of `texts`.
    Reference<css::text::XText> text;
    // The story's text first, then the cells of its tables in the order of
    // their positions.
    QList<Reference<css::text::XText>> texts;
    // Parallel to layout.frameSpans. The entry at index i is the story {TextFrame, i + 1}.
    QList<Reference<css::text::XText>> frames;
    // The fieldmarks, in the layout's order.
    QList<Reference<css::text::XFormField>> fields;
};

// The main text ignores the index, so any main-text story finds the one entry. Other stories use
// kind and index together.
std::pair<int, qint64> officeStoryKey(OfficeStory story)
{
    return {int(story.kind), story.kind == OfficeStory::MainText ? 0 : story.index};
}

} // namespace

// The layouts of one document's stories, shared by every object that names
// the document. Reading a story means one walk over all its paragraphs and
// portions over the bridge, so it is kept until the document changes: our
// own writes drop it, and so does the office's modify event, which it sends
// at every change a person makes while the document is shown as modified.
class OfficeLayoutCache : public cppu::WeakImplHelper1<css::util::XModifyListener> {
public:
    // Hands out the current generation under the same lock as the lookup. The caller must take it
    // before reading from the office and pass it to keep afterwards.
    std::shared_ptr<const OfficeStoryLayout> find(OfficeStory story, quint64* generation)
    {
        const std::lock_guard lock(m_mutex);
        *generation = m_generation;
        const auto found = m_stories.find(officeStoryKey(story));
        return found == m_stories.end() ? nullptr : found->second;
    }
    // Keeps a layout read since `generation`, unless the document changed
    // meanwhile.
    void keep(OfficeStory story, quint64 generation, std::shared_ptr<const OfficeStoryLayout> layout)
    {
        const std::lock_guard lock(m_mutex);
        // If a read began at generation 7 and a change made it 8 meanwhile, the layout may mix old
        // and new text and is not kept. The caller still holds it for the call in progress.
        if (generation == m_generation)
            m_stories[officeStoryKey(story)] = std::move(layout);
    }
    // The generation also rises when nothing is kept, because a read may be under way at that
    // moment.
    void invalidate()
    {
        const std::lock_guard lock(m_mutex);
        ++m_generation;
        // Callers still using a layout hold a shared pointer of their own, so clearing the map
        // does not free it under them.
        m_stories.clear();
    }
    // Called by the office, on any thread (also on ours, inside one of our
    // own calls): no lock is held while we call the office.
    void SAL_CALL modified(const css::lang::EventObject&) override { invalidate(); }
    // A document that goes away ends its layouts in the same way as a change.
    void SAL_CALL disposing(const css::lang::EventObject&) override { invalidate(); }

private:
    // Guards the generation and the map together; keep depends on comparing and storing as one
    // step.
    std::mutex m_mutex;
    quint64 m_generation = 0;
    std::map<std::pair<int, qint64>, std::shared_ptr<const OfficeStoryLayout>> m_stories;
};

// The cache of the document: one per document, whichever object names it.
rtl::Reference<OfficeLayoutCache> officeCacheOf(const Reference<css::lang::XComponent>& component)
{
    static std::mutex mutex;
    // Weak references, so this map keeps no cache alive. The document objects do, and so does the
    // office for as long as the cache is its listener.
    static std::map<css::uno::XInterface*, css::uno::WeakReference<css::util::XModifyListener>> caches;
    // UNO promises that querying one object for XInterface gives the same pointer each time, which
    // makes it a usable key; other interface pointers of the same object may differ.
    const Reference<css::uno::XInterface> identity(component, UNO_QUERY);
    const std::lock_guard lock(mutex);
    // Entries whose cache is gone are swept on each call. Otherwise they would pile up, and a
    // later object at the same address would meet an old entry.
    for (auto it = caches.begin(); it != caches.end();) {
        if (Reference<css::util::XModifyListener>(it->second).is())
            ++it;
        else
            it = caches.erase(it);
    }
    const auto found = caches.find(identity.get());
    if (found != caches.end()) {
        const Reference<css::util::XModifyListener> listener(found->second);
        // The cast holds because this function alone fills the map, and it puts nothing but
        // OfficeLayoutCache objects there.
        if (listener.is())
            return rtl::Reference<OfficeLayoutCache>(static_cast<OfficeLayoutCache*>(listener.get()));
    }
    rtl::Reference<OfficeLayoutCache> cache(new OfficeLayoutCache);
    try {
        // From here on, changes made in the office reach invalidate. If adding the listener fails,
        // that is logged and the cache is used all the same, with our own writes dropping its
        // layouts.
        const Reference<css::util::XModifyBroadcaster> broadcaster(component, UNO_QUERY);
        if (broadcaster.is())
            broadcaster->addModifyListener(Reference<css::util::XModifyListener>(cache.get()));
    } catch (const css::uno::Exception& exception) {
        officeLog("addModifyListener", exception);
    }
    // Still under the lock taken above, so two threads asking for the same document cannot each
    // make a cache.
    caches[identity.get()] = css::uno::WeakReference<css::util::XModifyListener>(Reference<css::util::XModifyListener>(cache.get()));
    return cache;
}

namespace {

// Empty when the component is no text document.
Reference<css::text::XText> officeMainText(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::text::XTextDocument> document(component, UNO_QUERY);
    return document.is() ? document->getText() : nullptr;
}

// Any kind but Footnote gives the endnotes, so callers have to sort out the main text and text
// frames first.
Reference<css::container::XIndexAccess> officeNotes(const Reference<css::lang::XComponent>& component, OfficeStory::Kind kind)
{
    if (kind == OfficeStory::Footnote) {
        const Reference<css::text::XFootnotesSupplier> supplier(component, UNO_QUERY);
        return supplier.is() ? supplier->getFootnotes() : nullptr;
    }
    const Reference<css::text::XEndnotesSupplier> supplier(component, UNO_QUERY);
    return supplier.is() ? supplier->getEndnotes() : nullptr;
}

// How many notes of the kind the document holds; nothing when it cannot tell.
std::optional<qint64> officeNoteCount(
    const Reference<css::lang::XComponent>& component, OfficeStory::Kind kind, const char* operation)
{
    // Asks the office each time and uses no kept layout. `operation` is the name the caller's
    // failure is logged under.
    try {
        const auto notes = officeNotes(component, kind);
        if (notes.is())
            return qint64(notes->getCount());
    } catch (const css::uno::Exception& exception) {
        officeLog(operation, exception);
    }
    return std::nullopt;
}

// Steps a cursor right by `count` positions (the office takes 16-bit counts).
bool officeGoRight(const Reference<css::text::XTextCursor>& cursor, qint64 count, bool expand)
{
    // Moving 70000 positions takes steps of 32767, 32767 and 4466. A count of 0 succeeds without a
    // call. When the text ends early the result is false and the cursor stays where it got to.
    for (qint64 left = count; left > 0;) {
        const sal_Int16 step = sal_Int16(std::min<qint64>(left, SAL_MAX_INT16));
        if (!cursor->goRight(step, expand))
            return false;
        left -= step;
    }
    return true;
}

// How many positions a portion of a kind we do not read takes: stepped over
// with a cursor until its end (comments, frames as characters, marks with a
// character of their own). Bounded: such a portion is one object.
qint64 officeMeasurePortion(const Reference<css::text::XText>& text, const Reference<css::text::XTextRange>& portion)
{
    // Without a way to compare ranges the portion counts as taking no positions.
    const Reference<css::text::XTextRangeCompare> compare(text, UNO_QUERY);
    if (!compare.is() || !portion.is())
        return 0;
    const Reference<css::text::XTextCursor> cursor = text->createTextCursorByRange(portion->getStart());
    qint64 count = 0;
    // compareRegionStarts answers 1 while the cursor lies before the portion's end. A portion the
    // cursor passes in one step gives 1, an empty one gives 0.
    while (count < 4096 && compare->compareRegionStarts(Reference<css::text::XTextRange>(cursor, UNO_QUERY), portion->getEnd()) == 1) {
        if (!cursor->goRight(1, false))
            break;
        ++count;
    }
    return count;
}

// The position of a point of the story: the paragraph holding it is found by
// halving the paragraphs, its offset by halving the paragraph with cursors.
// The story's text (0) or table cell holding the text; none when it is
// neither.
std::optional<qsizetype> officeTextIndexOf(const OfficeStoryLayout& story, const Reference<css::text::XText>& text)
{
    if (!text.is())
        return std::nullopt;
    for (qsizetype i = 0; i < story.texts.size(); ++i) {
        // Comparing UNO references compares the objects behind them, so a text reached another
        // way, such as through the view cursor, is still recognised.
        if (story.texts.at(i) == text)
            return i;
    }
    return std::nullopt;
}

// Returns nullopt for a point outside the story's own text and its cells, such as one in a header.
// officeLocate and selectionInStory depend on that answer to look elsewhere.
std::optional<qint64> officePositionOf(const OfficeStoryLayout& story, const Reference<css::text::XTextRange>& point)
{
    const auto textIndex = point.is() ? officeTextIndexOf(story, point->getText()) : std::nullopt;
    if (!textIndex)
        return std::nullopt;
    const Reference<css::text::XText>& text = story.texts.at(*textIndex);
    const Reference<css::text::XTextRangeCompare> compare(text, UNO_QUERY);
    if (!compare.is())
        return std::nullopt;
    // Ranges can be compared only within one text, so paragraphs of other cells and unreadable
    // ones are left out.
    QList<qsizetype> paragraphs;
    for (qsizetype i = 0; i < story.elements.size(); ++i) {
        if (story.elements.at(i).paragraph.is() && story.elements.at(i).text == *textIndex)
            paragraphs.append(i);
    }
    // The last paragraph that starts at or before the point (1: the first
    // range lies before the second, 0: at it).
    qsizetype low = 0;
    qsizetype high = paragraphs.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const auto& paragraph = story.elements.at(paragraphs.at(middle)).paragraph;
        // At the end `low` counts the paragraphs that start at or before the point, so the one
        // wanted is at low - 1. A point at the very start of a paragraph belongs to that
        // paragraph.
        if (compare->compareRegionStarts(paragraph->getStart(), point) >= 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return std::nullopt;
    const OfficeElement& element = story.elements.at(paragraphs.at(low - 1));
    qint64 first = 0;
    qint64 last = element.length;
    // Finds the first offset that is not before the point. With length 10 and the point at 3, the
    // probes 5, 2, 4 and 3 narrow it down to 3. Halving matters because each probe makes several
    // calls over the bridge.
    while (first < last) {
        const qint64 middle = first + (last - first) / 2;
        // Each probe starts afresh from the start of the paragraph, so its offset does not depend
        // on earlier moves.
        const Reference<css::text::XTextCursor> cursor = text->createTextCursorByRange(element.paragraph->getStart());
        if (!officeGoRight(cursor, middle, false))
            return std::nullopt;
        if (compare->compareRegionStarts(Reference<css::text::XTextRange>(cursor, UNO_QUERY), point) == 1)
            first = middle + 1;
        else
            last = middle;
    }
    // Turns the offset within the paragraph into a position of the story.
    return element.start + first;
}

} // namespace

namespace {

// How deep tables inside table cells are read; the cells of a table deeper
// still keep their marks and nothing else.
constexpr int officeMaximumTableDepth = 8;

// Walks a text's paragraphs and tables, each paragraph's portions and each
// table's cells, appending to the story. `maximumPositions` bounds the walk.
bool officeReadText(OfficeStoryLayout& story, qsizetype textIndex, int depth, qsizetype maximumPositions, bool* tooLarge)
{
    // A copy of the reference, not a reference into the list: the recursion below appends to
    // story.texts and may move its storage.
    const Reference<css::text::XText> text = story.texts.at(textIndex);
    const Reference<css::container::XEnumerationAccess> paragraphs(text, UNO_QUERY);
    if (!paragraphs.is())
        return false;
    ZRWriterDocument::Layout& layout = story.layout;
    // A stack of indices into layout.fieldmarks, the innermost last. Each text has its own, so a
    // field opened in one cell is not closed from another.
    QList<qsizetype> open; // fieldmarks begun and not ended
    bool first = true;
    const Reference<css::container::XEnumeration> each = paragraphs->createEnumeration();
    while (each->hasMoreElements()) {
        const css::uno::Any element = each->nextElement();
        const Reference<css::lang::XServiceInfo> info(element, UNO_QUERY);
        if (!info.is())
            continue;
        // The break goes between elements and not after the last: paragraphs "ab" and "cd" give
        // "ab\ncd", starting at 0 and 3.
        if (!first)
            layout.positions += u'\n';
        first = false;
        OfficeElement current;
        current.start = layout.positions.size();
        current.text = textIndex;
        if (info->supportsService("com.sun.star.text.TextTable")) {
            // The cells in their place, row by row, each closed by its mark.
            const Reference<css::text::XTextTable> table(info, UNO_QUERY);
            // Without a table interface the list of names is empty and the table takes no
            // positions of its own.
            const css::uno::Sequence<rtl::OUString> names = table.is() ? table->getCellNames() : css::uno::Sequence<rtl::OUString>();
            for (const rtl::OUString& name : names) {
                const Reference<css::text::XText> cell(table->getCellByName(name), UNO_QUERY);
                // A cell that is too deep or has no text is not read, but still gets its mark
                // below, so the number of marks equals the number of cells.
                if (cell.is() && depth < officeMaximumTableDepth) {
                    story.texts.append(cell);
                    // The cell is added to the texts first, so its paragraphs can name it by
                    // index. A cell that cannot be read is passed over; only the size limit ends
                    // the whole walk.
                    if (!officeReadText(story, story.texts.size() - 1, depth + 1, maximumPositions, tooLarge) && *tooLarge)
                        return false;
                }
                // Two cells holding "a" and "b" give four positions, each letter followed by its
                // mark.
                layout.positions += QChar(0x07);
                if (layout.positions.size() > maximumPositions) {
                    *tooLarge = true;
                    return false;
                }
            }
            // Only outermost tables are listed, as a half-open span that takes in the last cell
            // mark. A nested table lies within the span of the table around it.
            if (depth == 0)
                layout.tableSpans.append({current.start, layout.positions.size()});
            continue;
        }
        const Reference<css::container::XEnumerationAccess> paragraph(info, UNO_QUERY);
        current.paragraph.set(info, UNO_QUERY);
        if (!paragraph.is() || !current.paragraph.is()) {
            // The entry stays in the list without a paragraph and with length 0, so officeCursorAt
            // refuses to place a cursor there instead of taking a neighbour.
            current.paragraph.clear();
            story.elements.append(current);
            continue;
        }
        const Reference<css::container::XEnumeration> portions = paragraph->createEnumeration();
        while (portions->hasMoreElements()) {
            const Reference<css::beans::XPropertySet> portion(portions->nextElement(), UNO_QUERY);
            if (!portion.is())
                continue;
            rtl::OUString officeType;
            portion->getPropertyValue("TextPortionType") >>= officeType;
            const QString type = officeQString(officeType);
            const Reference<css::text::XTextRange> range(portion, UNO_QUERY);
            // Where this portion begins, taken before its characters are appended; marks and
            // anchors are recorded at this position.
            const qint64 position = layout.positions.size();
            if (type == QStringLiteral("Text")) {
                const QString string = range.is() ? officeQString(range->getString()) : QString();
                layout.positions += string;
                // Text counts as a field's result only after its separator; before that it is the
                // field's code. Within nested fields it goes to the innermost open one alone.
                if (!open.isEmpty() && layout.fieldmarks.at(open.last()).separator >= 0)
                    layout.fieldmarks[open.last()].result += string;
            } else if (type == QStringLiteral("TextFieldStart")) {
                ZRWriterDocument::Fieldmark mark;
                mark.start = position;
                Reference<css::text::XFormField> field;
                // For a field start this property holds the fieldmark object, through which type
                // and code are read.
                portion->getPropertyValue("Bookmark") >>= field;
                if (field.is()) {
                    mark.type = officeQString(field->getFieldType());
                    rtl::OUString code;
                    const auto parameters = field->getParameters();
                    if (parameters.is() && parameters->hasByName(officeString(QString::fromLatin1(officeFieldCodeParameter))))
                        parameters->getByName(officeString(QString::fromLatin1(officeFieldCodeParameter))) >>= code;
                    mark.code = officeQString(code);
                }
                layout.fieldmarks.append(mark);
                // Appended even when the field is empty, so that this list and layout.fieldmarks
                // keep the same indices. setFieldmarkCode tests the entry before using it.
                story.fields.append(field);
                // Remembers an index and not a pointer, because the list may move its entries when
                // it grows.
                open.append(layout.fieldmarks.size() - 1);
                // Start, separator and end each take one position. With no text before the
                // separator, a field at 5 with the result "X" has its separator at 6, the "X" at 7
                // and its end at 8.
                layout.positions += QChar(0x13);
            } else if (type == QStringLiteral("TextFieldSeparator")) {
                if (!open.isEmpty())
                    layout.fieldmarks[open.last()].separator = position;
                layout.positions += QChar(0x14);
            } else if (type == QStringLiteral("TextFieldEnd")) {
                // An end without an open start still takes its position but closes nothing.
                if (!open.isEmpty()) {
                    layout.fieldmarks[open.last()].end = position;
                    open.removeLast();
                }
                layout.positions += QChar(0x15);
            } else if (type == QStringLiteral("Footnote")) {
                Reference<css::lang::XServiceInfo> note;
                portion->getPropertyValue("Footnote") >>= note;
                // Footnotes and endnotes arrive as the same kind of portion; the service of the
                // note tells them apart. Its body is not read here, since each note is a story of
                // its own.
                const bool endnote = note.is() && note->supportsService("com.sun.star.text.Endnote");
                (endnote ? layout.endnoteAnchors : layout.footnoteAnchors).append(position);
                layout.positions += QChar(0x02);
            } else if (type == QStringLiteral("TextField")) {
                // A text field takes one position however long the text it shows, because a cursor
                // passes it in one step.
                layout.positions += QChar(0xFFFC);
            } else if (type != QStringLiteral("Bookmark") && type != QStringLiteral("Redline")
                       && type != QStringLiteral("SoftPageBreak")) {
                // Comments, frames as characters, marks with a character:
                // as many positions as the cursor steps over.
                layout.positions += QString(qsizetype(officeMeasurePortion(text, range)), QChar(0xFFFC));
            }
            // Tested after each portion, so the text can exceed the limit by one portion before
            // the walk stops.
            if (layout.positions.size() > maximumPositions) {
                *tooLarge = true;
                return false;
            }
        }
        // Measured before the next element adds its line break.
        current.length = layout.positions.size() - current.start;
        story.elements.append(current);
    }
    return true;
}

// Seeds the list of texts with the story's own at index 0, which the first call walks at depth 0.
// Returns null when the text cannot be enumerated or exceeds the limit; `tooLarge` tells the two
// apart.
std::shared_ptr<OfficeStoryLayout> officeReadStory(const Reference<css::text::XText>& text, qsizetype maximumPositions, bool* tooLarge)
{
    auto story = std::make_shared<OfficeStoryLayout>();
    story->text = text;
    story->texts.append(text);
    if (!officeReadText(*story, 0, 0, maximumPositions, tooLarge))
        return nullptr;
    return story;
}

} // namespace

namespace {

// A frame or shape of the document and where it stands in the main text.
struct OfficeAnchored {
    Reference<css::text::XText> text; // a frame's own text
    Reference<css::text::XText> anchorText; // the frame holding the anchor, when not yet placed
    // A half-open range in the main text, empty until the object has been placed.
    std::optional<std::pair<qint64, qint64>> span;
    bool asCharacter = false;
};

// Where the object stands: in the main text or one of its cells by its
// anchor; at the start of the text when anchored to a page; otherwise the
// frame holding its anchor is noted, to be placed where that frame stands.
// Objects anchored elsewhere (notes, headers) are not placed.
void officeLocate(const OfficeStoryLayout& main, const Reference<css::beans::XPropertySet>& properties,
                  const Reference<css::text::XTextContent>& content, OfficeAnchored& object)
{
    css::text::TextContentAnchorType anchorType = css::text::TextContentAnchorType_AT_PARAGRAPH;
    // If the property holds no anchor type, the paragraph anchor set above remains.
    properties->getPropertyValue("AnchorType") >>= anchorType;
    object.asCharacter = anchorType == css::text::TextContentAnchorType_AS_CHARACTER;
    if (anchorType == css::text::TextContentAnchorType_AT_PAGE) {
        // Anchored to a page, the object has no place in the text, so it counts at position 0 with
        // no width.
        object.span = std::pair<qint64, qint64>(0, 0);
        return;
    }
    if (anchorType == css::text::TextContentAnchorType_AT_FRAME) {
        const Reference<css::beans::XPropertySetInfo> info = properties->getPropertySetInfo();
        Reference<css::text::XTextFrame> frame;
        // The property is looked up first because asking for an unknown one raises an exception.
        // Without a frame the code goes on to the object's ordinary anchor.
        if (info.is() && info->hasPropertyByName("AnchorFrame") && (properties->getPropertyValue("AnchorFrame") >>= frame) && frame.is()) {
            object.anchorText = frame->getText();
            return;
        }
    }
    Reference<css::text::XTextRange> anchor;
    try {
        anchor = content->getAnchor();
    } catch (const css::uno::RuntimeException&) {
        // An object whose anchor cannot be had is left unplaced, so it does not end the reading of
        // the whole document.
        return;
    }
    if (!anchor.is())
        return;
    // An object anchored as a character at 12 covers 12 to 13, because it takes a position itself;
    // any other covers the empty range 12 to 12.
    if (const auto position = officePositionOf(main, anchor->getStart()))
        object.span = std::pair<qint64, qint64>(*position, *position + (object.asCharacter ? 1 : 0));
    else
        object.anchorText = anchor->getText();
}

// Places the objects anchored in or to other frames where those frames
// stand, frames inside frames included; drops those left unplaced.
void officePlaceInFrames(QList<OfficeAnchored>& objects, const QList<OfficeAnchored>& frames)
{
    // Each round places objects whose frame already has a place. If C sits in B, B in A, and the
    // list runs C, B, A, the first round places B and the second C; the third places nothing and
    // ends the loop. The limit bounds the rounds in any case.
    for (int round = 0; round < 16; ++round) {
        bool placed = false;
        for (OfficeAnchored& object : objects) {
            // Skips objects already placed and those that noted no frame to look for.
            if (object.span || !object.anchorText.is())
                continue;
            for (const OfficeAnchored& frame : frames) {
                if (frame.span && frame.text == object.anchorText) {
                    // Takes the start of the frame with no width: inside a frame the object has no
                    // position of its own in the main text.
                    object.span = std::pair<qint64, qint64>(frame.span->first, frame.span->first);
                    placed = true;
                    break;
                }
            }
        }
        if (!placed)
            break;
    }
}

// The main text's text frames and drawing shapes, each at its place.
void officePlaceAnchoredObjects(const Reference<css::lang::XComponent>& component, OfficeStoryLayout& main)
{
    // Frames come first because shapes may be anchored inside them. This needs the finished walk
    // of the main text, since officeLocate looks positions up in its elements.
    QList<OfficeAnchored> frames;
    const Reference<css::text::XTextFramesSupplier> supplier(component, UNO_QUERY);
    const Reference<css::container::XIndexAccess> frameList(supplier.is() ? supplier->getTextFrames() : nullptr, UNO_QUERY);
    for (sal_Int32 i = 0; frameList.is() && i < frameList->getCount() && i < 100000; ++i) {
        const Reference<css::text::XTextFrame> frame(frameList->getByIndex(i), UNO_QUERY);
        const Reference<css::beans::XPropertySet> properties(frame, UNO_QUERY);
        if (!frame.is() || !properties.is())
            continue;
        OfficeAnchored object;
        object.text = frame->getText();
        officeLocate(main, properties, Reference<css::text::XTextContent>(frame, UNO_QUERY), object);
        frames.append(object);
    }
    // The same list serves as objects and as frames, so a frame placed in one step can carry
    // another in the next.
    officePlaceInFrames(frames, frames);
    for (const OfficeAnchored& frame : std::as_const(frames)) {
        if (!frame.span)
            continue;
        // Text and span are appended together to keep both lists parallel. Frames without a place
        // get no entry and therefore no story index.
        main.frames.append(frame.text);
        main.layout.frameSpans.append(*frame.span);
    }

    // The draw page holds frames and pictures too: only drawing shapes are
    // counted, and not the shape that a frame kept as a text box belongs
    // to (the frame is counted).
    const Reference<css::drawing::XDrawPageSupplier> pages(component, UNO_QUERY);
    const Reference<css::container::XIndexAccess> page(pages.is() ? pages->getDrawPage() : nullptr, UNO_QUERY);
    QList<OfficeAnchored> shapes;
    for (sal_Int32 i = 0; page.is() && i < page->getCount() && i < 100000; ++i) {
        const Reference<css::lang::XServiceInfo> info(page->getByIndex(i), UNO_QUERY);
        const Reference<css::beans::XPropertySet> properties(info, UNO_QUERY);
        const Reference<css::text::XTextContent> content(info, UNO_QUERY);
        // BaseFrame is the service that frames, pictures and embedded objects share, so this
        // leaves the drawing shapes.
        if (!info.is() || !properties.is() || !content.is() || info->supportsService("com.sun.star.text.BaseFrame")
            || !info->supportsService("com.sun.star.drawing.Shape"))
            continue;
        const Reference<css::beans::XPropertySetInfo> propertyInfo = properties->getPropertySetInfo();
        bool textBox = false;
        if (propertyInfo.is() && propertyInfo->hasPropertyByName("TextBox") && (properties->getPropertyValue("TextBox") >>= textBox) && textBox)
            continue;
        OfficeAnchored object;
        // object.text stays empty, because nothing is looked up inside a shape; shapes are placed
        // but do not place others.
        officeLocate(main, properties, content, object);
        shapes.append(object);
    }
    officePlaceInFrames(shapes, frames);
    for (const OfficeAnchored& shape : std::as_const(shapes)) {
        // Shapes that sit in the line as a character are listed apart from floating ones. Those
        // anchored in notes or headers have no span and are not listed.
        if (shape.span)
            (shape.asCharacter ? main.layout.inlineShapeSpans : main.layout.shapeSpans).append(*shape.span);
    }
}

} // namespace

namespace {

// The story's layout: the one kept, or read now (and kept).
std::shared_ptr<const OfficeStoryLayout> officeStory(ZRWriterDocument::Impl& impl, OfficeStory story,
                                                     qsizetype maximumPositions = 16 << 20)
{
    // Taken along with the lookup, before anything is read from the office, so a change at any
    // point of the reading keeps the result out of the cache.
    quint64 generation = 0;
    // A kept layout longer than this caller's limit is not returned. The story is then read again,
    // runs into the limit and gives null, as it would have without the cache.
    if (auto cached = impl.cache->find(story, &generation);
        cached && cached->layout.positions.size() <= maximumPositions)
        return cached;
    Reference<css::text::XText> text;
    if (story.kind == OfficeStory::MainText) {
        text = officeMainText(impl.component);
    } else if (story.kind == OfficeStory::TextFrame) {
        // Frame numbers exist only in the main text's layout, so that is read or fetched first.
        // `{}` names the main text, hence this recursion is one level deep. Indices start at 1, so
        // index 1 is frames.at(0).
        const auto main = officeStory(impl, {}, maximumPositions);
        if (!main || story.index < 1 || story.index > main->frames.size())
            return nullptr;
        text = main->frames.at(story.index - 1);
    } else {
        const auto notes = officeNotes(impl.component, story.kind);
        // Notes too are numbered from 1, while the office's own index starts at 0.
        if (!notes.is() || story.index < 1 || story.index > notes->getCount())
            return nullptr;
        text.set(notes->getByIndex(sal_Int32(story.index - 1)), UNO_QUERY);
    }
    if (!text.is())
        return nullptr;
    bool tooLarge = false;
    const auto read = officeReadStory(text, maximumPositions, &tooLarge);
    if (tooLarge)
        ZRLogError(QStringLiteral("The document's text is longer than %1 positions").arg(maximumPositions));
    if (!read)
        return nullptr;
    // Just the main text gets frame and shape spans; in the layouts of notes and frames these
    // lists stay empty.
    if (story.kind == OfficeStory::MainText)
        officePlaceAnchoredObjects(impl.component, *read);
    // Kept last, when the layout is complete: from here on others may share it and it is treated
    // as constant.
    impl.cache->keep(story, generation, read);
    return read;
}

} // namespace

// Hands out a copy, so its positions and indices describe the moment of the call. After an edit
// the caller has to ask again before using them.
std::optional<ZRWriterDocument::Layout> ZRWriterDocument::layout(Story story, qsizetype maximumPositions) const
{
    try {
        const auto read = officeStory(*m_impl, story, maximumPositions);
        return read ? std::optional<Layout>(read->layout) : std::nullopt;
    } catch (const css::uno::Exception& exception) {
        officeLog("mainTextLayout", exception);
        return std::nullopt;
    }
}

// Const because the document object itself does not change; the shared cache does, for every
// object naming this document.
void ZRWriterDocument::changed() const
{
    m_impl->cache->invalidate();
}

namespace {

// A cursor of the story at the position, selecting `length` positions, in
// the main text or the table cell holding them; none at a cell's mark, or
// across a table or a cell.
Reference<css::text::XTextCursor> officeCursorAt(const OfficeStoryLayout& story, qint64 position, qint64 length = 0)
{
    const qint64 end = story.layout.positions.size();
    // A position equal to the length of the text is allowed as an insertion point at the very end,
    // with nothing selected.
    if (position < 0 || length < 0 || position + length > end || story.elements.isEmpty())
        return nullptr;
    // Finds the first paragraph starting after the position, so the one before it is the
    // candidate. With paragraphs starting at 0 and 3, position 2 gives the one at 0.
    const auto after = std::upper_bound(story.elements.cbegin(), story.elements.cend(), position,
                                        [](qint64 value, const OfficeElement& element) { return value < element.start; });
    if (after == story.elements.cbegin())
        return nullptr;
    const OfficeElement& element = *(after - 1);
    // The end of a paragraph is still inside it: in "ab\ncd" position 2 puts the cursor behind the
    // b. Anything further belongs to no readable paragraph.
    if (!element.paragraph.is() || position > element.start + element.length)
        return nullptr;
    // Each further paragraph the selection reaches must be readable and in the same text, since a
    // cursor cannot leave its cell or enter a table.
    for (auto it = after; it != story.elements.cend() && it->start < position + length; ++it) {
        if (!it->paragraph.is() || it->text != element.text)
            return nullptr;
    }
    // Made from the text that holds the paragraph, which for a cell is not the story's own.
    const Reference<css::text::XTextCursor> cursor = story.texts.at(element.text)->createTextCursorByRange(element.paragraph->getStart());
    // The first move goes to the start without selecting, the second drags the selection along. A
    // paragraph break is one step for the cursor, as it is one position in the layout.
    if (!officeGoRight(cursor, position - element.start, false) || !officeGoRight(cursor, length, true))
        return nullptr;
    return cursor;
}

// Needs a controller: a document without a view has no view cursor and gives an empty reference.
Reference<css::text::XTextViewCursor> officeViewCursor(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::frame::XModel> model(component, UNO_QUERY);
    const Reference<css::text::XTextViewCursorSupplier> supplier(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
    return supplier.is() ? supplier->getViewCursor() : nullptr;
}


} // namespace

bool ZRWriterDocument::setFieldmarkCode(qsizetype index, const QString& code, Story story)
{
    // Declared before the try block, so it runs after the catch as well and a write that failed
    // half-way still drops the layouts.
    const OfficeWrite write{*this};
    try {
        const auto read = officeStory(*m_impl, story);
        // The index is the fieldmark's place in the layout of the same story. The entry may be
        // empty when the office gave no field object for it.
        if (!read || index < 0 || index >= read->fields.size() || !read->fields.at(index).is())
            return false;
        const auto parameters = read->fields.at(index)->getParameters();
        if (!parameters.is())
            return false;
        const rtl::OUString name = officeString(QString::fromLatin1(officeFieldCodeParameter));
        const css::uno::Any value(officeString(code));
        // A UNO name container refuses to replace a missing name or to insert an existing one, so
        // the two cases are kept apart.
        if (parameters->hasByName(name))
            parameters->replaceByName(name, value);
        else
            parameters->insertByName(name, value);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("setFieldmarkCode", exception);
        return false;
    }
}

std::optional<qint64> ZRWriterDocument::footnoteCount() const
{
    return officeNoteCount(m_impl->component, Story::Footnote, "footnoteCount");
}

std::optional<qint64> ZRWriterDocument::endnoteCount() const
{
    return officeNoteCount(m_impl->component, Story::Endnote, "endnoteCount");
}

bool ZRWriterDocument::insertText(qint64 position, const QString& text, Story story)
{
    const OfficeWrite write{*this};
    try {
        const auto read = officeStory(*m_impl, story);
        const auto cursor = read ? officeCursorAt(*read, position) : nullptr;
        if (!cursor.is())
            return false;
        // Inserts through the cursor's text, which may be a table cell. The last argument says
        // that the range is not to be replaced.
        cursor->getText()->insertString(Reference<css::text::XTextRange>(cursor, UNO_QUERY), officeString(text), false);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertText", exception);
        return false;
    }
}

// `end` is exclusive. An end before the start gives a negative length, which officeCursorAt
// refuses; equal ends delete nothing and succeed.
bool ZRWriterDocument::deleteText(qint64 start, qint64 end, Story story)
{
    const OfficeWrite write{*this};
    try {
        const auto read = officeStory(*m_impl, story);
        const auto cursor = read ? officeCursorAt(*read, start, end - start) : nullptr;
        if (!cursor.is())
            return false;
        // Setting the text of a cursor replaces what it selects, so an empty string deletes it.
        cursor->setString(rtl::OUString());
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("deleteText", exception);
        return false;
    }
}

namespace {

// Where new text content goes: a story, a cursor at a position of it and the
// document's factory of contents; false when any of them is missing.
struct OfficeInsertionPoint {
    std::shared_ptr<const OfficeStoryLayout> story;
    Reference<css::text::XTextCursor> cursor;
    Reference<css::lang::XMultiServiceFactory> factory;

    // officeInsertionPoint always returns an object, so this has to be tested before make or
    // insert is used.
    explicit operator bool() const { return story && cursor.is() && factory.is(); }
    // Creates the content without placing it; it is not part of the text until insert is called.
    Reference<css::uno::XInterface> make(const char* service) const
    {
        return factory->createInstance(rtl::OUString::createFromAscii(service));
    }
    void insert(const Reference<css::text::XTextContent>& content) const
    {
        // The text holding the cursor: the story's, or a table's cell.
        cursor->getText()->insertTextContent(Reference<css::text::XTextRange>(cursor, UNO_QUERY), content, false);
    }
};

// Reads the story if necessary, and leaves the cursor empty when the position lies outside the
// text or where none can stand.
OfficeInsertionPoint officeInsertionPoint(ZRWriterDocument::Impl& impl, OfficeStory story, qint64 position)
{
    OfficeInsertionPoint point;
    point.story = officeStory(impl, story);
    point.cursor = point.story ? officeCursorAt(*point.story, position) : nullptr;
    point.factory = Reference<css::lang::XMultiServiceFactory>(impl.component, UNO_QUERY);
    return point;
}

} // namespace

bool ZRWriterDocument::insertFieldmark(qint64 position, const QString& code, Story story)
{
    const OfficeWrite write{*this};
    try {
        const OfficeInsertionPoint point = officeInsertionPoint(*m_impl, story, position);
        if (!point)
            return false;
        const Reference<css::text::XTextContent> content(point.make("com.sun.star.text.Fieldmark"), UNO_QUERY);
        const Reference<css::text::XFormField> field(content, UNO_QUERY);
        if (!content.is() || !field.is())
            return false;
        // The fieldmark goes in first; its type and code are set on it afterwards, in that order.
        point.insert(content);
        // The type can only be given to a fieldmark in the text.
        field->setFieldType("vnd.oasis.opendocument.field.UNHANDLED");
        const auto parameters = field->getParameters();
        const rtl::OUString name = officeString(QString::fromLatin1(officeFieldCodeParameter));
        if (parameters->hasByName(name))
            parameters->replaceByName(name, css::uno::Any(officeString(code)));
        else
            parameters->insertByName(name, css::uno::Any(officeString(code)));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertFieldmark", exception);
        return false;
    }
}

// Looks up the field's extent in the layout and leaves the rest to deleteText, which also drops
// the kept layouts.
bool ZRWriterDocument::deleteFieldmark(qsizetype index, Story story)
{
    const auto layout = this->layout(story);
    if (!layout || index < 0 || index >= layout->fieldmarks.size())
        return false;
    const Fieldmark& mark = layout->fieldmarks.at(index);
    // mark.end is the position of the end mark itself, and deleteText excludes its end. A field
    // from 5 to 8 is thus deleted as 5 to 9, all its marks included.
    return deleteText(mark.start, mark.end + 1, story);
}

// The office inserts formatted text from a URL, so the RTF goes through a temporary file. The file
// object is declared outside the try block and lives until the insertion is over, then removes the
// file.
bool ZRWriterDocument::replaceFieldmarkResult(qsizetype index, const QByteArray& rtf, Story story)
{
    const OfficeWrite write{*this};
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tomely-result-XXXXXX.rtf"));
    // Flushed because the office is another process and would not see bytes still in our buffer.
    if (!file.open() || file.write(rtf) != rtf.size() || !file.flush())
        return false;
    try {
        const auto read = officeStory(*m_impl, story);
        // A field without a separator has no result to replace.
        if (!read || index < 0 || index >= read->layout.fieldmarks.size() || read->layout.fieldmarks.at(index).separator < 0)
            return false;
        const Fieldmark& mark = read->layout.fieldmarks.at(index);
        // Selects what lies strictly between the separator and the end mark. With these at 6 and 8
        // that is one position from 7; with an empty result the length is 0 and the cursor just
        // marks the place.
        const auto cursor = officeCursorAt(*read, mark.separator + 1, mark.end - mark.separator - 1);
        const Reference<css::document::XDocumentInsertable> insertable(cursor, UNO_QUERY);
        if (!insertable.is())
            return false;
        // The old result goes first; the cursor stays at that point, where the new text is then
        // inserted. The field's own marks are outside the selection and remain.
        cursor->setString(rtl::OUString());
        insertable->insertDocumentFromURL(officeString(QUrl::fromLocalFile(file.fileName()).toString()),
                                          officeArguments({{"FilterName", css::uno::Any(rtl::OUString("Rich Text Format"))}}));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("replaceFieldmarkResult", exception);
        return false;
    }
}

// Reads the font where the result begins, or directly after the start mark when the field has no
// separator. Both name and height must be there, otherwise the result is nullopt.
std::optional<std::pair<QString, double>> ZRWriterDocument::fontAtFieldmarkResult(qsizetype index, Story story) const
{
    try {
        const auto read = officeStory(*m_impl, story);
        if (!read || index < 0 || index >= read->layout.fieldmarks.size())
            return std::nullopt;
        const Fieldmark& mark = read->layout.fieldmarks.at(index);
        const auto cursor = officeCursorAt(*read, (mark.separator >= 0 ? mark.separator : mark.start) + 1);
        const Reference<css::beans::XPropertySet> properties(cursor, UNO_QUERY);
        rtl::OUString name;
        float height = 0;
        if (!properties.is() || !(properties->getPropertyValue("CharFontName") >>= name)
            || !(properties->getPropertyValue("CharHeight") >>= height))
            return std::nullopt;
        return std::pair<QString, double>(officeQString(name), double(height));
    } catch (const css::uno::Exception& exception) {
        officeLog("fontAtFieldmarkResult", exception);
        return std::nullopt;
    }
}

// Needs a view. First finds which story the view cursor stands in by comparing text objects, then
// turns both ends of the selection into positions of that story.
std::optional<ZRWriterDocument::Selection> ZRWriterDocument::selectionInStory() const
{
    try {
        const auto view = officeViewCursor(m_impl->component);
        if (!view.is())
            return std::nullopt;
        const Reference<css::text::XText> text = view->getText();
        const auto main = officeStory(*m_impl, {});
        if (!text.is() || !main)
            return std::nullopt;
        // The story the view cursor stands in: the main text (a table's
        // cell included), a note or a text frame.
        std::optional<Story> story;
        // A cell of a table in the main text is among its texts, so a cursor there counts as in
        // the main text.
        if (officeTextIndexOf(*main, text))
            story = Story{};
        for (const Story::Kind kind : {Story::Footnote, Story::Endnote}) {
            // Once the story is known the notes are not fetched any more, which saves calls over
            // the bridge.
            const auto notes = story ? nullptr : officeNotes(m_impl->component, kind);
            for (sal_Int32 i = 0; notes.is() && !story && i < notes->getCount(); ++i) {
                if (Reference<css::text::XText>(notes->getByIndex(i), UNO_QUERY) == text)
                    story = Story{kind, qint64(i) + 1};
            }
        }
        // Frames are those placed in the main text's layout, so the index found here is one that
        // officeStory accepts.
        for (qsizetype i = 0; !story && i < main->frames.size(); ++i) {
            if (main->frames.at(i) == text)
                story = Story{Story::TextFrame, qint64(i) + 1};
        }
        // The cursor stands somewhere that is no story here, such as a page header.
        if (!story)
            return std::nullopt;
        const auto read = officeStory(*m_impl, *story);
        const auto start = read ? officePositionOf(*read, view->getStart()) : std::nullopt;
        const auto stop = read ? officePositionOf(*read, view->getEnd()) : std::nullopt;
        if (!start || !stop)
            return std::nullopt;
        return Selection{*story, *start, *stop};
    } catch (const css::uno::Exception& exception) {
        officeLog("selection", exception);
        return std::nullopt;
    }
}

// Without the story a pair of positions would be ambiguous, so a selection in a note or frame
// gives nullopt instead.
std::optional<std::pair<qint64, qint64>> ZRWriterDocument::selection() const
{
    const auto selection = selectionInStory();
    if (!selection || selection->story.kind != Story::MainText)
        return std::nullopt;
    return std::pair<qint64, qint64>(selection->start, selection->end);
}

// Puts the view cursor at the start of the header belonging to the first page's style, which is
// found through the first paragraph of the main text.
bool ZRWriterDocument::selectPageHeader()
{
    try {
        const auto view = officeViewCursor(m_impl->component);
        const Reference<css::style::XStyleFamiliesSupplier> families(m_impl->component, UNO_QUERY);
        const auto main = officeStory(*m_impl, {});
        if (!view.is() || !families.is() || !main || main->elements.isEmpty() || !main->elements.first().paragraph.is())
            return false;
        const Reference<css::beans::XPropertySet> paragraph(main->elements.first().paragraph, UNO_QUERY);
        rtl::OUString styleName;
        if (!paragraph.is() || !(paragraph->getPropertyValue("PageStyleName") >>= styleName))
            return false;
        const Reference<css::container::XNameAccess> pageStyles(families->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY);
        const Reference<css::beans::XPropertySet> style(pageStyles.is() ? pageStyles->getByName(styleName) : css::uno::Any(), UNO_QUERY);
        if (!style.is())
            return false;
        bool on = false;
        // The header's text exists only while the header is on, so it is switched on first when
        // needed. Just that case changes the document and holds the guard; moving the cursor alone
        // leaves the layouts in place.
        if (!(style->getPropertyValue("HeaderIsOn") >>= on) || !on) {
            const OfficeWrite write{*this};
            style->setPropertyValue("HeaderIsOn", css::uno::Any(true));
        }
        const Reference<css::text::XText> header(style->getPropertyValue("HeaderText"), UNO_QUERY);
        if (!header.is())
            return false;
        view->gotoRange(header->getStart(), false);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("selectPageHeader", exception);
        return false;
    }
}

bool ZRWriterDocument::select(qint64 start, qint64 end, Story story)
{
    try {
        const auto view = officeViewCursor(m_impl->component);
        const auto read = officeStory(*m_impl, story);
        const auto cursor = read ? officeCursorAt(*read, start, end - start) : nullptr;
        if (!view.is() || !cursor.is())
            return false;
        // The first jump collapses the selection at the start, the second extends it to the end.
        // No OfficeWrite is held, since a selection does not change the text.
        view->gotoRange(cursor->getStart(), false);
        view->gotoRange(cursor->getEnd(), true);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("select", exception);
        return false;
    }
}

namespace {

// Any kind but Endnote gives the footnote service, so callers check the kind first.
const char* officeNoteService(ZRWriterDocument::Story::Kind kind)
{
    return kind == ZRWriterDocument::Story::Endnote ? "com.sun.star.text.Endnote" : "com.sun.star.text.Footnote";
}

} // namespace

// Notes go into the main text, table cells included; a note or a frame cannot be named as the
// place.
bool ZRWriterDocument::insertNote(Story::Kind kind, qint64 position)
{
    if (kind != Story::Footnote && kind != Story::Endnote)
        return false;
    const OfficeWrite write{*this};
    try {
        const OfficeInsertionPoint point = officeInsertionPoint(*m_impl, {}, position);
        if (!point)
            return false;
        const Reference<css::text::XTextContent> note(point.make(officeNoteService(kind)), UNO_QUERY);
        if (!note.is())
            return false;
        point.insert(note);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertNote", exception);
        return false;
    }
}

bool ZRWriterDocument::insertTable(qint64 position, qint32 rows, qint32 columns)
{
    const OfficeWrite write{*this};
    try {
        const OfficeInsertionPoint point = officeInsertionPoint(*m_impl, {}, position);
        if (!point || rows < 1 || columns < 1)
            return false;
        const Reference<css::text::XTextTable> table(point.make("com.sun.star.text.TextTable"), UNO_QUERY);
        if (!table.is())
            return false;
        // The size has to be set before the table goes into the text.
        table->initialize(rows, columns);
        point.insert(Reference<css::text::XTextContent>(table, UNO_QUERY));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertTable", exception);
        return false;
    }
}

namespace {

// A text frame holding `text` made at the point, anchored as `anchor` sets.
bool insertFrameAtPoint(const OfficeInsertionPoint& point,
    const std::function<void(const Reference<css::beans::XPropertySet>&)>& anchor, const QString& text)
{
    if (!point)
        return false;
    const Reference<css::text::XTextFrame> frame(point.make("com.sun.star.text.TextFrame"), UNO_QUERY);
    const Reference<css::beans::XPropertySet> properties(frame, UNO_QUERY);
    if (!frame.is() || !properties.is())
        return false;
    // The anchor is set before the insertion, so the frame goes in with the right kind of anchor;
    // its text follows once the frame is in the document.
    anchor(properties);
    point.insert(Reference<css::text::XTextContent>(frame, UNO_QUERY));
    frame->getText()->setString(officeString(text));
    return true;
}

} // namespace

// As a character the frame takes a position in the line and moves later positions by one; anchored
// to the paragraph it takes none.
bool ZRWriterDocument::insertTextFrame(qint64 position, bool asCharacter, const QString& text)
{
    const OfficeWrite write{*this};
    try {
        return insertFrameAtPoint(officeInsertionPoint(*m_impl, {}, position),
            [asCharacter](const Reference<css::beans::XPropertySet>& properties) {
                properties->setPropertyValue("AnchorType",
                    css::uno::Any(asCharacter ? css::text::TextContentAnchorType_AS_CHARACTER
                                              : css::text::TextContentAnchorType_AT_PARAGRAPH));
            },
            text);
    } catch (const css::uno::Exception& exception) {
        officeLog("insertTextFrame", exception);
        return false;
    }
}

// Position 0 just supplies a place for the insertion. The anchor ties the frame to page 1, and the
// layout later reports it at 0 with no width.
bool ZRWriterDocument::insertTextFrameOnPage(const QString& text)
{
    const OfficeWrite write{*this};
    try {
        return insertFrameAtPoint(officeInsertionPoint(*m_impl, {}, 0),
            [](const Reference<css::beans::XPropertySet>& properties) {
                properties->setPropertyValue("AnchorType", css::uno::Any(css::text::TextContentAnchorType_AT_PAGE));
                properties->setPropertyValue("AnchorPageNo", css::uno::Any(sal_Int16(1)));
            },
            text);
    } catch (const css::uno::Exception& exception) {
        officeLog("insertTextFrameOnPage", exception);
        return false;
    }
}

// `frameIndex` counts from 1 in the order of the main text's layout, the same number that names
// the frame as a story.
bool ZRWriterDocument::insertTextFrameInFrame(qint64 frameIndex, const QString& text)
{
    const OfficeWrite write{*this};
    try {
        const auto main = officeStory(*m_impl, {});
        const Reference<css::lang::XMultiServiceFactory> factory(m_impl->component, UNO_QUERY);
        if (!main || !factory.is() || frameIndex < 1 || frameIndex > main->frames.size())
            return false;
        const Reference<css::text::XText> outer = main->frames.at(frameIndex - 1);
        const Reference<css::text::XTextFrame> frame(factory->createInstance("com.sun.star.text.TextFrame"), UNO_QUERY);
        const Reference<css::beans::XPropertySet> properties(frame, UNO_QUERY);
        if (!frame.is() || !properties.is())
            return false;
        properties->setPropertyValue("AnchorType", css::uno::Any(css::text::TextContentAnchorType_AT_FRAME));
        // Goes in at the start of the outer frame's text, so officePlaceInFrames later reports it
        // where the outer frame stands.
        outer->insertTextContent(outer->getStart(), Reference<css::text::XTextContent>(frame, UNO_QUERY), false);
        frame->getText()->setString(officeString(text));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertTextFrameInFrame", exception);
        return false;
    }
}

bool ZRWriterDocument::insertShape(qint64 position, bool asCharacter, const QString& text)
{
    const OfficeWrite write{*this};
    try {
        const OfficeInsertionPoint point = officeInsertionPoint(*m_impl, {}, position);
        if (!point)
            return false;
        const Reference<css::drawing::XShape> shape(point.make("com.sun.star.drawing.RectangleShape"), UNO_QUERY);
        const Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY);
        if (!shape.is() || !properties.is())
            return false;
        // Shape sizes are in hundredths of a millimetre, so this is 30 by 15 mm.
        shape->setSize(css::awt::Size(3000, 1500));
        properties->setPropertyValue("AnchorType", css::uno::Any(asCharacter ? css::text::TextContentAnchorType_AS_CHARACTER
                                                                              : css::text::TextContentAnchorType_AT_PARAGRAPH));
        point.insert(Reference<css::text::XTextContent>(shape, UNO_QUERY));
        // The rectangle holds text through another interface of the same object; it is filled
        // after the insertion, as with frames.
        const Reference<css::text::XText> shapeText(shape, UNO_QUERY);
        if (!shapeText.is())
            return false;
        shapeText->setString(officeString(text));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertShape", exception);
        return false;
    }
}

// Counts the frames that have a place in the main text's layout. Those anchored in headers or
// notes are not among them.
std::optional<qint64> ZRWriterDocument::textFrameCount() const
{
    const auto layout = mainTextLayout();
    return layout ? std::optional<qint64>(layout->frameSpans.size()) : std::nullopt;
}

// Replaces each note of one kind by one of the other at the same anchor and moves its body across
// through the view's selection, so the document needs a view. Stopping part-way returns false and
// leaves the notes already converted as they are.
bool ZRWriterDocument::convertNotes(Story::Kind from)
{
    if (from != Story::Footnote && from != Story::Endnote)
        return false;
    const Story::Kind to = from == Story::Footnote ? Story::Endnote : Story::Footnote;
    const OfficeWrite write{*this};
    try {
        const auto main = officeMainText(m_impl->component);
        const Reference<css::frame::XModel> model(m_impl->component, UNO_QUERY);
        const Reference<css::datatransfer::XTransferableSupplier> transfer(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
        const auto view = officeViewCursor(m_impl->component);
        const Reference<css::lang::XMultiServiceFactory> factory(m_impl->component, UNO_QUERY);
        const auto notes = officeNotes(m_impl->component, from);
        if (!main.is() || !transfer.is() || !view.is() || !factory.is() || !notes.is())
            return false;
        // From the last: the notes before keep their indices.
        for (sal_Int32 index = notes->getCount(); index >= 1; --index) {
            // The same object serves twice: as a text its body is copied, as a text content it has
            // the anchor and can be removed.
            const Reference<css::text::XText> body(notes->getByIndex(index - 1), UNO_QUERY);
            const Reference<css::text::XTextContent> old(body, UNO_QUERY);
            if (!body.is() || !old.is())
                return false;
            const Reference<css::text::XTextContent> note(factory->createInstance(rtl::OUString::createFromAscii(officeNoteService(to))), UNO_QUERY);
            const Reference<css::text::XText> newBody(note, UNO_QUERY);
            if (!note.is() || !newBody.is())
                return false;
            // The new mark goes directly before the old one.
            main->insertTextContent(old->getAnchor()->getStart(), note, false);
            // The body, fields and formatting included, goes over as the
            // office's own transferable, never through the clipboard.
            view->gotoRange(body->getStart(), false);
            // The transferable is taken from what the view selects, so the old body has to be
            // selected whole before getTransferable is called.
            view->gotoRange(body->getEnd(), true);
            const Reference<css::datatransfer::XTransferable> copied = transfer->getTransferable();
            // Moves the view into the new note and drops the selection, so the copy goes there and
            // does not replace the old body.
            view->gotoRange(newBody->getStart(), false);
            if (copied.is())
                transfer->insertTransferable(copied);
            // Last, because the old note supplied both the anchor and the body up to this point.
            main->removeTextContent(old);
        }
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("convertNotes", exception);
        return false;
    }
}
