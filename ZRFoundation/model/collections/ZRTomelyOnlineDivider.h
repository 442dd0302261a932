#pragma once

#include "ZRFoundation/model/collections/ZRVirtualCollection.h"
#include "platform/core/ZRError.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>

class ZRPublication;
#include <optional>

// What the source list uses of the online-service client. The service is off
// unless a client is installed as the shared one.
class ZRTomelyOnlineAPI {
public:
    // An error, or the subscribed shared collections ("public_uuid", "name");
    // no list when the service gave no answer.
    using SubscriptionsCallback = std::function<void(const ZRError&, const std::optional<QVariantList>&)>;
    // An error, and the created collection's record when there is one.
    using CreateCallback = std::function<void(const ZRError&, const std::optional<QVariantMap>&)>;

    virtual ~ZRTomelyOnlineAPI() = default;
    virtual bool loggedIn() const = 0;
    virtual void subscriptionsWithCallback(const SubscriptionsCallback& callback) = 0;
    virtual void createCollectionWithName(const QString& name, const CreateCallback& callback) = 0;
    // Keeps a collection with an online UUID up to date.
    virtual void addObservedCollection(const std::shared_ptr<ZRCollection>& collection) = 0;
    // Adds the publication to the online collection; the callback, which may
    // come on another thread, brings an error when it failed. A client that
    // cannot add publications reports that it is not signed in.
    using ErrorCallback = std::function<void(const ZRError&)>;
    virtual void addPublicationToCollection(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRCollection>& collection, const ErrorCallback& callback);

    static std::shared_ptr<ZRTomelyOnlineAPI> sharedInstance();
    static void setSharedInstance(const std::shared_ptr<ZRTomelyOnlineAPI>& client);
};

// What the shared-collections divider asks of the controller of collections
// ("ZRCollectionsController" of its coordinator).
class ZRSharedCollectionsSource {
public:
    virtual ~ZRSharedCollectionsSource() = default;
    virtual QList<std::shared_ptr<ZRCollection>> collectionsOfType(qint64 type) = 0;
    virtual std::shared_ptr<ZRCollection> newCollectionOfType(qint64 type, bool temporary) = 0;
    // Deletes the collection's row and announces it.
    virtual void deleteCollection(const std::shared_ptr<ZRCollection>& collection) = 0;
    // Fetches the collection's contents from the service; calls back once.
    virtual void refreshOnlineCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback)
        = 0;
    // The online profile entry of the non-resident store.
    virtual std::shared_ptr<ZRCollection> tomelyOnlineProfileCollection() = 0;
};

// The extensible property that links a shared collection to its subscription.
inline const QString ZRTomelyOnlinePublicUUIDKey = QStringLiteral("public_uuid");

// The "Shared Collections" divider (type 1102): while signed in, the stored
// shared collections (type 550), one per subscription, kept in step with the
// service's list; otherwise the online profile entry. It exists only while an
// online-service client does.
//
// Only a successful, well-formed answer changes the stored collections: a
// failed fetch, a missing list or a list with a record that has no
// "public_uuid" leaves them all in place, so an outage never deletes them.
class ZRTomelyOnlineDividerCollection : public ZRVirtualMember<"ZRTomelyOnlineDividerCollection", ZRCollectionTypeTomelyOnlineDivider, ZRTomelyOnlineDividerCollection> {
public:
    using ChildrenCallback = std::function<void(const ZRError&, const QList<std::shared_ptr<ZRCollection>>&)>;
    // The most subscriptions one answer may hold.
    static constexpr qsizetype maximumSubscriptions = 10000;

    // Null while the service is off; otherwise the divider, with its first
    // full refresh started.
    static std::shared_ptr<ZRTomelyOnlineDividerCollection> newDividerCollection(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    QList<std::shared_ptr<ZRCollection>> children() override;
    // The stored shared collections, loaded once.
    QList<std::shared_ptr<ZRCollection>> unsafeChildren();
    // Fetches the subscriptions, brings the stored collections in step and
    // refreshes every one (or only the new ones).
    void refreshEverythingWithCallback(const ChildrenCallback& callback);
    void backgroundRefreshWithCallback(const ChildrenCallback& callback);
    // The synchronisation with one answer; calls back once, after the last
    // refresh it started.
    void updateChildren(const QVariantList& subscriptions, bool refreshAll, const ChildrenCallback& callback);
    std::shared_ptr<ZRCollection> addCollectionWithUUID(const QString& publicUUID, const QString& name);
    // Creates "New Collection" on the service and adds it here.
    void createCollectionWithCallback(const std::function<void(const ZRError&, std::shared_ptr<ZRCollection>)>& callback);

private:
    void refresh(bool refreshAll, const ChildrenCallback& callback);
    std::shared_ptr<ZRSharedCollectionsSource> source() const;
    QList<std::shared_ptr<ZRCollection>> cachedChildrenCopy();

    std::mutex m_childrenLock;
    std::optional<QList<std::shared_ptr<ZRCollection>>> m_sharedCollections;
};
