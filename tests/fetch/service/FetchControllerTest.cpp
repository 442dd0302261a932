/*
 * Drives the fetch controller through the life of a scheduled fetch: a change or a direct call
 * registers the fetcher for the object and stores a queue event, the operation runs, and success
 * removes both. A failure that may pass keeps the event for a later retry, and events left in the
 * store are restored at start-up. Further tests hold the controller still while the library
 * manager replaces a library. Much of the state is process-wide (queue controller, clock, library
 * manager, notification centre), so the fixture resets what it changes. Work happens on other
 * threads and on the main loop, so tests call settle() or run the main loop until a condition
 * holds before they check counts.
 */
#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/storage/library/LibraryManagerTestSupport.h"

#include <QScopeGuard>

#include <atomic>
#include <future>

using namespace std::chrono_literals;

namespace {

using zr::test::fetch::StandInFetcher;

// A fetcher that may run on its own.
class AutomaticStandInFetcher : public StandInFetcher {
public:
    bool canRunAutomically() const override { return true; }
};

// Serves as the key of the registration, as the identifier of the fetcher made from it and as the
// source in stored events. The three must agree for a restored event to find its fetcher.
const QString automaticFetcherID = QStringLiteral("com.halvorsek.tomely2.fetcher.crossref");

// Gives a test a fetch controller with a single registered fetcher, so the fetcher's performed
// count covers every fetch the controller runs.
class FetchControllerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        fetchers = ZRPluginController::create<ZRDataFetcherController>(QList<ZRDataFetcherController::FetcherRegistration>{
            {QStringLiteral("StandIn"), automaticFetcherID, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                 // The factory assigns the identifier itself, and the cast gives the lambda the
                 // base pointer type that the registration works with.
                 auto made = ZRPlugin::create<AutomaticStandInFetcher>(delegate);
                 made->setIdentifier(automaticFetcherID);
                 return std::static_pointer_cast<ZRDataFetcher>(made);
             }}});
        controller = ZROperationQueueController::create<ZRFetchController>(fetchers);
        // The store is set before the controller starts to listen, so a change it hears already
        // has a library in which to find its object.
        controller->setLibraryStore(library);
        controller->registerForNotifications();
    }
    void TearDown() override
    {
        // The order matters: running operations finish first, then the retry timer stops, and only
        // then do the controller and the fetchers it uses go away. The base class takes down the
        // library last.
        zr::test::fetch::settleScheduling(*controller);
        controller->deactivateReschedulingTimer();
        ZRLibraryManager::unregisterService(ZRLibraryManager::Service::Fetching);
        // Undoes manualClock(). The clock is shared by the process, and the next test's delays
        // would otherwise wait for a clock that nobody advances.
        ZRClock::setShared(nullptr);
        controller.reset();
        fetchers.reset();
        NetworkFetchStoreTest::TearDown();
    }

    std::shared_ptr<AutomaticStandInFetcher> fetcher() const
    {
        // The cast is unchecked. It holds because the one registration in SetUp() makes this type.
        return std::static_pointer_cast<AutomaticStandInFetcher>(fetchers->pluginWithIdentifier(automaticFetcherID));
    }
    // Tells whether a fetcher is registered for the object. That is so from scheduling on, also
    // while the fetch is still waiting in a paused controller, and it has to end after success,
    // failure or a dropped event.
    bool running(const ZRManagedObject& object) const
    {
        return fetchers->runningFetchersForManagedObject(&object).has_value();
    }
    // Counts the stored events of this controller for all objects, so leftovers of an earlier step
    // count as well.
    qsizetype storedEvents() const
    {
        return ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFetchController::eventSubtype).size();
    }
    // The failures of the one stored event of this controller; -1 when there
    // is none.
    qint64 storedFailures() const
    {
        const auto stored
            = ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFetchController::eventSubtype);
        // Two or more events give -1 too. A match with an expected count therefore also proves
        // that there is exactly one event.
        return stored.size() == 1 ? stored.first()->failure_count() : -1;
    }
    // From here on the controller's delays follow the test's clock.
    std::shared_ptr<ZRManualClock> manualClock() const
    {
        // Timers started before the switch keep the clock they were started on, so a test calls
        // this before the step whose delays it wants to steer.
        const auto clock = std::make_shared<ZRManualClock>();
        ZRClock::setShared(clock);
        return clock;
    }
    void settle() const { zr::test::fetch::settleScheduling(*controller); }

    std::shared_ptr<ZRDataFetcherController> fetchers;
    std::shared_ptr<ZRFetchController> controller;
};

