/*
 * Runs the slot container and a std::map through the same random writes, removals, reloads and
 * copies, and compares the two after each step. The map is the reference, so the expected state is
 * never worked out by hand. Each width has a fixed seed, which lets a failing run be repeated.
 */
#include "ZRFoundation/model/object/ZRColumnSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using zr::model::ColumnSlots;

namespace {

// The slots against a plain ordered map of the same writes: every read,
// the order of a walk and the count agree after each step.
void expectSame(const ColumnSlots& held, const std::map<int, QVariant>& model, int columns)
{
    ASSERT_EQ(held.count(), qsizetype(model.size()));
    for (int index = 0; index < columns; ++index) {
        const auto found = model.find(index);
        ASSERT_EQ(held.contains(index), found != model.end()) << "column " << index;
        const QVariant* value = held.find(index);
        ASSERT_EQ(value != nullptr, found != model.end()) << "column " << index;
        if (value)
            ASSERT_EQ(*value, found->second) << "column " << index;
    }
    auto expected = model.begin();
    held.forEach([&](int index, const QVariant& value) {
        // Guards the dereference below when the walk yields more entries than the map holds. The
        // ASSERT leaves this lambda alone, not expectSame.
        ASSERT_NE(expected, model.end());
        EXPECT_EQ(index, expected->first);
        EXPECT_EQ(value, expected->second);
        ++expected;
    });
    EXPECT_EQ(expected, model.end());
}

struct SlotCase {
    const char* name;
    int columns; // spans one word, a word's edge, or several words
    unsigned seed;
};

class ColumnSlotsAgainstAMap : public ::testing::TestWithParam<SlotCase> { };

TEST_P(ColumnSlotsAgainstAMap, RandomWritesRemovalsAndClearsReadBackAsAMapWouldHoldThem)
{
    const SlotCase& c = GetParam();
    std::mt19937 random(c.seed);
    std::uniform_int_distribution<int> column(0, c.columns - 1);
    std::uniform_int_distribution<int> action(0, 99);
    ColumnSlots held;
    std::map<int, QVariant> model;
    for (int step = 0; step < 4000; ++step) {
        const int index = column(random);
        const int what = action(random);
        // Of 100 equally likely actions, 0 to 54 write, 55 to 96 remove, 97 reloads and 98 and 99
        // copy. Multiples of 5 write an empty value, which must still count as held.
        if (what < 55) {
            // Explicit empty values take room like any other.
            const QVariant value = what % 5 == 0 ? QVariant() : QVariant(qint64(step));
            held.set(index, value);
            model[index] = value;
        } else if (what < 97) {
            held.remove(index);
            model.erase(index);
        } else if (what == 97) {
            // A load: columns in index order after a clear.
            held.clear();
            model.clear();
            held.reserve(c.columns);
            for (int i = 0; i < c.columns; i += 3) {
                held.set(i, QString::number(i));
                model[i] = QString::number(i);
            }
            held.squeeze();
        } else {
            // The copy dies at the end of this block, so held must read correctly without it.
            const ColumnSlots copy = held;
            held = copy;
        }
        expectSame(held, model, c.columns);
        // An ASSERT in expectSame returns from that helper alone; without this check the loop
        // would run on and repeat the failure.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// With 65 columns, index 64 is the first one past a 64-column word.
INSTANTIATE_TEST_SUITE_P(Widths, ColumnSlotsAgainstAMap,
    ::testing::Values(SlotCase{"fewColumns", 7, 1}, SlotCase{"oneWord", 64, 2}, SlotCase{"pastAWord", 65, 3},
        SlotCase{"publicationWide", 90, 4}, SlotCase{"severalWords", 200, 5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
