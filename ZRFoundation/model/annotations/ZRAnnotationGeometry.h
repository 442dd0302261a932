#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <compare>
#include <optional>

// Rectangles and points of annotations in page space (origin at the lower-left
// corner, y upwards): their text forms, their union, the stored form of the
// geometry columns and the quadrilateral points of PDF markup.
namespace zr::annotations {

// "{{x, y}, {w, h}}", each number written so that it reads back exactly.
QString stringFromRect(const QRectF& rect);
// The rectangle of such a text (blanks around the numbers allowed); none for
// anything else.
std::optional<QRectF> rectFromString(const QString& text);

// A rectangle whose width or height is not positive adds nothing to a union.
bool isEmptyRect(const QRectF& rect);
// The union in which empty rectangles add nothing; two empty ones give the
// zero rectangle.
QRectF unionRect(const QRectF& a, const QRectF& b);

// The list held by the stored form "X'" + base64 of the gzipped XML property
// list + "'": the characters between the first two and the last one are read
// as base64 (skipping what is not base64), ungzipped and read as a property
// list. None when that fails or gives no array.
std::optional<QVariantList> listFromStoredGeometry(const QString& text);
// Whether a column value is in the stored form at all (text holding "X'").
bool isStoredGeometry(const QVariant& value);

// IEEE total order of two numbers, so that keys holding NaN still sort.
std::strong_ordering totalOrder(double a, double b);

// Four points per rectangle: upper-left, upper-right, lower-left, lower-right.
QList<QPointF> quadrilateralPoints(const QList<QRectF>& rectangles);
// One rectangle per four points, from the upper-left and lower-right points.
// Raises ZRInvalidArgumentException "Expected count % 4 == 0, got <rest>"
// when the count is not a multiple of 4.
QList<QRectF> rectanglesForQuadrilateralPoints(const QList<QPointF>& points);
// The zero rectangle for none, else the first united with each of the others.
QRectF boundingBoxForRectangles(const QList<QRectF>& rectangles);
// Some rectangle of `a` intersects some rectangle of `b`.
bool arrayOfRectsIntersectsWithAnyRect(const QList<QRectF>& a, const QList<QRectF>& b);

} // namespace zr::annotations
