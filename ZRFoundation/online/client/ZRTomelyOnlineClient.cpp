/*
 * Signs in to the Tomely Online service, keeps its tokens, sends authenticated requests and turns
 * failures into errors with recovery options. create checks bundle, feature flag and address, then
 * starts the observers and reconciles stored online objects. An authenticated request uses the
 * access token in memory or first gets one with the refresh token; a 401 to a token already held
 * leads to one renewal and one resend. logOut halts the queues and clears the session, and a
 * sign-in starts them again. Simple state is guarded by m_mutex, which is released before calling
 * methods that take it too.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/online/files/ZRTomelyOnlineHostedFiles.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/browser/ZRDefaultBrowser.h"
#include "platform/core/ZRLog.h"
#include "platform/core/ZRRecoveryAttempter.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Tomely", text);
}

// Guards the pointer behind keptClient while it is replaced or copied. The state inside a client
// has its own m_mutex.
std::mutex keptMutex;
std::shared_ptr<ZRTomelyOnlineClient>& keptClient()
{
    static std::shared_ptr<ZRTomelyOnlineClient> client;
    return client;
}

ZRError onlineError(qint64 code, const QString& description = {}, const QString& suggestion = {})
{
    ZRError error(ZRTomelyOnlineErrorDomain, code, description);
    if (!suggestion.isEmpty())
        error.setRecoverySuggestion(suggestion);
    return error;
}

bool isNetworkErrorCode(qint64 code)
{
    // Timed out, host not found, cannot connect, connection lost, name lookup
    // failed, not connected.
    return code == -1001 || code == -1003 || code == -1004 || code == -1005 || code == -1006 || code == -1009;
}

// This is the library that supplies metadata such as the local id and the qorva user id. The
// online objects that are reconciled or removed are reached through m_coordinator instead.
std::shared_ptr<ZRLibraryStoreCoordinator> libraryCoordinator()
{
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

// Copies texts, underlying error and user information of `from` into `to`.
void copyInformation(const ZRError& from, ZRError& to)
{
    // Domain and code of the target are left alone. handleFailureResponse relies on this: it
    // gathers texts in one error and copies them into another that has the final code.
    to.setDescription(from.localizedDescription());
    to.setFailureReason(from.localizedFailureReason());
    to.setRecoverySuggestion(from.localizedRecoverySuggestion());
    if (from.underlyingError())
        to.setUnderlyingError(*from.underlyingError());
    for (auto it = from.userInfo().constBegin(); it != from.userInfo().constEnd(); ++it)
        to.setUserInfoValue(it.key(), it.value());
}

} // namespace

// --- Helpers

bool zr::online::isFeatureEnabled(const QString& flag)
{
    return ZRFeatureFlags::sharedFeatureFlags()->isEnabled(flag);
}

QUrl zr::online::defaultServiceURL()
{
    // A blank setting and an address that strict parsing refuses both give an empty URL. create
    // reads that as "no default to register".
    const QString host = zr::web::configuredValue(ZRTomelyOnlineHostKey);
    if (host.trimmed().isEmpty())
        return {};
    QUrl url(zr::web::serviceAddress(host.trimmed(), QString()), QUrl::StrictMode);
    // A QUrl can be valid without naming a host, for instance when it holds a bare path, so the
    // host is tested separately.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

bool zr::online::isAcceptableServiceURL(const QUrl& url)
{
    // A user name or password inside the address is refused even with https; the start-up log line
    // in create prints the whole accepted address.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http is accepted for the local machine, whose traffic stays off the network.
    // "localhost" is a name and not a number, so the numeric test below would not recognise it.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses numeric addresses and does no name lookup. Any other host name gives a
    // null address and is refused, even if it would resolve to this machine.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

bool zr::online::isEmailAddress(const QString& text)
{
    // The domain needs at least one dot, and each of its labels has to begin and end with a letter
    // or digit: "mail.example" fits, while "mail" and "-mail.example" do not.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$)"));
    // The length is tested first, so a text of 255 characters is refused without running the
    // pattern.
    return text.size() <= 254 && pattern.match(text).hasMatch();
}

// --- Creation

std::shared_ptr<ZRTomelyOnlineClient> ZRTomelyOnlineClient::create(const std::optional<QUrl>& baseURL)
{
    // Each condition that is not met ends in a null client. resetSharedInstanceWithEndpoint stores
    // that null, so keptInstance can answer null and its callers have to test for it.
    if (ZRBundle::mainBundle()->isQuotivaBundle())
        return {};
    if (!zr::online::isFeatureEnabled(featureFlag()))
        return {};
    QUrl url;
    if (baseURL) {
        url = *baseURL;
    } else {
        const auto defaults = ZRUserDefaults::standardUserDefaults();
        const QUrl fallback = zr::online::defaultServiceURL();
        // The configured address is registered before the lookup below, so that the lookup can
        // find it when no other address has been set under this key.
        if (!fallback.isEmpty())
            defaults->registerDefaults({{ZRTomelyOnlineUserDefaultsKeyURL, fallback.toString()}});
        const QString text = defaults->stringForKey(ZRTomelyOnlineUserDefaultsKeyURL);
        url = QUrl(text, QUrl::StrictMode);
        // Strict parsing can still accept a text without a host, and an empty text is tested by
        // itself; in these cases the service stays off and the log shows the text that was found.
        if (text.isEmpty() || !url.isValid() || url.host().isEmpty()) {
            ZRLogError(QStringLiteral("Custom Tomely Online URL in UserDefaults at key \"%1\" not valid (\"%2\"). Disabling Tomely Online.")
                    .arg(ZRTomelyOnlineUserDefaultsKeyURL, text));
            return {};
        }
    }
    // Passwords and tokens travel to this address: never in the clear.
    if (!zr::online::isAcceptableServiceURL(url)) {
        ZRLogError(QStringLiteral("Tomely Online URL \"%1\" is neither https nor a loopback address. Disabling Tomely Online.")
                .arg(url.toString(QUrl::RemoveUserInfo)));
        return {};
    }
    auto client = std::make_shared<ZRTomelyOnlineClient>(url);
    ZRLogWarning(QStringLiteral("Starting Tomely Online with endpoint URL: %1").arg(url.toString()));
    // These steps stay out of the constructor because the hosted files and the queued block need a
    // shared_ptr to the client, and none exists until make_shared has returned.
    client->startObserving();
    // The hosted files work for this client, and for no other.
    client->setHostedFilesAPI(ZRTomelyOnlineHostedFiles::create(client));
    // Once the non-resident database is open.
    const std::weak_ptr<ZRTomelyOnlineClient> weak = client;
    // The block holds the client weakly: one that is dropped before the database opens is not kept
    // alive, and its reconciliation is skipped.
    if (client->m_coordinator)
        client->m_coordinator->openDBQueue().async([weak] {
            if (const auto self = weak.lock())
                self->reconcileOnlineObjects();
        });
    return client;
}

ZRTomelyOnlineClient::ZRTomelyOnlineClient(const QUrl& baseURL)
    : m_http(std::make_unique<ZRHTTPOperationClient>(baseURL, QStringLiteral("com.halvorsek.tomelyonline.requests")))
    , m_loginQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomelyonline.signIn")))
    , m_databaseWorkQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomelyonline.databaseWork")))
    , m_refreshFromServerQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomelyonline.serverRefresh")))
    , m_propertyQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomelyonline.propertyQueue")))
    , m_refreshQueue(ZROperationQueue::create(QStringLiteral("com.halvorsek.tomelyonline.refresh")))
    , m_coordinator(ZRLibraryStoreCoordinator::nonResidentCoordinator())
{
    // JSON in both directions suits the ordinary requests. The token endpoint needs form fields
    // and a raw answer, which is why makeTokenClient builds a separate client rather than changing
    // these settings for a while.
    m_http->setParameterEncoding(ZRHTTPParameterEncoding::JSON);
    m_http->setResponseSerialization(ZRHTTPResponseSerialization::JSON);
    // The service sends some of its JSON as plain text.
    m_http->addAcceptableContentType(QStringLiteral("text/plain"));
    m_http->setDefaultHeader("Accept", "application/json");
    m_refreshQueue->setMaxConcurrentOperationCount(1);
    // Written without the lock, since no other thread can know the object during construction.
    m_clientID = zr::web::configuredValue(ZRTomelyOnlineClientIDKey);
}

ZRTomelyOnlineClient::~ZRTomelyOnlineClient()
{
    // The observers capture a bare this. If they outlived the client, the next update notification
    // would call into a destroyed object.
    stopObserving();
}

void ZRTomelyOnlineClient::resetSharedInstanceWithEndpoint(const std::optional<QString>& endpoint)
{
    // The lock is held over the whole exchange, so keptInstance waits and then gets the new
    // client. The old one stops observing first; with both listening, one local edit would be
    // handled twice.
    const std::lock_guard lock(keptMutex);
    if (keptClient())
        keptClient()->stopObserving();
    // A given endpoint skips the lookup in the user defaults but goes through the same address
    // test; without one, create finds the address itself.
    keptClient() = create(endpoint ? std::optional<QUrl>(QUrl(*endpoint)) : std::nullopt);
}

std::shared_ptr<ZRTomelyOnlineClient> ZRTomelyOnlineClient::keptInstance()
{
    const std::lock_guard lock(keptMutex);
    return keptClient();
}

void ZRTomelyOnlineClient::startObserving()
{
    // The numbers are model types: 0 is a publication and 2 a collection, as the handlers and
    // ZRNameVariantType show.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // Local edits of online objects go to the service.
    center.addObserver(this, zr::notificationNameForModelType(0, QStringLiteral("update")), {},
        [this](const ZRNotification& notification) { didUpdatePublication(notification); });
    center.addObserver(this, zr::notificationNameForModelType(2, QStringLiteral("update")), {},
        [this](const ZRNotification& notification) { didUpdateCollection(notification); });
}

void ZRTomelyOnlineClient::stopObserving()
{
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

// Sorts the stored online objects into two groups. Those with both an online uuid and a subsection
// are observed again, and those lacking either are deleted through their own controller. An object
// without a controller is left as it is. The shared collections are handled before the reading
// list, and a missing reading list ends the work.
void ZRTomelyOnlineClient::reconcileOnlineObjects()
{
    const auto controller = m_coordinator
        ? std::dynamic_pointer_cast<ZRCollectionsController>(m_coordinator->controllerOfClass(ZRCollectionsController::controllerClassName))
        : nullptr;
    if (!controller)
        return;
    // The shared-collections divider lists the stored shared collections
    // only while a shared client is installed and signed in; otherwise its
    // one child is the profile entry, which is not stored and has nothing to
    // observe or delete. The divider holds no publications of its own.
    if (const auto shared = ZRTomelyOnlineAPI::sharedInstance(); shared && shared->loggedIn()) {
        for (const auto& collection : controller->collectionsOfType(ZRCollectionTypeTomelyOnlineShared)) {
            if (!collection)
                continue;
            if (!collection->tomelyOnlineUUID().isEmpty() && !collection->subsection().isEmpty()) {
                addObservedCollection(collection);
                continue;
            }
            if (const auto owner = collection->controller())
                owner->deleteObject(collection);
        }
    }
    const auto readingList = controller->tomelyOnlineReadingListDividerCollection();
    if (!readingList)
        return;
    for (const auto& publication : controller->publicationsInCollection(readingList, false, false)) {
        const auto object = std::dynamic_pointer_cast<ZRManagedObject>(publication);
        // Observing and deleting work on managed objects, so a publication that is not one is
        // passed over.
        if (!object)
            continue;
        if (!object->tomelyOnlineUUID().isEmpty() && !object->subsection().isEmpty()) {
            addObservedPublication(object);
            continue;
        }
        if (const auto owner = object->controller())
            owner->deleteObject(object);
    }
}

// --- Class operations

std::optional<QString> ZRTomelyOnlineClient::subsectionNameForCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return std::nullopt;
    if (collection->type() == ZRCollectionTypeReadingList)
        return ZRTomelyOnlineReadingListSubsection;
    if (collection->type() == ZRCollectionTypeTomelyOnlineShared) {
        const QString uuid = collection->tomelyOnlineUUID();
        if (uuid.isEmpty())
            return std::nullopt;
        // A shared collection with the uuid "abc" gets the subsection "online--abc". One without a
        // uuid, like a collection of any type not tested here, has no subsection, which differs
        // from having an empty one.
        return QStringLiteral("online--") + uuid;
    }
    return std::nullopt;
}

bool ZRTomelyOnlineClient::isValidPassword(const QString& password, QString* errorMessage)
{
    if (password.isEmpty()) {
        if (errorMessage)
            *errorMessage = tr("Please enter a password");
        return false;
    }
    // Six characters are the minimum: a password of five is refused and one of six passes.
    // errorMessage may be null, and it is left untouched when the password is accepted.
    if (password.size() > 5)
        return true;
    if (errorMessage)
        *errorMessage = tr("Suggested password is too short");
    return false;
}

void ZRTomelyOnlineClient::setCurrentLibraryHasPreviouslyUsedTomelyOnline(bool used)
{
    // Without an open library nothing is recorded, and the matching read answers false.
    if (const auto library = libraryCoordinator())
        library->setMetadataBoolValue(used, ZRTomelyOnlineSignedUpMetadataKey);
}

bool ZRTomelyOnlineClient::currentLibraryHasPreviouslyUsedTomelyOnline()
{
    const auto library = libraryCoordinator();
    return library && library->metadataBoolValueForKey(ZRTomelyOnlineSignedUpMetadataKey);
}

bool ZRTomelyOnlineClient::checkLoggedInForService(const QString& service)
{
    // Works from the secret store alone, so it needs no client. Looking at the first account is
    // enough because setRefreshToken removes the items of other accounts under the same service.
    // An account whose item cannot be read counts as signed out.
    const auto store = ZRSecretStore::defaultStore();
    const QStringList accounts = store->accounts(service);
    if (accounts.isEmpty())
        return false;
    const auto token = store->secret(service, accounts.first());
    if (!token)
        ZRLogError(QStringLiteral("Tomely Online: Error accessing keychain %1").arg(QStringLiteral("no readable item")));
    return token.has_value();
}

std::optional<QJsonObject> ZRTomelyOnlineClient::textResources()
{
    // The file is read once per process and the outcome is kept, failures included: a missing or
    // malformed file gives nullopt on later calls as well.
    static std::once_flag once;
    static std::optional<QJsonObject> resources;
    std::call_once(once, [] {
        const QString path
            = ZRBundle::resourcesBundle()->pathForResource(QStringLiteral("TomelyOnlineCopy"), QStringLiteral("json"), QStringLiteral("Configuration"));
        if (path.isEmpty())
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QJsonParseError error;
        // At most 1 MiB (1048576 bytes) is read. A larger file is cut there, and cut JSON normally
        // fails to parse and ends in the log line below.
        const QJsonDocument document = QJsonDocument::fromJson(file.read(1024 * 1024), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            ZRLogError(QStringLiteral("Error opening TomelyOnlineCopy.json at path: %1 error: %2").arg(path, error.errorString()));
            return;
        }
        resources = document.object();
    });
    return resources;
}

// --- Collections

QList<std::shared_ptr<ZRCollection>> ZRTomelyOnlineClient::observedCollections() const
{
    // The caller gets its own copy, taken under the lock, and can walk through it while a sign-out
    // empties the member.
    const std::lock_guard lock(m_mutex);
    return m_observedCollections;
}

// --- The client

bool ZRTomelyOnlineClient::isCustomEndpoint() const
{
    // When no default is configured the right side is an empty URL, so a client with any address
    // counts as custom.
    return baseURL() != zr::online::defaultServiceURL();
}

QString ZRTomelyOnlineClient::shortBlurb() const
{
    return tr("Tomely Online allows you to create Shared Collections with your colleagues, and provides a convenient Reading List that is kept in sync across all your devices.");
}

void ZRTomelyOnlineClient::setCallbackQueue(const ZRDispatchQueue& queue)
{
    // An empty queue stands for the main queue. The choice goes to the HTTP client and is kept
    // here too, so that answers and the errors sent through deliver arrive in the same place.
    const ZRDispatchQueue chosen = queue ? queue : ZRDispatchQueue::main();
    m_http->setCallbackQueue(chosen);
    const std::lock_guard lock(m_mutex);
    m_callbackQueue = chosen;
}

ZRDispatchQueue ZRTomelyOnlineClient::callbackQueue() const
{
    const std::lock_guard lock(m_mutex);
    return m_callbackQueue;
}

void ZRTomelyOnlineClient::deliver(std::function<void()> block) const
{
    // The block is queued even when the outcome is known at once. Callers therefore see an early
    // refusal the same way as a network answer, and not from inside their own call.
    callbackQueue().async(std::move(block));
}

std::shared_ptr<ZROperationQueue> ZRTomelyOnlineClient::patchQueue()
{
    // Created on first use, under the lock so that two threads cannot each make a queue. A limit
    // of one keeps patches from overtaking each other.
    const std::lock_guard lock(m_mutex);
    if (!m_patchQueue) {
        m_patchQueue = ZROperationQueue::create(QStringLiteral("com.halvorsek.tomelyonline.patches"));
        m_patchQueue->setMaxConcurrentOperationCount(1);
    }
    return m_patchQueue;
}

QString ZRTomelyOnlineClient::clientID() const
{
    const std::lock_guard lock(m_mutex);
    return m_clientID;
}

void ZRTomelyOnlineClient::setClientID(const QString& clientID)
{
    const std::lock_guard lock(m_mutex);
    m_clientID = clientID;
}

void ZRTomelyOnlineClient::setClientSecret(const QString& secret)
{
    const std::lock_guard lock(m_mutex);
    m_clientSecret = secret;
}

ZRTomelyOnlineClient::Credentials ZRTomelyOnlineClient::credentials() const
{
    // The secret is looked for in three places, and the first that has one wins: the value set in
    // code, the environment variable, then the secret store. The members are copied under the lock
    // and the slower lookups follow without it.
    Credentials found;
    {
        const std::lock_guard lock(m_mutex);
        found = {m_clientID, m_clientSecret};
    }
    if (found.clientSecret.isEmpty())
        found.clientSecret = qEnvironmentVariable("TOMELY_ONLINE_CLIENT_SECRET");
    // The stored secret is filed under the client id, so without an id there is nothing to look
    // up.
    if (found.clientSecret.isEmpty() && !found.clientID.isEmpty())
        if (const auto stored = ZRSecretStore::defaultStore()->secret(ZRTomelyOnlineClientSecretService, found.clientID))
            found.clientSecret = QString::fromUtf8(*stored);
    return found;
}

bool ZRTomelyOnlineClient::hasClientCredentials() const
{
    const Credentials found = credentials();
    return !found.clientID.isEmpty() && !found.clientSecret.isEmpty();
}

ZRError ZRTomelyOnlineClient::missingClientCredentialsError() const
{
    return onlineError(ZRTomelyOnlineErrorMissingClientCredentials,
        tr("Tomely Online is not configured for signing in."),
        tr("Set the client id (\"%1\") and the client secret (TOMELY_ONLINE_CLIENT_SECRET or the secret store service \"%2\").")
            .arg(ZRTomelyOnlineClientIDKey, ZRTomelyOnlineClientSecretService));
}

// --- Tokens

QString ZRTomelyOnlineClient::email()
{
    {
        // An address in memory wins, so the secret store is asked only while none is known.
        const std::lock_guard lock(m_mutex);
        if (!m_email.isEmpty())
            return m_email;
    }
    const QStringList accounts = ZRSecretStore::defaultStore()->accounts(ZRTomelyOnlineServiceName);
    // The store was read without the lock, so the member is tested again: an address set by
    // another thread in the meantime must not be overwritten.
    const std::lock_guard lock(m_mutex);
    if (m_email.isEmpty() && !accounts.isEmpty())
        m_email = accounts.first();
    return m_email;
}

void ZRTomelyOnlineClient::setEmail(const QString& email)
{
    const std::lock_guard lock(m_mutex);
    m_email = email;
}

QString ZRTomelyOnlineClient::accessToken() const
{
    const std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void ZRTomelyOnlineClient::setAccessToken(const QString& token)
{
    {
        const std::lock_guard lock(m_mutex);
        m_accessToken = token;
    }
    // The header is built after the lock is released because authorizationHeader takes it again to
    // read the token. An empty token gives an empty header value and not "Bearer " without a
    // token.
    m_http->setDefaultHeader("Authorization", token.isEmpty() ? QByteArray() : authorizationHeader());
}

QByteArray ZRTomelyOnlineClient::authorizationHeader() const
{
    return "Bearer " + accessToken().toUtf8();
}

QString ZRTomelyOnlineClient::keychainServiceName() const
{
    const std::lock_guard lock(m_mutex);
    return m_keychainServiceName;
}

void ZRTomelyOnlineClient::setKeychainServiceName(const QString& service)
{
    {
        const std::lock_guard lock(m_mutex);
        if (service == m_keychainServiceName)
            return;
        m_keychainServiceName = service;
        // The cached token belongs to the previous service and would otherwise be returned for the
        // new one. Setting the name already in use has returned above and so does not end the
        // session.
        m_refreshToken.clear();
    }
    logOut();
}

QString ZRTomelyOnlineClient::refreshToken()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_refreshToken.isEmpty())
            return m_refreshToken;
    }
    const QString address = email();
    if (address.isEmpty())
        return {};
    // Read outside the lock. If the item is missing or unreadable the member stays empty, so the
    // next call asks the store again and a token stored later is found.
    const auto stored = ZRSecretStore::defaultStore()->secret(keychainServiceName(), address);
    const std::lock_guard lock(m_mutex);
    m_refreshToken = stored ? QString::fromUtf8(*stored) : QString();
    return m_refreshToken;
}

void ZRTomelyOnlineClient::setRefreshToken(const QString& token)
{
    // Leaves one account per service: a token for one address removes the items of other
    // addresses, and an empty token removes the items of every listed account. The token is filed
    // under email(), so the address has to be set before a new token is.
    const auto store = ZRSecretStore::defaultStore();
    const QString service = keychainServiceName();
    const QString address = email();
    // Under the service that was listed: another service's items are not ours.
    for (const QString& account : store->accounts(service))
        if (token.isEmpty() || account != address)
            store->removeSecret(service, account);
    // A token that cannot be stored is logged and still kept in memory, so the running session
    // goes on. Without an address there is nothing to file it under, and memory is the one place
    // that holds it.
    if (!token.isEmpty() && !address.isEmpty()
        && !store->setSecret(service, address, token.toUtf8(), QStringLiteral("Tomely Online")))
        ZRLogError(QStringLiteral("Tomely Online: Error accessing keychain %1").arg(QStringLiteral("the token could not be stored")));
    const std::lock_guard lock(m_mutex);
    m_refreshToken = token;
}

bool ZRTomelyOnlineClient::fileHostingSharedCollections() const
{
    const std::lock_guard lock(m_mutex);
    return m_fileHostingSharedCollections;
}

bool ZRTomelyOnlineClient::fileHostingReadingList() const
{
    const std::lock_guard lock(m_mutex);
    return m_fileHostingReadingList;
}

std::function<void()> ZRTomelyOnlineClient::reauthenticationBlock() const
{
    const std::lock_guard lock(m_mutex);
    return m_reauthenticationBlock;
}

void ZRTomelyOnlineClient::setReauthenticationBlock(std::function<void()> block)
{
    const std::lock_guard lock(m_mutex);
    m_reauthenticationBlock = std::move(block);
}

QString ZRTomelyOnlineClient::tempEmail() const
{
    const std::lock_guard lock(m_mutex);
    return m_tempEmail;
}

void ZRTomelyOnlineClient::setPasswordPresenter(PasswordPresenter presenter)
{
    const std::lock_guard lock(m_mutex);
    m_passwordPresenter = std::move(presenter);
}

// --- Accounts

void ZRTomelyOnlineClient::createAccountWithEmail(const QString& email, const QString& password, const QString& fullName,
    const Success& success, const ErrorCallback& failure)
{
    // Exactly two parts are taken as first and last name: "Jane Doe" gives "Jane" and "Doe". "Jane
    // van Doe" has three parts, and so has a name with a double space, because split keeps the
    // empty part; those go to the name parser.
    const QStringList parts = fullName.split(u' ');
    QString first;
    QString last;
    if (parts.size() == 2) {
        first = parts[0];
        last = parts[1];
    } else {
        const QVariantMap name = zr::parsedName(fullName);
        first = zr::prenameString(name);
        last = zr::surnameString(name);
    }
    createAccountWithEmail(email, password, first, last, success, failure);
}

void ZRTomelyOnlineClient::createAccountWithEmail(const QString& email, const QString& password, const QString& firstName,
    const QString& lastName, const Success& success, const ErrorCallback& failure)
{
    {
        // Only the address is kept for the activation: the password is asked
        // for again then.
        const std::lock_guard lock(m_mutex);
        m_tempEmail = email;
    }
    if (email.isEmpty() || password.isEmpty()) {
        if (failure)
            deliver([failure] { failure(badInformationRegistrationError()); });
        return;
    }
    // An address that is signed in and has a refresh token needs no request to be known as
    // registered. The error has no underlying cause here, hence the null pointer.
    if (email == this->email() && !refreshToken().isEmpty()) {
        if (failure)
            deliver([failure, email] { failure(alreadyRegisteredErrorForEmail(email, nullptr)); });
        return;
    }
    const auto library = libraryCoordinator();
    const QJsonObject user{{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
        {QStringLiteral("tomely_library_id"), library ? library->localID() : QString()},
        {QStringLiteral("firstname"), firstName}, {QStringLiteral("lastname"), lastName}};
    auto operation = m_http->operationWithRequest(
        m_http->requestWithMethod("POST", QStringLiteral("/v1/users"), {{QStringLiteral("user"), user}}),
        [success](const Operation& op, const QJsonDocument& json) {
            if (success)
                success(op, json);
        },
        [failure, email](const Operation& op, const ZRError& error) {
            // failure may be empty. Status 400 is reported as an address already registered, with
            // the request error as its cause; any other failure is passed on unchanged.
            if (!failure)
                return;
            if (op && op->response().statusCode() == 400)
                failure(alreadyRegisteredErrorForEmail(email, &error));
            else
                failure(error);
        });
    // The body contains the password. The wipe is requested before the operation is queued, since
    // the transfer may begin as soon as it is.
    operation->setWipesBodyAfterSending(true);
    m_http->enqueue(operation);
}

// --- Token requests

std::unique_ptr<ZRHTTPOperationClient> ZRTomelyOnlineClient::makeTokenClient() const
{
    // None of this client's headers: no "Accept", no "Authorization".
    auto client = std::make_unique<ZRHTTPOperationClient>(baseURL(), QStringLiteral("com.halvorsek.tomelyonline.token"));
    // OAuth 2 token endpoints take form fields, not JSON. The raw answer is parsed in
    // requestTokens, which can then tell a transfer that failed from an answer that is no JSON.
    client->setParameterEncoding(ZRHTTPParameterEncoding::Form);
    client->setResponseSerialization(ZRHTTPResponseSerialization::Raw);
    client->setMaximumAnswerSize(maximumTokenAnswerSize);
    client->setCallbackQueue(callbackQueue());
    return client;
}

void ZRTomelyOnlineClient::requestTokens(QList<QPair<QString, QString>> form,
    const std::function<void(const Operation&, const QJsonDocument&)>& success, const Failure& failure)
{
    // Both callbacks capture this pointer. It is what keeps the short-lived client alive until the
    // answer arrives, as this function holds it no longer than its own run.
    std::shared_ptr<ZRHTTPOperationClient> tokenClient = makeTokenClient();
    Operation operation;
    {
        // The form's only holder once this block is left is the operation,
        // which overwrites it after the transfer.
        ZRHTTPRequest request = tokenClient->requestWithMethod("POST", QStringLiteral("/oauth/token"));
        request.body = zr::http::formEncoded(form);
        // The form carries the client secret and a password or token. This copy goes as soon as
        // the encoded body exists.
        form.clear();
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        operation = tokenClient->operationWithRequest(
            request,
            [tokenClient, success](const Operation& op, const QJsonDocument&) {
                // A body that does not parse still calls success, with an empty document. Callers
                // therefore have to test isObject() before they read any token.
                QJsonParseError error;
                const QJsonDocument json = QJsonDocument::fromJson(op->responseData(), &error);
                success(op, error.error == QJsonParseError::NoError ? json : QJsonDocument());
            },
            [tokenClient, failure](const Operation& op, const ZRError& error) { failure(op, error); });
    }
    operation->setWipesBodyAfterSending(true);
    tokenClient->enqueue(operation);
}

void ZRTomelyOnlineClient::logInWithEmail(const QString& email, const std::optional<QString>& password,
    const std::function<void()>& success, const ErrorCallback& failure)
{
    // One of the two is enough to go on: a password without an address sends a form without
    // "username". When both are missing, failure receives a null error.
    if (email.isEmpty() && !password) {
        if (failure)
            deliver([failure] { failure(ZRError()); });
        return;
    }
    const Credentials client = credentials();
    // Tested before logOut, so that a client that is not configured for signing in does not end
    // the session the user still has.
    if (client.clientID.isEmpty() || client.clientSecret.isEmpty()) {
        if (failure)
            deliver([failure, error = missingClientCredentialsError()] { failure(error); });
        return;
    }
    // Ends the previous session first, which also drops its queued requests and stored token
    // before new ones arrive.
    logOut();
    QList<QPair<QString, QString>> form{
        {QStringLiteral("client_id"), client.clientID}, {QStringLiteral("client_secret"), client.clientSecret}};
    if (!email.isEmpty())
        form.append({QStringLiteral("username"), email});
    if (password)
        form.append({QStringLiteral("password"), *password});
    form.append({QStringLiteral("grant_type"), QStringLiteral("password")});
    // The callbacks hold the client weakly. If it is gone when the answer comes, the answer is
    // dropped and neither success nor failure is called.
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    requestTokens(
        std::move(form),
        [weak, email, success, failure](const Operation&, const QJsonDocument& json) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!json.isObject()) {
                if (failure)
                    failure(ZRError(ZRTomelyOnlineErrorDomain, ZRTomelyOnlineErrorBadRequest, tr("The sign-in answer is no JSON.")));
                return;
            }
            const QJsonObject answer = json.object();
            // The change of session runs on the same queue as the work of logOut. The address is
            // set before the refresh token, because the token is stored under it.
            self->m_loginQueue.sync([&] {
                self->setEmail(email);
                self->setAccessToken(answer.value(QStringLiteral("access_token")).toString());
                self->setRefreshToken(answer.value(QStringLiteral("refresh_token")).toString());
                // logOut left both queues suspended. What has gathered in them since is dropped
                // before they start again, so it is not sent in the new session. The two requests
                // below have to come after this point or they would be cancelled too.
                self->m_http->cancelAllOperations();
                self->m_http->resume();
                self->m_refreshQueue->cancelAllOperations();
                self->m_refreshQueue->setSuspended(false);
                self->postQorvaIDInBackground();
                ZRNotificationCenter::defaultCenter().post(ZRTomelyOnlineLoggedInChangedNotification);
                // Signing in is reported once the permissions request has ended. Its handler runs
                // after a failure as well, so an account whose permissions cannot be read is still
                // signed in.
                self->refreshPermissionsWithCompletionHandler([weak, success] {
                    if (const auto client = weak.lock(); client && success)
                        client->deliver(success);
                });
            });
        },
        [weak, email, success, failure](const Operation& op, const ZRError& error) {
            const auto self = weak.lock();
            if (!self)
                return;
            // Retrying asks for the password again: none is kept for it.
            const auto retry = [weak, email, success, failure] {
                if (const auto client = weak.lock())
                    client->askPasswordAndLogIn(email, success, failure);
            };
            // Wrong credentials are no stale token: the sign-in never renews.
            self->handleFailureResponse(op && op->hasResponse() ? std::optional(op->response()) : std::nullopt, retry,
                [weak, error, failure](const ZRError& handled) {
                    if (const auto client = weak.lock())
                        client->signInFailed(handled, error, failure);
                },
                error, true);
        });
}

void ZRTomelyOnlineClient::signInFailed(const ZRError& error, const ZRError& requestError, const ErrorCallback& failure)
{
    // A null error means there is nothing to report, so failure is not called.
    if (error.isNull() || !failure)
        return;
    // The re-authentication error would ask the user to sign in, which is what was just tried. It
    // is replaced by a text about the credentials; other errors pass unchanged.
    if (error.domain() != ZRTomelyOnlineErrorDomain || error.code() != ZRTomelyOnlineErrorReauthentication) {
        failure(error);
        return;
    }
    // Domain and code come from the request, so callers can still tell what went wrong while the
    // user reads the new text.
    ZRError signIn(requestError.domain(), requestError.code(), tr("Couldn't sign in to Tomely Online"));
    signIn.setRecoverySuggestion(tr("Check your credentials, and try again."));
    signIn.setUnderlyingError(requestError);
    auto attempter = std::make_shared<ZRRecoveryAttempter>();
    attempter->addOption(tr("Try Again"), [] { return true; });
    const QUrl reset = URLForPasswordReset();
    // The address is captured by value, so this option works even if the client is gone when it is
    // chosen.
    attempter->addOption(tr("Forgotten Password"), [reset] { return zr::browser::openInDefaultBrowser(reset); });
    ZRRecoveryAttempter::attach(signIn, attempter);
    failure(signIn);
}

void ZRTomelyOnlineClient::askPasswordAndLogIn(const QString& email, const std::function<void()>& success, const ErrorCallback& failure)
{
    // The presenter is copied under the lock and called without it: it may answer at once, and the
    // sign-in that follows takes the same lock.
    PasswordPresenter presenter;
    {
        const std::lock_guard lock(m_mutex);
        presenter = m_passwordPresenter;
    }
    if (email.isEmpty() || !presenter) {
        if (failure)
            deliver([failure] { failure(ZRError()); });
        return;
    }
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    presenter(email, [weak, email, success, failure](const std::optional<QString>& password) {
        const auto self = weak.lock();
        if (!self)
            return;
        // An absent password means that none was entered, which ends in a null error. An empty
        // text is a given password and goes on to the sign-in.
        if (!password) {
            if (failure)
                self->deliver([failure] { failure(ZRError()); });
            return;
        }
        self->logInWithEmail(email, password, success, failure);
    });
}

void ZRTomelyOnlineClient::refreshAccessTokenWithSuccess(const std::function<void()>& success, const ErrorCallback& failure)
{
    const QString token = refreshToken();
    // Without a refresh token no request could succeed, so the caller is told at once that a new
    // sign-in is needed.
    if (token.isEmpty()) {
        if (failure)
            deliver([failure] { failure(ZRError(ZRTomelyOnlineErrorDomain, ZRTomelyOnlineErrorReauthentication)); });
        return;
    }
    const Credentials client = credentials();
    if (client.clientID.isEmpty() || client.clientSecret.isEmpty()) {
        if (failure)
            deliver([failure, error = missingClientCredentialsError()] { failure(error); });
        return;
    }
    QList<QPair<QString, QString>> form{
        {QStringLiteral("client_id"), client.clientID}, {QStringLiteral("client_secret"), client.clientSecret}};
    const QString address = email();
    if (!address.isEmpty())
        form.append({QStringLiteral("username"), address});
    form.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    // The refresh token takes the place of the password in the form, so the user is not asked for
    // anything during a renewal.
    form.append({QStringLiteral("refresh_token"), token});
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    requestTokens(
        std::move(form),
        [weak, success, failure](const Operation&, const QJsonDocument& json) {
            const auto self = weak.lock();
            if (!self)
                return;
            // The test comes before the setters, so an answer that is no JSON leaves the tokens
            // held so far in place.
            if (!json.isObject()) {
                if (failure)
                    failure(ZRError(ZRTomelyOnlineErrorDomain, ZRTomelyOnlineErrorBadRequest));
                return;
            }
            self->setAccessToken(json.object().value(QStringLiteral("access_token")).toString());
            self->setRefreshToken(json.object().value(QStringLiteral("refresh_token")).toString());
            self->postQorvaIDInBackground();
            // Waiting requests are resent from success, and so after the permissions request has
            // ended, whichever way it ends.
            self->refreshPermissionsWithCompletionHandler([success] {
                if (success)
                    success();
            });
        },
        [weak, success, failure](const Operation& op, const ZRError& error) {
            const auto self = weak.lock();
            if (!self)
                return;
            // A refused renewal is not renewed again: that ends as the
            // re-authentication error.
            self->handleFailureResponse(op && op->hasResponse() ? std::optional(op->response()) : std::nullopt,
                [weak, success, failure] {
                    if (const auto client = weak.lock())
                        client->refreshAccessTokenWithSuccess(success, failure);
                },
                [failure](const ZRError& handled) {
                    if (failure)
                        failure(handled);
                },
                error, true);
        });
}

void ZRTomelyOnlineClient::refreshPermissionsWithCompletionHandler(const std::function<void()>& handler)
{
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    getAuthenticatedPath(
        QStringLiteral("/account/permissions"), {},
        [weak, handler](const Operation&, const QJsonDocument& json) {
            if (const auto self = weak.lock()) {
                // A missing entry or one that is no boolean reads as false. An answer of
                // {"publications":{"upload":true}} therefore allows uploads to shared collections
                // and not to the reading list.
                const QJsonObject permissions = json.object();
                bool shared = false;
                bool readingList = false;
                {
                    const std::lock_guard lock(self->m_mutex);
                    shared = self->m_fileHostingSharedCollections = permissions.value(QStringLiteral("publications"))
                                                                        .toObject()
                                                                        .value(QStringLiteral("upload"))
                                                                        .toBool(false);
                    readingList = self->m_fileHostingReadingList = permissions.value(QStringLiteral("readinglist"))
                                                                       .toObject()
                                                                       .value(QStringLiteral("upload"))
                                                                       .toBool(false);
                }
                // The hosted files are told from local copies after the lock is released, so that
                // they can call back into the client.
                if (const auto hosted = self->hostedFilesAPI())
                    hosted->setFileHostingPermissions(shared, readingList);
            }
            if (handler)
                handler();
        },
        [handler](const Operation&, const ZRError& error) {
            // The flags keep their earlier values on failure, and the handler runs all the same,
            // because sign-in and renewal wait for it.
            ZRLogError(QStringLiteral("Failed to get permissions for Tomely Online account %1").arg(error.debugDescription()));
            if (handler)
                handler();
        });
}

QString ZRTomelyOnlineClient::qorvaKey(const QString& userID) const
{
    // The user id is the account name in the secret store, so without one there is nowhere to
    // look.
    if (userID.isEmpty())
        return {};
    const auto store = ZRSecretStore::defaultStore();
    const auto library = libraryCoordinator();
    // A key left in the library file moves to the secret store once.
    const QString inLibrary = library ? library->metadataValueForKey(QStringLiteral("qorva_api_key")) : QString();
    // The key leaves the library only after the store has taken it. If storing fails it stays
    // where it is, and the move is tried again on the next call.
    if (!inLibrary.trimmed().isEmpty()
        && store->setSecret(ZRTomelyOnlineQorvaKeyService, userID, inLibrary.toUtf8(), QStringLiteral("qorva key")))
        library->removeMetadataForKey(QStringLiteral("qorva_api_key"));
    const auto stored = store->secret(ZRTomelyOnlineQorvaKeyService, userID);
    return stored ? QString::fromUtf8(*stored) : QString();
}

void ZRTomelyOnlineClient::postQorvaIDInBackground()
{
    const auto library = libraryCoordinator();
    const QString userID = library ? library->metadataValueForKey(QStringLiteral("qorva_userid")) : QString();
    const QString key = qorvaKey(userID.trimmed());
    // Users without a qorva account have one of these empty, and then nothing is sent. Otherwise
    // the call returns at once and its outcome is only logged.
    if (userID.trimmed().isEmpty() || key.trimmed().isEmpty())
        return;
    const QJsonObject user{{QStringLiteral("qorva_id"), userID}, {QStringLiteral("qorva_api_key"), key}};
    patchAuthenticatedPath(
        QStringLiteral("/v1/users/qorva"), {{QStringLiteral("user"), user}},
        [](const Operation&, const QJsonDocument&) { ZRLogInfo(QStringLiteral("Successfully notified Tomely Online of qorva_id")); },
        [userID](const Operation&, const ZRError& error) {
            ZRLogError(QStringLiteral("Failed to notify Tomely Online of qorva_id %1 with error %2").arg(userID, error.debugDescription()));
        });
}

void ZRTomelyOnlineClient::teapot(const std::function<void(int status)>& success, const ErrorCallback& failure)
{
    // Sent without authentication, so a refusal starts no renewal. Any HTTP answer counts as
    // success: a 503 arrives as success(503), and failure remains for requests that got no status
    // at all.
    m_http->getPath(
        QStringLiteral("/v1/teapot"), {},
        [success](const Operation& op, const QJsonDocument&) {
            if (success)
                success(op->response().statusCode());
        },
        [success, failure](const Operation& op, const ZRError& error) {
            // Any answer reports its status, whatever its body.
            if (op && op->hasResponse() && op->response().statusCode() != 0) {
                if (success)
                    success(op->response().statusCode());
            } else if (failure) {
                failure(error);
            }
        });
}

void ZRTomelyOnlineClient::logOut()
{
    // A second sign-out returns here, so it posts no further notification and leaves the queues as
    // they are.
    if (!loggedIn())
        return;
    m_loginQueue.sync([this] {
        // The refresh queue is suspended before it is emptied; in the other order an operation
        // could start between the two steps.
        m_refreshQueue->setSuspended(true);
        m_refreshQueue->cancelAllOperations();
        m_http->cancelAllOperations();
        m_http->suspend();
        {
            // The observed lists are emptied together, so no reader finds part of the old session.
            // The block ends before the setters below, since they take the same lock.
            const std::lock_guard lock(m_mutex);
            m_observedCollections.clear();
            m_observedPublications.clear();
            m_observedRecords.clear();
            m_observedCollectionNames.clear();
        }
        // The token goes before the address. setRefreshToken calls email(), which reads an account
        // back from the store while no address is held; clearing the address first could bring it
        // back.
        setRefreshToken({});
        setEmail({});
        setAccessToken({});
        // Posted last, so that observers who ask for the address or the tokens find them cleared.
        ZRNotificationCenter::defaultCenter().post(ZRTomelyOnlineLoggedInChangedNotification);
    });
}

void ZRTomelyOnlineClient::ensureCleanDB()
{
    // Blocks the caller until the running requests have ended, so that their answers do not put
    // rows back after the clean-up. The removal then waits its turn behind any sign-in or sign-out
    // on the login queue.
    m_http->waitUntilIdle();
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    m_loginQueue.async([weak] {
        if (const auto self = weak.lock())
            self->removeDatabaseObjects();
    });
}

void ZRTomelyOnlineClient::removeDatabaseObjects()
{
    if (!m_coordinator)
        return;
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        m_coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        m_coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
    // Both controllers are needed, and without either nothing is touched: collections removed
    // alone would leave their publications behind.
    if (!publications || !collections)
        return;
    // Publications are gathered here and deleted together at the end, on the database queue. The
    // shared collections are already gone by then.
    QList<std::shared_ptr<ZRPublication>> doomed;
    doomed.reserve(2000);
    // The reading list keeps its row and loses its publications.
    const auto readingList = collections->tomelyOnlineReadingListDividerCollection();
    if (readingList) {
        for (const auto& member : collections->publicationsInCollection(readingList, false, false)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
            if (!publication)
                continue;
            // The list itself stays, so the membership has to be undone by itself; deleting a
            // shared collection takes care of that side in the loop below.
            publications->removePublication(publication, readingList);
            publication->setTomelyOnlineUUID({});
            doomed.append(publication);
        }
    }
    // The shared collections go with their publications. They are read from
    // the store: no divider lists them while no shared client exists.
    for (const auto& shared : collections->collectionsOfType(ZRCollectionTypeTomelyOnlineShared)) {
        for (const auto& member : collections->publicationsInCollection(shared, false, false)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
            // A publication in the reading list and in a shared collection, or in two shared
            // collections, is gathered once and so deleted and announced once. The test compares
            // object pointers.
            if (!publication || doomed.contains(publication))
                continue;
            publication->setTomelyOnlineUUID({});
            doomed.append(publication);
        }
        collections->deleteObject(shared);
        // Announced on the main queue after the row is deleted. The block holds the object, which
        // therefore lives until the observers have seen it.
        ZRDispatchQueue::main().async([shared] {
            zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), shared);
        });
    }
    // The block owns the list, the controller and the reading list, so it does not need the client
    // and can finish after the client is gone.
    m_databaseWorkQueue.async([doomed, publications, readingList] {
        for (const auto& publication : doomed) {
            publications->deleteObject(publication);
            ZRDispatchQueue::main().async([publication] {
                zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
            });
        }
        // Cleared after the last deletion, so that the list does not go on showing publications
        // that no longer exist.
        if (readingList)
            readingList->clearCaches();
    });
}

// --- Requests

ZRTomelyOnlineClient::Operation ZRTomelyOnlineClient::operationForMethod(const QByteArray& method, const QString& path,
    const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    // Builds the operation without starting it; the caller has to enqueue it. A 401 gets no
    // special treatment here, which is what the resend paths need to avoid a second renewal.
    return m_http->operationWithRequest(m_http->requestWithMethod(method, path, parameters), success, failure);
}

ZRTomelyOnlineClient::Operation ZRTomelyOnlineClient::authenticatedOperationForMethod(const QByteArray& method,
    const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    // Returns an operation that is not yet queued. failure is called without a test on the paths
    // below, and calling an empty std::function throws, so callers have to pass one.
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    // The resent request: a second refusal reaches the caller as the
    // re-authentication error, with no further renewal.
    const auto resend = [weak, method, path, parameters, success, failure] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_http->enqueue(self->operationForMethod(method, path, parameters, success,
            [weak, failure](const Operation& op, const ZRError& error) {
                const auto client = weak.lock();
                // The renewed token was refused too, so another renewal would change nothing. The
                // response is attached to the new error so that the caller can still read the
                // status.
                if (client && op && op->response().statusCode() == 401) {
                    ZRError refused = client->reauthenticationErrorWithFailureCallback({});
                    refused.setUserInfoValue(ZRTomelyOnlineResponseErrorKey, QVariant::fromValue(op->response()));
                    failure(op, refused);
                } else {
                    failure(op, error);
                }
            }));
    };
    return operationForMethod(method, path, parameters, success, [weak, resend, failure](const Operation& op, const ZRError& error) {
        const auto self = weak.lock();
        // Failures other than 401 go straight to the caller, as does any failure that arrives
        // after the client is gone, since nothing is left to renew with.
        if (!self || !op || op->response().statusCode() != 401) {
            failure(op, error);
            return;
        }
        // Dropped before the renewal, so that requests made in the meantime do not go out with the
        // refused token but ask for a new one.
        self->dropAccessToken();
        // If the renewal fails, the caller gets a null operation, because the error belongs to the
        // token request and not to its own. Failure callbacks have to test the operation before
        // they use it.
        self->refreshAccessTokenWithSuccess(resend, [failure](const ZRError& renewal) { failure(nullptr, renewal); });
    });
}

void ZRTomelyOnlineClient::authenticatedRequestWithMethod(const QByteArray& method, const QString& path,
    const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    // Without an access token, as after a start with just a stored refresh token, the request
    // could not be accepted, so the token is fetched first. A 401 after that refuses a fresh token
    // and is reported without another renewal.
    if (!accessToken().isEmpty()) {
        m_http->enqueue(authenticatedOperationForMethod(method, path, parameters, success, failure));
        return;
    }
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    refreshAccessTokenWithSuccess(
        [weak, method, path, parameters, success, failure] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_http->enqueue(self->operationForMethod(method, path, parameters, success,
                [weak, failure](const Operation& op, const ZRError& error) {
                    const auto client = weak.lock();
                    if (client && op && op->response().statusCode() == 401)
                        failure(op, client->reauthenticationErrorWithFailureCallback({}));
                    else
                        failure(op, error);
                }));
        },
        [failure](const ZRError& renewal) { failure(nullptr, renewal); });
}

void ZRTomelyOnlineClient::getAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    authenticatedRequestWithMethod("GET", path, parameters, success, failure);
}

void ZRTomelyOnlineClient::postAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    authenticatedRequestWithMethod("POST", path, parameters, success, failure);
}

void ZRTomelyOnlineClient::deleteAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    authenticatedRequestWithMethod("DELETE", path, parameters, success, failure);
}

void ZRTomelyOnlineClient::patchAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    authenticatedRequestWithMethod("PATCH", path, parameters, success, failure);
}

void ZRTomelyOnlineClient::putAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure)
{
    authenticatedRequestWithMethod("PUT", path, parameters, success, failure);
}

// --- Failure handling

void ZRTomelyOnlineClient::handleFailureResponse(const std::optional<ZRHTTPResponse>& response,
    const std::function<void()>& retry, const ErrorCallback& failure, const ZRError& error, bool renewalSpent)
{
    // With nobody to tell, the failure ends here: no renewal is tried and nothing is logged.
    if (!failure)
        return;
    // 1. The user cancelled.
    if (error.domain() == ZRCocoaErrorDomain && error.code() == ZRUserCancelledErrorCode) {
        // Passed on as it is, so that a cancelled action does not turn into an error with a
        // "Retry" button.
        failure(error);
        return;
    }
    // A carrier for texts and causes. Its own domain and code are not used; the final error takes
    // the value of code below.
    ZRError information;
    qint64 code = ZRTomelyOnlineErrorGeneral;
    const int status = response ? response->statusCode() : 0;
    if (error.domain() == ZRTomelyOnlineErrorDomain) {
        // 3. The service's own errors.
        if (error.code() == ZRTomelyOnlineErrorReauthentication) {
            // Passed on unwrapped: repeating the request would not help until the user has signed
            // in again.
            failure(error);
            return;
        }
        copyInformation(error, information);
    } else if (error.domain() == ZRHTTPErrorDomain) {
        // 4. The HTTP client's errors, with the server's error body.
        std::optional<QJsonObject> body;
        if (error.code() == ZRHTTPErrorBadServerResponse)
            body = parseJSONDictionaryFromRequestError(error);
        // The service names its OAuth 2 errors; a token endpoint may also
        // answer in the plain form of RFC 6749 (section 5.2), without a name.
        const bool oauthBody = body
            && (body->value(QStringLiteral("name")).toString() == QLatin1String("OAuth2Error")
                || (!body->contains(QStringLiteral("name")) && body->value(QStringLiteral("error")).isString()));
        // {"error":"invalid_grant"} counts as an OAuth error, and so does a body named
        // "OAuth2Error". A body with another name does not, even if it has an "error" entry.
        if (oauthBody) {
            const QString oauthError = body->value(QStringLiteral("error")).toString();
            if (oauthError == QLatin1String("invalid_token") || oauthError == QLatin1String("invalid_grant")) {
                // A renewal needs an access token that may have expired and a caller that has not
                // used its renewal up. Sign-in and token renewal pass true for renewalSpent;
                // otherwise a refused renewal would start the next one without end.
                if (!accessToken().isEmpty() && !renewalSpent) {
                    dropAccessToken();
                    // The original request is retried as the success callback of the renewal, so
                    // it does not run before the new token is in place.
                    refreshAccessTokenWithSuccess(retry, failure);
                } else {
                    failure(reauthenticationErrorWithFailureCallback({}));
                }
                return;
            }
            // The -1 keeps a missing code apart from any real one. Both values have to match; any
            // other server error goes on to the general handling.
            if (oauthError == QLatin1String("server_error") && body->value(QStringLiteral("client_error_code")).toInt(-1) == 7) {
                ZRError unvalidated = onlineError(ZRTomelyOnlineErrorEmailNotValidated,
                    tr("Could not sign into your Tomely Account, as your email address has not been validated."),
                    tr("Check your inbox for an email from us containing instructions to validate your email address, and try signing in again. If you don't have an email from us, you can request for us to resend the activation email."));
                unvalidated.setUnderlyingError(error);
                if (response)
                    unvalidated.setUserInfoValue(ZRTomelyOnlineResponseErrorKey, QVariant::fromValue(*response));
                auto attempter = std::make_shared<ZRRecoveryAttempter>();
                // The choices are "OK" and sending the email again. "Retry" is left out, as the
                // sign-in keeps failing until the address is validated.
                attempter->addOKOption();
                const QUrl resend = URLForResendingActivationEmail();
                attempter->addOption(tr("Resend Activation Email"), [resend] { return zr::browser::openInDefaultBrowser(resend); });
                ZRRecoveryAttempter::attach(unvalidated, attempter);
                failure(unvalidated);
                return;
            }
        }
        // A body with a "code" entry is judged by the service's own numbers. Without one, the HTTP
        // status and the network error code decide.
        if (body && body->contains(QStringLiteral("code")))
            code = parseBadResponseError(error, *body, information);
        else
            code = parseGeneralResponse(response, error, information);
    } else {
        // 5. Any other domain.
        if (status == 401) {
            // The callback runs when the user picks one of the error's options, not now. failure
            // gets the error first.
            failure(reauthenticationErrorWithFailureCallback([](const ZRError& reauthentication) {
                ZRLogError(QStringLiteral("Failed to reauthenticate %1").arg(reauthentication.debugDescription()));
            }));
            return;
        }
        code = parseGeneralResponse(response, error, information);
    }
    // 6. The error of the service's domain with "Retry" and "Cancel".
    ZRError handled(ZRTomelyOnlineErrorDomain, code);
    // Callers get the service's domain whatever layer failed. For HTTP errors and foreign domains
    // the original is kept as the underlying error, set by the parse methods.
    copyInformation(information, handled);
    if (response)
        handled.setUserInfoValue(ZRTomelyOnlineResponseErrorKey, QVariant::fromValue(*response));
    auto attempter = std::make_shared<ZRRecoveryAttempter>();
    // Nothing is repeated unless this option is chosen. retry may be empty, in which case the
    // option does nothing.
    attempter->addOption(tr("Retry"), [retry] {
        if (retry)
            retry();
        return true;
    });
    attempter->addOption(tr("Cancel"), [] { return false; });
    ZRRecoveryAttempter::attach(handled, attempter);
    // 7. Conflicts are expected: not logged.
    if (status != 409)
        ZRLogError(QStringLiteral("Tomely Online Error: %1").arg(error.debugDescription()));
    failure(handled);
}

qint64 ZRTomelyOnlineClient::parseGeneralResponse(const std::optional<ZRHTTPResponse>& response, const ZRError& error, ZRError& userInfo)
{
    userInfo.setUnderlyingError(error);
    // The status is looked at before the error code. A 400 is a bad request, an error of -1009
    // without a response is a network error, and a 500 falls through to the general text.
    if (response && response->statusCode() == 400) {
        userInfo.setDescription(tr("A Tomely Online Request failed."));
        userInfo.setRecoverySuggestion(tr("You can retry this request."));
        return ZRTomelyOnlineErrorBadRequest;
    }
    if (isNetworkErrorCode(error.code())) {
        userInfo.setDescription(tr("A Tomely Online network error occurred."));
        userInfo.setRecoverySuggestion(tr("Please check your internet connection."));
        return ZRTomelyOnlineErrorNetwork;
    }
    userInfo.setDescription(tr("A Tomely Online error occurred."));
    userInfo.setRecoverySuggestion(tr("You can retry this request."));
    return ZRTomelyOnlineErrorGeneral;
}

qint64 ZRTomelyOnlineClient::parseBadResponseError(const ZRError& error, const QJsonObject& body, ZRError& userInfo)
{
    userInfo.setUnderlyingError(error);
    // JSON numbers arrive as doubles, and casting one that does not fit an integer is undefined,
    // so the range is tested first. 0 to 4294967295 is kept; a negative, a larger or a missing
    // value becomes -1, which matches no case below.
    const double number = body.value(QStringLiteral("code")).toDouble(-1);
    const qint64 code = number >= 0 && number < 4294967296.0 ? qint64(number) : -1;
    const QString support = zr::web::configuredValue(ZRTomelyOnlineSupportAddressKey);
    // The contact sentence needs a configured support address. Without one the shorter text is
    // used, so no message has a gap in it.
    const QString retrySuggestion = support.trimmed().isEmpty()
        ? tr("Please retry.")
        : tr("Please retry. If this error persists, please contact %1.").arg(support.trimmed());
    if (code == 1) {
        userInfo.setDescription(tr("Your Tomely Online account is not authorised for Tomely for Teams."));
        userInfo.setRecoverySuggestion(tr("Contact your administrator to activate your account."));
        return ZRTomelyOnlineErrorNotAuthorisedForTeams;
    }
    if (code == 2) {
        userInfo.setDescription(tr("Tomely Online Authentication failed."));
        userInfo.setRecoverySuggestion(tr("Check your username/password and try again."));
        return ZRTomelyOnlineErrorAuthenticationFailed;
    }
    // For these two codes the server's message, cut to 1000 characters, is added as the failure
    // reason. The method then goes on to the general texts, so the code returned is still the
    // general one.
    if (code == 400 || code == 401) {
        const QString message = body.value(QStringLiteral("message")).toString().trimmed();
        if (!message.isEmpty())
            userInfo.setFailureReason(message.left(1000));
    }
    userInfo.setDescription(tr("An error occurred when authenticating with Tomely Online."));
    userInfo.setRecoverySuggestion(retrySuggestion);
    return ZRTomelyOnlineErrorGeneral;
}

std::optional<QJsonObject> ZRTomelyOnlineClient::parseJSONDictionaryFromRequestError(const ZRError& error)
{
    // The server's body is taken from the recovery suggestion of the HTTP error. Plain text, an
    // array or an empty body gives nullopt, and the caller then judges by the status.
    const QString text = error.localizedRecoverySuggestion();
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

ZRError ZRTomelyOnlineClient::reauthenticationErrorWithFailureCallback(const ErrorCallback& callback)
{
    // The callback receives a "user cancelled" error that holds the sign-in error as its cause.
    // handleFailureResponse passes such an error on unwrapped, so choosing an option does not lead
    // to a further prompt.
    ZRError inner = onlineError(ZRTomelyOnlineErrorReauthentication, tr("Tomely Online Authentication failed."), tr("Please re-enter your password"));
    ZRError cancelled(ZRCocoaErrorDomain, ZRUserCancelledErrorCode);
    cancelled.setUnderlyingError(inner);
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    auto attempter = std::make_shared<ZRRecoveryAttempter>();
    // Creating the error signs nobody out; the effects sit in its two options and happen when one
    // is chosen. The client is held weakly, as the prompt may stay open longer than the client
    // lives.
    attempter->addOption(tr("Sign In"), [weak, callback, cancelled] {
        if (const auto self = weak.lock()) {
            self->logOut();
            if (const auto block = self->reauthenticationBlock())
                block();
            // After "Sign In" the clean-up waits 60 seconds on a background queue, away from the
            // sign-in prompt. "Cancel" cleans up at once.
            ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).after(std::chrono::seconds(60), [weak] {
                if (const auto client = weak.lock())
                    client->ensureCleanDB();
            });
        }
        if (callback)
            callback(cancelled);
        return false;
    });
    attempter->addOption(tr("Cancel"), [weak, callback, cancelled] {
        if (const auto self = weak.lock()) {
            self->logOut();
            self->ensureCleanDB();
        }
        if (callback)
            callback(cancelled);
        return false;
    });
    ZRError error = onlineError(ZRTomelyOnlineErrorReauthentication, tr("Tomely Online Authentication Failure."),
        tr("Please sign in to connect to Tomely Online."));
    ZRRecoveryAttempter::attach(error, attempter);
    return error;
}

// underlying may be null, for an address refused without a request. Its error is copied into the
// result during the call, so the pointer need not live longer.
ZRError ZRTomelyOnlineClient::alreadyRegisteredErrorForEmail(const QString& email, const ZRError* underlying)
{
    ZRError error = onlineError(ZRTomelyOnlineErrorAlreadyRegistered,
        tr("Could not create a Tomely Account because an account already exists for %1.").arg(email),
        tr("Try signing in to your Tomely Account instead. You can also reset your password if you have forgotten it."));
    error.setFailureReason(tr("A Tomely Account already exists for email: %1").arg(email));
    if (underlying)
        error.setUnderlyingError(*underlying);
    return error;
}

ZRError ZRTomelyOnlineClient::privatePublicationError()
{
    return onlineError(ZRTomelyOnlineErrorPrivatePublication, tr("One or more publications are marked private."),
        tr("Please mark the publications as public before trying again."));
}

ZRError ZRTomelyOnlineClient::badInformationRegistrationError()
{
    return onlineError(ZRTomelyOnlineErrorBadInformation, tr("One or more fields are missing."),
        tr("Please fill in all the fields before trying again."));
}

// --- Paths and pages

bool ZRTomelyOnlineClient::handlePath(const QString& path)
{
    // The address kept by createAccountWithEmail is signed in after its activation. The password
    // was not kept, so the user is asked for it. If no address is held, askPasswordAndLogIn ends
    // in its null error and the failure is logged.
    if (path == QLatin1String("/v1/users/valid")) {
        const QString address = tempEmail();
        const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
        askPasswordAndLogIn(
            address,
            [weak, address] {
                ZRLogInfo(QStringLiteral("Logged in user %1").arg(address));
                if (const auto self = weak.lock()) {
                    const std::lock_guard lock(self->m_mutex);
                    // Cleared only while it is still the same address: another registration may
                    // have begun during the sign-in, and its address is needed later.
                    if (self->m_tempEmail == address)
                        self->m_tempEmail.clear();
                }
            },
            [address](const ZRError& error) {
                ZRLogError(QStringLiteral("Failed to log in newly activated user %1. Error %2").arg(address, error.debugDescription()));
            });
        return true;
    }
    m_http->getPath(
        path, {}, [](const Operation&, const QJsonDocument&) {
            // The shared collections would be refreshed here; in this system
            // there is no divider to refresh.
        },
        [path](const Operation&, const ZRError& error) {
            ZRLogError(QStringLiteral("Failure to handle path ^%1 %2").arg(path, error.debugDescription()));
        });
    // True says that the path was taken on. The answer arrives later, and a failure shows only in
    // the log.
    return true;
}

QString ZRTomelyOnlineClient::URLForNewUserReadingList() const
{
    // A path that starts with a slash replaces the whole path of the base address: with a base
    // path of "/api/" the result still begins at "/about/". The page addresses below rely on this
    // too.
    return baseURL().resolved(QUrl(QStringLiteral("/about/readinglist/"))).toString();
}

QString ZRTomelyOnlineClient::URLForNewUserSharedCollections() const
{
    return baseURL().resolved(QUrl(loggedIn() ? QStringLiteral("/about/collections") : QStringLiteral("/about/"))).toString();
}

QUrl ZRTomelyOnlineClient::URLForTomelyAccountManagement() const
{
    return baseURL().resolved(QUrl(QStringLiteral("/account")));
}

QUrl ZRTomelyOnlineClient::URLForPasswordReset() const
{
    return baseURL().resolved(QUrl(QStringLiteral("/password-reset")));
}

QUrl ZRTomelyOnlineClient::URLForResendingActivationEmail() const
{
    return baseURL().resolved(QUrl(QStringLiteral("/users/reactivate")));
}
