/*
 * Checks how publications marked newly_added are found, finished and announced as imports. The
 * tests fill a CompanionLibrary, then either call ZRQuotivaMethods directly or post the
 * notification that should set it off. The results are read in two places: the stored rows, and
 * the events an AnnouncementRecorder has collected. Where a recorder is used, it is created before
 * the step under test, so that it is already listening when the announcement comes.
 */
#include "ZRFoundation/citations/companion/ZRQuotivaMethods.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"

#include "tests/citations/companion/CompanionTestSupport.h"


#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace zr::test::companion;
using zr::test::controllers::AnnouncementRecorder;

// Sorted, so that a comparison does not depend on the order in which the controller hands out its
// objects.
QStringList uuidsOf(const ZRManagedObjectsController::ObjectList& objects)
{
    QStringList uuids;
    for (const auto& object : objects)
        uuids << object->uuid();
    uuids.sort();
    return uuids;
}

class ZRQuotivaMethodsTest : public ::testing::Test {
protected:
    CompanionLibrary library;
};

TEST_F(ZRQuotivaMethodsTest, NewlyAddedAreTheAddedPublicationsThatAreNoSearchResults)
{
    // C-found carries the mark too but is stored as a search result, so it must drop out; B-old
    // drops out for want of the mark. That leaves A-added and D-added.
    const struct {
        const char* uuid;
        int newlyAdded;
        int searchResult;
    } rows[] = {{"A-added", 1, 0}, {"B-old", 0, 0}, {"C-found", 1, 1}, {"D-added", 1, 0}};
    for (const auto& row : rows) {
        const QVariantMap values{
            {QStringLiteral("uuid"), QString::fromUtf8(row.uuid)}, {QStringLiteral("newly_added"), row.newlyAdded}};
        if (row.searchResult)
            library.searchResult(values);
        else
            library.publication(values);
    }
    EXPECT_EQ(uuidsOf(ZRQuotivaMethods::newlyAddedPublications(*library.publications())),
        QStringList({"A-added", "D-added"}));
}

TEST_F(ZRQuotivaMethodsTest, ProcessingClearsTheMarkSavesAndAnnouncesTheImport)
{
    const auto publication = library.publication({{QStringLiteral("newly_added"), 1}});
    AnnouncementRecorder announcements({importPublicationNotification});

    EXPECT_TRUE(ZRQuotivaMethods::processNewlyAddedPublication(
        *library.publications(), publication, ZRNotificationCenter::defaultCenter()));
    EXPECT_FALSE(publication->newly_added());
    // The object and its row are checked apart: clearing the mark in memory without saving would
    // pass the line above and fail here.
    EXPECT_EQ(library.newlyAddedInRow(publication->uuid()), 0);
    EXPECT_EQ(announcements.waitFor(1), QStringList{importPublicationNotification + " " + publication->uuid()});

    // A null publication is answered with false and announces nothing. The main loop runs for a
    // moment so that a late announcement would still be counted; the total stays at the one event
    // from before.
    EXPECT_FALSE(ZRQuotivaMethods::processNewlyAddedPublication(
        *library.publications(), nullptr, ZRNotificationCenter::defaultCenter()));
    zr::test::runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(announcements.events().size(), 1);
}

TEST_F(ZRQuotivaMethodsTest, TheCheckAfterARunFinishesEveryNewlyAddedPublicationOnce)
{
    QStringList added;
    for (int i = 0; i < 3; ++i)
        added << library.publication({{QStringLiteral("newly_added"), 1}})->uuid();
    // Two rows the check must leave alone: one without the mark, and a marked search result whose
    // mark has to be still 1 afterwards.
    library.publication({{QStringLiteral("newly_added"), 0}});
    const auto found = library.searchResult({{QStringLiteral("newly_added"), 1}});
    // Rows the companion wrote are not in memory yet; one is, but unloaded.
    library.publications()->objectWithUUID(added.first())->dehydrate();
    AnnouncementRecorder announcements({importPublicationNotification});

    ASSERT_TRUE(ZRQuotivaMethods::checkForNewlyAddedPublicationsSinceLastRun(
        *library.publications(), ZRNotificationCenter::defaultCenter()));
    for (const QString& uuid : added)
        EXPECT_EQ(library.newlyAddedInRow(uuid), 0) << uuid.toStdString();
    EXPECT_EQ(library.newlyAddedInRow(found->uuid()), 1);
    QStringList announced = announcements.waitFor(3);
    // The order of the announcements is not part of the test, so both lists are sorted before they
    // are compared.
    announced.sort();
    QStringList expected;
    for (const QString& uuid : added)
        expected << importPublicationNotification + " " + uuid;
    expected.sort();
    EXPECT_EQ(announced, expected);

    // Nothing is left for a second run.
    EXPECT_TRUE(ZRQuotivaMethods::newlyAddedPublications(*library.publications()).isEmpty());
}

TEST_F(ZRQuotivaMethodsTest, RunsWhenTheLibrarysServicesHaveStarted)
{
    const auto added = library.publication({{QStringLiteral("newly_added"), 1}});
    AnnouncementRecorder announcements({importPublicationNotification});
    ASSERT_TRUE(library.publications()) << "no publications controller";
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidStartCoreServicesNotification);
    // Nothing here calls ZRQuotivaMethods: the posted notification alone must bring the mark in
    // the row to 0, within 30 seconds of running the main loop.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return library.newlyAddedInRow(added->uuid()) == 0; }, 30s));
    EXPECT_EQ(announcements.waitFor(1), QStringList{importPublicationNotification + " " + added->uuid()});
}

} // namespace
