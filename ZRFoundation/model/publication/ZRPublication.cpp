/*
 * Ties the publication record to its table columns, its read state and its cached relations. One
 * array of column definitions supplies the names, the types and the class description, and the
 * value hooks use those types to box what is read or saved. A relation getter asks its cache slot
 * first, noting the cache generation, then queries through the store coordinator and offers the
 * result to the slot with that generation. The clear methods empty slots and count the generation
 * up, so code that changes a relation has to clear its slots after the change.
 */
#include "ZRFoundation/model/publication/ZRPublication.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QHash>

using zr::model::ColumnType;

namespace {

// Name and type stand together, so publicationColumns and columnTypes always cover the same
// columns. The order of the entries is the order publicationColumns answers. A column without an
// entry is treated as an Object column.
struct ColumnDefinition {
    const char* name;
    ColumnType type;
};

// The Publication table's columns in the entity model's order.
constexpr ColumnDefinition columnDefinitions[] = {
    {"type", ColumnType::Int64},
    {"subtype", ColumnType::Int64},
    {"title", ColumnType::Object},
    {"subtitle", ColumnType::Object},
    {"attributed_title", ColumnType::Object},
    {"attributed_subtitle", ColumnType::Object},
    {"canonical_title", ColumnType::Object},
    {"initial", ColumnType::Object},
    {"abbreviation", ColumnType::Object},
    {"bundle_string", ColumnType::Object},
    {"publication_string", ColumnType::Object},
    {"author_string", ColumnType::Object},
    {"editor_string", ColumnType::Object},
    {"photographer_string", ColumnType::Object},
    {"translator_string", ColumnType::Object},
    {"full_author_string", ColumnType::Object},
    {"full_editor_string", ColumnType::Object},
    {"full_photographer_string", ColumnType::Object},
    {"full_translator_string", ColumnType::Object},
    {"author_year_string", ColumnType::Object},
    {"keyword_string", ColumnType::Object},
    {"tag_string", ColumnType::Object},
    {"institution", ColumnType::Object},
    {"publisher", ColumnType::Object},
    {"place", ColumnType::Object},
    {"location", ColumnType::Object},
    {"version", ColumnType::Object},
    {"volume", ColumnType::Object},
    {"number", ColumnType::Object},
    {"body", ColumnType::Object},
    {"kind", ColumnType::Object},
    {"copyright", ColumnType::Object},
    {"status", ColumnType::Object},
    {"startpage", ColumnType::Object},
    {"endpage", ColumnType::Object},
    {"summary", ColumnType::Object},
    {"notes", ColumnType::Object},
    {"citekey", ColumnType::Object},
    {"citekey_base", ColumnType::Object},
    {"document_number", ColumnType::Object},
    {"doi", ColumnType::Object},
    {"language", ColumnType::Object},
    {"user_label", ColumnType::Object},
    {"publication_date", ColumnType::Object},
    {"accepted_date", ColumnType::Object},
    {"revision_date", ColumnType::Object},
    {"submission_date", ColumnType::Object},
    {"imported_date", ColumnType::Object},
    {"lastread_date", ColumnType::Object},
    {"printed_date", ColumnType::Object},
    {"refreshed_at", ColumnType::Object},
    {"flagged", ColumnType::Int32},
    {"manuscript", ColumnType::Int32},
    {"marked_deleted", ColumnType::Int32},
    {"marked_duplicate", ColumnType::Int32},
    {"marked_edited", ColumnType::Int32},
    {"matched", ColumnType::Int32},
    {"newly_added", ColumnType::Int32},
    {"draft", ColumnType::Int32},
    {"read_status", ColumnType::UInt64},
    {"open_access", ColumnType::UInt64},
    {"privacy_level", ColumnType::Int64},
    {"label", ColumnType::Int64},
    {"rating", ColumnType::Int64},
    {"quality", ColumnType::Int64},
    {"times_cited", ColumnType::Int64},
    {"times_read", ColumnType::Int64},
    {"update_count", ColumnType::Int64},
    {"publication_count", ColumnType::Int64},
    {"factor", ColumnType::Double},
    {"searchresult", ColumnType::Int32},
    {"bundle", ColumnType::Object},
};

// Built on the first call, so it is ready even for code that runs during static initialisation.
// The hash loses the order of the array, which publicationColumns keeps.
const QHash<QString, ColumnType>& columnTypes()
{
    static const QHash<QString, ColumnType> types = [] {
        QHash<QString, ColumnType> made;
        for (const ColumnDefinition& column : columnDefinitions)
            made.insert(QLatin1String(column.name), column.type);
        return made;
    }();
    return types;
}

// These spellings have to match the names in columnDefinitions. A key that is not found there is
// handled as an Object column and is not boxed as a number.
const QString kType = QStringLiteral("type");
const QString kSubtype = QStringLiteral("subtype");
const QString kSearchresult = QStringLiteral("searchresult");
const QString kReadStatus = QStringLiteral("read_status");
const QString kLastreadDate = QStringLiteral("lastread_date");
const QString kTimesRead = QStringLiteral("times_read");
const QString kTimesCited = QStringLiteral("times_cited");
const QString kPrintedDate = QStringLiteral("printed_date");
const QString kPublicationImportedDate = QStringLiteral("imported_date");

// Flags the user sets: a null write (an import or merge that has no value)
// must not clear them.
bool keepsValueOnNilWrite(const QString& key)
{
    return key == QLatin1String("flagged") || key == QLatin1String("manuscript")
        || key == QLatin1String("marked_deleted") || key == QLatin1String("newly_added");
}

// Initialising this constant registers the class when the program or library is loaded. Nothing
// reads the value, hence the attribute.
[[maybe_unused]] const bool registered = zr::model::registerEntityClass<ZRPublication>();

} // namespace

