/*
 * Keeps a publication's files in step with the copies hosted online by uploading, downloading and
 * deleting them. synchronizeHostedFiles compares the local records with the addresses the
 * publication lists and starts what is needed, while an import notification can start an upload by
 * itself. Each transfer first enters a key into m_ongoing and turns back if it is already there; a
 * key that never left would block that file or address from then on. The set is touched on
 * m_queue, while m_mutex guards the permissions, the size limit and the pending filings. Finished
 * downloads are filed in batches.
 */
#include "ZRFoundation/online/files/ZRTomelyOnlineHostedFiles.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/oauth/ZROAuth2Client.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPOperationClient.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uploads are keyed by this prefix and the file's uuid, downloads and deletions by the bare
// address, so one set can hold both kinds of key.
const QString hostedFileItemPrefix = QStringLiteral("file:");
// The name the body is written under until the answer names it.
const QString hostedDownloadName = QStringLiteral("out");
// The prefix of every download's own folder in the temporary folder.
const QString hostedDownloadFolderPrefix = QStringLiteral("tomelyDownload");

// Gives null both without a coordinator and when the controller found is of another class, so
// callers test one pointer for either case.
std::shared_ptr<ZRPDFsController> hostedPDFsController(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    return coordinator
        ? std::dynamic_pointer_cast<ZRPDFsController>(coordinator->controllerOfClass(ZRPDFsController::controllerClassName))
        : nullptr;
}

std::shared_ptr<ZRPublicationsController> hostedPublicationsController(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    return coordinator ? std::dynamic_pointer_cast<ZRPublicationsController>(
                             coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))
                       : nullptr;
}

// Where several collections hold the publication, the first one settles the service path of an
// upload or deletion. Null means there is no coordinator, controller, publication or holding
// collection.
std::shared_ptr<ZRCollection> firstHostingCollection(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPublication>& publication)
{
    const auto collections = coordinator ? std::dynamic_pointer_cast<ZRCollectionsController>(
                                               coordinator->controllerOfClass(ZRCollectionsController::controllerClassName))
                                         : nullptr;
    if (!collections || !publication)
        return nullptr;
    const auto holding = collections->collectionsForPublication(publication);
    return holding.isEmpty() ? nullptr : holding.first();
}

void removeHostedDownloadFolder(const QString& folder)
{
    // An empty name must stop here, since QDir reads an empty path as the current directory and
    // the removal would take that.
    if (folder.isEmpty())
        return;
    if (!QDir(folder).removeRecursively())
        ZRLogError(QStringLiteral("Failed to clean up temporary directory %1 with error %2").arg(folder, QStringLiteral("could not remove")));
}

} // namespace

// Thins the progress log: a line goes out once more than 20 points have been gained since the last
// one logged, and whenever sent equals total. After a line at 30 of 100, a report of 50 is
// skipped, while 51 is logged and becomes the new mark. A total of zero or below logs nothing,
// which also spares the division.
bool ZRHostedUploadProgress::shouldLog(qint64 sent, qint64 total)
{
    if (total <= 0)
        return false;
    const float percentage = float(sent) / float(total) * 100.0F;
    if (sent != total && percentage - m_lastLogged <= 20.0F)
        return false;
    m_lastLogged = percentage;
    return true;
}

