#include "ZRFoundation/files/librarian/ZRInkwrightController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/crossref/ZRCrossRefService.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <algorithm>

namespace {

bool networkIsReachable()
{
    return ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable();
}

std::mutex sharedMutex;
std::shared_ptr<ZRInkwrightController> sharedController;

} // namespace

// --- The look-up

void ZRLibrarianOperation::performOperation()
{
    for (const auto& publication : publications)
        fallBackToCrossRefOrImportPublication(publication);
}

void ZRLibrarianOperation::fallBackToCrossRefOrImportPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    if (networkIsReachable() && fallBackToCrossRef && !publication->doi().isEmpty()) {
        // The CrossRef look-up adds the publication to the library when it ends.
        const auto service = crossRef ? crossRef : ZRCrossRefService::sharedInstance();
        service->scheduleCrossRefOperationForManagedObject(publication, {});
        return;
    }
    ZRCrossRefService::addToLibraryUnlessImported(publication->persistentLibraryStoreCoordinator(), publication);
}

// --- The service

std::shared_ptr<ZRInkwrightController> ZRInkwrightController::sharedInstance()
{
    const std::lock_guard lock(sharedMutex);
    if (!sharedController) {
        sharedController = ZROperationQueueController::create<ZRInkwrightController>();
        sharedController->registerForNotifications();
    }
    return sharedController;
}

void ZRInkwrightController::setSharedInstance(const std::shared_ptr<ZRInkwrightController>& controller)
{
    const auto bundle = ZRBundle::appBundle();
    if (!bundle || !bundle->isTestContainer())
        throw ZRInvalidStateException(QStringLiteral("-setSharedInstance: should not be called in production"));
    const std::lock_guard lock(sharedMutex);
    sharedController = controller;
}

ZRInkwrightController::ZRInkwrightController()
{
    setRequiresNetworkConnection(true);
    setMaximumConcurrentOperations(1);
}

void ZRInkwrightController::registerForNotifications()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_registered)
            return;
        m_registered = true;
    }
    const auto self = std::dynamic_pointer_cast<ZRInkwrightController>(shared_from_this());
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const char* operation : {"add", "import"})
        zr::addObserver(center, self, ZRModelTypePublication, QString::fromLatin1(operation));
}

void ZRInkwrightController::setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    const std::lock_guard lock(m_mutex);
    m_libraryStore = store;
}

void ZRInkwrightController::setCrossRefService(const std::shared_ptr<ZRCrossRefService>& service)
{
    const std::lock_guard lock(m_mutex);
    m_crossRef = service;
}

std::shared_ptr<ZRPublication> ZRInkwrightController::publicationWithUUID(const QString& uuid) const
{
    std::shared_ptr<ZRPersistentStoreCoordinator> store;
    {
        const std::lock_guard lock(m_mutex);
        store = m_libraryStore;
    }
    return ZRCrossRefService::storedPublication(store, uuid);
}

void ZRInkwrightController::importPublication(
    const std::shared_ptr<ZRPublication>& publication, const std::weak_ptr<ZROperationObserver>&)
{
    if (!publication)
        return;
    if (networkIsReachable() && publication->quality() <= 74 && publication->privacy_level() <= 98) {
        scheduleLibrarianLookupRequestForPublications({publication}, {}, true);
        return;
    }
    ZRCrossRefService::addToLibraryUnlessImported(publication->persistentLibraryStoreCoordinator(), publication);
}

void ZRInkwrightController::scheduleLibrarianLookupRequestForPublications(
    const QList<std::shared_ptr<ZRPublication>>& publications, const std::weak_ptr<ZROperationObserver>& observer,
    bool fallBackToCrossRef)
{
    if (publications.isEmpty())
        return;
    QStringList uuids;
    for (const auto& publication : publications)
        uuids.append(publication->uuid());
    QStringList sorted = uuids;
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QVariantMap details{{publicationsKey, uuids}, {fallBackToCrossRefKey, fallBackToCrossRef}};
    const auto event = queueController()->newQueueEventOfType(ZRModelTypePublication, eventSubtype,
        sorted.join(QLatin1Char(',')), librarianLookupOperationType, details);
    if (event)
        scheduleOperationForQueueEvent(event, observer);
}

std::shared_ptr<ZROperation> ZRInkwrightController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!event || event->subtype() != eventSubtype)
        return nullptr;
    auto operation = std::make_shared<ZRLibrarianOperation>(event->uuid(), weak_from_this(), observer, true);
    operation->operationType = qint32(event->operationType());
    operation->modelType = event->type();
    const QVariantMap details = event->details().value_or(QVariantMap());
    operation->fallBackToCrossRef = details.value(fallBackToCrossRefKey).toBool();
    for (const QVariant& uuid : details.value(publicationsKey).toList()) {
        // A publication deleted meanwhile is skipped.
        if (const auto publication = publicationWithUUID(uuid.toString()))
            operation->publications.append(publication);
    }
    {
        const std::lock_guard lock(m_mutex);
        operation->crossRef = m_crossRef;
    }
    scheduleOperation(operation, false, true);
    return operation;
}

void ZRInkwrightController::didAddManagedObject(const ZRNotification& notification)
{
    if (zr::source(notification) == 1)
        return;
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(zr::managedObject(notification));
    if (!publication || publication->temporary() || publication->modelType() != ZRModelTypePublication
        || publication->searchresult() || publication->isBundle() || publication->manuscript())
        return;
    const std::weak_ptr<ZROperationQueueController> weak = weak_from_this();
    schedulingQueue().async([weak, publication] {
        if (const auto self = std::static_pointer_cast<ZRInkwrightController>(weak.lock()))
            self->importPublication(publication);
    });
}

void ZRInkwrightController::didImportManagedObject(const ZRNotification& notification)
{
    didAddManagedObject(notification);
}

void ZRInkwrightController::databaseWillChange(const ZRNotification& notification)
{
    static_cast<void>(notification);
    suspendAllOperations();
    deactivateReschedulingTimer();
}

void ZRInkwrightController::databaseDidChange(const ZRNotification& notification)
{
    networkStatusChanged(notification);
}
