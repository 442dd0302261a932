/*
 * Gets metrics records for a publication or a bare identifier from two web services and announces
 * them by notification. A fetcher picks an identifier and its request type; the operation turns
 * the pair into an address, sends the request, reads the JSON answer into a record, stores the
 * answer for caching and posts the result. The Bookmetrix classes inherit this whole run and
 * replace the address, the extra headers and the record reader. A stored query response is used in
 * place of a request. The record and the path component are guarded by m_recordMutex, as other
 * threads may read them during a run.
 */
#include "ZRFoundation/fetch/metrics/ZRDataFetcherAltmetrics.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/CollectionExtensions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// An answer of the metrics services is a few hundred kilobytes at most.
constexpr qint64 metricsMaximumAnswerSize = qint64(16) << 20;

QString metricsText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherAltmetrics", text);
}

// "1234.5678v2" → "1234.5678".
QString metricsWithoutVersion(const QString& arXivID)
{
    // Something must stand before the "v", so "v2" alone is left as it is, as are an identifier
    // without a version and an empty one.
    static const QRegularExpression version(QStringLiteral("^(.+?)v\\d+$"));
    QString bare = arXivID;
    return bare.replace(version, QStringLiteral("\\1"));
}

// The identifier as escaped path segments: its "/" stay separators, any
// other reserved character ("?", "#", "%", …) is escaped inside its segment.
QString metricsPathSegments(const QString& identifier)
{
    // For example "10.1000/a?b" is split into "10.1000" and "a?b" and comes back as
    // "10.1000/a%3Fb"; unescaped, the "?" would start the query part of the address.
    QStringList segments = identifier.split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = zr::webapi::pathSegment(segment);
    return segments.join(QLatin1Char('/'));
}

// The address with the API key masked, for the log.
QString metricsLoggedAddress(const QString& address)
{
    // The masked name has to match the "key" parameter that altmetricURLForRequestWithType() adds.
    return zr::web::maskedAddress(QUrl(address), {QStringLiteral("key")});
}

} // namespace

// --- Altmetric operation

