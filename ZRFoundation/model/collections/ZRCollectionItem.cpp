/*
 * Keeps the link between one publication and one collection: it holds five columns as fields, maps
 * column keys to them, looks up the records at both ends and defines item order and equality. A
 * setter compares the new value with the field and hands a changed one to setValue under the
 * column's key; the fields are assigned in setFieldValueForKey and, for a new item, in
 * awakeFromInsert. The two link strings share one mutex, while the three numbers are atomics.
 * Links are kept as uuids and looked up on each request, so the item holds neither record.
 */
#include "ZRFoundation/model/collections/ZRCollectionItem.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "platform/core/ZRLocked.h"

using zr::model::textVariant;

namespace {

const QString kCollection = QStringLiteral("collection");
const QString kObjectID = QStringLiteral("object_id");
const QString kCollectionItemType = QStringLiteral("type");
const QString kCollectionItemPrivacyLevel = QStringLiteral("privacy_level");
const QString kCollectionItemPriority = QStringLiteral("priority");
// This key and the next are derived from the linked records on reading, so they are absent from
// the column list in staticClass().
const QString kCollectionUUID = QStringLiteral("collection_uuid");
const QString kObjectUUID = QStringLiteral("object_uuid");

// Initialised at load time for its side effect; nothing reads the value. It must stay below the
// key strings, because statics of one source file are initialised from top to bottom and
// staticClass() uses those strings.
[[maybe_unused]] const bool collectionItemRegistered = zr::model::registerEntityClass<ZRCollectionItem>();

std::shared_ptr<ZRCollectionsControllerInterface> collectionsControllerOf(const ZRManagedObject& object)
{
    return zr::model::controllerInterface<ZRCollectionsControllerInterface>(
        object, QStringLiteral("ZRCollectionsController"));
}

// An invalid or null variant gives a null string, so a NULL column reads back as an unset link.
QString textOf(const QVariant& value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

ZRCollectionItem::ZRCollectionItem() = default;

const ZRManagedObjectClass& ZRCollectionItem::staticClass()
{
    // Items keep no caches but have a sync queue of their own, so loading
    // them never waits behind collections or publications.
    static const ZRManagedObjectClass itemClass(zr::model::entityClassDescription<ZRCollectionItem>(
        QStringLiteral("CollectionItem"), ZRModelTypeCollectionItem, QStringLiteral("ZRCollectionsController"),
        {kCollectionItemType, kCollectionItemPrivacyLevel, kCollectionItemPriority, kCollection, kObjectID}, ZRManagedObjectClass::SyncQueue));
    return itemClass;
}

const ZRManagedObjectClass& ZRCollectionItem::objectClass() const
{
    return staticClass();
}

const QStringList& ZRCollectionItem::unacceptableCollectionItemDictionaryKeys()
{
    static const QStringList keys{kCollection, kObjectID, QStringLiteral("configuration"),
        QStringLiteral("extensible_properties")};
    return keys;
}

void ZRCollectionItem::awakeFromInsert()
{
    // The fields are assigned directly, so these defaults do not pass through setValue as the
    // setters' values do.
    m_type = ZRCollectionItemTypePublication;
    m_privacyLevel = 0;
    m_priority = 0;
}

// --- Columns

QString ZRCollectionItem::collection() const
{
    return zr::lockedValue(m_linkLock, m_collection);
}

void ZRCollectionItem::setCollection(const QString& collection)
{
    // The getter releases m_linkLock before setValue is called. The mutex is not recursive, so
    // holding it here would deadlock as soon as the call reached setFieldValueForKey. QString
    // treats null and empty as equal, so replacing one with the other changes nothing.
    if (this->collection() != collection)
        setValue(textVariant(collection), kCollection);
}

QString ZRCollectionItem::object_id() const
{
    return zr::lockedValue(m_linkLock, m_objectID);
}

void ZRCollectionItem::setObject_id(const QString& objectID)
{
    if (object_id() != objectID)
        setValue(textVariant(objectID), kObjectID);
}

void ZRCollectionItem::setType(qint32 type)
{
    if (m_type.load() != type)
        setValue(type, kCollectionItemType);
}

void ZRCollectionItem::setPrivacy_level(qint64 level)
{
    if (m_privacyLevel.load() != level)
        setValue(level, kCollectionItemPrivacyLevel);
}

void ZRCollectionItem::setPriority(qint64 priority)
{
    if (m_priority.load() != priority)
        setValue(priority, kCollectionItemPriority);
}

// No value at all means the key is unknown here, which differs from a known key whose value is
// null. Asking for "object_uuid" can throw, because object_uuid() rejects items of another type.
std::optional<QVariant> ZRCollectionItem::fieldValueForKey(const QString& key) const
{
    if (key == kCollection)
        return textVariant(collection());
    if (key == kObjectID)
        return textVariant(object_id());
    if (key == kCollectionItemType)
        return QVariant(m_type.load());
    if (key == kCollectionItemPrivacyLevel)
        return QVariant(m_privacyLevel.load());
    if (key == kCollectionItemPriority)
        return QVariant(m_priority.load());
    if (key == kCollectionUUID)
        return textVariant(collection_uuid());
    if (key == kObjectUUID)
        return textVariant(object_uuid());
    return std::nullopt;
}

bool ZRCollectionItem::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // Numbers fall back to 0 for an empty value, which for the type means a publication.
    const bool empty = !value.isValid() || value.isNull();
    if (key == kCollection || key == kObjectID) {
        // One lock serves both strings, and the key picks which of them is assigned.
        const std::lock_guard lock(m_linkLock);
        (key == kCollection ? m_collection : m_objectID) = textOf(value);
    } else if (key == kCollectionItemType) {
        m_type = empty ? 0 : qint32(value.toLongLong());
    } else if (key == kCollectionItemPrivacyLevel) {
        m_privacyLevel = empty ? 0 : value.toLongLong();
    } else if (key == kCollectionItemPriority) {
        m_priority = empty ? 0 : value.toLongLong();
    } else {
        // The derived uuids of the dictionary form are read, never written.
        return key == kCollectionUUID || key == kObjectUUID;
    }
    return true;
}

bool ZRCollectionItem::isDynamicProperty(const QString&) const
{
    return false;
}

// --- Linked records

std::shared_ptr<ZRCollection> ZRCollectionItem::itemCollection() const
{
    // An empty uuid or an absent controller ends in null without a lookup.
    const QString uuid = collection();
    const auto controller = collectionsControllerOf(*this);
    return controller && !uuid.isEmpty() ? controller->collectionWithUUID(uuid) : nullptr;
}

std::shared_ptr<ZRPublicationProtocol> ZRCollectionItem::publication() const
{
    return zr::model::publicationWithUUID(*this, object_id());
}

QString ZRCollectionItem::collection_uuid() const
{
    // The uuid comes from the record that was found, not from the column, so a link to a
    // collection that no longer exists gives a null string although collection() still returns
    // text.
    const std::shared_ptr<ZRCollection> found = itemCollection();
    return found ? found->uuid() : QString();
}

QString ZRCollectionItem::object_uuid() const
{
    const qint32 own = type();
    // The type is checked before the lookup, so an item of type 1 throws even when object_id names
    // an existing publication.
    if (own != ZRCollectionItemTypePublication)
        throw ZRUnexpectedCollectionItemTypeException(QStringLiteral("Unsupported collection item type %1. expecting %2.")
                                                          .arg(own)
                                                          .arg(qint64(ZRCollectionItemTypePublication)));
    const std::shared_ptr<ZRPublicationProtocol> found = publication();
    return found ? found->uuid() : QString();
}

// --- Life cycle

bool ZRCollectionItem::save(ZRError* error)
{
    // shared_from_this() needs the item to be owned by a shared_ptr already; an item on the stack
    // would throw std::bad_weak_ptr here. The same holds for deleteObject.
    if (const auto controller = collectionsControllerOf(*this))
        controller->registerCollectionItem(std::static_pointer_cast<ZRCollectionItem>(shared_from_this()));
    return ZRManagedObject::save(error);
}

bool ZRCollectionItem::deleteObject(ZRError* error)
{
    const bool deleted = ZRManagedObject::deleteObject(error);
    if (const auto controller = collectionsControllerOf(*this))
        controller->unregisterCollectionItem(std::static_pointer_cast<ZRCollectionItem>(shared_from_this()));
    return deleted;
}

bool ZRCollectionItem::ignoredForAnalytics() const
{
    // The item's own answer comes first, as it spares both lookups. A collection or publication
    // that cannot be found does not make the item ignored.
    if (ZRManagedObject::ignoredForAnalytics())
        return true;
    if (const std::shared_ptr<ZRCollection> owner = itemCollection(); owner && owner->ignoredForAnalytics())
        return true;
    const std::shared_ptr<ZRPublicationProtocol> member = publication();
    return member && member->ignoredForAnalytics();
}

// --- Comparison

std::weak_ordering ZRCollectionItem::compare(const ZRCollectionItem& other) const
{
    // Smaller priorities come first and are compared as numbers, so 2 precedes 10. The uuid only
    // breaks ties, which keeps the order of items with equal priority stable between runs.
    if (const auto byPriority = priority() <=> other.priority(); byPriority != 0)
        return byPriority;
    const int order = uuid().compare(other.uuid());
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

bool ZRCollectionItem::isEqual(const ZRManagedObject& other) const
{
    // Two rows with different uuids are equal when both links match, although compare() still
    // orders them one before the other. Objects of other classes are never equal to an item.
    const auto* item = dynamic_cast<const ZRCollectionItem*>(&other);
    return item && item->object_id() == object_id() && item->collection() == collection();
}

size_t ZRCollectionItem::hash() const
{
    // Built from just the two strings isEqual compares, so equal items hash alike. With string
    // hashes 2 and 3 the result is 961 + 62 + 3 = 1026; larger sums wrap as unsigned. Changing
    // either link changes the hash, so do not do that while the item is a key in a hash container.
    quint64 result = 961;
    result += 31 * quint64(qHash(object_id()));
    result += quint64(qHash(collection()));
    return result;
}

QString ZRCollectionItem::description() const
{
    return QStringLiteral("<ZRCollectionItem collection:%1 object_id:%2 uuid:%3>").arg(collection(), object_id(), uuid());
}

QStringList ZRCollectionItem::acceptableDictionaryKeys() const
{
    // These stand in for the raw "collection" and "object_id" columns, which
    // unacceptableDictionaryKeys() excludes.
    return {kCollectionUUID, kObjectUUID};
}

QStringList ZRCollectionItem::unacceptableDictionaryKeys() const
{
    return ZRManagedObject::unacceptableDictionaryKeys() + unacceptableCollectionItemDictionaryKeys();
}
