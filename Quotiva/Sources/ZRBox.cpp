/*
 * Computes the outline and border of a box from its bounds, widths, padding and radii, then paints
 * them. ZRBoxGeometry turns these values into points, a fill path and a list of strokes, without a
 * painter. ZRBox stores the appearance and builds a fresh geometry for each painting, fill first
 * and border on top. The variants set fixed values in their constructors, and ZRSearchBox also
 * changes its own just before it is drawn.
 */
#include "Quotiva/Sources/ZRBox.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The length of a cubic's control arm for a quarter circle of radius 1.
constexpr double quarterCircleArm = 0.5522847498;

QColor calibratedWhite(double white, double alpha = 1)
{
    return QColor::fromRgbF(white, white, white, alpha);
}

} // namespace

// The result has exactly four entries, which the side setters and paintBox() index without a
// check. Of three colours the last is dropped: {a, b, c} gives {a, b, a, b}.
QList<QColor> ZRNormalizedBorderColors(const QList<QColor>& colors)
{
    if (colors.size() >= 4)
        return colors.mid(0, 4);
    if (colors.size() >= 2)
        return {colors[0], colors[1], colors[0], colors[1]};
    if (colors.size() == 1)
        return {colors[0], colors[0], colors[0], colors[0]};
    return {Qt::black, Qt::black, Qt::black, Qt::black};
}

// The three points alone fix the curve, and the radius is not read. From (0, 10) through (0, 0) to
// (10, 0) the control points are about (0, 4.48) and (4.48, 0), close to a quarter circle of
// radius 10.
void ZRAppendCornerArc(QPainterPath& path, const QPointF& from, const QPointF& through, const QPointF& to, double radius)
{
    Q_UNUSED(radius);
    // A path holding nothing but a moveTo also counts as empty, so a caller that has already moved
    // to `from` just repeats the move.
    if (path.isEmpty())
        path.moveTo(from);
    else if (path.currentPosition() != from)
        path.lineTo(from);
    path.cubicTo(from + quarterCircleArm * (through - from), to + quarterCircleArm * (through - to), to);
}

ZRBoxGeometry::ZRBoxGeometry(const QRectF& bounds, const ZRBoxSides_struct& borderWidths,
    const ZRBoxSides_struct& padding, const ZRBoxCorners_struct& radii, bool flipped)
    : m_bounds(bounds)
    , m_border(borderWidths)
    , m_padding(padding)
    , m_radii(radii)
    , m_flipped(flipped)
{
}

double ZRBoxGeometry::visualTop() const
{
    return m_flipped ? m_bounds.y() : m_bounds.y() + m_bounds.height();
}

double ZRBoxGeometry::visualBottom() const
{
    return m_flipped ? m_bounds.y() + m_bounds.height() : m_bounds.y();
}

double ZRBoxGeometry::leftX() const
{
    return m_bounds.x() + m_border.left / 2 + m_padding.left;
}

double ZRBoxGeometry::rightX() const
{
    return m_bounds.x() + m_bounds.width() - m_border.right / 2 - m_padding.right;
}

// s() points from the visual top into the box. With bounds 40 high at y = 0, a top border of 2 and
// a padding of 3, this is 4 when flipped and 40 - 4 = 36 when not.
double ZRBoxGeometry::topY() const
{
    return visualTop() + s() * (m_border.top / 2 + m_padding.top);
}

double ZRBoxGeometry::bottomY() const
{
    return visualBottom() - s() * (m_border.bottom / 2 + m_padding.bottom);
}

// Each straight side stops one radius short of its corners, where the arcs begin. With a radius of
// 0 its end is the corner itself.
double ZRBoxGeometry::leftSideTopY() const { return topY() + s() * m_radii.topLeft; }
double ZRBoxGeometry::leftSideBottomY() const { return bottomY() - s() * m_radii.bottomLeft; }
double ZRBoxGeometry::rightSideTopY() const { return topY() + s() * m_radii.topRight; }
double ZRBoxGeometry::rightSideBottomY() const { return bottomY() - s() * m_radii.bottomRight; }
double ZRBoxGeometry::topSideLeftX() const { return leftX() + m_radii.topLeft; }
double ZRBoxGeometry::topSideRightX() const { return rightX() - m_radii.topRight; }
double ZRBoxGeometry::bottomSideLeftX() const { return leftX() + m_radii.bottomLeft; }
double ZRBoxGeometry::bottomSideRightX() const { return rightX() - m_radii.bottomRight; }

