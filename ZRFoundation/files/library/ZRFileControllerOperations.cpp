// The operation side of the file controller: what model changes schedule,
// the persisted queue events, and what the end of an operation announces.

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/library/ZRFileOperation.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QSet>

namespace {

// ZRPDF::full_path() and every other record-level resolution go through the
// file controller once it exists.
class FileControllerLocator : public ZRAttachedFileLocator {
public:
    explicit FileControllerLocator(std::weak_ptr<ZRFileController> controller)
        : m_controller(std::move(controller))
    { }

    QString pathForPDF(const ZRPDF& file) const override
    {
        // The locator holds the controller weakly, so the lock can fail. A path is then still
        // resolved, by the base class, without the repairs and the missing mark.
        const std::shared_ptr<ZRFileController> controller = m_controller.lock();
        // Resolution may repair the stored path and the missing mark: the
        // record's own state, reached through its const path getter.
        return controller ? controller->pathForPDF(const_cast<ZRPDF*>(&file)) : ZRAttachedFileLocator::pathForPDF(file);
    }

private:
    std::weak_ptr<ZRFileController> m_controller;
};

} // namespace

std::shared_ptr<ZRFileController> ZRFileController::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<ZRFileController> controller;
    // Order matters here: registering uses shared_from_this(), so the controller must already be
    // owned by a shared_ptr, and the locator comes last, so record paths reach the controller when
    // it is registered. Nothing run inside this lambda may call sharedInstance(), since
    // re-entering the same once flag can deadlock.
    std::call_once(once, [] {
        controller = ZROperationQueueController::create<ZRFileController>();
        controller->registerForNotifications();
        ZRAttachedFileLocator::setSharedLocator(std::make_shared<FileControllerLocator>(controller));
    });
    return controller;
}

std::shared_ptr<ZRPDFsController> ZRFileController::pdfsController() const
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore();
    // The result is null both without a store and when the store's controller of that name is of
    // another class, so callers have to test it.
    return store ? std::dynamic_pointer_cast<ZRPDFsController>(
                       store->controllerOfClass(ZRPDFsController::controllerClassName))
                 : nullptr;
}

// --- Notifications

void ZRFileController::registerForNotifications()
{
    if (m_registered)
        return;
    m_registered = true;
    const auto self = std::dynamic_pointer_cast<ZRFileController>(shared_from_this());
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // File records are followed through the basic set of notifications, publications just for
    // "update" and "match". Adding or deleting a publication therefore reaches this controller
    // through its file records, if at all.
    zr::addBasicObserver(center, self, ZRModelTypePDF);
    zr::addObserver(center, self, ZRModelTypePublication, QStringLiteral("update"));
    zr::addObserver(center, self, ZRModelTypePublication, QStringLiteral("match"));
}

void ZRFileController::cleanup()
{
    // The class has two bases, and the cast selects the observer one, whose address may differ
    // from the controller's own.
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), static_cast<const ZRManagedObjectObserver*>(this));
}

void ZRFileController::databaseDidChange(const ZRNotification& notification)
{
    static_cast<void>(notification);
    if (libraryFolderPath().isEmpty())
        ZRLogSystem(QStringLiteral("Trouble creating the file directory at %1.").arg(libraryFolderPath()));
    // The reload runs even when the folder check above fails, because the syntaxes come from the
    // library metadata and not from the folder.
    loadNamingSyntax();
}

namespace {

// Records of other stores (another library, the non-resident store) are not
// this controller's business: its operations look records up in its own store.
template <class Object>
std::shared_ptr<Object> ownObject(const ZRNotification& notification, const ZRFileController& controller)
{
    // The cast doubles as the type test: a notification about another kind of object gives null.
    // didUpdateManagedObject() relies on this to try a publication first and a file record second.
    auto object = std::dynamic_pointer_cast<Object>(zr::managedObject(notification));
    if (!object || object->persistentLibraryStoreCoordinator() != controller.libraryStore())
        return nullptr;
    return object;
}

bool listsNoTrigger(const ZRNotification& notification)
{
    const QVariant listed = notification.userInfo().value(ZRTomelyPropertyKey);
    // A notification without a property list may stand for any change, so it counts as a possible
    // trigger. With a list, one match is enough: {"note", "year"} re-organises because of "year",
    // while {"note"} alone or an empty list does not.
    if (!listed.isValid())
        return false;
    for (const QVariant& property : listed.toList()) {
        if (ZRFileControllerUpdateTriggerProperties.contains(property.toString()))
            return false;
    }
    return true;
}

} // namespace

