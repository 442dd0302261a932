/*
 * Exercises the annotation records from type lookup to stored row. Most tests build objects
 * without a coordinator and look at setters, dirty flags, ordering and geometry in memory. The
 * review and store tests open a library through TestCoordinator, save records and read them back
 * through the publication or a select. Where a test is about the dirty flag, it clears the flag
 * just before the setter under test, because earlier setters may have raised it. Geometry is in
 * page space, where a larger y is higher on the page.
 */
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "tests/model/annotations/AnnotationTestSupport.h"

#include <gtest/gtest.h>

namespace {

using zr::test::model::CapturedLog;
using zr::test::model::TestCoordinator;

// Makes a record with no coordinator, so a test can use its setters and getters without a library.
// Such records are not meant to be saved here; the store tests pass a coordinator to newObject
// instead.
template <class T> std::shared_ptr<T> temporary()
{
    return ZRManagedObject::newObject<T>();
}

// One row of the type table: a stored type number and what the three static lookups of
// ZRAnnotation must answer for it.
struct ClassCase {
    qint64 type;
    const char* className; // null: no class
    const char* display;
    const char* plural;
};

class AnnotationTypes : public ::testing::TestWithParam<ClassCase> { };

TEST_P(AnnotationTypes, ClassAndDisplayNamesFollowTheType)
{
    const ClassCase& c = GetParam();
    const ZRManagedObjectClass* found = ZRAnnotation::classForType(c.type);
    // A null className means the type must have no class, but its display names are still checked
    // below. The ASSERT stops the test before the null pointer would be used.
    if (c.className) {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->className(), QLatin1String(c.className));
        EXPECT_TRUE(found->isSubclassOfClass(ZRAnnotation::staticClass()));
    } else {
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(ZRAnnotation::displayNameForType(c.type), QLatin1String(c.display));
    EXPECT_EQ(ZRAnnotation::displayPluralNameForType(c.type), QLatin1String(c.plural));
}

// Types 2 to 5 share ZRHighlight, but only 2 has its own singular name, while its plural is the
// general "Annotations". Types without a class, such as 7, can still have names, and an unknown
// type such as 999 falls back to "Annotation".
INSTANTIATE_TEST_SUITE_P(Table, AnnotationTypes,
    ::testing::Values(ClassCase{0, "ZRNote", "Note", "Notes"}, ClassCase{1, nullptr, "Comment", "Comments"},
        ClassCase{2, "ZRHighlight", "Highlight", "Annotations"}, ClassCase{3, "ZRHighlight", "Annotation", "Annotations"},
        ClassCase{4, "ZRHighlight", "Annotation", "Annotations"}, ClassCase{5, "ZRHighlight", "Annotation", "Annotations"},
        ClassCase{7, nullptr, "Rating", "Ratings"}, ClassCase{50, nullptr, "Button", "Buttons"},
        ClassCase{53, "ZRInkAnnotation", "Ink", "Ink"}, ClassCase{55, "ZRHyperlink", "Annotation", "Annotations"},
        ClassCase{56, nullptr, "Markup", "Markups"}, ClassCase{500, nullptr, "Note", "Notes"},
        ClassCase{999, nullptr, "Annotation", "Annotations"}));

TEST(ZRAnnotationClasses, EachClassWritesTheBaseColumnsThenItsOwn)
{
    // The column order is part of the check, since the lists are compared in sequence. mid(5)
    // drops the first five inherited names, so this test pins only the columns from type onwards;
    // the subclasses are then compared with the full base list plus their own columns.
    const QStringList base = ZRAnnotation::staticClass().allProperties();
    EXPECT_EQ(base.mid(5).join(QLatin1Char(',')),
        QStringLiteral("type,color,created_by,dictionary,external,flagged,hidden,is_mine,object_id,page_nr,"
                       "privacy_level,searchresult"));
    EXPECT_EQ(ZRHighlight::staticClass().allProperties(),
        (base + QStringList{"first_text_index", "text_range_length", "rectangles", "text"}));
    EXPECT_EQ(ZRNote::staticClass().allProperties(), (base + QStringList{"contents", "left", "top", "width", "height"}));
    EXPECT_EQ(ZRInkAnnotation::staticClass().allProperties(), (base + QStringList{"lines_as_strings", "line_width"}));
    // A hyperlink adds no columns, so it has the same list as the base.
    EXPECT_EQ(ZRHyperlink::staticClass().allProperties(), base);
    EXPECT_TRUE(ZRAnnotation::staticClass().isPolymorphic());
    EXPECT_TRUE(ZRHyperlink::staticClass().isPolymorphic());
    EXPECT_FALSE(ZRNote::staticClass().isPolymorphic());
    EXPECT_TRUE(ZRNote::staticClass().descendsFromPolymorphicEntityClass());
    // The abstract base makes no object.
    EXPECT_EQ(ZRAnnotation::staticClass().makeObject(), nullptr);
}

TEST(ZRAnnotationDictionary, TextIsReadAsAPropertyListAndWrittenBackAsXML)
{
    const auto note = temporary<ZRNote>();
    // A new record may already be dirty, so the flag is cleared to show that the setter raises it.
    note->setDirty(false);
    note->setDictionary(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                       "<key>a</key><integer>3</integer></dict></plist>"));
    EXPECT_TRUE(note->dirty());
    EXPECT_EQ(note->dict().toMap().value(QStringLiteral("a")).toLongLong(), 3);
    EXPECT_TRUE(note->dictionary().contains(QLatin1String("<key>a</key>")));

