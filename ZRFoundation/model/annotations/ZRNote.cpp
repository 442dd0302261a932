/*
 * Implements the sticky note, whose rectangle travels as four separate columns, and the hyperlink,
 * which only fixes its type. A note is loaded one column at a time, each replacing one component
 * of the rectangle, and is read back through the same column list. The minimum side is applied
 * when width or height is asked for, not when the rectangle is set.
 */
#include "ZRFoundation/model/annotations/ZRNote.h"

#include <algorithm>

namespace {

// The position in this list is the component number given to replaceRectComponent and the case
// number in fieldValueForKey, so the order must stay the same in all three.
const QStringList geometryColumns
    = {QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("width"), QStringLiteral("height")};

[[maybe_unused]] const bool noteRegistered = [] {
    ZRManagedObjectClass::registerClass(ZRNote::staticClass());
    ZRManagedObjectClass::registerClass(ZRHyperlink::staticClass());
    return true;
}();

constexpr double minimumSide = 20;

} // namespace

ZRNote::ZRNote() = default;

const ZRManagedObjectClass& ZRNote::staticClass()
{
    static const ZRManagedObjectClass noteClass(zr::annotations::subclassDescription<ZRNote>(
        QStringLiteral("ZRNote"), QStringList{QStringLiteral("contents")} + geometryColumns,
        {QStringLiteral("text"), QStringLiteral("first_text_index")}));
    return noteClass;
}

const ZRManagedObjectClass& ZRNote::objectClass() const
{
    return staticClass();
}

void ZRNote::setColor(qint32 color)
{
    ZRAnnotation::setColor(color == 0 ? 1 : color);
}

double ZRNote::width() const
{
    // A stored width of 12 answers 20, and fieldValueForKey hands out that 20 as well. With the
    // minimum as first argument, a NaN width also gives 20.
    return std::max(minimumSide, ZRAnnotation::width());
}

double ZRNote::height() const
{
    return std::max(minimumSide, ZRAnnotation::height());
}

QPointF ZRNote::anchorPoint() const
{
    return rect().value_or(QRectF()).topLeft();
}

void ZRNote::setAnchorPoint(const QPointF& point)
{
    setDirty(true);
    // The size comes from the rectangle and not from width() and height(), so moving a note does
    // not write the minimum into it.
    const QRectF current = rect().value_or(QRectF());
    setRect(QRectF(point, current.size()));
}

std::optional<QVariant> ZRNote::fieldValueForKey(const QString& key) const
{
    switch (geometryColumns.indexOf(key)) {
    case 0:
        return left();
    case 1:
        return top();
    case 2:
        return width();
    case 3:
        return height();
    default:
        return ZRAnnotation::fieldValueForKey(key);
    }
}

bool ZRNote::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // A loaded row is no change: these leave the dirty mark alone.
    if (const qsizetype component = geometryColumns.indexOf(key); component >= 0) {
        replaceRectComponent(int(component), value.toDouble(), false);
        return true;
    }
    if (key == QLatin1String("color")) {
        setColor(value.toInt());
        return true;
    }
    return ZRAnnotation::setFieldValueForKey(value, key);
}

ZRHyperlink::ZRHyperlink() = default;

const ZRManagedObjectClass& ZRHyperlink::staticClass()
{
    static const ZRManagedObjectClass hyperlinkClass(
        zr::annotations::subclassDescription<ZRHyperlink>(QStringLiteral("ZRHyperlink"), {}, {}, true));
    return hyperlinkClass;
}

const ZRManagedObjectClass& ZRHyperlink::objectClass() const
{
    return staticClass();
}

void ZRHyperlink::awakeFromInsert()
{
    ZRAnnotation::awakeFromInsert();
    // Set after the base class has run, so that 55 is the type that remains. Unlike ZRNote, this
    // class does not override type().
    setType(ZRAnnotationTypeHyperlink);
}
