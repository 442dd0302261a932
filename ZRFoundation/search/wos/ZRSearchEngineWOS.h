#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The domain of the session errors (codes 1 to 10).
inline const QString ZRSearchEngineWOSErrorDomain = QStringLiteral("ZRSearchEngineWOSErrorDomain");
// The user default that keeps the access alert from being shown again.
inline const QString ZRWOSWebserviceAccessDisabledKey = QStringLiteral("wos_webservice_access_disabled");

namespace zr::wos {
// Configuration keys (zr::web::configuredValueOr): the host of both web
// services, the host of the full-record links, the public web host, and the
// support addresses the messages name. Hosts are reached over https unless a
// value names its scheme.
inline const QString serviceHostKey = QStringLiteral("wos_service_host");
inline const QString gatewayHostKey = QStringLiteral("wos_gateway_host");
inline const QString websiteHostKey = QStringLiteral("wos_website_host");
inline const QString vendorSupportAddressKey = QStringLiteral("wos_vendor_support_address");
inline const QString makerHelpAddressKey = QStringLiteral("wos_maker_help_address");
inline const QString makerSupportEmailKey = QStringLiteral("wos_maker_support_email");

inline const QString authenticationPath = QStringLiteral("/esti/wokmws/ws/WOKMWSAuthenticate");
inline const QString searchPath = QStringLiteral("/esti/wokmws/ws/WokSearchLite");

// The built-in endpoints on the configured service host.
QString builtInAuthenticationEndpoint();
QString builtInSearchEndpoint();
// The link to one record's full page on the gateway host.
QString fullRecordAddress(const QString& accessionNumber);
// The endpoint on the service host followed by "." and the host of the
// filled proxy template; the endpoint itself when that forms no address.
QString proxyHostEndpoint(const QString& endpoint, const QString& proxyTemplate);

// The largest answer read, and the most records one answer gives.
inline constexpr qint64 maximumAnswerSize = qint64(32) << 20;
inline constexpr qsizetype maximumRecordsPerAnswer = 1000;
// The longest "Set-Cookie" header and session identifier kept.
inline constexpr qsizetype maximumCookieHeaderSize = 8192;
inline constexpr qsizetype maximumSessionIdentifierSize = 1024;

// The access alert, as the user interface layer shows it: a sheet on the main
// window with the message, one "OK" button, the informative text and a
// "Do not show again" box (under ZRWOSWebserviceAccessDisabledKey); the
// presenter answers whether that box was ticked, for the engine to store (an
// alert that stores it itself answers NO). Called on the main thread.
// Without a presenter the texts are logged.
struct AccessAlert {
    QString messageText;
    QString informativeText;
    QString buttonTitle;
    QString suppressionTitle;
};
using AccessAlertPresenter = std::function<bool(const AccessAlert& alert)>;
void setAccessAlertPresenter(AccessAlertPresenter presenter);
AccessAlertPresenter accessAlertPresenter();

// The text of a template in the resources' "Soap" folder; empty when there is
// none (the service's answer then decides the outcome).
QString soapTemplate(const QString& name);
// One SOAP call, blocking the calling thread, its answer held to
// maximumAnswerSize. Answers of an HTTP error status are read too: the
// services state their faults in them.
ZRHTTPResult sendSOAPRequest(ZRHTTPRequest request);
} // namespace zr::wos

// The settings view of the engine as the engine sees it: the values of its
// controls. The view of the app layer mirrors these; the rules that tie the
// controls together live in the engine, so they run without widgets.
class ZRSearchEngineWOSSettingsView : public ZRPluginView {
public:
    QString batchSizeText;
    qint64 batchSizeStepperValue = 0;
    // The tag of the selected edition item (0 to 4).
    qint64 selectedEditionTag = 0;
    bool useProxyChecked = false;
    bool useCustomURLChecked = false;
    QString customURLText;
    QString customAuthenticationURLText;
    bool customURLFieldsEnabled = false;
};

// The citation index through its two SOAP web services: an authentication
// service that opens and closes a session, and a lite search service that
// answers a query with one page of records. The session is held here, by the
// engine the shared controller keeps, and lasts for the process; it is closed
// when the application quits and the network can be reached.
class ZRSearchEngineWOS : public ZRSearchEnginePlugin {
public:
    static inline const QString batchSizeKey = QStringLiteral("batch_size");
    static inline const QString useProxyKey = QStringLiteral("use_proxy");
    static inline const QString editionKey = QStringLiteral("edition");
    static inline const QString useCustomURLKey = QStringLiteral("use_custom_url");
    static inline const QString customURLKey = QStringLiteral("custom_url");
    static inline const QString customAuthenticationURLKey = QStringLiteral("custom_authentication_url");

