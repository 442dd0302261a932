/*
 * Chooses the handler object that serves a given running application and, in the other direction,
 * finds the running application a handler serves. A class table and an alias table are compared
 * with the application's identifier, path and version; the winning class's instance is made, given
 * its store coordinators and cached under the class name, with a generic handler as fallback.
 * Tables, cache and injected services share one process-wide registry behind one mutex, while each
 * handler guards its own collaborators with its own. The rest reports activity changes to
 * observers and tells plain text, RTF and RTFD manuscripts apart.
 */
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/manuscripts/handlers/ZRTestAppHandler.h"
#include "ZRFoundation/manuscripts/handlers/editors/ZREditorHandlers.h"
#include "ZRFoundation/manuscripts/handlers/generic/ZRGenericAppHandler.h"
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGHandler.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWVersionHandlers.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWWriterHandler.h"

#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// The handler classes, in the order that decides between equally specific
// matches. The handlers of further applications add their rows here.
QList<ZRAppHandlerClass> builtInHandlerClasses()
{
    // A Word at the 2004 path matches its class and the plain Word handler
    // equally: the 2004 classes come first. Pages 5 before 5.6 matches the Pages 5 handler and the Pages 3 and 4
    // base handler equally: the first listed, Pages 5's, serves it.
    QList<ZRAppHandlerClass> classes{ZRTXTHandler::handlerClass(), ZRTestAppHandler::handlerClass(),
        ZRMWWriterHandler::handlerClass(), ZRMW2004Handler::handlerClass(), ZRMW2004AlternativeHandler::handlerClass(),
        ZRMWHandler::handlerClass(), ZRMW2008Handler::handlerClass(), ZRMW2011Handler::handlerClass(),
        ZRMW2016Handler::handlerClass(), ZRMW2016_Handler::handlerClass()};
    classes.append(zr::editors::handlerClasses());
    // The generic row declares an empty, not null, identifier, so it can match only an application
    // whose identifier is empty too. Others reach the generic handler when no row matches.
    classes.append({ZRPGHandler::handlerClass(), ZRPG08Handler::handlerClass(), ZRPG09Handler::handlerClass(),
        ZRGenericAppHandler::handlerClass()});
    return classes;
}

// Desktop-entry identifiers whose applications declare another identifier.
// The handlers of applications whose desktop entry differs from their
// declared identifier add their rows here.
QHash<QString, QString> builtInIdentifierAliases()
{
    // gvim titles its windows as MacVim does, so MacVim's handler serves it.
    return {{ZRMWWriterHandler::writerDesktopEntry, ZRMWWriterHandler::writerIdentifier},
        {ZREMHandler::desktopEntry, ZREMHandler::handlerClass().appBundleIdentifier},
        {ZREMHandler::windowClassName, ZREMHandler::handlerClass().appBundleIdentifier},
        {ZRMVHandler::gvimDesktopEntry, ZRMVHandler::handlerClass().appBundleIdentifier},
        {ZRMVHandler::gvimWindowClassName, ZRMVHandler::handlerClass().appBundleIdentifier}};
}

// Process-wide state behind the static functions. An unset table means the built-in one, and an
// empty provider or null services pointer means the shared default, so clearing a member restores
// standard behaviour.
struct Registry {
    // Not recursive: code holding it must not call a function that takes it again, such as
    // handlerClasses(), identifierAliases(), setCoordinators() or resetAppHandlers(), or the
    // thread deadlocks.
    std::mutex mutex;
    std::optional<QList<ZRAppHandlerClass>> classes;
    std::optional<QHash<QString, QString>> aliases;
    // Keyed by the class name, not by the application, so two applications matching the same class
    // share one instance. Names in the class table must therefore be distinct.
    QHash<QString, std::shared_ptr<ZRAppHandler>> cache;
    // Makes the cache reserve its space on the first look-up only; resetting the handlers leaves
    // it set.
    bool cacheMade = false;
    std::shared_ptr<ZRAppHandler> generic;
    std::shared_ptr<ZRAppServices> services;
    ZRAppHandler::CoordinatorProvider library;
    ZRAppHandler::CoordinatorProvider nonResident;
};

Registry& registry()
{
    // A function-local static is built on first use, and the language lets only one thread build
    // it, so the registry exists whenever other start-up code first asks for it.
    static Registry shared;
    return shared;
}