ZRDataFetcherOperationAltmetrics::ZRDataFetcherOperationAltmetrics(const QString& identifier, qint64 requestType,
                                                                   const std::shared_ptr<ZRDataFetcher>& fetcher,
                                                                   const std::weak_ptr<ZROperationDelegate>& delegate,
                                                                   const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(nullptr, fetcher, delegate, observer)
{
    // An identifier that doesn't fit its type leaves the query unset. The constructor can't report
    // that; performOperation() does, with errorNoQuery, once no address can be built.
    setRequestType(requestType);
    const QString query = queryForIdentifier(identifier, requestType);
    if (!query.isEmpty())
        setQuery(query);
}

QString ZRDataFetcherOperationAltmetrics::className() const
{
    return QStringLiteral("ZRDataFetcherOperationAltmetrics");
}

// Brings an identifier into the form its request type needs, or returns an empty string when it
// doesn't fit or the type is unknown.
QString ZRDataFetcherOperationAltmetrics::queryForIdentifier(const QString& identifier, qint64 requestType)
{
    switch (requestType) {
    case 1:
        return zr::doiValue(identifier);
    case 2:
    // Both types take digits alone: "12345" passes, "PMC12345" gives an empty query.
    case 5: {
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        return digits.match(identifier).hasMatch() ? identifier : QString();
    }
    // The version suffix is dropped, so different versions of one paper lead to the same query.
    case 3: {
        const QString arXivID = zr::arXivValue(identifier);
        return arXivID.isEmpty() ? QString() : metricsWithoutVersion(arXivID);
    }
    // These two are passed on unchanged, without a check of their form.
    case 4:
    case 11:
        return identifier;
    default:
        return {};
    }
}

const QHash<int, qint64>& ZRDataFetcherOperationAltmetrics::errorCodesForHTTPStatus()
{
    // A status that isn't listed sets no error of its own: 403 becomes 1006, while 500 just ends
    // the run. 404 is absent because performOperation() treats it separately.
    static const QHash<int, qint64> codes{{403, 1006}, {420, 1007}, {502, -404}};
    return codes;
}

std::shared_ptr<ZRBibliometricRecordAltMetrics> ZRDataFetcherOperationAltmetrics::bibliometricRecord() const
{
    const std::lock_guard lock(m_recordMutex);
    return m_record;
}

QString ZRDataFetcherOperationAltmetrics::identifierURLPathComponent() const
{
    // The part of the last built address that follows baseURL(), including any query parameters.
    const std::lock_guard lock(m_recordMutex);
    return m_identifierURLPathComponent;
}

void ZRDataFetcherOperationAltmetrics::setIdentifierURLPathComponent(const QString& component)
{
    const std::lock_guard lock(m_recordMutex);
    m_identifierURLPathComponent = component;
}

QString ZRDataFetcherOperationAltmetrics::baseURL() const
{
    // The path ends in "/", so the component can be appended directly.
    return zr::webapi::serviceAddress(zr::metrics::altmetricAPIHostKey, QStringLiteral("api.altmetric.com"),
                                      QStringLiteral("/v1/"));
}

// Builds the request address from the query, the request type, the response shape and depth, and
// the optional key. An empty result means that no request can be made, which performOperation()
// reports as a missing query.
QString ZRDataFetcherOperationAltmetrics::altmetricURLForRequestWithType(qint64 type)
{
    const QString identifier = query();
    if (identifier.isEmpty())
        return {};
    // Cleared before the checks below, so an unsupported type or shape doesn't leave the component
    // of an earlier address behind.
    setIdentifierURLPathComponent(QString());
    // The first path of each pair serves response type 0, the second response type 1: an arXiv
    // identifier goes to "arxiv/" or to "fetch/arxiv_id/".
    static const QHash<qint64, QPair<const char*, const char*>> paths{
        {1, {"doi/", "fetch/doi/"}},   {2, {"pmid/", "fetch/pmid/"}}, {3, {"arxiv/", "fetch/arxiv_id/"}},
        {4, {"ads/", "fetch/ads_id/"}}, {5, {"id/", "fetch/id/"}},
    };
    const qint64 shape = responseType();
    // Type 11 isn't in the table, so it gives no address here; the Bookmetrix override accepts it.
    if ((shape != 0 && shape != 1) || !paths.contains(type))
        return {};
    // value() returns a temporary pair, which the const reference keeps alive for the rest of the
    // method.
    const auto& [shortPath, fullPath] = paths.value(type);
    QString component = QString::fromLatin1(shape == 0 ? shortPath : fullPath) + metricsPathSegments(identifier);
    QChar separator = QLatin1Char('?');
    // The key, when there is one, takes the "?", and later parameters must follow with "&". With
    // key K, response type 1 and depth 0, "10.1000/xyz" gives
    // "fetch/doi/10.1000/xyz?key=K&include_sections=score,counts,citation"; without a key the
    // sections follow the "?" directly.
    if (URLIncludesAPIKey()) {
        const QString key = zr::web::configuredSecret(zr::metrics::altmetricAPIKeySecret);
        if (!key.isEmpty()) {
            component += QStringLiteral("?key=") + zr::webapi::queryValue(key);
            separator = QLatin1Char('&');
        }
    }
    // Sections are requested for response type 1 alone. A depth other than 0 or 1 adds no
    // parameter.
    if (shape == 1) {
        const qint64 depth = responseDepth();
        if (depth == 1)
            component += separator
                + QStringLiteral("include_sections=score,counts,citation,images,selected_quotes,altmetric_score,posts");
        else if (depth == 0)
            component += separator + QStringLiteral("include_sections=score,counts,citation");
    }
    // The stored component carries the key too when one was added, so a log text built from it
    // needs the same masking as the full address.
    setIdentifierURLPathComponent(component);
    return baseURL() + component;
}

// The step subclasses replace to read their own answer format; performOperation() uses it for
// cached and fresh answers alike.
std::shared_ptr<ZRBibliometricRecordAltMetrics> ZRDataFetcherOperationAltmetrics::bibliometricRecordForQueryResponse(
    const QJsonObject& response, ZRError* error) const
{
    return ZRBibliometricRecordAltMetrics::recordWithDictionary(response, error);
}

void ZRDataFetcherOperationAltmetrics::cancel()
{
    // Runs before the notification, which reads error(). performOperation() also ends several
    // failed requests through this method, so a cancel doesn't have to come from outside.
    ZRDataFetcherOperation::cancel();
    postNotificationForBibliometricRecord(nullptr);
}

// A record means success and null means failure. Only failures are limited to one per run.
void ZRDataFetcherOperationAltmetrics::postNotificationForBibliometricRecord(
    const std::shared_ptr<ZRBibliometricRecordAltMetrics>& record)
{
    const ZRManagedObject* target = object().get();
    if (record) {
        // Wrapped as a pointer to the base record type, because a QVariant is read back by the
        // type it was stored with; receivers ask for that same type for both services.
        zr::fetch::postDownloadSuccessNotificationForAltmetricsData(
            QVariant::fromValue(std::shared_ptr<ZRBibliometricRecord>(record)), target);
        return;
    }
    // One failure notification per run, however often it is cancelled.
    if (m_failurePosted.exchange(true))
        return;
    // A failure carries a stand-alone record with score 0, so receivers find the same payload type
    // as on success.
    const std::shared_ptr<ZRBibliometricRecord> empty
        = ZRBibliometricRecordAltMetrics::recordWithDictionary(QJsonObject{{QStringLiteral("score"), 0.0}});
    zr::fetch::postDownloadFailureNotificationForAltmetricsData(QVariant::fromValue(empty), target, error());
}

// Takes over the PDF address a record may name, for a publication that has no download address
// yet; an existing one is never replaced.
void ZRDataFetcherOperationAltmetrics::recordPDFLink(const QJsonObject& response)
{
    const auto publication = object();
    // A missing "citation" or "pdf_url" yields an empty string through Qt's defaults, so no
    // separate checks are needed.
    const QString link = response.value(QStringLiteral("citation")).toObject().value(QStringLiteral("pdf_url")).toString();
    if (!publication || link.isEmpty() || !publication->externalURLForSource(ZRExternalURLSourceDownload).isEmpty())
        return;
    // The answer names the link: it must not send the PDF download to this
    // machine or the local link (a configured service host excepted).
    const QUrl address(link);
    if (!address.isValid() || address.host().isEmpty() || !zr::fetch::outsideAddressRequest(address)) {
        ZRLogInfo(QStringLiteral("Altmetrics fetcher ignored PDF download URL: %1").arg(address.toDisplayString()));
        return;
    }
    publication->setExternalURL(link, ZRExternalURLSourceDownload);
    // Saved before the update is announced, so receivers that react to the changed "external_urls"
    // work with the stored link.
    publication->save();
    ZRLogInfo(QStringLiteral("Altmetrics fetcher found PDF download URL: %1").arg(link));
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication,
                                                        QStringLiteral("external_urls"), ZRExternalIDSourceWeb);
}

