#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zr::test::fetch {

// A library with stored publications, and the fetch events of the runs in
// this test's own queue-event file, closed when the test ends.
class FetcherLibrary : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        ASSERT_TRUE(queueFolder.isValid());
        const QString rows = queueFolder.filePath(QStringLiteral("QueueEvents.queuedb"));
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
    }
    void TearDown() override
    {
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        PublicationsLibrary::TearDown();
    }

    QTemporaryDir queueFolder{zr::test::homePath(QStringLiteral("fetcher-queue-XXXXXX"))};
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
};

// The PubMed engine as the one engine of a new shared search-engine
// controller; the test removes it again
// (ZRSearchEngineController::setSharedSearchEngineController(nullptr)).
inline std::shared_ptr<ZRSearchEnginePluginController> installPubMedEngine()
{
    auto engines = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {QStringLiteral("ZRSearchEnginePubmed"), ZRSearchEnginePluginController::maker<ZRSearchEnginePubmed>()}});
    engines->installAsSharedController();
    return engines;
}

// A publication's state before a merge and whether the record's title
// replaces its own.
struct MergePolicyCase {
    const char* name;
    qint64 matched;
    qint64 quality;
    bool titleReplaced;
};

} // namespace zr::test::fetch