TEST_F(FetchControllerTest, AScheduledFetchRunsOnceAndLeavesNoEventNorRegistration)
{
    // A second library that does not hold the article, so the controller looks the event's object
    // up in vain.
    const auto elsewhere = zr::test::controllers::libraryCoordinator(QStringLiteral("elsewhere.db"));
    const struct {
        const char* name;
        bool objectFound;
    } cases[] = {{"the event's object is found", true}, {"the event's object is not in the store", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same fetcher, so its count starts again at 0.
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
        // Scheduling once more with the right library shows that the first attempt left no
        // registration behind, as one would block this fetch.
        controller->setLibraryStore(library);
        controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
        settle();
        // The count runs on within the case: 1 + 1 makes 2 where the object was found, 0 + 1 makes
        // 1 where it was not.
        EXPECT_EQ(fetcher()->performed.load(), c.objectFound ? 2 : 1);
        EXPECT_EQ(storedEvents(), 0);
    }
}

TEST_F(FetchControllerTest, AFailedFetchWaitsToBeRetriedAndACancelledOrHopelessOneIsDropped)
{
    // An event left over means the fetch will be tried again, and none means it was dropped. The
    // first three failures can pass by themselves, the last two cannot.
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
        // Cases that wait for a retry leave their event behind. Without this the second case would
        // find two events instead of one.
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
            // The waiting event carries its failure count, is no longer marked as running and
            // names its object by UUID, which is what a retry needs to find the article again.
            EXPECT_EQ(stored.first()->failure_count(), 1);
            EXPECT_FALSE(stored.first()->running());
            EXPECT_EQ(stored.first()->device_id(), item->uuid());
        }
        // The fetcher is released either way: a later change may ask again.
        EXPECT_FALSE(running(*item));
        // Retried or dropped, the run is recorded.
        EXPECT_EQ(events->fetchEventsForManagedObject(item.get(), automaticFetcherID).size(), 1);
    }
    fetcher()->failWithCode = 0;
    // The failures started retry checks on the real clock. Stopping them keeps a late retry out of
    // the tear-down.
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
    // Both changes name a source, which sets them apart from the edit posted further down without
    // one.
    for (const qint64 source : {1, 2})
        zr::postNotificationForUpdatingManagedObject(center, publication,
            {{ZRManagedObjectNotificationSourceKey, source}, {ZRTomelyPropertyKey, QVariantList{QStringLiteral("title")}}});
    zr::postNotificationForUpdatingManagedObject(center, author, QStringLiteral("lastname"));
    // A change of this library's own, after them, is the one that runs.
    const auto edited = storedPublication({{QStringLiteral("title"), QStringLiteral("Edited")}});
    zr::postNotificationForUpdatingManagedObject(center, edited, QStringLiteral("title"));
    settle();
    // Exactly one run proves two things: the controller does listen to changes, and it passed over
    // the three notifications posted before the edit.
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
    // Storing a row runs nothing. The fetch starts with the restore below.
    EXPECT_EQ(fetcher()->performed.load(), 0);

    // Shortens the restore delay so the test can stay on the real clock.
    controller->setPersistedOperationsRestoreDelay(0.01);
    controller->restoreScheduledOperations();
    // Waits for both conditions, because the fetch counts as performed before its event is gone,
    // and the event of the unknown fetcher has to disappear as well.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return fetcher()->performed.load() == 1 && storedEvents() == 0; }, std::chrono::seconds(30)));
    settle();
    // Checked again after settling, so a second run of the same event would show.
    EXPECT_EQ(fetcher()->performed.load(), 1);
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(events->fetchEventsForManagedObject(item.get(), automaticFetcherID).size(), 1);
    EXPECT_FALSE(running(*item));
}

