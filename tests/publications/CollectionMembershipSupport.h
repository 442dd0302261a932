#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QSet>

#include <atomic>

namespace zr::test::publications {

// The built-in collection of the type; for a kind without one here, a new
// temporary collection of the type.
inline std::shared_ptr<ZRCollection> collectionOfKind(ZRCollectionsController& collections, qint64 type)
{
    if (auto builtIn = collections.virtualCollectionOfType(type))
        return builtIn;
    return collections.newCollectionOfType(type, true);
}

// Empties the controller's trash and runs the main loop until its handler
// ran (on the main loop's thread, which must be the caller's); whether the
// handler ran on the main thread goes to `handlerOnMainThread`.
inline ZRPublicationsController::EmptyTrashResult emptyTrashAndWait(
    const std::shared_ptr<ZRPublicationsController>& controller, bool* handlerOnMainThread = nullptr)
{
    std::atomic<bool> called{false};
    std::atomic<bool> onMain{false};
    ZRPublicationsController::EmptyTrashResult result;
    controller->emptyTrashWithCompletionHandler([&](const ZRPublicationsController::EmptyTrashResult& answer) {
        result = answer;
        onMain = zr::isMainThread();
        called = true;
    });
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return called.load(); }, std::chrono::seconds(120)));
    if (handlerOnMainThread)
        *handlerOnMainThread = onMain.load();
    return result;
}

// The publications library with its collections controller, stored
// collections and the rows that file publications in them.
class MembershipLibrary : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
            store, ZRCollectionsController::controllerClassName);
        ASSERT_TRUE(collections);
    }

    // A stored collection of the type under the parent.
    std::shared_ptr<ZRCollection> stored(
        const QString& name, qint64 type = ZRCollectionTypeManual, const std::shared_ptr<ZRCollection>& parent = {})
    {
        auto made = collections->newCollectionWithName(name, type, parent);
        EXPECT_TRUE(made) << name.toStdString();
        return made;
    }

    // The uuids of the collections the publication has items in, from the store.
    QSet<QString> filedIn(const std::shared_ptr<ZRManagedObject>& publication)
    {
        QSet<QString> found;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT collection FROM CollectionItem WHERE object_id = ?"), {publication->uuid()});
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            found.insert(row.value(QStringLiteral("collection")).toString());
        return found;
    }

    template <class List> static QSet<QString> uuidSet(const List& list)
    {
        QSet<QString> uuids;
        for (const auto& entry : list)
            uuids.insert(entry ? entry->uuid() : QStringLiteral("null"));
        return uuids;
    }

    std::shared_ptr<ZRCollectionsController> collections;
};

} // namespace zr::test::publications
