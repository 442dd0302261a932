/*
 * Turns batches of raw records from a ZRFSEventStream into numbered, dated events and passes them
 * one by one to the delegate on a delivery queue. The stream's callback converts a batch and posts
 * it to that queue, while the flushes fetch the pending batch themselves and send it through the
 * same delivery code. Callbacks and queued blocks hold the shared State weakly, so they do nothing
 * once it is gone. A run number travels with each batch, and delivery ends as soon as it differs
 * from the State's.
 */
#include "platform/fsevents/ZRFSEventObserver.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/fsevents/ZRFSEventObserverDelegate.h"
#include "platform/fsevents/ZRFSEventStream.h"

#include <QDateTime>

#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

// Event ids grow through the life of the process, over all observers.
std::atomic<std::uint64_t> nextEventID = 1;

} // namespace

// Lock order is controlMutex first, then mutex. The first spans a whole start, stop or fetch of
// pending events; the second guards the fields for short stretches and is released before the
// delegate is called, so the delegate may use the observer's accessors.
struct ZRFSEventObserver::State {
    ZRFSEventObserver* owner = nullptr;

    // Start, stop and the flushes never overlap.
    std::mutex controlMutex;

    mutable std::mutex mutex;
    ZRFSEventObserverDelegate* delegate = nullptr;
    QStringList observedPaths;
    QStringList excludedPaths;
    bool ignoreEventsFromSubDirs = true;
    bool ignoreSelf = false;
    double notificationLatency = 3.0;
    std::uint64_t resumeFromEventId = ZRFSEventObserver::eventIdSinceNow;
    std::optional<ZRFSEvent> lastEvent;
    std::unique_ptr<ZRFSEventStream> stream;
    ZRDispatchQueue deliveryQueue;
    // Changes at every start and stop: a batch of an earlier run that is still
    // on its way is dropped.
    std::uint64_t run = 0;

    // The settings are read and written under the mutex.
    template <class T> T get(T State::*field) const
    {
        const std::lock_guard lock(mutex);
        return this->*field;
    }
    // type_identity_t keeps `value` out of template deduction: T comes from the field alone, and
    // the argument converts to it.
    template <class T> void set(T State::*field, std::type_identity_t<T> value)
    {
        const std::lock_guard lock(mutex);
        this->*field = std::move(value);
    }

    // Takes no lock itself, so the caller must hold `mutex`. With "/a/tmp" excluded, "/a/tmp/x" is
    // left out while ignoreEventsFromSubDirs is on and reported while it is off.
    bool isExcluded(const QString& path) const
    {
        for (const QString& excluded : excludedPaths) {
            if (path == excluded || (ignoreEventsFromSubDirs && path.startsWith(excluded)))
                return true;
        }
        return false;
    }

    // Events with ids and dates, those at excluded paths left out.
    std::vector<ZRFSEvent> events(ZRFSEventStream::Batch batch) const
    {
        std::vector<ZRFSEvent> result;
        // One time stamp serves the whole batch.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::lock_guard lock(mutex);
        for (ZRFSEventStream::Record& record : batch) {
            if (isExcluded(record.path))
                continue;
            QString path = std::move(record.path);
            // "/a/b/" becomes "/a/b"; the size test keeps the root "/" from turning into an empty
            // path.
            if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            result.emplace_back(nextEventID++, now, std::move(path), record.flags);
        }
        return result;
    }

    // What a flush delivers: the running stream's pending events, with the
    // queue and the run they belong to.
    struct Flush {
        std::vector<ZRFSEvent> events;
        ZRDispatchQueue queue;
        std::uint64_t run = 0;
    };
    // None when no stream runs.
    std::optional<Flush> takePendingEvents()
    {
        const std::lock_guard control(controlMutex);
        Flush flush;
        ZRFSEventStream::Batch batch;
        {
            const std::lock_guard lock(mutex);
            if (!stream)
                return std::nullopt;
            batch = stream->takePending();
            flush.queue = deliveryQueue;
            flush.run = run;
        }
        // Converted only after the inner lock has ended, because events() locks the same
        // non-recursive mutex.
        flush.events = events(std::move(batch));
        return flush;
    }

