/*
 * Stores a keyword's columns as values of the managed object and adds two lookups on top, the
 * tagged publications and the parent keyword. The accessors read and write through the shared
 * model helpers, so no column has a member of its own. The two lookup results are the only extra
 * state: both sit behind one mutex, are filled on first request and stay until the caches are
 * cleared. The class description is registered while the program's static objects are set up.
 */
#include "ZRFoundation/model/records/ZRKeyword.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRKeywordsControllerInterface.h"

#include <QCoreApplication>

using zr::model::boolValue;
using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kName = QStringLiteral("name");
const QString kCanonicalName = QStringLiteral("canonical_name");
const QString kKeywordType = QStringLiteral("type");
const QString kCreatedBy = QStringLiteral("created_by");
const QString kKeywordPublicationCount = QStringLiteral("publication_count");
const QString kIsMine = QStringLiteral("is_mine");
const QString kParent = QStringLiteral("parent");

// Must stay below the name constants: objects of one source file are initialised from top to
// bottom, and staticClass() copies those strings into the property list.
[[maybe_unused]] const bool keywordRegistered = [] {
    ZRManagedObjectClass::registerClass(ZRKeyword::staticClass());
    return true;
}();

} // namespace

ZRKeyword::ZRKeyword() = default;

const ZRManagedObjectClass& ZRKeyword::staticClass()
{
    // Built once, on the first call, and handed out by reference. The archive exclusions keep the
    // publication count, among others, out of records at levels 0 and 1.
    static const ZRManagedObjectClass keywordClass({
        .className = QStringLiteral("ZRKeyword"),
        .entityName = QStringLiteral("Keyword"),
        .modelType = ZRModelTypeKeyword,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRKeyword>(); },
        .managedObjectsController = QStringLiteral("ZRKeywordsController"),
        .classForType = {},
        .updatesChangedFields = true,
        .properties = {kName, kCanonicalName, kKeywordType, kCreatedBy, kKeywordPublicationCount, kIsMine, kParent},
        .ownQueues = ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue,
        .unacceptableArchiveKeys = {QStringLiteral("marked_duplicate"), QStringLiteral("update_count"),
            kKeywordPublicationCount, QStringLiteral("newly_added")},
    });
    return keywordClass;
}

const ZRManagedObjectClass& ZRKeyword::objectClass() const
{
    return staticClass();
}

QString ZRKeyword::entityDisplayName() const
{
    return QCoreApplication::translate("ZRKeyword", "Keyword");
}

QString ZRKeyword::entityDisplayPluralName() const
{
    return QCoreApplication::translate("ZRKeyword", "Keywords");
}

QVariantMap ZRKeyword::tempKeywordDictionaryWithName(const QString& name, qint64 keywordType)
{
    // The cast fixes the stored number to unsigned 32 bits: 99 stays 99, while -1 would become
    // 4294967295.
    return {{kName, name}, {kKeywordType, quint32(keywordType)}};
}

void ZRKeyword::awakeFromInsert()
{
    clearNumbers({kKeywordType, kIsMine, kKeywordPublicationCount});
}

QString ZRKeyword::name() const
{
    return textValue(*this, kName);
}

void ZRKeyword::setName(const QString& name)
{
    const QString stored = this->name();
    // Qt treats a null and an empty string as equal, so the second test is needed: going from null
    // to "" passes as a change and is stored, while "" to "" returns here.
    if (stored == name && stored.isNull() == name.isNull())
        return;
    setValue(textVariant(name), kName);
    // The canonical form is derived only here, so a name written past this setter would leave
    // compare() sorting by the old text.
    setValue(textVariant(zr::canonicalStringValue(name)), kCanonicalName);
}

QString ZRKeyword::canonical_name() const
{
    return textValue(*this, kCanonicalName);
}

qint64 ZRKeyword::type() const
{
    return integerValue(*this, kKeywordType);
}

void ZRKeyword::setType(qint64 type)
{
    setValue(type, kKeywordType);
}

QString ZRKeyword::created_by() const
{
    return textValue(*this, kCreatedBy);
}

void ZRKeyword::setCreated_by(const QString& creator)
{
    setValue(textVariant(creator), kCreatedBy);
}

qint64 ZRKeyword::publication_count() const
{
    return integerValue(*this, kKeywordPublicationCount);
}

void ZRKeyword::setPublication_count(qint64 count)
{
    setValue(count, kKeywordPublicationCount);
}

bool ZRKeyword::is_mine() const
{
    return boolValue(*this, kIsMine);
}

void ZRKeyword::setIs_mine(bool mine)
{
    // Kept as the number 0 or 1, in an integer column value.
    setValue(qint64(mine), kIsMine);
}

QString ZRKeyword::parent() const
{
    return textValue(*this, kParent);
}

void ZRKeyword::setParent(const QString& parentUUID)
{
    setValue(textVariant(parentUUID), kParent);
}

QList<std::shared_ptr<ZRPublicationProtocol>> ZRKeyword::publications()
{
    {
        // The lock covers only the look at the cache. It is released before the controller is
        // asked, because the mutex is not recursive and a call back into a cache-clearing method
        // would otherwise block forever.
        const std::lock_guard lock(m_cacheLock);
        if (m_cachedPublications)
            return *m_cachedPublications;
    }
    const auto controller
        = zr::model::controllerInterface<ZRKeywordsControllerInterface>(*this, QStringLiteral("ZRKeywordsController"));
    // Nothing is cached here, so a keyword that has no controller yet asks again on the next call.
    if (!controller)
        return {};
    // 99 is the tag item type; publications that carry the text only as a repository keyword (type
    // 0) are not requested.
    const QList<std::shared_ptr<ZRPublicationProtocol>> found
        = controller->publicationsForKeyword(std::static_pointer_cast<ZRKeyword>(shared_from_this()), 99);
    const std::lock_guard lock(m_cacheLock);
    m_cachedPublications = found;
    return found;
}

std::shared_ptr<ZRKeyword> ZRKeyword::parentKeyword()
{
    {
        const std::lock_guard lock(m_cacheLock);
        if (m_cachedParentKeyword)
            return *m_cachedParentKeyword;
    }
    std::shared_ptr<ZRKeyword> found
        = zr::model::objectWithUUID<ZRKeyword>(persistentLibraryStoreCoordinator(), parent());
    const std::lock_guard lock(m_cacheLock);
    // Stored even when null: the optional then holds a null pointer, which the check above takes
    // as an answer and does not look up again.
    m_cachedParentKeyword = found;
    return found;
}

std::weak_ordering ZRKeyword::compare(const ZRKeyword& other) const
{
    // Case-sensitive and independent of the locale. Two different keywords with the same canonical
    // name come out equivalent, hence the weak ordering.
    const int order = canonical_name().compare(other.canonical_name());
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

void ZRKeyword::_clearCaches()
{
    // The two calls that follow each take the cache lock themselves, so this must not be called
    // with it held.
    ZRManagedObject::_clearCaches();
    clearPublicationsCache();
    clearParentCache();
}

void ZRKeyword::clearPublicationsCache()
{
    const std::lock_guard lock(m_cacheLock);
    // Leaves the cache unset, not an empty list; an empty list would count as a valid answer.
    m_cachedPublications.reset();
}

void ZRKeyword::clearParentCache()
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedParentKeyword.reset();
}