// Deletes left-over download folders and answers how many went. A folder qualifies only if it
// bears the stem, is a real directory, belongs to this user and was last changed longer than `age`
// ago. The age protects the folder of a download still running, perhaps in another process.
int ZRTomelyOnlineHostedFiles::removeStaleDownloadFolders(const QString& temporaryFolder, std::chrono::seconds age)
{
    if (temporaryFolder.isEmpty())
        return 0;
    // The exact stem temporaryDirectoryPathWithPrefix gives our folders.
    const QString stem = hostedDownloadFolderPrefix + QStringLiteral("-tomelyd");
    const QStringList candidates = QDir(temporaryFolder).entryList(
        {stem + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // With an age of 3600 and a clock at 10000 the limit is 6400: a folder changed at 6399 goes,
    // one changed at 6400 stays.
    const time_t limit = ::time(nullptr) - time_t(age.count());
    int removed = 0;
    for (const QString& name : candidates) {
        const QByteArray path = QFile::encodeName(QDir(temporaryFolder).filePath(name));
        struct stat status {};
        // lstat: a link of that name is someone else's, whatever it names.
        if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
            || status.st_mtime >= limit)
            continue;
        std::error_code error;
        // remove_all removes links inside as links, never what they name.
        std::filesystem::remove_all(std::filesystem::path(path.toStdString()), error);
        // A folder that can't be removed is logged and not counted, and the remaining ones are
        // still tried.
        if (error) {
            ZRLogError(QStringLiteral("Failed to clean up temporary directory %1 with error %2")
                    .arg(QFile::decodeName(path), QString::fromStdString(error.message())));
            continue;
        }
        ++removed;
    }
    return removed;
}

// Builds the object and hooks it to the notifications, which the constructor can't do because the
// observers need a weak pointer to an object a shared pointer already owns. An instance made
// without this would not react to imports and deletions.
std::shared_ptr<ZRTomelyOnlineHostedFiles> ZRTomelyOnlineHostedFiles::create(const std::shared_ptr<ZRTomelyOnlineClient>& client)
{
    auto hosted = std::make_shared<ZRTomelyOnlineHostedFiles>(client);
    // A process that ended between a download and its import left that
    // download's folder behind; the next start takes it away.
    ZRDispatchQueue::global().async([temporary = QDir::tempPath()] { removeStaleDownloadFolders(temporary); });
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The observers hold the object weakly: a strong pointer would keep it alive through the
    // notification center, and the destructor that removes them would never run.
    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = hosted;
    center.addObserver(hosted.get(), zr::announcementNameForModelType(4, QStringLiteral("delete")), {},
        [weak](const ZRNotification& notification) {
            if (const auto self = weak.lock())
                self->willDeletePDF(notification);
        });
    center.addObserver(hosted.get(), zr::notificationNameForModelType(4, QStringLiteral("import")), {},
        [weak](const ZRNotification& notification) {
            if (const auto self = weak.lock())
                self->didImportPDF(notification);
        });
    return hosted;
}

ZRTomelyOnlineHostedFiles::ZRTomelyOnlineHostedFiles(const std::shared_ptr<ZRTomelyOnlineClient>& client)
    : m_client(client)
    , m_queue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomelyonlinehostedfiles.operationQueue")))
{
}

ZRTomelyOnlineHostedFiles::~ZRTomelyOnlineHostedFiles()
{
    // The observers were registered under the raw pointer, so they must go before another object
    // can come to live at this address.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

// Asked afresh on each use and null once the client is gone, so callers check the result or pass
// it to a helper that does.
std::shared_ptr<ZRLibraryStoreCoordinator> ZRTomelyOnlineHostedFiles::persistentLibraryStoreCoordinator() const
{
    const auto client = mainAPI();
    return client ? client->persistentLibraryStoreCoordinator() : nullptr;
}

// --- Permissions

bool ZRTomelyOnlineHostedFiles::fileHostingSharedCollections() const
{
    const std::lock_guard lock(m_mutex);
    return m_fileHostingSharedCollections;
}

void ZRTomelyOnlineHostedFiles::setFileHostingSharedCollections(bool allowed)
{
    const std::lock_guard lock(m_mutex);
    m_fileHostingSharedCollections = allowed;
}

bool ZRTomelyOnlineHostedFiles::fileHostingReadingList() const
{
    const std::lock_guard lock(m_mutex);
    return m_fileHostingReadingList;
}

void ZRTomelyOnlineHostedFiles::setFileHostingReadingList(bool allowed)
{
    const std::lock_guard lock(m_mutex);
    m_fileHostingReadingList = allowed;
}

void ZRTomelyOnlineHostedFiles::setFileHostingPermissions(bool sharedCollections, bool readingList)
{
    // Both flags change under one lock; two separate setter calls would let a permission check run
    // between them with only one flag updated.
    const std::lock_guard lock(m_mutex);
    m_fileHostingSharedCollections = sharedCollections;
    m_fileHostingReadingList = readingList;
}

void ZRTomelyOnlineHostedFiles::setMaximumDownloadSize(qint64 size)
{
    // The limit is copied into a request when it is built, so a change affects later downloads and
    // not those already enqueued.
    const std::lock_guard lock(m_mutex);
    m_maximumDownloadSize = size;
}

// Chooses the flag by the publication's own subsection, whereas
// hasPDFStoragePermissionForPublication goes by the first collection that holds it. A null
// publication is refused.
bool ZRTomelyOnlineHostedFiles::hasHostedFilesPermissionForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return false;
    return publication->subsection() == ZRTomelyOnlineReadingListSubsection ? fileHostingReadingList()
                                                                              : fileHostingSharedCollections();
}

// Where no collection is found, which includes a missing client or publication, the answer falls
// to the shared-collections flag and is not a plain refusal.
bool ZRTomelyOnlineHostedFiles::hasPDFStoragePermissionForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    const auto first = firstHostingCollection(persistentLibraryStoreCoordinator(), publication);
    return first && first->type() == ZRCollectionTypeReadingList ? fileHostingReadingList() : fileHostingSharedCollections();
}

// --- The set of work in flight

QString ZRTomelyOnlineHostedFiles::keyOfFile(const ZRPDF& file)
{
    return hostedFileItemPrefix + file.uuid();
}

