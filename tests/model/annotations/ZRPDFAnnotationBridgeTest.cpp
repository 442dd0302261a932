/*
 * Moves annotations between library records and PDF files in both directions and compares many of
 * the results with what outside tools read. The fixture writes a three-page PDF and lets pdftotext
 * say where its words are; those boxes then serve as markup rectangles. Tests that take
 * annotations over open a document, extract records from it and look at what stays behind. Tests
 * that write annotations fill the fake controller's stored list first, call writePDF and read the
 * output back. Page indexes start at zero, and y grows upwards, so a larger y is nearer the top of
 * the page.
 */
#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/model/annotations/AnnotationTestSupport.h"

#include <QDir>
#include <QFile>

#include <poppler-qt6.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using namespace zr::annotations;
using zr::test::annotations::findWord;
using zr::test::annotations::pdftotextWords;
using zr::test::annotations::quadsOf;
using zr::test::annotations::TextLine;
using zr::test::annotations::Word;
using zr::test::files::FakeAnnotationsController;
using zr::test::files::FakeFileControllers;
using zr::test::model::CapturedLog;
using zr::test::model::TestCoordinator;

// COUNT(*) yields a row even for an empty table, so 0 means that there are no annotations, while
// -1 means that the query itself gave nothing. Comparing with an expected count therefore also
// catches a failed query.
int annotationRows(ZRPersistentStoreCoordinator& coordinator)
{
    const auto rows = coordinator.executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Annotation"));
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toInt() : -1;
}

QRectF unite(const QRectF& a, const QRectF& b)
{
    return unionRect(a, b);
}

// googletest builds a new object of this class for each test, and SetUp writes the source PDF
// anew. That matters because one test writes its output over the source.
class PDFAnnotationBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = QDir(zr::test::testHomePath()).filePath(QStringLiteral("text.pdf"));
        // Later expectations rely on these strings and pages: page 0 has two lines, pages 1 and 2
        // have one each. A fatal failure or a skip in SetUp keeps googletest from running the test
        // body, so the bodies use the members without checking them again.
        ASSERT_TRUE(zr::test::annotations::writeTextPDF(source,
            {{TextLine{QStringLiteral("The quick brown fox"), 72, 700},
                 TextLine{QStringLiteral("jumps over the lazy dog"), 72, 680}},
                {TextLine{QStringLiteral("Second page text"), 72, 700}},
                {TextLine{QStringLiteral("Third page"), 72, 700}}}));
        // The boxes come from pdftotext and not from the code under test, so a mistake in the
        // document's own character places cannot cancel itself out.
        words = pdftotextWords(source);
        if (words.isEmpty())
            GTEST_SKIP() << "pdftotext is not installed";
        coordinator = TestCoordinator::library();
        controller = FakeFileControllers::annotations(coordinator);
    }

    // This uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one. A missing word is recorded as a failure and the test goes on with
    // a default Word.
    Word word(const QString& text, int page = 0)
    {
        const std::optional<Word> found = findWord(words, text, page);
        EXPECT_TRUE(found.has_value()) << text.toStdString();
        return found.value_or(Word());
    }

    // Returns null after recording the error text if the file cannot be opened. The failure
    // recorded here does not end the test, so callers stop with ASSERT_NE before they use the
    // document.
    std::unique_ptr<zr::pdf::Document> open(const QString& path)
    {
        ZRError error;
        auto document = zr::pdf::Document::open(path, &error);
        EXPECT_NE(document, nullptr) << error.localizedDescription().toStdString();
        return document;
    }

    // Poppler's own reading of a written file's annotations on one page.
    std::vector<std::unique_ptr<Poppler::Annotation>> popplerAnnotations(const QString& path, int page)
    {
        // A file or page that cannot be loaded gives an empty list, just like a page without
        // annotations. Callers therefore expect a size above zero, which tells the two apart.
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        if (!document)
            return {};
        const std::unique_ptr<Poppler::Page> popplerPage = document->page(page);
        return popplerPage ? popplerPage->annotations() : std::vector<std::unique_ptr<Poppler::Annotation>>();
    }

    // Declared first, so it is constructed before the coordinator and the controller below and
    // destroyed after them.
    FakeFileControllers controllers;
    QString source;
    QList<Word> words;
    std::shared_ptr<TestCoordinator> coordinator;
    // The tests use two of its lists: stored, keyed by file uuid, which they fill before a write,
    // and added, which shows how many records a take-over announced.
    std::shared_ptr<FakeAnnotationsController> controller;
};

