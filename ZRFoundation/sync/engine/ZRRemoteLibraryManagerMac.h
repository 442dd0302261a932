#pragma once

#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/location/ZRLibraryLocationController.h"
#include "platform/fsevents/ZRFSEventObserverDelegate.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class ZRFSEventObserver;

inline const QString ZRRemoteLibraryManagerNewPatchesAppearedNotification
    = QStringLiteral("ZRRemoteLibraryManagerNewPatchesAppearedNotification");

// The engine every desktop process uses: the base engine plus a backup of the
// live library into a local checkpoint of the shared library folder while
// shared-folder sync is off, a watch on the shared folder's Patches that
// brings the next sync forward when another computer drops a patch there,
// the choice of whether shared-folder sync should be on where the library
// lies, and no sync while an older library is being migrated into this one.
class ZRRemoteLibraryManagerMac : public ZRRemoteLibraryManager, public ZRFSEventObserverDelegate {
public:
    // How soon the next sync starts once a new patch has appeared.
    static constexpr double newPatchSyncInterval = 10.0;

    // A new engine, set up (null in the companion application).
    static std::shared_ptr<ZRRemoteLibraryManagerMac> make(std::shared_ptr<ZRClock> clock = ZRClock::shared());

    explicit ZRRemoteLibraryManagerMac(std::shared_ptr<ZRClock> clock);
    ~ZRRemoteLibraryManagerMac() override;
    QString className() const override { return QStringLiteral("ZRRemoteLibraryManagerMac"); }
    void cleanup() override;

    // Sets shared-folder sync from where the shared library folder lies, when
    // forced or when the user never chose; answers the assessment.
    ZRLibraryLocationAssessment reassessSyncPreferencesForced(bool forced);

    // No sync while an older library is being migrated; otherwise the base's
    // answer.
    bool shouldAbortSyncWithFileAccessController(ZRFileAccessController* controller) override;

    // "lastBackupDate", seconds since 1970; invalid when never set.
    QDateTime lastBackupDate() const;
    void setLastBackupDate(const QDateTime& date);

    // The online backup of the live database into the file, its writes held
    // for the copy.
    bool backupLocalLibraryToPath(const QString& path, ZRError* error);
    // Copies the file into the local Checkpoints folder as the new checkpoint
    // (under a hidden name first, renamed once it passes the integrity check)
    // and removes the older checkpoints there; answers its path.
    QString createCheckpointFromFileAtPath(const QString& path, ZRError* error);
    // The completion gets the new compressed checkpoint's path, or the error,
    // or neither when nothing needed a backup. It runs on the sync queue for
    // early ends and on the integrity-check queue otherwise.
    using BackupCompletion = std::function<void(const QString& checkpoint, const ZRError& error)>;
    void backupDatabaseIfNeededWithCompletionHandler(BackupCompletion completion);

    // Reports the patches already waiting, then watches the Patches folder.
    void checkAndMonitorForChanges();
    // The Patches folder of the local shared library folder; empty without one.
    QString presentedItemPath() const;
    // A change below the Patches folder: a new patch of an unknown revision
    // posts ZRRemoteLibraryManagerNewPatchesAppearedNotification and, with
    // shared-folder and automatic sync on, brings the next sync to 10 s.
    void presentedSubitemDidChangeAtPath(const QString& path);
    void eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event) override;

    const ZRDispatchQueue& backupQueue() const { return m_backupQueue; }
    const ZRDispatchQueue& backupIntegrityCheckQueue() const { return m_backupIntegrityCheckQueue; }
    std::shared_ptr<ZROperationQueue> databaseChangeQueue() const { return m_databaseChangeQueue; }
    bool isCleaningUp() const { return m_isCleaningUp.load(); }
    void setIsCleaningUp(bool cleaning) { m_isCleaningUp = cleaning; }

protected:
    // Whether an older library is being migrated into this one now.
    virtual bool migrationIsHappening() const;
    // Whether this process is a test container (backups then always run).
    virtual bool runsInTestContainer() const;

private:
    // The folder the backup copy is written in (host and device named).
    QString backupFolderPath() const;

    ZRDispatchQueue m_backupQueue;
    ZRDispatchQueue m_backupIntegrityCheckQueue;
    std::shared_ptr<ZROperationQueue> m_databaseChangeQueue;
    std::atomic<bool> m_isCleaningUp{false};
    std::unique_ptr<ZRFSEventObserver> m_patchesObserver;
};
