/*
 * Signs in to Google Drive and keeps a cached copy of the account's file list and of the contents
 * of its folders. A timer drives the cycle: each refresh fetches the whole list page by page,
 * stores it, runs the import and upload steps, then asks for each folder's contents and posts a
 * notification when the last one is in. Errors suspend the operation queue, and a later refresh or
 * sign-in resumes it. The lists are guarded by m_refreshQueue, the map by identifier by
 * m_mapMutex, and sign-in state, errors, timer and steps by m_stateMutex. Where queue and map
 * mutex are both needed, the queue comes first.
 */
#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRClock.h"
#include "platform/secrets/ZRSecretStore.h"

namespace {

// The code the sign-in reports when the user closed its window.
constexpr qint64 driveSignInClosedCode = -1000;

// Guards the process-wide whitelist. driveWhitelist() hands out a bare reference, so the mutex
// must be held for as long as that reference is used.
std::mutex driveWhitelistMutex;
std::optional<QStringList>& driveWhitelist()
{
    // An empty optional means not loaded yet, which differs from a loaded list without members.
    static std::optional<QStringList> whitelist;
    return whitelist;
}

// Guards the presenter shared by all controllers, under the same rule as the whitelist: take the
// lock before touching the reference.
std::mutex drivePresenterMutex;
ZRGoogleServicesController::ErrorPresenter& driveErrorPresenter()
{
    static ZRGoogleServicesController::ErrorPresenter presenter;
    return presenter;
}

// Decides whether an error is already known, so that a failure repeated by several requests
// suspends the queue and is logged once. Domain, code and user info must all agree.
bool sameDriveError(const ZRError& a, const ZRError& b)
{
    return a.domain() == b.domain() && a.code() == b.code() && a.userInfo() == b.userInfo();
}

ZRError driveError(qint64 code, const QString& description)
{
    return ZRError(ZRGoogleServiceErrorDomain, code, description);
}

// The whole list of the user's files, in pages, folders included.
const QString driveListQuery = QStringLiteral("trashed = false");

} // namespace

// --- Configuration

ZROAuth2Configuration ZRGoogleDriveConfiguration::current()
{
    ZROAuth2Configuration configuration;
    configuration.clientID = zr::web::configuredValue(QStringLiteral("google_drive_client_id"));
    configuration.clientSecret = qEnvironmentVariable("TOMELY_GOOGLE_DRIVE_CLIENT_SECRET");
    // The environment variable wins over the secret store. The store is keyed by the client ID, so
    // without an ID there is nothing to look up and the secret stays empty.
    if (configuration.clientSecret.isEmpty() && !configuration.clientID.isEmpty()) {
        const auto stored = ZRSecretStore::defaultStore()->secret(clientSecretService, configuration.clientID);
        if (stored)
            configuration.clientSecret = QString::fromUtf8(*stored);
    }
    const QUrl api = zr::web::serviceRootURL(
        zr::web::configuredValueOr(QStringLiteral("google_drive_api_host"), QStringLiteral("www.googleapis.com")));
    const QUrl auth = zr::web::serviceRootURL(
        zr::web::configuredValueOr(QStringLiteral("google_drive_auth_host"), QStringLiteral("accounts.google.com")));
    const QUrl token = zr::web::serviceRootURL(
        zr::web::configuredValueOr(QStringLiteral("google_drive_token_host"), QStringLiteral("oauth2.googleapis.com")));
    // The trailing slash is needed because later paths are resolved against this URL: files then
    // becomes drive/v3/files, whereas without the slash the last segment would be replaced and the
    // result would be drive/files.
    configuration.apiBaseURL = api.resolved(QUrl(QStringLiteral("drive/v3/")));
    configuration.authorizationURL = auth.resolved(QUrl(QStringLiteral("o/oauth2/v2/auth")));
    configuration.tokenURL = token.resolved(QUrl(QStringLiteral("token")));
    configuration.redirectURL = QUrl(zr::web::configuredValueOr(
        QStringLiteral("google_drive_redirect"), QStringLiteral("http://127.0.0.1/google-drive/callback")));
    configuration.scope = zr::web::configuredValueOr(
        QStringLiteral("google_drive_scope"), QStringLiteral("https://www.googleapis.com/auth/drive"));
    configuration.tokenService = ZRGooglePlusKeychainAuthItemName;
    return configuration;
}

// --- Making

std::shared_ptr<ZRGoogleServicesController> ZRGoogleServicesController::sharedInstance()
{
    // Callers must expect null, since a test container gets no shared controller. The check stands
    // before the static, so in that case no client is made and no request goes out.
    const auto bundle = ZRBundle::appBundle();
    if (bundle && bundle->isTestContainer())
        return nullptr;
    // The first call does real work: it reads the configuration, creates the client and starts the
    // first refresh through make.
    static const std::shared_ptr<ZRGoogleServicesController> shared
        = make(ZROAuth2Client::create(
                   ZRGoogleDriveConfiguration::current(), QStringLiteral("com.halvorsek.googledocs.client")),
            ZRLibraryStoreCoordinator::defaultCoordinator());
    return shared;
}

