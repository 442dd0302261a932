/*
 * Drives the page view with real one-page PDFs written to the test home: where page points land,
 * how highlights are painted, and how mouse and keyboard move the selection. Each test writes a
 * page, sizes the view, loads the page with setPage, and then hands over annotations made in
 * memory. Expected positions are given in page space, where y grows upward, and go through
 * pageToView to reach view pixels, where y grows downward. Events are sent straight to the widget,
 * so their effect can be checked on the next line.
 */
#include "ZRFoundation/views/pdf/ZRPDFPageView.h"

#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// A Letter page (612 x 792) with a word near the top left, turned by the
// rotation.
QString rotatedPagePDF(int rotation)
{
    // The rotation is part of the name, so files made for different rotations in one test don't
    // overwrite each other.
    const QString plain = QDir(zr::test::testHomePath()).filePath(QStringLiteral("plain-%1.pdf").arg(rotation));
    if (!zr::test::writeTextPDF(plain, {{zr::test::TextLine{QStringLiteral("Overlay"), 72, 700, 24}}}))
        return QString();
    if (rotation == 0)
        return plain;
    // The text is always laid out upright first, and the turn is then set on the page. The result
    // goes to a second path, not over the file the document was opened from. A failure at any step
    // gives an empty string, which callers assert on.
    auto document = zr::pdf::Document::open(plain);
    if (!document || !document->page(0)->setRotation(rotation))
        return QString();
    const QString turned = QDir(zr::test::testHomePath()).filePath(QStringLiteral("turned-%1.pdf").arg(rotation));
    return document->write(turned) ? turned : QString();
}

std::shared_ptr<ZRHighlight> highlightAt(const QRectF& rect, qint32 color)
{
    auto highlight = std::make_shared<ZRHighlight>();
    highlight->setColor(color);
    highlight->setRectValues(QList<QRectF>{rect});
    return highlight;
}

// Sends the press alone, without a release, so the selection has to change on the press itself.
void click(QWidget& widget, const QPointF& at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// Delivers the key directly to the widget, which therefore needs no keyboard focus. Like click, it
// sends no release.
void key(QWidget& widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(&widget, &press);
}

} // namespace

TEST(PDFPageView, PageCornersLandOnTheViewAtEveryRotation)
{
    // Letter is 612 x 792: in a 612 x 792 view upright, or 792 x 612 turned.
    struct Case {
        int rotation;
        QPointF pageBottomLeft; // where page point (0, 0) lands in the view
        QPointF pageTopLeft; // where (0, 792) lands
    };
    // At 90 the page's left edge becomes the top edge of the view: the bottom left corner goes to
    // (0, 0) and the top left to (792, 0). At 0 only the y axis flips, so page y 0 is view y 792.
    const Case cases[] = {
        {0, QPointF(0, 792), QPointF(0, 0)},
        {90, QPointF(0, 0), QPointF(792, 0)},
        {180, QPointF(612, 0), QPointF(612, 792)},
        {270, QPointF(792, 612), QPointF(0, 612)},
    };
    for (const Case& c : cases) {
        const QString path = rotatedPagePDF(c.rotation);
        ASSERT_FALSE(path.isEmpty());
        ZRPDFPageView view;
        // Quarter turns swap width and height: 90 % 180 is 90, so the view becomes 792 x 612. With
        // the view exactly as large as the turned page, one point is one pixel and the expected
        // corners are plain page measures.
        const bool turned = c.rotation % 180 != 0;
        view.resize(turned ? 792 : 612, turned ? 612 : 792);
        ASSERT_TRUE(view.setPage(path, 0));
        EXPECT_EQ(view.page().rotation, c.rotation);
        const QTransform toView = view.pageToView();
        EXPECT_NEAR(toView.map(QPointF(0, 0)).x(), c.pageBottomLeft.x(), 1e-6) << c.rotation;
        EXPECT_NEAR(toView.map(QPointF(0, 0)).y(), c.pageBottomLeft.y(), 1e-6) << c.rotation;
        EXPECT_NEAR(toView.map(QPointF(0, 792)).x(), c.pageTopLeft.x(), 1e-6) << c.rotation;
        EXPECT_NEAR(toView.map(QPointF(0, 792)).y(), c.pageTopLeft.y(), 1e-6) << c.rotation;
        // The way back has to undo the whole transform, rotation included. The point (100, 650) is
        // off both centre lines, so a swapped or mirrored axis would show.
        const QPointF back = view.pagePointForViewPoint(toView.map(QPointF(100, 650)));
        EXPECT_NEAR(back.x(), 100, 1e-6);
        EXPECT_NEAR(back.y(), 650, 1e-6);
    }
    ZRPDFPageView view;
    // Both kinds of failure are reported through the return value: a file that cannot be opened,
    // and an index beyond the single page, whose index is 0.
    EXPECT_FALSE(view.setPage(QStringLiteral("/nonexistent.pdf"), 0));
    EXPECT_FALSE(view.setPage(rotatedPagePDF(0), 3));
}

