#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/online/collections/ZRTomelyOnlineHostedFilesAPI.h"
#include "ZRFoundation/online/collections/ZRTomelyOnlinePatchSemaphore.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZRHTTPOperationClient.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRLibraryStoreCoordinator;
class ZRNotification;
class ZROperationQueue;

// --- Constants of the service

inline const QString ZRTomelyOnlineLoggedInChangedNotification = QStringLiteral("ZR_Tomely_OnlineLoggedInChanged_Notification");
inline const QString ZRTomelyOnlineErrorDomain = QStringLiteral("com.halvorsek.tomely.online");
// The secret-store service of the refresh token, and the feature flag's name.
inline const QString ZRTomelyOnlineServiceName = QStringLiteral("com.halvorsek.tomely.online");
// User-info key of the HTTP response (ZRHTTPResponse) in the service's errors.
inline const QString ZRTomelyOnlineResponseErrorKey = QStringLiteral("ZR_Tomely_Online_Response");
inline const QString ZRTomelyOnlineReadingListSubsection = QStringLiteral("online--readinglist");
inline const QString ZRTomelyOnlineReadingListKey = QStringLiteral("readinglist");
inline const QString ZRTomelyOnlineTrashedFromKey = QStringLiteral("trashedFromOnlineCollection");
// The user default of a custom base URL.
inline const QString ZRTomelyOnlineUserDefaultsKeyURL = QStringLiteral("tomely_online_url");
// Library metadata: the library has been used with the service.
inline const QString ZRTomelyOnlineSignedUpMetadataKey = QStringLiteral("tomely_online_signed_up");

// Configuration (zr::web::configuredValue) of the service: its host (no
// built-in value: without one there is no default service), the OAuth 2
// client id, and the support address of its error texts. The client secret
// comes from the environment variable TOMELY_ONLINE_CLIENT_SECRET or the
// secret store (service ZRTomelyOnlineClientSecretService, account the client
// id); it is never built in or logged.
inline const QString ZRTomelyOnlineHostKey = QStringLiteral("tomely_online_host");
inline const QString ZRTomelyOnlineClientIDKey = QStringLiteral("tomely_online_client_id");
inline const QString ZRTomelyOnlineSupportAddressKey = QStringLiteral("support_email");
inline const QString ZRTomelyOnlineClientSecretService = QStringLiteral("com.halvorsek.tomely.online-client");
// Where the user's qorva key is kept (account: the qorva user id).
inline const QString ZRTomelyOnlineQorvaKeyService = QStringLiteral("com.halvorsek.tomely.qorva-key");

// Codes of ZRTomelyOnlineErrorDomain.
enum ZRTomelyOnlineErrorCode : qint64 {
    ZRTomelyOnlineErrorNetwork = 0,
    ZRTomelyOnlineErrorGeneral = 1,
    ZRTomelyOnlineErrorAlreadyRegistered = 2,
    ZRTomelyOnlineErrorBadInformation = 3,
    // No OAuth 2 client id or secret is configured: nothing was sent.
    ZRTomelyOnlineErrorMissingClientCredentials = 4,
    ZRTomelyOnlineErrorPrivatePublication = 100,
    ZRTomelyOnlineErrorAuthenticationFailed = 101,
    ZRTomelyOnlineErrorNotAuthorisedForTeams = 102,
    ZRTomelyOnlineErrorEmailNotValidated = 103,
    ZRTomelyOnlineErrorBadRequest = 400,
    ZRTomelyOnlineErrorReauthentication = 401,
};

// The platform's "user cancelled" error.
inline const QString ZRCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline constexpr qint64 ZRUserCancelledErrorCode = 3072;

Q_DECLARE_METATYPE(ZRHTTPResponse)