std::shared_ptr<ZRGoogleServicesController> ZRGoogleServicesController::make(
    std::shared_ptr<ZROAuth2Client> client, const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    // Set-up is a separate step after construction because it takes weak pointers to the
    // controller, and shared_from_this throws until a shared pointer owns the object. The library
    // is attached before the link starts, so operations find it in place.
    auto controller = ZROperationQueueController::create<ZRGoogleServicesController>(std::move(client));
    if (library)
        controller->setPersistentLibraryStoreCoordinator(library);
    controller->setUpLink();
    return controller;
}

ZRGoogleServicesController::ZRGoogleServicesController(std::shared_ptr<ZROAuth2Client> client)
    : m_client(std::move(client))
{ }

ZRGoogleServicesController::~ZRGoogleServicesController() = default;

void ZRGoogleServicesController::setUpLink()
{
    setRequiresNetworkConnection(true);
    // The queue starts out suspended and is resumed just below when the client already holds
    // tokens from an earlier sign-in.
    suspendAllOperations();
    if (m_client && m_client->tokens()) {
        {
            const std::lock_guard lock(m_stateMutex);
            m_authenticated = true;
        }
        resumeAllOperations();
    }
    // The first list starts at once: the request delay is still 0.
    refreshDocumentList();
    startRefreshTimer();
    // The delay is read when a request is scheduled, so raising it now does not hold up the list
    // queued above. Requests made from here on, including those for the folders found by that
    // list, wait for the standard delay.
    m_requestDelay = standardRequestDelay;
    const std::lock_guard lock(m_stateMutex);
    // Errors noted during set-up are forgotten, so the same error coming later counts as new and
    // suspends the queue.
    m_errors.clear();
}

void ZRGoogleServicesController::cleanup()
{
    std::shared_ptr<ZRTimer> timer;
    {
        const std::lock_guard lock(m_stateMutex);
        // Moving the pointer out leaves the member null, which lets startRefreshTimer make a new
        // timer later. The timer is invalidated after the lock is released, so m_stateMutex is not
        // held during that call.
        timer = std::move(m_refreshTimer);
    }
    if (timer)
        timer->invalidate();
}

// --- Settings

bool ZRGoogleServicesController::googleDriveSyncingEnabled()
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // Without a default library syncing counts as disabled.
    return library && library->metadataBoolValueForKey(ZRGoogleSyncGoogleDriveMetadataKey);
}

QStringList ZRGoogleServicesController::sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(driveWhitelistMutex);
    std::optional<QStringList>& whitelist = driveWhitelist();
    // The first call fills the list from its coordinator; later calls get the list in memory
    // whatever coordinator they pass, until resetSharedWhitelist. If the first call passes none,
    // the list starts empty.
    if (!whitelist) {
        whitelist = QStringList();
        whitelist->reserve(20);
        if (coordinator)
            if (const auto stored = coordinator->metadataArrayValueForKey(ZRGoogleDriveWhitelistMetadataKey))
                for (const QVariant& value : *stored)
                    if (value.typeId() == QMetaType::QString && !whitelist->contains(value.toString()))
                        whitelist->append(value.toString());
    }
    // The caller gets a copy, so it can go through the list without the lock and does not see
    // later additions.
    return *whitelist;
}

QStringList ZRGoogleServicesController::whitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    return sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
}

void ZRGoogleServicesController::addFolderIdentifierToGoogleDriveWhiteList(
    const QString& identifier, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    // Called for its effect, not its result: it makes sure the list is loaded before it is
    // dereferenced below. It takes the whitelist mutex itself, and std::mutex is not recursive, so
    // it has to stay outside the locked block.
    sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
    {
        const std::lock_guard lock(driveWhitelistMutex);
        if (!driveWhitelist()->contains(identifier))
            driveWhitelist()->append(identifier);
    }
    // The store is written even when the identifier was already a member. This call locks the
    // mutex again, which is why the block above ends first.
    synchronizeWhitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
}

void ZRGoogleServicesController::removeFolderIdentifierFromGoogleDriveWhiteList(
    const QString& identifier, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    // Loads the stored list first; otherwise a removal as the very first call would have no list
    // to work on, and the stored members would be unknown when writing back.
    sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
    {
        const std::lock_guard lock(driveWhitelistMutex);
        driveWhitelist()->removeAll(identifier);
    }
    synchronizeWhitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
}

void ZRGoogleServicesController::synchronizeWhitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    // Works on a copy, so the mutex is not held while the metadata is written. The stored array is
    // replaced as a whole, not merged.
    const QStringList members = sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(coordinator);
    // Without a coordinator the change lives in memory only.
    if (!coordinator)
        return;
    QVariantList array;
    for (const QString& member : members)
        array.append(member);
    coordinator->setMetadataArrayValue(array, ZRGoogleDriveWhitelistMetadataKey);
}

void ZRGoogleServicesController::resetSharedWhitelist()
{
    const std::lock_guard lock(driveWhitelistMutex);
    // Resetting to no value, rather than to an empty list, makes the next reader load from its
    // coordinator again.
    driveWhitelist().reset();
}

// --- Sign-in

bool ZRGoogleServicesController::isAuthenticated() const
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (!m_authenticated)
            return false;
    }
    // Both the flag and the tokens are needed: if the client has lost its tokens, a flag still set
    // does not count. The lock is released before the client is asked.
    return m_client && m_client->tokens().has_value();
}

void ZRGoogleServicesController::setErrorPresenter(ErrorPresenter presenter)
{
    const std::lock_guard lock(drivePresenterMutex);
    driveErrorPresenter() = std::move(presenter);
}

