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
#include <cppuhelper/bootstrap.hxx>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <mutex>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace {

// The office's fieldmark parameter that holds a field's code.
const char* const officeFieldCodeParameter = "vnd.oasis.opendocument.field.code";

rtl::OUString officeString(const QString& text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), sal_Int32(text.size()));
}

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

css::uno::Any officeAnyOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return css::uno::Any(value.toBool());
    return css::uno::Any(officeString(value.toString()));
}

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
    Reference<css::uno::XComponentContext> context;
    Reference<css::frame::XDesktop2> desktop;
};

struct ZRWriterDocument::Impl {
    Reference<css::lang::XComponent> component;
};

ZROfficeConnection::ZROfficeConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }
ZROfficeConnection::~ZROfficeConnection() = default;

std::shared_ptr<ZROfficeConnection> ZROfficeConnection::connect(const QString& pipeName, int attempts, QString* error)
{
    const auto local = officeLocalContext(error);
    if (!local.is())
        return nullptr;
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

std::shared_ptr<ZRWriterDocument> officeDocumentOf(const Reference<css::lang::XComponent>& component)
{
    if (!Reference<css::text::XTextDocument>(component, UNO_QUERY).is())
        return nullptr;
    auto impl = std::make_unique<ZRWriterDocument::Impl>();
    impl->component = component;
    return std::make_shared<ZRWriterDocument>(std::move(impl));
}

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

std::shared_ptr<ZRWriterDocument> ZROfficeConnection::currentDocument()
{
    try {
        return officeDocumentOf(m_impl->desktop->getCurrentComponent());
    } catch (const css::uno::Exception& exception) {
        officeLog("currentDocument", exception);
        return nullptr;
    }
}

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
    return connect(pipeName, 100, error);
}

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
    stop();
}

std::unique_ptr<ZROfficeProcess> ZROfficeProcess::start(const QString& profileFolder, QString* error)
{
    std::unique_ptr<ZROfficeProcess> office(new ZROfficeProcess);
    office->m_pipe = QStringLiteral("tomely-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    office->m_process = std::make_unique<QProcess>();
    QDir().mkpath(profileFolder);
    office->m_process->setProgram(QStringLiteral(ZR_OFFICE_PROGRAM_DIR "/soffice"));
    office->m_process->setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--norestore"),
                                     QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                                     QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileFolder).toString(),
                                     QStringLiteral("--accept=pipe,name=%1;urp;").arg(office->m_pipe)});
    office->m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    office->m_process->start();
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
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.read(4096);
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == launcher)
            ids.append(pid);
    }
    return ids;
}

void ZROfficeProcess::stop()
{
    if (!m_process)
        return;
    const QList<qint64> ids = processIds();
    if (m_connection)
        m_connection->terminate();
    m_connection.reset();
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(20000)) {
        for (auto it = ids.crbegin(); it != ids.crend(); ++it)
            ::kill(pid_t(*it), SIGKILL);
        m_process->waitForFinished(5000);
    }
    for (const qint64 pid : ids.mid(1))
        ::kill(pid_t(pid), SIGKILL);
    m_process.reset();
}

// ---------------------------------------------------------------------------

ZRWriterDocument::ZRWriterDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }
ZRWriterDocument::~ZRWriterDocument() = default;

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

bool ZRWriterDocument::storeToURL(const QUrl& url)
{
    try {
        const Reference<css::frame::XStorable> storable(m_impl->component, UNO_QUERY);
        if (!storable.is())
            return false;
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
        closeable->close(true);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("close", exception);
        return false;
    }
}

std::optional<bool> ZRWriterDocument::booleanSetting(const QString& name) const
{
    try {
        const Reference<css::beans::XPropertySet> properties(m_impl->component, UNO_QUERY);
        bool value = false;
        if (properties.is() && (properties->getPropertyValue(officeString(name)) >>= value))
            return value;
    } catch (const css::uno::Exception& exception) {
        officeLog("booleanSetting", exception);
    }
    return std::nullopt;
}