ZRPublication::ZRPublication() = default;

ZRPublication::~ZRPublication() = default;

// Each call returns the same object, built on first use from the description the lambda fills.
// savedSlotValue relies on this when it compares class addresses to recognise a subclass.
const ZRManagedObjectClass& ZRPublication::staticClass()
{
    static const ZRManagedObjectClass publicationClass([] {
        ZRManagedObjectClass::Description d
            = zr::model::entityClassDescription<ZRPublication>(QStringLiteral("Publication"), ZRModelTypePublication,
                QStringLiteral("ZRPublicationsController"), publicationColumns(),
                // The change-registration queue is the one all entity classes share.
                ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::ExtensiblePropertyQueue
                    | ZRManagedObjectClass::NotificationQueue);
        d.updatesChangedFields = true;
        // Library state an archive does not carry to another library.
        d.unacceptableArchiveKeys = {QStringLiteral("marked_duplicate"), QStringLiteral("update_count"),
            QStringLiteral("publication_count"), QStringLiteral("newly_added"), QStringLiteral("marked_edited")};
        return d;
    }());
    return publicationClass;
}

const ZRManagedObjectClass& ZRPublication::objectClass() const
{
    return staticClass();
}

std::shared_ptr<ZRPublication> ZRPublication::temporaryPublication()
{
    return ZRManagedObject::newObject<ZRPublication>();
}

const QStringList& ZRPublication::publicationColumns()
{
    static const QStringList columns = [] {
        QStringList made;
        for (const ColumnDefinition& column : columnDefinitions)
            made.append(QLatin1String(column.name));
        return made;
    }();
    return columns;
}

// An unknown name is no error here: it answers Object, just as a text or date column does.
ColumnType ZRPublication::columnType(const QString& column)
{
    return columnTypes().value(column, ColumnType::Object);
}

const QSet<QString>& ZRPublication::archivedMergeableProperties()
{
    static const QSet<QString> properties{QStringLiteral("notes"), QStringLiteral("flagged"),
        QStringLiteral("privacy_level"), QStringLiteral("rating"), QStringLiteral("label")};
    return properties;
}

// --- Identity and display

QString ZRPublication::categoryDisplayName() const
{
    return entityDisplayNameForPublicationType(type());
}

QString ZRPublication::categoryDisplayPluralName() const
{
    return entityDisplayPluralNameForPublicationType(type());
}

// The entity names follow the subtype, while the category names above follow the type.
QString ZRPublication::entityDisplayName() const
{
    return entityDisplayNameForPublicationSubtype(subtype());
}

QString ZRPublication::entityDisplayPluralName() const
{
    return entityDisplayPluralNameForPublicationSubtype(subtype());
}

// Chooses the address in a fixed order: the online identifier, then the DOI, then the object's own
// URI. The first identifier that is not empty decides, so an address that turns out invalid is
// answered as an empty URL and the next choice is not tried.
QUrl ZRPublication::managedObjectURL() const
{
    const QString entity = entityName().toLower();
    const auto addressWithPath = [&entity](const QString& path) {
        QUrl url;
        url.setScheme(QStringLiteral("tomely3"));
        url.setHost(entity);
        // Decoded mode: the text is taken as it stands and escaped where a
        // URL needs it, so it cannot add a query, a fragment or a host.
        url.setPath(path, QUrl::DecodedMode);
        return url.isValid() ? url : QUrl();
    };
    const QString online = qorvaID();
    if (!online.isEmpty())
        return addressWithPath(QStringLiteral("/qorva/id/") + online);
    const QString identifier = doi();
    // A DOI may be stored percent-encoded. It is decoded first because setPath escapes again in
    // decoded mode, which would turn "%2F" into "%252F". Both "10.1000%2F182" and "10.1000/182"
    // give the path "/doi/10.1000/182".
    if (!identifier.isEmpty())
        return addressWithPath(QStringLiteral("/doi/") + QUrl::fromPercentEncoding(identifier.toUtf8()));
    return managedObjectURI();
}

// --- Columns

void ZRPublication::setBundle(const QString& uuid)
{
    // The column is written before the cache is cleared. In the other order, a lookup between the
    // two steps could read the old container and keep it after the clear.
    setTextColumn(QStringLiteral("bundle"), uuid);
    clearBundleCache();
}

// False both for an Object column and for a name the table does not have.
bool ZRPublication::isScalarColumn(const QString& key) const
{
    const auto it = columnTypes().constFind(key);
    return it != columnTypes().cend() && *it != ColumnType::Object;
}

