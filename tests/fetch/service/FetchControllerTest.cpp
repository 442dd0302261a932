#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"

namespace {

using zr::test::fetch::StandInFetcher;

// A fetcher that may run on its own.
class AutomaticStandInFetcher : public StandInFetcher {
public:
    bool canRunAutomically() const override { return true; }
};

const QString automaticFetcherID = QStringLiteral("com.halvorsek.tomely2.fetcher.crossref");

class FetchControllerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        fetchers = ZRPluginController::create<ZRDataFetcherController>(QList<ZRDataFetcherController::FetcherRegistration>{
            {QStringLiteral("StandIn"), automaticFetcherID, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                 auto made = ZRPlugin::create<AutomaticStandInFetcher>(delegate);
                 made->setIdentifier(automaticFetcherID);
                 return std::static_pointer_cast<ZRDataFetcher>(made);
             }}});
        controller = ZROperationQueueController::create<ZRFetchController>(fetchers);
        controller->setLibraryStore(library);
        controller->registerForNotifications();
    }
    void TearDown() override
    {
        zr::test::fetch::settleScheduling(*controller);
        controller.reset();
        fetchers.reset();
        NetworkFetchStoreTest::TearDown();
    }

    std::shared_ptr<AutomaticStandInFetcher> fetcher() const
    {
        return std::static_pointer_cast<AutomaticStandInFetcher>(fetchers->pluginWithIdentifier(automaticFetcherID));
    }
    bool running(const ZRManagedObject& object) const
    {
        return fetchers->runningFetchersForManagedObject(&object).has_value();
    }
    qsizetype storedEvents() const
    {
        return ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFetchController::eventSubtype).size();
    }
    void settle() const { zr::test::fetch::settleScheduling(*controller); }

    std::shared_ptr<ZRDataFetcherController> fetchers;
    std::shared_ptr<ZRFetchController> controller;
};

TEST_F(FetchControllerTest, AScheduledFetchRunsOnceAndLeavesNoEventNorRegistration)
{
    const auto elsewhere = zr::test::controllers::libraryCoordinator(QStringLiteral("elsewhere.db"));
    const struct {
        const char* name;
        bool objectFound;
    } cases[] = {{"the event's object is found", true}, {"the event's object is not in the store", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher()->performed = 0;
        const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("Scheduled")}});
        ASSERT_TRUE(item);
        controller->setLibraryStore(c.objectFound ? library : std::shared_ptr<ZRPersistentStoreCoordinator>(elsewhere));
        controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
        settle();
        EXPECT_EQ(fetcher()->performed.load(), c.objectFound ? 1 : 0);
        EXPECT_EQ(storedEvents(), 0);
        // Released either way, so the next change fetches again.
        EXPECT_FALSE(running(*item));
        controller->setLibraryStore(library);
        controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
        settle();
        EXPECT_EQ(fetcher()->performed.load(), c.objectFound ? 2 : 1);
        EXPECT_EQ(storedEvents(), 0);
    }
}

TEST_F(FetchControllerTest, AFailedFetchWaitsToBeRetriedAndACancelledOrHopelessOneIsDropped)
{
    const struct {
        const char* name;
        qint64 code;
        qint64 eventsLeft;
    } cases[] = {
        {"a time-out", -1001, 1},
        {"a server error", 500, 1},
        {"no network", -101, 1},
        {"cancelled", 1201, 0},
        {"never to succeed", 1001, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& left : ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFetchController::eventSubtype))
            ZRQueueController::sharedQueueController()->unregisterQueueEventWithID(left->uuid());
        fetcher()->performed = 0;
        fetcher()->failWithCode = c.code;
        const auto item = storedPublication({{QStringLiteral("title"), QString::fromLatin1(c.name)}});
        ASSERT_TRUE(item);
        controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
        settle();
        EXPECT_EQ(fetcher()->performed.load(), 1);
        const auto stored = ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFetchController::eventSubtype);
        ASSERT_EQ(stored.size(), c.eventsLeft);
        if (c.eventsLeft > 0) {
            EXPECT_EQ(stored.first()->failure_count(), 1);
            EXPECT_FALSE(stored.first()->running());
            EXPECT_EQ(stored.first()->device_id(), item->uuid());
        }
        // The fetcher is released either way: a later change may ask again.
        EXPECT_FALSE(running(*item));
    }
    fetcher()->failWithCode = 0;
    controller->deactivateReschedulingTimer();
}

TEST_F(FetchControllerTest, ReplayedChangesAndAuthorsScheduleNothing)
{
    const auto publication = storedPublication({{QStringLiteral("title"), QStringLiteral("Replayed")}});
    const auto author = zr::test::controllers::storedObject(library, QStringLiteral("Author"),
        {{QStringLiteral("lastname"), QStringLiteral("Quill")}});
    ASSERT_TRUE(publication);
    ASSERT_TRUE(author);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const qint64 source : {1, 2})
        zr::postNotificationForUpdatingManagedObject(center, publication,
            {{ZRManagedObjectNotificationSourceKey, source}, {ZRTomelyPropertyKey, QVariantList{QStringLiteral("title")}}});
    zr::postNotificationForUpdatingManagedObject(center, author, QStringLiteral("lastname"));
    // A change of this library's own, after them, is the one that runs.
    const auto edited = storedPublication({{QStringLiteral("title"), QStringLiteral("Edited")}});
    zr::postNotificationForUpdatingManagedObject(center, edited, QStringLiteral("title"));
    settle();
    EXPECT_EQ(fetcher()->performed.load(), 1);
    EXPECT_EQ(events->fetchEventsForManagedObject(edited.get(), automaticFetcherID).size(), 1);
    EXPECT_TRUE(events->fetchEventsForManagedObject(publication.get(), automaticFetcherID).isEmpty());
    EXPECT_EQ(storedEvents(), 0);
}

TEST_F(FetchControllerTest, EventsLeftByAnEarlierRunAreRunOnceWhenRestoredAndThoseOfNoFetcherAreDropped)
{
    const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("Left over")}});
    ASSERT_TRUE(item);
    const auto queue = ZRQueueController::sharedQueueController();
    // Rows as a process that quit mid-run leaves them: one for the fetcher,
    // one for a fetcher this build no longer has.
    for (const QString& fetcherID : {automaticFetcherID, QStringLiteral("com.halvorsek.tomely2.fetcher.gone")})
        ASSERT_TRUE(queue->newQueueEventOfType(0, ZRFetchController::eventSubtype, item->uuid(),
            QVariantMap{{ZRTomelyOperationSourceKey, fetcherID},
                {ZRTomelyOperationSourceClassKey, QStringLiteral("ZRFetchController")}}));
    ASSERT_EQ(storedEvents(), 2);
    EXPECT_EQ(fetcher()->performed.load(), 0);

    controller->setPersistedOperationsRestoreDelay(0.01);
    controller->restoreScheduledOperations();
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return fetcher()->performed.load() == 1 && storedEvents() == 0; }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(fetcher()->performed.load(), 1);
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(events->fetchEventsForManagedObject(item.get(), automaticFetcherID).size(), 1);
    EXPECT_FALSE(running(*item));
}

} // namespace
