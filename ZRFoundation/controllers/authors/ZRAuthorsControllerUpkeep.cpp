// Publication counts, the replay of link changes during a sync, orphans and
// duplicate link rows.
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QElapsedTimer>

#include <chrono>
#include <limits>
#include <thread>

namespace {

// An author is an orphan when no link of any role leads to a row in Publication. A link whose
// publication row is gone does not save the author, while a publication that is merely marked as
// deleted still does. The inner join can't yield a null uuid, which would otherwise make NOT IN
// match nothing.
const QString orphanCondition = QStringLiteral(
    "uuid NOT IN (SELECT DISTINCT Author.uuid FROM Author INNER JOIN OrderedAuthor ON Author.uuid = "
    "OrderedAuthor.author_id INNER JOIN Publication ON Publication.uuid = OrderedAuthor.object_id)");

// The highest role that counts for an author's publications.
constexpr qint64 highestCountedRole = 98;

// Notices can concern temporary objects or objects of another library. The handlers below drop
// both, since their changes don't touch this library's counts.
bool isOwnStored(const ZRManagedObject& object, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return !object.temporary() && object.persistentLibraryStoreCoordinator() == coordinator;
}

// How long the recount of added publications' authors waits for more of them.
constexpr std::chrono::milliseconds addedPublicationsRecountDelay{100};

// The authors of the publications, each once, recounted; the changed counts
// are written at once, in one transaction: a derived value nobody saves would
// be lost with the process.
void recountAuthorsOf(ZRAuthorsController& controller, const QList<std::shared_ptr<ZRManagedObject>>& publications)
{
    // Keyed by uuid, so an author found on several of the publications is recounted once.
    QHash<QString, std::shared_ptr<ZRAuthor>> people;
    for (const std::shared_ptr<ZRManagedObject>& publication : publications) {
        for (const std::shared_ptr<ZRAuthor>& author : controller.allAuthorsForPublication(publication)) {
            if (author)
                people.insert(author->uuid(), author);
        }
    }
    ZRAuthorsController::AuthorList changed;
    // Remembers for each publication whether it counts, shared by all authors of this run, so
    // co-authors don't cause the same lookup again.
    QHash<QString, bool> counts;
    for (const std::shared_ptr<ZRAuthor>& author : std::as_const(people)) {
        // False means that the count was wrong and has been set in memory, so exactly these
        // authors need saving.
        if (!controller.verifyAuthorPublicationCount(author, counts))
            changed.append(author);
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = controller.persistentStoreCoordinator();
    // No transaction is opened when every count was already right.
    if (changed.isEmpty() || !coordinator)
        return;
    coordinator->immediateWriteTransaction([&] {
        for (const std::shared_ptr<ZRAuthor>& author : std::as_const(changed))
            author->save();
        return true;
    });
}

} // namespace

// --- Notifications

void ZRAuthorsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // The controller of the non-resident coordinator gets none of the observers below, so it
    // neither recounts nor replays on notices.
    if (!coordinator || coordinator == ZRLibraryStoreCoordinator::nonResidentCoordinator())
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto self = std::static_pointer_cast<ZRAuthorsController>(sharedController());
    zr::addWeakObserver(center, self, ZRRemoteLibraryManagerSyncStarted, &ZRAuthorsController::didBeginSync);
    zr::addWeakObserver(center, self, ZRRemoteLibraryManagerSyncFinished, &ZRAuthorsController::didEndSync);
    const auto observer = std::static_pointer_cast<ZRManagedObjectObserver>(self);
    for (const char* operation : {"update", "add", "delete"})
        zr::addObserver(center, observer, ZRModelTypePublication, QString::fromLatin1(operation));
    const std::shared_ptr<const ZRBundle> application = ZRBundle::appBundle();
    // Author updates are watched just for the default library or in a test container. In other
    // libraries the name branch of didUpdateManagedObject() gets no notices from this
    // registration.
    if (coordinator == ZRLibraryStoreCoordinator::defaultCoordinator()
        || (application && application->isTestContainer()))
        zr::addObserver(center, observer, ZRModelTypeAuthor, QStringLiteral("update"));
}

void ZRAuthorsController::recountAuthorsOfPublication(const std::shared_ptr<ZRManagedObject>& publication)
{
    recountAuthorsOf(*this, {publication});
}

