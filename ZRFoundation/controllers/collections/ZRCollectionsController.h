#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/publication/ZRCollectionNamesAccess.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class ZRCollection;
class ZRCollectionItem;
class ZRPublicationProtocol;

// Posted (from any thread, any sender) by the library store when it starts to
// replay the rows a sync merge brought in, and when the merge is done. The
// collections controller snapshots its tree and items at the start so that
// the replay can tell what a merged row changed.
inline const QString ZRMergeChangeReplayStartedNotification = QStringLiteral("ZRMergeChangeReplayStartedNotification");
inline const QString ZRMergeDoneNotification = QStringLiteral("ZRMergeDoneNotification");

// What the collections controller asks of an online-service client beyond
// ZRTomelyOnlineAPI: fetching one shared collection's contents and ending a
// subscription. A client without these reports an error for both.
class ZRTomelyOnlineCollectionsClient {
public:
    virtual ~ZRTomelyOnlineCollectionsClient() = default;
    virtual void refreshCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
        = 0;
    virtual void unsubscribeFromCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
        = 0;
};

// The entity controller of "Collection" rows, and of the "CollectionItem"
// rows that file publications into them.
//
// Every collection it answers is of the class that fits its type (a smart
// collection for type 5, a saved search for 1000), also when the row was first read as a plain one:
// the plain object is then replaced in the identity map.
//
// The tree: root collections (types below 1000 without a parent) are cached
// until a creation, move or deletion drops the cache; the stored dividers are
// root collections of type 999 told apart by their priority. Built-in
// collections (the library, trash, flags...) are made on first use and kept
// for the controller's life, one per kind.
//
// Memberships: two caches of items, by collection and by publication. A
// publication whose entry exists is answered from memory; a collection's items
// are always read from the store (the cache only learns them). Items are one
// entry per (collection, publication); the first one filed stays.
//
// Threads: any thread may call. The root cache, the built-in collections and
// the item caches are each guarded by their own lock; none is held while the
// store is read, except the item lock around the read of one publication's
// items (so a registration cannot slip between the read and the filing).
class ZRCollectionsController : public ZRManagedObjectsController,
                                public ZRCollectionsControllerInterface,
                                public ZRBuiltInCollectionsSource,
                                public ZRSharedCollectionsSource,
                                public ZRCollectionNamesAccess,
                                public ZRManagedObjectObserver {
public:
    using CollectionList = QList<std::shared_ptr<ZRCollection>>;
    using ItemList = QList<std::shared_ptr<ZRCollectionItem>>;
    using PublicationList = QList<std::shared_ptr<ZRPublicationProtocol>>;

    static inline const QString controllerClassName = QStringLiteral("ZRCollectionsController");
    // The divider priorities.
    static constexpr qint64 devicesDividerPriority = 40;
    static constexpr qint64 myResearchDividerPriority = 50;
    static constexpr qint64 sourcesDividerPriority = 70;
    static constexpr qint64 collectionsDividerPriority = 100;

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRCollectionsController> sharedCollectionsController();

    ZRCollectionsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // --- Lookups (each answers the class of the row's type)

    std::shared_ptr<ZRCollection> collectionWithUUID(const QString& uuid) override;
    std::shared_ptr<ZRManagedObject> objectWithID(std::optional<qint64> rowUID) override;
    // The object the identity map keeps for a fetched row, of its class.
    std::shared_ptr<ZRCollection> collectionForFetchedObject(const std::shared_ptr<ZRManagedObject>& fetched);

    // Built-in collection types answer their one collection; other types the
    // live and stored collections of the type, without deferred deletions,
    // sorted by name (case-insensitive, localised).
    CollectionList collectionsOfType(qint64 type) override;
    std::shared_ptr<ZRCollection> collectionOfType(qint64 type);
    // In the store's order, without the identity map.
    CollectionList collectionsWithName(const QString& name);
    // Manual, smart and online collections without a parent.
    CollectionList orphanedCollections();

    // --- Tree

    CollectionList rootCollections();
    qsizetype numberOfRootCollections() { return rootCollections().size(); }
    std::shared_ptr<ZRCollection> rootCollectionOfType(qint64 type);
    void clearRootCollectionsCache();
    std::shared_ptr<ZRCollection> devicesDivider() { return dividerOfPriority(devicesDividerPriority); }
    std::shared_ptr<ZRCollection> myResearchDivider() { return dividerOfPriority(myResearchDividerPriority); }
    std::shared_ptr<ZRCollection> sourcesDivider() { return dividerOfPriority(sourcesDividerPriority); }
    std::shared_ptr<ZRCollection> collectionsDivider() override { return dividerOfPriority(collectionsDividerPriority); }
    // The collection that gathers publications of the type (the library for
    // types without one).
    std::shared_ptr<ZRCollection> rootCollectionForPublicationType(qint64 publicationType);

    std::shared_ptr<ZRCollection> parentForCollection(const std::shared_ptr<ZRCollection>& collection) override;
    // Live and stored children without deferred deletions: higher types
    // first, then by name.
    CollectionList childrenForCollection(const std::shared_ptr<ZRCollection>& collection) override;
    // Moves the collection under the parent (none: a root; the built-in
    // collections divider: the stored one) and saves it.
    void addCollection(const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRCollection>& parent);

    // Breaks every parent cycle among the manual and smart collections: the
    // collection whose parent closes a cycle moves under the stored
    // collections divider (a root without one). A divider with a parent loses
    // it. Answers whether a cycle was found.
    bool removeGraphCyclesByRerootingCollections();

    void databaseDidChange(const ZRNotification& notification) override;
    // The base reset and both item caches; under transient database access
    // also the root cache and the built-in collections.
    void resetObjectContext() override;

    // --- Creation and deletion

    // A temporary one has no database and is not saved; else it is saved and
    // registered.
    std::shared_ptr<ZRCollection> newCollectionOfType(qint64 type, bool temporary) override;
    // A stored collection (named "New Collection" without a name) under the
    // parent, or the stored collections divider.
    std::shared_ptr<ZRCollection> newCollectionWithName(
        const QString& name, qint64 type, const std::shared_ptr<ZRCollection>& parent);
    // Deferred while the coordinator is suspended. Else, in one transaction:
    // the collection's items and row, then its subtree depth first, each
    // collection's items before its row; then the collection strings of
    // their former publications are recomputed. Deleting the library or
    // last-import collection raises ZRProhibitedActionException after the
    // transaction is rolled back and its lock released.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;
    void refreshCollectionStringForPublications(const PublicationList& publications);

    ZRDispatchSemaphore collectionRefreshThrottle() override { return m_refreshThrottle; }

    // --- Memberships

    ItemList collectionItemsForCollection(const std::shared_ptr<ZRCollection>& collection) override;
    // The stored item linking the two, or null; makes no row.
    std::shared_ptr<ZRCollectionItem> collectionItemForCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublicationProtocol>& publication);
    ItemList collectionItemsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication);
    ItemList collectionItemsForPublicationUUID(const QString& publicationUUID);
    CollectionList collectionsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication);
    // The manual and online collections holding the publication with their
    // manual and online ancestors (an ancestor above two is listed twice),
    // by name.
    CollectionList manualCollectionsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication);
    // Their names, for the publication's collection string; none for a
    // search result.
    QStringList manualCollectionNamesForPublication(const ZRPublication& publication) override;
    PublicationList publicationsInCollection(
        const std::shared_ptr<ZRCollection>& collection, bool sorted, bool descending) override;
    // The library's publications in at least one collection / in none.
    PublicationList filedPublications();
    PublicationList unfiledPublications();
    void registerCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) override;
    void unregisterCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) override;

    // --- Copying and importing trees

    // A stored copy of the collection ("<name> copy") beside it, with the
    // members of a manual one and copies of its whole subtree, in one
    // transaction. The children are those the collection had when the copy
    // began, so a copy filed under it is never copied again.
    std::shared_ptr<ZRCollection> duplicateCollection(const std::shared_ptr<ZRCollection>& collection);
    // Creates or updates the manual or smart collection a dictionary form
    // describes ("uuid", "type" 0 or 5, "name"; optional "source_id", "items",
    // "subcollections"), under the parent or the stored collections divider.
    // With a source, collections are matched and recorded through import
    // mapping rows. Null for a dictionary that describes no such collection,
    // or nested deeper than maximumImportDepth.
    std::shared_ptr<ZRCollection> collectionWithDictionaryRepresentation(
        const QVariantMap& dictionary, const std::shared_ptr<ZRCollection>& parent) override;
    static constexpr int maximumImportDepth = 256;

    // --- Merge observation (a sync merge replayed into the live objects)

    void registerForNotifications() override;
    void unregisterForNotifications();
    void didBeginMerge(const ZRNotification& notification);
    void didEndMerge(const ZRNotification& notification);
    // A merged change of a collection's parent.
    void didUpdateManagedObject(const ZRNotification& notification) override;
    // A merged new plain collection is filed under the parent it names.
    void didImportManagedObject(const ZRNotification& notification) override;
    // A merged deletion of a collection (by uuid) deletes the live one.
    void didDelete_UuidManagedObject(const ZRNotification& notification) override;
    void replayUpdateToCollectionParent(const std::shared_ptr<ZRCollection>& collection);
    // Collection items deleted / inserted or changed by the replay.
    void ensureMappingRecordUUIDNotCached(const QString& uuid) override;
    void ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& linkObject) override;
    // Collection uuid -> parent uuid while a merge replays; none outside one.
    std::optional<QHash<QString, QString>> preMergeCollectionParentDictionary() const;
    // Item uuid -> item, as cached when the last merge replay started.
    QHash<QString, std::shared_ptr<ZRCollectionItem>> preMergeCollectionItemByUUID() const;

    // --- Collections made on demand, trash status, online collections

    // The trash collection of each static library coordinator, in order.
    static CollectionList staticTrashCollections();
    std::shared_ptr<ZRCollection> googleDriveCollection() { return collectionOfType(ZRCollectionTypeGoogleDrive); }
    std::shared_ptr<ZRCollection> createDevicesDivider();
    bool removeDevicesDividerIfEmpty();
    // Null without a my-research divider.
    std::shared_ptr<ZRCollection> createGoogleDriveCollection();
    bool removeGoogleDriveCollection();
    std::shared_ptr<ZRCollection> tomelyOnlineReadingListDividerCollection();
    void updateTrashStatus();
    void updateArchiveStatus();
    // Shared (550) and reading-list (1103) collections: the online client
    // refreshes the contents on a background queue and the callback runs on
    // the main thread; for other collections it runs at once without error.
    void refreshOnlineCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback) override;
    // Unsubscribes, then deletes the collection; on an error it stays.
    void removeOnlineCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback);
    void deleteCollection(const std::shared_ptr<ZRCollection>& collection) override { deleteObject(collection); }
    std::shared_ptr<ZRCollection> tomelyOnlineProfileCollection() override
    {
        return virtualCollectionOfType(ZRCollectionTypeTomelyOnlineProfile);
    }
    // The stored saved searches (type 1000).
    quint64 numberOfSearchCollectionsToCleanup();
    // Deletes every saved search with its items and the results nobody kept
    // (not pinned, not online), the results through the publications
    // controller's full deletion, in one transaction; the handler hears the
    // number still to delete first and after each deletion.
    void cleanupSearchCollectionsWithProgressHandler(const std::function<void(quint64 remaining)>& handler);

    // Serialises the cloud-drive folder imports; nothing here runs on it.
    ZRDispatchQueue importQueue() const { return m_importQueue; }

    // --- Built-in collections

    std::shared_ptr<ZRCollection> virtualCollectionOfType(qint64 type) override;
    std::shared_ptr<ZRCollection> colorCollectionForLabel(qint64 label) override;
    std::shared_ptr<ZRCollection> ratingCollectionForRating(qint64 rating) override;
    std::shared_ptr<ZRCollection> libraryCollection() { return virtualCollectionOfType(ZRCollectionTypeLibrary); }
    std::shared_ptr<ZRCollection> trashCollection() { return virtualCollectionOfType(ZRCollectionTypeTrash); }
    static bool isBuiltInListType(qint64 type);
    // By name, case-insensitive and localised, ascending; stable.
    static void sortByName(CollectionList& collections);

