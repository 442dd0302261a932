/*
 * Tests the divider that mirrors online subscriptions as stored shared collections, with the
 * service and the collections controller replaced by scripted ones. The fixture installs both
 * globally before a test makes its divider: the controller under its registered class name, the
 * service as the shared instance. The service answers within the call, while refreshes are queued
 * in the controller until a test ends them, so a test can look at the state between the update of
 * the rows and the final callback. Results are read back from the Collection table through
 * stored().
 */
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "tests/model/collections/BuiltInCollectionsFixture.h"

#include <gtest/gtest.h>

namespace zr::test::collections {
namespace {

// The online service as a script: the answer the next subscription fetch
// gets, and the collections it was asked to observe.
class FakeOnlineService : public ZRTomelyOnlineAPI {
public:
    bool loggedIn() const override { return signedIn; }
    // Calls back before returning, so a test can check the outcome of a fetch on its next line
    // without running an event loop.
    void subscriptionsWithCallback(const SubscriptionsCallback& callback) override { callback(error, answer); }
    void createCollectionWithName(const QString& name, const CreateCallback& callback) override
    {
        callback({}, QVariantMap{{QStringLiteral("public_uuid"), QStringLiteral("P-new")}, {QStringLiteral("name"), name}});
    }
    void addObservedCollection(const std::shared_ptr<ZRCollection>& collection) override
    {
        observed.append(collection->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString());
    }

    bool signedIn = true;
    ZRError error;
    // No value stands for a fetch without an answer, an empty list for an answer without
    // subscriptions. The first must leave the stored collections alone, the second removes them.
    std::optional<QVariantList> answer;
    QStringList observed;
};

// The collections controller of the test library with the stored shared
// collections; refreshes from the service wait until the test ends them.
class SharedCollectionsController : public BuiltInCollectionsController, public ZRSharedCollectionsSource {
public:
    using BuiltInCollectionsController::BuiltInCollectionsController;

    QList<std::shared_ptr<ZRCollection>> collectionsOfType(qint64 type) override
    {
        // The table decides what is listed, so a new collection shows up once it is saved. For a
        // row whose object was made here the live object is returned, otherwise the freshly
        // fetched one; callers thus see the object they already changed.
        QList<std::shared_ptr<ZRCollection>> found;
        for (const auto& object : objectsForSQL(QStringLiteral("SELECT * FROM Collection WHERE type = ?"), {type}))
            found.append(live.value(object->uuid(), std::dynamic_pointer_cast<ZRCollection>(object)));
        return found;
    }
    // Kept live, as the controller's identity map keeps the collections it made.
    std::shared_ptr<ZRCollection> newCollectionOfType(qint64 type, bool) override
    {
        auto collection = ZRManagedObject::newObject<ZRCollection>(persistentStoreCoordinator());
        collection->setType(type);
        live.insert(collection->uuid(), collection);
        return collection;
    }
    void deleteCollection(const std::shared_ptr<ZRCollection>& collection) override { deleteObject(collection); }
    void refreshOnlineCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback) override
    {
        refreshed.append(collection->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString());
        // Held back, not called: the divider's own callback has to wait until the test runs this
        // one.
        pendingRefreshes.append(callback);
    }
    std::shared_ptr<ZRCollection> tomelyOnlineProfileCollection() override
    {
        return virtualCollectionOfType(ZRCollectionTypeTomelyOnlineProfile);
    }