QVariant ZRPublication::valueForNilKey(const QString& key) const
{
    if (key == kType || key == kSubtype)
        return QVariant(qint64(ZRPublicationSubtypeGeneral));
    if (keepsValueOnNilWrite(key)) {
        // Read without loading: rows being loaded reach this too.
        const QVariant current = valueOfProperty(key);
        // Answering the present value turns the null write into a write of the same value: a
        // flagged of 1 stays 1. A flag that has no value yet becomes 0.
        return current.isValid() ? current : QVariant(0);
    }
    return ZRManagedObject::valueForNilKey(key);
}

// Numeric columns are boxed to the type of their definition, whatever type the property holds.
// Object columns and unknown keys are left to the base class. searchresult is asked of its
// accessor and not of the stored property.
QVariant ZRPublication::columnValueForKey(const QString& key) const
{
    if (key == kSearchresult)
        return QVariant(qint32(searchresult() ? 1 : 0));
    const auto it = columnTypes().constFind(key);
    if (it == columnTypes().cend() || *it == ColumnType::Object)
        return ZRManagedObject::columnValueForKey(key);
    return zr::model::boxedColumn(*it, valueOfProperty(key));
}

// searchresult gets its value from an accessor, a case columnValueForKey handles and
// savedSlotValue does not, so its saved value has to come through the hook.
bool ZRPublication::savesColumnThroughHook(const QString& key) const
{
    return key == kSearchresult;
}

// Does by column index what columnValueForKey does by name, which spares a hash lookup for each
// saved column. The index must be a position in this object's own column table.
QVariant ZRPublication::savedSlotValue(int index, QVariant stored) const
{
    const zr::model::ColumnTable& table = columnTable();
    // A subclass can have a table with other positions, so its columns are looked up by name. The
    // static list below is filled once, from the table of the first caller, and may therefore
    // serve objects of exactly this class only.
    if (&objectClass() != &staticClass())
        return zr::model::boxedColumn(columnType(table.columns.at(index).name), stored);
    // The type of each column of the class's table, by index, as
    // columnValueForKey finds it by name.
    static const QList<ColumnType> typesByIndex = [&table] {
        QList<ColumnType> made;
        for (const zr::model::ColumnTable::Column& column : table.columns)
            made.append(columnType(column.name));
        return made;
    }();
    return zr::model::boxedColumn(typesByIndex.at(index), stored);
}

// A new object starts with the general type and subtype, set after the base class has done its own
// part.
void ZRPublication::awakeFromInsert()
{
    ZRManagedObject::awakeFromInsert();
    setType(ZRPublicationTypeGeneral);
    setSubtype(ZRPublicationSubtypeGeneral);
    // Zeros are not kept: these only make sure no earlier value survives.
    clearNumbers({QStringLiteral("flagged"), QStringLiteral("manuscript"), QStringLiteral("marked_deleted"),
        QStringLiteral("marked_duplicate"), QStringLiteral("marked_edited"), QStringLiteral("matched"),
        QStringLiteral("privacy_level"), QStringLiteral("read_status"), QStringLiteral("draft"),
        QStringLiteral("publication_count"), QStringLiteral("times_read"), QStringLiteral("times_cited"),
        QStringLiteral("update_count"), QStringLiteral("quality"), QStringLiteral("newly_added")});
}

void ZRPublication::willSave()
{
    ZRManagedObject::willSave();
    // A keyword list read in its converted form is stored so with the save
    // the publication makes anyway, never by the read itself.
    if (const std::optional<QVariantList> converted = convertedTempKeywordArray())
        setExtensiblePropertyValue(*converted, ZRTempKeywordArrayKey);
}

// --- Temporary relations

QVariantMap ZRPublication::tempBundleDict() const
{
    // A read may be the first access to the object, so the row is loaded before the property is
    // asked for. The cast is needed because loading changes the object while the getter is const.
    if (!hydrated())
        const_cast<ZRPublication*>(this)->hydrate();
    return extensiblePropertyForKey(ZRTempBundleDictKey).toMap();
}

void ZRPublication::setTempBundleDict(const QVariantMap& dictionary)
{
    // An empty dictionary is written as an invalid variant, so it reads back as an empty map, the
    // same as one that was never set.
    setExtensiblePropertyValue(dictionary.isEmpty() ? QVariant() : QVariant(dictionary), ZRTempBundleDictKey);
}

QVariantList ZRPublication::temporaryArray(const QString& key) const
{
    // Loads the row first, as tempBundleDict does. An absent key, or a value that cannot be read
    // as a list, gives an empty list.
    if (!hydrated())
        const_cast<ZRPublication*>(this)->hydrate();
    return extensiblePropertyForKey(key).toList();
}

void ZRPublication::setTemporaryArray(const QString& key, const QVariantList& array)
{
    // An empty list removes the key: an unsaved publication without people
    // or keywords carries none.
    setExtensiblePropertyValue(array.isEmpty() ? QVariant() : QVariant(array), key);
}

