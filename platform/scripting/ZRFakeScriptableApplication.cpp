/*
 * Keeps a list of objects in memory, each with an id, a class code and properties, and answers
 * script commands against it. send() records a command, applies a failure or custom handler set
 * for it, and otherwise passes it to handle(), which uses resolve() to turn a reference into
 * objects or a property value. References to objects are built by referenceTo() from ids, so they
 * survive changes of order. m_mutex guards the state: insertObject(), indexOf(), removeObject(),
 * referenceTo(), resolve() and handle() do not lock it and rely on their callers holding it.
 */
#include "platform/scripting/ZRFakeScriptableApplication.h"

#include <QFileInfo>

#include <stdexcept>

namespace {

using zr::script::documentClass;
using zr::script::windowClass;

// The application's error for a reference it cannot resolve.
constexpr int cannotGetObject = -1728;
// Answered for a command that handle() does not know, and for one other than open and make that
// comes without a reference as its direct object.
constexpr int unknownCommand = -1708;

// One string for the pair, so it can serve as the lookup key for failures and custom handlers and
// be compared in handle(): "abcd" and "efgh" give "abcd/efgh".
QString commandKey(const QString& eventClass, const QString& eventID)
{
    return eventClass + QLatin1Char('/') + eventID;
}

} // namespace

ZRFakeScriptableApplication::ZRFakeScriptableApplication(qint64 processIdentifier, QString applicationIdentifier)
    : m_pid(processIdentifier), m_applicationIdentifier(std::move(applicationIdentifier))
{
}

// A positive process identifier decides alone, even if the application identifier differs. Without
// one the identifiers are compared; an empty one on this side matches nothing, so a target that
// names neither is not served.
bool ZRFakeScriptableApplication::serves(const ZRScriptTarget& target) const
{
    if (target.processIdentifier > 0)
        return target.processIdentifier == m_pid;
    return !m_applicationIdentifier.isEmpty() && target.applicationIdentifier == m_applicationIdentifier;
}

// New objects go to the front, so item 1 of a class is the one added last: after adding A and then
// B, index 1 is B and index 2 is A. Any list index taken before this call is off by one
// afterwards, which is why objects are passed around by id.
quint64 ZRFakeScriptableApplication::insertObject(const QString& classCode, const Properties& properties)
{
    Object object{m_nextID++, classCode, properties};
    m_objects.prepend(object);
    return object.id;
}

quint64 ZRFakeScriptableApplication::addDocument(const QString& path, const QString& text, bool modified)
{
    const std::lock_guard lock(m_mutex);
    // The path is stored under two codes, so a reference using either finds it. The name is its
    // last component: "/tmp/a.txt" gives "a.txt".
    const quint64 document = insertObject(documentClass, {{QStringLiteral("ppth"), ZRScriptValue::text(path)},
                                                          {QStringLiteral("file"), ZRScriptValue::text(path)},
                                                          {QStringLiteral("pnam"), ZRScriptValue::text(QFileInfo(path).fileName())},
                                                          {QStringLiteral("ctxt"), ZRScriptValue::text(text)},
                                                          {QStringLiteral("imod"), ZRScriptValue::boolean(modified)}});
    // The window is tied to its document only by this reference, stored under the document class
    // code. windowOfDocument() and removeObject() look for exactly this value. The document has to
    // be inserted first, as referenceTo() looks up its class in the list.
    insertObject(windowClass, {{documentClass, referenceTo(document)},
                               {QStringLiteral("pbnd"), ZRScriptValue::list({ZRScriptValue::number(0), ZRScriptValue::number(0),
                                                                            ZRScriptValue::number(800), ZRScriptValue::number(600)})}});
    return document;
}

quint64 ZRFakeScriptableApplication::addObject(const QString& classCode, const Properties& properties)
{
    const std::lock_guard lock(m_mutex);
    return insertObject(classCode, properties);
}

