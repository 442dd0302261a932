/*
 * Turns changes of publications and authors into persisted background fetches. A model
 * notification is handed to the scheduling queue, where a matching fetcher that may run by itself,
 * and is not already running for the object, is registered as running, given a queue event and
 * turned into an operation. The operation is built from the event alone: fetcher and object are
 * both looked up again from what it stores. When an operation ends, the scheduling queue records
 * the run, tells the observer and last takes the fetcher off the running list that scheduling
 * consults.
 */
#include "ZRFoundation/fetch/service/ZRFetchController.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

std::shared_ptr<ZRFetchController> ZRFetchController::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<ZRFetchController> controller;
    std::call_once(once, [] {
        const auto bundle = ZRBundle::appBundle();
        // The once flag is spent on this path too, so in a test container every later call returns
        // null as well.
        if (bundle && bundle->isTestContainer())
            return;
        controller = ZROperationQueueController::create<ZRFetchController>();
        // Both registrations call shared_from_this, so they have to follow create and could not
        // move into the constructor.
        controller->registerForNotifications();
        controller->registerWithLibraryManager();
    });
    return controller;
}

void ZRFetchController::registerWithLibraryManager()
{
    const std::weak_ptr<ZRFetchController> weakSelf
        = std::dynamic_pointer_cast<ZRFetchController>(shared_from_this());
    ZRLibraryManager::registerService(ZRLibraryManager::Service::Fetching,
        {.pause =
                [weakSelf] {
                    // With the controller gone, the pause hook answers false and the resume hook
                    // does nothing.
                    const auto self = weakSelf.lock();
                    return self && self->pause();
                },
            .resume =
                [weakSelf] {
                    if (const auto self = weakSelf.lock())
                        self->unpause();
                },
            .resetObjectContext = {}});
}

ZRFetchController::ZRFetchController(std::shared_ptr<ZRDataFetcherController> fetchers)
    : m_fetchers(fetchers ? std::move(fetchers) : ZRDataFetcherController::sharedDataFetcherController())
    , m_fetchRunQueue(ZRDispatchQueue::create(QStringLiteral("ZRFetchController.fetch.queue")))
{
    setRequiresNetworkConnection(true);
    setMaximumConcurrentOperations(1);
}

ZRFetchController::~ZRFetchController() = default;

void ZRFetchController::setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    {
        const std::lock_guard lock(m_storeLock);
        m_libraryStore = store;
    }
    // Called after the lock is released, so base code that came back into objectOfEvent would not
    // meet a held m_storeLock.
    setPersistentLibraryStoreCoordinator(store);
}

void ZRFetchController::registerForNotifications()
{
    // The exchange lets one caller through even when two threads arrive together; a second
    // registration would deliver each change twice.
    if (m_registered.exchange(true))
        return;
    const auto self = std::dynamic_pointer_cast<ZRFetchController>(shared_from_this());
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::addObserver(center, self, ZRModelTypePublication);
    zr::addBasicObserver(center, self, ZRModelTypePDF);
    zr::addBasicObserver(center, self, ZRModelTypeAuthor);
}

void ZRFetchController::cleanup()
{
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), static_cast<const ZRManagedObjectObserver*>(this));
}

void ZRFetchController::didUpdateManagedObject(const ZRNotification& notification)
{
    // Changes the sync merge replays into the library start no fetches.
    const qint64 source = zr::source(notification);
    if (source == 1 || source == 2)
        return;
    const auto object = zr::managedObject(notification);
    // File changes are observed too but end here: only publications and authors go on to
    // scheduling.
    if (!object || (object->modelType() != ZRModelTypePublication && object->modelType() != ZRModelTypeAuthor))
        return;
    const std::weak_ptr<ZRFetchController> weakSelf
        = std::dynamic_pointer_cast<ZRFetchController>(shared_from_this());
    // Copied out because the block runs later, when the notification passed by reference may be
    // gone.
    const QVariantMap userInfo = notification.userInfo();
    schedulingQueue().async([weakSelf, object, userInfo] {
        if (const auto self = weakSelf.lock())
            self->scheduleFetchOperationsForManagedObject(object, nullptr, userInfo);
    });
}