// Answers from the stored response if there is one, otherwise asks the service. Each path that
// gets a record stores it in m_record and as the result before posting it.
void ZRDataFetcherOperationAltmetrics::performOperation()
{
    // Validity, not content, decides. The empty map stored after a 404 is still a valid variant,
    // so it takes this branch and no new request is sent.
    const QVariant cached = queryResponse();
    if (cached.isValid()) {
        const QJsonObject response = QJsonObject::fromVariantMap(cached.toMap());
        ZRLogInfo(QStringLiteral("Altmetrics fetcher: Fetching data from cache (%1 results)")
                      .arg(response.isEmpty() ? QStringLiteral("no") : QStringLiteral("has")));
        ZRError recordError;
        const auto record = bibliometricRecordForQueryResponse(response, &recordError);
        {
            // Set even when the record is null, so bibliometricRecord() reflects this run; the
            // lock is released before anything is posted.
            const std::lock_guard lock(m_recordMutex);
            m_record = record;
        }
        if (record) {
            setResult(QVariant::fromValue(std::shared_ptr<ZRBibliometricRecord>(record)));
            postNotificationForBibliometricRecord(record);
            return;
        }
        ZRError failure = ZRError::errorWithSender(
            className(), errorNoCachedRecord,
            metricsText("No bibliometric record to be created from cached altmetrics data."));
        // The reader's own reason is kept as the cause beneath the general message.
        failure.setUnderlyingError(recordError);
        setError(failure);
        ZRLogInfo(QStringLiteral("WARNING: no bibliometric record recovered data\nError: %1")
                      .arg(failure.debugDescription()));
        // Reported directly, without cancel(): the run finished, but the stored data gave no
        // record.
        postNotificationForBibliometricRecord(nullptr);
        return;
    }
    ZRLogInfo(QStringLiteral("Altmetrics fetcher: Fetching data from server"));

    // A virtual call: a Bookmetrix operation gets its own host and path here while the rest of the
    // run stays the same.
    const QString addressText = altmetricURLForRequestWithType(requestType());
    if (addressText.isEmpty()) {
        failWith(errorNoQuery, metricsText("Missing Altmetrics query"),
                 QStringLiteral("WARNING: Missing Altmetrics query: No suitable identifier given"));
        return;
    }
    if (isCancelled())
        return;
    const QUrl address(addressText, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) {
        failWith(errorNoURL, metricsText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create Altmetrics query URL: %1")
                     .arg(metricsLoggedAddress(addressText)));
        return;
    }
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(address);
    // The answer is limited to 16 × 1,048,576 = 16,777,216 bytes. The headers come from a virtual
    // method, which is how Bookmetrix adds its contact and token.
    const ZRHTTPResult answer = zr::webapi::sendServiceRequest(address, metricsMaximumAnswerSize,
                                                               headerValuesForRequest());
    // An empty body counts as a failure only with status 200. A 404 without a body goes on to the
    // status handling below and is still cached.
    if (!answer.hasResponse || (answer.data.isEmpty() && answer.response.statusCode() == 200)) {
        // Set before cancel(), because cancel() passes error() to the failure notification.
        if (answer.error)
            setError(answer.error);
        cancel();
        return;
    }
    if (isCancelled())
        return;

    // Every status but 200 ends the run here, with a mapped error where the table has one, so the
    // parser below sees successful answers alone.
    const int status = answer.response.statusCode();
    if (status != 200) {
        if (const auto mapped = errorCodesForHTTPStatus().constFind(status); mapped != errorCodesForHTTPStatus().cend())
            setError(ZRError::errorWithSender(className(), mapped.value(), QString()));
        // No record at the service is cached like an answer, so it is not
        // asked for again within the day.
        if (status == 404)
            setQueryResponse(QVariantMap());
        cancel();
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.data, &parseError);
    // Valid JSON whose top level is an array is turned down as well, as the record readers take an
    // object.
    if (!document.isObject()) {
        failWith(errorUnusableAnswer, metricsText("Couldn't parse altmetrics data"), QString(),
                 ZRError(QStringLiteral("ZRJSONErrorDomain"), parseError.error, parseError.errorString()));
        return;
    }
    // Stored before the record is read, so the raw answer remains as the query response when no
    // record can be made from it; on success it is replaced further down.
    setQueryResponse(document.object().toVariantMap());
    ZRError recordError;
    const auto record = bibliometricRecordForQueryResponse(document.object(), &recordError);
    {
        const std::lock_guard lock(m_recordMutex);
        m_record = record;
    }
    // Checked after m_record was updated, so a failed read leaves a null record there as well as
    // the error.
    if (!record) {
        failWith(errorUnusableAnswer, metricsText("Couldn't retrieve altmetrics data."),
                 QStringLiteral("WARNING: Error downloading altmetrics data for query URL: %1\nError: %2")
                     .arg(metricsLoggedAddress(addressText), recordError.debugDescription()),
                 recordError);
        return;
    }
    setResult(QVariant::fromValue(std::shared_ptr<ZRBibliometricRecord>(record)));
    // What the fetch event caches: stores keep no null.
    const QJsonObject stored = zr::jsonObjectByReplacingNullsWithBlanks(record->dictionaryRepresentation());
    // Replaces the raw answer with the record's own representation, which the cached branch must
    // be able to read on a later run. For Bookmetrix that form has no "book" wrapper.
    setQueryResponse(stored.toVariantMap());
    // Done before the success notification, so its receivers already find the PDF link on the
    // publication.
    recordPDFLink(stored);
    postNotificationForBibliometricRecord(record);
}