// The page's characters are where poppler's own tool finds the words.
TEST_F(PDFAnnotationBridge, PageTextAndCharacterPlacesMatchPdftotext)
{
    const auto document = open(source);
    ASSERT_NE(document, nullptr);
    const zr::pdf::Page& page = *document->page(0);
    const QString text = page.text();
    // Lines are joined by a newline that takes an index of its own: fox ends at 18, the newline is
    // 19 and jumps starts at 20.
    EXPECT_EQ(text, QStringLiteral("The quick brown fox\njumps over the lazy dog"));
    for (const char* name : {"quick", "brown", "lazy", "dog"}) {
        const Word found = word(QString::fromLatin1(name));
        // The four words occur once each, so indexOf has one possible answer: 4 for quick and 35
        // for lazy.
        EXPECT_EQ(characterIndexForRect(page, found.box), text.indexOf(found.text)) << name;
        EXPECT_EQ(page.textInRect(found.box), found.text) << name;
    }
    // Two words of a line with the space between them; a rectangle over
    // nothing has no character.
    EXPECT_EQ(page.textInRect(unite(word("quick").box, word("brown").box)), QStringLiteral("quick brown"));
    EXPECT_EQ(characterIndexForRect(page, QRectF(300, 100, 10, 10)), -1);
    EXPECT_EQ(page.textInRect(QRectF(300, 100, 10, 10)), QString());
}

TEST_F(PDFAnnotationBridge, RectanglesReadInTextOrderAndBlankOnesFromTheTop)
{
    const auto document = open(source);
    ASSERT_NE(document, nullptr);
    const zr::pdf::Page& page = *document->page(0);
    const QRectF blankLow(300, 100, 10, 10), blankHigh(300, 400, 10, 10);
    // quick at index 4 goes before lazy at 35. The blank rectangles have no character, yet they
    // follow the text instead of leading it with their -1, and between them y 400 goes before y
    // 100.
    const QList<QRectF> sorted = rectanglesSortedByLocationOnPage(
        {blankLow, word("lazy").box, blankHigh, word("quick").box}, page);
    EXPECT_EQ(sorted, (QList<QRectF>{word("quick").box, word("lazy").box, blankHigh, blankLow}));
    // The rectangles are passed in reverse, yet the text comes out in page order. No separator is
    // put between the pieces.
    EXPECT_EQ(stringForRectangles(page, {word("dog").box, word("The").box}), QStringLiteral("Thedog"));
}

TEST_F(PDFAnnotationBridge, PDFAnnotationOrderPutsNotesFirstThenLowerOnThePage)
{
    zr::pdf::Annotation note;
    note.kind = zr::pdf::AnnotationKind::Text;
    zr::pdf::Annotation low;
    low.kind = zr::pdf::AnnotationKind::Markup;
    low.bounds = QRectF(0, 100, 5, 5);
    zr::pdf::Annotation high = low;
    high.bounds = QRectF(0, 700, 5, 5);
    // A negative result means that the first annotation sorts earlier. The note wins although its
    // number 5 is larger than 1; between two markups the smaller number decides, and with equal
    // numbers y 100 goes before y 700.
    EXPECT_LT(compareWithAnnotation(note, 5, low, 1), 0);
    EXPECT_LT(compareWithAnnotation(low, 1, high, 1), 0);
    EXPECT_GT(compareWithAnnotation(high, 1, low, 1), 0);
    EXPECT_LT(compareWithAnnotation(high, 0, low, 1), 0);
}

