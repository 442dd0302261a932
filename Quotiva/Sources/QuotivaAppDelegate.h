#pragma once

#include "Quotiva/Sources/ZRQuotivaSupport.h"
#include "platform/hotkeys/ZRDoubleControlGesture.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include <QMenu>
#include <QSystemTrayIcon>
class ZRLibraryStoreCoordinator;
class ZRPanel;
class ZRPortalHotKey;
class ZRX11HotKeys;
class ZRFirstRunController;
class ZRFuseInstallViewController;
class ZRQuotivaWindowController;

// The companion's shell: start-up, the library database around the panel,
// the termination rule, the host's notifications, the tray icon and its menu,
// the hot key and the double-Control gesture.
class QuotivaAppDelegate : public QObject {
    Q_OBJECT
public:
    // `holdsInstanceLock`: this copy holds the lock of the one running copy,
    // so other copies never make it quit.
    explicit QuotivaAppDelegate(bool holdsInstanceLock, bool previousRunCrashed, QObject* parent = nullptr);
    ~QuotivaAppDelegate() override;

    // Start-up, both steps.
    void applicationDidFinishLaunching();
    void completeApplicationStartup();

    // Opens the library and the non-resident database for the panel; on
    // failure an alert (unless alerts are off, as in tests) and false.
    bool openDatabaseAllowingProcessing(bool processing);
    bool shouldTerminate();

    void quotivaAppSettingsDidChange();
    void applicationDidResignActive();
    void applicationShouldTerminate();
    void showFileSystem();
    void showFirstRunWindow();

    void refreshHotKeySettings();
    void refreshStatusItemVisibility();
    void showStatusItem();
    void hideStatusItem();
    QMenu* statusItemMenuWithSearchItem(bool withSearchItem);
    void hitHotKey();
    // The panel's toggle while the citation window is not built: show it over
    // the front window, or fade it out and give that window the focus back.
    void togglePanel();

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    // The citation window, made on first use.
    ZRPanel* panel();
    ZRQuotivaWindowController* windowController() const { return m_windowController.get(); }
    const zr::hotkeys::DoubleControlGesture& gesture() const { return m_gesture; }
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_coordinator; }
    ZRFrontWindowTracker& frontWindow() { return *m_frontWindow; }
    // The tray icon's tooltip: the program, and what does not work.
    QString statusItemToolTip() const;
    static void setAlertsEnabled(bool enabled);

signals:
    void terminationRequested();

private:
    void subscribeToHostNotifications();
    void terminateAfterDelay();
    void requestTermination();
    void makeSharedControllers();

    bool m_holdsInstanceLock;
    bool m_previousRunCrashed;
    std::shared_ptr<ZRLibraryStoreCoordinator> m_coordinator;
    QPointer<QSystemTrayIcon> m_statusItem;
    QPointer<QMenu> m_statusMenu;
    std::unique_ptr<ZRQuotivaWindowController> m_windowController;
    ZRPanel* m_panel = nullptr;
    ZRX11HotKeys* m_hotKeys = nullptr;
    // Wayland only.
    ZRPortalHotKey* m_portalHotKey = nullptr;
    zr::hotkeys::DoubleControlGesture m_gesture;
    // Shared with the handlers' application services (m_appServices).
    std::shared_ptr<ZRFrontWindowTracker> m_frontWindow = std::make_shared<ZRFrontWindowTracker>();
    std::shared_ptr<ZRAppServices> m_appServices;
    QString m_hotKeyProblem;
    bool m_terminationScheduled = false;
    bool m_wasActive = false;
    ZRFirstRunController* m_firstRun = nullptr;
    QPointer<ZRFuseInstallViewController> m_installPopover;
};
