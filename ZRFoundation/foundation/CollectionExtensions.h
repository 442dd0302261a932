#pragma once

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <type_traits>
#include <utility>

// Helpers on lists (the framework's arrays). The gzipped property-list forms
// of lists and maps are in platform/plist/GzippedPropertyLists.h.
namespace zr {

// A new list of the callback's answers for each element and its index, in
// order.
template <typename T, typename Callback> auto mapObjectsUsingBlock(const QList<T>& list, Callback&& callback)
{
    using Result = std::decay_t<std::invoke_result_t<Callback&, const T&, qsizetype>>;
    QList<Result> results;
    results.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        results.append(callback(list[i], i));
    return results;
}

// The elements from `index` to the end; empty when `index` is at or beyond the
// end.
template <typename T> QList<T> subarrayFromIndex(const QList<T>& list, qsizetype index)
{
    if (index < 0)
        index = 0;
    if (index >= list.size())
        return {};
    return list.mid(index);
}

// The first `count` elements when `count` is smaller than the list's size,
// otherwise the whole list.
template <typename T> QList<T> subarrayToIndex(const QList<T>& list, qsizetype count)
{
    if (count < 0)
        count = 0;
    if (count < list.size())
        return list.first(count);
    return list;
}

// A new list without the elements equal to `object`.
template <typename T> QList<T> arrayByRemovingObject(const QList<T>& list, const T& object)
{
    QList<T> rest;
    rest.reserve(list.size());
    for (const T& element : list) {
        if (!(element == object))
            rest.append(element);
    }
    return rest;
}

// The elements from `index` on joined with the separator (index 0 joins all;
// list values by their text). An index beyond the last element gives a null
// text, except that index 0 of an empty list gives the empty text.
QString componentsJoinedByString(const QStringList& list, const QString& separator, qsizetype index = 0);
QString componentsJoinedByString(const QVariantList& list, const QString& separator, qsizetype index = 0);

// The elements that are not the null marker (an invalid or null QVariant), in
// order.
QVariantList nonNullValues(const QVariantList& list);

// Rectangles to texts in the form "{{x, y}, {width, height}}", and back. A text
// that is not in that form reads its numbers in order, missing ones as 0.
QStringList arrayWithRectStrings(const QList<QRectF>& rectangles);
QList<QRectF> arrayWithRectValues(const QStringList& texts);

// A copy of the object in which every JSON null, also inside nested objects
// and arrays, is an empty text (stores that keep no null take it so).
QJsonObject jsonObjectByReplacingNullsWithBlanks(const QJsonObject& object);

} // namespace zr
