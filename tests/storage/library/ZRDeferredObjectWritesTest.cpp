/*
 * Checks which object changes a library store writes when it works through the saves and deletes
 * held back while it was suspended. Each test gets its own opened store with a Memo table added,
 * and objects are saved and handed to their entity's controller before anything is deferred. The
 * outcome is read back with plain SQL, so the tests judge the rows and not the objects in memory.
 * Keywords and memos go through the same steps, and only the keyword changes may reach the
 * database.
 */
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::storage;
using namespace zr::test::controllers;

namespace {

const QString keywordsController = QStringLiteral("ZRKeywordsController");

// Keywords are one of the entities whose controllers the store's pass asks;
// memos are not.
class StoreDeferredWrites : public ::testing::Test {
protected:
    // The test programs put the framework's own class back after the suite.
    static void SetUpTestSuite()
    {
        registerMemoClasses();
        ZRManagedObjectsController::registerControllerClass(
            keywordsController, [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<ZRManagedObjectsController>(coordinator, &ZRKeyword::staticClass(), notify);
            });
    }

    void SetUp() override
    {
        store = openedLibrary();
        ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TABLE Memo (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE "
                                                     "NOT NULL, created_at REAL, updated_at REAL, "
                                                     "extensible_properties BLOB, title TEXT)")));
    }

    // Expecting the same pointer back proves the controller took up this very instance, so later
    // changes to it are the ones the controller knows of.
    std::shared_ptr<ZRManagedObject> stored(const std::shared_ptr<ZRManagedObject>& object)
    {
        EXPECT_TRUE(object->save());
        const auto controller = ZRManagedObjectsController::controllerForEntity(object->entityName(), store);
        EXPECT_TRUE(controller);
        EXPECT_EQ(controller->objectForFetchedObject(object), object);
        return object;
    }

    std::shared_ptr<ZRKeyword> keyword(const QString& name)
    {
        auto object = ZRManagedObject::newObject<ZRKeyword>(store);
        object->setName(name);
        return std::static_pointer_cast<ZRKeyword>(stored(object));
    }

    // Table and column are spliced into the SQL because identifiers can't be bound; the uuid is
    // bound. The two markers keep a failed query and a missing row apart from a stored value.
    QString storedValue(const QString& table, const QString& column, const QString& uuid)
    {
        const auto rows
            = store->executeQuery(QStringLiteral("SELECT %1 FROM %2 WHERE uuid = ?").arg(column, table), {uuid});
        if (!rows)
            return QStringLiteral("<query failed>");
        return rows->isEmpty() ? QStringLiteral("<no row>") : rows->first().value(column).toString();
    }

    std::shared_ptr<TestLibraryStore> store;
};

TEST_F(StoreDeferredWrites, ThePassWritesTheDeferredChangesOfTheReplayableEntitiesControllers)
{
    const auto renamed = keyword(QStringLiteral("before"));
    const auto doomed = keyword(QStringLiteral("doomed"));
    auto memo = ZRManagedObject::newObject(ZRMemo::staticClass(), store);
    memo->setValue(QStringLiteral("before"), QStringLiteral("title"));
    stored(memo);

    // Saves still return true while the store is suspended, so success here doesn't mean the row
    // has changed.
    store->suspend();
    renamed->setName(QStringLiteral("after"));
    EXPECT_TRUE(renamed->save());
    EXPECT_TRUE(
        ZRManagedObjectsController::controllerForEntity(QStringLiteral("Keyword"), store)->deleteObject(doomed));
    memo->setValue(QStringLiteral("after"), QStringLiteral("title"));
    EXPECT_TRUE(memo->save());
    store->resume();

    store->processDeferredWrites();
    EXPECT_EQ(storedValue(QStringLiteral("Keyword"), QStringLiteral("name"), renamed->uuid()), QStringLiteral("after"));
    EXPECT_EQ(
        storedValue(QStringLiteral("Keyword"), QStringLiteral("name"), doomed->uuid()), QStringLiteral("<no row>"));
    EXPECT_FALSE(renamed->saveDeferred());
    // The memo has a controller too, made in stored(), so its entity is what keeps it out of the
    // pass. Its row stays at "before" and the save remains pending.
    EXPECT_EQ(storedValue(QStringLiteral("Memo"), QStringLiteral("title"), memo->uuid()), QStringLiteral("before"))
        << "memos are no replayable entity";
    EXPECT_TRUE(memo->saveDeferred());
}

TEST_F(StoreDeferredWrites, ThePassMakesNoController)
{
    // No keyword is made in this test, so a pass that created controllers on demand would add a
    // key here.
    const QStringList before = store->controllers().keys();
    store->processDeferredWrites();
    EXPECT_EQ(store->controllers().keys(), before);
    EXPECT_FALSE(store->controllers().contains(keywordsController));
}

} // namespace
