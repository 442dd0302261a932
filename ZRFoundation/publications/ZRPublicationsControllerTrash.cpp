/*
 * Moves publications into and out of the trash and the archive, empties the trash, and edits the
 * My Publications collection. The plural methods run the matching single step for each entry
 * inside one write transaction. Trashing and archiving share setAside, which stores the uuids of
 * the holding collections on the publication before the memberships go; bringBack reads that list
 * to restore them. Both ask for a status reload that is merged and run on the main queue. Emptying
 * works in batches on a background queue and reports through a handler.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <mutex>

namespace {

// setAside writes the collection uuids under this key and bringBack reads them back, so both must
// use the same one.
const QString previousCollectionsKey = QStringLiteral("previous_collections");
const QString markedDeleted = QStringLiteral("marked_deleted");
const QString readStatus = QStringLiteral("read_status");

} // namespace

// --- Shared steps

void ZRPublicationsController::forEachInTransaction(
    const PublicationList& publications, void (ZRPublicationsController::*step)(const std::shared_ptr<ZRPublication>&))
{
    if (publications.isEmpty())
        return;
    // The trash and archive steps open a writeTransaction of their own inside this one, so nested
    // calls have to be accepted.
    writeTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : publications)
            (this->*step)(publication);
    });
}

void ZRPublicationsController::scheduleStatusReload(StatusReload which)
{
    // However many publications one action moves, the collection reloads once,
    // after that action, on the main queue.
    std::atomic<bool>& pending = which == StatusReload::Trash ? m_trashReloadPending : m_archiveReloadPending;
    // The exchange sets the flag and returns its former value in one atomic step, so a single
    // caller gets false and queues the block. If 50 publications are trashed before the main queue
    // gets its turn, the first call queues the reload and the other 49 return here.
    if (pending.exchange(true))
        return;
    // The queued block holds a weak pointer, so a waiting reload does not keep the controller
    // alive; if it is gone by then, the block does nothing.
    const std::weak_ptr<ZRManagedObjectsController> weakSelf = weak_from_this();
    zr::performAsynchronousBlockInMainQueue([weakSelf, which] {
        const auto self = std::static_pointer_cast<ZRPublicationsController>(weakSelf.lock());
        if (!self)
            return;
        (which == StatusReload::Trash ? self->m_trashReloadPending : self->m_archiveReloadPending) = false;
        // The flag is already cleared at this point, before the reload starts, so a move made
        // while the reload runs queues another one instead of being missed.
        const std::shared_ptr<ZRCollectionsController> owner = self->collections();
        if (!owner)
            return;
        if (which == StatusReload::Trash)
            owner->updateTrashStatus();
        else
            owner->updateArchiveStatus();
    });
}

// Shared by trashing and archiving; the caller supplies the change itself as mark and names the
// changed property for the update notice. A null publication is ignored.
void ZRPublicationsController::setAside(const std::shared_ptr<ZRPublication>& publication, const QString& property,
    const std::function<void()>& mark, StatusReload reload)
{
    if (!publication)
        return;
    writeTransaction([&] {
        // The holding collections are read before the items are deleted, because the uuids stored
        // below come from this list. Without a collections controller the list is empty, and
        // bringBack will then have nothing to restore.
        const std::shared_ptr<ZRCollectionsController> owner = collections();
        const QList<std::shared_ptr<ZRCollection>> holding
            = owner ? owner->collectionsForPublication(publication) : QList<std::shared_ptr<ZRCollection>>();
        if (owner) {
            for (const std::shared_ptr<ZRCollectionItem>& item : owner->collectionItemsForPublication(publication))
                item->deleteObject();
        }
        QStringList uuids;
        for (const std::shared_ptr<ZRCollection>& collection : holding) {
            collection->clearPublicationsCache();
            uuids.append(collection->uuid());
        }
        publication->setExtensiblePropertyValue(uuids, previousCollectionsKey);
        // The mark is applied after the uuids are set and before the save, so one save writes both
        // the new state and the way back.
        mark();
        publication->save();
        postUpdate(publication, {property});
    });
    scheduleStatusReload(reload);
}

// Reverses setAside. The publication must not be null: it is used here without a check, and both
// untrashPublication and unarchivePublication return early on null.
void ZRPublicationsController::bringBack(const std::shared_ptr<ZRPublication>& publication, const QString& property,
    const std::function<void()>& mark, StatusReload reload)
{
    writeTransaction([&] {
        mark();
        const std::shared_ptr<ZRCollectionsController> owner = collections();
        const QStringList uuids = publication->extensiblePropertyForKey(previousCollectionsKey).toStringList();
        // A uuid that yields no collection is skipped, as is a collection of another kind than the
        // two tested. With stored uuids A and B, where B no longer resolves, the publication
        // returns to A alone.
        for (const QString& uuid : uuids) {
            const auto collection = owner ? owner->collectionWithUUID(uuid) : nullptr;
            if (collection && (collection->isManualCollection() || collection->isQorvaCollection()))
                addPublication(publication, collection);
        }
        // The list is emptied once used, so old memberships are not restored a second time.
        publication->setExtensiblePropertyValue({}, previousCollectionsKey);
        publication->save();
        scheduleStatusReload(reload);
        postUpdate(publication, {property});
    });
}

// --- Trash

void ZRPublicationsController::trashPublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::trashPublication);
}

namespace {

struct OnlineCopiesClientSlot {
    std::mutex lock;
    std::shared_ptr<ZRPublicationsController::TomelyOnlineCopiesClient> client;
};

OnlineCopiesClientSlot& onlineCopiesClientSlot()
{
    // A function-local static is built on first use, and C++ makes that step thread-safe, so the
    // slot does not depend on the initialisation order of other files.
    static OnlineCopiesClientSlot slot;
    return slot;
}

} // namespace

void ZRPublicationsController::setTomelyOnlineCopiesClient(const std::shared_ptr<TomelyOnlineCopiesClient>& client)
{
    const std::lock_guard lock(onlineCopiesClientSlot().lock);
    onlineCopiesClientSlot().client = client;
}

// Returns its own shared pointer, taken under the lock, so the client stays alive for the caller
// even if another thread replaces it right afterwards.
std::shared_ptr<ZRPublicationsController::TomelyOnlineCopiesClient> ZRPublicationsController::tomelyOnlineCopiesClient()
{
    const std::lock_guard lock(onlineCopiesClientSlot().lock);
    return onlineCopiesClientSlot().client;
}

// Without a client nothing is sent and the callback is not called.
void ZRPublicationsController::removePublicationFromTomelyOnlineCollection(
    const std::shared_ptr<ZRPublication>& copy, const std::function<void(const ZRError&)>& callback)
{
    if (const auto client = tomelyOnlineCopiesClient())
        client->deletePublication(copy, callback);
}

void ZRPublicationsController::addPublicationsToTomelyOnlineCollection(const PublicationList& publications,
    const std::shared_ptr<ZRCollection>& collection, const TomelyOnlineCopiesClient::PerPublicationHandler& perPublication,
    const TomelyOnlineCopiesClient::CompletionHandler& completion)
{
    if (const auto client = tomelyOnlineCopiesClient())
        client->addPublications(publications, collection, perPublication, completion);
}

// A null publication fails the first test below and is then dropped by setAside.
void ZRPublicationsController::trashPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // An online copy still attached to its collection leaves the service
    // first; the client detaches it and trashes it again once the service
    // let it go.
    if (publication && publication->tomelyOnline()
        && publication->extensiblePropertyForKey(QStringLiteral("trashedFromOnlineCollection")).isNull()) {
        // With a client set, this call leaves the publication unmarked and ends after the removal
        // request. Without one, the online copy falls through and is trashed locally like any
        // other.
        if (tomelyOnlineCopiesClient()) {
            removePublicationFromTomelyOnlineCollection(publication, {});
            return;
        }
    }
    setAside(
        publication, markedDeleted, [&] { publication->setMarked_deleted(true); }, StatusReload::Trash);
}

void ZRPublicationsController::untrashPublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::untrashPublication);
}

void ZRPublicationsController::untrashPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // A copy another store holds comes back as a library publication: the
    // copy is stored here, out of the trash, and the outside one goes. A
    // publication stored in the other store is copied with its relations
    // first: stored as it is, it would be saved where it already was, and
    // deleting it there would lose it.
    if (const std::shared_ptr<ZRManagedObjectsController> holder = publication->controller();
        holder && holder != shared_from_this()) {
        const std::shared_ptr<ZRPublication> incoming
            = publication->temporary() ? publication : publication->deepTemporaryCopy();
        if (const std::shared_ptr<ZRPublication> stored = incoming ? addPublicationToLibrary(incoming) : nullptr) {
            stored->setMarked_deleted(false);
            stored->setExtensiblePropertyValue({}, previousCollectionsKey);
            stored->setDirty(true);
            // The outside copy is deleted only after the save reports success; if it fails, the
            // publication stays with its holder.
            if (stored->save())
                holder->deleteObject(publication);
        }
        return;
    }
    bringBack(
        publication, markedDeleted, [&] { publication->setMarked_deleted(false); }, StatusReload::Trash);
}

// --- Archive

void ZRPublicationsController::archivePublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::archivePublication);
}

void ZRPublicationsController::archivePublication(const std::shared_ptr<ZRPublication>& publication)
{
    setAside(
        publication, readStatus, [&] { publication->setRead_status(ZRReadStatusArchived); }, StatusReload::Archive);
}

void ZRPublicationsController::unarchivePublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::unarchivePublication);
}

void ZRPublicationsController::unarchivePublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    bringBack(
        publication, readStatus,
        [&] {
            // setAside does not record the earlier read status, so it is derived here: a valid
            // last read date gives read, a missing one gives opened.
            publication->setRead_status(publication->lastread_date().isValid() ? ZRReadStatusRead : ZRReadStatusOpened);
        },
        StatusReload::Archive);
}

// --- Emptying the trash

bool ZRPublicationsController::emptyTrashBatch(const PublicationList& batch)
{
    // A batch that fails rolls back whole and leaves memory as it was.
    return deletePublicationsInBatch(batch);
}

// Returns at once. The blocks hold a strong pointer to the controller, which keeps it alive until
// the work has ended.
void ZRPublicationsController::emptyTrashWithCompletionHandler(EmptyTrashHandler handler)
{
    const auto self = std::static_pointer_cast<ZRPublicationsController>(shared_from_this());
    ZRDispatchQueue::global().async([self, handler = std::move(handler)] {
        const PublicationList trashed = self->forCriterium(QStringLiteral("marked_deleted = ?"), {1});
        EmptyTrashResult result;
        // After a failed batch the live objects were dropped: the later
        // batches take the publications the store answers now.
        bool reread = false;
        // The list is read once and cut into slices, the last of which may be shorter. With a
        // batch size of 100, for example, 250 publications would give slices starting at 0, 100
        // and 200, the last holding 50.
        for (qsizetype start = 0; start < trashed.size(); start += emptyTrashBatchSize) {
            PublicationList batch = trashed.mid(start, emptyTrashBatchSize);
            if (reread) {
                // A uuid that no longer gives a publication turns into null and is removed below.
                // Such entries count neither as deleted nor as kept, so the two totals can add up
                // to less than the number first found.
                for (std::shared_ptr<ZRPublication>& publication : batch)
                    publication = std::dynamic_pointer_cast<ZRPublication>(self->objectWithUUID(publication->uuid()));
                batch.removeAll(nullptr);
            }
            if (self->emptyTrashBatch(batch)) {
                result.deleted += quint64(batch.size());
            } else {
                // A failed batch is rolled back whole, so its full size counts as kept, and the
                // loop goes on with the next batch.
                result.kept += quint64(batch.size());
                reread = true;
            }
        }
        if (result.kept > 0)
            ZRLogError(QStringLiteral("Emptying the trash kept %1 of %2 publications: their deletion failed")
                           .arg(result.kept)
                           .arg(trashed.size()));
        // The trash status is updated on the main queue first, then the handler is called from a
        // global queue, so slow handler code does not hold up the main queue. This also happens
        // when the trash was empty or batches failed.
        zr::performAsynchronousBlockInMainQueue([self, handler, result] {
            if (const std::shared_ptr<ZRCollectionsController> owner = self->collections())
                owner->updateTrashStatus();
            if (handler)
                ZRDispatchQueue::global().async([handler, result] { handler(result); });
        });
    });
}

// --- My Publications and pinned results

void ZRPublicationsController::addPublicationsToMyPublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::addPublicationToMyPublications);
}

void ZRPublicationsController::addPublicationToMyPublications(const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    if (owner)
        addPublication(publication, owner->virtualCollectionOfType(ZRCollectionTypeMyPublicationsVirtual));
}

void ZRPublicationsController::removePublicationsFromMyPublications(const PublicationList& publications)
{
    forEachInTransaction(publications, &ZRPublicationsController::removePublicationFromMyPublications);
}

void ZRPublicationsController::removePublicationFromMyPublications(const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    if (owner)
        removePublication(publication, owner->virtualCollectionOfType(ZRCollectionTypeMyPublicationsVirtual));
}

// IFNULL makes an unset marked_deleted or manuscript count as 0; a plain comparison with NULL is
// not true in SQL and would drop those rows. The two bound zeros fill the placeholders in order.
ZRPublicationsController::PublicationList ZRPublicationsController::pinnedSearchResults()
{
    return publications(objectsForCriterium(
        QStringLiteral("(IFNULL(marked_deleted, 0) = ? AND IFNULL(manuscript, 0) = ? AND searchresult = 1 AND "
                       "read_status == 16)"),
        {0, 0}, QStringLiteral("created_at DESC")));
}