// Tests and inserts in one block on m_queue, so of two threads bringing the same item only one is
// answered true; asking isInFlight first and inserting afterwards could let both through. Whoever
// gets true owes a leave.
bool ZRTomelyOnlineHostedFiles::enter(const QString& item)
{
    bool entered = false;
    m_queue.sync([&] {
        if (!m_ongoing.contains(item)) {
            m_ongoing.insert(item);
            entered = true;
        }
    });
    return entered;
}

void ZRTomelyOnlineHostedFiles::leave(const QString& item)
{
    m_queue.sync([&] { m_ongoing.remove(item); });
}

// The answer is a snapshot, as the item may enter or leave right afterwards. Starting work must
// therefore rely on enter and not on this.
bool ZRTomelyOnlineHostedFiles::isInFlight(const QString& item) const
{
    bool found = false;
    m_queue.sync([&] { found = m_ongoing.contains(item); });
    return found;
}

// Hands out a copy, so a caller can test several keys against one moment without holding up the
// queue.
QSet<QString> ZRTomelyOnlineHostedFiles::ongoingHostedOperations() const
{
    QSet<QString> copy;
    m_queue.sync([&] { copy = m_ongoing; });
    return copy;
}

// --- Uploads

void ZRTomelyOnlineHostedFiles::uploadHostedFile(const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication)
{
    // Builds the service path from the copy's first collection, sends the file as a multipart
    // body, records the address found in the answer and then refreshes the publication. The file's
    // key stays in the set until that refresh ends, which is how synchronizeHostedFiles knows to
    // hold back its downloads.
    const auto client = mainAPI();
    if (!client || !file || !publication)
        return;
    // These checks come before enter, so returning here leaves no key behind. They also make it
    // harmless to offer a file that is already hosted or of a type that isn't sent.
    if (!hasHostedFilesPermissionForPublication(publication) || zr::hostedfiles::isHostedFile(*file) || file->isOperatedOn()
        || file->mime_type() == ZRTomelyMimeTypeFetchedHTML)
        return;
    const QString item = keyOfFile(*file);
    if (!enter(item))
        return;
    // Every stop before the request is sent takes the record out again, so
    // that a later synchronisation tries once more.
    const auto stop = [&] { leave(item); };

    const QString publicUUID = publication->tomelyOnlineUUID();
    if (publicUUID.isEmpty())
        return stop();
    const auto collection = firstHostingCollection(client->persistentLibraryStoreCoordinator(), publication);
    if (!collection)
        return stop();
    // For publication P in collection C a supplement goes to
    // /v1/collections/C/publications/P/supplemental_files?mode=uploaded, and a primary file in the
    // reading list to /v1/readinglist/P/files?mode=uploaded.
    QString path;
    if (collection->type() == ZRCollectionTypeReadingList) {
        path = QStringLiteral("/v1/readinglist/%1/").arg(publicUUID);
    } else {
        // An empty identity would leave a gap in the path between collections and publications, so
        // the upload stops until the collection has one.
        const QString collectionUUID = collection->tomelyOnlineUUID();
        if (collectionUUID.isEmpty())
            return stop();
        path = QStringLiteral("/v1/collections/%1/publications/%2/").arg(collectionUUID, publicUUID);
    }
    path += file->is_primary() ? QStringLiteral("files") : QStringLiteral("supplemental_files");
    path += QStringLiteral("?mode=uploaded");

    const QString fullPath = file->full_path();
    if (fullPath.isEmpty()) {
        ZRLogError(QStringLiteral("Attempting to upload PDF with no path"));
        return stop();
    }
    if (!QFileInfo(fullPath).isFile()) {
        ZRLogError(QStringLiteral("Attempting to upload missing PDF"));
        return stop();
    }

    ZRHTTPRequest request = client->httpClient().requestWithMethod("POST", path);
    request.setHeader("Content-Type", {});
    // Bounds the answer, which is held in memory and parsed whole once the upload is through.
    request.maximumBodySize = maximumUploadAnswerSize;
    ZRHTTPRequest::MultipartFilePart part;
    part.name = "file";
    part.fileName = QFileInfo(fullPath).fileName();
    part.contentType = file->mime_type().isEmpty() ? QByteArray("application/octet-stream") : file->mime_type().toUtf8();
    part.path = fullPath;
    request.multipartFile = part;
    // Shared because the callback may be copied along with the request, and all copies must
    // advance the same last-logged mark.
    auto progress = std::make_shared<ZRHostedUploadProgress>();
    request.uploadProgress = [progress](qint64 sent, qint64 total) {
        if (progress->shouldLog(sent, total))
            ZRLogWarning(QStringLiteral("Upload progress %1/%2").arg(sent).arg(total));
    };

    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = weak_from_this();
    auto operation = std::make_shared<ZRHTTPRequestOperation>(request, ZRHTTPResponseSerialization::Raw, QStringList{},
        client->callbackQueue(),
        [weak, file, publication, item](const std::shared_ptr<ZRHTTPRequestOperation>& op, const QJsonDocument&) {
            // The handlers keep the file and publication alive but hold this object weakly, so a
            // request under way doesn't prolong its life. Once it is gone its set is gone too, and
            // there is no key to release.
            const auto self = weak.lock();
            if (!self)
                return;
            QJsonParseError parseError;
            const QJsonDocument answer = QJsonDocument::fromJson(op->responseData(), &parseError);
            // The answer may be the file's object itself or an array, of which the first element
            // is used. An empty array gives an empty object and therefore no address.
            QJsonObject object;
            if (answer.isArray())
                object = answer.array().first().toObject();
            else
                object = answer.object();
            // An unreadable body isn't treated as a failed upload: the file merely gets no address
            // here, and the refresh below still runs and releases the key.
            if (parseError.error != QJsonParseError::NoError || (!answer.isArray() && !answer.isObject()))
                ZRLogError(QStringLiteral("Failed to parse response from server %1x").arg(parseError.errorString()));
            else if (const QString url = object.value(QStringLiteral("url")).toString(); !url.isEmpty())
                zr::hostedfiles::setHostedURL(*file, url);
            const auto client = self->mainAPI();
            if (!client)
                return self->leave(item);
            // Neither argument is looked at, because the key has to be released however the
            // refresh ended; otherwise the file could not be sent again.
            client->refreshPublication(publication, [weak, item](const ZRError&, const std::optional<QStringList>&) {
                if (const auto self = weak.lock())
                    self->leave(item);
            });
        },
        [weak, item](const std::shared_ptr<ZRHTTPRequestOperation>&, const ZRError& error) {
            ZRLogError(QStringLiteral("Failed to upload file %1").arg(error.debugDescription()));
            if (const auto self = weak.lock())
                self->leave(item);
        });
    client->httpClient().enqueue(operation);
}

