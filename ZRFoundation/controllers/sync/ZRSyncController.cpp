/*
 * Keeps the identifiers, links and similar values attached to library objects as rows of owner
 * (`device_id`), subtype, source (`source_id`) and value (`remote_id`). The setters funnel into
 * one registering method that decides between keeping, updating, deleting and inserting a row, and
 * then most of them clear the matching cache on the object. Single-value readers take the newest
 * row, which depends on queries ordered by descending ROWID. List readers first use up entries
 * primed in memory, guarded by their own lock, and otherwise query the store. When an owner of an
 * observed type is deleted, its rows are removed later on the controller's queue.
 */
#include "ZRFoundation/controllers/sync/ZRSyncController.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/object/ZRBatchDeletionNotification.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QSet>

#include <array>

namespace {

const bool registered
    = ZRManagedObjectsController::registerConcreteControllerClass<ZRSyncController>(ZRSyncController::controllerClassName);

// The readers of a single value take the first element of a result, so this order is what makes
// that element the newest row.
const QString newestFirst = QStringLiteral("ROWID DESC");
// The two keys of each map that `entriesOfSubtype` builds. Primed entries are handed out as they
// were given, so whoever primes them has to use the same keys.
const QString sourceIDKey = QStringLiteral("source_id");
const QString remoteIDKey = QStringLiteral("remote_id");

// The owners whose rows are removed with them, in the order they are observed.
constexpr std::array<qint64, 5> ownerTypesRemovedWithRows{
    ZRModelTypeAuthor, ZRModelTypePDF, ZRModelTypePublication, ZRModelTypeAnnotation, ZRModelTypeCollection};

// Subtypes are 32-bit columns; binding them as such keeps the comparison exact.
QVariant subtypeValue(qint32 subtype)
{
    return QVariant::fromValue(subtype);
}

bool isNonEmpty(const QString& text)
{
    return !text.isEmpty();
}

// Ties a source to its readable name and its property name. The source is held by reference, so an
// entry must be given a constant that outlives the static table.
struct NamedSource {
    const QString& sourceID;
    QString descriptiveName;
    QString propertyName;
};

const QList<NamedSource>& namedSources()
{
    // Built at the first call and then shared. Lookups scan from the top and take the first match,
    // so both the source and the property name of an entry have to stay unique. Property names are
    // not always derived from the constant's name: the CDS source maps to "cern" and the PMC
    // source to "pmcid".
    static const QList<NamedSource> sources{
    {ZRExternalURLSourceUserDefined, QStringLiteral("URL"), QStringLiteral("url")},
    {ZRExternalURLSourceHomepage, QStringLiteral("Homepage"), QStringLiteral("homepage")},
    {ZRExternalURLSourcePublisher, QStringLiteral("Publisher"), QStringLiteral("publisher")},
    {ZRExternalURLSourceAbstract, QStringLiteral("Abstract"), QStringLiteral("abstract")},
    {ZRExternalURLSourceRepository, QStringLiteral("Repository"), QStringLiteral("repository")},
    {ZRExternalURLSourceDownload, QStringLiteral("Download Link"), QStringLiteral("download")},
    {ZRExternalURLSourceRSS, QStringLiteral("RSS Feed"), QStringLiteral("rss")},
    {ZRExternalURLSourceSupplement, QStringLiteral("Supplemental File"), QStringLiteral("supplement")},
    {ZRExternalIDSourceISSN, QStringLiteral("International Standard Serial Number"), QStringLiteral("issn")},
    {ZRExternalIDSourceISBN, QStringLiteral("International Standard Book Number"), QStringLiteral("isbn")},
    {ZRExternalIDSourcePII, QStringLiteral("Publisher Item Identifier"), QStringLiteral("pii")},
    {ZRExternalIDSourceCAS, QStringLiteral("Chemical Abstracts Service Identifier"), QStringLiteral("cas")},
    {ZRExternalIDSourceCODEN, QStringLiteral("CODEN Identifier"), QStringLiteral("coden")},
    {ZRExternalIDSourceSICI, QStringLiteral("Serial Item and Contribution Identifier"), QStringLiteral("sici")},
    {ZRExternalIDSourceBICI, QStringLiteral("Book Item and Component Identifier"), QStringLiteral("bici")},
    {ZRExternalIDSourceDDC, QStringLiteral("Dewey Decimal Classification"), QStringLiteral("ddc")},
    {ZRExternalIDSourceEAN, QStringLiteral("European Article Number"), QStringLiteral("ean")},
    {ZRRepositoryIDSourceACM, QStringLiteral("ACM"), QStringLiteral("acm")},
    {ZRRepositoryIDSourceADS, QStringLiteral("NASA ADS"), QStringLiteral("ads")},
    {ZRRepositoryIDSourceAMAZON, QStringLiteral("Amazon"), QStringLiteral("amazon")},
    {ZRRepositoryIDSourceARXIV, QStringLiteral("arXiv"), QStringLiteral("arxiv")},
    {ZRRepositoryIDSourceCBA, QStringLiteral("Chinese Biological Abstract"), QStringLiteral("cba")},
    {ZRRepositoryIDSourceCDS, QStringLiteral("CERN Document Server"), QStringLiteral("cern")},
    {ZRRepositoryIDSourceCITESEER, QStringLiteral("CiteSeer"), QStringLiteral("citeseer")},
    {ZRRepositoryIDSourceDBLP, QStringLiteral("DBLP"), QStringLiteral("dblp")},
    {ZRRepositoryIDSourceEBSCO, QStringLiteral("EBSCOhost"), QStringLiteral("ebsco")},
    {ZRRepositoryIDSourceERIC, QStringLiteral("ERIC"), QStringLiteral("eric")},
    {ZRRepositoryIDSourceESPACENET, QStringLiteral("Espacenet"), QStringLiteral("espacenet")},
    {ZRRepositoryIDSourceGBOOKS, QStringLiteral("Google Books"), QStringLiteral("books")},
    {ZRRepositoryIDSourceGSCHOLAR, QStringLiteral("Google Scholar"), QStringLiteral("scholar")},
    {ZRRepositoryIDSourceGPATENTS, QStringLiteral("Google Patents"), QStringLiteral("patents")},
    {ZRRepositoryIDSourceGBERG, QStringLiteral("Project Gutenberg"), QStringLiteral("gutenberg")},
    {ZRRepositoryIDSourceHIGHWIRE, QStringLiteral("Highwire"), QStringLiteral("highwire")},
    {ZRRepositoryIDSourceIEEE, QStringLiteral("IEEE Xplore"), QStringLiteral("ieeexplore")},
    {ZRRepositoryIDSourceINSPIRE, QStringLiteral("INSPIRE Beta"), QStringLiteral("inspire")},
    {ZRRepositoryIDSourceJSTOR, QStringLiteral("JSTOR"), QStringLiteral("jstor")},
    {ZRRepositoryIDSourceLOC, QStringLiteral("Library of Congress"), QStringLiteral("congress")},
    {ZRRepositoryIDSourceMATHSCINET, QStringLiteral("MathSciNet"), QStringLiteral("mathscinet")},
    {ZRRepositoryIDSourceNYT, QStringLiteral("New York Times"), QStringLiteral("nytimes")},
    {ZRRepositoryIDSourceOAISTER, QStringLiteral("OAIster"), QStringLiteral("oaister")},
    {ZRRepositoryIDSourceOCA, QStringLiteral("Open Content Alliance"), QStringLiteral("oca")},
    {ZRRepositoryIDSourcePMUSE, QStringLiteral("Project Muse"), QStringLiteral("muse")},
    {ZRRepositoryIDSourcePUBGET, QStringLiteral("Pubget"), QStringLiteral("pubget")},
    {ZRRepositoryIDSourcePUBMED, QStringLiteral("PubMed"), QStringLiteral("pubmed")},
    {ZRRepositoryIDSourcePMC, QStringLiteral("PubMed Central"), QStringLiteral("pmcid")},
    {ZRRepositoryIDSourcePSYCNET, QStringLiteral("PsycNET"), QStringLiteral("psycnet")},
    {ZRRepositoryIDSourceSCOPUS, QStringLiteral("Scopus"), QStringLiteral("scopus")},
    {ZRRepositoryIDSourceTEL, QStringLiteral("The European Library"), QStringLiteral("eurlib")},
    {ZRRepositoryIDSourceWOS, QStringLiteral("Web of Science"), QStringLiteral("wos")},
    {ZRRepositoryIDSourceWPEDIA, QStringLiteral("Wikipedia"), QStringLiteral("wikipedia")},
    {ZRRepositoryIDSourceWCAT, QStringLiteral("OCLC Worldcat"), QStringLiteral("worldcat")},
    };
    return sources;
}

// Digits and a possible minus sign cannot contain the colon, so two different pairs cannot give
// the same key. Subtype 10 and uuid "ab" give "10:ab".
QString primedKey(qint32 subtype, const QString& uuid)
{
    return QString::number(subtype) + QLatin1Char(':') + uuid;
}

} // namespace

