// The members of a collection: computing, caching, reloading in the
// background, announcing, and following the library's changes.

#include "ZRFoundation/model/collections/ZRCollection.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

using namespace std::chrono_literals;

namespace {

// Interim announcements of one collection are at least this far apart.
constexpr qint64 announcementIntervalMs = 500;
// A reload waiting for a slot looks this often whether a newer one overtook it.
constexpr auto slotWaitSlice = 50ms;

// The value is atomic, so a test or a setting may change it while reloads wait. waitForReloadSlot
// reads it once when it works out its deadline, so a change reaches only waits that begin later.
// The start value is 30000 ms, half a minute.
std::atomic<qint64>& reloadSlotTimeoutMs()
{
    static std::atomic<qint64> timeout{30000};
    return timeout;
}

// Keys the publications by uuid, so one that the controller lists twice counts once. Null entries
// are left out, and the result can be smaller than the list.
ZRPublicationSet publicationSet(const QList<std::shared_ptr<ZRPublicationProtocol>>& publications)
{
    ZRPublicationSet set;
    set.reserve(publications.size());
    for (const std::shared_ptr<ZRPublicationProtocol>& publication : publications) {
        if (publication)
            set.insert(publication->uuid(), publication);
    }
    return set;
}

// The changed object of a notification; nothing for a temporary one, whose
// changes never count.
std::optional<std::shared_ptr<ZRManagedObject>> countedChange(const ZRNotification& notification)
{
    // The result has three states: nothing for a temporary object, a null pointer inside the
    // optional when the notification carries no object, and the object itself. Callers test the
    // optional first and leave the null pointer to modelTypeOf.
    std::shared_ptr<ZRManagedObject> changed = zr::managedObject(notification);
    if (changed && changed->temporary())
        return std::nullopt;
    return changed;
}

// A null object answers -1, so callers can compare and switch on the type without a null test of
// their own.
qint64 modelTypeOf(const std::shared_ptr<ZRManagedObject>& object)
{
    return object ? object->modelType() : -1;
}

} // namespace

std::chrono::milliseconds ZRCollection::reloadSlotTimeout()
{
    return std::chrono::milliseconds(reloadSlotTimeoutMs().load());
}

void ZRCollection::setReloadSlotTimeout(std::chrono::milliseconds timeout)
{
    reloadSlotTimeoutMs() = timeout.count();
}

// --- Cached sets

void ZRCollection::setCachedPublications(const ZRPublicationSet& publications)
{
    // Replaces the whole set under the sync queue. Storing an empty set is not the same as
    // clearing: it says that the members are known and that there are none.
    onSyncQueue([&] { m_cachedPublications = publications; });
}

// Answers a copy taken on the sync queue. Nothing means that no set has been computed since the
// last clearing, while an empty set is a valid answer that publications returns as it is.
std::optional<ZRPublicationSet> ZRCollection::cachedPublications() const
{
    std::optional<ZRPublicationSet> cached;
    onSyncQueue([&] { cached = m_cachedPublications; });
    return cached;
}

// The set that setNeedsReload put aside. publications hands it to the caller that starts a reload,
// so that a view keeps its old members for the moment.
std::optional<ZRPublicationSet> ZRCollection::previouslyCachedPublications() const
{
    std::optional<ZRPublicationSet> previous;
    onSyncQueue([&] { previous = m_previouslyCachedPublications; });
    return previous;
}

// Drops only this collection's set. The parents' sets contain these members too;
// clearPublicationsCacheWithPreviousFailure walks up the chain for them.
void ZRCollection::clearOwnPublicationsCache()
{
    onSyncQueue([this] { m_cachedPublications.reset(); });
}

// --- Answering the members

bool ZRCollection::reloadsInBackground() const
{
    return isSmartCollection() || isSearchCollection();
}

// Wider than reloadsInBackground: virtual and trash collections also answer what is cached while
// they are processing, though publications does not start a background reload for them.
bool ZRCollection::answersCacheWhileProcessing() const
{
    return reloadsInBackground() || isVirtual() || isTrashCollection();
}