    CapturedLog log;
    note->setDirty(false);
    // Text that does not parse keeps the earlier value, a = 3, and logs one error, but still marks
    // the record dirty.
    note->setDictionary(QStringLiteral("{ unclosed"));
    EXPECT_TRUE(note->dirty());
    EXPECT_EQ(note->dict().toMap().value(QStringLiteral("a")).toLongLong(), 3);
    EXPECT_EQ(log.count(QStringLiteral("Error occurred with deserialising dictionary property list")), 1);

    note->setDirty(false);
    // A value that is a number rather than text is ignored, so the record stays clean.
    note->setDictionary(QVariant(5));
    EXPECT_FALSE(note->dirty());
}

TEST(ZRHyperlink, ANewHyperlinkIsOfItsTypeAndReadsBackAsAHyperlink)
{
    // The class sets its own type number on creation, and classForType must lead back to the same
    // class object. Otherwise a saved hyperlink would load as something else.
    const auto link = temporary<ZRHyperlink>();
    EXPECT_EQ(link->type(), ZRAnnotationTypeHyperlink);
    EXPECT_EQ(ZRAnnotation::classForType(link->type()), &ZRHyperlink::staticClass());
    EXPECT_FALSE(link->hidden()) << "the annotation's own defaults are kept";
    EXPECT_EQ(temporary<ZRNote>()->type(), ZRAnnotationTypeNote);
}

TEST(ZRAnnotationGeometry, BaseRectangleComponentsAndAnchor)
{
    const auto link = temporary<ZRHyperlink>();
    // With no rectangle set, the components read as 0 rather than failing.
    EXPECT_EQ(link->top(), 0);
    EXPECT_EQ(link->width(), 0);
    link->setDirty(false);
    // Setting one component starts from the zero rectangle, so only the width changes: (0, 0, 50,
    // 0).
    link->setWidth(50);
    EXPECT_TRUE(link->dirty());
    EXPECT_EQ(link->rect(), QRectF(0, 0, 50, 0));
    link->setAnchorPoint(QPointF(1.5, -2));
    EXPECT_EQ(link->anchorPoint(), QPointF(1.5, -2));
}

TEST(ZRAnnotationOrder, PageThenTopDownThenLeftToRight)
{
    // On equal pages the larger y comes first, so 700 sorts before 100. At the same y = 700 the
    // smaller x wins, 10 before 300.
    const auto high = temporary<ZRHyperlink>();
    high->setRect(QRectF(300, 700, 5, 5));
    const auto low = temporary<ZRHyperlink>();
    low->setRect(QRectF(10, 100, 5, 5));
    const auto left = temporary<ZRHyperlink>();
    left->setRect(QRectF(10, 700, 5, 5));
    EXPECT_LT(high->compare(*low), 0);
    EXPECT_GT(low->compare(*high), 0);
    EXPECT_LT(left->compare(*high), 0);
    EXPECT_EQ(left->compare(*left), 0);
    // The page outranks the position: low now sorts first on page 0, although its y of 100 is
    // below the 700 of high on page 1.
    low->setPage_nr(0);
    high->setPage_nr(1);
    EXPECT_LT(low->compare(*high), 0);
}

