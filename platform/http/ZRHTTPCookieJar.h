#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <mutex>

// One cookie as a server set it.
struct ZRHTTPCookie {
    QByteArray name;
    QByteArray value;
    // Sent back over https only.
    bool secure = false;
    // Invalid for a cookie of the session (kept until the process ends).
    QDateTime expiry;
};

// The cookies that answers set on our own requests, kept in memory per server
// (its host and port) and sent back only to the server that set them: a
// "Domain" attribute widens nothing, so no host can plant a cookie for
// another. Nothing is written to disk, and the jar logs nothing (callers that
// log cookies log their names only).
//
// Every transfer of the HTTP client stores what its answers set and sends back
// what the jar holds for each hop unless the request switches the jar off
// (ZRHTTPRequest::usesCookieJar) or carries its own "Cookie" header.
//
// Bounded against hostile servers: at most maximumCookiesPerServer cookies a
// server (the oldest go first), maximumServers servers (the least recently
// set go first), and a cookie of more than maximumCookieSize bytes is ignored.
class ZRHTTPCookieJar {
public:
    static constexpr int maximumCookiesPerServer = 50;
    static constexpr int maximumServers = 500;
    static constexpr qsizetype maximumCookieSize = 4096;

    // The jar of the process's HTTP client.
    static ZRHTTPCookieJar& shared();

    // Stores the "Set-Cookie" headers of an answer from the address: a cookie
    // replaces one of its name, and one that has expired (Max-Age 0 or less,
    // an Expires date passed) removes it.
    void storeCookiesFromResponse(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers);
    // The live cookies for the address, in the order they were first set;
    // secure ones only over https.
    QList<ZRHTTPCookie> cookiesForURL(const QUrl& url) const;
    // "name=value; name=value" of cookiesForURL; empty when there are none.
    QByteArray cookieHeaderForURL(const QUrl& url) const;
    // The names of cookiesForURL: what may be written to a log.
    QStringList cookieNamesForURL(const QUrl& url) const;

    void removeCookiesForURL(const QUrl& url);
    void removeAllCookies();

private:
    static QString serverKey(const QUrl& url);

    mutable std::mutex m_mutex;
    QHash<QString, QList<ZRHTTPCookie>> m_cookies;
    // Servers in the order their cookies were last set, oldest first.
    QStringList m_serverOrder;
};
