#pragma once

#include "ZRFoundation/import/oauth/ZROAuth2Client.h"
#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRTimer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRCollection;
class ZRLibraryStoreCoordinator;
class ZRPublication;

inline const QString ZRGooglePlusKeychainAuthItemName = QStringLiteral("com.google.plus");
inline const QString ZRGoogleServiceUploadOptionShouldOCRKey = QStringLiteral("ZR_Google_Upload_Should_OCR");
inline const QString ZRGoogleServiceUploadOptionSendOriginal = QStringLiteral("ZR_Google_Upload_Send_Original");
inline const QString ZRGoogleServiceUploadOptionLanguageKey = QStringLiteral("ZR_Google_Upload_Language");
inline const QString ZRGoogleLoginDidSucceedNotification = QStringLiteral("ZRGoogleLoginDidSucceedNotification");
inline const QString ZRGoogleDriveFeedRequestsDidCompleteNotification
    = QStringLiteral("ZRGoogleDriveFeedRequestsDidCompleteNotification");
inline const QString ZRGoogleDriveFolderDeletionDidCompleteNotification
    = QStringLiteral("ZRGoogleDriveFolderDeletionDidCompleteNotification");
inline const QString ZRGoogleDriveWhitelistMetadataKey = QStringLiteral("com.google.docs.whitelist");
inline const QString ZRGoogleDriveWhitelistAllFilesMetadataKey = QStringLiteral("com.google.docs.whitelist.all.docs");
inline const QString ZRGoogleDriveWhitelistUnfiledFilesMetadataKey
    = QStringLiteral("com.google.docs.whitelist.unfiled.docs");
inline const QString ZRGoogleSyncGoogleDriveMetadataKey = QStringLiteral("sync_google_drive");

// Codes of ZRGoogleServiceErrorDomain besides the unreadable answer (2).
inline constexpr qint64 ZRGoogleServiceErrorNotConfigured = 0;
inline constexpr qint64 ZRGoogleServiceErrorRequestFailed = 1;
inline constexpr qint64 ZRGoogleServiceErrorTooManyPages = 3;

// Where the Drive link signs in and which API it speaks, from configuration
// (zr::web::configuredValue): "google_drive_client_id" (no default),
// "google_drive_api_host" (the REST API, v3 below "drive/v3/"),
// "google_drive_auth_host", "google_drive_token_host", "google_drive_scope"
// and "google_drive_redirect" (only its path counts); the hosts and the scope
// default to the public service. The client secret comes only from the
// environment variable TOMELY_GOOGLE_DRIVE_CLIENT_SECRET or the secret store
// (service clientSecretService, account the client id). Tokens are kept under
// the service "com.google.plus".
struct ZRGoogleDriveConfiguration {
    static ZROAuth2Configuration current();
    static inline const QString clientSecretService = QStringLiteral("com.halvorsek.tomely.google-drive-client");
};

// Links a library with the user's Google Drive: the signed-in authorisation,
// a cached list of the user's documents and folders with the contents of
// every folder, refreshed every 60 seconds, and the settings kept in the
// library metadata. Any failed Drive request suspends the controller; the
// next tick resumes it when the network is reachable.
//
// Drive requests start on the main queue one request delay after they are
// asked for and their completions run there; the caches are guarded by the
// serial refresh queue. Times come from ZRClock::shared().
class ZRGoogleServicesController : public ZROperationQueueController {
public:
    using Entry = ZRGoogleDriveEntry;
    using Feed = ZRGoogleDriveFeed;
    using FeedCompletion = std::function<void(const std::optional<Feed>& feed, const ZRError& error)>;
    using FolderCompletion
        = std::function<void(const Entry& folder, const std::optional<Feed>& feed, const ZRError& error)>;
    using MetadataCompletion
        = std::function<void(const std::optional<ZRGoogleDriveMetadata>& metadata, const ZRError& error)>;
    using ErrorHandler = std::function<void(const ZRError& error)>;

    // Always fetch; answer from the cache when it holds one; as 1 and a
    // cached documents list also starts the refresh timer.
    enum CachePolicy : qint32 { AlwaysFetch = 0, UseCache = 1, UseCacheAndRestartTimer = 2 };

    static constexpr std::chrono::seconds refreshInterval{60};
    static constexpr double standardRequestDelay = 1.0;
    // Entries asked for per page, and the most pages one list may take.
    static constexpr int pageSize = 1000;
    static constexpr int maximumPages = 1000;

    // The shared controller, made on first call, over the default library
    // store; none in a test container.
    static std::shared_ptr<ZRGoogleServicesController> sharedInstance();
    // A controller set up over its client and library store (tests, hosts).
    static std::shared_ptr<ZRGoogleServicesController> make(
        std::shared_ptr<ZROAuth2Client> client, const std::shared_ptr<ZRLibraryStoreCoordinator>& library);

    explicit ZRGoogleServicesController(std::shared_ptr<ZROAuth2Client> client);
    ~ZRGoogleServicesController() override;

    QString className() const override { return QStringLiteral("ZRGoogleServicesController"); }
    bool startSuspended() const override { return true; }
    void cleanup() override;

    // --- The library settings

