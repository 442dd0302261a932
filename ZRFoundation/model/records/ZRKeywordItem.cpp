/*
 * Links one keyword to one publication by storing both identifiers along with type, priority and
 * privacy level. Saving and deleting first tell the keywords controller, so that its in-memory
 * index follows the link, and then pass on to the base class. The keyword is resolved from its
 * identifier on demand and never held here. Equality and hash rest on the two identifiers alone,
 * while sorting goes by the keyword's name, so the two answer different questions.
 */
#include "ZRFoundation/model/records/ZRKeywordItem.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordsControllerInterface.h"

using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kKeywordItemType = QStringLiteral("type");
const QString kAssignedBy = QStringLiteral("assigned_by");
const QString kPrivacyLevel = QStringLiteral("privacy_level");
const QString kKeywordItemPriority = QStringLiteral("priority");
const QString kKeywordID = QStringLiteral("keyword_id");
const QString kKeywordItemObjectID = QStringLiteral("object_id");

// Has to follow the name constants, which staticClass() copies into its property list during the
// same top-to-bottom initialisation.
[[maybe_unused]] const bool keywordItemRegistered = [] {
    ZRManagedObjectClass::registerClass(ZRKeywordItem::staticClass());
    return true;
}();

} // namespace

ZRKeywordItem::ZRKeywordItem() = default;

const ZRManagedObjectClass& ZRKeywordItem::staticClass()
{
    // Names the same controller class as keywords do; save() and deleteObject() look it up by that
    // name.
    static const ZRManagedObjectClass keywordItemClass({
        .className = QStringLiteral("ZRKeywordItem"),
        .entityName = QStringLiteral("KeywordItem"),
        .modelType = ZRModelTypeKeywordItem,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRKeywordItem>(); },
        .managedObjectsController = QStringLiteral("ZRKeywordsController"),
        .classForType = {},
        .updatesChangedFields = false,
        .properties = {kKeywordItemType, kAssignedBy, kPrivacyLevel, kKeywordItemPriority, kKeywordID, kKeywordItemObjectID},
        .ownQueues = ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue,
        .unacceptableArchiveKeys = {},
    });
    return keywordItemClass;
}

const ZRManagedObjectClass& ZRKeywordItem::objectClass() const
{
    return staticClass();
}

QString ZRKeywordItem::propertyNameForKeywordItemType(qint64 type)
{
    return type == ZRKeywordItemTypeTag ? QStringLiteral("tags") : QStringLiteral("keywords");
}

void ZRKeywordItem::awakeFromInsert()
{
    // Code that attaches a repository keyword has to call setType(0) afterwards, or the link is
    // listed under "tags".
    setValue(qint64(ZRKeywordItemTypeTag), kKeywordItemType);
    clearNumbers({kKeywordItemPriority, kPrivacyLevel});
}

qint64 ZRKeywordItem::type() const
{
    return integerValue(*this, kKeywordItemType);
}

void ZRKeywordItem::setType(qint64 type)
{
    setValue(type, kKeywordItemType);
}

QString ZRKeywordItem::assigned_by() const
{
    return textValue(*this, kAssignedBy);
}

void ZRKeywordItem::setAssigned_by(const QString& assignedBy)
{
    setValue(textVariant(assignedBy), kAssignedBy);
}

qint64 ZRKeywordItem::privacy_level() const
{
    return integerValue(*this, kPrivacyLevel);
}

void ZRKeywordItem::setPrivacy_level(qint64 level)
{
    setValue(level, kPrivacyLevel);
}

qint64 ZRKeywordItem::priority() const
{
    return integerValue(*this, kKeywordItemPriority);
}

void ZRKeywordItem::setPriority(qint64 priority)
{
    setValue(priority, kKeywordItemPriority);
}

QString ZRKeywordItem::keyword_id() const
{
    return textValue(*this, kKeywordID);
}

void ZRKeywordItem::setKeyword_id(const QString& keywordID)
{
    setValue(textVariant(keywordID), kKeywordID);
}

QString ZRKeywordItem::object_id() const
{
    return textValue(*this, kKeywordItemObjectID);
}

void ZRKeywordItem::setObject_id(const QString& objectID)
{
    setValue(textVariant(objectID), kKeywordItemObjectID);
}

