/*
 * Keeps three full-text indexes, of publications, files and authors, in step with the library and
 * answers queries on them. Model notifications go to the scheduling queue, where they become queue
 * events and then operations that run one at a time. A query takes the way back: matches give
 * uuids, which are resolved to library objects. make registers a controller for notifications and
 * start sets it up in the background; before that the index accessors return null. Queued blocks
 * hold the controller weakly, and locks guard the index and store pointers.
 */
#include "ZRFoundation/fulltext/ZRSpotlightController.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"
#include "ZRFoundation/fulltext/ZRSpotlightOperation.h"
#include "ZRFoundation/fulltext/ZRStopWords.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/pdf/ZRPDFDocument.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>

// Seconds between opening the indexes and restoring stored operations; zero or less skips the
// pause. Limits passed to waitUntilStarted have to allow for it.
double ZRSpotlightSetUpPauseInterval = 5.0;

namespace {

const QString spotlightWebArchiveMimeType = QStringLiteral("application/x-webarchive");
// Limits for one call of findMatches, in matches and in time; performQuery calls it again while
// there is more to find.
constexpr qsizetype spotlightQueryBatchSize = 500;
constexpr auto spotlightQueryPassBudget = std::chrono::seconds(1);

// The null name for other types makes objectOfModelType answer null.
QString spotlightControllerClassForModelType(qint64 modelType)
{
    switch (modelType) {
    case ZRModelTypePublication:
        return ZRPublicationsController::controllerClassName;
    case ZRModelTypeAuthor:
        return ZRAuthorsController::controllerClassName;
    case ZRModelTypePDF:
        return ZRPDFsController::controllerClassName;
    default:
        return {};
    }
}

// The same three types that indexForModelType knows; a further one has to be added there and to
// the class names above as well.
bool isSpotlightModelType(qint64 modelType)
{
    return modelType == ZRModelTypePublication || modelType == ZRModelTypeAuthor || modelType == ZRModelTypePDF;
}

// Looks at the stored type, not at whether it converts: the string "2" is refused, although
// toLongLong would make 2 of it.
bool isSpotlightNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- Observer

void ZRSpotlightOperationObserver::spotlightOperationDidStart(const std::shared_ptr<ZRSpotlightOperation>&) { }
void ZRSpotlightOperationObserver::spotlightOperationDidFinish(const std::shared_ptr<ZRSpotlightOperation>&) { }
void ZRSpotlightOperationObserver::spotlightOperationDidFail(const std::shared_ptr<ZRSpotlightOperation>&) { }

// The paths are taken at the time of the call, and a controller made from them works with this
// copy from then on.
ZRSpotlightLocations ZRSpotlightLocations::forCurrentLibrary()
{
    return {.spotlightDirectory = ZRLibraryLocations::spotlightDirectory(),
        .ocrDirectory = ZRLibraryLocations::ocrDirectory(),
        .metadataDirectory = ZRSpotlightMetadata::metadataDirectoryPath(),
        .libraryPath = ZRLibraryLocations::sharedLibraryDBDirectory()};
}

// --- Set-up

std::shared_ptr<ZRSpotlightController> ZRSpotlightController::sharedInstance()
{
    // In a test container the result is null and stays null, since the once flag is used up;
    // callers there have to expect it.
    static std::once_flag once;
    static std::shared_ptr<ZRSpotlightController> controller;
    std::call_once(once, [] {
        const auto bundle = ZRBundle::appBundle();
        if (bundle && bundle->isTestContainer())
            return;
        controller = make(ZRSpotlightLocations::forCurrentLibrary());
        controller->registerAsFullTextService();
        controller->start();
    });
    return controller;
}

// Registration needs shared_from_this, which does not work inside a constructor, so it follows
// here. A controller from make already handles notifications but has no indexes until start is
// called.
std::shared_ptr<ZRSpotlightController> ZRSpotlightController::make(const ZRSpotlightLocations& locations)
{
    auto controller = ZROperationQueueController::create<ZRSpotlightController>(locations);
    controller->registerForNotifications();
    return controller;
}

// m_metadata is built from m_locations, so m_locations has to be declared before it in the class.
ZRSpotlightController::ZRSpotlightController(ZRSpotlightLocations locations)
    : m_locations(std::move(locations))
    , m_metadata(m_locations.metadataDirectory, m_locations.libraryPath)
{
    // A file still marked as being read when a previous process ended is
    // taken to have ended it.
    static std::once_flag crashCheck;
    // Once per process: a second controller made later would otherwise take the file being read at
    // that moment for one that ended a previous process.
    std::call_once(crashCheck, [] { ZRSearchKitBlacklister::markMostRecentlyIndexedFileAsCrashing(); });
    setRequiresNetworkConnection(false);
    // Operations of this controller do not overlap, so two of them cannot change an index at the
    // same time.
    setMaximumConcurrentOperations(1);
}

// The centres know this object by its address, so it has to be taken out before the memory can be
// used for something else.
ZRSpotlightController::~ZRSpotlightController()
{
    ZRDistributedNotificationCenter::defaultCenter().removeObserver(this);
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

// Weak, so that queued blocks do not keep the controller alive. It needs a shared owner, so the
// constructor and destructor cannot use it.
std::weak_ptr<ZRSpotlightController> ZRSpotlightController::weakSelf()
{
    return std::dynamic_pointer_cast<ZRSpotlightController>(shared_from_this());
}

void ZRSpotlightController::start()
{
    // exchange lets a single caller through, even when two threads call at the same moment.
    if (m_started.exchange(true))
        return;
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([self] {
        // The locked pointer keeps the controller alive until set-up has ended, the pause
        // included.
        if (const auto controller = self.lock())
            controller->runSetUp();
    });
}

// Blocks its thread while the indexes open and through the pause. The indexes come before the
// stored operations, which need them as soon as they run.
void ZRSpotlightController::runSetUp()
{
    createIndices();
    createMetadataDirectory();
    openIndexesAndWaitUntilDone();
    if (ZRSpotlightSetUpPauseInterval > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(ZRSpotlightSetUpPauseInterval));
    // Suspended during the restore, so that no restored operation starts before the whole list is
    // back in the queue.
    suspendAllOperations();
    restoreScheduledOperations();
    resumeAllOperations();
    // Set last, because waitUntilStarted takes this flag as the end of set-up.
    m_setUpDone = true;
}

// Polls every 10 ms. With the default pause of 5 s, a limit of 3 s given right after start runs
// out and returns false, as does a wait on a controller that was not started.
bool ZRSpotlightController::waitUntilStarted(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_setUpDone.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool ZRSpotlightController::hasWaitingQueueEvents() const
{
    const std::shared_ptr<ZRQueueController> events = queueController();
    if (!events)
        return false;
    for (const auto& event : events->queueEventsOfSubtype(eventSubtype)) {
        // Events that have failed at least once are passed over, so that waitUntilIndexed does not
        // sit out its limit because of them.
        if (event->failure_count() == 0)
            return true;
    }
    return false;
}

// False when the limit passes first. The limit is tested between checks, so a long block on the
// scheduling queue can overrun it.
bool ZRSpotlightController::waitUntilIndexed(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int idleChecks = 0;
    // Two idle checks in a row: work the scheduling queue hands to itself
    // shows in the second.
    while (idleChecks < 2) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The empty block returns when the blocks queued before it are done, so the operations
        // they scheduled are counted below.
        schedulingQueue().sync([] { });
        const bool idle = operationCount() == 0 && !hasRunningOperations() && scheduledOperationCount() == 0
            && !hasWaitingQueueEvents();
        if (idle) {
            ++idleChecks;
            continue;
        }
        // Work found after one idle check starts the count again: the checks idle, busy, idle,
        // idle succeed at the fourth.
        idleChecks = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits for the scheduling, not for the operations that come out of it. Called from the scheduling
// queue itself, it would make that queue wait for its own block.
void ZRSpotlightController::waitForScheduledWork() const
{
    schedulingQueue().sync([] { });
}

void ZRSpotlightController::setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    {
        const std::lock_guard lock(m_storeLock);
        m_libraryStore = store;
    }
    // The lock is given up before the base class is told, so a call from there back into
    // libraryStore does not block.
    setPersistentLibraryStoreCoordinator(store);
}

// The returned copy keeps the store alive for the caller, even if setLibraryStore replaces it
// meanwhile.
std::shared_ptr<ZRPersistentStoreCoordinator> ZRSpotlightController::libraryStore() const
{
    const std::lock_guard lock(m_storeLock);
    return m_libraryStore;
}

// The current library's folder; a controller made with other locations works in the one from
// m_locations instead.
QString ZRSpotlightController::spotlightDirectoryPath()
{
    return ZRLibraryLocations::spotlightDirectory();
}

QString ZRSpotlightController::metadataDirectoryPath()
{
    return ZRSpotlightMetadata::metadataDirectoryPath();
}

QStringList ZRSpotlightController::stopWords() const
{
    // A set has no fixed order, so the words are sorted to give the same list at each call.
    // Without a word list the result is empty.
    const std::optional<QSet<QString>> words = ZRStopWords::defaultStopWords();
    QStringList list = words ? QStringList(words->cbegin(), words->cend()) : QStringList();
    list.sort();
    return list;
}

// The quick tests come first and the opening of the file last. Objects that are not files need
// nothing but a uuid.
bool ZRSpotlightController::canIndexManagedObject(const ZRManagedObject& object)
{
    if (object.uuid().isEmpty())
        return false;
    const auto* file = dynamic_cast<const ZRPDF*>(&object);
    if (object.modelType() != ZRModelTypePDF || !file)
        return true;
    const QString path = file->full_path();
    if (path.isEmpty())
        return false;
    if (file->mime_type() == spotlightWebArchiveMimeType)
        return false;
    // Other kinds of file pass without being opened; what follows concerns PDFs.
    if (!file->is_pdf())
        return true;
    const QUrl url = QUrl::fromLocalFile(path);
    if (!url.isValid() || !url.isLocalFile())
        return false;
    // With validation switched off, a locked or unreadable PDF is let through, and the operation
    // has to cope with it.
    if (ZRUserDefaults::standardUserDefaults()->boolForKey(ZRSpotlightDisablePDFValidationKey))
        return true;
    // Refuses a file that does not open as a PDF as well as one that opens but is locked.
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    return document && !document->isLocked();
}

// --- The indexes

std::shared_ptr<ZRSearchIndex> ZRSpotlightController::publicationIndex() const
{
    // A copy taken under the lock stays usable for the caller even if createIndices puts another
    // index in its place.
    const std::lock_guard lock(m_indexLock);
    return m_publicationIndex;
}

std::shared_ptr<ZRSearchIndex> ZRSpotlightController::pdfIndex() const
{
    const std::lock_guard lock(m_indexLock);
    return m_pdfIndex;
}

std::shared_ptr<ZRSearchIndex> ZRSpotlightController::authorIndex() const
{
    const std::lock_guard lock(m_indexLock);
    return m_authorIndex;
}

// These are the names on disk: after a change of name the existing index would no longer be found.
// "All" holds publications, not the three kinds together.
QString ZRSpotlightController::spotlightIndexFileName(qint64 indexType)
{
    switch (indexType) {
    case ZRSpotlightIndexTypePublication:
        return QStringLiteral("All.spotlightIndex");
    case ZRSpotlightIndexTypePDF:
        return QStringLiteral("PDF.spotlightIndex");
    case ZRSpotlightIndexTypeAuthor:
        return QStringLiteral("Author.spotlightIndex");
    default:
        return {};
    }
}

QString ZRSpotlightController::spotlightIndexPathForType(qint64 indexType) const
{
    const QString name = spotlightIndexFileName(indexType);
    // Without the folder test, an empty setting would give a path relative to the working
    // directory.
    if (name.isEmpty() || m_locations.spotlightDirectory.isEmpty())
        return {};
    return QDir(m_locations.spotlightDirectory).filePath(name);
}

std::shared_ptr<ZRSearchIndex> ZRSpotlightController::indexForType(qint64 indexType) const
{
    switch (indexType) {
    case ZRSpotlightIndexTypeAuthor:
        return authorIndex();
    case ZRSpotlightIndexTypePDF:
        return pdfIndex();
    // Unknown types fall back to the publication index here, where indexForModelType gives null.
    default:
        return publicationIndex();
    }
}

std::shared_ptr<ZRSearchIndex> ZRSpotlightController::indexForModelType(qint64 modelType) const
{
    switch (modelType) {
    case ZRModelTypePublication:
        return publicationIndex();
    case ZRModelTypeAuthor:
        return authorIndex();
    case ZRModelTypePDF:
        return pdfIndex();
    default:
        return nullptr;
    }
}

void ZRSpotlightController::createIndices()
{
    // Built aside and stored together at the end, so a missing folder setting leaves the present
    // indexes as they are. The type values serve as places in this array and have to stay within 0
    // to 2.
    std::shared_ptr<ZRSearchIndex> made[3];
    for (qint64 type : {ZRSpotlightIndexTypePublication, ZRSpotlightIndexTypePDF, ZRSpotlightIndexTypeAuthor}) {
        const QString path = spotlightIndexPathForType(type);
        if (path.isEmpty()) {
            ZRLogError(QStringLiteral("No folder for the full-text indexes"));
            return;
        }
        made[type] = ZRSearchIndex::searchKitIndexWithURL(QUrl::fromLocalFile(path), ZRSpotlightIndexName);
    }
    // A new index file needs its folder.
    const QFileInfo folder(m_locations.spotlightDirectory);
    // runSetUp opens the indexes after this method has returned, so the folder is there in time.
    if (!folder.isDir())
        ZRLibraryManager::createSubdirectory(folder.fileName(), folder.absolutePath());
    const std::lock_guard lock(m_indexLock);
    m_publicationIndex = made[ZRSpotlightIndexTypePublication];
    m_pdfIndex = made[ZRSpotlightIndexTypePDF];
    m_authorIndex = made[ZRSpotlightIndexTypeAuthor];
}

void ZRSpotlightController::openIndexesAndWaitUntilDone()
{
    // The array keeps the same objects for both loops, even if the members change in between.
    // Asking all three before waiting for the first lets them open side by side.
    const std::shared_ptr<ZRSearchIndex> indexes[] = {publicationIndex(), pdfIndex(), authorIndex()};
    for (const auto& index : indexes)
        if (index)
            index->openIndex();
    for (const auto& index : indexes)
        if (index)
            index->waitUntilDone();
}

void ZRSpotlightController::closeIndexesAndWaitUntilDone()
{
    ZRLogInfo(QStringLiteral("Closing Spotlight Indexes"));
    // Flushed first, so that pending changes are written before the indexes close.
    flushIndexesNow();
    const std::shared_ptr<ZRSearchIndex> indexes[] = {publicationIndex(), pdfIndex(), authorIndex()};
    for (const auto& index : indexes)
        if (index)
            index->closeIndex();
    for (const auto& index : indexes)
        if (index)
            index->waitUntilDone();
}

void ZRSpotlightController::flushIndexesSoon()
{
    // An index is null until createIndices has run, hence the test.
    for (const auto& index : {publicationIndex(), pdfIndex(), authorIndex()})
        if (index)
            index->flushIndexSoon();
}

void ZRSpotlightController::flushIndexesNow()
{
    for (const auto& index : {publicationIndex(), pdfIndex(), authorIndex()})
        if (index)
            index->flushIndexNow();
}

// Blocks until the search is over. A null query is refused with a warning, while an empty one is
// passed on to the index. The result follows the order of the matches and holds an object once,
// however many entries lead to it.
QList<std::shared_ptr<ZRManagedObject>> ZRSpotlightController::performQuery(const QString& query, qint64 indexType)
{
    if (query.isNull()) {
        ZRLogWarning(QStringLiteral("No spotlight query provided!"));
        return {};
    }
    QList<std::shared_ptr<ZRManagedObject>> found;
    const std::shared_ptr<ZRSearchIndex> index = indexForType(indexType);
    if (!index)
        return found;
    // The index server changes the file index from its own process.
    if (indexType == ZRSpotlightIndexTypePDF) {
        // Closing and opening again makes the search start from the index file as it is now. Each
        // step is waited for before the next is asked for.
        index->closeIndex();
        index->waitUntilDone();
        index->openIndex();
        index->waitUntilDone();
    }
    // The block fills found by reference, so it has to run before performWhileLocked returns.
    index->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError& error) {
        if (!reference) {
            ZRLogError(QStringLiteral("ERROR: Couldn't search index of type %1 because it is NULL").arg(indexType));
            if (error)
                presentRecoveryOptionsFromError(error);
            found.clear();
            return;
        }
        // Every change is committed when it is made, so the search sees it
        // without a flush.
        const std::unique_ptr<zr::searchindex::Search> search = reference->search(zr::searchKitQueryString(query));
        // A query for which no search can be made gives an empty list and no error report.
        if (!search)
            return;
        QSet<QString> seen;
        bool more = true;
        // 1200 matches come as 500, 500 and 200 if no pass runs out of time first.
        while (more) {
            QList<qint64> ids;
            more = search->findMatches(spotlightQueryBatchSize, spotlightQueryPassBudget, &ids);
            for (const qint64 id : ids) {
                const QString uuid = reference->documentProperties(id).value(QStringLiteral("uuid")).toString();
                // Several entries may carry the same uuid; the first that resolves counts, and the
                // others are skipped without a lookup.
                if (uuid.isEmpty() || seen.contains(uuid))
                    continue;
                // An entry whose object is no longer in the library is left out. Its uuid is not
                // noted as seen, so a later entry with it is looked up again.
                if (std::shared_ptr<ZRManagedObject> object = objectWithUUID(uuid, indexType)) {
                    seen.insert(uuid);
                    found.append(std::move(object));
                }
            }
            // A pass without matches ends the search even if more is still true, so the loop
            // cannot go round without progress.
            if (ids.isEmpty())
                break;
        }
        search->cancel();
    });
    // The file index is left closed after a search, while the other two stay open for the next
    // one.
    if (indexType == ZRSpotlightIndexTypePDF) {
        index->closeIndex();
        index->waitUntilDone();
    }
    return found;
}

std::shared_ptr<ZRManagedObject> ZRSpotlightController::objectOfModelType(qint64 modelType, const QString& uuid) const
{
    const QString className = spotlightControllerClassForModelType(modelType);
    if (uuid.isEmpty() || className.isEmpty())
        return nullptr;
    // Once a store is set, it is the sole source: if it has no controller of the class, the answer
    // is null and not an object from the shared lookup below.
    if (const auto store = libraryStore()) {
        const auto controller = store->controllerOfClass(className);
        return controller ? controller->objectWithUUID(uuid) : nullptr;
    }
    return ZRManagedObjectsController::objectWithUUID(uuid, className);
}

// An unknown index type gives null, so a query that fell back to the publication index for such a
// type finds nothing.
std::shared_ptr<ZRManagedObject> ZRSpotlightController::objectWithUUID(const QString& uuid, qint64 indexType) const
{
    if (uuid.isEmpty())
        return nullptr;
    switch (indexType) {
    case ZRSpotlightIndexTypePublication:
        return objectOfModelType(ZRModelTypePublication, uuid);
    case ZRSpotlightIndexTypePDF:
        return objectOfModelType(ZRModelTypePDF, uuid);
    case ZRSpotlightIndexTypeAuthor:
        return objectOfModelType(ZRModelTypeAuthor, uuid);
    default:
        return nullptr;
    }
}

// Returns -1 when there is no index, no address or no entry. Files are looked up by path and other
// objects by their URI, so for a file the path it has now decides.
qint64 ZRSpotlightController::spotlightDocumentIDForManagedObject(
    const ZRManagedObject& object, const ZRSearchIndexRef& index)
{
    if (!index)
        return -1;
    QUrl url;
    if (object.modelType() == ZRModelTypePDF) {
        const auto* file = dynamic_cast<const ZRPDF*>(&object);
        const QString path = file ? file->full_path() : QString();
        if (!path.isEmpty())
            url = QUrl::fromLocalFile(path);
    } else {
        url = object.managedObjectURI();
    }
    if (url.isEmpty())
        return -1;
    const qint64 id = index->documentID(url);
    // An id of 0 counts as not found: 0 becomes -1, while 7 stays 7.
    return id == 0 ? -1 : id;
}

// --- Scheduling

void ZRSpotlightController::scheduleSpotlightOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
    quint32 operationType, const std::weak_ptr<ZRSpotlightOperationObserver>& observer)
{
    scheduleSpotlightOperationForManagedObject(object, operationType, persistsOperations(), observer);
}