void ZRGoogleServicesController::authorizeWithAuthenticationSheetModalForWindow(QObject* window)
{
    // Absent credentials take the same path as a failed sign-in, so the presenter hears of them
    // and the queue is suspended, without a window being opened.
    if (!m_client || !m_client->configuration().hasCredentials()) {
        finishedWithAuth(ZROAuth2Client::SignInResult::Failed,
            ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorTokenRequestFailed,
                QStringLiteral("Google Drive sign-in is not configured: set \"google_drive_client_id\" and the client "
                               "secret (TOMELY_GOOGLE_DRIVE_CLIENT_SECRET or the secret store).")));
        return;
    }
    // The sign-in can outlast the controller. A weak pointer keeps the pending answer from holding
    // it alive, and an answer that comes too late is dropped.
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    m_client->authorize(window, [weak](ZROAuth2Client::SignInResult result, const ZRError& error) {
        if (const auto self = weak.lock())
            self->finishedWithAuth(result, error);
    });
}

void ZRGoogleServicesController::finishedWithAuth(ZROAuth2Client::SignInResult result, const ZRError& error)
{
    // The outcomes are first reduced to one error. Closing the window replaces whatever error came
    // along with the closed code, and a failure without an error gets a general one, so everything
    // below can go by whether the error is null.
    ZRError failure = error;
    if (result == ZROAuth2Client::SignInResult::Cancelled)
        failure = ZRError(ZROAuth2ErrorDomain, driveSignInClosedCode, QStringLiteral("The sign-in window was closed."));
    else if (result == ZROAuth2Client::SignInResult::Failed && failure.isNull())
        failure = ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorTokenRequestFailed, QStringLiteral("The sign-in failed."));
    if (!failure.isNull()) {
        {
            const std::lock_guard lock(m_stateMutex);
            m_authenticated = false;
        }
        // A window closed by the user is not shown as an error, nor are errors of other domains,
        // but both still suspend the queue below.
        if (failure.domain() == ZROAuth2ErrorDomain && failure.code() != driveSignInClosedCode) {
            ErrorPresenter presenter;
            {
                const std::lock_guard lock(drivePresenterMutex);
                // The presenter is copied under the lock and called without it, so it may take its
                // time or set another presenter without a deadlock.
                presenter = driveErrorPresenter();
            }
            if (presenter)
                presenter(failure);
            else
                ZRLogError(QStringLiteral("Google Drive sign-in failed: %1").arg(failure.localizedDescription()));
        }
        suspendAllOperationsBecauseOfError(failure);
        return;
    }
    // Success without stored tokens changes nothing: neither the flag nor the queue is touched and
    // no notification goes out.
    if (!m_client || !m_client->tokens())
        return;
    {
        const std::lock_guard lock(m_stateMutex);
        m_authenticated = true;
    }
    // The flag is set before the post, so an observer that asks isAuthenticated gets the new
    // state. The notification carries a bare pointer to the controller, which gives the observer
    // no ownership.
    ZRNotificationCenter::defaultCenter().post(
        ZRGoogleLoginDidSucceedNotification, QVariant::fromValue(static_cast<void*>(this)));
    resume();
}

void ZRGoogleServicesController::clearAccessToken()
{
    // Drops the tokens and the flag together. The cached lists and the state of the queue stay as
    // they are.
    if (m_client)
        m_client->setTokens(std::nullopt);
    const std::lock_guard lock(m_stateMutex);
    m_authenticated = false;
}

// --- The cycle

void ZRGoogleServicesController::startRefreshTimer()
{
    const std::lock_guard lock(m_stateMutex);
    // An existing timer is kept and its interval does not start over, so this may be called
    // freely. A new timer is made only after cleanup or a suspension has taken the old one away.
    if (m_refreshTimer)
        return;
    // The controller owns the timer, so the timer's block must not own the controller, or neither
    // would ever be released.
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    m_refreshTimer = ZRTimer::scheduledTimer(refreshInterval, true, [weak] {
        if (const auto self = weak.lock())
            self->refreshDocumentList();
    });
}

bool ZRGoogleServicesController::hasRefreshTimer() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_refreshTimer != nullptr;
}

void ZRGoogleServicesController::setCycleSteps(CycleStep import, CycleStep upload)
{
    // Both steps are exchanged under one lock, so a refresh picks up a matching pair. An empty
    // step is skipped.
    const std::lock_guard lock(m_stateMutex);
    m_importStep = std::move(import);
    m_uploadStep = std::move(upload);
}

void ZRGoogleServicesController::refreshDocumentList()
{
    ZRLogInfo(QStringLiteral("Refreshing document list"));
    // This gives a suspended controller another try: when the network is reachable the queue is
    // resumed, which also forgets the known errors.
    if (isSuspended() && ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable())
        resumeAllOperations();
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    // The block runs once the file list is stored but before the folders' contents are requested.
    // The steps therefore see the new list together with folder contents from earlier rounds.
    // After a failed list they do not run, because the completion is then not called.
    documentListWithCachePolicy(AlwaysFetch, [weak](const std::optional<Feed>&, const ZRError&) {
        const auto self = weak.lock();
        if (!self)
            return;
        CycleStep import;
        CycleStep upload;
        {
            // The steps are copied under the lock and run without it, since they may call back
            // into methods that take the same mutex, such as the error handler below.
            const std::lock_guard lock(self->m_stateMutex);
            import = self->m_importStep;
            upload = self->m_uploadStep;
        }
        const ErrorHandler onError = [weak](const ZRError& error) {
            if (const auto controller = weak.lock())
                controller->suspendAllOperationsBecauseOfError(error);
        };
        if (import)
            import(*self, onError);
        // Import is started before upload, but the upload does not wait for work the import leaves
        // running.
        if (upload)
            upload(*self, onError);
    });
}