// Annotations another program put into the file become records that match
// the file's text, and only they leave the file.
TEST_F(PDFAnnotationBridge, TakesOverAnnotationsWrittenByAnotherProgram)
{
    const QRectF quickBrown = unite(word("quick").box, word("brown").box);
    const QRectF lazy = word("lazy").box;
    const QRectF fox = word("fox").box;
    const QString annotated = QDir(zr::test::testHomePath()).filePath(QStringLiteral("annotated.pdf"));
    // Each rect holds two corners, so {50, 600, 67, 617} is a note 17 wide and 17 high. The first
    // highlight's rect starts at x 72, where the line's first word begins, but its quads cover
    // only "quick brown", and that is the text expected below.
    const QVariantList pypdf{
        QVariantMap{{"page", 0}, {"subtype", "Highlight"}, {"rect", QVariantList{72, 690, 200, 715}},
            {"quads", quadsOf(quickBrown)}, {"color", QVariantList{1, 1, 0}}},
        QVariantMap{{"page", 0}, {"subtype", "Underline"}, {"rect", QVariantList{72, 670, 300, 695}},
            {"quads", quadsOf(lazy)}, {"color", QVariantList{0, 0, 1}}},
        QVariantMap{{"page", 0}, {"subtype", "StrikeOut"}, {"rect", QVariantList{72, 690, 300, 715}},
            {"quads", quadsOf(fox)}},
        QVariantMap{{"page", 0}, {"subtype", "Text"}, {"rect", QVariantList{50, 600, 67, 617}},
            {"contents", "Read this"}, {"author", "Ada"}},
        QVariantMap{{"page", 1}, {"subtype", "Ink"}, {"rect", QVariantList{90, 90, 210, 160}},
            {"ink", QVariantList{QVariantList{100, 100, 150, 150, 200, 120}}}, {"color", QVariantList{1, 0, 0}},
            {"width", 2.5}},
        // Left alone: a link, a markup whose quadrilaterals are cut short and
        // one whose only rectangle is a speck.
        QVariantMap{{"page", 0}, {"subtype", "Link"}, {"rect", QVariantList{72, 700, 100, 712}}},
        QVariantMap{{"page", 1}, {"subtype", "Highlight"}, {"rect", QVariantList{72, 700, 100, 712}},
            {"quads", QVariantList{72, 712, 100, 712, 72, 700}}},
        QVariantMap{{"page", 1}, {"subtype", "Highlight"}, {"rect", QVariantList{72, 700, 100, 712}},
            {"quads", quadsOf(QRectF(80, 705, 0.02, 0.02))}},
    };
    if (!zr::test::annotations::addAnnotationsWithPypdf(source, annotated, pypdf))
        GTEST_SKIP() << "python3-pypdf is not installed";
    const auto file = zr::test::annotations::storedFile(coordinator, annotated);
    const auto document = open(annotated);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(hasEmbeddedAnnotations(*document));

    // The result maps a page index to that page's records, in the order in which the annotations
    // were added above. The fixed positions at(0) to at(3) below depend on that order.
    const auto taken = extractEmbeddedAnnotations(*document, *file);
    ASSERT_EQ(taken.value(0).size(), 4);
    ASSERT_EQ(taken.value(1).size(), 1);
    for (const auto& record : taken.value(0) + taken.value(1)) {
        // A row id shows that the record was stored and not merely built in memory.
        EXPECT_TRUE(record->rowUID().has_value());
        EXPECT_EQ(record->object_id(), file->uuid());
    }
    EXPECT_EQ(controller->added.size(), 5);

    const auto highlight = std::dynamic_pointer_cast<ZRHighlight>(taken.value(0).at(0));
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->type(), ZRAnnotationTypeHighlight);
    EXPECT_EQ(highlight->text(), QStringLiteral("quick brown"));
    EXPECT_EQ(highlight->color(), 7); // pure yellow is nearest the orange
    EXPECT_EQ(highlight->textOrderIndexRange().location, quint64(document->page(0)->text().indexOf("quick")));
    // value_or turns missing rectangles into an empty list, so the size check stops the test
    // before first() is called on nothing.
    ASSERT_EQ(highlight->rectValues().value_or(QList<QRectF>()).size(), 1);
    // PDF numbers are decimal text and may be rounded on the way, hence a tolerance instead of
    // exact equality.
    EXPECT_NEAR(highlight->rectValues()->first().x(), quickBrown.x(), 0.01);
    EXPECT_NEAR(highlight->rectValues()->first().width(), quickBrown.width(), 0.01);

    const auto underline = std::dynamic_pointer_cast<ZRHighlight>(taken.value(0).at(1));
    ASSERT_NE(underline, nullptr);
    EXPECT_EQ(underline->type(), ZRAnnotationTypeUnderline);
    EXPECT_EQ(underline->text(), QStringLiteral("lazy"));
    const auto strike = std::dynamic_pointer_cast<ZRHighlight>(taken.value(0).at(2));
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(strike->type(), ZRAnnotationTypeStrikeOut);
    EXPECT_EQ(strike->text(), QStringLiteral("fox"));

    const auto note = std::dynamic_pointer_cast<ZRNote>(taken.value(0).at(3));
    ASSERT_NE(note, nullptr);
    // The corner stays at 50, 600, while the 17 by 17 size in the file becomes 20 by 20 in the
    // record.
    EXPECT_EQ(note->rect(), QRectF(50, 600, 20, 20));
    EXPECT_EQ(note->contents(), QStringLiteral("Read this"));
    EXPECT_EQ(note->created_by(), QStringLiteral("Ada"));
    // The file gives this note no colour, and the record ends up with index 1.
    EXPECT_EQ(note->color(), 1);

    const auto ink = std::dynamic_pointer_cast<ZRInkAnnotation>(taken.value(1).at(0));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->lines(),
        (QList<ZRInkAnnotation::Line>{{QPointF(100, 100), QPointF(150, 150), QPointF(200, 120)}}));
    EXPECT_EQ(ink->line_width(), 2.5);
    // Pure red in the file, {1, 0, 0}, becomes index 8. The record holds an index into the
    // library's colours, not the file's own components.
    EXPECT_EQ(ink->color(), 8);
    EXPECT_EQ(ink->page_nr(), 1);

    // What was not taken over stays; the rest has left the document.
    EXPECT_EQ(document->page(0)->annotations().size(), 1);
    // The link is the one left on this page, and it is read as kind Other. The two left on the
    // next page are the highlight with six numbers instead of eight and the one 0.02 wide.
    EXPECT_EQ(document->page(0)->annotations().first().kind, zr::pdf::AnnotationKind::Other);
    EXPECT_EQ(document->page(1)->annotations().size(), 2);
    const QString rewritten = QDir(zr::test::testHomePath()).filePath(QStringLiteral("rewritten.pdf"));
    // Writing the document and reading it back with poppler shows that the removal reaches the
    // file and not just the open object.
    ASSERT_TRUE(document->write(rewritten));
    // The condition asks whether there is a verdict at all, and the expectation inside looks at
    // the verdict itself. An empty optional leaves the check out.
    if (const std::optional<bool> check = zr::test::annotations::qpdfCheckPasses(rewritten)) {
        EXPECT_TRUE(*check);
    }
    EXPECT_EQ(popplerAnnotations(rewritten, 0).size(), 1u);
    EXPECT_EQ(popplerAnnotations(rewritten, 1).size(), 2u);
}