void ZRSpotlightController::scheduleSpotlightOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
    quint32 operationType, bool persistsBetweenLaunches, const std::weak_ptr<ZRSpotlightOperationObserver>& observer)
{
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    // The caller gets control back before the event exists. The block keeps the object alive but
    // not the controller; if that is gone by then, the request is dropped.
    schedulingQueue().async([self, object, operationType, persistsBetweenLaunches, observer] {
        if (const auto controller = self.lock())
            controller->scheduledSpotlightOperationForManagedObject(
                object, operationType, persistsBetweenLaunches, observer);
    });
}

// Reached through the scheduling queue, which keeps the possible opening of a PDF off the caller's
// thread. Null means that nothing was scheduled.
std::shared_ptr<ZRSpotlightOperation> ZRSpotlightController::scheduledSpotlightOperationForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, quint32 operationType, bool persistsBetweenLaunches,
    const std::weak_ptr<ZRSpotlightOperationObserver>& observer)
{
    if (!object)
        return nullptr;
    // Removal is not tested this way, since a file that can no longer be read must still be able
    // to leave the index.
    if (operationType == ZRSpotlightOperationTypeIndex && !canIndexManagedObject(*object))
        return nullptr;
    QVariantMap details{{ZRTomelyOperationTypeKey, qint64(operationType)}};
    // Files are listed in their index by path. The path goes into the event now, because the
    // object may be gone from the library when the operation runs.
    if (operationType == ZRSpotlightOperationTypeRemove && object->modelType() == ZRModelTypePDF) {
        const auto* file = dynamic_cast<const ZRPDF*>(object.get());
        const QString path = file ? file->full_path() : QString();
        if (path.isEmpty())
            return nullptr;
        details.insert(ZRSpotlightObjectUUIDsKey, QVariantList{path});
    }
    const std::shared_ptr<ZRQueueController> events = queueController();
    if (!events)
        return nullptr;
    // Except for the removal of a file, the details hold no identifiers, and
    // scheduleOperationForQueueEvent falls back on the event's device_id.
    const std::shared_ptr<ZRQueueEvent> event
        = events->newQueueEventOfType(object->modelType(), eventSubtype, object->uuid(), details);
    return scheduleOperationForQueueEvent(event, observer, persistsBetweenLaunches);
}

