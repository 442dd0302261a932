/*
 * Tests small buttons and their cells mainly by what they draw and send: a cell is painted into an
 * image and single pixels are read back, or made-up mouse and hover events are delivered and the
 * actions counted. Swatches of one solid colour serve as button images, so the colour of one pixel
 * tells which image, disc or fill was drawn. Buttons keep their state in a cell, and several tests
 * reach through the button to set or read it. Animation frames are stepped by calling the tick
 * directly, without waiting for the timer.
 */
#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/controls/buttons/ZRAssistantCells.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

QImage smallSwatch(const QColor& color, int side = 10)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Paints over an opaque background, so a pixel the cell leaves alone keeps that colour. The cell
// is drawn without a view.
QImage smallPaint(ZRButtonCell& cell, const QSize& size, const QColor& background = QColor(100, 100, 100))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)), nullptr);
    return image;
}

// Compares the three colour channels one by one and ignores alpha. The tolerance allows for
// rounding where colours are blended.
bool smallNear(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// sendEvent() delivers before it returns, so the hover state is already updated when the caller
// checks it.
void smallEnter(QWidget& widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&widget, &event);
    }
}

// Answers for a table whether the last click landed in a row that was not selected before; the
// test sets the answer.
struct SmallNewRow : ZRNewRowClickSource {
    bool answer = false;
    bool lastClickWasInNewRow() const override { return answer; }
};

} // namespace

TEST(RolloverButtonCell, KeepsItsFirstImageAndMakesItsWhiteSilhouette)
{
    ZRRolloverButtonCell cell;
    QImage ring(12, 12, QImage::Format_ARGB32);
    // A new QImage has undefined content, so it is cleared before half of it is painted.
    ring.fill(Qt::transparent);
    {
        // The scope ends the painting before the image is handed to the cell.
        QPainter painter(&ring);
        painter.fillRect(QRect(0, 0, 6, 12), Qt::red);
    }
    cell.setImage(ring);
    const QImage silhouette = cell.alternateImage();
    ASSERT_EQ(silhouette.size(), QSize(18, 18));
    // The three points lie in the red half, in the clear half, and beyond the 12 by 12 image but
    // still within the 18 by 18 silhouette. The image sits at the top left, not centred.
    EXPECT_EQ(silhouette.pixelColor(2, 5), QColor(Qt::white));
    EXPECT_EQ(silhouette.pixelColor(9, 5).alpha(), 0) << "transparent where the image is";
    EXPECT_EQ(silhouette.pixelColor(15, 15).alpha(), 0) << "transparent outside the image";
    // A later image is ignored. Had it been taken, (9, 5) would be white, since the solid 10 by 10
    // swatch covers that point.
    cell.setImage(smallSwatch(Qt::blue));
    EXPECT_EQ(cell.image().pixelColor(2, 5), QColor(Qt::red));
    EXPECT_EQ(cell.alternateImage().pixelColor(9, 5).alpha(), 0);
}

TEST(RolloverButtonCell, ShowsTheImageTheSilhouetteOnADarkDiscOrTheImageOnAWhiteDisc)
{
    ZRRolloverButtonCell cell;
    cell.setImage(smallSwatch(Qt::red, 18));
    const QColor grey(100, 100, 100);
    const struct {
        bool inside, pressed;
        QColor atImage;
    } cases[] = {
        {false, false, Qt::red},
        {true, false, Qt::white},
        {true, true, Qt::red},
        {false, true, Qt::white},
    };
    for (const auto& c : cases) {
        cell.setMouseInside(c.inside);
        cell.setHighlighted(c.pressed);
        EXPECT_EQ(smallPaint(cell, {18, 18}, grey).pixelColor(9, 9), c.atImage) << c.inside << c.pressed;
    }
    // The disc shows around a smaller image.
    ZRRolloverButtonCell small;
    // The 6 by 6 image does not reach (9, 9), so that pixel shows the disc alone: grey 100
    // darkened to 50 on hover, white when also pressed, and untouched when pressed with the
    // pointer outside.
    small.setImage(smallSwatch(Qt::red, 6));
    small.setMouseInside(true);
    EXPECT_TRUE(smallNear(smallPaint(small, {18, 18}, grey).pixelColor(9, 9), QColor(50, 50, 50)));
    small.setHighlighted(true);
    EXPECT_EQ(smallPaint(small, {18, 18}, grey).pixelColor(9, 9), QColor(Qt::white));
    small.setMouseInside(false);
    EXPECT_EQ(smallPaint(small, {18, 18}, grey).pixelColor(9, 9), grey);
}

