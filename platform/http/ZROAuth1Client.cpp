#include "platform/http/ZROAuth1Client.h"

#include "platform/secrets/ZRSecretStore.h"

#include <QUrlQuery>

ZROAuth1Client::ZROAuth1Client(QUrl baseURL, ZROAuth1Consumer consumer)
    : m_baseURL(std::move(baseURL))
    , m_consumer(std::move(consumer))
{ }

ZROAuth1Client::~ZROAuth1Client() = default;

std::optional<ZROAuth1Token> ZROAuth1Client::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void ZROAuth1Client::setAccessToken(const std::optional<ZROAuth1Token>& token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

ZRHTTPRequest ZROAuth1Client::requestWithMethod(const QByteArray& method, const QString& path,
    const QMap<QString, QString>& parameters) const
{
    QUrl url = m_baseURL.resolved(QUrl(path));
    ZRHTTPRequest request(url);
    request.method = method.toUpper();
    QByteArray encoded;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += zr::oauth1::percentEncode(it.key()) + '=' + zr::oauth1::percentEncode(it.value());
    }
    const bool inQuery = request.method == "GET" || request.method == "HEAD" || request.method == "DELETE";
    if (!encoded.isEmpty()) {
        if (inQuery) {
            const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
            url.setQuery(query.isEmpty() ? encoded : query + '&' + encoded, QUrl::StrictMode);
            request.url = url;
        } else {
            request.setHeader("Content-Type", "application/x-www-form-urlencoded");
            request.body = encoded;
        }
    }
    zr::oauth1::sign(request, m_consumer, accessToken());
    return request;
}

std::optional<ZROAuth1Token> ZROAuth1Client::tokenFromSecretStore(const QString& applicationName,
    const QString& providerName)
{
    const std::optional<QByteArray> stored = ZRSecretStore::defaultStore()->secret(applicationName, providerName);
    if (!stored)
        return std::nullopt;
    return zr::oauth1::tokenFromResponseBody(*stored);
}

bool ZROAuth1Client::storeToken(const ZROAuth1Token& token, const QString& applicationName,
    const QString& providerName)
{
    const QByteArray form = "oauth_token=" + zr::oauth1::percentEncode(token.key) + "&oauth_token_secret="
        + zr::oauth1::percentEncode(token.secret);
    return ZRSecretStore::defaultStore()->setSecret(
        applicationName, providerName, form, QStringLiteral("%1 (%2)").arg(providerName, applicationName));
}

bool ZROAuth1Client::removeTokenFromSecretStore(const QString& applicationName, const QString& providerName)
{
    return ZRSecretStore::defaultStore()->removeSecret(applicationName, providerName);
}
