#pragma once

#include "platform/http/ZRHTTPRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849), no realm.
//
// A token is a key and a secret (an access token, or a request token with
// its verifier while a sign-in is under way).
struct ZROAuth1Token {
    QString key;
    QString secret;
    QString verifier;
    bool isEmpty() const { return key.isEmpty(); }
};

struct ZROAuth1Consumer {
    QString key;
    QString secret;
};

namespace zr::oauth1 {

using Parameter = QPair<QString, QString>;

// The base string of section 3.4.1: the method in upper case, the base URI
// (scheme and host in lower case, default port left out, no query) and the
// normalised parameters (the query's, the form body's and the given ones,
// encoded, sorted by name then value, joined with "=" and "&").
QByteArray signatureBaseString(const QByteArray& method, const QUrl& url, const QList<Parameter>& parameters);

// The HMAC-SHA1 signature of section 3.4.2, base64-encoded.
QByteArray hmacSha1Signature(const QByteArray& baseString, const QString& consumerSecret, const QString& tokenSecret);

// The "oauth_*" protocol parameters with their signature for the request:
// those of the query and of a form-encoded body take part in the signature.
// `extra` are further oauth parameters ("oauth_callback"); a token's verifier
// goes in as "oauth_verifier". The nonce and time stamp are given so that a
// signature can be checked against another implementation.
QList<Parameter> signedProtocolParameters(const ZRHTTPRequest& request, const ZROAuth1Consumer& consumer,
    const std::optional<ZROAuth1Token>& token, const QString& nonce, qint64 timestamp,
    const QList<Parameter>& extra = {});

// "OAuth " and the protocol parameters, each name="value" percent-encoded,
// joined by ", ".
QByteArray authorizationHeader(const QList<Parameter>& protocolParameters);

// Signs the request in place with a fresh random nonce and the current time.
void sign(ZRHTTPRequest& request, const ZROAuth1Consumer& consumer, const std::optional<ZROAuth1Token>& token,
    const QList<Parameter>& extra = {});

// A token from an answer of the standard form
// ("oauth_token=...&oauth_token_secret=..."); none without "oauth_token".
std::optional<ZROAuth1Token> tokenFromResponseBody(const QByteArray& body);

} // namespace zr::oauth1
