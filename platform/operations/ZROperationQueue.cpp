/*
 * Starts queued operations on the global dispatch pool by priority and order of adding, within a
 * limit on how many run at once. Adding an operation, a change in one, a new limit or resuming
 * leads to launchWorkers(), which asks the pool for as many workers as there is room for. Each
 * worker takes at most one operation and starts it. The operation's finished announcement comes
 * back through operationChanged(), which frees the slot and launches again. One mutex guards the
 * state, and launchWorkers() takes it itself, so it must be called without it.
 */
#include "platform/operations/ZROperationQueue.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// Lets a plain block travel through the queue as an operation. The block must not be null;
// addOperationWithBlock() checks that beforehand.
class BlockOperation final : public ZRPlatformOperation {
public:
    explicit BlockOperation(ZRDispatchBlock block)
        : m_block(std::move(block))
    { }
    void main() override { m_block(); }

private:
    const ZRDispatchBlock m_block;
};

} // namespace

struct ZROperationQueue::State {
    struct Entry {
        std::shared_ptr<ZRPlatformOperation> operation;
        quint64 sequence = 0;
        // A copy of the operation's priority, because the key in the ready set must be erased with
        // the same value it was inserted with.
        int priority = 0;
        bool ready = false;
        // Set once a worker has taken the operation. The entry then stays until the operation
        // finishes, but readiness and priority changes no longer touch it.
        bool claimed = false;
        ZRPlatformOperation::ObserverToken token = 0;
    };
    // Ready operations in starting order: the highest priority first, then the
    // earliest added.
    using ReadyKey = std::pair<int, quint64>;

    mutable std::mutex mutex;
    mutable std::condition_variable emptied;
    QString name;
    qint64 maxCount = defaultMaxConcurrentOperationCount;
    bool suspended = false;
    quint64 nextSequence = 0;
    // Owns the operations from adding to finishing. Each entry has its counterpart in `order`, and
    // has a key in `ready` exactly while its ready flag is set.
    std::unordered_map<const ZRPlatformOperation*, Entry> entries;
    std::map<quint64, const ZRPlatformOperation*> order;
    std::set<ReadyKey> ready;
    // Workers handed to the pool that have not yet taken an operation, and
    // operations taken and not yet finished.
    qint64 pendingWorkers = 0;
    qint64 running = 0;

    // A limit of 0 launches no workers, while a negative count stands for the system's limit.
    qint64 limit() const { return maxCount < 0 ? systemMaxConcurrentOperationCount : maxCount; }
    // The priority is negated because the set sorts upwards: priority 8 with sequence 5 gives {-8,
    // 5}, which comes before {0, 2}, and {0, 2} comes before {0, 3}.
    static ReadyKey readyKey(const Entry& entry) { return {-entry.priority, entry.sequence}; }

    void setReady(Entry& entry, bool isReady)
    {
        // Repeated announcements of the same state change nothing, so callers need not know
        // whether the key is in the set.
        if (entry.ready == isReady)
            return;
        entry.ready = isReady;
        if (isReady)
            ready.insert(readyKey(entry));
        else
            ready.erase(readyKey(entry));
    }
};

std::shared_ptr<ZROperationQueue> ZROperationQueue::create(const QString& name)
{
    return std::shared_ptr<ZROperationQueue>(new ZROperationQueue(name));
}

ZROperationQueue::ZROperationQueue(const QString& name)
    : d(std::make_unique<State>())
{
    d->name = name;
}

ZROperationQueue::~ZROperationQueue()
{
    std::unordered_map<const ZRPlatformOperation*, State::Entry> left;
    {
        std::lock_guard lock(d->mutex);
        // The entries are taken out under the lock and the observers removed after it. An
        // operation already started goes on, kept alive by its worker's own pointer.
        left.swap(d->entries);
    }
    for (auto& [pointer, entry] : left)
        entry.operation->removeStateObserver(entry.token);
}

QString ZROperationQueue::name() const
{
    std::lock_guard lock(d->mutex);
    return d->name;
}

void ZROperationQueue::setName(const QString& name)
{
    std::lock_guard lock(d->mutex);
    d->name = name;
}

