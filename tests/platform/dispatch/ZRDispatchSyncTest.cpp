/*
 * Pins down synchronous dispatch when the calling thread may already be on the target queue.
 * Marked queues carry a value under their own key, and zr_dispatch_sync compares it with the
 * marker passed in to choose between running inline and waiting. The tests nest such calls, make
 * them from outside, and look up values through stacks of queues. Plain sync and barrierSync are
 * covered for re-entry, with the log telling whether it was reported. Calls that could hang mostly
 * run under finishesWithin or behind a Gate, so a deadlock shows as a failure.
 */
#include "platform/dispatch/ZRDispatch.h"

#include "platform/core/ZRExceptions.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zr::test::Counter;
using zr::test::finishesWithin;
using zr::test::Gate;

// Markers as the storage layer uses them: read, write, statement cache.
constexpr std::intptr_t readMarker = 2;
constexpr std::intptr_t writeMarker = 3;
constexpr std::intptr_t cacheMarker = 5;

// The two arrays run in parallel: markers[i] must be the marker queues[i] was created with. Index
// 0 is serial with 3, index 1 serial with 5, index 2 concurrent with 2. Reordering one array alone
// would turn the inline calls of the nesting tests into waiting ones.
struct MarkedQueues {
    ZRDispatchQueue queues[3] = {
        zr_dispatch_queue_create(QStringLiteral("com.halvorsek.test.write"), writeMarker),
        zr_dispatch_queue_create(QStringLiteral("com.halvorsek.test.cache"), cacheMarker),
        zr_dispatch_queue_create(
            QStringLiteral("com.halvorsek.test.read"), readMarker, ZRDispatchQueueAttributes::Concurrent),
    };
    std::intptr_t markers[3] = {writeMarker, cacheMarker, readMarker};
};

// What one nesting level observed. The flags start out false, so a level counts as good only after
// descend has set them.
struct Level {
    std::thread::id thread;
    bool currentIsTarget = false;
    bool everyOuterQueueAnswersItsMarker = false;
};

// Dispatches along `path` (indexes into the queues), each level from inside the
// one before, and records what each level saw.
void descend(const MarkedQueues& fixture, const std::vector<int>& path, std::size_t depth, std::vector<Level>& levels)
{
    if (depth == path.size())
        return;
    const int target = path[depth];
    // Going back to a queue further out must run inline, because that queue's block cannot end
    // before this call returns.
    zr_dispatch_sync(fixture.queues[target], fixture.markers[target], [&] {
        Level level;
        level.thread = std::this_thread::get_id();
        level.currentIsTarget = ZRDispatchQueue::current() == fixture.queues[target];
        level.everyOuterQueueAnswersItsMarker = true;
        // Every queue entered so far has to answer, not just the innermost. For the path {0, 1, 0}
        // at depth 2 the lookups must give 3, 5 and 3, although queue 0 was entered twice.
        for (std::size_t i = 0; i <= depth; ++i) {
            const int q = path[i];
            if (ZRDispatchQueue::currentSpecific(fixture.queues[q].key()) != fixture.markers[q])
                level.everyOuterQueueAnswersItsMarker = false;
        }
        // Recorded before going deeper, so that levels[i] belongs to path[i]; after the recursion
        // the order would be reversed.
        levels.push_back(level);
        descend(fixture, path, depth + 1, levels);
    });
}

struct NestingCase {
    const char* name;
    std::vector<int> path; // 0 serial A, 1 serial B, 2 concurrent C
};

void PrintTo(const NestingCase& value, std::ostream* out)
{
    *out << value.name;
}

class NestedMarkedSync : public ::testing::TestWithParam<NestingCase> { };

TEST_P(NestedMarkedSync, RunsEveryLevelOnTheCallingThreadWithoutDeadlock)
{
    const MarkedQueues fixture;
    const std::vector<int>& path = GetParam().path;
    std::vector<Level> levels;
    std::thread::id caller;

    ASSERT_TRUE(finishesWithin([&] {
        // Taken inside the closure, so the comparison holds on whichever thread finishesWithin
        // runs it.
        caller = std::this_thread::get_id();
        descend(fixture, path, 0, levels);
    })) << "nested zr_dispatch_sync deadlocked";

    // Fatal on purpose: a level that was never reached would otherwise leave the loop below with
    // less to check and let the test pass.
    ASSERT_EQ(levels.size(), path.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].thread, caller) << "level " << i;
        EXPECT_TRUE(levels[i].currentIsTarget) << "level " << i;
        EXPECT_TRUE(levels[i].everyOuterQueueAnswersItsMarker) << "level " << i;
    }
}