TEST(RolloverButton, ItsOwnPressHandlingSendsTheActionsOfItsTracking)
{
    using Type = QEvent::Type;
    const struct {
        bool continuous;
        std::vector<std::pair<Type, QPointF>> events;
        int actions;
        bool insideAfter;
    } cases[] = {
        {false, {{Type::MouseButtonPress, {5, 5}}, {Type::MouseMove, {6, 6}}, {Type::MouseButtonRelease, {6, 6}}}, 1,
            true},
        {false,
            {{Type::MouseButtonPress, {5, 5}}, {Type::MouseMove, {40, 6}}, {Type::MouseMove, {6, 6}},
                {Type::MouseButtonRelease, {6, 6}}},
            0, false},
        {false, {{Type::MouseButtonPress, {5, 5}}, {Type::MouseButtonRelease, {40, 6}}}, 0, false},
        {true,
            {{Type::MouseButtonPress, {5, 5}}, {Type::MouseMove, {6, 6}}, {Type::MouseMove, {7, 7}},
                {Type::MouseButtonRelease, {7, 7}}},
            3, true},
    };
    for (const auto& c : cases) {
        ZRRolloverButton button;
        button.resize(18, 18);
        button.setImage(smallSwatch(Qt::red));
        button.cell().setContinuous(c.continuous);
        int actions = 0;
        QObject::connect(&button, &QAbstractButton::clicked, [&] { ++actions; });
        // Hover starts as true, so a false value at the end can only come from the tracking.
        smallEnter(button, true);
        for (const auto& [type, point] : c.events) {
            zr::test::sendLeftMouse(button, type, point);
            if (type == Type::MouseButtonPress)
                EXPECT_TRUE(button.isHighlighted());
        }
        EXPECT_EQ(actions, c.actions) << "continuous " << c.continuous << " events " << c.events.size();
        // The cast relies on the button having been built with a rollover cell.
        auto& cell = static_cast<ZRRolloverButtonCell&>(button.cell());
        EXPECT_EQ(cell.mouseInside(), c.insideAfter);
        // The highlight must be gone after each sequence, including those where the drag left the
        // button.
        EXPECT_FALSE(button.isHighlighted());
    }
}

TEST(SimpleRolloverButton, ShowsItsAlternateImageWhileThePointerIsOverIt)
{
    ZRSimpleRolloverButton button;
    button.setImage(smallSwatch(Qt::red));
    smallEnter(button, true);
    EXPECT_EQ(button.image().pixelColor(1, 1), QColor(Qt::red)) << "no alternate image: nothing changes";
    button.cell().setAlternateImage(smallSwatch(Qt::blue));
    // The button has already been entered, but only this second enter finds an alternate image to
    // show.
    smallEnter(button, true);
    EXPECT_EQ(button.image().pixelColor(1, 1), QColor(Qt::blue));
    // The normal image is kept aside while the alternate one is on show, and the leave event
    // brings it back.
    EXPECT_EQ(button.defaultImage().pixelColor(1, 1), QColor(Qt::red));
    smallEnter(button, false);
    EXPECT_EQ(button.image().pixelColor(1, 1), QColor(Qt::red));
}

