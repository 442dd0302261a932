#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZRHTTPRequest.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// Which of the publisher's search APIs a client asks.
using ZRElsevierAPIType = qint64;
inline constexpr ZRElsevierAPIType ZRElsevierAPITypeScopus = 1;
inline constexpr ZRElsevierAPIType ZRElsevierAPITypeScienceDirect = 2;

// How much of each record the API is asked for.
using ZRElsevierAPIResponseView = qint64;
inline constexpr ZRElsevierAPIResponseView ZRElsevierAPIResponseViewStandard = 0;
inline constexpr ZRElsevierAPIResponseView ZRElsevierAPIResponseViewComplete = 1;

// The configuration key of the API's host (https unless the value names a
// scheme) and the secret name of the application's API key. The service
// issues keys to applications, so the key lives only in configuration or the
// secret store; without one the request goes out without "apiKey" and the
// service's refusal is reported.
inline const QString ZRElsevierAPIHostKey = QStringLiteral("elsevier_api_host");
inline const QString ZRElsevierAPIKeySecret = QStringLiteral("elsevier_api_key");

// The client the Scopus and ScienceDirect engines ask for one page of search
// results as an XML document. It builds the request (API, key, format, view,
// page size, 0-based start), sends it on the calling thread, turns service
// errors and HTTP statuses into errors, and retries once in two known cases:
// an authorization refusal of the complete view (the client then asks for the
// standard view for the rest of its life) and, on Scopus, an invalid-input
// refusal of a page larger than the default (the caller's page size is
// lowered). No logged text ever holds the key: it is shown as "...".
class ZRElsevierAPIClient : public ZRSearchEngineAPIClientProtocol {
public:
    static constexpr qint64 classDefaultPageSize = 25;

    explicit ZRElsevierAPIClient(ZRElsevierAPIType apiType,
        ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);
    ~ZRElsevierAPIClient() override = default;
    ZRElsevierAPIClient(const ZRElsevierAPIClient&) = delete;
    ZRElsevierAPIClient& operator=(const ZRElsevierAPIClient&) = delete;

    // A client of any API type; the subclasses, which fix their API, refuse
    // this form and answer none.
    static std::shared_ptr<ZRElsevierAPIClient> clientWithAPIType(
        ZRElsevierAPIType apiType, ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);

    virtual QString className() const;

    // 90 while the complete view is asked for, 50 for the standard view.
    qint64 responseQuality() const override;
    // 25 here and on Scopus, 30 on ScienceDirect.
    virtual qint64 defaultPageSize() const;

    // The request template of the API on the configured host, or a null text
    // for another type; wrapped in the proxy template (its "%@" replaced by
    // the address) when the template has content. The template's own
    // placeholders survive the wrapping.
    static QString baseURLForAPIType(ZRElsevierAPIType apiType, const QString& proxyTemplate);
    // The subclasses' API template; raises ZRAbstractMethodException here.
    virtual QString baseURLWithProxyTemplate(const QString& proxyTemplate) const;
    // HTTP status to error code; a status missing from it gives -500.
    static const QHash<int, qint64>& errorCodesForHTTPStatus();
    // "STANDARD", "COMPLETE", or a null text for any other view.
    static QString requestValueForResponseView(ZRElsevierAPIResponseView view);

    // The GET request of one page; none (no error) without a template or query
    // or for another view, none with error 1002 when no URL can be made.
    static std::optional<ZRHTTPRequest> requestWithBaseURL(const QString& baseURL, const QString& encodedQuery,
        ZRElsevierAPIResponseView responseView, qint64 pageSize, qint64 offset, ZRError* error);
    // Sends the request and reads the answer; the HTTP response is handed
    // back when one came. Errors: -503 no data, 1001 no XML, the status table's
    // code for a service-error element or a status other than 200.
    static std::optional<ZRXMLDocument> XMLResponseForRequest(
        const std::optional<ZRHTTPRequest>& request, std::optional<ZRHTTPResponse>* response, ZRError* error);
    // One page for the encoded query (the text of the "query" value, escaped):
    // a page size of 0 becomes the default; the page size is handed back
    // lowered when the Scopus retry lowered it. `error` keeps a refused first
    // attempt's error even when the retry succeeds.
    std::optional<ZRXMLDocument> XMLResponseForEncodedQuery(const QString& encodedQuery, const QString& proxyTemplate,
        qint64& pageSize, qint64 offset, ZRError* error);

    ZRElsevierAPIType apiType() const { return m_apiType.load(); }
    void setApiType(ZRElsevierAPIType type) { m_apiType.store(type); }
    // Read and written by the operations of one engine on their own threads.
    ZRElsevierAPIResponseView responseView() const { return m_responseView.load(); }
    void setResponseView(ZRElsevierAPIResponseView view) { m_responseView.store(view); }

    // The text with the configured key and every "apiKey" value shown as "...".
    static QString maskedText(const QString& text);

private:
    std::optional<ZRXMLDocument> XMLResponse(const QString& encodedQuery, const QString& proxyTemplate,
        qint64& pageSize, qint64 offset, ZRError* error, bool viewRetried, bool pageRetried);

    std::atomic<ZRElsevierAPIType> m_apiType;
    std::atomic<ZRElsevierAPIResponseView> m_responseView;
};

class ZRScopusAPIClient : public ZRElsevierAPIClient {
public:
    explicit ZRScopusAPIClient(ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);
    // Refused: the API is Scopus.
    static std::shared_ptr<ZRElsevierAPIClient> clientWithAPIType(
        ZRElsevierAPIType apiType, ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);
    QString className() const override;
    QString baseURLWithProxyTemplate(const QString& proxyTemplate) const override;
    static QString classBaseURLWithProxyTemplate(const QString& proxyTemplate);
};

class ZRScienceDirectAPIClient : public ZRElsevierAPIClient {
public:
    static constexpr qint64 classDefaultPageSize = 30;

    explicit ZRScienceDirectAPIClient(ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);
    // Refused: the API is ScienceDirect.
    static std::shared_ptr<ZRElsevierAPIClient> clientWithAPIType(
        ZRElsevierAPIType apiType, ZRElsevierAPIResponseView responseView = ZRElsevierAPIResponseViewComplete);
    QString className() const override;
    qint64 defaultPageSize() const override;
    QString baseURLWithProxyTemplate(const QString& proxyTemplate) const override;
    static QString classBaseURLWithProxyTemplate(const QString& proxyTemplate);
};