// Notes before every other kind keeps the order transitive: a note on page 9,
// a highlight on page 1 and ink on page 5 sort note, highlight, ink.
TEST(ZRAnnotationOrder, NotesComeFirstAndTheOrderIsTransitive)
{
    const auto note = temporary<ZRNote>();
    note->setPage_nr(9);
    const auto highlight = temporary<ZRHighlight>();
    highlight->setPage_nr(1);
    highlight->setRectValues(QList<QRectF>{QRectF(0, 0, 5, 5)});
    const auto ink = temporary<ZRInkAnnotation>();
    ink->setPage_nr(5);
    // By page alone the order would be highlight, ink, note. All three pairs are compared, since
    // two correct pairs do not prove the third.
    EXPECT_LT(note->compareWithAnnotation(*highlight), 0);
    EXPECT_GT(highlight->compareWithAnnotation(*note), 0);
    EXPECT_LT(highlight->compareWithAnnotation(*ink), 0);
    EXPECT_LT(note->compareWithAnnotation(*ink), 0);
}

TEST(ZRNote, GeometryColourAndType)
{
    // A note corrects some values instead of keeping them as given: width has a floor of 20,
    // colour 0 becomes 1 and the type stays 0.
    const auto note = temporary<ZRNote>();
    EXPECT_EQ(note->width(), 20);
    // The width of 8 is raised to 20 while the height of 300 is kept. Reading by key must give the
    // raised width too, because that is another way to the same value.
    note->setRect(QRectF(100, 500, 8, 300));
    EXPECT_EQ(note->width(), 20);
    EXPECT_EQ(note->height(), 300);
    EXPECT_EQ(note->value(QStringLiteral("width")).toDouble(), 20);
    note->setColor(0);
    EXPECT_EQ(note->color(), 1);
    note->setColor(5);
    EXPECT_EQ(note->color(), 5);
    note->setRect(QRectF(10, 10, 30, 30));
    note->setDirty(false);
    // Moving the anchor moves the origin of the rectangle and keeps its size, so the 30 by 30 note
    // lands at (40, 60).
    note->setAnchorPoint(QPointF(40, 60));
    EXPECT_TRUE(note->dirty());
    EXPECT_EQ(note->rect(), QRectF(40, 60, 30, 30));
    note->setType(7);
    EXPECT_EQ(note->type(), 0);
    note->setContents(QStringLiteral("written"));
    EXPECT_EQ(note->stringRepresentation(), QStringLiteral("written"));
}

TEST(ZRInkAnnotation, BoundingRectHoldsEveryPointOneUnitLarger)
{
    const auto ink = temporary<ZRInkAnnotation>();
    EXPECT_EQ(ink->boundingRect(), QRectF());
    // x runs from 10 to 30 and y from 5 to 40 over both strokes, so the sides are 20 + 1 and 35 +
    // 1. The extra unit gives a single point a box with an area.
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(10, 20), QPointF(30, 5)}, {QPointF(15, 40)}});
    EXPECT_EQ(ink->boundingRect(), QRectF(10, 5, 21, 36));
    // An empty stroke is skipped and does not pull the box to the origin. If no stroke has a
    // point, the result is the null rectangle.
    ink->setLines(QList<ZRInkAnnotation::Line>{{}, {QPointF(3, 4)}});
    EXPECT_EQ(ink->boundingRect(), QRectF(3, 4, 1, 1));
    ink->setLines(QList<ZRInkAnnotation::Line>{{}});
    EXPECT_EQ(ink->boundingRect(), QRectF());
}

TEST(ZRInkAnnotation, EqualValuesLeaveTheRecordClean)
{
    const auto ink = temporary<ZRInkAnnotation>();
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(1, 2)}});
    ink->setLine_width(2.5);
    ink->setDirty(false);
    // Setting the same lines and width again must not raise the flag, or unchanged ink would count
    // as edited.
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(1, 2)}});
    ink->setLine_width(2.5);
    EXPECT_FALSE(ink->dirty());
    // A bare point text leaves the record clean. A null value does change it: the lines then read
    // as an empty list.
    ink->setLines_as_strings(QStringLiteral("{1, 2}"));
    EXPECT_FALSE(ink->dirty());
    ink->setLines_as_strings(QVariant());
    EXPECT_TRUE(ink->dirty());
    EXPECT_EQ(ink->lines(), QList<ZRInkAnnotation::Line>());
    // The type of ink is fixed, so a set to 0 still reads as 53.
    ink->setType(0);
    EXPECT_EQ(ink->type(), 53);
}

