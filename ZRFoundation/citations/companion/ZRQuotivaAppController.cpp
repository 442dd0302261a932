/*
 * Starts and stops the companion application and passes on what it reports about publications and
 * manuscripts. A change of running state is made in repeated attempts on a timer, which first stop
 * unwanted copies and then open the right one. The enabled and paused flags live in the library
 * metadata, so the attempts, pausing and starting all work from the same stored state. Incoming
 * notifications are checked for their sender before a handler looks up the object, drops its
 * caches and announces the change.
 */
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"

#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/citations/companion/ZRQuotivaMethods.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString companionFileName = QStringLiteral("Quotiva");
const QString noValidURLMessage = QStringLiteral("WARNING: could not find a valid URL for Quotiva.app");
const QString publicationsControllerClass = QStringLiteral("ZRPublicationsController");
const QString collectionsControllerClass = QStringLiteral("ZRCollectionsController");
// Moved when the companion adds a publication (the import controller keeps it).
const QString lastImportDateKey = QStringLiteral("last_import_date");
const QString dismissedStatusItemHintKey = QStringLiteral("dismissed_statusitemlocation_notification");

// Guards configuredPath, which is shared by all controllers of the process.
std::mutex pathLock;
QString configuredPath;

QString describe(const QList<ZRApplicationInfo>& apps)
{
    QStringList lines;
    for (const ZRApplicationInfo& app : apps)
        lines << app.description();
    return lines.join(QLatin1Char('\n'));
}

QString titleOf(const std::shared_ptr<ZRPublication>& publication)
{
    return publication->title();
}

} // namespace

// Registration waits until the shared pointer exists, because weak_from_this gives an empty
// pointer inside the constructor and the observers would then never find their controller. A null
// center selects the default one.
std::shared_ptr<ZRQuotivaAppController> ZRQuotivaAppController::create(
    std::shared_ptr<ZRAppServices> appServices, ZRDistributedNotificationCenter* center)
{
    std::shared_ptr<ZRQuotivaAppController> controller(new ZRQuotivaAppController(
        std::move(appServices), center ? *center : ZRDistributedNotificationCenter::defaultCenter()));
    controller->registerForNotifications();
    controller->clearPausedState();
    return controller;
}

std::shared_ptr<ZRQuotivaAppController> ZRQuotivaAppController::sharedQuotivaAppController()
{
    // Built once, on first use, and kept until the process ends; the language makes other threads
    // wait for the first construction.
    static const std::shared_ptr<ZRQuotivaAppController> controller = [] {
        std::shared_ptr<ZRQuotivaAppController> made = create();
        // A closing library stops the companion, which would otherwise keep
        // reading the databases that are going away.
        ZRLibraryManager::registerService(ZRLibraryManager::Service::CompanionApp,
            {.pause =
                    [weak = std::weak_ptr<ZRQuotivaAppController>(made)] {
                        // The registered service holds only a weak pointer, so it does not keep
                        // the controller alive. False means there was no companion to stop.
                        const std::shared_ptr<ZRQuotivaAppController> companion = weak.lock();
                        if (!companion || !companion->quotivaAppIsRunning())
                            return false;
                        companion->pause();
                        return true;
                    },
                .resume = {},
                .resetObjectContext = {}});
        return made;
    }();
    return controller;
}

ZRQuotivaAppController::ZRQuotivaAppController(
    std::shared_ptr<ZRAppServices> appServices, ZRDistributedNotificationCenter& center)
    : m_appServices(std::move(appServices))
    , m_center(center)
{ }

ZRQuotivaAppController::~ZRQuotivaAppController()
{
    // The observers were added with this pointer as their owner, so one call takes them all away.
    m_center.removeObserver(this);
}

