/*
 * Sends search requests to the Elsevier API and returns the XML answers, for Scopus and
 * ScienceDirect. A subclass supplies the address template, optionally wrapped in a proxy address;
 * the request builder fills in query, key, view and paging, and the sender turns transfer, parse
 * and service failures into errors. XMLResponse ties these steps together and repeats a refused
 * request with a simpler view or a smaller page. The response view is state of the client and can
 * change during a call, as can the caller's page size. Texts for the log or for service errors
 * pass through maskedText first, so that the configured key does not appear in them.
 */
#include "ZRFoundation/search/elsevier/ZRElsevierAPIClient.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString elsevierSender = QStringLiteral("ZRElsevierAPIClient");

// Looks up the translation under the fixed context "ZRElsevierAPIClient", whichever subclass is
// running.
QString elsevierText(const char* text)
{
    return QCoreApplication::translate("ZRElsevierAPIClient", text);
}

// The placeholders of a request template, filled in one pass so that no
// filled-in value is read as a placeholder again.
const QRegularExpression& elsevierPlaceholder()
{
    // Compiled once and shared. Only these six names match; other text in braces stays in the
    // address as it is.
    static const QRegularExpression pattern(QStringLiteral("\\{(query|apiKey|httpAccept|view|count|start)\\}"));
    return pattern;
}

// Copies the text between matches and replaces each match with its value; a name missing from the
// table becomes empty. With query "{count}" and count 25, "q={query}&n={count}" gives
// "q={count}&n=25": the inserted "{count}" is not expanded, because matching runs over the
// template and not over the result.
QString elsevierFilledTemplate(const QString& text, const QHash<QString, QString>& values)
{
    QString filled;
    filled.reserve(text.size() + 256);
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = elsevierPlaceholder().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        filled += QStringView(text).mid(from, match.capturedStart() - from);
        filled += values.value(match.captured(1));
        from = match.capturedEnd();
    }
    filled += QStringView(text).mid(from);
    return filled;
}

// The address inside the proxy template as the download layer puts it there:
// the target in place of the first "%@", without its scheme when the template
// writes "/%@".
QString elsevierProxied(const QString& address, const QString& proxyTemplate)
{
    // Without a proxy, or with a template that has no place for the target, the address is used
    // directly.
    if (proxyTemplate.isEmpty() || !proxyTemplate.contains(QLatin1String("%@")))
        return address;
    QString target = address;
    if (proxyTemplate.contains(QLatin1String("/%@"))) {
        for (const char* scheme : {"https://", "http://"})
            if (target.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
                target = target.mid(static_cast<qsizetype>(qstrlen(scheme)));
                break;
            }
    }
    // Only the first "%@" is replaced, and 2 skips its two characters; a second one would stay in
    // the address.
    const qsizetype at = proxyTemplate.indexOf(QLatin1String("%@"));
    return proxyTemplate.left(at) + target + proxyTemplate.mid(at + 2);
}

} // namespace

// --- Client

ZRElsevierAPIClient::ZRElsevierAPIClient(ZRElsevierAPIType apiType, ZRElsevierAPIResponseView responseView)
    : m_apiType(apiType)
    , m_responseView(responseView)
{ }

std::shared_ptr<ZRElsevierAPIClient> ZRElsevierAPIClient::clientWithAPIType(
    ZRElsevierAPIType apiType, ZRElsevierAPIResponseView responseView)
{
    return std::make_shared<ZRElsevierAPIClient>(apiType, responseView);
}

QString ZRElsevierAPIClient::className() const
{
    return elsevierSender;
}

// Follows the view in force at the time of the call. XMLResponse may lower the view to standard,
// so the value for a given answer has to be read after that answer has come.
qint64 ZRElsevierAPIClient::responseQuality() const
{
    return responseView() == ZRElsevierAPIResponseViewStandard ? 50 : 90;
}

// Virtual, so the paging code in XMLResponse picks up the subclass's size.
qint64 ZRElsevierAPIClient::defaultPageSize() const
{
    return classDefaultPageSize;
}

QString ZRElsevierAPIClient::baseURLForAPIType(ZRElsevierAPIType apiType, const QString& proxyTemplate)
{
    QString path;
    if (apiType == ZRElsevierAPITypeScopus)
        path = QStringLiteral("/content/search/scopus");
    else if (apiType == ZRElsevierAPITypeScienceDirect)
        path = QStringLiteral("/content/search/scidir");
    else
        return QString();
    // The proxy is applied while the placeholders are still in the address; requestWithBaseURL
    // fills them later. It also removes "&apiKey={apiKey}" by exact text when no key is
    // configured, so that piece must keep its spelling and must not become the first parameter.
    const QString address = zr::webapi::serviceAddress(ZRElsevierAPIHostKey, QStringLiteral("api.elsevier.com"),
        path + QStringLiteral("?query={query}&apiKey={apiKey}&httpAccept={httpAccept}&view={view}&count={count}&start={start}"));
    return elsevierProxied(address, proxyTemplate);
}

