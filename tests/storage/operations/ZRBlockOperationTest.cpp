/*
 * Runs a caller's block as an operation and checks who hears of its beginning, its end or a
 * missing network. Whether the operation needs the network depends on whether it was given a
 * network handler. The block runs away from the main thread and outlasts the operation's time in
 * the queue, so the tests read the journal while running the main loop, where the end is reported.
 */
#include "ZRFoundation/storage/operations/ZRBlockOperation.h"

#include "platform/operations/ZROperationQueue.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/storage/operations/OperationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using namespace std::chrono_literals;
using zr::test::EventJournal;
using zr::test::Gate;
using zr::test::RecordingOperationDelegate;

class ZRBlockOperationTest : public zr::test::OperationNetworkTest {
protected:
    EventJournal journal;
    std::shared_ptr<RecordingOperationDelegate> delegate = std::make_shared<RecordingOperationDelegate>(journal);
};

TEST_F(ZRBlockOperationTest, WithoutANetworkHandlerTheBlockRunsEvenWhenTheNetworkIsDown)
{
    setNetworkReachable(false);
    auto operation = std::make_shared<ZRBlockOperation>(QStringLiteral("B1"), delegate, [&] { journal.add("block"); });
    EXPECT_FALSE(operation->requiresNetworkConnection());
    operation->start();
    // The end is reported through the main loop, so all three entries are there only after it has
    // run.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return journal.names().size() == 3; }));
    EXPECT_EQ(journal.names(), QStringList({"begin B1", "block", "finish B1"}));
}

TEST_F(ZRBlockOperationTest, TheQueueLetsGoAtOnceAndTheEndIsReportedOnTheMainThreadAfterTheBlock)
{
    // Holds the block in the middle of its run, so the test can look at the queue and the journal
    // before the block has ended.
    Gate release;
    auto operation = std::make_shared<ZRBlockOperation>(
        QStringLiteral("B2"), delegate,
        [&] {
            journal.add("block");
            release.waitOpen();
        },
        [&](const ZRError&) { journal.add("network error"); });
    // Passing the fourth argument is what makes the operation need the network; the test above
    // leaves it out and gets false.
    EXPECT_TRUE(operation->requiresNetworkConnection());
    auto queue = ZROperationQueue::create();
    queue->addOperation(operation);

    // The block is still held at the gate, so the queue cannot be counting it. An empty queue
    // therefore does not mean that the block is done; the delegate's finish call does.
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(20s)) << "the queue counts it finished at once";
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return journal.names().size() == 2; }));
    // Leaves 30 ms in which a finish reported too early would show up as a third entry.
    zr::test::runMainLoopFor(30ms);
    EXPECT_EQ(journal.names(), QStringList({"begin B2", "block"})) << "no end while the block runs";

    release.open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return journal.names().size() == 3; }));
    const auto events = journal.events();
    EXPECT_EQ(events[2].name, QStringLiteral("finish B2"));
    EXPECT_TRUE(events[2].onMainThread);
    EXPECT_FALSE(events[1].onMainThread);
}

TEST_F(ZRBlockOperationTest, WithANetworkHandlerAndNoNetworkOnlyTheHandlerRuns)
{
    setNetworkReachable(false);
    // An empty optional tells a handler that did not run from one that ran with some error.
    std::optional<ZRError> reported;
    auto operation = std::make_shared<ZRBlockOperation>(
        QStringLiteral("B3"), delegate, [&] { journal.add("block"); }, [&](const ZRError& error) { reported = error; });
    operation->start();
    // This test has to show that something does not happen, so it waits a fixed time in which a
    // block or an end would have reached the journal.
    zr::test::runMainLoopFor(50ms);

    // Has to stop the test here, as the optional is dereferenced below.
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->code(), ZROperationNoInternetConnectionError);
    EXPECT_EQ(reported->domain(), QStringLiteral("ZRBlockOperation"));
    EXPECT_EQ(journal.names(), QStringList({"begin B3"})) << "the delegate never hears of an end";
}

} // namespace
