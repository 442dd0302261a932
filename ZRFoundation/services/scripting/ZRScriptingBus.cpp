/*
 * Serves the library over D-Bus by turning each requested path into the root, an element list or
 * one live record, and then dispatching on which it is. Static tables, one per scriptable class,
 * hold the properties with a getter and an optional setter; introspection, Get, Set and GetAll
 * read the same tables, so a property added there appears in each. A call enters through
 * handleMessage, moves to the thread that owns the bus object, and is answered after resolve has
 * looked the path up afresh. objectPathForObject writes the path format and resolve reads it, so
 * the two must change together.
 */
#include "ZRFoundation/services/scripting/ZRScriptingBus.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/scripting/ZRScriptingModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>

#include <functional>
#include <optional>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString applicationInterface = QStringLiteral("com.halvorsek.tomely3.Application");
const QString elementsInterface = QStringLiteral("com.halvorsek.tomely3.Elements");
// The error names are the standard D-Bus ones, which client libraries can recognise; the text sent
// along with them is meant for people.
const QString unknownObjectError = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString unknownPropertyError = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString unknownMethodError = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString invalidArgumentsError = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString readOnlyError = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");

using ObjectPointer = std::shared_ptr<ZRManagedObject>;

// One scriptable property of a class: its D-Bus type, how it is read and,
// for a writable one, set (answering an error text for a refused value).
struct BusProperty {
    QString name;
    // The D-Bus type string that introspection publishes, such as "s" or "ao". Nothing compares it
    // with the value get returns, so the two have to be kept in step by hand.
    QString signature;
    // Called with an object that resolve has matched to a key of this class. Several getters
    // dereference the result of their cast without a test and depend on that match.
    std::function<QVariant(const ObjectPointer&)> get;
    // Left empty for a read-only property, which both introspection and Set test for. An answer of
    // nullopt means the value was taken and saved.
    std::function<std::optional<QString>(const ObjectPointer&, const QVariant&)> set;
};

struct BusClass {
    QString interfaceName;
    QList<BusProperty> properties;
    // Matches the exact name and gives null for an unknown one. The pointer leads into the list
    // itself, which works because the tables are static and constant.
    const BusProperty* property(const QString& name) const
    {
        for (const BusProperty& candidate : properties)
            if (candidate.name == name)
                return &candidate;
        return nullptr;
    }
};

// D-Bus has no null object path and does not allow an empty one, so "no object" is sent as "/".
// The same goes for an object that has no path of its own.
QDBusObjectPath pathOrRoot(const ZRManagedObject* object)
{
    const QString path = object ? ZRScriptingBus::objectPathForObject(*object) : QString();
    return QDBusObjectPath(path.isEmpty() ? QStringLiteral("/") : path);
}

// Takes lists of protocol pointers as well as lists of records, hence the cast to ZRManagedObject.
// An entry that is no managed object, or has no path, is left out, so the answer can be shorter
// than the input.
template <class List> QVariant pathList(const List& objects)
{
    QList<QDBusObjectPath> paths;
    for (const auto& object : objects) {
        const auto* stored = dynamic_cast<const ZRManagedObject*>(object.get());
        const QString path = stored ? ZRScriptingBus::objectPathForObject(*stored) : QString();
        if (!path.isEmpty())
            paths << QDBusObjectPath(path);
    }
    return QVariant::fromValue(paths);
}

// Gives null when the object is of another class; the pointer shares ownership with the one passed
// in.
template <class T> std::shared_ptr<T> as(const ObjectPointer& object)
{
    return std::dynamic_pointer_cast<T>(object);
}