void ZRFileController::scheduleOperationInBackground(const std::shared_ptr<ZRPDF>& file, qint32 type)
{
    // The record is captured strongly and the controller weakly. A record being deleted thus stays
    // readable until its task has resolved the path, while a queued task does not keep the
    // controller alive and does nothing once it is gone.
    const std::weak_ptr<ZRFileController> self = std::dynamic_pointer_cast<ZRFileController>(shared_from_this());
    schedulingQueue().async([self, file, type] {
        if (const std::shared_ptr<ZRFileController> controller = self.lock())
            controller->scheduleFileOperationForPDF(file, type);
    });
}

void ZRFileController::didAddManagedObject(const ZRNotification& notification)
{
    const auto file = ownObject<ZRPDF>(notification, *this);
    // Copy or Alias is decided here, when the notification arrives. A change of the setting before
    // the queued task runs does not alter the choice.
    if (file && !file->temporary())
        scheduleOperationInBackground(file, shouldCopy() ? Copy : Alias);
}

void ZRFileController::didImportManagedObject(const ZRNotification& notification)
{
    didAddManagedObject(notification);
}

void ZRFileController::scheduleOrganizeForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // The primary file goes in front, so with a primary P and supplements A and B the tasks are
    // queued as P, A, B. A publication without a primary file queues its supplements alone.
    QList<std::shared_ptr<ZRManagedObject>> files = publication->supplementalFiles();
    if (std::shared_ptr<ZRManagedObject> primary = publication->pdf())
        files.prepend(std::move(primary));
    for (const std::shared_ptr<ZRManagedObject>& object : files) {
        const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
        if (file && !file->temporary())
            scheduleOperationInBackground(file, Organize);
    }
}

void ZRFileController::didUpdateManagedObject(const ZRNotification& notification)
{
    // With a fixed file structure, names do not follow the metadata, so property changes move
    // nothing. Adding and deleting records do not ask this setting and still schedule their
    // operations.
    if (usesFixedFileStructure())
        return;
    if (zr::source(notification) == 1) {
        ZRLogInfo(QStringLiteral("Not handling rename operation"));
        return;
    }
    if (listsNoTrigger(notification))
        return;
    // A changed publication queues all its files that are not temporary, whereas a changed file
    // record queues itself alone. Foreign records fail both lookups and end here without effect.
    if (const auto publication = ownObject<ZRPublication>(notification, *this)) {
        if (!publication->searchresult() && !publication->temporary())
            scheduleOrganizeForPublication(publication);
    } else if (const auto file = ownObject<ZRPDF>(notification, *this)) {
        scheduleOperationInBackground(file, Organize);
    }
}

void ZRFileController::didMatchManagedObject(const ZRNotification& notification)
{
    // Unlike an update, a match is not checked against the trigger properties: any match of an
    // own, non-temporary publication re-organises its files.
    const auto publication = ownObject<ZRPublication>(notification, *this);
    if (!publication || usesFixedFileStructure() || publication->temporary())
        return;
    scheduleOrganizeForPublication(publication);
}

void ZRFileController::willDeleteManagedObject(const ZRNotification& notification)
{
    // The path to remove is resolved later, on the scheduling queue, from the record captured by
    // the task.
    if (const auto file = ownObject<ZRPDF>(notification, *this))
        scheduleOperationInBackground(file, Remove);
}

// --- Scheduling

std::shared_ptr<ZROperation> ZRFileController::makeOperation(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    const auto self = std::dynamic_pointer_cast<ZRFileController>(shared_from_this());
    // An observer that has gone, or that is not a file operation observer, becomes null here. The
    // operation is made all the same and reports to nobody.
    const auto fileObserver = std::dynamic_pointer_cast<ZRFileOperationObserver>(observer.lock());
    const auto type = qint32(event->operationType());
    auto operation = std::make_shared<ZRFileOperation>(event->uuid(), self, fileObserver, event->device_id(), type);
    // A removal takes its path from the event, because the record may no longer exist when the
    // operation runs or is resumed after a restart. Other types get no source path here.
    if (type == Remove)
        operation->setSourcePath(event->detailForKey(QStringLiteral("path")).toString());
    return operation;
}

void ZRFileController::scheduleFileOperationForPDF(const std::shared_ptr<ZRPDF>& file, qint32 type)
{
    if (!file)
        return;
    QVariantMap details{{ZRTomelyOperationTypeKey, type}};
    if (type == Remove) {
        // An alias goes, never the file it stands for.
        const QString path = file->is_alias() ? aliasPathForPDF(file.get()) : pathForPDF(file.get());
        // With no path there is nothing to remove, so no event is stored. This is the case for a
        // file already found missing.
        if (path.isEmpty())
            return;
        details.insert(QStringLiteral("path"), path);
    } else {
        // While the mark is set, resolvedPath() does not touch the missing mark and still returns
        // a path where no file is found, since the file may be on its way. didFinishOperation()
        // clears it after a failure or when there is no destination.
        file->setIsOperatedOn(true);
    }
    // Scheduled at once below: stored marked, so the mark costs no write of its own.
    const std::shared_ptr<ZRQueueEvent> event
        = queueController()->newScheduledQueueEventOfType(ZRModelTypePDF, eventSubtype, file->uuid(), details);
    if (event)
        scheduleOperation(makeOperation(event, {}));
}