void ZRSpotlightController::scheduleBatchSpotlightOperationForManagedObjects(
    const QList<std::shared_ptr<ZRManagedObject>>& objects, quint32 operationType,
    const std::weak_ptr<ZRSpotlightOperationObserver>& observer)
{
    // This runs on the caller's thread, unlike the single form, so indexing many PDFs may open
    // them here one after another.
    QList<std::shared_ptr<ZRManagedObject>> batch;
    for (const auto& object : objects) {
        if (!object)
            continue;
        if (operationType == ZRSpotlightOperationTypeIndex && !canIndexManagedObject(*object))
            continue;
        batch.append(object);
    }
    if (batch.isEmpty())
        return;
    // The first object gives the model type and uuid for the whole event, so a batch has to hold
    // objects of one type. Three publications make one event with three uuids.
    const std::shared_ptr<ZRManagedObject>& first = batch.first();
    QVariantList identifiers;
    if (operationType == ZRSpotlightOperationTypeRemove && first->modelType() == ZRModelTypePDF) {
        for (const auto& object : batch) {
            const auto* file = dynamic_cast<const ZRPDF*>(object.get());
            if (const QString path = file ? file->full_path() : QString(); !path.isEmpty())
                identifiers.append(path);
        }
    } else {
        for (const auto& object : batch)
            identifiers.append(object->uuid());
    }
    const QVariantMap details{
        {ZRTomelyOperationTypeKey, qint64(operationType)}, {ZRSpotlightObjectUUIDsKey, identifiers}};
    const std::shared_ptr<ZRQueueController> events = queueController();
    if (!events)
        return;
    // A batch is persisted whatever persistsOperations says.
    scheduleOperationForQueueEvent(
        events->newQueueEventOfType(first->modelType(), eventSubtype, first->uuid(), details), observer, true);
}

