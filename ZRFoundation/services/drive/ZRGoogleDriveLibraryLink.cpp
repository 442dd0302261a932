/*
 * Brings the documents of whitelisted Drive folders, and unfiled ones, into the library as
 * collections, publications and files. An import step walks the controller's folder map, stores
 * the records in batched transactions and starts downloads that end later: the bytes go to a
 * private folder, a file record is made on the main queue, and a hand-over attaches it to its
 * publication as primary file or supplement. Errors on the way suspend the controller's
 * operations. The link refers to its controller weakly and its delayed blocks refer to the link
 * weakly, so work still under way ends quietly once either is gone.
 */
#include "ZRFoundation/services/drive/ZRGoogleDriveLibraryLink.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/drive/ZRGoogleMIMEMapEntry.h"
#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUuid>

namespace {

// How many of a folder's documents are stored in one transaction.
constexpr qsizetype importBatchSize = 64;

ZRError driveLinkError(qint64 code, const QString& description)
{
    return ZRError(ZRGoogleServiceErrorDomain, code, description);
}

// The dot at the end matters: defaultExportFormatForDocument cuts this prefix off and compares
// what is left, such as "document", with the bare kind.
const QString driveGoogleKindPrefix = QStringLiteral("application/vnd.google-apps.");

struct DriveExportFormat {
    const char* format;
    const char* mimeType;
};
// The formats the export API hands out for the defaults, and PDF.
constexpr DriveExportFormat driveExportFormats[] = {
    {"pdf", "application/pdf"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"svg", "image/svg+xml"},
};

std::shared_ptr<ZRPublicationsController> drivePublicationsOf(const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    // Null without a library, or when the controller found under that name is of another class;
    // callers test for it and give up the step.
    return library ? std::dynamic_pointer_cast<ZRPublicationsController>(
                         library->controllerOfClass(ZRPublicationsController::controllerClassName))
                   : nullptr;
}

std::shared_ptr<ZRCollectionsController> driveCollectionsOf(const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    return library ? std::dynamic_pointer_cast<ZRCollectionsController>(
                         library->controllerOfClass(ZRCollectionsController::controllerClassName))
                   : nullptr;
}

std::shared_ptr<ZRPDFsController> drivePDFsOf(const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    return library ? std::dynamic_pointer_cast<ZRPDFsController>(
                         library->controllerOfClass(ZRPDFsController::controllerClassName))
                   : nullptr;
}

// The stored publication of an entry (stored now when it was only made).
std::shared_ptr<ZRPublication> driveStoredPublication(
    ZRPublicationsController& publications, const ZRGoogleDriveEntry& document)
{
    auto publication = zr::drive::publicationWithGoogleDoc(publications, document);
    if (!publication)
        return nullptr;
    // A publication that is still temporary is stored by the import, and the import's result is
    // the one to use from then on; one already stored is saved and handed back.
    if (publication->temporary())
        return publications.importSearchResultPublication(publication, false, false);
    publication->save();
    return publication;
}

bool isInDriveFolder(const QString& folder, const QString& path)
{
    // Compares parent folders, so only direct children count: for "/d", "/d/x.pdf" is inside and
    // "/d/sub/x.pdf" is not. The empty tests matter because QDir of an empty text means the
    // current directory, whose files would otherwise pass as private ones.
    return !path.isEmpty() && !folder.isEmpty() && QFileInfo(path).absolutePath() == QDir(folder).absolutePath();
}

// A file's bytes are the user's: a leftover in the private folder is removed,
// anything elsewhere never.
void removeDriveLeftover(const QString& folder, const QString& path)
{
    if (isInDriveFolder(folder, path))
        QFile::remove(path);
}

} // namespace

// --- Making

std::shared_ptr<ZRGoogleDriveLibraryLink> ZRGoogleDriveLibraryLink::install(
    const std::shared_ptr<ZRGoogleServicesController>& controller)
{
    if (!controller)
        return nullptr;
    // The link has to be owned by a shared_ptr: its methods call weak_from_this, which would
    // otherwise give an empty pointer and leave the delayed blocks with nothing to do.
    auto link = std::make_shared<ZRGoogleDriveLibraryLink>(controller);
    // The controller's steps hold the link; the link holds the controller weakly.
    controller->setCycleSteps(
        [link](ZRGoogleServicesController&, const ErrorHandler& onError) {
            link->importMissingDocumentsWithErrorHandler(onError);
        },
        [link](ZRGoogleServicesController&, const ErrorHandler& onError) {
            link->uploadMissingDocumentsWithErrorHandler(onError);
        });
    auto& center = ZRNotificationCenter::defaultCenter();
    for (const qint64 type : {qint64(ZRModelTypePublication), qint64(ZRModelTypeCollection),
             qint64(ZRModelTypeCollectionItem)}) {
        zr::addObserver(center, link, type);
        zr::addObserver(center, link, type, QStringLiteral("delete"));
    }
    zr::addWeakObserver(center, link, ZRTomelyDidUpdateFileNotification, &ZRGoogleDriveLibraryLink::didUpdateFile);
    return link;
}

