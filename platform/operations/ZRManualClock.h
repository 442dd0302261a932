#pragma once

#include "platform/operations/ZRClock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// A clock whose time only moves when advance() is called, for tests of code
// that waits fixed delays: scheduled work falls due and sleepers wake exactly
// when the test moves the time past their deadline.
class ZRManualClock final : public ZRClock {
public:
    explicit ZRManualClock(QDateTime start = QDateTime::currentDateTimeUtc());

    QDateTime now() const override;
    void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) override;
    // Blocks until advance() has moved the time past the end of the sleep. Never
    // sleep on the thread that advances the clock.
    void sleepFor(std::chrono::nanoseconds duration) override;

    // Moves the time on by `duration`. Every hand-off that falls due on the way
    // is called on this thread, in deadline order (in scheduling order among
    // equal deadlines), with now() standing at its deadline; hand-offs scheduled
    // meanwhile are called too when they fall due within the step.
    void advance(std::chrono::nanoseconds duration);

    std::chrono::nanoseconds elapsed() const;
    // Hand-offs not yet due.
    std::size_t scheduledCount() const;
    // Threads sleeping on the clock now; waitForSleepers waits (in real time, up
    // to `timeout`) until at least `count` sleep.
    int sleeperCount() const;
    bool waitForSleepers(int count, std::chrono::milliseconds timeout) const;

private:
    struct Entry {
        std::chrono::nanoseconds deadline;
        std::uint64_t sequence;
        std::function<void()> handOff;
    };

    const QDateTime m_start;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::chrono::nanoseconds m_elapsed{0};
    std::vector<Entry> m_entries;
    std::uint64_t m_nextSequence = 0;
    int m_sleepers = 0;
};
