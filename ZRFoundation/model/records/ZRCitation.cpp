/*
 * Keeps the fields of a citation record as key-value pairs of the managed object and loads its
 * citation items on demand. The getters and setters are thin wrappers around those pairs and share
 * the key constants below with the key list in staticClass(). The item list is the one piece of
 * state held outside the pairs: citationItems() fills it from the store, or cacheCitationItems()
 * supplies it, and it stays until it is replaced or _clearCaches() drops it. m_cacheLock guards
 * that list alone, not the field values.
 */
#include "ZRFoundation/model/records/ZRCitation.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"

using zr::model::boolValue;
using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kCitationType = QStringLiteral("type");
const QString kCitekey = QStringLiteral("citekey");
const QString kCitekeyFormat = QStringLiteral("citekey_format");
const QString kCitationCreatedBy = QStringLiteral("created_by");
const QString kFlagged = QStringLiteral("flagged");
const QString kCitationIsMine = QStringLiteral("is_mine");
const QString kCitationPriority = QStringLiteral("priority");
const QString kCitationPrivacyLevel = QStringLiteral("privacy_level");
const QString kCitationObjectID = QStringLiteral("object_id");

// Exists for the side effect of its initializer, which registers the class during static
// initialization. It stands below the key constants because the variables of one file are
// initialized from top to bottom, so the keys are ready should registration reach staticClass().
[[maybe_unused]] const bool citationRegistered = zr::model::registerEntityClass<ZRCitation>();

} // namespace

ZRCitation::ZRCitation() = default;

const ZRManagedObjectClass& ZRCitation::staticClass()
{
    static const ZRManagedObjectClass citationClass(zr::model::entityClassDescription<ZRCitation>(
        QStringLiteral("Citation"), ZRModelTypeCitation, QStringLiteral("ZRCitationsController"),
        {kCitationType, kCitekey, kCitekeyFormat, kCitationCreatedBy, kFlagged, kCitationIsMine, kCitationPriority, kCitationPrivacyLevel, kCitationObjectID},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return citationClass;
}

const ZRManagedObjectClass& ZRCitation::objectClass() const
{
    return staticClass();
}

std::shared_ptr<ZRPublicationsControllerInterface> ZRCitation::pc() const
{
    return zr::model::publicationsController(*this);
}

QList<std::shared_ptr<ZRCitationItem>> ZRCitation::citationItems()
{
    {
        const std::lock_guard lock(m_cacheLock);
        if (m_cachedCitationItems)
            return *m_cachedCitationItems;
    }
    // The query runs without the lock, so a slow read does not block other users of the cache.
    // std::mutex is not recursive: holding it here would deadlock if the load came back to a
    // method that takes it.
    QList<std::shared_ptr<ZRCitationItem>> items;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (coordinator && rowUID()) {
        const std::optional<ZRManagedObjectList> rows
            = coordinator->selectManagedObjectsForSQL(QStringLiteral("SELECT * FROM CitationItem WHERE citation = ? "
                                                                     "ORDER BY priority ASC;"),
                {uuid()}, &ZRCitationItem::staticClass());
        // A select without result counts as no rows. The row order becomes the list order, as
        // nothing sorts the items later.
        for (const std::shared_ptr<ZRManagedObject>& row : rows.value_or(ZRManagedObjectList())) {
            // A row that is not a ZRCitationItem is left out, so the list holds no null pointers.
            if (auto item = std::dynamic_pointer_cast<ZRCitationItem>(row))
                items.append(item);
        }
    }
    const std::lock_guard lock(m_cacheLock);
    m_cachedCitationItems = items;
    return items;
}

void ZRCitation::cacheCitationItems(const std::optional<QList<std::shared_ptr<ZRCitationItem>>>& items)
{
    // No list leaves the cache as it is, while an empty list is stored and later answers
    // citationItems() without a query. The order is kept as given, so callers should pass the
    // items by ascending priority, as the query returns them.
    if (!items)
        return;
    const std::lock_guard lock(m_cacheLock);
    m_cachedCitationItems = *items;
}

qsizetype ZRCitation::citationItem_count()
{
    // Counts through the list, so the first call loads and caches the items.
    return citationItems().size();
}

void ZRCitation::awakeFromInsert()
{
    // Citekey, creator, privacy level and object_id get no start value here.
    for (const QString& key : {kCitationType, kCitekeyFormat, kFlagged, kCitationIsMine, kCitationPriority})
        setValue(qint64(0), key);
}

void ZRCitation::_clearCaches()
{
    // The base class clears its caches before the lock is taken, so its code never runs under
    // m_cacheLock. After the reset the next citationItems() reads the store again.
    ZRManagedObject::_clearCaches();
    const std::lock_guard lock(m_cacheLock);
    m_cachedCitationItems.reset();
}

qint64 ZRCitation::type() const
{
    return integerValue(*this, kCitationType);
}

void ZRCitation::setType(qint64 type)
{
    setValue(type, kCitationType);
}

QString ZRCitation::citekey() const
{
    return textValue(*this, kCitekey);
}

void ZRCitation::setCitekey(const QString& citekey)
{
    setValue(textVariant(citekey), kCitekey);
}

qint64 ZRCitation::citekey_format() const
{
    return integerValue(*this, kCitekeyFormat);
}

void ZRCitation::setCitekey_format(qint64 format)
{
    setValue(format, kCitekeyFormat);
}

QString ZRCitation::created_by() const
{
    return textValue(*this, kCitationCreatedBy);
}

void ZRCitation::setCreated_by(const QString& creator)
{
    setValue(textVariant(creator), kCitationCreatedBy);
}

bool ZRCitation::flagged() const
{
    return boolValue(*this, kFlagged);
}

void ZRCitation::setFlagged(bool flagged)
{
    // Stored as the integer 0 or 1, the same form that awakeFromInsert() writes.
    setValue(qint64(flagged), kFlagged);
}

bool ZRCitation::is_mine() const
{
    return boolValue(*this, kCitationIsMine);
}

void ZRCitation::setIs_mine(bool mine)
{
    setValue(qint64(mine), kCitationIsMine);
}

qint64 ZRCitation::priority() const
{
    return integerValue(*this, kCitationPriority);
}

void ZRCitation::setPriority(qint64 priority)
{
    setValue(priority, kCitationPriority);
}

qint64 ZRCitation::privacy_level() const
{
    return integerValue(*this, kCitationPrivacyLevel);
}

void ZRCitation::setPrivacy_level(qint64 level)
{
    setValue(level, kCitationPrivacyLevel);
}

QString ZRCitation::object_id() const
{
    return textValue(*this, kCitationObjectID);
}

void ZRCitation::setObject_id(const QString& objectID)
{
    setValue(textVariant(objectID), kCitationObjectID);
}