namespace {

// Downloads wait here until the library files them. A library that keeps
// files where they are (no copying) keeps them here for good, so the folder
// lasts beyond the program: it is the user's data folder's, not a temporary
// one. Only the user may enter it.
QString makeDriveDownloadsFolder()
{
    const QString path = QDir(zr::applicationSupportFolder()).filePath(QStringLiteral("Tomely3/Google Drive Downloads"));
    const QFileInfo existing(path);
    // isSymLink is asked separately because exists() follows a link: a dangling one reports false
    // and would slip through the second test. Refusing links keeps downloads from being written
    // somewhere else.
    if (existing.isSymLink() || (existing.exists() && !existing.isDir())) {
        ZRLogError(QStringLiteral("The Google Drive downloads folder is not a folder: %1").arg(path));
        return {};
    }
    if (!QDir().mkpath(path)) {
        ZRLogError(QStringLiteral("Cannot make the Google Drive downloads folder %1").arg(path));
        return {};
    }
    // Set on each start, so a folder that was already there with wider permissions is narrowed
    // too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// The folder is made once, here. When that fails its path is empty, newPrivatePath then gives no
// path, and downloadDocument stops before it sends a request.
ZRGoogleDriveLibraryLink::ZRGoogleDriveLibraryLink(const std::shared_ptr<ZRGoogleServicesController>& controller)
    : m_controller(controller)
    , m_privateFolder(makeDriveDownloadsFolder())
{
}

ZRGoogleDriveLibraryLink::~ZRGoogleDriveLibraryLink() = default;

QString ZRGoogleDriveLibraryLink::privateFolderPath() const
{
    return m_privateFolder;
}

void ZRGoogleDriveLibraryLink::setThumbnailController(const std::shared_ptr<ZRThumbnailController>& thumbnails)
{
    const std::lock_guard lock(m_thumbnailsLock);
    m_thumbnails = thumbnails;
}

std::shared_ptr<ZRThumbnailController> ZRGoogleDriveLibraryLink::thumbnailController() const
{
    {
        const std::lock_guard lock(m_thumbnailsLock);
        if (m_thumbnails)
            return m_thumbnails;
    }
    return ZRThumbnailController::sharedInstance();
}

// Removes the private copy of a download once the library keeps the file elsewhere. Updates of
// files that did not come from the private folder are ignored, as are those whose record cannot be
// found.
void ZRGoogleDriveLibraryLink::didUpdateFile(const ZRNotification& notification)
{
    const QString original = notification.userInfo().value(QStringLiteral("originalPath")).toString();
    if (!isInDriveFolder(privateFolderPath(), original))
        return;
    const auto files = drivePDFsOf(library());
    const auto file = files ? std::dynamic_pointer_cast<ZRPDF>(
                          files->objectWithUUID(notification.userInfo().value(ZRTomelyUUIDKey).toString()))
                            : nullptr;
    // An alias stands for the private copy itself: it stays (with the folder).
    if (!file || file->is_alias())
        return;
    const QString filed = file->full_path();
    // canonicalFilePath resolves symbolic links, so a filed path that leads back to the private
    // copy counts as the same file and that copy is not deleted.
    if (filed.isEmpty() || QFileInfo(filed).canonicalFilePath() == QFileInfo(original).canonicalFilePath())
        return;
    QFile::remove(original);
}

// A random name per call keeps the PDF and the own format of one document, or two documents of the
// same title, from overwriting each other. An empty extension gives ".bin".
QString ZRGoogleDriveLibraryLink::newPrivatePath(const QString& extension) const
{
    const QString folder = privateFolderPath();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
        extension.isEmpty() ? QStringLiteral("bin") : extension));
}

std::shared_ptr<ZRLibraryStoreCoordinator> ZRGoogleDriveLibraryLink::library() const
{
    const auto owner = controller();
    return owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
}

