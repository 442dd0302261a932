#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

using ZRDispatchBlock = std::function<void()>;

enum class ZRDispatchQueueAttributes {
    Serial, // one block at a time, in submission order
    Concurrent, // blocks run side by side; barriers run alone
};

enum class ZRDispatchQueuePriority { High, Default, Low, Background };

class ZRDispatchQueueState;

// A handle on a dispatch queue; copies share the queue, which lives while a
// handle, a queued block or a pending delayed block refers to it.
//
// Serial and concurrent queues run their blocks on one shared thread pool.
// Synchronous dispatches run the block on the calling thread once the queue
// admits it. While a block runs, the queue and every queue that synchronously
// dispatched to it on this thread count as current: `current()` answers the
// innermost, `currentSpecific()` searches them from the innermost outwards.
//
// Operations on a null handle raise ZRNilPointerException.
class ZRDispatchQueue {
public:
    ZRDispatchQueue() = default;

    static ZRDispatchQueue create(
        const QString& label, ZRDispatchQueueAttributes attributes = ZRDispatchQueueAttributes::Serial);

    // Runs its blocks on the Qt main event loop, one per turn of the loop.
    static ZRDispatchQueue main();

    // The shared concurrent queues. Barriers on them are plain blocks and they
    // cannot be suspended.
    //
    // Once the process has begun to exit (main() returned, or exit() was
    // called) they start no further block: what is still queued, or comes due
    // later, never runs and is never released. Exit waits up to two seconds
    // for the blocks already running before statics are destroyed. A
    // synchronous dispatch still runs, on its caller.
    static ZRDispatchQueue global(ZRDispatchQueuePriority priority = ZRDispatchQueuePriority::Default);

    // The queue whose block the calling thread runs; the main queue on the main
    // thread outside any block; a null handle elsewhere.
    static ZRDispatchQueue current();

    // The value stored under `key` on the innermost current queue that has one;
    // 0 when none has.
    static std::intptr_t currentSpecific(const void* key);

    explicit operator bool() const { return d != nullptr; }
    friend bool operator==(const ZRDispatchQueue&, const ZRDispatchQueue&) = default;

    QString label() const;
    bool isConcurrent() const;

    void async(ZRDispatchBlock block) const;
    void after(std::chrono::nanoseconds delay, ZRDispatchBlock block) const;

    // Returns after the block ran. A block must not synchronously dispatch onto
    // a serial queue it already runs on (use zr_dispatch_sync with a marker for
    // that): it would hang on other platforms; here it is logged as an error
    // and the block runs inline. An exception thrown by the block reaches the
    // caller and the queue goes on.
    void sync(const ZRDispatchBlock& block) const;

    // On a concurrent queue a barrier starts once the blocks before it have
    // ended and holds back the blocks after it until it ends. On a serial queue
    // it is an ordinary block.
    void barrierAsync(ZRDispatchBlock block) const;
    void barrierSync(const ZRDispatchBlock& block) const;

    // Counted: the queue starts no further block until every suspend is matched
    // by a resume. Blocks already running finish.
    void suspend() const;
    void resume() const;

    // The key that stands for this queue, as zr_dispatch_queue_create uses it.
    const void* key() const;
    // Stores a value under a key; 0 removes the key.
    void setSpecific(const void* key, std::intptr_t value) const;
    std::intptr_t specific(const void* key) const;

private:
    explicit ZRDispatchQueue(std::shared_ptr<ZRDispatchQueueState> state);
    ZRDispatchQueueState& state() const;
    // Runs the block on the calling thread as a block of this queue.
    void runInline(const ZRDispatchBlock& block) const;

    friend void zr_dispatch_sync(const ZRDispatchQueue& queue, std::intptr_t marker, const ZRDispatchBlock& block);

    std::shared_ptr<ZRDispatchQueueState> d;
};
