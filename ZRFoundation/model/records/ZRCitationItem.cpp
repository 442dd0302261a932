/*
 * Answers the CSL processor's questions about one cited publication within a citation. A question
 * for a value or for names first looks in a cache per kind of answer; on a miss a "primitive"
 * method computes it, from the item's own fields or, through ZRCSLItemMapping, from the
 * publication that object_id points to. "No answer" is cached too, so an absent variable costs one
 * computation. m_cslCacheLock guards the caches and is not held during computation. cslItem() and
 * cslCite() give the same data as CSL-JSON maps, bypassing the caches for the item's own fields.
 */
#include "ZRFoundation/model/records/ZRCitationItem.h"

#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "platform/core/ZRLog.h"

using zr::model::boolValue;
using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kCitationItemType = QStringLiteral("type");
const QString kLocatorType = QStringLiteral("locator_type");
const QString kLocator = QStringLiteral("locator");
const QString kShowAuthors = QStringLiteral("show_authors");
const QString kCitationItemPriority = QStringLiteral("priority");
const QString kNotes = QStringLiteral("notes");
const QString kPrefix = QStringLiteral("prefix");
const QString kSuffix = QStringLiteral("suffix");
const QString kCitation = QStringLiteral("citation");
const QString kCitationItemObjectID = QStringLiteral("object_id");
// The two suppression keys are not in the key list of staticClass(): they are kept as extensible
// properties and need those accessors instead of setValue().
const QString kSuppressAuthor = QStringLiteral("suppress_author");
const QString kSuppressYear = QStringLiteral("suppress_year");

[[maybe_unused]] const bool citationItemRegistered = zr::model::registerEntityClass<ZRCitationItem>();

// Whether a value is worth remembering as an answer: absent values and empty
// texts, lists, dictionaries and styled texts are remembered as "none".
bool hasAnswer(const QVariant& value)
{
    // The styled string is a custom type inside the QVariant, so it is recognized by its meta type
    // and asked itself whether it is empty.
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return !value.value<ZRMutableStyledString>().isEmpty();
    return zr::hasContent(value);
}

// The extensible properties keep the suppression flags as "1" or "0".
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

void logLacksPublication()
{
    ZRLogInfo(QStringLiteral("CitationItem lacks publication"));
}

// Two texts are equal when both are absent, or both present and equal.
bool sameText(const QString& a, const QString& b)
{
    // QString's == treats a null and an empty text as equal, so null has to be checked first: null
    // against "" gives false here, null against null gives true.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

} // namespace

ZRCitationItem::ZRCitationItem() = default;

