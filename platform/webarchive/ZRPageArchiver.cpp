/*
 * Builds the archive of one page and writes it as a property list. archive() turns the address
 * into a request through the request maker, loads the page, has namedResources() scan its HTML for
 * addresses and loads those one after the other. One deadline and one byte budget run through the
 * whole call, so each request gets just what the earlier ones left. A failed page, a cancellation
 * seen between resources or a passed deadline ends the call with an error, while a resource that
 * is refused or fails to load is logged and left out. propertyListData() is a separate step on the
 * finished archive.
 */
#include "platform/webarchive/ZRPageArchiver.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QRegularExpression>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

using ArchiveClock = std::chrono::steady_clock;

// Stops the page's transfer at its head when the policy refuses it.
class PageArchiverPolicyObserver : public ZRHTTPTransferObserver {
public:
    // Keeps a reference, not a copy: the policy must outlive the observer, as the archiver's own
    // member does during archive().
    explicit PageArchiverPolicyObserver(const ZRPageArchiver::MainResourcePolicy& policy)
        : m_policy(policy)
    { }

    bool didReceiveResponse(const ZRHTTPResponse& response) override
    {
        // Without a policy nothing is refused. An unsuccessful answer is not put to the policy
        // either, so a 404 page ends as a load failure with its status and not as a refused type.
        refused = m_policy && response.isSuccessful() && m_policy(response.mimeType(), response.url());
        return !refused;
    }

    // Read by archive() once the transfer is over, to tell a stop by the policy from a transfer
    // that failed by itself.
    bool refused = false;

private:
    const ZRPageArchiver::MainResourcePolicy& m_policy;
};

// Decodes numeric references first, in one pass that copies the text between them, then five named
// ones. Other named references stay as written.
QString pageArchiverDecodedAttribute(QString value)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9a-fA-F]{1,6}|[0-9]{1,7});"));
    QString decoded;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        decoded += QStringView(value).mid(last, match.capturedStart() - last);
        const QString digits = match.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(u'x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        // A reference to zero or beyond the last Unicode code point adds nothing, and since `last`
        // still moves past it, it vanishes from the text. The pattern's digit limits keep the
        // number well within a uint.
        if (ok && code > 0 && code <= 0x10FFFF)
            decoded += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        last = match.capturedEnd();
    }
    decoded += QStringView(value).mid(last);
    decoded.replace(QLatin1String("&quot;"), QLatin1String("\""));
    decoded.replace(QLatin1String("&apos;"), QLatin1String("'"));
    decoded.replace(QLatin1String("&lt;"), QLatin1String("<"));
    decoded.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Has to come after the other names: "&amp;lt;" stands for the text "&lt;", and decoding the
    // ampersand first would turn it into "<".
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return decoded;
}

// The attributes of one tag's text (after its name), names in lower case;
// the first of a repeated name counts, as in a browser.
QHash<QString, QString> pageArchiverAttributes(const QString& text)
{
    // Group 1 is the name; the value lands in group 2 (double quotes), 3 (single quotes) or 4 (no
    // quotes).
    static const QRegularExpression attribute(
        QStringLiteral(R"re(([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    QHash<QString, QString> attributes;
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).toLower();
        if (attributes.contains(name))
            continue;
        // At most one of the three value groups takes part in a match. An attribute without a
        // value is still entered, with an empty text, so contains() finds it.
        QString value = match.captured(2);
        if (match.capturedLength(3) > 0)
            value = match.captured(3);
        if (match.capturedLength(4) > 0)
            value = match.captured(4);
        attributes.insert(name, pageArchiverDecodedAttribute(value));
    }
    return attributes;
}

QVariantMap pageArchiverResourceDictionary(const ZRPageArchiver::Resource& resource)
{
    QVariantMap dictionary{
        {QStringLiteral("WebResourceURL"), resource.url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("WebResourceMIMEType"), resource.mimeType},
        {QStringLiteral("WebResourceData"), resource.data},
    };
    if (!resource.textEncodingName.isEmpty())
        dictionary.insert(QStringLiteral("WebResourceTextEncodingName"), resource.textEncodingName);
    return dictionary;
}

} // namespace

