/*
 * Checks how a file record reads, caches, orders, numbers and describes its annotations. The
 * fixture registers a fake annotations controller, gets it back from the coordinator and saves one
 * record. A test puts annotations into the fake under the record's uuid; the record then asks the
 * fake, which fills the record's list and by-page caches. Whatever is stored after a read stays
 * unseen until the cache is cleared.
 */
#include "tests/model/files/FileRecordTestSupport.h"

#include "tests/model/records/RecordTestSupport.h"

#include <algorithm>

using namespace zr::test::files;
using zr::test::model::TestCoordinator;

namespace {

// The same y goes into the anchor and the bounds, so a location sort sees one height whichever of
// the two it uses. A larger y is nearer the top of the page, and pages count from 0.
std::shared_ptr<TestAnnotation> annotation(qint64 type, qint64 page, double y = 0)
{
    auto made = std::make_shared<TestAnnotation>(type, page);
    made->m_anchor = QPointF(10, y);
    made->m_bounds = QRectF(10, y, 100, 12);
    return made;
}

std::shared_ptr<TestAnnotation> highlight(qint64 page, double y, qint64 textOrderIndex)
{
    auto made = annotation(ZRPDFAnnotationTypeHighlight, page, y);
    made->m_textOrderIndex = textOrderIndex;
    return made;
}

class ZRPDFAnnotations : public ::testing::Test {
protected:
    void SetUp() override
    {
        coordinator = TestCoordinator::library();
        controller = FakeFileControllers::annotations(coordinator);
        ASSERT_TRUE(controller);
        // The record is saved because the fake fills no caches for a record without a row uid.
        // Saving also comes before the first call of store, which files the annotations under the
        // uuid.
        file = ZRManagedObject::newObject<ZRPDF>(coordinator);
        ASSERT_TRUE(file->save());
    }

    // The file's annotations, as the controller would read them.
    void store(const ZRPDF::AnnotationList& annotations) { controller->stored.insert(file->uuid(), annotations); }

    // This member stands first so that the controller classes are registered before SetUp asks the
    // coordinator for one. Members are destroyed in reverse order, so the registration also
    // outlasts the file and the coordinator.
    FakeFileControllers fakes;
    std::shared_ptr<TestCoordinator> coordinator;
    std::shared_ptr<FakeAnnotationsController> controller;
    std::shared_ptr<ZRPDF> file;
};

} // namespace

TEST_F(ZRPDFAnnotations, PagesAreAnsweredFromCachesFilledOnceOnTheMutationQueue)
{
    const auto first = annotation(0, 0, 700);
    const auto second = annotation(2, 3, 100);
    store({first, second});

    // Page 1 has no annotations, and the answer tests false rather than being a list. This first
    // question is also the one that fills both caches.
    EXPECT_FALSE(file->annotationsForPage(1));
    EXPECT_TRUE(controller->onQueue);
    EXPECT_EQ(file->annotationsForPage(3), (ZRPDF::AnnotationList{second}));
    EXPECT_EQ(file->annotations(), (ZRPDF::AnnotationList{first, second}));
    // Three reads, two by page and one of the whole list, have cost a single fill.
    EXPECT_EQ(controller->fills, 1);

    // Clearing drops the list itself, so the next read has to go back to the controller and the
    // count rises from 1 to 2.
    file->clearAnnotationsCache();
    EXPECT_FALSE(file->cachedAnnotations());
    EXPECT_EQ(file->annotations().size(), 2);
    EXPECT_EQ(controller->fills, 2);
}

TEST_F(ZRPDFAnnotations, AnUnsavedFileHasNoPages)
{
    auto unsaved = ZRManagedObject::newObject<ZRPDF>(coordinator);
    EXPECT_TRUE(unsaved->annotations().isEmpty());
    EXPECT_FALSE(unsaved->annotationsForPage(0));
    // The fake returns before it touches the caches when there is no row uid, so the empty list
    // found here was cached by the record itself. The by-page cache stays unset.
    EXPECT_EQ(unsaved->cachedAnnotations(), ZRPDF::AnnotationList());
    EXPECT_FALSE(unsaved->cachedAnnotationsByPage());
}

