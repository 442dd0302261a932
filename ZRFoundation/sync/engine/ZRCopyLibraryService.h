#pragma once

#include "ZRFoundation/foundation/ZRDatabaseObserver.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRClock.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Keeps the shared folder's copy of the library close to the live database:
// every change of the library schedules, at most a minute later, one backup
// request of the desktop sync engine, which decides whether a copy is needed.
// Bursts of changes lead to one request: a pending request is never pushed
// back by a later change.
class ZRCopyLibraryService : public ZRManagedObjectObserver,
                             public ZRDatabaseObserver,
                             public std::enable_shared_from_this<ZRCopyLibraryService> {
public:
    static constexpr std::chrono::seconds copyDelay{60};

    // The request made when the timer fires; its completion gets the new
    // checkpoint or the error.
    using BackupRequest = std::function<void(std::function<void(const QString& checkpoint, const ZRError& error)>)>;

    // The process's service, made and observing on first call.
    static std::shared_ptr<ZRCopyLibraryService> sharedInstance();
    // A service observing the default notification centre, its timer on
    // `clock`, asking `request` (the desktop engine's backup when none).
    static std::shared_ptr<ZRCopyLibraryService> make(
        std::shared_ptr<ZRClock> clock = ZRClock::shared(), BackupRequest request = {});

    ZRCopyLibraryService(std::shared_ptr<ZRClock> clock, BackupRequest request);
    ~ZRCopyLibraryService() override;
    ZRCopyLibraryService(const ZRCopyLibraryService&) = delete;
    ZRCopyLibraryService& operator=(const ZRCopyLibraryService&) = delete;

    // Asks for a copy 60 s from now, unless one is already due sooner.
    void scheduleCopy();
    // When the pending copy falls due; invalid when none is pending.
    QDateTime pendingFireDate() const;

    void didAddManagedObject(const ZRNotification&) override { scheduleCopy(); }
    void didImportManagedObject(const ZRNotification&) override { scheduleCopy(); }
    void didUpdateManagedObject(const ZRNotification&) override { scheduleCopy(); }
    void didDeleteManagedObject(const ZRNotification&) override { scheduleCopy(); }
    void databaseWillChange(const ZRNotification&) override { scheduleCopy(); }
    void databaseDidChange(const ZRNotification&) override { scheduleCopy(); }
    void databaseWillBeReplaced(const ZRNotification&) override { scheduleCopy(); }
    void databaseWasReplaced(const ZRNotification&) override { scheduleCopy(); }
    void changeLogReplayFinished(const ZRNotification&) { scheduleCopy(); }

    // Stops the timer and the observation.
    void stop();

private:
    void startObserving();
    void fire(const QDateTime& due);

    const std::shared_ptr<ZRClock> m_clock;
    const BackupRequest m_request;
    const ZRDispatchQueue m_timerQueue;
    const ZRDispatchQueue m_copyingQueue;
    mutable std::mutex m_mutex;
    QDateTime m_pendingFireDate;
    bool m_stopped = false;
};
