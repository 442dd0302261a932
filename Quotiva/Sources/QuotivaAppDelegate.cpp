#include "Quotiva/Sources/QuotivaAppDelegate.h"

#include "Quotiva/Sources/ZRBox.h"
#include "Quotiva/Sources/ZRPanel.h"
#include "Quotiva/Sources/ZRPopovers.h"
#include "Quotiva/Sources/ZRQuotivaWindowController.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/controllers/ZRBookmarksController.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/hotkeys/ZRScreenSaver.h"
#include "platform/hotkeys/ZRPortalHotKey.h"
#include "platform/hotkeys/ZRX11HotKeys.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

bool alertsEnabled = true;
const QString showFileSystemOnStartupKey = QStringLiteral("zr_quotiva_show_filesystem_onstartup");

// The tray icon: a drawn mark, as the desktop's tray asks for any size.
QIcon quotivaStatusIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 119, 195));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    painter.setPen(QPen(Qt::white, 7));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(16, 14, 30, 30);
    painter.drawLine(36, 36, 50, 52);
    return QIcon(pixmap);
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

void QuotivaAppDelegate::setAlertsEnabled(bool enabled)
{
    alertsEnabled = enabled;
}

QuotivaAppDelegate::QuotivaAppDelegate(bool holdsInstanceLock, bool previousRunCrashed, QObject* parent)
    : QObject(parent)
    , m_holdsInstanceLock(holdsInstanceLock)
    , m_previousRunCrashed(previousRunCrashed)
    , m_coordinator(ZRLibraryStoreCoordinator::defaultCoordinator())
{
    // Background work stops before the companion's database goes away.
    m_coordinator->setDatabaseAccessEndHandler([] {
        ZRFileController::sharedInstance()->suspendAllOperations();
        ZRThumbnailController::sharedInstance()->suspendAllOperations();
    });

    ZRQuotivaWindowServices services;
    services.openDatabase = [this] { return openDatabaseAllowingProcessing(true); };
    services.shouldTerminate = [this] {
        bool terminate = false;
        m_coordinator->access([&] { terminate = shouldTerminate(); });
        return terminate;
    };
    services.terminateAfterDelay = [this] { terminateAfterDelay(); };
    services.terminateNow = [this] { requestTermination(); };
    // The window in front before the panel took the focus.
    services.appForFrontWindow = [this] { return m_frontWindow->appForFrontWindow(*ZRAppServices::sharedAppServices()); };
    m_appServices = std::make_shared<ZRCompanionAppServices>(m_frontWindow);
    ZRAppHandler::setAppServices(m_appServices);
    services.hideFirstRunWindow = [this] {
        if (m_firstRun)
            m_firstRun->closeFirstRunWindow();
    };
    services.statusMenu = [this] { return statusItemMenuWithSearchItem(false); };
    m_windowController = std::make_unique<ZRQuotivaWindowController>(std::move(services));

    subscribeToHostNotifications();
    // Resigning needs having been active: a panel the window manager has not
    // focused yet leaves the application inactive without resigning anything.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            m_wasActive = true;
        } else if (state == Qt::ApplicationInactive && m_wasActive) {
            m_wasActive = false;
            if (m_panel && !m_panel->hiding())
                applicationDidResignActive();
        }
    });
}

QuotivaAppDelegate::~QuotivaAppDelegate()
{
    ZRDistributedNotificationCenter::defaultCenter().removeObserver(this);
    m_windowController.reset();
    if (ZRAppHandler::appServices() == m_appServices)
        ZRAppHandler::setAppServices(nullptr);
    delete m_statusItem;
    delete m_statusMenu;
}

void QuotivaAppDelegate::subscribeToHostNotifications()
{
    auto& center = ZRDistributedNotificationCenter::defaultCenter();
    center.addObserver(this, ZRQuotivaAppSettingsDidChangeNotification, {},
        [this](const ZRNotification&) { quotivaAppSettingsDidChange(); });
    center.addObserver(this, ZRQuotivaAppShowStatusItemLocationNotification, {},
        [this](const ZRNotification&) { showFirstRunWindow(); });
    center.addObserver(this, ZRQuotivaAppBrowseLibraryInFinderNotification, {},
        [this](const ZRNotification&) { showFileSystem(); });
}

void QuotivaAppDelegate::applicationDidFinishLaunching()
{
    completeApplicationStartup();
}

