// The two shared library stores of the process, the opening of their files
// and the timer of their deferred-write pass.

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZRClock.h"

#include <QDir>

namespace {

// Serves twice: as the name handed to the base store and as the first part of the deferred-save
// queue's label.
const QString libraryStoreClassName = QStringLiteral("ZRLibraryStoreCoordinator");

// One mutex guards all three fields, so a getter, a reset and a validator change can come from
// different threads. The mutex is not recursive: code that runs while it is held must not ask for
// a shared coordinator again.
struct SharedCoordinators {
    std::mutex lock;
    std::shared_ptr<ZRLibraryStoreCoordinator> defaultCoordinator;
    std::shared_ptr<ZRLibraryStoreCoordinator> nonResidentCoordinator;
    ZRLibraryStoreCoordinator::DirectoryPermissionValidator validator;
};

SharedCoordinators& shared()
{
    // Never destroyed: the shared stores live as long as the process, and
    // closing them while statics are torn down at exit would post through
    // services already gone.
    static SharedCoordinators* const instances = new SharedCoordinators;
    return *instances;
}

// Sets WAL before anyone else can see the coordinator, so the mode is in place before the first
// open. The getter calls this with the shared lock held, the reset without it.
std::shared_ptr<ZRLibraryStoreCoordinator> makeDefaultCoordinator()
{
    auto coordinator = ZRLibraryStoreCoordinator::create();
    coordinator->setJournalMode(ZRSQLiteJournalModeWAL);
    return coordinator;
}

std::shared_ptr<ZRLibraryStoreCoordinator> makeNonResidentCoordinator()
{
    auto coordinator
        = ZRLibraryStoreCoordinator::create(nullptr, QString(), ZRLibraryStoreCoordinator::nonResidentUUIDPrefix, true);
    coordinator->setJournalMode(ZRSQLiteJournalModeWAL);
    return coordinator;
}

} // namespace

// --- Creation and destruction

std::shared_ptr<ZRLibraryStoreCoordinator> ZRLibraryStoreCoordinator::create(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix, bool nonresident)
{
    // Two-step construction: the constructor cannot start the timer, because weak_from_this()
    // yields nothing until a shared_ptr owns the object. An instance built directly with the
    // constructor therefore gets no pass from here.
    auto coordinator = std::make_shared<ZRLibraryStoreCoordinator>(delegate, databasePath, uuidPrefix, nonresident);
    coordinator->registerForNotifications();
    // The timer holds the coordinator weakly, which needs the shared pointer.
    coordinator->scheduleDeferredWritePass();
    return coordinator;
}

ZRLibraryStoreCoordinator::ZRLibraryStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix, bool nonresident)
    : ZRSimpleLibraryStoreCoordinator(libraryStoreClassName, delegate, databasePath, uuidPrefix, true, true)
    , m_nonresident(nonresident)
    , m_clock(ZRClock::shared())
    , m_deferredSaveQueue(ZRDispatchQueue::create(libraryStoreClassName + QStringLiteral(".deferred.save")))
{ }

ZRLibraryStoreCoordinator::~ZRLibraryStoreCoordinator()
{
    // May run on the deferred-save queue itself, when the shared pointer taken by a firing turns
    // out to be the last one. It must not wait for that queue.
    cancelDeferredSaveTimer();
}

// --- The shared coordinators

std::shared_ptr<ZRLibraryStoreCoordinator> ZRLibraryStoreCoordinator::defaultCoordinator()
{
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    if (!instances.defaultCoordinator)
        instances.defaultCoordinator = makeDefaultCoordinator();
    return instances.defaultCoordinator;
}

std::shared_ptr<ZRLibraryStoreCoordinator> ZRLibraryStoreCoordinator::nonResidentCoordinator()
{
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    if (!instances.nonResidentCoordinator)
        instances.nonResidentCoordinator = makeNonResidentCoordinator();
    return instances.nonResidentCoordinator;
}