// Adds the property if the object lacks it, which the set command cannot do; an unknown id is
// ignored.
void ZRFakeScriptableApplication::setProperty(quint64 id, const QString& code, const ZRScriptValue& value)
{
    const std::lock_guard lock(m_mutex);
    const int index = indexOf(id);
    if (index >= 0)
        m_objects[index].properties.insert(code, value);
}

// nullopt means an unknown id or a property that was not set; a property that holds a missing
// value still comes back as a value.
std::optional<ZRScriptValue> ZRFakeScriptableApplication::property(quint64 id, const QString& code) const
{
    const std::lock_guard lock(m_mutex);
    const int index = indexOf(id);
    if (index < 0 || !m_objects[index].properties.contains(code))
        return std::nullopt;
    return m_objects[index].properties.value(code);
}

// In list order, the most recently added first, the same order that Index steps count in.
QList<quint64> ZRFakeScriptableApplication::objects(const QString& classCode) const
{
    const std::lock_guard lock(m_mutex);
    QList<quint64> ids;
    for (const Object& object : m_objects) {
        if (object.classCode == classCode)
            ids.append(object.id);
    }
    return ids;
}

std::optional<quint64> ZRFakeScriptableApplication::windowOfDocument(quint64 documentID) const
{
    const std::lock_guard lock(m_mutex);
    // Built the same way as the reference stored with the window, so comparing the two by value is
    // enough and nothing has to be resolved.
    const ZRScriptValue wanted = referenceTo(documentID);
    for (const Object& object : m_objects) {
        if (object.classCode == windowClass && object.properties.value(documentClass) == wanted)
            return object.id;
    }
    return std::nullopt;
}

// A failure takes precedence over a custom handler for the same command. Setting Failure::None
// makes the command work again.
void ZRFakeScriptableApplication::setFailure(const QString& eventClass, const QString& eventID, Failure failure)
{
    const std::lock_guard lock(m_mutex);
    m_failures.insert(commandKey(eventClass, eventID), failure);
}

// The handler replaces the built-in behaviour for this command. One that tests false, such as an
// empty function, leaves the command to handle().
void ZRFakeScriptableApplication::setCustomCommand(const QString& eventClass, const QString& eventID, CustomCommand handler)
{
    const std::lock_guard lock(m_mutex);
    m_custom.insert(commandKey(eventClass, eventID), std::move(handler));
}

// Includes commands that were answered with an error or an exception, as send() records before it
// does anything else.
QList<ZRScriptCommand> ZRFakeScriptableApplication::receivedCommands() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

QStringList ZRFakeScriptableApplication::commandNames() const
{
    const std::lock_guard lock(m_mutex);
    QStringList names;
    for (const ZRScriptCommand& command : m_received)
        names.append(command.name());
    return names;
}

QList<QPair<quint64, QString>> ZRFakeScriptableApplication::savedDocuments() const
{
    const std::lock_guard lock(m_mutex);
    return m_saved;
}

QList<quint64> ZRFakeScriptableApplication::selection() const
{
    const std::lock_guard lock(m_mutex);
    return m_selection;
}

// The index holds only until the list next changes; -1 stands for an unknown id.
int ZRFakeScriptableApplication::indexOf(quint64 id) const
{
    for (int i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i].id == id)
            return i;
    }
    return -1;
}

void ZRFakeScriptableApplication::removeObject(quint64 id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    // Built while the object is still listed: referenceTo() reads the class from the list and
    // would fall back to the document class for an id that is gone.
    const ZRScriptValue reference = referenceTo(id);
    m_objects.removeAt(index);
    // A document's windows close with it.
    m_objects.removeIf([&](const Object& object) {
        return object.classCode == windowClass && object.properties.value(documentClass) == reference;
    });
}