    QStringList refreshed;
    QList<std::function<void(const ZRError&)>> pendingRefreshes;
    QHash<QString, std::shared_ptr<ZRCollection>> live;
};

class OnlineDividerTest : public BuiltInCollectionsFixture {
protected:
    OnlineDividerTest()
    {
        // shared() later asks the store for a controller by this name and casts it to the class
        // made here, so the registration has to come before the first such request.
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRCollectionsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<SharedCollectionsController>(coordinator);
            });
        service->answer = QVariantList();
        ZRTomelyOnlineAPI::setSharedInstance(service);
    }
    // The shared instance is global and would otherwise carry this test's service into the next
    // test.
    ~OnlineDividerTest() override { ZRTomelyOnlineAPI::setSharedInstance(nullptr); }

    std::shared_ptr<SharedCollectionsController> shared()
    {
        return std::dynamic_pointer_cast<SharedCollectionsController>(
            store->controllerOfClass(QStringLiteral("ZRCollectionsController")));
    }
    static QVariantMap subscription(const char* uuid, const char* name)
    {
        return {{QStringLiteral("public_uuid"), QString::fromLatin1(uuid)}, {QStringLiteral("name"), QString::fromLatin1(name)}};
    }
    // Public UUID -> name of the stored shared collections.
    QMap<QString, QString> stored()
    {
        // A map sorts by public UUID, so comparisons do not depend on the order in which the query
        // gives the rows.
        QMap<QString, QString> result;
        for (const auto& collection : shared()->collectionsOfType(ZRCollectionTypeTomelyOnlineShared))
            result.insert(collection->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString(), collection->name());
        return result;
    }
    std::shared_ptr<ZRTomelyOnlineDividerCollection> divider()
    {
        auto made = std::dynamic_pointer_cast<ZRTomelyOnlineDividerCollection>(
            ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeTomelyOnlineDivider, store));
        // ASSERT_TRUE would not compile in a function that returns a value, so the tests assert
        // the result themselves before using it.
        EXPECT_TRUE(made);
        return made;
    }
    void endRefreshes(const ZRError& error = {})
    {
        // The list is taken out before the loop: a callback that starts another refresh appends to
        // the controller's new list, not to the one being walked, and that refresh stays pending.
        const auto pending = std::exchange(shared()->pendingRefreshes, {});
        for (const auto& callback : pending)
            callback(error);
    }

    std::shared_ptr<FakeOnlineService> service = std::make_shared<FakeOnlineService>();
};

TEST_F(OnlineDividerTest, SubscriptionsAreAddedRenamedAndRemovedAndTheCallbackRunsOnceAfterTheLastRefresh)
{
    const auto online = divider();
    ASSERT_TRUE(online);
    EXPECT_EQ(online->type(), ZRCollectionTypeTomelyOnlineDivider);
    EXPECT_EQ(online->priority(), 100);
    EXPECT_TRUE(online->isDivider());
    EXPECT_TRUE(online->isVirtual());
    EXPECT_TRUE(online->save());
    EXPECT_FALSE(online->rowUID().has_value());
    ASSERT_TRUE(online->addCollectionWithUUID(QStringLiteral("P-1"), QStringLiteral("Old name")));
    ASSERT_TRUE(online->addCollectionWithUUID(QStringLiteral("P-2"), QStringLiteral("Ended")));
    // Forgets what adding the two collections recorded, so the checks below see the work of
    // updateChildren alone.
    shared()->refreshed.clear();
    service->observed.clear();

    int calls = 0;
    QList<std::shared_ptr<ZRCollection>> answered;
    // Against the stored P-1 and P-2 this list renames P-1, lacks P-2, which is removed, and adds
    // P-3. The true asks for a refresh of the remaining collections as well as the new one.
    online->updateChildren({subscription("P-1", "Renamed"), subscription("P-3", "Fresh")}, true,
        [&](const ZRError& error, const QList<std::shared_ptr<ZRCollection>>& children) {
            EXPECT_TRUE(error.isNull());
            ++calls;
            answered = children;
        });
    EXPECT_EQ(stored(), (QMap<QString, QString>{{QStringLiteral("P-1"), QStringLiteral("Renamed")},
                            {QStringLiteral("P-3"), QStringLiteral("Fresh")}}));
    // The new one, then every remaining one, each refreshed once.
    EXPECT_EQ(shared()->refreshed, (QStringList{QStringLiteral("P-3"), QStringLiteral("P-1")}));
    EXPECT_TRUE(service->observed.contains(QStringLiteral("P-1")));
    EXPECT_TRUE(service->observed.contains(QStringLiteral("P-3")));
    EXPECT_EQ(calls, 0);
    // One refresh ends with an error while others are pending. It must not bring the callback
    // forward, and the callback, which expects a null error, must not receive it.
    shared()->pendingRefreshes.takeFirst()(ZRError(QStringLiteral("test"), 1));
    EXPECT_EQ(calls, 0);
    endRefreshes();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answered.size(), 2);

    // Without refreshing all, only a new subscription is refreshed.
    shared()->refreshed.clear();
    online->updateChildren({subscription("P-1", "Renamed"), subscription("P-3", "Fresh"), subscription("P-4", "Next")},
        false, [&](const ZRError&, const auto&) { ++calls; });
    EXPECT_EQ(shared()->refreshed, QStringList{QStringLiteral("P-4")});
    endRefreshes();
    EXPECT_EQ(calls, 2);
}

