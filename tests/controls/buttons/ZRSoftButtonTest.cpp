/*
 * Checks how the soft buttons are laid out, coloured, drawn, dragged and read by screen readers,
 * with the expected numbers listed beside the settings that produce them. Geometry and colour
 * tests ask a cell's renderer directly, while drawing tests paint a cell or button into an image
 * and read pixels back. Mouse tests send events to a SoftDragCounting button, whose two counters
 * tell a click from a drag. The text measurer is shared state, so tests with worked title sizes
 * hold a SoftFixedMetrics while they run; the size hint test needs real fonts and holds none.
 */
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/ui/ZRTextMeasurer.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <gtest/gtest.h>

namespace {

// Installs a measurer of 6 points per character and 12 per line for the life of the object.
// Declare it before anything is measured; its destructor takes the measurer out again even when an
// ASSERT leaves the test early, so later tests do not inherit the fixed widths.
struct SoftFixedMetrics {
    SoftFixedMetrics() { zr::ui::setTextMeasurer(std::make_shared<ZRFixedTextMeasurer>(6, 12)); }
    ~SoftFixedMetrics() { zr::ui::setTextMeasurer(nullptr); }
};

// A cell that answers none of the soft family's questions.
class SoftPlainCell : public ZRButtonCell { };

// Paints on opaque white, so an untouched pixel reads as exactly white and a half-transparent
// colour reads as its blend with white. The format and background never vary, which lets tests
// compare two whole images with ==. Calls in these tests leave view null, so the cells are drawn
// without a widget.
QImage softPaint(ZRButtonCell& cell, const QSize& size, QWidget* view = nullptr)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)), view);
    return image;
}

// Compares red, green and blue one by one and ignores alpha. The default tolerance of 3 absorbs
// rounding in blends; tests of blurred image edges pass a much larger one.
bool softNear(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The accent at alpha 0.5 over white.
QColor softHalfAccentOnWhite()
{
    // Integer division drops the half, so a channel of 0 gives 127 where exact blending gives
    // 127.5. Callers compare with softNear for that reason.
    const QColor accent = zr::accentedHighlightColor();
    return QColor((accent.red() + 255) / 2, (accent.green() + 255) / 2, (accent.blue() + 255) / 2);
}

// A draggable button with an identifier that counts its actions and the
// drags it would start, instead of starting them.
class SoftDragCounting : public ZRSoftButton {
public:
    int drags = 0;
    int actions = 0;
    SoftDragCounting()
    {
        // The same 80 x 24 frame as in the renderer tests, large enough that the mouse positions
        // used below, x 20 to 45 at y 12, fall inside the button.
        resize(80, 24);
        // A press waits for a possible drag only when the button has an identifier as well as
        // being draggable, so both are set here and tests take away what they don't want.
        setIdentifier(QStringLiteral("showAll"));
        setDraggable(true);
        connect(this, &QAbstractButton::clicked, this, [this] { ++actions; });
    }
    // Since no real drag runs, nothing ends it either: a test that gets this far has to call
    // stopDragging itself.
    void startDragging() override { ++drags; }
};

} // namespace

