#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <chrono>
#include <memory>

// Counts outstanding work. A handle: copies share one group.
class ZRDispatchGroup {
public:
    ZRDispatchGroup();

    void enter() const;
    // A leave without a matching enter is logged and ignored.
    void leave() const;

    // Runs the block on the queue as work of the group.
    void async(const ZRDispatchQueue& queue, ZRDispatchBlock block) const;

    // Waits until the group has no outstanding work; answers false when the
    // time-out passed first.
    bool wait(std::chrono::nanoseconds timeout) const;
    void wait() const;

    // Runs the block on the queue once the group has no outstanding work: at
    // once when it has none now.
    void notify(const ZRDispatchQueue& queue, ZRDispatchBlock block) const;

    friend bool operator==(const ZRDispatchGroup&, const ZRDispatchGroup&) = default;

private:
    struct State;
    std::shared_ptr<State> d;
};