std::shared_ptr<ZRSyncController> ZRSyncController::sharedSyncController()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator ? std::dynamic_pointer_cast<ZRSyncController>(coordinator->controllerOfClass(controllerClassName))
                       : nullptr;
}

ZRSyncController::ZRSyncController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRSyncEvent::staticClass(), registerForNotifications, true)
{
    static_cast<void>(registered);
}

// Adds a delete observer for each owner type to what the base class registers.
// `didDeleteManagedObject` checks against the same array, so a type added there is both observed
// and accepted.
void ZRSyncController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto observer = std::dynamic_pointer_cast<ZRManagedObjectObserver>(sharedController());
    for (const qint64 type : ownerTypesRemovedWithRows)
        zr::addObserver(center, observer, type, QStringLiteral("delete"));
}

// --- Writing

std::shared_ptr<ZRSyncEvent> ZRSyncController::newSyncEventOfType(
    qint64 type, qint32 subtype, const QString& deviceID, const QString& remoteID, const QString& sourceID)
{
    // Inserts without looking for an existing row; callers that want one row per owner or source
    // go through `registerSyncEventOfType`.
    const std::shared_ptr<ZRSyncEvent> event
        = ZRManagedObject::newObject<ZRSyncEvent>(persistentStoreCoordinator(), sharedController());
    if (!event)
        return nullptr;
    event->setType(type);
    event->setSubtype(subtype);
    event->setDevice_id(deviceID);
    event->setRemote_id(remoteID);
    event->setSource_id(sourceID);
    event->setDirty(true);
    event->save();
    // Follows the save, so the event is registered with all its values set.
    registerNewObjectWithContext(event);
    return event;
}

