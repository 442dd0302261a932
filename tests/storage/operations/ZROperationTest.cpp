/*
 * Runs ZROperation directly and through a ZROperationQueue, checking its delegate callbacks,
 * network precondition, identity and queue event lookup. The operation under test and the
 * recording delegate usually write to one shared EventJournal, so a single ordered list shows
 * callbacks and work interleaved. Expected lists are compared whole, which means an extra, missing
 * or reordered entry fails a test. The event lookup is set on the class rather than on an
 * instance, so the test that installs one also clears it.
 */
#include "ZRFoundation/storage/operations/ZROperation.h"

#include "ZRFoundation/foundation/UUID.h"
#include "platform/operations/ZROperationQueue.h"

#include "tests/storage/operations/OperationTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zr::test::EventJournal;
using zr::test::RecordingOperationDelegate;

class JournalingOperation : public ZROperation {
public:
    JournalingOperation(const QString& eventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        bool requiresNetwork, EventJournal& journal)
        : ZROperation(eventID, delegate, {}, requiresNetwork)
        , m_journal(journal)
    { }

    // Putting the error code into the entry shows what error() held at the moment the work ran, so
    // an error set only afterwards would not match.
    void performOperation() override { m_journal.add(QStringLiteral("perform, error %1").arg(error().code())); }
    QString className() const override { return QStringLiteral("JournalingOperation"); }

private:
    // Held by reference: the journal has to outlive the operation, including any run on a queue
    // thread.
    EventJournal& m_journal;
};

class ZROperationTest : public zr::test::OperationNetworkTest {
protected:
    EventJournal journal;
    // Declared after journal because its initializer uses journal; members are initialized in
    // declaration order.
    std::shared_ptr<RecordingOperationDelegate> delegate = std::make_shared<RecordingOperationDelegate>(journal);
};

TEST_F(ZROperationTest, TheDelegateHearsTheBeginningAndTheEndAroundTheWorkOnTheQueuesThread)
{
    auto queue = ZROperationQueue::create();
    queue->addOperation(std::make_shared<JournalingOperation>(QStringLiteral("E1"), delegate, false, journal));
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(20s));

    EXPECT_EQ(journal.names(), QStringList({"begin E1", "perform, error 0", "finish E1"}));
    const auto events = journal.events();
    // Must stop the test on a mismatch, because the lines below index events 0 to 2.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].onMainThread);
    EXPECT_EQ(events[1].thread, events[0].thread);
    EXPECT_EQ(events[2].thread, events[0].thread);
}

TEST_F(ZROperationTest, AMissingNetworkSetsTheNetworkErrorAndTheWorkStillRuns)
{
    struct Case {
        bool requiresNetwork;
        bool reachable;
        qint64 expectedCode;
    };
    // Only the first combination yields an error: the network has to be both required and
    // unreachable.
    const Case cases[] = {
        {true, false, ZROperationNoInternetConnectionError},
        {true, true, 0},
        {false, false, 0},
    };
    for (const Case& networkCase : cases) {
        SCOPED_TRACE(QStringLiteral("requires %1, reachable %2")
                         .arg(networkCase.requiresNetwork)
                         .arg(networkCase.reachable)
                         .toStdString());
        // The delegate still writes to the fixture's journal, so this one receives the perform
        // entry alone and begin or finish entries do not appear in it.
        EventJournal caseJournal;
        setNetworkReachable(networkCase.reachable);
        auto operation = std::make_shared<JournalingOperation>(
            QStringLiteral("E"), delegate, networkCase.requiresNetwork, caseJournal);
        // Started without a queue; the work has run by the time start() returns, as the journal is
        // read straight afterwards.
        operation->start();

        EXPECT_EQ(
            caseJournal.names(), QStringList({QStringLiteral("perform, error %1").arg(networkCase.expectedCode)}));
        if (networkCase.expectedCode != 0) {
            // The error's domain matches the string returned by the className() override.
            EXPECT_EQ(operation->error().domain(), QStringLiteral("JournalingOperation"));
            EXPECT_EQ(operation->error().localizedDescription(),
                QStringLiteral("No internet connection available (required)"));
        } else {
            EXPECT_TRUE(operation->error().isNull());
        }
    }
    EXPECT_EQ(ZROperationNoInternetConnectionError, -101);
    EXPECT_EQ(ZROperationUnrecoverableError, 1001);
    EXPECT_EQ(ZROperationCancelledError, 1201);
}