TEST(PDFPageView, AHighlightIsDrawnOverItsWordAtEveryRotation)
{
    for (const int rotation : {0, 90, 180, 270}) {
        const QString path = rotatedPagePDF(rotation);
        ASSERT_FALSE(path.isEmpty());
        ZRPDFPageView view;
        view.resize(rotation % 180 ? 792 : 612, rotation % 180 ? 612 : 792);
        ASSERT_TRUE(view.setPage(path, 0));
        // Around the word, in page space, reaching above its letters.
        const QRectF word(72, 692, 100, 40);
        view.setAnnotations({highlightAt(word, 4)});
        // The expected colour is taken from the overlay itself, so the test doesn't depend on what
        // colour index 4 stands for in the current appearance.
        const QColor drawn = view.overlays().front()->color();
        const QImage image = view.grabPage();
        // A point well outside the word shows that the page is white there and that the highlight
        // doesn't spill over.
        const QColor blank = image.pixelColor(view.pageToView().map(QPointF(400, 300)).toPoint());
        EXPECT_EQ(blank, QColor(Qt::white)) << rotation;
        // Over white the multiplied highlight shows its own colour.
        const QColor above = image.pixelColor(view.pageToView().map(QPointF(120, 729)).toPoint());
        // The differences of the three channels are added up, and a total of 6 is allowed for
        // rounding in blending.
        EXPECT_LE(std::abs(above.red() - drawn.red()) + std::abs(above.green() - drawn.green())
                + std::abs(above.blue() - drawn.blue()), 6)
            << rotation << " " << above.name().toStdString() << " " << drawn.name().toStdString();
        // The word's letters stay dark under it.
        int dark = 0;
        // Samples 86 columns along y 705, which crosses the letters, and counts the dark pixels.
        // An opaque highlight would hide the letters and leave none. Mapping each point through
        // pageToView makes the same row work for every rotation.
        for (int x = 74; x < 160; ++x)
            dark += qGray(image.pixel(view.pageToView().map(QPointF(x, 705)).toPoint())) < 100;
        EXPECT_GT(dark, 3) << rotation;
    }
}

