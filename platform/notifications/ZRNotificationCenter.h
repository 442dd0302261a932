#pragma once

#include "platform/notifications/ZRNotification.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// A notification centre inside one process.
//
// Observers register a callback for a name (or every name, with an empty name)
// and an object filter (or every object, with an empty QVariant; see
// ZRNotification::objectMatchesFilter). `post` calls every matching observer
// synchronously on the posting thread, in the order they registered, and
// returns when all have run. `postOnMainThread` does the same on the main
// thread: at once when called there, queued on the main event loop otherwise;
// a notification queued from another thread reaches the observers registered
// when it is delivered, and is not queued at all when no observer of its name
// is registered when it is posted.
//
// Thread safety: every method may be called from any thread at any time,
// including from inside a callback. An observer registered while a notification
// is being delivered does not receive that notification. An observer removed
// while a notification is being delivered (by itself, by another callback or by
// another thread) is not called for it unless its call has already begun.
// Once removeObserver returns, no call of that observer begins and none is
// still running, so the owner may free what its callback uses. Removal waits
// for calls running on other threads; it does not wait for a call on its own
// thread (removal from inside the callback), nor for a call whose thread is
// itself waiting, through removals, for the callback the remover runs in (two
// callbacks that remove each other's observers at once): either wait would
// never end. So a callback must not wait for a thread that may be removing
// its observer, and nobody should remove an observer while holding a lock its
// callback takes.
//
// The centre never keeps an object-filter object alive, and it drops
// notifications queued for the main thread when it is destroyed first.
class ZRNotificationCenter {
public:
    using Callback = std::function<void(const ZRNotification&)>;

    // Identifies one registration; never Token::None for a registered observer.
    enum class Token : quint64 { None = 0 };

    ZRNotificationCenter();
    ~ZRNotificationCenter();
    ZRNotificationCenter(const ZRNotificationCenter&) = delete;
    ZRNotificationCenter& operator=(const ZRNotificationCenter&) = delete;

    // The process's shared centre.
    static ZRNotificationCenter& defaultCenter();

    // `owner` (may be null) groups registrations so they can be removed together,
    // typically from the owner's destructor; it is never dereferenced. Throws
    // ZRInvalidArgumentException for an empty callback.
    Token addObserver(const void* owner, const QString& name, const QVariant& object, Callback callback);

    // Removes one registration; unknown or already removed tokens are ignored.
    void removeObserver(Token token);
    // Removes every registration of `owner` (nothing for a null owner).
    void removeObserver(const void* owner);
    // Removes the registrations of `owner` for `name` (every name when empty) and
    // the object filter `object` (every filter when empty; otherwise filters equal
    // to it as the centre compares objects).
    void removeObserver(const void* owner, const QString& name, const QVariant& object = {});

    // Throws ZRInvalidArgumentException for an empty name.
    void post(const ZRNotification& notification) const;
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {}) const;

    void postOnMainThread(const ZRNotification& notification) const;
    void postOnMainThread(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {}) const;

    // Registrations currently held (for diagnostics and tests).
    int observerCount() const;
    // Whether an observer is registered now that a notification of `name`
    // would reach (one for that name or for every name). A poster whose
    // notification costs something to make or to send may leave it out when
    // nobody would receive it.
    bool hasObserversForName(const QString& name) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
