#pragma once

#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QString>

#include <memory>

// A coordinator of a small database that belongs to this computer and is
// never synchronised (the queue-event and the publication-style databases). It
// opens its file itself: the folder must exist and be writable, a new file
// gets the system's page size, incremental auto-vacuum and the tables of the
// coordinator's entity model.
class ZRPersistentLocalStoreCoordinator : public ZRPersistentStoreCoordinator {
public:
    // Opens the file at databaseDirectory()/databaseFilename() (the path is
    // taken once and kept until closeDatabase). NO when the folder fails the
    // permission check (`error` says so) or SQLite cannot open the file (logged,
    // `error` left alone: the connection stays, suspended, for a later try).
    bool openDatabaseWithError(ZRError* error) override;

    // Creates the tables and indices and preloads the content in one
    // transaction. YES whatever the transaction's outcome.
    bool initializeDatabase() override;
    // Nothing to load.
    bool preloadContentIntoDatabase() override { return true; }

protected:
    ZRPersistentLocalStoreCoordinator(
        const QString& className, const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate);

    // The file's place while no library manager gives one: the name in
    // "Tomely3/Library.tomely3" of the user's data folder, made when missing.
    static QString defaultDatabasePath(const QString& fileName);
    // Journal mode "WAL"; immediate transactions in the companion application
    // (which shares the file with the host application), deferred elsewhere.
    void configureForSharedUse();

    // Replaces the controller table with a new controller of each named class
    // that is registered, made for this coordinator.
    void makeControllers(const QStringList& controllerClassNames);
};