void ZRGoogleServicesController::suspendAllOperationsBecauseOfError(const ZRError& error)
{
    {
        const std::lock_guard lock(m_stateMutex);
        // A known error returns from the whole method: the queue is not suspended again and
        // nothing is logged. If three folder requests fail with equal errors, the first suspends
        // the queue and the other two end here. resumeAllOperations empties the list.
        for (const ZRError& known : m_errors)
            if (sameDriveError(known, error))
                return;
        m_errors.append(error);
    }
    ZRLogSystem(QStringLiteral("Suspending Google operations because of error: %1").arg(error.debugDescription()));
    suspendAllOperations();
    // suspendAllOperations has just removed the timer. It has to run again, because the refresh it
    // triggers is what resumes the queue later.
    startRefreshTimer();
}

void ZRGoogleServicesController::suspendAllOperations()
{
    std::shared_ptr<ZRTimer> timer;
    {
        const std::lock_guard lock(m_stateMutex);
        // A plain suspension also stops the refresh cycle; whoever still wants refreshes must
        // start the timer again afterwards, as the error path does.
        timer = std::move(m_refreshTimer);
    }
    if (timer)
        timer->invalidate();
    ZROperationQueueController::suspendAllOperations();
}

void ZRGoogleServicesController::resumeAllOperations()
{
    {
        const std::lock_guard lock(m_stateMutex);
        // With the list empty, an error seen before the pause can suspend the queue anew.
        m_errors.clear();
    }
    // Folders still awaited from an earlier round are forgotten, so they do not hold up the end of
    // the next one.
    m_refreshQueue.sync([this] { m_docsWithRequestedFeeds.clear(); });
    startRefreshTimer();
    ZROperationQueueController::resumeAllOperations();
}

void ZRGoogleServicesController::resume()
{
    // The queue is opened before the stored operations are restored to it. The list comes last and
    // may be answered from the cache; the completion is empty because the call is made for the
    // caches and the timer.
    resumeAllOperations();
    restoreScheduledOperations();
    documentListWithCachePolicy(UseCacheAndRestartTimer, [](const std::optional<Feed>&, const ZRError&) {});
}

QList<ZRError> ZRGoogleServicesController::errors() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_errors;
}

void ZRGoogleServicesController::databaseWillChange(const ZRNotification& notification)
{
    static_cast<void>(notification);
    // Stops both the queue and the rescheduling timer, so that neither starts work while the
    // database is being exchanged.
    suspendAllOperations();
    deactivateReschedulingTimer();
}

void ZRGoogleServicesController::databaseDidChange(const ZRNotification& notification)
{
    static_cast<void>(notification);
    // Operations are not resumed here directly; that is left to the handler for network changes,
    // called with an empty notification.
    networkStatusChanged(ZRNotification());
}

// --- Requests

void ZRGoogleServicesController::performAfterRequestDelay(std::function<void()> block)
{
    // The delay is in seconds, so 0.5 becomes 500000000 nanoseconds. A delay of 0 or less still
    // goes through the main queue, so the block does not run inside this call on either path.
    const double delay = m_requestDelay.load();
    if (delay <= 0)
        zr::performAsynchronousBlockInMainQueue(std::move(block));
    else
        ZRClock::shared()->after(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay)),
            ZRDispatchQueue::main(), std::move(block));
}

QUrl ZRGoogleServicesController::apiURL(const QString& path, const QList<QPair<QString, QString>>& query) const
{
    // The path must be relative, without a leading slash, or resolving it would drop the drive/v3/
    // part of the base.
    const QUrl url = m_client->configuration().apiBaseURL.resolved(QUrl(path));
    return query.isEmpty() ? url : zr::http::withFormQuery(url, query);
}