// The rule of each subtype:
// - 0, 10, 20 (one row per source): the newest row of the owner and source
//   keeps an equal value, takes a new one, or is deleted for an empty one;
// - 100, 300 (one row in all): the same with the newest row of the owner, whose
//   source follows the new value;
// - any other (150, 400, 450...): the newest row of the owner is deleted and a
//   new one inserted.
// A new row is inserted when none was found (or after the deletion) and both
// the owner and the value are given.
std::shared_ptr<ZRSyncEvent> ZRSyncController::registerSyncEventOfType(
    qint64 type, qint32 subtype, const QString& deviceID, const QString& remoteID, const QString& sourceID)
{
    // The lookups below match on subtype, owner and, for these subtypes, source. `type` is not
    // part of the match; it is only written into a new row.
    const bool perSource = subtype == ZRSyncEventSubtypeRepositoryID || subtype == ZRSyncEventSubtypeExternalID
        || subtype == ZRSyncEventSubtypeExternalURL;
    const bool oneInAll = subtype == 100 || subtype == ZRSyncEventSubtypeQorvaID;
    if (perSource || oneInAll) {
        const std::shared_ptr<ZRSyncEvent> existing = perSource
            ? syncEventForObjectOfSubtype(subtype, deviceID, sourceID)
            : syncEventForObjectOfSubtype(subtype, deviceID);
        if (existing) {
            const QString stored = existing->remote_id();
            // For a row per source holding "x", registering "x" returns the row unsaved, "y"
            // rewrites the same row, and an empty value deletes it. A row of the one-in-all kind
            // must also have the same source to count as unchanged; "x" with a new source is
            // written again.
            if (!stored.isNull() && stored == remoteID && (perSource || existing->source_id() == sourceID))
                return existing;
            if (isNonEmpty(remoteID)) {
                existing->setRemote_id(remoteID);
                if (oneInAll)
                    existing->setSource_id(sourceID);
                existing->setDirty(true);
                existing->save();
                return existing;
            }
            // Removes just the newest row. If older rows exist for the same owner and source, as
            // forced inserts can leave, the next of them becomes the one that readers find.
            // Returning here keeps the insertion below from running.
            deleteObject(existing);
            return nullptr;
        }
    } else if (const std::shared_ptr<ZRSyncEvent> newest = syncEventForObjectOfSubtype(subtype, deviceID)) {
        // The deletion does not depend on the new value, so an empty value for these subtypes
        // removes the newest row and inserts nothing.
        newest->deleteObject();
    }
    // Reached when no row was found, or after the deletion above. A row without an owner or a
    // value could not be found by owner or would carry nothing, so none is made.
    if (isNonEmpty(deviceID) && isNonEmpty(remoteID))
        return newSyncEventOfType(type, subtype, deviceID, remoteID, sourceID);
    return nullptr;
}