void ZRQuotivaAppController::registerForNotifications()
{
    const std::weak_ptr<ZRQuotivaAppController> weakSelf = weak_from_this();
    // The helper captures by reference and is used only during this call. The inner callback
    // outlives it and therefore copies the weak pointer and the handler.
    const auto observe = [&](const QString& name, void (ZRQuotivaAppController::*handler)(const QString&)) {
        m_center.addSenderObserver(
            this, name, {}, [weakSelf, handler](const ZRNotification& notification, const QString& sender) {
                const auto self = weakSelf.lock();
                if (!self)
                    return;
                // The name of a notification does not tell who posted it, so the sender's process
                // is checked before a handler may change anything.
                if (!self->isQuotivaAppConnection(sender)) {
                    ZRLogWarning(QStringLiteral("Ignored %1 (%2) from %3: the sender is not Quotiva.app")
                                     .arg(notification.name(), notification.object().toString(),
                                         sender.isEmpty() ? QStringLiteral("this process") : sender));
                    return;
                }
                (self.get()->*handler)(notification.object().toString());
            });
    };
    observe(ZRQuotivaAppDidAddPublicationNotification, &ZRQuotivaAppController::quotivaAppDidAddPublication);
    observe(ZRQuotivaAppDidUpdatePublicationNotification, &ZRQuotivaAppController::quotivaAppDidUpdatePublication);
    observe(ZRQuotivaAppDidUpdateCitationsNotification, &ZRQuotivaAppController::quotivaAppDidUpdateCitations);
}

// Returns a shared pointer, so the caller's store stays alive after the lock is released, even
// when another store is set meanwhile.
std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRQuotivaAppController::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_mutex);
    return m_store;
}

void ZRQuotivaAppController::setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store)
{
    const std::lock_guard lock(m_mutex);
    m_store = std::move(store);
}

