#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZRAnnotation;
class ZRHighlight;
class ZRInkAnnotation;
class ZRNote;

// The entity controller of "Annotation" rows: the notes (type 0), highlights
// (2 to 5), ink drawings (53) and hyperlinks (55) on the pages of attached
// files, which share one table and load as their class by type.
//
// Every file record carries two caches of its annotations (all of them, and
// by page), filled from the database on first need and kept current by the
// additions and removals made here. Every read and change of those caches runs
// on one serial queue, the mutation queue ("com.halvorsek.annotation.mutation");
// the operations whose names begin with "_" run only on it, the others enter
// it with a plain synchronous dispatch, so a step already on it must call only
// the "_" forms.
//
// An annotation made for a file that is not stored yet waits with `object_id`
// "-1" and its publication's uuid in the extensible property
// "publication_uuid" until resolveAnnotationsWithMissingPDF attaches it to the
// publication's primary file or deletes it.
//
// Threads: any thread may call; the selections, creations, copies and the
// take-over of dictionaries run on the caller's thread. Announcements arrive
// on the main thread.
class ZRAnnotationsController : public ZRManagedObjectsController, public ZRPDFAnnotationsControllerInterface {
public:
    using AnnotationList = QList<std::shared_ptr<ZRAnnotation>>;

    static inline const QString controllerClassName = QStringLiteral("ZRAnnotationsController");
    // The text `object_id` holds while an annotation waits for its file.
    static inline const QString missingFileObjectID = QStringLiteral("-1");
    static inline const QString publicationUUIDKey = QStringLiteral("publication_uuid");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRAnnotationsController> sharedAnnotationsController();

    ZRAnnotationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // --- Selections (a failing query answers an empty list)

    // The file's annotations of one kind, by page; none for a file without uuid.
    AnnotationList notesForPDF(const ZRPDF& file);
    AnnotationList highlightsForPDF(const ZRPDF& file);
    AnnotationList inkAnnotationsForPDF(const ZRPDF& file);
    // Annotations attached to a file, by file and page.
    AnnotationList notesWithPDF();
    AnnotationList highlightsWithPDF();
    AnnotationList inkAnnotationsWithPDF();
    AnnotationList annotationsWithPDF();
    AnnotationList allAnnotations() { return annotationsWithPDF(); }
    AnnotationList allNotes() { return notesWithPDF(); }
    AnnotationList allHighlights() { return highlightsWithPDF(); }
    AnnotationList allInkAnnotations() { return inkAnnotationsWithPDF(); }
    // Annotations waiting for their file, by page.
    AnnotationList notesWithMissingPDF();
    AnnotationList highlightsWithMissingPDF();
    AnnotationList inkAnnotationsWithMissingPDF();

    // --- The files' caches