namespace zr::online {

// Whether the feature flag is on in the process's feature-flag store
// (ZRFeatureFlags::sharedFeatureFlags).
bool isFeatureEnabled(const QString& flag);

// The default base URL: "https://" and the configured host, no path; empty
// without a configured host.
QUrl defaultServiceURL();
// https, or http to a loopback host (a test server): the only addresses that
// password and tokens may travel to.
bool isAcceptableServiceURL(const QUrl& url);
// A plain, conservative e-mail address test: one "@", no blanks, a dotted domain.
bool isEmailAddress(const QString& text);

} // namespace zr::online

// What a batch of additions to an online collection reached so far.
struct ZRTomelyOnlineBatchTracker {
    std::mutex lock;
    QList<std::shared_ptr<ZRPublication>> successes;
    QList<std::shared_ptr<ZRPublication>> failures;
    QList<ZRError> errors;
};

// The client of the online service: accounts, OAuth 2 sign-in with the
// password grant and bearer tokens, authenticated JSON requests and their
// failure handling.
//
// In this system no shared client is handed out (sharedInstance answers
// null) and loggedIn answers NO, so nothing outside reaches a signed-in
// client; callers that make one explicitly get every operation.
//
// Requests run on the operation queue of its HTTP client; callbacks arrive on
// the callback queue (the main queue unless set).
class ZRTomelyOnlineClient : public ZRTomelyOnlineAPI,
                             public ZRTomelyOnlineCollectionsClient,
                             public ZRPublicationsController::TomelyOnlineCopiesClient,
                             public std::enable_shared_from_this<ZRTomelyOnlineClient> {
public:
    using Operation = std::shared_ptr<ZRHTTPRequestOperation>;
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    using Success = std::function<void(const Operation& operation, const QJsonDocument& json)>;
    // The operation is null when a token renewal failed before the request.
    using Failure = std::function<void(const Operation& operation, const ZRError& error)>;
    using ErrorCallback = std::function<void(const ZRError& error)>;
    // Asks the user for the password of the address and answers it once (none:
    // the user declined). The password is used for one token request only.
    using PasswordPresenter = std::function<void(const QString& email, std::function<void(const std::optional<QString>& password)> reply)>;

    // The most a token answer may hold.
    static constexpr qint64 maximumTokenAnswerSize = 64 * 1024;

    // Null inside the companion application, with the feature flag off, or
    // when the URL (given, else the user default "tomely_online_url", else the
    // default service URL) is unusable or neither https nor loopback.
    static std::shared_ptr<ZRTomelyOnlineClient> create(const std::optional<QUrl>& baseURL = std::nullopt);
    // Makes a new client kept privately (never answered by sharedInstance);
    // the earlier kept one stops observing first.
    static void resetSharedInstanceWithEndpoint(const std::optional<QString>& endpoint);
    // The client kept by the last reset (for its owner's tests and diagnostics).
    static std::shared_ptr<ZRTomelyOnlineClient> keptInstance();

    static QString featureFlag() { return ZRTomelyOnlineServiceName; }
    static QString errorDomain() { return ZRTomelyOnlineErrorDomain; }
    static QString tomelyOnlineConnectionStatusNotification() { return ZRTomelyOnlineLoggedInChangedNotification; }

    static std::optional<QString> subsectionNameForCollection(const std::shared_ptr<ZRCollection>& collection);
    static bool isValidPassword(const QString& password, QString* errorMessage = nullptr);
    static bool isValidEmail(const QString& text) { return zr::online::isEmailAddress(text); }
    static void setCurrentLibraryHasPreviouslyUsedTomelyOnline(bool used);
    static bool currentLibraryHasPreviouslyUsedTomelyOnline();
    // Whether the secret store holds a readable token for the first account of the service.
    static bool checkLoggedInForService(const QString& service);
    // The service's texts (resources/Configuration/TomelyOnlineCopy.json), read once.
    static std::optional<QJsonObject> textResources();

    ~ZRTomelyOnlineClient() override;

    // --- ZRTomelyOnlineAPI and ZRTomelyOnlineCollectionsClient
    bool loggedIn() const override { return false; }

    // --- Shared collections and the reading list
    using RefreshCallback = std::function<void(const ZRError&)>;
    // A callback with an identity: one handle waits once for a refresh
    // however often it is given.
    using RefreshCallbackHandle = std::shared_ptr<const RefreshCallback>;
    // The most records one collection answer may hold.
    static constexpr qsizetype maximumCollectionRecords = 200000;

    void subscriptionsWithCallback(const SubscriptionsCallback& callback) override;
    void createCollectionWithName(const QString& name, const CreateCallback& callback) override;
    void addObservedCollection(const std::shared_ptr<ZRCollection>& collection) override;
    void removeObservedCollection(const std::shared_ptr<ZRCollection>& collection);
    // Fetches the collection's records and turns them into new, updated,
    // detached and deleted copies; one request per collection at a time, every
    // caller called back once when it ends. An answer that is not an array of
    // objects ends the refresh with ZRTomelyOnlineErrorGeneral and changes
    // nothing.
    void refreshCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback) override;
    void refreshCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback);
    void refreshReadingList(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback);
    // Enters the callback among the waiting ones; YES when no refresh of the
    // collection was running (the caller then runs one). With `fresh` the
    // caller has just changed what the service holds (an upload's answer, a
    // conflict): the running refresh may have read the records before that,
    // so the caller waits instead for one more refresh, which follows the
    // running one for every such caller.
    bool shouldRefreshCollection(
        const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback, bool fresh = false);
    // Ends the collection's refresh: the entry goes first (handed to the
    // following refresh when callers came meanwhile), then every waiting
    // callback is called with the error on this thread, outside the
    // bookkeeping queue (a callback may start the next refresh); then the
    // following refresh starts.
    void didRefreshCollectionFromServer(const std::shared_ptr<ZRCollection>& collection, const ZRError& error);
    bool isRefreshingCollection(const std::shared_ptr<ZRCollection>& collection) const;
    void patchCollectionName(const std::shared_ptr<ZRCollection>& collection, const QString& oldName, const RefreshCallback& callback);
    void unsubscribeFromCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback) override;
    QString shareURLForCollection(const std::shared_ptr<ZRCollection>& collection) const;
    // The client store's reading list.
    std::shared_ptr<ZRCollection> readingListCollection() const;
    // The idle time-out of the requests that fetch collections and copies.
    void setRequestTimeout(std::chrono::milliseconds timeout);

    // --- Online copies
    using PublicationCallback = std::function<void(const ZRError&, const std::shared_ptr<ZRPublication>& copy)>;
    using ChangesCallback = std::function<void(const ZRError&, const std::optional<QStringList>& changed)>;
    using Tracker = std::shared_ptr<ZRTomelyOnlineBatchTracker>;
    // The most conflict rounds one merge goes through before the conflict
    // reaches its caller.
    static constexpr int maximumConflictRounds = 3;
    // How long a merge waits for the patch gate before it goes ahead anyway.
    static constexpr std::chrono::seconds patchWaitTimeout{100};

    std::shared_ptr<ZRPublication> createPublicationWithDictionary(const QJsonObject& record, const QString& subsection);
    // The names of the changed properties; none when the record brought
    // nothing new.
    std::optional<QStringList> updatePublication(const std::shared_ptr<ZRPublication>& copy,
        const std::shared_ptr<ZRCollection>& collection, const QJsonObject& record, const QString& subsection,
        bool whole = false);
    void refreshPublication(const std::shared_ptr<ZRPublication>& copy, const ChangesCallback& callback);
    // As above; `whole` merges the service's record even when its version
    // and hosted files equal the copy's.
    void refreshPublication(const std::shared_ptr<ZRPublication>& copy, bool whole, const ChangesCallback& callback);
    void sendUpdatedReadingListPublication(const std::shared_ptr<ZRPublication>& copy, const RefreshCallback& callback);
    std::shared_ptr<ZRPublication> findOrCreateEquivalentPublicationInLibrary(const std::shared_ptr<ZRPublication>& copy);
    std::shared_ptr<ZRPublication> findTomelyOnlineCopyFor(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection);
    void addPublication(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection,
        const PublicationCallback& callback);
    void addPublicationToCollection(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRCollection>& collection, const ErrorCallback& callback) override
    {
        addPublication(publication, collection, [callback](const ZRError& error, const std::shared_ptr<ZRPublication>&) {
            if (callback)
                callback(error);
        });
    }
    void addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
        const CompletionHandler& completion);
    void addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
        const PerPublicationHandler& perPublication, const CompletionHandler& completion) override;
    void addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
        Tracker tracker, const PerPublicationHandler& perPublication, const CompletionHandler& completion);
    void deletePublication(const std::shared_ptr<ZRPublication>& copy, const RefreshCallback& callback) override;
    void prepareToTrash(const std::shared_ptr<ZRPublication>& copy, const std::shared_ptr<ZRCollection>& collection);
    ZRTomelyOnlinePatchSemaphore patchDispatchSemaphore();
    void patchPublication(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, const RefreshCallback& callback);
    // Sends the patch under the patch gate; a conflict refreshes the copy
    // and sends the same operations for the service's version (at most
    // maximumConflictRounds times); the callback is called once.
    void mergePatchForPublication(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch,
        const std::function<void(const ZRError&, const QVariant&)>& callback);

    // The copies whose edits are watched: public UUID -> the record last
    // registered for it.
    void addObservedPublication(const std::shared_ptr<ZRManagedObject>& publication);
    void removeObservedPublication(const std::shared_ptr<ZRManagedObject>& publication);
    QHash<QString, QJsonObject> currentlyObservedPublications() const;
    QList<std::shared_ptr<ZRManagedObject>> observedPublications() const;

    // Shared collection public UUID -> the name it had when registered.
    QHash<QString, QString> currentlyObservedCollections() const;
    // The handlers of the model's update notifications: local edits of
    // watched copies go to the service as patches (a reading-list copy whole),
    // a renamed shared collection as a name patch. Changes the client made
    // from service data (its own source) are not sent back.
    void didUpdatePublication(const ZRNotification& notification);
    void didUpdateCollection(const ZRNotification& notification);

    std::shared_ptr<ZRTomelyOnlineHostedFilesAPI> hostedFilesAPI() const;
    void setHostedFilesAPI(const std::shared_ptr<ZRTomelyOnlineHostedFilesAPI>& api);

    // --- The client
    const QUrl& baseURL() const { return m_http->baseURL(); }
    bool isCustomEndpoint() const;
    bool isConnected() const { return false; }
    QString shortBlurb() const;
    ZRHTTPOperationClient& httpClient() { return *m_http; }
    void setCallbackQueue(const ZRDispatchQueue& queue);
    ZRDispatchQueue callbackQueue() const;
    ZRDispatchQueue loginQueue() const { return m_loginQueue; }
    ZRDispatchQueue databaseWorkQueue() const { return m_databaseWorkQueue; }
    ZRDispatchQueue refreshFromServerQueue() const { return m_refreshFromServerQueue; }
    ZRDispatchQueue propertyQueue() const { return m_propertyQueue; }
    const std::shared_ptr<ZROperationQueue>& refreshQueue() const { return m_refreshQueue; }
    std::shared_ptr<ZROperationQueue> patchQueue();
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_coordinator; }
    QList<std::shared_ptr<ZRCollection>> observedCollections() const;

    QString clientID() const;
    void setClientID(const QString& clientID);
    // Set only by a host that has its own configuration; never logged.
    void setClientSecret(const QString& secret);
    bool hasClientCredentials() const;

    // --- Tokens
    QString email();
    void setEmail(const QString& email);
    QString accessToken() const;
    void setAccessToken(const QString& token);
    void dropAccessToken() { setAccessToken({}); }
    QByteArray authorizationHeader() const;
    QString refreshToken();
    void setRefreshToken(const QString& token);
    QString keychainServiceName() const;
    void setKeychainServiceName(const QString& service);
    // Permissions of the account's hosted files.
    bool fileHostingSharedCollections() const;
    bool fileHostingReadingList() const;

    // --- Accounts and sign-in
    void createAccountWithEmail(const QString& email, const QString& password, const QString& fullName,
        const Success& success, const ErrorCallback& failure);
    void createAccountWithEmail(const QString& email, const QString& password, const QString& firstName,
        const QString& lastName, const Success& success, const ErrorCallback& failure);
    // The address of the account created last, until its activation signs in.
    QString tempEmail() const;
    void setPasswordPresenter(PasswordPresenter presenter);
    // Password grant. The password goes into one token request and is not kept.
    void logInWithEmail(const QString& email, const std::optional<QString>& password, const std::function<void()>& success,
        const ErrorCallback& failure);
    void refreshAccessTokenWithSuccess(const std::function<void()>& success, const ErrorCallback& failure);
    void refreshPermissionsWithCompletionHandler(const std::function<void()>& handler);
    void postQorvaIDInBackground();
    void teapot(const std::function<void(int status)>& success, const ErrorCallback& failure);
    void logOut();
    void ensureCleanDB();
    void removeDatabaseObjects();
    std::function<void()> reauthenticationBlock() const;
    void setReauthenticationBlock(std::function<void()> block);

    // --- Requests
    Operation operationForMethod(const QByteArray& method, const QString& path, const QJsonObject& parameters,
        const Success& success, const Failure& failure);
    Operation authenticatedOperationForMethod(const QByteArray& method, const QString& path, const QJsonObject& parameters,
        const Success& success, const Failure& failure);
    void authenticatedRequestWithMethod(const QByteArray& method, const QString& path, const QJsonObject& parameters,
        const Success& success, const Failure& failure);
    void getAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure);
    void postAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure);
    void deleteAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure);
    void patchAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure);
    void putAuthenticatedPath(const QString& path, const QJsonObject& parameters, const Success& success, const Failure& failure);

    // --- Failure handling
    // Classifies the failure and calls `failure` once (see the source for the
    // order); `retry` runs again after a renewal or when the user picks
    // "Retry". `renewalSpent` says the caller already renewed once for this
    // request: an invalid token then ends as the re-authentication error.
    void handleFailureResponse(const std::optional<ZRHTTPResponse>& response, const std::function<void()>& retry,
        const ErrorCallback& failure, const ZRError& error, bool renewalSpent = false);
    static qint64 parseGeneralResponse(const std::optional<ZRHTTPResponse>& response, const ZRError& error, ZRError& userInfo);
    static qint64 parseBadResponseError(const ZRError& error, const QJsonObject& body, ZRError& userInfo);
    static std::optional<QJsonObject> parseJSONDictionaryFromRequestError(const ZRError& error);
    ZRError reauthenticationErrorWithFailureCallback(const ErrorCallback& callback);
    static ZRError alreadyRegisteredErrorForEmail(const QString& email, const ZRError* underlying);
    static ZRError privatePublicationError();
    static ZRError badInformationRegistrationError();

    // --- Paths and pages
    bool handlePath(const QString& path);
    QString URLForNewUserReadingList() const;
    QString URLForNewUserSharedCollections() const;
    QUrl URLForTomelyAccountManagement() const;
    QUrl URLForPasswordReset() const;
    QUrl URLForResendingActivationEmail() const;

    explicit ZRTomelyOnlineClient(const QUrl& baseURL);