std::shared_ptr<ZROperation> ZRSpotlightController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    return scheduleOperationForQueueEvent(event, observer, persistsOperations());
}

std::shared_ptr<ZRSpotlightOperation> ZRSpotlightController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer, bool persists)
{
    if (!event)
        return nullptr;
    const QVariantMap details = event->details().value_or(QVariantMap());
    bool wellFormed = true;
    // Stored details are checked before use. A list of "A" and "B" gives two identifiers; a list
    // of "A" and 7 is refused as a whole, and the event is deleted. A missing or empty list is
    // well formed.
    QStringList identifiers;
    if (const QVariant stored = details.value(ZRSpotlightObjectUUIDsKey); stored.isValid()) {
        if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
            wellFormed = false;
        for (const QVariant& identifier : stored.toList()) {
            if (identifier.typeId() != QMetaType::QString || identifier.toString().isEmpty())
                wellFormed = false;
            else
                identifiers.append(identifier.toString());
        }
    }
    // A missing operation type passes; one that is there but is not a number does not.
    if (const QVariant type = details.value(ZRTomelyOperationTypeKey); type.isValid() && !isSpotlightNumber(type))
        wellFormed = false;
    if (!wellFormed) {
        // Such an event could never make an operation: left, it would be
        // restored at every start.
        ZRLogError(QStringLiteral("%1:Deleting queue event %2, whose details are not those of an index operation")
                       .arg(className(), event->uuid()));
        if (const auto events = queueController())
            events->deleteObject(event);
        return nullptr;
    }
    // Events without a list, such as those for a single object, name their object here.
    if (identifiers.isEmpty() && !event->device_id().isEmpty())
        identifiers.append(event->device_id());
    if (identifiers.isEmpty())
        return nullptr;
    // The operation takes over the event's uuid, which ties the two together, and gets the
    // controller and observer as weak pointers.
    auto operation = std::make_shared<ZRSpotlightOperation>(
        event->uuid(), weakSelf(), observer, identifiers, event->type(), quint32(event->operationType()));
    scheduleOperation(operation, false, persists);
    return operation;
}