void QuotivaAppDelegate::completeApplicationStartup()
{
    showStatusItem();
    ZRQuotivaCopyLibraryLocations(ZRTomelyDefaults::tomelyDefaults());
    m_coordinator->setTransientDatabaseAccessAllowed(true);

    if (onWayland()) {
        // No program may grab keys there: the desktop is asked through its
        // portal, and answers later.
        m_portalHotKey = new ZRPortalHotKey(QDBusConnection::sessionBus(), this);
        connect(m_portalHotKey, &ZRPortalHotKey::hotKeyPressed, this, &QuotivaAppDelegate::hitHotKey);
        connect(m_portalHotKey, &ZRPortalHotKey::registrationFinished, this, [this](bool bound) {
            m_hotKeyProblem = bound ? QString() : m_portalHotKey->grabProblem();
            if (m_statusItem)
                m_statusItem->setToolTip(statusItemToolTip());
        });
    }
    m_hotKeys = new ZRX11HotKeys({}, this);
    connect(m_hotKeys, &ZRX11HotKeys::hotKeyPressed, this, &QuotivaAppDelegate::hitHotKey);
    connect(m_hotKeys, &ZRX11HotKeys::modifiersChanged, this, [this](double time, quint32 flags) {
        const bool fired = m_gesture.modifiersChanged(time, flags);
        if (fired)
            hitHotKey();
    });
    connect(m_hotKeys, &ZRX11HotKeys::keysChanged, this, [this] { m_gesture.keysChanged(); });
    if (!onWayland())
        m_hotKeys->listenToRawKeys();

    m_coordinator->access([this] {
        refreshHotKeySettings();
        refreshStatusItemVisibility();
        if (shouldTerminate())
            terminateAfterDelay();
    });

    if (m_previousRunCrashed) {
        ZRLogInfo(QStringLiteral("The previous run of Quotiva did not end cleanly"));
        if (!m_terminationScheduled)
            togglePanel();
    }

    ZRFileController::sharedInstance()->setLibraryStore(m_coordinator);
    ZRThumbnailController::sharedInstance();
    ZRFetchController::sharedInstance();
    ZRNameVariantsController::sharedNameVariantsController();

    const auto defaults = ZRUserDefaults::standardUserDefaults();
    if (defaults->boolForKey(showFileSystemOnStartupKey)) {
        defaults->removeObjectForKey(showFileSystemOnStartupKey);
        showFileSystem();
    }
    // Making the citation window takes longer than the rest of the start
    // together: it is made once the tray icon is up, on the first idle turn,
    // unless the hot key needed it sooner.
    QTimer::singleShot(0, this, [this] { panel(); });
}

ZRPanel* QuotivaAppDelegate::panel()
{
    if (m_panel)
        return m_panel;
    m_panel = m_windowController->searchWindow();
    // The database is scheduled to close when the panel's fade-out ends,
    // whoever hid it.
    connect(m_panel, &ZRPanel::applicationShouldHide, this, [this] {
        m_coordinator->scheduleDatabaseToClose();
        m_frontWindow->reactivateRememberedWindow();
    });
    return m_panel;
}

bool QuotivaAppDelegate::openDatabaseAllowingProcessing(bool processing)
{
    ZRLogInfo(QStringLiteral("Opening database - %1")
                  .arg(processing ? QStringLiteral("processing allowed") : QStringLiteral("processing NOT allowed")));
    for (const auto& coordinator : {m_coordinator, ZRLibraryStoreCoordinator::nonResidentCoordinator()}) {
        coordinator->setImmediateTransactions(true);
        coordinator->setMigrateUponOpen(false);
        ZRError error;
        if (!coordinator->isDatabaseOpen() && !coordinator->openDatabaseWithError(&error)) {
            if (alertsEnabled) {
                QMessageBox alert(QMessageBox::Critical, tr("Quotiva failed to open database"),
                    tr("Quotiva failed to open database"), QMessageBox::Ok);
                alert.setInformativeText(tr("An error occurred while Quotiva tried to open the Tomely database. %1")
                                             .arg(error.localizedDescription()));
                alert.exec();
            }
            ZRLogError(QStringLiteral("Could not open database (%1)").arg(error.debugDescription()));
            return false;
        }
        coordinator->setDatabaseAvailable(true);
    }
    ZRAuthorsController::sharedAuthorsController();
    ZRCitationsController::sharedCitationsController();
    ZRCollectionsController::sharedCollectionsController();
    ZRKeywordsController::sharedKeywordsController();
    ZRPDFsController::sharedPDFsController();
    ZRReviewsController::sharedReviewsController();
    ZRBookmarksController::sharedBookmarksController();
    ZRPublicationStylesController::sharedPublicationStylesController();
    ZRNameVariantsController::sharedNameVariantsController();
    if (processing) {
        ZRFileController::sharedInstance()->resumeAllOperations();
        ZRThumbnailController::sharedInstance()->resumeAllOperations();
    }
    return true;
}

