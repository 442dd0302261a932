/*
 * Copies a device library file to a private folder, checks and opens the copy, and merges its
 * publications into a desktop library. A device coordinator must be in place before import(),
 * either from openDeviceLibraryAtPath or handed in. import() then runs the publication, collection
 * and annotation phases in that order inside one library transaction. The publication phase picks
 * the device rows not yet exchanged, joins their details, authors and containers in memory, turns
 * each into a temporary publication, and merges it into a duplicate or adds it. Along the way it
 * notes which library publication each device uuid ended up on. The sync-event maps and that
 * record of imported publications are held in optional members guarded by m_lock.
 */
#include "ZRFoundation/import/device/ZRDevice.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"
#include "platform/operations/ZRClock.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// The share of the whole import's progress that the publications fill.
constexpr double publicationProgressShare = double(0.33f);

// The desktop columns a device detail row may carry over as they are.
const QStringList& carriedDetailColumns()
{
    // A value is read and written under the same column name, so a column belongs here only if
    // both sides call it the same. The year is not listed because it goes through setYear, and the
    // ISSN is taken from the container's detail row.
    static const QStringList columns{QStringLiteral("volume"), QStringLiteral("number"), QStringLiteral("startpage"),
        QStringLiteral("endpage"), QStringLiteral("doi"), QStringLiteral("summary"), QStringLiteral("notes"),
        QStringLiteral("publisher"), QStringLiteral("place"), QStringLiteral("language"), QStringLiteral("institution")};
    return columns;
}

// The trimmed text of a column. A missing value and one of blanks alone both come out as the empty
// string, so callers need only test isEmpty().
QString text(const ZRManagedObject& record, const QString& column)
{
    return record.valueOfProperty(column).toString().trimmed();
}

ZRError deviceError(ZRDeviceImportErrorCode code, const QString& reason)
{
    return ZRError(ZRDeviceImportErrorDomain, code, reason);
}

} // namespace

ZRDevice::ZRDevice(const std::shared_ptr<ZRiOSPersistentStoreCoordinator>& device,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& library, const QString& libraryID)
    : m_device(device)
    , m_library(library)
    , m_libraryID(libraryID)
{
}

// m_copyFolder is declared after m_device and so is destroyed before it. Without the explicit
// close, the folder would be deleted under a database that is still open. A coordinator handed in
// by the caller, with no private folder, is left open.
ZRDevice::~ZRDevice()
{
    // The private copy goes with its folder; close it first.
    if (m_device && m_copyFolder)
        m_device->closeDatabase();
}

void ZRDevice::setLibraryStoreCoordinator(const std::shared_ptr<ZRiOSPersistentStoreCoordinator>& device)
{
    const std::lock_guard lock(m_lock);
    m_device = device;
}

// Empty while no device database is open. buildLocalMaps() then finds no events, so the maps
// should be asked for only once the device is open.
QString ZRDevice::uuid() const
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    return device && device->isDatabaseOpen() ? device->localID() : QString();
}

// The identifier given to the constructor wins over the library's own metadata. It is matched
// against the senderid of the device's sync events, so a different value here changes which
// publications count as already exchanged. It is empty when neither source has one.
QString ZRDevice::libraryID() const
{
    if (!m_libraryID.isEmpty())
        return m_libraryID;
    const auto metadata = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(m_library);
    return metadata ? metadata->localID() : QString();
}

// --- Opening