// Brings a keyword list into its dictionary form. Plain names such as "genome" and "yeast" become
// one dictionary each; a list of dictionaries is returned unchanged; an empty list gives no value.
// The form is judged by the first entry alone, so a list must not mix names and dictionaries.
std::optional<QVariantList> ZRPublication::typedTempKeywordArray(const QVariantList& array, bool defaultToTags)
{
    if (array.isEmpty())
        return std::nullopt;
    const QVariant& first = array.first();
    const int firstType = first.metaType().id();
    if (firstType == QMetaType::QString) {
        QVariantList typed;
        typed.reserve(array.size());
        for (const QVariant& name : array)
            typed.append(ZRKeyword::tempKeywordDictionaryWithName(name.toString(), defaultToTags ? 99 : 0));
        return typed;
    }
    // Both Qt map types are accepted, but the first entry must have the key "name". The later
    // entries are not checked.
    if ((firstType == QMetaType::QVariantMap && first.toMap().contains(QStringLiteral("name")))
        || (firstType == QMetaType::QVariantHash && first.toHash().contains(QStringLiteral("name"))))
        return array;
    throw ZRInvalidArgumentException(
        QStringLiteral("Expected a NSString or NSDictionary with the key 'name' included, got %1: %2")
            .arg(first.toString(), QString::fromLatin1(first.metaType().name())));
}

// Gives a value only while the stored list still consists of plain names. Once willSave has stored
// the converted list, its first entry is a dictionary and this returns nothing, so the conversion
// is written once and later saves leave the list alone.
std::optional<QVariantList> ZRPublication::convertedTempKeywordArray() const
{
    const QVariantList stored = temporaryArray(ZRTempKeywordArrayKey);
    if (stored.isEmpty() || stored.first().metaType().id() != QMetaType::QString)
        return std::nullopt;
    // Whether the names become tags is a property of the publication and not of the list, so it
    // has to be read from the property dictionary before converting.
    const bool tags = tempPropertyDict().value(ZRTreatKeywordsAsTagsKey).toBool();
    try {
        return typedTempKeywordArray(stored, tags);
    } catch (const ZRInvalidArgumentException& exception) {
        ZRLogWarning(QStringLiteral("%1: unreadable keyword list: %2").arg(uuid(), exception.reason()));
        // A list that cannot be converted counts as not converted: the getter then returns it as
        // stored, and willSave leaves it untouched instead of failing the save.
        return std::nullopt;
    }
}

// The caller gets the dictionary form even when plain names are stored. The converted list is only
// returned here; storing it is left to willSave.
QVariantList ZRPublication::tempKeywordArray() const
{
    if (std::optional<QVariantList> converted = convertedTempKeywordArray())
        return *std::move(converted);
    return temporaryArray(ZRTempKeywordArrayKey);
}

// --- Reading and other states

bool ZRPublication::read() const
{
    // Any status other than unread counts as read, so opened, archived and pinned publications do
    // too. The force flag overrides them all.
    return read_status() != ZRReadStatusUnread && !forceUnread();
}

// Marking as read stamps the current time in UTC. Marking as unread removes that date and sets the
// read count to 0, but an archived publication keeps its status, so only its date and count
// change.
void ZRPublication::setRead(bool read)
{
    if (read) {
        // Has to come first. Lifting a set flag runs setRead(false), which would wipe the date and
        // status written below. For a forced publication with a read count of 4, the count goes to
        // 0 and the date is cleared, then the date becomes now and the status read.
        setForceUnread(false);
        setLastread_date(QDateTime::currentDateTimeUtc());
        setRead_status(ZRReadStatusRead);
        return;
    }
    setLastread_date(QDateTime());
    setTimes_read(0);
    if (read_status() != ZRReadStatusArchived)
        setRead_status(ZRReadStatusUnread);
}

bool ZRPublication::forceUnread() const
{
    return m_forceUnread.load();
}

// A change in either direction resets the read state through setRead(false). Lifting the flag
// therefore does not bring back an earlier read date or count. Setting the value it already has
// changes nothing.
void ZRPublication::setForceUnread(bool forceUnread)
{
    if (m_forceUnread.load() == forceUnread)
        return;
    // setRead(false) does not call back into this method, so the two cannot recurse without end.
    // Only setRead(true) comes here, and it passes false.
    setRead(false);
    m_forceUnread.store(forceUnread);
}

// Leaving the archive does not restore the earlier status; it is worked out from the last-read
// date. With a date the publication becomes read, without one opened, and so it still counts as
// read unless the force flag is set.
void ZRPublication::setArchived(bool archived)
{
    quint64 status = ZRReadStatusArchived;
    if (!archived)
        status = lastread_date().isValid() ? ZRReadStatusRead : ZRReadStatusOpened;
    setValue(QVariant(status), kReadStatus);
}

// Works like setArchived, except that a publication without a last-read date goes back to unread
// when it is unpinned.
void ZRPublication::setPinned(bool pinned)
{
    quint64 status = ZRReadStatusPinned;
    if (!pinned)
        status = lastread_date().isValid() ? ZRReadStatusRead : ZRReadStatusUnread;
    setValue(QVariant(status), kReadStatus);
}

void ZRPublication::setPrinted(bool printed)
{
    // The date itself is the state: true stamps the current UTC time, again on each call, and
    // false writes null.
    setValue(printed ? QVariant(QDateTime::currentDateTimeUtc()) : QVariant(), kPrintedDate);
}

void ZRPublication::setImported(bool)
{
    setValue(QDateTime::currentDateTimeUtc(), kPublicationImportedDate);
}