std::shared_ptr<ZRSyncEvent> ZRSyncController::registerSyncEventOfSubtype(qint32 subtype,
    const std::shared_ptr<ZRManagedObject>& publication, const QString& remoteID, const QString& sourceID)
{
    if (!publication)
        return nullptr;
    return registerSyncEventOfType(ZRModelTypePublication, subtype, publication->uuid(), remoteID, sourceID);
}

void ZRSyncController::setExternalID(
    const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object, bool force)
{
    if (!object)
        return;
    // Null and empty differ here: a null identifier is logged and ignored, while an empty one that
    // is not null goes on and, without `force`, deletes the stored row.
    if (identifier.isNull() || source.isNull()) {
        ZRLogSystem(QStringLiteral("WARNING! Unexpected ext_id = %1, src_id = %2").arg(identifier, source));
        return;
    }
    // Forcing adds a row beside those already there. `externalIDForObject` then returns the new
    // one, being the newest, while a list read from the store contains them all.
    if (force)
        newSyncEventOfType(object->modelType(), ZRSyncEventSubtypeExternalID, object->uuid(), identifier, source);
    else
        registerSyncEventOfType(
            object->modelType(), ZRSyncEventSubtypeExternalID, object->uuid(), identifier, source);
    // Cleared after the write, so that a later read cannot be answered from the value cached
    // before it.
    object->clearExternalIDCache();
}

void ZRSyncController::setExternalURL(
    const QString& url, const QString& source, const std::shared_ptr<ZRManagedObject>& object)
{
    // Unlike the setters for external and repository identifiers, this one also ignores objects
    // that are not hydrated.
    if (!object || !object->hydrated())
        return;
    registerSyncEventOfType(object->modelType(), ZRSyncEventSubtypeExternalURL, object->uuid(), url, source);
    object->clearExternalURLCache();
}

void ZRSyncController::setRepositoryID(
    const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    // An empty identifier removes the newest row of this source, following the rule for subtypes
    // with one row per source.
    registerSyncEventOfType(object->modelType(), ZRSyncEventSubtypeRepositoryID, object->uuid(), identifier, source);
    object->clearRepositoryIDCache();
}

void ZRSyncController::setQorvaID(const QString& storedForm, const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    // The source is fixed, since this subtype has one row per owner and is read back without
    // naming a source.
    registerSyncEventOfType(
        object->modelType(), ZRSyncEventSubtypeQorvaID, object->uuid(), storedForm, ZRExternalIDSourceQorva);
    object->clearExternalIDCache();
}

void ZRSyncController::setSubsection(const QString& subsection, const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object || !object->hydrated())
        return;
    registerSyncEventOfType(object->modelType(), ZRSyncEventSubtypeSubsection, object->uuid(), subsection,
        ZRSyncEventSubsectionSourceID);
}

// --- Reading

ZRSyncController::EventList ZRSyncController::eventsForCriterium(const QString& criterium, const QVariantList& values)
{
    // Newest row first; `newestOf` and the readers built on it depend on this order.
    EventList events;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(criterium, values, newestFirst)) {
        if (auto event = std::dynamic_pointer_cast<ZRSyncEvent>(object))
            events.append(std::move(event));
    }
    return events;
}

