#include "platform/notifications/ZRNotificationCenter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Observer {
    quint64 token = 0;
    const void* owner = nullptr;
    QString name;
    QVariant filter;
    ZRNotificationCenter::Callback callback;
    // Both guarded by the calls' lock (see Calls). A delivery tests `removed`
    // and enters `runningOn` in one step, so a removal either stops the call
    // or sees it running and waits for it.
    bool removed = false;
    // One entry per call under way: a callback that posts again may run twice
    // on one thread.
    std::vector<std::thread::id> runningOn;
};

using ObserverPtr = std::shared_ptr<Observer>;

// The calls under way in every centre of the process, and the removals that
// wait for them. One table for all centres: whether a wait could close a
// cycle (a callback removing an observer whose callback, on another thread,
// is removing this one) can only be judged over every wait there is, and
// callbacks of one centre often remove observers of another.
class Calls {
public:
    static Calls& shared()
    {
        // Never destroyed: deliveries may still run while statics are torn
        // down at exit.
        static Calls* const calls = new Calls;
        return *calls;
    }

    // Answers false, beginning nothing, once the observer is removed.
    bool begin(Observer& observer)
    {
        const std::lock_guard lock(m_mutex);
        if (observer.removed)
            return false;
        observer.runningOn.push_back(std::this_thread::get_id());
        return true;
    }

    void end(Observer& observer)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto found
                = std::find(observer.runningOn.begin(), observer.runningOn.end(), std::this_thread::get_id());
            if (found != observer.runningOn.end())
                observer.runningOn.erase(found);
            if (m_waiting.empty())
                return;
        }
        m_callEnded.notify_all();
    }

    void markRemoved(Observer& observer)
    {
        const std::lock_guard lock(m_mutex);
        observer.removed = true;
    }

    // Returns when no call of the observers runs on another thread. Calls on
    // this thread are the caller's own (removal from inside a callback) and
    // are not waited for, nor are calls whose thread waits, directly or
    // through other removals, for a call on this thread: that wait could
    // never end.
    void waitForCallsElsewhere(const std::vector<ObserverPtr>& observers)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(m_mutex);
        for (const ObserverPtr& observer : observers) {
            const auto done = [&] { return !runsElsewhere(*observer, self) || waitWouldCycle(*observer, self); };
            if (done())
                continue;
            m_waiting[self] = observer.get();
            m_callEnded.wait(lock, done);
            m_waiting.erase(self);
        }
    }

private:
    static bool runsElsewhere(const Observer& observer, std::thread::id self)
    {
        return std::any_of(observer.runningOn.begin(), observer.runningOn.end(),
            [self](std::thread::id thread) { return thread != self; });
    }

    // Follows the waits from the threads running `observer`: reaching this
    // thread again means each would wait for the other.
    bool waitWouldCycle(const Observer& observer, std::thread::id self) const
    {
        std::vector<std::pair<const Observer*, std::thread::id>> pending{{&observer, self}};
        std::unordered_set<std::thread::id> seen;
        while (!pending.empty()) {
            const auto [waitedFor, waiter] = pending.back();
            pending.pop_back();
            for (const std::thread::id thread : waitedFor->runningOn) {
                if (thread == waiter)
                    continue;
                if (thread == self)
                    return true;
                if (!seen.insert(thread).second)
                    continue;
                const auto waiting = m_waiting.find(thread);
                if (waiting != m_waiting.end())
                    pending.emplace_back(waiting->second, thread);
            }
        }
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_callEnded;
    // The threads in waitForCallsElsewhere and the observer each waits for.
    std::unordered_map<std::thread::id, const Observer*> m_waiting;
};

// Ends the call when the callback returns or throws.
class CallScope {
public:
    explicit CallScope(Observer& observer)
        : m_observer(observer)
    { }
    ~CallScope() { Calls::shared().end(m_observer); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    Observer& m_observer;
};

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

    // Caller holds the lock, and waits for the observer's calls elsewhere once
    // it let go of it.
    void detach(const ObserverPtr& observer)
    {
        Calls::shared().markRemoved(*observer);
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
            if (!Calls::shared().begin(*observer))
                continue;
            const CallScope call(*observer);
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
    ObserverPtr doomed;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto found = m_state->byToken.find(static_cast<quint64>(token));
        if (found == m_state->byToken.end())
            return;
        doomed = found->second;
        m_state->detach(doomed);
    }
    // Without the centre's lock: the callbacks waited for may use the centre.
    Calls::shared().waitForCallsElsewhere({doomed});
}

void ZRNotificationCenter::removeObserver(const void* owner)
{
    removeObserver(owner, QString(), QVariant());
}

void ZRNotificationCenter::removeObserver(const void* owner, const QString& name, const QVariant& object)
{
    if (!owner)
        return;
    std::vector<ObserverPtr> doomed;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto owned = m_state->byOwner.find(owner);
        if (owned == m_state->byOwner.end())
            return;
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
    Calls::shared().waitForCallsElsewhere(doomed);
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
    // Queued, a notification costs a turn of the main loop woken from the
    // posting thread; one that nobody would receive is not worth it.
    if (!zr::isMainThread() && !hasObserversForName(notification.name()))
        return;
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

bool ZRNotificationCenter::hasObserversForName(const QString& name) const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->byName.contains(name) || m_state->byName.contains(QString());
}
