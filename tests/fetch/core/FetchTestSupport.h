/*
 * Support for tests of data fetchers: a fetcher whose behaviour is set through public fields,
 * fixtures with a queue store file and a library store, and helpers that wait for background work.
 * A test sets fields on StandInFetcher; the operations it makes hold that fetcher and read the
 * fields when they run, so a change made before then still takes effect. NetworkFetchStoreTest
 * builds on FetchStoreTest and adds a network switch once the stores are up.
 */
#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zr::test::fetch {

// The shared network status follows the test's switch from now on.
inline void followNetworkSwitch(const std::shared_ptr<ZRManualReachability>& network)
{
    const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
    status->setReachability(network);
    // Monitoring may start only after the main loop has run, hence the bounded wait. A failed
    // ASSERT leaves just this function, so a caller that must not go on has to check
    // HasFatalFailure().
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->isMonitoring(); }, std::chrono::seconds(20)));
}

// Until a persisting controller's scheduling queue and operations are through
// (the finish work it queues after each operation included).
template <class Controller> void settleScheduling(const Controller& controller)
{
    // Scheduling work already queued may still add operations, so it's let through before the
    // wait. Without this step the wait could return before there is any operation to wait for.
    controller.schedulingQueue().sync([] { });
    controller.waitUntilAllOperationsAreFinished();
    controller.schedulingQueue().sync([] { });
}

// A fetcher whose policy and query input the test sets; its operations count
// their runs and answer the query as their result.
class StandInFetcher : public ZRDataFetcher {
public:
    class Operation : public ZRDataFetcherOperation {
    public:
        using ZRDataFetcherOperation::ZRDataFetcherOperation;
        void performOperation() override
        {
            // The cast holds because makeOperation passes the StandInFetcher itself. Without a
            // fetcher the settings are skipped and the query becomes the result.
            if (const auto owner = std::static_pointer_cast<StandInFetcher>(fetcher())) {
                // A default-constructed shared_future has no state, and waiting on it is
                // undefined, so the gate counts only once a test has set it.
                if (owner->gate.valid())
                    owner->gate.wait();
                // Counted after the gate and before the error: operations held at the gate are not
                // in the number yet, failed ones are.
                owner->performed.fetch_add(1);
                // Fills in a response only where there is none, so one that the operation already
                // carries, such as a cached one, stays visible to the test.
                if (owner->respondWith.isValid() && !queryResponse().isValid())
                    setQueryResponse(owner->respondWith);
                if (owner->failWithCode != 0) {
                    // The operation ends here with an error and no result, though a response set
                    // just above stays.
                    setError(ZRError(QStringLiteral("NSURLErrorDomain"), owner->failWithCode));
                    return;
                }
            }
            setResult(query());
        }
    };

    StandInFetcher() = default;

    QString name() const override { return displayName; }
    bool persistsFetchEvents() const override { return persists; }
    bool cachesResults() const override { return caches; }
    double minimumTimeInterval() const override { return interval; }
    bool shouldHandleTemporaryObjects() const override { return temporaries; }
    bool shouldHandleSearchResults() const override { return searchResults; }
    bool shouldHandleTomelyOnlineObjects() const override { return onlineObjects; }
    // Empty rules mean the base class's exclusions, not "no exclusions".
    QVariantMap dataFetcherExclusions() const override { return rules.isEmpty() ? ZRDataFetcher::dataFetcherExclusions() : rules; }
    // An empty queryText plays an object with nothing to ask for: the count returned is 0. Any
    // other text counts as 1 query, whatever the object and details are.
    qint64 determineQueryInput(QString& query, const ZRManagedObject&, const QVariantMap&) const override
    {
        query = queryText;
        return queryText.isEmpty() ? 0 : 1;
    }

    QString displayName = QStringLiteral("Stand-in");
    bool persists = true;
    bool caches = false;
    double interval = 0;
    bool temporaries = false;
    bool searchResults = false;
    bool onlineObjects = false;
    QString queryText = QStringLiteral("10.1000/first");
    QVariantMap rules;
    QVariant respondWith;
    // When set, each operation waits for it before its work.
    std::shared_future<void> gate;
    // Atomic because operations may add to it on their own threads while the test reads it.
    std::atomic<int> performed{0};
    // When not 0, each operation ends with an error of this code.
    std::atomic<qint64> failWithCode{0};

protected:
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override
    {
        // shared_from_this() needs the fetcher to be owned by a shared_ptr, so tests have to
        // create it with make_shared and not on the stack.
        return std::make_shared<Operation>(object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()),
                                           delegate, observer);
    }
};

// Queue events and fetch events in this test's own file, a library store
// with stored publications.
class FetchStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString rows = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
        // Set before the reset so that the new coordinator opens this test's file, and the
        // controller below is then the one of that coordinator.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        events = ZRFetchEventController::sharedFetchEventController();
        ASSERT_TRUE(events);
        library = zr::test::controllers::libraryCoordinator();
    }
    void TearDown() override
    {
        // Null when SetUp stopped at its first assertion.
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    }

    std::shared_ptr<ZRManagedObject> storedPublication(const QVariantMap& values = {})
    {
        return zr::test::controllers::storedObject(library, QStringLiteral("Publication"), values);
    }

    QTemporaryDir folder{zr::test::homePath(QStringLiteral("queue-XXXXXX"))};
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    std::shared_ptr<ZRFetchEventController> events;
    std::shared_ptr<ZRPersistentStoreCoordinator> library;
};

// The same with the shared network status on the test's switch, reachable
// at first.
class NetworkFetchStoreTest : public FetchStoreTest {
protected:
    void SetUp() override
    {
        FetchStoreTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so without this check
        // the setup would carry on with no stores.
        if (!HasFatalFailure())
            followNetworkSwitch(network);
    }

    std::shared_ptr<ZRManualReachability> network
        = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
};

} // namespace zr::test::fetch