void ZRAuthorsController::didAddManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    if (!object || object->modelType() != ZRModelTypePublication || !isOwnStored(*object, persistentStoreCoordinator()))
        return;
    // Imports add publications in bursts: the recount runs once for every
    // notice of the tenth of a second after the burst's first one, so an
    // author shared by the burst is counted once and the burst's counts are
    // one write instead of a commit per publication. Run after each turn of
    // the main loop instead, it walked a prolific author's publications again
    // for every few records a running import stored.
    bool first = false;
    {
        // The emptiness test and the insertion share one lock, so of several threads adding at
        // once exactly one sees an empty map and starts the timer.
        const std::lock_guard lock(m_addedLock);
        first = m_addedPublications.isEmpty();
        m_addedPublications.insert(object->uuid(), object);
    }
    if (!first)
        return;
    // A weak pointer, so that a waiting timer doesn't keep the controller alive; if the controller
    // is gone by then, the recount is dropped.
    const std::weak_ptr<ZRAuthorsController> weak = std::static_pointer_cast<ZRAuthorsController>(sharedController());
    // The delay runs from the first notice and is not extended by later ones. Publications added
    // at 0, 30 and 90 ms share the run at about 100 ms; one added at 130 ms, after that run took
    // the map, starts a new wait.
    ZRDispatchQueue::main().after(addedPublicationsRecountDelay, [weak] {
        if (const auto self = weak.lock())
            self->recountAuthorsOfAddedPublications();
    });
}

void ZRAuthorsController::recountAuthorsOfAddedPublications()
{
    QHash<QString, std::shared_ptr<ZRManagedObject>> added;
    {
        const std::lock_guard lock(m_addedLock);
        // Swapping empties the map, so the next added publication counts as the first and
        // schedules a new run. The recount itself works on the local map after the lock is
        // released, and adders don't wait for it.
        added.swap(m_addedPublications);
    }
    recountAuthorsOf(*this, added.values());
}

void ZRAuthorsController::didUpdateManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    if (!object || !isOwnStored(*object, persistentStoreCoordinator()))
        return;
    const QStringList changed = notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
    if (object->modelType() == ZRModelTypePublication) {
        // Of a publication's changed properties, just these two lead to a recount; an edit of the
        // title, for example, costs nothing here.
        if (changed.contains(QStringLiteral("marked_deleted")) || changed.contains(QStringLiteral("read_status")))
            recountAuthorsOfPublication(object);
    } else if (const auto author = std::dynamic_pointer_cast<ZRAuthor>(object)) {
        if (zr::source(notification) == 1 && changed.contains(QStringLiteral("name_string")))
            replayUpdateToAuthorNameString(author);
    }
}

void ZRAuthorsController::didDeleteManagedObject(const ZRNotification&)
{
    // Emptying the trash changes no count: trashed publications left the
    // counts when they were trashed.
}

void ZRAuthorsController::replayUpdateToAuthorNameString(const std::shared_ptr<ZRAuthor>& author)
{
    if (author)
        author->didUpdateNameString();
}

// --- Counts

bool ZRAuthorsController::verifyAuthorPublicationCount(const std::shared_ptr<ZRAuthor>& author)
{
    // A fresh memory for a single author. Callers with several authors should use the overload
    // that shares it.
    QHash<QString, bool> counts;
    return verifyAuthorPublicationCount(author, counts);
}

// Returns true when the stored count was already right, and also for a null author. False means
// that the count was corrected in memory; it is not saved here, so the caller must do that to keep
// it. The counts map must not outlive a change to the publications, because its answers are not
// checked again.
bool ZRAuthorsController::verifyAuthorPublicationCount(
    const std::shared_ptr<ZRAuthor>& author, QHash<QString, bool>& counts)
{
    if (!author)
        return true;
    // The link index files each link under its author, role and publication,
    // so the publications are its keys: no link is read.
    // The publications' controller is found once: a prolific author's
    // publications are looked up by the hundred.
    const std::shared_ptr<ZRManagedObjectsController> publications = ZRManagedObjectsController::controllerForEntity(
        ZRPublication::staticClass().entityName(), persistentStoreCoordinator());
    qint64 count = 0;
    for (const QString& owner : publicationsLinkedToAuthor(author, quint32(highestCountedRole))) {
        auto known = counts.constFind(owner);
        if (known == counts.constEnd()) {
            // The controller's cache is asked first, and the full lookup runs just for
            // publications it doesn't hold.
            std::shared_ptr<ZRPublication> publication = publications
                ? std::dynamic_pointer_cast<ZRPublication>(publications->cachedObjectWithUUID(owner))
                : nullptr;
            if (!publication)
                publication = publicationWithUUID(owner);
            // A publication counts unless it is trashed, archived or a manuscript; one that can't
            // be found counts too. With five linked publications, one trashed and one archived,
            // the result is 3.
            known = counts.insert(owner,
                !publication
                    || !(publication->marked_deleted() || publication->archived() || publication->manuscript()));
        }
        if (known.value())
            ++count;
    }
    // Compared with the stored value first, so an author whose count is right is not modified.
    if (author->value(QStringLiteral("publication_count")).toLongLong() == count)
        return true;
    author->setPublication_count(count);
    return false;
}