// Takes the elements of the object's class, keeps those whose id matches and picks the first. As
// the id and not the position selects the object, the reference still finds it after others are
// added in front or removed. The final at(1) matters: without it resolve() would treat the result
// as a list.
ZRScriptValue ZRFakeScriptableApplication::referenceTo(quint64 id) const
{
    QString classCode = documentClass;
    const int index = indexOf(id);
    if (index >= 0)
        classCode = m_objects[index].classCode;
    return ZRScriptValue::reference(
        ZRScriptReference(target()).elements(classCode).whose(idProperty, ZRScriptValue::number(double(id))).at(1));
}

// Walks the path step by step, starting at the application. Elements collects ids of one class,
// Index and Filter narrow them, and Property reads a value from the one object left. With
// documents 3 and 1 in list order, elements, at(1) and a property give objects {3, 1}, then {3},
// then the value with owner 3. On failure the answer is nullopt and *error holds the reason, so
// error must not be null.
std::optional<ZRFakeScriptableApplication::Resolved> ZRFakeScriptableApplication::resolve(
    const ZRScriptReference& reference, QString* error) const
{
    Resolved current;
    bool atApplication = true;
    const QList<ZRScriptSpecifier>& path = reference.path();
    for (qsizetype step = 0; step < path.size(); ++step) {
        const ZRScriptSpecifier& specifier = path[step];
        if (current.value) {
            // Steps after a property continue from the object it refers to.
            const auto inner = current.value->toReference();
            if (!inner) {
                *error = QStringLiteral("Can't get %1 of a %2").arg(specifier.code, ZRScriptValue::kindName(current.value->kind()));
                return std::nullopt;
            }
            // The remaining steps, the current one included, are appended to the inner reference
            // and the whole is resolved anew from the application. For the name of a window's
            // document, the window's property yields the document reference and the name is read
            // from there. The owner is then the document, so a set changes the document and not
            // the window.
            ZRScriptReference rest = *inner;
            for (qsizetype more = step; more < path.size(); ++more) {
                const ZRScriptSpecifier& next = path[more];
                switch (next.kind) {
                case ZRScriptSpecifier::Kind::Elements:
                    rest = rest.elements(next.code);
                    break;
                case ZRScriptSpecifier::Kind::Index:
                    rest = rest.at(next.index);
                    break;
                case ZRScriptSpecifier::Kind::Filter:
                    rest = rest.whose(next.code, *next.value);
                    break;
                case ZRScriptSpecifier::Kind::Property:
                    rest = rest.property(next.code);
                    break;
                }
            }
            return resolve(rest, error);
        }
        switch (specifier.kind) {
        case ZRScriptSpecifier::Kind::Elements:
            // Elements are found only directly under the application; objects here do not contain
            // others.
            if (!atApplication) {
                *error = QStringLiteral("Can't get %1 of an element").arg(specifier.code);
                return std::nullopt;
            }
            atApplication = false;
            for (const Object& object : m_objects) {
                if (object.classCode == specifier.code)
                    current.objects.append(object.id);
            }
            break;
        case ZRScriptSpecifier::Kind::Index: {
            const qsizetype size = current.objects.size();
            // Indexes count from 1, negative ones from the end. With three objects 1 gives
            // position 0, 3 gives 2, -1 gives 2 and -3 gives 0, while 4 and -4 give 3 and -1,
            // which the next test refuses. An index of 0 gives position 0 as well.
            qsizetype position = specifier.index > 0 ? specifier.index - 1 : specifier.index < 0 ? size + specifier.index : 0;
            // An object already picked by an index cannot be indexed again; a Filter step in
            // between makes it a list once more.
            if (atApplication || current.single || position < 0 || position >= size) {
                *error = QStringLiteral("Can't get item %1").arg(specifier.index);
                return std::nullopt;
            }
            current.objects = {current.objects[position]};
            current.single = true;
            break;
        }
        case ZRScriptSpecifier::Kind::Filter: {
            QList<quint64> kept;
            for (quint64 id : current.objects) {
                const Object& object = m_objects[indexOf(id)];
                // The id is not among the stored properties, so it is supplied here, as the same
                // kind of number that referenceTo() puts into its filter.
                const ZRScriptValue value = specifier.code == idProperty ? ZRScriptValue::number(double(id))
                                                                        : object.properties.value(specifier.code);
                if (specifier.value && value == *specifier.value)
                    kept.append(id);
            }
            current.objects = kept;
            // A filter gives a list even when one object remains, so get answers a list of one
            // until an Index step picks from it.
            current.single = false;
            break;
        }
        case ZRScriptSpecifier::Kind::Property:
            // Asks for exactly one object, not for single: a filter that leaves one object will
            // do, while one that leaves none or two fails.
            if (atApplication || current.objects.size() != 1) {
                *error = QStringLiteral("Can't get %1").arg(specifier.code);
                return std::nullopt;
            }
            {
                const Object& object = m_objects[indexOf(current.objects.first())];
                if (specifier.code == idProperty) {
                    current.value = ZRScriptValue::number(double(object.id));
                } else if (object.properties.contains(specifier.code)) {
                    current.value = object.properties.value(specifier.code);
                } else {
                    *error = QStringLiteral("Can't get %1").arg(specifier.code);
                    return std::nullopt;
                }
                // Recorded so that the set command knows which object and which property to write
                // to; the value alone does not tell.
                current.owner = object.id;
                current.propertyCode = specifier.code;
            }
            break;
        }
    }
    // Reached with atApplication still set when the path has no steps, or only a filter: no class
    // was chosen, so there is nothing to act on.
    if (atApplication && !current.value) {
        *error = QStringLiteral("The application itself was addressed");
        return std::nullopt;
    }
    return current;
}

