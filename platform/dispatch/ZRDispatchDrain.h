#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

// What a drain of the dispatch layer came to.
struct ZRDispatchDrainResult {
    enum class Outcome {
        // Nothing was queued, running, or due any more.
        Drained,
        // The time ran out first; the counts say what was still there.
        TimedOut,
        // Called from a pool worker or inside a block of a queue: the drain
        // would have waited for itself, so it did not wait at all.
        Refused,
    };

    Outcome outcome = Outcome::Drained;
    // Blocks queued or running on the pool's threads or waiting for the main
    // thread, and delayed blocks being handed to their queue.
    std::int64_t blocksInFlight = 0;
    // Delayed blocks whose time had come but that had not been handed on.
    std::size_t delayedBlocksDue = 0;

    explicit operator bool() const { return outcome == Outcome::Drained; }
    // One line for a log or a test failure.
    QString description() const;
};

namespace zr {

// Waits until every block handed to a dispatch queue has run and released what
// it captured: blocks queued or running on the shared pool, the blocks those
// enqueue in turn, blocks waiting for the main thread, and delayed blocks whose
// time has come by the moment the drain looks. Delayed blocks due later, and
// blocks held by a suspended queue, are not waited for: they are not ready.
//
// On the main thread the drain processes Qt events while it waits, so blocks
// for the main queue run and workers waiting for the main thread go on;
// elsewhere the main thread has to do that itself. Answers TimedOut once
// `timeout` has passed with work still in flight, and Refused at once on a pool
// worker or inside a block of a queue other than the main queue, also when a
// main-queue block nested in it is the innermost.
ZRDispatchDrainResult drainDispatch(std::chrono::milliseconds timeout);

} // namespace zr
