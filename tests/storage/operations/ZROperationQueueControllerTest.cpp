/*
 * Ties operations to stored queue events: schedules them, runs them, settles their rows by the
 * error, retries failures, restores rows after a restart and suspends with the network. A test
 * usually makes an event, schedules an operation under its uuid and compares the stored row with
 * the live event and the service's own list. Tests of delays put a manual clock in place before
 * the timers are made and then advance it. What follows happens on other queues, so they wait with
 * eventually(), which runs the main loop. The last test checks the answers of the base class
 * itself.
 */
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/storage/operations/ZROperationQueueExceptions.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/storage/QueueTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace zr::test::queues;
using namespace std::chrono_literals;
using zr::test::runMainLoopUntil;
using zr::test::storage::CapturedLog;

namespace {

// Keeps the main loop running while it waits, so work sent to the main thread is done meanwhile.
// Returns false if the condition has not become true within the timeout.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    return runMainLoopUntil(condition, timeout);
}

// The tests tell errors apart by the code; the description is the same for each of them.
ZRError failure(qint64 code)
{
    return ZRError::errorWithSender(QStringLiteral("TestOperation"), code, QStringLiteral("did not work"));
}

class QueueService : public QueueEventStoreTest {
protected:
    void SetUp() override
    {
        // Comes first, because it provides the store and the events that this fixture uses.
        QueueEventStoreTest::SetUp();
        const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
        status->setReachability(network);
        // The shared controller starts watching in the background; changes of
        // the test's monitor must be reported from the first one.
        status->monitorInternetConnection();
        service = ZROperationQueueController::create<TestQueueService>();
        service->setPersistentLibraryStoreCoordinator(store);
    }

    void TearDown() override
    {
        if (service) {
            // The timer stops first, so no retry is scheduled while the queue is being emptied.
            service->deactivateReschedulingTimer();
            // A suspended queue would not drain and the wait below would hang. A service on the
            // shared queue is left out, as resuming raises an exception there.
            if (service->isSuspended() && !service->usesSharedOperationQueue())
                service->resumeAllOperations();
            service->waitUntilAllOperationsAreFinished();
        }
        // The service goes before the base class takes down the store it was given.
        service.reset();
        QueueEventStoreTest::TearDown();
    }

    std::shared_ptr<ZRQueueEvent> newEvent(qint64 failures = 0, qint32 subtype = TestQueueService::eventType)
    {
        auto event = events->newQueueEventOfType(0, subtype, QString(), std::nullopt);
        // The count is saved as well as set, because many tests read the row and not the live
        // object.
        if (failures) {
            event->setFailure_count(failures);
            event->setDirty(true);
            EXPECT_TRUE(event->save());
        }
        return event;
    }

    // Runs the event's operation to its end; the work ends with `error`.
    void run(const std::shared_ptr<ZRQueueEvent>& event, const std::optional<ZRError>& error = std::nullopt)
    {
        // The error is captured by value: the work stays set on the service after this function
        // has returned, and a later retry runs it again.
        service->work = [error](TestOperation& operation) {
            if (error)
                operation.setError(*error);
        };
        service->scheduleOperation(service->makeOperation(event->uuid()));
        service->waitUntilAllOperationsAreFinished();
    }

    void setNetworkReachable(bool reachable)
    {
        network->setStatus(reachable ? ZRReachabilityStatus::Reachable : ZRReachabilityStatus::NotReachable);
    }

    std::shared_ptr<ZRManualReachability> network = std::make_shared<ZRManualReachability>();
    std::shared_ptr<TestQueueService> service;
};