TEST(ZRReview, DefaultsAndDisplayNames)
{
    const auto coordinator = TestCoordinator::library();
    const auto review = ZRManagedObject::newObject<ZRReview>(coordinator);
    EXPECT_EQ(review->score(), 1);
    EXPECT_EQ(review->rating(), 0);
    EXPECT_EQ(review->entityDisplayName(), QStringLiteral("Review"));
    // The display names follow the type of the record. A type other than the comment type, here 2,
    // falls back to "Review".
    review->setType(ZRReview::TypeComment);
    EXPECT_EQ(review->entityDisplayName(), QStringLiteral("Comment"));
    EXPECT_EQ(review->entityDisplayPluralName(), QStringLiteral("Comments"));
    review->setType(2);
    EXPECT_EQ(review->entityDisplayName(), QStringLiteral("Review"));
}

// The publication's reviews and own review are loaded as review records.
TEST(ZRReview, PublicationFindsItsReviewsAndOwnRating)
{
    zr::test::model::FakeControllers controllers;
    const auto coordinator = TestCoordinator::library();
    const auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
    // The publication is saved first, and the reviews then refer to it by its uuid in object_id,
    // not by a pointer.
    ASSERT_TRUE(publication->save());
    const auto other = ZRManagedObject::newObject<ZRReview>(coordinator);
    other->setObject_id(publication->uuid());
    other->setContent(QStringLiteral("someone else"));
    ASSERT_TRUE(other->save());
    const auto mine = ZRManagedObject::newObject<ZRReview>(coordinator);
    mine->setObject_id(publication->uuid());
    // The is_mine flag is what tells the user's own review from the other one; both carry the same
    // object_id.
    mine->setIs_mine(true);
    mine->setRating(4);
    ASSERT_TRUE(mine->save());

    // The list includes the user's own review, hence two entries, with the one saved first in
    // front. Entries come back as ZRManagedObject pointers, so each is cast to show that it was
    // loaded as a ZRReview.
    const QList<std::shared_ptr<ZRManagedObject>> reviews = publication->reviews();
    ASSERT_EQ(reviews.size(), 2);
    const auto first = std::dynamic_pointer_cast<ZRReview>(reviews.first());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->content(), QStringLiteral("someone else"));
    const auto own = std::dynamic_pointer_cast<ZRReview>(publication->myReview());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->uuid(), mine->uuid());
    // The rating comes from the user's own review; the other one was left at its default of 0.
    EXPECT_EQ(publication->myRating(), 4);
}

// A row of every class comes back as its class with its values; a row whose
// type has no class is skipped and the others still load.
TEST(ZRAnnotationStore, RowsLoadAsTheirClassAndUnknownTypesAreSkipped)
{
    const auto coordinator = TestCoordinator::library();
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>(coordinator);
    highlight->setType(ZRAnnotationTypeUnderline);
    // Fractional and negative coordinates, here and in the ink below, show that geometry is not
    // rounded on its way through the store.
    highlight->setRectValues(QList<QRectF>{QRectF(10.25, 700, 50, 12), QRectF(10, 680, 40.5, 12)});
    highlight->setTextOrderIndexRange({12, 30});
    highlight->setText(QStringLiteral("marked"));
    highlight->setColor(3);
    ASSERT_TRUE(highlight->save());
    const auto note = ZRManagedObject::newObject<ZRNote>(coordinator);
    note->setRect(QRectF(100, 500, 8, 300));
    note->setContents(QStringLiteral("a note"));
    ASSERT_TRUE(note->save());
    const auto ink = ZRManagedObject::newObject<ZRInkAnnotation>(coordinator);
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(1.5, 2), QPointF(3, 4)}, {QPointF(-1, 0.125)}});
    ink->setLine_width(2.5);
    ASSERT_TRUE(ink->save());
    // The row is written with plain SQL to get a type into the table that classForType has no
    // class for, as the type table above shows for 7.
    ASSERT_TRUE(coordinator->transaction([&] {
        return coordinator->db()->executeSQL(QStringLiteral("INSERT INTO Annotation (uuid, type) VALUES ('R1', 7);"));
    }));

    CapturedLog log;
    // Sorting by ROWID returns the rows in the order they were saved, which the fixed positions 0,
    // 1 and 2 below depend on.
    const std::optional<ZRManagedObjectList> rows = coordinator->selectManagedObjectsForEntity(
        QStringLiteral("Annotation"), nullptr, QString(), {}, QStringLiteral("ROWID"), {}, QString(), {});
    ASSERT_TRUE(rows.has_value());
    // Four rows are stored but only three become objects; the row of type 7 leaves no null entry
    // in the list.
    ASSERT_EQ(rows->size(), 3);
    const auto loadedHighlight = std::dynamic_pointer_cast<ZRHighlight>(rows->at(0));
    ASSERT_NE(loadedHighlight, nullptr);
    EXPECT_EQ(loadedHighlight->type(), 3);
    EXPECT_EQ(loadedHighlight->rectValues(), highlight->rectValues());
    EXPECT_EQ(loadedHighlight->textOrderIndexRange(), (ZRTextRange{12, 30}));
    EXPECT_EQ(loadedHighlight->text(), QStringLiteral("marked"));
    EXPECT_EQ(loadedHighlight->color(), 3);
    const auto loadedNote = std::dynamic_pointer_cast<ZRNote>(rows->at(1));
    ASSERT_NE(loadedNote, nullptr);
    // The width is saved as it is read: never below 20.
    EXPECT_EQ(loadedNote->rect(), QRectF(100, 500, 20, 300));
    EXPECT_EQ(loadedNote->contents(), QStringLiteral("a note"));
    // No colour was set on the note, so it loads with 1.
    EXPECT_EQ(loadedNote->color(), 1);
    const auto loadedInk = std::dynamic_pointer_cast<ZRInkAnnotation>(rows->at(2));
    ASSERT_NE(loadedInk, nullptr);
    EXPECT_EQ(loadedInk->lines(), ink->lines());
    EXPECT_EQ(loadedInk->line_width(), 2.5);
    // At least one message is required rather than an exact number, so the test does not depend on
    // how often the failure is logged.
    EXPECT_GE(log.count(QStringLiteral("Could not create object")), 1);
}

