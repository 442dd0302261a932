#pragma once

#include "ZRFoundation/model/annotations/ZRAnnotation.h"

#include <QList>
#include <QPointF>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A free-hand drawing (type 53): strokes of points in page space, drawn with
// one line width and one colour. The strokes are stored in the column
// `lines_as_strings` as lists of point texts, which the store writes in its
// "X'<base64 of gzipped plist>'" form.
class ZRInkAnnotation : public ZRDerivedBoundsAnnotation {
public:
    using Line = QList<QPointF>;

    ZRInkAnnotation();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    // 1, 2, 3, 7, 5, 8, 9.
    QList<qint32> supportedColors() const override;

    // Always 53, whatever is stored.
    qint64 type() const override { return ZRAnnotationTypeInk; }

    std::optional<QList<Line>> lines() const { return lockedField(m_lines); }
    // Marks the record dirty and stores the lines when they differ from the
    // stored ones.
    void setLines(const std::optional<QList<Line>>& lines);
    // One line per list of point texts (an unreadable text is the point 0, 0);
    // none gives no lines at all (an empty list).
    void setLinesWithLineStringArrays(const std::optional<QVariantList>& lines);
    // The point texts, line by line; none without lines.
    std::optional<QVariantList> lines_as_strings() const;
    // A text holding "X'" is decoded from the stored form; any other text is
    // ignored; the result (an undecodable text or any other value gives an
    // empty list) marks the record dirty.
    void setLines_as_strings(const QVariant& value);

    double line_width() const { return lockedField(m_lineWidth); }
    // Marks the record dirty when the width differs (NaN always differs).
    void setLine_width(double width);

    // The smallest rectangle holding every point, one unit wider and higher;
    // the zero rectangle without points. Its origin and size for the four
    // components, whose setters do nothing.
    QRectF boundingRect() const override;

    // Then the lines of the representation's "lines_as_strings".
    void setValuesFromDictionaryRepresentation(const QVariantMap& dictionary) override;

protected:
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;

private:
    // The lines of the column value; none when a text without "X'" is to be
    // ignored.
    static std::optional<QList<Line>> linesOfColumnValue(const QVariant& value);
    static QList<Line> linesOfStringArrays(const std::optional<QVariantList>& lines);

    std::optional<QList<Line>> m_lines;
    double m_lineWidth = 0;
};
