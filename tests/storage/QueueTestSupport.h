/*
 * Gives queue tests a queue-event store of their own, a replaceable shared clock, and a service
 * whose operations run a function chosen by the test. The fixture reopens the store on a file and
 * then reads results back from that file instead of asking the store. On the service side, a
 * request for an event is recorded first, then an operation is made and scheduled; when it runs,
 * it counts itself and calls the test's function. Those records are shared between threads under
 * one mutex.
 */
#pragma once

#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zr::test::queues {

// Points the shared queue-event store at a file of the test's own and makes
// it afresh, with its queue-event controller.
class QueueEventStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = zr::test::storage::databasePath(QStringLiteral("queues/QueueEvents.queuedb"));
        QDir().mkpath(QFileInfo(path).path());
        useStoreAt(path);
    }

    void TearDown() override
    {
        if (store)
            store->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    }

    // A fatal assertion here leaves only this method. When it is called from SetUp, GoogleTest
    // then skips the test body but still runs TearDown. The member path is not changed, so
    // storedEvent and storedCount go on reading path even when another file is given.
    void useStoreAt(const QString& file)
    {
        // The lambda holds its own copy of the file name because it is kept after this call
        // returns. It is set before the reset so that the new coordinator can use it.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([file] { return file; });
        store = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(store->isDatabaseOpen());
        events = ZRQueueController::sharedQueueController();
        ASSERT_TRUE(events);
    }

    // The row as committed in the file; empty when there is none.
    QVariantMap storedEvent(const QString& uuid) const
    {
        return zr::test::storage::committedRow(
            path, QStringLiteral("SELECT * FROM QueueEvent WHERE uuid = '%1'").arg(uuid));
    }
    // Gives 0 for a missing row, a missing column or NULL as well as for a stored 0; check
    // storedEvent or storedCount to tell them apart.
    qint64 storedValue(const QString& uuid, const QString& column) const
    {
        return storedEvent(uuid).value(column).toLongLong();
    }
    qint64 storedCount() const { return zr::test::storage::committedCount(path, QStringLiteral("QueueEvent")); }

    QString path;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> store;
    std::shared_ptr<ZRQueueController> events;
};

// Puts a clock into the process for the life of the guard.
class ClockGuard {
public:
    explicit ClockGuard(std::shared_ptr<ZRClock> clock) { ZRClock::setShared(std::move(clock)); }
    // Clears the shared clock instead of putting back an earlier one, so guards do not nest: the
    // end of an inner guard also removes the outer guard's clock.
    ~ClockGuard() { ZRClock::setShared(nullptr); }
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;
};

// An operation whose work is given by its service.
class TestOperation : public ZROperation {
public:
    using Work = std::function<void(TestOperation& operation)>;

    TestOperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate, Work work)
        : ZROperation(queueEventID, delegate, {}, false)
        , m_work(std::move(work))
    { }

    void performOperation() override
    {
        // An empty function is allowed and makes the operation do nothing.
        if (m_work)
            m_work(*this);
    }
    QString className() const override { return QStringLiteral("TestOperation"); }

private:
    Work m_work;
};

// A service that persists its work under queue-event type 7 and records what
// it was asked to make and what ran.
class TestQueueService : public ZROperationQueueController {
public:
    static constexpr qint32 eventType = 7;

    explicit TestQueueService(bool usesSharedQueue = false)
        : sharedQueue(usesSharedQueue)
    { }

    QString className() const override { return QStringLiteral("TestQueueService"); }
    qint32 queueEventType() const override { return eventType; }
    bool persistsOperations() const override { return persists.load(); }
    bool retriesOperations() const override { return retries.load(); }
    bool usesSharedOperationQueue() const override { return sharedQueue; }
    QString operationType() const override { return QStringLiteral("TestOperation"); }
    double persistedOperationsRestoreDelay() const override { return restoreDelay; }

    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override
    {
        static_cast<void>(observer);
        {
            // Recorded before the makesOperations check, so made() also lists requests answered
            // with null. The lock ends with this block because the operation's work takes the same
            // mutex, which is not recursive.
            const std::lock_guard lock(m_mutex);
            m_made.append(event->uuid());
        }
        if (!makesOperations.load())
            return nullptr;
        auto operation = makeOperation(event->uuid());
        scheduleOperation(operation);
        return operation;
    }

    std::shared_ptr<TestOperation> makeOperation(const QString& queueEventID)
    {
        // shared_from_this needs the service to be owned by a shared_ptr already, otherwise it
        // throws.
        const std::weak_ptr<ZROperationDelegate> delegate
            = std::static_pointer_cast<ZROperationDelegate>(shared_from_this());
        // The function keeps a plain pointer to the service, so the service must outlive the
        // operation's run.
        return std::make_shared<TestOperation>(queueEventID, delegate, [this](TestOperation& operation) {
            {
                const std::lock_guard lock(m_mutex);
                // A first run starts from 0. The count rises before the work is called, and
                // outside the lock the work itself may call runs() or made().
                ++m_runs[operation.queueEventID()];
            }
            if (work)
                work(operation);
        });
    }

    // Event uuids the service was asked to make an operation for, in order.
    QStringList made() const
    {
        const std::lock_guard lock(m_mutex);
        return m_made;
    }
    // How often each event's work ran.
    QHash<QString, int> runs() const
    {
        const std::lock_guard lock(m_mutex);
        return m_runs;
    }
    // Sums a copy taken under the lock: two runs for one event and one for another give 3.
    int totalRuns() const
    {
        int total = 0;
        for (int count : runs())
            total += count;
        return total;
    }

    // Atomic, so a test may switch these while other threads read them; restoreDelay and work have
    // no such protection.
    std::atomic<bool> persists{true};
    std::atomic<bool> retries{true};
    std::atomic<bool> makesOperations{true};
    const bool sharedQueue;
    double restoreDelay = 3.0;
    // Set before operations run.
    TestOperation::Work work;

private:
    mutable std::mutex m_mutex;
    QStringList m_made;
    QHash<QString, int> m_runs;
};

} // namespace zr::test::queues
