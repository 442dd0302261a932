/*
 * Finds, makes and deletes file records and follows changes that reach the store by other ways.
 * Owner and path lookups pass a criterion to filesForCriterium, digest and fingerprint lookups a
 * full statement to filesForSQL, and both helpers keep just the objects that are ZRPDF records.
 * Notifications run the other way: registerForNotifications subscribes the shared controller,
 * whose handlers then drop a file's annotation cache, delete a record, or correct the owner index
 * in objectMap() that cachedPrimaryPDFForPublication reads. Notifications can concern temporary
 * objects or another store, so the handlers filter before they act.
 */
#include "ZRFoundation/controllers/files/ZRPDFsController.h"

#include "ZRFoundation/controllers/TemporaryIdentifiers.h"
#include "ZRFoundation/controllers/ZRBookmarksController.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>

#include <atomic>

namespace {

// Registration is a side effect of initialising this constant, which is how the coordinator can
// later find the class by name. The class name is an inline member defined in the header above, so
// it is initialised before it is used here.
const bool registered
    = ZRManagedObjectsController::registerConcreteControllerClass<ZRPDFsController>(ZRPDFsController::controllerClassName);

const QString byOwner = QStringLiteral("object_id = ?");
// Stored records keep a false flag as NULL (a number equal to zero is no
// value), so "not primary" has to take NULL as 0 or it finds no
// supplementary file at all.
const QString notPrimary = QStringLiteral("IFNULL(is_primary, 0) = 0");

// The path as lookups store it: "..", "." and trailing separators resolved.
QString standardizedPath(const QString& path)
{
    // Works on the text alone, without touching the disk: "/a/b/../c/" becomes "/a/c", and
    // symbolic links stay as they are. A null or empty path is handed back unchanged.
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

} // namespace

std::shared_ptr<ZRPDFsController> ZRPDFsController::sharedPDFsController()
{
    // Null comes back both when there is no default coordinator and when the controller it holds
    // under this name is of another class, so callers have to check.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator ? std::dynamic_pointer_cast<ZRPDFsController>(coordinator->controllerOfClass(controllerClassName))
                       : nullptr;
}

std::shared_ptr<ZRPDF> ZRPDFsController::newTemporaryPDFWithOriginalPath(const QString& path)
{
    // The record itself belongs to no store, yet it is made through the shared controller; without
    // a default coordinator there is no record either.
    const std::shared_ptr<ZRPDFsController> shared = sharedPDFsController();
    return shared ? shared->newPDFWithOriginalPath(path, true) : nullptr;
}

ZRPDFsController::ZRPDFsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRPDF::staticClass(), registerForNotifications, true)
{
    // Mentions the constant so that it counts as used; the registration has already run by then.
    static_cast<void>(registered);
}

void ZRPDFsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The observer interface is a second base beside ZRManagedObjectsController, so getting from
    // one base to the other needs a dynamic cast. The plain downcast a few lines below can be
    // static.
    const auto observer = std::dynamic_pointer_cast<ZRManagedObjectObserver>(sharedController());
    zr::addObserver(center, observer, ZRModelTypeAnnotation);
    // Each subscription leads to one of the handlers at the end of the file: annotations of
    // whatever change to annotationDidChange, a deleted publication to didDeleteManagedObject, and
    // a PDF known just by its uuid to didDelete_UuidManagedObject.
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("delete"));
    zr::addObserver(center, observer, ZRModelTypePDF, QStringLiteral("delete_uuid"));
    const auto self = std::static_pointer_cast<ZRPDFsController>(sharedController());
    zr::addWeakObserver(
        center, self, ZRPDFPublicationReferenceChangedNotification, &ZRPDFsController::didUpdatePDFPublicationReference);
}

// --- Creating records