void ZRGoogleServicesController::fetchAllPages(const QString& path, QList<QPair<QString, QString>> query,
    PageReader reader, std::function<void(const std::optional<Feed>&, const ZRError&)> completion)
{
    // The state of one walk, shared by its pages. It needs no lock because the next page is
    // requested after the previous one has been read, so two pages never touch it at the same
    // time.
    struct Walk {
        Feed feed;
        QSet<QString> tokens;
        int pages = 0;
    };
    const auto walk = std::make_shared<Walk>();
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    const auto step = std::make_shared<std::function<void(const QString&)>>();
    // The step refers to itself weakly, because a strong pointer inside its own closure would be a
    // cycle and never be freed. The request in progress carries the strong pointer.
    const std::weak_ptr<std::function<void(const QString&)>> weakStep = step;
    // Every result goes through here, so the completion runs on the main queue although pages are
    // read on a global one. It gets either the whole feed or an error, never a part of the list.
    const auto finish = [completion](const std::optional<Feed>& feed, const ZRError& error) {
        zr::performAsynchronousBlockInMainQueue([completion, feed, error] { completion(feed, error); });
    };
    *step = [weak, weakStep, walk, path, query, reader, finish](const QString& token) {
        const auto self = weak.lock();
        const auto again = weakStep.lock();
        // If the controller is gone the walk just stops, and the completion is not called.
        if (!self || !again)
            return;
        QList<QPair<QString, QString>> pageQuery = query;
        if (!token.isEmpty()) {
            // A later page's token takes the place of the one the list began from.
            pageQuery.removeIf(
                [](const QPair<QString, QString>& item) { return item.first == QLatin1String("pageToken"); });
            pageQuery.append({QStringLiteral("pageToken"), token});
        }
        self->m_client->get(self->apiURL(path, pageQuery), "application/json",
            [weak, again, walk, reader, finish](const ZROAuth2Answer& answer) {
                if (!answer.succeeded())
                    return finish(std::nullopt, answer.error);
                // Read off the client's serial queue: the answers of other lists go on meanwhile.
                ZRDispatchQueue::global().async([weak, again, walk, reader, finish, answer] {
                    if (!weak.lock())
                        return;
                    ZRError error;
                    const auto page = reader(answer.body, &error);
                    // One unreadable page fails the whole list, and the entries gathered so far
                    // are dropped.
                    if (!page)
                        return finish(std::nullopt, error);
                    walk->feed.entries.append(page->entries);
                    // A page without this token leaves the one found earlier in place.
                    if (!page->newStartPageToken.isEmpty())
                        walk->feed.newStartPageToken = page->newStartPageToken;
                    ++walk->pages;
                    // The end is tested before the page limit, so a list whose last page is
                    // exactly number maximumPages still succeeds; it fails if that page names
                    // another one.
                    if (page->nextPageToken.isEmpty())
                        return finish(walk->feed, {});
                    // A token seen before would go round for ever; so would a list without end.
                    if (walk->pages >= maximumPages || walk->tokens.contains(page->nextPageToken))
                        return finish(std::nullopt,
                            driveError(ZRGoogleServiceErrorTooManyPages,
                                QStringLiteral("Google Drive's list did not end within %1 pages.").arg(maximumPages)));
                    walk->tokens.insert(page->nextPageToken);
                    (*again)(page->nextPageToken);
                });
            });
    };
    // The completion of the page that is out holds the step; it goes with the last page.
    (*step)(QString());
}

std::weak_ptr<ZRGoogleServicesController> ZRGoogleServicesController::weakSelf()
{
    // Needs a shared pointer that already owns the controller, so it cannot be used in the
    // constructor or destructor. shared_from_this gives a pointer to a base class, hence the cast.
    return std::static_pointer_cast<ZRGoogleServicesController>(shared_from_this());
}

QList<QPair<QString, QString>> ZRGoogleServicesController::filesQuery(const QString& q)
{
    return {{QStringLiteral("q"), q}, {QStringLiteral("pageSize"), QString::number(pageSize)},
        {QStringLiteral("fields"), zr::drive::listFields()}};
}

void ZRGoogleServicesController::fetchFilesAfterRequestDelay(const QString& q, FilesCompletion completion)
{
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    // Copied now so that the page reader, which runs on a global queue, works without the
    // controller.
    const QUrl base = m_client->configuration().apiBaseURL;
    performAfterRequestDelay([weak, q, base, completion] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->fetchAllPages(
            QStringLiteral("files"), filesQuery(q),
            [base](const QByteArray& body, ZRError* error) { return zr::drive::readFilesPage(body, base, error); },
            [weak, completion](const std::optional<Feed>& feed, const ZRError& error) {
                // The locked pointer keeps the controller alive for the whole call, so the
                // completion may use the reference it gets. Anything it starts for later needs a
                // weak pointer of its own. With the controller gone the completion is not called.
                if (const auto controller = weak.lock())
                    completion(*controller, feed, error);
            });
    });
}

void ZRGoogleServicesController::releaseListSlot()
{
    m_listSlotTaken = false;
}