// Prefers the store that was set and falls back to the default coordinator. Methods that read and
// write take the result once, so that both go to the same store even if it is replaced in between.
std::shared_ptr<ZRLibraryMetadataStore> ZRQuotivaAppController::metadata() const
{
    if (auto store = persistentLibraryStoreCoordinator())
        return store;
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

// --- Where the companion is

QString ZRQuotivaAppController::installedQuotivaAppPath()
{
    {
        const std::lock_guard lock(pathLock);
        if (!configuredPath.isEmpty())
            return configuredPath;
    }
    // With no path configured, the companion is expected beside the running executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(companionFileName);
}

void ZRQuotivaAppController::setQuotivaAppPath(const QString& path)
{
    const std::lock_guard lock(pathLock);
    // Stored absolute and cleaned, because it is compared as plain text with the paths of running
    // applications: "/opt/x/../Quotiva" becomes "/opt/Quotiva". An empty path brings back the
    // default.
    configuredPath = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Gives the path only if something exists there, and an empty string with a logged error
// otherwise. Callers treat empty as "no companion".
QString ZRQuotivaAppController::quotivaAppPath()
{
    const QString path = installedQuotivaAppPath();
    if (!QFileInfo::exists(path)) {
        ZRLogError(QStringLiteral("INSTALLATION ERROR: the Tomely application may need to be downloaded again, "
                                  "could not find Quotiva.app at path %1")
                       .arg(path));
        return {};
    }
    return path;
}

QUrl ZRQuotivaAppController::quotivaAppURL()
{
    const QString path = quotivaAppPath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// Compares paths, so a copy started from another place does not count here, although
// attemptToSetRunning would find it by its bundle identifier.
bool ZRQuotivaAppController::quotivaAppIsRunning() const
{
    const QString path = quotivaAppPath();
    if (path.isEmpty())
        return false;
    for (const ZRApplicationInfo& app : m_appServices->runningApps()) {
        if (app.path == path)
            return true;
    }
    return false;
}

// --- Running

void ZRQuotivaAppController::start()
{
    const bool enabled = metadata()->metadataBoolValueForKey(ZRQuotivaAppEnabledKey);
    setQuotivaAppRunning(enabled);
    setQuotivaAppAsLoginItem(enabled);
}

// Returns before anything has changed: the first attempt runs on the main queue a tenth of a
// second later, and failures are only logged.
void ZRQuotivaAppController::setQuotivaAppRunning(bool running)
{
    scheduleAttempt(running, 1, 0.1);
}

void ZRQuotivaAppController::scheduleAttempt(bool running, int attempt, double seconds)
{
    // The timer holds a weak pointer, so an attempt still waiting when the controller goes away
    // does nothing.
    ZRClock::shared()->after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
        ZRDispatchQueue::main(), [weakSelf = weak_from_this(), running, attempt] {
            if (const auto self = weakSelf.lock())
                self->attemptToSetRunning(running, attempt);
        });
}

void ZRQuotivaAppController::sanitizeAndSetQuotivaAppRunning(bool running)
{
    // The first attempt runs at once on the calling thread; any that follow are timed as usual.
    attemptToSetRunning(running, 1);
}

// One step towards the wanted state; it schedules the next step itself until the state is reached
// or the attempts run out. To stop one copy with m_shouldForceQuit set, attempt 1 asks it to quit,
// attempt 2 a second later terminates it if it still runs, and a later attempt finds no copies and
// sets the flag again. To start while a wrong copy runs, the same steps clear it away first and
// the attempt that finds none opens the companion.
void ZRQuotivaAppController::attemptToSetRunning(bool running, int attempt)
{
    const QUrl url = quotivaAppURL();
    const std::optional<ZRApplicationInfo> companion = url.isEmpty() ? std::nullopt : m_appServices->appWithBundleURL(url);
    if (!companion) {
        ZRLogWarning(noValidURLMessage);
        return;
    }
    const auto settings = metadata();
    // Written on each attempt, because the soft quit below stores false. When the goal is to run,
    // the next attempt thereby restores true.
    settings->setMetadataBoolValue(running, ZRQuotivaAppEnabledKey);
    // Looks up by identifier and not by path, to catch copies started from other places as well.
    const QList<ZRApplicationInfo> copies = m_appServices->runningAppsWithBundleIdentifier(companion->bundleIdentifier);
    if (copies.isEmpty()) {
        if (running)
            m_appServices->openApp(*companion);
        // Nothing is left to stop, so the next stop begins with the soft quit again.
        m_shouldForceQuit = true;
        return;
    }
    // A single copy from the expected path is the wanted state. Two copies, or one from elsewhere,
    // are stopped even though the companion is to run.
    if (copies.size() == 1 && running && copies.first().path == companion->path) {
        m_shouldForceQuit = true;
        return;
    }
    // Copies to stop: the companion is to stop, or several copies run, or
    // one from another place.
    if (attempt > maximumStopAttempts) {
        ZRLogError(QStringLiteral("ERROR: gave up stopping Quotiva.app after %1 attempts; still running:\n%2")
                       .arg(maximumStopAttempts)
                       .arg(describe(copies)));
        return;
    }
    // Despite its name, the flag being set selects the soft quit; it is cleared below, so that the
    // following attempts terminate the copies.
    if (m_shouldForceQuit) {
        ZRLogInfo(QStringLiteral("WARNING: soft-quitting all Quotiva.app processes:\n%1").arg(describe(copies)));
        // Stored before the notification goes out, so that whoever reads the setting in response
        // finds it off.
        settings->setMetadataBoolValue(false, ZRQuotivaAppEnabledKey);
        notifyQuotivaAppSettingsDidChange();
    } else {
        ZRLogInfo(QStringLiteral("WARNING: force-quitting all Quotiva.app processes:\n%1").arg(describe(copies)));
        for (const ZRApplicationInfo& copy : copies)
            m_appServices->terminateApp(copy);
    }
    m_shouldForceQuit = false;
    // Gives the copies a second to end before they are counted again. The attempt number grows by
    // one each time, which is what ends the loop for a copy that will not go.
    scheduleAttempt(running, attempt + 1, 1.0);
}

// Terminates all copies at once, without a soft quit or a further attempt. It leaves the enabled
// flag alone, and restart depends on this: start reads that flag next to decide whether to run the
// companion.
void ZRQuotivaAppController::forceQuitQuotivaApp()
{
    const QUrl url = quotivaAppURL();
    if (url.isEmpty())
        return;
    const std::optional<ZRApplicationInfo> companion = m_appServices->appWithBundleURL(url);
    if (!companion) {
        ZRLogWarning(noValidURLMessage);
        return;
    }
    const QList<ZRApplicationInfo> copies = m_appServices->runningAppsWithBundleIdentifier(companion->bundleIdentifier);
    ZRLogInfo(QStringLiteral("WARNING: force-quitting all Quotiva.app processes:\n%1").arg(describe(copies)));
    for (const ZRApplicationInfo& copy : copies)
        m_appServices->terminateApp(copy);
}

void ZRQuotivaAppController::restart()
{
    forceQuitQuotivaApp();
    start();
}

bool ZRQuotivaAppController::shouldForceQuit() const
{
    return m_shouldForceQuit;
}

// --- Login item

bool ZRQuotivaAppController::quotivaAppShouldRunInBackground()
{
    const auto settings = metadata();
    // Only a missing value is replaced by the default of true, which is stored at once; a stored
    // false stays.
    if (settings->metadataValueForKey(ZRQuotivaAppRunInBackgroundKey).isNull()) {
        settings->setMetadataBoolValue(true, ZRQuotivaAppRunInBackgroundKey);
        return true;
    }
    return settings->metadataBoolValueForKey(ZRQuotivaAppRunInBackgroundKey);
}

void ZRQuotivaAppController::setQuotivaAppShouldRunInBackground(bool runInBackground)
{
    metadata()->setMetadataBoolValue(runInBackground, ZRQuotivaAppRunInBackgroundKey);
}

// The login item exists only if the companion is both enabled and allowed in the background.
// Nothing is touched when the item is already as wanted or the companion's path is unknown.
void ZRQuotivaAppController::setQuotivaAppAsLoginItem(bool loginItem)
{
    const bool wanted = quotivaAppShouldRunInBackground() && loginItem;
    const QUrl url = quotivaAppURL();
    const bool present = !url.isEmpty() && ZRLaunchServices::isLoginItemAtURL(url);
    if (wanted == present || url.isEmpty())
        return;
    if (wanted)
        ZRLaunchServices::addLoginItemAtURL(url);
    else
        ZRLaunchServices::removeLoginItemAtURL(url);
    // After a change, items of the same name that point elsewhere are removed too.
    sanitizeLoginItems();
}

void ZRQuotivaAppController::sanitizeLoginItems()
{
    const QUrl url = quotivaAppURL();
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    if (url.isEmpty() || name.isEmpty()) {
        ZRLogWarning(noValidURLMessage);
        return;
    }
    // Items are found by file name and kept only if their URL is the current one, so an entry for
    // the same file name in another folder goes.
    for (const QUrl& item : ZRLaunchServices::loginItemURLsWithName(name)) {
        if (item == url)
            continue;
        ZRLogWarning(QStringLiteral("WARNING: removing invalid login item for Quotiva.app with URL: %1")
                         .arg(item.toString()));
        ZRLaunchServices::removeLoginItemAtURL(item);
    }
}

// --- To the companion

void ZRQuotivaAppController::post(const QString& name)
{
    m_center.post(name);
}

void ZRQuotivaAppController::notifyQuotivaAppSettingsDidChange()
{
    post(ZRQuotivaAppSettingsDidChangeNotification);
}

void ZRQuotivaAppController::showStatusItemLocation()
{
    post(ZRQuotivaAppShowStatusItemLocationNotification);
}

void ZRQuotivaAppController::showStatusItemLocationIfNecessary()
{
    if (!metadata()->metadataBoolValueForKey(dismissedStatusItemHintKey))
        showStatusItemLocation();
}

void ZRQuotivaAppController::browseLibraryInFinder()
{
    post(ZRQuotivaAppBrowseLibraryInFinderNotification);
}

// --- From the companion

bool ZRQuotivaAppController::isQuotivaAppConnection(const QString& busName) const
{
    // Leads from the connection to its process and from there to the path of its executable. A
    // sender is accepted only if it runs as the same effective user and from the installed path; a
    // failed lookup at any step rejects it.
    const auto credentials = m_center.credentialsOfConnection(busName);
    if (!credentials || credentials->userIdentifier != ::geteuid())
        return false;
    const std::optional<ZRApplicationInfo> process = m_appServices->appWithProcessIdentifier(credentials->processIdentifier);
    // Uses the installed path directly, as quotivaAppPath would log an error for each message when
    // the file is missing.
    return process && process->path == installedQuotivaAppPath();
}

namespace {

std::shared_ptr<ZRManagedObjectsController> publicationsController(
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store)
{
    // A null store gives a null controller, and publicationWithUUID turns that into a null
    // publication, so the handlers need just one check at the end.
    return store ? store->controllerOfClass(publicationsControllerClass) : nullptr;
}

std::shared_ptr<ZRPublication> publicationWithUUID(
    const std::shared_ptr<ZRManagedObjectsController>& controller, const QString& uuid)
{
    // The cast also gives null when the identifier belongs to an object of another class.
    return controller && !uuid.isEmpty() ? std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(uuid))
                                         : nullptr;
}

// The "My Manuscripts" collection of the store, its caches dropped and a
// reload announced.
void reloadMyManuscripts(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store)
{
    // The store must not be null. The handlers call this only after finding a publication through
    // the same store, which ensures it.
    const auto collections = std::dynamic_pointer_cast<ZRBuiltInCollectionsSource>(
        store->controllerOfClass(collectionsControllerClass));
    if (!collections)
        return;
    if (const auto manuscripts = collections->virtualCollectionOfType(ZRCollectionTypeMyManuscripts)) {
        // The caches go first, since an observer that reads the collection on the notification
        // would otherwise get the old contents.
        manuscripts->clearCaches();
        zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), manuscripts);
    }
}

} // namespace

