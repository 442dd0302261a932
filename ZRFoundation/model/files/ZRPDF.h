#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRAttachedFileRecordAccess.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <compare>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRPublicationProtocol;

// Posted on the default centre, synchronously, whenever an attached file's
// owner is set: the object is the file (as a ZRManagedObject), the user
// information {"oldValue": previous owner uuid} when it had one.
inline const QString ZRPDFPublicationReferenceChangedNotification
    = QStringLiteral("ZRPDFPublicationReferenceChangedNotification");

// The per-machine list of the attached files marked missing: a user default
// holding an array of their uuids.
inline const QString ZRMissingPDFsDefaultsKey = QStringLiteral("zr_tomely_missing_pdfs");

// An extensible property of a file record whose file an imported record named
// by path (a RIS file link, a BibTeX file field, an archive entry) rather
// than one the user handed in; importers set it. Such a file is copied into
// the library but its original never goes to the Trash.
inline const QString ZRPDFLinkedFromRecordKey = QStringLiteral("zr_linked_from_record");

// Sources of the outside addresses and identifiers a file keeps.

enum ZRPDFType : qint64 {
    ZRPDFTypePDF = 0,
    ZRPDFTypePreprint = 1,
    ZRPDFTypeDraft = 2,
    ZRPDFTypeSupplementalData = 3,
};

// The face through which a publication's notes text reads the annotations of
// its primary file: the records among the file's listable annotations, in
// their own order, and the text of each.
class ZRPDFNotesAnnotationAccess : public ZRAttachedFileAnnotationAccess {
public:
    QList<std::shared_ptr<ZRManagedObject>> sortedAnnotations() final;
    QString stringRepresentationForAnnotation(const std::shared_ptr<ZRManagedObject>& annotation) final;
};

// One file attached to a publication (table "PDF"): despite the name any file
// (a PDF, a preprint or draft, supplemental data, an image, an office
// document, a web archive). Its columns live in the property dictionary and
// only changed columns are written on save.
//
// Beside the columns it holds the file's view settings (zoom, page modes,
// reading position, page rotations) in the `view_settings` dictionary, and in
// memory the caches of its annotations, which the annotations controller
// fills.
//
// Checksums are worked out from the file on the caller's thread the first
// time they are read, never on the main thread and never inside a transaction
// of the record's store (see md5()); they, and the MIME type a getter derives,
// reach the database with the record's next save.
class ZRPDF : public ZRManagedObject, public ZRAttachedFileRecordAccess, public ZRPDFNotesAnnotationAccess {
public:
    ZRPDF();
    ~ZRPDF() override;

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    // "PDF", "Preprint", "Draft", "Supplemental Data" by type, "File" for any
    // other type (and their plurals), through the string table.
    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    // --- Columns

    qint64 type() const;
    void setType(qint64 type);
    QString caption() const;
    void setCaption(const QString& caption);
    qint64 rotation() const;
    void setRotation(qint64 rotation);
    qint64 pages() const;
    void setPages(qint64 pages);
    QString original_path() const;
    void setOriginal_path(const QString& path);
    // Relative to the library's shared folder, or absolute.
    QString path() const;
    void setPath(const QString& path);
    // The stored flag; the missing state this machine uses is is_missing().
    bool missing() const;
    void setMissing(bool missing);
    bool is_alias() const;
    void setIs_alias(bool alias);
    bool is_primary() const;
    void setIs_primary(bool primary);
    bool needs_ocr() const;
    void setNeeds_ocr(bool needsOCR);
    // 0 public, 99 private.
    qint64 privacy_level() const;
    void setPrivacy_level(qint64 level);
    // The raw column; see the view-setting accessors below.
    QVariant view_settings() const;
    void setView_settings(const QVariant& settings);

    // --- MIME type

    // The stored type; when none is stored, the type of path_extension(),
    // which is then stored (the record becomes dirty).
    QString mime_type() const;
    void setMime_type(const QString& mimeType);
    // Null for a null extension, else zr::mimeTypeForExtension.
    static QString mimeTypeBasedOnPathExtension(const QString& extension);
    // "application/pdf" in any case. The old marker "mime_pdf" (any case) is
    // rewritten to "application/pdf" and answers YES.
    bool is_pdf() const;
    // "image/jpeg", "image/png" or "image/tiff".
    bool is_image() const;
    // Any "video/" type.
    bool is_movie() const;
    // One of the nine Office Open XML types (documents, workbooks,
    // presentations, shows, with and without macros).
    bool is_microsoft_office_document() const;
    // "PDF file" for a PDF; else the kind the import layer's supported file
    // types give the MIME type; else "File".
    QString fileTypeDescription() const;