ZRPublicationSet ZRCollection::publications()
{
    // While a reload runs the set may be incomplete or not there yet. Such a call answers what
    // there is, without starting further work.
    if (processing() && answersCacheWhileProcessing())
        return cachedPublications().value_or(ZRPublicationSet());
    if (std::optional<ZRPublicationSet> cached = cachedPublications())
        return *cached;
    // Plain collections are computed on the calling thread, together with the parts of their
    // subtree that have no set yet.
    if (!reloadsInBackground())
        return computeTreeContents();

    // Fetched before the sync queue is entered, so that other readers of the cache are not held up
    // by the controller. The price is that a caller that then loses the claim has fetched for
    // nothing.
    const ZRPublicationSet own = contentsFromController();
    bool start = false;
    ZRPublicationSet answer;
    // Claiming the reload and storing the set in one block: of two callers
    // that found no set, only one starts a reload; the other answers the set
    // being built.
    onSyncQueue([&] {
        if (m_processing.load()) {
            answer = m_cachedPublications.value_or(ZRPublicationSet());
            return;
        }
        m_cachedPublications = own;
        m_processing = true;
        // The starting caller gets the members from before the last setNeedsReload, or an empty
        // set if there were none. Later callers get the stored set for as long as the reload runs.
        answer = m_previouslyCachedPublications.value_or(ZRPublicationSet());
        start = true;
    });
    // Called outside the block because off the main thread it can wait for a slot until the
    // timeout. Holding the sync queue for that time would block every reader of the sets.
    if (start)
        startBackgroundReload();
    return answer;
}

