#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRCollection;
class ZRLibraryStoreCoordinator;
class ZRPDF;
class ZRPublication;
class ZRThumbnailController;

// Codes of ZRGoogleServiceErrorDomain the library link reports: a file whose
// type cannot be found or that cannot be read (0), a missing file (1), an
// unknown folder (2), an entry without identifier (3), a folder upload that
// answered nothing usable (4).
inline constexpr qint64 ZRGoogleServiceErrorNoFileType = 0;
inline constexpr qint64 ZRGoogleServiceErrorMissingFile = 1;
inline constexpr qint64 ZRGoogleServiceErrorUnknownFolder = 2;
inline constexpr qint64 ZRGoogleServiceErrorUnidentifiedDocument = 3;
inline constexpr qint64 ZRGoogleServiceErrorFolderUploadFailed = 4;

// What the refresh cycle of a Drive controller does with the library: it
// imports the allow-listed folders (as collections) and their documents (as
// publications with their files), and mirrors the collections linked to
// folders (new sub-collections become sub-folders, publications added to or
// taken out of a linked collection join or leave its folder, changed
// publications get their description rewritten).
//
// A Drive document is linked to its publication by the external identifier of
// source "com.google.docs.id"; every file record made from a Drive entry keeps
// the entry's version, so a document that has not changed is not fetched
// again. Downloads and XML records live in a private folder of the user's
// data folder (mode 0700) and go once the file controller has copied them
// into the library, their record has been sent, or the request failed; a
// library that keeps files where they are keeps its downloads there.
//
// Everything runs on the main thread; library changes after downloads run on
// the controller's import queue.
class ZRGoogleDriveLibraryLink : public ZRManagedObjectObserver,
                                 public std::enable_shared_from_this<ZRGoogleDriveLibraryLink> {
public:
    using Entry = ZRGoogleDriveEntry;
    using ErrorHandler = ZRGoogleServicesController::ErrorHandler;
    using CollectionCompletion = std::function<void(const std::shared_ptr<ZRCollection>&, const ZRError&)>;
    using PublicationCompletion = std::function<void(const std::shared_ptr<ZRPublication>&, const ZRError&)>;
    using DownloadCompletion
        = std::function<void(const std::shared_ptr<ZRPublication>&, const std::shared_ptr<ZRPDF>&, const ZRError&)>;
    using ThumbnailCompletion = std::function<void(const QImage&, const ZRError&)>;
    using EntryCompletion = std::function<void(const std::optional<Entry>&, const ZRError&)>;

    // The link over the controller's library, installed as its cycle steps
    // and following the model changes of publications, collections and
    // collection items. The controller holds it.
    static std::shared_ptr<ZRGoogleDriveLibraryLink> install(const std::shared_ptr<ZRGoogleServicesController>& controller);
    explicit ZRGoogleDriveLibraryLink(const std::shared_ptr<ZRGoogleServicesController>& controller);
    ~ZRGoogleDriveLibraryLink() override;

    // The most one download may write.
    static constexpr qint64 maximumDownloadSize = 1024LL * 1024 * 1024;
    // Where downloads and XML records wait (mode 0700); it outlives the link.
    QString privateFolderPath() const;
    // Where thumbnails of imported documents are written; none: the shared
    // thumbnail controller.
    void setThumbnailController(const std::shared_ptr<ZRThumbnailController>& thumbnails);

    // --- Import

    void importMissingDocumentsWithErrorHandler(const ErrorHandler& handler);
    void importFolder(const Entry& folder, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator,
        CollectionCompletion completion);
    void importDocument(const Entry& document, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator,
        PublicationCompletion completion);
    void importUnfiledDocumentsWithStoreCoordinator(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const ErrorHandler& handler);
    // "pdf" exports a Google document as PDF; no format takes the document's
    // default. A stored file is downloaded as it is whatever the format.
    void downloadDocument(const Entry& document, const QString& exportFormat,
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, DownloadCompletion completion);
    void downloadThumbnailForDocument(const Entry& document, ThumbnailCompletion completion);

    // The format a Google document is exported in as its supplement: document
    // "docx", drawing "svg", spreadsheet "xlsx", presentation "pptx"; none
    // for other kinds, folders and stored files.
    static QString defaultExportFormatForDocument(const std::optional<Entry>& document);
    static QString mimeTypeForDocument(const Entry& document) { return document.mimeType; }
    // The MIME type the export API is asked for a format ("pdf" and the four
    // defaults); none for another.
    static QString exportMIMETypeForFormat(const QString& format);
    // Whether Drive keeps the document in a format of its own (it has no
    // bytes to download, only exports).
    static bool isGoogleNativeDocument(const Entry& document);
    // The file record of a download, new and unattached, keeping the entry's
    // name (caption), MIME type, version and modified time.
    static std::shared_ptr<ZRPDF> newPDFWithGoogleDoc(
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const Entry& document, const QString& path,
        const QString& mimeType);
    static void updatePDFMetadataWithGoogleDoc(ZRPDF& file, const Entry& document);

    // --- Upload

    // A publication's Drive identifier as the link reads it: its external
    // identifier of source "com.google.docs.id".
    static QString driveIdentifierOfPublication(const ZRPublication& publication);
    void uploadPublication(
        const std::shared_ptr<ZRPublication>& publication, const QVariantMap& options, EntryCompletion completion);
    void uploadPublicationAtPath(const std::shared_ptr<ZRPublication>& publication, const QString& path,
        const QString& mimeType, const QVariantMap& options, const QString& entryKind, EntryCompletion completion);
    void uploadMetadataForPublication(const std::shared_ptr<ZRPublication>& publication, EntryCompletion completion);
    // The files.create query of the options: "ocrLanguage" for the language
    // option (1 "de", 2 "ja", 3 "en"; only with OCR asked for).
    static QList<QPair<QString, QString>> uploadQueryForOptions(const QVariantMap& options);
    // The Google kind an upload converts to: the row's kind when the options
    // say "send original" NO and the row names a Google kind; none otherwise.
    static QString conversionTargetForOptions(const QVariantMap& options, const QString& entryKind);

    // --- Mirroring

    void uploadMissingDocumentsWithErrorHandler(const ErrorHandler& handler);
    void uploadCollection(
        const std::shared_ptr<ZRCollection>& collection, ZRGoogleServicesController::FolderCompletion completion);
    void addDocumentToGoogleDriveFolder(
        const Entry& document, const Entry& folder, std::function<void(const ZRError&)> completion);
    void addPublicationToGoogleDriveFolder(
        const std::shared_ptr<ZRPublication>& publication, const Entry& folder, EntryCompletion completion);
    void removePublicationFromGoogleDriveFolderWithIdentifier(
        const std::shared_ptr<ZRPublication>& publication, const QString& folderIdentifier);
    void addCollectionToGoogleDriveFolderWithIdentifier(
        const std::shared_ptr<ZRCollection>& collection, const QString& parentIdentifier);
    void deleteFolderWithIdentifier(const QString& identifier, std::function<void(const ZRError&)> completion);
    // The error-handler forms are not provided: each throws "Please
    // implement this" (nothing calls them).
    void deleteFolderWithIdentifierErrorHandler(const QString& identifier, const ErrorHandler& handler);
    void deleteDocumentWithIdentifier(const QString& identifier, const ErrorHandler& handler);

    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;
    void didDeleteManagedObject(const ZRNotification& notification) override;

private:
    std::shared_ptr<ZRGoogleServicesController> controller() const { return m_controller.lock(); }
    std::shared_ptr<ZRLibraryStoreCoordinator> library() const;
    void afterRequestDelay(std::function<void()> block);
    QUrl apiURL(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;
    QString newPrivatePath(const QString& extension) const;
    // The answered files resource, or the error.
    static std::optional<Entry> answeredEntry(const ZROAuth2Answer& answer, const QUrl& apiBase, ZRError* error);
    // Sends a request and hands the answer to the main queue.
    void sendOnMain(const ZRHTTPRequest& request, std::function<void(const ZROAuth2Answer&)> completion);
    void changeParents(const QString& identifier, const QString& add, const QString& remove,
        std::function<void(const std::optional<Entry>&, const ZRError&)> completion);
    void createFolder(const QString& title, const QString& parentIdentifier,
        std::function<void(const std::optional<Entry>&, const ZRError&)> completion);
    void primaryHandOver(const Entry& document, const std::shared_ptr<ZRPublication>& owner,
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRPDF>& file, const ZRError& error);
    void supplementHandOver(const Entry& document, const std::shared_ptr<ZRPublication>& owner,
        const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPDF>& file,
        const ZRError& error);
    void attachFile(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, const std::shared_ptr<ZRPDF>& file,
        const std::shared_ptr<ZRPublication>& publication);
    // Whether the picture was written.
    bool writeThumbnail(const std::shared_ptr<ZRPublication>& publication, const QImage& image);
    std::shared_ptr<ZRThumbnailController> thumbnailController() const;
    // A file the file controller has put in place: the private copy it came
    // from goes, unless the library keeps only an alias of it.
    void didUpdateFile(const ZRNotification& notification);
    void suspend(const ZRError& error);
    // Runs a finished download's filing on the main queue. Downloads that
    // finish while earlier ones wait there are filed together, in one
    // transaction of `coordinator`, in the order they finished.
    void fileDownloadOnMainQueue(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator, std::function<void()> filing);

    const std::weak_ptr<ZRGoogleServicesController> m_controller;
    const QString m_privateFolder;
    // Collections (uuids) whose folder is being made: no second one is asked
    // for meanwhile (main thread only).
    QSet<QString> m_foldersInFlight;
    mutable std::mutex m_thumbnailsLock;
    std::shared_ptr<ZRThumbnailController> m_thumbnails;
    std::mutex m_filingLock;
    QList<QPair<std::shared_ptr<ZRLibraryStoreCoordinator>, std::function<void()>>> m_pendingFilings;
};