const ZRManagedObjectClass& ZRCitationItem::staticClass()
{
    // Built once on the first call and then kept at a fixed address, which
    // ZRCitation::citationItems() passes as a pointer when it selects rows.
    static const ZRManagedObjectClass citationItemClass(zr::model::entityClassDescription<ZRCitationItem>(
        QStringLiteral("CitationItem"), ZRModelTypeCitationItem, QStringLiteral("ZRCitationsController"),
        {kCitationItemType, kLocatorType, kLocator, kShowAuthors, kCitationItemPriority, kNotes, kPrefix, kSuffix, kCitation, kCitationItemObjectID},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return citationItemClass;
}

const ZRManagedObjectClass& ZRCitationItem::objectClass() const
{
    return staticClass();
}

void ZRCitationItem::awakeFromInsert()
{
    setValue(qint64(0), kCitationItemType);
    setValue(qint64(0), kLocatorType);
    // Authors are shown by default, so this is the one start value that is not 0.
    setValue(qint64(1), kShowAuthors);
    setValue(qint64(0), kCitationItemPriority);
}

std::shared_ptr<ZRPublicationProtocol> ZRCitationItem::publication() const
{
    return zr::model::publicationWithUUID(*this, object_id());
}

qint64 ZRCitationItem::citationPriority() const
{
    // The owner is looked up by its UUID on each call. An item whose citation cannot be found gets
    // 0, which is also the priority of a new citation.
    const auto owner = zr::model::objectWithUUID<ZRCitation>(persistentLibraryStoreCoordinator(), citation());
    return owner ? owner->priority() : 0;
}

bool ZRCitationItem::suppressAuthor() const
{
    // A text that is not a number converts to 0 and so reads as off.
    return extensiblePropertyForKey(kSuppressAuthor).toLongLong() != 0;
}

void ZRCitationItem::setSuppressAuthor(bool suppress)
{
    setExtensiblePropertyValue(flagText(suppress), kSuppressAuthor);
}

bool ZRCitationItem::suppressYear() const
{
    return extensiblePropertyForKey(kSuppressYear).toLongLong() != 0;
}

void ZRCitationItem::setSuppressYear(bool suppress)
{
    setExtensiblePropertyValue(flagText(suppress), kSuppressYear);
}

bool ZRCitationItem::isEqualToCitationItem(const ZRCitationItem& other) const
{
    // Nothing but the cited publication and these three texts counts, so items from two different
    // citations can be equal. A locator that is null and one that is empty make the items differ,
    // by the rule of sameText().
    return sameText(object_id(), other.object_id()) && sameText(locator(), other.locator())
        && sameText(prefix(), other.prefix()) && sameText(suffix(), other.suffix());
}

qint64 ZRCitationItem::type() const
{
    return integerValue(*this, kCitationItemType);
}

void ZRCitationItem::setType(qint64 type)
{
    setValue(type, kCitationItemType);
}

qint64 ZRCitationItem::locator_type() const
{
    return integerValue(*this, kLocatorType);
}

void ZRCitationItem::setLocator_type(qint64 type)
{
    setValue(type, kLocatorType);
}

QString ZRCitationItem::locator() const
{
    return textValue(*this, kLocator);
}

void ZRCitationItem::setLocator(const QString& locator)
{
    setValue(textVariant(locator), kLocator);
}

bool ZRCitationItem::show_authors() const
{
    return boolValue(*this, kShowAuthors);
}

void ZRCitationItem::setShow_authors(bool show)
{
    setValue(qint64(show), kShowAuthors);
}

qint64 ZRCitationItem::priority() const
{
    return integerValue(*this, kCitationItemPriority);
}

void ZRCitationItem::setPriority(qint64 priority)
{
    setValue(priority, kCitationItemPriority);
}

QString ZRCitationItem::notes() const
{
    return textValue(*this, kNotes);
}

void ZRCitationItem::setNotes(const QString& notes)
{
    setValue(textVariant(notes), kNotes);
}

QString ZRCitationItem::prefix() const
{
    return textValue(*this, kPrefix);
}

void ZRCitationItem::setPrefix(const QString& prefix)
{
    setValue(textVariant(prefix), kPrefix);
}

QString ZRCitationItem::suffix() const
{
    return textValue(*this, kSuffix);
}

void ZRCitationItem::setSuffix(const QString& suffix)
{
    setValue(textVariant(suffix), kSuffix);
}

QString ZRCitationItem::citation() const
{
    return textValue(*this, kCitation);
}

void ZRCitationItem::setCitation(const QString& citation)
{
    setValue(textVariant(citation), kCitation);
}

QString ZRCitationItem::object_id() const
{
    return textValue(*this, kCitationItemObjectID);
}

void ZRCitationItem::setObject_id(const QString& objectID)
{
    setValue(textVariant(objectID), kCitationItemObjectID);
}

// --- The citable item

QVariant ZRCitationItem::referenceIdentifier() const
{
    // An item without object_id is identified by its own UUID, so it still has an identifier.
    // cslItem() and cslCite() both take their "id" from here, which lets the processor match a
    // cite to its item.
    const QString objectID = object_id();
    return objectID.isNull() ? QVariant(uuid()) : QVariant(objectID);
}

QVariant ZRCitationItem::cachedValue(QHash<QString, QVariant>& cache, const QString& key,
    QVariant (ZRCitationItem::*compute)(const QString&) const) const
{
    {
        // The lock covers the lookup only. The short form computes its value by calling
        // valueForCSLVariableKey(), which takes the same lock again, so a non-recursive mutex held
        // across the computation would deadlock. Threads that miss the same key together each
        // compute it, and the later insert stays.
        const std::lock_guard lock(m_cslCacheLock);
        const auto found = cache.constFind(key);
        // Testing for the entry, not for a valid value, makes a remembered "none" count as a hit.
        // For an empty prefix the first call stores an invalid QVariant, and the second returns it
        // without computing.
        if (found != cache.constEnd())
            return *found;
    }
    QVariant value = (this->*compute)(key);
    if (!hasAnswer(value))
        value = QVariant();
    const std::lock_guard lock(m_cslCacheLock);
    cache.insert(key, value);
    return value;
}

QVariant ZRCitationItem::valueForCSLVariableKey(const QString& key) const
{
    return cachedValue(m_cachedCSLValues, key, &ZRCitationItem::primitiveValueForCSLVariableKey);
}

QVariant ZRCitationItem::shortValueForCSLVariableKey(const QString& key) const
{
    return cachedValue(m_cachedCSLValuesShort, key, &ZRCitationItem::primitiveShortValueForCSLVariableKey);
}

QVariant ZRCitationItem::valueForCSLVariableKey(const QString& key, const QString& form) const
{
    // Any form other than exactly "short" gets the long value.
    return form == QLatin1String("short") ? shortValueForCSLVariableKey(key) : valueForCSLVariableKey(key);
}

std::optional<ZRCSLNameSourceList> ZRCitationItem::namesForCSLVariableKey(const QString& key) const
{
    QList<std::shared_ptr<ZROrderedAuthor>> names;
    // Tells a cached empty list from a miss, as `names` is empty in both cases. Without it, a
    // variable that has no names would be computed on every call.
    bool cached = false;
    {
        const std::lock_guard lock(m_cslCacheLock);
        const auto found = m_cachedCSLNames.constFind(key);
        if (found != m_cachedCSLNames.constEnd()) {
            names = *found;
            cached = true;
        }
    }
    if (!cached) {
        names = primitiveNamesForCSLVariableKey(key);
        // Null entries are removed before the list is cached, so cached lists and the sources
        // built from them hold no null pointers.
        names.removeAll(nullptr);
        const std::lock_guard lock(m_cslCacheLock);
        m_cachedCSLNames.insert(key, names);
    }
    // An empty list is reported as no value: for a publication without editors, "editor" gives
    // nullopt, not a list of size 0.
    if (names.isEmpty())
        return std::nullopt;
    ZRCSLNameSourceList sources;
    sources.reserve(names.size());
    for (const std::shared_ptr<ZROrderedAuthor>& name : std::as_const(names))
        sources.append(name);
    return sources;
}

QString ZRCitationItem::sortStringForCSLVariableKey(const QString& key) const
{
    const QVariant value = valueForCSLVariableKey(key);
    if (!value.isValid())
        return {};
    // A custom type has no text form in QVariant::toString() unless a converter is registered, so
    // the styled string hands out its characters itself. Other values, such as numbers, are
    // converted by QVariant.
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return value.value<ZRMutableStyledString>().string();
    return value.toString();
}

QStringList ZRCitationItem::supportedCSLTypes() const
{
    const std::shared_ptr<ZRPublicationProtocol> cited = publication();
    if (!cited) {
        logLacksPublication();
        return {};
    }
    return ZRCSLItemMapping::supportedCSLTypesForSubtype(cited->subtype());
}

bool ZRCitationItem::conformsToCSLPublicationType(const QString& type) const
{
    // An exact, case-sensitive match against the whole list, so a general type matches as well as
    // the specific one. Without a publication the list is empty and no type matches.
    return supportedCSLTypes().contains(type);
}

QVariant ZRCitationItem::primitiveValueForCSLVariableKey(const QString& key) const
{
    // The variables of the item itself are answered before the publication is looked up, so they
    // work even when it is missing.
    if (key == QLatin1String("locator"))
        return textVariant(locator());
    // Does not depend on a locator being set: a new item has locator type 0 and answers "page". A
    // type without label gives an empty text, which cachedValue() turns into "none".
    if (key == QLatin1String("label"))
        return ZRCSLItemMapping::locatorLabelForType(locator_type());
    if (key == QLatin1String("prefix"))
        return textVariant(prefix());
    if (key == QLatin1String("suffix"))
        return textVariant(suffix());
    // The flags answer true or nothing, never false, so having a value already means that the flag
    // is on.
    if (key == QLatin1String("suppress-author"))
        return suppressAuthor() ? QVariant(true) : QVariant();
    if (key == QLatin1String("suppress-year"))
        return suppressYear() ? QVariant(true) : QVariant();
    const std::shared_ptr<ZRPublicationProtocol> cited = publication();
    if (!cited) {
        logLacksPublication();
        return {};
    }
    bool handled = true;
    const QVariant value = ZRCSLItemMapping::valueForCSLVariableKey(*cited, key, &handled);
    // Logs variables that no rule knows. A known variable that the publication leaves empty is not
    // logged.
    if (!handled)
        ZRLogInfo(QStringLiteral("Unhandled variable:%1").arg(key));
    return value;
}

QVariant ZRCitationItem::primitiveShortValueForCSLVariableKey(const QString& key) const
{
    // Goes through the cached long value, so asking for the short form also fills the long cache.
    // Only the two title variables can differ in short form; the others return here without a
    // second publication lookup.
    const QVariant longValue = valueForCSLVariableKey(key);
    if (key != QLatin1String("title") && key != QLatin1String("container-title"))
        return longValue;
    const std::shared_ptr<ZRPublicationProtocol> cited = publication();
    // A missing publication is not logged here, as computing the long value has already done so.
    return cited ? ZRCSLItemMapping::shortValueForCSLVariableKey(*cited, key, longValue) : longValue;
}

QList<std::shared_ptr<ZROrderedAuthor>> ZRCitationItem::primitiveNamesForCSLVariableKey(const QString& key) const
{
    const std::shared_ptr<ZRPublicationProtocol> cited = publication();
    if (!cited) {
        logLacksPublication();
        return {};
    }
    return ZRCSLItemMapping::namesForCSLVariableKey(*cited, key);
}

// --- The same as CSL-JSON

QVariantMap ZRCitationItem::cslItem() const
{
    const std::shared_ptr<ZRPublicationProtocol> cited = publication();
    return cited ? ZRCSLItemMapping::cslItemForPublication(*cited, referenceIdentifier()) : QVariantMap();
}

QVariantMap ZRCitationItem::cslCite() const
{
    QVariantMap cite{{QStringLiteral("id"), referenceIdentifier()}};
    const QString ownLocator = locator();
    // The label is written only together with a locator, since every item has a locator type, 0 by
    // default. Locator "12" with type 0 gives "locator": "12" and "label": "page"; without a
    // locator both keys are absent.
    if (zr::hasContent(ownLocator)) {
        cite.insert(QStringLiteral("locator"), ownLocator);
        const QString label = ZRCSLItemMapping::locatorLabelForType(locator_type());
        if (!label.isEmpty())
            cite.insert(QStringLiteral("label"), label);
    }
    if (zr::hasContent(prefix()))
        cite.insert(QStringLiteral("prefix"), prefix());
    if (zr::hasContent(suffix()))
        cite.insert(QStringLiteral("suffix"), suffix());
    // A flag that is off is left out instead of being written as false, in line with the answers
    // of primitiveValueForCSLVariableKey().
    if (suppressAuthor())
        cite.insert(QStringLiteral("suppress-author"), true);
    if (suppressYear())
        cite.insert(QStringLiteral("suppress-year"), true);
    return cite;
}