TEST_F(ZROperationTest, EachOperationGetsAUuidOfItsOwnAndDescribesItself)
{
    auto first = std::make_shared<ZROperation>(
        QStringLiteral("EVENT-1"), delegate, std::weak_ptr<ZROperationObserver>(), true);
    auto second = std::make_shared<ZROperation>(
        QStringLiteral("EVENT-1"), delegate, std::weak_ptr<ZROperationObserver>(), false);
    // Both operations share the event ID EVENT-1, so the UUID is what tells them apart.
    EXPECT_TRUE(zr::isUUID(first->uuid()));
    EXPECT_NE(first->uuid(), second->uuid());
    EXPECT_TRUE(first->requiresNetworkConnection());
    EXPECT_EQ(first->delegate(), delegate);
    EXPECT_EQ(first->description(), QStringLiteral("ZROperation | eventID:EVENT-1 | UUID:%1").arg(first->uuid()));

    // A default-constructed operation gets no UUID at all, unlike the two above.
    const ZROperation plain;
    EXPECT_TRUE(plain.uuid().isEmpty());
    EXPECT_TRUE(plain.queueEventID().isEmpty());
    EXPECT_FALSE(plain.requiresNetworkConnection());
    EXPECT_EQ(plain.queueEvent(), nullptr);
}

TEST_F(ZROperationTest, TheQueueEventIsLookedUpWhenTheOperationIsMadeAndMayBeGone)
{
    // Stands for a stored row; the operation only holds it.
    auto row = std::make_shared<int>(7);
    // The aliasing constructor shares ownership of the int while exposing a ZRQueueEvent pointer.
    // No such object exists there, so the pointer may be compared but not dereferenced.
    const std::shared_ptr<ZRQueueEvent> stored(row, reinterpret_cast<ZRQueueEvent*>(row.get()));
    QStringList askedFor;
    // The lambda captures askedFor and stored by reference, so it must not stay installed after
    // this test returns.
    ZROperation::setQueueEventLookup([&](const QString& id) -> std::shared_ptr<ZRQueueEvent> {
        askedFor.append(id);
        return id == QStringLiteral("STORED") ? stored : nullptr;
    });

    const ZROperation withEvent(QStringLiteral("STORED"), delegate, {}, false);
    const ZROperation deleted(QStringLiteral("DELETED"), delegate, {}, false);
    // Clearing the lookup before queueEvent() is read also shows that the operation kept the
    // result from its construction.
    ZROperation::setQueueEventLookup({});

    // Exactly one lookup per operation, made in construction order.
    EXPECT_EQ(askedFor, QStringList({"STORED", "DELETED"}));
    EXPECT_EQ(withEvent.queueEvent(), stored);
    EXPECT_EQ(deleted.queueEvent(), nullptr);
    // The ID survives even though the lookup found no event for it.
    EXPECT_EQ(deleted.queueEventID(), QStringLiteral("DELETED"));
}

TEST_F(ZROperationTest, AGoneDelegateOrObserverIsNotCalledAndNotKeptAlive)
{
    auto observer = std::make_shared<ZROperationObserver>();
    auto shortLived = std::make_shared<RecordingOperationDelegate>(journal);
    auto operation = std::make_shared<JournalingOperation>(QStringLiteral("E2"), shortLived, false, journal);
    operation->setObserver(observer);
    EXPECT_EQ(operation->observer(), observer);
    // Drops the test's own strong references; the operation would keep both objects alive if it
    // held more than weak ones.
    shortLived.reset();
    observer.reset();

    operation->start();
    // With the delegate gone there is no begin or finish entry, yet the work itself still runs.
    EXPECT_EQ(journal.names(), QStringList({"perform, error 0"}));
    EXPECT_EQ(operation->observer(), nullptr);
}

} // namespace