QPointF ZRBoxGeometry::topLeftBounds() const { return {m_bounds.x(), visualTop()}; }
QPointF ZRBoxGeometry::topRightBounds() const { return {m_bounds.x() + m_bounds.width(), visualTop()}; }
QPointF ZRBoxGeometry::bottomLeftBounds() const { return {m_bounds.x(), visualBottom()}; }
QPointF ZRBoxGeometry::bottomRightBounds() const { return {m_bounds.x() + m_bounds.width(), visualBottom()}; }

// Runs down the left side, along the bottom, up the right and back along the top. Where an arc is
// left out, the next line starts from the end of the previous side, which for a radius of 0 is the
// corner. The outline follows the middle of the border, so the fill reaches under its inner half.
QPainterPath ZRBoxGeometry::fillPath() const
{
    QPainterPath path;
    path.moveTo(leftSideTop());
    path.lineTo(leftSideBottom());
    if (m_radii.bottomLeft > 0.5)
        ZRAppendCornerArc(path, leftSideBottom(), bottomLeft(), bottomSideLeft(), m_radii.bottomLeft);
    path.lineTo(bottomSideRight());
    if (m_radii.bottomRight > 0.5)
        ZRAppendCornerArc(path, bottomSideRight(), bottomRight(), rightSideBottom(), m_radii.bottomRight);
    path.lineTo(rightSideTop());
    if (m_radii.topRight > 0.5)
        ZRAppendCornerArc(path, rightSideTop(), topRight(), topSideRight(), m_radii.topRight);
    path.lineTo(topSideLeft());
    if (m_radii.topLeft > 0.5)
        ZRAppendCornerArc(path, topSideLeft(), topLeft(), leftSideTop(), m_radii.topLeft);
    path.closeSubpath();
    return path;
}

// Gives the four sides first and then the corners, so corners are painted over the ends of the
// sides. Sides and corners no wider than 0.01 are left out.
QList<ZRBoxGeometry::Stroke> ZRBoxGeometry::borderStrokes() const
{
    QList<Stroke> strokes;
    auto line = [&](double width, int colorIndex, QPointF from, QPointF to) {
        if (width > 0.01)
            strokes.append({Stroke::Line, colorIndex, width, from, {}, to, {}});
    };
    line(m_border.left, 3, leftSideTop(), leftSideBottom());
    line(m_border.bottom, 2, bottomSideLeft(), bottomSideRight());
    line(m_border.right, 1, rightSideTop(), rightSideBottom());
    line(m_border.top, 0, topSideRight(), topSideLeft());

    // A corner takes the wider of its two sides; on a tie the top or bottom one.
    auto corner = [&](double vertical, int verticalIndex, double horizontal, int horizontalIndex, double radius,
                      QPointF from, QPointF through, QPointF to, bool left, bool top) {
        const double w = std::max(vertical, horizontal);
        if (w <= 0.01)
            return;
        // With a left border of 4 and a top border of 2 the corner is 4 wide in the left colour;
        // with 2 and 2 it takes the top colour.
        const int colorIndex = vertical > horizontal ? verticalIndex : horizontalIndex;
        if (radius > 0.5) {
            strokes.append({Stroke::Arc, colorIndex, w, from, through, to, {}});
            return;
        }
        // The side lines end on each other's middle, which leaves the outermost part of a square
        // corner bare. This square fills it, measured from the bounds and not from the padded
        // edges.
        const double x = left ? m_bounds.x() : m_bounds.x() + m_bounds.width() - w;
        const double edge = top ? visualTop() : visualBottom();
        const double inward = top ? s() : -s();
        // The smaller y is taken so that the rectangle has a positive height in both orientations.
        // For a top corner 4 wide in a box 40 high, not flipped, the edge is 40 and y is min(40,
        // 36) = 36.
        const double y = std::min(edge, edge + inward * w);
        strokes.append({Stroke::Square, colorIndex, w, {}, {}, {}, QRectF(x, y, w, w)});
    };
    corner(m_border.left, 3, m_border.top, 0, m_radii.topLeft, topSideLeft(), topLeft(), leftSideTop(), true, true);
    corner(m_border.left, 3, m_border.bottom, 2, m_radii.bottomLeft, leftSideBottom(), bottomLeft(), bottomSideLeft(),
        true, false);
    corner(m_border.right, 1, m_border.bottom, 2, m_radii.bottomRight, bottomSideRight(), bottomRight(),
        rightSideBottom(), false, false);
    corner(m_border.right, 1, m_border.top, 0, m_radii.topRight, rightSideTop(), topRight(), topSideRight(), false,
        true);
    return strokes;
}

