// Collections made on demand, the trash and archive status, the collections
// of the online service, and the clean-up of saved searches.
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>

namespace {

// The key doubles as the fallback text: Qt returns it unchanged when no translation is installed.
QString translated(const char* key)
{
    return QCoreApplication::translate("ZRCollectionsController", key);
}

// A null collection counts as not online, so callers need no null test of their own.
bool isOnlineCollection(const std::shared_ptr<ZRCollection>& collection)
{
    return collection
        && (collection->type() == ZRCollectionTypeTomelyOnlineShared || collection->type() == ZRCollectionTypeReadingList);
}

// Null when the shared API object is missing or does not implement the collections client; both
// callers turn that into noOnlineClient().
std::shared_ptr<ZRTomelyOnlineCollectionsClient> onlineClient()
{
    return std::dynamic_pointer_cast<ZRTomelyOnlineCollectionsClient>(ZRTomelyOnlineAPI::sharedInstance());
}

ZRError noOnlineClient()
{
    return ZRError(QStringLiteral("ZRCollectionsController"), 1, QStringLiteral("The online service is not available"));
}

} // namespace

// Coordinators that are null, have no collections controller or have no trash are skipped, so the
// list can be shorter than the list of coordinators and its positions do not correspond to theirs.
ZRCollectionsController::CollectionList ZRCollectionsController::staticTrashCollections()
{
    CollectionList trashes;
    for (const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator : ZRLibraryStoreCoordinator::staticCoordinators()) {
        const auto controller = coordinator
            ? std::dynamic_pointer_cast<ZRCollectionsController>(coordinator->controllerOfClass(controllerClassName))
            : nullptr;
        if (std::shared_ptr<ZRCollection> trash = controller ? controller->trashCollection() : nullptr)
            trashes.append(std::move(trash));
    }
    return trashes;
}

// Returns the existing divider if there is one, so repeated calls do not add a second. Null means
// that a new one could not be made.
std::shared_ptr<ZRCollection> ZRCollectionsController::createDevicesDivider()
{
    if (std::shared_ptr<ZRCollection> existing = devicesDivider())
        return existing;
    const std::shared_ptr<ZRCollection> divider = newCollectionOfType(ZRCollectionTypeDivider, false);
    if (!divider)
        return nullptr;
    divider->setName(translated("DEVICES"));
    divider->setPriority(devicesDividerPriority);
    divider->save();
    // Dropped after the save, so that a root list rebuilt from here on can take in the new
    // divider.
    clearRootCollectionsCache();
    return divider;
}

// True just when a divider was there and was deleted; a missing divider and one that still has
// children both give false.
bool ZRCollectionsController::removeDevicesDividerIfEmpty()
{
    const std::shared_ptr<ZRCollection> divider = devicesDivider();
    if (!divider || !childrenForCollection(divider).isEmpty())
        return false;
    deleteObject(divider);
    return true;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::createGoogleDriveCollection()
{
    if (std::shared_ptr<ZRCollection> existing = googleDriveCollection())
        return existing;
    // The parent is looked up before the new collection is made, so a missing divider leaves
    // nothing half built behind.
    const std::shared_ptr<ZRCollection> research = myResearchDivider();
    if (!research)
        return nullptr;
    const std::shared_ptr<ZRCollection> drive = newCollectionOfType(ZRCollectionTypeGoogleDrive, false);
    if (!drive)
        return nullptr;
    drive->setName(translated("Google Drive"));
    drive->setPriority(16);
    drive->setIcon_name(QStringLiteral("collection_google_drive_tab"));
    drive->setParent(research->uuid());
    drive->setEditable(true);
    drive->save();
    // The new collection changes what its parent shows, so the root list and the children of the
    // research divider are both dropped before observers are told to reload.
    clearRootCollectionsCache();
    research->clearChildrenCache();
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), drive);
    return drive;
}

bool ZRCollectionsController::removeGoogleDriveCollection()
{
    const std::shared_ptr<ZRCollection> drive = googleDriveCollection();
    if (!drive)
        return false;
    deleteObject(drive);
    return true;
}

