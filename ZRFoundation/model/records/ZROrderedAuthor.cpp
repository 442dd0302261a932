/*
 * Implements the row that ties an author to a publication in one role, and lets that row stand in
 * as a CSL name. Column values live in the managed object and are read and written by key, while
 * the temporary name and the looked-up author are plain members guarded by m_lock. Saving and
 * deleting also update the authors controller's index when such a controller is found. Name parts
 * come from the stored author if author() finds one, else from the temporary dictionary.
 */
#include "ZRFoundation/model/records/ZROrderedAuthor.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRAuthorsControllerInterface.h"

using zr::model::boolValue;
using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kType = QStringLiteral("type");
const QString kIsPrimary = QStringLiteral("is_primary");
const QString kPriority = QStringLiteral("priority");
const QString kAuthorID = QStringLiteral("author_id");
const QString kObjectID = QStringLiteral("object_id");

[[maybe_unused]] const bool orderedAuthorRegistered = zr::model::registerEntityClass<ZROrderedAuthor>();

// Stores the text only when it differs from the held one; an absent text
// differs from an empty one.
void setChangedText(ZRManagedObject& link, const QString& key, const QString& text)
{
    // The nullness test is needed because QString compares null and empty as equal; without it,
    // replacing an absent identifier by an empty text would be skipped.
    const QString held = textValue(link, key);
    if (held != text || held.isNull() != text.isNull())
        link.setValue(textVariant(text), key);
}

} // namespace

ZROrderedAuthor::ZROrderedAuthor() = default;