QString ZRElsevierAPIClient::baseURLWithProxyTemplate(const QString& proxyTemplate) const
{
    static_cast<void>(proxyTemplate);
    // XMLResponse calls this method for its address, so encoded queries can be sent only through a
    // subclass that overrides it.
    throw ZRAbstractMethodException(QStringLiteral("Implement in subclass"));
}

// Maps HTTP statuses to the application's error codes. The caller uses -500 for a status that is
// not listed, which includes 0 for no response and 200 with a service error in the body.
const QHash<int, qint64>& ZRElsevierAPIClient::errorCodesForHTTPStatus()
{
    static const QHash<int, qint64> codes = {
        {400, 1004},
        {401, 1006},
        {403, 1005},
        {405, 1004},
        {406, 1004},
        {429, 1007},
        {500, -500},
    };
    return codes;
}

QString ZRElsevierAPIClient::requestValueForResponseView(ZRElsevierAPIResponseView view)
{
    if (view == ZRElsevierAPIResponseViewStandard)
        return QStringLiteral("STANDARD");
    if (view == ZRElsevierAPIResponseViewComplete)
        return QStringLiteral("COMPLETE");
    // A null string marks an unknown view; requestWithBaseURL tests for null and then builds no
    // request.
    return QString();
}

// Works in two passes: the value of the apiKey parameter goes first, whatever it is, then the
// configured key wherever else it occurs. "?apiKey=abc&view=STANDARD" becomes
// "?apiKey=...&view=STANDARD".
QString ZRElsevierAPIClient::maskedText(const QString& text)
{
    static const QRegularExpression keyValue(QStringLiteral("([?&]apiKey=)[^&#\\s]*"));
    QString masked = text;
    masked.replace(keyValue, QStringLiteral("\\1..."));
    const QString key = zr::web::configuredSecret(ZRElsevierAPIKeySecret);
    // The test for an empty key is needed: replacing an empty string would insert the dots between
    // all characters of the text.
    if (!key.isEmpty()) {
        masked.replace(key, QStringLiteral("..."));
        // In an address the key may appear percent-encoded, for instance inside an error
        // description, so this form is replaced too when it differs from the plain one.
        const QString escaped = zr::webapi::queryValue(key);
        if (escaped != key)
            masked.replace(escaped, QStringLiteral("..."));
    }
    return masked;
}

// Builds the request without sending it. The query must already be escaped, because it is inserted
// unchanged, while the key is escaped here.
std::optional<ZRHTTPRequest> ZRElsevierAPIClient::requestWithBaseURL(const QString& baseURL, const QString& encodedQuery,
    ZRElsevierAPIResponseView responseView, qint64 pageSize, qint64 offset, ZRError* error)
{
    const QString view = requestValueForResponseView(responseView);
    // These cases return no request and leave the error unset, unlike the address failures further
    // down.
    if (baseURL.isEmpty() || encodedQuery.isEmpty() || view.isNull())
        return std::nullopt;
    const QString key = zr::web::configuredSecret(ZRElsevierAPIKeySecret);
    QString withKey = baseURL;
    // Without a key the whole parameter is dropped instead of being sent empty. This must happen
    // before filling, while the placeholder text can still be found.
    if (key.isEmpty())
        withKey.remove(QStringLiteral("&apiKey={apiKey}"));
    const QString address = elsevierFilledTemplate(withKey,
        {
            {QStringLiteral("query"), encodedQuery},
            {QStringLiteral("apiKey"), zr::webapi::queryValue(key)},
            {QStringLiteral("httpAccept"), zr::webQueryString(QStringLiteral("application/xml"))},
            {QStringLiteral("view"), view},
            {QStringLiteral("count"), QString::number(pageSize)},
            {QStringLiteral("start"), QString::number(offset)},
        });
    // From here on the address itself holds the key; log lines must use this masked copy.
    const QString masked = maskedText(address);
    ZRLogInfo(QStringLiteral("Query: %1").arg(masked));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        zrSetError(error, ZRError::errorWithSender(elsevierSender, 1002, elsevierText("Could not create URL from Elsevier API query.")));
        ZRLogError(QStringLiteral("WARNING: Could not create URL for Elsevier API query \"%1\": %2")
                       .arg(maskedText(QUrl::fromPercentEncoding(encodedQuery.toUtf8())), masked));
        return std::nullopt;
    }
    // An address can be valid and have a host but still use another scheme, for example one named
    // in the configured host or the proxy template.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
        zrSetError(error,
            ZRError::errorWithSender(elsevierSender, 1002, elsevierText("Could not create URL request from Elsevier API query.")));
        ZRLogError(QStringLiteral("WARNING: Could not create URL request for Elsevier API query URL: %1").arg(masked));
        return std::nullopt;
    }
    ZRHTTPRequest request(url);
    request.maximumBodySize = zr::webapi::maximumAnswerSize;
    return request;
}

