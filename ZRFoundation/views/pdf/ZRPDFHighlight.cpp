/*
 * Turns one highlight record into markup over a page and answers hit tests for it. The record is
 * the source, and two things are derived from it. takeHitRectangles copies its valid rectangles
 * and a box around them for containsPoint and intersectsWithRect, while setQuadrilateralPoints
 * keeps the corner points that drawWithBox paints and the bounding box around them. The two are
 * renewed separately, so new rectangles have to go through both, as setRectValues does. Colour
 * depends on the markup type and the selection, and is worked out again by refreshColor.
 */
#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "platform/core/ZRExceptions.h"
#include "platform/ui/ZRTexts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// False as soon as one of the four numbers is NaN or infinite.
bool highlightRectIsFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

// Inside, with the lower edges included and the upper ones not.
bool highlightPointInRect(const QPointF& point, const QRectF& rect)
{
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y()
        && point.y() < rect.y() + rect.height();
}

// The comparisons are strict, so rectangles that merely touch do not meet: one ending at x = 10
// and one starting at x = 10 give false. The negated size test also turns away NaN sizes, which a
// plain "<= 0" would let through.
bool highlightRectsIntersect(const QRectF& a, const QRectF& b)
{
    if (!(a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0))
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height()
        && b.y() < a.y() + a.height();
}

// The translucent colour that, laid over white, gives the colour: as opaque
// as its darkest channel needs, so the page's text shows through the rest.
QColor highlightWash(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const int darkest = std::min({rgb.red(), rgb.green(), rgb.blue()});
    // The floor of 1/255 keeps the division below from dividing by zero for pure white. Example:
    // (255, 230, 102) has darkest channel 102, so alpha is 0.6 and the channels become 255, 213
    // and 0; laid over white they give the first colour back.
    const double alpha = std::max(1.0 - darkest / 255.0, 1.0 / 255.0);
    const auto channel = [&](int value) { return std::clamp(int(std::lround((value - (1 - alpha) * 255) / alpha)), 0, 255); };
    QColor wash(channel(rgb.red()), channel(rgb.green()), channel(rgb.blue()));
    wash.setAlphaF(float(alpha));
    return wash;
}

// Passes the pointer through, so it can be used inside an initializer or an assignment and throw
// before the member is set.
std::shared_ptr<ZRHighlight> requireHighlight(const std::shared_ptr<ZRHighlight>& highlight)
{
    if (!highlight)
        throw ZRNilPointerException(QStringLiteral("representedHighlight is nil"));
    return highlight;
}

} // namespace

// Leaves the quadrilateral points empty, so nothing is painted until setQuadrilateralPoints is
// called, which also replaces the bounds given here.
ZRPDFHighlight::ZRPDFHighlight(
    const QRectF& bounds, const std::shared_ptr<ZRHighlight>& highlight, ZRPDFHighlightEditorDelegate* delegate)
    : m_highlight(requireHighlight(highlight))
    , m_delegate(delegate)
    , m_boundingBox(bounds)
{
    takeHitRectangles();
}