private:
    // Items in filing order, one per (collection, publication).
    struct ItemSet {
        ItemList items;
        QSet<QString> keys;
        bool add(const std::shared_ptr<ZRCollectionItem>& item);
        void remove(const ZRCollectionItem& item);
    };

    std::shared_ptr<ZRCollection> dividerOfPriority(qint64 priority);
    CollectionList collectionsFromObjects(const ObjectList& objects);
    // The live collections meeting `keep`, with the stored rows of the
    // criterion, without deferred deletions.
    CollectionList liveAndStored(const std::function<bool(const ZRCollection&)>& keep, const QString& criterium,
        const QVariantList& values);
    std::shared_ptr<ZRCollection> builtIn(const QString& key, const std::function<std::shared_ptr<ZRCollection>()>& make);
    // The collection and every collection under it, with their items; the
    // collection's own row deletion answers.
    bool deleteSubtree(const std::shared_ptr<ZRCollection>& top);
    std::shared_ptr<ZRCollection> importDictionary(
        const QVariantMap& dictionary, const std::shared_ptr<ZRCollection>& parent, bool withSubcollections);
    void writeImportMapping(const ZRCollection& collection, const QString& remoteUUID, const QString& source);
    void addMember(const std::shared_ptr<ZRPublicationProtocol>& publication, const std::shared_ptr<ZRCollection>& collection);
    ItemList fetchItems(const QString& column, const QString& uuid);
    PublicationList publicationsByFiling(bool filed);

    ZRDispatchSemaphore m_refreshThrottle{16};
    ZRDispatchQueue m_importQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.collections.import"));

    mutable std::mutex m_mergeLock;
    std::optional<QHash<QString, QString>> m_preMergeParents;
    QHash<QString, std::shared_ptr<ZRCollectionItem>> m_preMergeItems;

    std::mutex m_rootLock;
    std::optional<CollectionList> m_rootCollections;

    std::mutex m_builtInLock;
    QHash<QString, std::shared_ptr<ZRCollection>> m_virtualCollections;

    std::recursive_mutex m_itemLock;
    QHash<QString, ItemSet> m_itemsByCollection;
    QHash<QString, ItemSet> m_itemsByPublication;
};
