/*
 * Exercises the online client's work on the stored library against a real database in the test's
 * home, with a fake service on the other end. The fixture opens the store and creates rows through
 * its controllers. The tests then create a client, let the main loop run until its start-up checks
 * or a clean-up have taken effect, and read the outcome back with plain SQL. Rows have to be saved
 * before the client is made, because the checks under test belong to its start.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/online/client/OnlineFakeService.h"

#include <QDir>

namespace zr::test::online {
namespace {

// The non-resident store of the test's home, open, with the controllers of
// its publications and collections.
class OnlineDatabase : public OnlineClientFixture {
protected:
    // The order matters: the previous coordinator is dropped and the library root set before a new
    // coordinator is fetched, and the database directory has to exist before the store is opened
    // in it. The controllers come from that same coordinator, so the rows they save are the ones
    // that count() and titles() query.
    void SetUp() override
    {
        OnlineClientFixture::SetUp();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
        ZRError error;
        ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            nonResident->controllerOfClass(QStringLiteral("ZRPublicationsController")));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            nonResident->controllerOfClass(ZRCollectionsController::controllerClassName));
        ASSERT_TRUE(publications && collections);
        readingList = collections->tomelyOnlineReadingListDividerCollection();
        ASSERT_TRUE(readingList);
    }
    // Undoes SetUp from the inside out: the database is closed while its coordinator and root are
    // still in place, and the base fixture goes last.
    void TearDown() override
    {
        nonResident->closeDatabase();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        OnlineClientFixture::TearDown();
    }

    // An empty publicUUID or subsection leaves that mark unset, which is how the tests make
    // incomplete copies. The publication is saved before it is added to the collection. Both
    // results are checked with EXPECT, so a failure is reported but the publication is still
    // returned.
    std::shared_ptr<ZRPublication> onlineCopy(const QString& title, const std::shared_ptr<ZRCollection>& into,
        const QString& publicUUID, const QString& subsection)
    {
        auto publication = publications->newPublicationOfType(999, 999, false);
        publication->setTitle(title);
        if (!publicUUID.isEmpty())
            publication->setTomelyOnlineUUID(publicUUID);
        if (!subsection.isEmpty())
            publication->setSubsection(subsection);
        EXPECT_TRUE(publication->save());
        EXPECT_TRUE(publications->addPublication(publication, into));
        return publication;
    }
    // Takes the value under the first row's first key, so the query should select a single column.
    // A failed query or an empty result gives -1, which cannot be mistaken for a count of 0.
    qint64 count(const QString& sql)
    {
        const auto rows = nonResident->executeQuery(sql, {});
        return rows && !rows->isEmpty() ? rows->first().value(rows->first().firstKey()).toLongLong() : -1;
    }
    // The SQL sorts the titles, so callers can compare the list directly with an expected one. A
    // failed query reads as an empty list.
    QStringList titles()
    {
        QStringList found;
        for (const QVariantMap& row : nonResident->executeQuery(QStringLiteral("SELECT title FROM Publication ORDER BY title"), {})
                 .value_or(QList<QVariantMap>()))
            found.append(row.value(QStringLiteral("title")).toString());
        return found;
    }

    std::shared_ptr<ZRLibraryStoreCoordinator> nonResident;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRCollection> readingList;
};

// One copy has both marks and the two others lack one each, so the test shows that a single
// missing mark is enough for deletion.
TEST_F(OnlineDatabase, AtStartReadingListCopiesWithoutTheirOnlineMarksAreDeleted)
{
    const QString subsection = ZRTomelyOnlineReadingListSubsection;
    onlineCopy(QStringLiteral("Kept"), readingList, QStringLiteral("pub-1"), subsection);
    onlineCopy(QStringLiteral("No subsection"), readingList, QStringLiteral("pub-2"), {});
    onlineCopy(QStringLiteral("No public UUID"), readingList, {}, subsection);
    const auto client = makeClient();
    ASSERT_NE(client, nullptr);
    // The deletions happen while the main loop runs, so the test waits for the final list instead
    // of reading it once. The observed publications get a wait of their own, since they need not
    // be filled in at the same moment.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return titles() == QStringList{QStringLiteral("Kept")}; }));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return client->observedPublications().size() == 1; }));
    EXPECT_EQ(client->observedPublications().first()->tomelyOnlineUUID(), QStringLiteral("pub-1"));
}

TEST_F(OnlineDatabase, ACleanDatabaseKeepsTheReadingListAndNothingOnline)
{
    const auto shared = collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
    ASSERT_TRUE(shared);
    shared->setExtensiblePropertyValue(QStringLiteral("col-1"), ZRTomelyOnlinePublicUUIDKey);
    ASSERT_TRUE(shared->save());
    // The expected subsection of a shared collection is "online--" followed by its public UUID, so
    // "col-1" gives "online--col-1". The reading list has a fixed subsection, and a manual
    // collection has none.
    const QString sharedSubsection = QStringLiteral("online--col-1");
    for (int i = 1; i <= 3; ++i)
        onlineCopy(QStringLiteral("Read %1").arg(i), readingList, QStringLiteral("r-%1").arg(i), ZRTomelyOnlineReadingListSubsection);
    for (int i = 1; i <= 2; ++i)
        onlineCopy(QStringLiteral("Shared %1").arg(i), shared, QStringLiteral("s-%1").arg(i), sharedSubsection);
    EXPECT_EQ(ZRTomelyOnlineClient::subsectionNameForCollection(readingList), std::optional(ZRTomelyOnlineReadingListSubsection));
    EXPECT_EQ(ZRTomelyOnlineClient::subsectionNameForCollection(shared), std::optional(sharedSubsection));
    EXPECT_EQ(ZRTomelyOnlineClient::subsectionNameForCollection(collections->newCollectionOfType(ZRCollectionTypeManual, true)),
        std::nullopt);
    const auto client = makeClient();
    // Five copies are stored, 3 in the reading list and 2 in the shared collection, but just the
    // reading list's 3 are awaited as observed. All 5 titles are still there, as each copy has
    // both marks.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return client->observedPublications().size() == 3; }));
    EXPECT_EQ(titles().size(), 5);

    client->ensureCleanDB();
    // The clean-up also finishes on the main loop. The publication count reaching 0 is the signal
    // to check the rest: the shared collection (type 550) and the membership rows are gone, while
    // the reading list's own row remains.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return count(QStringLiteral("SELECT count(*) FROM Publication")) == 0; }));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 550")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 1103")), 1) << "the reading list stays";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem")), 0);
}

// A shared client of the source list's kind that says whether it is signed
// in and does nothing else.
class SignedInSharedClient : public ZRTomelyOnlineAPI {
public:
    explicit SignedInSharedClient(bool signedIn)
        : m_signedIn(signedIn)
    {
    }
    bool loggedIn() const override { return m_signedIn; }
    void subscriptionsWithCallback(const SubscriptionsCallback&) override { }
    void createCollectionWithName(const QString&, const CreateCallback&) override { }
    void addObservedCollection(const std::shared_ptr<ZRCollection>&) override { }

private:
    const bool m_signedIn;
};

// At start the stored shared collections are the divider's children only
// while a signed-in shared client is installed: then those with their online
// marks are observed and the others deleted; otherwise all are left alone.
TEST_F(OnlineDatabase, AtStartSharedCollectionsAreCheckedOnlyWhileASignedInSharedClientIsInstalled)
{
    // Here observed holds the sorted UUIDs expected to be observed, and left the number of shared
    // collections still stored out of the three made for each case.
    struct Case {
        const char* name;
        std::shared_ptr<ZRTomelyOnlineAPI> shared;
        QStringList observed;
        qint64 left;
    };
    // When signed in, just "col-kept" has both marks, so two of the three are deleted and 3 - 2 =
    // 1 is left. In the two other cases nothing is observed and all 3 stay.
    const QList<Case> cases{
        {"signed in", std::make_shared<SignedInSharedClient>(true), {QStringLiteral("col-kept")}, 1},
        {"installed, signed out", std::make_shared<SignedInSharedClient>(false), {}, 3},
        {"none installed", nullptr, {}, 3},
    };
    // This copy serves as the signal that the start-up checks are over: each case waits until it
    // is observed. Having both marks, it survives the checks and is made once for all cases.
    onlineCopy(QStringLiteral("Read"), readingList, QStringLiteral("r-1"), ZRTomelyOnlineReadingListSubsection);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Removes what the previous case left, so that each case starts from exactly three shared
        // collections.
        nonResident->executeQuery(QStringLiteral("DELETE FROM Collection WHERE type = 550"), {});
        const auto shared = [&](const QString& uuid, const QString& subsection) {
            auto collection = collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
            collection->setName(uuid.isEmpty() ? QStringLiteral("unmarked") : uuid);
            if (!uuid.isEmpty())
                collection->setTomelyOnlineUUID(uuid);
            if (!subsection.isEmpty())
                collection->setSubsection(subsection);
            EXPECT_TRUE(collection->save());
        };
        shared(QStringLiteral("col-kept"), QStringLiteral("online--col-kept"));
        shared(QStringLiteral("col-no-subsection"), {});
        shared({}, QStringLiteral("online--col-none"));

        // Installed before the client is made, because the start-up check looks at the shared
        // client, and taken out again before the results are compared so that it does not reach
        // the next case.
        ZRTomelyOnlineAPI::setSharedInstance(test.shared);
        const auto client = makeClient();
        ASSERT_NE(client, nullptr);
        // The reading list's check runs after the collections' one.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return client->observedPublications().size() == 1; }));
        ZRTomelyOnlineAPI::setSharedInstance(nullptr);
        QStringList observed = client->currentlyObservedCollections().keys();
        // Sorted so that the comparison does not depend on the order in which the container yields
        // its keys.
        observed.sort();
        EXPECT_EQ(observed, test.observed);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 550")), test.left);
    }
}

} // namespace
} // namespace zr::test::online