// --- Downloads

QString ZRTomelyOnlineHostedFiles::fileNameFromContentDisposition(const QByteArray& value)
{
    // Counted in UTF-8 bytes, not characters, as common file systems cap a name at 255 bytes: 128
    // letters of two bytes each make 256 and are refused.
    static constexpr qsizetype maximumNameBytes = 255;
    for (const QString& piece : QString::fromUtf8(value).split(QLatin1Char(';'))) {
        const QString trimmed = piece.trimmed();
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        // The parameter must be named exactly filename, in any letter case, so filename* is passed
        // over.
        if (equals < 0 || trimmed.left(equals).trimmed().toLower() != QLatin1String("filename"))
            continue;
        QString name = trimmed.mid(equals + 1).trimmed();
        // The length test keeps a single quote character, which both starts and ends the name,
        // from counting as a pair.
        if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\''))) && name.endsWith(name.front()))
            name = name.mid(1, name.size() - 2);
        name.remove(QLatin1Char('"'));
        // A name, never a path: only what follows the last separator of
        // either kind, and nothing that ends a C string or a line.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // For example, ../docs/a.pdf gives a.pdf, and a value ending in a separator gives an empty
        // name, which is refused below.
        name = name.section(QLatin1Char('/'), -1);
        QString clean;
        for (const QChar c : name)
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
                clean.append(c);
        clean = clean.trimmed();
        // Starts as true so that an empty name is refused together with . and .., which would
        // stand for the folder itself or its parent. The caller then keeps the temporary name.
        bool onlyDots = true;
        for (const QChar c : clean)
            onlyDots = onlyDots && c == QLatin1Char('.');
        if (onlyDots || clean.toUtf8().size() > maximumNameBytes)
            return {};
        return clean;
    }
    return {};
}

// Builds an operation without handlers, or gives null when the client is gone or the address may
// not be fetched. The Authorization header is set only for the service's own origin, so a request
// to another host is built without the token. downloadHostedFile takes just the request from it
// and adds its own handlers.
std::shared_ptr<ZRHTTPRequestOperation> ZRTomelyOnlineHostedFiles::authenticatedDownloadOperationWithPath(const QString& url)
{
    const auto client = mainAPI();
    if (!client)
        return nullptr;
    // Strict mode leaves a malformed address invalid, where Qt's default would try to repair it.
    const QUrl address(url, QUrl::StrictMode);
    ZRHTTPRequest request(address);
    if (address.isValid() && zr::oauth2::sameOrigin(address, client->baseURL())) {
        request.setHeader("Authorization", client->authorizationHeader());
    } else if (zr::http::isAcceptableRemoteAddress(address)) {
        // Someone else's server: no token, and no way back into this
        // machine or its link through a name or a redirect.
        request.refusesLocalPeers = true;
        request.trustedOrigin = client->baseURL();
    } else {
        return nullptr;
    }
    {
        const std::lock_guard lock(m_mutex);
        request.maximumBodySize = m_maximumDownloadSize;
    }
    return std::make_shared<ZRHTTPRequestOperation>(
        request, ZRHTTPResponseSerialization::Raw, QStringList{}, client->callbackQueue(), nullptr, nullptr);
}