private:
    struct Credentials {
        QString clientID;
        QString clientSecret;
    };
    void startObserving();
    void stopObserving();
    void reconcileOnlineObjects();
    ZRError missingClientCredentialsError() const;
    Credentials credentials() const;
    std::unique_ptr<ZRHTTPOperationClient> makeTokenClient() const;
    void requestTokens(QList<QPair<QString, QString>> form, const std::function<void(const Operation&, const QJsonDocument&)>& success,
        const Failure& failure);
    void askPasswordAndLogIn(const QString& email, const std::function<void()>& success, const ErrorCallback& failure);
    void signInFailed(const ZRError& error, const ZRError& requestError, const ErrorCallback& failure);
    QString qorvaKey(const QString& userID) const;
    void refreshCollectionEntered(const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback,
        bool ownsEntry, bool fresh = false);
    void processRefreshedRecords(const std::shared_ptr<ZRCollection>& collection, const QJsonArray& records,
        const QString& subsection, const std::function<bool()>& cancelled);
    void mergePatchRound(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, int conflicts,
        const std::function<void(const ZRError&, const QVariant&)>& callback);
    std::shared_ptr<ZRPublicationsController> storePublications() const;
    std::shared_ptr<ZRCollectionsController> storeCollections() const;
    std::shared_ptr<ZRCollection> firstCollectionHolding(const std::shared_ptr<ZRPublication>& copy) const;
    // Lets go of a client held by work on one of its own queues: should that
    // be the last hold, the client (and the queue) ends on another thread.
    static void releaseOutsideOwnQueues(std::shared_ptr<ZRTomelyOnlineClient>&& client);
    // The failure callback of a request of this client: the failure handling
    // with `retry` run on the client for "Retry" or after a token renewal,
    // and the handled error to `failure` (none: not reported).
    Failure retryingFailure(std::function<void(ZRTomelyOnlineClient&)> retry, ErrorCallback failure);
    bool patchPublicationSending(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, const RefreshCallback& callback);
    ZRHTTPRequest directRequest(const QByteArray& method, const QString& path, const QJsonObject& parameters = {}) const;
    void deliver(std::function<void()> block) const;

    std::unique_ptr<ZRHTTPOperationClient> m_http;
    const ZRDispatchQueue m_loginQueue;
    const ZRDispatchQueue m_databaseWorkQueue;
    const ZRDispatchQueue m_refreshFromServerQueue;
    const ZRDispatchQueue m_propertyQueue;
    const std::shared_ptr<ZROperationQueue> m_refreshQueue;
    std::shared_ptr<ZRLibraryStoreCoordinator> m_coordinator;

    mutable std::mutex m_mutex;
    ZRDispatchQueue m_callbackQueue = ZRDispatchQueue::main();
    std::shared_ptr<ZROperationQueue> m_patchQueue;
    QString m_accessToken;
    QString m_refreshToken;
    QString m_email;
    QString m_tempEmail;
    QString m_keychainServiceName = ZRTomelyOnlineServiceName;
    QString m_clientID;
    QString m_clientSecret;
    bool m_fileHostingSharedCollections = false;
    bool m_fileHostingReadingList = false;
    PasswordPresenter m_passwordPresenter;
    std::function<void()> m_reauthenticationBlock;
    QList<std::shared_ptr<ZRCollection>> m_observedCollections;
    QList<std::shared_ptr<ZRManagedObject>> m_observedPublications;
    QHash<QString, QJsonObject> m_observedRecords;
    QHash<QString, QString> m_observedCollectionNames;
    // Collection uuid -> the callbacks waiting for its refresh; touched only
    // inside work run synchronously on m_refreshFromServerQueue.
    QHash<QString, QList<RefreshCallbackHandle>> m_currentRefreshRequests;
    // Collection uuid -> the callers asking for a fresh refresh that came
    // while one ran (an entry without callbacks still asks for the following
    // refresh); same queue.
    QHash<QString, QList<RefreshCallbackHandle>> m_followingRefreshRequests;
    std::optional<ZRTomelyOnlinePatchSemaphore> m_patchSemaphore;
    std::shared_ptr<ZRTomelyOnlineHostedFilesAPI> m_hostedFiles;
    std::chrono::milliseconds m_requestTimeout = ZRHTTPRequest::defaultTimeout;
    QList<quint64> m_observers;
};