// Each name spells its path, with A, B and C for indexes 0, 1 and 2. ABCBA, for instance, goes
// through both serial queues into the concurrent one and then back into both while their first
// blocks are still open.
INSTANTIATE_TEST_SUITE_P(Paths, NestedMarkedSync,
    ::testing::Values(NestingCase{"AA", {0, 0}}, NestingCase{"AAA", {0, 0, 0}}, NestingCase{"ABA", {0, 1, 0}},
        NestingCase{"ABAB", {0, 1, 0, 1}}, NestingCase{"ABCBA", {0, 1, 2, 1, 0}}, NestingCase{"CC", {2, 2}},
        NestingCase{"CAC", {2, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRDispatchSync, NestedCallsFromAnAsyncBlockOfTheQueueRunInline)
{
    const MarkedQueues fixture;
    const ZRDispatchQueue& a = fixture.queues[0];
    const ZRDispatchQueue& b = fixture.queues[1];
    std::vector<int> order;
    Gate done;
    a.async([&] {
        order.push_back(1);
        zr_dispatch_sync(a, writeMarker, [&] {
            order.push_back(2);
            zr_dispatch_sync(b, cacheMarker, [&] {
                order.push_back(3);
                // Queue a is not the innermost queue here, b is. The call must still find a's
                // marker further out, or it would wait for the block that is waiting for it.
                zr_dispatch_sync(a, writeMarker, [&] { order.push_back(4); });
                order.push_back(5);
            });
            order.push_back(6);
        });
        order.push_back(7);
        // Opened last, because the block uses the test's locals by reference and the test reads
        // order as soon as the gate lets it go.
        done.open();
    });
    ASSERT_TRUE(done.waitOpen()) << "nested zr_dispatch_sync inside an async block deadlocked";
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// Only the queue's own marker means "already on it". A missing or foreign
// marker must dispatch normally and wait for the block the queue is running.
class MarkedSyncFromOutside : public ::testing::TestWithParam<std::intptr_t> { };

// The parameter is the marker the caller claims, 3, 0 or 99, while the queue's own is 3. Even the
// right one must not run inline here, since the calling thread is not on the queue.
TEST_P(MarkedSyncFromOutside, WaitsForTheRunningBlock)
{
    const ZRDispatchQueue queue = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.test.outside"), writeMarker);
    Gate release;
    Counter running;
    std::atomic<bool> firstInside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> markerSeenInside{false};
    queue.async([&] {
        firstInside = true;
        // Announced after firstInside is set, so once waitFor(1) returns the queue is known to be
        // busy and the second call really meets a running block.
        running.arrive();
        release.waitOpen();
        firstInside = false;
    });
    ASSERT_TRUE(running.waitFor(1));

    std::atomic<bool> returned{false};
    std::thread caller([&] {
        zr_dispatch_sync(queue, GetParam(), [&] {
            // The first block clears firstInside as its last step, so reading true here means both
            // blocks were inside at once.
            overlapped = firstInside.load();
            // The value comes from the queue and not from the caller's argument, so 3 is expected
            // for the arguments 0 and 99 as well.
            markerSeenInside = ZRDispatchQueue::currentSpecific(queue.key()) == writeMarker;
        });
        returned = true;
    });
    std::this_thread::sleep_for(50ms); // room for a wrongly inline run to show itself
    EXPECT_FALSE(returned);
    release.open();
    caller.join();
    EXPECT_FALSE(overlapped) << "the block ran beside the queue's running block";
    EXPECT_TRUE(markerSeenInside);
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkedSyncFromOutside, ::testing::Values(writeMarker, 0, 99));

TEST(ZRDispatchSync, QueueCreationSetsLabelAttributesAndMarker)
{
    const ZRDispatchQueue marked = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.test.marked"), 8);
    const ZRDispatchQueue plain = zr_dispatch_queue_create(
        QStringLiteral("com.halvorsek.test.plain"), 0, ZRDispatchQueueAttributes::Concurrent);
    EXPECT_EQ(marked.label(), QStringLiteral("com.halvorsek.test.marked"));
    EXPECT_FALSE(marked.isConcurrent());
    EXPECT_TRUE(plain.isConcurrent());
    // Each queue stores its marker under its own key. A marker of 0 reads the same as no value at
    // all, which is why the plain queue answers 0.
    EXPECT_EQ(marked.specific(marked.key()), 8);
    EXPECT_EQ(plain.specific(plain.key()), 0);
    EXPECT_NE(marked.key(), plain.key());

    // Starts at -1 so that the 0 expected from a thread outside any queue can be told from a
    // lookup that never ran.
    std::intptr_t outside = -1;
    std::thread([&] { outside = ZRDispatchQueue::currentSpecific(marked.key()); }).join();
    EXPECT_EQ(outside, 0);
}

struct SpecificCase {
    const char* name;
    std::intptr_t outerValue;
    std::intptr_t innerValue; // 0: the inner queue has no value under the key
    std::intptr_t expected;
};

void PrintTo(const SpecificCase& value, std::ostream* out)
{
    *out << value.name;
}

class CurrentSpecificLookup : public ::testing::TestWithParam<SpecificCase> { };

TEST_P(CurrentSpecificLookup, SearchesFromTheInnermostQueueOutwards)
{
    // The address is the key, not the byte stored there; being static, it stays valid and distinct
    // for as long as a queue may hold it.
    static const char keyStorage = 0;
    const void* key = &keyStorage;
    const ZRDispatchQueue outer = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.outer"));
    const ZRDispatchQueue inner = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.inner"));
    outer.setSpecific(key, GetParam().outerValue);
    // Storing 0 equals storing nothing, so the lookup passes over this queue and goes on to the
    // outer one. With 11 outside and 0 inside the answer is 11; with 22 inside it is 22.
    inner.setSpecific(key, GetParam().innerValue);

    std::intptr_t seen = -1;
    ASSERT_TRUE(finishesWithin(
        [&] { outer.sync([&] { inner.sync([&] { seen = ZRDispatchQueue::currentSpecific(key); }); }); }));
    EXPECT_EQ(seen, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentSpecificLookup,
    ::testing::Values(SpecificCase{"OuterOnly", 11, 0, 11}, SpecificCase{"InnerWins", 11, 22, 22},
        SpecificCase{"InnerOnly", 0, 22, 22}, SpecificCase{"Neither", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRDispatchSync, SpecificValuesCanBeReplacedAndRemoved)
{
    static const char keyStorage = 0;
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.specific"));
    queue.setSpecific(&keyStorage, 4);
    queue.setSpecific(&keyStorage, 7);
    EXPECT_EQ(queue.specific(&keyStorage), 7);
    // Zero is the removal: a later read gives the same 0 as a key that was never set.
    queue.setSpecific(&keyStorage, 0);
    EXPECT_EQ(queue.specific(&keyStorage), 0);
}

// A plain synchronous dispatch onto a serial queue from its own block would
// hang for good; it is reported and run inline instead.
struct ReentryCase {
    const char* name;
    ZRDispatchQueueAttributes attributes;
    // A barrier waits for the blocks already running on a concurrent queue, the calling one
    // included, so it would deadlock just as a serial queue does.
    bool barrier;
    bool reported;
};

void PrintTo(const ReentryCase& value, std::ostream* out)
{
    *out << value.name;
}

class PlainSyncReentry : public ::testing::TestWithParam<ReentryCase> { };

TEST_P(PlainSyncReentry, RunsInlineAndReportsWhatWouldDeadlock)
{
    zr::test::LogCapture log;
    const ZRDispatchQueue queue
        = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.reentry"), GetParam().attributes);
    std::vector<int> order;
    ASSERT_TRUE(finishesWithin([&] {
        queue.sync([&] {
            order.push_back(1);
            // Held as a ZRDispatchBlock so that both branches dispatch the very same block and
            // differ only in the call.
            const ZRDispatchBlock inner = [&] { order.push_back(2); };
            if (GetParam().barrier)
                queue.barrierSync(inner);
            else
                queue.sync(inner);
            order.push_back(3);
        });
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Order 1, 2, 3 is expected in all the cases, so the log is what separates them. A plain sync
    // on a concurrent queue may run beside the block that makes it, cannot deadlock, and so must
    // not be reported.
    EXPECT_EQ(log.count(QStringLiteral("already running on it")), GetParam().reported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainSyncReentry,
    ::testing::Values(ReentryCase{"Serial", ZRDispatchQueueAttributes::Serial, false, true},
        ReentryCase{"ConcurrentBarrier", ZRDispatchQueueAttributes::Concurrent, true, true},
        ReentryCase{"Concurrent", ZRDispatchQueueAttributes::Concurrent, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRDispatchSync, NullQueueIsRefused)
{
    // A default-constructed queue stands for null and is refused for both kinds of dispatch. An
    // empty block is refused at the call, on the submitting thread, rather than when the queue
    // would get to it.
    EXPECT_THROW(zr_dispatch_sync(ZRDispatchQueue(), 2, [] {}), ZRNilPointerException);
    EXPECT_THROW(ZRDispatchQueue().async([] {}), ZRNilPointerException);
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.empty"));
    EXPECT_THROW(queue.async(ZRDispatchBlock()), ZRNilPointerException);
}

} // namespace
