#pragma once

// The dispatch layer in one include: queues, groups, semaphores and the two
// queue helpers that controllers and coordinators use.

#include "platform/dispatch/ZRDispatchGroup.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QString>

#include <cstdint>

// Makes a queue with that label; when `marker` is not 0 the queue carries it
// as its value under its own key (ZRDispatchQueue::key()), so code can tell
// that it already runs on the queue.
ZRDispatchQueue zr_dispatch_queue_create(const QString& label, std::intptr_t marker,
    ZRDispatchQueueAttributes attributes = ZRDispatchQueueAttributes::Serial);

// Runs the block at once on the calling thread when the caller already runs
// on the queue (the current value under the queue's key equals `marker`),
// otherwise synchronously on the queue. Nested calls on one queue, also through
// other queues (A, then B, then A again), therefore never deadlock. A marker of
// 0 never counts as a match: the block is dispatched synchronously.
void zr_dispatch_sync(const ZRDispatchQueue& queue, std::intptr_t marker, const ZRDispatchBlock& block);
