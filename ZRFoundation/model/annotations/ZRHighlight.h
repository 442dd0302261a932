#pragma once

#include "ZRFoundation/model/annotations/ZRAnnotation.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Character positions on a page: where a mark begins and how many it covers.
struct ZRTextRange {
    quint64 location = 0;
    quint64 length = 0;
    bool operator==(const ZRTextRange&) const = default;
};

// A run of marked text on one page (types 2 highlight, 3 and 4 underline, 5
// strike-out): a list of rectangles in page space, usually one per line, the
// marked text and the character range it covers.
//
// The rectangles are stored in the column `rectangles` as a list of rectangle
// texts, which the store writes in its "X'<base64 of gzipped plist>'" form.
class ZRHighlight : public ZRDerivedBoundsAnnotation {
public:
    ZRHighlight();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    // 1, 2, 3, 5, 4, 6.
    QList<qint32> supportedColors() const override;

    // The stored type when it is 2 to 5; 2 for any other.
    qint64 type() const override;

    std::optional<QList<QRectF>> rectValues() const;
    // Marks the record dirty when the list differs from the stored one.
    void setRectValues(const std::optional<QList<QRectF>>& rectangles);
    // The rectangle texts; none without rectangles.
    std::optional<QStringList> rectangles() const;
    // A text holding "X'" is decoded from the stored form (none when that
    // fails) and marks the record dirty; any other text is ignored; any other
    // value leaves the highlight without rectangles and marks it dirty.
    void setRectangles(const QVariant& value);

    ZRTextRange textOrderIndexRange() const { return lockedField(m_range); }
    // Does not mark the record dirty.
    void setTextOrderIndexRange(const ZRTextRange& range) { setLockedField(m_range, range); }
    quint64 first_text_index() const override { return textOrderIndexRange().location; }
    quint64 text_range_length() const override { return textOrderIndexRange().length; }
    // The numbers arrive as doubles; they are truncated, a negative or
    // not-a-number value counts as 0 and a value past the range as its
    // largest. Marks the record dirty.
    void setFirst_text_index(double value);
    void setText_range_length(double value);

    // The union of the rectangles; its origin and size for the four
    // components, whose setters do nothing.
    QRectF boundingRect() const override;
    // A highlight has no written text of its own.
    QString contents() const override { return QString(); }
    void setContents(const QString&) override { }

    // Then the rectangles of the representation's "rectangles" texts.
    void setValuesFromDictionaryRepresentation(const QVariantMap& dictionary) override;

    // A non-empty list whose rectangles all have a finite width and height
    // above 0 and an area above 0.00001.
    static bool rectanglesAreValid(const std::optional<QList<QRectF>>& rectangles);
    bool hasValidRectangles() const { return rectanglesAreValid(rectValues()); }

    // Joins the pieces a text selection makes into one rectangle per line:
    // rectangles whose joint height stays under 1.6 times the mean height and
    // that touch horizontally (a gap under a thousandth of the mean width)
    // are united, pass after pass, until nothing more joins. Lists of 0 or 1
    // come back as they are.
    static QList<QRectF> mergeRectangles(const QList<QRectF>& rectangles);
    // One pass over the list: sorts it (top of the page first, then left to
    // right), unites the first rectangle that has partners with all of them
    // in its place, and answers how many were united (0 when none).
    static qsizetype mergePass(QList<QRectF>& rectangles, double meanHeight, double meanWidth);
    // 0 when one rectangle's left edge lies within the other; otherwise the
    // gap between them.
    static double minHorizontalDistanceBetweenRect(const QRectF& a, const QRectF& b);

    // Comparisons for sorting (negative: a first): the greater origin y
    // first, then the smaller x...
    static int pdfRectSort(const QRectF& a, const QRectF& b);
    // ...and the smaller origin y first, then the smaller x.
    static int rectSort(const QRectF& a, const QRectF& b);

protected:
    QList<Field> fields() override;
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;

private:
    // Reads a column value as setRectangles does; NO when it was ignored.
    bool takeRectangles(const QVariant& value);

    std::optional<QList<QRectF>> m_rectValues;
    ZRTextRange m_range;
};
