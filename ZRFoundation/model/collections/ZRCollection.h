#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <compare>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRCollectionItem;
class ZRCollectionsControllerInterface;
class ZRPublicationProtocol;

// The members of a collection: publications by uuid, so two objects of one
// row count once.
using ZRPublicationSet = QHash<QString, std::shared_ptr<ZRPublicationProtocol>>;

// Outside identifiers and properties a collection keeps for the cloud drive.
inline const QString ZRGoogleDriveDisableSyncingObjectExtensiblePropertyKey
    = QStringLiteral("com.google.docs.disable.sync");

// Keys of the configuration property list.
inline const QString ZRCollectionPendingPublicationsKey = QStringLiteral("pending_publications");
inline const QString ZRCollectionUpdatedPublicationsKey = QStringLiteral("updated_publications");
inline const QString ZRCollectionIntroductionsKey = QStringLiteral("introductions");
inline const QString ZRCollectionAdminKey = QStringLiteral("admin");
inline const QString ZRCollectionSortPropertyKey = QStringLiteral("sort_property");

// One collection of the source list (table "Collection"): a manual
// collection, a smart collection or saved search (subclasses), a root of one
// publication kind, a divider, an online collection, or a built-in collection
// the collections controller makes in memory (subclasses).
//
// Columns. `type` is a field of the object; every other column lives in the
// property dictionary. A save of an existing row writes only the changed
// columns, the type included.
//
// Tree. The parent is the stored parent uuid; parent and children are asked
// of the collections controller once and cached. Every walk up the parent
// chain remembers the collections it met: a chain that comes back to one of
// them (a cycle that sync or a bad edit can bring) ends the walk there, and
// the cycle is repaired as clearPublicationsCache does.
//
// Contents. A plain collection computes its members at once from the
// publications controller and adds its children's; smart collections and
// saved searches answer what they had before and reload in the background.
// The member sets are read and written on the class's sync queue; readers get
// copies, which never change under them.
//
// Threads. Accessors may be called from any thread; the caches are guarded
// by the class's sync queue, the configuration by its own queue. Reload
// announcements go out on the main thread.
class ZRCollection : public ZRManagedObject, public ZRManagedObjectObserver {
public:
    ZRCollection();
    ~ZRCollection() override;

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The serial queue of the configuration property list
    // ("com.halvorsek.collection.configuration").
    static ZRDispatchQueue sharedConfigurationQueue();

    // --- Types

    // The class name of the type's collections: "ZRSmartCollection" for 5,
    // "ZRSearchCollection" for 1000, "ZRCollection" for any other.
    static QString entityForCollectionType(qint64 type);
    // The collection as an object of this class; the base answers it
    // unchanged. The collections controller sends it to the class that
    // entityForCollectionType names for a fetched row.
    static std::shared_ptr<ZRCollection> correctClassForCollection(const std::shared_ptr<ZRCollection>& collection);
    // The publication type a publication added to the collection gets: 0 for
    // books, 300 media, 500 patents, 700 reports, 400 for any other.
    static qint64 publicationTypeForCollection(const ZRCollection& collection);

    qint64 type() const;
    // Registers "type" as changed (so an update writes it) and marks the
    // collection dirty when it differs.
    void setType(qint64 type);

    bool isManualCollection() const { return type() == ZRCollectionTypeManual; }
    bool isSmartCollection() const { return type() == ZRCollectionTypeSmart; }
    bool isSearchCollection() const { return type() == ZRCollectionTypeSearchCollection; }
    bool isQorvaCollection() const { return type() == ZRCollectionTypeQorva; }
    bool isMyPublicationsCollection() const { return type() == ZRCollectionTypeMyPublications; }
    bool isTrashCollection() const { return type() == ZRCollectionTypeTrash; }
    // 200 up to 298; 299 is no device.
    bool isDeviceCollection() const;
    bool isTomelyOnlineSharedCollection() const { return type() == ZRCollectionTypeTomelyOnlineShared; }
    // A shared online collection or the reading list.
    bool tomelyOnline() const;
    virtual bool isDivider() const;
    // privacy_level above 98.
    bool isPrivate() const;
    bool isPublic() const { return !isPrivate(); }

    // --- Columns