void ZRGoogleDriveLibraryLink::suspend(const ZRError& error)
{
    if (const auto owner = controller())
        owner->suspendAllOperationsBecauseOfError(error);
}

void ZRGoogleDriveLibraryLink::afterRequestDelay(std::function<void()> block)
{
    // Without a controller the block is dropped, not run, so a completion it would have called is
    // not called either.
    if (const auto owner = controller())
        owner->performAfterRequestDelay(std::move(block));
}

QUrl ZRGoogleDriveLibraryLink::apiURL(const QString& path, const QList<QPair<QString, QString>>& query) const
{
    const auto owner = controller();
    if (!owner || !owner->client())
        return {};
    // resolved() replaces what follows the last slash of the base: "files/x" against "/drive/v3/"
    // gives "/drive/v3/files/x", but against "/drive/v3" it gives "/drive/files/x". The configured
    // base therefore has to end in a slash here, while zr::drive::fileURL adds one itself.
    const QUrl url = owner->client()->configuration().apiBaseURL.resolved(QUrl(path));
    return query.isEmpty() ? url : zr::http::withFormQuery(url, query);
}

// Moves the answer to the main queue, whichever thread the client reports on. Without a controller
// or client nothing is sent and the completion is not called.
void ZRGoogleDriveLibraryLink::sendOnMain(
    const ZRHTTPRequest& request, std::function<void(const ZROAuth2Answer&)> completion)
{
    const auto owner = controller();
    if (!owner || !owner->client())
        return;
    owner->client()->send(request, [completion](const ZROAuth2Answer& answer) {
        zr::performAsynchronousBlockInMainQueue([completion, answer] { completion(answer); });
    });
}

// `error` must not be null: it is written without a test on failure, and left untouched on
// success. An object without an identifier counts as unreadable, since entryFromJSON gives nothing
// for it.
std::optional<ZRGoogleDriveEntry> ZRGoogleDriveLibraryLink::answeredEntry(
    const ZROAuth2Answer& answer, const QUrl& apiBase, ZRError* error)
{
    if (!answer.succeeded()) {
        *error = answer.error;
        return std::nullopt;
    }
    const auto unreadable = [error] {
        *error = driveLinkError(
            ZRGoogleServiceErrorUnreadableAnswer, QStringLiteral("Google Drive gave an answer that cannot be read."));
        return std::nullopt;
    };
    if (!zr::drive::jsonNestingIsWithin(answer.body, zr::drive::maximumAnswerDepth))
        return unreadable();
    const QJsonDocument json = QJsonDocument::fromJson(answer.body);
    if (!json.isObject())
        return unreadable();
    auto entry = zr::drive::entryFromJSON(json.object(), apiBase);
    if (!entry)
        return unreadable();
    return entry;
}

// --- Import: formats and records

bool ZRGoogleDriveLibraryLink::isGoogleNativeDocument(const Entry& document)
{
    // A folder carries the same prefix but has no content to export, hence the second test.
    return document.mimeType.startsWith(driveGoogleKindPrefix) && !document.isFolder();
}

QString ZRGoogleDriveLibraryLink::defaultExportFormatForDocument(const std::optional<Entry>& document)
{
    if (!document || document->isFolder() || !isGoogleNativeDocument(*document))
        return {};
    // The export API hands out no "doc", "xls" or "ppt", and tables are gone
    // from Drive: these are the Office and SVG forms it does export.
    const QString kind = document->mimeType.mid(driveGoogleKindPrefix.size());
    if (kind == QLatin1String("document"))
        return QStringLiteral("docx");
    if (kind == QLatin1String("drawing"))
        return QStringLiteral("svg");
    if (kind == QLatin1String("spreadsheet"))
        return QStringLiteral("xlsx");
    if (kind == QLatin1String("presentation"))
        return QStringLiteral("pptx");
    // Other kinds, such as "form", have no format here; downloadDocument then logs and sends
    // nothing for the own format.
    return {};
}

QString ZRGoogleDriveLibraryLink::exportMIMETypeForFormat(const QString& format)
{
    // An exact, case-sensitive match: "docx" is found, while "DOCX" and an empty format give an
    // empty type, which callers read as no such export.
    for (const DriveExportFormat& known : driveExportFormats)
        if (format == QLatin1String(known.format))
            return QString::fromLatin1(known.mimeType);
    return {};
}

