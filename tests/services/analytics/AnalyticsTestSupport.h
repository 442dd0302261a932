/*
 * Lets analytics tests run a real client against an in-process HTTP server and read back what it
 * sent. AnalyticsBench owns the server, the defaults and the manual clock, and hands them to the
 * clients it makes. Requests recorded by the server are decoded from their query into endpoint,
 * parameter names and JSON payload, so tests compare plain values. The bench must outlive its
 * clients' traffic, because its server is what answers them.
 */
#pragma once

#include "ZRFoundation/services/analytics/ZRMixPanel.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>

#include <memory>

namespace zr::test {

// One request the analytics server saw, decoded.
struct AnalyticsRequest {
    QByteArray method;
    QString endpoint;
    QStringList queryNames;
    QVariantMap payload;
    QByteArray target;
};

inline AnalyticsRequest decodeAnalyticsRequest(const RecordedRequest& request)
{
    AnalyticsRequest decoded;
    decoded.method = request.method;
    decoded.target = request.target;
    decoded.endpoint = QString::fromLatin1(request.path()).section(u'/', -1);
    // With no '?' in the target, indexOf gives -1 and the whole target is parsed as the query.
    const QUrlQuery query(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        decoded.queryNames.append(name);
        // Text that is not base64 of a JSON object leaves the payload an empty map, so a failed
        // decode shows up as missing keys.
        if (name == QLatin1String("data"))
            decoded.payload = QJsonDocument::fromJson(QByteArray::fromBase64(value.toLatin1())).object().toVariantMap();
    }
    return decoded;
}

// A loopback analytics server that answers every request with 200, fresh
// user defaults with the analytics defaults registered (consent on), and a
// manual clock.
class AnalyticsBench {
public:
    static inline const QString dummyToken = QStringLiteral("0123456789abcdef0123456789abcdef");

    AnalyticsBench()
        : clock(std::make_shared<ZRManualClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc())))
        , defaults(std::make_shared<ZRUserDefaults>(directory.filePath(QStringLiteral("defaults.plist"))))
    {
        server.setHandler([](const RecordedRequest&) { return RecordedAnswer::text(200, "text/plain", "1"); });
        // These are registered fallbacks, so a value stored with setBool wins over them. Creating
        // a ZRAnalytics on the same defaults registers its own set, after which consent reads as
        // off unless it was stored.
        defaults->registerDefaults({
            {ZRAnalyticsConsentKey, true},
            {ZRAnalyticsBuildSwitchKey, true},
            {ZRAnalyticsEventLimitKey, 100},
            {ZRAnalyticsEventLimitTimeKey, 3600},
            {ZRAnalyticsIgnoredEventsKey, QVariantList{QStringLiteral("Open Library")}},
        });
    }

    QString base() const { return server.baseAddress() + QStringLiteral("/mp/"); }

    std::shared_ptr<ZRMixPanel> makeClient(const QString& token = dummyToken) const
    {
        return ZRMixPanel::create({base(), token, clock, defaults});
    }

    // An empty endpoint selects all requests; otherwise the last path segment must match, "track"
    // or "engage". The order of arrival is kept.
    QList<AnalyticsRequest> requests(const QString& endpoint = {}) const
    {
        QList<AnalyticsRequest> decoded;
        for (const RecordedRequest& request : server.requests()) {
            AnalyticsRequest one = decodeAnalyticsRequest(request);
            if (endpoint.isEmpty() || one.endpoint == endpoint)
                decoded.append(one);
        }
        return decoded;
    }

    // Comes before defaults because the constructor builds the defaults' path from it.
    QTemporaryDir directory;
    LoopbackHTTPServer server;
    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<ZRUserDefaults> defaults;
};

inline QVariantMap eventProperties(const AnalyticsRequest& request)
{
    return request.payload.value(QStringLiteral("properties")).toMap();
}

} // namespace zr::test
