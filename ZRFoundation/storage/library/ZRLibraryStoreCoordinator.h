#pragma once

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class ZRClock;
class ZRManagedObject;

// The file of the non-resident database in the local library folder.
inline const QString ZRNonResidentDBFilename = QStringLiteral("NonResident.tomelydb");

// The library store of the process. Two shared instances own the two library
// databases of the local library folder: the default coordinator the
// synchronised library ("Database.tomelydb"), the non-resident coordinator
// the objects kept out of the library and out of the change log
// ("NonResident.tomelydb", identifiers beginning "nr--").
//
// Every instance made by create() runs a deferred-write pass every 5 seconds
// for its whole life: it writes the metadata and the object saves and
// deletions that waited while the store was suspended (nothing while it still
// is). The timer holds the coordinator weakly, fires on the coordinator's own
// serial queue "<class name>.deferred.save" and coalesces requests: asking
// again never postpones a pass already due earlier.
class ZRLibraryStoreCoordinator : public ZRSimpleLibraryStoreCoordinator {
public:
    static constexpr std::chrono::seconds deferredSaveInterval{5};
    // The prefix of the non-resident coordinator's identifiers ("nr" + "--").
    static inline const QString nonResidentUUIDPrefix = QStringLiteral("nr");

    // Checks a folder before a library database is made or opened in it; on
    // failure it answers NO and may fill `error` with its reason.
    using DirectoryPermissionValidator = std::function<bool(const QString& directory, ZRError* error)>;

    // A new coordinator with its deferred-write timer running (not opened).
    static std::shared_ptr<ZRLibraryStoreCoordinator> create(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate = nullptr,
        const QString& databasePath = {}, const QString& uuidPrefix = {}, bool nonresident = false);

    ZRLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate,
        const QString& databasePath, const QString& uuidPrefix, bool nonresident);
    // Cancels the timer first: no pass starts once destruction has begun.
    ~ZRLibraryStoreCoordinator() override;

    // --- The shared coordinators (made once per process on first request, not
    // opened; journal mode WAL)

    static std::shared_ptr<ZRLibraryStoreCoordinator> defaultCoordinator();
    static std::shared_ptr<ZRLibraryStoreCoordinator> nonResidentCoordinator();
    // A new shared instance replaces the earlier one.
    static void resetDefaultCoordinator();
    static void resetNonResidentCoordinator();
    // The default coordinator, then the non-resident one.
    static QList<std::shared_ptr<ZRLibraryStoreCoordinator>> staticCoordinators();

    // The object of the uuid through the controller of that class on the
    // coordinator the identifier belongs to: the non-resident coordinator for
    // its own prefix, the default coordinator for any other. Null for no uuid.
    static std::shared_ptr<ZRManagedObject> objectWithUUID(const QString& uuid, const QString& controllerClassName);

    // --- Opening

    // Without a path yet: the non-resident coordinator fails with
    // ZRDatabaseErrorDomain 16 while the local library folder is unknown;
    // then the folder must pass the permission check (else NO, with
    // ZRDatabaseErrorDomain 8 "Permissions check failed" when the check gave a
    // reason); then the path is set and the library store opens the file.
    // Once the shared default coordinator is open, it is the default store
    // coordinator of stored objects (ZRManagedObject::defaultStoreCoordinator).
    bool openDatabaseWithError(ZRError* error) override;
    // Without a path: "NonResident.tomelydb" for the non-resident
    // coordinator, else the library store's file name.
    QString databaseFilename() const override;
    // The check of the folder that openDatabaseWithError uses; by default
    // validDatabaseDirectoryPermissionsAtPath. The library manager installs
    // its own; an empty validator puts the default back.
    static void setDirectoryPermissionValidator(DirectoryPermissionValidator validator);

    // Never for the non-resident coordinator, so its changes stay out of any
    // change log; else the library store's setting.
    bool isTransactionLoggingEnabled() const override;
    bool nonresident() const { return m_nonresident; }

    // --- The deferred-write timer

    const ZRDispatchQueue& deferredSaveQueue() const { return m_deferredSaveQueue; }
    // Whether a pass is due (the timer runs and has not been cancelled).
    bool deferredSavePending() const;

protected:
    // The next pass 5 seconds from now, unless one is due earlier.
    void scheduleDeferredWritePass() override;

private:
    bool isSharedDefaultCoordinator() const;

    void cancelDeferredSaveTimer();
    void deferredSaveTimerFired(quint64 generation);

    const bool m_nonresident;
    const std::shared_ptr<ZRClock> m_clock;
    ZRDispatchQueue m_deferredSaveQueue;
    mutable std::mutex m_timerLock;
    // Each request gets a new number; a firing whose number is no longer the
    // current one was overtaken or cancelled.
    quint64 m_timerGeneration = 0;
    bool m_timerCancelled = false;
    bool m_passPending = false;
    QDateTime m_passDue;
};
