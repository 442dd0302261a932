#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRPlatformOperation.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

// Runs operations on the shared dispatch thread pool, at most
// maxConcurrentOperationCount() at a time, starting the ready one of highest
// priority first (in the order they were added among equals).
//
// An operation belongs to the queue from addOperation until it has finished;
// a cancelled operation still has to be started (which finishes it at once), so
// a suspended queue keeps its cancelled operations until it is resumed.
//
// Whoever holds the queue keeps it running: when the last holder lets go, the
// operations not yet started are dropped and those running finish on their own.
//
// Every method may be called from any thread.
class ZROperationQueue : public std::enable_shared_from_this<ZROperationQueue> {
public:
    // As many at once as the system sees fit (here: up to
    // systemMaxConcurrentOperationCount; blocked workers are replaced by the pool).
    static constexpr qint64 defaultMaxConcurrentOperationCount = -1;
    static constexpr qint64 systemMaxConcurrentOperationCount = 64;

    static std::shared_ptr<ZROperationQueue> create(const QString& name = {});
    ~ZROperationQueue();
    ZROperationQueue(const ZROperationQueue&) = delete;
    ZROperationQueue& operator=(const ZROperationQueue&) = delete;

    QString name() const;
    void setName(const QString& name);

    // Raises ZRInvalidArgumentException for a null operation, one that is in a
    // queue already, or one that is executing or finished.
    void addOperation(const std::shared_ptr<ZRPlatformOperation>& operation);
    // Wraps the block in an operation of normal priority and adds it.
    void addOperationWithBlock(ZRDispatchBlock block);

    // The operations not yet finished, in the order they were added.
    std::vector<std::shared_ptr<ZRPlatformOperation>> operations() const;
    qsizetype operationCount() const;

    qint64 maxConcurrentOperationCount() const;
    // 0 starts nothing; values below defaultMaxConcurrentOperationCount raise
    // ZRInvalidArgumentException. Lowering the limit lets running operations end.
    void setMaxConcurrentOperationCount(qint64 count);

    // A suspended queue starts no operation; those already running go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // Cancels every operation of the queue.
    void cancelAllOperations();

    // Blocks until the queue holds no operation. On a suspended queue that holds
    // some, the untimed form waits until someone resumes it; the timed form
    // answers false when the time-out passed first. Never wait on the thread an
    // operation needs to finish (the main thread, for operations that finish there).
    void waitUntilAllOperationsAreFinished() const;
    bool waitUntilAllOperationsAreFinished(std::chrono::nanoseconds timeout) const;

private:
    explicit ZROperationQueue(const QString& name);
    struct State;
    void operationChanged(ZRPlatformOperation& operation, const QString& key, ZRPlatformOperation::Change change);
    void launchWorkers();
    std::shared_ptr<ZRPlatformOperation> takeNextOperation();

    std::unique_ptr<State> d;
};