std::shared_ptr<ZRiOSPersistentStoreCoordinator> ZRDevice::openDeviceLibraryAtPath(const QString& path, ZRError* error)
{
    if (!QFileInfo(path).isFile()) {
        zrSetError(error, deviceError(ZRDeviceImportErrorNoFile, QStringLiteral("There is no device library at %1").arg(path)));
        return nullptr;
    }
    // The import may delete duplicate annotations in the device file; the
    // user's own file is never touched.
    auto folder = std::make_unique<QTemporaryDir>();
    const QString copy = folder->isValid() ? folder->filePath(QFileInfo(path).fileName()) : QString();
    // The write-ahead log must be copied too: SQLite keeps committed changes there until a
    // checkpoint, so the main file alone could lack the newest ones. A temporary folder that could
    // not be made ends in the same error as a failed copy.
    if (copy.isEmpty() || !zr::sqlite::copyDatabaseWithLog(path, copy)) {
        zrSetError(error, deviceError(ZRDeviceImportErrorNoFile, QStringLiteral("The device library at %1 cannot be read").arg(path)));
        return nullptr;
    }
    // The size is tested separately because SQLite takes a file of zero bytes for a valid, empty
    // database, which would pass the integrity check.
    if (QFileInfo(copy).size() == 0 || !ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(copy)) {
        zrSetError(error, deviceError(ZRDeviceImportErrorDamaged,
                              QStringLiteral("The device library at %1 is empty or damaged").arg(path)));
        return nullptr;
    }
    // Until the members take over, the folder belongs to this function. On an early return the
    // coordinator is destroyed first, being declared later, and then the folder with the copy.
    auto coordinator = std::make_shared<ZRiOSPersistentStoreCoordinator>(copy);
    if (!coordinator->openDatabaseWithError(nullptr)) {
        zrSetError(error, deviceError(ZRDeviceImportErrorDamaged, QStringLiteral("The device library at %1 does not open").arg(path)));
        return nullptr;
    }
    {
        const std::lock_guard lock(m_lock);
        // The earlier copy has to be closed before the members change, since assigning
        // m_copyFolder deletes the folder it held.
        if (m_device && m_copyFolder)
            m_device->closeDatabase();
        m_device = coordinator;
        m_copyFolder = std::move(folder);
    }
    // The check reads the database through the member coordinator, which is why it can run only
    // after the members are set. When it fails, the new copy is closed and dropped and the object
    // is left with no device at all; an earlier one does not come back.
    if (!hasDeviceTables(error)) {
        const std::lock_guard lock(m_lock);
        m_device->closeDatabase();
        m_device.reset();
        m_copyFolder.reset();
        return nullptr;
    }
    rebuildLocalSyncEvents();
    return coordinator;
}

// Runs both after opening and at the start of import(), because a coordinator handed to the
// constructor or the setter has not been through openDeviceLibraryAtPath. It looks at table names
// only, not at columns, and stops at the first table that is absent.
bool ZRDevice::hasDeviceTables(ZRError* error)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    const std::shared_ptr<ZRSQLiteDatabase> database = device ? device->db() : nullptr;
    if (!database || !database->isOpen()) {
        zrSetError(error, deviceError(ZRDeviceImportErrorDamaged, QStringLiteral("The device library is not open")));
        return false;
    }
    const QStringList present = database->tables();
    // The names are compared with case, unlike in SQL, so they must be spelled as the database
    // lists them.
    for (const QString& table : {QStringLiteral("Publication"), QStringLiteral("PublicationDetail"),
             QStringLiteral("Author"), QStringLiteral("OrderedAuthor"), QStringLiteral("Collection"),
             QStringLiteral("CollectionItem"), QStringLiteral("Annotation"), QStringLiteral("SyncEvent"),
             QStringLiteral("Metadata")}) {
        if (!present.contains(table)) {
            zrSetError(error, deviceError(ZRDeviceImportErrorNotADeviceLibrary,
                                  QStringLiteral("The file is no device library: it has no table %1").arg(table)));
            return false;
        }
    }
    return true;
}

// --- The import

bool ZRDevice::import(ZRError* error)
{
    if (!m_library || !hasDeviceTables(error))
        return false;
    // Becomes true only when the phases have run to the end. Success needs both this flag and the
    // transaction's own result.
    bool stored = false;
    // The map of imported publications lives for this import only.
    const auto forget = qScopeGuard([this] { cacheImportedPublications(std::nullopt); });
    const bool committed = m_library->immediateTransaction([&] {
        // The map has to be in place before the publication phase, because
        // noteImportedPublication() adds to it only while one is held. Reading it inside the
        // transaction keeps it in step with what the phases write.
        cacheImportedPublications(storedImportedPublications());
        // The test is for a null optional, not for an empty list: a device with nothing new
        // answers an empty list and the import goes on to collections and annotations. Null means
        // a publication could not be stored, and returning false gives up the transaction.
        if (!importPublications())
            return false;
        importCollections();
        importAnnotations();
        stored = true;
        return true;
    });
    if (!committed || !stored) {
        zrSetError(error, deviceError(ZRDeviceImportErrorLibraryFailed,
                              QStringLiteral("The library could not store the device's publications")));
        return false;
    }
    return true;
}

