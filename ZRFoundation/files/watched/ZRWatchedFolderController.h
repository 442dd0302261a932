#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/fsevents/ZRFSEventObserverDelegate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>

class ZRFSEventObserver;

// Posted when the list of watched folders changed; object the controller.
inline const QString ZRTomelyDidChangeWatchedFoldersNotification
    = QStringLiteral("ZR_Tomely_DidChangeWatchedFolders_Notification");
// User defaults: the bookmarks of the registered folders, in registration order.
inline const QString ZRWatchedFolderBookmarksKey = QStringLiteral("zr_watched_folder_bookmarks");
// Library metadata: whether watching starts with the controller.
inline const QString ZRWatchFoldersKey = QStringLiteral("watch_folders");

// Folders whose new files go into the library without further action. The
// registered folders are kept as bookmarks in the user defaults; the
// controller watches them, moves each new file of a watched folder into its
// subfolder "Imported" (under a unique name) and hands the moved files to the
// host application, which imports them.
//
// Scans run one at a time on the serial queue "ZRWatchedFolderController.queue";
// the hand-over runs on the main queue; delays run on the process clock.
class ZRWatchedFolderController : public ZRFSEventObserverDelegate,
                                  public std::enable_shared_from_this<ZRWatchedFolderController> {
public:
    static inline const QString importedFolderName = QStringLiteral("Imported");
    static inline const QString importingFolderName = QStringLiteral("Importing");
    // The name the texts and the root-change test give the library's own
    // watched folder.
    static inline const QString addToTomelyName = QStringLiteral("Add to Tomely");

    // The one controller, made on first use.
    static std::shared_ptr<ZRWatchedFolderController> sharedWatchedFolderController();
    // A controller; when the default library's "watch_folders" is on it starts
    // monitoring on the main queue five seconds later.
    static std::shared_ptr<ZRWatchedFolderController> create();
    ~ZRWatchedFolderController() override;

    // What the host application installs (process-wide).
    // Receives the files taken for import, on the main queue.
    using FileHandOff = std::function<void(const QList<QUrl>& files)>;
    static void setFileHandOff(FileHandOff handOff);
    // Asks whether a folder's present files are to be imported: message,
    // informative text, default and alternate button; YES for the default
    // ("Import"). Without one nothing is registered that would need asking.
    using AlertPresenter = std::function<bool(const QString& message, const QString& informativeText,
        const QString& defaultButton, const QString& alternateButton)>;
    static void setAlertPresenter(AlertPresenter presenter);

    // --- Registering

    // YES when the folder is (now) registered. A folder holding files asks
    // first; "Cancel" registers nothing. Registering neither watches nor scans.
    bool addWatchedFolder(const QString& path);
    void removeWatchedFolder(const QString& path);
    // The registered folders' paths, in order, without duplicates.
    QStringList watchedFolders() const;
    void reloadWatchedFoldersFromBookmarkData();

    // The stored bookmarks; written only when they differ.
    QVariantList registeredFolderBookmarks() const;
    void setRegisteredFolderBookmarks(const QVariantList& bookmarks);
    // The library metadata list of folder paths of earlier versions, under
    // "watched_folders_" and the MD5 digest of this machine's host id.
    static QString legacyRegisteredFoldersKey();
    QStringList legacyRegisteredFolders() const;
    void setLegacyRegisteredFolders(const QStringList& paths);
    // Only while no bookmark is registered: registers the legacy paths; the
    // ones that fail leave the legacy list.
    void convertLegacyFolderPaths();

    // --- Watching

    void monitorWatchedFolders();
    // Reloads the list, drops folders that are gone, schedules a scan of each
    // existing one two seconds later and (re)starts the observer on them.
    void updateMonitoredFolders();
    void stopMonitoringWatchedFolders();
    void cleanup() { stopMonitoringWatchedFolders(); }
    bool isMonitoring() const;

    // Moves the folder's visible items (but "Importing" and "Imported") into
    // its "Imported" subfolder and hands the moved files over.
    void scanWatchedFolderForImports(const QString& folder);
    void eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event) override;

    const ZRDispatchQueue& importQueue() const { return m_importQueue; }

private:
    ZRWatchedFolderController();
    void postChange();
    void scheduleScan(const QString& folder, std::chrono::seconds delay);

    const ZRDispatchQueue m_importQueue;
    mutable std::mutex m_mutex;
    QStringList m_watchedFolders;
    std::unique_ptr<ZRFSEventObserver> m_observer;
};