void ZRGoogleDriveLibraryLink::updatePDFMetadataWithGoogleDoc(ZRPDF& file, const Entry& document)
{
    file.setCaption(document.title);
    // The entry's version serves as tag and its modifiedTime as change stamp. They record which
    // state of the document this file holds, so they must come from the same entry that was
    // downloaded.
    zr::drive::setGoogleDriveETag(file, document.etag());
    zr::drive::setGoogleDriveChangestamp(file, document.changestamp());
    file.setDirty(true);
}

std::shared_ptr<ZRPDF> ZRGoogleDriveLibraryLink::newPDFWithGoogleDoc(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const Entry& document, const QString& path,
    const QString& mimeType)
{
    const auto pdfs = drivePDFsOf(coordinator);
    if (!pdfs)
        return nullptr;
    // Temporary: attaching it stores it with its owner.
    auto file = pdfs->newPDFWithOriginalPath(path, true);
    if (!file)
        return nullptr;
    // This is the type of the downloaded form, not of the Drive document: a Google document
    // fetched as docx gets the docx type, which importDocument looks for when it searches for the
    // supplement.
    file->setMime_type(mimeType);
    updatePDFMetadataWithGoogleDoc(*file, document);
    return file;
}

// --- Import: the step

void ZRGoogleDriveLibraryLink::importMissingDocumentsWithErrorHandler(const ErrorHandler& handler)
{
    // Controller and library are both needed, and the library's own switch must be on; otherwise
    // the step ends without calling the handler.
    const auto owner = controller();
    const auto coordinator = library();
    if (!owner || !coordinator || !coordinator->metadataBoolValueForKey(ZRGoogleSyncGoogleDriveMetadataKey))
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    owner->documentListWithCachePolicy(ZRGoogleServicesController::UseCache,
        [weak, coordinator, handler](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner || !feed)
                return;
            const bool allDocs = coordinator->metadataBoolValueForKey(ZRGoogleDriveWhitelistAllFilesMetadataKey);
            const bool unfiled = coordinator->metadataBoolValueForKey(ZRGoogleDriveWhitelistUnfiledFilesMetadataKey);
            // Shared by the completions of the folders and of the unfiled documents, which can
            // outlive this block. It remembers that a failure was seen, so the handler does not
            // hear of later ones.
            const auto reported = std::make_shared<bool>(false);
            // An index of the feed, so that a folder of the map is found without searching the
            // list. Of two entries with one identifier the later stays.
            QHash<QString, Entry> byIdentifier;
            for (const Entry& entry : feed->entries)
                byIdentifier.insert(entry.identifier, entry);
            for (const QString& folderIdentifier : owner->documentsByFolderMap().keys()) {
                const auto folder = byIdentifier.constFind(folderIdentifier);
                if (folder == byIdentifier.constEnd())
                    continue;
                self->importFolder(*folder, coordinator,
                    [weak, reported, handler](const std::shared_ptr<ZRCollection>&, const ZRError& error) {
                        if (error.isNull())
                            return;
                        if (const auto link = weak.lock())
                            link->suspend(error);
                        if (!*reported && handler)
                            handler(error);
                        *reported = true;
                    });
            }
            if (allDocs || unfiled)
                self->importUnfiledDocumentsWithStoreCoordinator(coordinator, [weak, reported](const ZRError& error) {
                    if (!*reported)
                        if (const auto link = weak.lock())
                            link->suspend(error);
                    *reported = true;
                });
        });
}