// --- Sync-event maps

void ZRDevice::buildLocalMaps()
{
    const std::shared_ptr<ZRSyncController> sync = m_library ? std::dynamic_pointer_cast<ZRSyncController>(
                                                                   m_library->controllerOfClass(ZRSyncController::controllerClassName))
                                                             : nullptr;
    const QString device = uuid();
    const ZRSyncController::EventList events = sync && !device.isEmpty()
        ? sync->syncEventsForObjectOfSubtypeWithSource(ZRSyncEventSubtypeExternalID, device).value_or(ZRSyncController::EventList())
        : ZRSyncController::EventList();
    QHash<QString, QString> local;
    QHash<QString, QString> localToRemote;
    local.reserve(events.size());
    localToRemote.reserve(events.size());
    // Newest first: the first entry of a key wins.
    for (const std::shared_ptr<ZRSyncEvent>& event : events) {
        const QString remote = event->remote_id();
        const QString libraryObject = event->value(QStringLiteral("device_id")).toString();
        if (remote.isEmpty() || libraryObject.isEmpty())
            continue;
        if (!local.contains(remote))
            local.insert(remote, libraryObject);
        if (!localToRemote.contains(libraryObject))
            localToRemote.insert(libraryObject, remote);
    }
    const std::lock_guard lock(m_lock);
    m_localMap = std::move(local);
    m_localToRemoteMap = std::move(localToRemote);
    m_remoteMap.reset();
}

// The first lock must be released before buildLocalMaps() runs, because that method takes m_lock
// itself and std::mutex cannot be locked twice by one thread. The answer is a copy, so a later
// rebuild does not change it under the caller.
QHash<QString, QString> ZRDevice::localSyncEventMap()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_localMap)
            return *m_localMap;
    }
    buildLocalMaps();
    const std::lock_guard lock(m_lock);
    return m_localMap.value_or(QHash<QString, QString>());
}

QHash<QString, QString> ZRDevice::localToRemoteSyncEventMap()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_localToRemoteMap)
            return *m_localToRemoteMap;
    }
    buildLocalMaps();
    const std::lock_guard lock(m_lock);
    return m_localToRemoteMap.value_or(QHash<QString, QString>());
}

// Reads the device's side of the exchange, where the columns are the other way round: deviceid is
// the device's object and remoteid the library's. The direction of the answer is therefore the
// same as in localSyncEventMap().
QHash<QString, QString> ZRDevice::remoteSyncEventMap()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_remoteMap)
            return *m_remoteMap;
    }
    QHash<QString, QString> map;
    // Only room set aside to avoid rehashing; it is no limit on the number of events.
    map.reserve(20000);
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    const auto rows = device ? device->executeQuery(
                                   QStringLiteral("SELECT SyncEvent.remoteid as remoteid, SyncEvent.deviceid as deviceid "
                                                  "FROM SyncEvent WHERE (senderid = ?) ORDER BY ROWID DESC;"),
                                   {libraryID()})
                             : std::nullopt;
    // Rows arrive with the highest ROWID first and a key already present is kept, so the newest
    // event of an object decides. A failed query counts as no rows, and the empty map is then held
    // like any other.
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        const QString deviceID = row.value(QStringLiteral("deviceid")).toString();
        const QString remoteID = row.value(QStringLiteral("remoteid")).toString();
        if (!deviceID.isEmpty() && !remoteID.isEmpty() && !map.contains(deviceID))
            map.insert(deviceID, remoteID);
    }
    const std::lock_guard lock(m_lock);
    m_remoteMap = map;
    return map;
}

void ZRDevice::rebuildLocalSyncEvents()
{
    remoteSyncEventMap();
}

// --- Publications

std::shared_ptr<ZRiOSRecord> ZRDevice::publicationDetailsForiOSPublication(const ZRiOSRecord& publication)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device || !publication.rowUID())
        return nullptr;
    ZRError error;
    const ZRiOSRecord::List rows = device->selectRecordsForSQL(
        QStringLiteral("SELECT PublicationDetail.* FROM PublicationDetail WHERE publication = ?"),
        {*publication.rowUID()}, &error);
    if (!error.isNull()) {
        ZRLogSystem(QStringLiteral("WARNING! Failed to query for details for publication"));
        return nullptr;
    }
    return singleDetailRow(rows, *publication.rowUID());
}

