/*
 * Gives the collections tests a stored library with one divider, the collections controller under
 * test and a publications controller that can file and delete. The publications class is
 * registered by name once per suite, before any SetUp asks a store for its controllers. SetUp then
 * needs its order: the base class first, then the controller, then the divider, whose helper
 * already uses the controller. The helpers write objects through the store and read rows back with
 * plain SQL, so a test can hold the controller's cached answers against the tables.
 */
#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controllers/StoredLibraryTest.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zr::test::controllers {

// The stored publications' controller with what the collections controller
// asks of it: filing a publication (one item per collection and publication)
// and deleting one with its items. It records the publications it deleted.
class MembersPublicationsController : public zr::test::styles::TestPublicationsController,
                                      public ZRCollectionMembersEditor {
public:
    using TestPublicationsController::TestPublicationsController;

    // Returns null when the collection already holds the publication, which keeps the pair to one
    // item, and also when no collections controller is found.
    std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override
    {
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController());
        if (!collections || collections->collectionItemForCollection(collection, publication))
            return nullptr;
        // The item belongs to the same store and collections controller that the check above
        // asked.
        auto item = ZRManagedObject::newObject<ZRCollectionItem>(persistentStoreCoordinator(), collections);
        item->setCollection(collection->uuid());
        item->setObject_id(publication->uuid());
        item->save();
        return item;
    }
    bool deletePublication(const std::shared_ptr<ZRPublication>& publication) override
    {
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController());
        bool deleted = false;
        // The items go before the publication and in the same transaction, so other readers of the
        // store do not meet items whose publication is gone.
        inTransaction([&] {
            for (const auto& item : collections->collectionItemsForPublication(publication))
                item->deleteObject();
            deleted = deleteObject(publication);
            return true;
        });
        // Taken only after the transaction has ended, so the lock is not held while the
        // controllers work.
        const std::lock_guard lock(m_lock);
        m_deleted.append(publication->uuid());
        return deleted;
    }
    QStringList deleted() const
    {
        // The list is copied under the lock, so the caller's copy does not change with later
        // deletions.
        const std::lock_guard lock(m_lock);
        return m_deleted;
    }

private:
    // Guards m_deleted; mutable because the const getter locks it too.
    mutable std::mutex m_lock;
    QStringList m_deleted;
};

// A new library with the stored collections divider, helpers that store
// collections and items, and the publications controller above.
class CollectionsFixture : public StoredLibraryTest {
protected:
    static void SetUpTestSuite()
    {
        // Replaces the class made for this name, so any store that asks for
        // ZRPublicationsController gets one that can also edit members.
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<MembersPublicationsController>(coordinator, notify);
            });
    }

    void SetUp() override
    {
        StoredLibraryTest::SetUp();
        controller = controllerOf<ZRCollectionsController>(store, ZRCollectionsController::controllerClassName);
        ASSERT_TRUE(controller);
        // A root with priority 100; most tests hang their folders below it.
        divider = collection(ZRCollectionTypeDivider, QStringLiteral("Collections"), nullptr, 100);
    }

    std::shared_ptr<MembersPublicationsController> members()
    {
        // The name is the one registered above, which is why the controller can be had as the
        // derived type.
        return controllerOf<MembersPublicationsController>(store, QStringLiteral("ZRPublicationsController"));
    }

    // Without a parent the column is stored as NULL, which makes the collection a root.
    std::shared_ptr<ZRCollection> collection(qint64 type, const QString& name,
        const std::shared_ptr<ZRCollection>& parent = nullptr, qint64 priority = 0)
    {
        auto made = std::dynamic_pointer_cast<ZRCollection>(storedObject(store, QStringLiteral("Collection"),
            {{QStringLiteral("type"), type}, {QStringLiteral("name"), name}, {QStringLiteral("priority"), priority},
                {QStringLiteral("parent"), parent ? QVariant(parent->uuid()) : QVariant()}}));
        // Drops a root list that may have been read earlier, so that a root made here appears in
        // the next answer.
        controller->clearRootCollectionsCache();
        return made;
    }

    // Takes any managed object, as only its uuid is stored. Unlike addPublicationToCollection it
    // does not look for an existing item, so filing the same pair twice makes two.
    std::shared_ptr<ZRCollectionItem> file(const std::shared_ptr<ZRManagedObject>& member,
        const std::shared_ptr<ZRCollection>& into, qint64 priority = 0)
    {
        auto item = ZRManagedObject::newObject<ZRCollectionItem>(store, controller);
        item->setCollection(into->uuid());
        item->setObject_id(member->uuid());
        item->setPriority(priority);
        EXPECT_TRUE(item->save());
        return item;
    }

    // The names of the stored collections under the parent (none: the roots),
    // sorted.
    QStringList storedChildNames(const std::shared_ptr<ZRCollection>& parent)
    {
        QStringList names;
        // IS and not = because a comparison with NULL by = is never true in SQL; this way one
        // query serves both roots and children. A failed query reads as an empty list.
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT name FROM Collection WHERE parent IS ? ORDER BY name"),
            {parent ? QVariant(parent->uuid()) : QVariant()});
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            names.append(row.value(QStringLiteral("name")).toString());
        return names;
    }

    // Reads the table and not the controller's cache. The order is by uuid, so a test need not
    // care in which order the members were filed.
    QStringList memberUUIDs(const std::shared_ptr<ZRCollection>& collection)
    {
        QStringList uuids;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT object_id FROM CollectionItem WHERE collection = ? ORDER BY object_id"),
            {collection->uuid()});
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            uuids.append(row.value(QStringLiteral("object_id")).toString());
        return uuids;
    }

    std::shared_ptr<ZRCollectionsController> controller;
    std::shared_ptr<ZRCollection> divider;
};

} // namespace zr::test::controllers