// Returns the number of authors checked, not the number corrected.
qsizetype ZRAuthorsController::verifyAuthorPublicationCountsForAuthors(
    const AuthorList& authors, const ProgressHandler& progress)
{
    const qsizetype total = authors.size();
    QHash<QString, bool> counts;
    for (qsizetype i = 0; i < total; ++i) {
        if (progress)
            progress(float(i) / float(total));
        // The author's values are loaded before the check, which compares the stored count with
        // the new one.
        authors.at(i)->hydrate();
        verifyAuthorPublicationCount(authors.at(i), counts);
    }
    return total;
}

qsizetype ZRAuthorsController::verifyAuthorPublicationCounts(const ProgressHandler& progress)
{
    return verifyAuthorPublicationCountsForAuthors(allAuthors(), progress);
}

// --- Sync replay

bool ZRAuthorsController::isReplayingSync() const
{
    // The state exists from didBeginSync() until didEndSync() takes it, so its presence is the
    // answer.
    const std::lock_guard lock(m_syncLock);
    return m_sync.has_value();
}

void ZRAuthorsController::didBeginSync(const ZRNotification&)
{
    // Called before either lock is taken, because the index is read below under both.
    ensureIndexes();
    const std::lock_guard syncLock(m_syncLock);
    // Starts from an empty state, so anything left from a sync that didn't end is discarded.
    m_sync = SyncState{};
    // Taken while the sync lock is held. Code that needs both locks must take them in this order,
    // or two threads can block each other.
    const std::lock_guard indexLock(m_indexLock);
    if (!m_indexes)
        return;
    // Flattens the index from author, role and publication to link uuid, because a removal during
    // the sync names just the uuid of the link.
    for (const auto& roles : std::as_const(m_indexes->byAuthor)) {
        for (const auto& [role, links] : roles) {
            for (const auto& [publication, link] : links)
                m_sync->linksByUUID.insert(link->uuid(), link);
        }
    }
}

// Notes which author and publication a changed link touches, so that didEndSync() handles each
// once however many links changed. The file flag says whether the link is also kept under its
// uuid: true for a current link, false for a removed one, which must not return to the map.
void ZRAuthorsController::recordSyncChange(const std::shared_ptr<ZROrderedAuthor>& link, bool file)
{
    // Looked up before the lock: no database read runs under it.
    std::shared_ptr<ZRPublication> publication = publicationWithUUID(link->object_id());
    std::shared_ptr<ZRAuthor> author = link->author();
    const std::lock_guard lock(m_syncLock);
    // Outside a sync the change is not recorded.
    if (!m_sync)
        return;
    if (file)
        m_sync->linksByUUID.insert(link->uuid(), link);
    if (publication)
        m_sync->publicationsToUpdate.insert(publication->uuid(), std::move(publication));
    if (author)
        m_sync->authorsToUpdate.insert(author->uuid(), std::move(author));
}

// Brings the index in line with a link row written by the sync. A link unknown to the sync state
// is registered as new, an unchanged one is left alone, and a changed one is registered again.
void ZRAuthorsController::ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& linkObject)
{
    ZRManagedObjectsController::ensureMappingRecordCurrent(linkObject);
    const auto link = std::dynamic_pointer_cast<ZROrderedAuthor>(linkObject);
    if (!link)
        return;
    std::shared_ptr<ZROrderedAuthor> found;
    {
        const std::lock_guard lock(m_syncLock);
        if (m_sync)
            found = m_sync->linksByUUID.value(link->uuid());
    }
    if (!found) {
        ensureOrderedAuthorCached(link);
        return;
    }
    // Priority is compared separately, so a link that merely changed its place in the author list
    // also counts as changed.
    if (found->isEqual(*link) && found->priority() == link->priority())
        return;
    // The old link is unregistered first. The index files links by author, role and publication,
    // so a link that changed one of these would otherwise stay under its old key as well.
    unregisterOrderedAuthor(found);
    ensureOrderedAuthorCached(link);
}

