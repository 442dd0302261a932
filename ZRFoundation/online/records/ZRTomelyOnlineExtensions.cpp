/*
 * Links library publications with their copies in online collections, in both directions.
 * registerTomelyOnlineCopy records a link as a sync event that joins the library publication, the
 * copy's remote id and the source collection. tomelyOnlineCopies reads those events from the
 * library side into a map of source to remote id and keeps it in a process-wide cache, which a new
 * registration clears. equivalentPublicationsInLibrary reads them from the online side, and
 * findOrCreateEquivalentOfPublication imports when no equivalent is found. Controllers are reached
 * through the object at hand, and a missing one ends the work quietly with an empty answer.
 */
#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRRecoveryAttempter.h"

#include <QSet>

#include <map>
#include <mutex>

namespace {

// Stands in for a collection UUID as the source of a link when the copy lies in the reading list.
// It goes into the sync events, so links registered under a different spelling would no longer be
// found by this one.
const QString kOnlineCopyReadingListSource = QStringLiteral("readinglist");

// The copies cache: one entry per live publication object. The weak pointer
// tells a publication from a later one that happens to take its address.
struct OnlineCopiesCacheEntry {
    std::weak_ptr<ZRPublication> owner;
    QMap<QString, QString> copies;
};

std::mutex& onlineCopiesCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold the mutex for as long as the reference or an iterator from it is used. The raw pointer key
// does not keep a publication alive.
std::map<const ZRPublication*, OnlineCopiesCacheEntry>& onlineCopiesCache()
{
    static std::map<const ZRPublication*, OnlineCopiesCacheEntry> cache;
    return cache;
}

// Null when the object is null, has no controller, or its collections controller is of another
// class; callers test just the result.
std::shared_ptr<ZRCollectionsController> onlineCollectionsControllerOf(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto controller = object ? object->controller() : nullptr;
    return controller ? std::dynamic_pointer_cast<ZRCollectionsController>(controller->collectionsController()) : nullptr;
}

// The shared client when it is the online service's client.
std::shared_ptr<ZRTomelyOnlineClient> onlineSharedClient()
{
    return std::dynamic_pointer_cast<ZRTomelyOnlineClient>(ZRTomelyOnlineAPI::sharedInstance());
}

std::shared_ptr<ZRSyncController> onlineSyncControllerOf(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto controller = object ? object->controller() : nullptr;
    return controller ? std::dynamic_pointer_cast<ZRSyncController>(controller->syncController()) : nullptr;
}

} // namespace

namespace zr::online {

// Without a collections controller nothing starts and the callback is not called.
void refreshOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
{
    if (const auto controller = onlineCollectionsControllerOf(collection))
        controller->refreshOnlineCollection(collection, callback);
}

void removeOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
{
    if (const auto controller = onlineCollectionsControllerOf(collection))
        controller->removeOnlineCollection(collection, callback);
}

std::shared_ptr<ZRPublication> equivalentPublicationTo(
    const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication)
{
    const auto client = onlineSharedClient();
    return client ? client->findTomelyOnlineCopyFor(publication, collection) : nullptr;
}

// A publication that is not online is its own sole equivalent. For an online one the linked
// publications come first, then the duplicates, so a caller taking the first prefers a recorded
// link.
QList<std::shared_ptr<ZRPublication>> equivalentPublicationsInLibrary(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPersistentStoreCoordinator>& given)
{
    if (!publication)
        return {};
    if (!publication->tomelyOnline())
        return {publication};
    const std::shared_ptr<ZRPersistentStoreCoordinator> library = given ? given : std::static_pointer_cast<ZRPersistentStoreCoordinator>(ZRLibraryStoreCoordinator::defaultCoordinator());
    if (!library)
        return {};
    const auto sync = std::dynamic_pointer_cast<ZRSyncController>(library->controllerOfClass(ZRSyncController::controllerClassName));
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    if (!sync || !publications)
        return {};

    QList<std::shared_ptr<ZRPublication>> found;
    // Raw pointers suffice here because `found` holds the same objects alive. With A and B linked
    // and B and C as duplicates, the answer is A, B, C.
    QSet<const ZRPublication*> seen;
    const auto take = [&](const std::shared_ptr<ZRPublication>& candidate) {
        if (candidate && !seen.contains(candidate.get())) {
            seen.insert(candidate.get());
            found.append(candidate);
        }
    };
    const QString publicUUID = publication->tomelyOnlineUUID();
    if (!publicUUID.isEmpty()) {
        // Looks the links up backwards: the remote id is the online copy's UUID, and the event's
        // device id is the UUID of the library publication. A link can outlast its publication,
        // hence the checks for null and deleted.
        const auto links = sync->syncEventsForObjectOfSubtypeWithRemoteID(ZRSyncEventSubtypeQorvaCopy, publicUUID);
        for (const auto& link : links.value_or(ZRSyncController::EventList())) {
            const auto linked = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(link->device_id()));
            if (linked && !linked->deleted())
                take(linked);
        }
    }
    for (const auto& duplicate : publications->duplicatesForPublication(publication, false))
        take(duplicate);
    return found;
}

