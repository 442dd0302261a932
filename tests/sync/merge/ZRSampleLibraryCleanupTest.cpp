// The sample library after a merge: copies of the sample publications and
// collection imported on several computers are reduced to one of each.

#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include <sqlite3.h>

using namespace zr::test::merge;

namespace {

// The package UUIDs identify the sample objects themselves. A copy usually has a uuid of its own
// and is tied to its sample through the remote_id of a sync event.
const QString samplePublication = QStringLiteral("CC61D9E1-6EF2-4B7A-AD06-E9928DD5C190");
const QString sampleCollection = QStringLiteral("8C730C94-988E-45D9-9E8E-9DD3B876B203");

class ZRSampleLibraryCleanupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The context comes from a static accessor, so it is pointed at this test's library here
        // and detached again in TearDown, before that library is destroyed.
        context = ZRMergeContext::defaultMergeContext();
        context->setPersistentLibraryStoreCoordinator(libraries.a);
    }
    void TearDown() override { context->setPersistentLibraryStoreCoordinator(nullptr); }

    // A failed assertion returns from this helper only. The test is marked as failed but continues
    // with its next statement.
    void sql(const QString& statement, const QVariantList& arguments = {})
    {
        ZRError error;
        ASSERT_TRUE(libraries.a->executeSQL(statement, arguments, &error))
            << statement.toStdString() << ": " << error.debugDescription().toStdString();
    }
    // A copy of a sample object imported on some computer: the object and its sync event.
    void sampleCopy(const QString& table, const QString& packageUUID, const QString& uuid, qint64 type)
    {
        // SQLite cannot bind a table name, so it is put into the text, while the uuid is bound as
        // a value.
        sql(QStringLiteral("INSERT INTO %1 (uuid) VALUES (?)").arg(table), {uuid});
        // The event ties the copy to its sample: device_id holds the uuid of the copy and
        // remote_id the package UUID. Subtype 150 is what the cleanup recognizes, and the tests
        // pass type 0 for publications and 1 for collections.
        sql(QStringLiteral("INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id) VALUES (?, ?, 150, ?, ?)"),
            {QStringLiteral("E-") + uuid, type, uuid, packageUUID});
    }
    // Sorted, so that results compare directly with a fixed list. A pattern without a wildcard,
    // such as a package UUID, matches just that one uuid.
    QStringList rows(const QString& table, const QString& like)
    {
        QStringList found;
        const auto result
            = libraries.a->executeQuery(QStringLiteral("SELECT uuid FROM %1 WHERE uuid LIKE ? ORDER BY uuid").arg(table), {like});
        for (const QVariantMap& row : result.value_or(QList<QVariantMap>()))
            found.append(row.value(QStringLiteral("uuid")).toString());
        return found;
    }

    // Declared before the context, so the libraries are destroyed after the fixture has let go of
    // it.
    MergeLibraries libraries;
    std::shared_ptr<ZRMergeContext> context;
};

// COPY-B is inserted first, so keeping the oldest row would give the wrong result. The device_id
// of each event is the uuid of its copy, and COPY-A sorts before COPY-B.
TEST_F(ZRSampleLibraryCleanupTest, OfTwoCopiesTheFirstByDeviceIDIsKept)
{
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-B"), 0);
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-A"), 0);
    context->cleanUpSampleLibraryPublications();
    EXPECT_EQ(rows(QStringLiteral("Publication"), QStringLiteral("COPY-%")), QStringList{QStringLiteral("COPY-A")});
}

// The second copy has the package UUID as its own uuid, which 'COPY-%' does not match. The first
// check therefore shows that the other copy is gone, the second that this one stayed.
TEST_F(ZRSampleLibraryCleanupTest, TheCopyUnderThePackageUUIDIsKeptAndEveryOtherGoes)
{
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-A"), 0);
    sampleCopy(QStringLiteral("Publication"), samplePublication, samplePublication, 0);
    context->cleanUpSampleLibraryPublications();
    EXPECT_TRUE(rows(QStringLiteral("Publication"), QStringLiteral("COPY-%")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("Publication"), samplePublication), QStringList{samplePublication});
}

TEST_F(ZRSampleLibraryCleanupTest, ADeletedSampleLeavesNoCopyAlsoWhereDoubleQuotedStringsAreNoStrings)
{
    // The deletion check binds the package UUIDs: a connection that takes double quotes only as
    // identifiers, as SQLite recommends, still finds the deletion.
    int previous = 0;
    // The setting belongs to the connection and affects how statements are parsed, so it is
    // changed before the cleanup prepares its own.
    sqlite3_db_config(libraries.a->db()->databaseHandle(), SQLITE_DBCONFIG_DQS_DML, 0, &previous);
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-A"), 0);
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-B"), 0);
    // modType 1 records a deletion, here of the package UUID and not of either copy. Without this
    // row COPY-A would be kept, as in the first test.
    sql(QStringLiteral("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType) VALUES (1.0, 'Publication', ?, 1)"),
        {samplePublication});
    context->cleanUpSampleLibraryPublications();
    EXPECT_TRUE(rows(QStringLiteral("Publication"), QStringLiteral("COPY-%")).isEmpty());
}

TEST_F(ZRSampleLibraryCleanupTest, TheKeptPublicationMovesIntoTheKeptCollectionCopy)
{
    sampleCopy(QStringLiteral("Collection"), sampleCollection, QStringLiteral("COLL-B"), 1);
    sampleCopy(QStringLiteral("Collection"), sampleCollection, QStringLiteral("COLL-A"), 1);
    sampleCopy(QStringLiteral("Publication"), samplePublication, QStringLiteral("COPY-A"), 0);
    // The item sits in COLL-B, the collection copy that is about to go, so removing the duplicate
    // without moving its content would lose the membership.
    sql(QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES ('ITEM', 'COLL-B', 'COPY-A')"));
    context->cleanUpSampleLibraryPublications();
    EXPECT_EQ(rows(QStringLiteral("Collection"), QStringLiteral("COLL-%")), QStringList{QStringLiteral("COLL-A")});
    // The query names the publication and the kept collection but not the item's uuid, so it holds
    // whether the old item is moved or a new one is written. Exactly one row rules out a doubled
    // membership.
    const auto items = libraries.a->executeQuery(
        QStringLiteral("SELECT collection FROM CollectionItem WHERE object_id = 'COPY-A' AND collection = 'COLL-A'"));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 1);
}

TEST_F(ZRSampleLibraryCleanupTest, ALibraryWithoutTheSampleLibraryIsLeftAsItIs)
{
    sql(QStringLiteral("INSERT INTO Publication (uuid) VALUES ('OWN')"));
    // This event looks like the one of a sample copy except for its subtype, 151 instead of 150.
    // The package UUID in remote_id alone must not make the user's own publication a sample.
    sql(QStringLiteral("INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id) VALUES ('E', 0, 151, 'OWN', ?)"),
        {samplePublication});
    context->cleanUpSampleLibraryPublications();
    EXPECT_EQ(rows(QStringLiteral("Publication"), QStringLiteral("OWN")), QStringList{QStringLiteral("OWN")});
}

} // namespace