    // Runs on the delivery queue. State, run and delegate are looked up afresh for every event, so
    // a delegate that stops the observer during the first of three events does not receive the
    // other two.
    static void deliver(const std::weak_ptr<State>& weak, std::uint64_t run, const std::vector<ZRFSEvent>& events)
    {
        for (std::size_t index = 0; index < events.size(); ++index) {
            // The strong reference keeps the State alive through the delegate call, even if the
            // observer is destroyed in it.
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return;
            ZRFSEventObserverDelegate* delegate = nullptr;
            ZRFSEventObserver* owner = nullptr;
            {
                const std::lock_guard lock(state->mutex);
                if (state->run != run)
                    return;
                delegate = state->delegate;
                owner = state->owner;
            }
            if (delegate && owner)
                delegate->eventObserver(*owner, events[index]);
            // Only the end of a batch is remembered, and only if the run is still current: a
            // delegate that stops the observer while handling the final event leaves lastEvent as
            // it was.
            if (index + 1 == events.size()) {
                const std::lock_guard lock(state->mutex);
                if (state->run == run)
                    state->lastEvent = events[index];
            }
        }
    }
};

ZRFSEventObserver::ZRFSEventObserver()
    : d(std::make_shared<State>())
{
    d->owner = this;
}

ZRFSEventObserver::~ZRFSEventObserver()
{
    // Must come before the lock below, since cleanup() locks both mutexes itself.
    cleanup();
    const std::lock_guard lock(d->mutex);
    d->owner = nullptr;
}

ZRFSEventObserverDelegate* ZRFSEventObserver::delegate() const
{
    return d->get(&State::delegate);
}

void ZRFSEventObserver::setDelegate(ZRFSEventObserverDelegate* delegate)
{
    d->set(&State::delegate, delegate);
}

QStringList ZRFSEventObserver::observedPaths() const
{
    return d->get(&State::observedPaths);
}

QStringList ZRFSEventObserver::excludedPaths() const
{
    return d->get(&State::excludedPaths);
}

void ZRFSEventObserver::setExcludedPaths(const QStringList& paths)
{
    // The list is read as each batch is converted, so a change also affects a watch that is
    // already running.
    d->set(&State::excludedPaths, paths);
}

bool ZRFSEventObserver::ignoreEventsFromSubDirs() const
{
    return d->get(&State::ignoreEventsFromSubDirs);
}

void ZRFSEventObserver::setIgnoreEventsFromSubDirs(bool ignore)
{
    d->set(&State::ignoreEventsFromSubDirs, ignore);
}

bool ZRFSEventObserver::ignoreSelf() const
{
    return d->get(&State::ignoreSelf);
}

void ZRFSEventObserver::setIgnoreSelf(bool ignore)
{
    d->set(&State::ignoreSelf, ignore);
}

double ZRFSEventObserver::notificationLatency() const
{
    return d->get(&State::notificationLatency);
}

void ZRFSEventObserver::setNotificationLatency(double seconds)
{
    d->set(&State::notificationLatency, seconds < 0 ? 0 : seconds);
}

std::uint64_t ZRFSEventObserver::resumeFromEventId() const
{
    return d->get(&State::resumeFromEventId);
}

void ZRFSEventObserver::setResumeFromEventId(std::uint64_t eventId)
{
    d->set(&State::resumeFromEventId, eventId);
}

std::optional<ZRFSEvent> ZRFSEventObserver::lastEvent() const
{
    return d->get(&State::lastEvent);
}

bool ZRFSEventObserver::isObservingPaths() const
{
    const std::lock_guard lock(d->mutex);
    return d->stream != nullptr;
}

bool ZRFSEventObserver::startObservingPaths(const QStringList& paths, bool listenToFileChanges)
{
    ZRDispatchQueue queue = ZRDispatchQueue::current();
    if (!queue)
        queue = ZRDispatchQueue::main();
    return startObservingPaths(paths, listenToFileChanges, queue);
}