bool ZRWriterDocument::setBooleanSetting(const QString& name, bool value)
{
    try {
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

Reference<css::beans::XPropertyContainer> officeUserDefined(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::document::XDocumentPropertiesSupplier> supplier(component, UNO_QUERY);
    return supplier.is() ? supplier->getDocumentProperties()->getUserDefinedProperties() : nullptr;
}

} // namespace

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

bool ZRWriterDocument::setUserProperty(const QString& name, const QString& value)
{
    try {
        const Reference<css::beans::XPropertyContainer> container = officeUserDefined(m_impl->component);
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

Reference<css::text::XText> officeStoryText(const Reference<css::lang::XComponent>& component, ZRWriterDocument::Story story)
{
    if (story.kind == ZRWriterDocument::Story::MainText) {
        const Reference<css::text::XTextDocument> document(component, UNO_QUERY);
        return document.is() ? document->getText() : nullptr;
    }
    Reference<css::container::XIndexAccess> notes;
    if (story.kind == ZRWriterDocument::Story::Footnote) {
        const Reference<css::text::XFootnotesSupplier> supplier(component, UNO_QUERY);
        notes = supplier.is() ? supplier->getFootnotes() : nullptr;
    } else {
        const Reference<css::text::XEndnotesSupplier> supplier(component, UNO_QUERY);
        notes = supplier.is() ? supplier->getEndnotes() : nullptr;
    }
    if (!notes.is() || story.index < 1 || story.index > notes->getCount())
        return nullptr;
    return Reference<css::text::XText>(notes->getByIndex(sal_Int32(story.index - 1)), UNO_QUERY);
}

// Walks the main text's paragraphs and their portions; calls `visit` with
// each portion's type, its properties and text. Tables are passed over.
template<typename Visit>
bool officeWalkStory(const Reference<css::text::XText>& text, Visit&& visit)
{
    const Reference<css::container::XEnumerationAccess> paragraphs(text, UNO_QUERY);
    if (!paragraphs.is())
        return false;
    const Reference<css::container::XEnumeration> each = paragraphs->createEnumeration();
    bool first = true;
    while (each->hasMoreElements()) {
        const Reference<css::container::XEnumerationAccess> paragraph(each->nextElement(), UNO_QUERY);
        if (!paragraph.is())
            continue;
        if (!first)
            visit(QStringLiteral("ParagraphEnd"), Reference<css::beans::XPropertySet>(), QString());
        first = false;
        const Reference<css::container::XEnumeration> portions = paragraph->createEnumeration();
        while (portions->hasMoreElements()) {
            const Reference<css::beans::XPropertySet> portion(portions->nextElement(), UNO_QUERY);
            if (!portion.is())
                continue;
            rtl::OUString type;
            portion->getPropertyValue("TextPortionType") >>= type;
            const Reference<css::text::XTextRange> range(portion, UNO_QUERY);
            if (!visit(officeQString(type), portion, range.is() ? officeQString(range->getString()) : QString()))
                return true;
        }
    }
    return true;
}

} // namespace

std::optional<ZRWriterDocument::Layout> ZRWriterDocument::layout(Story story, qsizetype maximumPositions) const
{
    try {
        Layout layout;
        QList<qsizetype> open; // fieldmarks begun and not ended
        bool tooLarge = false;
        const bool walked = officeWalkStory(officeStoryText(m_impl->component, story), [&](const QString& type, const Reference<css::beans::XPropertySet>& portion,
                                                  const QString& text) {
            const qint64 position = layout.positions.size();
            if (type == QStringLiteral("ParagraphEnd")) {
                layout.positions += u'\n';
            } else if (type == QStringLiteral("Text")) {
                layout.positions += text;
                if (!open.isEmpty() && layout.fieldmarks.at(open.last()).separator >= 0)
                    layout.fieldmarks[open.last()].result += text;
            } else if (type == QStringLiteral("TextFieldStart")) {
                Fieldmark mark;
                mark.start = position;
                Reference<css::text::XFormField> field;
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
                open.append(layout.fieldmarks.size() - 1);
                layout.positions += QChar(0x13);
            } else if (type == QStringLiteral("TextFieldSeparator")) {
                if (!open.isEmpty())
                    layout.fieldmarks[open.last()].separator = position;
                layout.positions += QChar(0x14);
            } else if (type == QStringLiteral("TextFieldEnd")) {
                if (!open.isEmpty()) {
                    layout.fieldmarks[open.last()].end = position;
                    open.removeLast();
                }
                layout.positions += QChar(0x15);
            } else if (type == QStringLiteral("Footnote")) {
                Reference<css::lang::XServiceInfo> note;
                portion->getPropertyValue("Footnote") >>= note;
                const bool endnote = note.is() && note->supportsService("com.sun.star.text.Endnote");
                (endnote ? layout.endnoteAnchors : layout.footnoteAnchors).append(position);
                layout.positions += QChar(0x02);
            } else if (type == QStringLiteral("TextField")) {
                layout.positions += QChar(0xFFFC);
            }
            tooLarge = layout.positions.size() > maximumPositions;
            return !tooLarge;
        });
        if (!walked)
            return std::nullopt;
        if (tooLarge) {
            ZRLogError(QStringLiteral("The document's text is longer than %1 positions").arg(maximumPositions));
            return std::nullopt;
        }
        return layout;
    } catch (const css::uno::Exception& exception) {
        officeLog("mainTextLayout", exception);
        return std::nullopt;
    }
}

bool ZRWriterDocument::setFieldmarkCode(qsizetype index, const QString& code, Story story)
{
    try {
        qsizetype seen = -1;
        bool set = false;
        officeWalkStory(officeStoryText(m_impl->component, story), [&](const QString& type, const Reference<css::beans::XPropertySet>& portion,
                                                  const QString&) {
            if (type != QStringLiteral("TextFieldStart") || ++seen != index)
                return true;
            Reference<css::text::XFormField> field;
            portion->getPropertyValue("Bookmark") >>= field;
            const auto parameters = field.is() ? field->getParameters() : nullptr;
            if (parameters.is()) {
                const rtl::OUString name = officeString(QString::fromLatin1(officeFieldCodeParameter));
                const css::uno::Any value(officeString(code));
                if (parameters->hasByName(name))
                    parameters->replaceByName(name, value);
                else
                    parameters->insertByName(name, value);
                set = true;
            }
            return false;
        });
        return set;
    } catch (const css::uno::Exception& exception) {
        officeLog("setFieldmarkCode", exception);
        return false;
    }
}

std::optional<qint64> ZRWriterDocument::footnoteCount() const
{
    try {
        const Reference<css::text::XFootnotesSupplier> supplier(m_impl->component, UNO_QUERY);
        if (supplier.is())
            return qint64(supplier->getFootnotes()->getCount());
    } catch (const css::uno::Exception& exception) {
        officeLog("footnoteCount", exception);
    }
    return std::nullopt;
}

std::optional<qint64> ZRWriterDocument::endnoteCount() const
{
    try {
        const Reference<css::text::XEndnotesSupplier> supplier(m_impl->component, UNO_QUERY);
        if (supplier.is())
            return qint64(supplier->getEndnotes()->getCount());
    } catch (const css::uno::Exception& exception) {
        officeLog("endnoteCount", exception);
    }
    return std::nullopt;
}

namespace {

Reference<css::text::XText> officeMainText(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::text::XTextDocument> document(component, UNO_QUERY);
    return document.is() ? document->getText() : nullptr;
}

// A cursor of the main text at the position, selecting `length` positions.
Reference<css::text::XTextCursor> officeCursorAt(const Reference<css::text::XText>& text, qint64 position, qint64 length = 0)
{
    if (!text.is() || position < 0 || length < 0 || position > SAL_MAX_INT16 * qint64(1024) * 64)
        return nullptr;
    Reference<css::text::XTextCursor> cursor = text->createTextCursor();
    cursor->gotoStart(false);
    // goRight takes 16-bit counts.
    for (qint64 left = position; left > 0;) {
        const sal_Int16 step = sal_Int16(std::min<qint64>(left, SAL_MAX_INT16));
        if (!cursor->goRight(step, false))
            return nullptr;
        left -= step;
    }
    for (qint64 left = length; left > 0;) {
        const sal_Int16 step = sal_Int16(std::min<qint64>(left, SAL_MAX_INT16));
        if (!cursor->goRight(step, true))
            return nullptr;
        left -= step;
    }
    return cursor;
}

Reference<css::text::XTextViewCursor> officeViewCursor(const Reference<css::lang::XComponent>& component)
{
    const Reference<css::frame::XModel> model(component, UNO_QUERY);
    const Reference<css::text::XTextViewCursorSupplier> supplier(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
    return supplier.is() ? supplier->getViewCursor() : nullptr;
}

// The position of a point of the main text: found by halving [0, end]
// with the text's own comparison of positions.
std::optional<qint64> officePositionOf(const Reference<css::text::XText>& text, const Reference<css::text::XTextRange>& point,
                                       qint64 end)
{
    const Reference<css::text::XTextRangeCompare> compare(text, UNO_QUERY);
    if (!compare.is())
        return std::nullopt;
    qint64 low = 0;
    qint64 high = end;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        const auto cursor = officeCursorAt(text, middle);
        if (!cursor.is())
            return std::nullopt;
        // 1: the cursor lies before the point.
        if (compare->compareRegionStarts(Reference<css::text::XTextRange>(cursor, UNO_QUERY), point) == 1)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

bool ZRWriterDocument::insertText(qint64 position, const QString& text, Story story)
{
    try {
        const auto main = officeStoryText(m_impl->component, story);
        const auto cursor = officeCursorAt(main, position);
        if (!cursor.is())
            return false;
        main->insertString(Reference<css::text::XTextRange>(cursor, UNO_QUERY), officeString(text), false);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertText", exception);
        return false;
    }
}

bool ZRWriterDocument::deleteText(qint64 start, qint64 end, Story story)
{
    try {
        const auto cursor = officeCursorAt(officeStoryText(m_impl->component, story), start, end - start);
        if (!cursor.is())
            return false;
        cursor->setString(rtl::OUString());
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("deleteText", exception);
        return false;
    }
}

bool ZRWriterDocument::insertFieldmark(qint64 position, const QString& code, Story story)
{
    try {
        const auto main = officeStoryText(m_impl->component, story);
        const auto cursor = officeCursorAt(main, position);
        const Reference<css::lang::XMultiServiceFactory> factory(m_impl->component, UNO_QUERY);
        if (!cursor.is() || !factory.is())
            return false;
        const Reference<css::text::XTextContent> content(factory->createInstance("com.sun.star.text.Fieldmark"), UNO_QUERY);
        const Reference<css::text::XFormField> field(content, UNO_QUERY);
        if (!content.is() || !field.is())
            return false;
        main->insertTextContent(Reference<css::text::XTextRange>(cursor, UNO_QUERY), content, false);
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

bool ZRWriterDocument::deleteFieldmark(qsizetype index, Story story)
{
    const auto layout = this->layout(story);
    if (!layout || index < 0 || index >= layout->fieldmarks.size())
        return false;
    const Fieldmark& mark = layout->fieldmarks.at(index);
    return deleteText(mark.start, mark.end + 1, story);
}

bool ZRWriterDocument::replaceFieldmarkResult(qsizetype index, const QByteArray& rtf, Story story)
{
    const auto layout = this->layout(story);
    if (!layout || index < 0 || index >= layout->fieldmarks.size() || layout->fieldmarks.at(index).separator < 0)
        return false;
    const Fieldmark& mark = layout->fieldmarks.at(index);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tomely-result-XXXXXX.rtf"));
    if (!file.open() || file.write(rtf) != rtf.size() || !file.flush())
        return false;
    try {
        const auto cursor = officeCursorAt(officeStoryText(m_impl->component, story), mark.separator + 1, mark.end - mark.separator - 1);
        const Reference<css::document::XDocumentInsertable> insertable(cursor, UNO_QUERY);
        if (!insertable.is())
            return false;
        cursor->setString(rtl::OUString());
        insertable->insertDocumentFromURL(officeString(QUrl::fromLocalFile(file.fileName()).toString()),
                                          officeArguments({{"FilterName", css::uno::Any(rtl::OUString("Rich Text Format"))}}));
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("replaceFieldmarkResult", exception);
        return false;
    }
}

std::optional<std::pair<QString, double>> ZRWriterDocument::fontAtFieldmarkResult(qsizetype index, Story story) const
{
    const auto layout = this->layout(story);
    if (!layout || index < 0 || index >= layout->fieldmarks.size())
        return std::nullopt;
    const Fieldmark& mark = layout->fieldmarks.at(index);
    try {
        const auto cursor = officeCursorAt(officeStoryText(m_impl->component, story), (mark.separator >= 0 ? mark.separator : mark.start) + 1);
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

std::optional<std::pair<qint64, qint64>> ZRWriterDocument::selection() const
{
    try {
        const auto view = officeViewCursor(m_impl->component);
        const auto main = officeMainText(m_impl->component);
        const auto layout = mainTextLayout();
        if (!view.is() || !main.is() || !layout)
            return std::nullopt;
        const Reference<css::text::XTextRangeCompare> compare(main, UNO_QUERY);
        if (view->getText() != main)
            return std::nullopt;
        const qint64 end = layout->positions.size();
        const auto start = officePositionOf(main, view->getStart(), end);
        const auto stop = officePositionOf(main, view->getEnd(), end);
        if (!start || !stop)
            return std::nullopt;
        return std::pair<qint64, qint64>(*start, *stop);
    } catch (const css::uno::Exception& exception) {
        officeLog("selection", exception);
        return std::nullopt;
    }
}

bool ZRWriterDocument::select(qint64 start, qint64 end)
{
    try {
        const auto view = officeViewCursor(m_impl->component);
        const auto cursor = officeCursorAt(officeMainText(m_impl->component), start, end - start);
        if (!view.is() || !cursor.is())
            return false;
        view->gotoRange(cursor->getStart(), false);
        view->gotoRange(cursor->getEnd(), true);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("select", exception);
        return false;
    }
}

namespace {

const char* officeNoteService(ZRWriterDocument::Story::Kind kind)
{
    return kind == ZRWriterDocument::Story::Endnote ? "com.sun.star.text.Endnote" : "com.sun.star.text.Footnote";
}

} // namespace

bool ZRWriterDocument::insertNote(Story::Kind kind, qint64 position)
{
    if (kind == Story::MainText)
        return false;
    try {
        const auto main = officeMainText(m_impl->component);
        const auto cursor = officeCursorAt(main, position);
        const Reference<css::lang::XMultiServiceFactory> factory(m_impl->component, UNO_QUERY);
        if (!cursor.is() || !factory.is())
            return false;
        const Reference<css::text::XTextContent> note(factory->createInstance(rtl::OUString::createFromAscii(officeNoteService(kind))), UNO_QUERY);
        if (!note.is())
            return false;
        main->insertTextContent(Reference<css::text::XTextRange>(cursor, UNO_QUERY), note, false);
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("insertNote", exception);
        return false;
    }
}

bool ZRWriterDocument::convertNotes(Story::Kind from)
{
    if (from == Story::MainText)
        return false;
    const Story::Kind to = from == Story::Footnote ? Story::Endnote : Story::Footnote;
    try {
        const auto main = officeMainText(m_impl->component);
        const Reference<css::frame::XModel> model(m_impl->component, UNO_QUERY);
        const Reference<css::datatransfer::XTransferableSupplier> transfer(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
        const auto view = officeViewCursor(m_impl->component);
        const Reference<css::lang::XMultiServiceFactory> factory(m_impl->component, UNO_QUERY);
        if (!main.is() || !transfer.is() || !view.is() || !factory.is())
            return false;
        // From the last: the notes before keep their indices.
        for (qint64 index = 0;; ) {
            const auto count = from == Story::Footnote ? footnoteCount() : endnoteCount();
            if (!count)
                return false;
            if (index == 0)
                index = *count;
            if (index < 1)
                break;
            const Reference<css::text::XText> body = officeStoryText(m_impl->component, {from, index});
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
            view->gotoRange(body->getEnd(), true);
            const Reference<css::datatransfer::XTransferable> copied = transfer->getTransferable();
            view->gotoRange(newBody->getStart(), false);
            if (copied.is())
                transfer->insertTransferable(copied);
            main->removeTextContent(old);
            --index;
            if (index < 1)
                break;
        }
        return true;
    } catch (const css::uno::Exception& exception) {
        officeLog("convertNotes", exception);
        return false;
    }
}