TEST_F(QueueService, SchedulingTheSameEventTwiceQueuesOneOperation)
{
    // Paused, so the first operation is certainly still queued when the second one for the same
    // event arrives.
    ASSERT_TRUE(service->pause());
    const auto event = newEvent();
    const auto first = service->makeOperation(event->uuid());
    CapturedLog log;
    // The message looked for below needs the verbose level, which is global and is set back right
    // after the two calls.
    zrLogLevel = zr::log::verboseLevel;
    service->scheduleOperation(first);
    service->scheduleOperation(service->makeOperation(event->uuid()));
    zrLogLevel = zr::log::defaultLevel;
    EXPECT_EQ(service->operationCount(), 1u);
    // The first operation stays the scheduled one and the second is dropped, not swapped in.
    EXPECT_EQ(service->scheduledOperationWithUUID(event->uuid()), first);
    EXPECT_TRUE(
        log.contains(QStringLiteral("TestQueueService:Operation %1 already scheduled or running").arg(event->uuid())));
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 1);
    EXPECT_TRUE(event->scheduled());

    ASSERT_TRUE(service->unpause());
    service->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(service->runs().value(event->uuid()), 1);
    EXPECT_TRUE(storedEvent(event->uuid()).isEmpty()) << "finished work deletes its row";
}

TEST_F(QueueService, OperationWithoutQueueEventIDIsRefused)
{
    CapturedLog log;
    service->scheduleOperation(service->makeOperation(QString()));
    EXPECT_EQ(service->operationCount(), 0u);
    EXPECT_EQ(service->scheduledOperationCount(), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("Operation doesn't have queue event ID!")));
}

// The row goes when the work succeeds, is over (1001) or was cancelled (1201). A missing network
// (-101) sets the count to 1 whatever it was, so 3 becomes 1 and 0 becomes 1. Any other error adds
// one, so 0 becomes 1 and 2 becomes 3.
TEST_F(QueueService, FinishingSettlesTheEventByTheErrorCode)
{
    struct Case {
        const char* name;
        qint64 failuresBefore;
        std::optional<qint64> code;
        bool gone;
        // Read just for rows that stay; the 0 in the cases with a deleted row is filler.
        qint64 failuresAfter;
    };
    const Case cases[] = {
        {"no error", 2, std::nullopt, true, 0},
        {"work over (1001)", 0, 1001, true, 0},
        {"cancelled (1201)", 0, 1201, true, 0},
        {"no network (-101) from 3", 3, -101, false, 1},
        {"no network (-101) from 0", 0, -101, false, 1},
        {"other error from 0", 0, 7, false, 1},
        {"other error from 2", 2, 500, false, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto event = newEvent(test.failuresBefore);
        run(event, test.code ? std::optional<ZRError>(failure(*test.code)) : std::nullopt);
        if (test.gone) {
            EXPECT_TRUE(storedEvent(event->uuid()).isEmpty());
        } else {
            EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("failure_count")), test.failuresAfter);
            EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 0);
            EXPECT_FALSE(event->running());
            EXPECT_FALSE(event->scheduled());
        }
        EXPECT_EQ(service->scheduledOperationCount(), 0u);
        EXPECT_FALSE(service->hasRunningOperations());
        // The timer starts for each case with an error code, even 1001 and 1201, whose rows are
        // deleted.
        EXPECT_EQ(bool(service->reschedulingTimer()), test.code.has_value()) << "failed work starts the retries";
        // Without this the timer of one case would still be there when the next case checks for
        // it.
        service->deactivateReschedulingTimer();
    }
}

// The row is there, but a service that does not persist leaves it alone: after error 7 the count
// stays 0, where a persisting service would save 1 and start the timer.
TEST_F(QueueService, ServiceThatDoesNotPersistNeverTouchesQueueEvents)
{
    service->persists = false;
    const auto event = newEvent();
    run(event, failure(7));
    EXPECT_EQ(service->runs().value(event->uuid()), 1);
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("failure_count")), 0);
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 0);
    EXPECT_EQ(service->scheduledOperationCount(), 0u) << "the operation is forgotten all the same";
    EXPECT_FALSE(service->reschedulingTimer());
}

