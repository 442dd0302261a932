/*
 * Parses the Set-Cookie headers of answers into cookies held in memory per server, and hands back
 * those still live for an address. Storing works out each cookie's expiry and then updates two
 * members that must agree: m_cookies, and m_serverOrder, which lists each of its keys once so that
 * the oldest can be evicted. Reading skips expired cookies but leaves them in place. One mutex
 * guards both members; cookiesForURL takes it, so the methods built on that one must not hold it
 * themselves.
 */
#include "platform/http/ZRHTTPCookieJar.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace {

// The expiry of a cookie by its attributes: invalid for a session cookie.
// Max-Age wins over Expires, as it does in browsers.
QDateTime cookieJarExpiry(const QList<QByteArray>& attributes, const QDateTime& now)
{
    // The first Expires that parses is only remembered, since a Max-Age may still follow. A
    // Max-Age that is no number is passed over and leaves Expires in force.
    std::optional<QDateTime> expires;
    for (const QByteArray& attribute : attributes) {
        const qsizetype equals = attribute.indexOf('=');
        const QByteArray name = attribute.left(equals < 0 ? attribute.size() : equals).trimmed().toLower();
        const QByteArray value = equals < 0 ? QByteArray() : attribute.mid(equals + 1).trimmed();
        if (name == "max-age") {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            // Zero or less gives a moment one second gone, so cookieJarIsLive turns the cookie
            // down at once. The cap of 2^40 seconds, some 34,800 years, keeps a huge number from
            // overflowing the date.
            if (ok)
                return seconds <= 0 ? now.addSecs(-1) : now.addSecs(std::min<qint64>(seconds, qint64(1) << 40));
        } else if (name == "expires" && !expires) {
            QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
            if (!date.isValid()) {
                // "Wed, 21-Oct-2015 07:28:00 GMT", an older form servers still send.
                date = QLocale::c().toDateTime(
                    QString::fromLatin1(value).replace(QLatin1Char('-'), QLatin1Char(' ')), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
                // The pattern matches GMT as plain text, so the date comes out as local time; this
                // keeps the clock reading (07:28 stays 07:28) and declares it UTC.
                date.setTimeZone(QTimeZone::utc());
            }
            if (date.isValid())
                expires = date;
        }
    }
    return expires.value_or(QDateTime());
}

bool cookieJarIsLive(const ZRHTTPCookie& cookie, const QDateTime& now)
{
    // An expiry equal to `now` already counts as passed.
    return !cookie.expiry.isValid() || cookie.expiry > now;
}

} // namespace

ZRHTTPCookieJar& ZRHTTPCookieJar::shared()
{
    static ZRHTTPCookieJar jar;
    return jar;
}

QString ZRHTTPCookieJar::serverKey(const QUrl& url)
{
    // A port left out becomes the scheme's own: https on Example.org, with no port or with 443,
    // gives "example.org:443". The scheme is not part of the key, so cookiesForURL has to check
    // the secure flag itself.
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void ZRHTTPCookieJar::storeCookiesFromResponse(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (url.host().isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString key = serverKey(url);
    std::lock_guard lock(m_mutex);
    for (const auto& [headerName, headerValue] : headers) {
        // The limit counts the whole header value, attributes included.
        if (headerName.compare("Set-Cookie", Qt::CaseInsensitive) != 0 || headerValue.size() > maximumCookieSize)
            continue;
        QList<QByteArray> parts = headerValue.split(';');
        const QByteArray pair = parts.takeFirst();
        const qsizetype equals = pair.indexOf('=');
        // -1 means no "=" at all and 0 an empty name. Only the first "=" divides: "a=b=c" is the
        // name "a" with the value "b=c".
        if (equals <= 0)
            continue;
        ZRHTTPCookie cookie;
        cookie.name = pair.left(equals).trimmed();
        cookie.value = pair.mid(equals + 1).trimmed();
        if (cookie.name.isEmpty() || cookie.name.contains(' ') || cookie.name.contains(','))
            continue;
        for (const QByteArray& attribute : parts)
            if (attribute.trimmed().compare("secure", Qt::CaseInsensitive) == 0)
                cookie.secure = true;
        cookie.expiry = cookieJarExpiry(parts, now);

        // operator[] makes an empty list for a server not seen before; if the cookie turns out to
        // be expired, the isEmpty() check below takes that entry out again.
        QList<ZRHTTPCookie>& cookies = m_cookies[key];
        const auto same = std::find_if(
            cookies.begin(), cookies.end(), [&](const ZRHTTPCookie& kept) { return kept.name == cookie.name; });
        // A live cookie of a known name is overwritten in place, so it keeps its position and with
        // it its turn to be dropped.
        if (!cookieJarIsLive(cookie, now)) {
            if (same != cookies.end())
                cookies.erase(same);
        } else if (same != cookies.end()) {
            *same = cookie;
        } else {
            if (cookies.size() >= maximumCookiesPerServer)
                cookies.removeFirst();
            cookies.append(cookie);
        }
        // Moves the server to the recent end, also when a cookie was removed but others remain.
        m_serverOrder.removeOne(key);
        if (cookies.isEmpty()) {
            m_cookies.remove(key);
            continue;
        }
        m_serverOrder.append(key);
        // The key just appended stands last, so the server being stored is not the one evicted: a
        // 501st server pushes out the first in the list.
        while (m_serverOrder.size() > maximumServers)
            m_cookies.remove(m_serverOrder.takeFirst());
    }
}

QList<ZRHTTPCookie> ZRHTTPCookieJar::cookiesForURL(const QUrl& url) const
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<ZRHTTPCookie> live;
    std::lock_guard lock(m_mutex);
    // value() adds no entry for an unknown server, which would otherwise be missing from
    // m_serverOrder.
    for (const ZRHTTPCookie& cookie : m_cookies.value(serverKey(url)))
        if (cookieJarIsLive(cookie, now) && (secure || !cookie.secure))
            live.append(cookie);
    return live;
}

QByteArray ZRHTTPCookieJar::cookieHeaderForURL(const QUrl& url) const
{
    QByteArrayList pairs;
    for (const ZRHTTPCookie& cookie : cookiesForURL(url))
        pairs.append(cookie.name + '=' + cookie.value);
    return pairs.join("; ");
}

QStringList ZRHTTPCookieJar::cookieNamesForURL(const QUrl& url) const
{
    QStringList names;
    for (const ZRHTTPCookie& cookie : cookiesForURL(url))
        names.append(QString::fromLatin1(cookie.name));
    return names;
}

void ZRHTTPCookieJar::removeCookiesForURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    const QString key = serverKey(url);
    m_cookies.remove(key);
    m_serverOrder.removeOne(key);
}

void ZRHTTPCookieJar::removeAllCookies()
{
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
    m_serverOrder.clear();
}
