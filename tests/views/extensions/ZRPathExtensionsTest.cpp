/*
 * Covers the path helpers, from capsule shapes, strokes, shadows and blur to text as outlines,
 * plus random floats and modifier flags. The drawing tests paint on a transparent canvas and then
 * probe single pixels or count painted pixels outside a path. Text placement and modifier flags
 * run as parameterised tests, with their cases listed beside them.
 */
#include "ZRFoundation/views/extensions/ZRPathExtensions.h"

#include "tests/support/TestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QImage clearPathCanvas(int width = 60, int height = 60)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Counts a pixel when it has any alpha and its centre lies outside the path. An empty path
// contains no point, so passing one counts all painted pixels.
int paintedPixelsOutside(const QImage& image, const QPainterPath& path)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0 && !path.contains(QPointF(x + 0.5, y + 0.5)))
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(Plates, AreCapsulesAndNothingWithoutHeight)
{
    QPainterPath none;
    zr::views::appendPlate(none, QRectF(0, 0, 50, 0));
    EXPECT_TRUE(none.isEmpty());

    // The ends have a radius of half the height, here 10, so the left end is centred on (20, 20).
    // The point (11, 20) is 9 away and inside; (11, 11) is about 12.7 away and cut off.
    const QPainterPath capsule = zr::views::plateInRect(QRectF(10, 10, 60, 20));
    EXPECT_EQ(capsule.boundingRect(), QRectF(10, 10, 60, 20));
    EXPECT_TRUE(capsule.contains(QPointF(40, 11)));   // the straight top
    EXPECT_TRUE(capsule.contains(QPointF(11, 20)));   // the rounded left end
    EXPECT_FALSE(capsule.contains(QPointF(11, 11)));  // its corner is cut
    EXPECT_FALSE(capsule.contains(QPointF(69, 29)));

    // As wide as high: a circle.
    const QPainterPath circle = zr::views::plateInRect(QRectF(0, 0, 20, 20));
    for (int degrees = 0; degrees < 360; degrees += 30) {
        // The points lie on a radius of 9.5, just within the circle's 10, so a flattened or
        // shifted side would leave some of them outside.
        const double a = qDegreesToRadians(double(degrees));
        EXPECT_TRUE(circle.contains(QPointF(10 + 9.5 * std::cos(a), 10 + 9.5 * std::sin(a)))) << degrees;
    }
    EXPECT_FALSE(circle.contains(QPointF(1, 1)));
}

TEST(PathStrokes, StrokeInsideCoversABandInsideOnlyAndKeepsThePen)
{
    QImage image = clearPathCanvas();
    QPainterPath square;
    square.addRect(QRectF(10, 10, 30, 30));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    // The width of the visible band comes from the pen: a pen of width 1 paints only column 10 at
    // the left edge, and column 11 stays empty.
    zr::views::strokeInside(painter, square);
    // The helper may change the pen while it strokes, but has to give the painter back with the
    // one it came with.
    EXPECT_EQ(painter.pen().widthF(), 1.0);
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 25).alpha(), 255); // the band inside the left edge
    EXPECT_EQ(image.pixelColor(25, 39).alpha(), 255); // and the bottom
    EXPECT_EQ(image.pixelColor(11, 25).alpha(), 0);   // one pixel wide
    EXPECT_EQ(image.pixelColor(9, 25).alpha(), 0);    // nothing outside
    EXPECT_EQ(paintedPixelsOutside(image, square), 0);

    // A clip rectangle keeps the stroke inside it as well.
    QImage clipped = clearPathCanvas();
    QPainter second(&clipped);
    second.setPen(QPen(Qt::black, 1));
    zr::views::strokeInside(second, square, QRectF(0, 0, 25, 60));
    second.end();
    EXPECT_EQ(clipped.pixelColor(10, 25).alpha(), 255);
    // The clip ends at x = 25, so the right edge in column 39 is not drawn although it belongs to
    // the path.
    EXPECT_EQ(clipped.pixelColor(39, 25).alpha(), 0);
}

