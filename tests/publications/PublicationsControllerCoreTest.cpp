/*
 * Checks the publications controller's basic duties: creating temporary and stored publications,
 * changing read state, flags and privacy, and reacting to deletion and start-up notifications. A
 * change is judged twice, by the column in the store and by the property names that an
 * UpdateRecorder collects from the update notifications. Notifications and background work may
 * arrive later than the call that caused them, so those tests run the main loop until the expected
 * state appears or a time limit ends the wait.
 */
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QSet>

#include <mutex>

namespace zr::test::publications {
namespace {

using PublicationsCore = PublicationsLibrary;

// A uuid is passed on purpose and must not be used for a temporary publication. Subtype 799 brings
// a privacy level of 99, while the general temporary publication, 999 for both type and subtype,
// gets 0.
TEST_F(PublicationsCore, TemporaryPublicationsIgnoreTheUUIDAndTakeTheSubtypesPrivacy)
{
    const auto temporary = controller->newPublicationOfType(700, 799, true, QStringLiteral("AAAA-1"));
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->temporary());
    EXPECT_NE(temporary->uuid(), QStringLiteral("AAAA-1"));
    EXPECT_EQ(temporary->privacy_level(), 99);
    EXPECT_EQ(temporary->type(), 700);

    const auto general = ZRPublicationsController::newTemporaryPublication();
    EXPECT_EQ(general->type(), 999);
    EXPECT_EQ(general->subtype(), 999);
    EXPECT_EQ(general->privacy_level(), 0);
}

TEST_F(PublicationsCore, StoredPublicationsKeepTheGivenUUIDAndJoinTheIdentityMap)
{
    const auto stored = controller->newPublicationOfType(400, 400, false, QStringLiteral("BBBB-2"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->temporary());
    EXPECT_EQ(stored->uuid(), QStringLiteral("BBBB-2"));
    EXPECT_TRUE(exists(stored));
    // Comparing shared pointers compares addresses, so the lookup must return the very object that
    // was created and not a second one with equal contents.
    EXPECT_EQ(controller->objectWithUUID(QStringLiteral("BBBB-2")), stored);
}

// One row of the table below: the read_status before, whether the publication is marked read or
// unread, and the read_status expected afterwards.
struct ReadCase {
    quint64 status;
    bool read;
    quint64 expectedStatus;
};

class ReadState : public PublicationsLibrary, public ::testing::WithParamInterface<ReadCase> { };

// Every case starts with times_read at 3. Marking as read raises it to 4 and sets lastread_date;
// marking as unread takes it to 0 and leaves no valid date. These two follow the action even when
// the status itself is kept.
TEST_P(ReadState, ReadingCountsAndOnlyPinnedResultsKeepTheirStatus)
{
    const ReadCase c = GetParam();
    const auto work = publication({{QStringLiteral("read_status"), c.status}, {QStringLiteral("times_read"), 3}});
    UpdateRecorder recorder;
    if (c.read)
        controller->markPublicationAsRead(work);
    else
        controller->markPublicationAsUnread(work);

    EXPECT_EQ(column(work, QStringLiteral("read_status")).toULongLong(), c.expectedStatus);
    EXPECT_EQ(column(work, QStringLiteral("times_read")).toLongLong(), c.read ? 4 : 0);
    EXPECT_EQ(work->lastread_date().isValid(), c.read);
    // The three properties must come in one notification, in this order. If none arrives in time,
    // value(0) gives an empty string and the comparison fails without an index out of range.
    EXPECT_EQ(recorder.waitFor(1).value(0), QStringLiteral("times_read,lastread_date,read_status"));
}

// Statuses 0 and 3 become 2 when read, and 2 and 3 become 0 when unread. Status 16, the pinned
// one, stays 16 in both directions.
INSTANTIATE_TEST_SUITE_P(PublicationsCore, ReadState,
    ::testing::Values(ReadCase{0, true, 2}, ReadCase{3, true, 2}, ReadCase{16, true, 16}, ReadCase{2, false, 0},
        ReadCase{3, false, 0}, ReadCase{16, false, 16}));

TEST_F(PublicationsCore, FlagsAreSavedAndAnnounced)
{
    const auto work = publication();
    UpdateRecorder recorder;
    controller->flagPublication(work);
    EXPECT_EQ(column(work, QStringLiteral("flagged")).toInt(), 1);
    controller->unflagPublication(work);
    EXPECT_EQ(column(work, QStringLiteral("flagged")).toInt(), 0);
    // Setting and clearing the flag are announced separately, so the same property name is
    // expected twice.
    EXPECT_EQ(recorder.waitFor(2), (QStringList{QStringLiteral("flagged"), QStringLiteral("flagged")}));
}

TEST_F(PublicationsCore, PrivacyReachesTheUsersOwnReview)
{
    const auto work = publication();
    // The review is tied to the publication by object_id and marked with is_mine, so it has to
    // follow the publication's privacy level.
    const auto review = zr::test::controllers::storedObject(store, QStringLiteral("Review"),
        {{QStringLiteral("object_id"), work->uuid()}, {QStringLiteral("is_mine"), 1},
            {QStringLiteral("privacy_level"), 0}});
    UpdateRecorder recorder;

    controller->markPublicationAsPrivate(work);
    EXPECT_EQ(column(work, QStringLiteral("privacy_level")).toLongLong(), 99);
    EXPECT_EQ(number(QStringLiteral("SELECT privacy_level FROM Review WHERE uuid = ?"), {review->uuid()}), 99);
    // Already public after this: the review changes, the second time nothing.
    controller->markPublicationAsPublic(work);
    controller->markPublicationAsPublic(work);
    EXPECT_EQ(
        number(QStringLiteral("SELECT IFNULL(privacy_level, 0) FROM Review WHERE uuid = ?"), {review->uuid()}), 0);
    // Three calls give three announcements. The first two also name the review because its level
    // moved from 0 to 99 and back; the third finds the review already public and names the privacy
    // level alone.
    EXPECT_EQ(recorder.waitFor(3),
        (QStringList{QStringLiteral("privacy_level,review"), QStringLiteral("privacy_level,review"),
            QStringLiteral("privacy_level")}));
}

// The notification carries just a uuid and no source key, and the row is still in the store. The
// controller therefore has to delete the row as well as drop the live object from its cache.
TEST_F(PublicationsCore, ADeletionByUUIDElsewhereDeletesTheLivePublication)
{
    const auto work = publication();
    ZRNotificationCenter::defaultCenter().post(
        zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("delete_uuid")), work->uuid());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !exists(work); }, std::chrono::seconds(10)));
    EXPECT_FALSE(controller->cachedObjectWithUUID(work->uuid()));
}