TEST_F(OnlineDividerTest, OnlyAGoodAnswerRemovesSharedCollections)
{
    const auto online = divider();
    ASSERT_TRUE(online);
    online->addCollectionWithUUID(QStringLiteral("P-1"), QStringLiteral("Kept"));
    const QMap<QString, QString> before = stored();

    struct Case {
        const char* what;
        ZRError error;
        std::optional<QVariantList> answer;
    };
    // In each case an error has to reach the callback and P-1 has to stay. The failed fetch also
    // carries an empty list, which would remove P-1 if the error were overlooked. One bad record
    // rejects the whole answer, and the last case is one record over the maximum, although its
    // records all name the same collection.
    const Case failures[] = {
        {"failed fetch", ZRError(QStringLiteral("net"), -1009), QVariantList()},
        {"no answer", {}, std::nullopt},
        {"record without identifier", {}, QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}}}},
        {"not a record", {}, QVariantList{QStringLiteral("P-1")}},
        {"too many", {}, QVariantList(ZRTomelyOnlineDividerCollection::maximumSubscriptions + 1, subscription("P-1", "Kept"))},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        service->error = c.error;
        service->answer = c.answer;
        int calls = 0;
        online->refreshEverythingWithCallback([&](const ZRError& error, const auto& children) {
            ++calls;
            EXPECT_FALSE(error.isNull());
            EXPECT_TRUE(children.isEmpty());
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(stored(), before);
    }

    // A successful empty answer ends every subscription, and calls back at once.
    service->error = {};
    service->answer = QVariantList();
    int calls = 0;
    online->refreshEverythingWithCallback([&](const ZRError& error, const auto& children) {
        ++calls;
        EXPECT_TRUE(error.isNull());
        EXPECT_TRUE(children.isEmpty());
    });
    // With no subscription left there is no refresh to wait for, so the callback has run without
    // endRefreshes().
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(OnlineDividerTest, ChildrenAreTheSharedCollectionsOrTheProfileEntry)
{
    const auto online = divider();
    ASSERT_TRUE(online);
    const auto profile = shared()->tomelyOnlineProfileCollection();
    EXPECT_EQ(online->children(), QList<std::shared_ptr<ZRCollection>>{profile});

    std::shared_ptr<ZRCollection> created;
    online->createCollectionWithCallback([&](const ZRError& error, std::shared_ptr<ZRCollection> collection) {
        EXPECT_TRUE(error.isNull());
        created = std::move(collection);
    });
    // Set by now because the service answers within the call; no refresh has to end first.
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name(), QStringLiteral("New Collection"));
    EXPECT_EQ(stored(), (QMap<QString, QString>{{QStringLiteral("P-new"), QStringLiteral("New Collection")}}));
    ASSERT_EQ(online->children().size(), 1);
    EXPECT_EQ(online->children().first()->uuid(), created->uuid());

    // P-new is still stored, but signed out the divider shows the profile entry in its place.
    service->signedIn = false;
    EXPECT_EQ(online->children(), QList<std::shared_ptr<ZRCollection>>{profile});

    // Without a client there is no divider.
    ZRTomelyOnlineAPI::setSharedInstance(nullptr);
    EXPECT_FALSE(ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeTomelyOnlineDivider, store));
}

} // namespace
} // namespace zr::test::collections