// --- Model changes

void ZRSpotlightController::registerForNotifications()
{
    // A second registration would deliver each change twice and so schedule it twice. The flag is
    // not cleared by cleanup.
    if (m_registered)
        return;
    m_registered = true;
    const auto self = std::dynamic_pointer_cast<ZRSpotlightController>(shared_from_this());
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::addBasicObserver(center, self, ZRModelTypeAuthor);
    zr::addObserver(center, self, ZRModelTypeAuthor, QStringLiteral("import"));
    zr::addObserver(center, self, ZRModelTypePublication);
    // For files, import, update and the announcement of a deletion are asked for by name, so
    // merely adding one does not bring it here.
    zr::addObserver(center, self, ZRModelTypePDF, QStringLiteral("import"));
    zr::addAnnouncementObserver(center, self, ZRModelTypePDF, QStringLiteral("delete"));
    zr::addObserver(center, self, ZRModelTypePDF, QStringLiteral("update"));
    const std::weak_ptr<ZRSpotlightController> weak = self;
    // Finished OCR is handled like an import, so the file is indexed again with the text it has by
    // then.
    center.addObserver(this, ZRTomelyDidCompleteOCRNotification, QVariant(), [weak](const ZRNotification& notification) {
        if (const auto controller = weak.lock())
            controller->didImportManagedObject(notification);
    });
    registerForIndexingRequests();
}

