#include "platform/notifications/ZRNotificationCenter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QHash>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Observer {
    quint64 token = 0;
    const void* owner = nullptr;
    QString name;
    QVariant filter;
    ZRNotificationCenter::Callback callback;
    // Set under the centre's lock when the registration goes; read without it
    // by deliveries that took their snapshot before.
    std::atomic<bool> removed{false};
};

using ObserverPtr = std::shared_ptr<Observer>;

// A stored filter must not keep its object alive: observing an object would
// otherwise leak it, or cycle when the object observes itself.
QVariant storableFilter(const QVariant& filter)
{
    if (ZRObjectReference::isReference(filter))
        return QVariant::fromValue(ZRObjectReference::fromVariant(filter).unownedCopy());
    return filter;
}

void requireName(const QString& name)
{
    if (name.isEmpty())
        throw ZRInvalidArgumentException(QStringLiteral("A notification needs a name"));
}

} // namespace

struct ZRNotificationCenter::State {
    mutable std::mutex mutex;
    quint64 lastToken = 0;
    std::unordered_map<quint64, ObserverPtr> byToken;
    // Observers by the name they asked for; the empty name holds those for every name.
    // Each list stays in registration (token) order.
    QHash<QString, std::vector<ObserverPtr>> byName;
    std::unordered_map<const void*, std::vector<quint64>> byOwner;

    // Caller holds the lock.
    void detach(const ObserverPtr& observer)
    {
        observer->removed.store(true);
        byToken.erase(observer->token);

        const auto named = byName.find(observer->name);
        if (named != byName.end()) {
            std::erase(named.value(), observer);
            if (named.value().empty())
                byName.erase(named);
        }
        if (observer->owner) {
            const auto owned = byOwner.find(observer->owner);
            if (owned != byOwner.end()) {
                std::erase(owned->second, observer->token);
                if (owned->second.empty())
                    byOwner.erase(owned);
            }
        }
    }

    void deliver(const ZRNotification& notification) const
    {
        std::vector<ObserverPtr> forName;
        std::vector<ObserverPtr> forAny;
        {
            const std::lock_guard lock(mutex);
            forName = byName.value(notification.name());
            forAny = byName.value(QString());
        }
        // Merge the two lists by token so observers run in registration order.
        std::vector<ObserverPtr> ordered;
        ordered.reserve(forName.size() + forAny.size());
        std::merge(forName.begin(), forName.end(), forAny.begin(), forAny.end(), std::back_inserter(ordered),
            [](const ObserverPtr& a, const ObserverPtr& b) { return a->token < b->token; });

        for (const ObserverPtr& observer : ordered) {
            if (!ZRNotification::objectMatchesFilter(notification.object(), observer->filter))
                continue;
            if (observer->removed.load())
                continue;
            observer->callback(notification);
        }
    }
};

ZRNotificationCenter::ZRNotificationCenter()
    : m_state(std::make_shared<State>())
{ }

ZRNotificationCenter::~ZRNotificationCenter() = default;

ZRNotificationCenter& ZRNotificationCenter::defaultCenter()
{
    // Never destroyed: process-wide objects (the shared stores among them)
    // still post while static objects are torn down at exit, in an order no
    // one controls.
    static ZRNotificationCenter* const center = new ZRNotificationCenter;
    return *center;
}

ZRNotificationCenter::Token ZRNotificationCenter::addObserver(
    const void* owner, const QString& name, const QVariant& object, Callback callback)
{
    if (!callback)
        throw ZRInvalidArgumentException(QStringLiteral("An observer needs a callback"));
    auto observer = std::make_shared<Observer>();
    observer->owner = owner;
    observer->name = name;
    observer->filter = storableFilter(object);
    observer->callback = std::move(callback);

    const std::lock_guard lock(m_state->mutex);
    observer->token = ++m_state->lastToken;
    m_state->byToken.emplace(observer->token, observer);
    m_state->byName[name].push_back(observer);
    if (owner)
        m_state->byOwner[owner].push_back(observer->token);
    return Token{observer->token};
}

void ZRNotificationCenter::removeObserver(Token token)
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->byToken.find(static_cast<quint64>(token));
    if (found != m_state->byToken.end())
        m_state->detach(ObserverPtr(found->second));
}

void ZRNotificationCenter::removeObserver(const void* owner)
{
    removeObserver(owner, QString(), QVariant());
}

void ZRNotificationCenter::removeObserver(const void* owner, const QString& name, const QVariant& object)
{
    if (!owner)
        return;
    const std::lock_guard lock(m_state->mutex);
    const auto owned = m_state->byOwner.find(owner);
    if (owned == m_state->byOwner.end())
        return;
    std::vector<ObserverPtr> doomed;
    for (const quint64 token : owned->second) {
        const ObserverPtr& observer = m_state->byToken.at(token);
        if (!name.isEmpty() && observer->name != name)
            continue;
        if (object.isValid()
            && !(observer->filter.isValid() && ZRNotification::objectMatchesFilter(observer->filter, object)))
            continue;
        doomed.push_back(observer);
    }
    for (const ObserverPtr& observer : doomed)
        m_state->detach(observer);
}

void ZRNotificationCenter::post(const ZRNotification& notification) const
{
    requireName(notification.name());
    // An observer may destroy the centre; the delivery under way keeps its state.
    const std::shared_ptr<const State> state = m_state;
    state->deliver(notification);
}

void ZRNotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) const
{
    post(ZRNotification(name, object, userInfo));
}

void ZRNotificationCenter::postOnMainThread(const ZRNotification& notification) const
{
    requireName(notification.name());
    zr::performOnMainThread([weakState = std::weak_ptr<const State>(m_state), notification] {
        if (const auto state = weakState.lock())
            state->deliver(notification);
    });
}

void ZRNotificationCenter::postOnMainThread(
    const QString& name, const QVariant& object, const QVariantMap& userInfo) const
{
    postOnMainThread(ZRNotification(name, object, userInfo));
}

int ZRNotificationCenter::observerCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->byToken.size());
}
