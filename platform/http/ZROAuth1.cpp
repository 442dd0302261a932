/*
 * Signs requests with OAuth 1.0a and reads tokens from answers. sign() draws a nonce and the time
 * and calls signedProtocolParameters(), which gathers the oauth parameters with those of the query
 * and form body, has signatureBaseString() put them into one canonical text and
 * hmacSha1Signature() sign it. authorizationHeader() then writes the result into the request. The
 * functions keep no state between calls. The signature covers method, address and form body, so
 * these must be final before a request is signed.
 */
#include "platform/http/ZROAuth1.h"

#include "platform/http/ZRFormEncoding.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace zr::oauth1 {

using zr::http::formPercentEncoded;

namespace {

bool hasFormBody(const ZRHTTPRequest& request)
{
    // A prefix test, so "application/x-www-form-urlencoded; charset=utf-8" counts too. The header
    // has to be set before signing, or the body's fields are left out of the signature.
    return request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded");
}

// 128 bits from the system's secure source, as 32 hexadecimal digits. Every
// request of a listing is signed with a nonce of its own: the system's source
// answers one in a single call, where a library's generator took its locks
// and checks for each.
QString randomNonce()
{
    // Four words of 32 bits are 16 bytes, hence 32 digits. Their byte order does not matter, as
    // the text only has to be unpredictable.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

QByteArray signatureBaseString(const QByteArray& method, const QUrl& url, const QList<Parameter>& parameters)
{
    // The query is dropped from the address here, so its parameters count only when the caller
    // passes them in `parameters`, as signedProtocolParameters() does.
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // Setting a host parses it again: done only when the case is wrong.
    if (const QString scheme = base.scheme(); scheme != scheme.toLower())
        base.setScheme(scheme.toLower());
    if (const QString host = base.host(); host != host.toLower())
        base.setHost(host.toLower());
    // Compared after the scheme is in lower case. Port 443 goes from an https address, while 8443
    // stays because the server signs with it as well.
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (base.port() == defaultPort)
        base.setPort(-1);
    // An address without a path is requested as "/", and the signed text has to match that.
    if (base.path().isEmpty())
        base.setPath(QStringLiteral("/"));

    // Encoded first and sorted after: the order is that of the encoded bytes, and names that are
    // equal are ordered by value. The server sorts the same way, and another order would give
    // another signature.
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
    // The parameters are encoded a second time as one text: "a=1&b=2" goes in as "a%3D1%26b%3D2".
    // That leaves exactly two bare "&" in the base string, between its three parts.
    return method.toUpper() + '&' + formPercentEncoded(base.toString(QUrl::FullyEncoded)) + '&'
        + formPercentEncoded(QString::fromLatin1(normalised));
}

QByteArray hmacSha1Signature(const QByteArray& baseString, const QString& consumerSecret, const QString& tokenSecret)
{
    // Qt's own HMAC: the crypto library's one-shot call looked its digest up
    // and made a context for every request signed.
    const QByteArray key = formPercentEncoded(consumerSecret) + '&' + formPercentEncoded(tokenSecret);
    // SHA-1 gives 20 bytes, which are 28 characters in base64.
    return QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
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
    // Added before the signature is computed, so that an "oauth_callback" is signed and sent
    // alike.
    protocol.append(extra);
    if (token && !token->verifier.isEmpty())
        protocol.append({QStringLiteral("oauth_verifier"), token->verifier});

    // `all` is what gets signed, `protocol` what goes into the header. Query and body fields are
    // sent in their own places and must not be repeated there.
    QList<Parameter> all = protocol;
    // Taken still encoded, so that an "&" inside a value ("%26") does not split it before
    // formDecoded() runs.
    all.append(zr::http::formDecoded(request.url.query(QUrl::FullyEncoded).toUtf8()));
    if (hasFormBody(request))
        all.append(zr::http::formDecoded(request.body));
    const QByteArray base = signatureBaseString(request.method, request.url, all);
    // Added last, as the signature cannot be part of the text it signs.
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
        // Encoding keeps quotes and commas inside a value from ending it early; the "=" that
        // closes a base64 signature goes out as "%3D".
        header += formPercentEncoded(parameter.first) + "=\"" + formPercentEncoded(parameter.second) + '"';
    }
    return header;
}

void sign(ZRHTTPRequest& request, const ZROAuth1Consumer& consumer, const std::optional<ZROAuth1Token>& token,
    const QList<Parameter>& extra)
{
    const QList<Parameter> parameters = signedProtocolParameters(
        request, consumer, token, randomNonce(), QDateTime::currentSecsSinceEpoch(), extra);
    // Replaces an earlier "Authorization", so a request can be signed again and then carries a new
    // nonce and time.
    request.setHeader("Authorization", authorizationHeader(parameters));
}

std::optional<ZROAuth1Token> tokenFromResponseBody(const QByteArray& body)
{
    // Other fields are passed over, and of repeated ones the last counts. An answer without a
    // secret still gives a token, with an empty secret. The trim keeps a closing line break out of
    // the last value.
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
