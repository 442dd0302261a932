#include "ZRFoundation/foundation/CollectionExtensions.h"

#include "platform/regex/ZRRegex.h"

namespace zr {

QString componentsJoinedByString(const QStringList& list, const QString& separator, qsizetype index)
{
    if (index < 0 || (index > 0 && index >= list.size()))
        return {};
    if (list.isEmpty())
        return QLatin1String("");
    return list.mid(index).join(separator);
}

QString componentsJoinedByString(const QVariantList& list, const QString& separator, qsizetype index)
{
    QStringList texts;
    texts.reserve(list.size());
    for (const QVariant& value : list)
        texts.append(value.toString());
    return componentsJoinedByString(texts, separator, index);
}

QVariantList nonNullValues(const QVariantList& list)
{
    QVariantList values;
    values.reserve(list.size());
    for (const QVariant& value : list) {
        if (value.isValid() && !value.isNull())
            values.append(value);
    }
    return values;
}

namespace {

QString number(qreal value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

QStringList arrayWithRectStrings(const QList<QRectF>& rectangles)
{
    QStringList texts;
    texts.reserve(rectangles.size());
    for (const QRectF& rect : rectangles) {
        texts.append(QStringLiteral("{{%1, %2}, {%3, %4}}")
                         .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height())));
    }
    return texts;
}

QList<QRectF> arrayWithRectValues(const QStringList& texts)
{
    static const ZRRegex numberPattern(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<QRectF> rectangles;
    rectangles.reserve(texts.size());
    for (const QString& text : texts) {
        const QStringList numbers = numberPattern.componentsMatched(text);
        qreal values[4] = {0, 0, 0, 0};
        for (qsizetype i = 0; i < numbers.size() && i < 4; ++i)
            values[i] = numbers[i].toDouble();
        rectangles.append(QRectF(values[0], values[1], values[2], values[3]));
    }
    return rectangles;
}

} // namespace zr