std::shared_ptr<ZRiOSRecord> ZRDevice::singleDetailRow(const ZRiOSRecord::List& rows, qint64 publicationRow)
{
    // Several rows are treated like none: picking one would import details that may be the wrong
    // ones. Only the log tells the two cases apart.
    if (rows.size() >= 2) {
        ZRLogSystem(QStringLiteral("WARNING! Invalid number of detail results for publication"));
        return nullptr;
    }
    if (rows.isEmpty()) {
        ZRLogSystem(QStringLiteral("No publication details found for row UID %1").arg(publicationRow));
        return nullptr;
    }
    return rows.first();
}

// Four reads replace several queries for each publication. The lists keep the order of their SQL,
// so the author links of a publication stand by priority, and by ROWID where priorities are equal.
ZRDevice::PublicationLinks ZRDevice::readPublicationLinks()
{
    PublicationLinks links;
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device)
        return links;
    const auto rowOf = [](const ZRiOSRecord& record, const QString& column) {
        // A missing or non-numeric value becomes 0, so such rows gather under key 0.
        return record.valueOfProperty(column).toLongLong();
    };
    for (const std::shared_ptr<ZRiOSRecord>& detail :
        device->selectRecordsForSQL(QStringLiteral("SELECT PublicationDetail.* FROM PublicationDetail ORDER BY ROWID")))
        links.details[rowOf(*detail, QStringLiteral("publication"))].append(detail);
    for (const std::shared_ptr<ZRiOSRecord>& link : device->selectRecordsForSQL(
             QStringLiteral("SELECT * FROM OrderedAuthor ORDER BY OrderedAuthor.priority ASC, ROWID ASC;")))
        links.orderedAuthors[rowOf(*link, QStringLiteral("publication"))].append(link);
    for (const std::shared_ptr<ZRiOSRecord>& author : device->selectRecordsForSQL(QStringLiteral("SELECT Author.* FROM Author")))
        if (author->rowUID())
            links.authors.insert(*author->rowUID(), author);
    // Loads only publications that another one names in its bundle column, since no others can be
    // looked up as containers.
    for (const std::shared_ptr<ZRiOSRecord>& container : device->selectRecordsForSQL(
             QStringLiteral("SELECT Publication.* FROM Publication WHERE ROWID IN (SELECT bundle FROM Publication)")))
        if (container->rowUID())
            links.containers.insert(*container->rowUID(), container);
    return links;
}

// The held map saves reading the library again in each phase of import(). Outside import() none is
// held and each call reads what the library has recorded.
QHash<QString, QString> ZRDevice::importedPublications() const
{
    {
        const std::lock_guard lock(m_lock);
        if (m_importedPublications)
            return *m_importedPublications;
    }
    return storedImportedPublications();
}

QHash<QString, QString> ZRDevice::storedImportedPublications() const
{
    const auto publications
        = m_library ? m_library->controllerOfClass(ZRPublicationsController::controllerClassName) : nullptr;
    return publications ? publications->uuidsByExternalID(ZRExternalIDSourceTomely1iOS) : QHash<QString, QString>();
}

void ZRDevice::cacheImportedPublications(std::optional<QHash<QString, QString>> imported)
{
    const std::lock_guard lock(m_lock);
    m_importedPublications = std::move(imported);
}

// Does nothing when no map is held, because a later call then reads the library anyway. A device
// uuid already present keeps its first library publication.
void ZRDevice::noteImportedPublication(const QString& deviceUUID, const QString& libraryUUID)
{
    const std::lock_guard lock(m_lock);
    if (m_importedPublications && !m_importedPublications->contains(deviceUUID))
        m_importedPublications->insert(deviceUUID, libraryUUID);
}

// Null covers several cases: no device, no container set, a failed query, more than one match, or
// a container row that is gone. In the last case value(0) on the empty list gives the null
// pointer.
std::shared_ptr<ZRiOSRecord> ZRDevice::bundlePublicationForiOSPublication(const ZRiOSRecord& publication)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    const QVariant bundle = publication.bundle();
    if (!device || !bundle.isValid() || bundle.isNull())
        return nullptr;
    ZRError error;
    const ZRiOSRecord::List rows = device->selectRecordsForSQL(
        QStringLiteral("SELECT * FROM Publication WHERE Publication.ROWID = ?"), {bundle}, &error);
    if (!error.isNull()) {
        ZRLogSystem(QStringLiteral("WARNING! Error occurred when finding bundle for publication"));
        return nullptr;
    }
    if (rows.size() >= 2) {
        ZRLogSystem(QStringLiteral("WARNING! Invalid number of bundles for publication"));
        return nullptr;
    }
    return rows.value(0);
}

