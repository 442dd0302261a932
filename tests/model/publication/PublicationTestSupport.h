#pragma once

#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QVariantMap>

#include <memory>

namespace zr::test::publication {

using zr::test::model::TestCoordinator;

// A publication of the library, saved once (so it has its row) and clean.
inline std::shared_ptr<ZRPublication> savedPublication(
    const std::shared_ptr<TestCoordinator>& coordinator, const QVariantMap& columns = {})
{
    auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        publication->setValue(it.value(), it.key());
    EXPECT_TRUE(publication->save());
    EXPECT_TRUE(publication->rowUID().has_value());
    EXPECT_FALSE(publication->dirty());
    EXPECT_TRUE(publication->changedFields().isEmpty());
    return publication;
}

// The row of the publication as SQLite holds it (NULL columns absent).
inline QVariantMap storedRow(const std::shared_ptr<TestCoordinator>& coordinator, const QString& uuid)
{
    const auto rows = coordinator->executeQuery(QStringLiteral("SELECT * FROM Publication WHERE uuid = ?"), {uuid});
    return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
}

} // namespace zr::test::publication