// The file written with the library's annotations passes qpdf's check and
// poppler reads back what was placed, on the pages as shown.
TEST_F(PDFAnnotationBridge, WritesAFileWithTheLibraryAnnotationsAndRotations)
{
    const auto file = zr::test::annotations::storedFile(coordinator, source);
    // From here on a shown index is the stored index minus one. The output has two pages: stored
    // page 1 becomes 0 and stored page 2 becomes 1.
    file->setFirstPageRemoved(true);
    // By shown page: stored pages 2 and 7.
    file->rotatePageAtIndex(1, 90);
    // Only two pages are shown, so index 6 does not exist in the output. That costs a warning but
    // does not fail the write.
    file->rotatePageAtIndex(6, 90);

    // Annotations take the stored page index, unlike the rotations above, so this note on page 2
    // is expected on output page 1.
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 2, false);
    note->setRect(QRectF(50, 600, 17, 17));
    note->setContents(QStringLiteral("On the shown second page"));
    const auto underline = zr::annotations::newAnnotationForPDF<ZRHighlight>(*file, 1, false);
    underline->setType(ZRAnnotationTypeUnderline);
    underline->setColor(6);
    underline->setRectValues(QList<QRectF>{word("page", 1).box});
    const auto strike = zr::annotations::newAnnotationForPDF<ZRHighlight>(*file, 1, false);
    strike->setType(ZRAnnotationTypeStrikeOut);
    strike->setColor(2);
    strike->setRectValues(QList<QRectF>{word("Second", 1).box});
    const auto invalid = zr::annotations::newAnnotationForPDF<ZRHighlight>(*file, 1, false);
    // A rectangle without any area cannot be placed. The highlight is passed to the write like the
    // others, but the first output page is expected to hold only the underline and the strike-out.
    invalid->setRectValues(QList<QRectF>{QRectF(0, 0, 0, 0)});
    const auto ink = zr::annotations::newAnnotationForPDF<ZRInkAnnotation>(*file, 2, false);
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(100, 100), QPointF(120, 130)}});
    ink->setLine_width(3);
    ink->setColor(8);
    // On the removed first page: not placed.
    const auto hidden = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    // The order of this list carries over to the pages of the output: the underline before the
    // strike-out, and the note before the ink.
    controller->stored.insert(file->uuid(), {note, underline, strike, invalid, ink, hidden});

    const QString written = QDir(zr::test::testHomePath()).filePath(QStringLiteral("written.pdf"));
    CapturedLog log;
    ZRError error;
    ASSERT_TRUE(writePDF(*file, written, true, &error)) << error.localizedDescription().toStdString();
    // The hidden note lies on stored page 0, and 0 - 1 gives the -1 in this message.
    EXPECT_EQ(log.count(QStringLiteral("WARNING! Could not add annotation on page at index -1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("WARNING! Could not rotate page at index 6")), 1);
    if (const std::optional<bool> check = zr::test::annotations::qpdfCheckPasses(written)) {
        EXPECT_TRUE(*check);
    }
    // One rotation per output page: the turn asked for at shown index 1 lands on the second page,
    // and the first stays upright.
    EXPECT_EQ(zr::test::files::pdfinfoPageRotations(written, 2), (QList<int>{0, 90}));

    const auto first = popplerAnnotations(written, 0);
    ASSERT_EQ(first.size(), 2u);
    // The vector owns the annotations, so the pointers taken from it are valid only while it
    // lives.
    const auto* underlined = dynamic_cast<const Poppler::HighlightAnnotation*>(first.at(0).get());
    ASSERT_NE(underlined, nullptr);
    EXPECT_EQ(underlined->highlightType(), Poppler::HighlightAnnotation::Underline);
    // QColor equality also compares the colour model, so the colour read back is turned into RGB
    // before it meets the RGB constant.
    EXPECT_EQ(underlined->style().color().toRgb(), QColor(Qt::black));
    const auto* struck = dynamic_cast<const Poppler::HighlightAnnotation*>(first.at(1).get());
    ASSERT_NE(struck, nullptr);
    EXPECT_EQ(struck->highlightType(), Poppler::HighlightAnnotation::StrikeOut);
    EXPECT_EQ(struck->style().color().toRgb(), QColor(Qt::red));
    EXPECT_EQ(struck->style().width(), 2);
    const auto second = popplerAnnotations(written, 1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second.at(0)->subType(), Poppler::Annotation::AText);
    EXPECT_EQ(second.at(0)->contents(), QStringLiteral("On the shown second page"));
    EXPECT_EQ(second.at(1)->subType(), Poppler::Annotation::AInk);

    // Placing a highlight set its character range from the page.
    EXPECT_EQ(underline->textOrderIndexRange().location,
        quint64(QStringLiteral("Second page text").indexOf(QLatin1String("page"))));
}

TEST_F(PDFAnnotationBridge, UnderlinesAreDarkenedTwiceUnlessGrey)
{
    const auto underline = ZRManagedObject::newObject<ZRHighlight>();
    underline->setType(ZRAnnotationTypeUnderline);
    underline->setColor(2);
    underline->setRectValues(QList<QRectF>{QRectF(10, 10, 50, 12), QRectF(10, 30, 50, 12)});
    const auto representation = pdfRepresentation(*underline, false);
    ASSERT_TRUE(representation.has_value());
    EXPECT_EQ(representation->markupType, zr::pdf::MarkupTypeUnderline);
    // The width depends on the kind of markup: 3 for this underline, 10 for the highlight below.
    EXPECT_EQ(representation->borderWidth, 3);
    EXPECT_EQ(representation->color, zr::darkerColor(zr::darkerColor(colorForAnnotationColor(2))));
    // Each rectangle contributes its four corners, so two rectangles give 2 * 4 = 8 points.
    EXPECT_EQ(representation->quadrilateralPoints.size(), 8);
    // A colour index from elsewhere that has no colour is drawn as colour 1.
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>();
    highlight->setColor(42);
    highlight->setRectValues(QList<QRectF>{QRectF(10, 10, 50, 12)});
    EXPECT_EQ(pdfRepresentation(*highlight, true)->color, colorForAnnotationColor(1));
    EXPECT_EQ(pdfRepresentation(*highlight, true)->borderWidth, 10);
}

// Either end of the range having moved is a change.
TEST_F(PDFAnnotationBridge, AStoredNewAnnotationIsTheOneObjectOfItsRow)
{
    const auto file = zr::test::annotations::storedFile(coordinator, source);
    // With false as the last argument the record is stored at once, which gives it a row id and
    // enters it in the controller's object map.
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    ASSERT_TRUE(note && note->rowUID());
    // Comparing shared pointers compares addresses, so this asks for the very same object and not
    // for an equal copy. Two objects for one row could drift apart when either is edited.
    EXPECT_EQ(controller->objectMap().objectWithUUID(note->uuid()), note);
    EXPECT_EQ(controller->objectWithUUID(note->uuid()), note) << "a lookup answers the same object";

    const auto draft = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, true);
    ASSERT_TRUE(draft);
    EXPECT_FALSE(controller->objectMap().objectWithUUID(draft->uuid())) << "a temporary one stays out";
}

TEST_F(PDFAnnotationBridge, RefreshesTheRangeWhenEitherEndMoved)
{
    const auto document = open(source);
    ASSERT_NE(document, nullptr);
    const zr::pdf::Page* page = document->page(0);
    const qint64 quick = page->text().indexOf("quick");
    const qint64 lazy = page->text().indexOf("lazy");
    const auto file = zr::test::annotations::storedFile(coordinator, source);
    const auto highlight = zr::annotations::newAnnotationForPDF<ZRHighlight>(*file, 0, false);
    highlight->setRectValues(QList<QRectF>{word("quick").box, word("lazy").box});

    struct Case {
        ZRTextRange current;
        ZRTextRange expected;
    };
    // The range runs from the first character of the first rectangle to the first character of the
    // last one. With quick at 4 and lazy at 35 the length is 31, so the letters of lazy itself are
    // not counted.
    const quint64 length = quint64(lazy - quick);
    // In turn: a range that is already right, one whose end is wrong, one whose start is wrong and
    // one that is empty. All four must end as location 4, length 31.
    for (const Case& c : {Case{{quint64(quick), length}, {quint64(quick), length}},
             Case{{quint64(quick), 3}, {quint64(quick), length}}, Case{{0, length}, {quint64(quick), length}},
             Case{{0, 0}, {quint64(quick), length}}}) {
        highlight->setTextOrderIndexRange(c.current);
        // Clearing the flag first makes the check below meaningful: a dirty record after the
        // refresh can then only come from the refresh itself.
        highlight->setDirty(false);
        refreshTextOrderIndexRangeForHighlight(*highlight, page);
        EXPECT_EQ(highlight->textOrderIndexRange(), c.expected) << c.current.location << "," << c.current.length;
        EXPECT_FALSE(highlight->dirty()); // saved when changed
    }
    // The ends in the wrong order, or off the text: nothing changes.
    highlight->setRectValues(QList<QRectF>{word("lazy").box, word("quick").box});
    // With the rectangles swapped the start would be 35 and the end 4, a length of -31 that the
    // unsigned range cannot hold. The range {1, 2} fits neither word, so an unwanted update would
    // show.
    highlight->setTextOrderIndexRange({1, 2});
    refreshTextOrderIndexRangeForHighlight(*highlight, page);
    EXPECT_EQ(highlight->textOrderIndexRange(), (ZRTextRange{1, 2}));
    // A null page is accepted and leaves the record as it is.
    refreshTextOrderIndexRangeForHighlight(*highlight, nullptr);
    EXPECT_EQ(highlight->textOrderIndexRange(), (ZRTextRange{1, 2}));
}

TEST_F(PDFAnnotationBridge, WritingWithoutAnnotationsCopiesAndNeverOverwrites)
{
    const auto file = zr::test::annotations::storedFile(coordinator, source);
    const QString copy = QDir(zr::test::testHomePath()).filePath(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(writePDF(*file, copy, false));
    QFile original(source), copied(copy);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), copied.readAll());
    // The destination exists by now, and a plain copy refuses it. A write with annotations does
    // replace an existing file, as the next test does with its own source.
    EXPECT_FALSE(writePDF(*file, copy, false));
}