std::optional<ZRXMLDocument> ZRElsevierAPIClient::XMLResponseForRequest(
    const std::optional<ZRHTTPRequest>& request, std::optional<ZRHTTPResponse>* response, ZRError* error)
{
    if (!request)
        return std::nullopt;
    // The options are set on a copy, so the caller's request stays unchanged.
    ZRHTTPRequest sent = *request;
    // The configured host may be a machine of one's own; the redirects it
    // answers with are held to the public network.
    sent.refusesLocalPeers = true;
    sent.trustedOrigin = sent.url;
    const ZRHTTPResult result = zr::http::send(sent);
    // Handed out before any of the failure returns below, since XMLResponse decides on its retries
    // by the status of failed requests.
    if (response)
        *response = result.hasResponse ? std::optional<ZRHTTPResponse>(result.response) : std::nullopt;
    const QString masked = maskedText(request->url.toString(QUrl::FullyEncoded));
    // An empty body counts as unavailable whatever the status. The status still reaches the caller
    // through the response, so an empty 403 can still lead to a retry.
    if (result.data.isEmpty()) {
        zrSetError(error, zr::webapi::serviceUnavailableError(elsevierSender));
        ZRLogError(QStringLiteral("WARNING: Error downloading Elsevier API response data for request: %1\nError: %2")
                       .arg(masked, maskedText(result.error.debugDescription())));
        return std::nullopt;
    }
    ZRError parseError;
    ZRXMLDocument document = ZRXMLDocument::fromData(result.data, ZRXMLDocument::Tidy, &parseError);
    if (document.isNull() || document.rootElement().isNull()) {
        ZRError failure = ZRError::errorWithSender(elsevierSender, 1001, elsevierText("Error parsing Elsevier API response data."));
        // The parser's own error is kept as the underlying one, behind the general code 1001.
        failure.setUnderlyingError(parseError);
        zrSetError(error, failure);
        ZRLogError(QStringLiteral("WARNING: Error parsing Elsevier API response data for request: %1\nError: %2")
                       .arg(masked, maskedText(parseError.debugDescription())));
        return std::nullopt;
    }
    QString serviceMessage;
    // The service can describe a failure inside the XML, so the body is searched whatever the HTTP
    // status is.
    const QList<ZRXMLNode> statuses = document.rootElement().nodesForXPath(QStringLiteral("//service-error/status"));
    if (!statuses.isEmpty()) {
        // Reads a child of the first status element; a missing child gives an empty string, and
        // the message is then only partly filled.
        const auto first = [&statuses](const char* path) {
            const QList<ZRXMLNode> found = statuses.first().nodesForXPath(QString::fromLatin1(path));
            return found.isEmpty() ? QString() : found.first().stringValue();
        };
        serviceMessage = QStringLiteral("%1: %2").arg(first("./statusCode"), first("./statusText"));
        ZRLogError(QStringLiteral("WARNING: Error for Elsevier API request: %1\nError: %2").arg(masked, maskedText(serviceMessage)));
    }
    const int status = result.hasResponse ? result.response.statusCode() : 0;
    // A document is returned only for status 200 without a service error. For another status
    // without such an element the message in the error is empty.
    if (!statuses.isEmpty() || status != 200) {
        ZRLogInfo(QStringLiteral("Elsevier API response HTTP status: %1").arg(status));
        zrSetError(error,
            ZRError::errorWithSender(elsevierSender, errorCodesForHTTPStatus().value(status, -500), maskedText(serviceMessage)));
        return std::nullopt;
    }
    return document;
}

// The entry point for a query, with both retries still available. The page size is passed by
// reference: after the call it holds the size last requested, which the caller needs for computing
// the next offset.
std::optional<ZRXMLDocument> ZRElsevierAPIClient::XMLResponseForEncodedQuery(
    const QString& encodedQuery, const QString& proxyTemplate, qint64& pageSize, qint64 offset, ZRError* error)
{
    return XMLResponse(encodedQuery, proxyTemplate, pageSize, offset, error, false, false);
}

