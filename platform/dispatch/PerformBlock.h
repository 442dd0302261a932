#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

// Block helpers that any object can use. Delays are in seconds; a negative or
// not-a-number delay counts as 0. A block keeps what it captured alive until it
// has run.
namespace zr {

// Queues the block on the main queue and returns at once.
void performAsynchronousBlockInMainQueue(ZRDispatchBlock block);

// Runs the block on the main queue and waits for it; on the main thread it
// runs at once.
void performSynchronousBlockInMainQueue(const ZRDispatchBlock& block);

void performInQueue(const ZRDispatchQueue& queue, double seconds, ZRDispatchBlock block);

// A delay of 0 runs the block on the next turn of the main loop.
void performInMainQueueAfterDelay(double seconds, ZRDispatchBlock block);

// Queues the block on the background-priority global queue.
void performBlockInBackgroundQueue(ZRDispatchBlock block);

} // namespace zr