std::shared_ptr<ZRPDF> ZRPDFsController::newPDFWithOriginalPath(
    const QString& path, bool temporary, bool alias, PostImportHandler postImportHandler)
{
    ZRLogInfo(QStringLiteral("Path: %1").arg(path));
    // A temporary record is made without coordinator and controller, and further down it is
    // neither saved nor registered. A stored one is bound to both from the start.
    const std::shared_ptr<ZRPDF> file = temporary
        ? ZRManagedObject::newObject<ZRPDF>()
        : ZRManagedObject::newObject<ZRPDF>(persistentStoreCoordinator(), sharedController());
    if (!file)
        return nullptr;
    file->setOriginal_path(path);
    file->setIs_alias(alias);
    file->setDirty(true);
    if (postImportHandler) {
        // The file organiser announces the import once the file is in place;
        // the handler runs on the first announcement only.
        ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
        // Holds the registration once it is known, with 0 meaning none. It is shared with the
        // closure because the closure exists before addObserver has returned the token it needs to
        // unregister itself.
        auto token = std::make_shared<std::atomic<quint64>>(0);
        auto handler = std::make_shared<PostImportHandler>(std::move(postImportHandler));
        // The subscription is limited to this one record, and the heap address of the handler
        // serves as the observer's identity. The closure shares ownership of the handler, so that
        // address stays valid for as long as the closure is kept. All this comes before the first
        // save, so nothing the save sets off can come ahead of the subscription.
        const ZRNotificationCenter::Token registration = center.addObserver(handler.get(),
            zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("import")),
            ZRObjectReference::variant(static_cast<ZRManagedObject*>(file.get())),
            [handler, token, &center](const ZRNotification& notification) {
                // The exchange is atomic: if two announcements arrive at once, one of them gets
                // the token and the other gets 0 and leaves. The winner unregisters first and
                // calls the handler afterwards, so an import announced from inside the handler
                // does not run it again.
                const quint64 mine = token->exchange(0);
                if (mine == 0)
                    return;
                center.removeObserver(ZRNotificationCenter::Token(mine));
                (*handler)(notification);
            });
        token->store(quint64(registration));
    }
    if (!temporary) {
        // Saved before it is registered, so the object that joins the context already has its row.
        file->save();
        registerNewObjectWithContext(file);
    }
    return file;
}

// --- Lookups

ZRPDFsController::FileList ZRPDFsController::filesForCriterium(
    const QString& criterium, const QVariantList& values, const QString& order, const QString& limit)
{
    FileList files;
    // The fourth argument stays empty; order and limit are passed through as given. An object of
    // another class is dropped without a word, so the result can be shorter than what was fetched.
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(criterium, values, order, {}, limit)) {
        if (auto file = std::dynamic_pointer_cast<ZRPDF>(object))
            files.append(std::move(file));
    }
    return files;
}

ZRPDFsController::FileList ZRPDFsController::filesForSQL(const QString& sql, const QString& digest)
{
    FileList files;
    // A null digest means that none was computed, so the query is spared. An empty string that is
    // not null still goes to the store.
    if (digest.isNull())
        return files;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForSQL(sql, {digest})) {
        if (auto file = std::dynamic_pointer_cast<ZRPDF>(object))
            files.append(std::move(file));
    }
    return files;
}

namespace {

std::shared_ptr<ZRPDF> firstFile(const ZRPDFsController::FileList& files)
{
    // Turns a list fetched with limit 1 into a single record, or null when nothing matched.
    return files.isEmpty() ? nullptr : files.first();
}

bool isStored(const std::shared_ptr<ZRManagedObject>& object)
{
    // A row id of 0 marks an object that has not been written yet. No stored file can be looked up
    // for it, so the publication lookups stop here instead of running a query.
    return object && object->rowUID();
}

} // namespace

ZRPDFsController::FileList ZRPDFsController::allPDFsForPublication(const std::shared_ptr<ZRManagedObject>& publication)
{
    // Filters by owner alone, so the primary file, the supplements and the fetched web page come
    // back together.
    return isStored(publication) ? filesForCriterium(byOwner, {publication->uuid()}) : FileList();
}

std::shared_ptr<ZRPDF> ZRPDFsController::primaryPDFForPublication(const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!isStored(publication))
        return nullptr;
    // A comparison with 1 skips rows whose flag is NULL, which is what is wanted here; only the
    // opposite question needs the IFNULL form in notPrimary.
    return firstFile(filesForCriterium(
        QStringLiteral("object_id = ? AND is_primary == 1"), {publication->uuid()}, {}, QStringLiteral("1")));
}

std::shared_ptr<ZRPDF> ZRPDFsController::cachedPrimaryPDFForPublication(
    const std::shared_ptr<ZRManagedObject>& publication) const
{
    if (!publication)
        return nullptr;
    // Reads the identity map and runs no query, so null means that no primary file is cached under
    // this owner, not that the library has none. Unlike primaryPDFForPublication it does not ask
    // for a row id. The children can be of several classes, hence the cast for each.
    for (const std::shared_ptr<ZRManagedObject>& child :
        objectMap().childrenForParentUUID(publication->uuid()).value_or(ObjectList())) {
        const auto file = std::dynamic_pointer_cast<ZRPDF>(child);
        if (file && file->is_primary())
            return file;
    }
    return nullptr;
}

