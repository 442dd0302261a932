/*
 * Reads annotation rows through criteria with bound values, mirrors them in the caches of their
 * files, and creates, copies, imports and deletes them. The per-file selections go to the database
 * and feed the cache rebuild, which shares the mutation queue with additions and removals. A new
 * stored annotation passes through the identity map, the save, the registration and then the
 * file's caches, in that order. A copy receives its properties before it is written, an imported
 * dictionary after it. Methods that add to or remove from the caches dispatch synchronously to the
 * queue, so they must not be called from it.
 */
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/object/ObjectLists.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

// Evaluated during static initialisation for its side effect, which registers the class under its
// name. That name is an inline variable of the header and therefore already initialised here;
// sharedAnnotationsController asks the coordinator for the same name.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRAnnotationsController>(
    ZRAnnotationsController::controllerClassName);

const QString kAnnotations = QStringLiteral("annotations");
const QString kObjectID = QStringLiteral("object_id");
const QString kType = QStringLiteral("type");
const QString kSourceID = QStringLiteral("source_id");
const QString kUUID = QStringLiteral("uuid");
const QString kSubsection = QStringLiteral("subsection");
const QString kByPage = QStringLiteral("page_nr ASC");
const QString kByFileAndPage = QStringLiteral("object_id ASC, page_nr ASC");

// The criteria of the kinds; each is followed by a condition on `object_id`
// whose value is bound: a double-quoted "-1" would be read as a column name
// first and match as a text only because no such column exists.
const QString kNotes = QStringLiteral("type = %1").arg(ZRAnnotationTypeNote);
// Both ends belong to the range, so with types 2 to 5 the text reads "(type >= 2 AND type <= 5)",
// and the selections append their object_id condition to it.
const QString kHighlights
    = QStringLiteral("(type >= %1 AND type <= %2)").arg(ZRAnnotationTypeHighlight).arg(ZRAnnotationTypeStrikeOut);
const QString kInk = QStringLiteral("type = %1").arg(ZRAnnotationTypeInk);

// Recovers the owning pointer from a plain reference. An object that no shared pointer owns gives
// null here, where shared_from_this would throw.
std::shared_ptr<ZRManagedObject> sharedObject(ZRManagedObject& object)
{
    return object.weak_from_this().lock();
}

void announceFileUpdate(ZRPDF& file)
{
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), sharedObject(file), kAnnotations);
}

// The form's subsection, when it has one, names the only subsection a found
// annotation may be in.
bool fitsSubsection(const ZRManagedObject& candidate, const QString& subsection)
{
    // Without a subsection in the form every candidate passes; with one, a candidate that has no
    // subsection is refused as well.
    return subsection.isEmpty() || candidate.subsection() == subsection;
}

} // namespace

// Null when there is no default coordinator, and also when the controller it answers for the name
// is of another class.
std::shared_ptr<ZRAnnotationsController> ZRAnnotationsController::sharedAnnotationsController()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRAnnotationsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRAnnotationsController::ZRAnnotationsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRAnnotation::staticClass(), registerForNotifications, true)
    , m_mutationQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.annotation.mutation")))
{
    // Names the constant, which is wanted only for its initialiser, so that it does not count as
    // unused.
    static_cast<void>(registered);
}

// --- Selections

