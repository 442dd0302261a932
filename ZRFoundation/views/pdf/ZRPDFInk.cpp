#include "ZRFoundation/views/pdf/ZRPDFInk.h"

#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "platform/core/ZRExceptions.h"
#include "platform/ui/ZRTexts.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <limits>
#include <optional>

namespace {

std::shared_ptr<ZRInkAnnotation> requireInk(const std::shared_ptr<ZRInkAnnotation>& ink)
{
    if (!ink)
        throw ZRNilPointerException(QStringLiteral("representedInk is nil"));
    return ink;
}

bool inkPointInRect(const QPointF& point, const QRectF& rect)
{
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y()
        && point.y() < rect.y() + rect.height();
}

} // namespace

ZRPDFInk::ZRPDFInk(const std::shared_ptr<ZRInkAnnotation>& ink)
{
    setRepresentedInk(ink);
}

void ZRPDFInk::setRepresentedInk(const std::shared_ptr<ZRInkAnnotation>& ink)
{
    m_ink = requireInk(ink);
    setColor(zr::views::overlayColor(m_ink->color(), false));
    m_borderLineWidth = m_ink->line_width();
    removeAllBezierPaths();

    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::min();
    double maxY = std::numeric_limits<double>::min();
    bool anyPoint = false;
    for (const ZRInkAnnotation::Line& line : m_ink->lines().value_or(QList<ZRInkAnnotation::Line>())) {
        Path path;
        for (const QPointF& point : line) {
            // Points from synced libraries and files may be anything.
            if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
                continue;
            if (path.elements.isEmpty()) {
                path.elements.append({true, point});
                path.bounds = QRectF(point, QSizeF(0, 0));
            }
            path.elements.append({false, point});
            path.stroke.append(point);
            path.bounds = QRectF(QPointF(std::min(path.bounds.left(), point.x()), std::min(path.bounds.top(), point.y())),
                QPointF(std::max(path.bounds.right(), point.x()), std::max(path.bounds.bottom(), point.y())));
            minX = std::min(minX, point.x());
            minY = std::min(minY, point.y());
            maxX = std::max(maxX, point.x());
            maxY = std::max(maxY, point.y());
            anyPoint = true;
        }
        m_paths.append(path);
    }
    // Without a point there is nothing to enclose: empty bounds, which
    // neither draw nor hit.
    m_bounds = anyPoint ? QRectF(minX - 1, minY - 1, maxX - minX + 2, maxY - minY + 2) : QRectF();
}

void ZRPDFInk::refreshColor()
{
    setColor(zr::views::overlayColor(m_ink->color(), false));
}

bool ZRPDFInk::intersectsWithRect(const QRectF& rect) const
{
    for (const Path& path : m_paths) {
        for (const Element& element : path.elements) {
            if (inkPointInRect(element.point, rect))
                return true;
        }
    }
    return false;
}

bool ZRPDFInk::containsPoint(const QPointF& point) const
{
    if (m_bounds.isEmpty())
        return false;
    // The square test looks at every point of every path and depends only on
    // the reach, so a path with the reach of the one before reuses its
    // answer: all paths share the default width, and many one-point strokes
    // under the pointer would otherwise each walk every point again.
    std::optional<qreal> lastReach;
    bool lastAnswer = false;
    for (const Path& path : m_paths) {
        if (path.elements.isEmpty())
            continue;
        const qreal reach = path.lineWidth / 2 + 10;
        if (!inkPointInRect(point, path.bounds.adjusted(-reach, -reach, reach, reach)))
            continue;
        if (lastReach != reach) {
            lastReach = reach;
            lastAnswer = intersectsWithRect(QRectF(point.x() - reach, point.y() - reach, 2 * reach, 2 * reach));
        }
        if (lastAnswer)
            return true;
    }
    return false;
}

std::shared_ptr<ZRAnnotation> ZRPDFInk::representedAnnotation() const
{
    return m_ink;
}

void ZRPDFInk::setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation)
{
    setRepresentedInk(std::dynamic_pointer_cast<ZRInkAnnotation>(annotation));
}

void ZRPDFInk::drawWithBox(QPainter& painter)
{
    if (m_bounds.isEmpty())
        return;
    painter.save();
    zr::views::transformContextForBox(*this, painter);
    for (const Path& path : m_paths) {
        // The outline depends only on the points and the width: made once,
        // it is filled on every later drawing.
        if (!path.outline) {
            QPainterPath line;
            line.addPolygon(path.stroke);
            QPainterPathStroker stroker;
            stroker.setWidth(path.lineWidth);
            stroker.setCapStyle(Qt::SquareCap);
            stroker.setJoinStyle(Qt::BevelJoin);
            path.outline = stroker.createStroke(line);
        }
        painter.fillPath(*path.outline, color());
    }
    painter.restore();
}

QString ZRPDFInk::accessibleName() const
{
    return zr::ui::localized("Ink");
}
