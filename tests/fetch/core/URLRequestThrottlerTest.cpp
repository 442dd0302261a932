/*
 * Checks how long a request throttler makes callers wait per host, what it records as the last
 * request, and how it spaces callers on several threads. Most tests share a clock that stands
 * still and merely notes the sleeps asked for, so waits can be compared as plain milliseconds. The
 * late-wake test swaps in a manual clock, on which callers really block until it is advanced. Both
 * are installed process-wide through ZRClock::setShared, and TearDown removes whichever is in
 * place.
 */
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A clock that stands still unless the test moves it; sleeping only records how
// long the caller asked to sleep, so the waits the throttler chooses can be
// read exactly.
class ThrottleTestClock final : public ZRClock {
public:
    explicit ThrottleTestClock(QDateTime start) : m_now(std::move(start)) { }
    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // Runs the work at once on the calling thread and ignores the delay.
    void schedule(std::chrono::nanoseconds, std::function<void()> handOff) override { handOff(); }
    // Leaves `m_now` alone, so time after a sleep is the same as before it. Parts of a millisecond
    // are cut off, not rounded.
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }
    void advanceMilliseconds(qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        m_now = m_now.addMSecs(ms);
    }
    std::vector<qint64> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    // Guards the time and the list, since throttled callers on several threads use the clock
    // together.
    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::vector<qint64> m_sleeps;
};

class URLRequestThrottlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ThrottleTestClock>(QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()));
        ZRClock::setShared(clock);
    }
    void TearDown() override { ZRClock::setShared(nullptr); }

    std::shared_ptr<ThrottleTestClock> clock;
};

struct RemainingDelayCase {
    const char* name;
    const char* firstURL;   // null: no earlier request
    qint64 elapsedMs;       // time between the two requests
    const char* secondURL;
    double expected;        // seconds still to wait
};

TEST_F(URLRequestThrottlerTest, RemainingDelayFollowsTheHostsDelayAndLastRequest)
{
    // The expected value is the host's delay less the time passed, and not below 0: 5 - 2 = 3 for
    // arXiv, 30 - 10 = 20 for the physics society, 0.5 - 0.2 = 0.3 by default, and 0 once 0.9 s
    // have passed. A sub-domain doesn't inherit: export.arxiv.org gives 0.3, where the delay of
    // arxiv.org would give 4.8.
    const RemainingDelayCase cases[] = {
        {"first request never waits", nullptr, 0, "https://example.org/a", 0},
        {"default delay after 0.2 s", "https://example.org/a", 200, "https://example.org/b", 0.3},
        {"arXiv 2 s after", "https://arxiv.org/abs/1", 2000, "https://arxiv.org/abs/2", 3},
        {"physics society 10 s after", "https://aps.org/x", 10000, "https://aps.org/y", 20},
        {"www. shares the host's entry", "https://www.arxiv.org/a", 1000, "https://arxiv.org/b", 4},
        {"sub-domain uses the default", "https://export.arxiv.org/a", 200, "https://export.arxiv.org/b", 0.3},
        {"older than the delay gives 0", "https://example.org/a", 900, "https://example.org/b", 0},
        {"another host is not held up", "https://arxiv.org/a", 0, "https://example.org/a", 0},
        {"no host never waits", "https://example.org/a", 0, "file:///tmp/a.pdf", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new throttler per case, so no request of an earlier row counts. The clock runs on
        // between rows, which is harmless as only differences matter.
        ZRURLRequestThrottler throttler;
        throttler.registerDelay(5, QStringLiteral("arxiv.org"));
        throttler.registerDelay(30, QStringLiteral("www.aps.org"));
        if (c.firstURL)
            throttler.waitUntilAvailableForURLRequest(QUrl(QString::fromLatin1(c.firstURL)));
        clock->advanceMilliseconds(c.elapsedMs);
        // 0.5 - 0.2 has no exact binary value, hence the tolerance.
        EXPECT_NEAR(throttler.delayUntilAvailableForURLRequest(QUrl(QString::fromLatin1(c.secondURL))), c.expected,
                    1e-6);
    }
}

TEST_F(URLRequestThrottlerTest, RegisteringKeysHostsWithoutWwwAndIgnoresEmptyHosts)
{
    ZRURLRequestThrottler throttler;
    EXPECT_DOUBLE_EQ(throttler.defaultDelay(), 0.5);
    throttler.registerDelay(7, QString());
    throttler.registerDelay(3, QStringLiteral("www."));
    throttler.registerDelay(2, QStringLiteral("WWW.Example.org"));
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QString()), 0.5);
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("www.")), 3);
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("Example.org")), 2);
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("www.Example.org")), 2);
    // Host strings compare case-sensitively.
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("example.org.uk")), 0.5);

    // A file URL has no host, so neither waiting nor registering may leave a date under the empty
    // name.
    throttler.waitUntilAvailableForURLRequest(QUrl(QStringLiteral("file:///tmp/x")));
    throttler.registerURLRequest(QUrl(QStringLiteral("file:///tmp/x")));
    EXPECT_FALSE(throttler.lastRequestDateForHostName(QString()).isValid());

    // Changed here so that the reset below can be seen to bring back 0.5.
    throttler.setDefaultDelay(2);
    throttler.registerURLRequest(QUrl(QStringLiteral("https://www.example.com/")));
    EXPECT_EQ(throttler.lastRequestDateForHostName(QStringLiteral("example.com")), clock->now());
    throttler.resetThrottler();
    EXPECT_DOUBLE_EQ(throttler.defaultDelay(), 0.5);
    EXPECT_FALSE(throttler.lastRequestDateForHostName(QStringLiteral("example.com")).isValid());
    // Resetting forgets requests, not delays.
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("Example.org")), 2);
    // Unlike the reset, this also drops the delays registered by the test, so the host falls back
    // to the default.
    throttler.setupDefaultDelays();
    EXPECT_DOUBLE_EQ(throttler.delayForHostName(QStringLiteral("Example.org")), 0.5);
}