// Name and icon are set on an existing list too, so the name follows the current translation at
// each call. The collection is not saved here.
std::shared_ptr<ZRCollection> ZRCollectionsController::tomelyOnlineReadingListDividerCollection()
{
    std::shared_ptr<ZRCollection> list = collectionOfType(ZRCollectionTypeReadingList);
    if (!list)
        list = newCollectionOfType(ZRCollectionTypeReadingList, false);
    if (!list)
        return nullptr;
    list->setName(translated("Reading List"));
    list->setIcon_name(QStringLiteral("L-Source-ReadingList-N"));
    return list;
}

// The publications cache is dropped and the progress state reset before the notification, so that
// observers reading the trash in response do not see the old state.
void ZRCollectionsController::updateTrashStatus()
{
    const std::shared_ptr<ZRCollection> trash = trashCollection();
    if (!trash)
        return;
    trash->clearPublicationsCache();
    // The trash announces its reload itself, whether or not a background mark
    // raised "updated results" meanwhile: ending the reload through
    // finishReloadingCollection would announce it a second time whenever that
    // mark comes after this.
    trash->setProcessing(false);
    trash->setProgress(-1);
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), trash);
}

// Unlike the trash, the archive leaves the end of its reload to finishReloadingCollection, and
// nothing is posted from here.
void ZRCollectionsController::updateArchiveStatus()
{
    const std::shared_ptr<ZRCollection> archive = virtualCollectionOfType(ZRCollectionTypeArchive);
    if (!archive)
        return;
    archive->clearPublicationsCache();
    archive->finishReloadingCollection();
}

// The callback is optional. For a collection that is not online it runs at once on the calling
// thread with an empty error; otherwise it is passed to the main thread, whether the client
// reports or is missing.
void ZRCollectionsController::refreshOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
{
    if (!isOnlineCollection(collection)) {
        if (callback)
            callback({});
        return;
    }
    // The callback is captured by value because the report outlives this call.
    const auto report = [callback](const ZRError& error) {
        if (callback)
            zr::performOnMainThread([callback, error] { callback(error); });
    };
    // The client is looked up here, on the calling thread, when the lambda is built; just the
    // refresh itself runs on the queue. The captured pointers keep the collection and the client
    // alive until then.
    ZRDispatchQueue::global().async([collection, report, client = onlineClient()] {
        if (client)
            client->refreshCollection(collection, report);
        else
            report(noOnlineClient());
    });
}

// Unsubscribes at the service first and deletes locally after that succeeds, so a failed request
// leaves the collection in place. The callback is not moved to the main thread: it runs on
// whichever thread the client reports from.
void ZRCollectionsController::removeOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    if (!isOnlineCollection(collection)) {
        // A collection that is not online is neither deleted nor treated as an error.
        report({});
        return;
    }
    const std::shared_ptr<ZRTomelyOnlineCollectionsClient> client = onlineClient();
    if (!client) {
        report(noOnlineClient());
        return;
    }
    // Held weakly so that a pending request does not keep the controller alive.
    const std::weak_ptr<ZRCollectionsController> weak
        = std::static_pointer_cast<ZRCollectionsController>(sharedController());
    client->unsubscribeFromCollection(collection, [weak, collection, report](const ZRError& error) {
        const std::shared_ptr<ZRCollectionsController> self = weak.lock();
        if (error || !self) {
            report(error);
            return;
        }
        self->deleteObject(collection);
        // Only a divider already shown is told; making one would start a
        // fetch from the service.
        std::shared_ptr<ZRCollection> divider;
        {
            const std::lock_guard lock(self->m_builtInLock);
            // Virtual collections are keyed by their type number written as text. The pointer is
            // copied out under the lock and used after its release, so clearCaches does not run
            // with m_builtInLock held.
            divider = self->m_virtualCollections.value(QString::number(ZRCollectionTypeTomelyOnlineDivider));
        }
        if (divider)
            divider->clearCaches();
        zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), collection);
        report({});
    });
}