    ~ZRSearchEngineWOS() override;

    QString className() const override;
    // "Web of Science".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "WoS", identifier ZRRepositoryIDSourceWOS, the public web
    // host, quality 90; listens for the quit notification.
    void setupPlugin() override;
    // "batch_size" "20", "use_proxy" "NO", "edition" "0", "use_custom_url"
    // "NO", and the built-in endpoints as "custom_url" and
    // "custom_authentication_url", each only while unset.
    void registerPrefs() override;

    // The custom authentication endpoint while "use_custom_url" is on and
    // set (logged, and still used, when it forms no address); else the
    // built-in one. Never through the proxy.
    QString authBaseURL() const;

    // Opens a session; NO with a session error (domain
    // ZRSearchEngineWOSErrorDomain) and the session left as it was.
    bool authenticateWithError(ZRError* error);
    // Closes the open session; NO with error 8 without one, 1, 9 or 3.
    bool closeSessionWithError(ZRError* error);
    // {"Cookie": "SID=<sessionCookie>"}; none without a session.
    std::optional<QList<QPair<QByteArray, QByteArray>>> cookie() const;
    // Closes an open session when the network is reachable.
    void tomelyWillQuit(const ZRNotification& notification);

    // The session identifier in double quotes; null without a session.
    QString sessionCookie() const;
    void setSessionCookie(const QString& cookie);

    // The settings view (ZRSearchEngineWOSSettingsView).
    void restoreConfiguration() override;
    void saveConfiguration() override;
    void toggleUseProxyCheckBox(bool on);
    void toggleCustomURLCheckBox(bool on);

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;

private:
    std::shared_ptr<ZRSearchEngineWOSSettingsView> wosSettingsView() const;
    bool boolPreference(const QString& key) const;

    mutable std::mutex m_sessionMutex;
    QString m_sessionCookie;
    // One session call at a time: a search's sign-in and the quit handler's
    // close never cross.
    std::mutex m_sessionCallMutex;
};

class ZRSearchEngineOperationWOS : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationWOS(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The search endpoint: the custom one, then the proxy host form, then the
    // built-in one.
    QString baseURL() const override;
    // "batch_size" as a whole number; 0 when it holds none.
    quint64 defaultPageSize() const override;
    // The translated query, kept as translatedQuery; not URL-escaped.
    QString encodedQuery() override;
    // What the last encodedQuery gave; null before.
    QString translatedQuery() const;
    // " and ", " or ", " not ".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The edition code of "edition": "SCI", "SSCI", "AHCI", "IC" or "CCR".
    QString selectedEdition() const;
    // The search envelope for the parameters ("userQuery", "databaseId",
    // "collection", "edition", "firstRecord", "count"); none without
    // "userQuery" or when the endpoint forms no address.
    std::optional<ZRHTTPRequest> searchWOSRequestWithParameters(const QVariantMap& parameters) const;
    // Signs in when needed, sends the search, reads the total and the
    // service's faults; answers the parsed answer (a ZRXMLDocument) or none.
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    // One record element (a ZRXMLElement) as a consolidated publication.
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // 1 to 12 for "JAN" to "DEC" exactly, 0 otherwise.
    static int monthIndexForString(const QString& text);

    // The documents of an answer: the answer itself, and each text of a leaf
    // element that holds markup written as escaped text, read as a document
    // of its own (one level, at most a few of them).
    static QList<ZRXMLDocument> answerDocuments(const ZRXMLDocument& answer);
    // One record element read into a new publication of the quality, not
    // yet consolidated.
    static std::shared_ptr<ZRPublication> readRecord(const ZRXMLElement& record, qint64 quality);

    // The engine whose session the searches use: the one that made the
    // operation (the engine the shared controller holds).
    void setSessionEngine(const std::weak_ptr<ZRSearchEngineWOS>& engine);
    std::shared_ptr<ZRSearchEngineWOS> sessionEngine() const;

private:
    void reportFault(const QString& faultText);

    mutable std::mutex m_engineMutex;
    std::weak_ptr<ZRSearchEngineWOS> m_sessionEngine;
    QString m_translatedQuery;
};