// Passes no table of known files, so the publication's records are searched for the address.
void ZRTomelyOnlineHostedFiles::downloadHostedFileForURL(const QString& url, const std::shared_ptr<ZRPublication>& publication, bool isPrimary)
{
    downloadHostedFile(url, publication, isPrimary, nullptr);
}

// Fetches one hosted file into a folder of its own and leaves the filing to finishDownload. The
// address stays in the set until the filing's transaction has ended or the attempt has failed, so
// repeated synchronisations don't fetch it twice. `known` may be null or map addresses to files,
// sparing a read of the records; it isn't kept after the return, so a caller's local table will
// do.
void ZRTomelyOnlineHostedFiles::downloadHostedFile(const QString& url, const std::shared_ptr<ZRPublication>& publication,
    bool isPrimary, const FilesByHostedURL* known)
{
    const auto client = mainAPI();
    if (!client || url.isEmpty() || !publication)
        return;
    const auto pdfs = hostedPDFsController(client->persistentLibraryStoreCoordinator());
    if (!pdfs)
        return;
    if (!enter(url))
        return;
    std::shared_ptr<ZRPDF> found;
    if (known) {
        found = known->value(url);
    } else {
        for (const auto& file : pdfs->allPDFsForPublication(publication))
            if (zr::hostedfiles::hostedURL(*file) == url)
                found = file;
    }
    // A record whose file is on disk ends the matter. One whose file is missing is carried along
    // as `found`, and finishDownload puts the new file in its place.
    if (found && !found->fileIsMissingOnDisk())
        return leave(url);

    ZRHTTPRequest request;
    {
        const auto probe = authenticatedDownloadOperationWithPath(url);
        if (!probe) {
            ZRLogError(QStringLiteral("Failed to download hosted file with error %1")
                    .arg(QStringLiteral("the address %1 may not be fetched").arg(url)));
            return leave(url);
        }
        request = probe->request();
    }
    // With a folder for each download, bodies arriving together can all use the same temporary
    // name, and removing the folder clears whatever a failed attempt left.
    const QString folder = zr::temporaryDirectoryPathWithPrefix(hostedDownloadFolderPrefix);
    if (folder.isEmpty())
        return leave(url);
    // Only the user may look at what arrives.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = weak_from_this();
    auto operation = std::make_shared<ZRHTTPRequestOperation>(request, ZRHTTPResponseSerialization::Raw, QStringList{},
        client->callbackQueue(),
        [weak, url, publication, isPrimary, found, folder](const std::shared_ptr<ZRHTTPRequestOperation>& op, const QJsonDocument&) {
            // Success joins the batch in fileDownload instead of filing at once. Where this object
            // is gone finishDownload can't run, so the folder is removed here by hand.
            if (const auto self = weak.lock())
                self->fileDownload([weak, op, url, publication, isPrimary, found, folder](QStringList& finished) {
                    if (const auto again = weak.lock())
                        again->finishDownload(op, url, publication, isPrimary, found, folder, finished);
                    else
                        removeHostedDownloadFolder(folder);
                });
            else
                removeHostedDownloadFolder(folder);
        },
        [weak, url, folder](const std::shared_ptr<ZRHTTPRequestOperation>&, const ZRError& error) {
            ZRLogError(QStringLiteral("Failed to download hosted file with error %1").arg(error.debugDescription()));
            removeHostedDownloadFolder(folder);
            if (const auto self = weak.lock())
                self->leave(url);
        });
    ZRHTTPFileDestination destination;
    destination.destination = [folder](const ZRHTTPResponse&) { return QDir(folder).filePath(hostedDownloadName); };
    destination.overwrite = false;
    destination.deleteOnFailure = true;
    operation->setFileDestination(destination);
    if (found)
        ZRLogWarning(QStringLiteral("Going to redownload file at %1 because it is missing").arg(url));
    else
        ZRLogWarning(QStringLiteral("Going to download file at %1").arg(url));
    client->httpClient().enqueue(operation);
}

