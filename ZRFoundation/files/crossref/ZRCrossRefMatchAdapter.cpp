/*
 * Answers the batch matching of publications with two blocking CrossRef look-ups: one finds the
 * DOIs for a reference's text, the other turns a DOI into new publications. Both report a failure
 * as an empty list, so a caller can't tell a failed request from one without a match.
 */
#include "ZRFoundation/files/crossref/ZRCrossRefMatchAdapter.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"

namespace {

// The value itself carries nothing: initializing it runs the lambda, which hands the adapter to
// the controller.
const bool installed = [] {
    ZRPublicationsController::setCrossRefMatchClient(std::make_shared<ZRCrossRefMatchAdapter>());
    return true;
}();

} // namespace

QStringList ZRCrossRefMatchAdapter::matchingDOIsForReference(const QString& reference)
{
    static_cast<void>(installed);
    if (reference.trimmed().isEmpty())
        return {};
    const auto controller = ZRDataFetcherController::sharedDataFetcherController();
    const auto fetcher = controller ? std::dynamic_pointer_cast<ZRDataFetcherCrossRefSearch>(
                                          controller->pluginWithIdentifier(ZRExternalIDSourceCrossrefSearch))
                                    : nullptr;
    if (!fetcher)
        return {};
    // A run of its own: the search runs here, and the fetcher's other callers
    // and its queue are left alone.
    const ZRPlugin::SynchronousRun run(*fetcher);
    const auto operation = fetcher->fetchDataForQuery(reference, 7, nullptr);
    if (!operation)
        return {};
    QString reason;
    const std::optional<QSet<QString>> dois
        = ZRDataFetcherOperationCrossRefSearch::doisFromCrossrefSearchResultRecords(operation->records(), &reason);
    if (!dois) {
        if (!reason.isEmpty())
            ZRLogInfo(QStringLiteral("Batch matching: no CrossRef match for a reference: %1").arg(reason));
        return {};
    }
    // A QSet iterates in no fixed order; sorting gives the same list for the same matches.
    QStringList found(dois->cbegin(), dois->cend());
    found.sort();
    return found;
}

QList<std::shared_ptr<ZRPublication>> ZRCrossRefMatchAdapter::newPublicationsForDOI(const QString& doi)
{
    ZRError error;
    const ZRXMLDocument document = ZRCrossRefOperation::crossRefResponseForDOI(doi, nullptr, &error);
    if (document.isNull()) {
        // An empty DOI or an empty answer sets no error and so logs nothing here. Both texts go in
        // through one arg call, so a %2 inside the DOI is not taken for the second marker.
        if (error.code() != 0)
            ZRLogInfo(QStringLiteral("Batch matching: CrossRef record of %1 not read: %2").arg(doi, error.debugDescription()));
        return {};
    }
    return ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, nullptr, true).value_or(
        ZRCrossRefOperation::PublicationList());
}