void ZRSpotlightController::cleanup()
{
    // The cast gives the address of the observer base, which can differ from this in a class with
    // several bases.
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), static_cast<const ZRManagedObjectObserver*>(this));
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    ZRDistributedNotificationCenter::defaultCenter().removeObserver(this);
}

void ZRSpotlightController::onSchedulingQueue(const ZRNotification& notification,
    void (ZRSpotlightController::*handler)(const std::shared_ptr<ZRManagedObject>&))
{
    // Taken on the posting thread and held by the block, the object still exists when the handler
    // runs, even if the library has dropped it meanwhile.
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    if (!object)
        return;
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    schedulingQueue().async([self, object, handler] {
        if (const auto controller = self.lock())
            ((*controller).*handler)(object);
    });
}

void ZRSpotlightController::didAddManagedObject(const ZRNotification& notification)
{
    onSchedulingQueue(notification, &ZRSpotlightController::shouldReindexNotifyingManagedObject);
}

void ZRSpotlightController::didImportManagedObject(const ZRNotification& notification)
{
    onSchedulingQueue(notification, &ZRSpotlightController::shouldReindexNotifyingManagedObject);
}

void ZRSpotlightController::didMatchManagedObject(const ZRNotification& notification)
{
    onSchedulingQueue(notification, &ZRSpotlightController::shouldReindexNotifyingManagedObject);
}

