#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ZRPDF;

// The MIME type of the fetched web page of an article, kept as a
// supplementary file.
inline const QString ZRTomelyMimeTypeFetchedHTML = QStringLiteral("application/vnd.halvorsek.tomely3.html");
// The MIME type of a self-contained archive of an article's web page.
inline const QString ZRTomelyMimeTypeWebarchive = QStringLiteral("application/x-webarchive");

// The entity controller of "PDF" rows: every file attached to a publication
// (its primary document, supplementary files, the fetched web page, aliases to
// files outside the library). It makes file records, answers the lookups by
// owner, path, MD5 digest and PDF fingerprint, deletes a record with its
// bookmarks and annotations, and keeps the identity map's owner index current
// when records move to another publication or publications are deleted.
//
// Lookups that take a publication answer nothing for one without a row id;
// a null digest answers an empty list without a query.
class ZRPDFsController : public ZRManagedObjectsController, public ZRManagedObjectObserver {
public:
    using FileList = QList<std::shared_ptr<ZRPDF>>;
    // Called with the import notification of the record, once.
    using PostImportHandler = std::function<void(const ZRNotification& notification)>;

    static inline const QString controllerClassName = QStringLiteral("ZRPDFsController");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRPDFsController> sharedPDFsController();
    // A temporary record made by the shared controller.
    static std::shared_ptr<ZRPDF> newTemporaryPDFWithOriginalPath(const QString& path);

    ZRPDFsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    // Also follows annotations, deleted publications, records deleted by a
    // merge and owner changes of records.
    void registerForNotifications() override;

    // --- Creating records

    // A new record with the path as `original_path` (unchanged) and the alias
    // flag. A temporary one belongs to no store and no controller; a stored one
    // is saved at once, registered and announced. A handler runs once, on the
    // posting thread, when the record's import is announced.
    std::shared_ptr<ZRPDF> newPDFWithOriginalPath(
        const QString& path, bool temporary, bool alias = false, PostImportHandler postImportHandler = {});

    // --- Lookups

    FileList allPDFsForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    std::shared_ptr<ZRPDF> primaryPDFForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // From the identity map's owner index only: the first primary file.
    std::shared_ptr<ZRPDF> cachedPrimaryPDFForPublication(const std::shared_ptr<ZRManagedObject>& publication) const;
    // Supplementary files but the fetched web page, oldest first.
    FileList supplementalFilesForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    std::shared_ptr<ZRPDF> fetchedHTMLSupplementForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // By the path with "..", "." and trailing separators resolved.
    FileList pdfsWithPath(const QString& path);
    FileList pdfsWithOriginalPath(const QString& path);
    // Alias records whose file, as the file locator resolves it, lies at the
    // path; in fetch order.
    FileList pdfsWithAliasToOriginalPath(const QString& path);
    FileList primaryPDFs();
    FileList supplementalPDFs();

    // By content. MD5: primary and supplementary files; fingerprint: primary
    // files only, unless asked for supplementary ones.
    FileList allPDFsWithMD5(const QString& md5);
    FileList primaryPDFsWithMD5(const QString& md5);
    FileList supplementalPDFsWithMD5(const QString& md5);
    FileList allPDFsWithFingerPrint(const QString& fingerprint);
    FileList primaryPDFsWithFingerPrint(const QString& fingerprint);
    FileList supplementalPDFsWithFingerPrint(const QString& fingerprint);
    // Those of the content lookups owned by the publication, in their order.
    FileList PDFsForPublicationWithMD5(const std::shared_ptr<ZRManagedObject>& publication, const QString& md5);
    FileList PDFsForPublicationWithFingerPrint(
        const std::shared_ptr<ZRManagedObject>& publication, const QString& fingerprint);

    // --- Changing records

    // Deferred while the coordinator is suspended. Otherwise, in one
    // transaction: the alias flag and original path are cleared, the file's
    // bookmarks and annotations deleted through their controllers, then the
    // row as the base deletes it; answers the base deletion's result.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;
    // The base copy, then the temporary URLs, identifiers and repository
    // identifiers handed to the sync-event controller.
    std::shared_ptr<ZRManagedObject> createPersistentCopy(const std::shared_ptr<ZRManagedObject>& object,
        const QString& uuid = {}, ZRError* error = nullptr) override;
    // NO for a file that is not a PDF; else, in one transaction, the annotation
    // is attached to the file, saved and announced, and the file's annotation
    // cache cleared.
    bool addAnnotationToPDF(const std::shared_ptr<ZRManagedObject>& annotation, const std::shared_ptr<ZRPDF>& file);

    // --- Observed changes

    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;
    void didDeleteManagedObject(const ZRNotification& notification) override;
    void didDelete_UuidManagedObject(const ZRNotification& notification) override;
    void didUpdatePDFPublicationReference(const ZRNotification& notification);

private:
    FileList filesForCriterium(const QString& criterium, const QVariantList& values, const QString& order = {},
        const QString& limit = {});
    FileList filesForSQL(const QString& sql, const QString& digest);
    // An annotation changed by a merge: its file's annotation cache goes.
    void annotationDidChange(const ZRNotification& notification);
    bool isOwnStoredObject(const ZRManagedObject& object) const;
};