void ZRGoogleServicesController::documentListWithCachePolicy(qint32 policy, FeedCompletion completion)
{
    // The slot detects overlap but does not prevent it: a call that finds it taken logs the
    // warning and carries on with its own request.
    if (m_listSlotTaken.exchange(true))
        ZRLogSystem(
            QStringLiteral("WARNING: %1 request timed out. Could not complete Google Drive list feed request: %2")
                .arg(className(), apiURL(QStringLiteral("files"), {}).toString()));
    if (policy != AlwaysFetch) {
        std::optional<Feed> cached;
        // The feed is copied out, so the completion below runs outside the queue and may call
        // methods that sync on it.
        m_refreshQueue.sync([&] { cached = m_documents; });
        if (cached) {
            if (policy == UseCacheAndRestartTimer)
                startRefreshTimer();
            // A cached list is handed over before this method returns, on the caller's thread, and
            // no folder contents are requested for it.
            completion(cached, {});
            return;
        }
    }
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    fetchFilesAfterRequestDelay(driveListQuery,
        [weak, policy, completion](
            ZRGoogleServicesController& self, const std::optional<Feed>& feed, const ZRError& error) {
            // This pointer is good for the length of this block, while the caller holds the
            // controller. The folder answers arrive later and go through the weak pointer.
            ZRGoogleServicesController* const controller = &self;
            ZRLogInfo(QStringLiteral("Completed Google Drive list feed request: %1 entries fetched. Error: %2")
                          .arg(feed ? feed->entries.size() : 0)
                          .arg(error.isNull() ? QStringLiteral("(null)") : error.debugDescription()));
            // A failed list is reported through the error path alone; the completion hears of
            // successful lists. The caches keep their earlier contents.
            if (!feed) {
                controller->suspendAllOperationsBecauseOfError(error);
                controller->releaseListSlot();
                return;
            }
            QList<Entry> folders;
            // The list and the map are replaced in one block on the queue, so a reader that goes
            // through the queue sees both from the same fetch. If an identifier occurs twice, the
            // map keeps the later entry while the list keeps both.
            controller->m_refreshQueue.sync([&] {
                QHash<QString, Entry> map;
                map.reserve(feed->entries.size());
                for (const Entry& entry : feed->entries)
                    map.insert(entry.identifier, entry);
                {
                    const std::lock_guard lock(controller->m_mapMutex);
                    controller->m_documentsMap = std::move(map);
                }
                controller->m_documents = feed;
            });
            completion(feed, {});
            // The folders are read from the cache again, not from the feed, because the completion
            // may have removed documents meanwhile. All of them are marked before the first
            // request is made: a folder can be answered from the cache at once, and the set must
            // not run empty while others are still to be asked.
            controller->m_refreshQueue.sync([&] {
                for (const Entry& entry : controller->m_documents->entries)
                    if (entry.isFolder()) {
                        folders.append(entry);
                        controller->m_docsWithRequestedFeeds.insert(entry.identifier);
                    }
            });
            if (folders.isEmpty()) {
                controller->finishFeedRequests();
                return;
            }
            // Shared by the folder answers of this round. They arrive on the main queue one after
            // another, so a plain bool is enough.
            const auto failed = std::make_shared<bool>(false);
            for (const Entry& folder : folders)
                controller->documentListForFolderDocument(folder, policy,
                    [weak, failed](const Entry& done, const std::optional<Feed>& contents, const ZRError& folderError) {
                        const auto owner = weak.lock();
                        // After the first failure the remaining answers of the round are ignored,
                        // so no completion notification is posted for it.
                        if (!owner || *failed)
                            return;
                        bool noneLeft = false;
                        owner->m_refreshQueue.sync([&] {
                            owner->m_docsWithRequestedFeeds.remove(done.identifier);
                            // For folders A, B and C answered in the order B, A, C the set shrinks
                            // to A and C, then to C, and the third answer finds it empty and ends
                            // the round.
                            noneLeft = owner->m_docsWithRequestedFeeds.isEmpty();
                        });
                        if (!contents || !folderError.isNull()) {
                            *failed = true;
                            owner->releaseListSlot();
                        } else if (noneLeft) {
                            owner->finishFeedRequests();
                            owner->releaseListSlot();
                        }
                    });
        });
}

void ZRGoogleServicesController::documentListForFolderDocument(
    const Entry& folder, qint32 policy, FolderCompletion completion)
{
    if (policy != AlwaysFetch) {
        std::optional<Feed> cached;
        m_refreshQueue.sync([&] {
            const auto found = m_folderFeedMap.constFind(folder.identifier);
            if (found != m_folderFeedMap.constEnd())
                cached = *found;
        });
        // Folder contents in the cache are answered within this call, before it returns.
        if (cached) {
            completion(folder, cached, {});
            return;
        }
    }
    fetchFilesAfterRequestDelay(zr::drive::folderContentsQuery(folder.identifier),
        [folder, completion](ZRGoogleServicesController& self, const std::optional<Feed>& feed, const ZRError& error) {
            ZRGoogleServicesController* const controller = &self;
            // An entry without an identifier is not cached, since all such entries would share one
            // key.
            if (!feed)
                controller->suspendAllOperationsBecauseOfError(error);
            else if (!folder.identifier.isEmpty())
                controller->m_refreshQueue.sync([&] { controller->m_folderFeedMap.insert(folder.identifier, *feed); });
            ZRLogInfo(QStringLiteral(
                "Completed Google Drive list feed request for folder '%1': %2 entries fetched. Error: %3")
                          .arg(folder.title)
                          .arg(feed ? feed->entries.size() : 0)
                          .arg(error.isNull() ? QStringLiteral("(null)") : error.debugDescription()));
            // Unlike the main list, a failed folder still reaches its completion, after the queue
            // has been suspended. The round above depends on this to notice the failure.
            completion(folder, feed, error);
        });
}

void ZRGoogleServicesController::documentListWithFullTextQueryString(const QString& text, FeedCompletion completion)
{
    // A search result goes to the caller alone and does not touch the cached lists. The completion
    // is called for failures as well, after the queue has been suspended.
    fetchFilesAfterRequestDelay(zr::drive::fullTextQuery(text),
        [completion](ZRGoogleServicesController& self, const std::optional<Feed>& feed, const ZRError& error) {
            if (!feed)
                self.suspendAllOperationsBecauseOfError(error);
            completion(feed, error);
        });
}