// Pins the stored form of the geometry, then feeds the same text to a second record to show which
// inputs its setter accepts.
TEST(ZRAnnotationStore, StoredGeometryIsTheFramedBase64OfAGzippedPropertyList)
{
    const auto coordinator = TestCoordinator::library();
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>(coordinator);
    highlight->setRectValues(QList<QRectF>{QRectF(1, 2, 3, 4)});
    ASSERT_TRUE(highlight->save());
    // Stays empty if the query gives no result, and the prefix check below then fails.
    QString stored;
    coordinator->transaction([&] {
        const auto rows = coordinator->db()->executeQuery(QStringLiteral("SELECT rectangles FROM Annotation;"));
        if (rows)
            stored = rows->firstResult().value(QStringLiteral("rectangles")).toString();
        return true;
    });
    // The column value is text that itself starts with X and a quote; listFromStoredGeometry takes
    // it with that frame and gives one text per rectangle.
    ASSERT_TRUE(stored.startsWith(QLatin1String("X'")));
    const std::optional<QVariantList> list = zr::annotations::listFromStoredGeometry(stored);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(zr::annotations::rectFromString(list->value(0).toString()), QRectF(1, 2, 3, 4));

    const auto other = temporary<ZRHighlight>();
    other->setDirty(false);
    // Readable rectangle text without the frame is ignored: no value is set and the record stays
    // clean.
    other->setRectangles(QStringLiteral("{{1, 2}, {3, 4}}"));
    EXPECT_FALSE(other->dirty());
    EXPECT_FALSE(other->rectValues().has_value());
    other->setRectangles(stored);
    EXPECT_TRUE(other->dirty());
    EXPECT_EQ(other->rectValues(), QList<QRectF>{QRectF(1, 2, 3, 4)});
    // Text with the frame but a broken body is not ignored: it replaces the rectangle set just
    // before with no value.
    other->setRectangles(QStringLiteral("X'not base64 at all'"));
    EXPECT_FALSE(other->rectValues().has_value());
}

TEST(ZRAnnotationGeometry, RectangleTextsReadBackExactly)
{
    // 1/3 has no finite decimal form and -2.5e-7 may be written with an exponent, so the text
    // needs enough digits and the reader must accept both.
    const QRectF rect(0.1, -2.5e-7, 1.0 / 3.0, 612);
    EXPECT_EQ(zr::annotations::rectFromString(zr::annotations::stringFromRect(rect)), rect);
    EXPECT_EQ(zr::annotations::rectFromString(QStringLiteral("{{10, 20}, {30, 5}}")), QRectF(10, 20, 30, 5));
    // In turn: no text, a point only, a missing height, a letter for a number, and NaN. Each must
    // give no value, not a partly filled rectangle.
    for (const char* bad : {"", "{10, 20}", "{{10, 20}, {30}}", "{{a, 20}, {30, 5}}", "{{nan, 1}, {1, 1}}"})
        EXPECT_FALSE(zr::annotations::rectFromString(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
