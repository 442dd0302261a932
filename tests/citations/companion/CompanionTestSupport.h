#pragma once

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QVariantMap>

#include <ostream>

namespace zr::test::companion {

// A library store opened in the test's home.
struct CompanionLibrary {
    CompanionLibrary() { store = zr::test::storage::openedLibrary(); }

    std::shared_ptr<ZRPublication> publication(const QVariantMap& values)
    {
        return std::dynamic_pointer_cast<ZRPublication>(
            zr::test::controllers::storedObject(store, QStringLiteral("Publication"), values));
    }
    // A row a search left in the library, as its "searchresult" column says
    // (stored objects derive the flag from their store, so it is written raw).
    std::shared_ptr<ZRPublication> searchResult(const QVariantMap& values)
    {
        auto found = publication(values);
        EXPECT_TRUE(store->executeSQL(
            QStringLiteral("UPDATE Publication SET searchresult = 1 WHERE uuid = ?"), {found->uuid()}));
        return found;
    }
    std::shared_ptr<ZRManagedObjectsController> publications() const
    {
        return store->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    }
    // The "newly_added" column of the row, -1 without a row.
    qint64 newlyAddedInRow(const QString& uuid) const
    {
        const auto rows
            = store->executeQuery(QStringLiteral("SELECT newly_added FROM Publication WHERE uuid = ?"), {uuid});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("newly_added")).toLongLong() : -1;
    }

    std::shared_ptr<zr::test::storage::TestLibraryStore> store;
};

inline const QString importPublicationNotification = QStringLiteral("ZR_Tomely_DidImportPublication_Notification");
inline const QString reloadPublicationNotification = QStringLiteral("ZR_Tomely_DidReloadPublication_Notification");
inline const QString updatePublicationNotification = QStringLiteral("ZR_Tomely_DidUpdatePublication_Notification");
inline const QString reloadCollectionNotification = QStringLiteral("ZR_Tomely_DidReloadCollection_Notification");

} // namespace zr::test::companion