// Asks the publications controller for the collection's own members, without children. The
// object's own coordinator comes first, then the default one. With no coordinator, no suitable
// controller or no shared owner, the answer is an empty set.
ZRPublicationSet ZRCollection::contentsFromController()
{
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        coordinator = ZRManagedObject::defaultStoreCoordinator();
    const auto source = coordinator ? std::dynamic_pointer_cast<ZRCollectionContentsSource>(
                                          coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")))
                                    : nullptr;
    const std::shared_ptr<ZRCollection> self = sharedCollection();
    return source && self ? publicationSet(source->publicationsForCollection(self)) : ZRPublicationSet();
}

// Computes the set of this collection and of each plain descendant without one, in two loops
// instead of recursion. With A over B and C, and B over D, the first loop lists A, B, C, D; the
// second goes D, C, B, A, so B already includes D when A takes it in.
ZRPublicationSet ZRCollection::computeTreeContents()
{
    // The plain collections of the subtree whose sets are not computed, in
    // breadth-first order, so that going through it backwards meets every
    // child before its parent. A collection met twice belongs to a cycle and
    // counts once.
    struct Pending {
        std::shared_ptr<ZRCollection> collection;
        QList<std::shared_ptr<ZRCollection>> children;
    };
    const std::shared_ptr<ZRCollection> self = sharedCollection();
    // Without a shared owner the collection cannot be put into the list, so only its own members
    // are answered and nothing is cached.
    if (!self)
        return contentsFromController();
    QList<Pending> order{{self, {}}};
    QSet<QString> seen{uuid()};
    // The list grows while it is walked, so the size is read anew in each round. The children are
    // copied to a local list first, because an append can move the entries and leave a reference
    // into them dangling.
    for (qsizetype index = 0; index < order.size(); ++index) {
        const QList<std::shared_ptr<ZRCollection>> kids = order[index].collection->children();
        order[index].children = kids;
        for (const std::shared_ptr<ZRCollection>& kid : kids) {
            if (!kid || seen.contains(kid->uuid()))
                continue;
            // Marked as seen even when the child is then skipped below, so that a second parent
            // does not examine it again.
            seen.insert(kid->uuid());
            // Computed sets and background reloads answer for themselves.
            if (kid->reloadsInBackground() || (kid->processing() && kid->answersCacheWhileProcessing())
                || kid->cachedPublications())
                continue;
            order.append({kid, {}});
        }
    }

    // Finished sets of this pass by uuid. If A holds B and B holds A, B is finished first and
    // leaves A out; A then gets its own members and those of B.
    QHash<QString, ZRPublicationSet> computed;
    for (qsizetype index = order.size() - 1; index >= 0; --index) {
        const Pending& pending = order.at(index);
        ZRPublicationSet members = pending.collection->contentsFromController();
        // The collection's own members are stored before the children are merged. A call that
        // comes back to this collection during the merge then finds a set and does not begin
        // another computation.
        pending.collection->setCachedPublications(members);
        // A child that appears twice in the list of children is merged once.
        QSet<QString> added;
        for (const std::shared_ptr<ZRCollection>& kid : pending.children) {
            if (!kid || added.contains(kid->uuid()))
                continue;
            added.insert(kid->uuid());
            const auto done = computed.constFind(kid->uuid());
            if (done != computed.constEnd())
                members.insert(*done);
            else if (!seen.contains(kid->uuid()) || kid->cachedPublications() || kid->reloadsInBackground())
                members.insert(kid->publications());
            // Otherwise the kid is an ancestor met again through a cycle.
        }
        // Replaces the provisional set with the complete one, so that the next call of
        // publications on this collection answers from the cache.
        pending.collection->setCachedPublications(members);
        computed.insert(pending.collection->uuid(), members);
    }
    // The collection itself stands first in the list and is therefore finished last, when its
    // whole subtree has been merged.
    return computed.value(uuid());
}

bool ZRCollection::containsPublication(const ZRPublicationProtocol& publication)
{
    // Compares by uuid, not by object. It goes through publications, so the question can compute
    // the subtree or start a reload.
    return publications().contains(publication.uuid());
}

void ZRCollection::refreshCollectionIfNeededForPublication(const ZRPublicationProtocol& publication)
{
    // Looks only at the cache, so that the question itself starts no reload. Without a set there
    // is nothing stale: the next call of publications computes one anyway.
    const std::optional<ZRPublicationSet> cached = cachedPublications();
    if (cached && cached->contains(publication.uuid()))
        setNeedsReload();
}

ZRPublicationSet ZRCollection::unfilteredPublications()
{
    const auto controller = collectionsController();
    const auto self = sharedCollection();
    return controller && self ? publicationSet(controller->publicationsInCollection(self, false, false))
                              : ZRPublicationSet();
}

// The controller decides the order and publications decides who belongs. While a reload runs that
// set may be incomplete, and the ranked list is then shorter as well.
QList<std::shared_ptr<ZRPublicationProtocol>> ZRCollection::rankedPublications()
{
    const auto controller = collectionsController();
    const auto self = sharedCollection();
    if (!controller || !self)
        return {};
    const ZRPublicationSet members = publications();
    QList<std::shared_ptr<ZRPublicationProtocol>> ranked;
    for (const std::shared_ptr<ZRPublicationProtocol>& publication :
        controller->publicationsInCollection(self, true, true)) {
        if (publication && members.contains(publication->uuid()))
            ranked.append(publication);
    }
    return ranked;
}

// --- Stale members and cycle repair

void ZRCollection::setNeedsReload()
{
    // The flag goes up first: it makes a reload waiting for a slot give up and silences
    // announcements of members that are now out of date.
    setUpdatedResultsAvailable(true);
    onSyncQueue([this] {
        // Must come before the clearing below, which would leave nothing to save. A second mark in
        // a row finds no set and keeps the one saved by the first.
        if (m_cachedPublications)
            m_previouslyCachedPublications = *m_cachedPublications;
    });
    clearPublicationsCache();
}

// Drops the sets of this collection and of its ancestors, since a parent's set includes its
// children's. The walk ends at the top, at a deleted parent or at a cycle. The argument says
// whether the chain has already been loaded again once, so the method calls itself at most one
// time.
void ZRCollection::clearPublicationsCacheWithPreviousFailure(bool previousFailure)
{
    const std::shared_ptr<ZRCollection> self = sharedCollection();
    clearOwnPublicationsCache();
    if (!self)
        return;
    QList<std::shared_ptr<ZRCollection>> visited{self};
    // Detects a cycle by uuid. From A with parent B, B with parent C and C with parent B, the walk
    // stops at C, because B was met before; C is then the one whose parent is cut.
    QSet<QString> seen{uuid()};
    std::shared_ptr<ZRCollection> current = self;
    for (std::shared_ptr<ZRCollection> parent = current->parentCollection(); parent && !parent->deleted();
         parent = current->parentCollection()) {
        if (!seen.contains(parent->uuid())) {
            seen.insert(parent->uuid());
            visited.append(parent);
            parent->clearOwnPublicationsCache();
            current = parent;
            continue;
        }
        if (previousFailure) {
            // The store holds the cycle too: cut it here; the owner saves.
            ZRLogError(QStringLiteral("Collection %1: parent %2 closes a cycle; the parent is cleared")
                           .arg(current->uuid(), parent->uuid()));
            current->setValue(QVariant(), QStringLiteral("parent"));
            // The parent value and the cached parent object must go together; otherwise the chain
            // could still be followed through the cache.
            current->clearParentCache();
            return;
        }
        // The cycle may exist only in memory: load the chain again from the
        // store and walk once more.
        for (const std::shared_ptr<ZRCollection>& member : visited)
            member->reloadKeepingUnsavedChanges();
        // The second walk either reaches the end of the chain or meets the cycle again and cuts
        // it.
        clearPublicationsCacheWithPreviousFailure(true);
        return;
    }
}

void ZRCollection::reloadKeepingUnsavedChanges()
{
    // Only a stored, loaded row can be read again. For other collections just the cached parent
    // and children are dropped.
    if (rowUID().has_value() && !temporary() && hydrated()) {
        QList<std::pair<QString, QVariant>> unsaved;
        for (const QString& key : changedFields())
            unsaved.append({key, value(key)});
        // Read before the row is dropped, together with the changed values, because both are
        // restored from these copies. A changed parent is put back too, so a cycle made by an
        // unsaved edit is met again on the second walk and cut there.
        const bool wasDirty = dirty();
        dehydrateAndSaveIfDirty(false);
        hydrate();
        // Put back what the owner had not saved yet: the repair must not lose
        // edits that have nothing to do with the cycle.
        for (const auto& [key, change] : unsaved)
            setValue(change, key);
        if (wasDirty)
            setDirty(true);
    }
    clearParentCache();
    clearChildrenCache();
}

// --- Background reloads

void ZRCollection::startBackgroundReload()
{
    // Each start takes a new number. A reload still waiting for a slot compares its own with the
    // latest and gives up when they differ.
    const quint64 generation = ++m_reloadGeneration;
    const std::shared_ptr<ZRCollection> self = sharedCollection();
    if (!self)
        return;
    if (zr::isMainThread()) {
        // The main thread never waits for the throttle.
        ZRDispatchQueue::global().async([self] { self->reloadCollection(); });
        return;
    }
    const auto controller = collectionsController();
    if (!controller) {
        ZRDispatchQueue::global().async([self] { self->reloadCollection(); });
        return;
    }
    // The slot is taken here, on the calling thread, and given back by the queued block once
    // reloadCollection returns. Only the Taken case may signal; a signal in another case would add
    // a slot that nobody took.
    const ZRDispatchSemaphore throttle = controller->collectionRefreshThrottle();
    switch (waitForReloadSlot(generation, throttle)) {
    case SlotWait::Taken:
        ZRDispatchQueue::global().async([self, throttle] {
            self->reloadCollection();
            throttle.signal();
        });
        break;
    case SlotWait::TimedOut:
        // Every slot is held for too long; the reload runs without one and
        // gives none back.
        ZRLogWarning(QStringLiteral("WARNING: Reloading of collections timed out"));
        ZRDispatchQueue::global().async([self] { self->reloadCollection(); });
        break;
    case SlotWait::Overtaken:
        break;
    }
}

// Waits in slices of 50 ms, so that an overtaken reload leaves soon and not after the full
// timeout, which by default is about 600 slices. If reload 4 waits and reload 5 starts, 4 returns
// Overtaken at the end of its slice. Being overtaken is tested before the deadline.
ZRCollection::SlotWait ZRCollection::waitForReloadSlot(quint64 generation, const ZRDispatchSemaphore& throttle)
{
    const auto deadline = std::chrono::steady_clock::now() + reloadSlotTimeout();
    while (!throttle.wait(slotWaitSlice)) {
        // A newer reload has claimed m_processing for itself, so the flag must stay up in that
        // case.
        const bool newerReload = m_reloadGeneration.load() != generation;
        if (newerReload || updatedResultsAvailable()) {
            // Marked stale while waiting: a later call of publications starts
            // the reload that counts, which it can only do once this one no
            // longer counts as running.
            if (!newerReload)
                m_processing = false;
            return SlotWait::Overtaken;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return SlotWait::TimedOut;
    }
    return SlotWait::Taken;
}

void ZRCollection::reloadCollection()
{
    // Lowers the stale mark, which lets announcements through again. A mark made after this point
    // raises it anew and silences them. m_processing is left up here; finishReloadingCollection
    // lowers it.
    setUpdatedResultsAvailable(false);
}

// --- Announcements

void ZRCollection::postReloadNotification()
{
    if (const std::shared_ptr<ZRCollection> self = sharedCollection())
        zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), self);
}

