/*
 * Schedules and tracks the drawing of thumbnails for publications and PDFs, and answers requests
 * for their pictures. Model notifications and direct calls lead to scheduleObject, which makes a
 * queue event; scheduledOperationForQueueEvent turns that into an operation and queues it, and
 * didFinishOperation refreshes the object and tells listeners. Reading, storing and clearing
 * pictures is passed on to the shared m_pictures, which the operations use as well. Work started
 * by notifications goes through the post queue with a weak reference to the controller, so waiting
 * blocks do not keep it alive. The controller must be owned by a shared pointer before it
 * registers or schedules.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperationManagedObject.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QUuid>

#include <algorithm>

namespace {

const QString coverServiceHostKey = QStringLiteral("cover_service_host");
// Publications of this type are redrawn even when a single periodical property is all that
// changed; see didUpdateManagedObject.
constexpr qint64 thumbnailControllerPeriodicalType = -100;

bool isPictured(const ZRManagedObject& object)
{
    const qint64 type = object.modelType();
    return type == ZRModelTypePublication || type == ZRModelTypePDF;
}

// Kept on a cloud drive: such objects are not pictured from the web.
bool onCloudDrive(const ZRManagedObject& object)
{
    // Casting a pointer gives null for another class instead of throwing, so an object that is
    // neither a file nor a publication falls through to false.
    if (const auto* file = dynamic_cast<const ZRPDF*>(&object))
        return !file->googleDriveIdentifier().isEmpty();
    if (const auto* publication = dynamic_cast<const ZRPublication*>(&object))
        return !publication->googleDriveIdentifier().isEmpty();
    return false;
}

// Changes replayed while a previous-version library is migrated.
bool isMigrationReplay(const ZRNotification& notification)
{
    return zr::source(notification) == 1 && zr::intent(notification) == 1;
}

QSet<QString> changedProperties(const ZRNotification& notification)
{
    // A notification without this key gives an empty set, which didUpdateManagedObject treats as
    // nothing worth redrawing.
    QSet<QString> changed;
    for (const QVariant& property : notification.userInfo().value(ZRTomelyPropertyKey).toList())
        changed.insert(property.toString());
    return changed;
}

// Newest first; objects without a date last.
void sortNewestFirst(QList<std::shared_ptr<ZRManagedObject>>& objects)
{
    // The order matters to restoreMissingOperationsForCoordinator, which stops at the first object
    // that has a thumbnail. The stable sort keeps objects with equal dates in their given order.
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return a->created_at() > b->created_at();
    });
}

template <class Controller>
std::shared_ptr<Controller> controllerOf(ZRSimpleLibraryStoreCoordinator& store, const QString& className)
{
    // Null when the store has no controller under that name or when it is of another class, so
    // callers have to check.
    return std::dynamic_pointer_cast<Controller>(store.controllerOfClass(className));
}

} // namespace

// --- Observer

void ZRThumbnailOperationObserver::thumbnailOperationDidStart(const std::shared_ptr<ZRThumbnailOperation>&) { }
// The empty default reports let an observer override just the ones it needs.
void ZRThumbnailOperationObserver::thumbnailOperationDidFinish(const std::shared_ptr<ZRThumbnailOperation>&) { }
void ZRThumbnailOperationObserver::thumbnailOperationDidFail(const std::shared_ptr<ZRThumbnailOperation>&) { }

// --- Set-up

std::shared_ptr<ZRThumbnailController> ZRThumbnailController::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<ZRThumbnailController> controller;
    // The set-up runs once even if several threads ask together. In a test container it returns
    // early and the pointer stays null, so callers of sharedInstance() must be ready for null.
    std::call_once(once, [] {
        const auto bundle = ZRBundle::appBundle();
        if (bundle && bundle->isTestContainer())
            return;
        controller = ZROperationQueueController::create<ZRThumbnailController>();
        // Registration and the picture source both need shared_from_this(), which is why they
        // follow create() and are not part of the constructor.
        controller->registerForNotifications();
        controller->installAsPictureSource();
        ZRLibraryManager::registerService(ZRLibraryManager::Service::Thumbnails,
            {.pause = [] { return controller->pause(); }, .resume = [] { controller->unpause(); }, .resetObjectContext = {}});
    });
    return controller;
}

ZRThumbnailController::ZRThumbnailController(std::shared_ptr<ZRThumbnailPictures> pictures)
    : m_pictures(pictures ? std::move(pictures) : std::make_shared<ZRThumbnailPictures>())
{
    // The queue as a whole must not wait for a network, because drawing from local files shares it
    // with Remote operations.
    setRequiresNetworkConnection(false);
    setMaximumConcurrentOperations(1);
}

ZRThumbnailController::~ZRThumbnailController() = default;

void ZRThumbnailController::installAsPictureSource()
{
    // Held weakly: the objects' pictures go with the controller.
    const std::weak_ptr<ZRThumbnailController> weak
        = std::static_pointer_cast<ZRThumbnailController>(ZROperationQueueController::shared_from_this());
    // Builds one callback from a member function pointer. When the controller is gone, the
    // callback returns a default value of that member's own return type: an empty string for the
    // path and a null image for the pictures. The objects therefore need no check of their own for
    // a missing controller.
    const auto ask = [weak](auto member) {
        return [weak, member](const ZRManagedObject& object) {
            const std::shared_ptr<ZRThumbnailController> self = weak.lock();
            return self ? ((*self).*member)(&object) : decltype(((*self).*member)(&object))();
        };
    };
    ZRManagedObject::setPictureSource({
        .thumbnailPath = ask(&ZRThumbnailController::thumbnailPathForManagedObject),
        .thumbnail = ask(&ZRThumbnailController::thumbnailForManagedObject),
        .icon = ask(&ZRThumbnailController::iconImageForManagedObject),
        .image = ask(&ZRThumbnailController::imageForManagedObject),
    });
}

void ZRThumbnailController::setLibraryStore(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store)
{
    {
        // The lock covers just the assignment and is released before the base class is called, so
        // code reached from there can call libraryStores() without a deadlock.
        const std::lock_guard lock(m_storeLock);
        m_libraryStore = store;
    }
    setPersistentLibraryStoreCoordinator(store);
}

// A store set through setLibraryStore is the sole answer; without one, all static library
// coordinators are covered. The list is a copy, so callers can walk through it without holding
// m_storeLock.
QList<std::shared_ptr<ZRSimpleLibraryStoreCoordinator>> ZRThumbnailController::libraryStores() const
{
    {
        const std::lock_guard lock(m_storeLock);
        if (m_libraryStore)
            return {m_libraryStore};
    }
    QList<std::shared_ptr<ZRSimpleLibraryStoreCoordinator>> stores;
    for (const auto& coordinator : ZRLibraryStoreCoordinator::staticCoordinators())
        stores.append(coordinator);
    return stores;
}

std::weak_ptr<ZRThumbnailController> ZRThumbnailController::weakSelf()
{
    // Needs a shared pointer that owns the controller; calling it from the constructor would
    // throw.
    return std::dynamic_pointer_cast<ZRThumbnailController>(shared_from_this());
}

const QSet<QString>& ZRThumbnailController::thumbnailUpdateTriggeringProperties()
{
    // A single match between these names and an update's changed properties is enough to go on to
    // a redraw.
    static const QSet<QString> properties = {QStringLiteral("type"), QStringLiteral("flagged"), QStringLiteral("pdf"),
        QStringLiteral("label"), QStringLiteral("icon"), QStringLiteral("image"), QStringLiteral("url"),
        QStringLiteral("issn"), QStringLiteral("attributedTitle"), QStringLiteral("abbreviation"),
        QStringLiteral("md5"), QStringLiteral("firstPageRemoved"), QStringLiteral("rotation")};
    return properties;
}

const QSet<QString>& ZRThumbnailController::periodicalThumbnailUpdateTriggeringProperties()
{
    // Properties that, when changed alone, do not matter to the picture of a publication of
    // another type.
    static const QSet<QString> properties
        = {QStringLiteral("attributed_title"), QStringLiteral("abbreviation"), QStringLiteral("issn")};
    return properties;
}

// --- Paths and pictures

namespace {

// Shared null check of the picture methods below: a null object gives an empty path, a null image
// or false without m_pictures being asked. Otherwise the object is first turned into the subject
// that m_pictures works with.
template <class Answer, class Read>
Answer forObject(const ZRManagedObject* object, Read read)
{
    return object ? read(ZRThumbnailOperationManagedObject::subjectFor(*object)) : Answer();
}

} // namespace

QString ZRThumbnailController::expectedThumbnailPathForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QString>(object, [this](const auto& s) { return m_pictures->expectedThumbnailPath(s); });
}

QString ZRThumbnailController::thumbnailPathForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QString>(object, [this](const auto& s) { return m_pictures->thumbnailPath(s); });
}

QString ZRThumbnailController::placeholderPathForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QString>(object, [this](const auto& s) { return m_pictures->placeholderPath(s); });
}

QImage ZRThumbnailController::thumbnailImageForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QImage>(object, [this](const auto& s) { return m_pictures->thumbnailImage(s); });
}

QImage ZRThumbnailController::thumbnailForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QImage>(object, [this](const auto& s) { return m_pictures->thumbnail(s); });
}

QString ZRThumbnailController::iconPathForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QString>(object, [this](const auto& s) { return m_pictures->iconPath(s); });
}

QImage ZRThumbnailController::iconImageForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QImage>(object, [this](const auto& s) { return m_pictures->iconImage(s); });
}

QString ZRThumbnailController::imagePathForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QString>(object, [this](const auto& s) { return m_pictures->imagePath(s); });
}

QImage ZRThumbnailController::imageForManagedObject(const ZRManagedObject* object) const
{
    return forObject<QImage>(object, [this](const auto& s) { return m_pictures->image(s); });
}

void ZRThumbnailController::setIconImage(const QImage& icon, const ZRManagedObject* object) const
{
    // The result is dropped, so the caller does not learn whether the icon was stored; a null
    // object is silently ignored.
    forObject<bool>(object, [&](const auto& s) { return m_pictures->setIconImage(icon, s); });
}

void ZRThumbnailController::setImage(const QImage& image, const ZRManagedObject* object) const
{
    forObject<bool>(object, [&](const auto& s) { return m_pictures->setImage(image, s); });
}

void ZRThumbnailController::clearThumbnailImageForManagedObject(const ZRManagedObject* object) const
{
    // Here too the object is reduced to its subject, so it must still be intact when its pictures
    // are cleared.
    if (object)
        m_pictures->clearThumbnailImage(ZRThumbnailOperationManagedObject::subjectFor(*object));
}

void ZRThumbnailController::clearIconImageForManagedObject(const ZRManagedObject* object) const
{
    if (object)
        m_pictures->clearIconImage(ZRThumbnailOperationManagedObject::subjectFor(*object));
}

void ZRThumbnailController::clearImageForManagedObject(const ZRManagedObject* object) const
{
    if (object)
        m_pictures->clearImage(ZRThumbnailOperationManagedObject::subjectFor(*object));
}

// Builds the cover service's address from the best key the publication has: the ISSN, then the
// abbreviation, then the canonical title. The result is an empty URL for an object that is not a
// publication, when no host is configured, or when all three keys are blank.
QUrl ZRThumbnailController::coverQueryURLForManagedObject(const ZRManagedObject* object) const
{
    const auto* publication = dynamic_cast<const ZRPublication*>(object);
    const QString host = zr::web::configuredValue(coverServiceHostKey);
    if (!publication || host.isEmpty())
        return {};
    const QString issn = publication->issn().toLower();
    QString key = issn;
    if (key.trimmed().isEmpty())
        key = zr::canonicalStringValue(publication->abbreviation());
    if (key.trimmed().isEmpty())
        key = publication->canonical_title();
    if (key.trimmed().isEmpty())
        return {};
    // Done after the blank checks. A title "nature physics" becomes "naturephysics" and ends in
    // "/get/tag/naturephysics".
    key.remove(QLatin1Char(' '));
    // A configured host may bring its own scheme; a bare host name gets plain HTTP.
    const QString base = host.contains(QLatin1String("://")) ? host : QStringLiteral("http://") + host;
    // The choice depends on the ISSN and not on the key, since that is what decided where the key
    // came from. An ISSN "1234-567X" was lowered above and gives "/get/issn/1234-567x".
    const QString kind = issn.trimmed().isEmpty() ? QStringLiteral("/get/tag/") : QStringLiteral("/get/issn/");
    // Encoding keeps a slash or question mark in the key from being read as part of the URL's
    // structure. Strict mode makes the URL invalid instead of repairing a malformed host setting.
    return QUrl(base + kind + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);
}

// --- Scheduling

std::shared_ptr<ZRThumbnailOperationManagedObject> ZRThumbnailController::scheduleObject(
    const std::shared_ptr<ZRManagedObject>& object, int operationType, const std::shared_ptr<ZROperation>& dependency,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // A null object is accepted and gives null, so the public scheduling methods can pass theirs
    // on unchecked.
    if (!object)
        return nullptr;
    // The event carries the object's model type, its UUID and the operation type, from which
    // scheduledOperationForQueueEvent builds the operation without needing the object itself.
    const std::shared_ptr<ZRQueueEvent> event
        = queueController()->newQueueEventOfType(object->modelType(), eventSubtype, object->uuid(), operationType);
    return event ? scheduledOperationForQueueEvent(event, dependency, observer) : nullptr;
}

void ZRThumbnailController::scheduleThumbnailOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
    int operationType, const std::weak_ptr<ZRThumbnailOperationObserver>& observer)
{
    // Just the Remote type is refused for cloud-drive objects; other operation types for them go
    // ahead.
    if (object && operationType == Remote && isPictured(*object) && onCloudDrive(*object))
        return;
    scheduleObject(object, operationType, nullptr, observer);
}

std::shared_ptr<ZRThumbnailOperationManagedObject> ZRThumbnailController::scheduledThumbnailOperationForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, int operationType,
    const std::weak_ptr<ZRThumbnailOperationObserver>& observer)
{
    // This variant has no cloud-drive check and hands back the operation, so that another one can
    // be made to depend on it.
    return scheduleObject(object, operationType, nullptr, observer);
}

std::shared_ptr<ZRThumbnailOperationManagedObject> ZRThumbnailController::scheduleThumbnailOperationForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, int operationType,
    const std::shared_ptr<ZROperation>& dependedOperation, const std::weak_ptr<ZRThumbnailOperationObserver>& observer)
{
    // With a dependency, cloud-drive objects are refused for every operation type, not just
    // Remote. The caller gets null in that case.
    if (object && isPictured(*object) && onCloudDrive(*object))
        return nullptr;
    return scheduleObject(object, operationType, dependedOperation, observer);
}

std::shared_ptr<ZROperation> ZRThumbnailController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    // Entry point for an event that already exists; it takes the same path as a newly scheduled
    // object, without a dependency.
    return scheduledOperationForQueueEvent(event, nullptr, observer);
}

std::shared_ptr<ZRThumbnailOperationManagedObject> ZRThumbnailController::scheduledOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::shared_ptr<ZROperation>& dependency,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    std::shared_ptr<ZRThumbnailOperationManagedObject> operation;
    // Both identifiers are needed: with either one empty no operation is made, and the method logs
    // the failure and returns null.
    if (event && !event->uuid().isEmpty() && !event->device_id().isEmpty())
        operation = ZRThumbnailOperationManagedObject::create(
            event->uuid(), weakSelf().lock(), observer, event->device_id(), event->type(), m_pictures);
    if (!operation) {
        ZRLogError(QStringLiteral("Unable to schedule event of type %1").arg(className()));
        return nullptr;
    }
    {
        // setLibraryStore can replace the store from another thread, so it is copied under the
        // lock. It is null when the controller is not tied to one store.
        const std::lock_guard lock(m_storeLock);
        operation->store = m_libraryStore;
    }
    // The store, type and dependency must be in place before scheduleOperation, because the
    // operation may start as soon as it is queued.
    operation->type = int(event->operationType());
    if (dependency)
        operation->addDependency(dependency);
    scheduleOperation(operation);
    return operation;
}

// Puts the scheduling off to the post queue, so the notification handler that calls it returns
// quickly. The block holds the object strongly and the controller weakly: the object is still
// there when the block runs, and a controller that has gone is simply skipped.
void ZRThumbnailController::scheduleOnPostQueue(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto self = weakSelf();
    postQueue().async([self, object] {
        if (const auto controller = self.lock())
            controller->scheduleThumbnailOperationForManagedObject(object, Thumbnail);
    });
}

// Schedules the file's thumbnail and then, if the file has an owner, its publication's. The checks
// run on a global queue and the two scheduling steps on the post queue, so the caller does not
// wait for either.
void ZRThumbnailController::scheduleThumbnailOperationForPDF(const std::shared_ptr<ZRPDF>& file)
{
    if (!file)
        return;
    const auto self = weakSelf();
    ZRDispatchQueue::global().async([self, file] {
        const auto controller = self.lock();
        // Fetched web pages are left out entirely; their publication is not redrawn from here
        // either.
        if (!controller || file->mime_type() == ZRTomelyMimeTypeFetchedHTML)
            return;
        // The publication's thumbnail reuses the file's, so it is drawn after it.
        auto fileOperation = std::make_shared<std::shared_ptr<ZROperation>>();
        controller->postQueue().async([self, file, fileOperation] {
            if (const auto owner = self.lock())
                *fileOperation = owner->scheduledThumbnailOperationForManagedObject(file, Thumbnail);
        });
        if (!file->hasOwner())
            return;
        controller->postQueue().async([self, file, fileOperation] {
            const auto owner = self.lock();
            const auto publication = std::dynamic_pointer_cast<ZRManagedObject>(file->publication());
            // If the first block scheduled nothing, the holder contains null and the publication
            // is queued without a dependency.
            if (owner && publication)
                owner->scheduleThumbnailOperationForManagedObject(publication, Thumbnail, *fileOperation, {});
        });
    });
}

// Queues each publication and then its files, with no dependency between them. A publication whose
// store or PDF controller cannot be found is still redrawn itself; just its files are passed over.
void ZRThumbnailController::refreshThumbnailsForPublications(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    for (const std::shared_ptr<ZRPublication>& publication : publications) {
        if (!publication)
            continue;
        scheduleOnPostQueue(publication);
        const auto store = std::dynamic_pointer_cast<ZRSimpleLibraryStoreCoordinator>(
            publication->persistentLibraryStoreCoordinator());
        const auto files = store ? controllerOf<ZRPDFsController>(*store, ZRPDFsController::controllerClassName) : nullptr;
        if (!files)
            continue;
        for (const auto& file : files->allPDFsForPublication(publication))
            scheduleOnPostQueue(file);
    }
}

// Schedules a drawing for everything in the stores, whether or not a thumbnail exists. Each store
// is read inside one transaction of its own, and a missing controller merely leaves out its kind
// of object.
void ZRThumbnailController::recreateThumbnailsForAllManagedObjects()
{
    for (const auto& store : libraryStores()) {
        const auto publications = store->controllerOfClass(ZRPublicationsController::controllerClassName);
        const auto files = store->controllerOfClass(ZRPDFsController::controllerClassName);
        store->transaction([&] {
            if (publications)
                for (const auto& publication : publications->allObjects())
                    scheduleThumbnailOperationForManagedObject(publication, Thumbnail);
            if (files)
                for (const auto& file : files->allObjects())
                    scheduleThumbnailOperationForManagedObject(file, Thumbnail);
            return true;
        });
    }
}

// Checks every file and publication for a missing thumbnail, so gaps anywhere in the library are
// found, unlike in restoreMissingOperations, which stops early. That takes longer, hence the
// background priority.
void ZRThumbnailController::createMissingThumbnails()
{
    const auto self = weakSelf();
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([self] {
        // Once locked, the controller is kept alive until the whole pass is done.
        const auto controller = self.lock();
        if (!controller)
            return;
        for (const auto& store : controller->libraryStores()) {
            QList<std::shared_ptr<ZRManagedObject>> objects;
            if (const auto files = store->controllerOfClass(ZRPDFsController::controllerClassName))
                objects += files->allObjects();
            if (const auto publications = store->controllerOfClass(ZRPublicationsController::controllerClassName))
                objects += publications->allObjects();
            for (const auto& object : objects)
                if (controller->thumbnailPathForManagedObject(object.get()).isEmpty())
                    controller->scheduleThumbnailOperationForManagedObject(object, Thumbnail);
        }
    });
}

void ZRThumbnailController::restoreMissingOperations()
{
    for (const auto& store : libraryStores())
        restoreMissingOperationsForCoordinator(store);
}

// Looks for work lost at the newest end of each list. Files, publications and bundles are kept as
// separate lists, so an early stop in one does not cut the others short.
void ZRThumbnailController::restoreMissingOperationsForCoordinator(
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store)
{
    if (!store)
        return;
    const auto files = store->controllerOfClass(ZRPDFsController::controllerClassName);
    const auto publications = store->controllerOfClass(ZRPublicationsController::controllerClassName);
    store->transaction([&] {
        QList<QList<std::shared_ptr<ZRManagedObject>>> lists;
        if (files)
            lists.append(files->allObjects());
        if (publications)
            lists.append(publications->allObjects());
        // Casting a null pointer gives null again, so a store without a publications controller
        // simply has no bundles.
        if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publications)) {
            QList<std::shared_ptr<ZRManagedObject>> bundles;
            for (const auto& bundle : controller->allBundles())
                bundles.append(bundle);
            lists.append(bundles);
        }
        for (QList<std::shared_ptr<ZRManagedObject>>& list : lists) {
            sortNewestFirst(list);
            for (const auto& object : list) {
                // Search results are passed over without ending the search, as a missing thumbnail
                // is not restored for them.
                if (object->searchresult())
                    continue;
                // The first object with a thumbnail ends this list, on the assumption that older
                // ones were drawn before it. With newest to oldest as none, none, present, none,
                // the first two are scheduled and the last is not reached.
                if (!thumbnailPathForManagedObject(object.get()).isEmpty())
                    break;
                scheduleThumbnailOperationForManagedObject(object, Thumbnail);
            }
        }
        return true;
    });
}

std::shared_ptr<ZRThumbnailOperation> ZRThumbnailController::scheduleThumbnailOperationWithPath(const QString& path,
    const QSizeF& size, bool bordered, int operationType, const std::weak_ptr<ZRThumbnailOperationObserver>& observer)
{
    // There is no queue event behind this operation, so it gets a fresh UUID of its own, in upper
    // case and without braces.
    auto operation = std::make_shared<ZRThumbnailOperation>(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), weakSelf().lock(), observer, operationType);
    // The fields are filled in before scheduleOperation, after which the operation may already be
    // running.
    operation->path = path;
    operation->size = size;
    operation->bordered = bordered;
    scheduleOperation(operation, false, false);
    return operation;
}

std::shared_ptr<ZRThumbnailOperation> ZRThumbnailController::scheduleThumbnailOperationWithURL(const QUrl& url,
    const QSizeF& size, bool bordered, const std::weak_ptr<ZRThumbnailOperationObserver>& observer)
{
    auto operation = std::make_shared<ZRThumbnailOperation>(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), weakSelf().lock(), observer, Remote);
    operation->url = url;
    operation->size = size;
    operation->bordered = bordered;
    // Captures the shared pictures object and not the controller, so the operation can still ask
    // about a domain after the controller has gone.
    operation->allowThumbnailForDomain = [pictures = m_pictures](const QString& host) {
        return pictures->allowThumbnailForDomain(host);
    };
    scheduleOperation(operation, false, false);
    return operation;
}

// --- Operations reporting

void ZRThumbnailController::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didBeginOperation(operation);
    const auto thumbnailOperation = std::dynamic_pointer_cast<ZRThumbnailOperation>(operation);
    // The observer is stored under its general type. One that is not a thumbnail observer gives
    // null here and gets no thumbnail reports.
    const auto observer = std::dynamic_pointer_cast<ZRThumbnailOperationObserver>(operation->observer());
    if (thumbnailOperation && observer)
        observer->thumbnailOperationDidStart(thumbnailOperation);
}

// Reports the outcome to the observer first. For a successful drawing of a model object it then
// refreshes the object's image and notifies the rest of the program; a failed operation ends after
// the observer's report.
void ZRThumbnailController::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didFinishOperation(operation);
    const auto thumbnailOperation = std::dynamic_pointer_cast<ZRThumbnailOperation>(operation);
    if (!thumbnailOperation)
        return;
    const auto observer = std::dynamic_pointer_cast<ZRThumbnailOperationObserver>(operation->observer());
    if (operation->error()) {
        if (observer)
            observer->thumbnailOperationDidFail(thumbnailOperation);
        return;
    }
    if (observer)
        observer->thumbnailOperationDidFinish(thumbnailOperation);
    const auto objectOperation = std::dynamic_pointer_cast<ZRThumbnailOperationManagedObject>(operation);
    // Operations made from a path or URL have no managed object, and removing pictures leaves
    // nothing new to show, so these stop here.
    if (thumbnailOperation->type == RemovePictures || !objectOperation || !objectOperation->managedObject)
        return;
    const std::shared_ptr<ZRManagedObject> object = objectOperation->managedObject;
    // Refreshed before the notifications go out, so that listeners asking the object for its
    // picture do not get the old one.
    object->refreshImage();
    zr::postNotificationForReloadingManagedObject(
        ZRNotificationCenter::defaultCenter(), object, QStringLiteral("thumbnail"));
    // Posted from the main queue, where interface code can handle it directly. The block holds the
    // object, which keeps it alive until then.
    ZRDispatchQueue::main().async([object] {
        ZRNotificationCenter::defaultCenter().post(
            ZRTomelyDidUpdateThumbnailNotification, ZRObjectReference::variant(object));
    });
}

// --- Model changes

void ZRThumbnailController::registerForNotifications()
{
    // A second call must not add the observers twice, or each model change would be handled more
    // than once.
    if (m_registered)
        return;
    m_registered = true;
    const auto self = std::dynamic_pointer_cast<ZRThumbnailController>(shared_from_this());
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const char* operation : {"add", "import", "match", "update"})
        zr::addObserver(center, self, ZRModelTypePublication, QString::fromLatin1(operation));
    // PDFs are not observed for "add" as publications are: a new file comes in through its import.
    for (const char* operation : {"import", "update"})
        zr::addObserver(center, self, ZRModelTypePDF, QString::fromLatin1(operation));
    zr::addAnnouncementObserver(center, self, ZRModelTypePublication, QStringLiteral("delete"));
    zr::addAnnouncementObserver(center, self, ZRModelTypePDF, QStringLiteral("delete"));
}

void ZRThumbnailController::cleanup()
{
    // The cast picks the observer base of this object. With several base classes its address can
    // differ from that of the controller, and the removal has to be given the observer's.
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), static_cast<const ZRManagedObjectObserver*>(this));
}

void ZRThumbnailController::didAddManagedObject(const ZRNotification& notification)
{
    if (isMigrationReplay(notification))
        return;
    const auto object = zr::managedObject(notification);
    // Temporary objects and search results get no stored thumbnail. An object whose type is
    // neither publication nor PDF is ignored as well.
    if (object && !object->temporary() && isPictured(*object) && !object->searchresult())
        scheduleOnPostQueue(object);
}

void ZRThumbnailController::didImportManagedObject(const ZRNotification& notification)
{
    if (isMigrationReplay(notification))
        return;
    const auto object = zr::managedObject(notification);
    if (!object || object->temporary())
        return;
    // A file takes the PDF route so that its publication is redrawn after it. Anything else is
    // treated like an added object, with the further checks made there.
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(object))
        scheduleThumbnailOperationForPDF(file);
    else
        didAddManagedObject(notification);
}

void ZRThumbnailController::didUpdateManagedObject(const ZRNotification& notification)
{
    if (isMigrationReplay(notification))
        return;
    const auto object = zr::managedObject(notification);
    if (!object || object->searchresult() || object->temporary())
        return;
    const QSet<QString> changed = changedProperties(notification);
    // Updates that touch none of the listed properties cannot change the picture and are dropped
    // before anything is queued.
    if (!changed.intersects(thumbnailUpdateTriggeringProperties()))
        return;
    if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(object)) {
        // For a publication of another type, a change of "issn" alone is ignored. "issn" together
        // with "label" makes two changes, so the test fails and the publication is redrawn.
        const bool onlyPeriodicalProperty = changed.size() == 1
            && periodicalThumbnailUpdateTriggeringProperties().contains(*changed.cbegin());
        if (publication->type() != thumbnailControllerPeriodicalType && onlyPeriodicalProperty)
            return;
        scheduleOnPostQueue(publication);
    } else if (const auto file = std::dynamic_pointer_cast<ZRPDF>(object)) {
        // Goes through the PDF route, so a changed file brings its publication's thumbnail up to
        // date too.
        scheduleThumbnailOperationForPDF(file);
    }
}

// Runs while the object still exists, because the subject that identifies its pictures is derived
// from it. Thumbnail, icon and image are stored separately and each has to be cleared.
void ZRThumbnailController::willDeleteManagedObject(const ZRNotification& notification)
{
    if (isMigrationReplay(notification))
        return;
    const auto object = zr::managedObject(notification);
    if (!object || object->temporary() || object->searchresult() || !isPictured(*object))
        return;
    clearThumbnailImageForManagedObject(object.get());
    clearIconImageForManagedObject(object.get());
    clearImageForManagedObject(object.get());
}