void ZRSpotlightController::didUpdateManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    if (!object)
        return;
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    // The notification is carried along because the handler reads the changed properties from it,
    // which onSchedulingQueue does not pass on.
    schedulingQueue().async([self, object, notification] {
        if (const auto controller = self.lock())
            controller->shouldReindexUpdatedNotifyingManagedObject(object, notification);
    });
}

void ZRSpotlightController::willDeleteManagedObject(const ZRNotification& notification)
{
    onSchedulingQueue(notification, &ZRSpotlightController::shouldRemoveDeletedNotifyingManagedObjectFromIndex);
}

void ZRSpotlightController::shouldReindexNotifyingManagedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    // Scheduling puts a second block on the queue this one runs on, which is the case
    // waitUntilIndexed covers with its two idle checks.
    if (object->curated() && !object->temporary() && isSpotlightModelType(object->modelType()))
        scheduleSpotlightOperationForManagedObject(object, ZRSpotlightOperationTypeIndex);
}

void ZRSpotlightController::shouldReindexUpdatedNotifyingManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const ZRNotification& notification)
{
    if (!object->curated() || object->temporary())
        return;
    const qint64 type = object->modelType();
    const QVariant changes = notification.userInfo().value(ZRTomelyPropertyKey);
    QSet<QString> changed;
    for (const QVariant& name : changes.toList())
        changed.insert(name.toString());
    if (type == ZRModelTypePublication || type == ZRModelTypeAuthor) {
        // Without a list of changes there is no telling what changed, so the object is indexed
        // again to be sure.
        if (!changes.isValid()) {
            shouldReindexNotifyingManagedObject(object);
            return;
        }
        const QSet<QString>& ignored = ZRManagedObject::propertiesIgnoredForSearchIndexUpdates();
        // One property outside the ignored set is enough. A list that is empty or holds ignored
        // names alone schedules nothing.
        for (const QString& name : changed) {
            if (!ignored.contains(name)) {
                scheduleSpotlightOperationForManagedObject(object, ZRSpotlightOperationTypeIndex);
                return;
            }
        }
        return;
    }
    // Changed annotations lead to the owning publication being indexed, not the file. Other
    // changes to a file schedule nothing here, and neither does a file without a publication.
    if (type == ZRModelTypePDF && changed.contains(QStringLiteral("annotations"))) {
        const auto* file = dynamic_cast<const ZRPDF*>(object.get());
        const auto owner = file ? std::dynamic_pointer_cast<ZRManagedObject>(file->publication()) : nullptr;
        if (owner)
            scheduleSpotlightOperationForManagedObject(owner, ZRSpotlightOperationTypeIndex);
    }
}

