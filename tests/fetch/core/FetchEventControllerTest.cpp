/*
 * Runs the fetch event controller against a queue store file in a temporary folder, under a manual
 * clock, so that saved rows and times can be compared exactly. The tests record runs through the
 * controller made in SetUp and read the events back, either from that controller or through a
 * store reopened on the same file. Store, path provider and clock are shared by the whole process,
 * so SetUp installs them and TearDown takes them away again. The order in SetUp counts: path
 * provider, then coordinator, then controller.
 */
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString crossrefFetcher = QStringLiteral("com.halvorsek.tomely2.fetcher.crossref");
const QString pdfFetcher = QStringLiteral("com.halvorsek.tomely2.fetcher.pdf");

class FetchEventControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString rows = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
        // The provider has to be in place before the reset, because the database is expected to be
        // open right after it. The lambda holds its own copy of the path and so doesn't depend on
        // the local variable.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        // Asked for after the reset, so that it belongs to the coordinator on this test's file.
        controller = ZRFetchEventController::sharedFetchEventController();
        ASSERT_TRUE(controller);
        ZRClock::setShared(clock);
    }
    void TearDown() override
    {
        ZRClock::setShared(nullptr);
        // GoogleTest runs TearDown even when an assertion ended SetUp early, so there may be no
        // store yet.
        if (queueStore)
            queueStore->closeDatabase();
        // Drops the lambda, whose path lies in a folder that is deleted with the fixture.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    }

    // A publication to fetch for (not stored: only its uuid and type count).
    static std::shared_ptr<ZRManagedObject> publication()
    {
        const ZRManagedObjectClass* publicationClass = ZRManagedObject::classForEntity(QStringLiteral("Publication"));
        EXPECT_TRUE(publicationClass);
        return ZRManagedObject::newObject(*publicationClass);
    }

    // The shared controller of a coordinator opened afresh on the same file,
    // so what it answers was read from the rows.
    std::shared_ptr<ZRFetchEventController> reopenedController()
    {
        // The member `controller` is not updated here. After this call a test has to go through
        // the returned pointer to see what the file holds.
        queueStore->closeDatabase();
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        // EXPECT, because the ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(queueStore->isDatabaseOpen());
        return ZRFetchEventController::sharedFetchEventController();
    }

    // Declared first and so destroyed last: the folder outlives the store and controller that use
    // the file in it.
    QTemporaryDir folder{zr::test::homePath(QStringLiteral("queue-XXXXXX"))};
    std::shared_ptr<ZRManualClock> clock
        = std::make_shared<ZRManualClock>(QDateTime(QDate(2025, 6, 1), QTime(8, 0), QTimeZone::utc()));
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    std::shared_ptr<ZRFetchEventController> controller;
};

TEST_F(FetchEventControllerTest, TheControllerIsTheQueueStoresAndAnnouncesNothing)
{
    EXPECT_EQ(controller->modelType(), 43);
    EXPECT_EQ(controller->entityName(), QStringLiteral("FetchEvent"));
    EXPECT_FALSE(controller->sendsNotifications());
    EXPECT_FALSE(controller->objectContextIsStrong());
    // Comparing shared pointers compares addresses, so the lookup by model type must give this
    // very instance, not an equal one.
    EXPECT_EQ(ZRManagedObjectsController::sharedControllerForModelType(43), controller);
}

// Two runs, the first with a cached query and response, the second with no details at all. One
// event must remain: same uuid, count gone from 1 to 2, and the first run's details removed, since
// nullopt replaces them instead of leaving them as they were.
TEST_F(FetchEventControllerTest, RunsOfAFetcherCountInOneEventAndReplaceItsDetails)
{
    const auto item = publication();
    const QVariantMap cached{{ZRTomelyEventDetailsCachedQueryKey, QStringLiteral("10.1000/xyz")},
                             {ZRTomelyEventDetailsCachedResultsKey, QByteArray("<doi_records/>")}};
    const auto first = controller->registerFetchEventForManagedObject(*item, crossrefFetcher, cached);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->run_count(), 1);
    EXPECT_EQ(first->lastrun_at(), first->created_at());
    EXPECT_EQ(first->query(), QVariant(QStringLiteral("10.1000/xyz")));
    EXPECT_EQ(first->queryResponse(), QVariant(QByteArray("<doi_records/>")));
    EXPECT_EQ(first->device_id(), item->uuid());
    EXPECT_EQ(first->type(), item->modelType());
    const QString firstUUID = first->uuid();

    // Moves the last run away from the creation time, so that the check against the clock below
    // passes only if the second run wrote a new date.
    clock->advance(std::chrono::hours(30));
    const auto second = controller->registerFetchEventForManagedObject(*item, crossrefFetcher, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->uuid(), firstUUID);

    const auto reopened = reopenedController();
    ASSERT_TRUE(reopened);
    const auto events = reopened->fetchEventsForManagedObject(item.get(), crossrefFetcher);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first()->uuid(), firstUUID);
    EXPECT_EQ(events.first()->run_count(), 2);
    EXPECT_EQ(events.first()->fetcher_id(), crossrefFetcher);
    // Compared in whole seconds, so the check doesn't depend on how finely the row stores a date.
    EXPECT_EQ(events.first()->lastrun_at().toSecsSinceEpoch(), clock->now().toSecsSinceEpoch());
    EXPECT_FALSE(events.first()->query().isValid());
    EXPECT_FALSE(events.first()->queryResponse().isValid());
}