ZRPDFsController::FileList ZRPDFsController::supplementalFilesForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!isStored(publication))
        return {};
    // The placeholder %1 is filled with constant SQL text, while uuid and MIME type are bound as
    // values in the order of the question marks. The finished criterion reads "object_id = ? AND
    // IFNULL(is_primary, 0) = 0 AND mime_type != ?".
    return filesForCriterium(QStringLiteral("object_id = ? AND %1 AND mime_type != ?").arg(notPrimary),
        {publication->uuid(), ZRTomelyMimeTypeFetchedHTML}, QStringLiteral("created_at ASC"));
}

std::shared_ptr<ZRPDF> ZRPDFsController::fetchedHTMLSupplementForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!isStored(publication))
        return nullptr;
    // The counterpart of supplementalFilesForPublication: the same owner and flag, but just the
    // MIME type which that lookup leaves out.
    return firstFile(filesForCriterium(QStringLiteral("object_id = ? AND %1 AND mime_type == ?").arg(notPrimary),
        {publication->uuid(), ZRTomelyMimeTypeFetchedHTML}, {}, QStringLiteral("1")));
}

ZRPDFsController::FileList ZRPDFsController::pdfsWithPath(const QString& path)
{
    return filesForCriterium(QStringLiteral("path = ?"), {standardizedPath(path)});
}

ZRPDFsController::FileList ZRPDFsController::pdfsWithOriginalPath(const QString& path)
{
    return filesForCriterium(QStringLiteral("original_path = ?"), {standardizedPath(path)});
}

ZRPDFsController::FileList ZRPDFsController::pdfsWithAliasToOriginalPath(const QString& path)
{
    const QString wanted = standardizedPath(path);
    const std::shared_ptr<const ZRAttachedFileLocator> locator = ZRAttachedFileLocator::sharedLocator();
    FileList matching;
    // Where an alias leads is known to the locator and not to a column, so the alias records are
    // fetched and resolved one by one. The cost grows with the number of aliases in the library,
    // not with the number of matches.
    for (const std::shared_ptr<ZRPDF>& file : filesForCriterium(QStringLiteral("is_alias == 1"), {})) {
        if (locator->pathForPDF(*file) == wanted)
            matching.append(file);
    }
    return matching;
}

ZRPDFsController::FileList ZRPDFsController::primaryPDFs()
{
    return filesForCriterium(QStringLiteral("is_primary = 1"), {});
}

ZRPDFsController::FileList ZRPDFsController::supplementalPDFs()
{
    return filesForCriterium(QStringLiteral("%1 AND mime_type != ?").arg(notPrimary), {ZRTomelyMimeTypeFetchedHTML});
}

ZRPDFsController::FileList ZRPDFsController::allPDFsWithMD5(const QString& md5)
{
    // Looks at content alone: the same file attached to two publications gives two records.
    // PDFsForPublicationWithMD5 narrows this list to one owner.
    return filesForSQL(QStringLiteral("SELECT PDF.* FROM PDF WHERE (PDF.md5 = ?);"), md5);
}

ZRPDFsController::FileList ZRPDFsController::primaryPDFsWithMD5(const QString& md5)
{
    return filesForSQL(QStringLiteral("SELECT PDF.* FROM PDF WHERE (PDF.md5 = ? AND is_primary = 1);"), md5);
}

ZRPDFsController::FileList ZRPDFsController::supplementalPDFsWithMD5(const QString& md5)
{
    return filesForSQL(QStringLiteral("SELECT PDF.* FROM PDF WHERE (PDF.md5 = ? AND %1);").arg(notPrimary), md5);
}

ZRPDFsController::FileList ZRPDFsController::allPDFsWithFingerPrint(const QString& fingerprint)
{
    // Despite its name this covers primary files only, and so does
    // PDFsForPublicationWithFingerPrint, which builds on it. A supplementary file has to be asked
    // for through supplementalPDFsWithFingerPrint.
    return primaryPDFsWithFingerPrint(fingerprint);
}

ZRPDFsController::FileList ZRPDFsController::primaryPDFsWithFingerPrint(const QString& fingerprint)
{
    return filesForSQL(
        QStringLiteral("SELECT PDF.* FROM PDF WHERE (PDF.fingerprint = ? AND is_primary = 1);"), fingerprint);
}

ZRPDFsController::FileList ZRPDFsController::supplementalPDFsWithFingerPrint(const QString& fingerprint)
{
    return filesForSQL(
        QStringLiteral("SELECT PDF.* FROM PDF WHERE (PDF.fingerprint = ? AND %1);").arg(notPrimary), fingerprint);
}