void ZRPDFHighlight::takeHitRectangles()
{
    // Lines of text sit close together: a little above and below a line
    // still counts, by the single-precision factor the hit test always used.
    const double growth = double(0.08f);
    m_hitRectangles.clear();
    bool any = false;
    double left = 0, bottom = 0, right = 0, top = 0;
    for (const QRectF& rect : rectValues()) {
        if (!ZRNSRectIsValid(rect))
            continue;
        m_hitRectangles.append(rect);
        // A rectangle 10 high grows by about 0.8 on each side, to 11.6.
        const double grow = rect.height() * growth;
        const QRectF grown(rect.x(), rect.y() - grow, rect.width(), rect.height() + 2 * grow);
        if (!(grown.width() > 0 && grown.height() > 0) || !highlightRectIsFinite(grown)) {
            // Too odd to bound: every test walks the rectangles.
            left = bottom = -std::numeric_limits<double>::infinity();
            // Later rectangles cannot narrow the box again, since min and max against these
            // infinities keep them.
            right = top = std::numeric_limits<double>::infinity();
            any = true;
            continue;
        }
        // QRectF calls the smaller y "top", but y grows upward on the page, so that edge is the
        // bottom here.
        left = any ? std::min(left, grown.left()) : grown.left();
        bottom = any ? std::min(bottom, grown.top()) : grown.top();
        right = any ? std::max(right, grown.right()) : grown.right();
        top = any ? std::max(top, grown.bottom()) : grown.bottom();
        any = true;
    }
    // Nothing to hit: a box that holds no point.
    m_hitLeft = any ? left : 1;
    // With left 1 above right 0, and bottom 1 above top 0, no point can pass the box test.
    m_hitBottom = any ? bottom : 1;
    m_hitRight = any ? right : 0;
    m_hitTop = any ? top : 0;
}

std::unique_ptr<ZRPDFHighlight> ZRPDFHighlight::forHighlight(
    const std::shared_ptr<ZRHighlight>& highlight, ZRPDFHighlightEditorDelegate* delegate)
{
    // A null highlight throws in the constructor here, before its colour is read.
    auto overlay = std::make_unique<ZRPDFHighlight>(QRectF(), highlight, delegate);
    QColor color = zr::views::overlayColor(highlight->color(), false);
    switch (highlight->type()) {
    case ZRAnnotationTypeStrikeOut:
        overlay->m_markupType = zr::pdf::MarkupTypeStrikeOut;
        overlay->m_borderWidth = 2;
        color = QColor(Qt::red);
        break;
    case ZRAnnotationTypeUnderline:
    case ZRAnnotationTypeThickUnderline:
        overlay->m_markupType = zr::pdf::MarkupTypeUnderline;
        overlay->m_borderWidth = 3;
        color = highlight->color() == 6 ? QColor(Qt::black) : zr::darkerColor(zr::darkerColor(color));
        break;
    default:
        overlay->m_markupType = zr::pdf::MarkupTypeHighlight;
        overlay->m_borderWidth = 10;
        break;
    }
    overlay->setColor(color);
    overlay->setQuadrilateralPoints(zr::annotations::quadrilateralPoints(overlay->rectValues()));
    return overlay;
}

// Goes by the overlay's markup type, not the record's type. A strike-out stays red whatever colour
// the record has.
void ZRPDFHighlight::refreshColor()
{
    const QColor base = zr::views::overlayColor(m_highlight->color(), m_selected);
    switch (m_markupType) {
    case zr::pdf::MarkupTypeStrikeOut:
        setColor(m_selected ? zr::lighterColor(QColor(Qt::red)) : QColor(Qt::red));
        break;
    case zr::pdf::MarkupTypeUnderline:
        setColor(m_selected ? zr::slightlyLighterColor(zr::darkerColor(base)) : zr::darkerColor(base));
        break;
    default:
        setColor(base);
        break;
    }
}

void ZRPDFHighlight::setIsSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // Must be set before refreshColor, which reads it.
    m_selected = selected;
    refreshColor();
}

// A record without a list reads as an empty one, so callers can loop without a check.
QList<QRectF> ZRPDFHighlight::rectValues() const
{
    return m_highlight->rectValues().value_or(QList<QRectF>());
}

void ZRPDFHighlight::setRectValues(const QList<QRectF>& rectangles)
{
    m_highlight->setRectValues(rectangles);
    // A failed save leaves the new rectangles in the record; nobody is told.
    (void)m_highlight->save();
    // Reads the list back from the record, so it has to follow setRectValues on the highlight.
    takeHitRectangles();
    setQuadrilateralPoints(zr::annotations::quadrilateralPoints(rectangles));
}