// Queues a filing and, if none was waiting, schedules one drain for the whole batch. When three
// downloads end before the drain runs, the first schedules it, the other two only append, and all
// three are filed together. Each filing adds the address it is done with to the list it is handed.
void ZRTomelyOnlineHostedFiles::fileDownload(std::function<void(QStringList&)> filing)
{
    const auto client = mainAPI();
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        // Emptiness is read in the same locked section as the append, so just one caller per batch
        // finds itself first and schedules the drain.
        first = m_pendingFilings.isEmpty();
        m_pendingFilings.append(std::move(filing));
    }
    if (!first)
        return;
    // Downloads that finish while this block waits its turn on the callback
    // queue are filed with it: their records share one commit, and only then
    // do their addresses leave the set.
    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = weak_from_this();
    const auto drain = [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        QList<std::function<void(QStringList&)>> batch;
        {
            const std::lock_guard lock(self->m_mutex);
            // The swap leaves the shared list empty, so a download that ends during the filing
            // counts as first again and schedules another drain. The filings themselves then run
            // without m_mutex held.
            batch.swap(self->m_pendingFilings);
        }
        QStringList finished;
        const auto fileAll = [&] {
            for (const auto& filing : std::as_const(batch))
                filing(finished);
            return true;
        };
        if (const auto coordinator = self->persistentLibraryStoreCoordinator())
            coordinator->immediateWriteTransaction(fileAll);
        else
            fileAll();
        // Released before the transaction ended, an address could be picked up by a
        // synchronisation that doesn't find the new record yet, and the file would be fetched
        // again.
        for (const QString& url : std::as_const(finished))
            self->leave(url);
    };
    // Without a client there is no callback queue, so the batch is drained on the calling thread.
    if (client)
        client->callbackQueue().async(drain);
    else
        drain();
}

// Turns one downloaded body into a record of the publication: names it, replaces a record whose
// file was missing, links the new one and announces the change. It normally runs inside the
// transaction fileDownload opens. Each way out must report the address through `finished`, because
// an address not reported would stay in the set.
void ZRTomelyOnlineHostedFiles::finishDownload(const std::shared_ptr<ZRHTTPRequestOperation>& operation, const QString& url,
    const std::shared_ptr<ZRPublication>& publication, bool isPrimary, const std::shared_ptr<ZRPDF>& found, const QString& folder,
    QStringList& finished)
{
    // Hides the member of the same name: this one only notes the address, and fileDownload takes
    // it out of the set later.
    const auto leave = [&finished](const QString& item) { finished.append(item); };
    ZRLogWarning(QStringLiteral("Downloaded file at %1").arg(url));
    const auto coordinator = persistentLibraryStoreCoordinator();
    const auto pdfs = hostedPDFsController(coordinator);
    const auto publications = hostedPublicationsController(coordinator);
    if (!pdfs || !publications) {
        removeHostedDownloadFolder(folder);
        return leave(url);
    }
    const ZRHTTPResponse response = operation->response();
    const QString name = fileNameFromContentDisposition(response.headerValue("Content-Disposition"));
    QString path = QDir(folder).filePath(hostedDownloadName);
    if (!name.isEmpty()) {
        // A failed rename isn't fatal, as the file is then imported under its temporary name.
        const QString named = QDir(folder).filePath(name);
        if (QFile::rename(path, named))
            path = named;
        else
            ZRLogError(QStringLiteral("Failed to rename temporary hosted file download: %1").arg(named));
    }
    // The old record's removal, the new record, its link and the
    // publication are written in one transaction: one commit, not one each.
    std::shared_ptr<ZRPDF> stored;
    coordinator->immediateTransaction([&] {
        if (found) {
            // The address is cleared before the removal so that the old record no longer counts as
            // hosted; otherwise its removal could be taken as a wish to delete the file at the
            // service.
            zr::hostedfiles::setHostedURL(*found, {});
            publications->removePDF(found, publication);
        }
        // The import still needs the downloaded file, so removing the folder is handed to it as a
        // callback and not done here.
        const auto file = pdfs->newPDFWithOriginalPath(
            path, false, false, [folder](const ZRNotification&) { removeHostedDownloadFolder(folder); });
        if (!file)
            return true;
        file->setIs_primary(isPrimary);
        const QString responseType = response.mimeType();
        // The answer's type is used when no file name came with it, when the import found no type,
        // or when the answer is fetched HTML. Otherwise the import's own type stands.
        if (name.isEmpty() || file->mime_type().isEmpty() || responseType == ZRTomelyMimeTypeFetchedHTML)
            file->setMime_type(responseType);
        zr::hostedfiles::setHostedURL(*file, url);
        // If addPDF answers with a record, that one is saved and announced; if it answers null,
        // the new file itself is.
        const auto linked = publications->addPDF(file, publication);
        stored = linked ? linked : file;
        stored->save();
        publication->save();
        return true;
    });
    // Nothing stored means the import gave no file, so the folder is removed here without counting
    // on the import's callback.
    if (!stored) {
        removeHostedDownloadFolder(folder);
        return leave(url);
    }
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), stored);
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
    leave(url);
}

// --- Deletions

