#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/fsevents/ZRFSEvent.h"

#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

class ZRFSEventObserverDelegate;

// Watches folders (or single files) for changes and hands each change to a
// delegate as a ZRFSEvent.
//
// Folders are watched with inotify, the whole tree below each one: folders
// that appear later are watched as they appear; symbolic links are never
// followed, so a link that points back up the tree cannot make a loop.
//
// Two levels of detail:
// - folder level (listenToFileChanges NO): one event per folder whose content
//   changed, with that folder's path and no flags; moving, renaming or
//   removing a watched folder or a folder above it gives an event with
//   ZRFSEventFlagRootChanged for the watched path;
// - file level (listenToFileChanges YES): one event per item that changed,
//   with its own path, what happened (created, removed, renamed, modified,
//   metadata) and what it is (file, folder, link).
// A watched path that is a file, or that does not exist yet, is watched
// through its folder: only events about that item are reported.
//
// Events are gathered for `notificationLatency` seconds after the first of a
// batch; within a batch the events of one path are merged into one (their
// flags or'ed) in the order the paths first changed. The batch is then
// delivered on the queue given at start (the main queue by default).
//
// ignoreSelf leaves out the changes this process made itself. The kernel
// tells who made a change only through fanotify, which needs a kernel from
// 5.13 on; where it cannot be used the observer logs a warning once and
// reports every change.
//
// Start, stop and the flushes are serialised by the observer and may be
// called from any thread. The delegate is not retained: its owner stops the
// observer (or clears the delegate) before going away, on the delivery queue
// or while no delivery can run.
class ZRFSEventObserver {
public:
    ZRFSEventObserver();
    ~ZRFSEventObserver();
    ZRFSEventObserver(const ZRFSEventObserver&) = delete;
    ZRFSEventObserver& operator=(const ZRFSEventObserver&) = delete;

    ZRFSEventObserverDelegate* delegate() const;
    void setDelegate(ZRFSEventObserverDelegate* delegate);

    // The paths given at the last start.
    QStringList observedPaths() const;
    // Events at these paths are dropped; with ignoreEventsFromSubDirs (the
    // default) also events whose path begins with one of them.
    QStringList excludedPaths() const;
    void setExcludedPaths(const QStringList& paths);
    bool ignoreEventsFromSubDirs() const;
    void setIgnoreEventsFromSubDirs(bool ignore);
    // Taken into account at the next start.
    bool ignoreSelf() const;
    void setIgnoreSelf(bool ignore);
    // Seconds; 3 by default. Taken into account at the next start.
    double notificationLatency() const;
    void setNotificationLatency(double seconds);
    // Only "from now on" (all bits set, the default) can be honoured: the
    // kernel keeps no history of changes to replay from.
    static constexpr std::uint64_t eventIdSinceNow = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t resumeFromEventId() const;
    void setResumeFromEventId(std::uint64_t eventId);

    // The event delivered last, when it was the last of its batch.
    std::optional<ZRFSEvent> lastEvent() const;
    bool isObservingPaths() const;

    // Starts watching, delivering on the calling thread's queue (the main
    // queue on the main thread and on threads that run no queue). NO, and
    // nothing happens, when the list is empty or the observer already runs;
    // NO too when not one of the paths could be watched (each failure logged).
    bool startObservingPaths(const QStringList& paths, bool listenToFileChanges);
    bool startObservingPaths(const QStringList& paths, bool listenToFileChanges, const ZRDispatchQueue& deliveryQueue);
    // NO when not running. Pending events are dropped; once this returns no
    // further delegate call begins.
    bool stopObservingPaths();
    // Deliver what has happened so far at once instead of after the latency:
    // the sync form returns after the delegate received it, the async form
    // only schedules the delivery. NO when not running.
    bool flushEventStreamSync();
    bool flushEventStreamAsync();

    // A description of the running watch (its paths, level and watch count);
    // empty when not running.
    QString streamDescription() const;
    // Forgets the delegate and stops.
    void cleanup();

    // "<ZRFSEventObserver { observedPaths = (...), excludedPaths = (...) } >"
    QString description() const;

    struct State;

private:
    std::shared_ptr<State> d;
};
