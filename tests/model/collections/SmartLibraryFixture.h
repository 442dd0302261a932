#pragma once

#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/model/collections/CollectionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace zr::test::collections {

// The publications controller of a real library: ZRPublication objects of the
// store's rows through the controller base; smart collections get no members
// from it, as from the real one.
class LibraryPublicationsController : public ZRManagedObjectsController, public ZRCollectionContentsSource {
public:
    LibraryPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool)
        : ZRManagedObjectsController(coordinator, &ZRPublication::staticClass(), false)
    { }

    QString className() const override { return QStringLiteral("ZRPublicationsController"); }

    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(const std::shared_ptr<ZRCollection>&) override
    {
        return {};
    }
};

// A library store with that publications controller and the store-backed
// collections controller, publications written as plain rows, and smart
// collections reloaded to the end.
class SmartLibraryFixture : public ::testing::Test {
protected:
    SmartLibraryFixture()
    {
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<LibraryPublicationsController>(coordinator, notify);
            });
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRCollectionsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<StoreCollectionsController>(coordinator);
            });
        store = zr::test::storage::openedLibrary();
    }
    ~SmartLibraryFixture() override
    {
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRPublicationsController"));
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRCollectionsController"));
    }

    // One Publication row per entry of column -> value; a uuid is made when
    // the row has none, and the flags a saved record always writes are 0
    // unless given. Answers the uuids.
    QStringList addPublications(const QList<QVariantMap>& rows)
    {
        QStringList uuids;
        EXPECT_TRUE(store->transaction([&] {
            for (QVariantMap row : rows) {
                if (!row.contains(QStringLiteral("uuid")))
                    row.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
                uuids.append(row.value(QStringLiteral("uuid")).toString());
                for (const char* flag : {"marked_deleted", "searchresult", "manuscript", "read_status"}) {
                    if (!row.contains(QLatin1String(flag)))
                        row.insert(QLatin1String(flag), 0);
                }
                QStringList marks(row.size(), QStringLiteral("?"));
                if (!store->executeSQL(QStringLiteral("INSERT INTO Publication (%1) VALUES (%2)")
                                           .arg(row.keys().join(u','), marks.join(u',')),
                        row.values()))
                    return false;
            }
            return true;
        }));
        return uuids;
    }

    std::shared_ptr<ZRSmartCollection> smart(const QVariantMap& settings)
    {
        auto collection = ZRManagedObject::newObject<ZRSmartCollection>(store);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            collection->setConfigurationPropertyValue(it.value(), it.key());
        EXPECT_TRUE(collection->save());
        return collection;
    }

    // The members once the background reload has finished and announced.
    QStringList membersOf(const std::shared_ptr<ZRSmartCollection>& collection)
    {
        collection->setNeedsReload();
        collection->publications();
        EXPECT_TRUE(runMainLoopUntil([&] { return !collection->processing(); }, std::chrono::seconds(60)));
        QStringList uuids = collection->publications().keys();
        uuids.sort();
        return uuids;
    }

    QStringList uuidsOf(const QString& sql, const QVariantList& arguments = {})
    {
        QStringList uuids;
        for (const QVariantMap& row : store->executeQuery(sql, arguments).value_or(QList<QVariantMap>()))
            uuids.append(row.value(QStringLiteral("uuid")).toString());
        uuids.sort();
        uuids.removeDuplicates();
        return uuids;
    }

    std::shared_ptr<zr::test::storage::TestLibraryStore> store;
};

inline QVariantMap rule(const QString& entity, const QString& property, const QString& op, const QVariant& value = {},
    const QVariantMap& more = {})
{
    QVariantMap map{{QStringLiteral("entity"), entity}, {QStringLiteral("attribute_property"), property},
        {QStringLiteral("operator"), op}};
    if (value.isValid())
        map.insert(QStringLiteral("value"), value);
    map.insert(more);
    return map;
}

} // namespace zr::test::collections