// Fills the cached ISSN of every publication with one query over the rows, instead of a query per
// publication. Publications left without a value have theirs reset at the end, so that no earlier
// cached ISSN survives.
void ZRSyncController::cacheISSNForAllPublications()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> store = persistentStoreCoordinator();
    const std::shared_ptr<ZRManagedObjectsController> publications
        = store ? store->controllerOfClass(QStringLiteral("ZRPublicationsController")) : nullptr;
    if (!publications)
        return;
    // Compares by address, which requires that the publications controller gives the same object
    // for a publication from `objectWithUUID` and from `allObjects`.
    QSet<const ZRPublication*> seen;
    // Oldest first: a later record of the same publication replaces an earlier one.
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForCriterium(QStringLiteral("source_id = ?"), {ZRExternalIDSourceISSN}, QStringLiteral("ROWID"))) {
        const auto event = std::dynamic_pointer_cast<ZRSyncEvent>(object);
        if (!event)
            continue;
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(event->value(QStringLiteral("device_id")).toString()));
        if (!publication)
            continue;
        const QString issn = event->remote_id();
        // Rows arrive by ascending ROWID, so the last assignment wins. With "1234-5678" in row 3
        // and "8765-4321" in row 9, the publication ends with "8765-4321".
        publication->setCachedIssn(issn);
        // A publication whose rows are all empty is not marked, so the second pass gives it the
        // null string like one without any row.
        if (!issn.isEmpty())
            seen.insert(publication.get());
    }
    for (const std::shared_ptr<ZRManagedObject>& object : publications->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (publication && !seen.contains(publication.get()))
            publication->setCachedIssn(QString());
    }
}

ZRSyncController::EventList ZRSyncController::syncEventsForObjectsOfType(qint64 type, qint32 subtype)
{
    return eventsForCriterium(QStringLiteral("type = ? AND subtype = ?"), {type, subtypeValue(subtype)});
}

std::optional<ZRSyncController::EventList> ZRSyncController::syncEventsForObjectOfSubtype(
    qint32 subtype, const QString& deviceID)
{
    // A null owner gives no list at all and runs no query, whereas an owner without rows gives an
    // empty list. An empty string that is not null is still queried. The variants by source and by
    // remote identifier follow the same rule for their arguments.
    if (deviceID.isNull())
        return std::nullopt;
    return eventsForCriterium(QStringLiteral("subtype = ? AND device_id = ?"), {subtypeValue(subtype), deviceID});
}

std::optional<ZRSyncController::EventList> ZRSyncController::syncEventsForObjectOfSubtypeWithSource(
    qint32 subtype, const QString& sourceID)
{
    if (sourceID.isNull())
        return std::nullopt;
    return eventsForCriterium(QStringLiteral("subtype = ? AND source_id = ?"), {subtypeValue(subtype), sourceID});
}

std::optional<ZRSyncController::EventList> ZRSyncController::syncEventsForObjectOfSubtypeWithRemoteID(
    qint32 subtype, const QString& remoteID)
{
    if (remoteID.isNull())
        return std::nullopt;
    return eventsForCriterium(QStringLiteral("subtype = ? AND remote_id = ?"), {subtypeValue(subtype), remoteID});
}

std::optional<ZRSyncController::EventList> ZRSyncController::syncEventsForObjectOfSubtype(
    qint32 subtype, const QString& deviceID, const QString& sourceID)
{
    // Both arguments must be given. A null source does not mean "any source" here; the overload
    // without a source serves that purpose.
    if (deviceID.isNull() || sourceID.isNull())
        return std::nullopt;
    return eventsForCriterium(QStringLiteral("subtype = ? AND device_id = ? AND source_id = ?"),
        {subtypeValue(subtype), deviceID, sourceID});
}

std::optional<ZRSyncController::EventList> ZRSyncController::syncEventsForObjectOfSubtypeWithRemoteID(
    qint32 subtype, const QString& remoteID, const QString& sourceID)
{
    if (remoteID.isNull() || sourceID.isNull())
        return std::nullopt;
    return eventsForCriterium(QStringLiteral("subtype = ? AND remote_id = ? AND source_id = ?"),
        {subtypeValue(subtype), remoteID, sourceID});
}

ZRSyncController::EventList ZRSyncController::syncEventsOfType(
    qint64 type, qint32 subtype, const QDateTime& sinceDate)
{
    // Conditions and values are appended in pairs, because the placeholders are filled by
    // position.
    QStringList conditions{QStringLiteral("subtype = ?")};
    QVariantList values{subtypeValue(subtype)};
    // A negative type stands for all types. Type 2 with a valid date gives "(subtype = ? AND type
    // = ? AND created_at > ?)", and type -1 without a date gives "(subtype = ?)".
    if (type >= 0) {
        conditions.append(QStringLiteral("type = ?"));
        values.append(type);
    }
    if (sinceDate.isValid()) {
        conditions.append(QStringLiteral("created_at > ?"));
        // Milliseconds become seconds with a fraction, so 1500 ms is compared as 1.5. The
        // comparison is strict: a row created at exactly this moment is left out.
        values.append(double(sinceDate.toMSecsSinceEpoch()) / 1000.0);
    }
    // One condition stands alone in its parentheses, as do several.
    const QString criterium = QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    EventList events;
    // Oldest first, the reverse of the other event lists, so the result must not be passed to
    // `newestOf`.
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForCriterium(criterium, values, QStringLiteral("created_at ASC"))) {
        if (auto event = std::dynamic_pointer_cast<ZRSyncEvent>(object))
            events.append(std::move(event));
    }
    return events;
}

