/*
 * Checks how the queue picks, limits, holds back and drops operations. Most tests put small blocks
 * in a queue and use gates to stop one in the middle of its work, so that the state of the queue
 * can be read while it stands still. That something does not happen is shown by waiting a short
 * fixed time, and that it does by a wait with a generous limit. The blocks refer to locals of
 * their test, so a test has to see its work finished or dropped before it returns.
 */
#include "platform/operations/ZROperationQueue.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zr::test::Counter;
using zr::test::Gate;
using zr::test::generousTimeout;

// How long a test watches for something that must not happen. A passing test spends this time in
// full, and a much shorter one could miss an operation that starts late.
constexpr auto negativeWindow = 50ms;

// Hands itself to its work, so that a block can ask its own operation whether it has been
// cancelled.
class BlockOperation : public ZRPlatformOperation {
public:
    explicit BlockOperation(std::function<void(BlockOperation&)> work)
        : m_work(std::move(work))
    { }
    void main() override { m_work(*this); }

private:
    std::function<void(BlockOperation&)> m_work;
};

std::shared_ptr<BlockOperation> operation(std::function<void(BlockOperation&)> work)
{
    return std::make_shared<BlockOperation>(std::move(work));
}

// Keeps the order in which operations ran.
class Journal {
public:
    // Locked because operations of two queues may report from different threads.
    void add(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_names.append(name);
    }
    // Returns a copy made under the lock, so the caller can compare it while others still add
    // names.
    QStringList names()
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    QStringList m_names;
};

// An operation that finishes later, when finishOnMainThread is called, as
// operations waiting for a callback do.
class LaterOperation : public ZRPlatformOperation {
public:
    // Overrides start and not main, so returning from it does not finish the operation: it stays
    // executing until finishOnMainThread has done its work. The gate opens last, when the new
    // state is already set and announced.
    void start() override
    {
        willChangeValueForKey(isExecutingKey);
        m_executing = true;
        didChangeValueForKey(isExecutingKey);
        started.open();
    }
    // The state lives in this class, so both queries must be overridden along with start. The
    // flags are atomic because one thread may ask while another changes them.
    bool isExecuting() const override { return m_executing; }
    bool isFinished() const override { return m_finished; }

    void finishOnMainThread()
    {
        // The captured self keeps the operation alive until the block has run, even if its other
        // owners let go before.
        zr::performOnMainThread([self = shared_from_this(), this] {
            // Both changes are announced before either flag moves, and confirmed after both have
            // moved. An observer told that execution ended therefore already sees the operation as
            // finished.
            willChangeValueForKey(isExecutingKey);
            willChangeValueForKey(isFinishedKey);
            m_executing = false;
            m_finished = true;
            didChangeValueForKey(isExecutingKey);
            didChangeValueForKey(isFinishedKey);
        });
    }

    Gate started;

private:
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
};

TEST(ZROperationQueue, RunsEveryOperationAndEmptiesItself)
{
    auto queue = ZROperationQueue::create(QStringLiteral("test"));
    std::atomic<int> ran{0};
    // 200 operations and one plain block make the 201 expected below.
    for (int i = 0; i < 200; ++i)
        queue->addOperation(operation([&](BlockOperation&) { ran.fetch_add(1); }));
    queue->addOperationWithBlock([&] { ran.fetch_add(1); });

    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_EQ(ran.load(), 201);
    EXPECT_EQ(queue->operationCount(), 0);
    EXPECT_TRUE(queue->operations().empty());
    EXPECT_EQ(queue->name(), QStringLiteral("test"));
}

TEST(ZROperationQueue, NeverRunsMoreThanTheMaximumAtOnce)
{
    for (const qint64 limit : {1, 3}) {
        SCOPED_TRACE(limit);
        auto queue = ZROperationQueue::create();
        queue->setMaxConcurrentOperationCount(limit);
        EXPECT_EQ(queue->maxConcurrentOperationCount(), limit);
        Gate gate;
        Counter started;
        std::atomic<int> active{0};
        std::atomic<int> mostActive{0};
        for (int i = 0; i < 8; ++i) {
            queue->addOperation(operation([&](BlockOperation&) {
                // fetch_add returns the count before this operation, so one is added to include
                // it.
                const int now = active.fetch_add(1) + 1;
                int seen = mostActive.load();
                // Raises the recorded maximum without a lock. A failed exchange loads the current
                // value into seen: with now = 3 and seen = 1, if another thread has just stored 2,
                // the loop tries again against 2. It ends as soon as the stored value is at least
                // now.
                while (now > seen && !mostActive.compare_exchange_weak(seen, now)) { }
                started.arrive();
                // Keeps the places occupied, so that an operation beyond the limit would be a
                // visible extra arrival.
                gate.waitOpen();
                active.fetch_sub(1);
            }));
        }
        ASSERT_TRUE(started.waitFor(static_cast<int>(limit)));
        // Gives a surplus operation time to arrive. The count below must still be the limit, with
        // all eight operations in the queue because none has finished.
        std::this_thread::sleep_for(negativeWindow);
        EXPECT_EQ(started.count(), limit);
        EXPECT_EQ(queue->operationCount(), 8);

        gate.open();
        ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
        // Equality checks both sides: the limit was never passed, and it was really reached.
        EXPECT_EQ(mostActive.load(), limit);
    }
}