bool ZRFSEventObserver::startObservingPaths(
    const QStringList& paths, bool listenToFileChanges, const ZRDispatchQueue& deliveryQueue)
{
    // Held for the whole start: `mutex` is released while the stream is being set up, and without
    // this lock two concurrent starts could both find no stream.
    const std::lock_guard control(d->controlMutex);
    ZRFSEventStream::Options options;
    std::uint64_t run = 0;
    {
        const std::lock_guard lock(d->mutex);
        if (paths.isEmpty() || d->stream)
            return false;
        d->observedPaths = paths;
        // A resume id only causes a warning; the start goes ahead.
        if (d->resumeFromEventId != eventIdSinceNow)
            ZRLogWarning(QStringLiteral("File changes cannot be replayed from event %1; watching from now on")
                             .arg(d->resumeFromEventId));
        options.paths = paths;
        options.fileEvents = listenToFileChanges;
        options.ignoreSelf = d->ignoreSelf;
        options.latency = d->notificationLatency;
        // Advanced before the stream exists, so that even its first batch carries the number
        // deliver() will compare with.
        run = ++d->run;
    }

    const std::weak_ptr<State> weak = d;
    const ZRDispatchQueue queue = deliveryQueue ? deliveryQueue : ZRDispatchQueue::main();
    // Started without holding `mutex`, which the callback needs in events(). The callback captures
    // the queue and run by value and the State weakly, so the stream, itself owned by the State,
    // does not keep its owner alive.
    std::unique_ptr<ZRFSEventStream> stream
        = ZRFSEventStream::start(options, [weak, run, queue](ZRFSEventStream::Batch batch) {
              const std::shared_ptr<State> state = weak.lock();
              if (!state)
                  return;
              std::vector<ZRFSEvent> events = state->events(std::move(batch));
              if (events.empty())
                  return;
              queue.async([weak, run, events = std::move(events)] { State::deliver(weak, run, events); });
          });
    if (!stream)
        return false;
    // From here on the observer counts as running. The queue is stored beside the stream so that
    // flushes deliver where the callback does.
    const std::lock_guard lock(d->mutex);
    d->stream = std::move(stream);
    d->deliveryQueue = queue;
    return true;
}

bool ZRFSEventObserver::stopObservingPaths()
{
    const std::lock_guard control(d->controlMutex);
    // The stream is moved out under `mutex` but destroyed after its release: its thread may be
    // inside events() waiting for that mutex, and joining it with the lock held would deadlock.
    std::unique_ptr<ZRFSEventStream> stream;
    {
        const std::lock_guard lock(d->mutex);
        if (!d->stream)
            return false;
        stream = std::move(d->stream);
        ++d->run;
    }
    // Waits for the stream's thread, which never waits for us.
    stream.reset();
    return true;
}

bool ZRFSEventObserver::flushEventStreamSync()
{
    // An empty optional means that nothing runs, while an empty event list means that nothing is
    // pending; only the former makes the flush answer false.
    std::optional<State::Flush> flush = d->takePendingEvents();
    if (!flush)
        return false;
    auto& [events, queue, run] = *flush;
    if (events.empty())
        return true;
    // The delegate may stop the observer from its call, so nothing is held
    // while it runs.
    const std::weak_ptr<State> weak = d;
    // Waiting synchronously for the queue this thread is already running would never end, so in
    // that case the events are delivered directly.
    const bool onDeliveryQueue
        = (queue == ZRDispatchQueue::main() && zr::isMainThread()) || ZRDispatchQueue::current() == queue;
    if (onDeliveryQueue)
        State::deliver(weak, run, events);
    else
        queue.sync([&] { State::deliver(weak, run, events); });
    return true;
}

bool ZRFSEventObserver::flushEventStreamAsync()
{
    std::optional<State::Flush> flush = d->takePendingEvents();
    if (!flush)
        return false;
    auto& [events, queue, run] = *flush;
    if (!events.empty()) {
        const std::weak_ptr<State> weak = d;
        // The block owns its events, because this call returns before they are delivered.
        queue.async([weak, run, events = std::move(events)] { State::deliver(weak, run, events); });
    }
    return true;
}

QString ZRFSEventObserver::streamDescription() const
{
    // Holding the lock during the call keeps a concurrent stop from taking the stream away.
    const std::lock_guard lock(d->mutex);
    return d->stream ? d->stream->description() : QString();
}

void ZRFSEventObserver::cleanup()
{
    // The delegate goes first, so a delivery that looks it up while the stop is still under way
    // finds none.
    setDelegate(nullptr);
    stopObservingPaths();
}

QString ZRFSEventObserver::description() const
{
    const std::lock_guard lock(d->mutex);
    // The two-argument arg() fills both places in one pass, so a "%2" inside an observed path is
    // left as it is.
    return QStringLiteral("<ZRFSEventObserver { observedPaths = (%1), excludedPaths = (%2) } >")
        .arg(d->observedPaths.join(QStringLiteral(", ")), d->excludedPaths.join(QStringLiteral(", ")));
}
