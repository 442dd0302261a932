#include "platform/http/ZROAuth1.h"

#include "platform/http/ZRFormEncoding.h"

#include <QDateTime>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>

namespace zr::oauth1 {

using zr::http::formPercentEncoded;

namespace {

bool hasFormBody(const ZRHTTPRequest& request)
{
    return request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded");
}

QString randomNonce()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return QString::number(QDateTime::currentMSecsSinceEpoch(), 16);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

} // namespace

QByteArray signatureBaseString(const QByteArray& method, const QUrl& url, const QList<Parameter>& parameters)
{
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    base.setScheme(base.scheme().toLower());
    base.setHost(base.host().toLower());
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (base.port() == defaultPort)
        base.setPort(-1);
    if (base.path().isEmpty())
        base.setPath(QStringLiteral("/"));

    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const Parameter& parameter : parameters)
        encoded.append({formPercentEncoded(parameter.first), formPercentEncoded(parameter.second)});
    std::sort(encoded.begin(), encoded.end());
    QByteArray normalised;
    for (const auto& [name, value] : encoded) {
        if (!normalised.isEmpty())
            normalised += '&';
        normalised += name + '=' + value;
    }
    return method.toUpper() + '&' + formPercentEncoded(base.toString(QUrl::FullyEncoded)) + '&'
        + formPercentEncoded(QString::fromLatin1(normalised));
}

QByteArray hmacSha1Signature(const QByteArray& baseString, const QString& consumerSecret, const QString& tokenSecret)
{
    const QByteArray key = formPercentEncoded(consumerSecret) + '&' + formPercentEncoded(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(baseString.constData()),
        size_t(baseString.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toBase64();
}

QList<Parameter> signedProtocolParameters(const ZRHTTPRequest& request, const ZROAuth1Consumer& consumer,
    const std::optional<ZROAuth1Token>& token, const QString& nonce, qint64 timestamp, const QList<Parameter>& extra)
{
    // The order common clients send them in, so headers compare equal.
    QList<Parameter> protocol{
        {QStringLiteral("oauth_nonce"), nonce},
        {QStringLiteral("oauth_timestamp"), QString::number(timestamp)},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_consumer_key"), consumer.key},
    };
    if (token && !token->isEmpty())
        protocol.append({QStringLiteral("oauth_token"), token->key});
    protocol.append(extra);
    if (token && !token->verifier.isEmpty())
        protocol.append({QStringLiteral("oauth_verifier"), token->verifier});

    QList<Parameter> all = protocol;
    all.append(zr::http::formDecoded(request.url.query(QUrl::FullyEncoded).toUtf8()));
    if (hasFormBody(request))
        all.append(zr::http::formDecoded(request.body));
    const QByteArray base = signatureBaseString(request.method, request.url, all);
    protocol.append({QStringLiteral("oauth_signature"),
        QString::fromLatin1(hmacSha1Signature(base, consumer.secret, token ? token->secret : QString()))});
    return protocol;
}

QByteArray authorizationHeader(const QList<Parameter>& protocolParameters)
{
    QByteArray header = "OAuth ";
    bool first = true;
    for (const Parameter& parameter : protocolParameters) {
        if (!first)
            header += ", ";
        first = false;
        header += formPercentEncoded(parameter.first) + "=\"" + formPercentEncoded(parameter.second) + '"';
    }
    return header;
}

void sign(ZRHTTPRequest& request, const ZROAuth1Consumer& consumer, const std::optional<ZROAuth1Token>& token,
    const QList<Parameter>& extra)
{
    const QList<Parameter> parameters = signedProtocolParameters(
        request, consumer, token, randomNonce(), QDateTime::currentSecsSinceEpoch(), extra);
    request.setHeader("Authorization", authorizationHeader(parameters));
}

std::optional<ZROAuth1Token> tokenFromResponseBody(const QByteArray& body)
{
    ZROAuth1Token token;
    for (const Parameter& pair : zr::http::formDecoded(body.trimmed())) {
        if (pair.first == QLatin1String("oauth_token"))
            token.key = pair.second;
        else if (pair.first == QLatin1String("oauth_token_secret"))
            token.secret = pair.second;
    }
    if (token.key.isEmpty())
        return std::nullopt;
    return token;
}

} // namespace zr::oauth1