namespace {

// A refused query and one without rows both end as a null pointer, so callers have a single case
// to check. The list must already be sorted newest first.
std::shared_ptr<ZRSyncEvent> newestOf(const std::optional<ZRSyncController::EventList>& events)
{
    return events && !events->isEmpty() ? events->first() : nullptr;
}

} // namespace

std::shared_ptr<ZRSyncEvent> ZRSyncController::syncEventForObjectOfSubtype(qint32 subtype, const QString& deviceID)
{
    return newestOf(syncEventsForObjectOfSubtype(subtype, deviceID));
}

std::shared_ptr<ZRSyncEvent> ZRSyncController::syncEventForObjectOfSubtype(
    qint32 subtype, const QString& deviceID, const QString& sourceID)
{
    return newestOf(syncEventsForObjectOfSubtype(subtype, deviceID, sourceID));
}

std::shared_ptr<ZRSyncEvent> ZRSyncController::syncEventForObjectOfSubtypeWithRemoteID(
    qint32 subtype, const QString& remoteID, const QString& sourceID)
{
    return newestOf(syncEventsForObjectOfSubtypeWithRemoteID(subtype, remoteID, sourceID));
}

// Gives a null string when no row matches, whatever the source of the row found.
QString ZRSyncController::remoteIDForObjectWithDeviceID(const QString& deviceID, qint32 subtype)
{
    const std::shared_ptr<ZRSyncEvent> event = syncEventForObjectOfSubtype(subtype, deviceID);
    return event ? event->remote_id() : QString();
}

// The reverse lookup, from a remote identifier and its source to the owner. If several owners
// share the identifier, the one with the newest row is returned.
QString ZRSyncController::deviceIDForObjectWithRemoteID(
    const QString& remoteID, const QString& sourceID, qint32 subtype)
{
    const std::shared_ptr<ZRSyncEvent> event = syncEventForObjectOfSubtypeWithRemoteID(subtype, remoteID, sourceID);
    return event ? event->device_id() : QString();
}

QString ZRSyncController::newestRemoteID(
    qint32 subtype, const std::shared_ptr<ZRManagedObject>& object, const QString& source)
{
    if (!object)
        return {};
    // Here a null source means the newest row of any source. A string that is empty but not null
    // is matched as it stands.
    const std::shared_ptr<ZRSyncEvent> event = source.isNull() ? syncEventForObjectOfSubtype(subtype, object->uuid())
                                                               : syncEventForObjectOfSubtype(subtype, object->uuid(), source);
    return event ? event->remote_id() : QString();
}

QString ZRSyncController::externalIDForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source)
{
    // The null check matters: passed on, a null source would return the newest identifier of any
    // source. The readers for URLs and repository identifiers guard against the same thing.
    return source.isNull() ? QString() : newestRemoteID(ZRSyncEventSubtypeExternalID, object, source);
}

QString ZRSyncController::externalURLForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source)
{
    return source.isNull() ? QString() : newestRemoteID(ZRSyncEventSubtypeExternalURL, object, source);
}

QString ZRSyncController::repositoryIDForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source)
{
    return source.isNull() ? QString() : newestRemoteID(ZRSyncEventSubtypeRepositoryID, object, source);
}

QString ZRSyncController::qorvaIDForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    // No source is named, because registration keeps a single row per owner for this subtype and
    // the newest one is the answer.
    return newestRemoteID(ZRSyncEventSubtypeQorvaID, object, {});
}

QString ZRSyncController::subsectionForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    return newestRemoteID(ZRSyncEventSubtypeSubsection, object, {});
}

// Stores entries read elsewhere for the next call of `entriesOfSubtype` with the same subtype and
// object. Priming again before that call replaces them. An empty list counts as primed too and
// spares the query.
void ZRSyncController::primeEntriesForObject(qint32 subtype, const QString& uuid, const QList<QVariantMap>& entries)
{
    const std::lock_guard lock(m_primedLock);
    m_primedEntries.insert(primedKey(subtype, uuid), entries);
}

