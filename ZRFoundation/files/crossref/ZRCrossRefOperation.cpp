/*
 * Looks up CrossRef records by DOI over HTTP on the calling thread and turns the unixref answers
 * into publications. A single DOI and a batch differ in how the address is built; both then go
 * through dataFromCrossRefRequestWithURL and xmlFromCrossRefData, and a failure ends as a null
 * document. The operation keeps the last record of its answer, while
 * newPublicationsForCrossRefResponse takes every record and sorts out those the publications
 * controller already knows. Response and error travel back through optional out-parameters.
 */
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLSubtreeWalk.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

const QString kErrorDomain = QStringLiteral("ZRCrossRefOperation");

// Answers are unixref text: even a batch of a thousand records stays far
// below this, and a look-up that takes longer than this has failed.
constexpr qint64 kMaximumAnswerSize = 64LL * 1024 * 1024;
constexpr std::chrono::minutes kMaximumDuration{2};

// The empty elements are slots that batchQueryDocument fills for each query. The text starts right
// after the opening parenthesis because an XML declaration has to be the very first thing in a
// document.
const char* const kBatchTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<query_batch version="2.0" xmlns="http://www.crossref.org/qschema/2.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<head><email_address/><doi_batch_id/></head>
<body/>
</query_batch>
)";

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRCrossRefOperation", text);
}

void fail(ZRError* error, qint64 code, const char* description)
{
    if (error)
        *error = ZRError(kErrorDomain, code, localized(description));
}

QString host()
{
    return zr::web::configuredValueOr(zr::crossref::hostKey, zr::crossref::defaultHost);
}

// The service's address with the query keys in the given order, each value
// form-encoded as UTF-8 (nothing in a value can start another key).
QUrl serviceURL(const QString& path, const QList<zr::http::FormField>& items)
{
    return zr::http::withFormQuery(QUrl(zr::web::serviceAddress(host(), path)), items);
}

// Whether an <error> element stands anywhere in the answer (as ".//error"
// finds it), looked for in one walk that stops at the first.
bool holdsErrorElement(const ZRXMLDocument& document)
{
    ZRXMLSubtreeWalk walk(document);
    while (walk.next())
        if (walk.isElement() && walk.unprefixedName() == "error")
            return true;
    return false;
}

// The account's "pid" item, placed before the given position's items; none
// without a configured account.
void addAccount(QList<zr::http::FormField>& items, qsizetype position)
{
    // The position must lie between 0 and items.size(). In singleDOIAddress, 2 gives the order id,
    // noredirect, pid, format; in batchAddress, 0 puts pid first.
    const QString account = zr::web::configuredValue(zr::crossref::accountKey);
    if (!account.isEmpty())
        items.insert(position, {QStringLiteral("pid"), account});
}

} // namespace

namespace zr::crossref {

QString maskedAddress(const QUrl& address)
{
    return zr::web::maskedAddress(address, {QStringLiteral("pid")});
}

// Collects the DOIs line by line, so that a line without one can be handed back whole. Null means
// empty text, while text without a DOI gives an empty set. Given two lines of which the second
// holds no DOI, the set has the first line's DOIs and unmatched gets the second line, trimmed.
std::optional<QSet<QString>> doiValuesWithUnmatchedLines(const QString& text, QStringList* unmatched)
{
    if (text.isEmpty())
        return std::nullopt;
    QSet<QString> found;
    QStringList leftOver;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    for (const QString& line : text.split(lineBreak)) {
        const QStringList dois = zr::doiValues(line);
        for (const QString& doi : dois)
            found.insert(doi);
        if (dois.isEmpty() && !line.trimmed().isEmpty())
            leftOver.append(line.trimmed());
    }
    // Written only when something was left over; otherwise the caller's list keeps what it held
    // before, so it should come in empty.
    if (unmatched && !leftOver.isEmpty())
        *unmatched = leftOver;
    return found;
}

} // namespace zr::crossref