void ZRGoogleDriveLibraryLink::importFolder(
    const Entry& folder, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, CollectionCompletion completion)
{
    // Sub-folders come through here again, so this test applies to them too: one missing from the
    // whitelist is left out with what lies in it, and the completion is not called.
    const auto owner = controller();
    if (!owner
        || !ZRGoogleServicesController::whitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
            coordinator)
                .contains(folder.identifier))
        return;
    const auto collections = driveCollectionsOf(coordinator);
    const auto publications = drivePublicationsOf(coordinator);
    if (!collections || !publications)
        return;
    const auto collection = zr::drive::collectionWithGoogleDriveFolder(*collections, folder);
    if (!collection)
        return;
    // Synchronisation that had been switched off for the collection is switched on again, because
    // its folder has just been found in the whitelist.
    if (collection->googleDriveSyncDisabled())
        collection->setGoogleDriveSyncDisabled(false);
    collection->save();
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    // The collection's contents, read once and kept up to date here: each
    // addition makes the collection compute them anew, which for every
    // document of a large folder would read the whole folder again. A
    // document's hand-over below runs before importDocument returns.
    const auto members = std::make_shared<ZRPublicationSet>(collection->publications());
    // Captures by reference, so it must not outlive this call; immediateWriteTransaction has to
    // run its block before it returns. A sub-folder is imported from inside its parent's batch, so
    // the transaction is entered again while the outer one is open.
    const auto importEntry = [&](const Entry& entry) {
        if (entry.isFolder()) {
            importFolder(entry, coordinator, [weak](const std::shared_ptr<ZRCollection>&, const ZRError& error) {
                if (!error.isNull())
                    if (const auto link = weak.lock())
                        link->suspend(error);
            });
            // What the sub-folder brought in may count among the contents.
            *members = collection->publications();
            return;
        }
        importDocument(entry, coordinator,
            [weak, publications, collection, members](const std::shared_ptr<ZRPublication>& publication, const ZRError& error) {
                if (!error.isNull()) {
                    if (const auto link = weak.lock())
                        link->suspend(error);
                    return;
                }
                // The order counts: a publication already in the collection is not added again,
                // and a new one joins the set after addPublication has reported success. Two
                // entries that lead to the same publication are thus filed once.
                if (publication && !members->contains(publication->uuid())
                    && publications->addPublication(publication, collection))
                    members->insert(publication->uuid(), publication);
            });
    };
    // Storing a document's publication and filing it in the collection are
    // several writes, each its own commit and forced write to disk. A batch
    // of documents shares one transaction; batches keep other writers from
    // waiting for the whole of a large folder. The downloads only start
    // here: their files are attached later, on the main queue, after the
    // batch has committed.
    const QList<Entry> entries = owner->documentsInFolder(folder);
    // With 150 entries the batches are 0 to 63, 64 to 127 and 128 to 149; std::min cuts the last
    // one short. An empty folder opens no transaction.
    for (qsizetype start = 0; start < entries.size(); start += importBatchSize) {
        const qsizetype end = std::min(entries.size(), start + importBatchSize);
        coordinator->immediateWriteTransaction([&] {
            for (qsizetype i = start; i < end; ++i)
                importEntry(entries.at(i));
            return true;
        });
    }
    // Reports that the records have been gone through, not that files have arrived: downloads may
    // still be waiting or running.
    completion(collection, {});
}

void ZRGoogleDriveLibraryLink::importDocument(
    const Entry& document, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, PublicationCompletion completion)
{
    const auto publications = drivePublicationsOf(coordinator);
    const auto pdfs = drivePDFsOf(coordinator);
    if (!publications || !pdfs)
        return;
    // The publication is stored before a download starts, so the later hand-overs have an owner to
    // attach to.
    const auto publication = driveStoredPublication(*publications, document);
    if (!publication)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    const auto primary = pdfs->primaryPDFForPublication(publication);
    // is_primary is tested too, so that a supplement returned here does not pass as the primary
    // file and the download still starts.
    if (primary && primary->is_primary() && zr::drive::isUpToDateWithGoogleDriveDocument(*primary, document)) {
        ZRLogInfo(QStringLiteral("Document '%1' is up to date, nothing to do.").arg(publication->title()));
    } else {
        // "pdf" asks for the PDF export of a Google document. For a stored file downloadDocument
        // takes it to mean the file's own bytes, whatever their type.
        downloadDocument(document, QStringLiteral("pdf"), coordinator,
            [weak, document, publication, coordinator](const std::shared_ptr<ZRPublication>& downloaded,
                const std::shared_ptr<ZRPDF>& file, const ZRError& error) {
                if (const auto link = weak.lock())
                    link->primaryHandOver(document, publication, coordinator, downloaded, file, error);
            });
    }
    // A stored file has one form only: it is the primary file. A Google
    // document has its own format besides its PDF.
    if (isGoogleNativeDocument(document)) {
        // A kind without a format of its own leaves supplementType empty. No file then matches,
        // and the download below ends at downloadDocument's log line.
        const QString format = defaultExportFormatForDocument(document);
        const QString supplementType = exportMIMETypeForFormat(format);
        bool upToDate = false;
        for (const auto& file : pdfs->allPDFsForPublication(publication))
            if (!file->is_primary() && !supplementType.isEmpty() && file->mime_type() == supplementType
                && zr::drive::isUpToDateWithGoogleDriveDocument(*file, document)) {
                upToDate = true;
                break;
            }
        if (upToDate) {
            ZRLogInfo(QStringLiteral("Supplement of type %1 for publication %2 is up to date, nothing to do.")
                          .arg(supplementType, document.title));
        } else {
            downloadDocument(document, QString(), coordinator,
                [weak, document, publication, coordinator](const std::shared_ptr<ZRPublication>&,
                    const std::shared_ptr<ZRPDF>& file, const ZRError& error) {
                    if (const auto link = weak.lock())
                        link->supplementHandOver(document, publication, coordinator, file, error);
                });
        }
    }
    // Called before this method returns, whether or not downloads were started; importFolder
    // relies on that to file the publication inside its batch.
    completion(publication, {});
}