ZRiOSRecord::List ZRDevice::orderedAuthorsForiOSPublication(const ZRiOSRecord& publication)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device || !publication.rowUID())
        return {};
    ZRError error;
    ZRiOSRecord::List rows = device->selectRecordsForSQL(
        QStringLiteral("SELECT * FROM OrderedAuthor WHERE (OrderedAuthor.publication = ?) ORDER BY "
                       "OrderedAuthor.priority ASC;"),
        {*publication.rowUID()}, &error);
    if (!error.isNull())
        ZRLogSystem(QStringLiteral("WARNING! An error occurred during fetching of ordered authors for publication"));
    return rows;
}

// The inner join drops links whose author row is gone, so this list can be shorter than the one
// from orderedAuthorsForiOSPublication(). Match the two by author row and never by position.
ZRiOSRecord::List ZRDevice::authorsForiOSPublication(const ZRiOSRecord& publication)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device || !publication.rowUID())
        return {};
    ZRError error;
    ZRiOSRecord::List rows = device->selectRecordsForSQL(
        QStringLiteral("SELECT Author.* FROM Author INNER JOIN OrderedAuthor ON OrderedAuthor.author = Author.ROWID "
                       "WHERE (OrderedAuthor.publication = ?) ORDER BY OrderedAuthor.priority ASC;"),
        {*publication.rowUID()}, &error);
    if (!error.isNull())
        ZRLogSystem(QStringLiteral("WARNING! An error occurred during fetching of authors for publication"));
    return rows;
}

// Works only on the links already set on the record and runs no query, so details, authors and
// container must be attached beforehand. Nothing is stored here; the result serves for the
// duplicate search and then for the merge or the insertion.
std::shared_ptr<ZRPublication> ZRDevice::newTemporaryPublicationFromiOSPublication(const ZRiOSRecord& publication)
{
    const std::shared_ptr<ZRiOSRecord> details = publication.details();
    bool hasSubtype = false;
    const qint64 given = details ? details->valueOfProperty(QStringLiteral("subtype")).toLongLong(&hasSubtype) : 0;
    // A subtype of 0 is valid and kept. Without a detail row, or with a value that is negative or
    // no number, 999 is used; the publication type is then derived from the subtype, not from the
    // device's type column.
    const qint64 subtype = hasSubtype && given >= 0 ? given : 999;
    auto made = ZRPublicationsController::newTemporaryPublicationOfType(
        ZRPublication::publicationTypeForPublicationSubtype(subtype), subtype);
    made->setTitle(text(publication, QStringLiteral("title")));
    if (details) {
        for (const QString& column : carriedDetailColumns()) {
            const QString value = text(*details, column);
            if (!value.isEmpty())
                made->setValue(value, column);
        }
        const QString year = text(*details, QStringLiteral("year"));
        if (!year.isEmpty())
            made->setYear(year);
    }

    // People by role, in the device's order; a link whose author row is gone
    // is left out.
    QHash<qint64, std::shared_ptr<ZRiOSRecord>> authorsByRow;
    for (const std::shared_ptr<ZRiOSRecord>& author : publication.authors())
        if (author->rowUID())
            authorsByRow.insert(*author->rowUID(), author);
    QVariantList authors;
    QVariantList editors;
    // The role belongs to the link, not to the person, so one author row can serve as author and
    // as editor. Link type 1 makes an editor; any other value, a missing one included, makes an
    // author.
    for (const std::shared_ptr<ZRiOSRecord>& link : publication.orderedAuthors()) {
        const std::shared_ptr<ZRiOSRecord> author
            = authorsByRow.value(link->valueOfProperty(QStringLiteral("author")).toLongLong());
        if (!author)
            continue;
        const QString last = text(*author, QStringLiteral("lastname"));
        const QString first = text(*author, QStringLiteral("firstname"));
        // A last name "Doe" and a first name "Jane" are parsed as "Doe, Jane"; without a first
        // name, "Doe" is passed alone, with no trailing comma.
        const QVariantMap name = zr::parsedName(first.isEmpty() ? last : last + QStringLiteral(", ") + first);
        if (name.isEmpty())
            continue;
        (link->valueOfProperty(QStringLiteral("type")).toLongLong() == 1 ? editors : authors).append(name);
    }
    if (!authors.isEmpty())
        made->setTempAuthorArray(authors);
    if (!editors.isEmpty())
        made->setTempEditorArray(editors);

    // The container is described as a periodical whatever its own type on the device. Its ISSN is
    // added only when there is one, so the dictionary never carries an empty identifier.
    if (const std::shared_ptr<ZRiOSRecord> bundle = publication.bundlePublication()) {
        QVariantMap container{{QStringLiteral("title"), text(*bundle, QStringLiteral("title"))},
            {QStringLiteral("type"), ZRPublicationTypePeriodical}};
        if (const std::shared_ptr<ZRiOSRecord> bundleDetails = publication.bundleDetails()) {
            const QString issn = text(*bundleDetails, QStringLiteral("issn"));
            if (!issn.isEmpty())
                container.insert(ZRExternalIDSourceISSN, issn);
        }
        made->setTempBundleDict(container);
    }
    return made;
}