std::shared_ptr<ZRPersistentStoreCoordinator> libraryCoordinator()
{
    ZRAppHandler::CoordinatorProvider provider;
    {
        // The provider is taken under the lock but called after it is released, so it may itself
        // use the registry without deadlocking.
        const std::lock_guard lock(registry().mutex);
        provider = registry().library;
    }
    // The default stands in for a missing provider only; a null coordinator returned by a provider
    // is passed on as null.
    return provider ? provider() : ZRLibraryStoreCoordinator::defaultCoordinator();
}

std::shared_ptr<ZRPersistentStoreCoordinator> nonResidentCoordinator()
{
    ZRAppHandler::CoordinatorProvider provider;
    {
        const std::lock_guard lock(registry().mutex);
        provider = registry().nonResident;
    }
    return provider ? provider() : ZRLibraryStoreCoordinator::nonResidentCoordinator();
}

// Call this without holding the registry lock, since both look-ups take it.
void setCoordinators(ZRAppHandler& handler)
{
    handler.setPersistentLibraryStoreCoordinator(libraryCoordinator());
    handler.setNonResistentPersistentLibraryStoreCoordinator(nonResidentCoordinator());
}

// Declarations against the application: a missing application value never
// equals nor begins with a declared one; an empty prefix always holds.
bool prefixHolds(const QString& declared, const QString& actual)
{
    // A declared "16." holds for "16.30" but not for "15.9" or for a missing version.
    return declared.isEmpty() || (!actual.isNull() && actual.startsWith(declared));
}

// A null declaration holds for everything, whereas an empty one is a real declaration that only an
// empty, non-null value meets. QString's == treats null and empty as equal, hence the separate
// null tests.
bool equalityHolds(const QString& declared, const QString& actual)
{
    return declared.isNull() || (!actual.isNull() && actual == declared);
}

} // namespace

ZRManuscriptObject::~ZRManuscriptObject() = default;

ZRManuscriptStyleSource::~ZRManuscriptStyleSource() = default;

// The shared controller is asked on each call; without one the answer is null, which callers must
// expect. The list functions below answer an empty list in that case.
std::shared_ptr<ZRPublicationStyle> ZRManuscriptStyleSource::defaultPublicationStyle()
{
    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
    return controller ? controller->defaultPublicationStyle() : nullptr;
}

std::shared_ptr<ZRPublicationStyle> ZRManuscriptStyleSource::publicationStyleForIdentifier(const QString& identifier)
{
    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
    return controller ? controller->publicationStyleForIdentifier(identifier) : nullptr;
}

ZRManuscriptStyleSource::StyleList ZRManuscriptStyleSource::defaultStyles()
{
    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
    return controller ? controller->defaultStyles() : StyleList{};
}

ZRManuscriptStyleSource::StyleList ZRManuscriptStyleSource::allStyles()
{
    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
    return controller ? controller->allStyles() : StyleList{};
}

ZRAppHandler::ZRAppHandler()
    : m_statusString(QStringLiteral("Processing..."))
{ }

ZRAppHandler::~ZRAppHandler() = default;

// The flag is stored before the observers are told, so an observer that reads it back sees the new
// value. Setting the same value again notifies as well.
void ZRAppHandler::setQueryingManuscript(bool value)
{
    m_querying = value;
    notifyActivityObservers(QStringLiteral("queryingManuscript"));
}

void ZRAppHandler::setModifyingManuscript(bool value)
{
    m_modifying = value;
    notifyActivityObservers(QStringLiteral("modifyingManuscript"));
}

void ZRAppHandler::setCitationCount(quint64 count)
{
    m_citationCount = count;
    notifyActivityObservers(QStringLiteral("citationCount"));
}

// Identifiers count up from 1 and are not reused after a removal, so a stale one cannot remove a
// later observer.
quint64 ZRAppHandler::addActivityObserver(ActivityObserver observer)
{
    const std::lock_guard lock(m_activityObserversMutex);
    const quint64 identifier = m_nextActivityObserver++;
    m_activityObservers.append({identifier, std::move(observer)});
    return identifier;
}

void ZRAppHandler::removeActivityObserver(quint64 identifier)
{
    const std::lock_guard lock(m_activityObserversMutex);
    m_activityObservers.removeIf([identifier](const auto& entry) { return entry.first == identifier; });
}

void ZRAppHandler::notifyActivityObservers(const QString& keyPath)
{
    // Called under the lock, so that removal waits for a call under way;
    // observers only hand the change on and never block.
    const std::lock_guard lock(m_activityObserversMutex);
    // The mutex is recursive, so an observer may add or remove observers during its own call;
    // walking a copy keeps the loop valid when the list changes. An observer added meanwhile is
    // first called at the next change.
    const auto observers = m_activityObservers;
    for (const auto& entry : observers)
        entry.second(keyPath);
}

