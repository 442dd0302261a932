// The pasteboard form of stored objects: an array of their identifiers
// (entity name, ".", uuid) written as a keyed archive, the form other
// applications on the desktop read object references in.

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QHash>

#include <optional>

namespace {

// The reader and the writer below share these names. A changed spelling would still round-trip
// between the two but would no longer match keyed archives from other applications.
const QString archiverKey = QStringLiteral("$archiver");
const QString objectsKey = QStringLiteral("$objects");
const QString topKey = QStringLiteral("$top");
const QString classKey = QStringLiteral("$class");
const QString classNameKey = QStringLiteral("$classname");
const QString arrayObjectsKey = QStringLiteral("NS.objects");
const QString uidKey = QStringLiteral("CF$UID");
const QString keyedArchiver = QStringLiteral("NSKeyedArchiver");

// The entities whose objects a pasteboard form may name.
const QStringList pasteboardEntities{QStringLiteral("Publication"), QStringLiteral("Author"),
    QStringLiteral("Collection"), QStringLiteral("Keyword"), QStringLiteral("PDF"), QStringLiteral("Review"),
    QStringLiteral("Annotation"), QStringLiteral("Bookmark"), QStringLiteral("Citation"),
    QStringLiteral("PublicationStyle"), QStringLiteral("QueueEvent"), QStringLiteral("FetchEvent")};

// A reference to another archive entry: the number is a position in $objects, so uid(3) points at
// the fourth entry.
QVariantMap uid(qint64 index)
{
    return QVariantMap{{uidKey, index}};
}

// The reverse of uid(). It checks the shape alone, one key with a numeric value; the caller has to
// check the range before using the index.
std::optional<qint64> indexOfUID(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.size() != 1 || !map.contains(uidKey))
        return std::nullopt;
    bool ok = false;
    const qint64 index = map.value(uidKey).toLongLong(&ok);
    return ok ? std::optional<qint64>(index) : std::nullopt;
}

// The identifiers of a keyed archive of an array of strings (an absent entry
// as a null string); nothing for anything else.
std::optional<QList<QString>> identifiersOfArchive(const QByteArray& data)
{
    ZRError error;
    const QVariant archive = ZRPropertyList::read(data, &error);
    if (archive.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap root = archive.toMap();
    if (root.value(archiverKey).toString() != keyedArchiver)
        return std::nullopt;
    // A key that is absent or of another type becomes an empty list or map in these conversions,
    // and the index checks that follow then reject the archive.
    const QVariantList objects = root.value(objectsKey).toList();
    const std::optional<qint64> top = indexOfUID(root.value(topKey).toMap().value(QStringLiteral("root")));
    // Position 0 is the null entry and cannot be the array. With five objects, positions 1 to 4
    // pass, which also keeps at() within bounds.
    if (!top || *top <= 0 || *top >= objects.size())
        return std::nullopt;
    const QVariantMap array = objects.at(*top).toMap();
    const std::optional<qint64> classIndex = indexOfUID(array.value(classKey));
    if (!classIndex || *classIndex <= 0 || *classIndex >= objects.size())
        return std::nullopt;
    // If the entry is not a map, the name comes out empty and fails the comparison below.
    const QString className = objects.at(*classIndex).toMap().value(classNameKey).toString();
    if (className != QLatin1String("NSArray") && className != QLatin1String("NSMutableArray"))
        return std::nullopt;
    QList<QString> identifiers;
    for (const QVariant& entry : array.value(arrayObjectsKey).toList()) {
        const std::optional<qint64> index = indexOfUID(entry);
        if (!index || *index < 0 || *index >= objects.size())
            return std::nullopt;
        // Unlike the array and its class, an element may refer to position 0. It keeps its place
        // in the result as a null string, so it still counts towards the caller's maximum.
        if (*index == 0) {
            identifiers.append(QString());
            continue;
        }
        const QVariant object = objects.at(*index);
        // One element that is not a string rejects the whole archive instead of being skipped.
        if (object.metaType().id() != QMetaType::QString)
            return std::nullopt;
        identifiers.append(object.toString());
    }
    return identifiers;
}

// Splits the identifier at its dot: "Publication.4F2A" gives the entity "Publication" and the uuid
// "4F2A", while "Publication.a.b" has three parts and is refused. The entity must match the list
// above exactly, including case.
std::shared_ptr<ZRManagedObject> objectWithIdentifier(
    const QString& identifier, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const QStringList parts = identifier.split(QLatin1Char('.'));
    if (parts.size() != 2 || !pasteboardEntities.contains(parts.first()) || parts.last().isEmpty())
        return nullptr;
    const QString& entity = parts.first();
    const QString& uuid = parts.last();
    if (const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entity, coordinator)) {
        // An object the controller already holds is preferred to a new select, so the caller gets
        // that same instance.
        if (std::shared_ptr<ZRManagedObject> live = controller->cachedObjectWithUUID(uuid))
            return live;
    }
    if (!ZRManagedObject::classForEntity(entity))
        return nullptr;
    // The uuid is passed as the value for the placeholder, apart from the condition text, since it
    // comes from pasteboard data.
    const std::optional<ZRManagedObjectList> objects = coordinator->selectManagedObjectsForEntity(
        entity, nullptr, QStringLiteral("uuid = ?"), {uuid}, QString(), {}, QStringLiteral("1"), {});
    // A select without a result and one with no rows both end as null.
    return objects && !objects->isEmpty() ? objects->first() : nullptr;
}

} // namespace