// The record is wrapped as a pointer to ZRManagedObject, and observers have to unwrap it as that
// type.
void ZRDevice::postProgress(const std::shared_ptr<ZRiOSRecord>& candidate, double progress)
{
    ZRNotificationCenter::defaultCenter().post(ZRLegacyLibraryImportProgressUpdatedNotification,
        ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(candidate)),
        {{ZRLegacyLibraryImportProgressKey, progress}});
}

std::optional<ZRDevice::PublicationList> ZRDevice::importPublications()
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    const auto controller = m_library ? std::dynamic_pointer_cast<ZRPublicationsController>(
                                            m_library->controllerOfClass(ZRPublicationsController::controllerClassName))
                                      : nullptr;
    // An empty list, not null: having no device or no publications controller does not count as a
    // failed write.
    if (!device || !controller)
        return PublicationList();
    const QString library = libraryID();
    // Leaves out publications for which the device holds an event sent by this library, and those
    // whose type is 100 or more. The oldest come first, so of two similar device publications the
    // earlier is handled before the later is compared with the library.
    const QString sql = QStringLiteral(
        "SELECT Publication.* FROM Publication     WHERE     (type < ?) AND     uuid NOT IN (SELECT deviceid FROM "
        "SyncEvent WHERE senderid = ?)     ORDER BY created_at ASC;");
    const ZRiOSRecord::List candidates = device->selectRecordsForSQL(sql, {100, library});
    ZRLogInfo(sql);
    ZRLogInfo(QStringLiteral("Will process %1 new publications from the iOS device's library:").arg(candidates.size()));
    // The date is set even when there are no candidates. When called from import(), this happens
    // inside its transaction.
    if (auto metadata = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(m_library))
        metadata->setMetadataDateValue(ZRClock::shared()->now(), ZRLastImportDateKey);

    const QHash<QString, QString> known = localSyncEventMap();
    // A copy taken before the loop. What noteImportedPublication() adds while the loop runs is
    // meant for the later phases and does not show up here.
    const QHash<QString, QString> imported = importedPublications();
    const PublicationLinks links = readPublicationLinks();
    PublicationList answer;
    answer.reserve(candidates.size());
    qsizetype handled = 0;
    for (const std::shared_ptr<ZRiOSRecord>& candidate : candidates) {
        // Exchanged before: by the library's sync events with this device, or
        // imported before (the device uuid recorded as external identifier).
        const QString libraryUUID = known.value(candidate->uuid());
        // An event alone is not enough: the library publication must still exist. If it is gone,
        // the external identifiers below decide whether the candidate is imported again.
        if (!libraryUUID.isEmpty() && controller->objectWithUUID(libraryUUID)) {
            ZRLogInfo(QStringLiteral("Existing publication found for UUID %1:%2 Will ensure UUIDs match in iOS end, "
                                     "then skip to next publication.")
                          .arg(candidate->uuid(), libraryUUID));
            continue;
        }
        if (imported.contains(candidate->uuid()))
            continue;

        // The detail, author and container rows come from the tables read
        // once above: the device file has no index on their publication
        // columns.
        const qint64 row = candidate->rowUID().value_or(-1);
        // A candidate without a row id looks under -1. Missing details do not stop the import; the
        // publication then keeps its title, people and container.
        const std::shared_ptr<ZRiOSRecord> details = singleDetailRow(links.details.value(row), row);
        candidate->setDetails(details);
        if (!details)
            ZRLogSystem(QStringLiteral("WARNING! Did not find publication details for publication:\n%1")
                            .arg(candidate->description()));
        // No container set and a container row that is gone both lead to a null bundle, and the
        // publication is imported without one.
        const QVariant containerRow = candidate->bundle();
        const std::shared_ptr<ZRiOSRecord> bundle
            = containerRow.isNull() ? nullptr : links.containers.value(containerRow.toLongLong());
        candidate->setBundlePublication(bundle);
        if (bundle) {
            const qint64 bundleRow = bundle->rowUID().value_or(-1);
            // A container needs exactly one detail row. Otherwise the candidate is passed over and
            // does not count in the progress.
            const std::shared_ptr<ZRiOSRecord> bundleDetails = singleDetailRow(links.details.value(bundleRow), bundleRow);
            if (!bundleDetails)
                continue;
            candidate->setBundleDetails(bundleDetails);
        }
        const ZRiOSRecord::List ordered = links.orderedAuthors.value(row);
        if (!ordered.isEmpty()) {
            candidate->setOrderedAuthors(ordered);
            // Built from the links, so it follows their order; links without an author row add
            // nothing.
            ZRiOSRecord::List authors;
            for (const std::shared_ptr<ZRiOSRecord>& link : ordered)
                if (const auto author = links.authors.value(link->valueOfProperty(QStringLiteral("author")).toLongLong()))
                    authors.append(author);
            if (!authors.isEmpty())
                candidate->setAuthors(authors);
        }

        const std::shared_ptr<ZRPublication> temporary = newTemporaryPublicationFromiOSPublication(*candidate);
        const ZRPublicationsController::PublicationList duplicates = controller->duplicatesForPublication(temporary);
        std::shared_ptr<ZRPublication> stored;
        if (!duplicates.isEmpty()) {
            stored = duplicates.first();
            QStringList changed;
            // The library's publication is the one that stays: the fill-empty policy is passed so
            // that the device adds values instead of replacing them. `changed` receives the names
            // of the properties touched.
            controller->applyMergedValuesToPublication(stored, temporary, ZRMergePolicyFillEmpty, &changed);
            // Null makes import() give up its whole transaction, so publications stored earlier in
            // the loop do not stay either.
            if (!stored->save()) {
                ZRLogSystem(QStringLiteral("Failed to save duplicate publication %1").arg(stored->uuid()));
                return std::nullopt;
            }
            if (!changed.isEmpty())
                zr::postNotificationForUpdatingManagedObject(
                    ZRNotificationCenter::defaultCenter(), stored, changed, ZRExternalIDSourceiOS);
            // A publication imported from the device before keeps the
            // identifier it was recorded under.
            if (stored->externalIDForSource(ZRExternalIDSourceTomely1iOS).isEmpty()) {
                stored->setExternalID(candidate->uuid(), ZRExternalIDSourceTomely1iOS);
                // Noted only when the identifier was recorded just now, so the held map agrees
                // with what the library would answer.
                noteImportedPublication(candidate->uuid(), stored->uuid());
            }
        } else {
            stored = controller->addPublicationToLibrary(temporary);
            if (!stored)
                return std::nullopt;
            // A new publication has no identifier of the source to replace:
            // it is written without looking for one.
            stored->setExternalID(candidate->uuid(), ZRExternalIDSourceTomely1iOS, true);
            noteImportedPublication(candidate->uuid(), stored->uuid());
        }
        answer.append(stored);
        // Candidates skipped above are not counted, yet the divisor is the number of all
        // candidates. With four candidates of which one was known before, the last notice carries
        // 3 / 4 * 0.33, about 0.25.
        ++handled;
        postProgress(candidate, double(handled) / double(candidates.size()) * publicationProgressShare);
    }
    // Holds one entry for each candidate handled, so a library publication that took in two device
    // publications appears twice.
    return answer;
}