ZRCrossRefOperation::ZRCrossRefOperation(const QString& queueEventID,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZROperation(queueEventID, delegate, observer, true)
{
}

QString ZRCrossRefOperation::lookupDescription() const
{
    return QStringLiteral("CrossRefOperation %1 | DOI:%2").arg(resultCode).arg(doi);
}

void ZRCrossRefOperation::performOperation()
{
    if (error() || doi.isEmpty() || isCancelled())
        return;
    ZRError lookupError;
    ZRHTTPResponse answer;
    const ZRXMLDocument document = crossRefResponseForDOI(doi, &answer, &lookupError);
    response = answer;
    // Tested before the document, since the body of a 429 answer may parse or may fail for a
    // reason of its own; either way the operation has to end with errorTooManyRequests.
    if (answer.statusCode() == 429) {
        // Nothing in CrossRef's answers fills the result code otherwise; this
        // one makes the service wait before its next request.
        resultCode = 429;
        setError(ZRError(kErrorDomain, errorTooManyRequests, localized("CrossRef asks for fewer requests.")));
        return;
    }
    if (document.isNull()) {
        // An empty answer gives a null document without an error; the operation then ends with
        // neither an error nor a publication.
        if (lookupError)
            setError(lookupError);
        return;
    }
    // The request blocks, so a cancellation can arrive while it runs; the answer is then dropped
    // before a publication is made from it.
    if (isCancelled())
        return;
    crossRefPublication = publicationOfLastRecord(document);
    if (crossRefPublication)
        ZRImportPublicationStore::consolidate(crossRefPublication);
}

QUrl ZRCrossRefOperation::singleDOIAddress(const QString& doi)
{
    if (doi.isEmpty())
        return {};
    QList<zr::http::FormField> items{{QStringLiteral("id"), QStringLiteral("doi:") + doi},
        {QStringLiteral("noredirect"), QStringLiteral("true")}, {QStringLiteral("format"), QStringLiteral("unixref")}};
    addAccount(items, 2);
    return serviceURL(QStringLiteral("/openurl/"), items);
}

ZRXMLDocument ZRCrossRefOperation::batchQueryDocument(const QStringList& dois)
{
    ZRXMLDocument document = ZRXMLDocument::fromString(QString::fromUtf8(kBatchTemplate));
    const ZRXMLNodeList bodies = document.nodesForXPath(QStringLiteral("//body"));
    if (bodies.isEmpty())
        return {};
    for (const ZRXMLNode& node : document.nodesForXPath(QStringLiteral("//head/email_address")))
        node.toElement().setStringValue(zr::web::configuredValue(zr::crossref::contactAddressKey));
    for (const ZRXMLNode& node : document.nodesForXPath(QStringLiteral("//head/doi_batch_id")))
        node.toElement().setStringValue(zr::uuid());
    ZRXMLElement body = bodies.first().toElement();
    // Counts the queries written, not the positions in dois: for "a", "", "b" the keys are 0 and
    // 1. If it is still 0 after the loop, no DOI was usable, and the null document returned tells
    // the callers so.
    int key = 0;
    for (const QString& doi : dois) {
        if (doi.isEmpty())
            continue;
        ZRXMLElement query = ZRXMLElement::elementWithName(QStringLiteral("query"));
        query.setAttribute(QStringLiteral("key"), QString::number(key++));
        query.addChild(ZRXMLElement::elementWithName(QStringLiteral("doi"), doi));
        body.addChild(query);
    }
    return key == 0 ? ZRXMLDocument() : document;
}

QUrl ZRCrossRefOperation::batchAddress(const ZRXMLDocument& document)
{
    if (document.isNull())
        return {};
    QList<zr::http::FormField> items{
        {QStringLiteral("format"), QStringLiteral("unixref")}, {QStringLiteral("qdata"), document.xmlString()}};
    addAccount(items, 0);
    return serviceURL(QStringLiteral("/servlet/query"), items);
}

// An empty DOI has no valid address and gives a null document with response and error untouched;
// the batch variant reports errorNoDOIs in that case.
ZRXMLDocument ZRCrossRefOperation::crossRefResponseForDOI(const QString& doi, ZRHTTPResponse* response, ZRError* error)
{
    const QUrl address = singleDOIAddress(doi);
    if (!address.isValid())
        return {};
    const std::optional<QByteArray> data = dataFromCrossRefRequestWithURL(address, response, error);
    return data ? xmlFromCrossRefData(*data, {doi}, error) : ZRXMLDocument();
}

ZRXMLDocument ZRCrossRefOperation::crossRefResponseForDOIs(
    const QStringList& dois, ZRHTTPResponse* response, ZRError* error)
{
    const ZRXMLDocument query = batchQueryDocument(dois);
    if (query.isNull()) {
        fail(error, errorNoDOIs, "Couldn't perform CrossRef query: No DOIs provided.");
        ZRLogWarning(QStringLiteral("WARNING: No DOIs provided to search Crossref for"));
        return {};
    }
    const QUrl address = batchAddress(query);
    if (!address.isValid()) {
        fail(error, errorAddress, "Couldn't create CrossRef query URL from DOIs.");
        ZRLogWarning(QStringLiteral("WARNING: Couldn't create CrossRef query URL: %1").arg(zr::crossref::maskedAddress(address)));
        return {};
    }
    const std::optional<QByteArray> data = dataFromCrossRefRequestWithURL(address, response, error);
    return data ? xmlFromCrossRefData(*data, dois, error) : ZRXMLDocument();
}

std::optional<QByteArray> ZRCrossRefOperation::dataFromCrossRefRequestWithURL(
    const QUrl& address, ZRHTTPResponse* response, ZRError* error)
{
    if (address.isEmpty())
        return std::nullopt;
    ZRHTTPRequest request(address);
    request.maximumBodySize = kMaximumAnswerSize;
    request.maximumDuration = kMaximumDuration;
    const ZRHTTPResult result = zr::http::send(request);
    // Copied before the error is looked at, so a caller sees the status, such as the 429 in
    // performOperation, even if the request failed. Without a response the caller's object stays
    // as it was.
    if (response && result.hasResponse)
        *response = result.response;
    // An error ends the request here only when no bytes came with it. Otherwise the bytes are
    // handed on without the error, and xmlFromCrossRefData decides whether they are an answer.
    if (result.error && result.data.isEmpty()) {
        ZRLogWarning(QStringLiteral("WARNING: CrossRef request %1 failed: %2")
                .arg(zr::crossref::maskedAddress(address), result.error.localizedDescription()));
        if (error)
            *error = result.error;
        return std::nullopt;
    }
    return result.data;
}

ZRXMLDocument ZRCrossRefOperation::xmlFromCrossRefData(const QByteArray& data, const QStringList& dois, ZRError* error)
{
    if (data.isEmpty())
        return {};
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromData(data, ZRXMLDocument::Tidy, &parseError);
    // Both failures below carry errorParsing; this one also holds the parser's error as the
    // underlying error, which tells the two apart.
    if (document.isNull()) {
        ZRLogWarning(QStringLiteral("WARNING: Error parsing CrossRef data for DOI(s): %1\nError: %2")
                .arg(dois.join(QStringLiteral(", ")), parseError.debugDescription()));
        if (error) {
            *error = ZRError(kErrorDomain, errorParsing, localized("Error parsing CrossRef data."));
            error->setUnderlyingError(parseError);
        }
        return {};
    }
    // One error element refuses the whole answer, so in a batch a single reported error also costs
    // the records beside it.
    if (holdsErrorElement(document)) {
        ZRLogWarning(QStringLiteral("WARNING: Error retrieving CrossRef DOI record(s).\nResponse: %1")
                .arg(document.xmlString(ZRXMLNode::PrettyPrint)));
        fail(error, errorParsing, "Error retrieving CrossRef data.");
        return {};
    }
    return document;
}

std::optional<ZRXMLNodeList> ZRCrossRefOperation::crossRefPublicationNodesForResponse(const ZRXMLDocument& document)
{
    if (document.isNull())
        return std::nullopt;
    // The child nodes of every <doi_records>, as ".//doi_records/node()"
    // selects them, from one walk of the answer.
    ZRXMLNodeList records;
    std::vector<bool> recordsAt{false}; // by depth: the element there is <doi_records>
    ZRXMLSubtreeWalk walk(document);
    while (walk.next()) {
        const auto depth = std::size_t(walk.depth());
        // The walk reaches a parent before its children, so slot depth - 1 belongs to this node's
        // parent. With doi_records at depth 2, slot 2 is true and the nodes at depth 3 are taken;
        // an ordinary element among them sets slot 3 to false, so its children at depth 4 are not.
        if (recordsAt[depth - 1])
            records.append(walk.node());
        if (walk.isElement()) {
            // The vector grows but never shrinks. Slots deeper than this element may be left from
            // an earlier branch, but each is rewritten by a parent before a child reads it.
            recordsAt.resize(std::max(recordsAt.size(), depth + 1));
            recordsAt[depth] = walk.unprefixedName() == "doi_records";
        }
    }
    if (records.isEmpty())
        return std::nullopt;
    return records;
}

std::optional<ZRXMLNode> ZRCrossRefOperation::lastRecordElement(const ZRXMLNodeList& records)
{
    // The list also holds the text nodes between records: for text, A, text, B, text, the first
    // element met from the end is B.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->isElement())
            return *it;
    }
    return std::nullopt;
}