void ZRTomelyOnlineHostedFiles::deleteHostedURL(const QString& url, const std::shared_ptr<ZRPublication>& publication, bool isPrimary)
{
    // Deletes the file at the service first and only then brings the records in line. A supplement
    // needs just the local record changed, while a primary file also needs a patch that takes the
    // pdf entry out of the publication online.
    const auto client = mainAPI();
    if (!client || url.isEmpty() || !publication || !hasHostedFilesPermissionForPublication(publication))
        return;
    QString path = QStringLiteral("/v1");
    if (publication->subsection() == ZRTomelyOnlineReadingListSubsection) {
        path += QStringLiteral("/readinglist");
    } else {
        const auto collection = firstHostingCollection(client->persistentLibraryStoreCoordinator(), publication);
        // Stopping here needs no release, since the address enters the set only once the whole
        // path is built.
        const QString collectionUUID = collection ? collection->tomelyOnlineUUID() : QString();
        if (collectionUUID.isEmpty())
            return;
        path += QStringLiteral("/collections/%1/publications").arg(collectionUUID);
    }
    path += QStringLiteral("/%1").arg(publication->tomelyOnlineUUID());
    path += isPrimary ? QStringLiteral("/files") : QStringLiteral("/supplemental_files");
    path += QStringLiteral("/%1").arg(zr::webQueryString(url));
    // The key is the same bare address a download uses, so one address can't be fetched and
    // deleted at the same time.
    if (!enter(url))
        return;

    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = weak_from_this();
    // The deletion counts as under way until the record no longer names the
    // file: a synchronisation meanwhile would delete it again and send a
    // second patch removing a "pdf" that is gone, which the service refuses.
    const auto leave = [weak, url] {
        // The block already runs on m_queue, so it changes the set directly; the member leave
        // would wait on the very queue it is running on.
        if (const auto self = weak.lock())
            self->m_queue.async([weak, url] {
                if (const auto self = weak.lock())
                    self->m_ongoing.remove(url);
            });
    };
    const auto done = [weak, url, publication, isPrimary, leave] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!isPrimary) {
            leave();
            publication->didDeleteHostedFileAtURL(url);
            return;
        }
        const auto client = self->mainAPI();
        if (!client) {
            leave();
            return;
        }
        // The patch opens with a test, so it applies only if the service holds the expected
        // version, one above the recorded one: with 7 recorded it tests for 8, with none recorded
        // for 1.
        const qint64 version = publication->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong() + 1;
        const QJsonArray patch{
            QJsonObject{{QStringLiteral("op"), QStringLiteral("test")}, {QStringLiteral("path"), QStringLiteral("_version")},
                {QStringLiteral("value"), version}},
            QJsonObject{{QStringLiteral("op"), QStringLiteral("remove")}, {QStringLiteral("path"), QStringLiteral("pdf")}},
        };
        client->mergePatchForPublication(publication, patch, [publication, url, leave](const ZRError& error, const QVariant&) {
            // The local record is told only if the service took the patch. The key is released
            // after a failure too, so that a later pass can start again.
            if (error.isNull())
                publication->didDeleteHostedFileAtURL(url);
            else
                ZRLogError(QStringLiteral("Failed to delete PDF on server %1").arg(error.debugDescription()));
            leave();
        });
    };
    client->deleteAuthenticatedPath(
        path, {}, [done](const ZRTomelyOnlineClient::Operation&, const QJsonDocument&) { done(); },
        [done, leave](const ZRTomelyOnlineClient::Operation& operation, const ZRError& error) {
            // A 404 means the file is already gone, which is the wanted result, so the work goes
            // on as after a success and the records can catch up. The status is looked for in the
            // operation's response, in the error's status entry and in the response attached to
            // the error, as not each of them need be there.
            const bool gone = (operation && operation->hasResponse() && operation->response().statusCode() == 404)
                || error.userInfo().value(QStringLiteral("status")).toInt() == 404
                || (error.userInfo().value(ZRTomelyOnlineResponseErrorKey).canConvert<ZRHTTPResponse>()
                    && error.userInfo().value(ZRTomelyOnlineResponseErrorKey).value<ZRHTTPResponse>().statusCode() == 404);
            if (gone)
                return done();
            ZRLogError(QStringLiteral("Failed to delete PDF on server %1").arg(error.debugDescription()));
            leave();
        });
}

// --- Synchronisation