    ZRDispatchQueue annotationMutationQueue() const override { return m_mutationQueue; }
    // _annotationsForPDF on the mutation queue.
    ZRPDF::AnnotationList annotationsForPDF(ZRPDF& file);
    // For a stored file: rebuilds both caches from the database (notes, then
    // highlights, then ink, each by page) and answers the list of all. A file
    // without row answers an empty list and its caches stay as they are.
    ZRPDF::AnnotationList _annotationsForPDF(ZRPDF& file) override;
    // _addAnnotationToPDF on the mutation queue.
    void addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) override;
    // Appends the annotation to its page's list and to the list of all, each
    // unless it holds it already, and announces the file's update of
    // "annotations" (also when nothing changed).
    void _addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file);
    // Takes the annotation out of the file's caches (on the mutation queue),
    // announces the file's update of "annotations" when the list of all held
    // it, and announces the annotation as deleted. Always YES.
    bool removeAnnotationFromPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) override;
    // See zr::annotations::setObjectIdForAnnotation.
    static void setObjectIdForAnnotation(ZRAnnotation& annotation, ZRPDF& file);

    // --- Creating and copying

    // A new annotation on the page of the file, pointed at it (a note gets
    // colour 1). A temporary one has no store; a stored one is saved,
    // registered and announced. Either is added to the file's caches. Raises
    // ZRInvalidArgumentException for a file without row whose publication
    // is unknown; nothing is made then.
    std::shared_ptr<ZRNote> newNoteForPDF(ZRPDF& file, quint64 pageIndex, bool temporary);
    std::shared_ptr<ZRHighlight> newHighlightForPDF(ZRPDF& file, quint64 pageIndex, bool temporary);
    std::shared_ptr<ZRInkAnnotation> newInkAnnotationForPDF(ZRPDF& file, quint64 pageIndex, bool temporary);
    // A copy of the source on the same page of the target file, with the
    // source's properties (importPropertiesOfAnnotation). Null when the
    // source's file cannot be found, and for a kind without copy rule
    // (hyperlinks). Files whose digest or fingerprint differ are logged, and
    // the copy is made. A stored copy is written in one transaction: a throw
    // leaves no row, no registration and no cache entry behind.
    std::shared_ptr<ZRAnnotation> newAnnotationForPDF(
        ZRPDF& target, const std::shared_ptr<ZRAnnotation>& source, bool temporary);
    // Copies the common properties (type, page, text, hidden, mine, privacy,
    // colour, external, dictionary, creator) and those of the kind (a note's
    // anchor point and contents; a highlight's rectangles and text range; an
    // ink drawing's lines and line width), and marks the target dirty; saves
    // nothing. Raises ZRInvalidArgumentException when the source is not of the
    // target's class, or for a class without copy rule.
    static void importPropertiesOfAnnotation(const ZRAnnotation& source, ZRAnnotation& target);
    // An unsaved, unregistered annotation of the source's kind on this store,
    // without controller, with the source's `updated_at` and properties; null
    // for a type without class.
    std::shared_ptr<ZRAnnotation> newAnnotationFromAnnotation(const ZRAnnotation& source);
    // Finds or makes the annotation for another library's form of one
    // ("object_id", "type", "source_id", usually "uuid", maybe "subsection"):
    // the annotation of that uuid in the same subsection, else the one taken
    // over earlier from the same uuid and source; it is filled with the form's
    // missing values and saved, and `isNew` becomes YES (it existed). Else a
    // new one is saved and registered, then given the form's values unsaved,
    // and `isNew` becomes NO; the caller points it at its file and saves it.
    // The origin (uuid and source) is recorded for later take-overs. Null, the
    // flag untouched, without "object_id", "type" or "source_id", or for a
    // type without class.
    std::shared_ptr<ZRAnnotation> annotationForTemporaryDictionary(const QVariantMap& dictionary, bool* isNew);

    // --- Deleting and repairing

    // While the coordinator is suspended: marks the annotation
    // deletion-deferred and answers YES. Otherwise deletes its row (which
    // unregisters and announces it) and, once deleted, takes it out of its
    // file's caches. Answers whether the row was deleted; a failed deletion
    // leaves the caches alone and announces nothing.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;
    // Attaches every waiting annotation to the primary file of its publication
    // and saves it; deletes those whose publication or file is gone.
    void resolveAnnotationsWithMissingPDF();

private:
    AnnotationList annotationsOfClass(const ZRManagedObjectClass& objectClass, const QString& criterium,
        const QVariantList& values, const QString& sortOrder);
    // Of the kind on the file of that uuid ("-1": waiting), by page; none
    // for an empty uuid.
    AnnotationList annotationsOfFile(const ZRManagedObjectClass& objectClass, const QString& kind, const QString& fileUUID);
    // Of the kind (every kind for an empty criterion) attached to a file, by
    // file and page.
    AnnotationList annotationsWithFile(const ZRManagedObjectClass& objectClass, const QString& kind);
    // A new annotation of the class, stored or temporary, in the file's caches.
    std::shared_ptr<ZRAnnotation> newAnnotationOfClass(
        const ZRManagedObjectClass& objectClass, ZRPDF& file, quint64 pageIndex, bool temporary);
    // Saves a new annotation and registers it (identity map and announcement);
    // NO, and not registered, when the save fails.
    bool saveAndRegister(const std::shared_ptr<ZRAnnotation>& annotation);
    // Saves and registers a stored new annotation, then adds it to the caches.
    void storeNewAnnotation(const std::shared_ptr<ZRAnnotation>& annotation, ZRPDF& file, bool temporary);
    std::shared_ptr<ZRPDF> fileWithUUID(const QString& uuid);
    void recordImportOrigin(const ZRAnnotation& annotation, const QString& remoteUUID, const QString& source);

    const ZRDispatchQueue m_mutationQueue;
};
