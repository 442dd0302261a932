#pragma once

#include <chrono>
#include <memory>

// A counting semaphore. A handle: copies share one semaphore.
class ZRDispatchSemaphore {
public:
    // `value` is the number of units free at the start; a negative value raises
    // ZRInvalidArgumentException.
    explicit ZRDispatchSemaphore(long value = 0);

    // Takes a unit, waiting for one when none is free; answers false when the
    // time-out passed first.
    bool wait(std::chrono::nanoseconds timeout) const;
    void wait() const;

    // Gives a unit back; answers whether a waiting thread was woken.
    bool signal() const;

    friend bool operator==(const ZRDispatchSemaphore&, const ZRDispatchSemaphore&) = default;

private:
    struct State;
    std::shared_ptr<State> d;
};
