/*
 * Fetches the PubMed record of one article by its PMID and merges it into a library publication.
 * determineQueryInput takes the PMID from the stored identifiers or from a PubMed web address and
 * returns request type 2. performOperation then sends one blocking request, parses the answer with
 * the PubMed search engine's own parser and keeps the first record, testing for cancellation
 * between the steps. The record and its PMID are guarded by m_recordMutex. A fetch started through
 * fetchDataForPMID has no publication, so it ends with the record as its result and merges
 * nothing.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPubMed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

// The request blocks the operation while it runs, so this bounds how long one fetch can hold its
// thread.
constexpr std::chrono::minutes pubMedFetcherMaximumDuration{2};

QString pubMedFetcherText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherPubMed", text);
}

QString pubMedFetcherHostWithoutWww(const QString& host)
{
    const QString lower = host.toLower();
    return lower.startsWith(QLatin1String("www.")) ? lower.mid(4) : lower;
}

// The address's path segments, without empty ones.
QStringList pubMedFetcherSegments(const QUrl& url)
{
    // Skipping empty parts makes doubled and trailing slashes harmless: "/pubmed//123/" gives
    // "pubmed" and "123".
    return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// An address on the NCBI web host whose first path segment is the given one.
bool pubMedFetcherIsNCBIURL(const QUrl& url, const QString& firstSegment)
{
    // Rejects an empty address as well, since it has no host; otherwise it could be compared with
    // the service's host for nothing.
    if (url.isLocalFile() || url.host().isEmpty())
        return false;
    // The host to compare with comes from the configuration, so a changed service host is followed
    // here too.
    const QUrl ncbi(zr::web::serviceAddress(zr::web::configuredValue(zr::web::ncbiHostKey), QStringLiteral("/")));
    if (pubMedFetcherHostWithoutWww(url.host()) != pubMedFetcherHostWithoutWww(ncbi.host()))
        return false;
    const QStringList segments = pubMedFetcherSegments(url);
    // The segment is compared exactly, with case: "/PubMed/123" does not count as "pubmed".
    return !segments.isEmpty() && segments.first() == firstSegment;
}

} // namespace

// --- Operation

ZRDataFetcherOperationPubMed::ZRDataFetcherOperationPubMed(const QString& pmid,
                                                           const std::shared_ptr<ZRDataFetcher>& fetcher,
                                                           const std::weak_ptr<ZROperationDelegate>& delegate,
                                                           const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(nullptr, fetcher, delegate, observer)
{
    // No library object is passed to the base, so the PMID itself is the query. Type 2 is the
    // value determineQueryInput returns for publications.
    setQuery(pmid);
    setRequestType(2);
}

QString ZRDataFetcherOperationPubMed::className() const
{
    return QStringLiteral("ZRDataFetcherOperationPubMed");
}

QString ZRDataFetcherOperationPubMed::pmid() const
{
    // This is the PMID found in the parsed record, not the one asked for; it stays empty until a
    // record was kept.
    const std::lock_guard lock(m_recordMutex);
    return m_pmid;
}

std::shared_ptr<ZRPublication> ZRDataFetcherOperationPubMed::record() const
{
    const std::lock_guard lock(m_recordMutex);
    return m_record;
}

void ZRDataFetcherOperationPubMed::performOperation()
{
    const QString pmidQuery = query();
    if (pmidQuery.isEmpty()) {
        failWith(errorNoPMID, pubMedFetcherText("Missing PubMed query"),
                 QStringLiteral("WARNING: Missing PubMed query: No PMID given"));
        return;
    }
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object());
    // A publication that came from PubMed has nothing to gain from this fetch. The operation ends
    // as cancelled, without an error.
    if (publication && publication->source() == ZRRepositoryIDSourcePUBMED) {
        cancel();
        return;
    }
    if (isCancelled())
        return;
    // The engine is needed for its quality, identifier and link-out settings when parsing. Without
    // an enabled one the fetch is cancelled, so switching off the search engine also stops this
    // fetcher.
    const std::shared_ptr<ZRSearchEnginePubmed> engine = ZRDataFetcherPubMed::enabledPubMedEngine();
    ZRLogInfo(QStringLiteral("PubMed searchEngine: %1").arg(engine ? engine->name() : QStringLiteral("(none)")));
    if (!engine) {
        cancel();
        return;
    }
    const QUrl address = ZRSearchEnginePubmed::eFetchURLForPubMedItemsWithIdentifiers({pmidQuery});
    // The host is tested as well, because a QUrl can be valid without one.
    if (!address.isValid() || address.host().isEmpty()) {
        failWith(errorNoAddress, pubMedFetcherText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create PubMed query URL for PMID: %1").arg(pmidQuery));
        return;
    }
    ZRHTTPRequest request(address);
    // The limits on size and duration have to be set before the request is sent; the throttler
    // gets its turn last, directly before sending.
    request.maximumBodySize = zr::webapi::maximumAnswerSize;
    request.maximumDuration = pubMedFetcherMaximumDuration;
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(request);
    const ZRHTTPResult answer = zr::http::send(request);
    // The missing body decides, not the error: an answer with data is parsed even if an error came
    // with it. An empty one keeps its error, if any, and ends as cancelled instead of going
    // through failWith.
    if (answer.data.isEmpty()) {
        if (answer.error)
            setError(answer.error);
        cancel();
        return;
    }
    // The wait for the throttler and the server can be long, so a cancellation may have arrived
    // meanwhile; parsing is then skipped.
    if (isCancelled())
        return;
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromData(answer.data, ZRXMLDocument::Tidy, &parseError);
    if (document.isNull()) {
        failWith(errorUnusableAnswer, pubMedFetcherText("Error parsing PubMed data."),
                 QStringLiteral("WARNING: Error parsing PubMed data for PMID: %1\nError: %2")
                     .arg(pmidQuery, parseError.debugDescription()),
                 parseError);
        return;
    }
    if (isCancelled())
        return;

    const QList<std::shared_ptr<ZRPublication>> parsed
        = ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
            document, engine->quality(), engine->identifier(), engine->linkOutSettings());
    // An answer without a usable record is no failure: the operation ends without error, result or
    // record.
    if (parsed.isEmpty() || !parsed.first())
        return;
    const std::shared_ptr<ZRPublication> first = parsed.first();
    {
        // Record and PMID change under one lock, so no reader gets one of them in the middle of
        // its assignment.
        const std::lock_guard lock(m_recordMutex);
        m_record = first;
        m_pmid = first->repositoryIDForSource(ZRRepositoryIDSourcePUBMED);
    }
    // The result is set before the merge conditions are tested, so it is available without a
    // publication and also when the metadata is too poor to merge.
    setResult(QVariant::fromValue(first));
    if (isCancelled() || !publication || !first->hasReliableMetadata())
        return;
    // An unmatched publication of quality 89 or less is overwritten. One of quality 90, or a
    // matched one of whatever quality, only has its gaps filled.
    const ZRMergePolicy policy = !publication->matched() && publication->quality() <= 89 ? ZRMergePolicyOverwrite
                                                                                          : ZRMergePolicyFillEmpty;
    // A publication without such a controller is left unchanged, though the result stands. The
    // source named here is one whose changes determineQueryInput turns down.
    if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller()))
        controller->mergePublication(publication, first, policy, true, ZRRepositoryIDSourcePUBMED);
}

// --- Fetcher

QString ZRDataFetcherPubMed::className() const
{
    return QStringLiteral("ZRDataFetcherPubMed");
}

QString ZRDataFetcherPubMed::name() const
{
    return QStringLiteral("PubMed");
}

QString ZRDataFetcherPubMed::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationPubMed");
}

void ZRDataFetcherPubMed::init()
{
    ZRDataFetcher::init();
    // The fetcher has an identifier of its own; ZRRepositoryIDSourcePUBMED is the one by which
    // enabledPubMedEngine finds the search engine.
    setIdentifier(ZRRepositoryIDSourcePUBMEDFetcher);
    setImportance(0.8);
}

std::shared_ptr<ZRSearchEnginePubmed> ZRDataFetcherPubMed::enabledPubMedEngine()
{
    const auto controller = ZRSearchEngineController::sharedSearchEngineController();
    if (!controller)
        return nullptr;
    for (const auto& engine : controller->enabledPlugins()) {
        // The first enabled engine with the identifier settles the search; if it is of another
        // class, the cast makes the answer null.
        if (engine && engine->identifier() == ZRRepositoryIDSourcePUBMED)
            return std::dynamic_pointer_cast<ZRSearchEnginePubmed>(engine);
    }
    return nullptr;
}

const QStringList& ZRDataFetcherPubMed::keysPossiblyContainingPubMedURL()
{
    // The order matters: pubMedURLForPublication returns the first address that fits, so one
    // entered by the user wins over the others.
    static const QStringList keys{ZRExternalURLSourceUserDefined, ZRExternalURLSourceHomepage,
                                  ZRExternalURLSourceRepository,  ZRRepositoryIDSourcePUBMED,
                                  ZRExternalURLSourcePublisher,   ZRExternalURLSourceAbstract};
    return keys;
}

QUrl ZRDataFetcherPubMed::pubMedURLForPublication(const ZRPublication& publication, qint64 requestType)
{
    // Type 2 looks for addresses under "pubmed", type 10 for those under "pmc"; any other type
    // gives an empty address.
    if (requestType != 2 && requestType != 10)
        return {};
    const QString segment = requestType == 2 ? QStringLiteral("pubmed") : QStringLiteral("pmc");
    for (const QString& source : keysPossiblyContainingPubMedURL()) {
        const QString address = publication.externalURLForSource(source);
        if (address.isEmpty())
            continue;
        const QUrl url(address);
        if (pubMedFetcherIsNCBIURL(url, segment))
            return url;
    }
    return {};
}

qint64 ZRDataFetcherPubMed::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                const QVariantMap& userInfo) const
{
    if (object.modelType() != 0)
        return 0;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    // Changes that PubMed itself reported are skipped along with its own publications, so that
    // merged data does not set off another fetch.
    if (!publication || publication->source() == ZRRepositoryIDSourcePUBMED
        || userInfo.value(ZRTomelySourceKey).toString() == ZRRepositoryIDSourcePUBMED)
        return 0;
    const QStringList changed = userInfo.value(ZRTomelyPropertyKey).toStringList();
    if (!changed.isEmpty()) {
        static const QStringList identifying{QStringLiteral("repository_ids"), QStringLiteral("pmid"),
                                             QStringLiteral("pmcid"), QStringLiteral("url"),
                                             QStringLiteral("external_urls")};
        // One identifying name is enough: a list of "title" and "url" goes on, "title" alone
        // returns 0. An empty list sets no restriction.
        if (std::none_of(changed.cbegin(), changed.cend(),
                         [](const QString& name) { return identifying.contains(name); }))
            return 0;
    }
    // A stored PMID wins; the web address is only searched without one.
    QString pmid = publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED);
    if (pmid.isEmpty()) {
        const QStringList segments = pubMedFetcherSegments(pubMedURLForPublication(*publication, 2));
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        const qsizetype at = segments.indexOf(QStringLiteral("pubmed"));
        // The number has to follow "pubmed" directly: "/pubmed/12345/" gives 12345, while
        // "/pubmed/" alone gives nothing. An empty address has no segments, so indexOf returns -1
        // and the test ends there.
        if (at >= 0 && at + 1 < segments.size() && digits.match(segments.at(at + 1)).hasMatch())
            pmid = segments.at(at + 1);
    }
    if (pmid.isEmpty())
        return 0;
    query = pmid;
    return 2;
}

std::shared_ptr<ZRDataFetcherOperationPubMed> ZRDataFetcherPubMed::fetchDataForPMID(
    const QString& pmid, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    // Only a null string is refused here. An empty one that is not null starts an operation, which
    // then fails with errorNoPMID.
    if (pmid.isNull())
        return nullptr;
    // shared_from_this requires that the fetcher is already owned by a shared pointer. It is
    // passed twice, as the fetcher and as the delegate.
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    auto operation = std::make_shared<ZRDataFetcherOperationPubMed>(pmid, self, self, observer);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherPubMed::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // Uses the inherited constructor for a library object; the publication it carries is the one
    // performOperation later merges into.
    return std::make_shared<ZRDataFetcherOperationPubMed>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
