/*
 * Searches the publisher's RSS feed and turns its DOIs into full publications. The engine object
 * supplies the names, web site and quality and creates one operation per query. The operation
 * first fetches the feed and sets the total, then hands the document to the parsing step. There
 * the DOIs are collected without repeats and resolved at CrossRef batch by batch, and each record
 * is matched to its feed abstract by DOI. The static parsing methods keep no state between calls,
 * so they can run on a feed document alone.
 */
#include "ZRFoundation/search/crossref/ZRSearchEngineSpringerLink.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QSet>
#include <QUrl>

namespace {

const QString springerLinkDefaultHost = QStringLiteral("link.springer.com");

} // namespace

// --- Engine

QString ZRSearchEngineSpringerLink::className() const
{
    return QStringLiteral("ZRSearchEngineSpringerLink");
}

QString ZRSearchEngineSpringerLink::name() const
{
    return QStringLiteral("SpringerLink");
}

QString ZRSearchEngineSpringerLink::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationSpringerLink");
}

void ZRSearchEngineSpringerLink::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceSpringerLink);
    // The service address is built in full and then cut to its authority, so scheme and path go:
    // the default host yields "link.springer.com".
    setWebsite(
        QUrl(zr::webapi::serviceAddress(ZRSpringerLinkHostKey, springerLinkDefaultHost, QStringLiteral("/"))).authority());
    setQuality(50);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineSpringerLink::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationSpringerLink>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationSpringerLink::ZRSearchEngineOperationSpringerLink(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationSpringerLink::className() const
{
    return QStringLiteral("ZRSearchEngineOperationSpringerLink");
}

QString ZRSearchEngineOperationSpringerLink::baseURL() const
{
    return zr::webapi::serviceAddress(ZRSpringerLinkHostKey, springerLinkDefaultHost, QStringLiteral("/search.rss"));
}

QString ZRSearchEngineOperationSpringerLink::countXPath() const
{
    return QStringLiteral("//item");
}

QString ZRSearchEngineOperationSpringerLink::encodedQuery()
{
    // The framework's text, but as one value: a typed "&" or "#" cannot add
    // parameters or end the address.
    const QString text = encodedQueryForTerm(parsedQuery());
    // The stored query is the readable text, before escaping; the warning in fetchInfoForQuery
    // prints both forms. Only the returned value may go into an address.
    setQuery(text);
    return zr::webapi::queryValue(text);
}

QVariant ZRSearchEngineOperationSpringerLink::fetchInfoForQuery()
{
    const QString encoded = encodedQuery();
    const QString address = QStringLiteral("%1?query=%2").arg(baseURL(), encoded);
    ZRLogInfo(QStringLiteral("Search Query: %1").arg(address));
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it, so the
    // check below can report it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encoded));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // A cancelled run ends with neither a total nor an error, and the null it returns is ignored
    // by parseResultRecords.
    if (isCancelled())
        return {};
    // The total counts feed items, not publications: items without a DOI, repeated DOIs and DOIs
    // that CrossRef does not resolve are still in it.
    setTotalResultCount(answer.document.rootElement().nodesForXPath(countXPath()).size());
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationSpringerLink::parseResultRecords(const QVariant& records)
{
    // After a failed or cancelled fetch the value is null, and the results stay as they were.
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const auto parsed
        = parsedResultRecordsFromRSSDocument(records.value<ZRXMLDocument>(), nullptr, [this] { return isCancelled(); });
    // No answer from CrossRef becomes an empty list here, and the null error pointer above means
    // that the operation's error is not set for it.
    QList<std::shared_ptr<ZRPublication>> publications = parsed.value_or(QList<std::shared_ptr<ZRPublication>>());
    const auto delegate = searchOperationDelegate();
    // The delegate is held weakly and may be gone by now; 50 is then used, the same value that
    // setupPlugin gives the engine.
    for (const auto& publication : publications)
        publication->setQuality(delegate ? delegate->quality() : 50);
    setResults(publications);
}

QStringList ZRSearchEngineOperationSpringerLink::feedDOIs(const ZRXMLDocument& document)
{
    QStringList dois;
    QSet<QString> seen;
    if (document.isNull())
        return dois;
    for (const ZRXMLNode& guid : document.rootElement().nodesForXPath(QStringLiteral("//guid"))) {
        // DOIs are case-insensitive: one in other letters is the same DOI.
        const QString doi = zr::doiValue(guid.stringValue().trimmed());
        // Comparison is in lower case, but the spelling of the first occurrence is what gets
        // returned and later sent to CrossRef.
        if (doi.isEmpty() || seen.contains(doi.toLower()))
            continue;
        seen.insert(doi.toLower());
        dois.append(doi);
        if (dois.size() == maximumResolvedDOIs) {
            ZRLogWarning(QStringLiteral("The feed names more than %1 DOIs; the rest are left out").arg(dois.size()));
            break;
        }
    }
    return dois;
}

QString ZRSearchEngineOperationSpringerLink::abstractFromDescription(const QString& description)
{
    // The text up to and with an h3 "Abstract" heading goes, line by line as
    // the expression ".*<h3 .*>Abstract</h3>" would take it, but without its
    // backtracking on long lines: on a line where "<h3 " comes before the
    // last ">Abstract</h3>", everything up to that heading's end goes.
    static const QString opening = QStringLiteral("<h3 ");
    static const QString heading = QStringLiteral(">Abstract</h3>");
    QString text;
    text.reserve(description.size());
    qsizetype start = 0;
    // The bound is inclusive so that the text after the last line break, even if empty, gets its
    // pass. For "ab" plus a line feed (size 3), start runs 0, 3, 4: the line "ab", an empty line,
    // then the end.
    while (start <= description.size()) {
        qsizetype end = start;
        while (end < description.size() && description.at(end) != QLatin1Char('\n')
            && description.at(end) != QLatin1Char('\r'))
            ++end;
        const QStringView line = QStringView(description).mid(start, end - start);
        const qsizetype open = line.indexOf(opening);
        const qsizetype last = line.lastIndexOf(heading);
        // The heading must begin after the complete "<h3 " (4 characters). In <h3
        // class="a">Abstract</h3>Text, open is 0 and last is 13; 13 is at least 4, so the line is
        // kept from 13 + 14 = 27, which is "Text". A missing heading gives -1 and keeps the whole
        // line.
        if (open >= 0 && last >= open + opening.size())
            text += line.mid(last + heading.size());
        else
            text += line;
        if (end < description.size())
            text += description.at(end);
        start = end + 1;
    }
    return zr::stringByRemovingDoubleSpaces(zr::stringByRemovingReturns(zr::stringByStrippingHTML(text))).trimmed();
}

std::optional<QList<std::shared_ptr<ZRPublication>>> ZRSearchEngineOperationSpringerLink::parsedResultRecordsFromRSSDocument(
    const ZRXMLDocument& document, ZRError* error, const std::function<bool()>& cancelled)
{
    // A feed without DOIs ends here with no value and leaves the error untouched.
    const QStringList dois = feedDOIs(document);
    if (dois.isEmpty())
        return std::nullopt;
    // Abstracts by DOI in lower case; a later item of the same DOI wins.
    QHash<QString, QString> abstracts;
    abstracts.reserve(dois.size());
    for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral("//item"))) {
        const QString doi = zr::doiValue(zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//guid"))).trimmed());
        if (doi.isEmpty())
            continue;
        const QString description = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//description")));
        // The length is cut before parsing, which bounds the work per item.
        abstracts.insert(doi.toLower(), abstractFromDescription(description.left(maximumDescriptionLength)));
    }
    QList<std::shared_ptr<ZRPublication>> publications;
    bool answered = false;
    // Steps through the DOIs in batches; mid() shortens the last one, so 120 DOIs are asked for as
    // 50, 50 and 20. The limit of 200 means at most four requests.
    for (qsizetype first = 0; first < dois.size(); first += crossRefBatchSize) {
        if (cancelled && cancelled())
            break;
        const QStringList batch = dois.mid(first, crossRefBatchSize);
        const ZRXMLDocument response = ZRCrossRefOperation::crossRefResponseForDOIs(batch, nullptr, error);
        // A batch that fails is skipped, and the others still contribute their publications.
        if (response.isNull())
            continue;
        ZRLogInfo(QStringLiteral("CrossRef Records: %1").arg(response.xmlString(ZRXMLNode::PrettyPrint)));
        const std::optional<ZRXMLNodeList> records = ZRCrossRefOperation::crossRefPublicationNodesForResponse(response);
        if (!records)
            continue;
        // Set as soon as one response yields a record list, even an empty one. This separates
        // "CrossRef knew nothing usable" (empty list) from "CrossRef did not answer" (no value).
        answered = true;
        for (const ZRXMLNode& record : *records) {
            // This leaves only the record loop; the check at the top of the batch loop then stops
            // further requests. Publications read so far are still returned.
            if (cancelled && cancelled())
                break;
            if (!record.isElement())
                continue;
            const auto publication = ZRCrossRefRecordParsing::parseCrossRefRecord(record, nullptr);
            if (!publication)
                continue;
            const QString doi = publication->doi();
            if (!doi.isEmpty())
                publication->setRepositoryID(doi, ZRRepositoryIDSourceSpringerLink);
            ZRPublicationsService::sharedService()->consolidate(publication);
            if (!doi.isEmpty()) {
                // The lookup uses the DOI in the record itself, so CrossRef may answer in another
                // order or omit some DOIs. The summary is written after consolidation, so
                // consolidate() does not see the feed's abstract.
                const auto found = abstracts.constFind(doi.toLower());
                if (found != abstracts.constEnd())
                    publication->setSummary(found.value());
            }
            publications.append(publication);
        }
    }
    if (!answered)
        return std::nullopt;
    return publications;
}