TEST_F(QueueService, RunningOperationIsKnownFromItsBeginningToItsEnd)
{
    const auto event = newEvent();
    std::promise<void> release;
    // A shared future can be copied into the work, and the test then decides when the operation
    // may end.
    std::shared_future<void> released = release.get_future().share();
    service->work = [released](TestOperation&) { released.wait(); };
    EXPECT_FALSE(service->hasRunningOperations());
    service->scheduleOperation(service->makeOperation(event->uuid()));
    ASSERT_TRUE(eventually([&] { return service->hasRunningOperations(); }));
    EXPECT_TRUE(event->running());
    // While the work runs, the running flag is set on the live event but not in the row; the
    // scheduled flag is in the row.
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("running")), 0) << "a dead process leaves no running row";
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 1);
    // Has to come before the wait, since the operation cannot finish until it is released.
    release.set_value();
    service->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(service->hasRunningOperations());
}

TEST_F(QueueService, FailedWorkIsRetriedOnceItsPauseHasPassed)
{
    ASSERT_TRUE(service->pause()) << "retried operations wait in the queue";
    struct Case {
        qint64 failures;
        double seconds;
        bool retried;
    };
    // The pause grows tenfold with each failure: 1 s after the first, 10 s after the second and
    // 100 s after the third. Each pair of cases lies just short of the pause and just past it.
    const Case cases[]
        = {{1, 0.9, false}, {1, 1.1, true}, {2, 9.9, false}, {2, 10.1, true}, {3, 99.0, false}, {3, 100.5, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 failures after %2 s").arg(test.failures).arg(test.seconds).toStdString());
        const auto event = newEvent(test.failures);
        // The clock starts at the event's last update, so the advance below is exactly the time
        // since the failure.
        auto clock = std::make_shared<ZRManualClock>(event->updated_at());
        ClockGuard guard(clock);
        clock->advance(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(test.seconds)));
        service->rescheduleFailedOperations();
        EXPECT_EQ(service->made().contains(event->uuid()), test.retried);
        EXPECT_EQ(bool(service->scheduledOperationWithUUID(event->uuid())), test.retried);
        // Drops the event before the next case, whose pass goes over the failed events again.
        events->unregisterQueueEventWithID(event->uuid());
    }
}

TEST_F(QueueService, FourthFailureIsDeletedAndScheduledOrClosedWorkWaits)
{
    ASSERT_TRUE(service->pause());
    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);
    const auto givenUp = newEvent(4);
    const auto waiting = newEvent(1);
    // 200 s is far beyond the 1 s pause of a first failure, so this flag is the only thing that
    // holds the event back.
    waiting->setScheduled(true);
    clock->advance(200s);

    service->rescheduleFailedOperations();
    EXPECT_TRUE(storedEvent(givenUp->uuid()).isEmpty());
    EXPECT_FALSE(service->made().contains(givenUp->uuid()));
    EXPECT_FALSE(service->made().contains(waiting->uuid())) << "its operation is queued already";

    // Now the missing library store is the only obstacle. Removing one at a time shows that each
    // of them holds the retry back by itself.
    waiting->setScheduled(false);
    service->setPersistentLibraryStoreCoordinator(nullptr);
    service->rescheduleFailedOperations();
    EXPECT_TRUE(service->made().isEmpty()) << "retrying waits for the library database";
    service->setPersistentLibraryStoreCoordinator(store);
    service->rescheduleFailedOperations();
    // The list holds this one uuid, so the passes before it neither made an operation for it nor
    // for the event given up.
    EXPECT_EQ(service->made(), QStringList{waiting->uuid()});
}

TEST_F(QueueService, RetryTimerIsMadeOnceAndStopsWhenNothingFailed)
{
    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);
    std::vector<std::thread> threads;
    // Eight threads race to start the timer. Were each of them to make one, the clock would hold
    // more than the two entries expected below.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this] { service->activateReschedulingTimer(); });
    for (std::thread& thread : threads)
        thread.join();
    // Keeps a pointer of its own, so that the test can later see that the timer was invalidated
    // and not just let go by the service.
    const std::shared_ptr<ZRTimer> timer = service->reschedulingTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->repeats());
    EXPECT_EQ(timer->timeInterval(), 9s);
    EXPECT_EQ(clock->scheduledCount(), 2u) << "the repeating timer and the first check";

    // Reaches the first check after 2 s but not the repeating timer, whose first turn comes after
    // 9 s.
    clock->advance(2s);
    EXPECT_TRUE(eventually([&] { return !service->reschedulingTimer(); })) << "the first check found no failed work";
    EXPECT_FALSE(timer->isValid());

    // A service that does not retry ignores the request to start the timer.
    service->retries = false;
    service->activateReschedulingTimer();
    EXPECT_FALSE(service->reschedulingTimer());
}