// Counting a read moves an unread publication to opened and not to read; any other status stays.
// From unread with a count of 0, one call gives opened with a count of 1. The last-read date is
// left alone.
void ZRPublication::incrementTimesRead()
{
    setValue(QVariant(times_read() + 1), kTimesRead);
    if (read_status() == ZRReadStatusUnread)
        setRead_status(ZRReadStatusOpened);
}

void ZRPublication::incrementTimesCited()
{
    setValue(QVariant(times_cited() + 1), kTimesCited);
}

// Progress is an atomic member with no column behind it, so it can be polled from another thread
// without the cache lock and does not mark the record as changed.
float ZRPublication::downloadProgress() const
{
    return m_downloadProgress.load();
}

void ZRPublication::setDownloadProgress(float progress)
{
    m_downloadProgress.store(progress);
}

// --- Caches

void ZRPublication::clearOnSyncQueue(void (ZRPublication::*worker)())
{
    // The clears share this path. Each passes its underscore worker, which does the emptying, and
    // the queue is the one the class shares among its objects, not one of this object.
    zr_dispatch_sync(
        objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, [this, worker] { (this->*worker)(); });
}

void ZRPublication::clearCaches()
{
    // The base's worker runs first, then the publication's (_clearCaches).
    ZRManagedObject::clearCaches();
}

// A slot added to the class has to be reset here too, besides in its own worker, or it would keep
// its old answer after a full clear.
void ZRPublication::_clearCaches()
{
    ZRManagedObject::_clearCaches();
    // Every loaded row comes through here: one lock for all the slots.
    const std::lock_guard lock(m_cacheLock);
    // Counted up under the same lock as the resets. A lookup that noted generation 7 before this
    // point finds 8 when it tries to fill its slot, and its outdated result is dropped.
    ++m_cacheGeneration;
    m_cachedIssn.reset();
    m_cachedGoogleDriveIdentifier.reset();
    m_cachedGoogleDriveURL.reset();
    m_cachedGoogleDriveEditURL.reset();
    m_cachedGoogleDriveHTMLURL.reset();
    m_cachedBundle.reset();
    m_cachedPublications.reset();
    for (int role = 0; role < roleCount; ++role) {
        m_cachedPeople[role].reset();
        m_cachedOrderedPeople[role].reset();
        m_cachedAuthorLinks[role].reset();
        m_cachedPeopleSortStrings[role].reset();
    }
    m_cachedCitations.reset();
    m_cachedBookmarks.reset();
    m_cachedKeywords.reset();
    m_cachedTags.reset();
    m_cachedPDF.reset();
    m_cachedSupplementalFiles.reset();
    m_cachedReviews.reset();
    m_cachedMyReview.reset();
    m_cachedPublicationStyle.reset();
    m_cachedFlaggedIcon.reset();
    m_cachedImageTitle.reset();
}

void ZRPublication::clearBundleCache()
{
    clearOnSyncQueue(&ZRPublication::_clearBundleCache);
}

void ZRPublication::clearPublicationsCache()
{
    clearOnSyncQueue(&ZRPublication::_clearPublicationsCache);
}

void ZRPublication::clearAuthorsCache()
{
    clearOnSyncQueue(&ZRPublication::_clearAuthorsCache);
}

void ZRPublication::clearCitationsCache()
{
    clearOnSyncQueue(&ZRPublication::_clearCitationsCache);
}

void ZRPublication::clearBookmarksCache()
{
    clearOnSyncQueue(&ZRPublication::_clearBookmarksCache);
}

void ZRPublication::clearKeywordsCache()
{
    clearOnSyncQueue(&ZRPublication::_clearKeywordsCache);
}

// The path string depends on the primary file as well but is not one of the slots, so it needs a
// clear of its own. Clearing only the slots would leave the path of the former file in use.
void ZRPublication::clearPDFCache()
{
    clearOnSyncQueue(&ZRPublication::_clearPDFCache);
    clearPathString();
}

void ZRPublication::clearReviewsCache()
{
    clearOnSyncQueue(&ZRPublication::_clearReviewsCache);
}

void ZRPublication::clearPublicationStylesCache()
{
    clearOnSyncQueue(&ZRPublication::_clearPublicationStylesCache);
}

void ZRPublication::clearIconCache()
{
    clearOnSyncQueue(&ZRPublication::_clearIconCache);
}

void ZRPublication::clearImageTitleCache()
{
    // One slot, emptied under the cache lock with the generation counted up:
    // that orders it against every fill and clear, and no block on the sync
    // queue reads the slot between two steps of its own. It runs in place:
    // every title set clears it, and the queue's pass cost each reader's
    // record more than the clear itself.
    _clearImageTitleCache();
}

// The base class keeps identifiers of its own and is cleared first. The worker then empties what
// this class derived from them: the ISSN and the Google Drive values.
void ZRPublication::clearExternalIDCache()
{
    ZRManagedObject::clearExternalIDCache();
    clearOnSyncQueue(&ZRPublication::_clearPublicationExternalIDCache);
}

// Each worker counts the generation up, so a lookup that began before it
// stores nothing.

void ZRPublication::_clearBundleCache()
{
    clearCacheSlots(m_cachedBundle);
}

void ZRPublication::_clearPublicationsCache()
{
    clearCacheSlots(m_cachedPublications);
}

