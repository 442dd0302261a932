#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// One thread holds every pending "after a delay" dispatch in a heap of
// deadlines and fires each when its time comes; no timer costs a thread.
// Entries with the same deadline fire in the order they were scheduled.
class ZRDispatchTimer {
public:
    using Clock = std::chrono::steady_clock;

    // `fire` runs on the timer thread and must only hand work on (to a queue).
    static void schedule(Clock::time_point deadline, std::function<void()> fire);

    // Entries whose deadline is at or before `now` and that have not been
    // handed on yet.
    static std::size_t dueCount(Clock::time_point now);

    // now + timeout, saturated so that "forever"-sized time-outs cannot overflow.
    static Clock::time_point deadlineAfter(std::chrono::nanoseconds timeout);
};