// One run and three retries make four runs, each failing. The check after the fourth failure
// deletes the row without running the work again.
TEST_F(QueueService, WorkThatKeepsFailingIsGivenUpAfterItsFourthFailure)
{
    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);
    const auto event = newEvent();
    run(event, failure(7));
    ASSERT_EQ(storedValue(event->uuid(), QStringLiteral("failure_count")), 1);
    // Each step lets one check run (the first 2 s after the failure, then the
    // 9-second rhythm) once the pause of the failure count has passed.
    const std::chrono::seconds steps[] = {2s, 18s, 99s};
    qint64 failures = 1;
    for (const std::chrono::seconds step : steps) {
        SCOPED_TRACE(failures);
        clock->advance(step);
        ++failures;
        // Waits for the saved count and for the operation to be forgotten. Advancing sooner could
        // let a check pass over the event because it still counts as scheduled.
        ASSERT_TRUE(eventually([&] {
            return storedValue(event->uuid(), QStringLiteral("failure_count")) == failures
                && service->scheduledOperationCount() == 0;
        }));
    }
    EXPECT_EQ(service->runs().value(event->uuid()), 4);
    // Brings one more check, which finds a count of 4 and deletes the row.
    clock->advance(9s);
    EXPECT_TRUE(eventually([&] { return storedEvent(event->uuid()).isEmpty(); }));
    EXPECT_EQ(service->runs().value(event->uuid()), 4) << "not run a fifth time";
    // The timer does not stop with the deletion awaited above but with a check that finds no
    // failed event, so it gets one more turn.
    clock->advance(9s);
    EXPECT_TRUE(eventually([&] { return !service->reschedulingTimer(); })) << "nothing failed is left";
}

// The one test on the real clock: the first check comes 2 seconds after a
// failure, when the 1-second pause of a first failure has passed.
TEST_F(QueueService, FailedWorkIsRetriedInRealTime)
{
    const auto event = newEvent();
    run(event, failure(7));
    ASSERT_TRUE(service->reschedulingTimer());
    // With no work set the retry does not fail, so the row is deleted. The two runs counted below
    // are the failed one and this one.
    service->work = nullptr;
    EXPECT_TRUE(eventually([&] { return storedEvent(event->uuid()).isEmpty(); }, 8s));
    EXPECT_EQ(service->runs().value(event->uuid()), 2);
}

class QueueRestore : public QueueService {
protected:
    // A new coordinator on the same file, as after a restart: the live objects
    // come from the rows.
    void restart()
    {
        // The service is released before its store closes, and both are then made anew. Live
        // events from before belong to the old coordinator, so afterwards the tests use just their
        // uuids and the stored rows.
        service.reset();
        store->closeDatabase();
        useStoreAt(path);
        service = ZROperationQueueController::create<TestQueueService>();
        service->setPersistentLibraryStoreCoordinator(store);
    }
};