// --- Registry

ZRAppHandlerClass ZRAppHandler::handlerClass()
{
    // Identifier and path are both null, which makes the look-up skip such a class: it would
    // otherwise match every application.
    return {QStringLiteral("ZRAppHandler"), {}, {}, {}, {}, [] { return std::make_shared<ZRAppHandler>(); }};
}

QList<ZRAppHandlerClass> ZRAppHandler::handlerClasses()
{
    const std::lock_guard lock(registry().mutex);
    // The built-in table is put together while the lock is held, so no class's handlerClass() may
    // call back into the registry.
    return registry().classes ? *registry().classes : builtInHandlerClasses();
}

void ZRAppHandler::setHandlerClasses(const QList<ZRAppHandlerClass>& classes)
{
    {
        const std::lock_guard lock(registry().mutex);
        if (classes.isEmpty())
            registry().classes.reset();
        else
            registry().classes = classes;
    }
    // Cached instances are found by name alone, so a new class reusing an old name would get the
    // old instance without this. It stands outside the block above because it takes the same lock.
    resetAppHandlers();
}

QHash<QString, QString> ZRAppHandler::identifierAliases()
{
    const std::lock_guard lock(registry().mutex);
    return registry().aliases ? *registry().aliases : builtInIdentifierAliases();
}

// The cache needs no reset here: aliases only change which class an application matches, not the
// instance kept for that class.
void ZRAppHandler::setIdentifierAliases(const QHash<QString, QString>& aliases)
{
    const std::lock_guard lock(registry().mutex);
    if (aliases.isEmpty())
        registry().aliases.reset();
    else
        registry().aliases = aliases;
}

QString ZRAppHandler::matchingIdentifier(const ZRApplicationInfo& app)
{
    if (!app.desktopEntryIdentifier.isEmpty()) {
        const QHash<QString, QString> aliases = identifierAliases();
        const auto found = aliases.constFind(app.desktopEntryIdentifier);
        if (found != aliases.constEnd())
            return *found;
    }
    return app.bundleIdentifier;
}

// Filters the table down to the matching classes, keeps the most specific one, then returns its
// cached instance or makes one. The registry lock is taken in short stretches, because the helpers
// called in between take it themselves.
std::shared_ptr<ZRAppHandler> ZRAppHandler::appHandlerForAppDictionary(const ZRApplicationInfo& app)
{
    const QList<ZRAppHandlerClass> classes = handlerClasses();
    {
        const std::lock_guard lock(registry().mutex);
        if (!registry().cacheMade) {
            registry().cache.reserve(classes.size());
            registry().cacheMade = true;
        }
    }
    const QString identifier = matchingIdentifier(app);
    // Points into the local list, which stays unchanged until the function returns.
    const ZRAppHandlerClass* best = nullptr;
    for (const ZRAppHandlerClass& candidate : classes) {
        if (candidate.appBundleIdentifier.isNull() && candidate.appBundlePath.isNull())
            continue;
        // All four declarations must hold; those a class leaves null hold by themselves.
        if (!equalityHolds(candidate.appBundleIdentifier, identifier)
            || !equalityHolds(candidate.appBundlePath, app.path)
            || !prefixHolds(candidate.appBuildVersionPrefix, app.buildVersion)
            || !prefixHolds(candidate.appReleaseVersionPrefix, app.releaseVersion))
            continue;
        if (best && best->appBuildVersionPrefix == candidate.appBuildVersionPrefix)
            ZRLogWarning(QStringLiteral("WARNING: undefined behavior. The following subclasses of ZRAppHandler have "
                                        "the same specifications:\n\t%1\n\t%2\n")
                             .arg(best->name, candidate.name));
        // Specificity is the length of the version prefixes. A build prefix "14." (3 characters)
        // replaces one of length 0, while in the reverse order 3 >= 0 keeps it. On equal lengths
        // the earlier row stays. A declared path does not count, so rows with a path must be
        // listed before the plain row they compete with.
        const bool bestStays = best && best->appBuildVersionPrefix.size() >= candidate.appBuildVersionPrefix.size()
            && best->appReleaseVersionPrefix.size() >= candidate.appReleaseVersionPrefix.size();
        if (!bestStays)
            best = &candidate;
    }
    if (!best)
        return genericAppHandler();
    {
        const std::lock_guard lock(registry().mutex);
        const auto cached = registry().cache.constFind(best->name);
        if (cached != registry().cache.constEnd())
            return *cached;
    }
    // Made without the lock, as is the coordinator set-up below, which locks the registry itself.
    std::shared_ptr<ZRAppHandler> made = best->make ? best->make() : nullptr;
    if (!made) {
        // Nothing is cached for the failed class, so the next look-up tries to make it again.
        ZRLogError(QStringLiteral("Could not create an app handler instance for class '%1'").arg(best->name));
        return genericAppHandler();
    }
    setCoordinators(*made);
    const std::lock_guard lock(registry().mutex);
    registry().cache.insert(best->name, made);
    return made;
}

