/*
 * Builds a temporary publication from a page's meta elements and rates it by how many of them were
 * recognised. parseDOMDocumentForMetatags extracts name and content pairs, and the
 * parseSourceNodes overloads hand them to import mappings chosen by name prefix. The overload that
 * takes a shared publication does the actual filling; the others prepare a target for it and
 * finish the result. In an operation, parseDOMSource keeps the pairs and appends the publication
 * to the results, from which performOperation chooses the notification to post.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"

#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRObjectReference.h"

namespace {

using MetaTagMapping
    = ZRMetadataParsing::Publication (*)(const QString&, const QString&, const ZRMetadataParsing::Publication&);

// The families of meta names by prefix, tested in this order (the first that
// fits decides, so "citation_" never reaches a later family).
const QList<QPair<QString, MetaTagMapping>>& metaTagFamilies()
{
    // The prefixes must be lower case, because they are compared case-sensitively with names that
    // were lower-cased on extraction. "dc" has no separator, so it takes "dc.title" as well as
    // "dcterms.title".
    static const QList<QPair<QString, MetaTagMapping>> families{
        {QStringLiteral("citation_"), &ZRMetadataParsing::parseCitationNode},
        {QStringLiteral("dc"), &ZRMetadataParsing::parseDublinCoreNode},
        {QStringLiteral("wkhealth"), &ZRMetadataParsing::parseWoltersKluwerNode},
        {QStringLiteral("prism"), &ZRMetadataParsing::parsePrismNode},
        {QStringLiteral("rft"), &ZRMetadataParsing::parseOpenURLNode},
        {QStringLiteral("og:"), &ZRMetadataParsing::parseOpenGraphNode},
        {QStringLiteral("book:"), &ZRMetadataParsing::parseOpenGraphNode},
        {QStringLiteral("article:"), &ZRMetadataParsing::parseOpenGraphNode},
        {QStringLiteral("product:"), &ZRMetadataParsing::parseOpenGraphNode},
        {QStringLiteral("ncbi"), &ZRMetadataParsing::parseNCBINode},
    };
    return families;
}

// What a light publication keeps of a filled temporary one.
void metaTagsCopyToLight(const ZRPublication& from, ZRLightPublication& to)
{
    // The setters run whether or not the temporary publication holds a value, so whatever the
    // light publication contained in these fields is replaced.
    to.setAttributedTitle(from.attributedTitle());
    to.setAttributedSubtitle(from.attributedSubtitle());
    to.setComposedPublicationDate(from.composedPublicationDate());
    to.setType(from.type());
    to.setSubtype(from.subtype());
    const auto text = [&from](const char* key) { return from.value(QString::fromLatin1(key)).toString(); };
    to.setCopyright(text("copyright"));
    to.setDoi(text("doi"));
    to.setEndpage(text("endpage"));
    to.setIsbn(text("isbn"));
    to.setMonth(text("month"));
    to.setNumber(text("number"));
    to.setPages(text("pages"));
    to.setPlace(text("place"));
    to.setPmcid(text("pmcid"));
    to.setPublisher(text("publisher"));
    to.setStartpage(text("startpage"));
    to.setSummary(text("summary"));
    to.setUrl(text("url"));
    to.setVolume(text("volume"));
    to.setYear(text("year"));
    // Authors, bundle and keywords travel in their temporary form; the light path does not call
    // consolidate.
    to.setTempAuthorArray(from.tempAuthorArray());
    to.setTempBundleDict(from.tempBundleDict());
    to.setTempKeywordArray(from.tempKeywordArray());
}

} // namespace

QString ZRWebParserOperationDublinCore::className() const
{
    return QStringLiteral("ZRWebParserOperationDublinCore");
}

QList<ZRWebParserMetaPair> ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(
    const ZRXMLDocument& document, ZRError* error)
{
    QList<ZRWebParserMetaPair> pairs;
    const ZRXMLElement root = document.isNull() ? ZRXMLElement() : document.rootElement();
    if (root.isNull())
        return pairs;
    // Kept apart from the caller's error so that it can be logged even when the caller passed
    // none.
    ZRError xpathError;
    const QList<ZRXMLNode> metas = root.nodesForXPath(QStringLiteral("//meta"), &xpathError);
    if (metas.isEmpty()) {
        ZRLogInfo(QStringLiteral("ZRWebParserDublinCore couldn't extract meta tags from HTML source: %1")
                      .arg(xpathError.debugDescription()));
        zrSetError(error, xpathError);
        return pairs;
    }
    for (const ZRXMLNode& meta : metas) {
        if (!meta.isElement())
            continue;
        // The property attribute is consulted only when there is no name attribute at all. Open
        // Graph elements usually carry property, the citation_ ones name.
        QList<ZRXMLNode> names = meta.nodesForXPath(QStringLiteral("@name"));
        if (names.isEmpty())
            names = meta.nodesForXPath(QStringLiteral("@property"));
        // Elements without a content attribute are dropped. Repeated names are kept as separate
        // pairs, so several "citation_author" elements reach the mapping one by one.
        const QList<ZRXMLNode> contents = meta.nodesForXPath(QStringLiteral("@content"));
        if (!names.isEmpty() && !contents.isEmpty())
            pairs.append({names.first().stringValue().toLower(), contents.first().stringValue()});
    }
    return pairs;
}

// The bounds are exclusive: 10 pairs give 50 and 11 give 75. The -1 tells the caller to leave its
// own value alone, which differs from a rating of 0.
qint64 ZRWebParserOperationDublinCore::ratingForPairCount(qsizetype count)
{
    if (count > 10)
        return 75;
    if (count > 5)
        return 50;
    if (count > 3)
        return 25;
    return -1;
}

// The other two overloads end here. The publication is filled in place; without pairs or without a
// publication nothing happens and the quality is not touched.
qsizetype ZRWebParserOperationDublinCore::parseSourceNodes(
    const QList<ZRWebParserMetaPair>& pairs, const std::shared_ptr<ZRPublication>& publication, qint64* quality)
{
    if (pairs.isEmpty() || !publication)
        return 0;
    qsizetype understood = 0;
    for (const ZRWebParserMetaPair& pair : pairs) {
        // A pair goes to one mapping at most, since the loop stops at the first prefix that fits.
        // The count rests on the prefix alone, whatever the mapping made of the content. With
        // "citation_title", "dc.title" and "viewport", two pairs are understood.
        for (const auto& [prefix, mapping] : metaTagFamilies()) {
            if (!pair.first.startsWith(prefix))
                continue;
            mapping(pair.first, pair.second, publication);
            ++understood;
            break;
        }
    }
    const qint64 rating = ratingForPairCount(understood);
    if (quality && rating >= 0)
        *quality = rating;
    return understood;
}

// The mappings work on a full publication only, so one is filled here as an intermediate and its
// fields copied over. It is released on return.
qsizetype ZRWebParserOperationDublinCore::parseSourceNodes(
    const QList<ZRWebParserMetaPair>& pairs, ZRLightPublication& publication, qint64* quality)
{
    const auto filled = ZRPublicationsController::newTemporaryPublicationOfType(999, 999);
    const qsizetype understood = parseSourceNodes(pairs, filled, quality);
    metaTagsCopyToLight(*filled, publication);
    return understood;
}

QList<std::shared_ptr<ZRPublication>> ZRWebParserOperationDublinCore::parseSourceNodes(
    const QList<ZRWebParserMetaPair>& pairs, qint64* quality)
{
    const auto publication = ZRPublicationsController::newTemporaryPublicationOfType(999, 999);
    // Starts from the caller's value because a low count writes no rating. parseDOMSource passes
    // 0, so three understood pairs end as quality 0.
    qint64 rating = quality ? *quality : 0;
    parseSourceNodes(pairs, publication, &rating);
    // Consolidation has to wait until all pairs are in. Without a shared service it is skipped and
    // the publication is returned as the mappings left it.
    if (const auto service = ZRPublicationsService::sharedService())
        service->consolidate(publication);
    if (quality) {
        publication->setQuality(rating);
        *quality = rating;
    }
    return {publication};
}

QList<ZRLightPublication> ZRWebParserOperationDublinCore::lightParseSourceNodes(
    const QList<ZRWebParserMetaPair>& pairs, qint64* quality)
{
    ZRLightPublication publication;
    parseSourceNodes(pairs, publication, quality);
    return {publication};
}

// A document that is not null gives one publication even if it has no meta elements; it is then
// simply unfilled, and the error tells whether the query failed.
QList<std::shared_ptr<ZRPublication>> ZRWebParserOperationDublinCore::parsePublicationsFromDublinCoreDocument(
    const ZRXMLDocument& document, ZRError* error)
{
    if (document.isNull())
        return {};
    return parseSourceNodes(parseDOMDocumentForMetatags(document, error), nullptr);
}

// Same path as above, but ending in a light publication that never passes through consolidate.
QList<ZRLightPublication> ZRWebParserOperationDublinCore::parseLightPublicationsFromDublinCoreDocument(
    const ZRXMLDocument& document, ZRError* error)
{
    if (document.isNull())
        return {};
    return lightParseSourceNodes(parseDOMDocumentForMetatags(document, error), nullptr);
}

void ZRWebParserOperationDublinCore::parseDOMSource()
{
    if (isCancelled())
        return;
    ZRError error;
    const QList<ZRWebParserMetaPair> pairs = parseDOMDocumentForMetatags(source(), &error);
    // Stored even when empty, so the tags of a previous run do not remain.
    setMetaTags(pairs);
    // Stops before a publication is created, so a page without meta pairs produces no result here,
    // unlike in the static document functions.
    if (pairs.isEmpty()) {
        if (error)
            setError(error);
        return;
    }
    if (isCancelled())
        return;
    qint64 rating = 0;
    // Any page with at least one pair yields a publication. If the only pair is "viewport", it has
    // rating 0 and still counts as a result.
    const QList<std::shared_ptr<ZRPublication>> publications = parseSourceNodes(pairs, &rating);
    if (isCancelled() || publications.isEmpty())
        return;
    QVariantList found;
    // Results are variants, so the publications are wrapped as object references;
    // parsedPublications unwraps them again.
    for (const auto& publication : publications)
        found.append(ZRObjectReference::variant(publication));
    appendResults(found);
    setQuality(rating);
}

// The base run comes first because the notification depends on the results and the error it leaves
// behind.
void ZRWebParserOperationDublinCore::performOperation()
{
    ZRWebParserOperation::performOperation();
    const QVariantList found = results();
    const auto owner = publication();
    if (!found.isEmpty())
        zr::fetch::postHTMLParsingSuccessNotificationForDublinCoreData(found, owner.get());
    else
        zr::fetch::postHTMLParsingFailureNotificationForDublinCoreData(found, owner.get(), error());
}

QList<std::shared_ptr<ZRPublication>> ZRWebParserOperationDublinCore::parsedPublications() const
{
    QList<std::shared_ptr<ZRPublication>> publications;
    // Results whose reference gives no publication are skipped, so the list may be shorter than
    // results().
    for (const QVariant& result : results()) {
        if (auto publication = result.value<ZRObjectReference>().shared<ZRPublication>())
            publications.append(std::move(publication));
    }
    return publications;
}

QList<ZRWebParserMetaPair> ZRWebParserOperationDublinCore::metaTags() const
{
    // Tags are read and replaced under m_tagsMutex, so a caller on another thread gets a whole
    // list, never one half replaced.
    return zr::lockedValue(m_tagsMutex, m_metaTags);
}

void ZRWebParserOperationDublinCore::setMetaTags(const QList<ZRWebParserMetaPair>& tags)
{
    zr::setLockedValue(m_tagsMutex, m_metaTags, tags);
}

QString ZRWebParserDublinCore::className() const
{
    return QStringLiteral("ZRWebParserDublinCore");
}

QString ZRWebParserDublinCore::name() const
{
    return QStringLiteral("Dublin Core Metadata");
}

QString ZRWebParserDublinCore::shortName() const
{
    return QStringLiteral("DC");
}

QString ZRWebParserDublinCore::pluginOperationClass() const
{
    return QStringLiteral("ZRWebParserOperationDublinCore");
}

// The base initialisation must precede the setters, or it could overwrite them.
void ZRWebParserDublinCore::init()
{
    ZRWebParser::init();
    setIdentifier(ZRExternalIDSourceDublinCore);
    setImportance(0.8);
}

// The parser must be held by a shared_ptr for shared_from_this to work; the cast gives the
// operation the parser type its constructor takes.
std::shared_ptr<ZRWebParserOperation> ZRWebParserDublinCore::makeOperation(
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRWebParserOperationDublinCore>(
        std::static_pointer_cast<ZRWebParser>(shared_from_this()), delegate, observer);
}