void ZRGoogleServicesController::documentMetadataWithCompletionHandler(MetadataCompletion completion)
{
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    performAfterRequestDelay([weak, completion] {
        const auto self = weak.lock();
        if (!self)
            return;
        const QUrl url = self->apiURL(QStringLiteral("about"),
            {{QStringLiteral("fields"), QStringLiteral("user(displayName,emailAddress),storageQuota(limit,usage)")}});
        self->m_client->get(url, "application/json", [weak, completion](const ZROAuth2Answer& answer) {
            // Starts from the request's own error; the reader is given the same variable for an
            // answer that arrives but cannot be read.
            ZRError error = answer.error;
            std::optional<ZRGoogleDriveMetadata> metadata;
            if (answer.succeeded())
                metadata = zr::drive::readAbout(answer.body, &error);
            zr::performAsynchronousBlockInMainQueue([weak, completion, metadata, error] {
                const auto controller = weak.lock();
                if (!controller)
                    return;
                ZRLogInfo(QStringLiteral("Finished request for document metadata: %1, Error: %2")
                              .arg(metadata ? metadata->emailAddress : QStringLiteral("(null)"),
                                  error.isNull() ? QStringLiteral("(null)") : error.debugDescription()));
                // The result is stored even when it is empty, so a failed request clears the
                // metadata of an earlier one. Unlike the list requests, this failure does not
                // suspend the queue.
                controller->m_refreshQueue.sync([&] { controller->m_documentsMetadata = metadata; });
                completion(metadata, error);
            });
        });
    });
}

void ZRGoogleServicesController::changesSinceChangestamp(const QString& pageToken, FeedCompletion completion)
{
    QList<QPair<QString, QString>> query = {{QStringLiteral("pageSize"), QString::number(pageSize)},
        {QStringLiteral("fields"),
            QStringLiteral("nextPageToken,newStartPageToken,changes(fileId,removed,file(%1))")
                .arg(zr::drive::entryFields())}};
    // Without a stamp: from the first change the service keeps.
    query.prepend({QStringLiteral("pageToken"), pageToken.isEmpty() ? QStringLiteral("1") : pageToken});
    // This request skips the request delay and starts at once. Its result goes to the caller and
    // leaves the cached lists alone.
    const QUrl base = m_client->configuration().apiBaseURL;
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    // The first page's token is part of the query; later pages replace it.
    fetchAllPages(
        QStringLiteral("changes"), query,
        [base](const QByteArray& body, ZRError* error) { return zr::drive::readChangesPage(body, base, error); },
        [weak, completion](const std::optional<Feed>& feed, const ZRError& error) {
            if (const auto controller = weak.lock(); controller && !feed)
                controller->suspendAllOperationsBecauseOfError(error);
            // Called even if the controller has gone after the last page was read; the check above
            // concerns just the suspension.
            completion(feed, error);
        });
}

void ZRGoogleServicesController::finishFeedRequests()
{
    ZRNotificationCenter::defaultCenter().post(
        ZRGoogleDriveFeedRequestsDidCompleteNotification, QVariant::fromValue(static_cast<void*>(this)));
}

// --- Cache readers

std::optional<QList<ZRGoogleDriveEntry>> ZRGoogleServicesController::allDocuments() const
{
    // No value means that no list has been fetched yet, while an empty list is an account without
    // files.
    std::optional<QList<Entry>> entries;
    m_refreshQueue.sync([&] {
        if (m_documents)
            entries = m_documents->entries;
    });
    return entries;
}

QList<ZRGoogleDriveEntry> ZRGoogleServicesController::folderDocuments() const
{
    QList<Entry> folders;
    // Before the first list this gives no folders, the same answer as for an account that has
    // none.
    for (const Entry& entry : allDocuments().value_or(QList<Entry>()))
        if (entry.isFolder())
            folders.append(entry);
    return folders;
}

QHash<QString, QSet<QString>> ZRGoogleServicesController::documentsByFolderMap() const
{
    QHash<QString, QSet<QString>> map;
    // Everything is read in one block on the queue, so the folders and their contents belong to
    // the same moment.
    m_refreshQueue.sync([&] {
        if (!m_documents)
            return;
        for (const Entry& entry : m_documents->entries) {
            if (!entry.isFolder())
                continue;
            const auto feed = m_folderFeedMap.constFind(entry.identifier);
            if (feed == m_folderFeedMap.constEnd())
                continue;
            // The subscript creates the set, so a folder known to be empty appears with an empty
            // set, while a folder whose contents have not arrived is absent from the map.
            QSet<QString>& members = map[entry.identifier];
            for (const Entry& member : feed->entries)
                members.insert(member.identifier);
        }
    });
    return map;
}

QList<ZRGoogleDriveEntry> ZRGoogleServicesController::unfiledDocuments() const
{
    // A document counts as filed when a folder with fetched contents lists it. With files a and b,
    // and a folder whose contents hold a, the result is b; until those contents arrive, both a and
    // b are returned.
    const QHash<QString, QSet<QString>> byFolder = documentsByFolderMap();
    QList<Entry> unfiled;
    for (const Entry& entry : allDocuments().value_or(QList<Entry>())) {
        if (entry.isFolder())
            continue;
        bool filed = false;
        for (const QSet<QString>& members : byFolder)
            if (members.contains(entry.identifier)) {
                filed = true;
                break;
            }
        if (!filed)
            unfiled.append(entry);
    }
    return unfiled;
}

