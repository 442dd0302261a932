/*
 * Prepares a CrossRef look-up service for tests that need one running on a stored library. SetUp
 * puts the server address in the environment, waits for network monitoring, opens the queue event
 * store and only then creates the service. TearDown goes the other way: the service is stopped and
 * released before the store it may still write to is closed.
 */
#pragma once

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/crossref/ZRCrossRefService.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zr::test::crossref {

// A library with stored publications, queue events in this test's own store,
// a CrossRef look-up service for the library with CrossRef on a loopback
// server, and a network switched by hand.
class CrossRefServiceLibrary : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        ASSERT_TRUE(folder.isValid());
        qputenv("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
        status->setReachability(network);
        // Monitoring begins while the main loop runs, so the loop is driven here, for at most 20
        // seconds.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->isMonitoring(); }, std::chrono::seconds(20)));
        const QString rows = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
        // The provider must be in place before the reset, which opens the new coordinator's
        // database. The path is captured by copy because the provider outlives this function.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        service = ZROperationQueueController::create<ZRCrossRefService>();
        service->setLibraryStore(store);
    }
    void TearDown() override
    {
        stop(service);
        service.reset();
        // TearDown also runs after a failed ASSERT in SetUp, when the store and the service may
        // still be null.
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        qunsetenv("TOMELY_CROSSREF_HOST");
    }

    // Cancels what the service still has and waits for its queue to empty.
    static void stop(const std::shared_ptr<ZROperationQueueController>& controller)
    {
        if (!controller)
            return;
        controller->cancelAllOperations();
        // A paused queue might not drain, so it is resumed before the wait; cancelling first keeps
        // pending work from being carried out.
        controller->resumeAllOperations();
        controller->waitUntilAllOperationsAreFinished();
    }

    // Members are destroyed in reverse order, so the directory is removed after the server and the
    // pointers below are gone.
    QTemporaryDir folder;
    zr::test::LoopbackHTTPServer server;
    std::shared_ptr<ZRManualReachability> network
        = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    std::shared_ptr<ZRCrossRefService> service;
};

} // namespace zr::test::crossref
