/*
 * Sets up a library plus the folders, queue database and defaults file that a full-text controller
 * works on, all under the test's home path. SetUp points the process-wide defaults and queue
 * database at that home before it opens them; startIndexer then makes and starts a controller.
 * TearDown drains the controller first, closes the queue store next and takes the two paths back
 * last. The controller is null until a test calls startIndexer.
 */
#pragma once

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <chrono>

namespace zr::test::publications {

// A library with real publications, authors and files, its queue events in
// the test's home, and the folders of a full-text controller there (the
// metadata folder named by `libraryName`); the test makes the controller.
class SpotlightLibraryFixture : public PublicationsLibrary {
protected:
    explicit SpotlightLibraryFixture(QString libraryName)
        : m_libraryName(std::move(libraryName))
    {
    }

    void SetUp() override
    {
        ZRUserDefaults::setStandardUserDefaultsPath(zr::test::homePath(QStringLiteral("defaults.plist")));
        PublicationsLibrary::SetUp();
        files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        ASSERT_TRUE(files);
        const QString rows = zr::test::homePath(QStringLiteral("QueueEvents.queuedb"));
        // The path is captured by value because the provider is kept after SetUp returns. It has
        // to be in place before the coordinator is reset, which opens the database.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        ZRSpotlightSetUpPauseInterval = 0;
        locations = {.spotlightDirectory = zr::test::homePath(QStringLiteral("Local/Spotlight")),
            .ocrDirectory = zr::test::homePath(QStringLiteral("Local/OCR")),
            .metadataDirectory = zr::test::homePath(QStringLiteral(".cache/Metadata/Tomely3/") + m_libraryName),
            .libraryPath = zr::test::homePath(QStringLiteral("Shared/Library.tomely3"))};
        ASSERT_TRUE(QDir().mkpath(locations.ocrDirectory));
    }

    // The controller on those folders and the library, started.
    void startIndexer(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        indexer = ZRSpotlightController::make(locations);
        indexer->setLibraryStore(store);
        indexer->start();
        ASSERT_TRUE(indexer->waitUntilStarted(limit));
    }

    void TearDown() override
    {
        // Cancelling comes before resuming, so that operations held by a pause are already
        // cancelled when the queues move again. The waits follow, and the indexes close only after
        // the last work that could use them.
        if (indexer) {
            indexer->cancelAllOperations();
            indexer->resumeAllOperations();
            indexer->waitUntilAllOperationsAreFinished();
            indexer->waitForScheduledWork();
            indexer->closeIndexesAndWaitUntilDone();
        }
        indexer.reset();
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        ZRUserDefaults::setStandardUserDefaultsPath(QString());
    }

    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    ZRSpotlightLocations locations;
    std::shared_ptr<ZRSpotlightController> indexer;

private:
    QString m_libraryName;
};

} // namespace zr::test::publications