// --- Bookmetrix operation

QString ZRDataFetcherOperationBookmetrix::className() const
{
    return QStringLiteral("ZRDataFetcherOperationBookmetrix");
}

QString ZRDataFetcherOperationBookmetrix::baseURL() const
{
    return zr::webapi::serviceAddress(zr::metrics::bookmetrixAPIHostKey, QStringLiteral("api.bookmetrix.com"),
                                      QStringLiteral("/books/"));
}

// Takes DOIs (type 1) and ISBNs (type 11) and puts either straight after the base path without a
// prefix: "10.1000/xyz" becomes "/books/10.1000/xyz". Response shape and depth play no part here.
QString ZRDataFetcherOperationBookmetrix::altmetricURLForRequestWithType(qint64 type)
{
    setIdentifierURLPathComponent(QString());
    const QString identifier = query();
    if (identifier.isEmpty() || (type != 1 && type != 11))
        return {};
    const QString component = metricsPathSegments(identifier);
    setIdentifierURLPathComponent(component);
    return baseURL() + component;
}

QList<QPair<QByteArray, QByteArray>> ZRDataFetcherOperationBookmetrix::headerValuesForRequest() const
{
    // Starts from the inherited headers and adds to them. Contact and token are independent:
    // whichever isn't configured is left out, and the request is sent all the same.
    QList<QPair<QByteArray, QByteArray>> headers = ZRDataFetcherOperationAltmetrics::headerValuesForRequest();
    const QString contact = zr::web::configuredValue(zr::metrics::bookmetrixContactKey);
    const QString token = zr::web::configuredSecret(zr::metrics::bookmetrixTokenSecret);
    if (!contact.isEmpty())
        headers.append({QByteArrayLiteral("X_USER_EMAIL"), contact.toUtf8()});
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("X_USER_TOKEN"), token.toUtf8()});
    return headers;
}