// A fetch that keeps timing out is tried again 1, 10 and 100 seconds after
// its first three failures (the retry checks come 2 s after the first failure,
// then every 9 s) and given up at its fourth; each run is one more count of
// the same fetch event, and the fetcher is free again after every run.
TEST_F(FetchControllerTest, AFetchThatKeepsTimingOutIsRetriedWithGrowingPausesAndGivenUpAtItsFourthFailure)
{
    // Checks started on the real clock (the network's arrival) would never
    // see the test's time.
    controller->deactivateReschedulingTimer();
    const auto clock = manualClock();
    fetcher()->failWithCode = -1001;
    const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("Timing out")}});
    ASSERT_TRUE(item);
    controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
    settle();
    ASSERT_EQ(fetcher()->performed.load(), 1);
    ASSERT_EQ(storedFailures(), 1);
    ASSERT_TRUE(controller->reschedulingTimer()) << "a failure starts the retry checks";

    // Added up, the steps put the clock 2, 9, 18, 99 and 108 seconds after the first failure, with
    // 2, 2, 3, 3 and 4 runs expected by then. Two steps expect no new run and prove that a check
    // alone does not start a fetch.
    const struct {
        const char* name;
        std::chrono::seconds step;
        int runs;  // runs so far, each a failure
    } steps[] = {
        {"the first check, 2 s after one failure", 2s, 2},
        {"7 s later: 10 s have not passed since the second failure", 7s, 2},
        {"9 s later", 9s, 3},
        {"81 s later: 100 s have not passed since the third failure", 81s, 3},
        {"9 s later", 9s, 4},
    };
    int runs = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        clock->advance(step.step);
        // A step with a new run can wait for it to finish, failure recorded and operation gone. A
        // step without one has no event to wait for, so the main loop just gets 50 ms of real time
        // in which an unwanted run would show.
        if (step.runs > runs) {
            ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
                return fetcher()->performed.load() == step.runs && storedFailures() == step.runs
                    && controller->scheduledOperationCount() == 0;
            }));
        } else {
            zr::test::runMainLoopFor(50ms);
        }
        settle();
        runs = step.runs;
        EXPECT_EQ(fetcher()->performed.load(), runs);
        EXPECT_EQ(storedFailures(), runs);
        EXPECT_FALSE(running(*item));
    }

    // The fourth failure leaves the event in the store. It is the next check that finds four
    // failures and removes it.
    clock->advance(9s);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return storedEvents() == 0; })) << "given up at four failures";
    // Takes the clock two more check intervals on, in which a fifth run would have its chance.
    clock->advance(18s);
    zr::test::runMainLoopFor(50ms);
    settle();
    EXPECT_EQ(fetcher()->performed.load(), 4) << "never run a fifth time";
    const auto recorded = events->fetchEventsForManagedObject(item.get(), automaticFetcherID);
    // The retries share one fetch event whose run count grows, in place of one event per attempt.
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first()->run_count(), 4);
    EXPECT_FALSE(running(*item));
    fetcher()->failWithCode = 0;
}

