#include "ZRFoundation/files/crossref/ZRCrossRefService.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <chrono>

namespace {

std::shared_ptr<ZRPublicationsController> publicationsControllerOf(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    if (!store)
        return ZRPublicationsController::sharedPublicationsController();
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        store->controllerOfClass(ZRPublicationsController::controllerClassName));
}

template <class Call> void tellObserver(const std::shared_ptr<ZROperation>& operation, Call call)
{
    const auto lookup = std::dynamic_pointer_cast<ZRCrossRefOperation>(operation);
    if (!lookup)
        return;
    if (const auto observer = std::dynamic_pointer_cast<ZRCrossRefOperationObserver>(lookup->observer()))
        call(*observer, lookup);
}

} // namespace

void ZRCrossRefOperationObserver::crossRefOperationDidStart(const std::shared_ptr<ZRCrossRefOperation>&) { }
void ZRCrossRefOperationObserver::crossRefOperationDidFinish(const std::shared_ptr<ZRCrossRefOperation>&) { }
void ZRCrossRefOperationObserver::crossRefOperationDidFail(const std::shared_ptr<ZRCrossRefOperation>&) { }

// --- Stored publications

std::shared_ptr<ZRPublication> ZRCrossRefService::storedPublication(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const QString& uuid)
{
    if (!store)
        return std::dynamic_pointer_cast<ZRPublication>(
            ZRManagedObjectsController::objectWithUUID(uuid, ZRPublicationsController::controllerClassName));
    const auto controller = publicationsControllerOf(store);
    return controller ? std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(uuid)) : nullptr;
}

void ZRCrossRefService::addToLibraryUnlessImported(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const std::shared_ptr<ZRPublication>& publication)
{
    if (publication->imported_date().isValid())
        return;
    const auto library = store ? store : ZRLibraryStoreCoordinator::defaultCoordinator();
    if (const auto target = ZRImportPublicationStore::storeForCoordinator(library))
        target->addPublicationToLibrary(publication);
}

// --- The look-up of a stored publication

void ZRCrossRefOperationManagedObject::addPublication(const QStringList& changedProperties) const
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(managedObject);
    if (!publication)
        return;
    ZRCrossRefService::addToLibraryUnlessImported(store, publication);
    if (!changedProperties.isEmpty())
        zr::postNotificationForUpdatingManagedObject(
            ZRNotificationCenter::defaultCenter(), publication, changedProperties, ZRExternalIDSourceCrossref);
}

void ZRCrossRefOperationManagedObject::performOperation()
{
    if (objectType == 0)
        managedObject = ZRCrossRefService::storedPublication(store, objectUUID);
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(managedObject);
    if (!publication)
        return;
    doi = publication->doi();
    if (doi.isEmpty() || publication->matched() || publication->marked_edited()) {
        addPublication({});
        return;
    }
    ZRCrossRefOperation::performOperation();
    if (error() || isCancelled()) {
        addPublication({});
        return;
    }
    ZRLogInfo(QStringLiteral("CROSSREF RESULT:%1").arg(crossRefPublication ? crossRefPublication->uuid() : QString()));
    if (!crossRefPublication) {
        ZRLogInfo(QStringLiteral("Could not parse crossref record, failing"));
        cancel();
        addPublication({});
        return;
    }
    if (!crossRefPublication->hasReliableMetadata()) {
        addPublication({});
        return;
    }
    // The merge runs after the look-up has ended, one at a time on the
    // service's post queue, so the next look-up need not wait for it.
    const auto service = std::dynamic_pointer_cast<ZROperationQueueController>(delegate());
    auto self = std::static_pointer_cast<ZRCrossRefOperationManagedObject>(sharedOperation());
    const auto merge = [self] { self->mergeIntoPublication(); };
    if (service)
        service->postQueue().async(merge);
    else
        merge();
}

void ZRCrossRefOperationManagedObject::mergeIntoPublication() const
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(managedObject);
    const auto controller = publicationsControllerOf(store);
    if (!publication || !crossRefPublication || !controller)
        return;
    // A record the user or an earlier match vouched for only has its gaps filled.
    const ZRMergePolicy policy = publication->matched() || publication->quality() >= 75 ? ZRMergePolicyFillEmpty
                                                                                        : ZRMergePolicyOverwrite;
    QStringList changed;
    const auto library = store ? store : ZRLibraryStoreCoordinator::defaultCoordinator();
    library->immediateWriteTransaction([&] {
        controller->applyMergedValuesToPublication(publication, crossRefPublication, policy, &changed);
        publication->setMatches({crossRefPublication->dictionaryRepresentation()});
        publication->setSource(ZRExternalIDSourceCrossref);
        publication->setQuality(75);
        publication->save();
        addPublication(changed);
        return true;
    });
}

