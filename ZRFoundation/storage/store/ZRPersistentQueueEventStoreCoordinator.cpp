/*
 * Keeps one process-wide coordinator for the queue-event database and works out where its file
 * lies. The path provider and the current coordinator share one mutex, which is held just long
 * enough to read or swap them. A request for the shared coordinator that finds none goes through
 * the reset path, which creates, configures and tries to open a new one before publishing it. The
 * folder and file name are both cut from the same full path, asked for anew each time.
 */
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"

#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

#include <mutex>

namespace {

const QString queueEventCoordinatorClassName = QStringLiteral("ZRPersistentQueueEventStoreCoordinator");
const QString databaseName = QStringLiteral("QueueEvents.queuedb");

struct SharedState {
    std::mutex lock;
    ZRPersistentQueueEventStoreCoordinator::PathProvider pathProvider;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> coordinator;
};

SharedState& shared()
{
    // Never destroyed: the shared store lives as long as the process, and
    // closing it while statics are torn down at exit would post through
    // services already gone.
    static SharedState* const state = new SharedState;
    return *state;
}

} // namespace

ZRPersistentQueueEventStoreCoordinator::ZRPersistentQueueEventStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
    : ZRPersistentLocalStoreCoordinator(queueEventCoordinatorClassName, delegate)
{ }

std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> ZRPersistentQueueEventStoreCoordinator::create(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
{
    // The coordinator's constructor is protected, so make_shared cannot call it; this local
    // subclass can, and opens it up to this function alone.
    struct Made : ZRPersistentQueueEventStoreCoordinator {
        explicit Made(const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
            : ZRPersistentQueueEventStoreCoordinator(delegate)
        { }
    };
    const std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> coordinator = std::make_shared<Made>(delegate);
    // Waits until the shared_ptr exists, because controllers are made with shared_from_this(),
    // which has no owner yet inside the constructor.
    coordinator->makeControllers({QStringLiteral("ZRFetchEventController"), QStringLiteral("ZRQueueController")});
    return coordinator;
}

void ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider(PathProvider provider)
{
    SharedState& state = shared();
    const std::lock_guard lock(state.lock);
    state.pathProvider = std::move(provider);
}

QString ZRPersistentQueueEventStoreCoordinator::databaseFilePath()
{
    PathProvider provider;
    {
        SharedState& state = shared();
        const std::lock_guard lock(state.lock);
        // Copied so that the provider runs without the lock: the mutex is not recursive, and a
        // provider that came back to this class would deadlock.
        provider = state.pathProvider;
    }
    return provider ? provider() : defaultDatabasePath(databaseName);
}

std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> ZRPersistentQueueEventStoreCoordinator::defaultCoordinator()
{
    {
        SharedState& state = shared();
        const std::lock_guard lock(state.lock);
        if (state.coordinator)
            return state.coordinator;
    }
    // Concurrent first requests all wait here and get the one coordinator.
    static std::once_flag made;
    std::call_once(made, [] {
        SharedState& state = shared();
        bool missing = false;
        {
            const std::lock_guard lock(state.lock);
            // An earlier direct call of resetDefaultCoordinator may already have set one, which
            // must not be replaced. The lock ends with this block because the reset takes it too.
            missing = !state.coordinator;
        }
        if (missing)
            resetDefaultCoordinator();
    });
    SharedState& state = shared();
    const std::lock_guard lock(state.lock);
    return state.coordinator;
}

std::shared_ptr<ZRPersistentQueueEventStoreCoordinator>
ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator()
{
    const std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> coordinator = create();
    coordinator->configureForSharedUse();
    ZRError error;
    if (!coordinator->openDatabaseWithError(&error))
        ZRLogError(QStringLiteral("Failed to open queue event database: %1").arg(error.debugDescription()));
    // Answered from here on: until it has tried to open, callers keep the
    // earlier coordinator rather than one without a connection.
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> earlier;
    {
        SharedState& state = shared();
        const std::lock_guard lock(state.lock);
        // The old coordinator is moved out and released after the lock: if this was its last
        // reference, its destructor closes the database and posts notifications, whose observers
        // may ask for the shared coordinator.
        earlier = std::exchange(state.coordinator, coordinator);
    }
    return coordinator;
}

QString ZRPersistentQueueEventStoreCoordinator::modelURL() const
{
    return ZREntityModel::pathForModelNamed(QStringLiteral("Tomely-QueueEvent"));
}

QString ZRPersistentQueueEventStoreCoordinator::databaseDirectory() const
{
    // A provider answering "/data/lib/q.db" gives "/data/lib" here and "q.db" from
    // databaseFilename().
    return QFileInfo(databaseFilePath()).path();
}

QString ZRPersistentQueueEventStoreCoordinator::databaseFilename() const
{
    return QFileInfo(databaseFilePath()).fileName();
}