void ZRGoogleDriveLibraryLink::importUnfiledDocumentsWithStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const ErrorHandler& handler)
{
    const auto owner = controller();
    if (!owner)
        return;
    // The flag is shared among the callbacks of the unfiled documents: the first failure suspends
    // and is reported, later ones are ignored.
    const auto reported = std::make_shared<bool>(false);
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    for (const Entry& entry : owner->unfiledDocuments())
        importDocument(entry, coordinator,
            [weak, reported, handler](const std::shared_ptr<ZRPublication>&, const ZRError& error) {
                if (error.isNull() || *reported)
                    return;
                *reported = true;
                if (const auto link = weak.lock())
                    link->suspend(error);
                if (handler)
                    handler(error);
            });
}

void ZRGoogleDriveLibraryLink::attachFile(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication)
{
    const auto publications = drivePublicationsOf(coordinator);
    if (publications)
        publications->addPDF(file, publication);
}

// Makes the downloaded file the primary one of `owner`, the publication stored before the download
// began. `publication` is the one the download step looked up again; it is used here just as a
// sign that the step got that far.
void ZRGoogleDriveLibraryLink::primaryHandOver(const Entry& document, const std::shared_ptr<ZRPublication>& owner,
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZRPDF>& file, const ZRError& error)
{
    const auto driveController = controller();
    if (!driveController)
        return;
    if (!error.isNull()) {
        suspend(error);
        return;
    }
    if (!publication)
        return;
    // sync finishes the block before going on, which lets it use the parameters by reference, and
    // puts the exchange of files in line with the other work of importQueue.
    driveController->importQueue().sync([&] {
        const auto publications = drivePublicationsOf(coordinator);
        if (!publications)
            return;
        // Only a primary file gives way; a supplement that came first stays.
        const auto files = drivePDFsOf(coordinator);
        const auto previous = files ? files->primaryPDFForPublication(owner) : nullptr;
        // With no new file the old primary stays, so a download without a record does not leave
        // the publication without one. The pointer comparison keeps the same object from being
        // removed and then attached again.
        if (previous && previous->is_primary() && file && previous.get() != file.get())
            publications->removePDF(previous, owner);
        if (file) {
            updatePDFMetadataWithGoogleDoc(*file, document);
            // Set before attaching, because attaching is what stores the temporary record.
            file->setIs_primary(true);
            attachFile(coordinator, file, owner);
        }
    });
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    // The work changes queues twice: the picture arrives on the main queue, is encoded and written
    // on a background queue, and is announced on the main queue. After an error the image is null,
    // writeThumbnail returns false and nothing is announced.
    downloadThumbnailForDocument(document, [weak, owner](const QImage& image, const ZRError& thumbnailError) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!thumbnailError.isNull())
            self->suspend(thumbnailError);
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([weak, owner, image] {
            const auto link = weak.lock();
            if (!link || !link->writeThumbnail(owner, image))
                return;
            zr::performAsynchronousBlockInMainQueue([owner] {
                // Announced as the thumbnail controller announces its own
                // pictures: the object as a ZRManagedObject, its image renewed.
                const std::shared_ptr<ZRManagedObject> object = owner;
                object->refreshImage();
                auto& center = ZRNotificationCenter::defaultCenter();
                zr::postNotificationForReloadingManagedObject(center, object, QStringLiteral("thumbnail"));
                center.post(ZRTomelyDidUpdateThumbnailNotification, ZRObjectReference::variant(object));
            });
        });
    });
}

bool ZRGoogleDriveLibraryLink::writeThumbnail(const std::shared_ptr<ZRPublication>& publication, const QImage& image)
{
    const auto thumbnails = thumbnailController();
    // A null image comes from a failed download or from data that could not be decoded.
    if (!thumbnails || image.isNull())
        return false;
    const QString path = thumbnails->expectedThumbnailPathForManagedObject(publication.get());
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit(). If encoding fails,
    // commit() is not reached and a thumbnail already there stays as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&out, "tiff");
    // JPEG inside TIFF at half quality, as the thumbnails are kept.
    writer.setCompression(7);
    writer.setQuality(50);
    return writer.write(image) && out.commit();
}

