/*
 * Checks a single operation without a queue: its states, what it announces to observers, its
 * dependencies and its completion block. RecordingOperation puts announcements and the run of its
 * work into one list, so a test can compare the whole sequence. Calling start runs the work on the
 * calling thread, which lets most tests check the result on the next line. The waiting test uses a
 * second thread.
 */
#include "platform/operations/ZRPlatformOperation.h"

#include "platform/core/ZRExceptions.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::Gate;
using zr::test::generousTimeout;

// Records what the operation announces and when its work runs.
class RecordingOperation : public ZRPlatformOperation {
public:
    // Noted before the exception, so a failing run is recorded as well.
    void main() override
    {
        record(QStringLiteral("main"));
        if (throws)
            throw std::runtime_error("broken work");
    }

    void record(const QString& event)
    {
        std::lock_guard lock(mutex);
        events.append(event);
    }

    QStringList recorded()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    // Records what happens from this call on, so a test chooses where its list begins. Each change
    // gives two entries, one before and one after it.
    void observe()
    {
        addStateObserver([this](ZRPlatformOperation&, const QString& key, Change change) {
            record((change == Change::Will ? QStringLiteral("will ") : QStringLiteral("did ")) + key);
        });
    }

    bool throws = false;

private:
    std::mutex mutex;
    QStringList events;
};

TEST(ZRPlatformOperation, StartRunsTheWorkBetweenExecutionAndFinishingAnnouncements)
{
    auto operation = std::make_shared<RecordingOperation>();
    operation->observe();
    int completions = 0;
    // Captures the pointer by reference. A copy held in the operation's own block would make it
    // own itself and never be freed.
    operation->setCompletionBlock([&] {
        EXPECT_TRUE(operation->isFinished());
        ++completions;
    });

    operation->start();

    // The end of execution and the finish overlap: both are announced before either is confirmed.
    EXPECT_EQ(operation->recorded(),
        QStringList({"will isExecuting", "did isExecuting", "main", "will isExecuting", "will isFinished",
            "did isExecuting", "did isFinished"}));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_EQ(completions, 1);
    // An operation runs once. The refused second start must not call the completion block again
    // either.
    EXPECT_THROW(operation->start(), ZRInvalidArgumentException);
    EXPECT_EQ(completions, 1);
}

TEST(ZRPlatformOperation, ACancelledOperationFinishesWithoutRunningItsWork)
{
    auto operation = std::make_shared<RecordingOperation>();
    operation->observe();
    operation->cancel();
    // The second call changes nothing, so the list below has a single pair for isCancelled.
    operation->cancel();
    // Starting a cancelled operation is allowed. It goes straight to finished, with no isExecuting
    // entries and no "main".
    operation->start();

    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->recorded(),
        QStringList({"will isCancelled", "did isCancelled", "will isReady", "did isReady", "will isFinished",
            "did isFinished"}));
}

TEST(ZRPlatformOperation, AnOperationIsReadyOnceEveryDependencyHasFinished)
{
    auto first = std::make_shared<RecordingOperation>();
    auto second = std::make_shared<RecordingOperation>();
    auto dependent = std::make_shared<RecordingOperation>();
    dependent->addDependency(first);
    dependent->addDependency(second);
    // Adding the same dependency twice counts once, which gives the 2 below.
    dependent->addDependency(first);
    EXPECT_EQ(dependent->dependencies().size(), 2u);
    dependent->observe();

    EXPECT_FALSE(dependent->isReady());
    // Refused while dependencies are open, but without harm: the same operation starts normally
    // further down.
    EXPECT_THROW(dependent->start(), ZRInvalidArgumentException);

    first->start();
    EXPECT_FALSE(dependent->isReady());
    second->start();
    EXPECT_TRUE(dependent->isReady());
    EXPECT_TRUE(dependent->recorded().contains(QStringLiteral("did isReady")))
        << "the last dependency to finish announces the new readiness";
    dependent->start();
    EXPECT_TRUE(dependent->recorded().contains(QStringLiteral("main")));
}

TEST(ZRPlatformOperation, RemovingADependencyOrCancellingMakesAnOperationReady)
{
    auto blocker = std::make_shared<RecordingOperation>();
    auto removed = std::make_shared<RecordingOperation>();
    removed->addDependency(blocker);
    removed->removeDependency(blocker);
    EXPECT_TRUE(removed->isReady());

    auto cancelled = std::make_shared<RecordingOperation>();
    cancelled->addDependency(blocker);
    // The blocker was never started, so it is the cancellation that makes this operation ready.
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isReady());

    // An operation that waited for itself could never become ready.
    EXPECT_THROW(cancelled->addDependency(cancelled), ZRInvalidArgumentException);
    EXPECT_THROW(cancelled->addDependency(nullptr), ZRInvalidArgumentException);
}

TEST(ZRPlatformOperation, AnExceptionInTheWorkIsLoggedAndTheOperationStillFinishes)
{
    zr::test::LogCapture log;
    auto operation = std::make_shared<RecordingOperation>();
    operation->throws = true;
    // The exception stays inside start, so the thread that runs the work is not affected by it.
    EXPECT_NO_THROW(operation->start());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(log.count(QStringLiteral("broken work")), 1);
}

TEST(ZRPlatformOperation, WaitingEndsAfterTheCompletionBlockHasRun)
{
    auto operation = std::make_shared<RecordingOperation>();
    std::atomic<bool> completed{false};
    operation->setCompletionBlock([&] {
        // The pause widens the gap between finishing the work and finishing this block. A wait
        // that ended too early would then find the flag still false.
        std::this_thread::sleep_for(20ms);
        completed = true;
    });
    // Nothing has started the operation yet, so the wait has to run out.
    EXPECT_FALSE(operation->waitUntilFinished(10ms));

    std::thread runner([&] { operation->start(); });
    operation->waitUntilFinished();
    EXPECT_TRUE(completed.load());
    // With no time allowed this simply asks whether the operation is done.
    EXPECT_TRUE(operation->waitUntilFinished(0ms));
    runner.join();
}

TEST(ZRPlatformOperation, ARemovedObserverHearsNothingMore)
{
    auto operation = std::make_shared<RecordingOperation>();
    int heard = 0;
    // Counts the calls before and after a change alike, so one change of priority makes 2.
    const auto token = operation->addStateObserver([&](ZRPlatformOperation&, const QString&, auto) { ++heard; });
    operation->setQueuePriority(ZROperationQueuePriority::High);
    EXPECT_EQ(heard, 2);
    operation->setQueuePriority(ZROperationQueuePriority::High);
    EXPECT_EQ(heard, 2) << "setting the same priority announces nothing";
    operation->removeStateObserver(token);
    // Running the operation announces several changes, none of which may reach the removed
    // observer.
    operation->start();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(operation->queuePriority(), ZROperationQueuePriority::High);
}

} // namespace