void ZROperationQueue::addOperation(const std::shared_ptr<ZRPlatformOperation>& operation)
{
    if (!operation)
        throw ZRInvalidArgumentException(QStringLiteral("No operation to add to the queue"));
    if (operation->isExecuting() || operation->isFinished())
        throw ZRInvalidArgumentException(QStringLiteral("An operation that has started cannot be added to a queue"));
    // Comes last of the checks because it marks the operation; one refused above stays unmarked.
    if (!operation->markEnqueued())
        throw ZRInvalidArgumentException(QStringLiteral("The operation is already in a queue"));
    {
        std::lock_guard lock(d->mutex);
        State::Entry entry;
        entry.operation = operation;
        entry.sequence = d->nextSequence++;
        entry.priority = static_cast<int>(operation->queuePriority());
        // Registered under the queue's lock, so a change announced meanwhile
        // waits until the entry exists.
        entry.token = operation->addStateObserver([weakQueue = weak_from_this()](ZRPlatformOperation& changed,
                                                      const QString& key, ZRPlatformOperation::Change change) {
            if (const std::shared_ptr<ZROperationQueue> queue = weakQueue.lock())
                queue->operationChanged(changed, key, change);
        });
        auto [position, inserted] = d->entries.emplace(operation.get(), std::move(entry));
        d->order.emplace(position->second.sequence, operation.get());
        // Works on the entry inside the map, since the local one has been moved from and a flag
        // set there would be lost.
        d->setReady(position->second, operation->isReady());
    }
    launchWorkers();
}

void ZROperationQueue::addOperationWithBlock(ZRDispatchBlock block)
{
    if (!block)
        throw ZRInvalidArgumentException(QStringLiteral("No block to add to the queue"));
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

std::vector<std::shared_ptr<ZRPlatformOperation>> ZROperationQueue::operations() const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::shared_ptr<ZRPlatformOperation>> operations;
    operations.reserve(d->order.size());
    // Walks `order` to list the operations as they were added, running ones included.
    for (const auto& [sequence, pointer] : d->order)
        operations.push_back(d->entries.at(pointer).operation);
    return operations;
}

qsizetype ZROperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<qsizetype>(d->entries.size());
}

qint64 ZROperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->maxCount;
}

void ZROperationQueue::setMaxConcurrentOperationCount(qint64 count)
{
    if (count < defaultMaxConcurrentOperationCount)
        throw ZRInvalidArgumentException(QStringLiteral("%1 is not a number of concurrent operations").arg(count));
    {
        std::lock_guard lock(d->mutex);
        // A lower limit does not stop running operations; new ones wait until enough have
        // finished. Workers already requested check the limit again when they run.
        d->maxCount = count;
    }
    launchWorkers();
}

bool ZROperationQueue::isSuspended() const
{
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

void ZROperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(d->mutex);
        d->suspended = suspended;
    }
    // Workers that ran during the suspension gave up without an operation, so resuming has to
    // request new ones. Suspending leaves running operations alone.
    if (!suspended)
        launchWorkers();
}

void ZROperationQueue::cancelAllOperations()
{
    // Loops over a copy without holding the mutex, because cancel() may announce changes that lead
    // back to operationChanged(), which locks it. Cancelling removes no entry by itself; that
    // happens when the operation finishes.
    for (const std::shared_ptr<ZRPlatformOperation>& operation : operations())
        operation->cancel();
}

void ZROperationQueue::waitUntilAllOperationsAreFinished() const
{
    ZRDispatchThreadPool::BlockingScope waiting;
    std::unique_lock lock(d->mutex);
    // Waits for queued as well as running operations, and returns at once when there are none.
    d->emptied.wait(lock, [this] { return d->entries.empty(); });
}

bool ZROperationQueue::waitUntilAllOperationsAreFinished(std::chrono::nanoseconds timeout) const
{
    ZRDispatchThreadPool::BlockingScope waiting;
    std::unique_lock lock(d->mutex);
    // False means that the time ran out with operations still in the queue.
    return d->emptied.wait_for(lock, timeout, [this] { return d->entries.empty(); });
}