// The refusal is filled in only when the caller passed a place for it.
std::optional<ZRHTTPRequest> ZRPageArchiver::remoteAddressRequest(const QUrl& url, ZRError* refusal)
{
    if (!zr::http::isAcceptableRemoteAddress(url)) {
        if (refusal)
            *refusal = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorLocalAddressRefused, url.toDisplayString());
        return std::nullopt;
    }
    ZRHTTPRequest request(url);
    // The check above covers this one address; the flag makes the transfer hold to the rule for
    // the peers it connects to, redirects included.
    request.refusesLocalPeers = true;
    return request;
}

ZRPageArchiver::ZRPageArchiver(RequestMaker requestMaker)
    : ZRPageArchiver(std::move(requestMaker), Limits())
{ }

ZRPageArchiver::ZRPageArchiver(RequestMaker requestMaker, Limits limits)
    : m_requestMaker(std::move(requestMaker))
    , m_limits(limits)
{ }

// A single forward scan for tags rather than an HTML parser: `position` only grows, and markup
// that never closes ends the scan with what was found so far.
ZRPageArchiver::NamedResources ZRPageArchiver::namedResources(const QByteArray& html, const QUrl& base)
{
    const QString text = QString::fromUtf8(html);
    NamedResources named;
    // Shared by both lists, so an address named by an image and later by a frame is listed only as
    // a subresource.
    QSet<QUrl> seen;
    QUrl baseURL = base;
    bool baseSet = false;
    const auto add = [&](QList<QUrl>& list, const QString& value) {
        const QString trimmed = value.trimmed();
        // A bare fragment points into the page itself, so there is nothing to fetch.
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            return;
        QUrl resolved = baseURL.resolved(QUrl(trimmed));
        // Dropped before the comparison: "a.svg#x" and "a.svg#y" are one resource and are fetched
        // once.
        resolved.setFragment(QString());
        if (!resolved.isValid() || seen.contains(resolved))
            return;
        seen.insert(resolved);
        list.append(resolved);
    };
    qsizetype position = 0;
    while ((position = text.indexOf(u'<', position)) >= 0) {
        if (QStringView(text).mid(position, 4) == QLatin1String("<!--")) {
            const qsizetype end = text.indexOf(QLatin1String("-->"), position + 4);
            if (end < 0)
                break;
            position = end + 3;
            continue;
        }
        // The tag's name, then its text up to the next ">": each tag is read
        // once, so a long page without ">" costs no more than its length.
        qsizetype nameEnd = position + 1;
        // Reads at most 16 characters of the name. A longer one is cut there, which is harmless as
        // no name compared below has more than 6.
        while (nameEnd < text.size() && nameEnd - position <= 16
               && (text.at(nameEnd).isLetterOrNumber() && text.at(nameEnd).unicode() < 128))
            ++nameEnd;
        // End tags, "<!doctype" and a lone "<" in the text come here, as no letter follows the
        // "<"; the scan goes on at the next character.
        if (nameEnd == position + 1 || !text.at(position + 1).isLetter()) {
            ++position;
            continue;
        }
        const qsizetype close = text.indexOf(u'>', nameEnd);
        if (close < 0)
            break;
        const QString name = text.mid(position + 1, nameEnd - position - 1).toLower();
        const QString attributeText = text.mid(nameEnd, close - nameEnd);
        position = close + 1;
        const QHash<QString, QString> attributes = pageArchiverAttributes(attributeText);
        // Only the first base element with an href counts, and it applies to the addresses that
        // come after it. On a page at /a/page.html, href "../s/" makes a later src "x.png" resolve
        // to /s/x.png.
        if (name == QLatin1String("base") && !baseSet && attributes.contains(QStringLiteral("href"))) {
            baseSet = true;
            baseURL = base.resolved(QUrl(attributes.value(QStringLiteral("href")).trimmed()));
        } else if (name == QLatin1String("img") || name == QLatin1String("script")) {
            add(named.subresources, attributes.value(QStringLiteral("src")));
        } else if (name == QLatin1String("link")) {
            // rel is a list of words, so "alternate stylesheet" counts as well.
            const QStringList rel
                = attributes.value(QStringLiteral("rel")).toLower().split(QRegularExpression(QStringLiteral("\\s+")));
            if (rel.contains(QStringLiteral("stylesheet")))
                add(named.subresources, attributes.value(QStringLiteral("href")));
        } else if (name == QLatin1String("iframe") || name == QLatin1String("frame")) {
            add(named.frames, attributes.value(QStringLiteral("src")));
        }
        // What a script or style element holds is not markup.
        if (name == QLatin1String("script") || name == QLatin1String("style")) {
            // Without this jump, a string such as "<img src=...>" inside a script would be taken
            // for an image of the page. The scan resumes at the end tag, which is then passed over
            // like other end tags.
            const qsizetype end = text.indexOf(QStringLiteral("</") + name, position, Qt::CaseInsensitive);
            if (end < 0)
                break;
            position = end;
        }
    }
    return named;
}