std::optional<ZRGoogleDriveFeed> ZRGoogleServicesController::feedForFolder(const Entry& folder) const
{
    // No value means that the folder's contents have not been fetched, as opposed to a feed
    // without entries.
    std::optional<Feed> feed;
    m_refreshQueue.sync([&] {
        const auto found = m_folderFeedMap.constFind(folder.identifier);
        if (found != m_folderFeedMap.constEnd())
            feed = *found;
    });
    return feed;
}

QList<ZRGoogleDriveEntry> ZRGoogleServicesController::documentsInFolder(const Entry& folder) const
{
    const auto feed = feedForFolder(folder);
    // Here unfetched and empty look the same; use feedForFolder to tell them apart.
    return feed ? feed->entries : QList<Entry>();
}

std::optional<ZRGoogleDriveEntry> ZRGoogleServicesController::documentForPublication(
    const ZRPublication& publication) const
{
    const QString identifier = publication.googleDriveIdentifier();
    if (identifier.isEmpty())
        return std::nullopt;
    // The map has its own mutex, so this lookup does not have to wait for work on m_refreshQueue.
    // An empty identifier was turned away above as not linked to Drive.
    const std::lock_guard lock(m_mapMutex);
    if (!m_documentsMap || !m_documentsMap->contains(identifier))
        return std::nullopt;
    return m_documentsMap->value(identifier);
}

std::optional<ZRGoogleDriveEntry> ZRGoogleServicesController::folderForCollection(const ZRCollection& collection) const
{
    const QString identifier = collection.googleDriveIdentifier();
    if (identifier.isEmpty())
        return std::nullopt;
    // Follows the same rule as for publications: the answer comes from the last list and entries
    // set since, and no request is made.
    const std::lock_guard lock(m_mapMutex);
    if (!m_documentsMap || !m_documentsMap->contains(identifier))
        return std::nullopt;
    return m_documentsMap->value(identifier);
}

std::optional<ZRGoogleDriveMetadata> ZRGoogleServicesController::documentsMetadata() const
{
    std::optional<ZRGoogleDriveMetadata> metadata;
    m_refreshQueue.sync([&] { metadata = m_documentsMetadata; });
    return metadata;
}

void ZRGoogleServicesController::setDocumentForIdentifier(const Entry& entry)
{
    const std::lock_guard lock(m_mapMutex);
    // Changes the map but not the list, so documentWithIdentifier finds the entry at once, while
    // allDocuments shows it after the next fetch. Before the first list there is no map and the
    // entry is dropped.
    if (m_documentsMap)
        m_documentsMap->insert(entry.identifier, entry);
}

std::optional<ZRGoogleDriveEntry> ZRGoogleServicesController::documentWithIdentifier(const QString& identifier) const
{
    const std::lock_guard lock(m_mapMutex);
    if (!m_documentsMap || identifier.isEmpty())
        return std::nullopt;
    const auto found = m_documentsMap->constFind(identifier);
    if (found == m_documentsMap->constEnd())
        return std::nullopt;
    return *found;
}

void ZRGoogleServicesController::removeDocumentForIdentifier(const QString& identifier)
{
    // The three caches are changed in one block on the queue. The map mutex is taken inside it, in
    // the same order as when a new list is stored; the opposite order elsewhere could deadlock.
    m_refreshQueue.sync([&] {
        {
            const std::lock_guard lock(m_mapMutex);
            if (m_documentsMap)
                m_documentsMap->remove(identifier);
        }
        m_folderFeedMap.remove(identifier);
        if (m_documents)
            m_documents->entries.removeIf([&](const Entry& entry) { return entry.identifier == identifier; });
    });
}

QSet<QString> ZRGoogleServicesController::foldersWithRequestedFeeds() const
{
    QSet<QString> folders;
    // A snapshot of the folders still awaited in the current round; it may be out of date as soon
    // as it is returned.
    m_refreshQueue.sync([&] { folders = m_docsWithRequestedFeeds; });
    return folders;
}

void ZRGoogleServicesController::requireDocumentWithIdentifier(
    const QString& identifier, std::function<void(const Entry&)> found, std::function<void()> notFound)
{
    // Captures this directly because it is called just below, while the caller still has the
    // controller. The later block repeats the lookup on a locked pointer instead.
    const auto lookUp = [this, identifier]() -> std::optional<Entry> {
        std::optional<Entry> entry;
        m_refreshQueue.sync([&] {
            const std::lock_guard lock(m_mapMutex);
            if (m_documentsMap && m_documentsMap->contains(identifier))
                entry = m_documentsMap->value(identifier);
        });
        return entry;
    };
    if (const auto entry = lookUp()) {
        // A known document is reported before this method returns, so callers must be ready for
        // both an immediate and a later call.
        found(*entry);
        return;
    }
    const std::weak_ptr<ZRGoogleServicesController> weak = weakSelf();
    // The list is fetched afresh once and looked up again; there is no second attempt. If that
    // fetch fails, neither callback runs, because the list's completion is not called on failure.
    documentListWithCachePolicy(
        AlwaysFetch, [weak, identifier, found, notFound](const std::optional<Feed>&, const ZRError&) {
            const auto self = weak.lock();
            if (!self)
                return;
            std::optional<Entry> entry;
            self->m_refreshQueue.sync([&] {
                const std::lock_guard lock(self->m_mapMutex);
                if (self->m_documentsMap && self->m_documentsMap->contains(identifier))
                    entry = self->m_documentsMap->value(identifier);
            });
            if (entry)
                found(*entry);
            else
                notFound();
        });
}
