#pragma once

#include "ZRFoundation/sync/merge/ZRMerge.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ZRSimpleLibraryStoreCoordinator;

// Merges one downloaded database file (a patch of one remote revision, or a
// checkpoint copy of the whole library whose name begins with
// "Database.tomelydb") into the open library: checks that both belong to one
// library, suspends the library store, runs a merge session over the
// change-log merge engine on a connection of its own, replays the merged rows
// into the live objects, refreshes the built-in collections, removes
// duplicated sample content and resumes the store. One merge at a time per
// process; the whole merge runs before the call returns.
//
// The class also answers which revisions hold changes worth sending
// (ZRMergeContextQueries.cpp) and who this computer is
// (ZRMergeContextIdentity.cpp).
class ZRMergeContext : public ZRMergeDelegate, public std::enable_shared_from_this<ZRMergeContext> {
public:
    // Shows a critical alert and stops the application; the host installs
    // one. Without it the texts are logged and the process aborts.
    using StopHandler = std::function<void(const QString& title, const QString& message, const QString& button)>;

    static std::shared_ptr<ZRMergeContext> defaultMergeContext();
    // A context of its own (tests, a second library); makes the merge folder.
    static std::shared_ptr<ZRMergeContext> make();
    ~ZRMergeContext() override;

    static void setStopHandler(StopHandler handler);

    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator);

    std::shared_ptr<ZRMerge> merge() const;
    ZRError lastError() const;
    bool isMerging() const { return merge() != nullptr; }
    bool hasCleanedChangeLog() const { return m_hasCleanedChangeLog.load(); }

    // The application-support root + "Sync_Sessions".
    static QString mergeFolderPath();
    static QString mergeDirectory();
    static QString localDatabaseDirectory();

    // Merges one file. NO without touching the error when a merge runs
    // already; NO with the error for a failed validation (but YES, merging
    // nothing, for a missing or empty remote file) or a store that cannot be
    // suspended; NO with the error when the session could not run at all (its
    // connection, an exception of the engine). YES once the engine has run,
    // whatever its outcome: a cancelled or failed merge reaches the caller
    // through the notifications.
    bool mergeLocalDatabaseAtPath(
        const QString& localPath, const QString& remotePath, const QVariant& notificationSender, ZRError* error);

    static bool validateLocalDatabase(const QString& localPath, const QString& remotePath,
        QVariantMap* localProperties, QVariantMap* remoteProperties,
        const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator, ZRError* error);
    static bool performIntegrityCheckOnDatabaseAtPath(const QString& path);

    bool suspendDatabaseConnection(ZRError* error);
    void resumeDatabaseConnection();
    void finishFailedSyncAttemptWithError(const ZRError& error);
    bool replayMergedChangelogWithAppliedRevision(const QStringList& revisions);
    bool finalizeMerge(ZRMerge& merge, const QStringList& appliedRevisions, ZRError* error);
    bool cleanupMerge(ZRMerge& merge, bool successful, ZRError* error);
    // Reduces the sample library's copies to one of each (see the source).
    void cleanUpSampleLibraryPublications();
    // Asks the running session to stop.
    bool shouldCancel();

    static QString dateFormattedAsMergePrefixString(const QDateTime& date);

    // --- ZRMergeDelegate
    void mergeDidUpdateStatus(ZRMerge& merge, const QString& status) override;
    void mergeDidUpdateProgress(ZRMerge& merge, float progress) override;
    void mergeDidInitialize(ZRMerge& merge) override;
    void mergeWillStart(ZRMerge& merge) override;
    void mergeDidCancel(ZRMerge& merge) override;
    void mergeDidEnd(ZRMerge& merge, const QStringList& appliedRevisions) override;

    // --- Interesting changes (ZRMergeContextQueries.cpp)

    // The ten columns whose updates alone are not worth a revision.
    static const QSet<QString>& uninterestingUpdatedFields();
    // The same as an SQL list of quoted names, for an IN test.
    static const QString& uninterestingUpdatedFieldsString();
    // Of the revisions, those holding interesting changes by the shared
    // context's store's own device, in the order the query answers.
    static QStringList dbRevisionsWithInterestingChanges(
        const QStringList& revisions, const QString& device, ZRError* error);
    static bool interestingChangesHappenedSince(const QDateTime& date, ZRError* error,
        const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator);

    // --- This computer (ZRMergeContextIdentity.cpp)

    // ZRHostIdentity's keyed digest of the machine identifier: libraries
    // record computers by it, never by a raw serial number or MAC address.
    static QString hostID();
    static QString hostIDMD5();
    static QString hostIDSHA1();
    // The firmware's system serial number ("sys/class/dmi/id/product_serial"
    // under the root); null when unreadable (only root may read it), empty or
    // a placeholder beginning "system serial" in any case.
    static QString machineSerialNumber(const QString& systemRoot = QStringLiteral("/"));
    // The hardware address of the interface of the default route, as six
    // lower-case hexadecimal pairs joined by ":"; null without a default route.
    static QString machineMacAddress(const QString& systemRoot = QStringLiteral("/"));
    static QString hostDeviceName();
    static qint64 userID() { return 0; }
    static qint64 userGroupID() { return 0; }
    static QString userName();
    static QString databaseIdentifierKeyWithBundleID(const QString& bundleID, const QString& hostID, qint64 userID);
    static QString databaseIdentifierKey();

private:
    ZRMergeContext();
    void stop(const QString& title, const QString& message);
    void setMerge(std::shared_ptr<ZRMerge> merge);
    void postSyncProgress(const QVariant& sender, const QString& status, double fraction) const;

    mutable std::mutex m_stateLock;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_coordinator;
    std::shared_ptr<ZRMerge> m_merge;
    ZRError m_lastError;
    std::atomic<bool> m_hasCleanedChangeLog{false};
    ZRDispatchQueue m_queue;
};
