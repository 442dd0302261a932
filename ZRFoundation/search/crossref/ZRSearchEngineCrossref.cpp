/*
 * Looks up a single DOI at CrossRef and turns the unixref records of the answer into publications.
 * The engine class supplies its descriptive values and creates the operation. The operation cuts
 * the DOI out of the query text, fetches the document in fetchInfoForQuery and hands it, wrapped
 * in a QVariant, to parseResultRecords. Both steps pick their nodes through
 * crossrefRecordElements, so the total and the parsed records rest on the same selection.
 */
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossref.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>

namespace {

QString crossrefEngineText(const char* text)
{
    // The context is the operation's class name. Qt finds a translation by context and source text
    // together, so a changed context would leave the text untranslated.
    return QCoreApplication::translate("ZRSearchEngineOperationCrossref", text);
}

// The record elements among the nodes under "doi_records": the white-space
// text between the records of an indented answer is no record.
QList<ZRXMLNode> crossrefRecordElements(const ZRXMLDocument& document)
{
    QList<ZRXMLNode> elements;
    const std::optional<ZRXMLNodeList> nodes = ZRCrossRefOperation::crossRefPublicationNodesForResponse(document);
    // An answer without a node list gives an empty list, which the fetch step counts as a total of
    // 0.
    if (!nodes)
        return elements;
    for (const ZRXMLNode& node : *nodes)
        if (node.isElement())
            elements.append(node);
    return elements;
}

} // namespace

// --- Engine

QString ZRSearchEngineCrossref::className() const
{
    return QStringLiteral("ZRSearchEngineCrossref");
}

QString ZRSearchEngineCrossref::name() const
{
    return QStringLiteral("CrossRef DOI");
}

QString ZRSearchEngineCrossref::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationCrossref");
}

void ZRSearchEngineCrossref::setupPlugin()
{
    // The base set-up runs first, so the values set below have the last word.
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineCrossref", "Xref D"));
    setIdentifier(ZRRepositoryIDSourceCROSSREF);
    setWebsite(QStringLiteral("DOI Search"));
    setQuality(75);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineCrossref::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationCrossref>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationCrossref::ZRSearchEngineOperationCrossref(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationCrossref::className() const
{
    return QStringLiteral("ZRSearchEngineOperationCrossref");
}

QString ZRSearchEngineOperationCrossref::baseURL() const
{
    const QString doi = zr::doiValue(query());
    if (doi.isEmpty())
        return QString();
    return zr::crossref::maskedAddress(ZRCrossRefOperation::singleDOIAddress(doi));
}

quint64 ZRSearchEngineOperationCrossref::defaultPageSize() const
{
    return 1;
}

QString ZRSearchEngineOperationCrossref::encodedQuery()
{
    // The parsed query tree plays no part: the DOI is cut from the raw query text and returned
    // without URL escapes.
    return zr::doiValue(query());
}

QVariant ZRSearchEngineOperationCrossref::fetchInfoForQuery()
{
    const QString doi = encodedQuery();
    if (doi.isEmpty()) {
        setError(ZRError::errorWithSender(
            className(), 1004, crossrefEngineText("Query is not a Digital Object Identifier (DOI)")));
        return {};
    }
    // The landed look-up: https, the DOI one escaped value, the account from
    // configuration only and masked in every log line.
    if (!ZRCrossRefOperation::singleDOIAddress(doi).isValid()) {
        ZRLogError(QStringLiteral("Could not create URL for query: %1 (%2)").arg(query(), doi));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    ZRHTTPResponse response;
    ZRError lookupError;
    const ZRXMLDocument document = ZRCrossRefOperation::crossRefResponseForDOI(doi, &response, &lookupError);
    // Tested before the document, so a cancelled look-up ends without an error even when the
    // request failed.
    if (isCancelled())
        return {};
    if (document.isNull()) {
        // Only the parsing code says that something came back. Any other null document, one
        // without a look-up error included, is reported as an unavailable service.
        if (lookupError && lookupError.code() == ZRCrossRefOperation::errorParsing) {
            // The answer reported an error (logged with the whole document by
            // the reader) or could not be read.
            ZRError error = zr::webapi::unusableAnswerError(
                className(), crossrefEngineText("Could not parse the retrieved Crossref data."));
            error.setUnderlyingError(lookupError);
            setError(error);
        } else {
            setError(zr::webapi::serviceUnavailableError(className()));
        }
        return {};
    }
    ZRLogInfo(QStringLiteral("DOI XMLDOC: %1").arg(document.xmlString()));
    // Counts elements only: white space, a record and white space again under "doi_records" give
    // 1, not 3.
    setTotalResultCount(crossrefRecordElements(document).size());
    return QVariant::fromValue(document);
}

void ZRSearchEngineOperationCrossref::parseResultRecords(const QVariant& records)
{
    // The null value a failed fetch returns does not convert, so nothing is parsed after a
    // failure.
    if (!records.canConvert<ZRXMLDocument>())
        return;
    zr::webapi::appendParsedRecords(*this, crossrefRecordElements(records.value<ZRXMLDocument>()));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationCrossref::parseResultRecord(const QVariant& value)
{
    // The 75 is the number setupPlugin sets as the engine's quality; change the two together.
    return zr::webapi::readResultRecord(*this, value, 75, [](const ZRXMLElement& record, qint64 quality) {
        // The publication gets its quality first and is then filled in place, so it is returned
        // whatever the parser finds in the record.
        auto publication = zr::webapi::newResultRecord(quality);
        ZRCrossRefRecordParsing::parseCrossRefRecord(record, publication);
        return publication;
    });
}