TEST(ZROperationQueue, StartsReadyOperationsByPriorityThenInOrderOfAdding)
{
    auto queue = ZROperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Held back until all operations are in, since otherwise the first one added would start
    // before there is anything to choose from. With one place, the journal then shows the order of
    // starting.
    queue->setSuspended(true);
    Journal journal;
    const std::vector<std::pair<QString, ZROperationQueuePriority>> cases = {
        {"low", ZROperationQueuePriority::Low},
        {"normal 1", ZROperationQueuePriority::Normal},
        {"very high", ZROperationQueuePriority::VeryHigh},
        {"normal 2", ZROperationQueuePriority::Normal},
        {"raised later", ZROperationQueuePriority::VeryLow},
        {"high", ZROperationQueuePriority::High},
        {"very low", ZROperationQueuePriority::VeryLow},
    };
    std::shared_ptr<BlockOperation> raisedLater;
    for (const auto& [name, priority] : cases) {
        // The name is copied into the lambda under its own name, because C++17 does not allow a
        // structured binding to be captured directly.
        auto added = operation([&journal, name = name](BlockOperation&) { journal.add(name); });
        added->setQueuePriority(priority);
        queue->addOperation(added);
        if (name == QStringLiteral("raised later"))
            raisedLater = added;
    }
    // Changes the priority of an operation already waiting. It now equals that of "high" but was
    // added before it, fifth against sixth, and so runs first of the two.
    raisedLater->setQueuePriority(ZROperationQueuePriority::High);

    queue->setSuspended(false);
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_EQ(
        journal.names(), QStringList({"very high", "raised later", "high", "normal 1", "normal 2", "low", "very low"}));
}

TEST(ZROperationQueue, ASuspendedQueueStartsNothingButLetsRunningWorkFinish)
{
    auto queue = ZROperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Gate runningStarted;
    Gate release;
    std::atomic<int> ran{0};
    queue->addOperation(operation([&](BlockOperation&) {
        runningStarted.open();
        release.waitOpen();
        ran.fetch_add(1);
    }));
    // Without this wait the suspension could come first and keep the operation from starting at
    // all.
    ASSERT_TRUE(runningStarted.waitOpen());
    queue->setSuspended(true);
    EXPECT_TRUE(queue->isSuspended());
    queue->addOperation(operation([&](BlockOperation&) { ran.fetch_add(1); }));

    release.open();
    // The wait has to run out, because the second operation is still in the suspended queue.
    EXPECT_FALSE(queue->waitUntilAllOperationsAreFinished(negativeWindow));
    EXPECT_EQ(ran.load(), 1) << "the running operation finished, the waiting one did not start";
    EXPECT_EQ(queue->operationCount(), 1);

    queue->setSuspended(false);
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_EQ(ran.load(), 2);
}

TEST(ZROperationQueue, CancellingAllLetsRunningWorkNoticeAndDropsWaitingWork)
{
    auto queue = ZROperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Gate runningStarted;
    std::atomic<bool> noticed{false};
    std::atomic<int> waitingRan{0};
    queue->addOperation(operation([&](BlockOperation& self) {
        runningStarted.open();
        // Ends through cancellation alone: a running operation is not stopped from outside but has
        // to look for itself.
        while (!self.isCancelled())
            std::this_thread::sleep_for(1ms);
        noticed = true;
    }));
    std::vector<std::shared_ptr<BlockOperation>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(operation([&](BlockOperation&) { waitingRan.fetch_add(1); }));
        queue->addOperation(waiting.back());
    }
    // A cancelled operation no longer waits for its dependencies.
    auto neverFinishing = operation([](BlockOperation&) {});
    // This dependency is never queued or started, so the queue could not empty if cancelling did
    // not lift it. Adding it this late works because the first operation holds the one place.
    waiting.back()->addDependency(neverFinishing);
    // The work has to be running, or it could be cancelled before it begins and never set noticed.
    ASSERT_TRUE(runningStarted.waitOpen());

    queue->cancelAllOperations();
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_TRUE(noticed.load());
    EXPECT_EQ(waitingRan.load(), 0);
    // Dropped operations still end as finished, so nobody waiting for one is left hanging.
    for (const auto& dropped : waiting)
        EXPECT_TRUE(dropped->isFinished() && dropped->isCancelled());
}