    // The import layer's table of supported file types: values are
    // dictionaries with "mime-type" and "kind". It sits above this layer and
    // installs the provider; none installed means no kinds.
    using SupportedFileTypesProvider = std::function<QVariantMap()>;
    static void setSupportedFileTypesProvider(SupportedFileTypesProvider provider);

    // --- Where the file is

    // The absolute path of the existing file (the shared locator), or null.
    QString full_path() const;
    // The extension of `path`, else of `original_path`, else empty.
    QString path_extension() const;
    // NO when neither path is set (an empty `path` counts as set); else
    // whether full_path() finds nothing.
    bool fileIsMissingOnDisk() const;
    // Whether the uuid is in this machine's missing list.
    bool is_missing() const;
    // Adds or removes the uuid. Every change of the list is made under one
    // process-wide lock, so concurrent marks of different files all stay.
    void setIs_missing(bool missing);
    // The thumbnail the file had is still there.
    bool missingFileWasPreviouslyPresent() const;
    // Not previously present and created less than three days ago (or
    // without a creation date).
    bool missingFileExpectedToArriveSoon() const;

    // --- Checksums

    // Recomputes `md5` and `fingerprint` from full_path() (else
    // `original_path`); nothing without either. Marks the record dirty. A
    // caller that has just written or read the whole file hands its MD5
    // digest over as `knownMD5`, which is taken instead of reading the file
    // again, and where it is as `knownPath`, which saves resolving the
    // record's path.
    void recalculateChecksums(const QString& knownMD5 = {}, const QString& knownPath = {});
    // The stored value. When none is stored and the file is not missing, the
    // checksums are computed first (recalculateChecksums) on the calling
    // thread, unless that is the main thread or a thread inside a
    // transaction of the record's store: then the value stays null and the
    // computation runs once on a background queue, to be saved with the next
    // save.
    QString md5() const;
    void setMd5(const QString& md5);
    QString fingerprint() const;
    void setFingerprint(const QString& fingerprint);

    // --- Owner

    QString object_id() const;
    // Stores the owner and posts ZRPDFPublicationReferenceChangedNotification
    // (also when the value did not change).
    void setObject_id(const QString& objectID);
    bool hasOwner() const;
    // The owning publication: through the record's store coordinator's
    // publications controller, or the default store's for a temporary record.
    std::shared_ptr<ZRPublicationProtocol> publication() const;
    // The base's answer, or the owning publication's.
    bool tomelyOnline() const;

    // --- Outside addresses

    // The download address; null when there is none.
    QString url() const override;
    void setUrl(const QString& url);
    QString googleDriveIdentifier() const;
    void setCachedGoogleDriveIdentifier(const std::optional<QString>& identifier);
    QUrl googleDriveURL() const;
    void setGoogleDriveURL(const QUrl& url);

    // A primary file before the others, then older before newer.
    std::weak_ordering compare(const ZRPDF& other) const;

    // --- In-memory flags

    bool isDownloadingContent() const { return m_downloadingContent.load(); }
    void setDownloadingContent(bool downloading) { m_downloadingContent = downloading; }
    // A file operation or download works on the file; the file services then
    // leave the missing state alone.
    bool isOperatedOn() const { return m_operatedOn.load(); }
    void setIsOperatedOn(bool operatedOn) { m_operatedOn = operatedOn; }

    // --- View settings (all through one process-wide serial queue)

    static ZRDispatchQueue sharedViewSettingsQueue();
    // The value under the key; none when the column holds no dictionary.
    QVariant viewSettingPropertyForKey(const QString& key) const;
    // Changes the record in memory, without saving. A value equal to the
    // stored one, and no value for an absent key, change nothing.
    void setViewSettingPropertyValue(const QVariant& value, const QString& key);
    // The view settings as they are saved.
    QVariant columnValueForKey(const QString& key) const override;

