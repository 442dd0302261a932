/*
 * Records what operations do, on which thread and in what order, and lets a test choose the
 * network they see. Delegate calls and test code add entries to one journal under a lock, and
 * tests read copies of it while work may still be going on. The delegate holds just a reference to
 * the journal, so the journal has to outlive it. The network fixture replaces the monitor of a
 * shared controller, so each test begins with a monitor of its own.
 */
#pragma once

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/operations/ZRManualReachability.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zr::test {

// Keeps what happened, with the thread it happened on, in order.
class EventJournal {
public:
    struct Event {
        QString name;
        std::thread::id thread;
        bool onMainThread;
    };

    void add(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({name, std::this_thread::get_id(), zr::isMainThread()});
    }

    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        // The copy is made under the lock, so a caller can go through it while other threads add
        // entries.
        return m_events;
    }

    QStringList names()
    {
        // Reads through events() and takes no lock itself: std::mutex is not recursive, and
        // holding it across that call would deadlock.
        QStringList names;
        for (const Event& event : events())
            names.append(event.name);
        return names;
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// A delegate that writes what it hears into a journal.
class RecordingOperationDelegate : public ZROperationDelegate {
public:
    explicit RecordingOperationDelegate(EventJournal& journal)
        : m_journal(journal)
    { }

    // These tests need no library, so operations that ask for a store get null.
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        m_journal.add(QStringLiteral("begin ") + operation->queueEventID());
    }
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        m_journal.add(QStringLiteral("finish ") + operation->queueEventID());
    }

private:
    EventJournal& m_journal;
};

// Puts a monitor set by hand behind the shared network-status controller, so
// operations see the network the test chooses.
class OperationNetworkTest : public ::testing::Test {
protected:
    // The controller is shared by the process. A new monitor before each test keeps a status set
    // by an earlier one from carrying over.
    void SetUp() override { ZRNetworkStatusController::sharedNetworkStatusController()->setReachability(network); }

    void setNetworkReachable(bool reachable)
    {
        network->setStatus(reachable ? ZRReachabilityStatus::Reachable : ZRReachabilityStatus::NotReachable);
    }

    std::shared_ptr<ZRManualReachability> network = std::make_shared<ZRManualReachability>();
};

} // namespace zr::test
