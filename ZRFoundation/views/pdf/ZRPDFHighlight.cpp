#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "platform/core/ZRExceptions.h"
#include "platform/ui/ZRTexts.h"

#include <QPainter>

#include <cmath>

namespace {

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

bool highlightRectsIntersect(const QRectF& a, const QRectF& b)
{
    if (!(a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0))
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height()
        && b.y() < a.y() + a.height();
}

std::shared_ptr<ZRHighlight> requireHighlight(const std::shared_ptr<ZRHighlight>& highlight)
{
    if (!highlight)
        throw ZRNilPointerException(QStringLiteral("representedHighlight is nil"));
    return highlight;
}

} // namespace

ZRPDFHighlight::ZRPDFHighlight(
    const QRectF& bounds, const std::shared_ptr<ZRHighlight>& highlight, ZRPDFHighlightEditorDelegate* delegate)
    : m_highlight(requireHighlight(highlight))
    , m_delegate(delegate)
    , m_boundingBox(bounds)
{
}

std::unique_ptr<ZRPDFHighlight> ZRPDFHighlight::forHighlight(
    const std::shared_ptr<ZRHighlight>& highlight, ZRPDFHighlightEditorDelegate* delegate)
{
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
    m_selected = selected;
    refreshColor();
}

QList<QRectF> ZRPDFHighlight::rectValues() const
{
    return m_highlight->rectValues().value_or(QList<QRectF>());
}

void ZRPDFHighlight::setRectValues(const QList<QRectF>& rectangles)
{
    m_highlight->setRectValues(rectangles);
    // A failed save leaves the new rectangles in the record; nobody is told.
    (void)m_highlight->save();
    setQuadrilateralPoints(zr::annotations::quadrilateralPoints(rectangles));
}

void ZRPDFHighlight::setQuadrilateralPoints(const QList<QPointF>& points)
{
    m_quadrilateralPoints.clear();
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

bool ZRPDFHighlight::containsPoint(const QPointF& point) const
{
    // Lines of text sit close together: a little above and below a line
    // still counts, by the single-precision factor the hit test always used.
    const double growth = double(0.08f);
    const std::optional<QList<QRectF>> rectangles = m_highlight->rectValues();
    if (!rectangles)
        return false;
    for (const QRectF& rect : *rectangles) {
        if (!ZRNSRectIsValid(rect))
            continue;
        const double grow = rect.height() * growth;
        if (highlightPointInRect(point, QRectF(rect.x(), rect.y() - grow, rect.width(), rect.height() + 2 * grow)))
            return true;
    }
    return false;
}

bool ZRPDFHighlight::intersectsWithRect(const QRectF& rect) const
{
    const std::optional<QList<QRectF>> rectangles = m_highlight->rectValues();
    if (!rectangles)
        return false;
    for (const QRectF& own : *rectangles) {
        if (ZRNSRectIsValid(own) && highlightRectsIntersect(own, rect))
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
    m_highlight = requireHighlight(std::dynamic_pointer_cast<ZRHighlight>(annotation));
}

void ZRPDFHighlight::drawWithBox(QPainter& painter)
{
    painter.save();
    zr::views::transformContextForBox(*this, painter);
    const QColor ink = color().isValid() ? color() : QColor(Qt::yellow);
    for (qsizetype i = 0; i + 3 < m_quadrilateralPoints.size(); i += 4) {
        const QRectF rect
            = zr::annotations::rectanglesForQuadrilateralPoints(m_quadrilateralPoints.mid(i, 4)).first().normalized();
        switch (m_markupType) {
        case zr::pdf::MarkupTypeStrikeOut: {
            const double middle = rect.y() + rect.height() / 2;
            painter.setPen(QPen(ink, std::max(1.0, rect.height() * 0.08)));
            painter.drawLine(QPointF(rect.left(), middle), QPointF(rect.right(), middle));
            break;
        }
        case zr::pdf::MarkupTypeUnderline:
        case zr::pdf::MarkupTypeSquiggly: {
            const double base = rect.y() + rect.height() * 0.07;
            painter.setPen(QPen(ink, std::max(1.0, rect.height() * 0.07)));
            painter.drawLine(QPointF(rect.left(), base), QPointF(rect.right(), base));
            break;
        }
        default:
            // Multiplied over the page, so the text under it stays legible.
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.fillRect(rect, ink);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
    }
    painter.restore();
}

QString ZRPDFHighlight::accessibleName() const
{
    return zr::ui::localized("Highlight");
}