std::shared_ptr<ZROperation> ZRFileController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!event)
        return nullptr;
    // The operation takes its identifier from the given event, so a resumed event continues under
    // its own uuid and no second event is created.
    std::shared_ptr<ZROperation> operation = makeOperation(event, observer);
    scheduleOperation(operation);
    return operation;
}

void ZRFileController::scheduleFileOperationWithPath(const QString& sourcePath, const QString& destinationPath,
    qint32 type, const std::weak_ptr<ZRFileOperationObserver>& observer)
{
    const auto self = std::dynamic_pointer_cast<ZRFileController>(shared_from_this());
    // This form has no queue event and no record: the identifier is new, the record uuid is empty,
    // and both paths come from the caller. Nothing is stored here from which the operation could
    // be resumed.
    auto operation = std::make_shared<ZRFileOperation>(zr::uuid(), self, observer, QString(), type);
    operation->setSourcePath(sourcePath);
    operation->setDestinationPath(destinationPath);
    scheduleOperation(operation, false, false);
}

void ZRFileController::reorganizeAllFiles()
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore();
    const std::shared_ptr<ZRPDFsController> records = pdfsController();
    if (!store || !records)
        return;
    QList<std::shared_ptr<ZROperation>> operations;
    // The events of all records are created within one transaction, and the operations are only
    // collected meanwhile. Scheduling them after it returns keeps operations from starting while
    // the loop is still writing events. The records are not marked as operated on here, unlike in
    // scheduleFileOperationForPDF().
    store->transaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& record : records->allObjects()) {
            const std::shared_ptr<ZRQueueEvent> event = queueController()->newQueueEventOfType(
                ZRModelTypePDF, eventSubtype, record->uuid(), QVariantMap{{ZRTomelyOperationTypeKey, qint32(Organize)}});
            if (event)
                operations.append(makeOperation(event, {}));
        }
        return true;
    });
    for (const std::shared_ptr<ZROperation>& operation : operations)
        scheduleOperation(operation);
}

// --- Beginning and end

void ZRFileController::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didBeginOperation(operation);
    const auto fileOperation = std::dynamic_pointer_cast<ZRFileOperation>(operation);
    if (!fileOperation)
        return;
    if (const auto observer = fileOperation->fileOperationObserver())
        observer->fileOperationDidStart(fileOperation);
    // The source path is the one makeOperation() read from the event, or the one given to
    // scheduleFileOperationWithPath(), so listeners get it without needing the record.
    if (fileOperation->type() == Remove)
        ZRNotificationCenter::defaultCenter().post(ZRTomelyWillDeleteFileNotification, fileOperation->sourcePath());
}

void ZRFileController::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didFinishOperation(operation);
    const auto fileOperation = std::dynamic_pointer_cast<ZRFileOperation>(operation);
    if (!fileOperation)
        return;
    const std::shared_ptr<ZRPDF> file = fileOperation->pdf();
    const auto observer = fileOperation->fileOperationObserver();
    // An operation ends in one of three ways: with an error, without a destination, or with a
    // placed file. The first two clear the operated-on mark here and return before any
    // notification about a placed file.
    if (fileOperation->error()) {
        if (file)
            file->setIsOperatedOn(false);
        if (observer)
            observer->fileOperationDidFail(fileOperation);
        return;
    }
    // An empty destination is no failure: the observer hears of a normal finish, but there is no
    // new place to announce.
    if (fileOperation->destinationPath().isEmpty()) {
        if (file)
            file->setIsOperatedOn(false);
        if (observer)
            observer->fileOperationDidFinish(fileOperation);
        return;
    }
    if (!file)
        return;
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // After Copy or Alias the record is announced as imported. After any other type that reaches
    // this point, such as Organize, it was already in the library and is announced as reloaded.
    if (fileOperation->type() == Copy || fileOperation->type() == Alias)
        zr::postNotificationForImportingManagedObject(center, file);
    else
        zr::postNotificationForReloadingManagedObject(center, file);
    const QVariantMap userInfo{{ZRTomelyUUIDKey, file->uuid()}, {QStringLiteral("path"), file->path()},
        {QStringLiteral("originalPath"), fileOperation->sourcePath()}};
    center.postOnMainThread(ZRTomelyDidUpdateFileNotification, className(), userInfo);
    ZRDistributedNotificationCenter::defaultCenter().post(ZRTomelyDidUpdateFileNotification, {}, userInfo);
    // The observer is told last, after the calls that post the record's new path.
    if (observer)
        observer->fileOperationDidFinish(fileOperation);
}