void ZRPublication::_clearAuthorsCache()
{
    // The four slots of a role depend on each other and must go together. authorLinksForType
    // rebuilds its rows from the ordered links when it finds them, and peopleForType builds on
    // those rows, so one slot left behind would bring the old people back.
    const std::lock_guard lock(m_cacheLock);
    ++m_cacheGeneration;
    for (int role = 0; role < roleCount; ++role) {
        m_cachedPeople[role].reset();
        m_cachedOrderedPeople[role].reset();
        m_cachedAuthorLinks[role].reset();
        m_cachedPeopleSortStrings[role].reset();
    }
}

void ZRPublication::_clearCitationsCache()
{
    clearCacheSlots(m_cachedCitations);
}

void ZRPublication::_clearBookmarksCache()
{
    clearCacheSlots(m_cachedBookmarks);
}

void ZRPublication::_clearKeywordsCache()
{
    // Keywords and tags are read from the same keyword items and differ only in the item type, so
    // a change of the items can affect both lists.
    clearCacheSlots(m_cachedKeywords, m_cachedTags);
}

void ZRPublication::_clearPDFCache()
{
    clearCacheSlots(m_cachedPDF, m_cachedSupplementalFiles);
}

void ZRPublication::_clearReviewsCache()
{
    clearCacheSlots(m_cachedReviews, m_cachedMyReview);
}

void ZRPublication::_clearPublicationStylesCache()
{
    clearCacheSlots(m_cachedPublicationStyle);
}

void ZRPublication::_clearIconCache()
{
    clearCacheSlots(m_cachedFlaggedIcon);
}

void ZRPublication::_clearImageTitleCache()
{
    clearCacheSlots(m_cachedImageTitle);
}

void ZRPublication::_clearPublicationExternalIDCache()
{
    clearCacheSlots(m_cachedIssn, m_cachedGoogleDriveIdentifier, m_cachedGoogleDriveURL, m_cachedGoogleDriveEditURL,
        m_cachedGoogleDriveHTMLURL);
}

// Only reads the slot and never queries. An empty list can therefore mean that there are no
// bookmarks or that nobody has filled the slot yet.
QList<std::shared_ptr<ZRManagedObject>> ZRPublication::cachedBookmarks() const
{
    const std::lock_guard lock(m_cacheLock);
    return m_cachedBookmarks.value_or(QList<std::shared_ptr<ZRManagedObject>>());
}

void ZRPublication::setCachedBookmarks(const QList<std::shared_ptr<ZRManagedObject>>& bookmarks)
{
    // Stores without comparing generations, so the list given last stands until the next clear.
    const std::lock_guard lock(m_cacheLock);
    m_cachedBookmarks = bookmarks;
}

// --- Relations

QList<std::shared_ptr<ZRManagedObject>> ZRPublication::relatedObjects(
    const QString& entity, const QString& criterium, const QVariantList& values, const QString& order) const
{
    // A missing coordinator, a closed database, a failed query and a query without rows all give
    // an empty list, and callers cannot tell them apart.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator || !coordinator->isDatabaseOpen())
        return {};
    const std::optional<ZRManagedObjectList> rows = coordinator->selectManagedObjectsForEntity(
        entity, nullptr, criterium, values, order, QVariantList(), QString(), QVariantList());
    if (!rows)
        return {};
    return QList<std::shared_ptr<ZRManagedObject>>(rows->cbegin(), rows->cend());
}

// Finds the publication named by the bundle column. A failed search is kept as well: a null
// pointer in a filled slot is an answer, so the search is not repeated until the slot is cleared.
std::shared_ptr<ZRPublicationProtocol> ZRPublication::bundlePublication() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedBundle, &generation))
        return *slot;
    const QString container = bundle();
    std::shared_ptr<ZRPublicationProtocol> found;
    // A publication that names itself as its container is treated as having none. Otherwise code
    // that asks the container for a title would come back to the same record.
    if (!container.isEmpty() && container != uuid()) {
        found = zr::model::publicationWithUUID(*this, container);
        // Until a publications controller serves the coordinator, the row is
        // read through the coordinator itself.
        if (!found && !zr::model::publicationsController(*this))
            found = zr::model::objectWithUUID<ZRPublication>(persistentLibraryStoreCoordinator(), container);
    }
    fillCache(m_cachedBundle, generation, found);
    return found;
}

// Lists the stored publications whose bundle column holds this uuid, in ROWID order, leaving out
// manuscripts and rows with a read_status of 3.
QList<std::shared_ptr<ZRPublicationProtocol>> ZRPublication::publicationsForBundle() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedPublications, &generation))
        return *slot;
    QList<std::shared_ptr<ZRPublicationProtocol>> found;
    // An object without a row UID is not stored, so no query is made for it. The empty list is
    // kept in the slot like any other result.
    if (rowUID()) {
        for (const std::shared_ptr<ZRManagedObject>& object : relatedObjects(QStringLiteral("Publication"),
                 QStringLiteral("bundle = ? AND manuscript = 0 AND read_status != 3"), {uuid()},
                 QStringLiteral("ROWID"))) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublicationProtocol>(object))
                found.append(std::move(publication));
        }
    }
    fillCache(m_cachedPublications, generation, found);
    return found;
}