TEST(BatchButtonCell, FillsAccentWhenOnDarkGreyWhenOffAndLightGreyWhenDisabled)
{
    const struct {
        bool enabled;
        int state;
        QColor fill;
    } cases[] = {
        {true, 1, zr::accentedHighlightColor()},
        {true, 0, QColor(85, 85, 85)},
        {false, 1, QColor(170, 170, 170)},
        {false, 0, QColor(170, 170, 170)},
    };
    for (const auto& c : cases) {
        ZRBatchButtonCell cell;
        cell.setEnabled(c.enabled);
        cell.setState(c.state);
        const QImage image = smallPaint(cell, {40, 20}, Qt::white);
        // (6, 10) lies well inside the fill, while (1, 10) falls in the margin that must keep the
        // white background.
        EXPECT_TRUE(smallNear(image.pixelColor(6, 10), c.fill)) << c.enabled << c.state;
        EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::white)) << "the 2-point inset";
    }
    ZRBatchButtonCell title;
    title.setTitle(QStringLiteral("12"));
    EXPECT_EQ(title.titleDrawingColor(), QColor(Qt::white));
    // Disabling dims the title as well, from white to a light grey.
    title.setEnabled(false);
    EXPECT_TRUE(smallNear(title.titleDrawingColor(), QColor(217, 217, 217), 1));
}

TEST(CheckBoxButtonCell, TogglesInATableOnTheSecondClickAndOutsideOnlyWhenEditable)
{
    const struct {
        bool inTable, newRow, editable, toggles;
    } cases[] = {
        {true, true, true, false},
        {true, false, false, true}, // kept: a table's box toggles even when not editable
        {true, false, true, true},
        {false, false, false, false},
        {false, false, true, true},
    };
    for (const auto& c : cases) {
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        // Starts at 0, so a toggle can be read back as 1.
        model.setData(index, 0, Qt::EditRole);
        auto cell = std::make_unique<ZRCheckBoxButtonCell>();
        // The cell is set up before it is moved into the delegate, as the local pointer is empty
        // afterwards.
        cell->setEditable(c.editable);
        // Declared before the delegate, so it outlives the cell and delegate that point to it.
        SmallNewRow table;
        table.answer = c.newRow;
        if (c.inTable)
            cell->setTableView(&table);
        ZRCellDelegate delegate(std::move(cell));
        if (c.inTable)
            delegate.setNewRowClickSource(&table);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 20, 20);
        // The press and the release both go through the delegate at the centre of the 20 by 20
        // cell; the model is read after the pair.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event = zr::test::leftMouseEvent(type, QPointF(10, 10));
            delegate.editorEvent(&event, &model, option, index);
        }
        EXPECT_EQ(model.data(index, Qt::EditRole).toInt(), c.toggles ? 1 : 0)
            << "table " << c.inTable << " new row " << c.newRow << " editable " << c.editable;
    }
}

TEST(AnimatingButton, StartsOnlyWithImagesInAWindowAndKeepsOneTimer)
{
    QWidget window;
    zr::test::LogCapture log;
    auto* button = new ZRAnimatingButton;
    // Without images the start is refused and logged. Once images are set, the next attempt is
    // refused for a different reason, because the button has no window yet.
    button->startAnimation();
    EXPECT_FALSE(button->isAnimating());
    EXPECT_EQ(log.count(QStringLiteral("No animation images set, ignoring start of animation")), 1);
    button->setAnimationImages({smallSwatch(Qt::red), smallSwatch(Qt::green), smallSwatch(Qt::blue)});
    button->startAnimation();
    EXPECT_FALSE(button->isAnimating());
    EXPECT_EQ(log.count(QStringLiteral("WARNING: to avoid exceptions, ignoring action 'startAnimation:' while the "
                                       "progress indicator is not in a window (<ZRAnimatingButton: ")),
        1);
    // Puts the button in a window, which also owns it from now on. The window need not be visible
    // for the animation to start.
    button->setParent(&window);
    button->startAnimation();
    ASSERT_TRUE(button->isAnimating());
    QTimer* timer = button->animationTimer();
    EXPECT_EQ(timer->interval(), 40);
    // Starting again while running must reuse the timer; a second one would double the speed and
    // outlive the pointer the button keeps.
    button->startAnimation();
    EXPECT_EQ(button->animationTimer(), timer);
    EXPECT_EQ(button->findChildren<QTimer*>().size(), 1);
    button->stopAnimation();
    EXPECT_FALSE(button->isAnimating());
}