TEST_F(FetchEventControllerTest, QueriesSelectByObjectAndFetcher)
{
    const auto a = publication();
    const auto b = publication();
    controller->newFetchEventForManagedObject(*a, crossrefFetcher, std::nullopt);
    controller->newFetchEventForManagedObject(*a, pdfFetcher, std::nullopt);
    controller->newFetchEventForManagedObject(*b, crossrefFetcher, std::nullopt);

    // The object `a` has an event from both fetchers, `b` from crossref alone. A null object or an
    // empty fetcher leaves that side unrestricted, so crossref alone finds 2 events, one per
    // object. With both left out the answer is empty, not all 3.
    const struct {
        const char* name;
        const ZRManagedObject* object;
        QString fetcher;
        qsizetype count;
    } cases[] = {
        {"object and fetcher", a.get(), crossrefFetcher, 1},
        {"object only", a.get(), QString(), 2},
        {"fetcher only", nullptr, crossrefFetcher, 2},
        {"neither", nullptr, QString(), 0},
        {"no event", b.get(), pdfFetcher, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = controller->fetchEventsForManagedObject(c.object, c.fetcher);
        EXPECT_EQ(events.size(), c.count);
        for (const auto& event : events) {
            // The right count could still come from the wrong events, so whichever filters the
            // case sets are checked on the events themselves.
            if (c.object)
                EXPECT_EQ(event->device_id(), c.object->uuid());
            if (!c.fetcher.isEmpty())
                EXPECT_EQ(event->fetcher_id(), c.fetcher);
        }
        // The latest event must be null exactly when the list for the same arguments is empty.
        const auto latest = controller->latestFetchEventForManagedObject(c.object, c.fetcher);
        EXPECT_EQ(latest != nullptr, c.count > 0);
    }
    EXPECT_EQ(controller->fetchEventsForFetcherID(pdfFetcher).size(), 1);
}

TEST_F(FetchEventControllerTest, AnEventWithoutADeviceGetsAFreshUUID)
{
    const auto event = controller->newFetchEventOfType(3, 0, pdfFetcher, QString(), QVariantMap{{"k", 1}});
    ASSERT_TRUE(event);
    // 32 hexadecimal digits and 4 hyphens make 36 characters, which is a UUID written without
    // braces.
    EXPECT_EQ(event->device_id().size(), 36);
    EXPECT_EQ(event->type(), 3);
    EXPECT_EQ(event->detailForKey(QStringLiteral("k")), QVariant(1));
    EXPECT_EQ(controller->cachedObjectWithUUID(event->uuid()), event);
}

// With the database closed the caller still gets a usable event counting its run, but it has no
// row id and the controller doesn't keep it in its cache. A returned event is therefore no proof
// that it was stored; `rowUID()` tells the two apart.
TEST_F(FetchEventControllerTest, AnEventThatCannotBeSavedIsStillHandedBack)
{
    queueStore->closeDatabase();
    const auto item = publication();
    const auto event = controller->registerFetchEventForManagedObject(*item, pdfFetcher, std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->run_count(), 1);
    EXPECT_FALSE(event->rowUID().has_value());
    EXPECT_EQ(controller->cachedObjectWithUUID(event->uuid()), nullptr);
}

// Runs that finish at the same moment on several threads are all counted, in
// one event.
TEST_F(FetchEventControllerTest, RunsFinishingTogetherMakeOneEventCountingEveryRun)
{
    const auto item = publication();
    constexpr int threadCount = 8;
    constexpr int runsEach = 6;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            // A starting gate: the threads count themselves in and spin until all 8 have arrived,
            // so that their first runs overlap as much as possible.
            ready.fetch_add(1);
            while (ready.load() < threadCount)
                std::this_thread::yield();
            for (int run = 0; run < runsEach; ++run)
                controller->registerFetchEventForManagedObject(*item, crossrefFetcher, std::nullopt);
        });
    }
    // Joined before the store is closed and reopened below, and before the locals the threads hold
    // by reference go away.
    for (auto& thread : threads)
        thread.join();

    const auto events = reopenedController()->fetchEventsForManagedObject(item.get(), crossrefFetcher);
    ASSERT_EQ(events.size(), 1);
    // 8 threads with 6 runs make 48. A lost update would give a lower count, and two threads both
    // creating the event would show as a second one in the list above.
    EXPECT_EQ(events.first()->run_count(), threadCount * runsEach);
}

} // namespace