std::shared_ptr<ZRPublication> ZRCrossRefOperation::publicationOfLastRecord(const ZRXMLDocument& document)
{
    const std::optional<ZRXMLNodeList> records = crossRefPublicationNodesForResponse(document);
    const std::optional<ZRXMLNode> record = records ? lastRecordElement(*records) : std::nullopt;
    return record ? ZRCrossRefRecordParsing::parseCrossRefRecord(*record, nullptr) : nullptr;
}

// Returns the publications to add and, through existing, the known ones they match. Three records
// of which one is known give 2 created and 1 found; with createDuplicates, 3 created and 1 found.
std::optional<ZRCrossRefOperation::PublicationList> ZRCrossRefOperation::newPublicationsForCrossRefResponse(
    const ZRXMLDocument& document, PublicationList* existing, bool createDuplicates,
    const std::shared_ptr<ZRPublicationsController>& given)
{
    if (document.isNull())
        return std::nullopt;
    const std::optional<ZRXMLNodeList> records = crossRefPublicationNodesForResponse(document);
    if (!records) {
        ZRLogInfo(QStringLiteral("No records in the CrossRef answer"));
        return std::nullopt;
    }
    const auto controller = given ? given : ZRPublicationsController::sharedPublicationsController();
    PublicationList created;
    PublicationList found;
    for (const ZRXMLNode& record : *records) {
        // The white space between records is no record.
        if (!record.isElement())
            continue;
        const auto publication = ZRCrossRefRecordParsing::parseCrossRefRecord(record, nullptr);
        if (!publication)
            continue;
        publication->setRepositoryID(publication->doi(), ZRRepositoryIDSourceCROSSREFSEARCH);
        ZRImportPublicationStore::consolidate(publication);
        std::shared_ptr<ZRPublication> duplicate;
        if (controller) {
            for (const auto& candidate : controller->duplicatesForPublication(publication)) {
                // Candidates that are search results don't count as duplicates; the first other
                // one is taken.
                if (!candidate->searchresult()) {
                    duplicate = candidate;
                    break;
                }
            }
        }
        if (duplicate)
            found.append(duplicate);
        if (createDuplicates || !duplicate)
            created.append(publication);
    }
    // Written before the check for an empty result, so the list is filled even when null is
    // returned because every record was a duplicate. The earlier returns leave the caller's list
    // untouched.
    if (existing)
        *existing = found;
    if (created.isEmpty())
        return std::nullopt;
    return created;
}
