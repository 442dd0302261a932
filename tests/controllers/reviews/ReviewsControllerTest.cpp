/*
 * Checks how the reviews controller stores, announces and finds reviews in a real library. A new
 * review has no publication and is not the user's; the caller sets both and saves again, and from
 * then on the look-ups by publication find it. The tests read the rows by SQL to compare them with
 * what the controller answers.
 */
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "tests/controllers/StoredLibraryTest.h"

namespace zr::test::controllers {
namespace {

class Reviews : public StoredLibraryTest {
protected:
    void SetUp() override
    {
        StoredLibraryTest::SetUp();
        reviews = controllerOf<ZRReviewsController>(store, ZRReviewsController::controllerClassName);
        ASSERT_TRUE(reviews);
    }

    // A stored review of the publication, the user's own when asked.
    std::shared_ptr<ZRReview> reviewOf(const std::shared_ptr<ZRManagedObject>& work, bool mine)
    {
        // The controller makes the review without an owner, so the publication and the user's mark
        // are set afterwards and written by a second save.
        auto review = reviews->newReviewWithContent(QStringLiteral("text"), {}, 3, 0, ZRReview::TypeReview);
        EXPECT_TRUE(review);
        review->setObject_id(work->uuid());
        review->setIs_mine(mine);
        review->setDirty(true);
        EXPECT_TRUE(review->save());
        return review;
    }

    std::shared_ptr<ZRReviewsController> reviews;
};

TEST_F(Reviews, ANewReviewIsStoredAtOnceAnnouncedAndBelongsToNobodyUntilTheCallerSaysSo)
{
    const QString added = zr::notificationNameForModelType(ZRModelTypeReview, QStringLiteral("add"));
    // Has to exist before the review is made, or the announcement could pass unheard.
    const AnnouncementRecorder recorder({added});
    const auto review = reviews->newReviewWithContent(
        QStringLiteral("A careful study"), QStringLiteral("see chapter 3"), 4, 99, ZRReview::TypeComment);
    ASSERT_TRUE(review);
    EXPECT_EQ(recorder.waitFor(1), QStringList{added + QLatin1Char(' ') + review->uuid()});

    // Read from the store and not from the object, because no save() has been called here: the
    // values must have been written by the creation itself.
    const auto rows = store->executeQuery(
        QStringLiteral("SELECT type, content, comment, rating, privacy_level, is_mine, object_id FROM Review WHERE "
                       "uuid = ?"),
        {review->uuid()});
    ASSERT_TRUE(rows && rows->size() == 1);
    const QVariantMap row = rows->first();
    EXPECT_EQ(row.value(QStringLiteral("type")).toInt(), ZRReview::TypeComment);
    EXPECT_EQ(row.value(QStringLiteral("content")).toString(), QStringLiteral("A careful study"));
    EXPECT_EQ(row.value(QStringLiteral("comment")).toString(), QStringLiteral("see chapter 3"));
    EXPECT_EQ(row.value(QStringLiteral("rating")).toLongLong(), 4);
    EXPECT_EQ(row.value(QStringLiteral("privacy_level")).toLongLong(), 99);
    EXPECT_EQ(row.value(QStringLiteral("is_mine")).toLongLong(), 0);
    EXPECT_TRUE(row.value(QStringLiteral("object_id")).toString().isEmpty());

    const auto work = publication();
    // The review is stored but names no publication yet, so it must not be found for this one.
    EXPECT_FALSE(reviews->myReviewForPublication(work));
    review->setObject_id(work->uuid());
    review->setIs_mine(true);
    review->setDirty(true);
    ASSERT_TRUE(review->save());
    EXPECT_EQ(reviews->myReviewForPublication(work), review);
}

TEST_F(Reviews, APublicationsReviewsAreItsOwnAndTheFirstOfTheUsersIsMine)
{
    const auto work = publication();
    const auto other = publication();
    const auto theirs = reviewOf(work, false);
    const auto first = reviewOf(work, true);
    const auto second = reviewOf(work, true);
    const auto elsewhere = reviewOf(other, true);

    QStringList found;
    for (const auto& review : reviews->reviewsForPublication(work))
        found.append(review->uuid());
    // Sorted on both sides, so the test does not depend on the order in which the reviews are
    // answered.
    found.sort();
    QStringList expected{theirs->uuid(), first->uuid(), second->uuid()};
    expected.sort();
    EXPECT_EQ(found, expected);

    // Two reviews of this publication are the user's. The store is asked which one it gives first,
    // and the controller has to choose the same one.
    const auto rows = store->executeQuery(
        QStringLiteral("SELECT uuid FROM Review WHERE object_id = ? AND is_mine == 1 LIMIT 1"), {work->uuid()});
    ASSERT_TRUE(rows && !rows->isEmpty());
    const auto mine = reviews->myReviewForPublication(work);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->uuid(), rows->first().value(QStringLiteral("uuid")).toString());
    EXPECT_EQ(reviews->myReviewForPublication(other), elsewhere);
}

TEST_F(Reviews, AnUnsavedPublicationHasNoReviews)
{
    // A temporary publication has not been stored, so no review can name it. A null publication is
    // likewise answered with nothing.
    const auto draft = ZRPublication::temporaryPublication();
    EXPECT_FALSE(reviews->myReviewForPublication(draft));
    EXPECT_TRUE(reviews->reviewsForPublication(draft).isEmpty());
    EXPECT_FALSE(reviews->myReviewForPublication(nullptr));
}

} // namespace
} // namespace zr::test::controllers