TEST(PathShadows, InnerShadowStaysInsideAndDarkensTheEdgeFacingAway)
{
    QImage image = clearPathCanvas(80, 80);
    QPainterPath box;
    box.addRect(QRectF(20, 20, 40, 40));
    // Here the offset is in widget coordinates: +4 in y casts the shadow downwards.
    const zr::views::ZRShadow shadow{QPointF(0, 4), 3, QColor(0, 0, 0, 200)};
    QPainter painter(&image);
    zr::views::fillWithInnerShadow(painter, box, shadow);
    painter.end();
    EXPECT_EQ(shadow.offset, QPointF(0, 4));
    EXPECT_EQ(paintedPixelsOutside(image, box), 0);
    // Cast downwards: the top inside edge is shadowed, the bottom one hardly.
    EXPECT_GT(image.pixelColor(40, 21).alpha(), 100);
    // Row 58 is just above the bottom edge at 60, and the downward offset pulls the shadow away
    // from it. The centre must stay almost clear as well.
    EXPECT_LT(image.pixelColor(40, 58).alpha(), 20);
    EXPECT_LT(image.pixelColor(40, 40).alpha(), 20);
}

TEST(PathShadows, BlurPaintsASoftCopyOverThePathsPlace)
{
    QImage image = clearPathCanvas(80, 80);
    QPainterPath box;
    box.addRect(QRectF(30, 30, 20, 20));
    QPainter painter(&image);
    zr::views::drawBlur(painter, box, Qt::red, 6);
    painter.end();
    EXPECT_GT(image.pixelColor(40, 40).alpha(), 200);
    EXPECT_EQ(image.pixelColor(40, 40).red(), 255);
    // Column 27 is 3 pixels left of the path, which starts at 30, and so within the radius of 6:
    // painted, but weaker than the middle.
    const int halo = image.pixelColor(27, 40).alpha(); // outside the path, inside the radius
    EXPECT_GT(halo, 0);
    EXPECT_LT(halo, 200);
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
}

TEST(RandomFloats, StayInTheirRangeAndAnEmptyRangeAnswersItsValue)
{
    // The helper draws from the C library's random(), so seeding it makes the run repeatable.
    srandom(42);
    for (int i = 0; i < 200; ++i) {
        // Equal bounds must answer the bound itself, exactly.
        EXPECT_EQ(zr::views::randomFloatBetween(3, 3), 3.0);
        const double value = zr::views::randomFloatBetween(-2, 5);
        EXPECT_GE(value, -2.0);
        EXPECT_LE(value, 5.0);
    }
    srandom(7);
    const long first = random();
    srandom(7);
    // After the same seed the helper's draw equals the one taken above. It is divided by
    // 2147483647, the largest value of random(), and scaled to the range, so both ends can be
    // reached.
    EXPECT_DOUBLE_EQ(zr::views::randomFloatBetween(10, 20), 10 + first / 2147483647.0 * 10);
}

TEST(StringPaths, StartAtTheOriginOrTheCurrentPoint)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 20);
    QPainterPath path;
    zr::views::appendString(path, QStringLiteral("H"), font);
    const QRectF first = path.boundingRect();
    EXPECT_NEAR(first.left(), 0, 4);
    EXPECT_LT(first.top(), -5); // above the baseline at y = 0
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QStringLiteral("H"));
    // The path ends at the advance width on the baseline, not at the edge of the glyph, so the
    // next string continues where a text line would.
    EXPECT_EQ(path.currentPosition(), QPointF(advance, 0));

    QPainterPath twice = path;
    zr::views::appendString(twice, QStringLiteral("H"), font);
    // Appending to a path that already holds text moves the second H by exactly one advance.
    EXPECT_NEAR(twice.boundingRect().right(), first.right() + advance, 0.01);

    QPainterPath moved;
    moved.moveTo(100, 50);
    zr::views::appendString(moved, QStringLiteral("H"), font);
    // An existing current point becomes the start of the baseline: everything is shifted by (100,
    // 50).
    EXPECT_NEAR(moved.boundingRect().left(), first.left() + 100, 0.01);
    EXPECT_NEAR(moved.boundingRect().bottom(), first.bottom() + 50, 0.01);
}

// One alignment and the side on which the placed text must touch the frame.
struct FrameCase {
    zr::views::ZRTextAlignment alignment;
    int edge; // -1 left edge on the frame's left, 1 right on right, 0 centred
};

// GoogleTest finds this overload through the type's namespace and uses it to describe a failing
// case.
void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << "alignment " << static_cast<int>(c.alignment);
}

class StringInFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(StringInFrame, ScalesIntoTheFrameOnTheDescenderLine)
{
    const FrameCase c = GetParam();
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QString text = QStringLiteral("Tomely");
    const QRectF frame(10, 20, 300, 40);
    const QPainterPath placed
        = zr::views::stringPlacement(text, font, frame, c.alignment).map(zr::views::pathWithString(text, font));
    const QRectF bounds = placed.boundingRect();
    const QFontMetricsF metrics(font);
    const QRectF natural = zr::views::pathWithString(text, font).boundingRect();
    // The scale is the smaller of two fits: the width is measured on the glyph outlines, the
    // height on ascent plus descent of the font. Text with few tall letters therefore does not
    // grow to fill the frame's height.
    const qreal s = std::min(frame.width() / natural.width(), frame.height() / (metrics.ascent() + metrics.descent()));
    EXPECT_NEAR(bounds.width(), natural.width() * s, 0.01);
    EXPECT_LE(bounds.bottom(), frame.bottom() + 0.01);
    EXPECT_GE(bounds.top(), frame.top() - 0.01);
    if (c.edge < 0)
        EXPECT_NEAR(bounds.left(), frame.left(), 0.01);
    else if (c.edge > 0)
        EXPECT_NEAR(bounds.right(), frame.right(), 0.01);
    else
        EXPECT_NEAR(bounds.center().x(), frame.center().x(), 0.01);

    // The canvas is larger than the frame on every side, so text that ran over the frame would
    // leave pixels to count.
    QImage image = clearPathCanvas(320, 70);
    QPainter painter(&image);
    painter.setBrush(Qt::black);
    zr::views::drawString(painter, text, font, frame, c.alignment);
    painter.end();
    QPainterPath framePath;
    // One pixel of slack on each side allows for soft edges on the frame's border.
    framePath.addRect(frame.adjusted(-1, -1, 1, 1));
    EXPECT_EQ(paintedPixelsOutside(image, framePath), 0);
    // The empty path counts all painted pixels, which proves that something was drawn and that the
    // check above did not pass on a blank image.
    EXPECT_GT(paintedPixelsOutside(image, QPainterPath()), 100);
}

// Justified and natural alignment place the text as left alignment does.
INSTANTIATE_TEST_SUITE_P(Cases, StringInFrame,
    ::testing::Values(FrameCase{zr::views::ZRTextAlignment::Left, -1}, FrameCase{zr::views::ZRTextAlignment::Right, 1},
        FrameCase{zr::views::ZRTextAlignment::Center, 0}, FrameCase{zr::views::ZRTextAlignment::Justified, -1},
        FrameCase{zr::views::ZRTextAlignment::Natural, -1}));

struct FlagsCase {
    std::uint32_t flags;
    std::uint32_t expected;
};

class ModifierFlagBits : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(ModifierFlagBits, KeepTheDeviceIndependentBitsWithoutCapsLockAndTheNumericPad)
{
    EXPECT_EQ(zr::views::allModifierFlags(GetParam().flags), GetParam().expected);
}

// The lower 16 bits are dropped, as in 0x20000 | 0x0102 to 0x20000, and so are 0x10000 and
// 0x200000. The four modifiers together, 0x1E0000, and the two bits of 0xC00000 pass unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ModifierFlagBits,
    ::testing::Values(FlagsCase{0x20000 | 0x10000 | 0x200000, 0x20000}, FlagsCase{0x20000 | 0x0102, 0x20000},
        FlagsCase{0x1E0000, 0x1E0000}, FlagsCase{0x800000 | 0x400000, 0xC00000}, FlagsCase{0xFFFF, 0}));

struct EventModifiersCase {
    Qt::KeyboardModifiers modifiers;
    bool shift, control, option, command;
    std::uint32_t flags;
};

class EventModifiers : public ::testing::TestWithParam<EventModifiersCase> {};

TEST_P(EventModifiers, MapCtrlAltAndSuperToControlOptionAndCommand)
{
    const EventModifiersCase c = GetParam();
    // The event is only read, never sent, so neither a widget nor the focus is needed.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_5, c.modifiers);
    EXPECT_EQ(zr::views::shiftKeyDown(event), c.shift);
    EXPECT_EQ(zr::views::controlKeyDown(event), c.control);
    EXPECT_EQ(zr::views::optionKeyDown(event), c.option);
    EXPECT_EQ(zr::views::commandKeyDown(event), c.command);
    EXPECT_EQ(zr::views::allModifierFlags(event), c.flags);
}

// The keypad modifier leaves no bit in the flags: Shift with it still gives 0x20000. Alt and Super
// together give 0x80000 | 0x100000 = 0x180000.
INSTANTIATE_TEST_SUITE_P(Cases, EventModifiers,
    ::testing::Values(EventModifiersCase{Qt::ShiftModifier | Qt::KeypadModifier, true, false, false, false, 0x20000},
        EventModifiersCase{Qt::ControlModifier, false, true, false, false, 0x40000},
        EventModifiersCase{Qt::AltModifier | Qt::MetaModifier, false, false, true, true, 0x180000},
        EventModifiersCase{Qt::NoModifier, false, false, false, false, 0}));