// Fetches a quitting process left behind are run again when the core services
// start: after two waits of the restore delay, not before.
TEST_F(FetchControllerTest, TheCoreServicesStartRestoresLeftFetchesAboutSixSecondsLater)
{
    const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("Left at quit")}});
    ASSERT_TRUE(item);
    ASSERT_TRUE(ZRQueueController::sharedQueueController()->newQueueEventOfType(0, ZRFetchController::eventSubtype,
        item->uuid(),
        QVariantMap{{ZRTomelyOperationSourceKey, automaticFetcherID},
            {ZRTomelyOperationSourceClassKey, QStringLiteral("ZRFetchController")}}));
    // Has to come before the notification, so that the waits it starts are scheduled on this
    // clock.
    const auto clock = manualClock();

    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidStartCoreServicesNotification);
    // Remembers how many waits the start put on the clock. When the first ones end and the second
    // ones are scheduled, the number comes back to this value, which the wait below relies on.
    const std::size_t waiting = clock->scheduledCount();
    ASSERT_GE(waiting, 1u);
    clock->advance(3s);
    // The first wait is over once every restore has taken its second one.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return clock->scheduledCount() == waiting; }));
    // Brings the time to 3 + 2.9 = 5.9 seconds, just short of two delays of 3 seconds. The 200 ms
    // further down pass the mark at 6.1 seconds.
    clock->advance(2900ms);
    zr::test::runMainLoopFor(50ms);
    settle();
    EXPECT_EQ(fetcher()->performed.load(), 0) << "restored before the second wait was over";
    EXPECT_EQ(storedEvents(), 1);

    clock->advance(200ms);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fetcher()->performed.load() == 1 && storedEvents() == 0; }));
    settle();
    EXPECT_EQ(fetcher()->performed.load(), 1);
    EXPECT_EQ(events->fetchEventsForManagedObject(item.get(), automaticFetcherID).size(), 1);
    EXPECT_FALSE(running(*item));
}

// While the library manager deletes a library the controller stands still:
// a fetch scheduled meanwhile waits, the network coming back does not start
// it, and the library manager's resume does.
TEST_F(FetchControllerTest, PausedByTheLibraryManagerAFetchWaitsUntilTheManagerResumesIt)
{
    controller->registerWithLibraryManager();
    // The first pause succeeds and makes this caller the one to resume. A second pause returns
    // false, so its caller knows that the resuming is not its task.
    ASSERT_TRUE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::Fetching));
    EXPECT_TRUE(controller->isPaused());
    EXPECT_FALSE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::Fetching))
        << "paused already: the first pauser resumes it";

    const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("While deleting")}});
    ASSERT_TRUE(item);
    controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
    // An empty block run to its end on the scheduling queue comes after the work queued before it.
    // The fetch is then scheduled, though it cannot run while the controller is paused.
    controller->schedulingQueue().sync([] { });
    // The operation and its stored event both exist, so the fetch is held back and not lost.
    EXPECT_EQ(controller->scheduledOperationCount(), 1u);
    EXPECT_EQ(storedEvents(), 1);

    const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
    network->setStatus(ZRReachabilityStatus::NotReachable);
    // The controller has heard the network go once its retry checks stop.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !status->networkIsReachable() && controller->reschedulingTimer() == nullptr; }));
    network->setStatus(ZRReachabilityStatus::Reachable);
    // The controller has heard the network return once its retry checks run.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return status->networkIsReachable() && controller->reschedulingTimer() != nullptr; }));
    zr::test::runMainLoopFor(100ms);
    EXPECT_EQ(fetcher()->performed.load(), 0) << "ran while the library manager held it";
    // The return of the network starts the retry checks again but must not lift the pause, since
    // the library may still be half deleted.
    EXPECT_TRUE(controller->isSuspended());
    EXPECT_TRUE(running(*item));

    ZRLibraryManager::resumeService(ZRLibraryManager::Service::Fetching);
    EXPECT_FALSE(controller->isPaused());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fetcher()->performed.load() == 1 && storedEvents() == 0; }));
    settle();
    EXPECT_FALSE(running(*item));

    // Gone, the controller leaves the library manager nothing to pause.
    settle();
    controller->deactivateReschedulingTimer();
    controller.reset();
    // With the controller destroyed there is no service to pause, hence false. A registration that
    // outlived it would leave the library manager calling an object that is gone.
    EXPECT_FALSE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::Fetching));
    // TearDown() uses the controller without a null check, so the test has to leave one behind.
    controller = ZROperationQueueController::create<ZRFetchController>(fetchers);
}

} // namespace

