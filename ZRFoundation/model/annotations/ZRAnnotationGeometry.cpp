/*
 * Converts annotation rectangles between their text, stored and four-point forms, and computes
 * unions, bounding boxes and intersections. The text form leans on ZRBookmark for its points,
 * while the stored form is decoded here into a plain list whose entries callers read themselves.
 * isEmptyRect is the shared test that keeps empty rectangles out of unions and intersections.
 */
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"

#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/model/records/ZRBookmark.h"
#include "platform/core/ZRExceptions.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <algorithm>
#include <cmath>

namespace zr::annotations {

QString stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{%1, %2}").arg(ZRBookmark::stringFromPoint(rect.topLeft()),
        ZRBookmark::stringFromPoint(QPointF(rect.width(), rect.height())));
}

std::optional<QRectF> rectFromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("{")) || !trimmed.endsWith(QLatin1String("}")))
        return std::nullopt;
    // For "{{1, 2}, {3, 4}}" this leaves "{1, 2}, {3, 4}". The first closing brace ends the origin
    // "{1, 2}", and what follows the comma is the size.
    const QString inner = trimmed.mid(1, trimmed.size() - 2).trimmed();
    const qsizetype split = inner.indexOf(QLatin1Char('}'));
    if (split < 0)
        return std::nullopt;
    const QString second = inner.mid(split + 1).trimmed();
    if (!second.startsWith(QLatin1Char(',')))
        return std::nullopt;
    const std::optional<QPointF> origin = ZRBookmark::pointFromString(inner.left(split + 1));
    const std::optional<QPointF> size = ZRBookmark::pointFromString(second.mid(1));
    if (!origin || !size)
        return std::nullopt;
    return QRectF(origin->x(), origin->y(), size->x(), size->y());
}

bool isEmptyRect(const QRectF& rect)
{
    // Written as negated comparisons so that a NaN width or height counts as empty too; "<= 0"
    // would be false for it.
    return !(rect.width() > 0) || !(rect.height() > 0);
}

QRectF unionRect(const QRectF& a, const QRectF& b)
{
    if (isEmptyRect(a))
        return isEmptyRect(b) ? QRectF() : b;
    if (isEmptyRect(b))
        return a;
    const double left = std::min(a.left(), b.left());
    // QRectF calls the smaller y its top, but with y pointing upwards that is the lower edge,
    // hence the swapped names.
    const double bottom = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double top = std::max(a.bottom(), b.bottom());
    return QRectF(left, bottom, right - left, top - bottom);
}

bool isStoredGeometry(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString && value.toString().contains(QLatin1String("X'"));
}

std::optional<QVariantList> listFromStoredGeometry(const QString& text)
{
    // Room is needed for the two leading characters and the closing one.
    if (text.size() < 3)
        return std::nullopt;
    const QByteArray encoded = text.mid(2, text.size() - 3).toUtf8();
    bool ok = false;
    const QVariantList list = zr::arrayWithGzippedData(zr::base64Decoded(encoded), &ok);
    if (!ok)
        return std::nullopt;
    return list;
}

std::strong_ordering totalOrder(double a, double b)
{
    // Unlike "<", this places NaN consistently and puts -0.0 before 0.0, so a sort built on it
    // keeps a valid ordering.
    return std::strong_order(a, b);
}

QList<QPointF> quadrilateralPoints(const QList<QRectF>& rectangles)
{
    QList<QPointF> points;
    points.reserve(rectangles.size() * 4);
    for (const QRectF& rect : rectangles) {
        const double x = rect.x(), y = rect.y(), right = x + rect.width(), top = y + rect.height();
        // A rectangle at (10, 20), 30 wide and 5 high, gives (10, 25), (40, 25), (10, 20), (40,
        // 20).
        points << QPointF(x, top) << QPointF(right, top) << QPointF(x, y) << QPointF(right, y);
    }
    return points;
}

QList<QRectF> rectanglesForQuadrilateralPoints(const QList<QPointF>& points)
{
    if (points.size() % 4 != 0) {
        throw ZRInvalidArgumentException(
            QStringLiteral("Expected count % 4 == 0, got %1").arg(qint64(points.size() % 4)));
    }
    QList<QRectF> rectangles;
    rectangles.reserve(points.size() / 4);
    for (qsizetype i = 0; i < points.size(); i += 4) {
        // Two opposite corners settle the rectangle, so the second and third points are not read:
        // (10, 25) and (40, 20) give back origin (10, 20), width 30, height 5.
        const QPointF& upperLeft = points.at(i);
        const QPointF& lowerRight = points.at(i + 3);
        rectangles.append(QRectF(
            upperLeft.x(), lowerRight.y(), lowerRight.x() - upperLeft.x(), upperLeft.y() - lowerRight.y()));
    }
    return rectangles;
}

QRectF boundingBoxForRectangles(const QList<QRectF>& rectangles)
{
    if (rectangles.isEmpty())
        return {};
    QRectF box = rectangles.first();
    for (qsizetype i = 1; i < rectangles.size(); ++i)
        box = unionRect(box, rectangles.at(i));
    return box;
}

bool arrayOfRectsIntersectsWithAnyRect(const QList<QRectF>& a, const QList<QRectF>& b)
{
    for (const QRectF& first : a) {
        for (const QRectF& second : b) {
            // QRectF::intersects normalises negative sizes, so without the emptiness tests a
            // rectangle of negative width could still match. Rectangles that only share an edge do
            // not intersect.
            if (!isEmptyRect(first) && !isEmptyRect(second) && first.intersects(second))
                return true;
        }
    }
    return false;
}

} // namespace zr::annotations
