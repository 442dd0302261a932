/*
 * Turns a parsed web page into a list of distinct DOIs, a best match and a confidence.
 * parseDOMDocumentForNodesWithDOI gathers weighted candidates and parseSourceNodes reduces them.
 * The second relies on the descending order the first leaves behind. Both are static and touch no
 * operation state, so parseDOIsFromSourceDocument can chain them without an operation. Within an
 * operation, parseDOMSource runs the same two steps and stores the outcome, and performOperation
 * then reads the results back and posts success or failure.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"

#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/regex/ZRRegex.h"

#include <QHash>

#include <algorithm>

QString ZRWebParserOperationDOI::className() const
{
    return QStringLiteral("ZRWebParserOperationDOI");
}

const QStringList& ZRWebParserOperationDOI::nodeNamesWithPotentiallyEscapedContent()
{
    static const QStringList names{QStringLiteral("href"), QStringLiteral("src"), QStringLiteral("content")};
    return names;
}

QList<ZRWebParserDOICandidate> ZRWebParserOperationDOI::parseDOMDocumentForNodesWithDOI(
    const ZRXMLDocument& document, ZRError* error)
{
    QList<ZRWebParserDOICandidate> candidates;
    const ZRXMLElement root = document.isNull() ? ZRXMLElement() : document.rootElement();
    if (root.isNull())
        return candidates;
    // The two queries report separately because an error matters only when neither finds a node;
    // the text query's error is then preferred.
    ZRError attributeError;
    ZRError textError;
    QList<ZRXMLNode> nodes = root.nodesForXPath(QStringLiteral("//attribute::*[contains(., '10.')]"), &attributeError);
    const QList<ZRXMLNode> elements = root.nodesForXPath(QStringLiteral("//*[contains(text(), '10.')]"), &textError);
    // Attributes come before elements. This visiting order decides which spelling of a DOI is kept
    // and how candidates of equal weight are ordered.
    nodes.append(elements);
    if (nodes.isEmpty()) {
        zrSetError(error, textError ? textError : attributeError);
        return candidates;
    }

    // Cuts URL parameters that were taken along with a DOI from a link: "10.1000/xyz?utm_source=a"
    // becomes "10.1000/xyz". A "?" or "&" that no "name=" follows stays part of the DOI.
    static const ZRRegex parameterCut = ZRRegex(QStringLiteral("[?&][\\w%]+="));
    const QStringList& escapable = nodeNamesWithPotentiallyEscapedContent();
    // Weights by DOI without regard to letter case: one DOI written twice in
    // different cases is seen twice, not two DOIs once each. Every occurrence
    // keeps the spelling seen first.
    QHash<QString, QPair<QString, qint64>> weights;
    for (const ZRXMLNode& node : std::as_const(nodes)) {
        if (node.isNull())
            continue;
        QString name = node.name().toLower();
        QString value = node.stringValue();
        // Decided from the node's own name, since name may be replaced below by "coins" or the
        // meta element's name.
        const bool mayBeEscaped = escapable.contains(name);
        // Decoding must precede the DOI search, so that "10.1000%2Fxyz" is searched as
        // "10.1000/xyz".
        if (!value.isEmpty() && mayBeEscaped)
            value = QUrl::fromPercentEncoding(value.toUtf8());
        QString doi = zr::doiValue(value);
        if (!doi.isEmpty() && mayBeEscaped) {
            const ZRRegexMatch parameter = parameterCut.match(doi);
            if (parameter.hasMatch())
                doi = doi.left(parameter.capturedStart());
        }
        qint64 priority = 1;
        // A DOI that still carries "&rft" comes from a COinS string whose next field ran into it.
        // The whole value is then parsed as COinS. If that yields no DOI, the text found first
        // stays, with weight 1.
        if (doi.contains(QLatin1String("&rft"), Qt::CaseInsensitive)
            && !node.nodesForXPath(QStringLiteral("parent::span[@class='Z3988']")).isEmpty()) {
            const auto coins = ZRMetadataParsing::parseCoinsString(value, nullptr);
            const QString coinsDOI = coins ? coins->doi() : QString();
            if (!coinsDOI.isEmpty()) {
                doi = coinsDOI;
                name = QStringLiteral("coins");
                priority = 999;
            }
        }
        // For a content attribute the enclosing meta element says what the value means. Its name
        // is tried first, then its property; with neither, the candidate remains "content" with
        // weight 1.
        if (name == QLatin1String("content")) {
            QString metaName;
            const QList<ZRXMLNode> names = node.nodesForXPath(QStringLiteral("parent::meta/@name"));
            if (!names.isEmpty())
                metaName = names.first().stringValue();
            if (metaName.isEmpty()) {
                const QList<ZRXMLNode> properties = node.nodesForXPath(QStringLiteral("parent::meta/@property"));
                if (!properties.isEmpty())
                    metaName = properties.first().stringValue();
            }
            if (!metaName.isEmpty()) {
                name = metaName.toLower();
                priority = 9999;
            }
        }
        if (doi.isEmpty() || name.isEmpty())
            continue;
        // A repeat weighs one more than the weight so far, unless its own weight is higher. Seen
        // in a link, then a meta element, then a text, a DOI gets 1, 9999 and 10000. The earlier
        // candidates keep their lower weights, so one DOI can stand in the list several times.
        const QString key = doi.toLower();
        const auto seen = weights.constFind(key);
        if (seen != weights.constEnd()) {
            doi = seen->first;
            if (seen->second >= priority)
                priority = seen->second + 1;
        }
        weights.insert(key, {doi, priority});
        candidates.append({name, doi, priority});
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
    return candidates;
}

// Expects the candidates sorted by descending weight, because the first one is read as the
// maximum. Duplicates are dropped by lower-cased DOI, which keeps the heaviest occurrence.
QStringList ZRWebParserOperationDOI::parseSourceNodes(
    const QList<ZRWebParserDOICandidate>& candidates, QString* bestMatch, qint64* quality)
{
    QStringList dois;
    QStringList taken; // lower case, for the comparison
    QString best;
    for (const ZRWebParserDOICandidate& candidate : candidates) {
        const QString key = candidate.doi.toLower();
        if (candidate.doi.isEmpty() || taken.contains(key))
            continue;
        taken.append(key);
        dois.append(candidate.doi);
        if (bestMatch && best.isEmpty() && candidate.priority >= 2)
            best = candidate.doi;
    }
    const qsizetype n = dois.size();
    // A sole DOI is the best match even at weight 1. Among several, one must have reached weight
    // 2, otherwise the best match stays empty.
    const qint64 top = n > 0 ? candidates.first().priority : 0;
    if (n > 0 && bestMatch && (top >= 2 || n == 1))
        best = candidates.first().doi;
    // Examples: one DOI gives 90; four DOIs give 90 with a top weight of 9999 and 50 with a top
    // weight of 2. When all weigh 1, two DOIs keep 25, three to five give 10, and six or more give
    // 0.
    qint64 confidence = 25;
    if (top >= 2 || n == 1)
        confidence = (n == 1 || top >= 9999) ? 90 : 50;
    else if (n >= 3)
        confidence = n < 6 ? 10 : 0;
    ZRLogInfo(QStringLiteral("ZRWebParserDOI found best matching DOI: %1 (highest priority: %2, confidence level: %3)")
                  .arg(best)
                  .arg(top)
                  .arg(confidence));
    ZRLogInfo(QStringLiteral("ZRWebParserDOI found DOIs: %1").arg(dois.join(QStringLiteral(", "))));
    if (bestMatch)
        *bestMatch = best;
    if (quality)
        *quality = confidence;
    return dois;
}

QStringList ZRWebParserOperationDOI::parseDOIsFromSourceDocument(
    const ZRXMLDocument& document, QString* bestMatch, ZRError* error)
{
    // A null document leaves bestMatch untouched, whereas a document without DOIs sets it to an
    // empty string.
    if (document.isNull())
        return {};
    return parseSourceNodes(parseDOMDocumentForNodesWithDOI(document, error), bestMatch, nullptr);
}

void ZRWebParserOperationDOI::parseDOMSource()
{
    if (isCancelled())
        return;
    ZRError error;
    const QList<ZRWebParserDOICandidate> candidates = parseDOMDocumentForNodesWithDOI(source(), &error);
    if (candidates.isEmpty()) {
        // A page without any DOI is not an error in itself; only a failed query is recorded.
        if (error)
            setError(error);
        return;
    }
    if (isCancelled())
        return;
    QString best;
    qint64 confidence = 0;
    const QStringList dois = parseSourceNodes(candidates, &best, &confidence);
    if (isCancelled() || dois.isEmpty())
        return;
    // The best match is stored before the results are appended, so whoever sees results can
    // already ask for it. The quality follows last.
    setBestMatchedDOI(best);
    QVariantList found;
    for (const QString& doi : dois)
        found.append(doi);
    appendResults(found);
    setQuality(confidence);
}

// The results decide between success and failure. The DOI posted is the first result, the one of
// highest weight, even when no best match was chosen.
void ZRWebParserOperationDOI::performOperation()
{
    ZRWebParserOperation::performOperation();
    const QVariantList found = results();
    const QString first = found.isEmpty() ? QString() : found.first().toString();
    const auto owner = publication();
    if (!found.isEmpty())
        zr::fetch::postHTMLParsingSuccessNotificationForDOI(first, owner.get());
    else
        zr::fetch::postHTMLParsingFailureNotificationForDOI(first, owner.get(), error());
}

QString ZRWebParserOperationDOI::bestMatchedDOI() const
{
    return zr::lockedValue(m_doiMutex, m_bestMatchedDOI);
}

void ZRWebParserOperationDOI::setBestMatchedDOI(const QString& doi)
{
    zr::setLockedValue(m_doiMutex, m_bestMatchedDOI, doi);
}

QString ZRWebParserDOI::className() const
{
    return QStringLiteral("ZRWebParserDOI");
}

QString ZRWebParserDOI::name() const
{
    return QStringLiteral("Digital Object Identifier");
}

QString ZRWebParserDOI::shortName() const
{
    return QStringLiteral("DOI");
}

QString ZRWebParserDOI::pluginOperationClass() const
{
    return QStringLiteral("ZRWebParserOperationDOI");
}

// The base initialisation runs first, so the values set here stand.
void ZRWebParserDOI::init()
{
    ZRWebParser::init();
    setIdentifier(QStringLiteral("org.crossref"));
    setImportance(0.8);
}

// shared_from_this needs a parser already owned by a shared_ptr; otherwise it throws
// std::bad_weak_ptr.
std::shared_ptr<ZRWebParserOperation> ZRWebParserDOI::makeOperation(
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRWebParserOperationDOI>(
        std::static_pointer_cast<ZRWebParser>(shared_from_this()), delegate, observer);
}