std::shared_ptr<ZRKeyword> ZRKeywordItem::keyword() const
{
    // Looked up anew on each call, so the answer follows setKeyword_id() at once, but sorting many
    // items repeats the lookup for every comparison.
    return zr::model::objectWithUUID<ZRKeyword>(persistentLibraryStoreCoordinator(), keyword_id());
}

bool ZRKeywordItem::save(ZRError* error)
{
    // Registration needs the item to be owned by a shared_ptr, since shared_from_this() throws
    // otherwise. Without a controller this step is skipped and the item is still saved.
    if (const auto controller
        = zr::model::controllerInterface<ZRKeywordsControllerInterface>(*this, QStringLiteral("ZRKeywordsController")))
        controller->registerKeywordItem(std::static_pointer_cast<ZRKeywordItem>(shared_from_this()));
    return ZRManagedObject::save(error);
}

bool ZRKeywordItem::deleteObject(ZRError* error)
{
    // The index entry goes first, while the item still holds the type and identifiers it was
    // entered under. Without a controller only the base class's deletion runs.
    if (const auto controller
        = zr::model::controllerInterface<ZRKeywordsControllerInterface>(*this, QStringLiteral("ZRKeywordsController")))
        controller->deleteKeywordItem(std::static_pointer_cast<ZRKeywordItem>(shared_from_this()));
    return ZRManagedObject::deleteObject(error);
}

bool ZRKeywordItem::ignoredForAnalytics() const
{
    if (ZRManagedObject::ignoredForAnalytics())
        return true;
    // The mark lives only on a keyword in memory, and every keyword in memory
    // is in its controller's identity map: a keyword read anew from the
    // library never carries it. So the map alone answers, and a link to a tag
    // the library does not hold asks the library nothing.
    const auto keywords = ZRManagedObjectsController::controllerForEntity(
        ZRKeyword::staticClass().entityName(), persistentLibraryStoreCoordinator());
    const QString keywordID = keyword_id();
    // An empty identifier is not looked up. A keyword absent from the map does not settle the
    // answer; the publication is still checked below.
    if (keywords && !keywordID.isEmpty()) {
        if (const auto linked = keywords->cachedObjectWithUUID(keywordID); linked && linked->ignoredForAnalytics())
            return true;
    }
    const auto controller = zr::model::publicationsController(*this);
    // With no controller or no publication identifier this stays null, and the item then counts as
    // not ignored.
    const std::shared_ptr<ZRPublicationProtocol> publication
        = controller && !object_id().isEmpty() ? controller->publicationWithUUID(object_id()) : nullptr;
    return publication && publication->ignoredForAnalytics();
}

std::weak_ordering ZRKeywordItem::compare(const ZRKeywordItem& other) const
{
    const std::shared_ptr<ZRKeyword> mine = keyword();
    const std::shared_ptr<ZRKeyword> theirs = other.keyword();
    // A link whose keyword cannot be found sorts under the empty name, ahead of the named ones.
    // "Art" and "art" tie here, so with priorities 2 and 1 the second one comes first.
    int order = (mine ? mine->name() : QString()).compare(theirs ? theirs->name() : QString(), Qt::CaseInsensitive);
    if (order == 0) {
        if (const auto byPriority = priority() <=> other.priority(); byPriority != 0)
            return byPriority;
        // Gives items with equal names and priorities a fixed order; only items with the same uuid
        // remain equivalent.
        order = uuid().compare(other.uuid());
    }
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

bool ZRKeywordItem::isEqual(const ZRManagedObject& other) const
{
    const auto* item = dynamic_cast<const ZRKeywordItem*>(&other);
    if (!item)
        return false;
    const QString objectID = object_id();
    const QString keywordID = keyword_id();
    // An item whose own publication or keyword identifier is null is not even equal to itself, so
    // two unfinished links are never taken for duplicates.
    return !objectID.isNull() && !keywordID.isNull() && item->object_id() == objectID
        && item->keyword_id() == keywordID;
}

size_t ZRKeywordItem::hash() const
{
    // Uses just the fields isEqual() compares; adding type or priority would give equal items
    // different hashes. The factor 31 makes the roles count: hashes 2 for the publication and 3
    // for the keyword give 961 + 62 + 3 = 1026, swapped they give 961 + 93 + 2 = 1056. Unsigned
    // arithmetic lets large sums wrap around.
    quint64 result = 961;
    result += 31 * quint64(qHash(object_id()));
    result += quint64(qHash(keyword_id()));
    return result;
}