QList<QVariantMap> ZRSyncController::entriesOfSubtype(qint32 subtype, const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return {};
    {
        // The lock covers just the primed map and is released before the store is queried.
        const std::lock_guard lock(m_primedLock);
        const auto primed = m_primedEntries.find(primedKey(subtype, object->uuid()));
        if (primed != m_primedEntries.end())
            return m_primedEntries.take(primed.key());
    }
    QList<QVariantMap> entries;
    // Newest first, with every row included, so one source can appear more than once. The
    // `value_or` covers an object whose uuid is null.
    for (const std::shared_ptr<ZRSyncEvent>& event :
        syncEventsForObjectOfSubtype(subtype, object->uuid()).value_or(EventList())) {
        entries.append({{sourceIDKey, event->source_id()}, {remoteIDKey, event->remote_id()}});
    }
    return entries;
}

QList<QVariantMap> ZRSyncController::externalIDsForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    return entriesOfSubtype(ZRSyncEventSubtypeExternalID, object);
}

QList<QVariantMap> ZRSyncController::externalURLsForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    return entriesOfSubtype(ZRSyncEventSubtypeExternalURL, object);
}

QList<QVariantMap> ZRSyncController::repositoryIDsForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    return entriesOfSubtype(ZRSyncEventSubtypeRepositoryID, object);
}

// --- Source names

QString ZRSyncController::descriptiveNameForSourceID(const QString& sourceID)
{
    // Compares the whole string, with case. An unknown source gets a translated text instead of an
    // empty one, so the result can be shown but cannot serve as a test for whether the source is
    // known.
    for (const NamedSource& source : namedSources()) {
        if (source.sourceID == sourceID)
            return source.descriptiveName;
    }
    return QCoreApplication::translate("ZRSyncController", "Unknown Identifier");
}

QString ZRSyncController::propertyNameForSourceID(const QString& sourceID)
{
    // An unknown source gives a null string, unlike the descriptive name, so callers can test for
    // it.
    for (const NamedSource& source : namedSources()) {
        if (source.sourceID == sourceID)
            return source.propertyName;
    }
    return {};
}

// The inverse of `propertyNameForSourceID`: "issn" leads to the ISSN source, and a name not in the
// table to a null string.
QString ZRSyncController::sourceIDForPropertyName(const QString& propertyName)
{
    for (const NamedSource& source : namedSources()) {
        if (source.propertyName == propertyName)
            return source.sourceID;
    }
    return {};
}

// --- Removal with the owner

void ZRSyncController::didDeleteManagedObject(const ZRNotification& notification)
{
    // A batch deletion removed the owners' rows in its own transaction.
    if (zr::isBatchDeletion(notification))
        return;
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    // Objects of another store are ignored, since the uuid would be looked up in this controller's
    // store. Temporary objects are passed over as well.
    if (!object || object->temporary() || object->persistentLibraryStoreCoordinator() != persistentStoreCoordinator())
        return;
    // Guards against notifications for types other than the observed owners, whose rows are left
    // alone.
    if (std::find(ownerTypesRemovedWithRows.begin(), ownerTypesRemovedWithRows.end(), object->modelType())
        == ownerTypesRemovedWithRows.end())
        return;
    // A weak pointer, so that queued work does not keep the controller alive; if it is gone by
    // then, the task does nothing. The uuid is copied now, so the deleted object is not needed
    // later.
    const std::weak_ptr<ZRManagedObjectsController> weakSelf = sharedController();
    publicQueue().async([weakSelf, uuid = object->uuid()] {
        if (const auto self = std::static_pointer_cast<ZRSyncController>(weakSelf.lock()))
            self->deleteSyncEventsOfOwner(uuid);
    });
}

void ZRSyncController::deleteSyncEventsOfOwner(const QString& uuid)
{
    // An empty string would otherwise be matched against rows whose `device_id` is itself empty,
    // and those belong to no owner.
    if (uuid.isEmpty())
        return;
    // Selects by owner alone, so rows of every subtype and source go with it.
    const ObjectList events = objectsForCriterium(QStringLiteral("device_id = ?"), {uuid});
    if (events.isEmpty())
        return;
    // One transaction around all the deletions, opened only when there is something to delete.
    inTransaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& event : events)
            deleteObject(event);
        return true;
    });
}
