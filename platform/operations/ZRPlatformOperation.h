#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The order in which a queue starts the operations that are ready: higher
// first, in the order they were added among equals.
enum class ZROperationQueuePriority : int {
    VeryLow = -8,
    Low = -4,
    Normal = 0,
    High = 4,
    VeryHigh = 8,
};

// One unit of work that an operation queue (ZROperationQueue) runs once.
//
// A plain operation overrides main(); start() runs it and the operation is
// finished when main() returns. An operation that finishes later on its own
// (it waits for the main thread, a download, a callback) overrides start()
// instead, overrides isExecuting()/isFinished() to answer its own state and
// announces every change of them with willChangeValueForKey/didChangeValueForKey
// ("isExecuting", "isFinished"); its queue counts it as running until it
// announces that it has finished.
//
// Operations are always owned by a std::shared_ptr: queues, dependencies and
// delegates keep them that way.
//
// Cancelling is cooperative: cancel() only sets isCancelled(), which the work
// checks. A cancelled operation counts as ready whatever its dependencies, and
// the default start() finishes it without running main().
class ZRPlatformOperation : public std::enable_shared_from_this<ZRPlatformOperation> {
public:
    // The keys under which state changes are announced.
    static inline const QString isExecutingKey = QStringLiteral("isExecuting");
    static inline const QString isFinishedKey = QStringLiteral("isFinished");
    static inline const QString isCancelledKey = QStringLiteral("isCancelled");
    static inline const QString isReadyKey = QStringLiteral("isReady");
    static inline const QString queuePriorityKey = QStringLiteral("queuePriority");

    enum class Change { Will, Did };
    using StateObserver = std::function<void(ZRPlatformOperation& operation, const QString& key, Change change)>;
    using ObserverToken = quint64;

    ZRPlatformOperation();
    virtual ~ZRPlatformOperation();
    ZRPlatformOperation(const ZRPlatformOperation&) = delete;
    ZRPlatformOperation& operator=(const ZRPlatformOperation&) = delete;

    // Runs the operation on the calling thread. Starting an operation twice, or
    // one whose dependencies have not finished and that is not cancelled, raises
    // ZRInvalidArgumentException. An exception thrown by main() is logged and the
    // operation still finishes.
    virtual void start();
    // The work; empty here.
    virtual void main();

    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isCancelled() const;
    virtual void cancel();
    // Cancelled, or every dependency has finished.
    bool isReady() const;

    // The operation waits until `operation` has finished (in any queue). The
    // dependency is kept alive until it is removed or this operation is gone.
    void addDependency(const std::shared_ptr<ZRPlatformOperation>& operation);
    void removeDependency(const std::shared_ptr<ZRPlatformOperation>& operation);
    std::vector<std::shared_ptr<ZRPlatformOperation>> dependencies() const;

    ZROperationQueuePriority queuePriority() const;
    void setQueuePriority(ZROperationQueuePriority priority);

    // Runs once, on the thread that finished the operation, after its queue has
    // let it go and before waitUntilFinished returns.
    void setCompletionBlock(std::function<void()> block);

    // Blocks until the operation has finished; the timed form answers false when
    // the time-out passed first. Never call it on the thread the operation needs
    // to finish (for operations that finish on the main thread, the main thread).
    void waitUntilFinished() const;
    bool waitUntilFinished(std::chrono::nanoseconds timeout) const;

    // Observers hear every announced change, will and did, on the thread that
    // made it. They may add or remove observers; they must not block on the
    // operation itself.
    ObserverToken addStateObserver(StateObserver observer);
    void removeStateObserver(ObserverToken token);

    // Marks the operation as taken by a queue; answers false when some queue
    // already has it. Used by ZROperationQueue only.
    bool markEnqueued();

protected:
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);

private:
    struct ObserverEntry {
        ObserverToken token;
        std::shared_ptr<const StateObserver> observer;
    };
    struct DependencyEntry {
        std::shared_ptr<ZRPlatformOperation> operation;
        ObserverToken token;
    };

    void announce(const QString& key, Change change);
    void didFinish();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    bool m_executing = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_enqueued = false;
    bool m_finishHandled = false;
    // Set once the completion block has run; waiters wait for it.
    bool m_done = false;
    ZROperationQueuePriority m_priority = ZROperationQueuePriority::Normal;
    std::vector<DependencyEntry> m_dependencies;
    std::function<void()> m_completionBlock;
    std::vector<ObserverEntry> m_observers;
    ObserverToken m_nextToken = 1;
};