// Announces interim results unless the members are stale or the last announcement is too recent.
// Calls at 0, 300, 500 and 501 ms post at 0 and 501, since a gap of exactly 500 ms is still too
// short.
void ZRCollection::updateReloadingCollection()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool post = false;
    onSyncQueue([&] {
        if (m_updatedResultsAvailable.load())
            return;
        if (m_lastUpdateAnnouncement && m_lastUpdateAnnouncement->msecsTo(now) <= announcementIntervalMs)
            return;
        // Test and time stamp share one block, so that two threads cannot both find the interval
        // over. The post itself waits until the queue is free, as observers may ask for the
        // members.
        m_lastUpdateAnnouncement = now;
        post = true;
    });
    if (post)
        postReloadNotification();
}

void ZRCollection::finishReloadingCollection()
{
    // Lowered before the announcement, so that an observer asking for the members does not find
    // the reload still running. The final announcement ignores the interval but is dropped when
    // the members became stale meanwhile.
    setProcessing(false);
    setProgress(-1);
    if (!updatedResultsAvailable())
        postReloadNotification();
}

// --- Following the library

bool ZRCollection::needsUpdateForChangedProperties(const QStringList& properties) const
{
    // No list of properties means that anything may have changed. Otherwise the import and reading
    // dates count only for the collection built on them, and the three keys below count for every
    // type: a change of the title alone answers false, one of read_status true.
    if (properties.isEmpty())
        return true;
    const qint64 own = type();
    if (own == ZRCollectionTypeLastImport && properties.contains(QStringLiteral("imported_date")))
        return true;
    if (own == ZRCollectionTypeLastRead && properties.contains(QStringLiteral("lastread_date")))
        return true;
    for (const char* key : {"subtype", "marked_deleted", "read_status"}) {
        if (properties.contains(QLatin1String(key)))
            return true;
    }
    return false;
}