void ZRAuthorsController::ensureOrderedAuthorCached(const std::shared_ptr<ZROrderedAuthor>& link)
{
    if (!link)
        return;
    registerOrderedAuthor(link);
    recordSyncChange(link, true);
}

void ZRAuthorsController::ensureMappingRecordUUIDNotCached(const QString& uuid)
{
    ZRManagedObjectsController::ensureMappingRecordUUIDNotCached(uuid);
    std::shared_ptr<ZROrderedAuthor> found;
    {
        const std::lock_guard lock(m_syncLock);
        // Takes the link out of the map while looking it up, so a second removal of the same uuid
        // finds nothing and returns early. Outside a sync nothing is found either.
        if (m_sync)
            found = m_sync->linksByUUID.take(uuid);
    }
    if (!found)
        return;
    // The link object kept since the start of the sync supplies the author, role and publication
    // that the uuid alone doesn't give.
    unregisterOrderedAuthor(found);
    recordSyncChange(found, false);
}

void ZRAuthorsController::didEndSync(const ZRNotification&)
{
    std::optional<SyncState> finished;
    {
        const std::lock_guard lock(m_syncLock);
        // Moves the state out under the lock and ends the replay. The saves and notifications
        // below run without the lock, so handlers that call isReplayingSync() don't block on it.
        finished.swap(m_sync);
    }
    // An end without a matching start has nothing to do.
    if (!finished)
        return;
    // All affected authors and publications are saved in one transaction, not one commit for each.
    inTransaction([&] {
        for (const std::shared_ptr<ZRAuthor>& author : std::as_const(finished->authorsToUpdate))
            handleAuthorOrderedAuthorChange(author);
        for (const std::shared_ptr<ZRPublication>& publication : std::as_const(finished->publicationsToUpdate))
            handlePublicationOrderedAuthorChange(publication);
        return true;
    });
    const AuthorList authors(finished->authorsToUpdate.cbegin(), finished->authorsToUpdate.cend());
    // Recounts after the transaction, when the link changes are in the index and the authors'
    // publication caches have been cleared.
    verifyAuthorPublicationCountsForAuthors(authors);
}

void ZRAuthorsController::handleAuthorOrderedAuthorChange(const std::shared_ptr<ZRAuthor>& author)
{
    if (!author)
        return;
    // Both values derive from the author's links, so they are dropped before the save and before
    // observers hear of the change.
    author->clearPublicationsCache();
    author->clearDerivedAffiliation();
    author->save();
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), author);
}

void ZRAuthorsController::handlePublicationOrderedAuthorChange(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // The cached author list goes first, so that the strings are rebuilt from the changed links;
    // the save and the notice then carry the new strings.
    publication->clearAuthorsCache();
    publication->refreshAuthorStrings();
    publication->save();
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
}

// --- Orphans

QString ZRAuthorsController::orphanedAuthorsSQLQuery()
{
    return QStringLiteral("SELECT uuid FROM Author WHERE %1;").arg(orphanCondition);
}

qint64 ZRAuthorsController::countOfOrphanedAuthors()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return 0;
    // A failed query gives 0, the same as a library without orphans.
    return coordinator->executeQuery(orphanedAuthorsSQLQuery()).value_or(QList<QVariantMap>()).size();
}

bool ZRAuthorsController::countOfOrphanedAuthorsIsGreaterThan(quint64 limit)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return false;
    constexpr auto largest = quint64(std::numeric_limits<qint64>::max());
    // The query asks for limit + 1 rows, which must fit a signed 64-bit number. A limit this large
    // can't be exceeded by a row count anyway, so the answer is false.
    if (limit >= largest)
        return false;
    // Never more than limit + 1 rows are read; the limit is bound, not written
    // into the statement.
    const std::optional<QList<QVariantMap>> rows = coordinator->executeQuery(
        QStringLiteral("SELECT uuid FROM Author WHERE %1 LIMIT ?;").arg(orphanCondition), {qint64(limit + 1)});
    // With a limit of 5 at most 6 rows are read, and the sixth proves that there are more. A
    // failed query gives false.
    return rows && quint64(rows->size()) > limit;
}

ZRAuthorsController::AuthorList ZRAuthorsController::orphanedAuthors()
{
    AuthorList orphans;
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForSQL(QStringLiteral("SELECT Author.* FROM Author WHERE %1;").arg(orphanCondition))) {
        if (auto author = std::dynamic_pointer_cast<ZRAuthor>(object))
            orphans.append(std::move(author));
    }
    return orphans;
}