// A source that is no PDF fails the write and leaves the destination as it
// was; writing onto the source itself replaces it with a sound file.
TEST_F(PDFAnnotationBridge, AFailedWriteLeavesTheDestinationAlone)
{
    const QString junk = QDir(zr::test::testHomePath()).filePath(QStringLiteral("junk.pdf"));
    const QString destination = QDir(zr::test::testHomePath()).filePath(QStringLiteral("kept.pdf"));
    // Each QFile is closed at the end of its loop pass, so the bytes are on disk before writePDF
    // opens the files. The junk file starts with a PDF header but has no objects behind it.
    for (const auto& [path, bytes] : {std::pair{junk, QByteArray("%PDF-1.4 this is not a PDF")},
             std::pair{destination, QByteArray("keep me")}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const auto broken = zr::test::annotations::storedFile(coordinator, junk);
    ZRError error;
    EXPECT_FALSE(writePDF(*broken, destination, true, &error));
    EXPECT_FALSE(error.isNull());
    QFile kept(destination);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));

    const auto file = zr::test::annotations::storedFile(coordinator, source);
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    note->setRect(QRectF(10, 10, 20, 20));
    controller->stored.insert(file->uuid(), {note});
    // Input and output are the same path here. The three pages and the single note found
    // afterwards show that the source's pages survived being replaced.
    ASSERT_TRUE(writePDF(*file, source, true));
    const auto reopened = open(source);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->pageCount(), 3);
    EXPECT_EQ(reopened->page(0)->annotations().size(), 1);
}

