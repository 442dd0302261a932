/*
 * Follows a basic operation from its start to the moment it is told that it has finished. A
 * subclass and a delegate write into the same journal, so one list shows the order of delegate
 * calls and overridden methods together. One test goes through a real queue and the main loop; the
 * others call the operation directly and look at the result at once.
 */
#include "ZRFoundation/storage/operations/ZRBasicOperation.h"

#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZROperationQueue.h"

#include "tests/storage/operations/OperationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::EventJournal;

class RecordingBasicDelegate : public ZRBasicOperationDelegate {
public:
    explicit RecordingBasicDelegate(EventJournal& journal)
        : m_journal(journal)
    { }
    void didBeginOperation(const std::shared_ptr<ZRBasicOperation>&) override { m_journal.add("begin"); }
    void didFinishOperation(const std::shared_ptr<ZRBasicOperation>&) override { m_journal.add("finish"); }

private:
    EventJournal& m_journal;
};

class JournalingBasicOperation : public ZRBasicOperation {
public:
    JournalingBasicOperation(ZRBasicOperationDelegate* delegate, bool requiresNetwork, EventJournal& journal)
        : ZRBasicOperation(delegate, requiresNetwork)
        , m_journal(journal)
    { }
    // Writes the error code at the moment the work runs, so a test can see whether the error was
    // set before it. A code of 0 means that none was set.
    void performOperation() override { m_journal.add(QStringLiteral("perform, error %1").arg(error().code())); }
    void finishOperation() override
    {
        // Written before the base method is called, so this entry stands ahead of whatever the
        // base does to finish.
        m_journal.add("finishOperation");
        ZRBasicOperation::finishOperation();
    }

private:
    EventJournal& m_journal;
};

class ZRBasicOperationTest : public zr::test::OperationNetworkTest {
protected:
    // Declared before the delegate, which keeps a reference to it; members are built in this
    // order. Operations receive the delegate as a plain pointer, so the fixture has to outlive
    // them.
    EventJournal journal;
    RecordingBasicDelegate delegate{journal};
};

TEST_F(ZRBasicOperationTest, StartsOnTheMainThreadAndHoldsItsQueueUntilItSaysItHasFinished)
{
    auto operation = std::make_shared<JournalingBasicOperation>(&delegate, false, journal);
    auto queue = ZROperationQueue::create();
    queue->addOperation(operation);

    // The operation begins on the main thread, which is the thread of this test. Blocking here
    // instead of running the main loop would keep it from beginning at all.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return journal.names().size() == 2; }));
    EXPECT_EQ(journal.names(), QStringList({"begin", "perform, error 0"}));
    for (const auto& event : journal.events())
        EXPECT_TRUE(event.onMainThread) << event.name.toStdString();
    EXPECT_TRUE(operation->isExecuting());
    // Gives an operation that wrongly finishes when performOperation() returns the time to leave
    // the queue before the count is checked.
    zr::test::runMainLoopFor(30ms);
    EXPECT_EQ(queue->operationCount(), 1);

    std::thread([&] { operation->setIsFinished(true); }).detach();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_EQ(journal.names(), QStringList({"begin", "perform, error 0", "finishOperation", "finish"}));
    // The finish was set on another thread, yet the delegate has to hear of it on the main one.
    EXPECT_TRUE(journal.events().back().onMainThread);
    EXPECT_FALSE(operation->isExecuting());
}

TEST_F(ZRBasicOperationTest, FinishingAgainOrUnfinishingChangesOnlyWhatDiffers)
{
    auto operation = std::make_shared<JournalingBasicOperation>(&delegate, false, journal);
    QStringList announced;
    operation->addStateObserver([&](ZRPlatformOperation&, const QString& key, ZRPlatformOperation::Change change) {
        announced.append((change == ZRPlatformOperation::Change::Will ? "will " : "did ") + key);
    });

    // A new operation is unfinished already, so this changes nothing and must neither be announced
    // nor run finishOperation().
    operation->setIsFinished(false);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(journal.names().isEmpty()) << "finishOperation does not run";

    operation->setIsFinished(true);
    // The second call finds the value already set. The lists below would hold each entry twice if
    // it went through.
    operation->setIsFinished(true);
    // Both keys are announced before either changes, so an observer does not meet an operation
    // that is half way from executing to finished. The operation was not even started here, and
    // isExecuting is announced all the same.
    EXPECT_EQ(announced, QStringList({"will isExecuting", "will isFinished", "did isExecuting", "did isFinished"}));
    EXPECT_EQ(journal.names(), QStringList({"finishOperation", "finish"}));
}

TEST_F(ZRBasicOperationTest, AMissingNetworkSetsTheNetworkErrorBeforeTheWork)
{
    setNetworkReachable(false);
    auto operation = std::make_shared<JournalingBasicOperation>(nullptr, true, journal);
    operation->start();
    // The work is still performed without a network; it is up to the subclass to look at error().
    // With a null delegate no begin entry appears.
    EXPECT_EQ(journal.names(), QStringList({"perform, error -101"}));
    EXPECT_EQ(operation->error().domain(), QStringLiteral("ZRBasicOperation"));
    EXPECT_EQ(operation->error().localizedDescription(), QStringLiteral("No internet connection available (required)"));
}

TEST_F(ZRBasicOperationTest, MainMustNotBeUsed)
{
    auto operation = std::make_shared<ZRBasicOperation>(nullptr, false);
    // Written as try and catch because the name and the reason of the exception are checked, not
    // just its type.
    try {
        operation->main();
        FAIL() << "main() ran";
    } catch (const ZRException& exception) {
        EXPECT_STREQ(exception.name(), "ZRUnimplementedMethodException");
        EXPECT_EQ(exception.reason(), QStringLiteral("Override -main in ZRBasicOperation subclasses"));
    }
}

TEST_F(ZRBasicOperationTest, CancellationIsTheSubclassFlagOrACancelCall)
{
    auto flagged = std::make_shared<ZRBasicOperation>(nullptr, false);
    flagged->setIsCancelled(true);
    EXPECT_TRUE(flagged->isCancelled());
    flagged->setIsCancelled(false);
    EXPECT_FALSE(flagged->isCancelled());
    // The flag is false again at this point, so the result comes from cancel() alone: either one
    // makes the operation cancelled.
    flagged->cancel();
    EXPECT_TRUE(flagged->isCancelled());
}

TEST_F(ZRBasicOperationTest, DestroyingTheOperationEndsItsObservations)
{
    // The centre is shared and may hold observers of others, so the counts are compared with this
    // one and not with 0.
    const int before = ZRNotificationCenter::defaultCenter().observerCount();
    {
        auto operation = std::make_shared<ZRBasicOperation>(&delegate, false);
        ZRNotificationCenter::defaultCenter().addObserver(
            operation.get(), QStringLiteral("ZRBasicOperationTestNotification"), {}, [](const ZRNotification&) {});
        // Exactly one more than before also shows that constructing the operation registered no
        // observer of its own.
        EXPECT_EQ(ZRNotificationCenter::defaultCenter().observerCount(), before + 1);
    }
    EXPECT_EQ(ZRNotificationCenter::defaultCenter().observerCount(), before);
}

} // namespace