void ZRPDFHighlight::setQuadrilateralPoints(const QList<QPointF>& points)
{
    m_quadrilateralPoints.clear();
    // Points left over after the last group of four are ignored: 10 points give two
    // quadrilaterals.
    const qsizetype whole = points.size() - points.size() % 4;
    QList<QRectF> drawn;
    for (qsizetype i = 0; i < whole; i += 4) {
        const QRectF rect = zr::annotations::rectanglesForQuadrilateralPoints(points.mid(i, 4)).first();
        if (!highlightRectIsFinite(rect))
            continue;
        m_quadrilateralPoints.append(points.mid(i, 4));
        drawn.append(rect);
    }
    m_boundingBox = zr::annotations::boundingBoxForRectangles(drawn);
}

QRectF ZRPDFHighlight::boundingBox() const
{
    return m_boundingBox;
}

// The box is a quick refusal for the usual miss. It includes all its edges, so it turns away no
// point that the half-open test below would accept. A NaN coordinate fails at once.
bool ZRPDFHighlight::containsPoint(const QPointF& point) const
{
    if (!(point.x() >= m_hitLeft && point.x() <= m_hitRight && point.y() >= m_hitBottom && point.y() <= m_hitTop))
        return false;
    // Has to equal the factor in takeHitRectangles, or the box would refuse points that the grown
    // rectangles contain.
    const double growth = double(0.08f);
    for (const QRectF& rect : m_hitRectangles) {
        const double grow = rect.height() * growth;
        if (highlightPointInRect(point, QRectF(rect.x(), rect.y() - grow, rect.width(), rect.height() + 2 * grow)))
            return true;
    }
    return false;
}

// Uses the rectangles as they are, without the growth that containsPoint adds.
bool ZRPDFHighlight::intersectsWithRect(const QRectF& rect) const
{
    for (const QRectF& own : m_hitRectangles) {
        if (highlightRectsIntersect(own, rect))
            return true;
    }
    return false;
}

std::shared_ptr<ZRAnnotation> ZRPDFHighlight::representedAnnotation() const
{
    return m_highlight;
}

void ZRPDFHighlight::setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation)
{
    // The cast gives null for another kind of annotation, and the throw then comes before the
    // assignment, so the present highlight stays.
    m_highlight = requireHighlight(std::dynamic_pointer_cast<ZRHighlight>(annotation));
    takeHitRectangles();
}

void ZRPDFHighlight::drawWithBox(QPainter& painter)
{
    painter.save();
    zr::views::transformContextForBox(*this, painter);
    const QColor ink = color().isValid() ? color() : QColor(Qt::yellow);
    for (qsizetype i = 0; i + 3 < m_quadrilateralPoints.size(); i += 4) {
        // Normalized because a negative width or height would upset the band positions below.
        const QRectF rect
            = zr::annotations::rectanglesForQuadrilateralPoints(m_quadrilateralPoints.mid(i, 4)).first().normalized();
        switch (m_markupType) {
        case zr::pdf::MarkupTypeStrikeOut: {
            // At least one unit thick and centred on the line: a height of 20 gives a band of 1.6
            // starting 9.2 above the lower edge.
            const double thickness = std::max(1.0, rect.height() * 0.08);
            painter.fillRect(QRectF(rect.left(), rect.y() + (rect.height() - thickness) / 2, rect.width(), thickness), ink);
            break;
        }
        case zr::pdf::MarkupTypeUnderline:
        case zr::pdf::MarkupTypeSquiggly: {
            // Centred 7% above the lower edge: a height of 20 gives a band from 0.7 to 2.1.
            const double thickness = std::max(1.0, rect.height() * 0.07);
            painter.fillRect(QRectF(rect.left(), rect.y() + rect.height() * 0.07 - thickness / 2, rect.width(), thickness), ink);
            break;
        }
        default:
            // Laid over the page translucent, so that over white it shows its
            // own colour and the text under it stays legible.
            painter.fillRect(rect, highlightWash(ink));
            break;
        }
    }
    painter.restore();
}

QString ZRPDFHighlight::accessibleName() const
{
    return zr::ui::localized("Highlight");
}