// A merge has already removed the row and what hung on it, alike on every
// library; its replay only tells the live objects. Deleting the publication
// again here would record the removal of its links and of its now orphaned
// authors as new changes of this library, which then race with what the
// other libraries add meanwhile.
TEST_F(PublicationsCore, AReplayedDeletionForgetsTheLivePublicationWithoutDeletingAgain)
{
    const auto work = publication();
    const auto person = author(QStringLiteral("Ames, Ann"));
    controller->addAuthor(person, 0, work);
    ASSERT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE object_id = ?"), {work->uuid()}), 1);
    // The wait below ends when the cache has no such object, so the object must be shown to be
    // cached first; otherwise the test would pass without any reaction.
    ASSERT_TRUE(controller->cachedObjectWithUUID(work->uuid()));
    // The merge's own removal.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM OrderedAuthor WHERE object_id = ?"), {work->uuid()}));
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM Publication WHERE uuid = ?"), {work->uuid()}));
    // The source key in the user info sets this notice apart from an ordinary deletion: the live
    // object is to be forgotten, with no further deletion in the store.
    zr::postNotificationForDeletingManagedObjectOfType(ZRNotificationCenter::defaultCenter(),
        &ZRPublication::staticClass(), work->uuid(), {{ZRManagedObjectNotificationSourceKey, 1}});
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !controller->cachedObjectWithUUID(work->uuid()); }, std::chrono::seconds(10)));
    // The author stays for the library that deleted the publication to decide.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Author WHERE uuid = ?"), {person->uuid()}), 1);
}

TEST_F(PublicationsCore, TheStartOfTheCoreServicesRunsTheNewlyAddedCheckInTheBackground)
{
    // Shared with the check: a background run may outlive the test's frame.
    struct Seen {
        // The check may run on a background thread while the main loop reads the set, so both
        // sides take this lock.
        std::mutex mutex;
        // Addresses serve for comparison alone and are not dereferenced, so an entry does not keep
        // its controller alive.
        QSet<const void*> controllers;
    };
    const auto seen = std::make_shared<Seen>();
    ZRPublicationsController::setNewlyAddedPublicationsCheck(
        [seen](const std::shared_ptr<ZRPublicationsController>& c) {
            const std::lock_guard lock(seen->mutex);
            seen->controllers.insert(c.get());
        });
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidStartCoreServicesNotification);
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            const std::lock_guard lock(seen->mutex);
            // Looks for this test's controller and not for an exact count, since the check may be
            // called for other controllers as well.
            return seen->controllers.contains(controller.get());
        },
        std::chrono::seconds(10)));
    // The check is set through a static function and would otherwise stay in place for later
    // tests. A run still under way keeps its own share of the Seen object.
    ZRPublicationsController::setNewlyAddedPublicationsCheck({});
}

} // namespace
} // namespace zr::test::publications