// Unlike primaryHandOver this leaves the publication's other files alone and fetches no thumbnail.
// A missing file, after a download that gave no record, is not treated as an error.
void ZRGoogleDriveLibraryLink::supplementHandOver(const Entry& document, const std::shared_ptr<ZRPublication>& owner,
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPDF>& file,
    const ZRError& error)
{
    const auto driveController = controller();
    if (!driveController)
        return;
    if (!error.isNull()) {
        suspend(error);
        return;
    }
    if (!file)
        return;
    driveController->importQueue().sync([&] {
        file->setIs_primary(false);
        updatePDFMetadataWithGoogleDoc(*file, document);
        attachFile(coordinator, file, owner);
    });
}

// Works out address, extension and MIME type, then downloads into the private folder and files the
// result on the main queue. The early returns before the request do not call the completion; after
// an answer it gets the publication, file and error, provided link and controller still exist.
void ZRGoogleDriveLibraryLink::downloadDocument(const Entry& document, const QString& exportFormat,
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, DownloadCompletion completion)
{
    const auto owner = controller();
    if (!owner || document.identifier.isEmpty())
        return;
    QUrl url;
    QString extension;
    QString mimeType;
    if (isGoogleNativeDocument(document)) {
        // An empty format, as importDocument passes for the supplement, means the default one: a
        // spreadsheet becomes "xlsx".
        const QString format = exportFormat.isEmpty() ? defaultExportFormatForDocument(document) : exportFormat;
        mimeType = exportMIMETypeForFormat(format);
        if (format.isEmpty() || mimeType.isEmpty()) {
            ZRLogInfo(QStringLiteral("WARNING! Unexpected export format for document %1").arg(document.identifier));
            return;
        }
        extension = format;
        url = apiURL(QStringLiteral("files/%1/export").arg(QString::fromLatin1(QUrl::toPercentEncoding(document.identifier))),
            {{QStringLiteral("mimeType"), mimeType}});
    } else {
        // A stored file has no PDF form here: its own bytes, once.
        if (!exportFormat.isEmpty() && exportFormat != QLatin1String("pdf"))
            return;
        mimeType = document.mimeType;
        // The PDF type wins over the title. Otherwise "Report.DOCX" gives "docx", a title without
        // a suffix falls back on the MIME type, and "a.b c" gives "b c", which the loop below
        // turns into "bin".
        extension = document.mimeType == ZRGoogleDrivePDFMIMEType ? QStringLiteral("pdf")
                                                                 : QFileInfo(document.title).suffix().toLower();
        if (extension.isEmpty())
            extension = zr::extensionForMimeType(document.mimeType);
        // The extension names the file in the library: only plain letters and digits.
        for (const QChar c : std::as_const(extension))
            if (!(c.isLetterOrNumber() && c.unicode() < 128)) {
                extension = QStringLiteral("bin");
                break;
            }
        // Plain letters and digits can still be too many: 16 characters pass, 17 give "bin".
        if (extension.size() > 16)
            extension = QStringLiteral("bin");
        // In the Drive API alt=media asks for the content of the file; without it the answer is
        // the file's metadata.
        url = zr::http::withFormQuery(zr::drive::fileURL(owner->client()->configuration().apiBaseURL, document.identifier),
            {{QStringLiteral("alt"), QStringLiteral("media")}});
    }
    const QString path = newPrivatePath(extension);
    if (path.isEmpty())
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    afterRequestDelay([weak, url, path, document, mimeType, coordinator, completion] {
        const auto self = weak.lock();
        const auto owner = self ? self->controller() : nullptr;
        if (!owner)
            return;
        ZRLogInfo(QStringLiteral("downloading '%1'").arg(document.title));
        owner->client()->download(url, path,
            [weak, path, document, mimeType, coordinator, completion](const ZROAuth2Answer& answer) {
                const auto link = weak.lock();
                if (!link)
                    return;
                link->fileDownloadOnMainQueue(coordinator, [weak, path, document, mimeType, coordinator, completion, answer] {
                    const auto self = weak.lock();
                    const auto owner = self ? self->controller() : nullptr;
                    if (!owner)
                        return;
                    std::shared_ptr<ZRPublication> publication;
                    std::shared_ptr<ZRPDF> file;
                    ZRError error = answer.error;
                    // On an error the leftover is removed and no record is made. Otherwise the
                    // publication is looked up or stored again, and a file record is made if the
                    // download is there as a regular file.
                    owner->importQueue().sync([&] {
                        if (!error.isNull()) {
                            removeDriveLeftover(self->privateFolderPath(), path);
                            return;
                        }
                        if (const auto publications = drivePublicationsOf(coordinator))
                            publication = driveStoredPublication(*publications, document);
                        if (QFileInfo(path).isFile())
                            file = newPDFWithGoogleDoc(coordinator, document, path, mimeType);
                    });
                    if (!error.isNull())
                        self->suspend(error);
                    // Without a record nothing files the download: it goes now. A
                    // record's file is copied into the library by the file
                    // controller, and the private copy goes then (didUpdateFile).
                    if (!file)
                        removeDriveLeftover(self->privateFolderPath(), path);
                    // Called outside the sync block above, since both hand-overs enter importQueue
                    // with sync themselves.
                    completion(publication, file, error);
                });
            },
            maximumDownloadSize);
    });
}