TEST_F(ZRPDFAnnotations, AddingAndRemovingGoThroughTheController)
{
    const auto note = annotation(0, 1);
    file->addAnnotation(note);
    // The record hands on the controller's answer: first a refusal, then a success. Both attempts
    // reach the controller, hence two recorded removals of the same note.
    controller->removeAnswer = false;
    EXPECT_FALSE(file->removeAnnotation(note));
    controller->removeAnswer = true;
    EXPECT_TRUE(file->removeAnnotation(note));
    ASSERT_EQ(controller->added.size(), 1);
    EXPECT_EQ(controller->added.first().first, note);
    EXPECT_EQ(controller->added.first().second, file->uuid());
    EXPECT_EQ(controller->removed.size(), 2);
}

TEST_F(ZRPDFAnnotations, LocationOrderOnAndAcrossPages)
{
    const auto lowNote = annotation(ZRPDFAnnotationTypeNote, 0, 100);
    const auto highNote = annotation(ZRPDFAnnotationTypeNote, 0, 700);
    const auto pageOneNote = annotation(ZRPDFAnnotationTypeNote, 1, 50);
    const auto lowHighlight = highlight(0, 50, 0);
    const auto ink = annotation(53, 0, 800);
    const auto underline = annotation(ZRPDFAnnotationTypeUnderline, 0, 400);
    const auto strike = annotation(ZRPDFAnnotationTypeStrikeOut, 0, 600);
    store({pageOneNote, ink, lowHighlight, underline, lowNote, strike, highNote});
    // Page comes first, then kind, then height from the top down. The note at 100 precedes the
    // strike-out at 600, so kind outranks height; the type 53 annotation at 800 is the highest on
    // its page and still comes last there.
    EXPECT_EQ(file->annotationsSortedByLocationOnPage(),
        (ZRPDF::AnnotationList{highNote, lowNote, strike, underline, lowHighlight, ink, pageOneNote}));
}

// Highlights with and without a reading-order index on one page: every
// arrangement of the same annotations sorts into the same order, which a
// comparison that is not a strict weak order cannot promise.
TEST_F(ZRPDFAnnotations, HighlightOrderIsTheSameFromEveryStartingArrangement)
{
    const auto a = highlight(0, 100, 1);
    const auto b = highlight(0, 500, 0);
    const auto c = highlight(0, 900, 2);
    const auto d = highlight(0, 300, 0);
    ZRPDF::AnnotationList arrangement{a, b, c, d};
    // This orders the shared pointers by address, not by annotation. next_permutation has to start
    // from the smallest arrangement to go through all 24 before it returns false.
    std::sort(arrangement.begin(), arrangement.end());
    // Highlights with an index come first, by rising index: a with 1, then c with 2. Those with
    // index 0 follow from the top down: b at 500, then d at 300.
    const ZRPDF::AnnotationList expected{a, c, b, d};
    do {
        store(arrangement);
        // Without this the record would answer from the list cached in the previous round, and
        // only the first arrangement would be tested.
        file->clearAnnotationsCache();
        EXPECT_EQ(file->annotationsSortedByLocationOnPage(), expected);
    } while (std::next_permutation(arrangement.begin(), arrangement.end()));
}

TEST_F(ZRPDFAnnotations, ListableAnnotationsAreNotesWithContentsAndHighlightsWithText)
{
    const auto note = annotation(ZRPDFAnnotationTypeNote, 0);
    note->m_contents = QStringLiteral("Check the units");
    note->m_rank = 2;
    const auto emptyNote = annotation(ZRPDFAnnotationTypeNote, 0);
    const auto marked = annotation(ZRPDFAnnotationTypeHighlight, 1);
    marked->m_text = QStringLiteral("tidal range");
    marked->m_rank = 1;
    const auto bare = annotation(ZRPDFAnnotationTypeHighlight, 1);
    const auto underline = annotation(ZRPDFAnnotationTypeUnderline, 1);
    underline->m_text = QStringLiteral("underlined");
    store({note, emptyNote, marked, bare, underline});
    // The ranks decide the order, not the pages: marked has rank 1 on page 1 and precedes note
    // with rank 2 on page 0. The three others have rank 0 and would lead the list if they were not
    // filtered out; underline has text and is dropped for its kind.
    EXPECT_EQ(file->sortedAnnotations(), (ZRPDF::AnnotationList{marked, note}));
}

