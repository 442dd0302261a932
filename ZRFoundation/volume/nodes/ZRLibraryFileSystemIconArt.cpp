/*
 * Paints icons in code and returns them as QImages, looked up by name. drawnIconNamed strips size
 * and variant endings from the name, finds an entry in a table built on first use, scales the
 * painter, draws a folder or a page as backdrop, then calls the entry's emblem function on top.
 * The emblem functions share one coordinate system, the rectangle they are handed and a few path
 * and line helpers. They also share the painter's pen and brush, which most helpers leave changed,
 * so drawing code sets what it needs before it draws.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIconArt.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace {

// Everything is drawn on a 256-unit square and scaled to the size asked for.
constexpr qreal kUnits = 256;
// The ink of emblems that have no colour of their own: a deep blue that reads
// on the folder's light front.
const QColor kInk(34, 84, 138);
// Used for sheets, leaves and cards. It is slightly off white, and the emblems outline it in ink
// so that it stands out from the folder's front.
const QColor kPaper(252, 252, 250);

// Chooses the backdrop, and with it the rectangle passed to the emblem in drawnIconNamed.
enum class Base { Folder, Page };

// One table entry. The emblem runs after its backdrop, with the painter already scaled, so its
// rectangle and all its measures are in the 256-unit system and not in pixels. It is called
// without a check, so an entry must hold a real function: an empty std::function would throw.
struct Art {
    Base base;
    std::function<void(QPainter&, const QRectF&)> emblem;
};

// Fills and optionally outlines a path. Leaving out the line colour passes an invalid QColor,
// which means no outline at all; Qt::transparent is a valid colour, so as a fill it gives a hollow
// shape whose outline is still drawn. The brush and pen stay set on the painter afterwards.
void fillPath(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& line = QColor(), qreal width = 0)
{
    p.setBrush(fill);
    p.setPen(line.isValid() ? QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : QPen(Qt::NoPen));
    p.drawPath(path);
}

// Draws the back with its tab first and the front panel over it. The front starts at 78 and the
// back's body at 60, so an 18-unit strip and the raised tab at the left remain visible.
void drawFolder(QPainter& p)
{
    QPainterPath back;
    back.moveTo(22, 62);
    back.quadTo(22, 42, 42, 42);
    back.lineTo(96, 42);
    back.quadTo(106, 42, 112, 52);
    back.lineTo(118, 60);
    back.lineTo(214, 60);
    back.quadTo(234, 60, 234, 80);
    back.lineTo(234, 200);
    back.lineTo(22, 200);
    back.closeSubpath();
    // Gradient points are in the same units as the path, so 42 and 200 are the back's own top and
    // bottom. If the shape moves, these have to move with it.
    QLinearGradient backShade(0, 42, 0, 200);
    backShade.setColorAt(0, QColor(92, 156, 214));
    backShade.setColorAt(1, QColor(62, 122, 186));
    p.setBrush(backShade);
    p.setPen(Qt::NoPen);
    p.drawPath(back);

    QPainterPath front;
    front.addRoundedRect(QRectF(16, 78, 224, 146), 16, 16);
    QLinearGradient frontShade(0, 78, 0, 224);
    frontShade.setColorAt(0, QColor(158, 206, 246));
    frontShade.setColorAt(1, QColor(112, 174, 232));
    p.setBrush(frontShade);
    p.setPen(QPen(QColor(70, 130, 192), 3));
    p.drawPath(front);
}

void drawPage(QPainter& p)
{
    QPainterPath page;
    page.moveTo(52, 16);
    page.lineTo(160, 16);
    page.lineTo(212, 68);
    page.lineTo(212, 240);
    page.lineTo(52, 240);
    page.closeSubpath();
    fillPath(p, page, kPaper, QColor(120, 120, 128), 5);
    // The folded corner is left as an open path. Filling closes the triangle by itself, while the
    // pen follows just the two drawn sides, as the slanted side already has the page's outline.
    QPainterPath corner;
    corner.moveTo(160, 16);
    corner.lineTo(160, 68);
    corner.lineTo(212, 68);
    fillPath(p, corner, QColor(220, 222, 228), QColor(120, 120, 128), 5);
}

// Builds a five-pointed star from ten points, 36 degrees apart, that alternate between the outer
// and inner radius. Both radii are measured from the centre.
QPainterPath starPath(const QPointF& centre, qreal outer, qreal inner)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        // The y axis points down, so -90 degrees is straight up and the star stands on two points.
        // For example, i = 0 gives the top tip and i = 1 gives an inner corner at -54 degrees, up
        // and to the right.
        const qreal angle = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

// Outlines a waving cloth as fractions of the rectangle, without the pole. The upper edge runs
// left to right and the lower one back again, so the lower curve lists its control points in
// reverse to keep both waves in step.
QPainterPath flagPath(const QRectF& r)
{
    QPainterPath flag;
    // The same 0.22 is used in drawPole. Change both together, or the cloth comes away from its
    // pole.
    const qreal pole = r.left() + r.width() * 0.22;
    flag.moveTo(pole, r.top() + r.height() * 0.08);
    flag.cubicTo(r.left() + r.width() * 0.5, r.top() - r.height() * 0.04, r.left() + r.width() * 0.62,
        r.top() + r.height() * 0.2, r.right(), r.top() + r.height() * 0.1);
    flag.lineTo(r.right(), r.top() + r.height() * 0.56);
    flag.cubicTo(r.left() + r.width() * 0.62, r.top() + r.height() * 0.66, r.left() + r.width() * 0.5,
        r.top() + r.height() * 0.42, pole, r.top() + r.height() * 0.54);
    flag.closeSubpath();
    return flag;
}

// Sets just the pen, since a line has no fill. The callers draw the pole before the cloth, so the
// cloth's edge lies over it.
void drawPole(QPainter& p, const QRectF& r, const QColor& color)
{
    const qreal pole = r.left() + r.width() * 0.22;
    p.setPen(QPen(color, 9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(pole, r.top() + r.height() * 0.06), QPointF(pole, r.bottom()));
}

// Draws a head and shoulders around an anchor point that lies between the two, not in the head. At
// scale 1 the figure is 72 wide and reaches from 40 above the anchor to 40 below it, with a 6-unit
// gap at the neck.
void drawPerson(QPainter& p, const QPointF& centre, qreal scale, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(centre.x(), centre.y() - 22 * scale), 18 * scale, 18 * scale);
    QPainterPath shoulders;
    shoulders.moveTo(centre.x() - 36 * scale, centre.y() + 40 * scale);
    shoulders.cubicTo(centre.x() - 36 * scale, centre.y() + 2 * scale, centre.x() - 20 * scale, centre.y() + 2 * scale,
        centre.x(), centre.y() + 2 * scale);
    shoulders.cubicTo(centre.x() + 20 * scale, centre.y() + 2 * scale, centre.x() + 36 * scale, centre.y() + 2 * scale,
        centre.x() + 36 * scale, centre.y() + 40 * scale);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

// Draws evenly spaced level strokes, where top is the middle of the first one. The round caps
// reach half the pen width past left and right, so callers leave a margin. A count of zero draws
// nothing.
void drawLines(QPainter& p, qreal left, qreal right, qreal top, int count, qreal gap, const QColor& color, qreal width)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(left, top + i * gap), QPointF(right, top + i * gap));
}

// Both radii come from the width alone, so the star keeps its shape in a rectangle that is not
// square. The unfilled form has a transparent fill, which lets the folder show through.
void drawStarEmblem(QPainter& p, const QRectF& r, bool filled)
{
    const QPainterPath star = starPath(r.center(), r.width() * 0.5, r.width() * 0.21);
    if (filled)
        fillPath(p, star, QColor(255, 196, 24), QColor(196, 128, 0), 5);
    else
        fillPath(p, star, Qt::transparent, kInk, 7);
}

// Crosses out what is already there, so it has to be called after the emblem it cancels. The ends
// are pulled in by 6 units to keep the thick round caps near the rectangle.
void drawSlash(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(200, 40, 40), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.bottomLeft() + QPointF(6, -6), r.topRight() + QPointF(-6, 6));
}

void drawLabelDot(QPainter& p, const QRectF& r, qint64 label)
{
    const QRectF dot = r.adjusted(10, 10, -10, -10);
    const QColor color = zr::colorForLabel(label);
    p.setBrush(color);
    p.setPen(QPen(zr::darkerColor(color).toRgb(), 5));
    p.drawEllipse(dot);
    // A light spot, as a glossy bead.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QRectF(dot.left() + dot.width() * 0.22, dot.top() + dot.height() * 0.14, dot.width() * 0.36,
        dot.height() * 0.24));
}

// Draws seven equal slices, one for each label from 1 to 7, in clockwise order from the top.
void drawColourWheel(QPainter& p, const QRectF& r)
{
    const QRectF wheel = r.adjusted(6, 6, -6, -6);
    p.setPen(QPen(Qt::white, 3));
    for (int label = 1; label <= 7; ++label) {
        p.setBrush(zr::colorForLabel(label));
        // drawPie counts in sixteenths of a degree, from three o'clock and counter-clockwise, so
        // 90 is the top and a negative span goes clockwise. Label 1 starts at 1440 and spans -822;
        // label 2 starts at 617. The cut-off fractions leave slivers at most a sixteenth or so
        // wide, which the white outline covers.
        p.drawPie(wheel, int((90 - (label - 1) * 360.0 / 7) * 16), int(-360.0 / 7 * 16));
    }
}

void drawGear(QPainter& p, const QRectF& r)
{
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.48;
    const qreal inner = r.width() * 0.36;
    QPainterPath gear;
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth takes four points, two on the outer radius and two on the inner. With 8 teeth
        // that is 32 points, 11.25 degrees apart: i = 0 and 1 form the top of a tooth, i = 2 and 3
        // the gap after it.
        const qreal radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const qreal angle = qDegreesToRadians(i * 360.0 / (teeth * 4));
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    gear.addEllipse(c, r.width() * 0.15, r.width() * 0.15);
    // Under the odd-even rule the circle inside the outline counts as outside, which makes it a
    // hole that shows the folder.
    gear.setFillRule(Qt::OddEvenFill);
    fillPath(p, gear, kInk);
}

void drawArrowIntoTray(QPainter& p, const QRectF& r)
{
    QPainterPath tray;
    tray.moveTo(r.left(), r.top() + r.height() * 0.62);
    tray.lineTo(r.left(), r.bottom());
    tray.lineTo(r.right(), r.bottom());
    tray.lineTo(r.right(), r.top() + r.height() * 0.62);
    // The tray is an open path, and drawPath would fill it as if it were closed, so the brush has
    // to be off to leave three plain strokes.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tray);
    QPainterPath arrow;
    const qreal x = r.center().x();
    arrow.moveTo(x - 12, r.top());
    arrow.lineTo(x + 12, r.top());
    arrow.lineTo(x + 12, r.top() + r.height() * 0.42);
    arrow.lineTo(x + 30, r.top() + r.height() * 0.42);
    // The tip reaches 0.78 of the height, below the tray's rim at 0.62, so the arrow is seen to
    // enter the tray.
    arrow.lineTo(x, r.top() + r.height() * 0.78);
    arrow.lineTo(x - 30, r.top() + r.height() * 0.42);
    arrow.lineTo(x - 12, r.top() + r.height() * 0.42);
    arrow.closeSubpath();
    fillPath(p, arrow, kInk);
}

void drawOpenBook(QPainter& p, const QRectF& r)
{
    const qreal x = r.center().x();
    const qreal top = r.top() + r.height() * 0.18;
    const qreal bottom = r.bottom() - r.height() * 0.08;
    // Both leaves come from the same code: side mirrors the x offsets around the spine at x, and
    // the y values stay the same.
    for (const int side : {-1, 1}) {
        QPainterPath leaf;
        leaf.moveTo(x, top + 10);
        leaf.cubicTo(x + side * r.width() * 0.2, top - 6, x + side * r.width() * 0.36, top - 4, x + side * r.width() * 0.5,
            top);
        leaf.lineTo(x + side * r.width() * 0.5, bottom - 10);
        leaf.cubicTo(x + side * r.width() * 0.36, bottom - 14, x + side * r.width() * 0.2, bottom - 16, x, bottom);
        leaf.closeSubpath();
        fillPath(p, leaf, kPaper, kInk, 6);
        p.setPen(QPen(QColor(kInk.red(), kInk.green(), kInk.blue(), 150), 4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const qreal y = top + 20 + i * 16;
            p.drawLine(QPointF(x + side * 10, y + 2), QPointF(x + side * r.width() * 0.4, y - 2));
        }
    }
    // The ribbon of the page last read.
    QPainterPath ribbon;
    // Drawn after the loop so that it lies over the right-hand leaf. The middle point is 10 units
    // higher than its neighbours, which cuts the notch in the ribbon's end.
    ribbon.moveTo(x + r.width() * 0.22, top - 4);
    ribbon.lineTo(x + r.width() * 0.32, top - 4);
    ribbon.lineTo(x + r.width() * 0.32, top + 44);
    ribbon.lineTo(x + r.width() * 0.27, top + 34);
    ribbon.lineTo(x + r.width() * 0.22, top + 44);
    ribbon.closeSubpath();
    fillPath(p, ribbon, QColor(214, 52, 52));
}

void drawBookSpines(QPainter& p, const QRectF& r)
{
    const QColor spines[] = {QColor(176, 60, 52), QColor(58, 120, 76), kInk, QColor(196, 150, 40)};
    // Four books, each one fifth of the width, set 1.2 widths apart, take 3 * 1.2 + 1 = 4.6 of the
    // five fifths, so the row stays inside the rectangle.
    const qreal width = r.width() / 5;
    for (int i = 0; i < 4; ++i) {
        const qreal height = r.height() * (i % 2 == 0 ? 0.95 : 0.82);
        // The top is worked out from the bottom, so books of unequal height stand on one line.
        QRectF spine(r.left() + i * width * 1.2, r.bottom() - height, width, height);
        QPainterPath path;
        path.addRoundedRect(spine, 5, 5);
        fillPath(p, path, spines[i], spines[i].darker(140), 3);
        p.setPen(QPen(QColor(255, 255, 255, 170), 4));
        p.drawLine(QPointF(spine.left() + 6, spine.top() + 14), QPointF(spine.right() - 6, spine.top() + 14));
        p.drawLine(QPointF(spine.left() + 6, spine.bottom() - 14), QPointF(spine.right() - 6, spine.bottom() - 14));
    }
}

void drawShelf(QPainter& p, const QRectF& r)
{
    // The books end 12 units above the bottom to make room for the 10-unit plank drawn below them.
    drawBookSpines(p, QRectF(r.left() + 6, r.top(), r.width() - 6, r.height() - 12));
    p.setPen(QPen(QColor(120, 82, 44), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() - 4, r.bottom() - 4), QPointF(r.right() + 4, r.bottom() - 4));
}

void drawLectern(QPainter& p, const QRectF& r)
{
    // A speaker at a lectern before a screen: a conference.
    QPainterPath screen;
    screen.addRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.42), 4, 4);
    fillPath(p, screen, kPaper, kInk, 6);
    drawLines(p, r.left() + 14, r.right() - 30, r.top() + 16, 2, 14, kInk, 5);
    drawPerson(p, QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.74), 0.55, kInk);
    QPainterPath desk;
    desk.moveTo(r.left() + r.width() * 0.46, r.top() + r.height() * 0.62);
    desk.lineTo(r.right(), r.top() + r.height() * 0.62);
    desk.lineTo(r.right() - 10, r.bottom());
    desk.lineTo(r.left() + r.width() * 0.56, r.bottom());
    desk.closeSubpath();
    fillPath(p, desk, QColor(120, 82, 44));
}

void drawNewspaper(QPainter& p, const QRectF& r)
{
    QPainterPath sheet;
    sheet.addRoundedRect(r.adjusted(4, 0, -4, 0), 6, 6);
    fillPath(p, sheet, kPaper, kInk, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left() + 16, r.top() + 12, r.width() - 32, 16));
    // The two columns stop 6 units either side of the middle. In the folder's 100-unit-high
    // rectangle, the fourth line lies 42 + 3 * 14 = 84 below the top.
    const qreal middle = r.center().x();
    drawLines(p, r.left() + 16, middle - 6, r.top() + 42, 4, 14, kInk, 5);
    drawLines(p, middle + 6, r.right() - 16, r.top() + 42, 4, 14, kInk, 5);
}

void drawGlobe(QPainter& p, const QRectF& r)
{
    const QRectF globe = r.adjusted(6, 6, -6, -6);
    p.setBrush(QColor(214, 236, 252));
    p.setPen(QPen(kInk, 7));
    p.drawEllipse(globe);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 5));
    // Taking 0.28 of the width from both sides leaves an ellipse 0.44 as wide and just as high,
    // which reads as a pair of curved meridians.
    p.drawEllipse(globe.adjusted(globe.width() * 0.28, 0, -globe.width() * 0.28, 0));
    p.drawLine(QPointF(globe.center().x(), globe.top()), QPointF(globe.center().x(), globe.bottom()));
    p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    const qreal inset = globe.height() * 0.24;
    // The parallels are shortened to stay inside the curve. In the folder's rectangle the globe is
    // 84 by 88, so at this height it reaches about 36 units from the centre, and the line reaches
    // 30.
    p.drawLine(QPointF(globe.left() + 12, globe.top() + inset), QPointF(globe.right() - 12, globe.top() + inset));
    p.drawLine(QPointF(globe.left() + 12, globe.bottom() - inset), QPointF(globe.right() - 12, globe.bottom() - inset));
}

void drawClosedBook(QPainter& p, const QRectF& r)
{
    const QRectF cover(r.left() + r.width() * 0.16, r.top(), r.width() * 0.68, r.height());
    QPainterPath pages;
    // The page block is the cover's rectangle moved 8 to the right with its top lowered by 8. The
    // cover, drawn next, ends 8 higher, so the pages show as a strip at the right and along the
    // bottom.
    pages.addRoundedRect(cover.adjusted(8, 8, 8, 0), 6, 6);
    fillPath(p, pages, kPaper, kInk, 4);
    QPainterPath book;
    book.addRoundedRect(cover.adjusted(0, 0, 0, -8), 6, 6);
    fillPath(p, book, QColor(58, 120, 76), QColor(30, 80, 44), 4);
    p.setPen(QPen(QColor(255, 255, 255, 200), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cover.left() + 18, cover.top() + 28), QPointF(cover.right() - 14, cover.top() + 28));
    p.drawLine(QPointF(cover.left() + 18, cover.top() + 44), QPointF(cover.right() - 26, cover.top() + 44));
}

void drawCalendar(QPainter& p, const QRectF& r)
{
    // The top is lowered by 8 because the two binding rings rise 8 units above the sheet.
    const QRectF sheet = r.adjusted(4, 8, -4, 0);
    QPainterPath body;
    body.addRoundedRect(sheet, 8, 8);
    fillPath(p, body, kPaper, kInk, 6);
    QPainterPath header;
    header.addRoundedRect(QRectF(sheet.left(), sheet.top(), sheet.width(), 26), 8, 8);
    fillPath(p, header, QColor(214, 52, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(sheet.left() + 12 + column * (sheet.width() - 24) / 4, sheet.top() + 38 + row * 18, 12, 10));
    }
    p.setPen(QPen(kInk, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(sheet.left() + 24, sheet.top() - 8), QPointF(sheet.left() + 24, sheet.top() + 10));
    p.drawLine(QPointF(sheet.right() - 24, sheet.top() - 8), QPointF(sheet.right() - 24, sheet.top() + 10));
}

void drawTag(QPainter& p, const QRectF& r)
{
    QPainterPath tag;
    tag.moveTo(r.left() + 4, r.top() + r.height() * 0.5);
    tag.lineTo(r.left() + r.width() * 0.34, r.top() + r.height() * 0.16);
    tag.lineTo(r.right() - 4, r.top() + r.height() * 0.16);
    tag.lineTo(r.right() - 4, r.top() + r.height() * 0.84);
    tag.lineTo(r.left() + r.width() * 0.34, r.top() + r.height() * 0.84);
    tag.closeSubpath();
    // The string hole. It sits far enough behind the tag's point to lie wholly inside the outline,
    // and odd-even filling leaves it open.
    tag.addEllipse(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.5), 8, 8);
    tag.setFillRule(Qt::OddEvenFill);
    fillPath(p, tag, kInk);
}

void drawStackOfPages(QPainter& p, const QRectF& r)
{
    // Counts down so that the front sheet, i = 0, is painted last. The rear sheet is 20 units
    // further right and 16 higher than the front one, and the reduced height lets the front sheet
    // end on the rectangle's bottom.
    for (int i = 2; i >= 0; --i) {
        const QRectF sheet(r.left() + 10 + i * 10, r.top() + (2 - i) * 8, r.width() * 0.62, r.height() - 16);
        QPainterPath path;
        path.addRoundedRect(sheet, 4, 4);
        fillPath(p, path, kPaper, kInk, 5);
        if (i == 0)
            drawLines(p, sheet.left() + 12, sheet.right() - 12, sheet.top() + 18, 4, 16, kInk, 5);
    }
}

void drawManuscript(QPainter& p, const QRectF& r)
{
    const QRectF sheet(r.left() + 8, r.top(), r.width() * 0.66, r.height());
    QPainterPath path;
    path.addRoundedRect(sheet, 4, 4);
    fillPath(p, path, kPaper, kInk, 5);
    drawLines(p, sheet.left() + 12, sheet.right() - 12, sheet.top() + 16, 5, 15, kInk, 5);
    // A pen across the page's corner.
    p.save();
    // Moves the origin to the pen's middle so that the pen can be drawn upright around zero and
    // turned as a whole. The turn is clockwise, so the nib at (0, 44) swings down and to the left,
    // onto the sheet. The save and restore around it keep the shift and turn from later drawing.
    p.translate(r.right() - 20, r.top() + r.height() * 0.45);
    p.rotate(35);
    QPainterPath pen;
    pen.addRoundedRect(QRectF(-8, -44, 16, 70), 4, 4);
    fillPath(p, pen, QColor(196, 150, 40), QColor(120, 82, 20), 3);
    QPainterPath nib;
    nib.moveTo(-8, 26);
    nib.lineTo(8, 26);
    nib.lineTo(0, 44);
    nib.closeSubpath();
    fillPath(p, nib, kInk);
    p.restore();
}

void drawFolderStack(QPainter& p, const QRectF& r)
{
    // Small folders: the user's own collections.
    for (int i = 0; i < 2; ++i) {
        // The size is cut so that the second folder, 26 further right and 20 lower, still fits:
        // its right edge meets the rectangle's and its bottom stays 6 units above.
        const QRectF f(r.left() + i * 26, r.top() + 18 + i * 20, r.width() - 26, r.height() - 44);
        QPainterPath folder;
        folder.moveTo(f.left(), f.top() + 8);
        folder.lineTo(f.left() + f.width() * 0.38, f.top() + 8);
        folder.lineTo(f.left() + f.width() * 0.46, f.top() + 18);
        folder.lineTo(f.right(), f.top() + 18);
        folder.lineTo(f.right(), f.bottom());
        folder.lineTo(f.left(), f.bottom());
        folder.closeSubpath();
        // The rear folder is half see-through, so it looks further away than the solid one in
        // front.
        fillPath(p, folder, i == 0 ? QColor(255, 255, 255, 150) : kPaper, kInk, 6);
    }
}

void drawCollectionMark(QPainter& p, const QRectF& r)
{
    // Three stacked cards: publications gathered by hand.
    for (int i = 0; i < 3; ++i) {
        // Cards are 26 high but set 22 apart, so each later one covers the lower edge of the one
        // before.
        const QRectF card(r.left() + 6, r.top() + 14 + i * 22, r.width() - 12, 26);
        QPainterPath path;
        path.addRoundedRect(card, 6, 6);
        fillPath(p, path, kPaper, kInk, 5);
    }
}

// Returns the name-to-art table, built once on the first call and not changed after that, so
// iterators into it stay valid. Keys must be written without the endings that artKey removes, or
// they can never be found. Inserting a key twice keeps the later entry.
const QHash<QString, Art>& artByKey()
{
    static const QHash<QString, Art> art = [] {
        QHash<QString, Art> table;
        const auto folder = [&table](const char* key, std::function<void(QPainter&, const QRectF&)> emblem) {
            table.insert(QString::fromLatin1(key), Art{Base::Folder, std::move(emblem)});
        };
        // The one entry on a page. It ignores its rectangle and uses fixed positions: the lines
        // start at 104, below the folded corner, and the seventh lies at 104 + 6 * 18 = 212, above
        // the page's lower edge at 240.
        table.insert(QStringLiteral("S-Source-File"), Art{Base::Page, [](QPainter& p, const QRectF&) {
            drawLines(p, 80, 184, 104, 7, 18, QColor(150, 152, 160), 7);
        }});
        folder("TBar-AllPublications", drawShelf);
        folder("L-Source-AllPublications", drawStackOfPages);
        folder("L-Source-AllAuthors", [](QPainter& p, const QRectF& r) {
            // The paler figure goes first so that the larger one in front overlaps it.
            drawPerson(p, QPointF(r.center().x() + 22, r.center().y() - 4), 0.85, QColor(96, 140, 190));
            drawPerson(p, QPointF(r.center().x() - 16, r.center().y() + 6), 1.0, kInk);
        });
        folder("L-Source-Me", [](QPainter& p, const QRectF& r) { drawPerson(p, r.center() + QPointF(0, 4), 1.15, kInk); });
        folder("L-Inspector-Organise-Tag", drawTag);
        folder("L-Source-MyCollection", drawFolderStack);
        folder("L-Source-ManualCollection", drawCollectionMark);
        folder("L-Source-SmartCollection", drawGear);
        folder("L-Source-LastImport", drawArrowIntoTray);
        folder("L-Source-LastRead", drawOpenBook);
        folder("TBar-Sources", drawBookSpines);
        folder("L-SourcesSelector-Conferences", drawLectern);
        folder("L-SourcesSelector-Periodicals", drawNewspaper);
        folder("L-SourcesSelector-WebSites", drawGlobe);
        folder("L-SourcesSelector-EditedBooks", drawClosedBook);
        folder("L-FBar-Sources-PeriodicalsIcon", drawManuscript);
        folder("L-Source-Recent", drawCalendar);
        folder("L-Source-Stars", [](QPainter& p, const QRectF& r) { drawStarEmblem(p, r, true); });
        folder("L-Source-Sub-NoStar", [](QPainter& p, const QRectF& r) {
            drawStarEmblem(p, r, false);
            drawSlash(p, r);
        });
        folder("L-Source-Flag", [](QPainter& p, const QRectF& r) {
            drawPole(p, r, QColor(110, 70, 30));
            fillPath(p, flagPath(r), QColor(240, 120, 20), QColor(180, 70, 0), 4);
        });
        folder("L-Source-Unflagged", [](QPainter& p, const QRectF& r) {
            drawPole(p, r, kInk);
            fillPath(p, flagPath(r), Qt::transparent, kInk, 6);
        });
        folder("L-Source-Colour", drawColourWheel);
        folder("L-Source-Sub-NoColour", [](QPainter& p, const QRectF& r) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kInk, 7, Qt::DashLine, Qt::RoundCap));
            p.drawEllipse(r.adjusted(12, 12, -12, -12));
            drawSlash(p, r);
        });
        // The order ties names to label numbers: label 1 takes the first name and gives the key
        // L-Source-Sub-RedColour. Reordering this list would put colours under the wrong keys.
        static const char* const colours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
        for (qint64 label = 1; label <= 7; ++label) {
            // The label is captured by value because the function runs long after the loop
            // variable is gone.
            table.insert(QStringLiteral("L-Source-Sub-%1Colour").arg(QLatin1String(colours[label - 1])),
                Art{Base::Folder, [label](QPainter& p, const QRectF& r) { drawLabelDot(p, r, label); }});
        }
        return table;
    }();
    return art;
}

// Reduces an icon name to its table key. It takes a copy, since it shortens the string in place.
// For example, L-Source-Stars-N@2x first loses @2x, then -N, and becomes L-Source-Stars.
QString artKey(QString name)
{
    // This has to come before the loop: with the scale mark still at the end, none of the other
    // endings would match.
    if (name.endsWith(QLatin1String("@2x")))
        name.chop(3);
    for (const QLatin1String suffix : {QLatin1String("-Template"), QLatin1String("-N"), QLatin1String("-S")}) {
        if (name.endsWith(suffix)) {
            name.chop(suffix.size());
            // At most one of these endings is removed, so a name that carries two keeps the inner
            // one.
            break;
        }
    }
    return name;
}

} // namespace

namespace zr::volume {

// Returns a square image of size pixels a side, or a null QImage if the size is outside 1 to 1024
// or the name has no art. Callers should test for null and find their icon elsewhere.
QImage drawnIconNamed(const QString& name, int size)
{
    if (size <= 0 || size > 1024)
        return {};
    const auto found = artByKey().constFind(artKey(name));
    if (found == artByKey().cend())
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before drawing; the parts
    // around the shape then stay transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // kUnits is a qreal, so this is not an integer division. At size 32 the scale is 0.125, and
    // the 96-unit-wide emblem area comes out 12 pixels wide.
    painter.scale(size / kUnits, size / kUnits);
    if (found->base == Base::Folder) {
        drawFolder(painter);
        // The emblem area lies within the front panel, which spans 16 to 240 across and 78 to 224
        // down, and is centred on it from left to right.
        found->emblem(painter, QRectF(80, 100, 96, 100));
    } else {
        drawPage(painter);
        // A page emblem gets the whole sheet, folded corner included, and has to keep clear of the
        // edges itself.
        found->emblem(painter, QRectF(52, 16, 160, 224));
    }
    // Painting is ended explicitly so that the painter has let go of the image before it is
    // returned.
    painter.end();
    return image;
}

} // namespace zr::volume