// The source comes from the first collection that holds the copy, so the copy must already be in
// one. Without a source or a remote id nothing is registered, as the link could not be looked up
// by it later.
void registerTomelyOnlineCopy(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& copy)
{
    if (!publication || !copy)
        return;
    const auto collections = onlineCollectionsControllerOf(copy);
    const auto list = collections ? collections->collectionsForPublication(copy) : ZRCollectionsController::CollectionList();
    if (list.isEmpty() || !list.first())
        return;
    const auto& collection = list.first();
    const QString source = collection->type() == ZRCollectionTypeReadingList
        ? kOnlineCopyReadingListSource
        : collection->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString();
    const QString remoteID = copy->tomelyOnlineUUID();
    if (source.isEmpty() || remoteID.isEmpty())
        return;
    const auto sync = onlineSyncControllerOf(publication);
    if (!sync)
        return;
    sync->registerSyncEventOfSubtype(ZRSyncEventSubtypeQorvaCopy, publication, remoteID, source);
    // Comes after the registration: cleared earlier, a reader in between could cache the map
    // without the new link.
    clearTomelyOnlineCopiesCache(publication);
}

QMap<QString, QString> tomelyOnlineCopies(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return {};
    {
        // The block releases the lock before the links are read. The mutex is taken again further
        // down, and a std::mutex must not be locked twice by one thread.
        const std::lock_guard lock(onlineCopiesCacheMutex());
        const auto it = onlineCopiesCache().find(publication.get());
        if (it != onlineCopiesCache().end() && it->second.owner.lock() == publication)
            return it->second.copies;
    }
    QMap<QString, QString> copies;
    if (const auto sync = onlineSyncControllerOf(publication)) {
        // The links come newest first: the first of a source is the one in force.
        const auto links = sync->syncEventsForObjectOfSubtype(ZRSyncEventSubtypeQorvaCopy, publication->uuid());
        for (const auto& link : links.value_or(ZRSyncController::EventList())) {
            // The check is needed because QMap::insert replaces an existing value. Links
            // "readinglist" to r2, then "readinglist" to r1, leave r2; without it the older r1
            // would win.
            if (!copies.contains(link->source_id()))
                copies.insert(link->source_id(), link->remote_id());
        }
    }
    const std::lock_guard lock(onlineCopiesCacheMutex());
    auto& cache = onlineCopiesCache();
    // Drops entries of publications that are gone, so the cache does not grow with dead ones.
    // Erasing returns the next valid iterator, which is why the loop header has no step.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.owner.expired() ? cache.erase(it) : std::next(it);
    // An empty map is stored too, so a publication without links is answered from the cache until
    // it is cleared.
    cache[publication.get()] = {publication, copies};
    return copies;
}

void clearTomelyOnlineCopiesCache(const std::shared_ptr<ZRPublication>& publication)
{
    const std::lock_guard lock(onlineCopiesCacheMutex());
    // A null publication is harmless here: tomelyOnlineCopies returns before caching one, so no
    // entry has a null key.
    onlineCopiesCache().erase(publication.get());
}

std::shared_ptr<ZRPublication> findOrCreateEquivalentOfPublication(const std::shared_ptr<ZRPublicationsController>& controller,
    const std::shared_ptr<ZRPublication>& publication, bool copyingPDFs, const OnlineCopyResolver& resolver)
{
    // A publication without a search result is its own equivalent and comes back unchanged, even
    // when `controller` is null.
    if (!publication || !publication->searchresult())
        return publication;
    if (publication->tomelyOnline()) {
        // A given resolver replaces the shared client entirely, so this branch then works without
        // one.
        const auto client = resolver ? nullptr : onlineSharedClient();
        if (!resolver && !client)
            return nullptr;
        const auto found
            = resolver ? resolver(publication) : client->findOrCreateEquivalentPublicationInLibrary(publication);
        if (found && copyingPDFs) {
            // The PDFs are copied by the controller of the found publication, not by `controller`,
            // which this branch does not use and which may be null.
            const auto owner = found->controller();
            if (const auto publications
                = owner ? std::dynamic_pointer_cast<ZRPublicationsController>(owner->publicationsController()) : nullptr)
                publications->copyPDFsFromPublication(publication, found);
        }
        return found;
    }
    if (!controller)
        return nullptr;
    std::shared_ptr<ZRPublication> answer;
    const QString imported = publication->imported_uuid();
    // An earlier import is reused if its UUID still leads to a publication; otherwise the answer
    // stays null and the import below runs.
    if (!imported.isEmpty())
        answer = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(imported));
    if (!answer) {
        // A temporary publication is imported directly. Any other is first copied into a temporary
        // one, so that the import is not handed the caller's own object.
        const auto result = publication->temporary()
            ? publication
            : ZRTomelyOnlineSerialization::deepTemporaryCopyOfPublication(publication, QString());
        if (result)
            answer = controller->importSearchResultPublication(result, false, false);
    }
    // Also runs for a publication imported earlier, not just for a fresh import.
    if (answer && copyingPDFs)
        controller->copyPDFsFromPublication(publication, answer);
    return answer;
}

bool isRecoverable(const ZRError& error)
{
    return ZRRecoveryAttempter::ofError(error) != nullptr;
}

} // namespace zr::online