TEST(ZROperationQueue, AnOperationWaitsForItsDependencyInAnotherQueue)
{
    auto first = ZROperationQueue::create();
    auto second = ZROperationQueue::create();
    first->setSuspended(true);
    Journal journal;
    auto dependency = operation([&](BlockOperation&) { journal.add(QStringLiteral("dependency")); });
    auto dependent = operation([&](BlockOperation&) { journal.add(QStringLiteral("dependent")); });
    dependent->addDependency(dependency);
    // The dependent goes in first and its own queue is free to run it, so nothing but the
    // dependency holds it back.
    second->addOperation(dependent);
    first->addOperation(dependency);

    EXPECT_FALSE(second->waitUntilAllOperationsAreFinished(negativeWindow));
    EXPECT_TRUE(journal.names().isEmpty());

    // Only the first queue is touched here. The second has to start its operation on hearing that
    // the dependency finished.
    first->setSuspended(false);
    ASSERT_TRUE(second->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_EQ(journal.names(), QStringList({"dependency", "dependent"}));
}

TEST(ZROperationQueue, AnOperationThatFinishesLaterHoldsItsPlaceUntilItDoes)
{
    auto queue = ZROperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto later = std::make_shared<LaterOperation>();
    std::atomic<bool> nextRan{false};
    queue->addOperation(later);
    queue->addOperation(operation([&](BlockOperation&) { nextRan = true; }));
    ASSERT_TRUE(later->started.waitOpen());

    // Runs the main loop instead of sleeping, so that main-thread work gets its turn and the
    // operation still counts as unfinished.
    zr::test::runMainLoopFor(negativeWindow);
    EXPECT_FALSE(nextRan.load());
    EXPECT_EQ(queue->operationCount(), 2);

    later->finishOnMainThread();
    // The loop has to keep running here, since the block that finishes the operation needs the
    // main thread.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_TRUE(nextRan.load());
}

TEST(ZROperationQueue, RefusesOperationsItCannotTake)
{
    auto queue = ZROperationQueue::create();
    auto other = ZROperationQueue::create();
    // Keeps the operation waiting, so that the refusals below are about it being queued and not
    // about it being finished.
    queue->setSuspended(true);
    auto queued = operation([](BlockOperation&) {});
    queue->addOperation(queued);
    EXPECT_THROW(queue->addOperation(queued), ZRInvalidArgumentException);
    EXPECT_THROW(other->addOperation(queued), ZRInvalidArgumentException);
    EXPECT_THROW(queue->addOperation(nullptr), ZRInvalidArgumentException);

    auto finished = operation([](BlockOperation&) {});
    // Started directly, without a queue, which finishes it at once.
    finished->start();
    EXPECT_THROW(queue->addOperation(finished), ZRInvalidArgumentException);
    EXPECT_THROW(queue->setMaxConcurrentOperationCount(-2), ZRInvalidArgumentException);
    // The refused calls left the queue as it was, with the one operation it took.
    EXPECT_EQ(queue->operationCount(), 1);
}

TEST(ZROperationQueue, AMaximumOfZeroStartsNothingUntilRaised)
{
    auto queue = ZROperationQueue::create();
    EXPECT_EQ(queue->maxConcurrentOperationCount(), ZROperationQueue::defaultMaxConcurrentOperationCount);
    // Zero is a real limit and not a way to ask for the default.
    queue->setMaxConcurrentOperationCount(0);
    std::atomic<bool> ran{false};
    queue->addOperation(operation([&](BlockOperation&) { ran = true; }));
    EXPECT_FALSE(queue->waitUntilAllOperationsAreFinished(negativeWindow));
    // Raising the limit must itself start the waiting operation, as nothing else is added
    // afterwards.
    queue->setMaxConcurrentOperationCount(1);
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(generousTimeout));
    EXPECT_TRUE(ran.load());
}

TEST(ZROperationQueue, CompletionBlocksRunAfterTheQueueLetTheOperationGo)
{
    auto queue = ZROperationQueue::create();
    auto finished = operation([](BlockOperation&) {});
    // No queue can hold -1 operations, so a 0 below proves that the block ran and saw an empty
    // queue.
    std::atomic<qsizetype> countSeen{-1};
    finished->setCompletionBlock([&] { countSeen = queue->operationCount(); });
    queue->addOperation(finished);
    // Returns after the completion block has run, so the count can be read straight away.
    finished->waitUntilFinished();
    EXPECT_EQ(countSeen.load(), 0);
}

TEST(ZROperationQueue, ReleasingTheQueueLetsRunningWorkFinishAndDropsTheRest)
{
    auto queue = ZROperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Gate runningStarted;
    Gate release;
    auto running = operation([&](BlockOperation&) {
        runningStarted.open();
        release.waitOpen();
    });
    std::atomic<bool> droppedRan{false};
    auto dropped = operation([&](BlockOperation&) { droppedRan = true; });
    queue->addOperation(running);
    queue->addOperation(dropped);
    ASSERT_TRUE(runningStarted.waitOpen());
    // Watches the operation without owning it. After the reset below, the test no longer keeps it
    // alive.
    const std::weak_ptr<BlockOperation> droppedWatch = dropped;
    dropped.reset();

    // Must return while the running operation is still held at its gate. The gate opens just
    // afterwards, so a release that waited for the operation would hang here.
    queue.reset();
    release.open();
    EXPECT_TRUE(running->waitUntilFinished(generousTimeout));
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_FALSE(droppedRan.load());
    EXPECT_TRUE(droppedWatch.expired()) << "a dropped operation is let go";
}

} // namespace