// Counts what a connection writes: COMMITs, and writes run outside any
// transaction (each a commit of its own).
class CommitTrace {
public:
    // A connection has one trace callback, so this replaces any set earlier, and only statements
    // run on this connection are counted. SQLite keeps the plain pointer to this object, which is
    // why copying is deleted.
    explicit CommitTrace(ZRPersistentStoreCoordinator& coordinator)
        : m_handle(coordinator.db()->databaseHandle())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &CommitTrace::record, this);
    }
    // An empty mask and a null callback end the tracing, so SQLite does not call into a destroyed
    // object. The handle is borrowed, so the connection must still be open here.
    ~CommitTrace() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    CommitTrace(const CommitTrace&) = delete;
    CommitTrace& operator=(const CommitTrace&) = delete;

    int commits = 0;
    int writesOnTheirOwn = 0;

private:
    // SQLite calls this when a statement starts to run and passes its SQL as the last argument. It
    // is static to fit the C callback type and reaches its object through the context pointer.
    static int record(unsigned, void* context, void*, void* text)
    {
        auto* self = static_cast<CommitTrace*>(context);
        const QByteArray statement = QByteArray(static_cast<const char*>(text)).trimmed().toUpper();
        // END is another spelling of COMMIT in SQLite. Autocommit is on only outside a
        // transaction, so a write seen then commits by itself; a hundred INSERTs between BEGIN and
        // COMMIT add one to commits and nothing to the other counter.
        if (statement.startsWith("COMMIT") || statement.startsWith("END"))
            ++self->commits;
        else if ((statement.startsWith("INSERT") || statement.startsWith("UPDATE") || statement.startsWith("DELETE")
                     || statement.startsWith("REPLACE"))
            && sqlite3_get_autocommit(self->m_handle))
            ++self->writesOnTheirOwn;
        return 0;
    }

    sqlite3* m_handle;
};