std::optional<ZRXMLDocument> ZRElsevierAPIClient::XMLResponse(const QString& encodedQuery, const QString& proxyTemplate,
    qint64& pageSize, qint64 offset, ZRError* error, bool viewRetried, bool pageRetried)
{
    // Zero or a negative size means "use the default", and the chosen size is written back to the
    // caller.
    if (pageSize <= 0)
        pageSize = defaultPageSize();
    const ZRElsevierAPIResponseView view = responseView();
    const auto request = requestWithBaseURL(baseURLWithProxyTemplate(proxyTemplate), encodedQuery, view, pageSize, offset, error);
    if (!request)
        return std::nullopt;
    std::optional<ZRHTTPResponse> response;
    std::optional<ZRXMLDocument> document = XMLResponseForRequest(request, &response, error);
    // Status 0 stands for no response and matches neither retry condition.
    const int status = response ? response->statusCode() : 0;
    // Each retry changes what the request asks for, so the same refusal cannot
    // send it round again; the flags only make that certain.
    if (status == 403 && view == ZRElsevierAPIResponseViewComplete && !viewRetried) {
        setResponseView(ZRElsevierAPIResponseViewStandard);
        ZRLogInfo(QStringLiteral("Received authorization error for Elsevier API request, retrying with standard view…"));
        return XMLResponse(encodedQuery, proxyTemplate, pageSize, offset, error, true, pageRetried);
    }
    // Only Scopus requests above the default page size are repeated this way. Together with the
    // view change, one call sends at most three requests: for example complete view (403),
    // standard view (400), then standard view with the default page size. The offset stays the
    // same throughout.
    if (status == 400 && apiType() == ZRElsevierAPITypeScopus && pageSize > defaultPageSize() && !pageRetried) {
        pageSize = defaultPageSize();
        ZRLogInfo(QStringLiteral("Received invalid input error for Scopus request, retrying with %1 records per page…").arg(pageSize));
        return XMLResponse(encodedQuery, proxyTemplate, pageSize, offset, error, viewRetried, true);
    }
    return document;
}

// --- Scopus

ZRScopusAPIClient::ZRScopusAPIClient(ZRElsevierAPIResponseView responseView)
    : ZRElsevierAPIClient(ZRElsevierAPITypeScopus, responseView)
{ }

// Returns no client, because this class fixes its API type in the constructor; create it directly
// with the wanted view.
std::shared_ptr<ZRElsevierAPIClient> ZRScopusAPIClient::clientWithAPIType(ZRElsevierAPIType, ZRElsevierAPIResponseView)
{
    return nullptr;
}

QString ZRScopusAPIClient::className() const
{
    return QStringLiteral("ZRScopusAPIClient");
}

// Forwards to the class-level function, which builds the same address without needing a client.
QString ZRScopusAPIClient::baseURLWithProxyTemplate(const QString& proxyTemplate) const
{
    return classBaseURLWithProxyTemplate(proxyTemplate);
}

QString ZRScopusAPIClient::classBaseURLWithProxyTemplate(const QString& proxyTemplate)
{
    return baseURLForAPIType(ZRElsevierAPITypeScopus, proxyTemplate);
}

// --- ScienceDirect

ZRScienceDirectAPIClient::ZRScienceDirectAPIClient(ZRElsevierAPIResponseView responseView)
    : ZRElsevierAPIClient(ZRElsevierAPITypeScienceDirect, responseView)
{ }

// As with Scopus, the type arguments are ignored and no client comes back.
std::shared_ptr<ZRElsevierAPIClient> ZRScienceDirectAPIClient::clientWithAPIType(ZRElsevierAPIType, ZRElsevierAPIResponseView)
{
    return nullptr;
}

QString ZRScienceDirectAPIClient::className() const
{
    return QStringLiteral("ZRScienceDirectAPIClient");
}

// Replaces the base size wherever XMLResponse needs a default, here for a page size of zero or
// less; the retry with a smaller page does not apply to this API.
qint64 ZRScienceDirectAPIClient::defaultPageSize() const
{
    return classDefaultPageSize;
}

QString ZRScienceDirectAPIClient::baseURLWithProxyTemplate(const QString& proxyTemplate) const
{
    return classBaseURLWithProxyTemplate(proxyTemplate);
}

// The template returned still contains its placeholders, so it has to go through
// requestWithBaseURL before it can be sent.
QString ZRScienceDirectAPIClient::classBaseURLWithProxyTemplate(const QString& proxyTemplate)
{
    return baseURLForAPIType(ZRElsevierAPITypeScienceDirect, proxyTemplate);
}