std::shared_ptr<ZRBibliometricRecordAltMetrics> ZRDataFetcherOperationBookmetrix::bibliometricRecordForQueryResponse(
    const QJsonObject& response, ZRError* error) const
{
    // A fresh answer wraps the data in "book". Testing for that first tells it apart from the
    // stored form, which is read as a whole.
    const QJsonValue book = response.value(QStringLiteral("book"));
    if (book.isObject())
        return ZRBibliometricRecordBookmetrix::recordWithDictionary(book.toObject(), error);
    // The cached form: the book's own object.
    if (!response.isEmpty())
        return ZRBibliometricRecordBookmetrix::recordWithDictionary(response, error);
    // Reached for an empty object, such as the one stored after a 404. Callers may pass no error
    // pointer, so it is tested first.
    if (error)
        *error = ZRError(ZRDataFetcherErrorDomain, -504,
                         metricsText("Failed to create a bibliometric record with an empty backing dictionary."));
    return nullptr;
}

// --- Altmetric fetcher

QString ZRDataFetcherAltmetrics::className() const
{
    return QStringLiteral("ZRDataFetcherAltmetrics");
}

QString ZRDataFetcherAltmetrics::name() const
{
    return QStringLiteral("Altmetrics");
}

QString ZRDataFetcherAltmetrics::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationAltmetrics");
}

void ZRDataFetcherAltmetrics::init()
{
    // The base set-up comes first, so the values below take precedence over it.
    ZRDataFetcher::init();
    setIdentifier(ZRExternalIDSourceAltmetrics);
    setImportance(0.8);
}