// --- The service

std::shared_ptr<ZRCrossRefService> ZRCrossRefService::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<ZRCrossRefService> service;
    std::call_once(once, [] {
        service = ZROperationQueueController::create<ZRCrossRefService>();
        service->finalizeUnfinishedImports();
        // No look-up may write while the library's databases are away.
        ZRLibraryManager::registerService(ZRLibraryManager::Service::CrossRefLookups,
            {.pause = [] { return service->pause(); }, .resume = [] { service->unpause(); }, .resetObjectContext = {}});
    });
    return service;
}

ZRCrossRefService::ZRCrossRefService()
{
    setRequiresNetworkConnection(true);
    setMaximumConcurrentOperations(1);
}

void ZRCrossRefService::setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    const std::lock_guard lock(m_storeLock);
    m_libraryStore = store;
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRCrossRefService::libraryStore() const
{
    const std::lock_guard lock(m_storeLock);
    return m_libraryStore;
}

std::shared_ptr<ZRCrossRefOperation> ZRCrossRefService::scheduleCrossRefOperationWithDOI(
    const QString& doi, const std::weak_ptr<ZROperationObserver>& observer)
{
    auto operation = std::make_shared<ZRCrossRefOperation>(zr::uuid(), weak_from_this(), observer);
    operation->doi = doi;
    scheduleOperation(operation, false, false);
    return operation;
}

std::shared_ptr<ZROperation> ZRCrossRefService::scheduleCrossRefOperationForPublicationWithUUID(
    const QString& uuid, const std::weak_ptr<ZROperationObserver>& observer)
{
    const auto event = queueController()->newQueueEventOfType(0, eventSubtype, uuid, std::nullopt);
    return event ? scheduleOperationForQueueEvent(event, observer) : nullptr;
}

std::shared_ptr<ZROperation> ZRCrossRefService::scheduleCrossRefOperationForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!object)
        return nullptr;
    const auto event = queueController()->newQueueEventOfType(object->modelType(), eventSubtype, object->uuid(), std::nullopt);
    return event ? scheduleOperationForQueueEvent(event, observer) : nullptr;
}

std::shared_ptr<ZROperation> ZRCrossRefService::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!event)
        return nullptr;
    auto operation = std::make_shared<ZRCrossRefOperationManagedObject>(event->uuid(), weak_from_this(), observer);
    operation->objectUUID = event->device_id();
    operation->objectType = event->type();
    operation->store = libraryStore();
    scheduleOperation(operation, false, true);
    return operation;
}

void ZRCrossRefService::finalizeUnfinishedImports()
{
    const auto store = libraryStore();
    for (const auto& event : queueController()->queueEventsOfSubtype(eventSubtype))
        if (const auto publication = storedPublication(store, event->device_id()))
            addToLibraryUnlessImported(store, publication);
}

void ZRCrossRefService::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didBeginOperation(operation);
    tellObserver(operation, [](ZRCrossRefOperationObserver& observer, const auto& lookup) {
        observer.crossRefOperationDidStart(lookup);
    });
}

void ZRCrossRefService::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didFinishOperation(operation);
    const auto lookup = std::dynamic_pointer_cast<ZRCrossRefOperation>(operation);
    if (!lookup)
        return;
    // An answer of 200 that held CrossRef's error nodes is a failure too.
    if (lookup->statusCode() == 200 && lookup->resultCode <= 200 && !lookup->error()) {
        tellObserver(operation, [](ZRCrossRefOperationObserver& observer, const auto& done) {
            observer.crossRefOperationDidFinish(done);
        });
        setDelay(1.0);
        return;
    }
    // The service slows down before anyone hears of the failure, so that an
    // observer finds it suspended with its longer delay.
    if (lookup->resultCode == 620 || lookup->resultCode == ZRCrossRefOperation::errorTooManyRequests) {
        const double pause = delay();
        suspendAllOperations();
        const std::weak_ptr<ZROperationQueueController> self = weak_from_this();
        postQueue().after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(pause)),
            [self] {
                if (const auto service = self.lock())
                    service->resumeAllOperations();
            });
        setDelay(pause * 3);
    }
    tellObserver(operation, [](ZRCrossRefOperationObserver& observer, const auto& failed) {
        observer.crossRefOperationDidFail(failed);
    });
}