bool ZRTomelyOnlineHostedFiles::synchronizeHostedFiles(const std::shared_ptr<ZRPublication>& publication)
{
    // Works in a fixed order: deletions, the primary download, the local files one by one, and
    // last the supplements. False means the publication is null or not permitted. True means the
    // pass was allowed, not that transfers have finished, since they go on after the return.
    if (!publication || !hasHostedFilesPermissionForPublication(publication))
        return false;
    const auto client = mainAPI();
    const auto coordinator = client ? client->persistentLibraryStoreCoordinator() : nullptr;
    const auto pdfs = hostedPDFsController(coordinator);
    const auto publications = hostedPublicationsController(coordinator);
    if (!pdfs || !publications)
        return true;
    // Deletions start first so that their addresses are in the set before the downloads below; if
    // the publication still lists such an address, enter then turns its download away.
    for (const QString& url : publication->hostedSupplementaryFileURLsToDelete())
        deleteHostedURL(url, publication, false);
    if (const QString url = publication->hostedPDFFileURLToDelete(); !url.isEmpty())
        deleteHostedURL(url, publication, true);
    const QString hostedPrimary = publication->hostedPDFURL();
    const QSet<QString> hostedSupplements = publication->hostedSupplementalFileURLs();
    const QList<std::shared_ptr<ZRPDF>> files = pdfs->allPDFsForPublication(publication);
    // While one of the copy's files is going up, the service may list the
    // new hosted file before the upload's answer has given the file its
    // address: fetched now, it would arrive as a second copy of a file the
    // library holds. Hosted files are fetched once no upload of the copy is
    // under way; the refresh each upload ends with comes after that.
    bool uploading = false;
    {
        const QSet<QString> ongoing = ongoingHostedOperations();
        for (const auto& file : files)
            uploading = uploading || ongoing.contains(keyOfFile(*file));
    }
    if (!hostedPrimary.isEmpty() && !uploading)
        downloadHostedFileForURL(hostedPrimary, publication, true);
    for (const auto& file : files) {
        const QString hosted = zr::hostedfiles::hostedURL(*file);
        if (file->is_primary()) {
            if (!hosted.isEmpty() && hosted != hostedPrimary) {
                const auto primary = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
                const QString primaryHosted = primary ? zr::hostedfiles::hostedURL(*primary) : QString();
                // The removal is put off while the primary file is going up or its address is
                // being fetched or deleted, since that work may still change the record. A later
                // pass looks again.
                if (primary && !isInFlight(keyOfFile(*primary)) && (primaryHosted.isEmpty() || !isInFlight(primaryHosted))) {
                    // The service replaced or dropped it: the local copy
                    // goes without a deletion at the service.
                    zr::hostedfiles::setHostedURL(*primary, {});
                    publications->removePDF(primary, publication);
                }
            } else if (hosted.isEmpty() && !file->path().isEmpty()) {
                // No check for a running upload is needed here, because uploadHostedFile turns
                // away a file whose key is already in the set.
                uploadHostedFile(file, publication);
            }
        } else if (!hosted.isEmpty()) {
            // With A and B listed by the publication, a supplement hosted at A stays, one hosted
            // at C is removed locally, and one without an address is uploaded below. Work still
            // under way on the file or its address puts the removal off.
            if (!isInFlight(keyOfFile(*file)) && !isInFlight(hosted) && !hostedSupplements.contains(hosted)) {
                zr::hostedfiles::setHostedURL(*file, {});
                publications->removePDF(file, publication);
            }
        } else if (!file->path().isEmpty()) {
            uploadHostedFile(file, publication);
        }
    }
    // The records are read once for all the supplements, not once for each:
    // starting a download changes none of them.
    if (uploading)
        return true;
    // Read anew and not taken from `files`, because the loop above may have removed records. If
    // two records bear one address the later wins, as in the search made without a table.
    FilesByHostedURL known;
    if (!hostedSupplements.isEmpty()) {
        for (const auto& file : pdfs->allPDFsForPublication(publication)) {
            if (const QString hosted = zr::hostedfiles::hostedURL(*file); !hosted.isEmpty())
                known.insert(hosted, file);
        }
    }
    for (const QString& url : hostedSupplements)
        downloadHostedFile(url, publication, false, &known);
    return true;
}

// --- Notifications

void ZRTomelyOnlineHostedFiles::willDeletePDF(const ZRNotification& notification)
{
    // A record whose address was cleared beforehand, as synchronizeHostedFiles and finishDownload
    // do, is meant to stop here, so its removal leaves the hosted file alone.
    const auto file = std::dynamic_pointer_cast<ZRPDF>(zr::managedObject(notification));
    if (!file || !zr::hostedfiles::isHostedFile(*file))
        return;
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(file->publication());
    if (!publication)
        return;
    // Runs on m_queue so that it doesn't interleave with changes to the set, and waits for the
    // block, which uses this method's locals by reference.
    m_queue.sync([&] { publication->removeHostedPDF(*file); });
}

void ZRTomelyOnlineHostedFiles::didImportPDF(const ZRNotification& notification)
{
    const auto file = std::dynamic_pointer_cast<ZRPDF>(zr::managedObject(notification));
    // A file that already has a hosted address needs no second upload, and one not marked as
    // belonging to the online service isn't sent.
    if (!file || !file->tomelyOnline() || zr::hostedfiles::isHostedFile(*file))
        return;
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(file->publication());
    if (!publication)
        return;
    const std::weak_ptr<ZRTomelyOnlineHostedFiles> weak = weak_from_this();
    // Handed to a global queue so that whoever posted the notification doesn't wait for the
    // lookups and disk checks in uploadHostedFile, which also tests the permission.
    ZRDispatchQueue::global().async([weak, file, publication] {
        if (const auto self = weak.lock())
            self->uploadHostedFile(file, publication);
    });
}
