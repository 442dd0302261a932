#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// The time as code that waits fixed delays sees it: the current date, work
// handed on after a delay, and sleeping. Code asks ZRClock::shared() instead of
// the system, so tests can put a ZRManualClock in its place and move time on
// by hand instead of waiting.
class ZRClock {
public:
    virtual ~ZRClock();

    // The current date and time, in UTC.
    virtual QDateTime now() const = 0;

    // Calls `handOff` once `delay` has passed (a delay of 0 or less: as soon as
    // possible). It runs on the clock's own thread, so it must only hand work on
    // (to a queue) and return.
    virtual void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) = 0;

    // Blocks the calling thread for `duration`.
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;

    // Runs the block on the queue once `delay` has passed.
    void after(std::chrono::nanoseconds delay, const ZRDispatchQueue& queue, ZRDispatchBlock block);

    // The clock of the process: the system clock unless one was set.
    static std::shared_ptr<ZRClock> shared();
    // Replaces the clock of the process; null puts the system clock back. Work
    // already scheduled stays with the clock it was given to.
    static void setShared(std::shared_ptr<ZRClock> clock);
};