// Slot 1 is reserved for the array at the start and filled last, because its references are known
// only once the strings have been placed. For objects A, null, B, A the entries refer to 2, 0, 3,
// 2, and $objects holds the null entry, the array, A, B and the class description at 4.
QByteArray ZRManagedObject::pasteboardRepresentationForManagedObjects(
    const QList<std::shared_ptr<ZRManagedObject>>& objects)
{
    // $objects: the null entry, the array, the distinct identifiers, then the
    // array's class description.
    QVariantList archived{QStringLiteral("$null"), QVariant()};
    QHash<QString, qint64> indexOfIdentifier;
    QVariantList entries;
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        const QString identifier = object ? object->identifier() : QString();
        // A null object or one without an identifier still gets an entry, so the number and order
        // of the entries match the input.
        if (identifier.isEmpty()) {
            entries.append(uid(0));
            continue;
        }
        auto it = indexOfIdentifier.constFind(identifier);
        if (it == indexOfIdentifier.constEnd()) {
            // The size before the append is the position the string is about to take, so the
            // insert has to come first.
            it = indexOfIdentifier.insert(identifier, archived.size());
            archived.append(identifier);
        }
        entries.append(uid(it.value()));
    }
    // Taken before the append for the same reason; the array refers to its class description by
    // this position.
    const qint64 classIndex = archived.size();
    archived.append(QVariantMap{{classNameKey, QStringLiteral("NSArray")},
        {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSArray"), QStringLiteral("NSObject")}}});
    archived[1] = QVariantMap{{arrayObjectsKey, entries}, {classKey, uid(classIndex)}};
    const QVariantMap archive{{archiverKey, keyedArchiver}, {QStringLiteral("$version"), qint64(100000)},
        {topKey, QVariantMap{{QStringLiteral("root"), uid(1)}}}, {objectsKey, archived}};
    ZRError error;
    const QByteArray data = ZRPropertyList::write(archive, ZRPropertyList::Format::Binary, &error);
    // The caller sees a failed write as an empty byte array. An empty object list does not look
    // the same, as it still produces an archive with an empty array.
    if (data.isEmpty())
        ZRLogError(QStringLiteral("Cannot write the pasteboard form: %1").arg(error.debugDescription()));
    return data;
}

// Reads the identifiers first and looks objects up afterwards, in archive order. Those not found
// are left out, so the result can be shorter than the archive's array, and a repeated identifier
// is looked up again each time.
QList<std::shared_ptr<ZRManagedObject>> ZRManagedObject::managedObjectsForPasteboardRepresentation(
    const QByteArray& data, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, qsizetype maximumCount)
{
    const std::optional<QList<QString>> identifiers = identifiersOfArchive(data);
    // A negative maximum means no limit. Too many entries refuse the whole archive before any
    // lookup instead of cutting it short: with a maximum of 2, two identifiers and one null entry
    // already make three.
    if (!identifiers || (maximumCount >= 0 && identifiers->size() > maximumCount))
        return {};
    const std::shared_ptr<ZRPersistentStoreCoordinator> store = coordinator ? coordinator : defaultStoreCoordinator();
    if (!store)
        return {};
    QList<std::shared_ptr<ZRManagedObject>> objects;
    for (const QString& identifier : *identifiers) {
        // An object that had no row when it was copied cannot be found.
        if (identifier.isEmpty())
            continue;
        if (std::shared_ptr<ZRManagedObject> object = objectWithIdentifier(identifier, store))
            objects.append(std::move(object));
    }
    return objects;
}
