/*
 * Checks a keyed store of limited size that drops its oldest insertion when a new key would exceed
 * the capacity. Each test fills its own small cache and then looks at the count, the surviving
 * keys and allValues, which lists values from oldest to newest. Storing takes the value first and
 * the key second.
 */
#include "ZRFoundation/foundation/ZRLimitedMutableDictionary.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Cache = ZRLimitedMutableDictionary<QString, int>;

TEST(ZRLimitedMutableDictionary, ForgetsTheOldestInsertionBeyondCapacity)
{
    Cache cache(2);
    EXPECT_EQ(cache.capacity(), 2u);
    EXPECT_FALSE(cache.hasContent());
    cache.setObject(1, QStringLiteral("a"));
    cache.setObject(2, QStringLiteral("b"));
    EXPECT_EQ(cache.count(), 2u);
    cache.setObject(3, QStringLiteral("c"));
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_FALSE(cache.containsKey(QStringLiteral("a")));
    EXPECT_EQ(cache.objectForKeyedSubscript(QStringLiteral("b")), 2);
    EXPECT_EQ(cache.objectForKeyedSubscript(QStringLiteral("c")), 3);
    // Pushes out "b", the oldest after "a" went, which leaves 3 and 4 in insertion order.
    cache.setObject(4, QStringLiteral("d"));
    EXPECT_EQ(cache.allValues(), (QList<int>{3, 4}));
    // A key that is not held reads as 0 here, so containsKey is what tells it from a stored 0.
    EXPECT_EQ(cache.objectForKeyedSubscript(QStringLiteral("a")), 0);
}

TEST(ZRLimitedMutableDictionary, StoringAKeyAgainMakesItTheNewest)
{
    Cache cache(2);
    cache.setObject(1, QStringLiteral("a"));
    cache.setObject(2, QStringLiteral("b"));
    // Both keys are stored again, "b" before "a", so the order turns round although the count
    // stays at 2.
    cache.setObject(20, QStringLiteral("b"));
    cache.setObject(10, QStringLiteral("a"));
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.allValues(), (QList<int>{20, 10}));
    // "b" is now the oldest insertion, so it goes first.
    cache.setObject(3, QStringLiteral("c"));
    EXPECT_FALSE(cache.containsKey(QStringLiteral("b")));
    EXPECT_EQ(cache.allValues(), (QList<int>{10, 3}));
}

TEST(ZRLimitedMutableDictionary, NeverHoldsMoreThanItsCapacity)
{
    Cache cache(5);
    for (int i = 0; i < 1000; ++i) {
        // Thirteen keys take turns in five places. The last five stores use keys 7 to 11, since
        // 995 % 13 is 7, so they don't replace one another.
        cache.setObject(i, QString::number(i % 13));
        ASSERT_LE(cache.count(), 5u);
    }
    // The five most recently stored keys survive.
    for (int i = 995; i < 1000; ++i)
        EXPECT_EQ(cache.objectForKeyedSubscript(QString::number(i % 13)), i);
    EXPECT_EQ(cache.allValues(), (QList<int>{995, 996, 997, 998, 999}));
}

TEST(ZRLimitedMutableDictionary, ClearEmptiesEntriesAndHistory)
{
    Cache cache(2);
    cache.setObject(1, QStringLiteral("a"));
    cache.setObject(2, QStringLiteral("b"));
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_FALSE(cache.hasContent());
    EXPECT_TRUE(cache.allValues().isEmpty());
    // Three stores into two places: leftover history for "a" or "b" could upset which entry is
    // dropped, but 3 has to go.
    cache.setObject(3, QStringLiteral("c"));
    cache.setObject(4, QStringLiteral("d"));
    cache.setObject(5, QStringLiteral("e"));
    EXPECT_EQ(cache.allValues(), (QList<int>{4, 5}));
}

TEST(ZRLimitedMutableDictionary, ReleasesEvictedValues)
{
    ZRLimitedMutableDictionary<QString, std::shared_ptr<int>> cache(1);
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> watch = first;
    cache.setObject(first, QStringLiteral("SELECT 1"));
    // From here the cache holds the sole strong reference, so the weak pointer shows exactly when
    // the cache lets go.
    first.reset();
    EXPECT_FALSE(watch.expired());
    cache.setObject(std::make_shared<int>(2), QStringLiteral("SELECT 2"));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(cache.objectForKeyedSubscript(QStringLiteral("SELECT 1")), nullptr);
}

TEST(ZRLimitedMutableDictionary, ZeroCapacityHoldsNothing)
{
    Cache cache(0);
    cache.setObject(1, QStringLiteral("a"));
    EXPECT_EQ(cache.count(), 0u);
}

} // namespace