// Gathers filings so that downloads ending close together share one main-queue block. If three
// arrive before the main queue gets to run, the first schedules the block and the block takes all
// three.
void ZRGoogleDriveLibraryLink::fileDownloadOnMainQueue(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, std::function<void()> filing)
{
    bool first = false;
    {
        const std::lock_guard lock(m_filingLock);
        // Asked before appending, under the same lock the drain swaps under. A filing added after
        // the swap finds the list empty and schedules the next block, so none is left behind.
        first = m_pendingFilings.isEmpty();
        m_pendingFilings.append({coordinator, std::move(filing)});
    }
    // One main-queue block drains what has arrived by the time it runs.
    if (!first)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    zr::performAsynchronousBlockInMainQueue([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        QList<QPair<std::shared_ptr<ZRLibraryStoreCoordinator>, std::function<void()>>> batch;
        {
            const std::lock_guard lock(self->m_filingLock);
            // Swapping empties the shared list and lets go of the lock before the filings run, so
            // new downloads can be added meanwhile.
            batch.swap(self->m_pendingFilings);
        }
        // Storing a file record, linking it and saving its publication are
        // commits of their own; the batch shares one. Filings of another
        // library run outside it.
        const auto library = batch.isEmpty() ? nullptr : batch.first().first;
        // The first filing's library gets the shared transaction. For targets A, A, B the two A
        // filings run inside it and B's after it. Without a library the transaction is skipped and
        // the last loop runs the whole batch.
        const auto fileAll = [&] {
            for (const auto& [target, file] : std::as_const(batch))
                if (target == library)
                    file();
            return true;
        };
        if (library)
            library->immediateWriteTransaction(fileAll);
        for (const auto& [target, file] : std::as_const(batch))
            if (target != library || !library)
                file();
    });
}

void ZRGoogleDriveLibraryLink::downloadThumbnailForDocument(const Entry& document, ThumbnailCompletion completion)
{
    const auto owner = controller();
    if (!owner || document.thumbnailLink.isEmpty())
        return;
    const QUrl url = document.thumbnailLink;
    const QString title = document.title;
    // The access token goes to the API's origin only; a picture elsewhere is
    // not fetched (rather than failing, and suspending, every cycle).
    if (!zr::oauth2::sameOrigin(url, owner->client()->configuration().apiBaseURL)) {
        ZRLogInfo(QStringLiteral("Thumbnail of \"%1\" lies outside the service; not fetched").arg(title));
        return;
    }
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    afterRequestDelay([weak, url, title, completion] {
        const auto self = weak.lock();
        const auto owner = self ? self->controller() : nullptr;
        if (!owner)
            return;
        ZRLogInfo(QStringLiteral("thumbnail for \"%1\"").arg(title));
        ZRHTTPRequest request(url);
        request.maximumBodySize = 16LL * 1024 * 1024;
        self->sendOnMain(request, [url, completion](const ZROAuth2Answer& answer) {
            if (!answer.succeeded()) {
                ZRLogSystem(QStringLiteral("Error %1 loading image %2").arg(answer.error.debugDescription(), url.toString()));
                completion(QImage(), answer.error);
                return;
            }
            // Data that is no readable picture gives a null image without an error, so it does not
            // suspend the operations; writeThumbnail turns it away.
            completion(QImage::fromData(answer.body), {});
        });
    });
}
