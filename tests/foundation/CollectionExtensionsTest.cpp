/*
 * Tries out helpers on Qt containers: mapping with an index, slicing, removing, joining, handling
 * nulls, and turning rectangles into text and back. Positions outside a list are accepted and give
 * an empty, whole or null result depending on the helper, and the tests fix which one.
 */
#include "ZRFoundation/foundation/CollectionExtensions.h"

#include "tests/foundation/NamesTestLabels.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TEST(CollectionExtensions, MapObjectsPassesElementAndIndex)
{
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList mapped
        = zr::mapObjectsUsingBlock(names, [](const QString& s, qsizetype i) { return s + QString::number(i); });
    EXPECT_EQ(mapped, (QStringList{QStringLiteral("a0"), QStringLiteral("b1"), QStringLiteral("c2")}));
    // The element type of the result follows the block's return type, here int from a list of
    // variants. The number 7 is measured as the text "7", hence length 1.
    const QList<int> lengths = zr::mapObjectsUsingBlock(
        QVariantList{QStringLiteral("xy"), 7}, [](const QVariant& v, qsizetype) { return int(v.toString().size()); });
    EXPECT_EQ(lengths, (QList<int>{2, 1}));
    EXPECT_TRUE(zr::mapObjectsUsingBlock(QList<int>(), [](int v, qsizetype) { return v; }).isEmpty());
}

TEST(CollectionExtensions, Subarrays)
{
    const QList<int> list{1, 2, 3, 4};
    // The two slices complement each other: index 2 belongs to the tail {3, 4} and not to the head
    // {1, 2}. An index past the end gives an empty tail or the whole list.
    EXPECT_EQ(zr::subarrayFromIndex(list, 0), list);
    EXPECT_EQ(zr::subarrayFromIndex(list, 2), (QList<int>{3, 4}));
    EXPECT_TRUE(zr::subarrayFromIndex(list, 4).isEmpty());
    EXPECT_TRUE(zr::subarrayFromIndex(list, 9).isEmpty());
    EXPECT_EQ(zr::subarrayToIndex(list, 2), (QList<int>{1, 2}));
    EXPECT_TRUE(zr::subarrayToIndex(list, 0).isEmpty());
    EXPECT_EQ(zr::subarrayToIndex(list, 4), list);
    EXPECT_EQ(zr::subarrayToIndex(list, 40), list);
}

TEST(CollectionExtensions, ArrayByRemovingObjectRemovesEveryEqualElement)
{
    const QVariantList list{1, QStringLiteral("x"), 1, 2};
    EXPECT_EQ(zr::arrayByRemovingObject(list, QVariant(1)), (QVariantList{QStringLiteral("x"), 2}));
    EXPECT_EQ(zr::arrayByRemovingObject(list, QVariant(9)), list);
}

TEST(CollectionExtensions, ComponentsJoinedFromIndex)
{
    const QStringList list{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(zr::componentsJoinedByString(list, QStringLiteral(", ")), QStringLiteral("a, b, c"));
    EXPECT_EQ(zr::componentsJoinedByString(list, QStringLiteral(", "), 1), QStringLiteral("b, c"));
    EXPECT_EQ(zr::componentsJoinedByString(list, QStringLiteral(", "), 2), QStringLiteral("c"));
    // A start at or beyond the size, or below zero, gives a null string, so callers can tell it
    // from a join that is merely empty.
    EXPECT_TRUE(zr::componentsJoinedByString(list, QStringLiteral(", "), 3).isNull());
    EXPECT_TRUE(zr::componentsJoinedByString(list, QStringLiteral(", "), -1).isNull());
    // An empty list joined from 0 is the exception: 0 equals its size, yet the result is empty and
    // not null.
    const QString emptyJoin = zr::componentsJoinedByString(QStringList(), QStringLiteral(", "), 0);
    EXPECT_FALSE(emptyJoin.isNull());
    EXPECT_TRUE(emptyJoin.isEmpty());
    EXPECT_EQ(zr::componentsJoinedByString(QVariantList{1, QStringLiteral("x"), 2.5}, QStringLiteral("-"), 1),
        QStringLiteral("x-2.5"));
}

TEST(CollectionExtensions, NonNullValuesDropsOnlyNullMarkers)
{
    // An invalid variant and one holding nullptr count as null markers. The 0 and the null QString
    // stay, since each still carries a typed value.
    const QVariantList list{QVariant(), 0, QVariant::fromValue(nullptr), QString(), QStringLiteral("a")};
    EXPECT_EQ(zr::nonNullValues(list), (QVariantList{0, QString(), QStringLiteral("a")}));
}

TEST(CollectionExtensions, NullsBecomeBlanksAtEveryDepthAndNothingElseChanges)
{
    const QJsonObject given = QJsonDocument::fromJson(R"({"a": null, "b": 0, "c": false, "d": "",
        "e": {"f": null, "g": [null, 1, {"h": null}, [null]]}})").object();
    const QJsonObject expected = QJsonDocument::fromJson(R"({"a": "", "b": 0, "c": false, "d": "",
        "e": {"f": "", "g": ["", 1, {"h": ""}, [""]]}})").object();
    // Text that fails to parse becomes an empty object, and two empty objects would compare equal
    // without testing anything.
    ASSERT_FALSE(given.isEmpty());
    EXPECT_EQ(zr::jsonObjectByReplacingNullsWithBlanks(given), expected);
}

TEST(CollectionExtensions, RectanglesToTextsAndBack)
{
    const QList<QRectF> rects{QRectF(10, 20, 30.5, 40), QRectF(-1.25, 0, 0, 1e-3)};
    const QStringList texts = zr::arrayWithRectStrings(rects);
    EXPECT_EQ(
        texts, (QStringList{QStringLiteral("{{10, 20}, {30.5, 40}}"), QStringLiteral("{{-1.25, 0}, {0, 0.001}}")}));
    EXPECT_EQ(zr::arrayWithRectValues(texts), rects);
    // Reading is forgiving and keeps one rectangle per text: the missing height becomes 0, and
    // junk becomes an empty rectangle instead of being dropped, so positions still match.
    EXPECT_EQ(zr::arrayWithRectValues({QStringLiteral("{{1,2},{3}}"), QStringLiteral("junk")}),
        (QList<QRectF>{QRectF(1, 2, 3, 0), QRectF()}));
}

} // namespace