qint64 ZRDataFetcherAltmetrics::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                    const QVariantMap& userInfo) const
{
    // The change list is ignored: any change to a publication with a usable identifier leads to a
    // query.
    static_cast<void>(userInfo);
    const auto* publication = object.modelType() == 0 ? dynamic_cast<const ZRPublication*>(&object) : nullptr;
    if (!publication)
        return 0;
    // The order is the priority: a publication with both a DOI and a PubMed identifier is asked
    // for by DOI. The arXiv version is removed here because operations built by makeOperation()
    // don't pass through queryForIdentifier().
    const QList<QPair<qint64, QString>> candidates{
        {1, publication->doi()},
        {2, publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED)},
        {3, metricsWithoutVersion(publication->repositoryIDForSource(ZRRepositoryIDSourceARXIV))},
        {4, publication->repositoryIDForSource(ZRRepositoryIDSourceADS)},
        {5, publication->repositoryIDForSource(ZRRepositoryIDSourceALTMETRIC)},
    };
    for (const auto& [type, value] : candidates) {
        if (!value.isEmpty()) {
            query = value;
            return type;
        }
    }
    return 0;
}

// Separate from fetchDataForIdentifier() so that a subclass can supply its own operation type. The
// observer is left empty for the caller to fill in.
std::shared_ptr<ZRDataFetcherOperationAltmetrics> ZRDataFetcherAltmetrics::makeIdentifierOperation(
    const QString& identifier, qint64 requestType)
{
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    return std::make_shared<ZRDataFetcherOperationAltmetrics>(identifier, requestType, self, self,
                                                              std::weak_ptr<ZROperationObserver>());
}

std::shared_ptr<ZRDataFetcherOperationAltmetrics> ZRDataFetcherAltmetrics::fetchDataForIdentifier(
    const QString& identifier, qint64 requestType, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    // Null is returned for an empty identifier alone. One that doesn't fit its type still yields
    // an operation, which then fails for want of a query.
    if (identifier.isEmpty())
        return nullptr;
    const auto operation = makeIdentifierOperation(identifier, requestType);
    // Set before the start, so the observer can't miss an early event.
    operation->setObserver(observer);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherAltmetrics::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRDataFetcherOperationAltmetrics>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}

// --- Bookmetrix fetcher

QString ZRDataFetcherBookmetrix::className() const
{
    return QStringLiteral("ZRDataFetcherBookmetrix");
}

QString ZRDataFetcherBookmetrix::name() const
{
    return QStringLiteral("Bookmetrix");
}

QString ZRDataFetcherBookmetrix::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationBookmetrix");
}

void ZRDataFetcherBookmetrix::init()
{
    // The parent's init() sets the Altmetrics identifier and importance 0.8, so it has to run
    // before both are overwritten here.
    ZRDataFetcherAltmetrics::init();
    setIdentifier(ZRExternalIDSourceBookmetrix);
    setImportance(0.7);
}

qint64 ZRDataFetcherBookmetrix::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                    const QVariantMap& userInfo) const
{
    static_cast<void>(userInfo);
    const auto* publication = object.modelType() == 0 ? dynamic_cast<const ZRPublication*>(&object) : nullptr;
    if (!publication)
        return 0;
    // The DOI is preferred and the ISBN is the fallback. The types returned, 1 and 11, are the two
    // the Bookmetrix operation can build an address for.
    if (!publication->doi().isEmpty()) {
        query = publication->doi();
        return 1;
    }
    if (!publication->isbn().isEmpty()) {
        query = publication->isbn();
        return 11;
    }
    return 0;
}

// Lets the inherited fetchDataForIdentifier() create Bookmetrix operations; without it that call
// would ask the Altmetric service.
std::shared_ptr<ZRDataFetcherOperationAltmetrics> ZRDataFetcherBookmetrix::makeIdentifierOperation(
    const QString& identifier, qint64 requestType)
{
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    return std::make_shared<ZRDataFetcherOperationBookmetrix>(identifier, requestType, self, self,
                                                              std::weak_ptr<ZROperationObserver>());
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherBookmetrix::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // Overridden for the same reason on the publication path: the parent would build an operation
    // for the other service.
    return std::make_shared<ZRDataFetcherOperationBookmetrix>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
