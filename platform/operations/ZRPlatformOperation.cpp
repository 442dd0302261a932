/*
 * Carries one operation from waiting to finished and tells observers about each step. start()
 * changes the flags between a will and a did announcement, and the did for isFinishedKey leads
 * into didFinish(), which runs the completion block and then wakes the waiters. A dependency is an
 * observer on the other operation that passes its finish on as a readiness change here. One
 * non-recursive mutex guards the flags and lists; it is released before observers, main() or the
 * completion block run, because these may call back into the operation.
 */
#include "platform/operations/ZRPlatformOperation.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"

#include <algorithm>
#include <exception>

ZRPlatformOperation::ZRPlatformOperation() = default;

ZRPlatformOperation::~ZRPlatformOperation()
{
    // The observers hold only weak references to this operation, but they would pile up on a
    // dependency that outlives it.
    for (const DependencyEntry& dependency : m_dependencies)
        dependency.operation->removeStateObserver(dependency.token);
}

void ZRPlatformOperation::start()
{
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_executing || m_finished)
            throw ZRInvalidArgumentException(QStringLiteral("An operation can only be started once"));
        cancelled = m_cancelled;
    }
    // Asked with the lock free, because the base isCancelled() takes the same mutex. The virtual
    // call also lets a subclass answer for itself.
    cancelled = cancelled || isCancelled();
    if (!cancelled && !isReady())
        throw ZRInvalidArgumentException(QStringLiteral("An operation was started before its dependencies finished"));

    // A cancelled operation skips main() and the isExecuting announcements; observers hear only
    // the will and did of isFinished.
    if (!cancelled) {
        willChangeValueForKey(isExecutingKey);
        {
            std::lock_guard lock(m_mutex);
            m_executing = true;
        }
        didChangeValueForKey(isExecutingKey);
        try {
            main();
        } catch (const std::exception& exception) {
            ZRLogError(
                QStringLiteral("An operation ended with an exception: %1").arg(QString::fromUtf8(exception.what())));
        } catch (...) {
            ZRLogError(QStringLiteral("An operation ended with an exception"));
        }
        willChangeValueForKey(isExecutingKey);
    }
    willChangeValueForKey(isFinishedKey);
    {
        std::lock_guard lock(m_mutex);
        // Both flags change under one lock, so no other thread can find the operation neither
        // executing nor finished after main() has returned.
        m_executing = false;
        m_finished = true;
    }
    if (!cancelled)
        didChangeValueForKey(isExecutingKey);
    // Comes last because it also runs didFinish(): observers have heard of both changes before the
    // completion block starts.
    didChangeValueForKey(isFinishedKey);
}

void ZRPlatformOperation::main()
{ }

bool ZRPlatformOperation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_executing;
}

bool ZRPlatformOperation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool ZRPlatformOperation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void ZRPlatformOperation::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        // A repeated cancel() announces nothing.
        if (m_cancelled)
            return;
    }
    willChangeValueForKey(isCancelledKey);
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    didChangeValueForKey(isCancelledKey);
    // A cancelled operation no longer waits for its dependencies.
    willChangeValueForKey(isReadyKey);
    didChangeValueForKey(isReadyKey);
}

bool ZRPlatformOperation::isReady() const
{
    if (isCancelled())
        return true;
    // Asked without holding the lock: two operations that depend on each other
    // would otherwise lock each other.
    const std::vector<std::shared_ptr<ZRPlatformOperation>> waitingFor = dependencies();
    // With no dependencies this is true at once. isFinished() is virtual, so a dependency that
    // keeps its own state is judged by that state.
    return std::all_of(waitingFor.begin(), waitingFor.end(),
        [](const std::shared_ptr<ZRPlatformOperation>& dependency) { return dependency->isFinished(); });
}

void ZRPlatformOperation::addDependency(const std::shared_ptr<ZRPlatformOperation>& operation)
{
    if (!operation || operation.get() == this)
        throw ZRInvalidArgumentException(QStringLiteral("An operation cannot depend on nothing or on itself"));
    {
        std::lock_guard lock(m_mutex);
        for (const DependencyEntry& dependency : m_dependencies) {
            // Adding the same dependency twice keeps one entry and one observer, so a single
            // removeDependency() undoes it.
            if (dependency.operation == operation)
                return;
        }
    }
    // The capture is weak because this operation owns the dependency; a strong one in the
    // dependency's observer list would close a cycle and keep both alive.
    const ObserverToken token = operation->addStateObserver(
        [weakSelf = weak_from_this()](ZRPlatformOperation& dependency, const QString& key, Change change) {
            if (change != Change::Did || key != isFinishedKey || !dependency.isFinished())
                return;
            if (const std::shared_ptr<ZRPlatformOperation> self = weakSelf.lock()) {
                // Announced for each dependency that finishes, not just the last. With A and B,
                // the finish of A is announced while isReady() still answers false, so listeners
                // have to ask isReady() themselves.
                self->willChangeValueForKey(isReadyKey);
                self->didChangeValueForKey(isReadyKey);
            }
        });
    willChangeValueForKey(isReadyKey);
    {
        std::lock_guard lock(m_mutex);
        m_dependencies.push_back({operation, token});
    }
    didChangeValueForKey(isReadyKey);
}