// Tells whether a changed publication can alter the members. Types not listed count only when the
// collection is virtual.
bool ZRCollection::isUpdateSensitiveType() const
{
    switch (type()) {
    case ZRCollectionTypeSmart:
    case ZRCollectionTypeLibrary:
    case ZRCollectionTypeArticles:
    case ZRCollectionTypeBooks:
    case ZRCollectionTypeMedia:
    case ZRCollectionTypePatents:
    case ZRCollectionTypeReports:
    case ZRCollectionTypeLastRead:
    case ZRCollectionTypeLastImport:
    case ZRCollectionTypeArchive:
    case ZRCollectionTypeTrash:
    case ZRCollectionTypeManuscripts:
    case ZRCollectionTypeConferences:
    case ZRCollectionTypePeriodicals:
    case ZRCollectionTypeWebsites:
        return true;
    default:
        return isVirtual();
    }
}

void ZRCollection::markStaleInBackground()
{
    // An import changes publications by the thousand: a mark still waiting
    // to start covers every change made before it starts, so none is queued
    // beside it (each would take the collection's queue in turn, and the
    // many together held up the import). The flag is down before the mark
    // starts: a change made while it runs queues the next one.
    if (m_staleMarkQueued.exchange(true))
        return;
    // Holds the collection weakly: a queued mark does not keep it alive, and one that was released
    // in the meantime is skipped.
    ZRDispatchQueue::global().async([weak = weak_from_this()] {
        if (const auto alive = std::static_pointer_cast<ZRCollection>(weak.lock())) {
            alive->m_staleMarkQueued.store(false);
            alive->setNeedsReload();
        }
    });
}