ZRBox::ZRBox(QWidget* parent)
    : QWidget(parent)
    , m_borderColors(ZRNormalizedBorderColors({}))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZRBox::setBorderColor(const QColor& color)
{
    const QColor side = color.isValid() ? color : QColor(Qt::transparent);
    m_borderColors = {side, side, side, side};
}

bool ZRBox::isOpaque() const
{
    // Uses the limit of fillPath(), so a radius of 0.5 or less still counts as square.
    if (m_radii.topLeft > 0.5 || m_radii.topRight > 0.5 || m_radii.bottomRight > 0.5 || m_radii.bottomLeft > 0.5)
        return false;
    if (!m_fillTop.isValid() || m_fillTop.alphaF() < 1)
        return false;
    // No bottom colour means a plain fill in the top colour, which has been checked already. The
    // border colours count below even where a side has no width.
    if (m_fillBottom.isValid() && m_fillBottom.alphaF() < 1)
        return false;
    return std::all_of(m_borderColors.begin(), m_borderColors.end(), [](const QColor& c) { return c.alphaF() >= 1; });
}

ZRBoxGeometry ZRBox::geometryForBounds() const
{
    return ZRBoxGeometry(QRectF(rect()), m_borderWidths, m_padding, m_radii, m_flipped);
}

