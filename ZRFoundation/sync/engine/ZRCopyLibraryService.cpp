/*
 * Turns change notifications about the library into delayed, merged backup requests. A
 * notification reaches scheduleCopy, which notes a due date and sets a timer; the timer calls fire
 * on one queue, and fire passes the request to a second queue. The due date and the stopped flag
 * are shared between these threads and are touched only under m_mutex. Observation starts in make,
 * since a service built directly with the constructor observes nothing.
 */
#include "ZRFoundation/sync/engine/ZRCopyLibraryService.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerMac.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

ZRCopyLibraryService::BackupRequest engineBackup()
{
    // The engine is looked up at each request, so making the service does not make the engine.
    // Where there is no desktop engine, as in the companion application, the request ends there
    // and the completion is not run.
    return [](std::function<void(const QString&, const ZRError&)> completion) {
        const auto engine
            = std::dynamic_pointer_cast<ZRRemoteLibraryManagerMac>(ZRRemoteLibraryManager::sharedInstance());
        if (engine)
            engine->backupDatabaseIfNeededWithCompletionHandler(std::move(completion));
    };
}

} // namespace

std::shared_ptr<ZRCopyLibraryService> ZRCopyLibraryService::sharedInstance()
{
    static const std::shared_ptr<ZRCopyLibraryService> shared = make();
    return shared;
}

std::shared_ptr<ZRCopyLibraryService> ZRCopyLibraryService::make(std::shared_ptr<ZRClock> clock, BackupRequest request)
{
    auto service = std::make_shared<ZRCopyLibraryService>(std::move(clock), std::move(request));
    // Must follow make_shared: startObserving calls shared_from_this, which throws while no
    // shared_ptr owns the object yet, as in the constructor.
    service->startObserving();
    return service;
}

ZRCopyLibraryService::ZRCopyLibraryService(std::shared_ptr<ZRClock> clock, BackupRequest request)
    : m_clock(clock ? std::move(clock) : ZRClock::shared())
    , m_request(request ? std::move(request) : engineBackup())
    , m_timerQueue(ZRDispatchQueue::create(QStringLiteral("ZRCopyLibraryService.deferred.copy")))
    , m_copyingQueue(ZRDispatchQueue::create(QStringLiteral("ZRCopyLibraryService.copying")))
{ }

ZRCopyLibraryService::~ZRCopyLibraryService()
{
    stop();
}

void ZRCopyLibraryService::startObserving()
{
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::addDatabaseObserver(center, shared_from_this());
    const std::shared_ptr<ZRManagedObjectObserver> self = shared_from_this();
    // Six types with four operations each give 24 registrations, all ending in scheduleCopy.
    for (const qint64 type : {ZRModelTypePDF, ZRModelTypeCollection, ZRModelTypeAuthor, ZRModelTypePublication,
             ZRModelTypeAnnotation, ZRModelTypeKeyword})
        for (const char* operation : {"import", "update", "add", "delete"})
            zr::addObserver(center, self, type, QString::fromLatin1(operation));
}

void ZRCopyLibraryService::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        m_pendingFireDate = QDateTime();
    }
    // The centre is called after m_mutex is released, because a notification being delivered takes
    // the same mutex in scheduleCopy.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::removeWeakObserver(center, this);
}

QDateTime ZRCopyLibraryService::pendingFireDate() const
{
    const std::lock_guard lock(m_mutex);
    return m_pendingFireDate;
}

void ZRCopyLibraryService::scheduleCopy()
{
    const QDateTime now = m_clock->now();
    const QDateTime due = now.addMSecs(std::chrono::milliseconds(copyDelay).count());
    {
        // A change at 12:00:00 sets 12:01:00, and one at 12:00:30 leaves that date alone. A change
        // at 12:01:00 finds the date no longer ahead and sets 12:02:00. A date later than `due`,
        // as after the clock was set back, is replaced as well.
        const std::lock_guard lock(m_mutex);
        // A pending copy is never pushed back; one already due is about to
        // run, and this change may have come after it read the library.
        if (m_stopped || (m_pendingFireDate.isValid() && m_pendingFireDate > now && m_pendingFireDate <= due))
            return;
        m_pendingFireDate = due;
    }
    // Held weakly, so a waiting timer does not keep the service alive.
    const std::weak_ptr<ZRCopyLibraryService> weak = weak_from_this();
    m_clock->after(copyDelay, m_timerQueue, [weak, due] {
        if (const auto service = weak.lock())
            service->fire(due);
    });
}

void ZRCopyLibraryService::fire(const QDateTime& due)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // A change may already have set a newer date; clearing that one would make pendingFireDate
        // deny a copy that is still to come.
        if (m_pendingFireDate == due)
            m_pendingFireDate = QDateTime();
    }
    // Captures a copy of the request and not the service, so a request already queued still runs
    // after stop or destruction.
    m_copyingQueue.async([request = m_request] {
        request([](const QString&, const ZRError& error) {
            if (!error.isNull())
                ZRLogError(QStringLiteral("backupDatabaseWithCompletionHandler failed with error %1")
                               .arg(error.debugDescription()));
        });
    });
}
