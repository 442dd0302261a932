/*
 * Gives each test two open databases, their collection and publication controllers, and helpers
 * that fill them with records. The coordinators, the library manager and the library path are
 * shared by the whole process, so setup replaces them and teardown puts them back, or one test
 * would see the state of another. The helpers for local records write through the library store's
 * controllers, the online ones through those of the non-resident store.
 */
#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zr::test::menus {

using zr::test::u;

// The library store and the non-resident store of the test's home, open,
// with the collections divider of the user's collections.
class OpenLibraryStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory(u("Tomely3/Library_Data/HOST__LOCAL"));
        // mkpath() also succeeds when the folder exists already, so a home used before is no
        // obstacle.
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        library = ZRLibraryStoreCoordinator::defaultCoordinator();
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(library);
        ZRError error;
        ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
        ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        collections = controllerOf<ZRCollectionsController>(library, ZRCollectionsController::controllerClassName);
        publications = controllerOf<ZRPublicationsController>(library, ZRPublicationsController::controllerClassName);
        onlineCollections
            = controllerOf<ZRCollectionsController>(nonResident, ZRCollectionsController::controllerClassName);
        onlinePublications
            = controllerOf<ZRPublicationsController>(nonResident, ZRPublicationsController::controllerClassName);
        // A controller that is absent or of another class arrives as null. Checking all four here
        // stops the test before one is used.
        ASSERT_TRUE(collections && publications && onlineCollections && onlinePublications);
        divider = collections->collectionsDivider();
        // A divider already in the library is reused. A new one must be saved and the root cache
        // cleared before the controller is asked again, so that tests hold the divider the
        // controller itself finds.
        if (!divider) {
            divider = collections->newCollectionOfType(ZRCollectionTypeDivider, false);
            divider->setPriority(ZRCollectionsController::collectionsDividerPriority);
            divider->setName(u("My Collections"));
            ASSERT_TRUE(divider->save());
            collections->clearRootCollectionsCache();
            divider = collections->collectionsDivider();
        }
        ASSERT_TRUE(divider);
    }
    // Runs even when an assertion in SetUp() failed, so a database may not be open yet and is
    // asked before it is closed. The fixture's own pointers are released only after this, so
    // tests' objects can outlive the closed stores.
    void TearDown() override
    {
        ZRTomelyOnlineAPI::setSharedInstance(nullptr);
        for (const auto& coordinator : ZRLibraryStoreCoordinator::staticCoordinators())
            if (coordinator->isDatabaseOpen())
                coordinator->closeDatabase();
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    }

    // The name picks the controller, and the template type only what it is cast to. A mismatch
    // gives null instead of an error.
    template <class Controller>
    static std::shared_ptr<Controller> controllerOf(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& store, const QString& name)
    {
        return std::dynamic_pointer_cast<Controller>(store->controllerOfClass(name));
    }

    // Without a parent the collection goes under the divider. A failure is recorded but null is
    // still returned, because gtest's fatal assertions cannot be used in a function that returns a
    // value.
    std::shared_ptr<ZRCollection> collection(
        const QString& name, qint64 type, const std::shared_ptr<ZRCollection>& parent = nullptr)
    {
        auto made = collections->newCollectionWithName(name, type, parent ? parent : divider);
        EXPECT_TRUE(made);
        return made;
    }
    // An empty DOI is not set at all, so the record stays without one. It is saved before it is
    // returned.
    std::shared_ptr<ZRPublication> paper(const QString& title, const QString& doi = {})
    {
        auto made = publications->newPublicationOfType(0, 400, false);
        made->setTitle(title);
        if (!doi.isEmpty())
            made->setDoi(doi);
        EXPECT_TRUE(made->save());
        return made;
    }
    // Using the DOI of a paper() gives two records for the same DOI, one in each store.
    std::shared_ptr<ZRPublication> onlineCopy(const QString& doi, const QString& subsection = u("online--library"))
    {
        auto made = onlinePublications->newPublicationOfType(0, 400, false);
        made->setTitle(u("Online copy"));
        made->setDoi(doi);
        made->setSubsection(subsection);
        EXPECT_TRUE(made->save());
        return made;
    }
    // The parent is null because the divider comes from the other store.
    std::shared_ptr<ZRCollection> onlineCollection(const QString& name, qint64 type)
    {
        auto made = onlineCollections->newCollectionWithName(name, type, nullptr);
        EXPECT_TRUE(made);
        return made;
    }

    // Filled by SetUp() and null before it, so a derived fixture must call that first.
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRLibraryStoreCoordinator> nonResident;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> onlineCollections;
    std::shared_ptr<ZRPublicationsController> onlinePublications;
    std::shared_ptr<ZRCollection> divider;
};

} // namespace zr::test::menus