    // The stored name; for types above 10 the name as a key of the
    // application's translations.
    virtual QString name() const;
    void setName(const QString& name);
    QString collection_description() const;
    void setCollection_description(const QString& description);
    // By type: manual and online collections, smart collections and the
    // collections divider have fixed icons; others their stored name.
    virtual QString icon_name() const;
    // Stores a different name and drops the cached icon.
    void setIcon_name(const QString& iconName);
    bool editable() const;
    void setEditable(bool editable);
    qint64 priority() const;
    void setPriority(qint64 priority);
    qint64 privacy_level() const;
    void setPrivacy_level(qint64 level);
    qint64 update_count() const;
    void setUpdate_count(qint64 count);
    // The configuration property list; empty without one.
    QVariantMap configuration() const;
    QString parent() const;
    // Stores a different uuid and drops the cached parent.
    void setParent(const QString& parentUUID);

    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    // The source-list image of icon_name (with "_small" when the library's
    // "source_icon_size" is 1), cached; null without one.
    QImage icon();
    void setIcon(const QImage& icon);

    // By priority, then by name in Finder order.
    std::weak_ordering compare(const ZRCollection& other) const;

    // --- Tree

    std::shared_ptr<ZRCollection> parentCollection();
    virtual QList<std::shared_ptr<ZRCollection>> children();
    // Every descendant, depth first, each child before its own descendants.
    QList<std::shared_ptr<ZRCollection>> allChildren();
    qsizetype numberOfChildren() { return children().size(); }
    // Null outside the range.
    std::shared_ptr<ZRCollection> childAtIndex(qsizetype index);
    bool hasChildren() { return !children().isEmpty(); }
    // The number of ancestors; 0 for a root.
    int indentationLevel();
    // Whether the collection is one of this one's ancestors.
    bool isChildOfParentCollection(const ZRCollection& collection);
    // Whether an ancestor is a divider.
    virtual bool hasDividerAsParent();

    // --- Caches

    void clearIconCache();
    void clearParentCache();
    void clearChildrenCache();
    // The outside identifiers the base caches and the cloud-drive values.
    void clearExternalIDCache();
    // The base's caches, the member sets, the parent, children and icon.
    void clearCaches() override;
    // clearCaches on every ancestor up to the root, walking the chain once.
    void updateParentCaches();

    // --- Configuration

    virtual QVariant configurationPropertyForKey(const QString& key) const;
    // Stores (or, without a value, removes) the entry; a change registers
    // "configuration" and marks the collection dirty. Saves nothing.
    virtual void setConfigurationPropertyValue(const QVariant& value, const QString& key);
    bool publicationPending(const ZRPublicationProtocol& publication) const;
    bool publicationUpdated(const ZRPublicationProtocol& publication) const;
    // Adds the uuid to (removes it from) "pending_publications"; processing
    // follows whether any are pending.
    void setPublicationPending(const ZRPublicationProtocol& publication, bool pending);
    // The same on "updated_publications"; update_count follows the count.
    void setPublicationUpdated(const ZRPublicationProtocol& publication, bool updated);
    // The introduction for the publication's online-service identifier.
    QString introductionForPublication(const ZRManagedObject& publication) const;
    bool isAdmin() const;
    void setAdmin(bool admin);
    // "ranking" when unset.
    QString sortProperty() const;
    void setSortProperty(const QString& property);

    // --- Extensible properties and cloud drive

    QString URL() const;
    void setURL(const QString& url);
    QString googleDriveIdentifier() const;
    void setGoogleDriveIdentifier(const QString& identifier);
    QUrl googleDriveURL() const;
    void setGoogleDriveURL(const QUrl& url);
    QUrl googleDriveFeedURL() const;
    void setGoogleDriveFeedURL(const QUrl& url);
    bool googleDriveSyncDisabled() const;
    // A change clears the icon and posts the collection's reload notification.
    void setGoogleDriveSyncDisabled(bool disabled);

    // --- Saving and dictionary forms

    // A copy of the configuration for "configuration".
    QVariant columnValueForKey(const QString& key) const override;
    // The columns plus "subcollections", "parent_uuid" and "items".
    QStringList acceptableDictionaryKeys() const override;
    // Merges the columns, then creates or updates each subcollection under
    // this collection through the collections controller.
    bool mergeValuesFromDictionaryRepresentation(
        const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties) override;
    using ZRManagedObject::mergeValuesFromDictionaryRepresentation;

    // --- Reload state