void ZRFetchController::scheduleFetchOperationsForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
    const std::shared_ptr<ZRDataFetcherOperationObserver>& observer, const QVariantMap& userInfo)
{
    if (!object || !m_fetchers)
        return;
    const auto queue = queueController();
    for (const auto& fetcher : m_fetchers->pluginsForManagedObject(*object, userInfo)) {
        if (!fetcher->canRunAutomically())
            continue;
        // Read afresh for each fetcher, so registrations made earlier in this loop or by others
        // meanwhile are seen.
        const auto running = m_fetchers->runningFetchersForManagedObject(object.get());
        if (running && running->contains(fetcher->identifier()))
            continue;
        // Registering comes before the event is made, so another pass for the same object already
        // finds the fetcher running. A refusal skips the fetcher before anything has to be undone.
        if (!m_fetchers->registerRunningFetcher(*fetcher, *object, userInfo))
            continue;
        // Both stay null without a queue. An event without an operation means that scheduling
        // failed after the event was stored, which the cleanup below has to tell apart.
        std::shared_ptr<ZRQueueEvent> event;
        std::shared_ptr<ZROperation> operation;
        // The block runs to its end before sync returns, so the locals it captures by reference
        // are filled when they are tested below.
        m_fetchRunQueue.sync([&] {
            if (!queue)
                return;
            event = queue->newQueueEventOfType(object->modelType(), eventSubtype, object->uuid(),
                QVariantMap{{ZRTomelyOperationSourceKey, fetcher->identifier()},
                    {ZRTomelyOperationSourceClassKey, className()}});
            if (event)
                operation = scheduleOperationForQueueEvent(event, observer);
        });
        if (operation)
            continue;
        // Nothing will run: release the fetcher, or it never runs again for
        // the object in this process, and drop the event nothing will settle.
        QString query;
        // Only the query text is wanted here, because unregistering takes it along with fetcher
        // and object; the returned request type is not used.
        fetcher->determineQueryInput(query, *object, userInfo);
        m_fetchers->unregisterRunningFetcher(*fetcher, *object, query);
        if (event && queue)
            queue->unregisterQueueEventWithID(event->uuid());
    }
}

// Finds the object by the event's type and device_id; null when the type has no controller class
// or the id is empty. Once a library store is set it alone is asked: an object it lacks is not
// looked for through the default routing.
std::shared_ptr<ZRManagedObject> ZRFetchController::objectOfEvent(const ZRQueueEvent& event) const
{
    const QString controllerClass = ZRManagedObjectsController::controllerClassForModelType(event.type());
    if (controllerClass.isEmpty() || event.device_id().isEmpty())
        return nullptr;
    std::shared_ptr<ZRPersistentStoreCoordinator> store;
    {
        const std::lock_guard lock(m_storeLock);
        // The copied pointer keeps the store alive for the lookup, which runs without the lock
        // even if setLibraryStore replaces it meanwhile.
        store = m_libraryStore;
    }
    if (store) {
        const auto controller = store->controllerOfClass(controllerClass);
        return controller ? controller->objectWithUUID(event.device_id()) : nullptr;
    }
    return ZRManagedObjectsController::objectWithUUID(event.device_id(), controllerClass);
}

// Null means that nothing was scheduled: the event is missing, its fetcher or object can't be
// found, or the fetcher made no operation. The event is left as it was, and settling it is up to
// the caller.
std::shared_ptr<ZROperation> ZRFetchController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!event || !m_fetchers)
        return nullptr;
    const auto fetcher
        = std::dynamic_pointer_cast<ZRDataFetcher>(m_fetchers->pluginWithIdentifier(event->operationContext()));
    if (!fetcher)
        return nullptr;
    const auto object = objectOfEvent(*event);
    if (!object)
        return nullptr;
    const std::weak_ptr<ZROperationDelegate> delegate = std::static_pointer_cast<ZROperationDelegate>(
        std::dynamic_pointer_cast<ZRFetchController>(shared_from_this()));
    const auto operation = fetcher->newOperation(object, delegate, observer);
    if (!operation)
        return nullptr;
    // Id and event are attached before scheduling, because the operation may start as soon as it
    // is scheduled and its end is settled through them.
    operation->setQueueEventID(event->uuid());
    operation->setQueueEvent(event);
    scheduleOperation(operation);
    return operation;
}

void ZRFetchController::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didBeginOperation(operation);
    const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(operation);
    if (!fetchOperation)
        return;
    // The block holds the operation itself, so it stays alive until the observer has been told.
    schedulingQueue().async([fetchOperation] {
        if (const auto observer = fetchOperation->dataFetcherObserver())
            observer->fetchOperationDidStart(fetchOperation);
    });
}

void ZRFetchController::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZROperationQueueController::didFinishOperation(operation);
    const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(operation);
    if (!fetchOperation)
        return;
    // The block captures the fetcher controller and the operation but not this object, so its
    // bookkeeping does not depend on this controller's lifetime.
    const auto fetchers = m_fetchers;
    schedulingQueue().async([fetchOperation, fetchers] {
        const auto fetcher = fetchOperation->fetcher();
        if (fetcher)
            fetcher->persistOperationAsFetchEvent(fetchOperation);
        // An observer hears one of the two outcomes: failure when the operation carries an error,
        // else finish.
        if (const auto observer = fetchOperation->dataFetcherObserver()) {
            if (fetchOperation->error())
                observer->fetchOperationDidFail(fetchOperation);
            else
                observer->fetchOperationDidFinish(fetchOperation);
        }
        // Kept last, so the fetcher still counts as running while its run is recorded and the
        // observer reacts. A change arriving before this point does not schedule it again for the
        // object.
        if (fetcher && fetchOperation->object() && fetchers)
            fetchers->unregisterRunningFetcher(*fetcher, *fetchOperation->object(), fetchOperation->query());
    });
}