// Fills the link slots from links the caller has just made, which saves a query. The lists are
// taken as complete, so the caller must pass all links of the publication, indexed by role.
void ZRPublication::cacheNewlyLinkedPeople(const QList<QList<std::shared_ptr<ZROrderedAuthor>>>& linksByRole)
{
    zr_dispatch_sync(objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, [&] {
        // Also empties the people and sort strings, which are not refilled here. They are built
        // again from the new links when next asked for.
        _clearAuthorsCache();
        for (int role = 0; role < roleCount; ++role) {
            // value gives an empty list for a role the caller left out. With only one list passed,
            // role 0 gets its links and each other role is recorded as having nobody.
            const QList<std::shared_ptr<ZROrderedAuthor>> links = linksByRole.value(role);
            storeCache(m_cachedOrderedPeople[role], links);
            storeCache(m_cachedAuthorLinks[role], lightLinks(links));
        }
    });
}

// Records that there is no primary file and no supplement, so the first read does not query for
// them. This holds only while no file is attached; whoever attaches one has to clear the file
// cache.
void ZRPublication::cacheHavingNoFiles()
{
    zr_dispatch_sync(objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, [&] {
        storeCache(m_cachedPDF, std::shared_ptr<ZRManagedObject>());
        storeCache(m_cachedSupplementalFiles, QList<std::shared_ptr<ZRManagedObject>>());
    });
}

// Both lists replace what was cached, and an empty one is recorded as "none". The caller must
// therefore pass the complete keywords and the complete tags, even if only one of them changed.
void ZRPublication::cacheNewlyLinkedKeywords(
    const QList<std::shared_ptr<ZRKeyword>>& keywords, const QList<std::shared_ptr<ZRKeyword>>& tags)
{
    zr_dispatch_sync(objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, [&] {
        _clearKeywordsCache();
        storeCache(m_cachedKeywords, keywords);
        storeCache(m_cachedTags, tags);
    });
}

QList<std::shared_ptr<ZROrderedAuthor>> ZRPublication::orderedAuthorArrayForType(qint64 type) const
{
    // The type is used as an array index below, so a value outside 0 to roleCount - 1 has to leave
    // here. It gets an empty list and touches no slot.
    if (type < 0 || type >= roleCount)
        return {};
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedOrderedPeople[type], &generation))
        return *slot;
    QList<std::shared_ptr<ZROrderedAuthor>> links;
    if (rowUID()) {
        // Links come in order of priority, and those of equal priority in ROWID order, so the
        // sequence of names stays the same from one read to the next.
        for (const std::shared_ptr<ZRManagedObject>& object : relatedObjects(QStringLiteral("OrderedAuthor"),
                 QStringLiteral("object_id = ? AND type = ?"), {uuid(), type}, QStringLiteral("priority, ROWID"))) {
            if (auto link = std::dynamic_pointer_cast<ZROrderedAuthor>(object))
                links.append(std::move(link));
        }
    }
    fillCache(m_cachedOrderedPeople[type], generation, links);
    return links;
}

// Answers the links as plain rows, without building an object for each. It looks in three places
// in turn: its own slot, the slot of link objects, then the table.
QList<ZRAuthorLinkRow> ZRPublication::authorLinksForType(qint64 type) const
{
    if (type < 0 || type >= roleCount)
        return {};
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedAuthorLinks[type], &generation))
        return *slot;
    // Links already held as objects answer for themselves.
    QList<ZRAuthorLinkRow> links;
    // This notes the generation a second time. That is still before any link is read, so a clear
    // during the reading below is noticed when the slot is filled.
    if (const auto objects = cached(m_cachedOrderedPeople[type], &generation)) {
        links = lightLinks(*objects);
    } else if (rowUID()) {
        const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
        if (coordinator)
            links = zr::model::authorLinkRowsOfRole(*coordinator, uuid(), type).value_or(QList<ZRAuthorLinkRow>());
    }
    fillCache(m_cachedAuthorLinks[type], generation, links);
    return links;
}

// Copies the four values a row needs, in the order the row type declares them. The links must not
// be null; the getter above appends only those whose cast succeeded.
QList<ZRAuthorLinkRow> ZRPublication::lightLinks(const QList<std::shared_ptr<ZROrderedAuthor>>& links)
{
    QList<ZRAuthorLinkRow> rows;
    rows.reserve(links.size());
    for (const std::shared_ptr<ZROrderedAuthor>& link : links)
        rows.append({link->author_id(), link->type(), link->priority(), link->is_primary()});
    return rows;
}

// Resolves the links of a role to author objects and keeps their order.
QList<std::shared_ptr<ZRAuthor>> ZRPublication::peopleForType(qint64 type) const
{
    if (type < 0 || type >= roleCount)
        return {};
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedPeople[type], &generation))
        return *slot;
    QList<std::shared_ptr<ZRAuthor>> people;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    // A link whose author cannot be found is skipped. With three links and the second author
    // missing, two people come back, so positions in this list need not match positions in the
    // link list.
    for (const ZRAuthorLinkRow& link : authorLinksForType(type)) {
        if (auto person = zr::model::objectWithUUID<ZRAuthor>(coordinator, link.authorID))
            people.append(std::move(person));
    }
    fillCache(m_cachedPeople[type], generation, people);
    return people;
}

