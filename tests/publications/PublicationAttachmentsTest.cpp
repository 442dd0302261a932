/*
 * Exercises what the publications controller does when files, reviews and citations are linked to
 * a publication or taken off it, and when a manuscript becomes a normal publication. The fixture
 * fetches the controllers for those records from the same store, creates the records through them
 * and hands them to the publications controller. Most results are checked in the stored columns as
 * well as on the objects, because the two could drift apart. Removal differs by kind: a removed
 * file's row is gone, while a removed review's row stays without an owner.
 */
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

namespace zr::test::publications {
namespace {

using zr::test::controllers::controllerOf;

class Attachments : public PublicationsLibrary {
protected:
    // The base fixture is set up first, because the controllers are taken from its store. A failed
    // assertion here keeps the test body from running, so the tests can use the three pointers
    // without checking them.
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        files = controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        citations = controllerOf<ZRCitationsController>(store, ZRCitationsController::controllerClassName);
        reviews = controllerOf<ZRReviewsController>(store, ZRReviewsController::controllerClassName);
        ASSERT_TRUE(files && citations && reviews);
    }

    // A file record of the publication with the fingerprint and mime type.
    std::shared_ptr<ZRPDF> storedFile(const std::shared_ptr<ZRPublication>& owner, const QString& fingerprint,
        const QString& mimeType = QStringLiteral("application/pdf"))
    {
        // The last argument decides whether the record is temporary: false here, for a file that
        // is saved below, and true in temporaryPrimaryFile.
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/papers/%1.pdf").arg(fingerprint), false);
        file->setObject_id(owner->uuid());
        file->setFingerprint(fingerprint);
        file->setMime_type(mimeType);
        file->setIs_primary(true);
        file->setDirty(true);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(file->save());
        return file;
    }

