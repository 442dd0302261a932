#pragma once

#include "ZRFoundation/storage/store/ZRPersistentLocalStoreCoordinator.h"

#include <QString>

#include <functional>
#include <memory>

// The coordinator of "PublicationStyles.queuedb", the database of the citation
// styles known on this computer. Its entity controller (the publication-style
// controller, where that is built in) exists from its creation; the shared
// coordinator opens its file when it is made.
class ZRPersistentPublicationStyleStoreCoordinator : public ZRPersistentLocalStoreCoordinator {
public:
    // Where the file lies, as for the queue-event database: the library
    // manager's path when it has installed one, else "PublicationStyles.queuedb"
    // in "Tomely3/Library.tomely3" of the user's data folder (made when missing).
    using PathProvider = std::function<QString()>;
    static void setDatabasePathProvider(PathProvider provider);
    static QString databaseFilePath();

    // The shared coordinator, made, configured and opened once per process.
    static std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> defaultCoordinator();
    // A coordinator with its controllers, not opened.
    static std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> create(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate = nullptr);

    QString modelURL() const override;
    QString databaseDirectory() const override;
    QString databaseFilename() const override;

protected:
    explicit ZRPersistentPublicationStyleStoreCoordinator(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate);
};
