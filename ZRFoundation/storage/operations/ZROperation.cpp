/*
 * Carries one piece of background work from its creation to its final report. The constructor ties
 * the operation to a queue event through a lookup shared by the whole process, and main() then
 * brackets performOperation() with the two calls to the delegate. The outcome travels in the
 * error: whatever main() or the work stores there is what the delegate reads when it hears of the
 * end. The accessors copy values in and out under the operation's own mutex, so each call is
 * consistent in itself, but two calls in a row are not one atomic step.
 */
#include "ZRFoundation/storage/operations/ZROperation.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/foundation/UUID.h"

namespace {

// Guards the lookup below, which operations on different threads read as they are created.
std::mutex lookupMutex;
ZROperation::QueueEventLookup queueEventLookup;

std::shared_ptr<ZRQueueEvent> lookUpQueueEvent(const QString& queueEventID)
{
    ZROperation::QueueEventLookup lookup;
    {
        // Copied out so that the callback runs without the mutex. A lookup that itself created an
        // operation with an event ID would otherwise lock the same mutex twice on one thread.
        std::lock_guard lock(lookupMutex);
        lookup = queueEventLookup;
    }
    if (!lookup || queueEventID.isEmpty())
        return nullptr;
    return lookup(queueEventID);
}

} // namespace

ZROperation::ZROperation() = default;

ZROperation::ZROperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer, bool requiresNetworkConnection)
    : m_requiresNetworkConnection(requiresNetworkConnection)
    , m_queueEventID(queueEventID)
    , m_queueEvent(lookUpQueueEvent(queueEventID))
    , m_uuid(zr::uuid())
    , m_delegate(delegate)
    , m_observer(observer)
{ }

void ZROperation::main()
{
    // Needs an owning shared_ptr, so an operation placed on the stack cannot run main().
    const std::shared_ptr<ZROperation> self = sharedOperation();
    if (const std::shared_ptr<ZROperationDelegate> listener = delegate())
        listener->didBeginOperation(self);
    // Set before the work so that performOperation() can look at error() and return early. If the
    // work stores another error, that one replaces this one.
    if (requiresNetworkConnection() && !networkIsReachable())
        setError(networkError(className()));
    performOperation();
    // Asked for again because the delegate is held weakly and may have gone or been replaced
    // during the work. With no delegate left, the end is not reported.
    if (const std::shared_ptr<ZROperationDelegate> listener = delegate())
        listener->didFinishOperation(self);
}

void ZROperation::performOperation()
{ }

QString ZROperation::className() const
{
    return QStringLiteral("ZROperation");
}

QString ZROperation::description() const
{
    // The three-argument arg() fills its places in one pass, so a percent sign inside an ID is not
    // taken for a place marker.
    return QStringLiteral("%1 | eventID:%2 | UUID:%3").arg(className(), queueEventID(), uuid());
}

ZRError ZROperation::networkError(const QString& senderClassName)
{
    return ZRError::errorWithSender(senderClassName, ZROperationNoInternetConnectionError,
        QStringLiteral("No internet connection available (required)"));
}

void ZROperation::setQueueEventLookup(QueueEventLookup lookup)
{
    std::lock_guard lock(lookupMutex);
    // Affects operations made from now on; existing ones keep the event they found.
    queueEventLookup = std::move(lookup);
}

bool ZROperation::requiresNetworkConnection() const
{
    return locked(m_requiresNetworkConnection);
}

void ZROperation::setRequiresNetworkConnection(bool required)
{
    setLocked(m_requiresNetworkConnection, required);
}

QString ZROperation::queueEventID() const
{
    return locked(m_queueEventID);
}

void ZROperation::setQueueEventID(const QString& queueEventID)
{
    // Changes the ID alone; queueEvent() still returns the event found earlier until
    // setQueueEvent() is called.
    setLocked(m_queueEventID, queueEventID);
}

std::shared_ptr<ZRQueueEvent> ZROperation::queueEvent() const
{
    return locked(m_queueEvent);
}

void ZROperation::setQueueEvent(std::shared_ptr<ZRQueueEvent> queueEvent)
{
    setLocked(m_queueEvent, std::move(queueEvent));
}

QString ZROperation::uuid() const
{
    return locked(m_uuid);
}

void ZROperation::setUuid(const QString& uuid)
{
    setLocked(m_uuid, uuid);
}

std::shared_ptr<ZROperationDelegate> ZROperation::delegate() const
{
    // Null once the delegate is gone. The returned pointer keeps it alive for as long as the
    // caller holds it.
    return locked(m_delegate).lock();
}

void ZROperation::setDelegate(const std::weak_ptr<ZROperationDelegate>& delegate)
{
    setLocked(m_delegate, delegate);
}

std::shared_ptr<ZROperationObserver> ZROperation::observer() const
{
    return locked(m_observer).lock();
}

void ZROperation::setObserver(const std::weak_ptr<ZROperationObserver>& observer)
{
    setLocked(m_observer, observer);
}

QVariant ZROperation::result() const
{
    return locked(m_result);
}

void ZROperation::setResult(const QVariant& result)
{
    setLocked(m_result, result);
}

QVariant ZROperation::userInfo() const
{
    return locked(m_userInfo);
}

void ZROperation::setUserInfo(const QVariant& userInfo)
{
    setLocked(m_userInfo, userInfo);
}

QVariantList ZROperation::warnings() const
{
    return locked(m_warnings);
}

void ZROperation::setWarnings(const QVariantList& warnings)
{
    setLocked(m_warnings, warnings);
}

ZRError ZROperation::error() const
{
    return locked(m_error);
}

void ZROperation::setError(const ZRError& error)
{
    setLocked(m_error, error);
}

std::shared_ptr<ZROperation> ZROperation::sharedOperation()
{
    return std::static_pointer_cast<ZROperation>(shared_from_this());
}

bool ZROperation::networkIsReachable()
{
    return ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable();
}