// Counts the saved searches alone, while the cleanup handler also counts their results and items.
// One search with 40 items and 10 deletable results gives 1 here, but the handler starts at 51.
quint64 ZRCollectionsController::numberOfSearchCollectionsToCleanup()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const std::optional<qint64> count = coordinator
        ? coordinator->countForEntity(QStringLiteral("Collection"), QStringLiteral("type = ?"), {ZRCollectionTypeSearchCollection})
        : std::nullopt;
    // Clamped before the cast, since -1 would become 18446744073709551615. A missing coordinator
    // or a failed count gives 0.
    return quint64(std::max<qint64>(0, count.value_or(0)));
}

// Collects everything first, then deletes result publications, collection items and the searches
// themselves, in that order, inside one inTransaction call. The handler is optional; it gets the
// total before anything is deleted, even when that is 0, and then the rest after each deletion.
void ZRCollectionsController::cleanupSearchCollectionsWithProgressHandler(
    const std::function<void(quint64 remaining)>& handler)
{
    const std::shared_ptr<ZRManagedObjectsController> publicationsOwner = publicationsController();
    QList<std::shared_ptr<ZRPublication>> results;
    if (publicationsOwner) {
        // The join can meet a publication once per search that holds it, but IN still selects its
        // row once. The arguments fill the question marks in order: the read status, then the
        // collection type. A row with a NULL read_status fails the != test and is not selected.
        const QString sql = QStringLiteral(
            "SELECT * FROM Publication WHERE Publication.%1 IN (SELECT Publication.%2 FROM Publication INNER JOIN "
            "CollectionItem ON Publication.uuid = CollectionItem.object_id INNER JOIN Collection ON Collection.uuid = "
            "CollectionItem.collection WHERE (Publication.read_status != ? AND Collection.type = ?));")
                                .arg(QStringLiteral("ROWID"), QStringLiteral("ROWID"));
        for (const std::shared_ptr<ZRManagedObject>& object :
            publicationsOwner->objectsForSQL(sql, {16, ZRCollectionTypeSearchCollection})) {
            auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
            // Online publications are kept, though their items in the saved searches are still
            // collected below.
            if (publication && !publication->tomelyOnline())
                results.append(std::move(publication));
        }
    }
    ItemList items;
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForSQL(QStringLiteral("SELECT * FROM CollectionItem WHERE CollectionItem.collection IN (SELECT "
                                     "Collection.uuid FROM Collection WHERE (Collection.type = ?));"),
            {ZRCollectionTypeSearchCollection})) {
        if (auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object))
            items.append(std::move(item));
    }
    const CollectionList searches = collectionsFromObjects(objectsForSQL(
        QStringLiteral("SELECT * FROM Collection WHERE (Collection.type = ?);"), {ZRCollectionTypeSearchCollection}));

    // With 2 results, 3 items and 1 search this is 6, and the handler sees 6, 5, 4, 3, 2, 1, 0.
    quint64 remaining = quint64(results.size() + items.size() + searches.size());
    const auto report = [&] {
        if (handler)
            handler(remaining);
    };
    report();
    if (remaining == 0)
        return;
    // Search results are library rows with links, files and counts around
    // them: only the publications controller's deletion takes all of it.
    const auto editor = std::dynamic_pointer_cast<ZRCollectionMembersEditor>(publicationsOwner);
    // The editor is required just when there are results, so items and searches can be removed
    // without it. On this early return nothing has been deleted and the handler has seen the total
    // alone.
    if (!results.isEmpty() && !editor) {
        ZRLogError(QStringLiteral("Saved searches not cleaned up: no publications controller to delete their results"));
        return;
    }
    inTransaction([&] {
        // The editor may be null when the list is empty, but then this loop does not run.
        for (const std::shared_ptr<ZRPublication>& result : std::as_const(results)) {
            editor->deletePublication(result);
            --remaining;
            report();
        }
        for (const std::shared_ptr<ZRCollectionItem>& item : std::as_const(items)) {
            item->deleteObject();
            --remaining;
            report();
        }
        for (const std::shared_ptr<ZRCollection>& search : searches) {
            search->deleteObject();
            --remaining;
            report();
        }
        return true;
    });
    ZRLogInfo(QStringLiteral("Done cleaning up old search results"));
}