// A text set by a caller: a string of at most 1 MiB.
std::optional<QString> textValue(const QVariant& value, QString* refusal)
{
    // The exact type is tested because toString would also convert a number, so that 5 would pass
    // as the text "5".
    if (value.metaType().id() != QMetaType::QString) {
        *refusal = QStringLiteral("The value must be a string");
        return std::nullopt;
    }
    const QString text = value.toString();
    // The bound counts UTF-16 units: a text of 1,048,576 passes and one of 1,048,577 is refused.
    if (text.size() > ZRScriptingBus::maximumTextLength) {
        *refusal = QStringLiteral("The text is longer than 1 MiB");
        return std::nullopt;
    }
    return text;
}

// Turns a save into the answer of a setter: nullopt when it worked, else a text with the cause
// that goes back to the caller. It runs after the setter has changed the object.
std::optional<QString> saved(const ObjectPointer& object)
{
    ZRError error;
    if (!object->save(&error))
        return QStringLiteral("The change could not be saved: %1").arg(error.localizedDescription());
    return std::nullopt;
}

// A text property whose setter changes the object and saves it.
template <class T>
BusProperty textProperty(const char* name, std::function<QString(const std::shared_ptr<T>&)> get,
    std::function<void(const std::shared_ptr<T>&, const QString&)> set = {})
{
    // The lambda copies get, since the property lives on in a static table long after this call
    // has returned.
    BusProperty property{QString::fromLatin1(name), QStringLiteral("s"),
        [get](const ObjectPointer& object) { return QVariant(get(as<T>(object))); }, {}};
    // Wrapped only when a setter was given. An empty function wrapped here would count as present
    // and make a read-only property look writable.
    if (set)
        property.set = [set](const ObjectPointer& object, const QVariant& value) -> std::optional<QString> {
            // A refused value returns from here before the object has been touched, so nothing
            // needs saving.
            QString refusal;
            const std::optional<QString> text = textValue(value, &refusal);
            if (!text)
                return refusal;
            set(as<T>(object), *text);
            return saved(object);
        };
    return property;
}

// Shared by the tables of all the classes. A record that yields no JSON reads as an empty string,
// because a D-Bus property cannot answer with no value at all.
BusProperty jsonProperty()
{
    return {QStringLiteral("scriptingInkwrightJSONRepresentation"), QStringLiteral("s"),
        [](const ObjectPointer& object) {
            return QVariant(zr::scripting::scriptingInkwrightJSONRepresentation(*object).value_or(QString()));
        },
        {}};
}

// The uuid as the record holds it, dashes included; in the object path the same uuid is written
// with underscores.
BusProperty uuidProperty()
{
    return {QStringLiteral("uuid"), QStringLiteral("s"), [](const ObjectPointer& object) { return QVariant(object->uuid()); }, {}};
}

const BusClass& publicationClass()
{
    using P = ZRPublication;
    using namespace zr::scripting;
    // Built at first use and then kept for the life of the program, as the other class tables are,
    // because ElementKind and property() hand out pointers into it. A property is writable here
    // exactly when a second lambda is given; bibTeXString, hasCustomCitekey and manualCollections
    // have none.
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.Publication"),
        {
            uuidProperty(),
            textProperty<P>("plainTitle", [](const auto& p) { return plainTitle(*p); },
                [](const auto& p, const QString& text) { setPlainTitle(*p, text); }),
            textProperty<P>("plainSubtitle", [](const auto& p) { return plainSubtitle(*p); },
                [](const auto& p, const QString& text) { setPlainSubtitle(*p, text); }),
            textProperty<P>("authorNames", [](const auto& p) { return authorNames(*p); },
                [](const auto& p, const QString& text) { setAuthorNames(p, text); }),
            textProperty<P>("editorNames", [](const auto& p) { return editorNames(*p); },
                [](const auto& p, const QString& text) { setEditorNames(p, text); }),
            textProperty<P>("defaultURLString", [](const auto& p) { return defaultURLString(*p); },
                [](const auto& p, const QString& text) { setDefaultURLString(*p, text); }),
            textProperty<P>("bibTeXString", [](const auto& p) { return bibTeXString(p); }),
            {QStringLiteral("hasCustomCitekey"), QStringLiteral("b"),
                [](const ObjectPointer& object) { return QVariant(hasCustomCitekey(*as<P>(object))); }, {}},
            textProperty<P>("effectiveCitekey", [](const auto& p) { return effectiveCitekey(*p); },
                [](const auto& p, const QString& text) { setEffectiveCitekey(*p, text); }),
            {QStringLiteral("manualCollections"), QStringLiteral("ao"),
                [](const ObjectPointer& object) { return pathList(manualCollections(as<P>(object))); }, {}},
            jsonProperty(),
        }};
    return busClass;
}