void ZRLibraryStoreCoordinator::resetDefaultCoordinator()
{
    // Declared before the lock guard on purpose. Locals are destroyed in reverse order, so after
    // the swap the mutex is released first and only then is the earlier coordinator let go. Its
    // destructor may run here, and would otherwise do so with the lock held.
    std::shared_ptr<ZRLibraryStoreCoordinator> replacement = makeDefaultCoordinator();
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    // The earlier one goes when its last holder lets go of it (outside the lock).
    std::swap(instances.defaultCoordinator, replacement);
}

void ZRLibraryStoreCoordinator::resetNonResidentCoordinator()
{
    // Same order as in resetDefaultCoordinator: build without the lock, swap under it, release the
    // earlier instance after it.
    std::shared_ptr<ZRLibraryStoreCoordinator> replacement = makeNonResidentCoordinator();
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    std::swap(instances.nonResidentCoordinator, replacement);
}

QList<std::shared_ptr<ZRLibraryStoreCoordinator>> ZRLibraryStoreCoordinator::staticCoordinators()
{
    // Each getter takes and releases the lock on its own, so a reset on another thread can fall
    // between the two. Creates whichever coordinator does not exist yet.
    return {defaultCoordinator(), nonResidentCoordinator()};
}

std::shared_ptr<ZRManagedObject> ZRLibraryStoreCoordinator::objectWithUUID(
    const QString& uuid, const QString& controllerClassName)
{
    if (uuid.isEmpty())
        return nullptr;
    const std::shared_ptr<ZRLibraryStoreCoordinator> nonResident = nonResidentCoordinator();
    // The default coordinator is asked for only when the prefix does not match, so looking up a
    // non-resident identifier does not create it.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator
        = nonResident->UUIDIsForThisDatabase(uuid) ? nonResident : defaultCoordinator();
    const std::shared_ptr<ZRManagedObjectsController> controller = coordinator->controllerOfClass(controllerClassName);
    return controller ? controller->objectWithUUID(uuid) : nullptr;
}

// --- Opening

void ZRLibraryStoreCoordinator::setDirectoryPermissionValidator(DirectoryPermissionValidator validator)
{
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    instances.validator = std::move(validator);
}

bool ZRLibraryStoreCoordinator::openDatabaseWithError(ZRError* error)
{
    // A coordinator that already has a path, from create() or an earlier call, goes straight to
    // the base class's open without the folder check.
    if (databasePath().isEmpty()) {
        // Checked first: without the local library folder there is no folder
        // to check either, and this says why.
        if (m_nonresident && ZRLibraryLocations::localLibraryDBDirectoryPath().isEmpty()) {
            zrSetError(error,
                ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorNonResidentPathUnknown,
                    QStringLiteral("Trying to open non-resident database before local library path is defined.")));
            return false;
        }
        const QString directory = databaseDirectory();
        DirectoryPermissionValidator validator;
        {
            // The validator is copied under the lock and called after it is released. It may then
            // ask for a shared coordinator itself, which would deadlock on the same mutex
            // otherwise.
            SharedCoordinators& instances = shared();
            const std::lock_guard lock(instances.lock);
            validator = instances.validator;
        }
        ZRError reason;
        const bool permitted
            = validator ? validator(directory, &reason) : validDatabaseDirectoryPermissionsAtPath(directory, &reason);
        if (!permitted) {
            ZRLogInfo(QStringLiteral("%1 %2").arg(databasePath(), directory));
            // Without a reason, `error` is left as it was, so callers must go by the return value
            // and not by whether an error was set.
            if (!reason.isNull()) {
                zrSetError(error,
                    ZRError(
                        ZRDatabaseErrorDomain, ZRDatabaseErrorPermissions, QStringLiteral("Permissions check failed"))
                        .setUnderlyingError(reason));
            }
            return false;
        }
        // databaseFilename() is evaluated while the path is still empty, which is what makes the
        // non-resident coordinator answer with its own file name here.
        setDatabasePath(QDir(directory).filePath(databaseFilename()));
    }
    if (!ZRSimpleLibraryStoreCoordinator::openDatabaseWithError(error))
        return false;
    // The provider looks the coordinator up at each call instead of capturing this one, so after a
    // reset it yields the replacement. It also keeps no extra reference to the store.
    if (isSharedDefaultCoordinator()) {
        // Objects that belong to no store (temporary ones, rows read without a
        // database) take the open library's settings and columns from now on.
        ZRManagedObject::setDefaultStoreCoordinatorProvider([] { return defaultCoordinator(); });
    }
    return true;
}

