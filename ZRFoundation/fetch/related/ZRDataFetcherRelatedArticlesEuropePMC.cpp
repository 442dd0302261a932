/*
 * Answers which publications cite a given one and which ones it cites, through Europe PMC. The two
 * fetcher classes differ only in the relation they pass to one shared function, which queues a
 * block on the fetcher's requestQueue, checks the publication and its source there, and starts the
 * matching client call. The result then reaches the caller's handler through the client's
 * callback, not through the block.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesEuropePMC.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZREuropeanPubMedCentralAPIClient.h"

namespace {

enum class EuropePMCRelation { Citing, Cited };

// The request on the fetcher's queue; the client's answer goes to the
// handler unchanged, on the client's queue. The handler keeps the client
// alive until its answer is in.
void requestEuropePMCRelated(const ZRDispatchQueue& queue, EuropePMCRelation relation,
                             const std::shared_ptr<ZRPublication>& publication, const QString& source,
                             const ZRDataFetcherRelatedArticles::RelatedArticlesHandler& handler)
{
    // Captured by value, since the calling method returns before the block runs; the block needs
    // nothing from the fetcher itself.
    queue.async([relation, publication, source, handler] {
        // The null check comes first because both client calls below dereference the publication.
        // A refused request still calls the handler, with an empty list and a null error, so a
        // caller waiting for an answer is not left hanging.
        if (!publication || (source != ZRRepositoryIDSourcePMC && source != ZRRepositoryIDSourcePUBMED)) {
            handler({}, {});
            return;
        }
        const auto client = std::make_shared<ZREuropeanPubMedCentralAPIClient>();
        const auto answer = [client, handler](const ZRDataFetcherRelatedArticles::PublicationList& publications,
                                              const ZRError& error) { handler(publications, error); };
        if (relation == EuropePMCRelation::Citing)
            client->citingPublicationsForPublication(*publication, answer);
        else
            client->citedPublicationsForPublication(*publication, answer);
    });
}

} // namespace

QString ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles");
}

void ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles::requestRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const RelatedArticlesHandler& handler)
{
    requestEuropePMCRelated(requestQueue(), EuropePMCRelation::Citing, publication, source, handler);
}

QString ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitedArticles::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitedArticles");
}

void ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitedArticles::requestRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const RelatedArticlesHandler& handler)
{
    requestEuropePMCRelated(requestQueue(), EuropePMCRelation::Cited, publication, source, handler);
}
