#include "ZRFoundation/foundation/CollectionExtensions.h"

#include "platform/regex/ZRRegex.h"

#include <QJsonArray>
#include <QJsonValue>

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

namespace {

// Nesting deeper than this is left as it is: decoded answers never go
// deeper, and the walk stays bounded whatever it is given.
constexpr int blanksMaximumDepth = 512;

QJsonValue jsonValueWithBlanks(const QJsonValue& value, int depth)
{
    if (value.isNull())
        return QJsonValue(QString(QLatin1String("")));
    if (depth >= blanksMaximumDepth)
        return value;
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = jsonValueWithBlanks(it.value(), depth + 1);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype index = 0; index < array.size(); ++index)
            array.replace(index, jsonValueWithBlanks(array.at(index), depth + 1));
        return array;
    }
    return value;
}

} // namespace

QJsonObject jsonObjectByReplacingNullsWithBlanks(const QJsonObject& object)
{
    return jsonValueWithBlanks(QJsonValue(object), 0).toObject();
}

} // namespace zr
