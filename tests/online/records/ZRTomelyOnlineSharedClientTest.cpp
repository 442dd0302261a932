// The online functions that go through the shared client: the copy of a
// library publication in a collection, and the library publication of an
// online copy found in a search. Without a shared client both answer none.

#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"

#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "tests/online/collections/OnlineLibraryFake.h"

namespace zr::test::online {
namespace {

// Asks each question twice in one test, first with the shared instance at null and then with the
// fixture's client, so the two answers differ by nothing but that instance. The collections and
// stored copies are set up through the fixture before either call, and the null half comes first
// because the half with the client leaves links and rows behind. libraryCount reads the table by
// SQL, which shows whether a call stored a row whatever it returned. TearDown clears the instance
// before the base fixture is taken down, so the next test does not start with this one's client.
class OnlineSharedClient : public OnlineCollectionsFixture {
protected:
    void TearDown() override
    {
        ZRTomelyOnlineAPI::setSharedInstance(nullptr);
        OnlineCollectionsFixture::TearDown();
    }
    qint64 libraryCount()
    {
        const auto rows = library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Publication"), {});
        // COUNT(*) gives one row even for an empty table, so -1 means the query failed and cannot
        // be taken for a count.
        return rows && !rows->isEmpty() ? rows->first().value("n").toLongLong() : -1;
    }
};

TEST_F(OnlineSharedClient, TheCopyInACollectionIsTheSharedClientsAnswer)
{
    const QString labUUID = fake.addCollection(QStringLiteral("Lab"));
    const auto lab = sharedCollection(labUUID);
    const auto other = sharedCollection(fake.addCollection(QStringLiteral("Other")));
    const auto inLab = storedCopy(lab, QStringLiteral("Copy in the lab"), QStringLiteral("p-lab"));
    inLab->setDoi(QStringLiteral("10.1000/lab"));
    ASSERT_TRUE(inLab->save());
    // Of the values set here only the DOI is common to both publications; the titles differ.
    const auto own = libraryPublication(QStringLiteral("Own"), QStringLiteral("10.1000/lab"));

    ZRTomelyOnlineAPI::setSharedInstance(nullptr);
    EXPECT_FALSE(zr::online::equivalentPublicationTo(lab, own));
    // Has to stand before the look-up with the client, after which the same map is expected to
    // hold "p-lab" under the lab's UUID.
    EXPECT_TRUE(zr::online::tomelyOnlineCopies(own).isEmpty()) << "nothing was linked without a client";

    ZRTomelyOnlineAPI::setSharedInstance(client);
    EXPECT_EQ(zr::online::equivalentPublicationTo(lab, own), inLab);
    EXPECT_EQ(zr::online::tomelyOnlineCopies(own).value(labUUID), QStringLiteral("p-lab"));
    EXPECT_FALSE(zr::online::equivalentPublicationTo(other, own)) << "the lab's copy is no copy in another collection";
}

TEST_F(OnlineSharedClient, AnOnlineCopyFoundInASearchBecomesItsLibraryPublicationThroughTheClient)
{
    const auto lab = sharedCollection(fake.addCollection(QStringLiteral("Lab")));
    const auto copy = storedCopy(lab, QStringLiteral("Shared paper"), QStringLiteral("p-shared"));
    ASSERT_TRUE(copy->searchresult() && copy->tomelyOnline());
    const qint64 before = libraryCount();

    ZRTomelyOnlineAPI::setSharedInstance(nullptr);
    // Passes true like the successful call below, so the empty answer comes from the missing
    // client and not from the flag.
    EXPECT_FALSE(zr::online::findOrCreateEquivalentOfPublication(libraryPublications, copy, true));
    EXPECT_EQ(libraryCount(), before);

    ZRTomelyOnlineAPI::setSharedInstance(client);
    const auto imported = zr::online::findOrCreateEquivalentOfPublication(libraryPublications, copy, true);
    ASSERT_TRUE(imported);
    EXPECT_FALSE(imported->searchresult());
    EXPECT_EQ(imported->title(), QStringLiteral("Shared paper"));
    EXPECT_EQ(libraryCount(), before + 1);
    // The import is linked to the copy, so the next look-up finds it.
    EXPECT_EQ(zr::online::findOrCreateEquivalentOfPublication(libraryPublications, copy, false), imported);
    EXPECT_EQ(libraryCount(), before + 1);
}

} // namespace
} // namespace zr::test::online
