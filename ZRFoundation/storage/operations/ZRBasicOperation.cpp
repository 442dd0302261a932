/*
 * Carries an operation from start to finish on behalf of subclasses whose work may go on after the
 * starting call has returned. start() moves to the main thread, marks the operation as started and
 * passes through startOperation() to performOperation(). Nothing here ends the operation by
 * itself: it counts as executing until setIsFinished(true) is called, which also tells the
 * delegate. The state flags and the delegate pointer are atomic and the error has its own mutex,
 * so they can be read from other threads.
 */
#include "ZRFoundation/storage/operations/ZRBasicOperation.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"

ZRBasicOperation::ZRBasicOperation(ZRBasicOperationDelegate* delegate, bool requiresNetworkConnection)
    : m_delegate(delegate)
    , m_requiresNetworkConnection(requiresNetworkConnection)
{ }

ZRBasicOperation::~ZRBasicOperation()
{
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    m_delegate.store(nullptr);
}

void ZRBasicOperation::start()
{
    if (!zr::isMainThread()) {
        // The captured shared pointer keeps the operation alive until the main thread gets to it.
        zr::enqueueOnMainThread([self = sharedOperation()] { self->start(); });
        return;
    }
    willChangeValueForKey(isExecutingKey);
    m_started.store(true);
    didChangeValueForKey(isExecutingKey);
    ZRLogInfo(QStringLiteral("Starting operation"));
    startOperation();
}

void ZRBasicOperation::startOperation()
{
    // Read once into a local, so clearing the delegate from another thread cannot turn it null
    // between the test and the call. The object itself must still live until the call returns.
    if (ZRBasicOperationDelegate* delegate = operationDelegate()) {
        const std::shared_ptr<ZRBasicOperation> self = sharedOperation();
        zr::performSynchronousBlockInMainQueue([delegate, &self] { delegate->didBeginOperation(self); });
    }
    // An unreachable network does not stop the operation. performOperation() runs all the same, so
    // a subclass has to look at error() and finish by itself.
    if (requiresNetworkConnection()
        && !ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable())
        setError(ZROperation::networkError(className()));
    performOperation();
}

void ZRBasicOperation::performOperation()
{ }

void ZRBasicOperation::main()
{
    throw ZRException(
        "ZRUnimplementedMethodException", QStringLiteral("Override -main in ZRBasicOperation subclasses"));
}

void ZRBasicOperation::setIsFinished(bool finished)
{
    // Keeps a repeated setIsFinished(true) from telling the delegate a second time.
    if (m_finished.load() == finished)
        return;
    // Both keys are announced because isExecuting() is computed from the finished flag too: for a
    // started operation, storing true turns isExecuting from true to false and isFinished from
    // false to true.
    willChangeValueForKey(isExecutingKey);
    willChangeValueForKey(isFinishedKey);
    // Stored before finishOperation(), so a delegate asking isFinished() gets true, while
    // observers of the keys hear of the change only after the delegate has returned.
    m_finished.store(finished);
    if (finished)
        finishOperation();
    didChangeValueForKey(isExecutingKey);
    didChangeValueForKey(isFinishedKey);
}

void ZRBasicOperation::finishOperation()
{
    ZRLogInfo(QStringLiteral("Finished operation %1").arg(className()));
    if (ZRBasicOperationDelegate* delegate = operationDelegate()) {
        const std::shared_ptr<ZRBasicOperation> self = sharedOperation();
        zr::performSynchronousBlockInMainQueue([delegate, &self] { delegate->didFinishOperation(self); });
    }
}

bool ZRBasicOperation::isExecuting() const
{
    return m_started.load() && !m_finished.load();
}

bool ZRBasicOperation::isFinished() const
{
    return m_finished.load();
}

bool ZRBasicOperation::isCancelled() const
{
    // The two sources are independent: setIsCancelled(false) does not take back a cancel().
    return m_cancelled.load() || ZRPlatformOperation::isCancelled();
}

void ZRBasicOperation::setIsCancelled(bool cancelled)
{
    m_cancelled.store(cancelled);
}

QString ZRBasicOperation::className() const
{
    return QStringLiteral("ZRBasicOperation");
}

ZRBasicOperationDelegate* ZRBasicOperation::operationDelegate() const
{
    return m_delegate.load();
}

void ZRBasicOperation::setOperationDelegate(ZRBasicOperationDelegate* delegate)
{
    m_delegate.store(delegate);
}

bool ZRBasicOperation::requiresNetworkConnection() const
{
    return m_requiresNetworkConnection.load();
}

void ZRBasicOperation::setRequiresNetworkConnection(bool required)
{
    m_requiresNetworkConnection.store(required);
}

ZRError ZRBasicOperation::error() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void ZRBasicOperation::setError(const ZRError& error)
{
    std::lock_guard lock(m_errorMutex);
    m_error = error;
}

// Needs an operation already owned by a shared pointer; otherwise shared_from_this() throws. For
// that reason it cannot be used in the constructor or destructor.
std::shared_ptr<ZRBasicOperation> ZRBasicOperation::sharedOperation()
{
    return std::static_pointer_cast<ZRBasicOperation>(shared_from_this());
}