    static bool googleDriveSyncingEnabled();
    // The process-wide allow-list, read from the first coordinator ever passed.
    static QStringList sharedWhitelistedDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator);
    static QStringList whitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator);
    static void addFolderIdentifierToGoogleDriveWhiteList(
        const QString& identifier, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator);
    static void removeFolderIdentifierFromGoogleDriveWhiteList(
        const QString& identifier, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator);
    static void synchronizeWhitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator);
    // Forgets the process-wide allow-list (tests).
    static void resetSharedWhitelist();

    // --- Sign-in

    std::shared_ptr<ZROAuth2Client> client() const { return m_client; }
    bool isAuthenticated() const;
    // Signs in through the browser; a cancelled sign-in shows no alert and
    // suspends with code -1000.
    void authorizeWithAuthenticationSheetModalForWindow(QObject* window);
    void finishedWithAuth(ZROAuth2Client::SignInResult result, const ZRError& error);
    // Removes the stored authorisation.
    void clearAccessToken();
    // Shows a sign-in error (installed by the user interface; logged without).
    using ErrorPresenter = std::function<void(const ZRError& error)>;
    static void setErrorPresenter(ErrorPresenter presenter);

    // --- The cycle

    void startRefreshTimer();
    bool hasRefreshTimer() const;
    void refreshDocumentList();
    void suspendAllOperationsBecauseOfError(const ZRError& error);
    void suspendAllOperations();
    void resumeAllOperations();
    void resume();
    QList<ZRError> errors() const;
    double requestDelay() const { return m_requestDelay.load(); }
    // Runs the block on the main queue one request delay from now.
    void performAfterRequestDelay(std::function<void()> block);
    void setRequestDelay(double seconds) { m_requestDelay = seconds; }

    void databaseWillChange(const ZRNotification& notification) override;
    void databaseDidChange(const ZRNotification& notification) override;

    // What a completed list cycle hands on: the import of allow-listed folders
    // and the mirroring of linked collections; nothing by default.
    using CycleStep = std::function<void(ZRGoogleServicesController& controller, const ErrorHandler& onError)>;
    void setCycleSteps(CycleStep import, CycleStep upload);

    // --- Listing and caches

    void documentListWithCachePolicy(qint32 policy, FeedCompletion completion);
    void documentListForFolderDocument(const Entry& folder, qint32 policy, FolderCompletion completion);
    void documentListWithFullTextQueryString(const QString& text, FeedCompletion completion);
    void documentMetadataWithCompletionHandler(MetadataCompletion completion);
    // The changes from the page token on (the stored change stamp of the
    // last changes answer), all pages.
    void changesSinceChangestamp(const QString& pageToken, FeedCompletion completion);
    void finishFeedRequests();

    std::optional<QList<Entry>> allDocuments() const;
    QList<Entry> folderDocuments() const;
    // Folder identifier to the identifiers its cached contents list.
    QHash<QString, QSet<QString>> documentsByFolderMap() const;
    QList<Entry> unfiledDocuments() const;
    std::optional<Feed> feedForFolder(const Entry& folder) const;
    QList<Entry> documentsInFolder(const Entry& folder) const;
    std::optional<Entry> documentForPublication(const ZRPublication& publication) const;
    std::optional<Entry> folderForCollection(const ZRCollection& collection) const;
    std::optional<ZRGoogleDriveMetadata> documentsMetadata() const;
    // Writes one entry of the documents map (uploads, folders); lost before
    // the first list.
    void setDocumentForIdentifier(const Entry& entry);
    // The documents map's entry (uploads and folders included), read directly.
    std::optional<Entry> documentWithIdentifier(const QString& identifier) const;
    // Forgets an entry: the documents map, the list and its folder feed.
    void removeDocumentForIdentifier(const QString& identifier);
    void requireDocumentWithIdentifier(
        const QString& identifier, std::function<void(const Entry&)> found, std::function<void()> notFound);

    const ZRDispatchQueue& refreshQueue() const { return m_refreshQueue; }
    const ZRDispatchQueue& importQueue() const { return m_importQueue; }
    // The folders of the current cycle whose contents are still out.
    QSet<QString> foldersWithRequestedFeeds() const;

private:
    void setUpLink();
    using PageReader = std::function<std::optional<zr::drive::ZRGoogleDriveListPage>(const QByteArray&, ZRError*)>;
    // Every page of a list, on the main queue.
    void fetchAllPages(const QString& path, QList<QPair<QString, QString>> query, PageReader reader,
        std::function<void(const std::optional<Feed>&, const ZRError&)> completion);
    QUrl apiURL(const QString& path, const QList<QPair<QString, QString>>& query) const;
    void releaseListSlot();
    std::weak_ptr<ZRGoogleServicesController> weakSelf();
    static QList<QPair<QString, QString>> filesQuery(const QString& q);
    // A files list of the query (every page), one request delay from now; the
    // completion runs on the main queue while the controller lives.
    using FilesCompletion
        = std::function<void(ZRGoogleServicesController& self, const std::optional<Feed>& feed, const ZRError& error)>;
    void fetchFilesAfterRequestDelay(const QString& q, FilesCompletion completion);

    const std::shared_ptr<ZROAuth2Client> m_client;
    const ZRDispatchQueue m_refreshQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.googledocs.refresh"));
    const ZRDispatchQueue m_importQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.googledocs.import"));
    std::atomic<double> m_requestDelay{0.0};
    // The one slot of a list cycle.
    std::atomic<bool> m_listSlotTaken{false};

    mutable std::mutex m_stateMutex;
    std::shared_ptr<ZRTimer> m_refreshTimer;
    QList<ZRError> m_errors;
    bool m_authenticated = false;
    CycleStep m_importStep;
    CycleStep m_uploadStep;

    // Under the refresh queue.
    std::optional<Feed> m_documents;
    std::optional<QHash<QString, Entry>> m_documentsMap;
    QHash<QString, Feed> m_folderFeedMap;
    QSet<QString> m_docsWithRequestedFeeds;
    std::optional<ZRGoogleDriveMetadata> m_documentsMetadata;
    // The map read without the refresh queue (documentForPublication and the
    // like) goes through this lock.
    mutable std::mutex m_mapMutex;
};