std::shared_ptr<ZRAppHandler> ZRAppHandler::genericAppHandler()
{
    std::shared_ptr<ZRAppHandler> generic;
    {
        const std::lock_guard lock(registry().mutex);
        if (!registry().generic)
            registry().generic = std::make_shared<ZRGenericAppHandler>();
        // The local reference keeps the handler alive if another thread resets the registry before
        // the coordinators are set.
        generic = registry().generic;
    }
    // Done on every request, unlike for cached handlers, which get their coordinators once when
    // made. New providers thus reach the generic handler at its next request.
    setCoordinators(*generic);
    return generic;
}

// Callers still holding a handler keep it alive and go on using it; only later look-ups get a new
// instance.
void ZRAppHandler::resetAppHandlers()
{
    const std::lock_guard lock(registry().mutex);
    registry().generic.reset();
    registry().cache.clear();
}

std::shared_ptr<ZRAppServices> ZRAppHandler::appServices()
{
    const std::lock_guard lock(registry().mutex);
    return registry().services ? registry().services : ZRAppServices::sharedAppServices();
}

void ZRAppHandler::setAppServices(std::shared_ptr<ZRAppServices> services)
{
    const std::lock_guard lock(registry().mutex);
    registry().services = std::move(services);
}

// Handlers already in the cache keep the coordinators they have until resetAppHandlers() makes the
// next look-up build them anew.
void ZRAppHandler::setCoordinatorProviders(CoordinatorProvider library, CoordinatorProvider nonResident)
{
    const std::lock_guard lock(registry().mutex);
    registry().library = std::move(library);
    registry().nonResident = std::move(nonResident);
}

// Collects the running candidates, drops those that belong to another handler, then narrows by
// path and build version.
std::optional<ZRApplicationInfo> ZRAppHandler::appDictionary() const
{
    const ZRAppHandlerClass declared = appHandlerClass();
    const auto services = appServices();
    // The running copies whose matching identifier is the declared one: by
    // executable name or through the alias of their desktop entry.
    QList<ZRApplicationInfo> apps = services->normalAppsWithBundleIdentifier(declared.appBundleIdentifier);
    // The alias table maps desktop entry to identifier, so it is walked in reverse here: each key
    // leading to the declared identifier is another name the application may run under. A copy
    // found under two names is listed once.
    const QHash<QString, QString> aliases = identifierAliases();
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.value() != declared.appBundleIdentifier || it.key() == declared.appBundleIdentifier)
            continue;
        for (const ZRApplicationInfo& app : services->normalAppsWithBundleIdentifier(it.key())) {
            if (!apps.contains(app))
                apps.append(app);
        }
    }
    // A copy found by its executable's name may have a desktop entry aliased to a different
    // identifier; the look-up would give it another handler, so it is dropped here to keep both
    // directions in agreement.
    apps.removeIf(
        [&](const ZRApplicationInfo& app) { return matchingIdentifier(app) != declared.appBundleIdentifier; });
    if (apps.isEmpty()) {
        ZRLogInfo(QStringLiteral("no app currently running with bundle id '%1'").arg(declared.appBundleIdentifier));
        return std::nullopt;
    }
    // A path match wins at once; without one the search goes on with the build version, then the
    // first copy.
    if (!declared.appBundlePath.isEmpty()) {
        for (const ZRApplicationInfo& app : apps) {
            if (app.path == declared.appBundlePath)
                return app;
        }
    }
    if (!declared.appBuildVersionPrefix.isEmpty()) {
        for (const ZRApplicationInfo& app : apps) {
            if (!app.buildVersion.isNull() && app.buildVersion.startsWith(declared.appBuildVersionPrefix))
                return app;
        }
        // Present but empty, to tell "running in another version only" from "not running". With
        // "14." declared and just "15.0" running, the caller gets a value without a path, not
        // nullopt.
        return ZRApplicationInfo{};
    }
    return apps.first();
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRAppHandler::persistentLibraryStoreCoordinator() const
{
    return zr::lockedValue(m_mutex, m_libraryCoordinator);
}

