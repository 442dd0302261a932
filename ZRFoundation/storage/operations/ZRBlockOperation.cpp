/*
 * Runs a stored block on a global background queue and reports to a delegate. main() announces the
 * beginning and returns once the block is queued; the end is announced on the main queue after the
 * block is done. If a needed network is unreachable, the error handler is called in place of the
 * block.
 */
#include "ZRFoundation/storage/operations/ZRBlockOperation.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <exception>

ZRBlockOperation::ZRBlockOperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
    PerformBlock performBlock, NetworkErrorHandler networkErrorHandler)
    : ZROperation(queueEventID, delegate, {}, static_cast<bool>(networkErrorHandler))
    , m_performBlock(std::move(performBlock))
    , m_networkErrorHandler(std::move(networkErrorHandler))
{ }

void ZRBlockOperation::main()
{
    const std::shared_ptr<ZROperation> self = sharedOperation();
    if (const std::shared_ptr<ZROperationDelegate> listener = delegate())
        listener->didBeginOperation(self);

    if (requiresNetworkConnection() && !networkIsReachable()) {
        if (const NetworkErrorHandler handler = networkErrorHandler())
            handler(networkError(className()));
        return;
    }

    // Holding self keeps the operation alive after main() has returned, which also keeps the
    // captured this valid.
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Default).async([self, this] {
        // Fetched only when the worker runs, so a block set before then is the one used.
        if (const PerformBlock block = performBlock()) {
            try {
                block();
            } catch (const std::exception& exception) {
                ZRLogError(QStringLiteral("%1 ended with an exception: %2")
                               .arg(description(), QString::fromUtf8(exception.what())));
            }
        }
        zr::performSynchronousBlockInMainQueue([self] {
            if (const std::shared_ptr<ZROperationDelegate> listener = self->delegate())
                listener->didFinishOperation(self);
        });
    });
}

QString ZRBlockOperation::className() const
{
    return QStringLiteral("ZRBlockOperation");
}

// Returns a copy, so the block runs without the mutex held and may call setPerformBlock() without
// a deadlock.
ZRBlockOperation::PerformBlock ZRBlockOperation::performBlock() const
{
    std::lock_guard lock(m_blockMutex);
    return m_performBlock;
}

void ZRBlockOperation::setPerformBlock(PerformBlock block)
{
    std::lock_guard lock(m_blockMutex);
    m_performBlock = std::move(block);
}

ZRBlockOperation::NetworkErrorHandler ZRBlockOperation::networkErrorHandler() const
{
    std::lock_guard lock(m_blockMutex);
    return m_networkErrorHandler;
}

// Replaces the handler only; whether the network is needed was settled in the constructor and is
// not changed here.
void ZRBlockOperation::setNetworkErrorHandler(NetworkErrorHandler handler)
{
    std::lock_guard lock(m_blockMutex);
    m_networkErrorHandler = std::move(handler);
}