ZRAnnotationsController::AnnotationList ZRAnnotationsController::annotationsOfClass(const ZRManagedObjectClass& objectClass,
    const QString& criterium, const QVariantList& values, const QString& sortOrder)
{
    // The coordinator is asked for again on each selection and held for its duration. Without one,
    // the answer is the same empty list as for a failed query or for no matching rows, so callers
    // cannot tell these cases apart.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return {};
    return zr::model::objectsOfClass<ZRAnnotation>(
        coordinator->selectManagedObjectsForEntityClass(&objectClass, criterium, values, sortOrder, {}, {}, {})
            .value_or(ZRManagedObjectList()));
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::annotationsOfFile(
    const ZRManagedObjectClass& objectClass, const QString& kind, const QString& fileUUID)
{
    // Without this test an empty uuid would be bound like a real one and could match rows whose
    // object_id is empty.
    if (fileUUID.isEmpty())
        return {};
    // For ink, type 53, the criterion becomes "type = 53 AND object_id = ?", with the uuid or the
    // waiting mark bound to the placeholder.
    return annotationsOfClass(objectClass, kind + QStringLiteral(" AND object_id = ?"), {fileUUID}, kByPage);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::annotationsWithFile(
    const ZRManagedObjectClass& objectClass, const QString& kind)
{
    // An empty kind leaves the object_id condition standing alone, since a leading AND would not
    // parse. In SQL a comparison with NULL is not true, so rows whose object_id is NULL are left
    // out along with the waiting ones.
    const QString criterium = kind.isEmpty() ? QStringLiteral("object_id != ?") : kind + QStringLiteral(" AND object_id != ?");
    return annotationsOfClass(objectClass, criterium, {missingFileObjectID}, kByFileAndPage);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::notesForPDF(const ZRPDF& file)
{
    // Asks the database and does not look at the file's caches, which is why the cache rebuild can
    // be built on this method and its two siblings.
    return annotationsOfFile(ZRNote::staticClass(), kNotes, file.uuid());
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::highlightsForPDF(const ZRPDF& file)
{
    return annotationsOfFile(ZRHighlight::staticClass(), kHighlights, file.uuid());
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::inkAnnotationsForPDF(const ZRPDF& file)
{
    return annotationsOfFile(ZRInkAnnotation::staticClass(), kInk, file.uuid());
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::notesWithPDF()
{
    return annotationsWithFile(ZRNote::staticClass(), kNotes);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::highlightsWithPDF()
{
    return annotationsWithFile(ZRHighlight::staticClass(), kHighlights);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::inkAnnotationsWithPDF()
{
    return annotationsWithFile(ZRInkAnnotation::staticClass(), kInk);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::annotationsWithPDF()
{
    // No type condition is given, so the criterion also admits types outside the three kinds
    // above, such as hyperlinks.
    return annotationsWithFile(ZRAnnotation::staticClass(), QString());
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::notesWithMissingPDF()
{
    // Waiting notes of all publications share the one mark and come mixed, ordered by page alone;
    // which publication a note belongs to is known only from its extensible property.
    return annotationsOfFile(ZRNote::staticClass(), kNotes, missingFileObjectID);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::highlightsWithMissingPDF()
{
    return annotationsOfFile(ZRHighlight::staticClass(), kHighlights, missingFileObjectID);
}

ZRAnnotationsController::AnnotationList ZRAnnotationsController::inkAnnotationsWithMissingPDF()
{
    return annotationsOfFile(ZRInkAnnotation::staticClass(), kInk, missingFileObjectID);
}

// --- The files' caches

ZRPDF::AnnotationList ZRAnnotationsController::annotationsForPDF(ZRPDF& file)
{
    ZRPDF::AnnotationList result;
    // The dispatch returns after the block has run, so the block may fill the local by reference.
    // Made from the mutation queue itself, this call would wait for itself forever.
    m_mutationQueue.sync([&] { result = _annotationsForPDF(file); });
    return result;
}

ZRPDF::AnnotationList ZRAnnotationsController::_annotationsForPDF(ZRPDF& file)
{
    if (!file.rowUID())
        return {};
    // The old lists are dropped before the queries run, so a throw on the way leaves the file
    // without cached lists rather than with outdated ones.
    file.clearAnnotationsCache();
    ZRPDF::AnnotationList all;
    ZRPDF::AnnotationsByPage byPage;
    // The list of all is sorted by page only within a kind: a note on page 5, a highlight on page
    // 2 and an ink drawing on page 1 stay in that order, while the map files them under 5, 2 and
    // 1. Hyperlinks are not selected and so do not enter either cache here.
    for (const AnnotationList& kind : {notesForPDF(file), highlightsForPDF(file), inkAnnotationsForPDF(file)}) {
        for (const std::shared_ptr<ZRAnnotation>& annotation : kind) {
            byPage[annotation->page_nr()].append(annotation);
            all.append(annotation);
        }
    }
    // A page without annotations has no key in this map, so readers must treat a missing key as an
    // empty list.
    file.setCachedAnnotationsByPage(byPage);
    file.setCachedAnnotations(all);
    return all;
}

void ZRAnnotationsController::addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file)
{
    // Blocks until both caches are updated, so a caller that reads them next finds the annotation.
    m_mutationQueue.sync([&] { _addAnnotationToPDF(annotation, file); });
}

void ZRAnnotationsController::_addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file)
{
    if (!annotation)
        return;
    const qint64 page = annotation->page_nr();
    // Loads the caches of a stored file that has none yet.
    file._annotationsForPage(page);
    // This is a copy of the cached map, or an empty one for a file that has no caches even after
    // the load, such as one without row. Changes reach the file only when the map is set again
    // below.
    ZRPDF::AnnotationsByPage byPage = file.cachedAnnotationsByPage().value_or(ZRPDF::AnnotationsByPage());
    ZRPDF::AnnotationList& pageList = byPage[page];
    // The lists hold shared pointers, so the test compares instances and not uuids. It is needed
    // because the load above may already have picked up a row saved a moment ago; the identity map
    // makes that the same instance, and it is not listed twice.
    if (!pageList.contains(annotation))
        pageList.append(annotation);
    file.setCachedAnnotationsByPage(byPage);
    ZRPDF::AnnotationList all = file.cachedAnnotations().value_or(ZRPDF::AnnotationList());
    // Tested apart from the page list, because the two caches are separate values and one may hold
    // the annotation while the other does not.
    if (!all.contains(annotation)) {
        all.append(annotation);
        file.setCachedAnnotations(all);
    }
    announceFileUpdate(file);
}

bool ZRAnnotationsController::removeAnnotationFromPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file)
{
    if (!annotation)
        return true;
    // Carries the outcome out of the queue step, so that the file's update is posted after the
    // queue has been left.
    bool heldInAll = false;
    m_mutationQueue.sync([&] {
        const qint64 page = annotation->page_nr();
        file._annotationsForPage(page);
        if (std::optional<ZRPDF::AnnotationsByPage> byPage = file.cachedAnnotationsByPage()) {
            // Looks the page up with find, since operator[] would add an empty entry for a page
            // that has none. A page that loses its last annotation keeps its key with an empty
            // list.
            const auto found = byPage->find(page);
            if (found != byPage->end() && found->removeAll(annotation) > 0)
                file.setCachedAnnotationsByPage(byPage);
        }
        // removeAll works on a copy and answers how many entries it took out; the list is written
        // back only when that number is above zero.
        if (std::optional<ZRPDF::AnnotationList> all = file.cachedAnnotations(); all && all->removeAll(annotation) > 0) {
            file.setCachedAnnotations(all);
            heldInAll = true;
        }
    });
    if (heldInAll)
        announceFileUpdate(file);
    // The parameter type is the file's wider annotation interface. One that is not a managed
    // object leaves the caches without a deletion notice; a managed one is announced even if
    // neither cache held it.
    if (const auto record = std::dynamic_pointer_cast<ZRManagedObject>(annotation))
        zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), record);
    return true;
}

void ZRAnnotationsController::setObjectIdForAnnotation(ZRAnnotation& annotation, ZRPDF& file)
{
    zr::annotations::setObjectIdForAnnotation(annotation, file);
}

// --- Creating and copying

bool ZRAnnotationsController::saveAndRegister(const std::shared_ptr<ZRAnnotation>& annotation)
{
    // The row is visible to other threads from the moment it is written; a
    // file's caches rebuilt in between must find this instance in the identity
    // map rather than load a second one of the same uuid.
    objectMap().addObject(annotation);
    if (!annotation->save()) {
        // Undoes the early entry in the identity map, so a later lookup by uuid does not answer an
        // object that has no row.
        objectMap().removeObject(annotation);
        return false;
    }
    registerNewObjectWithContext(annotation);
    return true;
}

void ZRAnnotationsController::storeNewAnnotation(
    const std::shared_ptr<ZRAnnotation>& annotation, ZRPDF& file, bool temporary)
{
    // The save comes before the cache entry because adding may first load the caches from the
    // database; a row written by then is found as this same instance.
    if (!temporary)
        saveAndRegister(annotation);
    addAnnotationToPDF(annotation, file);
}

std::shared_ptr<ZRAnnotation> ZRAnnotationsController::newAnnotationOfClass(
    const ZRManagedObjectClass& objectClass, ZRPDF& file, quint64 pageIndex, bool temporary)
{
    // A null coordinator is what makes the annotation temporary: it has no store to be saved to,
    // and the step below then skips the save.
    const std::shared_ptr<ZRAnnotation> annotation = zr::annotations::makeAnnotationForPDF(
        objectClass, file, pageIndex, temporary ? nullptr : persistentStoreCoordinator());
    if (annotation)
        storeNewAnnotation(annotation, file, temporary);
    return annotation;
}

std::shared_ptr<ZRNote> ZRAnnotationsController::newNoteForPDF(ZRPDF& file, quint64 pageIndex, bool temporary)
{
    return std::dynamic_pointer_cast<ZRNote>(newAnnotationOfClass(ZRNote::staticClass(), file, pageIndex, temporary));
}

std::shared_ptr<ZRHighlight> ZRAnnotationsController::newHighlightForPDF(ZRPDF& file, quint64 pageIndex, bool temporary)
{
    return std::dynamic_pointer_cast<ZRHighlight>(
        newAnnotationOfClass(ZRHighlight::staticClass(), file, pageIndex, temporary));
}

std::shared_ptr<ZRInkAnnotation> ZRAnnotationsController::newInkAnnotationForPDF(
    ZRPDF& file, quint64 pageIndex, bool temporary)
{
    return std::dynamic_pointer_cast<ZRInkAnnotation>(
        newAnnotationOfClass(ZRInkAnnotation::staticClass(), file, pageIndex, temporary));
}

std::shared_ptr<ZRPDF> ZRAnnotationsController::fileWithUUID(const QString& uuid)
{
    const std::shared_ptr<ZRManagedObjectsController> files = pdfsController();
    // Null covers three cases alike: no files controller, no object of that uuid, and an object
    // that is not a file record.
    return files ? std::dynamic_pointer_cast<ZRPDF>(files->objectWithUUID(uuid)) : nullptr;
}

std::shared_ptr<ZRAnnotation> ZRAnnotationsController::newAnnotationForPDF(
    ZRPDF& target, const std::shared_ptr<ZRAnnotation>& source, bool temporary)
{
    if (!source)
        return nullptr;
    // The source's file is needed for the comparison below, so a source still waiting for its file
    // cannot be copied this way.
    const std::shared_ptr<ZRPDF> sourceFile = fileWithUUID(source->object_id());
    if (!sourceFile) {
        ZRLogSystem(QStringLiteral("WARNING! Could not find a PDF for annotation %1").arg(source->uuid()));
        return nullptr;
    }
    // A mismatch is only logged: the page and the positions are taken over unchanged, although
    // they were set on a file with other contents.
    if (target.md5() != sourceFile->md5() || target.fingerprint() != sourceFile->fingerprint()) {
        ZRLogSystem(QStringLiteral("WARNING! The MD5 or fingerprint of the source and target PDF do not match:"));
        ZRLogSystem(QStringLiteral("A: MD5:%1 fingerprint:%2").arg(target.md5(), target.fingerprint()));
        ZRLogSystem(QStringLiteral("B: MD5:%1 fingerprint:%2").arg(sourceFile->md5(), sourceFile->fingerprint()));
    }
    const ZRManagedObjectClass* objectClass = ZRAnnotation::classForType(source->type());
    if (!objectClass || objectClass == &ZRHyperlink::staticClass()) {
        // A hyperlink belongs to the file's own text; there is nothing to copy.
        ZRLogInfo(QStringLiteral("No copy of annotation %1 of type %2").arg(source->uuid()).arg(source->type()));
        return nullptr;
    }
    // Made and filled before anything is written, so a refusal (an unstored
    // file without publication, properties of another kind) leaves nothing
    // behind; the write itself is one transaction.
    const std::shared_ptr<ZRAnnotation> copy = zr::annotations::makeAnnotationForPDF(
        *objectClass, target, quint64(qMax<qint64>(0, source->page_nr())), temporary ? nullptr : persistentStoreCoordinator());
    if (!copy)
        return nullptr;
    // Also overwrites the page with the source's own. The page index above is unsigned, so a
    // negative page was passed as 0 rather than wrapping to a huge number: -1 goes in as 0 and is
    // -1 again after this call.
    importPropertiesOfAnnotation(*source, *copy);
    if (temporary) {
        storeNewAnnotation(copy, target, true);
        return copy;
    }
    inTransaction([&] {
        storeNewAnnotation(copy, target, false);
        return true;
    });
    return copy;
}

void ZRAnnotationsController::importPropertiesOfAnnotation(const ZRAnnotation& source, ZRAnnotation& target)
{
    // Runs before the target is touched. A highlight cannot be imported into a note, for example.
    // The check also carries the static casts below: once the target is known to be a highlight or
    // an ink drawing, the source is one too.
    if (!source.objectClass().isSubclassOfClass(target.objectClass())) {
        const QString reason = QStringLiteral("Cannot import properties from a %1 to a %2")
                                   .arg(source.objectClass().className(), target.objectClass().className());
        ZRLogInfo(reason);
        throw ZRInvalidArgumentException(reason);
    }
    // The class alone does not settle the type, since the highlight class covers several; without
    // this line a copied strike-out could keep the type the target was made with.
    target.setType(qint32(source.type()));
    target.setPage_nr(source.page_nr());
    target.setText(source.text());
    target.setHidden(source.hidden());
    target.setIs_mine(source.is_mine());
    target.setPrivacy_level(source.privacy_level());
    target.setColor(source.color());
    target.setExternal(source.external());
    target.setDict(source.dict());
    target.setCreated_by(source.created_by());
    target.setDirty(true);
    if (auto* note = dynamic_cast<ZRNote*>(&target)) {
        note->setAnchorPoint(source.anchorPoint());
        note->setContents(source.contents());
    } else if (auto* highlight = dynamic_cast<ZRHighlight*>(&target)) {
        const auto& from = static_cast<const ZRHighlight&>(source);
        highlight->setRectValues(from.rectValues());
        highlight->setTextOrderIndexRange(from.textOrderIndexRange());
    } else if (auto* ink = dynamic_cast<ZRInkAnnotation*>(&target)) {
        const auto& from = static_cast<const ZRInkAnnotation&>(source);
        ink->setLines(from.lines());
        ink->setLine_width(from.line_width());
    } else {
        // The common properties are already set and the target is marked dirty when this is
        // thrown, so the caller should discard the target and not save it.
        throw ZRInvalidArgumentException(
            QStringLiteral("Unsupported annotation type: %1").arg(target.objectClass().className()));
    }
}

std::shared_ptr<ZRAnnotation> ZRAnnotationsController::newAnnotationFromAnnotation(const ZRAnnotation& source)
{
    const ZRManagedObjectClass* objectClass = ZRAnnotation::classForType(source.type());
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // A hyperlink has a class and passes this test; it ends in the exception of
    // importPropertiesOfAnnotation, not in a null answer.
    if (!objectClass || !coordinator)
        return nullptr;
    const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(ZRManagedObject::newObject(*objectClass, coordinator));
    if (!annotation)
        return nullptr;
    annotation->setController(nullptr);
    annotation->setUpdated_at(source.updated_at());
    importPropertiesOfAnnotation(source, *annotation);
    return annotation;
}

void ZRAnnotationsController::recordImportOrigin(
    const ZRAnnotation& annotation, const QString& remoteUUID, const QString& source)
{
    // The event ties the local uuid to the pair of remote uuid and source, under the subtype by
    // which annotationForTemporaryDictionary searches later. Without a sync controller nothing is
    // recorded, and no error is reported.
    if (const auto sync = std::dynamic_pointer_cast<ZRSyncController>(syncController()))
        sync->newSyncEventOfType(ZRModelTypeAnnotation, ZRSyncEventSubtypeImportMapping, annotation.uuid(), remoteUUID, source);
}

std::shared_ptr<ZRAnnotation> ZRAnnotationsController::annotationForTemporaryDictionary(
    const QVariantMap& dictionary, bool* isNew)
{
    // The flag is needed because 0 is a valid type, that of notes, and is also what the conversion
    // answers for a missing or non-numeric value.
    bool typeIsNumber = false;
    const qint64 type = dictionary.value(kType).toLongLong(&typeIsNumber);
    const ZRManagedObjectClass* objectClass = typeIsNumber ? ZRAnnotation::classForType(type) : nullptr;
    const QString source = dictionary.value(kSourceID).toString();
    // Only the presence of object_id is tested here, not its value; type and source must be
    // usable.
    if (!dictionary.contains(kObjectID) || !objectClass || source.isEmpty())
        return nullptr;
    const QString remoteUUID = dictionary.value(kUUID).toString();
    const QString subsection = dictionary.value(kSubsection).toString();

    std::shared_ptr<ZRAnnotation> candidate;
    bool foundByUUID = false;
    if (!remoteUUID.isEmpty()) {
        candidate = std::dynamic_pointer_cast<ZRAnnotation>(objectWithUUID(remoteUUID));
        if (candidate && !fitsSubsection(*candidate, subsection))
            candidate.reset();
        // Remembers which search succeeded. A match by uuid gets its origin recorded below, while
        // a match through the mapping was found by such a record and needs no second one.
        foundByUUID = candidate != nullptr;
    }
    if (!candidate && !remoteUUID.isEmpty()) {
        // If an earlier call recorded local uuid L for remote uuid R and source S, a form with R
        // and S leads back to L although no local annotation has the uuid R. The same R from
        // another source does not match.
        const ObjectList mapped = objectsWithRemoteID(remoteUUID, ZRSyncEventSubtypeImportMapping, source);
        if (!mapped.isEmpty()) {
            candidate = std::dynamic_pointer_cast<ZRAnnotation>(mapped.first());
            if (candidate && !fitsSubsection(*candidate, subsection))
                candidate.reset();
        }
    }

    if (candidate) {
        // Collects the keys the merge filled in. The candidate is marked dirty only if there are
        // some, so a form that adds nothing does not mark it as changed.
        QStringList changed;
        if (candidate->mergeValuesFromDictionaryRepresentation(dictionary, ZRMergePolicyFillEmpty, &changed)
            && !changed.isEmpty())
            candidate->setDirty(true);
        candidate->save();
        if (isNew)
            *isNew = true;
        if (foundByUUID)
            recordImportOrigin(*candidate, remoteUUID, source);
        return candidate;
    }

    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(
        ZRManagedObject::newObject(*objectClass, coordinator, sharedController()));
    if (!annotation)
        return nullptr;
    annotation->setDirty(true);
    // Set before the save, so the row is written in its subsection from the start; the form's
    // other values are applied only after it.
    if (!subsection.isEmpty())
        annotation->setSubsection(subsection);
    // The origin is recorded only once the row exists, so no mapping points at an annotation that
    // was not saved.
    if (saveAndRegister(annotation)) {
        if (!remoteUUID.isEmpty())
            recordImportOrigin(*annotation, remoteUUID, source);
    }
    annotation->setValuesFromDictionaryRepresentation(dictionary);
    if (isNew)
        *isNew = false;
    return annotation;
}

// --- Deleting and repairing

bool ZRAnnotationsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object);
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Anything that is not an annotation, and any call without a coordinator, is left to the base
    // class.
    if (!annotation || !coordinator)
        return ZRManagedObjectsController::deleteObject(object);
    // While suspended, the row and the caches stay as they are, so true means here that the
    // request was accepted, not that the row is gone.
    if (coordinator->isSuspended()) {
        annotation->setDeletionDeferred(true);
        return true;
    }
    const bool deleted = annotation->deleteObject();
    // Cleared whether or not the deletion succeeded, so a mark left by an earlier call during
    // suspension does not outlive this attempt.
    annotation->setDeletionDeferred(false);
    // A row that is still there keeps its place in the file's caches.
    if (!deleted)
        return false;
    // The row goes first, so a rebuild of the caches during this step cannot bring the annotation
    // back. One whose file is not found needs no removal, and the answer is still true.
    if (const std::shared_ptr<ZRPDF> file = fileWithUUID(annotation->object_id()))
        file->removeAnnotation(annotation);
    return true;
}

void ZRAnnotationsController::resolveAnnotationsWithMissingPDF()
{
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(pdfsController());
    const std::shared_ptr<ZRManagedObjectsController> publications = publicationsController();
    // All three lists are complete before the loop starts, because the loop changes object_id, the
    // column that selects them.
    AnnotationList waiting = notesWithMissingPDF();
    waiting += highlightsWithMissingPDF();
    waiting += inkAnnotationsWithMissingPDF();
    for (const std::shared_ptr<ZRAnnotation>& annotation : std::as_const(waiting)) {
        const QString owner = annotation->extensiblePropertyForKey(publicationUUIDKey).toString();
        const std::shared_ptr<ZRManagedObject> publication = publications ? publications->objectWithUUID(owner) : nullptr;
        const std::shared_ptr<ZRPDF> file = files && publication ? files->primaryPDFForPublication(publication) : nullptr;
        // No publication, no primary file and a file with an empty uuid all end in deletion; in
        // the last case object_id would have nothing to point at.
        if (!file || file->uuid().isEmpty()) {
            annotation->deleteObject();
            continue;
        }
        annotation->setObject_id(file->uuid());
        // The empty value clears the note of the publication, which has served its purpose. With
        // object_id no longer "-1", a later run does not select the annotation again once it is
        // saved.
        annotation->setExtensiblePropertyValue(QVariant(), publicationUUIDKey);
        // Comes before the save, so a load of the file's caches triggered here may not find the
        // annotation under its new file yet; the explicit addition puts it there. The one save
        // that follows writes both changes.
        addAnnotationToPDF(annotation, *file);
        annotation->save();
    }
}