TEST(AnimatingButton, TicksWrapTintAndStopOnAClampedPosterFrame)
{
    QWidget window;
    auto* button = new ZRAnimatingButton(&window);
    button->setAnimationImages({smallSwatch(Qt::red), smallSwatch(Qt::green), smallSwatch(Qt::blue)});
    const auto shown = [&] { return button->image().pixelColor(1, 1); };
    // Ticks work without startAnimation(). The frame advances first and is shown after: 0 to 1
    // (green), 1 to 2, then back to 0 (red).
    button->progressAnimation();
    EXPECT_EQ(shown(), QColor(Qt::green)) << "the first tick shows the second image";
    button->progressAnimation();
    button->progressAnimation();
    EXPECT_EQ(button->currentFrame(), 0);
    EXPECT_EQ(shown(), QColor(Qt::red));

    // The tint replaces the colour of the frame, so frame 1 shows yellow instead of green.
    button->setHighlightColor(QColor(255, 255, 0));
    button->progressAnimation();
    EXPECT_EQ(shown(), QColor(255, 255, 0));

    // Index 10 is beyond the three images and is clamped to 2. Stopping shows that poster frame in
    // its own colour, without the tint, and leaves the current frame at 1.
    button->setIndexOfPosterFrame(10);
    button->stopAnimation();
    EXPECT_EQ(button->indexOfPosterFrame(), 2);
    EXPECT_EQ(shown(), QColor(Qt::blue));

    // A negative index means no poster frame, so stopping falls back to the current frame. The
    // tick moves from 1 to 2, hence blue.
    button->setIndexOfPosterFrame(-1);
    button->progressAnimation(); // frame 2, tinted
    button->stopAnimation();
    EXPECT_EQ(shown(), QColor(Qt::blue)) << "the untinted current frame";

    // An invalid QColor turns the tint off.
    button->setHighlightColor(QColor());
    button->progressAnimation(); // frame 0
    button->stopAnimation();
    EXPECT_EQ(shown(), QColor(Qt::red)) << "the last animated frame stays";

    // A child of a hidden window never counts as visible, so the window is shown before visibility
    // is checked.
    window.show();
    // Takes effect at once because the animation is not running; starting shows the button and
    // stopping hides it again.
    button->setDisplayedWhenStopped(false);
    EXPECT_FALSE(button->isVisible());
    button->startAnimation();
    EXPECT_TRUE(button->isVisible());
    button->stopAnimation();
    EXPECT_FALSE(button->isVisible());
}

TEST(ButtonFactory, SetsAnAttributedTitleOnlyWithATextColour)
{
    int actions = 0;
    ZRButtonFactoryOptions options;
    options.controlSize = ZRControlSize::Small;
    options.representedObject = QStringLiteral("keywords");
    options.image = smallSwatch(Qt::red);
    options.title = QStringLiteral("Show All");
    options.action = [&] { ++actions; };
    // No text colour is set in the options, so the title stays plain and textColor() is empty,
    // while the other options still reach the button or its cell.
    const std::unique_ptr<ZRSoftButton> plain = buttonOfClass<ZRSoftButton>(options);
    EXPECT_EQ(plain->title(), QStringLiteral("Show All"));
    EXPECT_FALSE(plain->textColor().has_value());
    EXPECT_EQ(plain->representedObject().toString(), QStringLiteral("keywords"));
    EXPECT_EQ(plain->cell().controlSize(), ZRControlSize::Small);
    EXPECT_EQ(plain->cell().state(), 0);
    EXPECT_EQ(plain->image().pixelColor(1, 1), QColor(Qt::red));
    plain->click();
    EXPECT_EQ(actions, 1);

    // The same options are used again with just a colour added, so the differences below come from
    // the colour.
    options.textColor = QColor(Qt::blue);
    const std::unique_ptr<ZRSoftButton> coloured = buttonOfClass<ZRSoftButton>(options);
    ASSERT_TRUE(coloured->textColor().has_value());
    EXPECT_EQ(*coloured->textColor(), QColor(Qt::blue));
    // The coloured title must still use the font of the small control size, not a default one.
    EXPECT_DOUBLE_EQ(
        coloured->cell().font().pointSizeF(), ZRLabelField::fontForControlSize(ZRControlSize::Small).pointSizeF());
}