TEST_F(URLRequestThrottlerTest, WaitingSleepsTheRemainderAndRecordsTheTimeAfterIt)
{
    ZRURLRequestThrottler throttler;
    const QUrl url(QStringLiteral("https://example.org/a"));
    throttler.waitUntilAvailableForURLRequest(url);
    clock->advanceMilliseconds(200);
    throttler.waitUntilAvailableForURLRequest(url);
    // The braces make a list holding the one value 300, not 300 elements. The first call had
    // nothing to wait for and recorded no sleep; the second came 200 ms into a 500 ms delay.
    EXPECT_EQ(clock->sleeps(), std::vector<qint64>{300});
    // The clock didn't move during the sleep, so the recorded date has to be the moment the caller
    // leaves, 300 ms ahead, and not the moment it asked.
    EXPECT_EQ(throttler.lastRequestDateForHostName(QStringLiteral("example.org")), clock->now().addMSecs(300));
}

// Callers that ask for one host together each get a slot of their own, one
// delay apart; none goes at the same time as another.
TEST_F(URLRequestThrottlerTest, CallersArrivingTogetherAreSpacedOneDelayApart)
{
    ZRURLRequestThrottler throttler;
    constexpr int threadCount = 24;
    const QUrl url(QStringLiteral("https://www.example.org/paper"));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < threadCount)
                std::this_thread::yield();
            throttler.waitUntilAvailableForURLRequest(url);
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<qint64> sleeps = clock->sleeps();
    // Which thread gets which slot is up to the scheduler, so only the sorted set of waits can be
    // compared.
    std::sort(sleeps.begin(), sleeps.end());
    std::vector<qint64> expected;
    // Starts at 1 because the first caller goes at once without sleeping. The other 23 wait 500,
    // 1000 and so on up to 11500 ms, and the last of these is also the recorded date.
    for (int i = 1; i < threadCount; ++i)
        expected.push_back(i * 500);
    EXPECT_EQ(sleeps, expected);
    EXPECT_EQ(throttler.lastRequestDateForHostName(QStringLiteral("example.org")),
              clock->now().addMSecs((threadCount - 1) * 500));
}