const ZRManagedObjectClass& ZROrderedAuthor::staticClass()
{
    static const ZRManagedObjectClass orderedAuthorClass(
        zr::model::entityClassDescription<ZROrderedAuthor>(QStringLiteral("OrderedAuthor"), ZRModelTypeOrderedAuthor,
            QStringLiteral("ZRAuthorsController"), {kType, kIsPrimary, kPriority, kAuthorID, kObjectID},
            ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return orderedAuthorClass;
}

const ZRManagedObjectClass& ZROrderedAuthor::objectClass() const
{
    return staticClass();
}

QString ZROrderedAuthor::propertyNameForOrderedAuthorType(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("editors");
    case 2:
        return QStringLiteral("photographers");
    case 3:
        return QStringLiteral("translators");
    default:
        return QStringLiteral("authors");
    }
}

std::shared_ptr<ZROrderedAuthor> ZROrderedAuthor::orderedAuthorWithTemporaryAuthor(const QVariantMap& name)
{
    auto link = ZRManagedObject::newObject<ZROrderedAuthor>();
    link->setTemporaryAuthor(name);
    return link;
}

// The temporary name dictionary is not among the copied values, so a copy of a link that has
// nothing else to name it answers no name parts.
std::shared_ptr<ZROrderedAuthor> ZROrderedAuthor::orderedAuthorWithOrderedAuthor(const ZROrderedAuthor& other)
{
    auto link = std::static_pointer_cast<ZROrderedAuthor>(
        ZRManagedObject::newObject(staticClass(), other.db(), other.controller()));
    link->setType(other.type());
    link->setIs_primary(other.is_primary());
    link->setAuthor_id(other.author_id());
    link->setObject_id(other.object_id());
    link->setPriority(other.priority());
    return link;
}

bool ZROrderedAuthor::save(ZRError* error)
{
    // Registration does not depend on the outcome of the write, and the returned value speaks for
    // the write alone. shared_from_this requires that the link is already owned by a shared_ptr.
    if (const auto controller
        = zr::model::controllerInterface<ZRAuthorsControllerInterface>(*this, QStringLiteral("ZRAuthorsController")))
        controller->registerOrderedAuthor(std::static_pointer_cast<ZROrderedAuthor>(shared_from_this()));
    return ZRManagedObject::save(error);
}

bool ZROrderedAuthor::deleteObject(ZRError* error)
{
    // The link leaves the index whether or not the row could be deleted; the caller learns about
    // the row from the result.
    const bool deleted = ZRManagedObject::deleteObject(error);
    if (const auto controller
        = zr::model::controllerInterface<ZRAuthorsControllerInterface>(*this, QStringLiteral("ZRAuthorsController")))
        controller->unregisterOrderedAuthor(std::static_pointer_cast<ZROrderedAuthor>(shared_from_this()));
    return deleted;
}

qint64 ZROrderedAuthor::type() const
{
    return integerValue(*this, kType);
}

void ZROrderedAuthor::setType(qint64 type)
{
    setValue(type, kType);
}

bool ZROrderedAuthor::is_primary() const
{
    return boolValue(*this, kIsPrimary);
}

void ZROrderedAuthor::setIs_primary(bool primary)
{
    setValue(qint64(primary), kIsPrimary);
}

qint64 ZROrderedAuthor::priority() const
{
    return integerValue(*this, kPriority);
}

void ZROrderedAuthor::setPriority(qint64 priority)
{
    setValue(priority, kPriority);
}

QString ZROrderedAuthor::author_id() const
{
    return textValue(*this, kAuthorID);
}

void ZROrderedAuthor::setAuthor_id(const QString& authorID)
{
    setChangedText(*this, kAuthorID, authorID);
}

QString ZROrderedAuthor::object_id() const
{
    return textValue(*this, kObjectID);
}

void ZROrderedAuthor::setObject_id(const QString& objectID)
{
    setChangedText(*this, kObjectID, objectID);
}

QVariantMap ZROrderedAuthor::temporaryAuthor() const
{
    const std::lock_guard lock(m_lock);
    return m_temporaryAuthor;
}

void ZROrderedAuthor::setTemporaryAuthor(const QVariantMap& name)
{
    const std::lock_guard lock(m_lock);
    m_temporaryAuthor = name;
}

std::shared_ptr<ZRAuthor> ZROrderedAuthor::author() const
{
    // The identifier is read before the lock is taken, and the lock is released during the lookup,
    // so m_lock is not held while the store works. Two threads may both look the author up; the
    // later one then overwrites the cache.
    const QString authorID = author_id();
    {
        const std::lock_guard lock(m_lock);
        // Both tests matter. After author_id changes from "A" to "B" the cached author no longer
        // fits and is looked up again, and a lookup that found nothing is repeated on the next
        // call because m_author is null.
        if (m_author && m_authorID == authorID)
            return m_author;
    }
    std::shared_ptr<ZRAuthor> found
        = zr::model::objectWithUUID<ZRAuthor>(persistentLibraryStoreCoordinator(), authorID);
    const std::lock_guard lock(m_lock);
    // Author and identifier change under one lock, so a reader cannot pair the new author with the
    // old identifier.
    m_author = found;
    m_authorID = authorID;
    return found;
}

std::shared_ptr<ZRPublicationProtocol> ZROrderedAuthor::publication() const
{
    return zr::model::publicationWithUUID(*this, object_id());
}

bool ZROrderedAuthor::isEqual(const ZRManagedObject& other) const
{
    if (&other == this)
        return true;
    const auto* link = dynamic_cast<const ZROrderedAuthor*>(&other);
    if (!link)
        return false;
    const QString objectID = object_id();
    const QString authorID = author_id();
    return !objectID.isNull() && !authorID.isNull() && link->type() == type() && link->object_id() == objectID
        && link->author_id() == authorID;
}

size_t ZROrderedAuthor::hash() const
{
    // The usual prime-31 combination, in wrapping unsigned arithmetic.
    quint64 result = 29791;
    // With 29791 = 31 * 31 * 31 and 961 = 31 * 31 this is ((31 + object) * 31 + author) * 31 +
    // type, multiplied out. It takes the same three values as isEqual, so equal links hash alike;
    // adding priority here would break that.
    result += 961 * quint64(qHash(object_id()));
    result += 31 * quint64(qHash(author_id()));
    result += quint64(type());
    return result;
}

std::weak_ordering ZROrderedAuthor::compare(const ZROrderedAuthor& other) const
{
    // Equality is asked first because it ignores priority and uuid: the same role of the same
    // author in one publication at priorities 0 and 4 is equivalent here, not ordered by position.
    if (isEqual(other))
        return std::weak_ordering::equivalent;
    if (const auto order = type() <=> other.type(); order != 0)
        return order;
    if (const auto order = priority() <=> other.priority(); order != 0)
        return order;
    // The uuid separates different authors that share a role and a position, which keeps a sorted
    // list in a repeatable order.
    const int order = uuid().compare(other.uuid());
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

QVariant ZROrderedAuthor::valueForCSLNameKey(const QString& key) const
{
    const std::shared_ptr<ZRAuthor> linked = author();
    if (!linked)
        return temporaryAuthor().value(key);
    if (key == CSLNameFamilyKey)
        return linked->lastName();
    if (key == CSLNameGivenKey)
        return linked->prename();
    if (key == CSLNameDroppingParticleKey)
        return linked->droppingParticle();
    if (key == CSLNameNonDroppingParticleKey)
        return linked->nonDroppingParticle();
    if (key == CSLNameSuffixKey)
        return linked->suffix();
    if (key == CSLNameInstitutionalKey)
        return linked->institutional();
    // Positions count from 0 and CSL numbers from 1, so priority 2 answers 3. A temporary link
    // does not get here and answers whatever its dictionary holds for the key.
    if (key == CSLNameAuthorNumberKey)
        return priority() + 1;
    return {};
}

QString ZROrderedAuthor::nameIdentifier() const
{
    const std::shared_ptr<ZRAuthor> linked = author();
    return linked ? zr::canonicalStringValue(linked->name_string()) : QString();
}

bool ZROrderedAuthor::isEqualToCSLName(const ZROrderedAuthor& other) const
{
    const std::shared_ptr<ZRAuthor> mine = author();
    const std::shared_ptr<ZRAuthor> theirs = other.author();
    // Two null pointers are equal as well, so two links without a stored author match whatever
    // their temporary names say.
    if (mine == theirs)
        return true;
    if (!mine || !theirs)
        return false;
    return zr::canonicalStringValue(mine->name_string()) == zr::canonicalStringValue(theirs->name_string());
}