TEST_F(QueueRestore, RestoringLowersFailureCountsAndSchedulesEveryEventOnce)
{
    // uuid -> the failure count the restore saves.
    QHash<QString, qint64> lowered;
    // Pairs of the count before and after the restore: one is taken off, but the result is not
    // below 0 nor above 1. So 2 becomes 1 and 5 becomes 1 too, although a retry pass would delete
    // an event with 4 failures.
    const qint64 counts[][2] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}};
    for (const auto& count : counts)
        lowered.insert(newEvent(count[0])->uuid(), count[1]);
    const auto diedRunning = newEvent();
    lowered.insert(diedRunning->uuid(), 0);
    // Written straight into the row, because a running event does not store its running flag. This
    // makes a row that claims to be running although no process works on it.
    ASSERT_TRUE(store->executeSQL(
        QStringLiteral("UPDATE QueueEvent SET running = 1, scheduled = 1 WHERE uuid = ?"), {diedRunning->uuid()}));
    // An event of another subtype, which the restore must neither count nor change.
    const auto foreign = newEvent(1, 8);
    restart();

    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);
    // The restored operations have to stay queued, as finished work would delete the rows that are
    // examined below.
    ASSERT_TRUE(service->pause());
    CapturedLog log;
    zrLogLevel = zr::log::verboseLevel;
    service->restoreScheduledOperations();
    clock->advance(3s);
    // The restore commits once every operation is made.
    ASSERT_TRUE(eventually([&] {
        // The scheduled flag of all five rows is the sign that the restore has committed; looking
        // sooner could find the old counts.
        for (const QString& uuid : lowered.keys()) {
            if (storedValue(uuid, QStringLiteral("scheduled")) != 1)
                return false;
        }
        return true;
    }));
    // Four events from the table and the one that died running make 5; the foreign one is not
    // among them.
    EXPECT_TRUE(log.contains(QStringLiteral("TestQueueService:Restoring 5 previous operations")));

    QStringList made = service->made();
    QStringList expected = lowered.keys();
    made.sort();
    expected.sort();
    EXPECT_EQ(made, expected) << "the row saved as running by a dead process too";
    for (auto it = lowered.constBegin(); it != lowered.constEnd(); ++it) {
        EXPECT_EQ(storedValue(it.key(), QStringLiteral("failure_count")), it.value());
        EXPECT_EQ(storedValue(it.key(), QStringLiteral("running")), 0);
        EXPECT_EQ(storedValue(it.key(), QStringLiteral("scheduled")), 1);
    }
    EXPECT_EQ(storedValue(foreign->uuid(), QStringLiteral("failure_count")), 1) << "other services' rows stay";

    // A second restore finds every event scheduled here.
    service->restoreScheduledOperations();
    clock->advance(3s);
    // One message for each of the five events shows that the second restore looked at them all and
    // made nothing new.
    EXPECT_TRUE(eventually([&] {
        return log.lines().filter(QStringLiteral("TestQueueService:Operation already scheduled for event")).size() == 5;
    }));
    zrLogLevel = zr::log::defaultLevel;
    EXPECT_EQ(service->made().size(), 5);

    ASSERT_TRUE(service->unpause());
    // The counts checked next are reliable only when the queue is empty. One run for each uuid
    // shows that two restores did not double the work.
    service->waitUntilAllOperationsAreFinished();
    for (const QString& uuid : lowered.keys())
        EXPECT_EQ(service->runs().value(uuid), 1);
    EXPECT_EQ(storedCount(), 1) << "only the other service's row is left";
}

TEST_F(QueueRestore, EventWithoutAnOperationIsDeleted)
{
    const auto event = newEvent();
    restart();
    // The service now gives no operation for a stored event, so the row could not be worked off
    // and the restore deletes it.
    service->makesOperations = false;
    service->restoreDelay = -1;
    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);
    service->restoreScheduledOperations();
    clock->advance(500ms);
    EXPECT_TRUE(eventually([&] { return storedEvent(event->uuid()).isEmpty(); })) << "a negative delay waits 0.5 s";
    // The list notes the uuid although no operation came of it, so the service was asked exactly
    // once.
    EXPECT_EQ(service->made(), QStringList{event->uuid()});
}

TEST_F(QueueRestore, CoreServicesStartRestoresAfterTwiceTheDelay)
{
    const auto event = newEvent();
    restart();
    // A second service hears the same notification. Its delay of 0 means that it must not put a
    // wait on the clock.
    auto idle = ZROperationQueueController::create<TestQueueService>();
    idle->restoreDelay = 0;
    auto clock = std::make_shared<ZRManualClock>();
    ClockGuard guard(clock);

    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidStartCoreServicesNotification);
    EXPECT_EQ(clock->scheduledCount(), 1u) << "a delay of 0 restores only when asked";
    clock->advance(3s);
    // After the first 3 s a second wait of the same length appears. It has to be there before the
    // clock moves on, or the advance would miss it.
    ASSERT_TRUE(eventually([&] { return clock->scheduledCount() == 1; })) << "the restore waits once more";
    // 2.9 s into the second wait nothing may be made yet; the next 0.2 s bring it to 3.1 s and
    // past its end.
    clock->advance(2900ms);
    EXPECT_TRUE(service->made().isEmpty());
    clock->advance(200ms);
    EXPECT_TRUE(eventually([&] { return service->made() == QStringList{event->uuid()}; }));
    service->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(idle->made().isEmpty());
}

