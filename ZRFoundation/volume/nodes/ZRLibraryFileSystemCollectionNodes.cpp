/*
 * Presents collections, sources and labels of the library as folder nodes of a file system volume.
 * The node classes are registered by name with a factory each, and nodeWithDictionary is then
 * asked for folders by class name, display name and uuid. A folder finds its collection or
 * publication through the shared controllers on each call; makeSubdirectoryNodes and
 * makePublications turn what they find into child folders and publication lists. Folders of smart
 * collections may first wait, for a bounded time, until the collection has found its publications.
 * Such a wait must not hold the tree's lock, and its outcome is kept in a process-wide set of
 * stalled uuids, so it outlives the node that waited.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemCollectionNodes.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

using CollectionNodePublications = ZRLibraryFileSystemNodeDynamic::PublicationList;

namespace {

// These three keys are filled in wherever this code asks nodeWithDictionary for a folder. The
// identifier is what the new node later uses to find its object again, so it must be the uuid and
// not the name.
const QString collectionNodesTypeKey = QStringLiteral("objectType");
const QString collectionNodesNameKey = QStringLiteral("name");
const QString collectionNodesIdentifierKey = QStringLiteral("objectIdentifier");

// Kept as a plain count so that it fits one atomic: a listing on one thread can read it while
// another thread sets it.
std::atomic<qint64> smartCollectionWaitMilliseconds {10000};

// How often a waiting listing looks at the collection's processing flag
// itself, so that a reload notification queued behind a busy main thread
// does not hold it up.
constexpr std::chrono::milliseconds processingPollInterval {100};

// The result can be null, and the callers here test for that; without a controller a folder is
// simply empty.
std::shared_ptr<ZRCollectionsController> collectionsController()
{
    return ZRCollectionsController::sharedCollectionsController();
}

// A collection's publications as stored publications.
CollectionNodePublications storedPublicationsOf(const std::shared_ptr<ZRCollection>& collection)
{
    CollectionNodePublications list;
    if (!collection)
        return list;
    for (const auto& member : collection->publications()) {
        // Members that are not ZRPublication objects fail the cast and are left out, so the list
        // holds no null pointers and the sort below can call uuid() on each entry.
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
            list.append(publication);
    }
    // The set's order is the hash's; a listing is the same from one build to
    // the next.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->uuid() < b->uuid(); });
    return list;
}

// Folders of the manual and smart collections among `children`, keyed by
// lower-cased name; names that clash get "-1", "-2"... in uuid order.
ZRLibraryFileSystemNode::ChildMap collectionFolders(
    QList<std::shared_ptr<ZRCollection>> children, const ZRLibraryFileSystemNode::NodePointer& parent)
{
    // The order decides which of two equal names stays plain, so it must not depend on the order
    // the children arrive in. A null child sorts as an empty string here, because nulls are
    // dropped only in the loop that follows.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return (a ? a->uuid() : QString()) < (b ? b->uuid() : QString());
    });
    ZRLibraryFileSystemNode::ChildMap nodes;
    for (const auto& child : children) {
        if (!child)
            continue;
        QString className;
        if (child->isManualCollection())
            className = ZRLibraryFileSystemNodeManualCollection::staticClassName();
        else if (child->isSmartCollection())
            className = ZRLibraryFileSystemNodeSmartCollection::staticClassName();
        else
            continue;
        const QString name = ZRLibraryFileSystemNode::directoryNameForString(child->name());
        // The clash test ignores case, while the folder shows the name as written. With "Papers",
        // "papers" and "Papers-1" in uuid order, the first stays "Papers", the second becomes
        // "papers-1", and the third finds "papers-1" taken and becomes "Papers-1-1".
        QString unique = name;
        for (int n = 1; nodes.contains(unique.toLower()); ++n)
            unique = name + QLatin1Char('-') + QString::number(n);
        const auto node = ZRLibraryFileSystemNode::nodeWithDictionary(
            {{collectionNodesTypeKey, className}, {collectionNodesNameKey, unique},
                {collectionNodesIdentifierKey, child->uuid()}},
            parent, nullptr);
        // When no node could be made, the name is not used up and the next child may take it.
        if (node)
            nodes.insert(unique.toLower(), node);
    }
    return nodes;
}

// Wraps collections as items and skips nulls, so the result can be shorter than the input. The
// second member of each item is left null.
ZRLibraryFileSystemItemList collectionNodeItems(const QList<std::shared_ptr<ZRCollection>>& collections)
{
    ZRLibraryFileSystemItemList items;
    for (const auto& collection : collections) {
        if (collection)
            items.append({collection, nullptr});
    }
    return items;
}

// There is no null test as in the overload for collections: the makePublications methods here
// append only publications that passed a cast.
ZRLibraryFileSystemItemList collectionNodeItems(const CollectionNodePublications& publications)
{
    ZRLibraryFileSystemItemList items;
    for (const auto& publication : publications)
        items.append({publication, nullptr});
    return items;
}

// Makes the function that builds one node class. Node needs a constructor taking dictionary,
// parent and tree, which the classes get by inheriting their base's constructors. The node is made
// as a shared_ptr from the start, which shared_from_this in the makeSubdirectoryNodes methods
// relies on.
template <class Node> ZRLibraryFileSystemNode::Factory collectionNodeFactory()
{
    return [](const QVariantMap& dictionary, const ZRLibraryFileSystemNode::NodePointer& parent,
               const std::shared_ptr<ZRLibraryFileSystemTree>& tree) -> ZRLibraryFileSystemNode::NodePointer {
        return std::make_shared<Node>(dictionary, parent, tree);
    };
}

// The smart collections whose listing already waited out the limit while
// they were still finding their publications. Their folders list at once
// until they reload or stop finding: a folder made anew (the tree drops its
// folders whenever the library changes) must not make every request of one
// listing wait the whole limit again.
struct StalledCollections {
    // Guards uuids, which folders of different collections read and change from different threads.
    // It is held only for a single set operation.
    std::mutex lock;
    QSet<QString> uuids;
};

// The set is created on first use, which the language makes thread-safe, and is never deleted, so
// a thread that is still listing while the process exits does not meet a destroyed mutex.
StalledCollections& stalledCollections()
{
    static StalledCollections* shared = new StalledCollections();
    return *shared;
}

bool isStalled(const QString& uuid)
{
    auto& stalled = stalledCollections();
    const std::lock_guard guard(stalled.lock);
    return stalled.uuids.contains(uuid);
}

void setStalled(const QString& uuid, bool stalledNow)
{
    auto& stalled = stalledCollections();
    const std::lock_guard guard(stalled.lock);
    // Removal works at any size, but at 10000 entries no new uuid is added. That bounds the
    // memory; a collection that no longer fits is just not remembered, so a newly made folder for
    // it can wait again.
    if (!stalledNow)
        stalled.uuids.remove(uuid);
    else if (stalled.uuids.size() < 10000)
        stalled.uuids.insert(uuid);
}

// The position is the label or rating number, and the text becomes part of the registered class
// names. Changing an entry therefore changes the name by which the node configuration must refer
// to that class.
const char* const colorNames[] = {"No", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
const char* const ratingNames[] = {"No", "One", "Two", "Three", "Four", "Five"};

} // namespace

namespace zr::volume {

std::chrono::milliseconds smartCollectionWaitLimit()
{
    return std::chrono::milliseconds(smartCollectionWaitMilliseconds.load());
}

// A negative limit is stored as 0. With 0 the deadline has passed by the first pass of the loop in
// waitUntilListable, so the listing goes on without sleeping.
void setSmartCollectionWaitLimit(std::chrono::milliseconds limit)
{
    smartCollectionWaitMilliseconds = std::max<qint64>(0, limit.count());
}

// Within this function a superclass is registered before the classes that name it as their
// superclass. Keep that order when adding a class.
void registerCollectionNodeClasses()
{
    const QString dynamic = QStringLiteral("ZRLibraryFileSystemNodeDynamic");
    const QString fixed = QStringLiteral("ZRLibraryFileSystemNodeStatic");
    const auto add = [](const QString& name, const QString& superclass, ZRLibraryFileSystemNode::Factory factory) {
        ZRLibraryFileSystemNode::registerNodeClass(name, superclass, std::move(factory));
    };
    add(QStringLiteral("ZRLibraryFileSystemNodeAllCollections"), dynamic,
        collectionNodeFactory<ZRLibraryFileSystemNodeAllCollections>());
    const QString anyCollection = QStringLiteral("ZRLibraryFileSystemNodeAnyCollection");
    add(anyCollection, dynamic, collectionNodeFactory<ZRLibraryFileSystemNodeAnyCollection>());
    add(ZRLibraryFileSystemNodeManualCollection::staticClassName(), anyCollection,
        collectionNodeFactory<ZRLibraryFileSystemNodeManualCollection>());
    add(ZRLibraryFileSystemNodeSmartCollection::staticClassName(), anyCollection,
        collectionNodeFactory<ZRLibraryFileSystemNodeSmartCollection>());
    // The registered superclass is the any-collection class, although in C++
    // ZRLibraryFileSystemNodeBuiltInCollection lies in between; that class is not registered under
    // a name of its own.
    add(QStringLiteral("ZRLibraryFileSystemNodeLastImportCollection"), anyCollection,
        collectionNodeFactory<ZRLibraryFileSystemNodeLastImportCollection>());
    add(QStringLiteral("ZRLibraryFileSystemNodeLastReadCollection"), anyCollection,
        collectionNodeFactory<ZRLibraryFileSystemNodeLastReadCollection>());

    add(QStringLiteral("ZRLibraryFileSystemNodeAllSourceCollections"), fixed,
        collectionNodeFactory<ZRLibraryFileSystemNodeAllSourceCollections>());
    const QString anySource = QStringLiteral("ZRLibraryFileSystemNodeAnySourceCollection");
    add(anySource, dynamic, collectionNodeFactory<ZRLibraryFileSystemNodeAnySourceCollection>());
    add(QStringLiteral("ZRLibraryFileSystemNodeConferencesCollection"), anySource,
        collectionNodeFactory<ZRLibraryFileSystemNodeConferencesCollection>());
    add(QStringLiteral("ZRLibraryFileSystemNodePeriodicalsCollection"), anySource,
        collectionNodeFactory<ZRLibraryFileSystemNodePeriodicalsCollection>());
    add(QStringLiteral("ZRLibraryFileSystemNodeWebsitesCollection"), anySource,
        collectionNodeFactory<ZRLibraryFileSystemNodeWebsitesCollection>());
    const QString bundle = QStringLiteral("ZRLibraryFileSystemNodeBundlePublication");
    add(bundle, dynamic, collectionNodeFactory<ZRLibraryFileSystemNodeBundlePublication>());
    add(QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationConference"), bundle,
        collectionNodeFactory<ZRLibraryFileSystemNodeBundlePublicationConference>());
    add(QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationPeriodical"), bundle,
        collectionNodeFactory<ZRLibraryFileSystemNodeBundlePublicationPeriodical>());
    add(QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationWebsite"), bundle,
        collectionNodeFactory<ZRLibraryFileSystemNodeBundlePublicationWebsite>());

    add(QStringLiteral("ZRLibraryFileSystemNodeLabels"), fixed, collectionNodeFactory<ZRLibraryFileSystemNodeLabels>());
    add(QStringLiteral("ZRLibraryFileSystemNodeAllFlags"), fixed,
        collectionNodeFactory<ZRLibraryFileSystemNodeAllFlags>());
    add(QStringLiteral("ZRLibraryFileSystemNodeAllColors"), fixed,
        collectionNodeFactory<ZRLibraryFileSystemNodeAllColors>());
    add(QStringLiteral("ZRLibraryFileSystemNodeAllStarRatings"), fixed,
        collectionNodeFactory<ZRLibraryFileSystemNodeAllStarRatings>());
    // This class is abstract, since collection() is pure virtual, so there is no factory to give.
    // Only its name is registered, for the flag, colour and rating classes to refer to as their
    // superclass.
    zr::registerClass(QStringLiteral("ZRLibraryFileSystemNodeAnyLabel"), dynamic);
    const QString anyLabel = QStringLiteral("ZRLibraryFileSystemNodeAnyLabel");
    const QString anyFlag = QStringLiteral("ZRLibraryFileSystemNodeAnyFlag");
    add(anyFlag, anyLabel, collectionNodeFactory<ZRLibraryFileSystemNodeAnyFlag>());
    add(QStringLiteral("ZRLibraryFileSystemNodeFlagged"), anyFlag, collectionNodeFactory<ZRLibraryFileSystemNodeFlagged>());
    add(QStringLiteral("ZRLibraryFileSystemNodeUnflagged"), anyFlag,
        collectionNodeFactory<ZRLibraryFileSystemNodeUnflagged>());
    const QString anyColor = QStringLiteral("ZRLibraryFileSystemNodeAnyColor");
    add(anyColor, anyLabel, collectionNodeFactory<ZRLibraryFileSystemNodeAnyColor>());
    // Calls add once for each label from 0 to 7. Label 1, for example, registers
    // "ZRLibraryFileSystemNodeRedColor". The 8 must stay equal to the number of entries in
    // colorNames.
    [&]<int... Label>(std::integer_sequence<int, Label...>) {
        (add(ZRLibraryFileSystemNodeColor<Label>::staticClassName(), anyColor,
             collectionNodeFactory<ZRLibraryFileSystemNodeColor<Label>>()),
            ...);
    }(std::make_integer_sequence<int, 8>());
    const QString anyRating = QStringLiteral("ZRLibraryFileSystemNodeAnyStarRating");
    add(anyRating, anyLabel, collectionNodeFactory<ZRLibraryFileSystemNodeAnyStarRating>());
    // The same for ratings 0 to 5: rating 3 registers "ZRLibraryFileSystemNodeThreeStarRating".
    // The 6 must match ratingNames.
    [&]<int... Rating>(std::integer_sequence<int, Rating...>) {
        (add(ZRLibraryFileSystemNodeStarRating<Rating>::staticClassName(), anyRating,
             collectionNodeFactory<ZRLibraryFileSystemNodeStarRating<Rating>>()),
            ...);
    }(std::make_integer_sequence<int, 6>());
}

QString colorNodeClassName(qint64 label)
{
    // A label outside 0 to 7 falls back to index 0 instead of reading past the table: both -1 and
    // 9 give "ZRLibraryFileSystemNodeNoColor".
    const qint64 index = label >= 0 && label < 8 ? label : 0;
    return QStringLiteral("ZRLibraryFileSystemNode%1Color").arg(QLatin1String(colorNames[index]));
}

QString colorNodeIconName(qint64 label)
{
    const qint64 index = label >= 0 && label < 8 ? label : 0;
    return QStringLiteral("L-Source-Sub-%1Colour-N@2x").arg(QLatin1String(colorNames[index]));
}

QString ratingNodeClassName(qint64 rating)
{
    // Ratings outside 0 to 5 are treated as 0, so 6 gives "ZRLibraryFileSystemNodeNoStarRating".
    const qint64 index = rating >= 0 && rating < 6 ? rating : 0;
    return QStringLiteral("ZRLibraryFileSystemNode%1StarRating").arg(QLatin1String(ratingNames[index]));
}

QString ratingNodeIconName(qint64 rating)
{
    // Ratings other than 0 share one icon, so the folders from one to five stars differ by name
    // only.
    return rating == 0 ? QStringLiteral("L-Source-Sub-NoStar-N@2x") : QStringLiteral("L-Source-Stars-N@2x");
}

} // namespace zr::volume

// --- ZRLibraryFileSystemNodeAllCollections

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAllCollections::representedChildObjects()
{
    const auto controller = collectionsController();
    const auto divider = controller ? controller->collectionsDivider() : nullptr;
    if (!divider)
        return {};
    // A pending reload is passed on before the children are read, so that this listing already
    // benefits from whatever the reload changes at once.
    if (needsReload())
        setNeedsReloadForCollection(divider);
    return collectionNodeItems(divider->children());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAllCollections::makeSubdirectoryNodes()
{
    QList<std::shared_ptr<ZRCollection>> children;
    // Goes through the item list so that folders and represented objects come from the same
    // children. The items hold a general object type, hence the cast back.
    for (const auto& item : representedChildObjects()) {
        if (auto collection = std::dynamic_pointer_cast<ZRCollection>(item.object))
            children.append(collection);
    }
    return collectionFolders(children, shared_from_this());
}

// --- ZRLibraryFileSystemNodeAnyCollection

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeAnyCollection::directoryNodeOfClass(
    const QString& className, const std::shared_ptr<ZRCollection>& collection, const NodePointer& parent)
{
    if (!collection || !parent)
        return nullptr;
    // Nothing here looks for a sibling of the same name; the "-1", "-2" suffixes are added only by
    // collectionFolders.
    return nodeWithDictionary({{collectionNodesTypeKey, className},
                                  {collectionNodesNameKey, directoryNameForString(collection->name())},
                                  {collectionNodesIdentifierKey, collection->uuid()}},
        parent, nullptr);
}

// Looks the collection up anew on each call and keeps no pointer. It gives null when the
// identifier leads to no collection, for example after a deletion, and the methods below then
// return empty results. Subclasses may find their collection in another way.
std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeAnyCollection::collection()
{
    const auto controller = collectionsController();
    return controller ? std::dynamic_pointer_cast<ZRCollection>(controller->objectWithUUID(objectIdentifier()))
                      : nullptr;
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAnyCollection::representedObjects()
{
    const auto own = collection();
    return own ? ZRLibraryFileSystemItemList {{own, nullptr}} : ZRLibraryFileSystemItemList();
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAnyCollection::representedChildObjects()
{
    const auto own = collection();
    if (!own)
        return {};
    if (needsReload())
        setNeedsReloadForCollection(own);
    return collectionNodeItems(own->children());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAnyCollection::makeSubdirectoryNodes()
{
    QList<std::shared_ptr<ZRCollection>> children;
    for (const auto& item : representedChildObjects()) {
        if (auto child = std::dynamic_pointer_cast<ZRCollection>(item.object))
            children.append(child);
    }
    return collectionFolders(children, shared_from_this());
}

CollectionNodePublications ZRLibraryFileSystemNodeAnyCollection::makePublications()
{
    const auto own = collection();
    if (own && needsReload())
        setNeedsReloadForCollection(own);
    return storedPublicationsOf(own);
}

// Answers whether a listing would come out empty only because a smart collection is still
// searching. The two locks are taken one after the other in scopes of their own, never together,
// and both are released before the collection is asked anything.
bool ZRLibraryFileSystemNodeAnyCollection::listingMustWait()
{
    {
        const std::lock_guard lock(cacheLock());
        // File nodes that are already built can be listed as they are.
        if (m_fileNodes)
            return false;
    }
    {
        const std::lock_guard lock(m_waitLock);
        // One wait per invalidation is enough, even if it ran into the limit.
        if (m_waited)
            return false;
    }
    const auto own = collection();
    if (!own || !own->isSmartCollection())
        return false;
    if (needsReload())
        setNeedsReloadForCollection(own);
    // The search is over, so an earlier stall no longer counts: the next time this collection is
    // processing with nothing found, its folder may wait again.
    if (!own->processing()) {
        setStalled(own->uuid(), false);
        return false;
    }
    // A collection that already has some publications is listed with those, even while it is still
    // processing.
    return own->publications().isEmpty() && !isStalled(own->uuid());
}

void ZRLibraryFileSystemNodeAnyCollection::waitUntilListable()
{
    const auto own = collection();
    if (!own) {
        const std::lock_guard lock(m_waitLock);
        // With no collection there is nothing to wait for. Marking the wait as done keeps
        // listingMustWait from looking further until the next invalidation.
        m_waited = true;
        return;
    }
    {
        const std::lock_guard lock(m_waitLock);
        // Cleared before the observer is registered; clearing it later could wipe out a reload
        // that was just reported.
        m_reloadSeen = false;
    }
    // Registered before processing is looked at: a reload that ends in
    // between is still heard.
    auto& center = ZRNotificationCenter::defaultCenter();
    // The callback captures this, so the observer has to be removed before the method returns. The
    // callback can be told of other collections too; didReloadManagedObject filters those out.
    const auto token = center.addObserver(this,
        zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("reload")), QVariant(),
        [this](const ZRNotification& notification) { didReloadManagedObject(zr::managedObject(notification)); });
    // The steady clock keeps the limit right when the system time is changed during the wait. The
    // deadline is fixed once, so changing the limit affects later waits only.
    const auto deadline = std::chrono::steady_clock::now() + zr::volume::smartCollectionWaitLimit();
    bool finished = !own->processing();
    {
        std::unique_lock lock(m_waitLock);
        while (!finished && !m_reloadSeen) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            // Sleeps for one poll interval or for what is left, whichever is shorter: with 30 ms
            // to go it sleeps 30 ms, not 100. At the default limit of 10 s that makes about 100
            // passes. Waking early does no harm, because the loop tests its conditions again.
            m_reloaded.wait_for(lock, std::min<std::chrono::steady_clock::duration>(processingPollInterval, deadline - now));
            // The lock is dropped while the collection is asked, so that didReloadManagedObject
            // can record a reload meanwhile. A notification sent in this gap is not lost:
            // m_reloadSeen is tested again, under the lock, before the next sleep.
            lock.unlock();
            finished = !own->processing();
            lock.lock();
        }
        // Also counts a reload reported just as the deadline passed. The wait is marked as done in
        // either case, so a time-out does not lead to a second wait by this node.
        finished = finished || m_reloadSeen;
        m_waited = true;
    }
    // Done after m_waitLock is released, so that a callback still running can get the lock and
    // finish.
    center.removeObserver(token);
    // After a time-out this adds the uuid, so that a folder made anew for the same collection
    // lists at once; otherwise it takes an older mark away.
    setStalled(own->uuid(), !finished);
    if (!finished)
        ZRLogSystem(QStringLiteral("WARNING: The smart collection \"%1\" is still finding its publications after %2 ms; "
                                   "its folder lists what it has")
                        .arg(own->name(), QString::number(zr::volume::smartCollectionWaitLimit().count())));
}

// Runs as the observer callback during a wait. It accepts only the very object this folder stands
// for, compared by address, and ignores a notification that arrives while the collection is still
// processing, since the publications are not complete then.
void ZRLibraryFileSystemNodeAnyCollection::didReloadManagedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto own = collection();
    if (!own || !object || object.get() != static_cast<ZRManagedObject*>(own.get()) || own->processing())
        return;
    {
        const std::lock_guard lock(m_waitLock);
        // The flag is set under the lock before the waiter is woken. Without the lock, a waiter
        // that had just tested the flag but was not yet asleep would miss the wake-up until its
        // next poll.
        m_reloadSeen = true;
    }
    setStalled(own->uuid(), false);
    m_reloaded.notify_all();
}

ZRLibraryFileSystemNode::ChildList ZRLibraryFileSystemNodeAnyCollection::childNodes()
{
    // Inside the tree's access the wait is skipped, because sleeping there would hold up other
    // requests. Code that runs inside it has to call listingMustWait and waitUntilListable
    // beforehand.
    if (!zr::volume::insideTreeAccess() && listingMustWait())
        waitUntilListable();
    return ZRLibraryFileSystemNodeDynamic::childNodes();
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeAnyCollection::childNodeWithName(const QString& name)
{
    // Looking up one name waits like a full listing does; otherwise a file could be reported
    // missing merely because the collection had not found it yet.
    if (!zr::volume::insideTreeAccess() && listingMustWait())
        waitUntilListable();
    return ZRLibraryFileSystemNodeDynamic::childNodeWithName(name);
}

void ZRLibraryFileSystemNodeAnyCollection::invalidateChildNodes()
{
    {
        const std::lock_guard lock(m_waitLock);
        // Lets the next listing wait again. The stalled mark is separate and stays, so a
        // collection that ran into the limit still lists at once after an invalidation.
        m_waited = false;
    }
    ZRLibraryFileSystemNodeDynamic::invalidateChildNodes();
}

// --- Built-in collections

std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeBuiltInCollection::collection()
{
    // The lookup goes by type(), not by the identifier, so it works before the folder has any
    // identifier.
    const auto controller = collectionsController();
    const auto found = controller ? controller->collectionOfType(type()) : nullptr;
    // The identifier is taken once, so the folder keeps standing for the
    // collection it first showed.
    if (found && objectIdentifier().isEmpty())
        setObjectIdentifier(found->uuid());
    return found;
}

// --- Sources

std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeAnySourceCollection::collection()
{
    const auto controller = collectionsController();
    const auto found = controller ? controller->collectionOfType(type()) : nullptr;
    // Filled in only while empty, so an identifier that is already set is never replaced.
    if (found && objectIdentifier().isEmpty())
        setObjectIdentifier(found->uuid());
    return found;
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAnySourceCollection::representedObjects()
{
    const auto own = collection();
    return own ? ZRLibraryFileSystemItemList {{own, nullptr}} : ZRLibraryFileSystemItemList();
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAnySourceCollection::representedChildObjects()
{
    // The items are the containers, not the collection itself, and only those that
    // makePublications kept.
    return collectionNodeItems(publications());
}

CollectionNodePublications ZRLibraryFileSystemNodeAnySourceCollection::makePublications()
{
    const auto own = collection();
    if (own && needsReload())
        setNeedsReloadForCollection(own);
    CollectionNodePublications kept;
    // When supplemental files are shown, containers are kept even if none of their publications
    // has a PDF.
    const bool supplemental = displaysSupplementalFiles();
    for (const auto& container : storedPublicationsOf(own)) {
        if (supplemental) {
            kept.append(container);
            continue;
        }
        const auto members = container->publications();
        // One member with a PDF is enough to keep the container. An empty container gives false
        // and is dropped, as is one whose members are not stored publications.
        const bool withFile = std::any_of(members.cbegin(), members.cend(), [](const auto& member) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
            return publication && publication->hasPDF();
        });
        if (withFile)
            kept.append(container);
    }
    return kept;
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAnySourceCollection::makeSubdirectoryNodes()
{
    ChildMap nodes;
    const NodePointer self = shared_from_this();
    for (const auto& container : publications()) {
        // Null for a container whose type has no folder class; it is skipped.
        const NodePointer node = ZRLibraryFileSystemNodeBundlePublication::directoryNodeWithBundlePublication(container, self);
        if (!node)
            continue;
        // The containers come in uuid order from storedPublicationsOf, which keeps the suffixes
        // stable between listings.
        QString unique = node->name();
        // Two containers of one name: the later uuid gets "-1", "-2"...
        if (nodes.contains(unique.toLower())) {
            for (int n = 1; nodes.contains(unique.toLower()); ++n)
                unique = node->name() + QLatin1Char('-') + QString::number(n);
            // The clashing node is replaced by one of the same class and uuid under the new name.
            // For two containers titled "Annals", the first is stored under "annals" and the
            // second is built again as "Annals-1" under "annals-1".
            const NodePointer renamed = nodeWithDictionary({{collectionNodesTypeKey, node->className()},
                                                               {collectionNodesNameKey, unique},
                                                               {collectionNodesIdentifierKey, container->uuid()}},
                self, nullptr);
            if (renamed)
                nodes.insert(unique.toLower(), renamed);
            continue;
        }
        nodes.insert(unique.toLower(), node);
    }
    return nodes;
}

// --- Containers

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeBundlePublication::directoryNodeWithBundlePublication(
    const std::shared_ptr<ZRPublication>& bundle, const NodePointer& parent)
{
    if (!bundle || !parent)
        return nullptr;
    QString className;
    // These codes are the same as those returned by type() in the three container classes, and the
    // two places must be kept in step.
    switch (bundle->type()) {
    case -200:
        className = QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationConference");
        break;
    case -100:
        className = QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationPeriodical");
        break;
    case -300:
        className = QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationWebsite");
        break;
    default:
        return nullptr;
    }
    return nodeWithDictionary({{collectionNodesTypeKey, className},
                                  {collectionNodesNameKey, directoryNameForString(bundle->title())},
                                  {collectionNodesIdentifierKey, bundle->uuid()}},
        parent, nullptr);
}

// Containers are publications, so they are looked up in the publications controller. The result is
// null when the uuid leads to no stored publication, and the folder is then empty.
std::shared_ptr<ZRPublication> ZRLibraryFileSystemNodeBundlePublication::publication() const
{
    const auto controller = ZRPublicationsController::sharedPublicationsController();
    return controller ? std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(objectIdentifier()))
                      : nullptr;
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeBundlePublication::representedObjects()
{
    const auto own = publication();
    return own ? ZRLibraryFileSystemItemList {{own, nullptr}} : ZRLibraryFileSystemItemList();
}

CollectionNodePublications ZRLibraryFileSystemNodeBundlePublication::makePublications()
{
    CollectionNodePublications list;
    const auto own = publication();
    if (!own)
        return list;
    // Takes the members whether or not they have a PDF; the hasPDF test in the source folder
    // decides only which containers are shown.
    for (const auto& member : own->publications()) {
        if (auto stored = std::dynamic_pointer_cast<ZRPublication>(member))
            list.append(stored);
    }
    return list;
}

// --- Labels

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAnyLabel::representedObjects()
{
    // A label folder represents its publications, whereas a collection folder represents the
    // collection itself as one item.
    return collectionNodeItems(publications());
}

CollectionNodePublications ZRLibraryFileSystemNodeAnyLabel::makePublications()
{
    // collection() is supplied by the flag, colour and rating subclasses, so this one method
    // serves them all. A null collection gives an empty list.
    const auto own = collection();
    if (own && needsReload())
        setNeedsReloadForCollection(own);
    return storedPublicationsOf(own);
}

std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeAnyFlag::collection() const
{
    const auto controller = collectionsController();
    if (!controller)
        return nullptr;
    // isFlagged() is false unless a subclass overrides it, so the general flag class shows the
    // unflagged collection, as ZRLibraryFileSystemNodeUnflagged does.
    return controller->collectionOfType(isFlagged() ? ZRCollectionTypeFlagged : ZRCollectionTypeUnflagged);
}

std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeAnyColor::collection() const
{
    const auto controller = collectionsController();
    // label() comes from the template argument of the concrete class; the general colour class
    // asks for label 0.
    return controller ? controller->colorCollectionForLabel(label()) : nullptr;
}

std::shared_ptr<ZRCollection> ZRLibraryFileSystemNodeAnyStarRating::collection() const
{
    const auto controller = collectionsController();
    // Rating 0 is passed on like any other value, so the folder for no stars has a collection of
    // its own and is not a special case here.
    return controller ? controller->ratingCollectionForRating(rating()) : nullptr;
}