void ZRSpotlightController::shouldRemoveDeletedNotifyingManagedObjectFromIndex(
    const std::shared_ptr<ZRManagedObject>& object)
{
    // Temporary objects are not held back here as they are when indexing, so an entry made earlier
    // can still go.
    if (object->curated() && isSpotlightModelType(object->modelType()))
        scheduleSpotlightOperationForManagedObject(object, ZRSpotlightOperationTypeRemove);
}

// --- Requests of other processes

bool ZRSpotlightController::currentProcessIsTomely()
{
    const auto main = ZRBundle::mainBundle();
    const auto host = ZRBundle::appBundle();
    // False when either bundle is missing, and also in another program that has loaded this
    // framework, whose main bundle has a different identifier.
    return main && host && main->bundleIdentifier() == host->bundleIdentifier();
}

void ZRSpotlightController::registerForIndexingRequests()
{
    // Other processes do not listen, so a broadcast request is scheduled by the app and not once
    // more in each process with a controller.
    if (m_observesRequests || !currentProcessIsTomely())
        return;
    m_observesRequests = true;
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    ZRDistributedNotificationCenter::defaultCenter().addObserver(this,
        ZRTomelyShouldScheduleSpotlightOperationDistributedNotification, QString(),
        [self](const ZRNotification& notification) {
            if (const auto controller = self.lock())
                controller->scheduleSpotlightOperationFromOtherApp(notification);
        });
}

void ZRSpotlightController::scheduleSpotlightOperationFromOtherApp(const ZRNotification& notification)
{
    if (!currentProcessIsTomely())
        return;
    ZRLogInfo(QStringLiteral("Processing indexing requests from other app"));
    const QVariantMap info = notification.userInfo();
    const QString uuid = info.value(QStringLiteral("uuid")).toString();
    const QVariant type = info.value(QStringLiteral("type"));
    // A missing or non-numeric type means indexing, so a request needs no more than a uuid.
    const quint32 operationType = isSpotlightNumber(type) ? quint32(type.toLongLong()) : ZRSpotlightOperationTypeIndex;
    // Requests can name publications but not files or authors; a uuid that no publication has is
    // ignored.
    if (const auto publication = objectOfModelType(ZRModelTypePublication, uuid))
        scheduleSpotlightOperationForManagedObject(publication, operationType);
}

void ZRSpotlightController::registerAsFullTextService()
{
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    ZRLibraryManager::registerService(ZRLibraryManager::Service::FullText,
        {.pause =
                [self] {
                    // True means that this call did the suspending. A controller that is gone or
                    // was suspended already answers false, which lets the caller tell whether
                    // there is something to resume.
                    const auto controller = self.lock();
                    if (!controller || controller->isSuspended())
                        return false;
                    controller->suspendAllOperations();
                    return true;
                },
            .resume =
                [self] {
                    if (const auto controller = self.lock())
                        controller->resumeAllOperations();
                },
            .resetObjectContext = {}});
    // The attempter is set for the class and not per index. It refuses once the controller is
    // gone.
    ZRSearchIndex::setRecoveryAttempter([self](qsizetype optionIndex) {
        const auto controller = self.lock();
        return controller && controller->attemptRecoveryFromError(ZRSearchIndex::openingError(), optionIndex);
    });
}

// --- Operations reporting

void ZRSpotlightController::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    // The base class is told first, whatever the kind of operation; other kinds than
    // ZRSpotlightOperation end at the cast.
    ZROperationQueueController::didBeginOperation(operation);
    const auto spotlightOperation = std::dynamic_pointer_cast<ZRSpotlightOperation>(operation);
    if (!spotlightOperation)
        return;
    if (const auto observer = spotlightOperation->spotlightOperationObserver())
        observer->spotlightOperationDidStart(spotlightOperation);
}

void ZRSpotlightController::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didFinishOperation(operation);
    const auto spotlightOperation = std::dynamic_pointer_cast<ZRSpotlightOperation>(operation);
    if (!spotlightOperation)
        return;
    // The observer is held weakly and may have gone while the operation waited; then the outcome
    // is reported to the base class alone.
    const auto observer = spotlightOperation->spotlightOperationObserver();
    if (!observer)
        return;
    // An observer hears of a failure or of a finish, not of both.
    if (operation->error())
        observer->spotlightOperationDidFail(spotlightOperation);
    else
        observer->spotlightOperationDidFinish(spotlightOperation);
}

// --- Metadata folder

void ZRSpotlightController::createMetadataDirectory()
{
    // m_metadata got its folder from m_locations in the constructor, which can differ from what
    // metadataDirectoryPath returns.
    m_metadata.createMetadataDirectory();
}

void ZRSpotlightController::removeMetadataDirectory()
{
    m_metadata.removeMetadataDirectory();
}

void ZRSpotlightController::recreateMetadataDirectory()
{
    m_metadata.recreateMetadataDirectory();
}