// Offers nothing to set. A script changes who wrote or edited a publication from the other side,
// through authorNames and editorNames of the publication.
const BusClass& authorClass()
{
    using namespace zr::scripting;
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.Author"),
        {
            uuidProperty(),
            {QStringLiteral("authoredPublications"), QStringLiteral("ao"),
                [](const ObjectPointer& object) { return pathList(authoredPublications(as<ZRAuthor>(object))); }, {}},
            {QStringLiteral("editedPublications"), QStringLiteral("ao"),
                [](const ObjectPointer& object) { return pathList(editedPublications(as<ZRAuthor>(object))); }, {}},
            jsonProperty(),
        }};
    return busClass;
}

// Both properties come from the shared helpers, which need no more than a ZRManagedObject, so no
// cast to a keyword class is involved.
const BusClass& keywordClass()
{
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.Keyword"), {uuidProperty(), jsonProperty()}};
    return busClass;
}

const BusClass& collectionClass()
{
    using C = ZRCollection;
    using namespace zr::scripting;
    // Reading allPublications can wait for a smart collection that is still processing, and events
    // are handled meanwhile. This holds for GetAll too, since it reads the whole table.
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.Collection"),
        {
            uuidProperty(),
            {QStringLiteral("allPublications"), QStringLiteral("ao"),
                [](const ObjectPointer& object) { return pathList(allPublications(as<C>(object))); }, {}},
            {QStringLiteral("parentNonDividerCollection"), QStringLiteral("o"),
                [](const ObjectPointer& object) {
                    // A collection without a parent to show answers "/", by way of pathOrRoot.
                    return QVariant::fromValue(pathOrRoot(parentNonDividerCollection(as<C>(object)).get()));
                },
                {}},
            textProperty<C>("collectionName", [](const auto& c) { return collectionName(*c); },
                [](const auto& c, const QString& text) { setCollectionName(c, text); }),
            jsonProperty(),
        }};
    return busClass;
}

const BusClass& annotationClass()
{
    using A = ZRAnnotation;
    using namespace zr::scripting;
    // Page numbers are widened to 64 bits to match their signature "x". The colour is the one
    // property here that can be set, and it has its own setter because textProperty handles
    // strings only.
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.Annotation"),
        {
            uuidProperty(),
            textProperty<A>("fullStringRepresentation", [](const auto& a) { return fullStringRepresentation(*a); }),
            {QStringLiteral("relativePageNumber"), QStringLiteral("x"),
                [](const ObjectPointer& object) { return QVariant(qint64(relativePageNumber(*as<A>(object)))); }, {}},
            {QStringLiteral("logicalPageNumber"), QStringLiteral("x"),
                [](const ObjectPointer& object) { return QVariant(qint64(logicalPageNumber(*as<A>(object)))); }, {}},
            {QStringLiteral("annotationColor"), QStringLiteral("i"),
                [](const ObjectPointer& object) { return QVariant(qint32(annotationColor(*as<A>(object)))); },
                [](const ObjectPointer& object, const QVariant& value) -> std::optional<QString> {
                    // The type is tested as well as the conversion, because toLongLong would also
                    // accept a boolean, a double or a string such as "12". The list below covers
                    // the D-Bus integer types y, n, q, i, u, x and t, so a script need not care
                    // which width its language picks.
                    bool number = false;
                    const qlonglong code = value.toLongLong(&number);
                    const int type = value.metaType().id();
                    const bool integer = type == QMetaType::Int || type == QMetaType::UInt
                        || type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Short
                        || type == QMetaType::UShort || type == QMetaType::UChar;
                    if (!integer || !number || code < 0 || code > 0xFFFFFFFFLL)
                        return QStringLiteral("The colour must be a 32-bit code");
                    // Going through quint32 keeps the bit pattern: 5 stays 5, and 0xFFFFFFFF
                    // becomes -1. The model may still put another colour in place of one the
                    // annotation does not support.
                    setAnnotationColor(*as<A>(object), static_cast<qint32>(static_cast<quint32>(code)));
                    return saved(object);
                }},
            jsonProperty(),
        }};
    return busClass;
}

