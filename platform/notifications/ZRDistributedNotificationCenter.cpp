/*
 * Pairs an in-process observer table with a broadcast signal on the session bus. A post encodes
 * its user information, queues delivery to the centre's own observers, and then sends the signal.
 * A signal coming in passes from the receiver object through a handler into the shared state,
 * which filters and decodes it before it reaches the same observers. Queued deliveries and the
 * handler hold that state weakly, so work arriving after the centre is gone is dropped. If the bus
 * setup fails, the local half keeps working.
 */
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationPayload.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

const QString centerErrorDomain = QStringLiteral("ZRDistributedNotificationCenter");
constexpr qint64 busUnavailableError = 1;

// An invalid variant is what the observer table reads as "no object" or "any object". A variant
// holding "" would still be valid, and as a filter it would match only an empty string.
QVariant objectVariant(const QString& object)
{
    return object.isEmpty() ? QVariant() : QVariant(object);
}

class BusReceiver;

// The sender of the notification being delivered on this thread.
thread_local QString deliveringSender;

} // namespace

// Kept apart from the centre so that a delivery under way can outlive it: whoever locks a weak
// pointer to it keeps the observers until the call ends.
struct ZRDistributedNotificationCenter::State {
    ZRNotificationCenter observers;
    // Stays empty when there was no application object, which tells the destructor that no
    // connection was ever opened.
    QString connectionName;
    // Our own unique bus name: signals sent from it are our own posts coming back.
    QString uniqueName;
    // True only once the signal subscription succeeded. An open connection that cannot listen
    // counts as unconnected, and then post() does not send on it either.
    bool connected = false;
    std::unique_ptr<BusReceiver> receiver;
    // Signals being handled (main thread only): an observer may destroy the
    // centre from inside one, and the receiver must not be deleted under itself.
    int receiving = 0;

    void deliver(const ZRNotification& notification) const { observers.post(notification); }

    void receive(const QString& name, const QString& object, const QByteArray& payload, const QString& sender) const
    {
        if (sender == uniqueName)
            return;
        // The observer table throws on an empty name, and here that exception would escape into
        // Qt's signal dispatch, so the notification is dropped first.
        if (name.isEmpty()) {
            ZRLogWarning(QStringLiteral("Ignored a distributed notification without a name from %1").arg(sender));
            return;
        }
        ZRError error;
        const std::optional<QVariantMap> userInfo = ZRNotificationPayload::decode(payload, &error);
        if (!userInfo) {
            ZRLogWarning(QStringLiteral("Ignored the distributed notification %1 from %2: %3")
                             .arg(name, sender, error.localizedDescription()));
            return;
        }
        // Observers run synchronously inside deliver(), so they can read the sender while it is
        // set here. The previous value is put back because deliveries can nest: if an observer of
        // a signal from :1.7 runs an event loop and one from :1.9 arrives, the rest of the outer
        // delivery sees :1.7 again.
        const QString outerSender = std::exchange(deliveringSender, sender);
        deliver(ZRNotification(name, objectVariant(object), *userInfo));
        deliveringSender = outerSender;
    }
};

namespace {

// Lives on the main thread, so QtDBus hands it the signals there.
class BusReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(
        const QString& name, const QString& object, const QByteArray& payload, const QString& sender)>;
    explicit BusReceiver(Handler handler)
        : m_handler(std::move(handler))
    { }

public slots:
    // The first three parameters match the signal's "ssay" arguments. QtDBus fills a trailing
    // QDBusMessage with the message itself, which is where the sender's unique name comes from.
    void receive(const QString& name, const QString& object, const QByteArray& payload, const QDBusMessage& message)
    {
        m_handler(name, object, payload, message.service());
    }

private:
    Handler m_handler;
};

// Qt keeps connections by name for the whole process and returns the existing one for a name
// already in use. A fresh number (1, 2, ...) gives each centre its own connection, even when
// centres are created on several threads.
std::atomic<int> connectionCounter{0};

} // namespace