namespace {

// A scripted library store whose opening, as the library manager reopens it
// after a deletion, waits until the test lets it go on.
class HeldLibraryStore : public zr::test::manager::ScriptedLibraryStore {
public:
    using ScriptedLibraryStore::ScriptedLibraryStore;
    // The first opening passes straight through. One after a close reports that it has begun and
    // then blocks its thread until release(). After 20 seconds without a release it returns false,
    // so a failed test ends instead of hanging. A promise can be fulfilled once, so a store serves
    // a single reopening.
    bool openDatabaseWithError(ZRError* error) override
    {
        const bool reopening = m_closed.load();
        if (reopening)
            m_opening.set_value();
        if (reopening && m_release.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return false;
        return ScriptedLibraryStore::openDatabaseWithError(error);
    }
    bool closeDatabase() override
    {
        // Marked before the base class closes, so an opening that follows is taken for the
        // reopening.
        m_closed = true;
        return ScriptedLibraryStore::closeDatabase();
    }
    // Returns true once the reopening has begun and is being held, or false after 20 seconds.
    bool waitUntilReopening() { return m_openingFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
    void release() { m_released.set_value(); }

private:
    // Atomic because opening and closing may happen on a thread other than the test's.
    std::atomic<bool> m_closed{false};
    std::promise<void> m_opening;
    // Takes its future from the promise declared just before it, so the order of these members
    // must stay. The same goes for the release pair below.
    std::future<void> m_openingFuture = m_opening.get_future();
    std::promise<void> m_released;
    std::shared_future<void> m_release = m_released.get_future().share();
};

} // namespace

// Deleting a library holds the fetch controller from the moment the library
// closes until the new one is open: a fetch scheduled meanwhile waits, and
// runs once the library manager has opened the new library.
TEST_F(FetchControllerTest, DeletingALibraryHoldsAFetchUntilTheNewLibraryIsOpen)
{
    controller->registerWithLibraryManager();
    zr::test::manager::ScriptedLibrary deleting;
    // Shares the journal of the scripted library, so the final check for "open library" sees what
    // this store writes.
    const auto held = std::make_shared<HeldLibraryStore>(deleting.journal);
    deleting.manager->setPersistentLibraryStoreCoordinator(held);
    deleting.manager->setHostID(zr::test::manager::host);
    zr::test::manager::storeSharedFolder(QStringLiteral("Deleted library"));
    zr::test::manager::storeLocalRoot(zr::test::manager::host, zr::test::manager::localID);
    // Clears the stored library locations however the test ends, also when a fatal assertion
    // returns early, so no later test finds them.
    const auto forget = qScopeGuard([] {
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    });

    ASSERT_TRUE(deleting.manager->deleteLibrary());
    // deleteLibrary() returns while the work is still going on, and the controller is already
    // paused by then.
    EXPECT_TRUE(controller->isPaused());
    // From here on the new library is known to be held half-way through its opening, so the fetch
    // below is scheduled inside the gap and not before or after it.
    ASSERT_TRUE(held->waitUntilReopening());

    const auto item = storedPublication({{QStringLiteral("title"), QStringLiteral("While the library is replaced")}});
    ASSERT_TRUE(item);
    controller->scheduleFetchOperationsForManagedObject(item, nullptr, {});
    controller->schedulingQueue().sync([] { });
    // Gives a fetch that ignores the pause 200 ms to show itself.
    zr::test::runMainLoopFor(200ms);
    EXPECT_EQ(fetcher()->performed.load(), 0) << "ran while the library was being replaced";
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_TRUE(controller->isPaused());

    // Lets the opening finish. The library manager then resumes the controller, and the waiting
    // fetch runs without being scheduled again.
    held->release();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fetcher()->performed.load() == 1 && storedEvents() == 0; }));
    EXPECT_FALSE(controller->isPaused());
    EXPECT_TRUE(deleting.journal->entries().contains(QStringLiteral("open library")));
    settle();
    EXPECT_FALSE(running(*item));
}
