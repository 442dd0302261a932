#pragma once

#include "ZRFoundation/storage/operations/ZROperationDelegate.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLocked.h"
#include "platform/operations/ZRPlatformOperation.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class ZRQueueEvent;

// Error codes of background work that the operation-queue controllers read to
// decide what becomes of the work's queue event.
// The work needs the network and there is none: retried when the network returns.
inline constexpr qint64 ZROperationNoInternetConnectionError = -101;
// The work can never succeed; it is not retried.
inline constexpr qint64 ZROperationUnrecoverableError = 1001;
// The work ended by cancellation; it is not retried.
inline constexpr qint64 ZROperationCancelledError = 1201;

// The base of every background operation that an operation-queue controller
// runs. It knows the queue event that persists it, tells its delegate (the
// controller) when it begins and ends, and carries an observer, a result, user
// information, warnings and an error; the controller decides from the error
// what happens to the queue event.
//
// Subclasses put their work in performOperation(). Every accessor may be used
// from any thread.
class ZROperation : public ZRPlatformOperation {
public:
    // Finds the queue event with a UUID; null when there is no such row.
    using QueueEventLookup = std::function<std::shared_ptr<ZRQueueEvent>(const QString& queueEventID)>;

    // No queue event, no UUID, no network needed (operations run outside the
    // persisted queues, such as searches).
    ZROperation();
    // A new random `uuid`; the queue event is looked up at once.
    ZROperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, bool requiresNetworkConnection);

    // Tells the delegate it begins, sets the network error when the network is
    // needed and not reachable (the work still runs and looks at error()), runs
    // performOperation() and tells the delegate it has finished; all on the
    // calling thread (the queue's).
    void main() override;
    // The work; nothing here.
    virtual void performOperation();

    // The class name, the domain of the errors the operation makes.
    virtual QString className() const;
    // "<class> | eventID:<queue event id> | UUID:<uuid>".
    QString description() const;

    // The error of a missing network, made by the named sender.
    static ZRError networkError(const QString& senderClassName);

    // How operations find their queue event; the queue-event controller installs
    // it. Without one, operations have no queue event.
    static void setQueueEventLookup(QueueEventLookup lookup);

    bool requiresNetworkConnection() const;
    void setRequiresNetworkConnection(bool required);
    QString queueEventID() const;
    void setQueueEventID(const QString& queueEventID);
    std::shared_ptr<ZRQueueEvent> queueEvent() const;
    void setQueueEvent(std::shared_ptr<ZRQueueEvent> queueEvent);
    QString uuid() const;
    void setUuid(const QString& uuid);
    std::shared_ptr<ZROperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ZROperationDelegate>& delegate);
    std::shared_ptr<ZROperationObserver> observer() const;
    void setObserver(const std::weak_ptr<ZROperationObserver>& observer);
    QVariant result() const;
    void setResult(const QVariant& result);
    QVariant userInfo() const;
    void setUserInfo(const QVariant& userInfo);
    QVariantList warnings() const;
    void setWarnings(const QVariantList& warnings);
    ZRError error() const;
    void setError(const ZRError& error);

protected:
    // The operation as its delegate receives it.
    std::shared_ptr<ZROperation> sharedOperation();
    // Asks the shared network-status controller.
    static bool networkIsReachable();

private:
    // A member read or written under m_mutex.
    template <typename T> T locked(const T& member) const { return zr::lockedValue(m_mutex, member); }
    template <typename T> void setLocked(T& member, std::type_identity_t<T> value)
    {
        zr::setLockedValue(m_mutex, member, std::move(value));
    }

    mutable std::mutex m_mutex;
    bool m_requiresNetworkConnection = false;
    QString m_queueEventID;
    std::shared_ptr<ZRQueueEvent> m_queueEvent;
    QString m_uuid;
    std::weak_ptr<ZROperationDelegate> m_delegate;
    std::weak_ptr<ZROperationObserver> m_observer;
    QVariant m_result;
    QVariant m_userInfo;
    QVariantList m_warnings;
    ZRError m_error;
};