    bool processing() const { return m_processing.load(); }
    void setProcessing(bool processing) { m_processing = processing; }
    double progress() const { return m_progress.load(); }
    void setProgress(double progress) { m_progress = progress; }
    bool updatedResultsAvailable() const { return m_updatedResultsAvailable.load(); }
    void setUpdatedResultsAvailable(bool available) { m_updatedResultsAvailable = available; }

    // --- Contents

    // The members (a copy); see the class comment. Any thread.
    ZRPublicationSet publications();
    qsizetype numberOfPublications() { return publications().size(); }
    bool containsPublication(const ZRPublicationProtocol& publication);
    bool matchesPublication(const ZRPublicationProtocol& publication) { return containsPublication(publication); }
    // setNeedsReload when the members are computed and hold the publication.
    void refreshCollectionIfNeededForPublication(const ZRPublicationProtocol& publication);
    // The publications of the collection's own items, uncached.
    ZRPublicationSet unfilteredPublications();
    // The members in item order, last item first.
    QList<std::shared_ptr<ZRPublicationProtocol>> rankedPublications();
    // Drops this collection's member set only.
    void clearOwnPublicationsCache();
    void clearPublicationsCache() { clearPublicationsCacheWithPreviousFailure(false); }
    // Drops the member sets of this collection and its ancestors up to a
    // deleted one (whose ancestors were cleared when it was deleted, and no
    // longer hold what lies under it), repairing a cycle in the parent
    // chain: without a previous failure the collections of the chain are
    // reloaded from the store (keeping their unsaved changes) and the walk
    // runs again; with one, the parent of the collection where the walk
    // meets the cycle is cleared.
    void clearPublicationsCacheWithPreviousFailure(bool previousFailure);
    // Marks the members stale; the next publications recomputes them.
    virtual void setNeedsReload();
    // The background reload step; here it only lowers updatedResultsAvailable.
    virtual void reloadCollection();
    // The interim announcement, at most one per half second (main thread).
    void updateReloadingCollection();
    // Ends a reload and announces it unless it was overtaken (main thread).
    void finishReloadingCollection();
    // Whether a change of these publication columns can change the members.
    virtual bool needsUpdateForChangedProperties(const QStringList& properties) const;

    // How long a reload started off the main thread waits for a slot of the
    // controller's throttle before it runs without one.
    static std::chrono::milliseconds reloadSlotTimeout();
    static void setReloadSlotTimeout(std::chrono::milliseconds timeout);

    // --- Notifications

    // Observes publications, collection items, imported collections and the
    // source-list settings once per object. The registrations stay while the
    // collection lives, also while it is unloaded: its member sets outlive
    // the unloading and still have to learn that they went stale.
    void registerForNotifications() override;
    void unregisterForNotifications() override { }
    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;
    void didDelete_UuidManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;

    // --- State of saved searches (kept here, used by their class)

    ZRDispatchQueue mergeQueue() const;
    void setMergeQueue(const ZRDispatchQueue& queue);
    virtual ZRDispatchQueue updateQueue() const;
    void setUpdateQueue(const ZRDispatchQueue& queue);
    bool checkForExistingPublications() const { return m_checkForExistingPublications.load(); }
    void setCheckForExistingPublications(bool check) { m_checkForExistingPublications = check; }
    bool includeMetadataForRanking() const { return m_includeMetadataForRanking.load(); }
    void setIncludeMetadataForRanking(bool include) { m_includeMetadataForRanking = include; }
    QStringList cachedQueryWords() const;
    void setCachedQueryWords(const QStringList& words);

    std::shared_ptr<ZRCollectionsControllerInterface> collectionsController() const;

protected:
    // A new collection: manual, not editable, priority, privacy and update
    // count 0, idle, no caches.
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didDehydrate() override;

    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
    bool isDynamicProperty(const QString& key) const override;
    bool isScalarColumn(const QString& key) const override;
    // The configuration (see columnValueForKey).
    bool savesColumnThroughHook(const QString& key) const override;

    // For reloads of subclasses: the member set being built.
    void setCachedPublications(const ZRPublicationSet& publications);
    std::optional<ZRPublicationSet> cachedPublications() const;
    std::optional<ZRPublicationSet> previouslyCachedPublications() const;

