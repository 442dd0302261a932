#pragma once

#include "platform/notifications/ZRNotificationCenter.h"

#include <atomic>
#include <memory>
#include <type_traits>

// Registering objects that handle notifications through member functions
// without the centre keeping them alive.
//
// Lifetime rule: the centre holds the observer weakly. Once the last owner has
// released it, it is never called again, and each of its registrations is
// dropped the first time a notification for it arrives; nothing has to be
// removed by hand. To stop earlier, call removeWeakObserver. Registrations are
// grouped under the observer's identity (the address of the whole object), so
// removing an observer removes every registration it made through these
// helpers, whichever of its base classes it was registered as.
namespace zr {

template <class T> const void* observerIdentity(const T* observer)
{
    if constexpr (std::is_polymorphic_v<T>)
        return dynamic_cast<const void*>(observer);
    else
        return static_cast<const void*>(observer);
}

// Calls `handler` on the observer for every notification named `name` (from any
// sender) while the observer lives. A null observer registers nothing and
// answers Token::None.
template <class T>
ZRNotificationCenter::Token addWeakObserver(ZRNotificationCenter& center, const std::shared_ptr<T>& observer,
    const QString& name, void (T::*handler)(const ZRNotification&))
{
    using Token = ZRNotificationCenter::Token;
    if (!observer)
        return Token::None;
    // The registration's own token, so that a gone observer removes exactly the
    // registration that found it gone and not a newer observer that happens to
    // live at the same address.
    auto self = std::make_shared<std::atomic<quint64>>(0);
    ZRNotificationCenter* const owningCenter = &center;
    const Token token = center.addObserver(observerIdentity(observer.get()), name, QVariant(),
        [weak = std::weak_ptr<T>(observer), handler, self, owningCenter](const ZRNotification& notification) {
            if (const std::shared_ptr<T> alive = weak.lock()) {
                ((*alive).*handler)(notification);
                return;
            }
            if (const quint64 mine = self->load())
                owningCenter->removeObserver(Token(mine));
        });
    self->store(quint64(token));
    return token;
}

// Removes every registration the observer made through addWeakObserver on this
// centre.
template <class T> void removeWeakObserver(ZRNotificationCenter& center, const T* observer)
{
    if (observer)
        center.removeObserver(observerIdentity(observer));
}

} // namespace zr