// The order is fixed: record, then a set failure, then a custom handler, then the built-in
// commands. Failure::Throw leaves by an exception, and the lock is released as the stack unwinds.
ZRScriptValue ZRFakeScriptableApplication::send(const ZRScriptCommand& command)
{
    CustomCommand custom;
    {
        const std::lock_guard lock(m_mutex);
        m_received.append(command);
        const QString key = commandKey(command.eventClass, command.eventID);
        switch (m_failures.value(key, Failure::None)) {
        case Failure::None:
            break;
        case Failure::Error:
            return ZRScriptValue::error(-10000, QStringLiteral("%1 failed").arg(key));
        case Failure::Throw:
            throw std::runtime_error(QStringLiteral("%1 threw").arg(key).toStdString());
        }
        custom = m_custom.value(key);
        if (!custom)
            return handle(command);
    }
    // Called on a copy and after the lock is released, so a handler may call this object's locking
    // methods, such as setProperty(), and may even be replaced while it runs.
    return custom(command);
}

// open and make come first because they create objects and need no reference. The commands after
// them share one resolve() of the direct object, and those from delete on accept objects only, not
// property values.
ZRScriptValue ZRFakeScriptableApplication::handle(const ZRScriptCommand& command)
{
    using namespace zr::script;
    const QString key = commandKey(command.eventClass, command.eventID);
    std::optional<ZRScriptReference> direct;
    if (command.directObject)
        direct = command.directObject->toReference();

    if (key == commandKey(requiredSuite, openCommand)) {
        // A path is expected as plain text. It serves only for the properties: no file is read,
        // the text starts empty, and opening the same path twice makes two documents.
        if (!command.directObject || !command.directObject->is(ZRScriptValue::Kind::Text))
            return ZRScriptValue::error(-50, QStringLiteral("open needs a path"));
        const QString path = command.directObject->toText();
        const Properties properties{{QStringLiteral("ppth"), ZRScriptValue::text(path)},
                                    {QStringLiteral("file"), ZRScriptValue::text(path)},
                                    {QStringLiteral("pnam"), ZRScriptValue::text(QFileInfo(path).fileName())},
                                    {QStringLiteral("ctxt"), ZRScriptValue::text({})},
                                    {QStringLiteral("imod"), ZRScriptValue::boolean(false)}};
        const quint64 document = insertObject(documentClass, properties);
        insertObject(windowClass, {{documentClass, referenceTo(document)}});
        return referenceTo(document);
    }
    if (key == commandKey(coreSuite, makeCommand)) {
        const QString classCode = command.parameters.value(classParameter).toText();
        if (classCode.isEmpty())
            return ZRScriptValue::error(-50, QStringLiteral("make needs a class"));
        // The parameters other than the class become the new object's properties as they are,
        // under their own codes. Unlike open, make adds no window, even for a document.
        Properties properties = command.parameters;
        properties.remove(classParameter);
        return referenceTo(insertObject(classCode, properties));
    }
    if (!direct)
        return ZRScriptValue::error(unknownCommand, QStringLiteral("%1 is not understood").arg(key));

    QString error;
    const auto resolved = resolve(*direct, &error);
    if (key == commandKey(coreSuite, countCommand)) {
        if (!resolved)
            return ZRScriptValue::error(cannotGetObject, error);
        if (resolved->value)
            return ZRScriptValue::number(resolved->value->toList().size());
        // A filter that keeps nothing counts as 0 and is no error; an index out of range has
        // already failed in resolve().
        return ZRScriptValue::number(double(resolved->objects.size()));
    }
    if (!resolved)
        return ZRScriptValue::error(cannotGetObject, error);

    if (key == commandKey(coreSuite, getCommand)) {
        // The form of the answer follows the reference: a property gives its value, an indexed
        // object one reference, and elements or a filter a list, which may be empty.
        if (resolved->value)
            return *resolved->value;
        if (resolved->single)
            return referenceTo(resolved->objects.first());
        QList<ZRScriptValue> items;
        for (quint64 id : resolved->objects)
            items.append(referenceTo(id));
        return ZRScriptValue::list(items);
    }
    if (key == commandKey(coreSuite, setCommand)) {
        if (!resolved->value)
            return ZRScriptValue::error(-10006, QStringLiteral("Can't set an object"));
        // Only a property the object already has gets this far, as resolve() fails on an absent
        // one.
        m_objects[indexOf(resolved->owner)].properties.insert(resolved->propertyCode,
                                                              command.parameters.value(dataParameter));
        return ZRScriptValue::missing();
    }
    if (resolved->value)
        return ZRScriptValue::error(-10000, QStringLiteral("%1 needs an object").arg(key));
    if (key == commandKey(coreSuite, deleteCommand) || key == commandKey(coreSuite, closeCommand)) {
        // The ids are a copy made by resolve(), so the loop is not disturbed when removeObject()
        // shifts the list or takes a document's windows along.
        for (quint64 id : resolved->objects)
            removeObject(id);
        return ZRScriptValue::missing();
    }
    if (key == commandKey(miscSuite, selectCommand)) {
        // Replaces the earlier selection, so a filter that matches nothing clears it.
        m_selection = resolved->objects;
        return ZRScriptValue::missing();
    }
    if (key == commandKey(coreSuite, saveCommand)) {
        // Without a destination the object's own path is recorded: one with "/a/b.txt" appends its
        // id with that path. With "/c.txt" that is recorded instead, and the stored path stays
        // "/a/b.txt". Saving writes no file; it clears the "imod" property and adds to m_saved.
        const QString destination = command.parameters.value(inParameter).toText();
        for (quint64 id : resolved->objects) {
            Object& object = m_objects[indexOf(id)];
            object.properties.insert(QStringLiteral("imod"), ZRScriptValue::boolean(false));
            m_saved.append({id, destination.isEmpty() ? object.properties.value(QStringLiteral("ppth")).toText() : destination});
        }
        return ZRScriptValue::missing();
    }
    return ZRScriptValue::error(unknownCommand, QStringLiteral("%1 is not understood").arg(key));
}