void ZRPlatformOperation::removeDependency(const std::shared_ptr<ZRPlatformOperation>& operation)
{
    // Tokens count up from 1, so 0 means that no such dependency was found.
    ObserverToken token = 0;
    willChangeValueForKey(isReadyKey);
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_dependencies.begin(), m_dependencies.end(),
            [&](const DependencyEntry& dependency) { return dependency.operation == operation; });
        if (found != m_dependencies.end()) {
            token = found->token;
            m_dependencies.erase(found);
        }
    }
    // Takes the other operation's mutex only after this one's is released, so two operations
    // removing each other cannot deadlock.
    if (token != 0)
        operation->removeStateObserver(token);
    didChangeValueForKey(isReadyKey);
}

std::vector<std::shared_ptr<ZRPlatformOperation>> ZRPlatformOperation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<ZRPlatformOperation>> operations;
    operations.reserve(m_dependencies.size());
    for (const DependencyEntry& dependency : m_dependencies)
        operations.push_back(dependency.operation);
    return operations;
}

ZROperationQueuePriority ZRPlatformOperation::queuePriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void ZRPlatformOperation::setQueuePriority(ZROperationQueuePriority priority)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_priority == priority)
            return;
    }
    willChangeValueForKey(queuePriorityKey);
    {
        std::lock_guard lock(m_mutex);
        m_priority = priority;
    }
    didChangeValueForKey(queuePriorityKey);
}

void ZRPlatformOperation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void ZRPlatformOperation::waitUntilFinished() const
{
    ZRDispatchThreadPool::BlockingScope waiting;
    std::unique_lock lock(m_mutex);
    // Waits for m_done rather than m_finished, so the completion block has run by the time this
    // returns. For the same reason an untimed wait inside that block would never end. The
    // predicate covers an operation that is already done as well as spurious wake-ups.
    m_finishedChanged.wait(lock, [this] { return m_done; });
}

bool ZRPlatformOperation::waitUntilFinished(std::chrono::nanoseconds timeout) const
{
    ZRDispatchThreadPool::BlockingScope waiting;
    std::unique_lock lock(m_mutex);
    // Answers the predicate's last value, so a time-out of zero merely asks whether the operation
    // is done.
    return m_finishedChanged.wait_for(lock, timeout, [this] { return m_done; });
}

ZRPlatformOperation::ObserverToken ZRPlatformOperation::addStateObserver(StateObserver observer)
{
    if (!observer)
        throw ZRInvalidArgumentException(QStringLiteral("A state observer needs a callback"));
    std::lock_guard lock(m_mutex);
    const ObserverToken token = m_nextToken++;
    // Shared ownership lets announce() copy the list cheaply and keeps a callback alive even if it
    // removes itself while running.
    m_observers.push_back({token, std::make_shared<const StateObserver>(std::move(observer))});
    return token;
}

void ZRPlatformOperation::removeStateObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    // An unknown token changes nothing. A call that another thread has already begun may still be
    // running after this returns.
    std::erase_if(m_observers, [token](const ObserverEntry& entry) { return entry.token == token; });
}

bool ZRPlatformOperation::markEnqueued()
{
    std::lock_guard lock(m_mutex);
    // Test and set share one lock, so only one of two competing queues gets true. The flag is
    // never cleared: an operation can be taken once in its life.
    if (m_enqueued)
        return false;
    m_enqueued = true;
    return true;
}

void ZRPlatformOperation::willChangeValueForKey(const QString& key)
{
    // Empty when no shared_ptr owns the operation, where shared_from_this() would throw.
    const std::shared_ptr<ZRPlatformOperation> keepAlive = weak_from_this().lock();
    announce(key, Change::Will);
}

void ZRPlatformOperation::didChangeValueForKey(const QString& key)
{
    // An observer (the queue) may let go of the last reference to the operation
    // while it is being told about it.
    const std::shared_ptr<ZRPlatformOperation> keepAlive = weak_from_this().lock();
    announce(key, Change::Did);
    // A did announcement made while isFinished() still answers false does not complete the
    // operation.
    if (key == isFinishedKey && isFinished())
        didFinish();
}

void ZRPlatformOperation::announce(const QString& key, Change change)
{
    std::vector<ObserverEntry> observers;
    {
        std::lock_guard lock(m_mutex);
        // Iterating over a copy lets observers change the list; one added during this round is
        // first called at the next announcement.
        observers = m_observers;
    }
    for (const ObserverEntry& entry : observers) {
        {
            // An observer removed by an earlier one in this round is not called.
            std::lock_guard lock(m_mutex);
            const bool stillRegistered = std::any_of(m_observers.begin(), m_observers.end(),
                [&](const ObserverEntry& current) { return current.token == entry.token; });
            if (!stillRegistered)
                continue;
        }
        (*entry.observer)(*this, key, change);
    }
}

void ZRPlatformOperation::didFinish()
{
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        // A subclass may announce its finish more than once; the completion block still runs only
        // the first time.
        if (m_finishHandled)
            return;
        m_finishHandled = true;
        // Moved out so that whatever the block captured is released when this method ends, not
        // when the operation is destroyed.
        completion = std::move(m_completionBlock);
        m_completionBlock = nullptr;
    }
    if (completion) {
        try {
            completion();
        } catch (const std::exception& exception) {
            ZRLogError(
                QStringLiteral("An operation's completion block threw: %1").arg(QString::fromUtf8(exception.what())));
        }
    }
    std::lock_guard lock(m_mutex);
    // Set under the lock so that a waiter between its check and its sleep cannot miss the
    // notification.
    m_done = true;
    m_finishedChanged.notify_all();
}
