/*
 * Finds the articles PubMed relates to a publication in two requests: one for the identifiers
 * linked to its PubMed identifier, one for the records of those identifiers. The request step
 * checks source and identifier on requestQueue, then requestRelatedPubMedArticlesForPublication
 * gathers what it needs and queues a second block that runs both requests in turn. The records are
 * parsed, marked as matched and compared with the library before they reach the handler. The
 * on/off setting lives in the library's metadata under a key made from the fetcher's identifier.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesPubMed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPubMed.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"

#include <QSet>

QString ZRDataFetcherRelatedArticlesPubMed::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesPubMed");
}

QString ZRDataFetcherRelatedArticlesPubMed::name() const
{
    return QStringLiteral("PubMed Related Articles Fetcher");
}

QString ZRDataFetcherRelatedArticlesPubMed::shortName() const
{
    return QStringLiteral("PubMed Related Articles");
}

// The identifier has to be set before enabled or setEnabled is called, since both build their
// metadata key from it.
void ZRDataFetcherRelatedArticlesPubMed::init()
{
    ZRDataFetcherRelatedArticles::init();
    setIdentifier(ZRRepositoryIDSourcePUBMED);
    setImportance(1.0);
}

// On unless switched off: without a store, or with nothing stored under the key, the fetcher
// counts as enabled. The test is for null, so an empty stored text is still judged by
// startsWithTruth.
bool ZRDataFetcherRelatedArticlesPubMed::enabled() const
{
    const auto store = settingsStore();
    const QString stored = store ? store->metadataValueForKey(identifier() + QStringLiteral(".related_enabled")) : QString();
    return stored.isNull() || zr::xml::startsWithTruth(stored);
}

// Without a settings store the change is dropped silently, and enabled goes on answering true.
void ZRDataFetcherRelatedArticlesPubMed::setEnabled(bool enabled)
{
    if (const auto store = settingsStore())
        store->setMetadataBoolValue(enabled, identifier() + QStringLiteral(".related_enabled"));
}

// The identifier is read from the managed object itself, so no cast to a publication is needed. On
// 0 the query is left untouched.
qint64 ZRDataFetcherRelatedArticlesPubMed::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                               const QVariantMap& userInfo) const
{
    static_cast<void>(userInfo);
    const QString pmid = object.repositoryIDForSource(ZRRepositoryIDSourcePUBMED);
    if (pmid.isEmpty())
        return 0;
    query = pmid;
    return 2;
}

// Stricter than determineQueryInput: the source must be PubMed too. Any other source gives 0,
// which the request step turns into an empty answer without a request.
qint64 ZRDataFetcherRelatedArticlesPubMed::requestTypeForPublication(const ZRPublication& publication,
                                                                     const QString& source)
{
    return source == ZRRepositoryIDSourcePUBMED && !publication.repositoryIDForSource(ZRRepositoryIDSourcePUBMED).isEmpty()
        ? 2
        : 0;
}

void ZRDataFetcherRelatedArticlesPubMed::requestRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const RelatedArticlesHandler& handler)
{
    // Keeps the fetcher alive until the block has run, as the block calls a member function on it.
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticlesPubMed>(shared_from_this());
    requestQueue().async([self, publication, source, handler] {
        if (publication && requestTypeForPublication(*publication, source) == 2)
            self->requestRelatedPubMedArticlesForPublication(publication, handler);
        else
            handler({}, {});
    });
}

// The identifier, engine and controller are fetched here, on the caller's thread, and the queued
// block works on these copies alone. It uses neither the publication nor the fetcher, so later
// changes to the publication's identifier do not affect a request already queued.
void ZRDataFetcherRelatedArticlesPubMed::requestRelatedPubMedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const RelatedArticlesHandler& handler)
{
    const QString pmid = publication ? publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED) : QString();
    const std::shared_ptr<ZRSearchEnginePubmed> engine = ZRDataFetcherPubMed::enabledPubMedEngine();
    if (!engine) {
        // Queued rather than called directly, so the handler runs on requestQueue and after this
        // method has returned to its caller, as it does on the other paths.
        requestQueue().async([handler] { handler({}, {}); });
        return;
    }
    // The library duplicates are looked up in the publication's own library.
    auto publications
        = publication ? std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller()) : nullptr;
    // Covers a missing publication as well as one whose controller is of another type.
    if (!publications)
        publications = ZRPublicationsController::sharedPublicationsController();
    requestQueue().async([pmid, engine, publications, handler] {
        ZRError error;
        const std::optional<QStringList> related = pubMedIDsRelatedToPubMedID(pmid, &error);
        // No value means failure; an empty list is an answer without links and goes on to the
        // address step.
        if (!related) {
            handler({}, error);
            return;
        }
        const QUrl address = ZRSearchEnginePubmed::eFetchURLForPubMedItemsWithIdentifiers(*related);
        if (!address.isValid() || address.host().isEmpty()) {
            const QString message = QStringLiteral("WARNING: Could not create PubMed items URL: %1").arg(address.toString());
            ZRLogWarning(message);
            handler({}, ZRError(ZRDataFetcherRelatedArticlesErrorDomain, errorNoItemsURL, message));
            return;
        }
        // Has its own error code, apart from the missing address above: the address is well formed
        // but not one for an HTTP request.
        if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")) {
            const QString message = QStringLiteral("WARNING: Could not create PubMed request: %1").arg(address.toString());
            ZRLogWarning(message);
            handler({}, ZRError(ZRDataFetcherRelatedArticlesErrorDomain, errorNoRequest, message));
            return;
        }
        const ZRXMLDocument document = loadXMLDocument(address, false, &error);
        if (document.isNull()) {
            handler({}, error);
            return;
        }
        PublicationList parsed = ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
            document, 90, ZRRepositoryIDSourcePUBMED, engine->linkOutSettings());
        // Marked before the deduplication, so the flag is set on the parsed records and not on
        // whatever the library puts in their place.
        for (const auto& record : parsed)
            record->setMatched(true);
        if (publications)
            parsed = publications->deduplicatedPublications(parsed);
        handler(parsed, {});
    });
}

// Loads the link answer and leaves the reading to the overload below. When loading fails the
// document is null, the overload returns no value, and the error set by the load is passed on
// unchanged.
std::optional<QStringList> ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(const QString& pmid,
                                                                                          ZRError* error)
{
    const QUrl address = ZRSearchEnginePubmed::eUtilsURLForRelatedItemsFromDatabase(
        QStringLiteral("pubmed"), QStringLiteral("pubmed"), pmid);
    if (!address.isValid() || address.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("WARNING: Could not create PubMed related items URL: %1").arg(address.toString()));
        // An unusable address is logged and then counts as no related items, not as a failure: the
        // error is not set.
        return QStringList();
    }
    const ZRXMLDocument document = loadXMLDocument(address, false, error);
    return pubMedIDsRelatedToPubMedID(pmid, document, error);
}

// Separate from the loading, so a document already at hand can be read without a request. The
// error may be null and is written only when the path query fails.
std::optional<QStringList> ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(
    const QString& pmid, const ZRXMLDocument& document, ZRError* error)
{
    if (document.isNull())
        return std::nullopt;
    const ZRXMLElement root = document.rootElement();
    if (root.isNull())
        return std::nullopt;
    ZRError pathError;
    // Matches each Id directly under a Link at any depth, so the links of all link sets arrive in
    // one list in document order.
    const QList<ZRXMLNode> nodes = root.nodesForXPath(QStringLiteral("//Link/Id"), &pathError);
    if (!pathError.isNull()) {
        if (error)
            *error = pathError;
        return std::nullopt;
    }
    // An answer lists the asked record among its own links, and every link set
    // (related, reviews, the five closest…) again: each identifier counts once.
    QStringList related;
    // Seeding the set with the asked identifier drops it by the same test as duplicates. Asked for
    // 100, an answer of 100, 200, 300, 200 gives 200, 300. Both sides are trimmed, or padding in
    // the answer would defeat the comparison.
    QSet<QString> seen{pmid.trimmed()};
    for (const ZRXMLNode& node : nodes) {
        const QString identifier = node.stringValue().trimmed();
        if (identifier.isEmpty() || seen.contains(identifier))
            continue;
        seen.insert(identifier);
        related.append(identifier);
        // Checked after appending, so the limit counts distinct identifiers kept, not nodes read,
        // and the earliest ones in the answer are those that stay.
        if (related.size() == relatedIdentifierLimit)
            break;
    }
    return related;
}