// Deletes the author after checking again that it is an orphan. A null author gives false without
// setting the error; a missing row id and an author still in use each set their own error code.
bool ZRAuthorsController::deleteOrphanedAuthor(const std::shared_ptr<ZRAuthor>& author, ZRError* error)
{
    if (!author)
        return false;
    ZRLogSystem(QStringLiteral("author.full_name = %1 \n author.uuid = %2").arg(author->fullname(), author->uuid()));
    const std::optional<qint64> rowUID = author->rowUID();
    if (!rowUID) {
        zrSetError(error, ZRError(ZRAuthorsControllerErrorDomain, ZRAuthorsControllerErrorNoRowID,
                              QStringLiteral("No row id for author")));
        return false;
    }
    // The orphans are read anew and matched by row id, so an author that has gained a publication
    // since the caller listed it is kept.
    for (const std::shared_ptr<ZRAuthor>& orphan : orphanedAuthors()) {
        if (orphan->rowUID() == rowUID) {
            deleteObject(author);
            return true;
        }
    }
    zrSetError(error, ZRError(ZRAuthorsControllerErrorDomain, ZRAuthorsControllerErrorNotOrphaned,
                          QStringLiteral("Author doesn't appear to be orphaned, so will not be deleted")));
    return false;
}

// --- Duplicate link rows

QList<qsizetype> ZRAuthorsController::deleteRedundantOrderedAuthorRows(
    qsizetype batchSize, std::chrono::milliseconds pause)
{
    QList<qsizetype> batches;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return batches;
    ZRError error;
    // Links with the same author, publication and role form a group, a null role counting as 0,
    // and the greatest uuid of each group stays. Of "a1" with a null role and "b2" with role 0 for
    // the same pair, "b2" is kept and "a1" is listed.
    const std::optional<QList<QVariantMap>> rows = coordinator->executeQuery(
        QStringLiteral("SELECT ROWID FROM OrderedAuthor WHERE OrderedAuthor.uuid NOT IN\n    (SELECT max(UUID) from "
                       "OrderedAuthor GROUP BY author_id,object_id,IFNULL(type,0));"),
        {}, &error);
    // A failed query is logged and gives the same empty list as a table without duplicates.
    if (!rows) {
        ZRLogError(QStringLiteral("Failed to get list of good rows from OrderedAuthor table %1")
                       .arg(error.debugDescription()));
        return batches;
    }
    QList<qint64> rowUIDs;
    rowUIDs.reserve(rows->size());
    for (const QVariantMap& row : *rows) {
        bool numeric = false;
        const qint64 rowUID = row.value(QStringLiteral("ROWID")).toLongLong(&numeric);
        // Values that don't convert to a number are left out, since the ids are written into the
        // statement as text.
        if (numeric)
            rowUIDs.append(rowUID);
    }
    // At least one row for each batch: with a size of 0 nothing would leave the list and the loop
    // would not end.
    const qsizetype size = std::max<qsizetype>(1, batchSize);
    bool failed = false;
    while (!rowUIDs.isEmpty() && !failed) {
        // One batch for each transaction: 250 rows with a size of 100 go as 100, 100 and 50. The
        // list shrinks inside the block, so a turn in which the block doesn't run leaves the same
        // rows for the next one.
        coordinator->transactionIfIdle([&] {
            QElapsedTimer timer;
            timer.start();
            const QList<qint64> batch = rowUIDs.mid(0, size);
            // Taken off the list before the delete, so a batch is not tried twice; a failure ends
            // the loop through the flag.
            rowUIDs.remove(0, batch.size());
            // Only numbers read back from the table go into the statement.
            QStringList numbers;
            numbers.reserve(batch.size());
            for (const qint64 rowUID : batch)
                numbers.append(QString::number(rowUID));
            ZRError failure;
            if (!coordinator->executeSQL(
                    QStringLiteral("DELETE FROM OrderedAuthor WHERE OrderedAuthor.ROWID IN (%1)")
                        .arg(numbers.join(QLatin1Char(','))),
                    {}, &failure)) {
                ZRLogError(QStringLiteral("Failed to finish cleaning up OrderedAuthors: %1").arg(failure.debugDescription()));
                failed = true;
            }
            batches.append(batch.size());
            ZRLogWarning(QStringLiteral("Cleaned up %1 OrderedAuthor rows in %2 seconds")
                             .arg(batch.size())
                             .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
            return true;
        });
        // Sleeps outside the transaction, which gives other writers a turn between batches. It
        // blocks the calling thread, also once after the last batch.
        std::this_thread::sleep_for(pause);
    }
    return batches;
}
