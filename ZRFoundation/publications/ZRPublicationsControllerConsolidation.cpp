/*
 * Brings a publication's stored details into consolidated form and repairs the publication counts
 * cached on bundles. Whole-record consolidation goes through the shared service, while the
 * single-aspect methods run their step synchronously on the controller's public queue and do
 * nothing for a null publication. Count verification walks a list of bundles, recounts each one by
 * query and saves only those whose cached number differs.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/RecordConsolidation.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "platform/core/ZRLog.h"

namespace {

// Only the type and properties steps take a rule set; the bundle, authors and keywords steps have
// no such parameter.
constexpr auto kRules = zr::consolidation::Rules::Controller;

} // namespace

void ZRPublicationsController::consolidatePublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (const auto service = ZRPublicationsService::sharedService())
        service->consolidate(publication);
}

void ZRPublicationsController::consolidateTypeForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // The lambda borrows the caller's pointer by reference, so it relies on runSync finishing
    // before it returns; an asynchronous dispatch would have to capture a copy. The same holds for
    // the sibling methods below.
    if (publication)
        runSync(publicQueue(), [&] { zr::consolidation::consolidateType(*publication, kRules); });
}

void ZRPublicationsController::consolidateBundleForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (publication)
        runSync(publicQueue(), [&] { zr::consolidation::consolidateBundle(*publication); });
}

void ZRPublicationsController::consolidateAuthorsForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (publication)
        runSync(publicQueue(), [&] { zr::consolidation::consolidateAuthors(*publication); });
}

void ZRPublicationsController::consolidateKeywordsForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (publication)
        runSync(publicQueue(), [&] { zr::consolidation::consolidateKeywords(*publication); });
}

void ZRPublicationsController::consolidatePropertiesForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (publication)
        runSync(publicQueue(), [&] { zr::consolidation::consolidateProperties(*publication, kRules); });
}

quint64 ZRPublicationsController::verifyBundlePublicationCountsWithProgressUpdateHandler(
    const CountProgressHandler& progress)
{
    return verifyBundlePublicationCountsForBundles(allBundles(), progress);
}

// Returns how many entries were walked, null ones included, not how many were corrected.
quint64 ZRPublicationsController::verifyBundlePublicationCountsForBundles(
    const PublicationList& bundles, const CountProgressHandler& progress)
{
    const auto total = static_cast<float>(bundles.size());
    quint64 walked = 0;
    for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
        // Progress is reported before each bundle is checked, so four bundles give 0, 0.25, 0.5
        // and 0.75, and 1.0 is not sent. An empty list skips the loop, so there is no division by
        // zero.
        if (progress)
            progress(static_cast<float>(walked) / total);
        verifyBundlePublicationCount(bundle);
        ++walked;
    }
    return walked;
}

// True means the count was already right or there was no bundle to check; false means it was wrong
// and has been rewritten.
bool ZRPublicationsController::verifyBundlePublicationCount(const std::shared_ptr<ZRPublication>& bundle)
{
    if (!bundle)
        return true;
    bundle->hydrate();
    const auto real = static_cast<quint64>(
        objectsForCriterium(QStringLiteral("bundle = ? AND manuscript == 0 AND read_status != 3"), {bundle->uuid()})
            .size());
    const qint64 cached = bundle->publication_count();
    // The sign is tested before the cast because -1 as a quint64 would become
    // 18446744073709551615. A negative cached count is therefore out of sync even when the real
    // count is 0.
    if (cached >= 0 && static_cast<quint64>(cached) == real)
        return true;
    ZRLogSystem(QStringLiteral("Verifying %1 - %2").arg(bundle->identifier(), bundle->title()));
    ZRLogSystem(QStringLiteral("Publication count out of sync, cached: %1 real: %2").arg(cached).arg(real));
    bundle->setPublication_count(static_cast<qint64>(real));
    bundle->setDirty(true);
    bundle->save();
    return false;
}
