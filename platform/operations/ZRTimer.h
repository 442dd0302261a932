#pragma once

#include "platform/operations/ZRClock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// A timer that fires on the main thread (through the main dispatch queue, so
// the Qt main event loop has to run): first `interval` after it was scheduled,
// then, when it repeats, every `interval` until it is invalidated. While a fire
// is still waiting for the main thread, the fires that fall due meanwhile are
// skipped rather than piled up.
//
// A scheduled timer keeps itself alive until it is invalidated (a timer that
// does not repeat invalidates itself when it fires), so its holder may keep it
// only to invalidate it later.
class ZRTimer : public std::enable_shared_from_this<ZRTimer> {
public:
    using Callback = std::function<void()>;

    // Raises ZRInvalidArgumentException for an empty callback or, for a
    // repeating timer, an interval that is not above 0. Times come from `clock`.
    static std::shared_ptr<ZRTimer> scheduledTimer(std::chrono::nanoseconds interval, bool repeats, Callback callback,
        std::shared_ptr<ZRClock> clock = ZRClock::shared());

    ZRTimer(const ZRTimer&) = delete;
    ZRTimer& operator=(const ZRTimer&) = delete;

    // Stops the timer and lets go of its callback. Called on the main thread, no
    // fire runs after it; from another thread a fire that has just begun on the
    // main thread may still be running.
    void invalidate();
    bool isValid() const;

    std::chrono::nanoseconds timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    ZRTimer(std::chrono::nanoseconds interval, bool repeats, Callback callback, std::shared_ptr<ZRClock> clock);
    void scheduleNext();
    void fallDue();
    void fire();

    const std::chrono::nanoseconds m_interval;
    const bool m_repeats;
    const std::shared_ptr<ZRClock> m_clock;
    mutable std::mutex m_mutex;
    Callback m_callback;
    bool m_valid = true;
    std::atomic<bool> m_firePending{false};
};
