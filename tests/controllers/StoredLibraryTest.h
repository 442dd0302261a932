#pragma once

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/citations/styles/StyleTestSupport.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace zr::test::controllers {

// A new library whose links (collection and keyword items) find their
// publications among the stored ones, with helpers that store publications,
// count rows and list names.
class StoredLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<zr::test::styles::TestPublicationsController>(coordinator, notify);
            });
    }
    static void TearDownTestSuite() { registerStandInPublicationsController(); }
    void SetUp() override { store = libraryCoordinator(); }

    std::shared_ptr<ZRPublication> publication(const QVariantMap& values = {})
    {
        return std::dynamic_pointer_cast<ZRPublication>(storedObject(store, QStringLiteral("Publication"), values));
    }

    // The first column of the first row; -1 without one.
    qint64 count(const QString& sql, const QVariantList& values = {})
    {
        const auto rows = store->executeQuery(sql, values);
        return rows && !rows->isEmpty() ? rows->first().cbegin().value().toLongLong() : -1;
    }

    template <class List> static QStringList names(const List& list)
    {
        QStringList out;
        for (const auto& object : list)
            out.append(object->name());
        return out;
    }

    std::shared_ptr<zr::test::storage::TestStoreCoordinator> store;
};

} // namespace zr::test::controllers