    // Runs the block on the class's sync queue (inline when already there).
    void onSyncQueue(const std::function<void()>& block) const;
    // What a subclass drops with the children cache (on the sync queue).
    virtual void _clearChildrenCache() { }

private:
    std::shared_ptr<ZRCollection> sharedCollection() const;
    // The parent or the children: the cached answer, else the controller's,
    // which is kept unless a clearing came in between.
    template <typename T>
    T cachedTreeLookup(std::optional<T> ZRCollection::*slot,
        const std::function<T(ZRCollectionsControllerInterface&, const std::shared_ptr<ZRCollection>&)>& lookup);
    void resetTransientState();
    void sourceListSettingsDidChange(const ZRNotification& notification);
    // Contents of smart collections and saved searches: reloaded in the
    // background, the previous members answered meanwhile.
    bool reloadsInBackground() const;
    bool answersCacheWhileProcessing() const;
    // Runs reloadCollection on a global queue; off the main thread only once
    // a slot of the controller's throttle is free (the wait is bounded).
    void startBackgroundReload();
    enum class SlotWait { Taken, TimedOut, Overtaken };
    // Overtaken: the collection was marked stale, or a newer reload started,
    // while this one waited; it then does not run.
    SlotWait waitForReloadSlot(quint64 generation, const ZRDispatchSemaphore& throttle);
    // The collection's own members as the publications controller answers them.
    ZRPublicationSet contentsFromController();
    // Plain collections: own members plus every descendant's, computed without
    // recursion and without revisiting a collection of a cycle.
    ZRPublicationSet computeTreeContents();
    // The ancestors, nearest first, ending at a collection met before; when
    // that happens the cycle is repaired.
    QList<std::shared_ptr<ZRCollection>> ancestors();
    // clearCaches without the walk up the ancestors' member sets.
    void clearOwnCaches();
    // Unloads the collection without saving it and loads it again, putting back
    // the changes it had not saved.
    void reloadKeepingUnsavedChanges();
    void markStaleInBackground();
    // An added (or going) item or publication: answers whether the change is
    // handled here, calling `markStale` where it changes the members; other
    // changes are treated as updates.
    bool followMembershipChange(
        const std::shared_ptr<ZRManagedObject>& changed, const std::function<void()>& markStale);
    void postReloadNotification();
    bool isUpdateSensitiveType() const;
    QVariant configurationValue(const QString& key) const;
    // Adds or removes the publication's uuid in a configuration list; answers
    // the number left, or nothing when the state was already the requested one.
    std::optional<qsizetype> setPublicationListed(const QString& key, const QString& uuid, bool listed);
    QString cloudValue(std::optional<QString> ZRCollection::*cache, bool isURL, const QString& source) const;
    void setCloudValue(std::optional<QString> ZRCollection::*cache, bool isURL, const QString& source,
        const QString& value);

    std::atomic<qint64> m_type{0};

    // Transient caches (on the class's sync queue).
    std::optional<std::shared_ptr<ZRCollection>> m_cachedParent;
    std::optional<QList<std::shared_ptr<ZRCollection>>> m_cachedChildren;
    quint64 m_treeGeneration = 0;
    std::optional<ZRPublicationSet> m_cachedPublications;
    std::optional<ZRPublicationSet> m_previouslyCachedPublications;
    std::optional<QImage> m_icon;
    // Unset: not looked up; an empty text: known to be absent.
    std::optional<QString> m_cachedGoogleDriveIdentifier;
    std::optional<QString> m_cachedGoogleDriveURL;
    std::optional<QString> m_cachedGoogleDriveFeedURL;
    std::optional<QDateTime> m_lastUpdateAnnouncement;

    std::atomic<bool> m_processing{false};
    std::atomic<double> m_progress{-1};
    std::atomic<bool> m_updatedResultsAvailable{false};
    // Counts the background reloads started, so a reload waiting for a slot
    // knows when a newer one overtook it.
    std::atomic<quint64> m_reloadGeneration{0};
    std::atomic<bool> m_checkForExistingPublications{false};
    std::atomic<bool> m_includeMetadataForRanking{false};
    std::atomic<bool> m_observing{false};
    // A mark of the members as stale is queued and has not started yet.
    std::atomic<bool> m_staleMarkQueued{false};

    mutable std::mutex m_stateLock;
    ZRDispatchQueue m_mergeQueue;
    ZRDispatchQueue m_updateQueue;
    QStringList m_cachedQueryWords;
};