void ZROperationQueue::operationChanged(
    ZRPlatformOperation& operation, const QString& key, ZRPlatformOperation::Change change)
{
    if (change != ZRPlatformOperation::Change::Did)
        return;

    if (key == ZRPlatformOperation::isFinishedKey) {
        if (!operation.isFinished())
            return;
        ZRPlatformOperation::ObserverToken token = 0;
        {
            std::lock_guard lock(d->mutex);
            const auto found = d->entries.find(&operation);
            // A second finished announcement finds no entry and stops here, so the running count
            // is not lowered twice.
            if (found == d->entries.end())
                return;
            State::Entry& entry = found->second;
            // An operation can finish without having been taken by a worker, and then it never
            // counted as running.
            if (entry.claimed)
                --d->running;
            // The key is built from the entry, so it must leave the ready set before the entry is
            // erased.
            d->setReady(entry, false);
            d->order.erase(entry.sequence);
            token = entry.token;
            // The operation keeps itself alive while it announces its changes.
            d->entries.erase(found);
            if (d->entries.empty())
                d->emptied.notify_all();
        }
        operation.removeStateObserver(token);
        // The finished operation may have freed a slot for one that is ready.
        launchWorkers();
        return;
    }

    if (key == ZRPlatformOperation::isReadyKey) {
        {
            std::lock_guard lock(d->mutex);
            const auto found = d->entries.find(&operation);
            // A taken operation must not return to the ready set, or a second worker would start
            // it again.
            if (found == d->entries.end() || found->second.claimed)
                return;
            d->setReady(found->second, operation.isReady());
        }
        launchWorkers();
        return;
    }

    if (key == ZRPlatformOperation::queuePriorityKey) {
        std::lock_guard lock(d->mutex);
        const auto found = d->entries.find(&operation);
        if (found == d->entries.end() || found->second.claimed)
            return;
        State::Entry& entry = found->second;
        const bool wasReady = entry.ready;
        // Taken out under the old key, then put back under the new one: for sequence 3 going from
        // priority 0 to 8, {0, 3} is erased and {-8, 3} inserted. Changing the priority first
        // would leave {0, 3} behind. The number of ready operations stays the same, so no worker
        // is launched.
        d->setReady(entry, false);
        entry.priority = static_cast<int>(operation.queuePriority());
        d->setReady(entry, wasReady);
    }
}

void ZROperationQueue::launchWorkers()
{
    qint64 workers = 0;
    {
        std::lock_guard lock(d->mutex);
        // Requested workers count against the limit like running operations, so overlapping calls
        // do not ask for too many. With a limit of 4, 1 running and 5 ready, three workers are
        // requested; with 2 ready, two.
        while (!d->suspended && d->pendingWorkers + d->running < d->limit()
            && d->pendingWorkers < static_cast<qint64>(d->ready.size())) {
            ++d->pendingWorkers;
            ++workers;
        }
    }
    if (workers == 0)
        return;
    // Workers do not keep the queue alive: once its holders let go, what has
    // not started is dropped.
    const std::weak_ptr<ZROperationQueue> weakSelf = weak_from_this();
    const ZRDispatchQueue pool = ZRDispatchQueue::global(ZRDispatchQueuePriority::Default);
    for (qint64 i = 0; i < workers; ++i) {
        pool.async([weakSelf] {
            std::shared_ptr<ZRPlatformOperation> next;
            QString queueName;
            // The strong pointer to the queue ends with this block, so a long operation does not
            // keep the queue alive. The name is fetched here because the error message may need it
            // after the queue is gone.
            if (const std::shared_ptr<ZROperationQueue> self = weakSelf.lock()) {
                next = self->takeNextOperation();
                queueName = self->name();
            }
            if (!next)
                return;
            try {
                next->start();
            } catch (const std::exception& exception) {
                ZRLogError(QStringLiteral("The queue %1 could not start an operation: %2")
                               .arg(queueName, QString::fromUtf8(exception.what())));
            }
        });
    }
}

std::shared_ptr<ZRPlatformOperation> ZROperationQueue::takeNextOperation()
{
    // The operation is chosen when a worker is free, not when the worker was
    // asked for, so priorities and suspension count up to the last moment.
    std::lock_guard lock(d->mutex);
    // Comes before the checks because the worker stops being pending even if it takes nothing;
    // otherwise it would occupy a place under the limit for good.
    --d->pendingWorkers;
    if (d->suspended || d->running >= d->limit() || d->ready.empty())
        return nullptr;
    const State::ReadyKey first = *d->ready.begin();
    // The key's second half is the sequence number, which leads through `order` to the entry.
    State::Entry& entry = d->entries.at(d->order.at(first.second));
    d->setReady(entry, false);
    entry.claimed = true;
    ++d->running;
    return entry.operation;
}