bool QuotivaAppDelegate::shouldTerminate()
{
    if (!m_coordinator->metadataBoolValueForKey(ZRQuotivaAppEnabledKey))
        return true;
    // The lock keeps other copies from running at all; only a copy that
    // could not take it (no runtime folder) counts the copies as before.
    if (m_holdsInstanceLock)
        return false;
    const auto copies = ZRAppServices::sharedAppServices()->runningAppsWithBundleIdentifier(QStringLiteral("Quotiva"));
    if (copies.size() >= 2) {
        ZRLogWarning(QStringLiteral("WARNING: there are %1 copies of Quotiva.app running, this copy will be "
                                    "terminated soon")
                         .arg(copies.size()));
        return true;
    }
    return false;
}

void QuotivaAppDelegate::terminateAfterDelay()
{
    if (m_terminationScheduled)
        return;
    m_terminationScheduled = true;
    QTimer::singleShot(1000, this, &QuotivaAppDelegate::requestTermination);
}

void QuotivaAppDelegate::requestTermination()
{
    applicationShouldTerminate();
    emit terminationRequested();
    QCoreApplication::quit();
}

void QuotivaAppDelegate::quotivaAppSettingsDidChange()
{
    m_coordinator->clearMetadataCache();
    m_coordinator->access([this] {
        refreshHotKeySettings();
        refreshStatusItemVisibility();
        if (shouldTerminate()) {
            // The citation window cancels its handler's work and ends the
            // process at once unless the handler is still busy.
            m_windowController->cancel(this);
        }
    });
}

void QuotivaAppDelegate::applicationDidResignActive()
{
    m_coordinator->access([this] {
        if (shouldTerminate())
            terminateAfterDelay();
        refreshHotKeySettings();
        refreshStatusItemVisibility();
    });
    if (m_panel && !m_panel->hiding())
        m_windowController->hideSearchWindow(this);
}

void QuotivaAppDelegate::applicationShouldTerminate()
{
    auto& volume = ZRLibraryFileSystemManager::defaultManager();
    if (volume.isMounted()) {
        ZRUserDefaults::standardUserDefaults()->setBool(true, showFileSystemOnStartupKey);
        ZRUserDefaults::standardUserDefaults()->synchronize();
    }
    volume.unmount();
}

void QuotivaAppDelegate::showFileSystem()
{
    if (ZRLibraryFileSystemManager::isFileSystemDriverInstalled()) {
        ZRLibraryFileSystemManager::defaultManager().mount();
        return;
    }
    if (m_installPopover)
        return;
    m_installPopover = new ZRFuseInstallViewController(this);
    connect(m_installPopover, &ZRFuseInstallViewController::finished, this, [this] {
        if (m_installPopover)
            m_installPopover->deleteLater();
    });
    m_installPopover->show(m_statusItem ? m_statusItem->geometry() : QRect());
}

void QuotivaAppDelegate::showFirstRunWindow()
{
    if (!m_firstRun)
        m_firstRun = new ZRFirstRunController(m_coordinator, this);
    m_firstRun->showFirstRunWindow(m_statusItem ? m_statusItem->geometry() : QRect());
}

void QuotivaAppDelegate::refreshHotKeySettings()
{
    m_gesture.setEnabled(m_coordinator->metadataBoolValueForKey(ZRQuotivaAppControlActivatesKey) && !onWayland());
    m_gesture.setWindowSeconds(
        zr::hotkeys::gestureWindowSeconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0));
    if (!m_hotKeys)
        return;
    m_hotKeys->unregisterHotKey();
    if (m_portalHotKey)
        m_portalHotKey->unregisterHotKey();
    m_hotKeyProblem.clear();
    if (m_coordinator->metadataBoolValueForKey(ZRQuotivaAppHotkeyActivatesKey)) {
        const auto hotKey = zr::hotkeys::x11HotKeyForValue(m_coordinator->metadataValueForKey(ZRQuotivaAppHotkeyKey));
        if (hotKey && m_portalHotKey)
            m_portalHotKey->registerHotKey(*hotKey);
        else if (hotKey && !m_hotKeys->registerHotKey(*hotKey))
            m_hotKeyProblem = m_hotKeys->grabProblem();
    }
    if (m_statusItem)
        m_statusItem->setToolTip(statusItemToolTip());
}