void ZRBox::paintBox(QPainter& painter) const
{
    // Saved because the flip, the pen, the brush and the render hint set below must not remain on
    // the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_flipped) {
        // The box's own upward coordinates onto the widget's downward ones.
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    const ZRBoxGeometry geometry = geometryForBounds();
    if (m_fillTop.isValid()) {
        const QPainterPath outline = geometry.fillPath();
        if (m_fillBottom.isValid()) {
            // The gradient spans the whole bounds from visual top to visual bottom, not just the
            // inset outline, so border and padding do not shift the colours.
            QLinearGradient gradient(geometry.topLeftBounds(), geometry.bottomLeftBounds());
            gradient.setColorAt(0, m_fillTop);
            gradient.setColorAt(1, m_fillBottom);
            painter.fillPath(outline, gradient);
        } else {
            painter.fillPath(outline, m_fillTop);
        }
    }
    for (const ZRBoxGeometry::Stroke& stroke : geometry.borderStrokes()) {
        const QColor color = m_borderColors[stroke.colorIndex];
        if (stroke.kind == ZRBoxGeometry::Stroke::Square) {
            painter.fillRect(stroke.square, color);
            continue;
        }
        // Flat caps end a line exactly at its last point. Other caps would push it into the
        // neighbouring corner.
        painter.setPen(QPen(color, stroke.width, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(stroke.from);
        if (stroke.kind == ZRBoxGeometry::Stroke::Line)
            path.lineTo(stroke.to);
        else
            ZRAppendCornerArc(path, stroke.from, stroke.through, stroke.to, 0);
        painter.drawPath(path);
    }
    painter.restore();
}

void ZRBox::paintEvent(QPaintEvent* event)
{
    // Comes before any painting because it may change the colours and radii that paintBox() reads.
    prepareForDrawing();
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // Drawn over what the parents drew: where the box has no fill (round
    // corners, boxes without fill) they show through.
    paintBox(painter);
}

// Without a parent the new box belongs to the caller.
ZRBox* ZRBox::crazyTestBoxWithFrame(const QRect& frame, QWidget* parent)
{
    auto* box = new ZRBox(parent);
    box->setGeometry(frame);
    box->setFillColorTop(Qt::blue);
    box->setFillColorBottom(Qt::yellow);
    box->setBorderWidths({2, 6, 1, 4});
    box->setBorderColors({Qt::red, Qt::gray, Qt::black, Qt::green});
    box->setCornerRadii({0, 15, 0, 0});
    box->setFlipped(true);
    return box;
}

// Starts in the detached look. The border grey and the radius are repeated in prepareForDrawing(),
// so change them in both places.
ZRSearchBox::ZRSearchBox(QWidget* parent)
    : ZRBox(parent)
{
    setBorderWidth(1);
    setBorderColor(calibratedWhite(0.6));
    setCornerRadius(5);
    setFillColorTop(calibratedWhite(1.0, 0.98));
    setFillColorBottom(calibratedWhite(0.95, 0.98));
    setFlipped(true);
}

ZRSearchBox::~ZRSearchBox()
{
    setViewBelow(nullptr);
}

// The filter is taken off the old view before the pointer changes. Passing the same view again
// leaves one filter on it, and null ends the watching.
void ZRSearchBox::setViewBelow(QWidget* view)
{
    if (m_viewBelow)
        m_viewBelow->removeEventFilter(this);
    m_viewBelow = view;
    if (m_viewBelow)
        m_viewBelow->installEventFilter(this);
}

bool ZRSearchBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewBelow && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    // m_viewBelow is a raw pointer, so it is dropped with the view; later drawing or the
    // destructor would otherwise follow it.
    if (watched == m_viewBelow && event->type() == QEvent::Destroy)
        m_viewBelow = nullptr;
    // The event is passed on, so the watched view still handles its own showing and hiding.
    return ZRBox::eventFilter(watched, event);
}

// Chooses between two looks at each drawing. While the view below is shown, the bottom border
// darkens and the lower corners become square, so radii of 5, 5, 5, 5 turn into 5, 5, 0, 0.
// Otherwise all sides and corners are set again, which undoes the joined look.
void ZRSearchBox::prepareForDrawing()
{
    const bool joined = m_viewBelow && !m_viewBelow->isHidden() && m_viewBelow->windowOpacity() >= 0.01;
    if (!joined) {
        setBorderColor(calibratedWhite(0.6));
        setCornerRadius(5);
    } else {
        setBorderColorBottom(calibratedWhite(0.25));
        ZRBoxCorners_struct radii = cornerRadii();
        radii.bottomLeft = 0;
        radii.bottomRight = 0;
        setCornerRadii(radii);
    }
}

ZRStatusBar::ZRStatusBar(QWidget* parent)
    : ZRBox(parent)
{
    setFillColorTop(calibratedWhite(0.85));
    setFillColorBottom(calibratedWhite(0.7));
    // Only the top and bottom sides have a border. The box is not flipped, yet top still means the
    // visual top.
    setBorderWidths({1, 0, 1, 0});
    setBorderColor(calibratedWhite(0.6));
}

ZRListBox::ZRListBox(QWidget* parent)
    : ZRBox(parent)
{
    setFillColorTop(Qt::white);
    setBorderColor(calibratedWhite(0.6));
    // The open top and square upper corners let the box continue something above it; only the
    // lower corners are rounded.
    setBorderWidths({0, 1, 1, 1});
    setCornerRadii({0, 0, 5, 5});
    setFlipped(true);
}

ZROverlayBox::ZROverlayBox(QWidget* parent)
    : ZRBox(parent)
{
    // Black at 70 per cent, so whatever lies behind shows through and isOpaque() answers false.
    setFillColorTop(calibratedWhite(0, 0.7));
    setBorderWidth(2);
    setBorderColor(Qt::white);
    setCornerRadius(5);
}

ZRQuotivaStatusBar::ZRQuotivaStatusBar(QWidget* parent)
    : ZRBox(parent)
{
    // Just a starting size, since the expanding policy lets a layout stretch the bar both ways. No
    // fill is set, so only the translucent border is painted.
    resize(300, 34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setBorderWidth(1);
    setBorderColor(calibratedWhite(0.4, 0.4));
}