void ZRQuotivaAppController::quotivaAppDidAddPublication(const QString& uuid)
{
    const auto store = persistentLibraryStoreCoordinator();
    const auto controller = publicationsController(store);
    const auto publication = publicationWithUUID(controller, uuid);
    // Set a minute back, so at 12:00:30 the date becomes 11:59:30 and something added within that
    // minute lies after it. This happens even when the publication cannot be found.
    metadata()->setMetadataDateValue(ZRClock::shared()->now().addSecs(-60), lastImportDateKey);
    if (!publication)
        return;
    // The controller can be dereferenced here because a publication is found only through one that
    // is not null.
    ZRQuotivaMethods::processNewlyAddedPublication(*controller, publication, ZRNotificationCenter::defaultCenter());
    if (publication->manuscript()) {
        ZRLogInfo(QStringLiteral("Manuscript was added in Quotiva.app: '%1'").arg(titleOf(publication)));
        reloadMyManuscripts(store);
    } else {
        ZRLogInfo(QStringLiteral("Publication was added in Quotiva.app: '%1'").arg(titleOf(publication)));
    }
}

void ZRQuotivaAppController::quotivaAppDidUpdatePublication(const QString& uuid)
{
    const auto publication = publicationWithUUID(publicationsController(persistentLibraryStoreCoordinator()), uuid);
    if (!publication)
        return;
    ZRLogInfo(QStringLiteral("Publication was updated in Quotiva.app: '%1'").arg(titleOf(publication)));
    // Cleared before the reload is announced, so that observers build the title anew.
    publication->clearImageTitleCache();
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
}

