/*
 * Provides the coordinator of the publication style database, with one shared instance for the
 * process. The file's place comes from a provider that can be set from outside, or from the
 * default folder when there is none. The base class asks for folder and name when it opens the
 * database, so a provider has to be set before the first call of defaultCoordinator to affect the
 * shared instance.
 */
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"

#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

#include <mutex>

namespace {

const QString styleCoordinatorClassName = QStringLiteral("ZRPersistentPublicationStyleStoreCoordinator");
const QString styleDatabaseName = QStringLiteral("PublicationStyles.queuedb");

// Guards pathProvider, which may be set on one thread while another looks up the path.
std::mutex providerLock;
ZRPersistentPublicationStyleStoreCoordinator::PathProvider pathProvider;

} // namespace

ZRPersistentPublicationStyleStoreCoordinator::ZRPersistentPublicationStyleStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
    : ZRPersistentLocalStoreCoordinator(styleCoordinatorClassName, delegate)
{ }

std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> ZRPersistentPublicationStyleStoreCoordinator::create(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
{
    // make_shared needs a public constructor. This local class offers one and, being inside a
    // member function, can reach the constructor of the coordinator.
    struct Made : ZRPersistentPublicationStyleStoreCoordinator {
        explicit Made(const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
            : ZRPersistentPublicationStyleStoreCoordinator(delegate)
        { }
    };
    const std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> coordinator = std::make_shared<Made>(delegate);
    // Done after make_shared and not in the constructor, because makeControllers calls
    // shared_from_this.
    coordinator->makeControllers({QStringLiteral("ZRPublicationStylesController")});
    return coordinator;
}

void ZRPersistentPublicationStyleStoreCoordinator::setDatabasePathProvider(PathProvider provider)
{
    const std::lock_guard lock(providerLock);
    pathProvider = std::move(provider);
}

QString ZRPersistentPublicationStyleStoreCoordinator::databaseFilePath()
{
    // The provider is copied under the lock and called after its release. A provider that itself
    // sets a new one would otherwise block on the mutex, which is not recursive.
    PathProvider provider;
    {
        const std::lock_guard lock(providerLock);
        provider = pathProvider;
    }
    return provider ? provider() : defaultDatabasePath(styleDatabaseName);
}

std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator>
ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator()
{
    static std::once_flag made;
    // Never destroyed: the shared store lives as long as the process, and
    // closing it while statics are torn down at exit would post through
    // services already gone.
    static auto* const coordinator = new std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator>;
    // Threads that arrive together wait here until the first has finished, so none gets a
    // coordinator that is still being opened. The shared-use settings come before the opening,
    // which reads the journal mode.
    std::call_once(made, [] {
        *coordinator = create();
        (*coordinator)->configureForSharedUse();
        ZRError error;
        // A failure is only logged: callers still get the coordinator, and later calls of this
        // function don't try to open it again.
        if (!(*coordinator)->openDatabaseWithError(&error))
            ZRLogError(QStringLiteral("Failed to open publication style database: %1").arg(error.debugDescription()));
    });
    return *coordinator;
}

QString ZRPersistentPublicationStyleStoreCoordinator::modelURL() const
{
    return ZREntityModel::pathForModelNamed(QStringLiteral("Tomely-PublicationStyle"));
}

QString ZRPersistentPublicationStyleStoreCoordinator::databaseDirectory() const
{
    // Splits the same path that databaseFilename does: "/data/styles.db" gives "/data" here and
    // "styles.db" there. Each call asks the provider anew, so it should give a steady answer while
    // the database is being opened.
    return QFileInfo(databaseFilePath()).path();
}

QString ZRPersistentPublicationStyleStoreCoordinator::databaseFilename() const
{
    return QFileInfo(databaseFilePath()).fileName();
}
