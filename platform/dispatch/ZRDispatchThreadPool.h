#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <functional>

// The worker threads behind every queue except the main queue. Queues hand the
// pool one task per block that may start; the pool never knows about queues, so
// hundreds of queues share a handful of threads.
//
// The pool keeps `width()` threads busy. A worker that waits inside one of the
// dispatch primitives (a synchronous dispatch, a semaphore, a group) does not
// count against the width, so the blocks it waits for can still start. A worker
// stuck anywhere else (a socket, a plain mutex) is caught by a monitor that adds
// a thread when queued tasks have made no progress for a while.
class ZRDispatchThreadPool {
public:
    static ZRDispatchThreadPool& shared();

    void post(ZRDispatchQueuePriority priority, std::function<void()> task);

    // How many blocks run in parallel when none of them waits.
    int width() const;

    // Whether the calling thread is one of the pool's workers.
    static bool isWorkerThread();

    // Marks the calling thread, when it is a pool worker, as waiting for the
    // lifetime of the scope. Nested scopes count once.
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        bool m_counted = false;
    };

    ZRDispatchThreadPool(const ZRDispatchThreadPool&) = delete;
    ZRDispatchThreadPool& operator=(const ZRDispatchThreadPool&) = delete;

private:
    ZRDispatchThreadPool();
    struct State;
    State& m_state;
};