ZRDistributedNotificationCenter::ZRDistributedNotificationCenter()
    : m_state(std::make_shared<State>())
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ZRLogError(QStringLiteral("Distributed notifications need an application object; this centre reaches "
                                  "only its own process"));
        return;
    }
    m_state->connectionName = QStringLiteral("zr-distributed-notifications-%1").arg(++connectionCounter);
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_state->connectionName);
    if (!connection.isConnected()) {
        ZRLogError(QStringLiteral("Distributed notifications reach only this process: no session bus (%1)")
                       .arg(connection.lastError().message()));
        QDBusConnection::disconnectFromBus(m_state->connectionName);
        return;
    }
    // Read before subscribing, because a signal may be handled on the main thread while this
    // constructor still runs on another, and receive() compares senders with it.
    m_state->uniqueName = connection.baseService();
    // The state owns the receiver and the receiver owns this handler, so a strong pointer here
    // would form a cycle that is never freed.
    m_state->receiver
        = std::make_unique<BusReceiver>([weakState = std::weak_ptr<State>(m_state)](const QString& name,
                                            const QString& object, const QByteArray& payload, const QString& sender) {
              if (const auto state = weakState.lock()) {
                  // A count rather than a flag, since nested event loops can bring it to 2.
                  // Falling back to 1 still shows that an outer call is running.
                  ++state->receiving;
                  state->receive(name, object, payload, sender);
                  --state->receiving;
              }
          });
    // Only the thread an object lives on may move it away, so this is done by the creating thread,
    // and before the subscription can bring signals.
    if (QThread::currentThread() != app->thread())
        m_state->receiver->moveToThread(app->thread());
    m_state->connected = connection.connect(QString(), busPath, busInterface, busSignal, busSignature,
        m_state->receiver.get(), SLOT(receive(QString, QString, QByteArray, QDBusMessage)));
    if (!m_state->connected) {
        ZRLogError(QStringLiteral("Distributed notifications reach only this process: cannot listen on the "
                                  "session bus (%1)")
                       .arg(connection.lastError().message()));
    }
}

ZRDistributedNotificationCenter::~ZRDistributedNotificationCenter()
{
    if (m_state->connectionName.isEmpty())
        return;
    QDBusConnection connection(m_state->connectionName);
    if (m_state->connected) {
        connection.disconnect(QString(), busPath, busInterface, busSignal, busSignature, m_state->receiver.get(),
            SLOT(receive(QString, QString, QByteArray, QDBusMessage)));
    }
    QDBusConnection::disconnectFromBus(m_state->connectionName);
    // Deleting a QObject from another thread, or while its slot is running, is not allowed, so its
    // own event loop deletes it later. Otherwise it goes together with the state.
    if (m_state->receiver && (m_state->receiver->thread() != QThread::currentThread() || m_state->receiving > 0))
        m_state->receiver.release()->deleteLater();
}

ZRDistributedNotificationCenter& ZRDistributedNotificationCenter::defaultCenter()
{
    // Never destroyed, like the local default centre: process-wide objects
    // still post while static objects are torn down at exit.
    static ZRDistributedNotificationCenter* const center = new ZRDistributedNotificationCenter;
    return *center;
}

bool ZRDistributedNotificationCenter::isConnected() const
{
    return m_state->connected;
}

ZRDistributedNotificationCenter::Token ZRDistributedNotificationCenter::addObserver(
    const void* owner, const QString& name, const QString& object, Callback callback)
{
    return m_state->observers.addObserver(owner, name, objectVariant(object), std::move(callback));
}

ZRDistributedNotificationCenter::Token ZRDistributedNotificationCenter::addSenderObserver(
    const void* owner, const QString& name, const QString& object, SenderCallback callback)
{
    // The wrapper below is never empty, so addObserver's own check could not catch a missing
    // callback.
    if (!callback)
        throw ZRInvalidArgumentException(QStringLiteral("An observer needs a callback"));
    return m_state->observers.addObserver(owner, name, objectVariant(object),
        [callback = std::move(callback)](const ZRNotification& notification) {
            callback(notification, deliveringSender);
        });
}

