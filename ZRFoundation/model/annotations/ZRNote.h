#pragma once

#include "ZRFoundation/model/annotations/ZRAnnotation.h"

// A sticky note (type 0): written text at a point of a page. Its rectangle is
// stored as the four columns `left`, `top`, `width` and `height`.
class ZRNote : public ZRAnnotation {
public:
    ZRNote();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // Always 0, whatever is stored.
    qint64 type() const override { return ZRAnnotationTypeNote; }
    // 0 is stored as 1.
    void setColor(qint32 color) override;
    // Never below 20; 20 without a rectangle. The stored value is not raised.
    double width() const override;
    double height() const override;
    // The rectangle's origin; the zero point without one.
    QPointF anchorPoint() const override;
    // Marks the record dirty and moves the rectangle's origin, keeping its
    // size (0 x 0 for a note without one).
    void setAnchorPoint(const QPointF& point) override;
    QString stringRepresentation() const override { return contents(); }

protected:
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
};

// A hyperlink (type 55): nothing of its own beyond the annotation.
class ZRHyperlink : public ZRAnnotation {
public:
    ZRHyperlink();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

protected:
    // A new hyperlink is of type 55, so that its row reads back as one.
    void awakeFromInsert() override;
};