bool ZRLibraryStoreCoordinator::isSharedDefaultCoordinator() const
{
    // Compares with the stored pointer rather than calling defaultCoordinator(), which would
    // create an instance just to answer. An instance that a reset has replaced gets false.
    SharedCoordinators& instances = shared();
    const std::lock_guard lock(instances.lock);
    return instances.defaultCoordinator.get() == this;
}

QString ZRLibraryStoreCoordinator::databaseFilename() const
{
    // Applies only until a path is set; from then on the base class answers.
    if (m_nonresident && databasePath().isEmpty())
        return ZRNonResidentDBFilename;
    return ZRSimpleLibraryStoreCoordinator::databaseFilename();
}

bool ZRLibraryStoreCoordinator::isTransactionLoggingEnabled() const
{
    return !m_nonresident && ZRSimpleLibraryStoreCoordinator::isTransactionLoggingEnabled();
}

// --- The deferred-write timer

bool ZRLibraryStoreCoordinator::deferredSavePending() const
{
    // Also false while a pass is running, from the moment its timer fires until the next one is
    // scheduled.
    const std::lock_guard lock(m_timerLock);
    return m_passPending && !m_timerCancelled;
}

void ZRLibraryStoreCoordinator::scheduleDeferredWritePass()
{
    // Empty before a shared_ptr owns the object and once its destruction has begun; in both cases
    // nothing is scheduled.
    const std::weak_ptr<ZRLibraryStoreCoordinator> weakSelf
        = std::static_pointer_cast<ZRLibraryStoreCoordinator>(weak_from_this().lock());
    if (weakSelf.expired())
        return;
    const QDateTime due = m_clock->now().addMSecs(std::chrono::milliseconds(deferredSaveInterval).count());
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_timerLock);
        // With a pass due at 12:00:05, a request at 12:00:02 works out 12:00:07 and is dropped. If
        // the clock is set back to 11:59:00, the new due time 11:59:05 is earlier, so a new timer
        // is started and the old one's number becomes stale.
        if (m_timerCancelled || (m_passPending && m_passDue <= due))
            return;
        m_passPending = true;
        m_passDue = due;
        generation = ++m_timerGeneration;
    }
    m_clock->after(deferredSaveInterval, m_deferredSaveQueue, [weakSelf, generation] {
        if (const std::shared_ptr<ZRLibraryStoreCoordinator> self = weakSelf.lock())
            self->deferredSaveTimerFired(generation);
    });
}

void ZRLibraryStoreCoordinator::deferredSaveTimerFired(quint64 generation)
{
    {
        const std::lock_guard lock(m_timerLock);
        if (m_timerCancelled || generation != m_timerGeneration)
            return;
        // Cleared before the pass runs. Left set, the due time already past would make every later
        // request look covered, and the timer would stop for good.
        m_passPending = false;
    }
    // Called without m_timerLock, because rescheduling through scheduleDeferredWritePass takes
    // that same non-recursive mutex.
    processDeferredWritesAndReschedule();
}

void ZRLibraryStoreCoordinator::cancelDeferredSaveTimer()
{
    const std::lock_guard lock(m_timerLock);
    // Final: nothing here sets the flag back, so later requests are refused and a firing already
    // queued returns without starting a pass. A pass that is past its check is not interrupted.
    m_timerCancelled = true;
    m_passPending = false;
    ++m_timerGeneration;
}
