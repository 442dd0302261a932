#pragma once

#include "platform/core/ZRError.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// Notifications between the processes of one user session, carried on the D-Bus
// session bus.
//
// Every post is broadcast as the D-Bus signal
//     path       /com/halvorsek/tomely/DistributedNotifications
//     interface  com.halvorsek.tomely.DistributedNotifications
//     member     Notification
//     arguments  "ssay": the notification name, the object string (empty for
//                none) and the user information encoded by ZRNotificationPayload
//                (empty for none)
// with no destination, so no process needs to own a bus name and posting while
// nobody listens is harmless. Each centre listens to that signal from every
// sender and hands matching notifications to its observers on the main thread
// (the application object's thread, whose event loop must run).
//
// The object is a string (such as a UUID); an empty string means "no object"
// when posting and "any object" when observing. The user information is a
// property list; it reaches every observer, this process's own included, as
// ZRNotificationPayload decodes it, so all observers see the same types.
//
// A process receives its own posts, once: the centre delivers them to its own
// observers itself (queued on the main thread, as a post from elsewhere would
// arrive) and ignores their echo from the bus. Each centre has a bus connection
// of its own, so two centres in one process see each other's posts as they
// would another process's. Observers are registered and removed exactly as on
// ZRNotificationCenter, with the same guarantees.
class ZRDistributedNotificationCenter {
public:
    using Callback = ZRNotificationCenter::Callback;
    using Token = ZRNotificationCenter::Token;
    // Also given the unique bus name of the connection that posted (empty for
    // this process's own posts), so an observer can ask who that is.
    using SenderCallback = std::function<void(const ZRNotification&, const QString& sender)>;

    // Who is behind a bus connection, as the bus daemon vouches for it.
    struct PeerCredentials {
        quint32 userIdentifier = 0;
        qint64 processIdentifier = 0;
    };

    static inline const QString busPath = QStringLiteral("/com/halvorsek/tomely/DistributedNotifications");
    static inline const QString busInterface = QStringLiteral("com.halvorsek.tomely.DistributedNotifications");
    static inline const QString busSignal = QStringLiteral("Notification");
    static inline const QString busSignature = QStringLiteral("ssay");

    // Connects to the session bus. Without a bus (or without an application
    // object to deliver on) the centre still works inside its process: posts
    // reach its own observers and nothing else, and `isConnected` answers false.
    ZRDistributedNotificationCenter();
    ~ZRDistributedNotificationCenter();
    ZRDistributedNotificationCenter(const ZRDistributedNotificationCenter&) = delete;
    ZRDistributedNotificationCenter& operator=(const ZRDistributedNotificationCenter&) = delete;

    // The process's shared centre.
    static ZRDistributedNotificationCenter& defaultCenter();

    bool isConnected() const;

    Token addObserver(const void* owner, const QString& name, const QString& object, Callback callback);
    Token addSenderObserver(const void* owner, const QString& name, const QString& object, SenderCallback callback);
    void removeObserver(Token token);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name, const QString& object = {});

    // May be called from any thread; returns without waiting for any observer.
    // Answers false, with `error`, when the user information holds something
    // that is not a property-list value (then nobody is notified) or when the
    // bus did not take the post (then only this process's observers are).
    // Throws ZRInvalidArgumentException for an empty name.
    bool post(
        const QString& name, const QString& object = {}, const QVariantMap& userInfo = {}, ZRError* error = nullptr);

    // The user and process of the connection with that bus name, asked of the
    // bus daemon (GetConnectionCredentials) and waited for up to 5 seconds;
    // nothing without a bus, for a name that is gone or an answer without them.
    std::optional<PeerCredentials> credentialsOfConnection(const QString& busName) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