std::optional<ZRDistributedNotificationCenter::PeerCredentials>
ZRDistributedNotificationCenter::credentialsOfConnection(const QString& busName) const
{
    if (!m_state->connected || busName.isEmpty())
        return std::nullopt;
    QDBusMessage question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetConnectionCredentials"));
    question << busName;
    // Blocks the calling thread without running its event loop, so a caller on the main thread
    // receives no notifications meanwhile.
    const QDBusMessage answer = QDBusConnection(m_state->connectionName).call(question, QDBus::Block, 5000);
    // A timeout or an unknown name comes back as an error message rather than a reply, and ends
    // here.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    const QVariantMap credentials = qdbus_cast<QVariantMap>(answer.arguments().constFirst());
    bool hasUser = false;
    bool hasProcess = false;
    // A missing key converts to 0, which is also root's user id. The flags tell an absent answer
    // from a real 0.
    const PeerCredentials peer{credentials.value(QStringLiteral("UnixUserID")).toUInt(&hasUser),
        credentials.value(QStringLiteral("ProcessID")).toLongLong(&hasProcess)};
    if (!hasUser || !hasProcess || peer.processIdentifier <= 0)
        return std::nullopt;
    return peer;
}

void ZRDistributedNotificationCenter::removeObserver(Token token)
{
    m_state->observers.removeObserver(token);
}

void ZRDistributedNotificationCenter::removeObserver(const void* owner)
{
    m_state->observers.removeObserver(owner);
}

// An empty name or object widens the removal to every name or object. With object "A", only
// observers registered for "A" go; those registered for any object stay.
void ZRDistributedNotificationCenter::removeObserver(const void* owner, const QString& name, const QString& object)
{
    m_state->observers.removeObserver(owner, name, objectVariant(object));
}

bool ZRDistributedNotificationCenter::post(
    const QString& name, const QString& object, const QVariantMap& userInfo, ZRError* error)
{
    if (name.isEmpty())
        throw ZRInvalidArgumentException(QStringLiteral("A distributed notification needs a name"));
    ZRError failure;
    // Encoded before anything is queued, so a value that cannot be encoded leaves local and remote
    // observers alike without the notification.
    const std::optional<QByteArray> payload = ZRNotificationPayload::encode(userInfo, &failure);
    if (!payload) {
        ZRLogError(QStringLiteral("Did not post the distributed notification %1: %2")
                       .arg(name, failure.localizedDescription()));
        zrSetError(error, failure);
        return false;
    }

    // Our own observers get what the others get: the user information as it
    // comes off the bus, not the caller's values.
    const std::optional<QVariantMap> delivered = ZRNotificationPayload::decode(*payload);
    const ZRNotification notification(name, objectVariant(object), delivered.value_or(QVariantMap()));
    // Queued before the bus is tried, so local observers are reached whether or not the send
    // succeeds.
    zr::enqueueOnMainThread([weakState = std::weak_ptr<const State>(m_state), notification] {
        if (const auto state = weakState.lock())
            state->deliver(notification);
    });

    if (!m_state->connected) {
        zrSetError(error,
            ZRError(centerErrorDomain, busUnavailableError,
                QStringLiteral("The distributed notification %1 reached only this process: "
                               "there is no session bus")
                    .arg(name)));
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(busPath, busInterface, busSignal);
    signal << name << object << *payload;
    // Success means the message was queued for sending, not that another process received it.
    if (!QDBusConnection(m_state->connectionName).send(signal)) {
        const ZRError sendFailure(centerErrorDomain, busUnavailableError,
            QStringLiteral("The session bus did not take the distributed notification %1").arg(name));
        ZRLogError(sendFailure.localizedDescription());
        zrSetError(error, sendFailure);
        return false;
    }
    return true;
}

#include "ZRDistributedNotificationCenter.moc"