    // A file that is not yet saved and has no owner. Linking it with addPDF is what stores it.
    std::shared_ptr<ZRPDF> temporaryPrimaryFile(const QString& fingerprint)
    {
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/downloads/%1.pdf").arg(fingerprint), true);
        file->setFingerprint(fingerprint);
        file->setIs_primary(true);
        return file;
    }

    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRCitationsController> citations;
    std::shared_ptr<ZRReviewsController> reviews;
};

// Where the publication that already has the fingerprint is, whether the new file is primary, and
// whether the new publication must then be marked as a duplicate.
struct DuplicateCase {
    const char* name;
    bool holderInTrash;
    bool primary;
    bool duplicate;
};

class FingerprintDuplicates : public Attachments, public ::testing::WithParamInterface<DuplicateCase> { };

TEST_P(FingerprintDuplicates, ATemporaryPrimaryFileMarksADuplicateOnlyOfAPublicationOutsideTheTrash)
{
    const DuplicateCase& c = GetParam();
    // The holder's file is stored before the new one is linked, since the duplicate is recognised
    // by a fingerprint that is already there.
    const auto holder = publication({{QStringLiteral("marked_deleted"), c.holderInTrash}});
    storedFile(holder, QStringLiteral("fp-shared"));
    const auto work = publication();
    const auto draft = temporaryPrimaryFile(QStringLiteral("fp-shared"));
    // Replaces the flag set by the helper, so that the same draft can also stand for a
    // supplementary file.
    draft->setIs_primary(c.primary);

    const auto linked = controller->addPDF(draft, work);
    ASSERT_TRUE(linked);
    // Linking turns the draft into a stored record, which the next check confirms by reading its
    // owner from the row.
    EXPECT_FALSE(linked->temporary());
    EXPECT_EQ(column(linked, QStringLiteral("object_id")).toString(), work->uuid());
    EXPECT_EQ(work->marked_duplicate(), c.duplicate);
    EXPECT_EQ(column(work, QStringLiteral("marked_duplicate")).toLongLong(), c.duplicate ? 1 : 0);
}

// Only a primary file whose fingerprint belongs to a publication outside the trash marks a
// duplicate. The other two cases each change one of these conditions and expect no mark. The names
// become part of the test names, where GoogleTest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Attachments, FingerprintDuplicates,
    ::testing::Values(DuplicateCase{"HolderInLibrary", false, true, true},
        DuplicateCase{"HolderInTrash", true, true, false}, DuplicateCase{"SupplementaryFile", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Attachments, LinkingNeedsBothAndMarksTheFilesOfBooksAndChaptersAsBooks)
{
    // Without a file or without a publication the link yields nothing.
    EXPECT_FALSE(controller->addPDF(nullptr, publication()));
    EXPECT_FALSE(controller->addPDF(temporaryPrimaryFile(QStringLiteral("fp-x")), nullptr));

    const auto book = publication({}, 0);
    // Confirms that type 0 is the book type, as the check on the file's book flag rests on it.
    ASSERT_EQ(book->type(), ZRPublicationTypeBook);
    const auto bookFile = controller->addPDF(temporaryPrimaryFile(QStringLiteral("fp-book")), book);
    ASSERT_TRUE(bookFile);
    EXPECT_TRUE(bookFile->isBook());
    const auto article = publication();
    const auto articleFile = controller->addPDF(temporaryPrimaryFile(QStringLiteral("fp-article")), article);
    ASSERT_TRUE(articleFile);
    EXPECT_FALSE(articleFile->isBook());
    EXPECT_EQ(article->pdf(), articleFile);

    // A stored file moves to the publication it is linked to.
    const auto moved = controller->addPDF(articleFile, book);
    EXPECT_EQ(moved, articleFile);
    EXPECT_EQ(column(articleFile, QStringLiteral("object_id")).toString(), book->uuid());

    // Taking a file off its publication deletes the record, unlike removeReview further down.
    controller->removePDF(articleFile, book);
    EXPECT_FALSE(exists(articleFile));
    // A null entry does not end the batch or shorten the result: two inputs give two entries.
    EXPECT_EQ(controller->addPDFs({temporaryPrimaryFile(QStringLiteral("fp-1")), nullptr}, article).size(), 2);
}

// The ratings of the publication and of the review before they are linked, and the one that both
// must have afterwards.
struct RatingCase {
    qint64 publication;
    qint64 review;
    qint64 both;
};

class ReviewRatings : public Attachments, public ::testing::WithParamInterface<RatingCase> { };

TEST_P(ReviewRatings, AddingAReviewNeverLowersTheRating)
{
    const RatingCase& c = GetParam();
    const auto work = publication({{QStringLiteral("rating"), c.publication}});
    const auto review = reviews->newReviewWithContent(QStringLiteral("fine"), {}, quint64(c.review), 0, 0);
    controller->addReview(review, work);
    // The higher rating is written to both rows. With 4 on the publication and 2 on the review,
    // the review is raised to 4; with 4 and 5, the publication is raised to 5.
    EXPECT_EQ(column(work, QStringLiteral("rating")).toLongLong(), c.both);
    EXPECT_EQ(column(review, QStringLiteral("rating")).toLongLong(), c.both);
    EXPECT_EQ(column(review, QStringLiteral("object_id")).toString(), work->uuid());
}

// The cases cover a review rated lower, one rated higher, and a publication whose rating is still
// 0.
INSTANTIATE_TEST_SUITE_P(
    Attachments, ReviewRatings, ::testing::Values(RatingCase{4, 2, 4}, RatingCase{4, 5, 5}, RatingCase{0, 3, 3}));

TEST_F(Attachments, AReviewMarksAnUnreadPublicationReadAndRemovingItDetachesTheRow)
{
    const auto work = publication();
    // Without this the later check would prove nothing, as a date set earlier would look the same
    // as one set by the review.
    ASSERT_FALSE(work->lastread_date().isValid());
    const auto review = reviews->newReviewWithContent(QStringLiteral("fine"), {}, 1, 0, 0);
    controller->addReviews({review}, work);
    EXPECT_TRUE(work->lastread_date().isValid());
    EXPECT_FALSE(column(work, QStringLiteral("lastread_date")).isNull());
    EXPECT_EQ(work->reviews().size(), 1);

    // Removal clears the owner and keeps the row, so the review still exists but no longer appears
    // in the publication's list.
    controller->removeReview(review, work);
    EXPECT_TRUE(exists(review));
    EXPECT_TRUE(column(review, QStringLiteral("object_id")).toString().isEmpty());
    EXPECT_TRUE(work->reviews().isEmpty());
}

TEST_F(Attachments, CitationItemsAreAppendedListedInOrderAndRemovedPerPublication)
{
    const auto manuscript = publication({{QStringLiteral("manuscript"), true}});
    const auto first = publication();
    const auto second = publication();
    const auto citation = citations->newCitationOfPublications({first}, manuscript, false);
    ASSERT_TRUE(citation);

    const auto items = controller->addCitations({citation}, second);
    ASSERT_EQ(items.size(), 1);
    // The citation already holds an item for the first publication, so the added one goes behind
    // it with priority 1.
    EXPECT_EQ(items.first()->priority(), 1);
    EXPECT_EQ(uuidsOf(controller->publicationsForCitation(citation)), uuidsOf(ZRPublicationsController::PublicationList{first, second}));

    controller->removeCitation(citation, first);
    EXPECT_EQ(uuidsOf(controller->publicationsForCitation(citation)), uuidsOf(ZRPublicationsController::PublicationList{second}));
    // The remaining item keeps priority 1 after the first is removed: items are not renumbered, so
    // priorities give an order but need not start at 0.
    EXPECT_EQ(number(QStringLiteral("SELECT priority FROM CitationItem WHERE citation = ?"), {citation->uuid()}), 1);

    // A temporary citation with no publications gives an empty list.
    const auto unsaved = citations->newCitationOfType(0, true);
    EXPECT_TRUE(controller->publicationsForCitation(unsaved).isEmpty());
}

TEST_F(Attachments, TimesCitedCountsPublicationsAndLogsAnythingElse)
{
    const auto work = publication({{QStringLiteral("times_cited"), 2}});
    // A managed object of another type, placed between the two entries for the publication to show
    // that it is skipped without ending the loop.
    const auto stranger = ZRManagedObject::newObject<ZRKeyword>(store);
    const LogCapture log;
    // The publication is passed twice and counted twice: 2 + 1 + 1 = 4.
    controller->incrementTimesCitedForPublications({work, stranger, work});
    EXPECT_EQ(column(work, QStringLiteral("times_cited")).toLongLong(), 4);
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(
        QStringLiteral("incrementTimesCitedForPublications was called on non-publication object")));
}

TEST_F(Attachments, ConvertingAManuscriptKeepsWhatANormalPublicationHolds)
{
    const auto manuscript = publication({{QStringLiteral("manuscript"), true}});
    manuscript->setManuscriptPath(QStringLiteral("/drafts/paper.docx"));
    manuscript->setManuscriptSourceAppPath(QStringLiteral("/apps/Writer.app"));
    manuscript->setHasBibliography(true);
    manuscript->setFormatted(true);
    manuscript->setSource(QStringLiteral("com.example.import"));
    // The value comes first and the key second, so the property is read back below as
    // "note_for_later" with the value "kept".
    manuscript->setExtensiblePropertyValue(QStringLiteral("kept"), QStringLiteral("note_for_later"));
    // The properties have to be in the row before the conversion, so that their absence afterwards
    // is due to the conversion.
    ASSERT_TRUE(manuscript->save());
    const auto document = storedFile(manuscript, QStringLiteral("fp-docx"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    // The citation belongs to the manuscript and cites another publication. It must disappear with
    // the conversion, since it was part of the manuscript.
    const auto citation = citations->newCitationOfPublications({publication()}, manuscript, false);
    ASSERT_TRUE(citation);

    const QString added = zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("add"));
    const QString fileUpdated = zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("update"));
    const zr::test::controllers::AnnouncementRecorder recorder({added, fileUpdated});
    // The conversion changes the publication in place and returns the same object, so its uuid
    // stays valid for records that refer to it.
    EXPECT_EQ(controller->convertManuscriptToNormalPublication(manuscript), manuscript);

    EXPECT_EQ(column(manuscript, QStringLiteral("manuscript")).toLongLong(), 0);
    EXPECT_FALSE(column(manuscript, QStringLiteral("publication_date")).toString().isEmpty());
    // What the row holds, read into a new object.
    controller->resetObjectContext();
    const auto reread = std::dynamic_pointer_cast<ZRPublication>(controller->publicationWithUUID(manuscript->uuid()));
    ASSERT_TRUE(reread);
    ASSERT_NE(reread, manuscript);
    const QVariantMap stored = reread->extensible_properties();
    // Goes through the stored keys instead of asking for known ones, so that a property with this
    // prefix added later is covered as well.
    for (const QString& key : stored.keys())
        EXPECT_FALSE(key.startsWith(QStringLiteral("manuscript"))) << key.toStdString();
    EXPECT_EQ(stored.value(ZRTomelySourceKey).toString(), QStringLiteral("com.example.import"));
    EXPECT_EQ(stored.value(QStringLiteral("note_for_later")).toString(), QStringLiteral("kept"));
    EXPECT_TRUE(reread->manuscriptPath().isEmpty());
    EXPECT_FALSE(reread->hasBibliography());
    // The manuscript's document stays attached as a record but is no longer the primary file.
    EXPECT_EQ(column(document, QStringLiteral("is_primary")).toLongLong(), 0);
    EXPECT_TRUE(exists(document));
    EXPECT_FALSE(exists(citation));
    // Waits for two events, the added publication and the updated file. They are looked up by
    // content, so their order does not matter.
    const QStringList heard = recorder.waitFor(2);
    EXPECT_TRUE(heard.contains(added + QLatin1Char(' ') + manuscript->uuid())) << heard.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(heard.contains(fileUpdated + QLatin1Char(' ') + document->uuid()));

    // The publication is no longer a manuscript, so a second conversion is refused.
    EXPECT_FALSE(controller->convertManuscriptToNormalPublication(manuscript));
}

} // namespace
} // namespace zr::test::publications