// Edges move inward to the nearest half point, where a one-point line fills exactly one pixel row
// or column. For (6, 2.5, 18, 18) the left edge goes from 6 to 6.5 and the right from 24 to 23.5,
// leaving a width of 17. Edges already on a half stay put, so snapping twice changes nothing.
TEST(SoftButtonRenderer, SnapsRectanglesOntoTheStrokeGrid)
{
    const struct {
        QRectF in, out;
    } cases[] = {
        {QRectF(0.5, 2.5, 79, 18), QRectF(0.5, 2.5, 79, 18)},
        {QRectF(0, 0, 80, 24), QRectF(0.5, 0.5, 79, 23)},
        {QRectF(6, 2.5, 18, 18), QRectF(6.5, 2.5, 17, 18)},
        {QRectF(0.5, 0.5, 10.5, 4), QRectF(0.5, 0.5, 10, 4)},
        {QRectF(0.5, 0, 79, 23), QRectF(0.5, 0.5, 79, 22)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRSoftButtonRenderer::snappedToStrokeGrid(c.in), c.out) << c.in.x() << "," << c.in.y();
}

// The fixed heights 18, 16 and 14 are one less than the 19, 17 and 15 that the cell size test
// expects for the same control sizes. Their tops halve what those leave of the frame: (24 − 19) /
// 2 = 2.5 for regular. A round border is centred across: 6.5 to 23.5 has its middle at 15, half of
// 30.
TEST(SoftButtonRenderer, BorderRectanglesFollowControlSizeRoundnessAndFlexibleHeight)
{
    const struct {
        ZRControlSize size;
        bool round, flexible;
        QSizeF frame;
        QRectF border;
    } cases[] = {
        {ZRControlSize::Regular, false, false, {80, 24}, {0.5, 2.5, 79, 18}},
        {ZRControlSize::Regular, true, false, {30, 24}, {6.5, 2.5, 17, 18}},
        {ZRControlSize::Small, false, false, {80, 24}, {0.5, 3.5, 79, 16}},
        {ZRControlSize::Mini, false, false, {80, 24}, {0.5, 4.5, 79, 14}},
        {ZRControlSize::Large, false, false, {80, 24}, {0.5, 0.5, 79, 22}}, // the frame's height, centred, snapped
        {ZRControlSize::Regular, false, true, {80, 30}, {0.5, 0.5, 79, 28}},
    };
    // A new cell for each row keeps one row's settings from leaking into the next.
    for (const auto& c : cases) {
        ZRSoftButtonCell cell;
        cell.setControlSize(c.size);
        cell.setPerfectlyRound(c.round);
        cell.setFlexibleHeight(c.flexible);
        EXPECT_EQ(cell.renderer()->borderRectForFrameRect(QRectF(QPointF(), c.frame)), c.border)
            << int(c.size) << " round " << c.round << " flexible " << c.flexible;
    }
}

// White goes with a filled background, whether from a tint or from an on state that is really
// drawn, and a disabled tinted button keeps it. Without a fill, pressing changes nothing and
// disabling turns the dark gray light.
TEST(SoftButtonRenderer, TitleColoursFollowOnTintHighlightAndEnabled)
{
    const QColor white(Qt::white);
    const struct {
        bool on, drawState, tinted, highlighted, enabled;
        QColor colour;
    } cases[] = {
        {true, true, false, false, true, white},
        {true, false, false, false, true, zr::darkGrayTextColor()}, // the on state is not drawn
        {false, false, true, false, true, white},
        {false, false, true, false, false, white},
        {false, false, true, true, true, QColor::fromRgbF(0.8f, 0.8934f, 0.953f)},
        {false, false, false, true, true, zr::darkGrayTextColor()},
        {false, false, false, false, true, zr::darkGrayTextColor()},
        {false, false, false, false, false, zr::lightGrayTextColor()},
    };
    for (const auto& c : cases) {
        ZRSoftButtonCell cell;
        cell.setState(c.on ? 1 : 0);
        cell.setDrawState(c.drawState);
        cell.setShouldTintBackground(c.tinted);
        cell.setHighlighted(c.highlighted);
        cell.setEnabled(c.enabled);
        // One level of tolerance per channel covers the rounding of the colour given in fractions.
        EXPECT_TRUE(softNear(cell.renderer()->titleAttributes().color, c.colour, 1))
            << c.on << c.drawState << c.tinted << c.highlighted << c.enabled << " got "
            << cell.renderer()->titleAttributes().color.name().toStdString();
    }
    // A cell outside the soft family draws its on state.
    SoftPlainCell plain;
    // The renderer is attached by hand because a plain cell brings none of this kind. It has no
    // draw-state setting to consult, so the renderer has to fall back to drawing the on state.
    plain.setState(1);
    ZRSoftButtonRenderer renderer;
    renderer.setCell(&plain);
    EXPECT_TRUE(renderer.shouldDrawOnState());
    EXPECT_EQ(renderer.titleAttributes().color, white);
}

// Across, the title is inset 9 points from each side of the border: x 0.5 + 9 = 9.5 and width 79 −
// 18 = 61. Down, its top lies 2, 1, −1 and 0 points from the border's top at 2.5 for regular,
// small, mini and large, so each size has its own correction. The height stays that of the border.
TEST(SoftButtonRenderer, TitleFontSizesAndPlacesFollowTheControlSize)
{
    SoftFixedMetrics metrics;
    const QRectF border(0.5, 2.5, 79, 18);
    const struct {
        ZRControlSize size;
        qreal fontSize;
        qreal titleY;
    } cases[] = {
        {ZRControlSize::Regular, 10, 4.5},
        {ZRControlSize::Small, 10, 3.5},
        {ZRControlSize::Mini, 8, 1.5},
        {ZRControlSize::Large, QApplication::font().pointSizeF(), 2.5},
    };
    for (const auto& c : cases) {
        ZRSoftButtonCell cell;
        cell.setTitle(QStringLiteral("Go"));
        cell.setControlSize(c.size);
        EXPECT_DOUBLE_EQ(cell.renderer()->titleAttributes().font.pointSizeF(), c.fontSize) << int(c.size);
        const QRectF title = cell.renderer()->titleRectForBorderRect(border);
        EXPECT_DOUBLE_EQ(title.y(), c.titleY) << int(c.size);
        EXPECT_DOUBLE_EQ(title.x(), 9.5);
        EXPECT_DOUBLE_EQ(title.width(), 61);
        EXPECT_DOUBLE_EQ(title.height(), 18);
    }
    // With a flexible height the top comes from the height given: half of 29, less half of the
    // 12-point line, less 2, which makes 6.5.
    ZRSoftButtonCell flexible;
    flexible.setFlexibleHeight(true);
    flexible.setTitle(QStringLiteral("Go"));
    EXPECT_DOUBLE_EQ(flexible.renderer()->titleRectForBorderRect(QRectF(0.5, 0.5, 79, 29)).y(), 29 / 2.0 - 6 - 2);
    // A custom size replaces the one that follows from the control size, which would be 10 here.
    ZRSoftButtonCell sized;
    sized.setCustomFontSize(14);
    EXPECT_DOUBLE_EQ(sized.renderer()->titleAttributes().font.pointSizeF(), 14);
}

// H is the control size's height: 19, 17, 15, and 0 for large. The width is the larger of a title
// part and an image part: "Abc" measures 3 x 6 = 18, so regular gives 18 + 19 = 37, while a
// 40-point image with no title gives 40. A round cell ignores its title and is H square.
TEST(SoftButtonRenderer, CellSizesAddTheHeightToTheTitleAndKeepTheImageWidth)
{
    SoftFixedMetrics metrics;
    // At 40 points the image is wider than H, so a result of 40 can only come from the image.
    QImage wide(40, 10, QImage::Format_ARGB32);
    wide.fill(Qt::black);
    const struct {
        ZRControlSize size;
        QString title;
        bool round;
        bool image;
        QSizeF expected;
    } cases[] = {
        {ZRControlSize::Regular, QStringLiteral("Abc"), false, false, {18 + 19, 19}},
        {ZRControlSize::Small, QStringLiteral("Abc"), false, false, {18 + 17, 17}},
        {ZRControlSize::Mini, QString(""), false, false, {15, 15}}, // empty: width 0 plus H; the image part H − 1
        {ZRControlSize::Regular, QString(), false, false, {18, 19}}, // none: H / 2 against H − 1
        {ZRControlSize::Regular, QStringLiteral("Abc"), true, false, {19, 19}},
        {ZRControlSize::Regular, QString(), false, true, {40, 19}},
        {ZRControlSize::Large, QStringLiteral("Abc"), false, false, {18, 0}},
    };
    for (const auto& c : cases) {
        ZRSoftButtonCell cell;
        cell.setControlSize(c.size);
        cell.setTitle(c.title);
        cell.setPerfectlyRound(c.round);
        if (c.image)
            cell.setImage(wide);
        EXPECT_EQ(cell.cellSize(), c.expected) << int(c.size) << " " << c.title.toStdString();
    }
}

TEST(SoftButton, AButtonAtItsSizeHintDrawsItsWholeTitle)
{
    // Real font metrics: their fractional widths are what a rounded-down
    // hint used to cut off.
    for (const QString& title : {QStringLiteral("Show 6 more >"), QStringLiteral("Show 123 more >"),
             QStringLiteral("< Hide"), QStringLiteral("Show all"), QStringLiteral("Marine Biology"),
             QStringLiteral("Journal of Applied Physics")}) {
        // Large is left out; the three sizes here are those with a fixed height and font size.
        for (const ZRControlSize size : {ZRControlSize::Regular, ZRControlSize::Small, ZRControlSize::Mini}) {
            ZRSoftButton button;
            button.cell().setControlSize(size);
            button.setTitle(title);
            // Follows the path of real drawing: hint to frame, frame to border, border to title
            // rectangle, then snapping. Snapping can only narrow the rectangle, so it is included
            // to test the tightest width the text may get.
            ZRSoftButtonRenderer renderer;
            renderer.setCell(&button.cell());
            const QRectF border = renderer.borderRectForFrameRect(QRectF(QPointF(0, 0), QSizeF(button.sizeHint())));
            const QRectF titleRect = ZRSoftButtonRenderer::snappedToStrokeGrid(renderer.titleRectForBorderRect(border));
            const QFontMetricsF metrics(renderer.titleAttributes().font);
            // elidedText returns its input unchanged when the text fits, so equality means no
            // character was lost. The message gives the width available and the width needed.
            EXPECT_EQ(metrics.elidedText(title, Qt::ElideRight, titleRect.width()), title)
                << title.toStdString() << " at " << int(size) << ": " << titleRect.width() << " for "
                << metrics.horizontalAdvance(title);
        }
    }
}

// Reads one pixel well inside the border for each way a background can be filled, and compares
// whole images where a setting must have no effect at all.
TEST(SoftButtonRenderer, DrawsTheAccentFillWhenOnOrTintedAndHalfTransparentWhenDisabledAndTinted)
{
    const QPoint inside(40, 8); // inside the border (0.5, 2.5, 79, 18), clear of the title
    ZRSoftButtonCell off;
    EXPECT_EQ(softPaint(off, {80, 24}).pixelColor(inside), QColor(Qt::white));

    ZRSoftButtonCell on;
    on.setDrawState(true);
    on.setState(1);
    EXPECT_TRUE(softNear(softPaint(on, {80, 24}).pixelColor(inside), zr::accentedHighlightColor()));

    ZRSoftButtonCell ignoredOn; // drawState off: the on state changes nothing
    ignoredOn.setState(1);
    EXPECT_EQ(softPaint(ignoredOn, {80, 24}), softPaint(off, {80, 24}));

    ZRSoftSquareButtonCell square; // always tinted, the on state never drawn
    square.setState(1);
    EXPECT_TRUE(softNear(softPaint(square, {80, 24}).pixelColor(inside), zr::accentedHighlightColor()));
    // The two square cells differ in state alone, so equal images show that the state is ignored
    // rather than drawn faintly.
    ZRSoftSquareButtonCell squareOff;
    EXPECT_EQ(softPaint(square, {80, 24}), softPaint(squareOff, {80, 24}));

    // Disabling halves the opacity of a tinted fill, so over softPaint's white each channel lands
    // midway between the accent and 255.
    ZRSoftButtonCell disabledTinted;
    disabledTinted.setShouldTintBackground(true);
    disabledTinted.setEnabled(false);
    EXPECT_TRUE(softNear(softPaint(disabledTinted, {80, 24}).pixelColor(inside), softHalfAccentOnWhite()))
        << softPaint(disabledTinted, {80, 24}).pixelColor(inside).name().toStdString();
    // The stroke: the darker accent at alpha 0.5, on the border's top line.
    const QColor stroke = softPaint(disabledTinted, {80, 24}).pixelColor(40, 2);
    const QColor darker = zr::darkerColor(zr::accentedHighlightColor()).toRgb();
    // The two limits bracket the stroke without fixing its exact colour: half transparency over
    // white must lift red well above that of the solid darker accent, and blue must still lead red
    // clearly, so it is neither opaque nor washed out to gray.
    EXPECT_GT(stroke.red(), darker.red() + 40) << stroke.name().toStdString();
    EXPECT_GT(stroke.blue(), stroke.red() + 40) << stroke.name().toStdString();
}

// Row 4 lies just under the border's top line at y 2.5. The same pixel is read before and after
// pressing, so the darkening comes from the highlight and not from the stroke.
TEST(SoftButtonRenderer, APressedButtonGetsAnInnerShadowAlongItsTopEdge)
{
    ZRSoftButtonCell cell;
    const QImage normal = softPaint(cell, {80, 24});
    cell.setHighlighted(true);
    const QImage pressed = softPaint(cell, {80, 24});
    EXPECT_EQ(normal.pixelColor(40, 4), QColor(Qt::white));
    EXPECT_LT(pressed.pixelColor(40, 4).red(), 250);
}

TEST(SoftPopUpButton, AnEmptyMenuWithTheOmitFlagDrawsNeitherBorderNorArrow)
{
    ZRSoftPopUpButton button;
    button.resize(80, 24);
    // The menu does hold an action, but a hidden one doesn't count: isEmpty looks at what the user
    // could choose.
    QAction* hidden = button.menu()->addAction(QStringLiteral("Hidden"));
    hidden->setVisible(false);
    EXPECT_TRUE(button.isEmpty());
    // Goes through the widget's own painting, not softPaint, so the background is the widget's and
    // need not be white.
    const auto grab = [&] { return button.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    // The arrow's middle lies at (maxX − 9.5, midY) of the border (0.5, 2.5, 79, 18).
    const QPoint arrow(70, 11);
    const QImage withBorder = grab();
    EXPECT_LT(withBorder.pixelColor(arrow).red(), 200);
    button.setShouldOmitBorderIfEmpty(true);
    const QImage omitted = grab();
    // Row 23 is below the border's bottom at 20.5, so this pixel shows the bare background,
    // whatever the palette makes it.
    const QColor background = omitted.pixelColor(40, 23);
    EXPECT_EQ(omitted.pixelColor(arrow), background);
    EXPECT_EQ(omitted.pixelColor(40, 2), background) << "no border";
    // Showing the action brings the arrow back while the omit flag stays set: emptiness is judged
    // at each drawing, not when the flag is set.
    hidden->setVisible(true);
    EXPECT_FALSE(button.isEmpty());
    EXPECT_LT(grab().pixelColor(arrow).red(), 200);
    EXPECT_EQ(button.popUpCell().alignment(), ZRButtonAlignment::Left);
    // The alignment of a pop-up cell is fixed: the setter can be called but the cell still answers
    // Left.
    button.popUpCell().setAlignment(ZRButtonAlignment::Center);
    EXPECT_EQ(button.popUpCell().alignment(), ZRButtonAlignment::Left);
}

// While a press may still become a drag, the button keeps it pending and doesn't look pressed. The
// release inside the waiting time then has to deliver the click by itself, exactly once.
TEST(SoftButton, AQuickClickOnADraggableButtonSendsOneActionWithoutShowingThePress)
{
    SoftDragCounting button;
    // A reference, so later checks see the counter as it stands at that moment.
    const int& actions = button.actions;
    zr::test::sendLeftMouse(button, QEvent::MouseButtonPress, {20, 12});
    EXPECT_TRUE(button.isWaitingForDrag());
    EXPECT_FALSE(button.isDown());
    // The wait is a timer owned by the button as a child object, which is how the tests reach it.
    // Its length is the system's double-click interval, so it follows the user's setting.
    ASSERT_NE(button.findChild<QTimer*>(), nullptr);
    EXPECT_EQ(button.findChild<QTimer*>()->interval(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
    EXPECT_EQ(actions, 0);
    zr::test::sendLeftMouse(button, QEvent::MouseButtonRelease, {20, 12});
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(button.isWaitingForDrag());
    EXPECT_EQ(button.drags, 0);
}

// Once the wait runs out the button goes down and the chance of a drag is over: the later move to
// x 30 starts none, and the release inside the button clicks once.
TEST(SoftButton, APressHeldPastTheWaitBecomesAnOrdinaryPress)
{
    SoftDragCounting button;
    const int& actions = button.actions;
    zr::test::sendLeftMouse(button, QEvent::MouseButtonPress, {20, 12});
    QTimer* wait = button.findChild<QTimer*>();
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(wait->isActive());
    // The wait ends (at once, rather than after the real interval).
    wait->start(0);
    // The timer fires only from the event loop, so the loop has to run before the button can go
    // down.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return button.isDown(); }));
    EXPECT_FALSE(button.isWaitingForDrag());
    zr::test::sendLeftMouse(button, QEvent::MouseMove, {30, 12});
    EXPECT_EQ(button.drags, 0);
    zr::test::sendLeftMouse(button, QEvent::MouseButtonRelease, {30, 12});
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(button.isDown());
}

// The move from x 20 to 25 ends the wait and starts the drag; the move to 45 arrives while
// dragging and must not start another.
TEST(SoftButton, TheFirstMoveOfAPendingPressStartsOneDrag)
{
    SoftDragCounting button;
    const int& actions = button.actions;
    zr::test::sendLeftMouse(button, QEvent::MouseButtonPress, {20, 12});
    zr::test::sendLeftMouse(button, QEvent::MouseMove, {25, 12});
    zr::test::sendLeftMouse(button, QEvent::MouseMove, {45, 12});
    EXPECT_EQ(button.drags, 1);
    // The counting override sets no state, so the dragging flag is kept by the code that calls
    // startDragging.
    EXPECT_TRUE(button.isDragging());
    // A timer left running would later turn the drag into a press.
    EXPECT_FALSE(button.findChild<QTimer*>()->isActive());
    // Ending the drag clears the flag and leaves the button fully opaque, and the whole gesture
    // counts as no click.
    button.stopDragging();
    EXPECT_FALSE(button.isDragging());
    EXPECT_EQ(button.alphaValue(), 1.0);
    EXPECT_EQ(actions, 0);
}

// Both rounds clear the identifier, and the second keeps dragging switched on. With nothing to put
// into a drag, the press shows at once, moves start no drag, and the release clicks.
TEST(SoftButton, WithoutIdentifierOrDraggingAButtonPressesAsAnyButton)
{
    for (const bool draggable : {false, true}) {
        SoftDragCounting button;
        button.setIdentifier(QString());
        button.setDraggable(draggable);
        const int& actions = button.actions;
        zr::test::sendLeftMouse(button, QEvent::MouseButtonPress, {20, 12});
        EXPECT_TRUE(button.isDown()) << draggable;
        EXPECT_FALSE(button.isWaitingForDrag());
        zr::test::sendLeftMouse(button, QEvent::MouseMove, {30, 12});
        zr::test::sendLeftMouse(button, QEvent::MouseButtonRelease, {30, 12});
        EXPECT_EQ(actions, 1) << draggable;
        EXPECT_EQ(button.drags, 0);
    }
}

// The payload is a list even for one button, so a reader has to expect an array of identifiers.
// The type string is checked letter by letter because a receiver finds the data by that exact
// name.
TEST(SoftButton, ADragCarriesTheIdentifierAsAnXMLPropertyListAndMovesOnlyInsideTheProgram)
{
    ZRSoftButton button;
    button.setIdentifier(QStringLiteral("showAll"));
    // The caller owns the data here because no drag takes it over.
    const std::unique_ptr<QMimeData> data(button.makeDragData());
    const QByteArray plist = data->data(ZRDraggableViewIdentifiersPlistPasteboardType);
    EXPECT_TRUE(plist.startsWith("<?xml"));
    EXPECT_EQ(ZRPropertyList::read(plist).toList(), QVariantList{QStringLiteral("showAll")});
    EXPECT_EQ(ZRDraggableViewIdentifiersPlistPasteboardType,
        QStringLiteral("com.halvorsek.ZRDraggableViewIdentifiersPlistPasteboardType"));
    // The argument selects the mask: true allows a move, false refuses the drop altogether.
    EXPECT_EQ(ZRSoftButton::sourceOperationMask(true), Qt::DropActions(Qt::MoveAction));
    EXPECT_EQ(ZRSoftButton::sourceOperationMask(false), Qt::DropActions(Qt::IgnoreAction));
}

// Each channel goes 80 percent of the way to white: 0 becomes 0.8 x 255 = 204 and 255 stays, so
// pure blue gives (204, 204, 255). Before a tint is set there is no text colour of its own to
// report.
TEST(SoftButton, TheTintColourBlendsTheTitleTowardWhite)
{
    ZRSoftButton button;
    int changes = 0;
    QObject::connect(&button, &ZRSoftButton::tintColorChanged, [&] { ++changes; });
    button.setTitle(QStringLiteral("All"));
    EXPECT_FALSE(button.textColor().has_value());
    button.setTintColor(QColor(0, 0, 255));
    // Setting the same colour again must not signal a change; the counter stays at 1.
    button.setTintColor(QColor(0, 0, 255));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(button.textColor().has_value());
    EXPECT_TRUE(softNear(*button.textColor(), QColor(204, 204, 255), 1)) << button.textColor()->name().toStdString();
    // A new title must take over the tint, not go back to the default colour.
    button.setTitle(QStringLiteral("Other"));
    ASSERT_TRUE(button.textColor().has_value());
    EXPECT_TRUE(softNear(*button.textColor(), QColor(204, 204, 255), 1));
}

// Adds the sources from weakest to strongest: the image name serves while there is nothing else,
// the tooltip replaces it, and the title wins over both. Setting them in this order shows each one
// taking over.
TEST(SoftButton, ScreenReadersReadTheTitleOrTheTooltipOrTheImageNameAndKeysPressIt)
{
    ZRSoftButton button;
    QImage icon(10, 10, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    // The name becomes words by dropping the leading "L", turning hyphens into spaces and keeping
    // one capital at the start. Names in mixed case are split at their capitals instead, as
    // "showAllButton" below shows.
    button.setImage(icon, QStringLiteral("L-Rating-Star-On"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
        QStringLiteral("Rating star on"));
    button.setToolTip(QStringLiteral("Show all keywords"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Show all keywords"));
    button.setTitle(QStringLiteral("Show All"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QStringLiteral("Show All"));
    EXPECT_EQ(ZRButton::wordsOfImageName(QStringLiteral("showAllButton")), QStringLiteral("Show all button"));

    int actions = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++actions; });
    for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&button, &release);
    }
    // Waits in the event loop because a click may follow its key events later; each of the two
    // keys has to give one.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return actions == 2; }));
}

// A renderer refers back to its cell. If a copy shared it, the copy would be drawn with the
// original's state, so the copy needs one that points to itself.
TEST(SoftButtonCell, ACopyDrawsWithARendererOfItsOwn)
{
    ZRSoftButtonCell cell;
    cell.setPerfectlyRound(true);
    cell.setDrawState(true);
    cell.setState(1);
    const std::unique_ptr<ZRCell> copied = cell.copy();
    auto* copy = dynamic_cast<ZRSoftButtonCell*>(copied.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->renderer(), cell.renderer());
    EXPECT_EQ(copy->renderer()->cell(), copy);
    // The narrow centred border shows that the round setting was copied too; a plain button would
    // fill the 30-point width.
    EXPECT_EQ(copy->renderer()->borderRectForFrameRect(QRectF(0, 0, 30, 24)), QRectF(6.5, 2.5, 17, 18));
    // Drawing the copy off does not change the cell it came from.
    copy->setState(0);
    EXPECT_TRUE(cell.renderer()->shouldDrawOnState());
    EXPECT_FALSE(copy->renderer()->shouldDrawOnState());
    // Copying goes by the actual type, so a square cell must not come back as its more general
    // relative.
    ZRSoftSquareButtonCell square;
    const std::unique_ptr<ZRCell> squareCopy = square.copy();
    EXPECT_NE(dynamic_cast<ZRSoftSquareButtonCell*>(squareCopy.get()), nullptr);
}

TEST(SoftButtonRenderer, PlacesTheImageUprightByTheAlignmentCentredInTheBorder)
{
    // An image red in its top half and blue below: upright when red is above.
    QImage image(6, 6, QImage::Format_ARGB32);
    // Two colours are needed to notice a flipped image; a single one would look right either way
    // up.
    image.fill(Qt::blue);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixelColor(x, y, Qt::red);
    // The border of an 80 x 24 regular button is (0.5, 2.5, 79, 18): the image
    // spans y 8.5 to 14.5.
    const struct {
        ZRButtonAlignment alignment;
        qreal x;
    } cases[] = {
        {ZRButtonAlignment::Left, 0.5 + 9},
        {ZRButtonAlignment::Right, 0.5 + 79 - 6 - 9},
        {ZRButtonAlignment::Center, 0.5 + (79 - 6) / 2.0},
        {ZRButtonAlignment::Natural, 0},
    };
    // The colours meet at y 11.5, so row 10 is in the red half and row 13 in the blue. Left starts
    // at 9.5, rounded up to 10, and column 12 is inside the image; column 19 is past its end at
    // 15.5. Natural alignment starts at the frame's edge, not the border's. The tolerance of 60
    // allows for smoothing at half-pixel positions.
    for (const auto& c : cases) {
        ZRSoftButtonCell cell;
        cell.setImage(image);
        cell.setAlignment(c.alignment);
        const QImage drawn = softPaint(cell, {80, 24});
        const int left = int(std::ceil(c.x));
        EXPECT_TRUE(softNear(drawn.pixelColor(left + 2, 10), Qt::red, 60)) << int(c.alignment);
        EXPECT_TRUE(softNear(drawn.pixelColor(left + 2, 13), Qt::blue, 60)) << int(c.alignment);
        EXPECT_FALSE(softNear(drawn.pixelColor(left + 9, 10), Qt::red, 60)) << int(c.alignment);
    }
}

// A toggle button draws its image just right of its title, never over it:
// across the middle of the button the last run of ink is the picture, apart
// from the text before it.
TEST(SoftButtonRenderer, AToggleButtonsImageFollowsItsTitle)
{
    // 24 pixels at a ratio of 2 make 12 points, and the shot has a ratio of 1, so the picture
    // should cover twelve columns. Drawing it at its raw pixel size would give 24.
    QImage star(24, 24, QImage::Format_ARGB32_Premultiplied);
    star.fill(QColor(40, 40, 40));
    star.setDevicePixelRatio(2);
    for (const QString& title : {QStringLiteral("Favorites"), QStringLiteral("Reset")}) {
        SCOPED_TRACE(title.toStdString());
        ZRToggleButton button;
        button.resize(107, 20);
        button.setTitle(title);
        button.setImage(star, QStringLiteral("square"));
        QImage shot(button.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        button.render(&shot);
        QList<bool> ink;
        // Skips four columns at each side and looks at rows 6 to 13 only, to keep the border out
        // of the ink. A column counts as ink if one of its pixels is dark.
        for (int x = 4; x < shot.width() - 4; ++x) {
            bool dark = false;
            for (int y = 6; y <= 13; ++y)
                dark = dark || qGray(shot.pixel(x, y)) < 120;
            ink.append(dark);
        }
        const qsizetype last = ink.lastIndexOf(true);
        ASSERT_GE(last, 0);
        // Walks left from the last inked column to the start of its run. A title touching the
        // picture would make the run longer than twelve.
        qsizetype first = last;
        while (first > 0 && ink[first - 1])
            --first;
        EXPECT_EQ(last - first + 1, 12) << "the picture's twelve columns, alone";
        // The next two checks read two columns to the left and then need at least one column
        // before those, so a start below 3 has to stop the test here.
        ASSERT_GE(first, 3);
        EXPECT_FALSE(ink[first - 1] || ink[first - 2]) << "a gap before the picture";
        EXPECT_TRUE(ink.first(first - 2).contains(true)) << "the title before it";
    }
}

// A drag shows the button opaque on its parent's background inside its
// outline, clear outside it: nothing see-through for a display without a
// compositor to turn black.
TEST(SoftButton, TheDragPictureIsOpaqueInsideTheOutlineAndClearOutside)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        QWidget ground;
        QPalette palette = ground.palette();
        // A colour that is neither black nor white, so the parent's background can't be mistaken
        // for an unpainted or default one.
        palette.setColor(QPalette::Window, QColor(250, 240, 200));
        ground.setPalette(palette);
        // The parent on the stack deletes the button at the end of each round.
        auto* button = new ZRSoftButton(&ground);
        button->setGeometry(10, 10, 90, 22);
        button->setTitle(QStringLiteral("Keyword"));
        button->setDrawState(true);
        button->setCheckable(true);
        button->setChecked(on);
        const QImage picture = button->dragImage();
        ASSERT_EQ(picture.size(), QSize(90, 22));
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "outside the rounded corner";
        int seeThrough = 0;
        // The box from (8, 5) to (81, 16) keeps clear of the smoothed outline and rounded ends,
        // where partly transparent pixels are expected.
        for (int y = 5; y < 17; ++y)
            for (int x = 8; x < 82; ++x)
                seeThrough += qAlpha(picture.pixel(x, y)) < 255 ? 1 : 0;
        EXPECT_EQ(seeThrough, 0) << "inside the outline every pixel is opaque";
        // When on, the accent fill covers the parent's colour, so the background can be read only
        // in the off round.
        if (!on) {
            const QColor inside = picture.pixelColor(6, 11);
            EXPECT_EQ(inside, QColor(250, 240, 200)) << "the parent's background, not black";
        }
    }
}