std::optional<ZRPageArchiver::Archive> ZRPageArchiver::archive(const QUrl& url, ZRError* error,
                                                               const ZRHTTPCancellation* cancellation) const
{
    // Set once, before the page is requested: the page and its resources share this time.
    const auto deadline = ArchiveClock::now() + m_limits.maximumDuration;
    qint64 bytesLeft = m_limits.maximumBytes;
    const auto fail = [&](qint64 code, const QString& description, const ZRError& underlying = {}) {
        if (error) {
            *error = ZRError(ZRPageArchiverErrorDomain, code, description);
            if (underlying)
                error->setUnderlyingError(underlying);
        }
        return std::nullopt;
    };
    const auto log = [&](const QString& line) {
        if (m_logger)
            m_logger(line);
        else
            ZRLogWarning(line);
    };
    // Zero or negative once the deadline has passed; a remainder under one millisecond is cut to
    // zero and counts as passed.
    const auto timeLeft = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ArchiveClock::now());
    };
    // The request for an address within what is left of the bounds.
    const auto boundedRequest = [&](const QUrl& address, ZRError* refusal) -> std::optional<ZRHTTPRequest> {
        // An archiver without a request maker refuses each address, and then `refusal` stays as it
        // was.
        std::optional<ZRHTTPRequest> request = m_requestMaker ? m_requestMaker(address, refusal) : std::nullopt;
        if (!request)
            return std::nullopt;
        // At least one millisecond, so that a deadline passing just now never puts a zero or
        // negative time into the request.
        const std::chrono::milliseconds left = std::max(timeLeft(), std::chrono::milliseconds(1));
        // The minimum keeps a stricter bound the request maker has set; the archive's own bounds
        // can only lower it. After a page of 2 MiB out of 50, a resource may have at most 48.
        request->maximumDuration = std::min(request->maximumDuration, left);
        request->timeout = std::min(request->timeout, left);
        request->maximumBodySize = std::min(request->maximumBodySize, bytesLeft);
        request->method = "GET";
        return request;
    };
    const auto resourceOf = [](const ZRHTTPResult& result) {
        QString mimeType = result.response.mimeType();
        if (mimeType.isEmpty())
            mimeType = QStringLiteral("application/octet-stream");
        return Resource{result.response.url(), mimeType, result.response.textEncodingName(), result.data};
    };

    ZRError refusal;
    const std::optional<ZRHTTPRequest> pageRequest = boundedRequest(url, &refusal);
    if (!pageRequest)
        return fail(ErrorRefusedAddress, QStringLiteral("The page's address may not be fetched."), refusal);
    PageArchiverPolicyObserver policy(m_policy);
    const ZRHTTPResult page = zr::http::send(*pageRequest, &policy, cancellation);
    // Looked at before the error, since a transfer stopped by the observer may carry one too and
    // would then pass for a load failure.
    if (policy.refused)
        return fail(ErrorRefusedMainResource,
                    QStringLiteral("The page's address serves \"%1\", which is not archived.")
                        .arg(page.response.mimeType()));
    // Comes before the general error so that a transfer cut off by the time bound is reported as
    // timed out. A page that arrived whole but late fails here as well.
    if (timeLeft().count() <= 0)
        return fail(ErrorTimedOut, QStringLiteral("The page did not load in time."), page.error);
    if (page.error) {
        if (page.error.code() == ZRHTTPErrorDataLengthExceedsMaximum)
            return fail(ErrorTooLarge, QStringLiteral("The page is larger than an archive may be."), page.error);
        return fail(ErrorLoadFailed, QStringLiteral("The page could not be loaded."), page.error);
    }
    if (!page.response.isSuccessful())
        return fail(ErrorLoadFailed,
                    QStringLiteral("The page was answered with status %1.").arg(page.response.statusCode()));
    bytesLeft -= page.data.size();

    Archive archive;
    archive.mainResource = resourceOf(page);
    // Resolved against the address that answered, not the one asked for, so relative names stay
    // right after a redirect.
    const NamedResources named = namedResources(page.data, page.response.url());
    // The flag marks a frame. Frames come last, so they are the first to be left out when the
    // archive fills up.
    QList<QPair<QUrl, bool>> wanted;
    for (const QUrl& address : named.subresources)
        wanted.append({address, false});
    for (const QUrl& address : named.frames)
        wanted.append({address, true});
    int fetched = 0;
    for (const auto& [address, frame] : wanted) {
        if (cancellation && cancellation->isCancelled())
            return fail(ErrorLoadFailed, QStringLiteral("The archive was cancelled."),
                        ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCancelled));
        if (timeLeft().count() <= 0)
            return fail(ErrorTimedOut, QStringLiteral("The page's resources did not load in time."));
        // Neither bound can recover, so the loop ends here, and what was gathered so far is still
        // returned as a valid archive.
        if (fetched >= m_limits.maximumResources || bytesLeft <= 0) {
            log(QStringLiteral("Page archive of %1: left out %2 and what follows it (the archive is full)")
                    .arg(url.toString(), address.toString()));
            break;
        }
        ZRError resourceRefusal;
        const std::optional<ZRHTTPRequest> request = boundedRequest(address, &resourceRefusal);
        if (!request) {
            log(QStringLiteral("Page archive of %1: left out %2 (%3)")
                    .arg(url.toString(), address.toString(), resourceRefusal.debugDescription()));
            continue;
        }
        // Counts transfers begun: a refused address costs nothing, a failed load uses up one of
        // the maximum.
        ++fetched;
        const ZRHTTPResult result = zr::http::send(*request, nullptr, cancellation);
        if (timeLeft().count() <= 0)
            return fail(ErrorTimedOut, QStringLiteral("The page's resources did not load in time."));
        if (result.error || !result.response.isSuccessful()) {
            log(QStringLiteral("Page archive of %1: could not load %2 (%3)")
                    .arg(url.toString(), address.toString(),
                         result.error ? result.error.debugDescription()
                                      : QStringLiteral("status %1").arg(result.response.statusCode())));
            continue;
        }
        // Only bytes that are kept are charged. A resource too large for the rest of the budget
        // fails its own transfer, and a smaller one after it may still fit.
        bytesLeft -= result.data.size();
        (frame ? archive.subframes : archive.subresources).append(resourceOf(result));
    }
    return archive;
}

// The lists are built first because their keys are written only when there is something in them.
QByteArray ZRPageArchiver::propertyListData(const Archive& archive)
{
    QVariantList subresources;
    for (const Resource& resource : archive.subresources)
        subresources.append(pageArchiverResourceDictionary(resource));
    QVariantList frames;
    for (const Resource& frame : archive.subframes)
        frames.append(QVariantMap{{QStringLiteral("WebMainResource"), pageArchiverResourceDictionary(frame)}});
    QVariantMap root{{QStringLiteral("WebMainResource"), pageArchiverResourceDictionary(archive.mainResource)}};
    if (!subresources.isEmpty())
        root.insert(QStringLiteral("WebSubresources"), subresources);
    if (!frames.isEmpty())
        root.insert(QStringLiteral("WebSubframeArchives"), frames);
    return ZRPropertyList::write(root, ZRPropertyList::Format::XML);
}
