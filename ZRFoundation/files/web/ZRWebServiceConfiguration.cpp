/*
 * Turns configuration keys into hosts, accounts and secrets, and hosts into addresses. Plain
 * values and secrets both begin with environmentValue() and part ways after it: plain values go on
 * to user defaults and the built-in table, secrets to the secret store. An empty answer at one
 * step counts as not configured and leads to the next, so an empty variable cannot blank out a
 * built-in host. Apart from that table, the only state kept here is a small per-thread cache of
 * decoded environment text.
 */
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"

#include "platform/defaults/ZRUserDefaults.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QHash>
#include <QUrlQuery>

#include <algorithm>
#include <array>

namespace zr::web {

namespace {

// Built once, at the first call. A key without an entry gives a null text from value(), which
// callers take as "not configured".
const QHash<QString, QString>& builtInValues()
{
    static const QHash<QString, QString> values{
        {doiResolverHostKey, QStringLiteral("dx.doi.org")},
        {pubmedHostKey, QStringLiteral("pubmed.ncbi.nlm.nih.gov")},
        {pubmedCentralHostKey, QStringLiteral("pmc.ncbi.nlm.nih.gov")},
        {ncbiHostKey, QStringLiteral("www.ncbi.nlm.nih.gov")},
        {eutilsHostKey, QStringLiteral("eutils.ncbi.nlm.nih.gov")},
        {worldcatHostKey, QStringLiteral("www.worldcat.org")},
        {webSearchHostKey, QStringLiteral("www.google.com")},
        {scholarSearchHostKey, QStringLiteral("scholar.google.com")},
        {arxivHostKey, QStringLiteral("arxiv.org")},
        {mediaStoreHostKey, QStringLiteral("itunes.apple.com")},
        {wileyDownloadHostKey, QStringLiteral("download.interscience.wiley.com")},
        {wileyOnlineHostKey, QStringLiteral("onlinelibrary.wiley.com")},
        {acmDeliveryHostKey, QStringLiteral("delivery.acm.org")},
        {acsHostKey, QStringLiteral("pubs.acs.org")},
        {ieeeHostKey, QStringLiteral("ieeexplore.ieee.org")},
        {rscHostKey, QStringLiteral("pubs.rsc.org")},
        {springerHostKey, QStringLiteral("springerlink.com")},
        {crossrefDomainKey, QStringLiteral("crossref.org")},
        {scholarSearchUKHostKey, QStringLiteral("scholar.google.co.uk")},
        {apsDomainKey, QStringLiteral("aps.org")},
        {acmLibraryHostKey, QStringLiteral("dl.acm.org")},
        {makerWebHostKey, QStringLiteral("www.halvorsek.com")},
    };
    return values;
}

// The value of an environment variable as text. The last few variables'
// bytes are kept with their text for the thread, so that reading the same
// value again (each address and token reads the secrets) costs a comparison
// rather than a decoding.
QString decodedEnvironmentVariable(const char* name)
{
    struct Entry {
        QByteArray name;
        QByteArray bytes;
        QString text;
    };
    // One cache per thread, so no lock is needed.
    thread_local std::array<Entry, 4> recent;
    thread_local std::size_t next = 0;
    // The variable itself is read at each call; only the decoding is saved. A changed value has
    // different bytes, misses the cache and is decoded anew.
    const QByteArray bytes = qgetenv(name);
    if (bytes.isEmpty())
        return {};
    // Unused entries have empty bytes and cannot match, because empty values have already returned
    // above.
    for (const Entry& entry : recent) {
        if (entry.bytes == bytes && entry.name == name)
            return entry.text;
    }
    // Slots are reused in turn, 0, 1, 2, 3 and then 0 again, so a fifth distinct value overwrites
    // the oldest.
    Entry& entry = recent[next];
    next = (next + 1) % recent.size();
    entry = {QByteArray(name), bytes, QString::fromLocal8Bit(bytes)};
    return entry.text;
}

// TOMELY_<KEY>; empty when the variable is unset or empty. The name of an
// ASCII key is built on the stack rather than from a case-mapped copy.
QString environmentValue(const QString& key)
{
    constexpr char prefix[] = "TOMELY_";
    constexpr qsizetype prefixLength = sizeof prefix - 1;
    char name[128];
    // The prefix takes 7 of the 128 bytes, so keys of up to 120 characters fit: 7 + 120 + 1 for
    // the terminator. Longer keys take the general route at the end.
    if (key.size() < qsizetype(sizeof name) - prefixLength) {
        char* cursor = std::copy_n(prefix, prefixLength, name);
        for (const QChar c : key) {
            const char16_t unit = c.unicode();
            // Upper-casing by subtraction holds for ASCII only, so any other character sends the
            // whole key to the general route. A null cursor marks that the stack copy was given
            // up.
            if (unit >= 0x80 || unit == 0) {
                cursor = nullptr;
                break;
            }
            *cursor++ = char(unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit);
        }
        if (cursor) {
            *cursor = '\0';
            return decodedEnvironmentVariable(name);
        }
    }
    return decodedEnvironmentVariable(QByteArray("TOMELY_" + key.toUpper().toUtf8()).constData());
}

} // namespace

QString configuredValue(const QString& key)
{
    const QString fromEnvironment = environmentValue(key);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromDefaults = ZRUserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("zr_") + key);
    if (!fromDefaults.isEmpty())
        return fromDefaults;
    return builtInValues().value(key);
}

QString configuredValueOr(const QString& key, const QString& fallback)
{
    const QString value = configuredValue(key);
    return value.isEmpty() ? fallback : value;
}

QUrl serviceRootURL(const QString& host)
{
    QString address = serviceAddress(host, QString());
    if (!address.endsWith(u'/'))
        address += u'/';
    return QUrl(address);
}

// Joins the texts as they are and adds no slash, so the path brings its own, as "/proxy" does.
QString serviceAddress(const QString& host, const QString& path)
{
    if (host.contains(QLatin1String("://")))
        return host + path;
    return QStringLiteral("https://") + host + path;
}

// The environment is asked before the user is checked, so a password set there is returned even
// for an empty user. The secret store needs the user as its account name.
QString ezproxyReportPassword(const QString& user)
{
    const QString fromEnvironment = environmentValue(QStringLiteral("ezproxy_report_password"));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (user.isEmpty())
        return {};
    const std::optional<QByteArray> stored = ZRSecretStore::defaultStore()->secret(ezproxyReportSecretService, user);
    return stored ? QString::fromUtf8(*stored) : QString();
}

QString configuredSecret(const QString& key)
{
    // Without this check an empty key would read a variable named just "TOMELY_".
    if (key.isEmpty())
        return {};
    const QString fromEnvironment = environmentValue(key);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const std::optional<QByteArray> stored
        = ZRSecretStore::defaultStore()->secret(QStringLiteral("com.halvorsek.tomely.") + key, key);
    return stored ? QString::fromUtf8(*stored) : QString();
}

// Names are compared with case and in their encoded form, and each repeated occurrence is masked.
// When nothing matches, the address is returned without rebuilding its query.
QString maskedAddress(const QUrl& address, const QStringList& names)
{
    QUrlQuery query(address);
    bool masked = false;
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (auto& item : items) {
        if (names.contains(item.first)) {
            item.second = QStringLiteral("***");
            masked = true;
        }
    }
    if (!masked)
        return address.toString();
    query.setQueryItems(items);
    QUrl copy(address);
    copy.setQuery(query);
    return copy.toString();
}

} // namespace zr::web