namespace {

ZRPDFsController::FileList ownedBy(const ZRPDFsController::FileList& files, const ZRManagedObject& publication)
{
    // The owner is equal to the publication exactly when it is named by its
    // uuid; no publication needs to be loaded for that.
    ZRPDFsController::FileList owned;
    // An empty uuid matches nothing. Without that test a publication lacking a uuid would claim
    // the files that have no owner, since both strings would be empty.
    const QString uuid = publication.uuid();
    for (const std::shared_ptr<ZRPDF>& file : files) {
        if (!uuid.isEmpty() && file->object_id() == uuid)
            owned.append(file);
    }
    return owned;
}

} // namespace

ZRPDFsController::FileList ZRPDFsController::PDFsForPublicationWithMD5(
    const std::shared_ptr<ZRManagedObject>& publication, const QString& md5)
{
    return publication ? ownedBy(allPDFsWithMD5(md5), *publication) : FileList();
}

ZRPDFsController::FileList ZRPDFsController::PDFsForPublicationWithFingerPrint(
    const std::shared_ptr<ZRManagedObject>& publication, const QString& fingerprint)
{
    return publication ? ownedBy(allPDFsWithFingerPrint(fingerprint), *publication) : FileList();
}

// --- Changing records

bool ZRPDFsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
    // Objects of another class, or a controller whose store is gone, take the plain path of the
    // base, without the clean-up of dependents below.
    if (!file || !coordinator)
        return ZRManagedObjectsController::deleteObject(object);
    if (coordinator->isSuspended()) {
        // While the coordinator is suspended the record is merely marked and nothing is removed.
        // True then means that the request was accepted, not that the row is gone.
        file->setDeletionDeferred(true);
        return true;
    }
    // Carries the base's answer out of the transaction, whose block returns true whatever that
    // answer is.
    bool deleted = false;
    inTransaction([&] {
        file->setDeletionDeferred(false);
        file->setIs_alias(false);
        file->setOriginal_path(QString());
        // Without a bookmarks controller of the expected class the step is skipped and the
        // deletion goes on; the annotations below are handled alike.
        if (const auto bookmarks = std::dynamic_pointer_cast<ZRBookmarksController>(bookmarksController())) {
            for (const std::shared_ptr<ZRManagedObject>& bookmark : bookmarks->bookmarksForPDF(file))
                bookmarks->deleteObject(bookmark);
        }
        const std::shared_ptr<ZRManagedObjectsController> annotations = annotationsController();
        if (const auto access = std::dynamic_pointer_cast<ZRPDFAnnotationsControllerInterface>(annotations)) {
            QList<std::shared_ptr<ZRPDFAnnotation>> fileAnnotations;
            // The list is read on the queue that guards annotation changes, but only copied there.
            // The deletions run after the queue has been released, so it is not held while other
            // controllers work.
            access->annotationMutationQueue().sync([&] { fileAnnotations = access->_annotationsForPDF(*file); });
            for (const std::shared_ptr<ZRPDFAnnotation>& annotation : std::as_const(fileAnnotations)) {
                if (const auto stored = std::dynamic_pointer_cast<ZRManagedObject>(annotation))
                    annotations->deleteObject(stored);
            }
        }
        // The file's caches hold only the kinds a reader shows (notes,
        // highlights, ink); links and the other kinds name the file too and
        // must not outlive it. Rows of kinds no class loads (comments, shapes
        // from other programs) go by their owner.
        if (annotations) {
            for (const std::shared_ptr<ZRManagedObject>& rest :
                annotations->objectsForCriterium(QStringLiteral("object_id = ?"), {file->uuid()}))
                annotations->deleteObject(rest);
        }
        // Has to follow the two passes above. Run first, it would remove the rows before they
        // could be loaded, and their deletion would not go through the annotations controller at
        // all.
        coordinator->executeSQL(QStringLiteral("DELETE FROM Annotation WHERE object_id = ?;"), {file->uuid()});
        // The file goes last, because its uuid is what the steps before use to find its bookmarks
        // and annotations.
        deleted = ZRManagedObjectsController::deleteObject(file);
        return true;
    });
    return deleted;
}

std::shared_ptr<ZRManagedObject> ZRPDFsController::createPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, ZRError* error)
{
    const std::shared_ptr<ZRManagedObject> copy
        = ZRManagedObjectsController::createPersistentCopy(object, uuid, error);
    // On failure the base has had the error argument to report through, and no identifiers are
    // recorded for a copy that does not exist.
    if (!copy)
        return nullptr;
    zr::controllers::recordTemporaryIdentifiers(*copy);
    return copy;
}

