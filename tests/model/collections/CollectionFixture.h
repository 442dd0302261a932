#pragma once

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/model/collections/CollectionTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::collections {

// A library opened by the library store with the store-backed controllers, and
// helpers that make stored collections and items in it. New collections join
// the controller's identity map, as the collections controller's own
// creation does, so every lookup of their rows answers the same objects.
class CollectionFixture : public ::testing::Test {
protected:
    std::shared_ptr<ZRCollection> stored(qint64 type, const QString& name, const QString& parent = {})
    {
        auto collection = ZRManagedObject::newObject<ZRCollection>(store);
        collection->setType(type);
        collection->setName(name);
        if (!parent.isEmpty())
            collection->setParent(parent);
        EXPECT_TRUE(collection->save());
        collectionsController->objectForFetchedObject(collection);
        return collection;
    }

    std::shared_ptr<RuleCollection> rules(const QString& name)
    {
        auto collection = ZRManagedObject::newObject<RuleCollection>(store);
        collection->setName(name);
        EXPECT_TRUE(collection->save());
        collectionsController->objectForFetchedObject(collection);
        return collection;
    }

    std::shared_ptr<ZRCollectionItem> item(
        const std::shared_ptr<ZRCollection>& collection, const QString& publication, qint64 priority = 0)
    {
        auto link = ZRManagedObject::newObject<ZRCollectionItem>(store);
        link->setCollection(collection->uuid());
        link->setObject_id(publication);
        link->setPriority(priority);
        EXPECT_TRUE(link->save());
        return link;
    }

    static QStringList uuidsOf(const ZRPublicationSet& members)
    {
        QStringList uuids = members.keys();
        uuids.sort();
        return uuids;
    }

    StoreControllers controllers;
    std::shared_ptr<zr::test::storage::TestLibraryStore> store = zr::test::storage::openedLibrary();
    std::shared_ptr<StoreCollectionsController> collectionsController = StoreControllers::collections(store);
    std::shared_ptr<StorePublicationsController> publicationsController = StoreControllers::publications(store);
};

} // namespace zr::test::collections
