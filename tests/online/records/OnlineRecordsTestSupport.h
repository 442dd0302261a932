/*
 * Gives a test fixture a new library store and a publications controller taken from it, both made
 * again for each test. A derived fixture runs this SetUp before it fetches further controllers,
 * because they need the store created here.
 */
#pragma once

#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::online {

// A new library with its publications controller.
class OnlineRecordLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = zr::test::controllers::libraryCoordinator();
        publications = zr::test::controllers::controllerOf<ZRPublicationsController>(
            store, ZRPublicationsController::controllerClassName);
        ASSERT_TRUE(publications);
    }
    // Answers -1 when the query fails, so a failure cannot pass for an empty library.
    qint64 publicationCount()
    {
        const auto rows = store->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Publication"), {});
        return rows && !rows->isEmpty() ? rows->first().value("n").toLongLong() : -1;
    }

    std::shared_ptr<ZRPersistentStoreCoordinator> store;
    std::shared_ptr<ZRPublicationsController> publications;
};

} // namespace zr::test::online