    QString lastReadPosition() const;
    // Also stamps lastReadPositionUpdate with now.
    void setLastReadPosition(const QString& position);
    // A stored date, or a stored number as seconds since 1970; else invalid.
    QDateTime lastReadPositionUpdate() const;
    void setLastReadPositionUpdate(const QDateTime& date);
    // Zoom factors are kept in single precision; 1.0 when unset.
    double tabZoomFactor() const;
    void setTabZoomFactor(double factor);
    double fsZoomFactor() const;
    void setFsZoomFactor(double factor);
    bool tabTwoUpMode() const;
    void setTabTwoUpMode(bool on);
    bool fsTwoUpMode() const;
    void setFsTwoUpMode(bool on);
    // YES when unset.
    bool tabContinuousMode() const;
    void setTabContinuousMode(bool on);
    bool fsContinuousMode() const;
    void setFsContinuousMode(bool on);
    bool isBook() const override;
    void setIsBook(bool book);
    bool firstPageRemoved() const;
    void setFirstPageRemoved(bool removed);

    // --- Page rotations (keys: page indexes of the stored file; with the
    // first page removed, shown page i is stored page i + 1)

    // Rotations are recorded at all, even none.
    bool hasRotatedPages() const;
    qint64 rotationForPageAtIndex(qint64 index) const;
    // The angle reduced to 0...359; 0 removes the page's entry, and the
    // dictionary goes when it is left empty.
    void rotatePageAtIndex(qint64 index, qint64 angle);
    // 0 removes every rotation; any other angle, unreduced, for stored pages
    // 0 ... pages - 1.
    void rotateAllPagesToAngle(qint64 angle);

    // --- Annotations

    using AnnotationList = QList<std::shared_ptr<ZRPDFAnnotation>>;
    using AnnotationsByPage = QHash<qint64, AnnotationList>;

    std::optional<AnnotationList> cachedAnnotations() const;
    void setCachedAnnotations(const std::optional<AnnotationList>& annotations);
    std::optional<AnnotationsByPage> cachedAnnotationsByPage() const;
    void setCachedAnnotationsByPage(const std::optional<AnnotationsByPage>& annotations);
    void clearAnnotationsCache() override;

    // All annotations of the file (filling the caches first).
    AnnotationList annotations() const;
    // The page's annotations, on the controller's mutation queue; none for a
    // page without any.
    std::optional<AnnotationList> annotationsForPage(qint64 page) const;
    // The same for code already running on the mutation queue.
    std::optional<AnnotationList> _annotationsForPage(qint64 page) const;
    void addAnnotation(const std::shared_ptr<ZRPDFAnnotation>& annotation);
    bool removeAnnotation(const std::shared_ptr<ZRPDFAnnotation>& annotation);

    // By page, then by place on the page: highlights by reading order where
    // they have one, else from the top; other kinds of one type from the top;
    // different kinds by type.
    AnnotationList annotationsSortedByLocationOnPage() const;
    // The notes with contents and the highlights (type 2) with text, in the
    // annotations' own order.
    AnnotationList sortedAnnotations() const;
    qint64 visiblePageNumberForAnnotation(const ZRPDFAnnotation& annotation) const;
    // The page number as printed: from the publication's numeric start page.
    qint64 correctedPageNumberForAnnotation(const ZRPDFAnnotation& annotation) const;
    QString stringRepresentationForAnnotation(const ZRPDFAnnotation* annotation) const;
    QString stringRepresentationForAnnotation(const ZRPDFAnnotation* annotation, bool includeDate) const;

protected:
    void awakeFromInsert() override;
    void willDelete() override;
    bool isScalarColumn(const QString& key) const override;
    // The view settings (see columnValueForKey).
    bool savesColumnThroughHook(const QString& key) const override;

private:
    // The view-settings dictionary, or none when the column holds something
    // else; callers are on the view-settings queue.
    std::optional<QVariantMap> viewSettingsOnQueue() const;
    bool boolViewSetting(const QString& key, bool absent) const;
    double zoomViewSetting(const QString& key) const;
    // The checksum column, computing it first where allowed (see md5()).
    QString checksum(const QString& key) const;
    bool mayComputeChecksumsHere() const;
    QDateTime creationDate() const;
    std::shared_ptr<ZRPDFAnnotationsControllerInterface> annotationsController() const;

    std::atomic<bool> m_downloadingContent = false;
    std::atomic<bool> m_operatedOn = false;
    mutable std::atomic<bool> m_checksumsQueued = false;

    mutable std::mutex m_cacheLock;
    std::optional<AnnotationList> m_cachedAnnotations;
    std::optional<AnnotationsByPage> m_cachedAnnotationsByPage;
    // Unset: nothing cached; a null text: known to have none.
    std::optional<QString> m_cachedGoogleDriveIdentifier;
    std::optional<QString> m_cachedGoogleDriveURL;
};
