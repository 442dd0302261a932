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

const QString kType = QStringLiteral("type");
const QString kCitekey = QStringLiteral("citekey");
const QString kCitekeyFormat = QStringLiteral("citekey_format");
const QString kCreatedBy = QStringLiteral("created_by");
const QString kFlagged = QStringLiteral("flagged");
const QString kIsMine = QStringLiteral("is_mine");
const QString kPriority = QStringLiteral("priority");
const QString kPrivacyLevel = QStringLiteral("privacy_level");
const QString kObjectID = QStringLiteral("object_id");

[[maybe_unused]] const bool registered = zr::model::registerEntityClass<ZRCitation>();

} // namespace

ZRCitation::ZRCitation() = default;

const ZRManagedObjectClass& ZRCitation::staticClass()
{
    static const ZRManagedObjectClass citationClass(zr::model::entityClassDescription<ZRCitation>(
        QStringLiteral("Citation"), ZRModelTypeCitation, QStringLiteral("ZRCitationsController"),
        {kType, kCitekey, kCitekeyFormat, kCreatedBy, kFlagged, kIsMine, kPriority, kPrivacyLevel, kObjectID},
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
    QList<std::shared_ptr<ZRCitationItem>> items;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (coordinator && rowUID()) {
        const std::optional<ZRManagedObjectList> rows
            = coordinator->selectManagedObjectsForSQL(QStringLiteral("SELECT * FROM CitationItem WHERE citation = ? "
                                                                     "ORDER BY priority ASC;"),
                {uuid()}, &ZRCitationItem::staticClass());
        for (const std::shared_ptr<ZRManagedObject>& row : rows.value_or(ZRManagedObjectList())) {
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
    if (!items)
        return;
    const std::lock_guard lock(m_cacheLock);
    m_cachedCitationItems = *items;
}

qsizetype ZRCitation::citationItem_count()
{
    return citationItems().size();
}

void ZRCitation::awakeFromInsert()
{
    for (const QString& key : {kType, kCitekeyFormat, kFlagged, kIsMine, kPriority})
        setValue(qint64(0), key);
}

void ZRCitation::_clearCaches()
{
    ZRManagedObject::_clearCaches();
    const std::lock_guard lock(m_cacheLock);
    m_cachedCitationItems.reset();
}

qint64 ZRCitation::type() const
{
    return integerValue(*this, kType);
}

void ZRCitation::setType(qint64 type)
{
    setValue(type, kType);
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
    return textValue(*this, kCreatedBy);
}

void ZRCitation::setCreated_by(const QString& creator)
{
    setValue(textVariant(creator), kCreatedBy);
}

bool ZRCitation::flagged() const
{
    return boolValue(*this, kFlagged);
}

void ZRCitation::setFlagged(bool flagged)
{
    setValue(qint64(flagged), kFlagged);
}

bool ZRCitation::is_mine() const
{
    return boolValue(*this, kIsMine);
}

void ZRCitation::setIs_mine(bool mine)
{
    setValue(qint64(mine), kIsMine);
}

qint64 ZRCitation::priority() const
{
    return integerValue(*this, kPriority);
}

void ZRCitation::setPriority(qint64 priority)
{
    setValue(priority, kPriority);
}

qint64 ZRCitation::privacy_level() const
{
    return integerValue(*this, kPrivacyLevel);
}

void ZRCitation::setPrivacy_level(qint64 level)
{
    setValue(level, kPrivacyLevel);
}

QString ZRCitation::object_id() const
{
    return textValue(*this, kObjectID);
}

void ZRCitation::setObject_id(const QString& objectID)
{
    setValue(textVariant(objectID), kObjectID);
}