const BusClass& fileClass()
{
    using F = ZRPDF;
    using namespace zr::scripting;
    // Everything here is read-only. fileNameOnDisk comes from the stored path, while the other
    // names and paths are worked out from the library's naming by the model functions.
    static const BusClass busClass{QStringLiteral("com.halvorsek.tomely3.File"),
        {
            uuidProperty(),
            textProperty<F>("fileNameOnDisk", [](const auto& f) { return fileNameOnDisk(*f); }),
            textProperty<F>("formattedFileName", [](const auto& f) { return formattedFileName(*f); }),
            textProperty<F>("absolutePathOnVirtualDisk", [](const auto& f) { return absolutePathOnVirtualDisk(*f); }),
            textProperty<F>("virtualASCIISubdirectoryPath",
                [](const auto& f) { return virtualASCIISubdirectoryPath(*f); }),
            textProperty<F>("virtualASCIIFileName", [](const auto& f) { return virtualASCIIFileName(*f); }),
            jsonProperty(),
        }};
    return busClass;
}

// The class and the controller of an element key.
struct ElementKind {
    // Points at one of the static class tables, so it stays valid however long an ElementKind is
    // kept.
    const BusClass* busClass;
    QString controllerClass;
};

// Must know the same keys as zr::scripting::elementKeys; a key the root lists but this function
// lacks would lead to an unknown path. Keys can share a class and a controller: allPrimaryFiles
// and allSupplementalFiles give the same pair, and elementKeyForObject tells their objects apart
// later.
std::optional<ElementKind> elementKind(const QString& key)
{
    if (key == QLatin1String("allPublications"))
        return ElementKind{&publicationClass(), ZRPublicationsController::controllerClassName};
    if (key == QLatin1String("allAuthors"))
        return ElementKind{&authorClass(), ZRAuthorsController::controllerClassName};
    if (key == QLatin1String("allKeywords"))
        return ElementKind{&keywordClass(), ZRKeywordsController::controllerClassName};
    if (key == QLatin1String("allManualCollections") || key == QLatin1String("allSmartCollections"))
        return ElementKind{&collectionClass(), ZRCollectionsController::controllerClassName};
    if (key == QLatin1String("allHighlightAnnotations") || key == QLatin1String("allNoteAnnotations")
        || key == QLatin1String("allInkAnnotations"))
        return ElementKind{&annotationClass(), ZRAnnotationsController::controllerClassName};
    if (key == QLatin1String("allPrimaryFiles") || key == QLatin1String("allSupplementalFiles"))
        return ElementKind{&fileClass(), ZRPDFsController::controllerClassName};
    return std::nullopt;
}

// Writes the interface element only, as a fragment of the introspection data. Access follows the
// presence of a setter, the same test Set makes, so the two agree. Names go in without XML
// escaping and therefore have to be plain identifiers.
QString introspectionOf(const BusClass& busClass)
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(busClass.interfaceName);
    for (const BusProperty& property : busClass.properties)
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(property.name, property.signature,
                       property.set ? QStringLiteral("readwrite") : QStringLiteral("read"));
    return xml + QStringLiteral("  </interface>\n");
}