TEST(ButtonTextColour, IsTheControlTextColourForAnEmptyTitleAndNoneForAPlainOne)
{
    ZRButton button(std::make_unique<ZRButtonCell>());
    // With no title there is nothing to carry a colour, so the palette's button text colour is
    // given; a plain title reports none until one is set.
    ASSERT_TRUE(button.textColor().has_value());
    EXPECT_EQ(*button.textColor(), QApplication::palette().color(QPalette::ButtonText));
    button.setTitle(QStringLiteral("Go"));
    EXPECT_FALSE(button.textColor().has_value());
    button.setTextColor(Qt::red);
    EXPECT_EQ(button.textColor(), std::optional<QColor>(QColor(Qt::red)));
    // Colouring the title must not change its text.
    EXPECT_EQ(button.title(), QStringLiteral("Go"));
}

TEST(AssistantTextCells, DrawInTheirRoleFontWhateverFontIsSet)
{
    SCOPED_TRACE("sizes");
    EXPECT_DOUBLE_EQ(ZRTextFieldDescriptionCell().font().pointSizeF(), 15);
    EXPECT_DOUBLE_EQ(ZRTextFieldLabelCell().font().pointSizeF(), 17);
    EXPECT_DOUBLE_EQ(ZRTextFieldTitleCell().font().pointSizeF(), 21.5);
    EXPECT_DOUBLE_EQ(ZRTextFieldSubheadingCell().font().pointSizeF(), 24);
    EXPECT_DOUBLE_EQ(ZRAssistantButtonCell().font().pointSizeF(), 20);

    // Draws the text on white in an image of fixed size, so two results can be compared pixel by
    // pixel.
    const auto draw = [](ZRCell& cell) {
        QImage image(200, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell.drawInterior(painter, QRectF(0, 0, 200, 40), ZRCellState());
        return image;
    };
    ZRTextFieldTitleCell cell;
    cell.setObjectValue(QStringLiteral("Welcome"));
    const QImage before = draw(cell);
    QFont tiny = QApplication::font();
    tiny.setPointSizeF(6);
    cell.setFont(tiny);
    // The 6-point font is ignored both when drawing and when the font is read back.
    EXPECT_EQ(draw(cell), before);
    EXPECT_DOUBLE_EQ(cell.font().pointSizeF(), 21.5);

    // Shows that the comparison above can fail: the same text in the 15-point role draws
    // differently from the 21.5-point one.
    ZRTextFieldDescriptionCell smaller;
    smaller.setObjectValue(QStringLiteral("Welcome"));
    EXPECT_NE(draw(smaller), before);
}

TEST(SimpleSquareButton, DrawsItsTitleColourOnItsBackgroundDarkerWhilePressed)
{
    ZRSimpleSquareButton button;
    button.resize(80, 30);
    // Compared as rgb(), because QColor's own equality also depends on how the colour is
    // specified.
    EXPECT_EQ(button.titleColor().rgb(), zr::accentedHighlightColor().rgb());
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::white));
    button.setTitle(QStringLiteral("Continue"));
    button.setTextColor(Qt::red); // as a layout's attributed title may carry
    // Waking from the layout puts the button's title colour over the red that was set just before.
    button.awakeFromLayout();
    ASSERT_TRUE(button.textColor().has_value());
    EXPECT_EQ(button.textColor()->rgb(), zr::accentedHighlightColor().rgb());

    // grab() renders the widget without showing it. The pixel at (2, 2) is near the corner, clear
    // of the title, so it gives the background.
    const auto grab = [&] { return button.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(grab().pixelColor(2, 2), QColor(Qt::white));
    button.setDown(true);
    EXPECT_EQ(grab().pixelColor(2, 2).rgb(), zr::darkerColor(Qt::white).rgb());
    button.setDown(false);
    EXPECT_EQ(grab().pixelColor(2, 2), QColor(Qt::white));

    // Once the button is set up, a new title colour reaches the title straight away, without
    // another awakeFromLayout().
    button.setTitleColor(Qt::green);
    EXPECT_EQ(button.textColor(), std::optional<QColor>(QColor(Qt::green)));
    button.setBackgroundColor(Qt::black);
    EXPECT_EQ(grab().pixelColor(2, 2), QColor(Qt::black));
}
