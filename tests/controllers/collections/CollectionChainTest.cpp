// Chains of collections each under the one before, as a sync can deliver
// them, deleted in a library store that logs its changes: the work grows
// with the number of collections deleted, not with its square or cube.

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zr::test::controllers {
namespace {

// The collections controller, counting the parent look-ups the collections
// ask of it.
class CountingCollectionsController : public ZRCollectionsController {
public:
    using ZRCollectionsController::ZRCollectionsController;

    std::shared_ptr<ZRCollection> parentForCollection(const std::shared_ptr<ZRCollection>& collection) override
    {
        ++parentLookups;
        return ZRCollectionsController::parentForCollection(collection);
    }

    std::atomic<qint64> parentLookups{0};
};

// The test's publications controller, answering a collection's own members
// from its items, so that member sets can be cached.
class ContentsPublicationsController : public MembersPublicationsController, public ZRCollectionContentsSource {
public:
    using MembersPublicationsController::MembersPublicationsController;

    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(
        const std::shared_ptr<ZRCollection>& collection) override
    {
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController());
        return collections ? collections->publicationsInCollection(collection, false, false)
                           : QList<std::shared_ptr<ZRPublicationProtocol>>();
    }
};

class CollectionChainTest : public CollectionsFixture {
protected:
    static void SetUpTestSuite()
    {
        saved = new QHash<QString, ZRManagedObjectsController::Factory>(
            ZRManagedObjectsController::registeredControllerClasses());
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<ContentsPublicationsController>(coordinator, notify);
            });
        ZRManagedObjectsController::registerControllerClass(ZRCollectionsController::controllerClassName,
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<CountingCollectionsController>(coordinator, notify);
            });
    }
    static void TearDownTestSuite()
    {
        ZRManagedObjectsController::setRegisteredControllerClasses(*saved);
        delete saved;
        saved = nullptr;
    }

    static inline QHash<QString, ZRManagedObjectsController::Factory>* saved = nullptr;
};

QString uuidOf(char kind, int i)
{
    return QStringLiteral("%1-%2").arg(QLatin1Char(kind)).arg(i);
}

TEST_F(CollectionChainTest, DeletingADeepChainTakesWorkInProportionToItsCollections)
{
    struct Case {
        int above; // collections kept above the deleted one
        int deleted; // the deleted collection and the chain under it
    };
    for (const Case& c : {Case{0, 1000}, Case{500, 500}}) {
        SCOPED_TRACE(testing::Message() << c.above << " above, " << c.deleted << " deleted");
        const int depth = c.above + c.deleted;
        const auto library = zr::test::storage::openedLibrary(
            zr::test::storage::libraryFolder(QStringLiteral("Chain-%1-%2.tomely3").arg(c.above).arg(c.deleted)));
        const auto collections
            = controllerOf<CountingCollectionsController>(library, ZRCollectionsController::controllerClassName);
        ASSERT_TRUE(collections);
        const auto divider = collections->collectionsDivider();
        ASSERT_TRUE(divider);
        // Written as a sync writes rows: each link holds one publication.
        ASSERT_TRUE(library->transaction([&] {
            bool written = true;
            for (int i = 0; i < depth && written; ++i) {
                written = library->executeSQL(
                              QStringLiteral(
                                  "INSERT INTO Publication (uuid, type, title, marked_deleted) VALUES (?, 400, ?, 0)"),
                              {uuidOf('P', i), QStringLiteral("Work %1").arg(i)})
                    && library->executeSQL(
                        QStringLiteral("INSERT INTO Collection (uuid, type, name, parent) VALUES (?, 0, ?, ?)"),
                        {uuidOf('C', i), QStringLiteral("Link %1").arg(i),
                            i == 0 ? divider->uuid() : uuidOf('C', i - 1)})
                    && library->executeSQL(
                        QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, ?, ?)"),
                        {uuidOf('I', i), uuidOf('C', i), uuidOf('P', i)});
            }
            return written;
        }));
        // The member set of the first collection, with every link's
        // publication, is cached before the deletion.
        const auto first = collections->collectionWithUUID(uuidOf('C', 0));
        ASSERT_TRUE(first);
        if (c.above > 0) {
            ASSERT_EQ(first->publications().size(), depth);
        }
        const qint64 logged
            = rowsOf(*library, QStringLiteral("SELECT MAX(ROWID) AS last FROM changeLog"), {QStringLiteral("last")})
                  .value(0)
                  .toLongLong();
        const auto top = collections->collectionWithUUID(uuidOf('C', c.above));
        ASSERT_TRUE(top);

        collections->parentLookups = 0;
        qsizetype statements = 0;
        {
            zr::test::storage::StatementTrace trace(library->db());
            EXPECT_TRUE(collections->deleteObject(top));
            statements = trace.statements().size();
        }
        // A handful for each collection deleted, and a walk up the kept
        // chain once; every ancestor asked again for every collection was
        // about depth squared.
        EXPECT_LE(collections->parentLookups.load(), 2 * depth);
        EXPECT_LE(statements, 12 * c.deleted);

        EXPECT_EQ(rowsOf(*library, QStringLiteral("SELECT count(*) AS n FROM Collection WHERE uuid LIKE 'C-%'"),
                      {QStringLiteral("n")}),
            QStringList{QString::number(c.above)});
        EXPECT_EQ(rowsOf(*library, QStringLiteral("SELECT count(*) AS n FROM CollectionItem"), {QStringLiteral("n")}),
            QStringList{QString::number(c.above)});
        EXPECT_EQ(collections->collectionWithUUID(uuidOf('C', depth - 1)), nullptr);
        if (c.above > 0) {
            EXPECT_EQ(first->publications().size(), c.above);
            EXPECT_EQ(collections->childrenForCollection(collections->collectionWithUUID(uuidOf('C', c.above - 1))),
                ZRCollectionsController::CollectionList());
        }
        // The change log: each deleted collection and item, and the
        // collection string of each publication that was in one.
        QStringList expected;
        for (int i = c.above; i < depth; ++i) {
            expected += {QStringLiteral("Collection|%1|1|").arg(uuidOf('C', i)),
                QStringLiteral("CollectionItem|%1|1|").arg(uuidOf('I', i)),
                QStringLiteral("Publication|%1|2|extensible_properties").arg(uuidOf('P', i)),
                QStringLiteral("Publication|%1|2|updated_at").arg(uuidOf('P', i))};
        }
        expected.sort();
        QStringList changes = rowsOf(*library,
            QStringLiteral("SELECT modTable, modUUID, modType, ifnull(modColumn, '') AS modColumn FROM changeLog "
                           "WHERE ROWID > %1")
                .arg(logged),
            {QStringLiteral("modTable"), QStringLiteral("modUUID"), QStringLiteral("modType"),
                QStringLiteral("modColumn")});
        changes.sort();
        EXPECT_EQ(changes, expected);
    }
}

} // namespace
} // namespace zr::test::controllers