QString QuotivaAppDelegate::statusItemToolTip() const
{
    QString tip = QStringLiteral("Quotiva");
    if (!m_hotKeyProblem.isEmpty())
        tip += QStringLiteral("\n") + tr("The hot key is not available: %1").arg(m_hotKeyProblem);
    if (onWayland())
        tip += QStringLiteral("\n") + tr("Pressing Control twice does not work on Wayland");
    return tip;
}

void QuotivaAppDelegate::refreshStatusItemVisibility()
{
    if (m_coordinator->metadataBoolValueForKey(ZRQuotivaAppShowStatusItemKey) && !shouldTerminate())
        showStatusItem();
    else
        hideStatusItem();
}

void QuotivaAppDelegate::showStatusItem()
{
    if (m_statusItem)
        return;
    m_statusItem = new QSystemTrayIcon(quotivaStatusIcon());
    m_statusItem->setToolTip(statusItemToolTip());
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        if (m_firstRun)
            m_firstRun->closeFirstRunWindow();
        if (m_installPopover)
            m_installPopover->close();
        delete m_statusMenu;
        m_statusMenu = statusItemMenuWithSearchItem(true);
        m_statusMenu->setObjectName(QStringLiteral("QuotivaStatusMenu"));
        m_statusMenu->setWindowTitle(QStringLiteral("Quotiva menu"));
        const QRect where = m_statusItem->geometry();
        m_statusMenu->popup(where.isEmpty() ? QCursor::pos() : where.bottomLeft());
    });
    m_statusItem->show();
}

void QuotivaAppDelegate::hideStatusItem()
{
    delete m_statusItem;
    m_statusItem = nullptr;
}

QMenu* QuotivaAppDelegate::statusItemMenuWithSearchItem(bool withSearchItem)
{
    auto* menu = new QMenu;
    const bool host = ZRHostLinkHandlerInstalled();
    if (withSearchItem) {
        menu->addAction(tr("Search Tomely Library..."), this, [this] {
            if (panel()->hiding())
                hitHotKey();
        });
        menu->addSeparator();
    }
    menu->addAction(tr("Browse Library in file manager"), this, &QuotivaAppDelegate::showFileSystem);
    QAction* open = menu->addAction(tr("Open Tomely..."), this, [] {
        if (!ZRAppServices::sharedAppServices()->launchAppWithIdentifier(QStringLiteral("tomely3")))
            QDesktopServices::openUrl(QUrl(QStringLiteral("tomely3://")));
    });
    menu->addSeparator();
    QAction* about = menu->addAction(tr("About Quotiva"), this, [] {
        ZRLogInfo(QStringLiteral("better help URL needed!"));
        QDesktopServices::openUrl(QUrl(QStringLiteral("tomely3://help/kb/getting-started/preferences-manuscripts")));
    });
    QAction* preferences = menu->addAction(tr("Preferences..."), this,
        [] { QDesktopServices::openUrl(QUrl(QStringLiteral("tomely3://preferences/citations"))); });
    menu->addSeparator();
    menu->addAction(tr("Disable Quotiva"), this, &QuotivaAppDelegate::requestTermination);
    // What needs the host is off while nothing handles its links.
    for (QAction* action : {open, about, preferences})
        action->setEnabled(host);
    return menu;
}

void QuotivaAppDelegate::hitHotKey()
{
    if (zr::hotkeys::screenSaverActive()) {
        QApplication::beep();
        return;
    }
    m_gesture.reset();
    togglePanel();
}

void QuotivaAppDelegate::togglePanel()
{
    if (!panel()->hiding()) {
        m_windowController->hideSearchWindow(this);
        return;
    }
    bool terminate = false;
    m_coordinator->access([&] { terminate = shouldTerminate(); });
    if (terminate) {
        terminateAfterDelay();
        return;
    }
    if (m_firstRun)
        m_firstRun->closeFirstRunWindow();
    m_frontWindow->rememberFrontWindow();
    // Only an activation of this showing counts: the platform reports the
    // focus leaving the panel hidden before a moment late, and that report,
    // arriving after this show, would otherwise hide the new panel at once.
    m_wasActive = false;
    m_windowController->showSearchWindow(this);
}