void ZRCollection::registerForNotifications()
{
    ZRManagedObject::registerForNotifications();
    const std::shared_ptr<ZRCollection> self = sharedCollection();
    // The owner is tested before the exchange, so an attempt without one does not use up the
    // single registration. Later calls end here and add no second set of observers.
    if (!self || m_observing.exchange(true))
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // Shares the ownership of self but points at its observer base, so the observer lives exactly
    // as long as the collection.
    const std::shared_ptr<ZRManagedObjectObserver> observer(self, static_cast<ZRManagedObjectObserver*>(this));
    zr::addObserver(center, observer, ZRModelTypePublication);
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("delete_uuid"));
    zr::addObserver(center, observer, ZRModelTypeCollection, QStringLiteral("import"));
    zr::addBasicObserver(center, observer, ZRModelTypeCollectionItem);
    zr::addWeakObserver(
        center, self, ZRTomelyDidChangeSourceListSettingsNotification, &ZRCollection::sourceListSettingsDidChange);
}

void ZRCollection::sourceListSettingsDidChange(const ZRNotification&)
{
    clearIconCache();
}

// Answers true when the change has been dealt with; on false the callers fall back to
// didUpdateManagedObject. The way of marking is passed in because additions mark in the background
// and deletions at once.
bool ZRCollection::followMembershipChange(
    const std::shared_ptr<ZRManagedObject>& changed, const std::function<void()>& markStale)
{
    switch (modelTypeOf(changed)) {
    case ZRModelTypeCollectionItem:
        // Items matter only to smart collections; no one else handles them.
        if (isSmartCollection())
            markStale();
        return true;
    case ZRModelTypePublication:
        if (isSmartCollection() || isVirtual()) {
            markStale();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void ZRCollection::didAddManagedObject(const ZRNotification& notification)
{
    const auto changed = countedChange(notification);
    // A collection that is neither smart nor virtual, such as a books collection, goes on to the
    // update path. If the notification lists no properties there, it counts as changed.
    if (changed && !followMembershipChange(*changed, [this] { markStaleInBackground(); }))
        didUpdateManagedObject(notification);
}

void ZRCollection::didImportManagedObject(const ZRNotification& notification)
{
    const auto changed = countedChange(notification);
    if (!changed)
        return;
    // Everything but a collection is treated as an addition. An imported collection can only be a
    // new child, so the children are forgotten and the members stay.
    if (modelTypeOf(*changed) != ZRModelTypeCollection) {
        didAddManagedObject(notification);
        return;
    }
    if (isManualCollection())
        clearChildrenCache();
}

void ZRCollection::didMatchManagedObject(const ZRNotification& notification)
{
    const auto changed = countedChange(notification);
    if (!changed)
        return;
    // For smart and virtual collections a match marks the members stale without looking at the
    // properties; the rest is judged like an ordinary update.
    if (modelTypeOf(*changed) == ZRModelTypePublication && (isSmartCollection() || isVirtual())) {
        markStaleInBackground();
        return;
    }
    didUpdateManagedObject(notification);
}

void ZRCollection::willDeleteManagedObject(const ZRNotification& notification)
{
    // The row is still there: the members are marked stale at once.
    const auto changed = countedChange(notification);
    if (changed && !followMembershipChange(*changed, [this] { setNeedsReload(); }))
        didUpdateManagedObject(notification);
}

void ZRCollection::didDelete_UuidManagedObject(const ZRNotification& notification)
{
    const auto changed = countedChange(notification);
    if (!changed)
        return;
    if (isSmartCollection() || isVirtual())
        markStaleInBackground();
}

void ZRCollection::didUpdateManagedObject(const ZRNotification& notification)
{
    const auto changed = countedChange(notification);
    if (!changed)
        return;
    if (modelTypeOf(*changed) != ZRModelTypePublication || !isUpdateSensitiveType())
        return;
    // A missing entry gives an empty list, which needsUpdateForChangedProperties takes as a
    // relevant change.
    const QStringList properties = notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
    if (needsUpdateForChangedProperties(properties))
        markStaleInBackground();
}

