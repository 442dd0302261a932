#pragma once

#include "platform/operations/ZRClock.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The gate that lets one patch exchange with the online service proceed at a
// time. A counting semaphore whose time-outs run on the process clock
// (ZRClock::shared()), so a test with a manual clock decides when a wait
// gives up instead of sleeping through it. A handle: copies share one gate.
class ZRTomelyOnlinePatchSemaphore {
public:
    explicit ZRTomelyOnlinePatchSemaphore(long value = 1);

    // Takes a unit, waiting until one is free or `timeout` has passed on the
    // clock; answers whether a unit was taken.
    bool wait(std::chrono::nanoseconds timeout) const;
    void signal() const;
    // Free units now.
    long value() const;
    // Threads waiting now (for tests that must know a wait has begun).
    int waiterCount() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        long value = 0;
        int waiters = 0;
    };
    std::shared_ptr<State> d;
};