void ZRQuotivaAppController::quotivaAppDidUpdateCitations(const QString& uuid)
{
    const auto store = persistentLibraryStoreCoordinator();
    const auto manuscript = publicationWithUUID(publicationsController(store), uuid);
    if (!manuscript)
        return;
    ZRLogInfo(QStringLiteral("Manuscript was updated in Quotiva.app: '%1'").arg(titleOf(manuscript)));
    manuscript->clearCitationsCache();
    // Names the one property that changed, unlike the full reload announced for an updated
    // publication.
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), manuscript, QStringLiteral("citations"));
    reloadMyManuscripts(store);
}

// --- While the library is closed

void ZRQuotivaAppController::pause()
{
    if (!quotivaAppIsRunning())
        return;
    // The mark tells unpause that the companion was stopped here and not switched off by other
    // means. It is needed because stopping also stores the enabled flag as false. The stop itself
    // is only scheduled, so the companion may still run when this returns.
    metadata()->setMetadataBoolValue(true, ZRQuotivaAppPausedKey);
    setQuotivaAppRunning(false);
}

void ZRQuotivaAppController::unpause()
{
    if (quotivaAppIsRunning())
        return;
    const auto settings = metadata();
    // Without the mark the companion was not paused, and starting it would override a setting that
    // had turned it off.
    if (!settings->metadataBoolValueForKey(ZRQuotivaAppPausedKey))
        return;
    // Removed before the start is scheduled, so a second call in the meantime finds no mark and
    // schedules nothing.
    settings->removeMetadataForKey(ZRQuotivaAppPausedKey);
    setQuotivaAppRunning(true);
}

bool ZRQuotivaAppController::clearPausedState()
{
    // Asks for the store that was set and not for metadata(), so the default coordinator is left
    // alone. The result tells whether an open store was there, not whether it held a mark.
    const auto store = persistentLibraryStoreCoordinator();
    if (!store || !store->isDatabaseOpen())
        return false;
    store->removeMetadataForKey(ZRQuotivaAppPausedKey);
    return true;
}