// A file naming one highlight 50,000 times on its page holds one highlight.
TEST_F(PDFAnnotationBridge, OneAnnotationNamedManyTimesIsTakenOverOnce)
{
    QByteArray annots;
    for (int i = 0; i < 50000; ++i)
        annots += "6 0 R ";
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("repeated.pdf"));
    // Objects are numbered from 1 in list order, which the references inside them rely on: 5 0 R
    // is the page and 6 0 R, the name repeated above, is the highlight at the end.
    ASSERT_TRUE(zr::test::writeBytes(path,
        zr::test::handMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [5 0 R] >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            zr::test::handMadeStream({}, "BT /F1 12 Tf 72 700 Td (Marked words) Tj ET"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents 4 0 R /Annots ["
                + annots + "] >>",
            "<< /Type /Annot /Subtype /Highlight /Rect [70 695 200 715] /QuadPoints [70 712 200 712 70 697 200 697] "
            "/C [1 1 0] >>"})));
    const auto file = zr::test::annotations::storedFile(coordinator, path);
    const auto document = open(path);
    ASSERT_NE(document, nullptr);
    // The repeats already collapse when the document is read, before anything is taken over.
    ASSERT_EQ(document->page(0)->annotations().size(), 1);

    const auto taken = extractEmbeddedAnnotations(*document, *file);
    ASSERT_EQ(taken.value(0).size(), 1);
    const auto highlight = std::dynamic_pointer_cast<ZRHighlight>(taken.value(0).first());
    ASSERT_NE(highlight, nullptr);
    // The quadrilateral spans x 70 to 200 and y 697 to 712, hence 130 by 15. The slightly larger
    // /Rect is not used.
    EXPECT_EQ(highlight->rectValues(), QList<QRectF>{QRectF(70, 697, 130, 15)});
    EXPECT_EQ(annotationRows(*coordinator), 1);
    EXPECT_TRUE(document->page(0)->annotations().isEmpty());
}

