/*
 * Brings publication records into a consistent form and groups publications by the controller that
 * owns them. The full consolidation runs five steps as one block on a process-wide serial queue,
 * so two records are not worked on at once through it. Each step forwards to the shared
 * consolidation functions, and the type and property steps also pass the service's rule set.
 */
#include "ZRFoundation/publications/ZRPublicationsService.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/RecordConsolidation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/dispatch/ZRDispatch.h"

#include <mutex>

namespace {

// Tells a consolidation that already runs on the serial queue to run at once.
const char serialQueueMarkerTag = 0;
// The address of a static object is unique within the process, so it can mark the queue without a
// number having to be picked.
const auto serialQueueMarker = reinterpret_cast<std::intptr_t>(&serialQueueMarkerTag);

constexpr auto kPublicationsServiceRules = zr::consolidation::Rules::Service;

} // namespace

std::shared_ptr<ZRPublicationsService> ZRPublicationsService::sharedService()
{
    // Registration has to come before the lookup below, and call_once keeps it to a single run
    // even when several threads ask for the service together.
    static std::once_flag registered;
    std::call_once(registered, [] {
        ZRManagedObjectsService::registerServiceClass([] { return std::make_shared<ZRPublicationsService>(); });
    });
    return ZRManagedObjectsService::sharedServiceOfClass<ZRPublicationsService>();
}

const ZRDispatchQueue& ZRPublicationsService::serialQueue()
{
    static const ZRDispatchQueue queue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.publication.serial"), serialQueueMarker);
    return queue;
}

void ZRPublicationsService::consolidate(const std::shared_ptr<ZRPublication>& publication) const
{
    if (!publication)
        return;
    // The same marker was given to the queue at its creation, which is how a call already on that
    // queue is recognised. The block can capture by reference because the call waits for it.
    zr_dispatch_sync(serialQueue(), serialQueueMarker, [&] {
        consolidateType(*publication);
        consolidateBundle(*publication);
        consolidateAuthors(*publication);
        consolidateKeywords(*publication);
        consolidateProperties(*publication);
    });
}

void ZRPublicationsService::consolidateType(ZRPublication& publication) const
{
    zr::consolidation::consolidateType(publication, kPublicationsServiceRules);
}

void ZRPublicationsService::consolidateBundle(ZRPublication& publication) const
{
    zr::consolidation::consolidateBundle(publication);
}

void ZRPublicationsService::consolidateAuthors(ZRPublication& publication) const
{
    zr::consolidation::consolidateAuthors(publication);
}

void ZRPublicationsService::consolidateKeywords(ZRPublication& publication) const
{
    zr::consolidation::consolidateKeywords(publication);
}

void ZRPublicationsService::consolidateProperties(ZRPublication& publication) const
{
    zr::consolidation::consolidateProperties(publication, kPublicationsServiceRules);
}

void ZRPublicationsService::executeControllerBlock(const ControllerBlock& block, const PublicationList& publications)
{
    if (!block)
        return;
    QList<std::shared_ptr<ZRPublicationsController>> controllers;
    QList<PublicationList> shares;
    for (const std::shared_ptr<ZRPublication>& publication : publications) {
        if (!publication)
            continue;
        const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller());
        if (!controller)
            continue;
        // Both lists share one index. Publications p1, p2 and p3 owned by A, B and A give the
        // controllers A, B and the shares (p1, p3), (p2).
        const qsizetype index = controllers.indexOf(controller);
        if (index < 0) {
            controllers.append(controller);
            shares.append({publication});
        } else {
            shares[index].append(publication);
        }
    }
    for (qsizetype i = 0; i < controllers.size(); ++i)
        block(controllers.at(i), shares.at(i));
}