TEST(PDFPageView, ClicksSelectTheTopOverlayAndTabMovesInReadingOrder)
{
    const QString path = rotatedPagePDF(0);
    ZRPDFPageView view;
    view.resize(612, 792);
    ASSERT_TRUE(view.setPage(path, 0));
    const auto lower = highlightAt(QRectF(72, 300, 100, 12), 3);
    const auto upper = highlightAt(QRectF(72, 600, 100, 12), 3);
    const auto note = std::make_shared<ZRNote>();
    note->setRect(QRectF(500, 100, 20, 20));
    note->setCreated_by(QStringLiteral("Ada"));
    auto ink = std::make_shared<ZRInkAnnotation>();
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(80, 304), QPointF(90, 306)}});
    // The ink lies over the lower highlight, later in z order.
    view.setAnnotations({lower, upper, note, ink});
    ASSERT_EQ(view.overlays().size(), 4u);

    // The point (85, 305) is the middle of the ink line and also lies within the lower highlight,
    // so the hit test has two candidates.
    click(view, view.pageToView().map(QPointF(85, 305)));
    ASSERT_NE(view.selectedOverlay(), nullptr);
    EXPECT_EQ(view.selectedOverlay()->representedAnnotation(), ink) << "the one on top";
    EXPECT_EQ(view.accessibleDescription(), QStringLiteral("Ink"));
    // At x 150 the ink, which ends at 90, is out of reach, while the highlight runs to 172.
    // Selecting it must also deselect the ink, the fourth overlay.
    click(view, view.pageToView().map(QPointF(150, 305)));
    EXPECT_EQ(view.selectedOverlay()->representedAnnotation(), lower);
    EXPECT_FALSE(view.overlays()[3]->isSelected());
    // A click that hits no overlay clears the selection, so the first Tab below starts with
    // nothing selected.
    click(view, view.pageToView().map(QPointF(400, 400)));
    EXPECT_EQ(view.selectedOverlay(), nullptr);

    // Notes first, then from the top of the page down.
    QList<std::shared_ptr<ZRAnnotation>> order;
    // Five presses for four overlays: the fifth has to wrap round to the first.
    for (int i = 0; i < 5; ++i) {
        key(view, Qt::Key_Tab);
        order << view.selectedOverlay()->representedAnnotation();
    }
    // The note leads although it sits lowest on the page, at y 100. The upper highlight follows,
    // then the lower one, whose top is at 312, and the ink, whose top is at 306. This is not the z
    // order given to setAnnotations.
    const QList<std::shared_ptr<ZRAnnotation>> expected{note, upper, lower, ink, note};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(view.accessibleDescription(), QStringLiteral("Note by Ada"));
    // Going back from the first overlay wraps to the last one.
    key(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedOverlay()->representedAnnotation(), ink);

    // Tab wraps from the ink to the note again. Selecting a note doesn't open its editor; that
    // takes Return.
    key(view, Qt::Key_Tab);
    auto* noteOverlay = dynamic_cast<ZRPDFNote*>(view.selectedOverlay());
    ASSERT_NE(noteOverlay, nullptr);
    EXPECT_FALSE(noteOverlay->isVisible());
    key(view, Qt::Key_Return);
    EXPECT_TRUE(noteOverlay->isVisible()) << "Return opens the selected note's editor";
    key(view, Qt::Key_Tab);
    EXPECT_FALSE(noteOverlay->isVisible()) << "moving on closes it";
}

TEST(PDFPageView, OverlaysWithGeometryThatIsNotFiniteAreLeftOutOfTheOrder)
{
    ZRPDFPageView view;
    view.resize(612, 792);
    ASSERT_TRUE(view.setPage(rotatedPagePDF(0), 0));
    const auto broken = std::make_shared<ZRNote>();
    broken->setRect(QRectF(std::nan(""), 10, 20, 20));
    // An infinite width passes ZRNSRectIsValid, so the reading order needs a stricter test than
    // that one: just the third, finite overlay may remain in it.
    const auto infinite = highlightAt(QRectF(0, 0, std::numeric_limits<double>::infinity(), 10), 2);
    view.setAnnotations({broken, infinite, highlightAt(QRectF(10, 10, 10, 10), 2)});
    EXPECT_EQ(view.overlaysInReadingOrder().size(), 1);
    // Painting and hit testing still run with the two odd overlays in place. Neither may fail
    // because of them, and the finite highlight around (15, 15) has to stay clickable.
    const QImage image = view.grabPage();
    EXPECT_FALSE(image.isNull());
    click(view, view.pageToView().map(QPointF(15, 15)));
    ASSERT_NE(view.selectedOverlay(), nullptr);
}