// Paused by a caller and suspended for want of a network are two separate states, and the queue
// runs only when neither holds. The steps go through the combinations, including a network that
// returns during a pause and a pause that ends offline.
TEST_F(QueueService, OfflineSuspendsAndOnlineResumesUnlessPaused)
{
    service->setRequiresNetworkConnection(true);
    setNetworkReachable(false);
    EXPECT_TRUE(service->isSuspended());
    // Losing the network suspends the queue but does not count as a pause, so its return alone is
    // enough to resume.
    EXPECT_FALSE(service->isPaused());
    EXPECT_FALSE(service->reschedulingTimer());

    setNetworkReachable(true);
    EXPECT_FALSE(service->isSuspended());
    EXPECT_TRUE(service->reschedulingTimer()) << "retries start when the network returns";

    ASSERT_TRUE(service->pause());
    EXPECT_FALSE(service->pause()) << "already paused";
    setNetworkReachable(false);
    EXPECT_FALSE(service->reschedulingTimer()) << "no retries while offline";
    setNetworkReachable(true);
    EXPECT_TRUE(service->isSuspended()) << "a paused controller stays paused";

    setNetworkReachable(false);
    // The result tells that the pause was lifted, not that the queue runs: it stays suspended
    // until the network is back.
    EXPECT_TRUE(service->unpause()) << "unpaused, but the network it needs is away";
    EXPECT_FALSE(service->isPaused());
    EXPECT_TRUE(service->isSuspended());
    EXPECT_FALSE(service->unpause()) << "not paused";
    setNetworkReachable(true);
    EXPECT_FALSE(service->isSuspended());
}

TEST_F(QueueService, WithoutNeedingTheNetworkTheQueueIgnoresIt)
{
    setNetworkReachable(false);
    EXPECT_FALSE(service->isSuspended());
    EXPECT_FALSE(service->reschedulingTimer());
}

TEST_F(QueueService, CancelledOperationIsForgottenAndItsEventCanBeScheduledAgain)
{
    // Paused, so the operation is cancelled before it can start and the run count can be expected
    // to be 0.
    ASSERT_TRUE(service->pause());
    const auto event = newEvent();
    service->scheduleOperation(service->makeOperation(event->uuid()));
    service->cancelOperationWithEventID(event->uuid());
    // A cancelled operation leaves the queue only when the queue runs, so the pause is lifted
    // before the wait.
    ASSERT_TRUE(service->unpause());
    service->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(service->runs().value(event->uuid()), 0);
    EXPECT_FALSE(service->scheduledOperationWithUUID(event->uuid()));

    // Scheduling the same event again must not be refused as already scheduled, which would leave
    // the row in place.
    run(event);
    EXPECT_EQ(service->runs().value(event->uuid()), 1);
    EXPECT_TRUE(storedEvent(event->uuid()).isEmpty());
}

TEST_F(QueueService, HighPriorityOperationsRunFirst)
{
    // With one operation at a time the order of running is the order the queue chose.
    service->setMaximumConcurrentOperations(1);
    EXPECT_EQ(service->operationQueue()->maxConcurrentOperationCount(), 1);
    ASSERT_TRUE(service->pause());
    QStringList order;
    std::mutex orderLock;
    service->work = [&](TestOperation& operation) {
        const std::lock_guard lock(orderLock);
        order.append(operation.queueEventID());
    };
    const auto first = newEvent();
    const auto second = newEvent();
    const auto urgent = newEvent();
    const auto prioritised = newEvent();
    service->scheduleOperation(service->makeOperation(first->uuid()));
    service->scheduleOperation(service->makeOperation(second->uuid()));
    service->scheduleOperation(service->makeOperation(prioritised->uuid()));
    service->scheduleOperation(service->makeOperation(urgent->uuid()), true);
    service->prioritizeOperationWithEventID(prioritised->uuid());
    ASSERT_TRUE(service->unpause());
    service->waitUntilAllOperationsAreFinished();
    // Both raised operations come before the two ordinary ones. Between themselves they keep the
    // order of queuing, in which the prioritised one was ahead of the urgent one.
    EXPECT_EQ(order, (QStringList{prioritised->uuid(), urgent->uuid(), first->uuid(), second->uuid()}));
}