// Tests plain ASCII ranges, since QChar's own letter test would pass letters that D-Bus does not
// allow in a path. The underscore is not accepted: it stands for '-' in a path, so a uuid
// containing one could not be read back.
bool isPathUUIDCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool anyArgumentTooLong(const QDBusMessage& message)
{
    for (const QVariant& argument : message.arguments()) {
        QVariant value = argument;
        // The value of a Set arrives wrapped in a variant. Without unwrapping it, the test below
        // would see the wrapper's type and pass over the string inside.
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        if (value.metaType().id() == QMetaType::QString && value.toString().size() > ZRScriptingBus::maximumTextLength)
            return true;
    }
    return false;
}

} // namespace

// What a path names. Only kind decides: key and element may already be filled in while kind is
// still Unknown, for example when the key is good but the uuid finds nothing. The object is held
// by a shared pointer, so it stays alive while the reply is built.
struct ZRScriptingBus::Resolved {
    enum Kind { Unknown, Root, Elements, Object } kind = Unknown;
    QString key;
    std::optional<ElementKind> element;
    ObjectPointer object;
};

ZRScriptingBus::ZRScriptingBus(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator, QObject* parent)
    : QDBusVirtualObject(parent)
    , m_coordinator(std::move(coordinator))
{
    // Lets Qt marshal a list of object paths as "ao". Both the list properties and the Elements
    // reply send this type, so it is registered before the bus object can answer anything.
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

ZRScriptingBus::~ZRScriptingBus() = default;

bool ZRScriptingBus::registerOn(QDBusConnection connection)
{
    // The name Qt gives its connection to the system bus.
    if (!connection.isConnected() || connection.name() == QLatin1String("qt_default_system_bus")) {
        ZRLogError(QStringLiteral("The scripting objects are offered on the session bus only"));
        return false;
    }
    // The tree goes up before the name is taken, so a client that watches for the name finds the
    // objects already there. SubPath is what sends the paths below rootPath to this one object as
    // well.
    if (!connection.registerVirtualObject(rootPath, this, QDBusConnection::SubPath)) {
        ZRLogError(QStringLiteral("Could not register the scripting objects at %1: %2")
                       .arg(rootPath, connection.lastError().message()));
        return false;
    }
    if (!connection.registerService(serviceName)) {
        ZRLogError(QStringLiteral("Could not take the bus name %1: %2").arg(serviceName, connection.lastError().message()));
        // Undoes the first step, so a failed attempt leaves no tree behind and registerOn can be
        // called again.
        connection.unregisterObject(rootPath, QDBusConnection::UnregisterTree);
        return false;
    }
    return true;
}

QString ZRScriptingBus::objectPathForObject(const ZRManagedObject& object)
{
    const QString key = zr::scripting::elementKeyForObject(object);
    const QString uuid = object.uuid();
    if (key.isEmpty() || uuid.isEmpty())
        return {};
    QString element;
    element.reserve(uuid.size());
    // A D-Bus path element may hold only ASCII letters, digits and '_', so '-' is written as '_':
    // "1A2B-3C" becomes "1A2B_3C". A character that fits neither rule gives an empty path;
    // dropping it could give two uuids the same path.
    for (const QChar c : uuid) {
        if (c == QLatin1Char('-'))
            element += QLatin1Char('_');
        else if (isPathUUIDCharacter(c))
            element += c;
        else
            return {};
    }
    return rootPath + QLatin1Char('/') + key + QLatin1Char('/') + element;
}

// Reads a path in steps and returns early with kind still Unknown as soon as one fails. The object
// is looked up again on each request, so a record deleted since the last call is no longer found.
ZRScriptingBus::Resolved ZRScriptingBus::resolve(const QString& path) const
{
    Resolved resolved;
    if (path == rootPath) {
        resolved.kind = Resolved::Root;
        return resolved;
    }
    // The slash is part of the test, so a longer name that merely begins like rootPath does not
    // match.
    if (!path.startsWith(rootPath + QLatin1Char('/')))
        return resolved;
    // Skips rootPath and its slash, so "allAuthors/AB_1" below it gives the parts "allAuthors" and
    // "AB_1". Splitting gives at least one part, so parts[0] exists; a trailing slash gives an
    // empty second part, which is refused below as an empty uuid.
    const QStringList parts = path.mid(rootPath.size() + 1).split(QLatin1Char('/'));
    if (parts.size() > 2 || !(resolved.element = elementKind(parts[0])))
        return resolved;
    resolved.key = parts[0];
    if (parts.size() == 1) {
        resolved.kind = Resolved::Elements;
        return resolved;
    }
    QString uuid = parts[1];
    // The reverse of objectPathForObject: "AB_1" is looked up as "AB-1".
    uuid.replace(QLatin1Char('_'), QLatin1Char('-'));
    const auto controller = m_coordinator ? m_coordinator->controllerOfClass(resolved.element->controllerClass) : nullptr;
    const ObjectPointer object = controller && !uuid.isEmpty() ? controller->objectWithUUID(uuid) : nullptr;
    // The object must be one of this key's: a supplementary file is not found
    // among the primary ones.
    if (!object || object->deleted() || zr::scripting::elementKeyForObject(*object) != resolved.key)
        return resolved;
    resolved.object = object;
    resolved.kind = Resolved::Object;
    return resolved;
}

// Describes only what sits at the path itself. The root names the element keys as child nodes, but
// a key's node does not name its objects; a caller gets those from the Elements method.
QString ZRScriptingBus::introspect(const QString& path) const
{
    const Resolved resolved = resolve(path);
    switch (resolved.kind) {
    case Resolved::Root: {
        QString xml = QStringLiteral("  <interface name=\"%1\">\n    <method name=\"ElementKeys\">\n"
                                     "      <arg name=\"keys\" type=\"as\" direction=\"out\"/>\n    </method>\n"
                                     "  </interface>\n")
                          .arg(applicationInterface);
        for (const QString& key : zr::scripting::elementKeys())
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(key);
        return xml;
    }
    case Resolved::Elements:
        return QStringLiteral("  <interface name=\"%1\">\n    <method name=\"Elements\">\n"
                              "      <arg name=\"paths\" type=\"ao\" direction=\"out\"/>\n    </method>\n"
                              "  </interface>\n")
            .arg(elementsInterface);
    case Resolved::Object:
        return introspectionOf(*resolved.element->busClass);
    case Resolved::Unknown: break;
    }
    return {};
}

bool ZRScriptingBus::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Answering false leaves the message to Qt's own handling.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Qt builds the introspection data from introspect().
    if (message.interface() == introspectableInterface && resolve(message.path()).kind != Resolved::Unknown)
        return false;
    QDBusMessage reply;
    // A blocking queued call to the current thread would deadlock, so on the owning thread answer
    // is called directly. From another thread the call waits until answer has run, which keeps the
    // references captured by the lambda valid.
    if (QThread::currentThread() == thread())
        reply = answer(message);
    else
        QMetaObject::invokeMethod(this, [&] { reply = answer(message); }, Qt::BlockingQueuedConnection);
    connection.send(reply);
    // True means that a reply was sent; an error reply counts as well.
    return true;
}

