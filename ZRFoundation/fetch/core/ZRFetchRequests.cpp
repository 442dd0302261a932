/*
 * Builds requests for addresses found in fetched content and refuses those that point at local
 * peers. trustedServiceOrigins gathers the configured service hosts as normalised origins, and
 * outsideAddressRequest exempts an address only if its own origin is in that list.
 */
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "platform/http/ZRHTTPClient.h"

#include <QProcessEnvironment>

namespace {

QUrl fetchRequestOrigin(const QUrl& url)
{
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host());
    origin.setPort(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
    return origin;
}

} // namespace

namespace zr::fetch {

QList<QUrl> trustedServiceOrigins()
{
    using namespace zr::web;
    QStringList keys{doiResolverHostKey, pubmedHostKey, pubmedCentralHostKey, ncbiHostKey, worldcatHostKey,
                     webSearchHostKey, scholarSearchHostKey, arxivHostKey, mediaStoreHostKey, wileyDownloadHostKey,
                     wileyOnlineHostKey, acmDeliveryHostKey, acsHostKey, ieeeHostKey, rscHostKey, springerHostKey,
                     crossrefDomainKey, scholarSearchUKHostKey, apsDomainKey, acmLibraryHostKey, makerWebHostKey,
                     configurationHostKey};
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) {
        // Dropping the seven characters of the prefix and lowering the case gives the
        // configuration key: TOMELY_FOO_HOST becomes "foo_host".
        if (name.startsWith(QLatin1String("TOMELY_"))
            && (name.endsWith(QLatin1String("_HOST")) || name.endsWith(QLatin1String("_DOMAIN"))))
            keys.append(name.mid(7).toLower());
    }
    QList<QUrl> origins;
    for (const QString& key : keys) {
        const QString value = configuredValue(key);
        if (value.isEmpty())
            continue;
        const QUrl origin = fetchRequestOrigin(QUrl(serviceAddress(value, QString())));
        if (!origin.host().isEmpty() && !origins.contains(origin))
            origins.append(origin);
    }
    return origins;
}

std::optional<ZRHTTPRequest> outsideAddressRequest(const QUrl& url, ZRError* refusal)
{
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const QUrl origin = fetchRequestOrigin(url);
    const bool trusted = web && !url.host().isEmpty() && trustedServiceOrigins().contains(origin);
    if (!trusted && !zr::http::isAcceptableRemoteAddress(url)) {
        if (refusal)
            *refusal = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorLocalAddressRefused, url.toDisplayString());
        return std::nullopt;
    }
    ZRHTTPRequest request(url);
    request.refusesLocalPeers = true;
    if (trusted)
        request.trustedOrigin = origin;
    return request;
}

} // namespace zr::fetch
