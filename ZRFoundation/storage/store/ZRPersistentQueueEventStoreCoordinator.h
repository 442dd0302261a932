#pragma once

#include "ZRFoundation/storage/store/ZRPersistentLocalStoreCoordinator.h"

#include <QString>

#include <functional>
#include <memory>

// The coordinator of "QueueEvents.queuedb", the database of persisted
// background work (queue events) and fetch events. Its entity controllers
// (the queue-event controller, and the fetch-event controller where that is
// built in) exist from its creation; the shared coordinator opens its file
// when it is made.
class ZRPersistentQueueEventStoreCoordinator : public ZRPersistentLocalStoreCoordinator {
public:
    // Where the file lies: a function answering its full path, read each time
    // the coordinator needs its folder or name. The library manager installs
    // its own; until then (and after setDatabasePathProvider({})) the file is
    // "QueueEvents.queuedb" in "Tomely3/Library.tomely3" of the user's data
    // folder (XDG_DATA_HOME), which is made when missing.
    using PathProvider = std::function<QString()>;
    static void setDatabasePathProvider(PathProvider provider);
    static QString databaseFilePath();

    // The shared coordinator, made (and opened) once per process.
    static std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> defaultCoordinator();
    // Makes a new shared coordinator in place of the earlier one: write-ahead
    // log, immediate transactions in the companion application, opened at once
    // (a failure is logged and the coordinator is kept all the same).
    static std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> resetDefaultCoordinator();

    // A coordinator with its controllers, not opened.
    static std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> create(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate = nullptr);

    QString modelURL() const override;
    QString databaseDirectory() const override;
    QString databaseFilename() const override;

protected:
    explicit ZRPersistentQueueEventStoreCoordinator(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate);
};