// Runs on the thread of this object. Leaving the switch with break means that the path exists but
// has no such method, and ends in the UnknownMethod reply at the bottom.
QDBusMessage ZRScriptingBus::answer(const QDBusMessage& message)
{
    // Checked before the path is looked up, so an overlong text reaches neither a controller nor a
    // setter.
    if (anyArgumentTooLong(message))
        return message.createErrorReply(invalidArgumentsError, QStringLiteral("A text is longer than 1 MiB"));
    const Resolved resolved = resolve(message.path());
    const QString& member = message.member();
    const QString& interface = message.interface();
    switch (resolved.kind) {
    case Resolved::Unknown:
        return message.createErrorReply(unknownObjectError, QStringLiteral("No object at %1").arg(message.path()));
    case Resolved::Root:
        // D-Bus lets a caller leave out the interface; the member name alone then decides.
        if ((interface.isEmpty() || interface == applicationInterface) && member == QLatin1String("ElementKeys"))
            return message.createReply(QVariant(zr::scripting::elementKeys()));
        break;
    case Resolved::Elements:
        if ((interface.isEmpty() || interface == elementsInterface) && member == QLatin1String("Elements")) {
            const auto controller = m_coordinator ? m_coordinator->controllerOfClass(resolved.element->controllerClass)
                                                  : nullptr;
            // A controller can serve several keys, so its objects are filtered by key: notes, for
            // instance, are kept out of allHighlightAnnotations. Without a controller the answer
            // is an empty list, not an error.
            QList<QDBusObjectPath> paths;
            if (controller)
                for (const ObjectPointer& object : controller->allObjects())
                    if (object && zr::scripting::elementKeyForObject(*object) == resolved.key)
                        if (const QString path = objectPathForObject(*object); !path.isEmpty())
                            paths << QDBusObjectPath(path);
            return message.createReply(QVariant::fromValue(paths));
        }
        break;
    case Resolved::Object: {
        if (interface != propertiesInterface)
            break;
        const BusClass& busClass = *resolved.element->busClass;
        const QList<QVariant> arguments = message.arguments();
        // value() gives an empty variant for a missing argument, so this is fine before the number
        // of arguments has been checked.
        const QString asked = arguments.value(0).toString();
        // An empty interface name is let through and means the class of this object. Any other
        // name has to match, so asking a publication for the Author interface is refused before a
        // property is looked up.
        if (!asked.isEmpty() && asked != busClass.interfaceName)
            return message.createErrorReply(unknownPropertyError, QStringLiteral("No interface %1 here").arg(asked));
        if (member == QLatin1String("GetAll") && arguments.size() == 1) {
            QVariantMap values;
            // Runs each getter in turn, so the call takes as long as all of them together,
            // including any wait for a smart collection. The map is sent as a{sv}, the form a
            // GetAll reply has.
            for (const BusProperty& property : busClass.properties)
                values.insert(property.name, property.get(resolved.object));
            return message.createReply(QVariant::fromValue(values));
        }
        // Get carries an interface and a property name, Set adds the value, hence two and three
        // arguments.
        if ((member == QLatin1String("Get") && arguments.size() == 2)
            || (member == QLatin1String("Set") && arguments.size() == 3)) {
            const BusProperty* property = busClass.property(arguments.value(1).toString());
            if (!property)
                return message.createErrorReply(unknownPropertyError,
                    QStringLiteral("No property %1 in %2").arg(arguments.value(1).toString(), busClass.interfaceName));
            // The reply to Get has to be of type "v". Without the QDBusVariant wrapper a title
            // would go out as a bare "s".
            if (member == QLatin1String("Get"))
                return message.createReply(QVariant::fromValue(QDBusVariant(property->get(resolved.object))));
            if (!property->set)
                return message.createErrorReply(readOnlyError, QStringLiteral("%1 is read-only").arg(property->name));
            // An argument that is not a variant leaves an invalid value here, which textValue and
            // the colour setter both refuse.
            const QVariant value = arguments.value(2).value<QDBusVariant>().variant();
            // The refusal text becomes the message of the error, whether the value was unsuitable
            // or the save failed.
            if (const std::optional<QString> refusal = property->set(resolved.object, value))
                return message.createErrorReply(invalidArgumentsError, *refusal);
            return message.createReply();
        }
        // Reached by Get, Set or GetAll with the wrong number of arguments, and by any other
        // member of the Properties interface.
        return message.createErrorReply(invalidArgumentsError, QStringLiteral("Wrong arguments for %1").arg(member));
    }
    }
    return message.createErrorReply(unknownMethodError,
        QStringLiteral("No method %1 of %2 at %3").arg(member, interface, message.path()));
}