// Twenty pages of a thousand notes each: the first ten thousand are taken
// over, in batches of one transaction each, and the later pages keep theirs.
TEST_F(PDFAnnotationBridge, AnnotationsAreCappedPerDocumentAndStoredInBatches)
{
    constexpr int pages = 20;
    constexpr int perPage = 1000;
    // If the cap is ever raised to 20,000 or more, this stops the build, because the document
    // would no longer exceed it.
    static_assert(pages * perPage > maximumAnnotationsTakenOverPerDocument);
    // The second object is a placeholder for the page tree, which can only be filled in once the
    // numbers of all pages are known.
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        // A page's number is its position in the list plus one, and its notes follow directly: the
        // first page is object 3 with notes 4 to 1003, so the second page is object 1004.
        const qint64 page = qint64(objects.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        QByteArray annots;
        for (int n = 0; n < perPage; ++n)
            annots += QByteArray::number(page + 1 + n) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
        for (int n = 0; n < perPage; ++n) {
            // Fifty notes to a row, 10 apart, with rows 30 apart, so no two share a place. Note 51
            // has x 20 + 1 * 10 = 30 and y 20 + 1 * 30 = 50.
            const QByteArray x = QByteArray::number(20 + n % 50 * 10);
            const QByteArray y = QByteArray::number(20 + n / 50 * 30);
            objects.push_back("<< /Type /Annot /Subtype /Text /Rect [" + x + " " + y + " " + x + " " + y
                + "] /Contents (Note " + QByteArray::number(n) + ") >>");
        }
    }
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("crowded.pdf"));
    ASSERT_TRUE(zr::test::writeBytes(path, zr::test::handMadePDF(objects)));
    const auto file = zr::test::annotations::storedFile(coordinator, path);
    const auto document = open(path);
    ASSERT_NE(document, nullptr);

    QMap<qint64, QList<std::shared_ptr<ZRAnnotation>>> taken;
    int commits = 0;
    {
        const CommitTrace trace(*coordinator);
        taken = extractEmbeddedAnnotations(*document, *file);
        EXPECT_EQ(trace.writesOnTheirOwn, 0);
        // Copied out because the trace object ends with this block.
        commits = trace.commits;
    }
    qsizetype records = 0;
    for (const auto& onPage : taken)
        records += onPage.size();
    EXPECT_EQ(records, maximumAnnotationsTakenOverPerDocument);
    EXPECT_EQ(annotationRows(*coordinator), maximumAnnotationsTakenOverPerDocument);
    EXPECT_GE(commits, 1);
    // The bound holds only if batches are filled before they are committed; a transaction for each
    // annotation would far exceed it.
    EXPECT_LE(commits, maximumAnnotationsTakenOverPerDocument / annotationBatchSize);
    // With a cap of ten thousand this is 10: pages 0 to 9 are taken over completely, and page 10
    // is the first left untouched.
    const int full = maximumAnnotationsTakenOverPerDocument / perPage;
    EXPECT_EQ(taken.value(full - 1).size(), perPage);
    // A page from which nothing was taken has no entry at all, not an empty list.
    EXPECT_FALSE(taken.contains(full));
    EXPECT_TRUE(document->page(full - 1)->annotations().isEmpty());
    EXPECT_EQ(document->page(full)->annotations().size(), perPage);
    EXPECT_EQ(document->page(pages - 1)->annotations().size(), perPage);
}

// Needs neither the fixture nor pdftotext, so it also runs where the tests above are skipped.
TEST(PDFDocument, UnreadableInputIsAnErrorNotACrash)
{
    // The last input names its catalog as its own page tree, a loop that must not be followed
    // forever. Either outcome is accepted: the unreadable error, or a document without pages.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a pdf"), QByteArray("%PDF-1.7\n%%EOF"),
             QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF")}) {
        ZRError error;
        const auto document = zr::pdf::Document::openData(bytes, &error);
        if (!document)
            EXPECT_EQ(error.code(), zr::pdf::ErrorUnreadable) << bytes.toStdString();
        else
            EXPECT_EQ(document->pageCount(), 0);
    }
}

} // namespace