TEST_F(QueueService, SharedQueueIsNeitherSuspendedNorCancelledForOthers)
{
    const auto mine = ZROperationQueueController::create<TestQueueService>(true);
    const auto theirs = ZROperationQueueController::create<TestQueueService>(true);
    EXPECT_EQ(mine->operationQueue(), ZROperationQueueController::sharedOperationQueue());
    // Suspending, resuming or pausing would hit every controller on the shared queue, so each of
    // these raises an exception.
    EXPECT_THROW(mine->suspendAllOperations(), ZRCannotSuspendAllOperationsException);
    EXPECT_THROW(mine->resumeAllOperations(), ZRCannotResumeAllOperationsException);
    EXPECT_THROW(mine->pause(), ZRCannotSuspendAllOperationsException);

    const auto shared = ZROperationQueueController::sharedOperationQueue();
    // The test suspends the queue directly, so both operations are still waiting when one
    // controller cancels its own.
    shared->setSuspended(true);
    const auto myEvent = newEvent();
    const auto theirEvent = newEvent();
    mine->scheduleOperation(mine->makeOperation(myEvent->uuid()));
    theirs->scheduleOperation(theirs->makeOperation(theirEvent->uuid()));
    // Has to cancel by controller and not by queue: the run counts below are 0 for this one and 1
    // for the other.
    mine->cancelAllOperations();
    // Automatic paths leave the shared queue alone instead of raising.
    mine->setRequiresNetworkConnection(true);
    // Losing the network and the end of the application would suspend or cancel a queue of one's
    // own. Had either stopped the shared queue for others, their operation would not run below.
    setNetworkReachable(false);
    mine->applicationWillTerminate(ZRNotification());
    shared->setSuspended(false);
    shared->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(mine->runs().value(myEvent->uuid()), 0);
    EXPECT_EQ(theirs->runs().value(theirEvent->uuid()), 1);
    setNetworkReachable(true);
}

// Overrides nothing but the question whether operations are persisted, so the other answers come
// from the base class.
class BareController : public ZROperationQueueController {
public:
    bool persistsOperations() const override { return persists; }
    bool persists = false;
};

TEST(OperationQueueController, BaseHooksAskSubclassesForTheirAnswers)
{
    const auto controller = ZROperationQueueController::create<BareController>();
    EXPECT_THROW(controller->queueEventType(), ZRAbstractMethodException);
    // A controller that does not persist has nothing to make for an event and answers false. Once
    // persists is true, the same call raises an exception, because the subclass has to supply the
    // operation.
    EXPECT_FALSE(controller->scheduleOperationForQueueEvent(nullptr));
    controller->persists = true;
    try {
        controller->scheduleOperationForQueueEvent(nullptr);
        ADD_FAILURE() << "a persisting controller must make its operations";
    } catch (const ZRAbstractMethodException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("Implement in subclass"));
    }
    // The default answers of the base class: restore after 3 s, retry failed work and do without a
    // network.
    EXPECT_EQ(controller->persistedOperationsRestoreDelay(), 3.0);
    EXPECT_TRUE(controller->retriesOperations());
    EXPECT_FALSE(controller->requiresNetworkConnection());
    EXPECT_EQ(controller->postQueue().label(), QStringLiteral("com.halvorsek.tomely.ZROperationQueueController.post"));
    EXPECT_EQ(controller->schedulingQueue().label(),
        QStringLiteral("com.halvorsek.tomely.ZROperationQueueController.schedule"));
}

} // namespace