bool ZRPDFsController::addAnnotationToPDF(
    const std::shared_ptr<ZRManagedObject>& annotation, const std::shared_ptr<ZRPDF>& file)
{
    // Checked before the transaction opens, so a refused annotation keeps the owner it had.
    if (!annotation || !file || !file->is_pdf())
        return false;
    inTransaction([&] {
        // The owner is set before the save so that the written row carries it. The cache is
        // cleared before the announcement, so an observer that reads the file's annotations in
        // response does not get the list cached without the new one.
        annotation->setValue(file->uuid(), QStringLiteral("object_id"));
        annotation->save();
        file->clearAnnotationsCache();
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), annotation);
        return true;
    });
    return true;
}

// --- Observed changes

bool ZRPDFsController::isOwnStoredObject(const ZRManagedObject& object) const
{
    // Temporary objects are ruled out first; of the stored ones, those of this controller's own
    // coordinator count.
    return !object.temporary() && object.persistentLibraryStoreCoordinator() == persistentStoreCoordinator();
}

void ZRPDFsController::annotationDidChange(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> annotation = zr::managedObject(notification);
    if (!annotation || annotation->modelType() != ZRModelTypeAnnotation || !isOwnStoredObject(*annotation))
        return;
    // A local edit keeps the cache current itself; a merge does not.
    if (zr::source(notification) != 1)
        return;
    // The queued block holds the controller weakly, so pending work does not keep it alive, but
    // holds the annotation strongly. The owner's uuid is read when the block runs, and for a
    // deletion that can be after the annotation has left the store.
    const std::weak_ptr<ZRManagedObjectsController> weakSelf = sharedController();
    observationQueue().async([weakSelf, annotation] {
        const std::shared_ptr<ZRManagedObjectsController> self = weakSelf.lock();
        if (!self)
            return;
        const auto file
            = std::dynamic_pointer_cast<ZRPDF>(self->objectWithUUID(annotation->value(QStringLiteral("object_id")).toString()));
        // An annotation whose file is not found here has no cache to clear. Clearing is enough, as
        // nothing is reloaded at this point.
        if (file)
            file->clearAnnotationsCache();
    });
}

void ZRPDFsController::didAddManagedObject(const ZRNotification& notification)
{
    annotationDidChange(notification);
}

void ZRPDFsController::didImportManagedObject(const ZRNotification& notification)
{
    annotationDidChange(notification);
}

void ZRPDFsController::didUpdateManagedObject(const ZRNotification& notification)
{
    annotationDidChange(notification);
}

void ZRPDFsController::willDeleteManagedObject(const ZRNotification& notification)
{
    // Hooked to the announcement before the deletion, while the annotation object can still name
    // its file.
    annotationDidChange(notification);
}

void ZRPDFsController::didDeleteManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> publication = zr::managedObject(notification);
    if (!publication || publication->modelType() != ZRModelTypePublication || !isOwnStoredObject(*publication))
        return;
    // The files' own rows are left alone. What goes is the map's list of children under this uuid,
    // so cachedPrimaryPDFForPublication stops answering for the deleted publication.
    objectMap().dropReferringObjectsWithReferrableObjectUUID(publication->uuid());
}

void ZRPDFsController::didDelete_UuidManagedObject(const ZRNotification& notification)
{
    // This kind of notification carries the uuid as its object instead of a model object, hence
    // the string conversion and the test for an empty result.
    const QString uuid = notification.object().toString();
    if (!uuid.isEmpty() && shouldHandleNotification(notification))
        deleteObjectWithUUID(uuid);
}

void ZRPDFsController::didUpdatePDFPublicationReference(const ZRNotification& notification)
{
    const auto file = std::dynamic_pointer_cast<ZRPDF>(zr::managedObject(notification));
    // The controller is compared as well as the store, so that just the controller holding the
    // record updates its map.
    if (!file || !isOwnStoredObject(*file) || file->controller().get() != this)
        return;
    const QString previousOwner = notification.userInfo().value(QStringLiteral("oldValue")).toString();
    // For a record moved from publication A to B, the index under A is dropped first and the
    // record is then filed under its present owner B. Without the first step A could still answer
    // with a file it no longer owns. A record that had no owner before goes straight to the second
    // step.
    if (!previousOwner.isEmpty())
        objectMap().dropReferringObjectsWithReferrableObjectUUID(previousOwner);
    objectMap().cacheReferringObject(file);
}