TEST_F(ZRPDFAnnotations, PrintedPageNumbersFollowTheStartPage)
{
    const auto publications = zr::test::model::FakeControllers::publications(coordinator);
    ASSERT_TRUE(publications);
    // Page indexes count from 0, so index 4 is the fifth page and is numbered 5 when no start page
    // is known.
    const auto note = annotation(ZRPDFAnnotationTypeNote, 4);

    // Without a publication the first-page mark does not count.
    EXPECT_EQ(file->correctedPageNumberForAnnotation(*note), 5);
    file->setFirstPageRemoved(true);
    EXPECT_EQ(file->correctedPageNumberForAnnotation(*note), 5);
    EXPECT_EQ(file->visiblePageNumberForAnnotation(*note), 3);

    const struct {
        QString startpage;
        qint64 printed;
    } cases[] = {
        {QStringLiteral("117"), 121},
        {QStringLiteral(" 117 "), 121},
        {QStringLiteral("12a"), 5},
        {QStringLiteral("xii"), 5},
        {QStringLiteral(""), 4},
        {QString(), 5},
    };
    auto publication = zr::test::records::TestPublication::make();
    publications->publications.insert(QStringLiteral("PUB-1"), publication);
    file->setObject_id(QStringLiteral("PUB-1"));
    // A start page of 117 gives 117 + 4 = 121, and 120 once the first page is marked as removed.
    // Spaces around the number do not matter, while "12a" and "xii" are not read as numbers and
    // fall back to 5.
    for (const auto& c : cases) {
        // The null string stands for a publication without a start page and is passed as an
        // invalid variant.
        publication->setValue(c.startpage.isNull() ? QVariant() : QVariant(c.startpage), QStringLiteral("startpage"));
        // One record serves all cases, so the mark left by the previous round has to be taken back
        // first.
        file->setFirstPageRemoved(false);
        EXPECT_EQ(file->correctedPageNumberForAnnotation(*note), c.printed) << c.startpage.toStdString();
        file->setFirstPageRemoved(true);
        EXPECT_EQ(file->correctedPageNumberForAnnotation(*note), c.printed - 1) << c.startpage.toStdString();
    }
}

TEST_F(ZRPDFAnnotations, TextFormsByKind)
{
    const QDateTime created(QDate(2021, 3, 4), QTime(12, 0), Qt::LocalTime);
    const struct {
        qint64 type;
        // The dated form begins so and ends with the date (the foundation's text).
        const char* withDate;
    } cases[] = {
        {ZRPDFAnnotationTypeNote, "p.3: body -- Written "},
        {ZRPDFAnnotationTypeComment, ""},
        {ZRPDFAnnotationTypeHighlight, "p.3: body -- Highlighted "},
        {ZRPDFAnnotationTypeUnderline, "p.3: body -- Underlined "},
        {ZRPDFAnnotationTypeSecondUnderline, "p.3: body -- Underlined "},
        {ZRPDFAnnotationTypeStrikeOut, "p.3: body -- Struckthrough "},
        {53, ""},
    };
    for (const auto& c : cases) {
        // Page index 2 is printed as "p.3". A note carries its body in the contents and the other
        // kinds in the text, so the next line picks the field to fill by type.
        const auto made = annotation(c.type, 2);
        (c.type == ZRPDFAnnotationTypeNote ? made->m_contents : made->m_text) = QStringLiteral("body");
        made->m_created = created;
        EXPECT_EQ(file->stringRepresentationForAnnotation(made.get()), QStringLiteral("p.3: body")) << c.type;
        const QString dated = file->stringRepresentationForAnnotation(made.get(), true);
        // An empty prefix would match whatever text came back, so such a row is compared as a
        // whole instead.
        if (qstrlen(c.withDate) == 0) {
            EXPECT_EQ(dated, QStringLiteral("")) << c.type;
        } else {
            EXPECT_TRUE(dated.startsWith(QLatin1String(c.withDate))) << dated.toStdString();
            // Only the year is looked for, which leaves the date format open.
            EXPECT_TRUE(dated.contains(QStringLiteral("2021"))) << dated.toStdString();
        }
    }
    EXPECT_EQ(file->stringRepresentationForAnnotation(nullptr, true), QStringLiteral(""));
}