void ZRAppHandler::setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator)
{
    zr::setLockedValue(m_mutex, m_libraryCoordinator, std::move(coordinator));
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRAppHandler::nonResistentPersistentLibraryStoreCoordinator() const
{
    return zr::lockedValue(m_mutex, m_nonResidentCoordinator);
}

void ZRAppHandler::setNonResistentPersistentLibraryStoreCoordinator(
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator)
{
    zr::setLockedValue(m_mutex, m_nonResidentCoordinator, std::move(coordinator));
}

ZRDistributedNotificationCenter& ZRAppHandler::notificationCenter() const
{
    const std::lock_guard lock(m_mutex);
    return m_center ? *m_center : ZRDistributedNotificationCenter::defaultCenter();
}

// Only a plain pointer is kept, so the centre must outlive its use by this handler and by holders
// of the reference notificationCenter() returns. Null brings the shared centre back.
void ZRAppHandler::setNotificationCenter(ZRDistributedNotificationCenter* center)
{
    zr::setLockedValue(m_mutex, m_center, center);
}

std::shared_ptr<ZRManuscriptStyleSource> ZRAppHandler::styleSource() const
{
    const std::lock_guard lock(m_mutex);
    if (m_styleSource)
        return m_styleSource;
    // One default source serves all handlers, as it holds no state of its own.
    static const auto shared = std::make_shared<ZRManuscriptStyleSource>();
    return shared;
}

void ZRAppHandler::setStyleSource(std::shared_ptr<ZRManuscriptStyleSource> source)
{
    zr::setLockedValue(m_mutex, m_styleSource, std::move(source));
}

void ZRAppHandler::setThumbnailScheduler(ThumbnailScheduler scheduler)
{
    zr::setLockedValue(m_mutex, m_thumbnailScheduler, std::move(scheduler));
}

std::shared_ptr<ZRClock> ZRAppHandler::clock() const
{
    const std::lock_guard lock(m_mutex);
    return m_clock ? m_clock : ZRClock::shared();
}

void ZRAppHandler::setClock(std::shared_ptr<ZRClock> clock)
{
    zr::setLockedValue(m_mutex, m_clock, std::move(clock));
}

// --- File types

namespace {

bool isRTFFile(const QString& path)
{
    // Folders are turned away here, so an RTFD package does not count as an RTF file.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The format is registered under both names, so either one is accepted.
    return type.inherits(QStringLiteral("text/rtf")) || type.inherits(QStringLiteral("application/rtf"));
}

} // namespace

bool ZRAppHandler::manuscriptIsPlainText() const
{
    const QString path = manuscriptPath();
    // RTF is ruled out first because the MIME database can class it as a kind of text/plain.
    if (path.isEmpty() || !QFileInfo(path).isFile() || isRTFFile(path))
        return false;
    // inherits() also accepts types derived from plain text, so a LaTeX source counts as well.
    return QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("text/plain"));
}

bool ZRAppHandler::manuscriptIsRTF() const
{
    return isRTFFile(manuscriptPath());
}

// An RTFD document is a folder, so its name and content decide: "Thesis.RTFD" counts only when it
// holds a TXT.rtf file.
bool ZRAppHandler::manuscriptIsRTFD() const
{
    const QString path = manuscriptPath();
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.suffix().compare(QStringLiteral("rtfd"), Qt::CaseInsensitive) == 0
        && QFileInfo(QDir(path).filePath(QStringLiteral("TXT.rtf"))).isFile();
}

std::optional<QString> ZRAppHandler::manuscriptString()
{
    // Tests for presence, not content: an empty text from the file is an answer, and the
    // application is asked only when the file gives none.
    if (auto text = manuscriptStringFromFile())
        return text;
    return manuscriptStringFromAppleScript();
}

// --- The Texts handler

ZRAppHandlerClass ZRTXTHandler::handlerClass()
{
    // Only the identifier is declared. Path and version prefixes stay null, so a copy at any path
    // and of any version matches.
    return {QStringLiteral("ZRTXTHandler"), QStringLiteral("io.texts.Texts"), {}, {}, {},
        [] { return std::make_shared<ZRTXTHandler>(); }};
}
