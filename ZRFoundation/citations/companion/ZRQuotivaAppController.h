#pragma once

#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class ZRDistributedNotificationCenter;
class ZRNotificationCenter;
class ZRSimpleLibraryStoreCoordinator;
class ZRLibraryMetadataStore;

// The companion's settings: library-metadata keys both programs read and write
// (the library's defaults hold the others).
inline const QString ZRQuotivaAppRunInBackgroundKey = QStringLiteral("quotivaapp_run_in_background");
inline const QString ZRQuotivaAppUseBibtexKey = QStringLiteral("quotivaapp_use_bibtex");
inline const QString ZRQuotivaAppEnableCustomCitekeyKey = QStringLiteral("quotivaapp_enable_custom_citekey");
inline const QString ZRQuotivaAppCitekeyFormatKey = QStringLiteral("quotivaapp_custom_citekey_format");
inline const QString ZRQuotivaAppPausedKey = QStringLiteral("quotivaapp_paused");

// Distributed notifications, host to companion (no object).
inline const QString ZRQuotivaAppSettingsDidChangeNotification
    = QStringLiteral("ZRQuotivaApp_SettingsDidChange_Notification");
inline const QString ZRQuotivaAppShowStatusItemLocationNotification
    = QStringLiteral("ZRQuotivaApp_ShowStatusItemLocation_Notification");
inline const QString ZRQuotivaAppBrowseLibraryInFinderNotification
    = QStringLiteral("ZRQuotivaApp_BrowseLibraryInFinder_Notification");
// Companion to host; the object is a publication's UUID.
inline const QString ZRQuotivaAppDidAddPublicationNotification
    = QStringLiteral("ZRQuotivaApp_DidAddPublication_Notification");
inline const QString ZRQuotivaAppDidUpdatePublicationNotification
    = QStringLiteral("ZRQuotivaApp_DidUpdatePublication_Notification");
inline const QString ZRQuotivaAppDidUpdateCitationsNotification
    = QStringLiteral("ZRQuotivaApp_DidUpdateCitations_Notification");

// The host's control of the companion application: finding it, starting and
// stopping it (asking it to quit before killing it), its login item, pausing
// it while the library is closed, and the notifications between the two.
//
// The companion is the executable "Quotiva" installed beside the host's own
// (setQuotivaAppPath changes that); a running copy is a process of this user
// whose executable has that file name, at any path.
//
// Start and stop run on the main queue, through ZRClock: 0.1 s after
// setQuotivaAppRunning, then one attempt a second while copies are still to
// be stopped, at most `maximumStopAttempts` in a row.
//
// Notifications from the companion are taken only from a bus connection of
// this user whose process runs the companion's executable at its installed
// path; any other sender is logged and ignored.
class ZRQuotivaAppController : public std::enable_shared_from_this<ZRQuotivaAppController> {
public:
    static constexpr int maximumStopAttempts = 10;

    // Registers for the companion's notifications, then clearPausedState.
    static std::shared_ptr<ZRQuotivaAppController> create(
        std::shared_ptr<ZRAppServices> appServices = ZRAppServices::sharedAppServices(),
        ZRDistributedNotificationCenter* center = nullptr);
    // The process's controller, made on first use.
    static std::shared_ptr<ZRQuotivaAppController> sharedQuotivaAppController();
    ~ZRQuotivaAppController();
    ZRQuotivaAppController(const ZRQuotivaAppController&) = delete;
    ZRQuotivaAppController& operator=(const ZRQuotivaAppController&) = delete;

    // The host's library store, set after creation; its metadata holds the
    // settings, its controllers the publications and collections.
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store);

    // --- Where the companion is

    // Where the companion is installed: "Quotiva" beside the running
    // program's executable unless configured.
    static QString installedQuotivaAppPath();
    // Configures the installed path; empty puts the default back.
    static void setQuotivaAppPath(const QString& path);
    // The installed path when a file is there; otherwise logs
    // "INSTALLATION ERROR: ..." and answers nothing.
    static QString quotivaAppPath();
    static QUrl quotivaAppURL();
    bool quotivaAppIsRunning() const;

    // --- Running

    // Applies the stored "quotivaapp_enabled" to the run state and login item.
    void start();
    // sanitizeAndSetQuotivaAppRunning after 0.1 s on the main queue.
    void setQuotivaAppRunning(bool running);
    // One attempt at bringing the companion to the wanted state (main queue).
    void sanitizeAndSetQuotivaAppRunning(bool running);
    // Kills every running copy; "quotivaapp_enabled" stays as it is.
    void forceQuitQuotivaApp();
    void restart();

    // Whether the next stop asks the copies to quit before killing them.
    bool shouldForceQuit() const;

    // --- Login item

    // "quotivaapp_run_in_background"; the first read of a library without it
    // stores and answers YES.
    bool quotivaAppShouldRunInBackground();
    void setQuotivaAppShouldRunInBackground(bool runInBackground);
    void setQuotivaAppAsLoginItem(bool loginItem);
    // Removes login items of an executable named like the companion at
    // another path.
    void sanitizeLoginItems();

    // --- To the companion

    void notifyQuotivaAppSettingsDidChange();
    void showStatusItemLocation();
    // showStatusItemLocation unless the library's metadata records that the
    // user dismissed the hint ("dismissed_statusitemlocation_notification").
    void showStatusItemLocationIfNecessary();
    void browseLibraryInFinder();

    // --- From the companion (the handlers of its notifications)

    void quotivaAppDidAddPublication(const QString& uuid);
    void quotivaAppDidUpdatePublication(const QString& uuid);
    void quotivaAppDidUpdateCitations(const QString& uuid);
    // Whether a bus connection is the companion's: this user's, and its
    // process runs the companion's executable.
    bool isQuotivaAppConnection(const QString& busName) const;

    // --- While the library is closed

    // A running companion is stopped and "quotivaapp_paused" recorded.
    void pause();
    // Starts the companion again when a pause recorded that it ran, and
    // forgets the pause; otherwise nothing.
    void unpause();
    // With the store's database open: forgets a recorded pause (YES).
    bool clearPausedState();

private:
    ZRQuotivaAppController(std::shared_ptr<ZRAppServices> appServices, ZRDistributedNotificationCenter& center);
    void registerForNotifications();
    std::shared_ptr<ZRLibraryMetadataStore> metadata() const;
    void post(const QString& name);
    void attemptToSetRunning(bool running, int attempt);
    void scheduleAttempt(bool running, int attempt, double seconds);

    const std::shared_ptr<ZRAppServices> m_appServices;
    ZRDistributedNotificationCenter& m_center;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_store;
    // Main queue only.
    bool m_shouldForceQuit = false;
};
