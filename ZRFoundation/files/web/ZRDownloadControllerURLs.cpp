// The web-address half of the download controller: builders, choosers, the
// EZProxy rewrite, the page fetch and the link heuristics.
#include "ZRFoundation/files/web/ZRDownloadController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QSet>

namespace {

using namespace zr::web;

// Text of an address, null for none: what the publication's address readers answer.
QString addressText(const QUrl& url)
{
    // Full encoding keeps the text in a form that a strict parse accepts again.
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

// A publication's own address readers answer with this controller's choosers
// from the moment the library is loaded, whoever asks first.
const bool addressesInstalled = [] {
    // This runs during static initialisation, so it only registers two functions. The shared
    // controller is not built here but on the first call of either one, which keeps it independent
    // of the initialisation order of other files.
    ZRPublication::setAddressProviders(
        [](const ZRPublication& publication) {
            return addressText(ZRDownloadController::sharedInstance()->urlForPublication(&publication));
        },
        [](const ZRPublication& publication) {
            return addressText(ZRDownloadController::sharedInstance()->publisherURLForPublication(&publication));
        });
    return true;
}();

QString host(const QString& key)
{
    return configuredValue(key);
}

// Parses the text; an empty address when it does not form one.
QUrl parsed(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Strict mode refuses malformed text instead of repairing it. The scheme test is needed as
    // well: "example.org/a" is a valid relative reference and would otherwise pass as an address.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

// The retries of both rewrite forms.
QUrl parsedWithRetries(const QString& text, bool escape)
{
    QUrl url = parsed(text);
    if (url.isEmpty() && !escape)
        url = parsed(QUrl::fromPercentEncoding(text.toUtf8()));
    if (url.isEmpty() && escape)
        url = QUrl(text, QUrl::TolerantMode);
    // A tolerant parse can leave an invalid address that still carries an error; it is replaced by
    // a plain empty one, so callers need only test for empty.
    return url.isValid() ? url : QUrl();
}

QString stringValue(const ZRManagedObject* object, const QString& key)
{
    return object ? object->value(key).toString() : QString();
}

// The publication's own web address: a publication record chooses it from its
// address list; any other object (or a record with no list) answers its "url" value.
QString webAddress(const ZRManagedObject* object)
{
    // A null object is allowed: the cast then gives null and stringValue answers a null string.
    if (const auto* publication = dynamic_cast<const ZRPublication*>(object)) {
        const QString chosen = publication->url();
        if (!chosen.isEmpty())
            return chosen;
    }
    return stringValue(object, QStringLiteral("url"));
}

QString firstNonEmpty(const ZRManagedObject* object, std::initializer_list<const char*> keys)
{
    // The order of the keys is the order of preference; missing and empty values are passed over
    // alike.
    for (const char* key : keys) {
        const QString value = stringValue(object, QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString searchQuery(const QString& text)
{
    return zr::webQueryString(zr::canonicalStringValueLowerCase(text, false));
}

bool hasSystemPrefix(const QString& source)
{
    // The choosers use this to pass over entries when they fall back to whatever other address is
    // listed.
    return source.startsWith(QLatin1String("com.halvorsek"));
}

const QStringList& viewableMimeTypes()
{
    // Entries must be in lower case, because webViewCanShowMIMEType lowers the type before it
    // looks here.
    static const QStringList types{
        QStringLiteral("text/html"),
        QStringLiteral("text/plain"),
        QStringLiteral("text/xml"),
        QStringLiteral("text/css"),
        QStringLiteral("application/xhtml+xml"),
        QStringLiteral("application/xml"),
        QStringLiteral("application/javascript"),
        QStringLiteral("image/png"),
        QStringLiteral("image/gif"),
        QStringLiteral("image/jpeg"),
        QStringLiteral("image/svg+xml"),
        QStringLiteral("image/webp"),
        QStringLiteral("image/bmp"),
    };
    return types;
}

} // namespace

// --- Builders

QUrl ZRDownloadController::doiURLForDOI(const QString& given) const
{
    // Stored bare, or as another resolver's address by earlier imports.
    const QString doi = zr::bareDOI(given);
    if (doi.isEmpty())
        return {};
    const QString prefix = QStringLiteral("http://") + host(doiResolverHostKey) + QLatin1Char('/');
    // A DOI that already is an address of the configured resolver is taken as it stands; adding
    // the prefix again would double it.
    if (doi.startsWith(prefix))
        return parsed(doi);
    // The listed characters stay unescaped, above all the slash between the two parts of a DOI.
    // Others are encoded: "10.1000/a<b>#1" becomes "10.1000/a%3Cb%3E%231", where a bare "#" would
    // have begun a fragment and cut the DOI short.
    return parsed(prefix + QString::fromLatin1(QUrl::toPercentEncoding(doi, "/:;()._-~")));
}

QUrl ZRDownloadController::pmidURLForPMID(const QString& pmid) const
{
    // The identifier goes in unescaped, so one with a space inside fails the strict parse and
    // gives an empty address. The PMCID and ISBN builders behave the same way.
    return pmid.isEmpty() ? QUrl() : parsed(QStringLiteral("http://%1/%2").arg(host(pubmedHostKey), pmid));
}

QUrl ZRDownloadController::pmcidURLForPMCID(const QString& pmcid) const
{
    return pmcid.isEmpty() ? QUrl() : parsed(QStringLiteral("http://%1/%2").arg(host(pubmedCentralHostKey), pmcid));
}

QUrl ZRDownloadController::pdfDownloadURLForPMCID(const QString& pmcid) const
{
    return pmcid.isEmpty() ? QUrl()
                           : parsed(QStringLiteral("http://%1/pmc/articles/%2/pdf/").arg(host(ncbiHostKey), pmcid));
}

QUrl ZRDownloadController::isbnURLForISBN(const QString& isbn) const
{
    return isbn.isEmpty() ? QUrl() : parsed(QStringLiteral("http://%1/isbn/%2").arg(host(worldcatHostKey), isbn));
}

QUrl ZRDownloadController::googleSearchURLForQuery(const QString& query) const
{
    if (query.isEmpty())
        return {};
    // Both values go in through one arg() call, which replaces in a single pass; percent escapes
    // in the query, such as "%20", are therefore not read as further place markers.
    return parsed(
        QStringLiteral("http://%1/search?q=%2&ie=UTF-8&oe=UTF-8").arg(host(webSearchHostKey), searchQuery(query)));
}

QUrl ZRDownloadController::googleScholarSearchURLForQuery(const QString& query) const
{
    if (query.isEmpty())
        return {};
    return parsed(QStringLiteral("http://%1/scholar?q=%2&ie=UTF-8&oe=UTF-8")
            .arg(host(scholarSearchHostKey), searchQuery(query)));
}

QUrl ZRDownloadController::doiURLForPublication(const ZRManagedObject* publication) const
{
    return doiURLForDOI(stringValue(publication, QStringLiteral("doi")));
}

QUrl ZRDownloadController::pmidURLForPublication(const ZRManagedObject* publication) const
{
    return pmidURLForPMID(stringValue(publication, QStringLiteral("pmid")));
}

QUrl ZRDownloadController::pmcidURLForPublication(const ZRManagedObject* publication) const
{
    return pmcidURLForPMCID(stringValue(publication, QStringLiteral("pmcid")));
}

QUrl ZRDownloadController::isbnURLForPublication(const ZRManagedObject* publication) const
{
    return isbnURLForISBN(stringValue(publication, QStringLiteral("isbn")));
}

QUrl ZRDownloadController::googleSearchURLForPublication(const ZRManagedObject* publication) const
{
    // Only the first non-empty value is searched for, not a combination. When all three are empty
    // the query is empty and so is the address.
    return googleSearchURLForQuery(firstNonEmpty(publication, {"title", "doi", "full_author_string"}));
}

QUrl ZRDownloadController::googleSearchURLForAuthor(const ZRManagedObject* author) const
{
    // Authors go to the scholar search, unlike publications, which go to the general web search.
    return googleScholarSearchURLForQuery(firstNonEmpty(author, {"fullname", "email"}));
}

// --- Choosers

QUrl ZRDownloadController::urlForPublication(const ZRManagedObject* publication) const
{
    // The flags ask for the DOI and ISBN fallback and for the proxy's exclusion list to be
    // respected.
    return proxyURLForPublication(publication, true, true);
}

QUrl ZRDownloadController::proxyURLForPublication(const ZRManagedObject* publication, bool fallBack, bool blackList) const
{
    if (!publication)
        return {};
    const QString address = webAddress(publication);
    // A non-empty address of its own settles the choice: if it cannot be parsed the answer is
    // empty, and DOI and ISBN are not tried.
    if (!address.isEmpty())
        return proxyURLForURLString(address, true, blackList);
    if (!fallBack)
        return {};
    const QUrl doi = doiURLForPublication(publication);
    // The fallback addresses are returned as built, without the proxy rewrite.
    return doi.isEmpty() ? isbnURLForPublication(publication) : doi;
}

QUrl ZRDownloadController::nonProxyURLForPublication(const ZRManagedObject* publication, bool fallBack) const
{
    if (!publication)
        return {};
    const QString address = webAddress(publication);
    // The choice follows proxyURLForPublication, but the address skips the rewrite, so the proxy
    // settings are never consulted.
    if (!address.isEmpty())
        return nonProxyURLForURLString(address, true);
    if (!fallBack)
        return {};
    const QUrl doi = doiURLForPublication(publication);
    return doi.isEmpty() ? isbnURLForPublication(publication) : doi;
}

QUrl ZRDownloadController::publisherURLForPublication(const ZRManagedObject* publication) const
{
    if (!publication)
        return {};
    // The publisher's page is preferred to the abstract page. The DOI and ISBN fallback below
    // always applies here, as there is no flag to turn it off.
    for (const QString& source : {ZRExternalURLSourcePublisher, ZRExternalURLSourceAbstract}) {
        const QString address = publication->externalURLForSource(source);
        if (!address.isEmpty())
            return proxyURLForURLString(address, true, true);
    }
    const QUrl doi = doiURLForPublication(publication);
    return doi.isEmpty() ? isbnURLForPublication(publication) : doi;
}

QUrl ZRDownloadController::repositoryURLForPublication(const ZRManagedObject* publication) const
{
    if (!publication)
        return {};
    QString address;
    for (const QString& source : {ZRRepositoryIDSourcePUBMED, ZRRepositoryIDSourceGSCHOLAR}) {
        address = publication->externalURLForSource(source);
        if (!address.isEmpty())
            break;
    }
    // Reached when neither preferred repository has an address. The loop runs to its end, so of
    // several entries without the system prefix the last one decides, while
    // htmlSupplementURLForPublication takes the first.
    if (address.isEmpty()) {
        for (const QVariantMap& entry : publication->externalURLs()) {
            if (!hasSystemPrefix(entry.value(QStringLiteral("source_id")).toString()))
                address = entry.value(QStringLiteral("remote_id")).toString();
        }
    }
    if (!address.isEmpty())
        return proxyURLForURLString(address, true, true);
    const QUrl doi = doiURLForPublication(publication);
    return doi.isEmpty() ? isbnURLForPublication(publication) : doi;
}

QUrl ZRDownloadController::htmlSupplementURLForPublication(const ZRManagedObject* publication) const
{
    if (!publication)
        return {};
    const QList<QVariantMap> entries = publication->externalURLs();
    // The optional tells "not listed" from "listed with an empty address". A listed but empty
    // entry still ends the search below, and the final parse then answers an empty address.
    auto entryOf = [&](const QString& source) -> std::optional<QString> {
        for (const QVariantMap& entry : entries) {
            if (entry.value(QStringLiteral("source_id")).toString() == source)
                return entry.value(QStringLiteral("remote_id")).toString();
        }
        return std::nullopt;
    };
    // Called on the spot so that each return ends the search. The order is the rule: the user's
    // own entry beats the DOI, which beats the listed publisher, abstract, homepage and PMC pages;
    // the PMCID and ISBN fields follow, then the repository entry and finally the first entry of
    // another source.
    auto chosen = [&]() -> std::optional<QString> {
        if (const auto user = entryOf(ZRExternalURLSourceUserDefined))
            return user;
        if (const QUrl doi = doiURLForPublication(publication); !doi.isEmpty())
            return doi.toString();
        for (const QString& source : {ZRExternalURLSourcePublisher, ZRExternalURLSourceAbstract,
                 ZRExternalURLSourceHomepage, ZRRepositoryIDSourcePMC}) {
            if (const auto found = entryOf(source))
                return found;
        }
        // The PMCID field counts only when the address list holds no PMC entry, since the loop
        // above has already looked for one.
        if (const QUrl pmc = pmcidURLForPublication(publication); !pmc.isEmpty())
            return pmc.toString();
        if (const QUrl isbn = isbnURLForPublication(publication); !isbn.isEmpty())
            return isbn.toString();
        if (const auto repository = entryOf(ZRExternalURLSourceRepository))
            return repository;
        for (const QVariantMap& entry : entries) {
            const QString source = entry.value(QStringLiteral("source_id")).toString();
            if (!hasSystemPrefix(source) && !source.startsWith(QLatin1String("com.google.scholar")))
                return entry.value(QStringLiteral("remote_id")).toString();
        }
        return std::nullopt;
    }();
    // The chosen text is parsed as it is, without a scheme being added and without the proxy
    // rewrite that publisherURLForPublication and repositoryURLForPublication apply.
    return chosen ? parsed(*chosen) : QUrl();
}

// --- Texts to addresses and the rewrite

QUrl ZRDownloadController::urlFromString(const QString& text) const
{
    if (text.isEmpty())
        return {};
    QString candidate = text;
    QUrl url;
    const bool web = text.startsWith(QLatin1String("http"));
    if (!web && !zr::doiValue(text).isEmpty()) {
        url = doiURLForDOI(zr::doiValue(text));
    } else if (!web && !zr::pmcidValue(text).isEmpty()) {
        url = pmcidURLForPMCID(zr::pmcidValue(text));
    } else if (!web && !zr::pmidValue(text).isEmpty()) {
        url = pmidURLForPMID(zr::pmidValue(text));
    } else {
        if (!zr::URLStringHasAnyHTTPScheme(candidate))
            candidate = QStringLiteral("http://") + candidate;
        url = parsed(candidate);
    }
    // Second attempt with percent escapes decoded. After an identifier branch the candidate is
    // still the caller's text with no scheme added, so this succeeds only if the decoded text
    // brings its own.
    if (url.isEmpty())
        url = parsed(QUrl::fromPercentEncoding(candidate.toUtf8()));
    return url;
}

QUrl ZRDownloadController::proxyURLForURL(const QUrl& url) const
{
    // The fully encoded form is passed on so that the strict first parse can accept it unchanged.
    return proxyURLForURLString(url.toString(QUrl::FullyEncoded), true, true);
}

QUrl ZRDownloadController::nonProxyURLForURL(const QUrl& url) const
{
    return nonProxyURLForURLString(url.toString(QUrl::FullyEncoded), true);
}

QUrl ZRDownloadController::nonProxyURLForURLString(const QString& text, bool escape) const
{
    if (text.isEmpty())
        return {};
    QString address = text.trimmed();
    if (!address.contains(QLatin1String("://"), Qt::CaseInsensitive))
        address = QStringLiteral("http://") + address;
    return parsedWithRetries(address, escape);
}

QUrl ZRDownloadController::proxyURLForURLString(const QString& text, bool escape, bool blackList) const
{
    if (text.isEmpty())
        return {};
    QString address = text.trimmed();
    if (!address.contains(QLatin1String("://"), Qt::CaseInsensitive))
        address = QStringLiteral("http://") + address;
    const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
    QString proxyTemplate = status->ezproxyTemplate();
    // Without a template, or for an excluded address when the caller respects the exclusion list,
    // the result equals that of nonProxyURLForURLString. The list is asked about the address with
    // its scheme already added.
    if (proxyTemplate.isEmpty() || (blackList && status->ezproxyBlackListContainsURL(address)))
        return parsedWithRetries(address, escape);

    if (proxyTemplate.contains(QLatin1String("/%@"), Qt::CaseInsensitive)) {
        if (address.contains(QLatin1String("http://"), Qt::CaseInsensitive))
            address = address.mid(7);
        else if (address.contains(QLatin1String("https://"), Qt::CaseInsensitive))
            address = address.mid(8);
    }
    // Only the text before the first placeholder and between it and a second
    // one survive; the target goes into the first placeholder, and every other
    // "%" of the template stands for itself.
    const QStringList pieces = proxyTemplate.split(QStringLiteral("%@"));
    // value() answers an empty string for a missing piece, so a template without a placeholder is
    // one piece and the target is simply appended to it.
    const QString before = pieces.value(0);
    const QString after = pieces.value(1);
    return parsedWithRetries(before + address + after, escape);
}

QByteArray ZRDownloadController::HTMLForURL(
    const QUrl& url, bool* proxyUsed, std::optional<ZRHTTPResponse>* response) const
{
    ZR_FORBID_MAIN_THREAD({});
    const QUrl rewritten = proxyURLForURL(url);
    // Equal texts mean the rewrite changed nothing. The first answer is then final: there is no
    // proxy to deny it, and a second fetch would repeat the same request.
    const bool noProxy = rewritten.toString() == url.toString();
    // Answers nothing on an error, which keeps a failed fetch apart from an empty page. Each call
    // overwrites the caller's response, so after two fetches it describes the second one, and it
    // is cleared when no head arrived.
    auto fetch = [&](const QUrl& address) -> std::optional<QByteArray> {
        const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(address));
        if (response)
            *response = result.hasResponse ? std::optional<ZRHTTPResponse>(result.response) : std::nullopt;
        if (!result.error.isNull()) {
            ZRLogInfo(result.error.debugDescription());
            return std::nullopt;
        }
        // A different type is only logged; the data is still returned.
        if (result.response.mimeType() != QLatin1String("text/html"))
            ZRLogInfo(QStringLiteral("Data is not HTML!"));
        return result.data;
    };
    const std::optional<QByteArray> first = fetch(rewritten);
    // A failed fetch through the proxy is not repeated without it; only a recognised denial leads
    // to the direct fetch.
    if (!first)
        return {};
    if (noProxy)
        return *first;
    const QString page = QString::fromUtf8(*first);
    // The denial test looks at the address too. It comes from the response head when the caller
    // asked for one, and otherwise from the address that was requested.
    const QUrl answered = response && *response ? (*response)->url() : rewritten;
    if (!HTMLIsDeniedByProxy(page, answered))
        return *first;
    ZRLogInfo(QStringLiteral("%1 is a denial of the proxy!").arg(page));
    // Written only on a denial and left untouched on every other path, so the caller must set it
    // to false beforehand.
    if (proxyUsed)
        *proxyUsed = true;
    return fetch(url).value_or(QByteArray());
}

// --- Heuristics

bool ZRDownloadController::HTMLIsDeniedByProxy(const QString& html, const QUrl& url)
{
    // Both signs are required: the proxy's login address and its message. The message alone could
    // stand in an ordinary page that quotes it. The text must match the proxy's wording apart from
    // case, or the denial page is returned as if it were the article.
    return url.toString().contains(QLatin1String("login?url="), Qt::CaseInsensitive)
        && html.contains(QLatin1String("your EZproxy administrator must first authorize the hostname of this URL in "
                                       "the config.txt file."),
            Qt::CaseInsensitive);
}

bool ZRDownloadController::URLIsProbablyPDFLink(const QUrl& url)
{
    // The address is lowered once and the comparisons below are case-sensitive, so each piece, and
    // each configured host used here, has to be in lower case to match.
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    const QString http = QStringLiteral("http://");
    // These exclusions come first because they overrule the patterns: a file ending in ".pdf" on
    // the media store host is still not reported as a PDF link.
    if (text.startsWith(QLatin1String("mailto:")) || text.startsWith(http + host(mediaStoreHostKey) + QLatin1Char('/'))
        || text.startsWith(http + host(makerWebHostKey) + QStringLiteral("/tomely/forum15/")))
        return false;
    const QStringList contained{QStringLiteral(".full.pdf"), QStringLiteral("/pdf/"), QStringLiteral("/pdfplus/"),
        QStringLiteral("/pdfdown.asp"), QStringLiteral("=pdf"), QStringLiteral("download.php?file=")};
    const QStringList ends{QStringLiteral(".pdf"), QStringLiteral("/pdfstart"), QStringLiteral("/pdf?disposition=attachment")};
    const QStringList begins{http + host(arxivHostKey) + QStringLiteral("/pdf/"), http + host(wileyDownloadHostKey),
        http + host(acmDeliveryHostKey) + QLatin1Char('/'), http + host(acsHostKey) + QStringLiteral("/doi/pdf/")};
    for (const QString& piece : contained) {
        if (text.contains(piece))
            return true;
    }
    for (const QString& piece : ends) {
        if (text.endsWith(piece))
            return true;
    }
    for (const QString& piece : begins) {
        if (text.startsWith(piece))
            return true;
    }
    // Pieces too general to count everywhere; each is accepted only together with its own host, as
    // with ".pdf?" here.
    const std::pair<QString, QString> hostAndPiece[] = {
        {host(wileyOnlineHostKey), QStringLiteral("/asset/")},
        {host(ieeeHostKey), QStringLiteral(".pdf?")},
        {host(rscHostKey), QStringLiteral("articlepdf")},
    };
    for (const auto& [site, piece] : hostAndPiece) {
        if (text.startsWith(http + site) && text.contains(piece))
            return true;
    }
    return false;
}

bool ZRDownloadController::mimeTypeRepresentsPDF(const QString& mimeType, const QUrl& url)
{
    const QString address = url.toString().toLower();
    // Gzip and octet-stream say nothing about the content, so the address must confirm them.
    // "output=pdf" in the address decides alone, even for "text/html". The prefix test on
    // "application/pdf" also admits a type followed by parameters.
    return (mimeType == QLatin1String("application/x-gzip") && address.endsWith(QLatin1String(".pdf.gz")))
        || (mimeType == QLatin1String("application/octet-stream")
            && (address.contains(QLatin1String(".pdf")) || address.contains(QLatin1String("ext=pdf"))))
        || address.contains(QLatin1String("output=pdf")) || mimeType.startsWith(QLatin1String("application/pdf"))
        || mimeType == QLatin1String("pdf document");
}

bool ZRDownloadController::mimeTypeRepresentsMetaData(const QString& mimeType, const QUrl& url)
{
    QString type = mimeType;
    const QString address = url.toString().toLower();
    // On this host the end of the address overrides the type that was sent: an address ending in
    // ".bib" and answered as "text/plain" counts as BibTeX, while the same answer from another
    // host is not metadata.
    if (address.contains(host(springerHostKey).toLower())) {
        if (address.endsWith(QLatin1String("ris")))
            type = QStringLiteral("application/x-research-info-systems");
        else if (address.endsWith(QLatin1String("txt")))
            type = QStringLiteral("application/x-endnote-refer");
        else if (address.endsWith(QLatin1String("bib")))
            type = QStringLiteral("application/x-bibtex");
    }
    // The match is exact, so the entries spelled "applicaton" accept answers sent with that
    // spelling, and a type with parameters attached is not found.
    static const QSet<QString> metadataTypes{QStringLiteral("application/x-research-info-systems"),
        QStringLiteral("applicaton/x-research-info-systems"), QStringLiteral("application/x-endnote-refer"),
        QStringLiteral("text/x-endnote-refer"), QStringLiteral("application/x-bibtex"),
        QStringLiteral("applicaton/x-bibtex"), QStringLiteral("application/nbib")};
    return metadataTypes.contains(type);
}

bool ZRDownloadController::mimeTypeRepresentsSupplementalData(const QString& mimeType, const QUrl& url)
{
    // This must come before the viewable test: a citation file recognised by its address may be
    // sent as "text/plain", which would otherwise pass as supplemental data.
    if (mimeTypeRepresentsMetaData(mimeType, url) || mimeTypeRepresentsPDF(mimeType, url))
        return false;
    return webViewCanShowMIMEType(mimeType) || mimeType.startsWith(QLatin1String("video/"))
        || mimeType.startsWith(QLatin1String("image/tiff")) || mimeType.startsWith(QLatin1String("image/jpeg"))
        || mimeType == QLatin1String("application/postscript");
}

bool ZRDownloadController::webViewCanShowMIMEType(const QString& mimeType)
{
    // Case is ignored but the whole text must match: "Text/HTML" is found, "text/html;
    // charset=utf-8" is not.
    return viewableMimeTypes().contains(mimeType.toLower());
}
