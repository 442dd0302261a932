#include "platform/core/ZRThreadOwned.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Counter {
    int value = 0;
};

} // namespace

// One object per thread, the same on every call; at the thread's end, once
// it has gone, a destructor that still asks gets null instead of the dead one.
TEST(ZRThreadOwned, EachThreadHasItsOwnUntilItsEnd)
{
    Counter* mine = zr::threadOwned<Counter>();
    ASSERT_NE(mine, nullptr);
    // This thread's object may hold an earlier run's count (a repeat in the
    // same process): what is counted is the step.
    const int before = mine->value;
    ++mine->value;
    EXPECT_EQ(zr::threadOwned<Counter>(), mine);
    EXPECT_EQ(zr::threadOwned<Counter>()->value, before + 1);

    Counter* other = nullptr;
    int otherValue = -1;
    bool askedAtEnd = false;
    Counter* atEnd = reinterpret_cast<Counter*>(1);
    std::thread([&] {
        // Made before the thread's counter, so destroyed after it.
        static thread_local zr::test::AtDestruction end;
        end.action = [&] {
            askedAtEnd = true;
            atEnd = zr::threadOwned<Counter>();
        };
        other = zr::threadOwned<Counter>();
        otherValue = other->value;
    }).join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(otherValue, 0);
    EXPECT_TRUE(askedAtEnd);
    EXPECT_EQ(atEnd, nullptr);
}