// A caller that wakes late (here: when the clock jumps past its slot and the
// next caller's) must not leave together with the next one; each leaves the
// whole delay after the one before it actually left, and the late wake costs
// the callers behind it no more than its lateness.
TEST_F(URLRequestThrottlerTest, ACallerWakingLatePushesTheNextOneBackByTheWholeDelay)
{
    // Callers must really block here and be woken together, which a clock that returns from a
    // sleep at once can't show.
    const auto manual = std::make_shared<ZRManualClock>(clock->now());
    ZRClock::setShared(manual);
    const QDateTime start = manual->now();
    ZRURLRequestThrottler throttler;
    const QUrl url(QStringLiteral("https://example.org/paper"));
    // Takes the slot at 0 ms, so the three callers below have to queue behind it.
    throttler.waitUntilAvailableForURLRequest(url);

    std::mutex mutex;
    std::vector<qint64> departures;
    const auto left = [&] {
        const std::lock_guard lock(mutex);
        return departures.size();
    };
    // Until the callers that have left and those asleep on the clock are as
    // many as given (real time, bounded).
    const auto settle = [&](std::size_t gone, int asleep) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // Both numbers are checked together because a woken caller is for a moment neither
            // gone nor asleep again. Waiting for departures alone could let the next advance come
            // before the others are back on the clock.
            if (left() == gone && manual->sleeperCount() == asleep)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            throttler.waitUntilAvailableForURLRequest(url);
            const std::lock_guard lock(mutex);
            // Taken from the manual clock, which moves only when the test advances it, so the
            // departure times are exact.
            departures.push_back(start.msecsTo(manual->now()));
        });
        // One at a time, so their slots are 0.5, 1 and 1.5 s.
        EXPECT_TRUE(manual->waitForSleepers(i + 1, std::chrono::seconds(5)));
    }

    // The first caller's slot passed long ago when it wakes, with the second's.
    manual->advance(std::chrono::milliseconds(1000));
    // Callers one and two wake at 1000 ms; one leaves and the other has to sleep again until 1500,
    // which pushes the third to 2000. Keeping the first slots would give 1000, 1000 and 1500.
    // EXPECT is needed, since returning here would destroy threads that are still joinable and end
    // the process.
    EXPECT_TRUE(settle(1, 2));
    manual->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(settle(2, 1));
    manual->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(settle(3, 0));
    // Whatever happened above, nobody is left asleep.
    manual->advance(std::chrono::seconds(10));
    for (auto& caller : callers)
        caller.join();

    std::sort(departures.begin(), departures.end());
    EXPECT_EQ(departures, (std::vector<qint64>{1000, 1500, 2000}));
    // The date is that of the last departure; the extra 10 s above must not show in it.
    EXPECT_EQ(start.msecsTo(throttler.lastRequestDateForHostName(QStringLiteral("example.org"))), 2000);
}

TEST_F(URLRequestThrottlerTest, ServiceDelaysUseTheConfiguredHosts)
{
    qputenv("TOMELY_ARXIV_HOST", "http://127.0.0.1:8123");
    qputenv("TOMELY_DOI_RESOLVER_HOST", "www.doi.example");
    ZRURLRequestThrottler throttler;
    zr::fetch::registerThrottleDelays(throttler);
    // The hosts are taken over at registration, so the variables can go before the lookups.
    qunsetenv("TOMELY_ARXIV_HOST");
    qunsetenv("TOMELY_DOI_RESOLVER_HOST");

    const struct {
        const char* host;
        double delay;
    } cases[] = {
        {"127.0.0.1", 5},           {"doi.example", 0.1},          {"crossref.org", 0.1},
        {"api.crossref.org", 0.5},  {"scholar.google.com", 1},    {"scholar.google.co.uk", 1},
        {"aps.org", 30},            {"journals.aps.org", 0.5},    {"dl.acm.org", 5},
        {"arxiv.org", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_DOUBLE_EQ(throttler.delayForHostName(QString::fromLatin1(c.host)), c.delay);
    }
}

} // namespace