// Reads keywords of one item type without caching; repositoryKeywords and tags each keep the
// result in a slot of their own. Identifiers without a keyword object are left out.
QList<std::shared_ptr<ZRKeyword>> ZRPublication::keywordsOfItemType(qint64 type) const
{
    QList<std::shared_ptr<ZRKeyword>> keywords;
    if (!rowUID())
        return keywords;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return keywords;
    const std::optional<QStringList> ids = zr::model::keywordIDsOfItemType(*coordinator, uuid(), type);
    for (const QString& id : ids.value_or(QStringList())) {
        if (std::shared_ptr<ZRKeyword> keyword = zr::model::objectWithUUID<ZRKeyword>(coordinator, id))
            keywords.append(std::move(keyword));
    }
    return keywords;
}

// The generation is noted before the query, so if the keywords are cleared while it runs, the
// caller still gets this list but the slot stays empty.
QList<std::shared_ptr<ZRKeyword>> ZRPublication::repositoryKeywords() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedKeywords, &generation))
        return *slot;
    const QList<std::shared_ptr<ZRKeyword>> keywords = keywordsOfItemType(ZRKeywordItemTypeKeyword);
    fillCache(m_cachedKeywords, generation, keywords);
    return keywords;
}

QList<std::shared_ptr<ZRKeyword>> ZRPublication::tags() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedTags, &generation))
        return *slot;
    const QList<std::shared_ptr<ZRKeyword>> keywords = keywordsOfItemType(ZRKeywordItemTypeTag);
    fillCache(m_cachedTags, generation, keywords);
    return keywords;
}

// Gives the primary file, or null without a stored row or an attached file.
std::shared_ptr<ZRManagedObject> ZRPublication::pdf() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedPDF, &generation))
        return *slot;
    std::shared_ptr<ZRManagedObject> primary;
    if (rowUID()) {
        // Primary files sort first and ties go by ROWID. If no file is marked primary, the one
        // with the lowest ROWID is used, so a publication with files still has an answer.
        const QList<std::shared_ptr<ZRManagedObject>> files = relatedObjects(
            QStringLiteral("PDF"), QStringLiteral("object_id = ?"), {uuid()}, QStringLiteral("is_primary DESC, ROWID"));
        if (!files.isEmpty())
            primary = files.first();
    }
    fillCache(m_cachedPDF, generation, primary);
    return primary;
}

// --- What the record forms read

QString ZRPublication::imported_date_string_code() const
{
    // The import date is stamped in UTC but the code is made from local time, so the day can
    // differ: 23:30 UTC on 31 May is already 1 June two hours further east.
    const std::optional<ZRComposedDate> date
        = ZRComposedDate::composedDateWithDateInCurrentTimeZone(imported_date().toLocalTime());
    return date ? date->stringCode() : QString();
}

std::optional<ZRComposedDate> ZRPublication::composedPublicationDate() const
{
    return ZRComposedDate::composedDateWithStringCode(publication_date());
}

// The column fills itself from the plain title, so a publication that has
// only a plain title still answers it as styled text.
ZRMutableStyledString ZRPublication::attributedTitle() const
{
    return ZRMutableStyledString::styledStringFromHTML(attributed_title());
}

ZRMutableStyledString ZRPublication::attributedSubtitle() const
{
    return ZRMutableStyledString::styledStringFromHTML(attributed_subtitle());
}

ZRMutableStyledString ZRPublication::attributedBooktitle() const
{
    // The container's title is preferred, and the subtitle serves when there is no container or
    // its title is empty. A chapter whose book has no title therefore shows its own subtitle here.
    if (const std::shared_ptr<ZRPublicationProtocol> container = bundlePublication()) {
        ZRMutableStyledString title = container->attributedTitle();
        if (!title.isEmpty())
            return title;
    }
    return attributedSubtitle();
}

// Joins the two columns with a hyphen only when both are set: "12" and "19" give "12-19", and "12"
// alone gives "12". With neither, the result is null. The test is for null and not for empty text.
QString ZRPublication::pages() const
{
    const QString start = startpage();
    const QString end = endpage();
    if (!start.isNull() && !end.isNull())
        return start + QLatin1Char('-') + end;
    return start.isNull() ? end : start;
}

QString ZRPublication::primaryFileFullPath() const
{
    // Library files are stored relative to the library folder; the file
    // record knows where that is and whether the file is still there.
    const auto file = std::dynamic_pointer_cast<ZRPDF>(pdf());
    // The cast gives null both without a primary file and for an object of another class, and
    // either way the path is a null string.
    return file ? file->full_path() : QString();
}

// A missing abbreviation stays null and is not passed to the conversion, so callers can still tell
// that there is none.
QString ZRPublication::canonical_abbreviation() const
{
    const QString abbreviated = abbreviation();
    return abbreviated.isNull() ? QString() : zr::canonicalStringValue(abbreviated);
}

// Read from the extensible properties and not from a column. An unset key gives a null string.
QString ZRPublication::source() const
{
    const QVariant origin = extensiblePropertyForKey(ZRTomelySourceKey);
    return origin.isValid() ? origin.toString() : QString();
}

// Makes a plain ZRPublication whatever the class of the receiver, and copies nothing from it.
std::shared_ptr<ZRManagedObject> ZRPublication::newTemporaryPublication() const
{
    return temporaryPublication();
}
