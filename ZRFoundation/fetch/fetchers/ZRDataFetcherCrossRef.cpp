/*
 * Looks up a publication's metadata at CrossRef by DOI and merges it into the publication. The
 * fetcher decides in determineQueryInput whether an object needs a look-up and creates operations,
 * either for an object or for a bare DOI. The operation waits for its turn at the host, downloads
 * and parses the answer, keeps the record and posts success. Several failures go through cancel(),
 * which posts the failure notification, so the error has to be set before that call.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPRequest.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>

namespace {

QString crossRefFetcherText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherCrossRef", text);
}

// The first <error> element of the answer, wherever it stands.
std::optional<ZRXMLNode> crossRefFetcherFirstError(const ZRXMLDocument& document)
{
    const ZRXMLNodeList errors = document.nodesForXPath(QStringLiteral(".//error"));
    if (errors.isEmpty())
        return std::nullopt;
    return errors.first();
}

// The first record element of the answer: the text between the records of
// an indented answer is no record.
std::optional<ZRXMLNode> crossRefFetcherFirstRecord(const ZRXMLDocument& document)
{
    const std::optional<ZRXMLNodeList> nodes = ZRCrossRefOperation::crossRefPublicationNodesForResponse(document);
    if (!nodes)
        return std::nullopt;
    // Looks for the first element rather than taking the first node, since whitespace text may
    // come before it.
    for (const ZRXMLNode& node : *nodes) {
        if (node.isElement())
            return node;
    }
    return std::nullopt;
}

} // namespace

// --- Operation

ZRDataFetcherOperationCrossRef::ZRDataFetcherOperationCrossRef(const QString& doi,
                                                               const std::shared_ptr<ZRDataFetcher>& fetcher,
                                                               const std::weak_ptr<ZROperationDelegate>& delegate,
                                                               const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(nullptr, fetcher, delegate, observer)
{
    // A look-up by bare DOI has no object, so the base class gets null and the query is set
    // directly. The type 1 is the same value determineQueryInput returns for a DOI.
    setQuery(doi);
    setRequestType(1);
}

QString ZRDataFetcherOperationCrossRef::className() const
{
    return QStringLiteral("ZRDataFetcherOperationCrossRef");
}

QString ZRDataFetcherOperationCrossRef::doi() const
{
    // The lock is shared with performOperation, which writes the DOI and the record together on
    // the operation's thread; both getters return copies.
    const std::lock_guard lock(m_recordMutex);
    return m_doi;
}

std::shared_ptr<ZRPublication> ZRDataFetcherOperationCrossRef::record() const
{
    const std::lock_guard lock(m_recordMutex);
    return m_record;
}

void ZRDataFetcherOperationCrossRef::cancel()
{
    ZRDataFetcherOperation::cancel();
    // Posted after the base class has cancelled, with whatever error is set by then. The object
    // pointer is null for a look-up by bare DOI.
    zr::fetch::postDownloadFailureNotificationForCrossRefData({}, object().get(), error());
}

void ZRDataFetcherOperationCrossRef::performOperation()
{
    const QString doiQuery = query();
    if (doiQuery.isEmpty()) {
        failWith(errorNoDOI, crossRefFetcherText("Missing CrossRef query"),
                 QStringLiteral("WARNING: Missing CrossRef query: No DOI given"));
        return;
    }
    // Null for a bare DOI or an object of another kind. The look-up still runs then; only the
    // merge at the end is skipped.
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object());
    if (publication && publication->source() == ZRExternalIDSourceCrossref) {
        // The error is set first because cancel() reads it for the failure notification.
        setError(ZRError::errorWithSender(
            className(), ZROperationCancelledError,
            crossRefFetcherText(
                "Cancelled CrossRef query since this publication was already merged with CrossRef data previously")));
        cancel();
        return;
    }
    // Cancellation is checked again between the longer steps. A plain return is enough, since
    // cancel() has already posted the failure.
    if (isCancelled())
        return;

    // The look-up service's address: the account only from configuration and
    // the DOI escaped as a query value, so "&", "#" or "=" in a DOI cannot
    // end it or start another item.
    const QUrl address = ZRCrossRefOperation::singleDOIAddress(doiQuery);
    if (!address.isValid()) {
        failWith(errorNoAddress, crossRefFetcherText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create CrossRef query URL: %1")
                     .arg(zr::crossref::maskedAddress(address)));
        return;
    }
    // The wait also records the request for the host, so no separate registerURLRequest call
    // follows. It blocks this thread, so it comes after the checks that can end the operation
    // without any request.
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(ZRHTTPRequest(address));
    ZRError transportError;
    const std::optional<QByteArray> data
        = ZRCrossRefOperation::dataFromCrossRefRequestWithURL(address, nullptr, &transportError);
    if (!data || data->isEmpty()) {
        // Empty data can arrive without a transport error; an error set earlier is then left alone
        // instead of being replaced by an empty one.
        if (transportError)
            setError(transportError);
        cancel();
        return;
    }
    if (isCancelled())
        return;

    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromData(*data, ZRXMLDocument::Tidy, &parseError);
    if (document.isNull()) {
        failWith(errorUnusableAnswer, crossRefFetcherText("Error parsing CrossRef data."),
                 QStringLiteral("WARNING: Error parsing CrossRef data for DOI: %1\nError: %2")
                     .arg(doiQuery, parseError.debugDescription()),
                 parseError);
        return;
    }
    if (isCancelled())
        return;
    // An error element anywhere in the answer wins, even if the answer also holds records, so this
    // check has to precede the search for a record.
    if (const std::optional<ZRXMLNode> answerError = crossRefFetcherFirstError(document)) {
        failWith(errorUnusableAnswer,
                 crossRefFetcherText("Error retrieving CrossRef data: %1.").arg(answerError->stringValue()),
                 QStringLiteral("WARNING: Error retrieving CrossRef data.\nResponse: %1")
                     .arg(document.xmlString(ZRXMLNode::PrettyPrint)));
        return;
    }
    const std::optional<ZRXMLNode> recordNode = crossRefFetcherFirstRecord(document);
    if (!recordNode) {
        failWith(errorUnusableAnswer, crossRefFetcherText("Couldn't parse CrossRef DOI record."),
                 QStringLiteral("WARNING: No record for DOI: %1\nError: %2").arg(doiQuery, QStringLiteral("no record")));
        return;
    }
    if (isCancelled())
        return;
    const std::shared_ptr<ZRPublication> parsed = ZRCrossRefRecordParsing::parseCrossRefRecord(*recordNode, nullptr);
    if (!parsed) {
        // The check avoids a second failure notification when the operation was cancelled during
        // parsing.
        if (!isCancelled())
            cancel();
        return;
    }
    {
        // Both members change under one lock, so no reader sees one of them half written. The lock
        // is released before the result is set and the merge starts.
        const std::lock_guard lock(m_recordMutex);
        m_record = parsed;
        m_doi = parsed->doi();
    }
    setResult(QVariant::fromValue(parsed));
    ZRImportPublicationStore::consolidate(parsed);
    // A cancellation seen here leaves the result and record in place but skips both the merge and
    // the success notification.
    if (isCancelled())
        return;

    if (publication && parsed->hasReliableMetadata()) {
        parsed->setQuality(75);
        // An unmatched publication of quality 40 is overwritten, since the record was just rated
        // 75. A matched one, or one rated 75 or more, only has its empty fields filled, so better
        // or confirmed data survives.
        const ZRMergePolicy policy = !publication->matched() && publication->quality() < 75 ? ZRMergePolicyOverwrite
                                                                                              : ZRMergePolicyFillEmpty;
        // Without a publications controller the merge is skipped, yet success is still posted
        // below: the notification tells that a record was fetched, not that it was merged.
        if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller()))
            controller->mergePublication(publication, parsed, policy, true, ZRExternalIDSourceCrossref);
    }
    zr::fetch::postDownloadSuccessNotificationForCrossRefData(QVariant::fromValue(parsed), object().get());
}

// --- Fetcher

QString ZRDataFetcherCrossRef::className() const
{
    return QStringLiteral("ZRDataFetcherCrossRef");
}

QString ZRDataFetcherCrossRef::name() const
{
    return QStringLiteral("CrossRef");
}

QString ZRDataFetcherCrossRef::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationCrossRef");
}

void ZRDataFetcherCrossRef::init()
{
    // The base class runs first so that the identifier and importance set here stand.
    ZRDataFetcher::init();
    // This identifier names the fetcher and is a different constant from
    // ZRExternalIDSourceCrossref, which marks where a publication's data came from.
    setIdentifier(ZRExternalIDSourceCrossrefFetcher);
    setImportance(0.8);
}

// Returns the request type: 0 for nothing to fetch, 1 for a DOI look-up. The query is written only
// when 1 is returned.
qint64 ZRDataFetcherCrossRef::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                  const QVariantMap& userInfo) const
{
    if (object.modelType() != 0)
        return 0;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    // Publications from CrossRef and changes that name it as their source are skipped, so its own
    // data does not set off another look-up.
    if (!publication || publication->source() == ZRExternalIDSourceCrossref
        || userInfo.value(ZRTomelySourceKey).toString() == ZRExternalIDSourceCrossref)
        return 0;
    // No list of changed properties means no restriction. With a list, {"title"} stops here, while
    // {"title", "doi"} goes on.
    const QStringList changed = userInfo.value(ZRTomelyPropertyKey).toStringList();
    if (!changed.isEmpty() && !changed.contains(QStringLiteral("doi")))
        return 0;
    const QString doi = publication->doi();
    if (doi.isEmpty())
        return 0;
    query = doi;
    return 1;
}

std::shared_ptr<ZRDataFetcherOperationCrossRef> ZRDataFetcherCrossRef::fetchDataForDOI(
    const QString& doi, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    // Only a null DOI is turned away here. An empty, non-null one gets an operation, which then
    // fails with errorNoDOI.
    if (doi.isNull())
        return nullptr;
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    // The fetcher passes itself twice, as owner and as delegate. shared_from_this requires that it
    // is already held by a shared_ptr.
    auto operation = std::make_shared<ZRDataFetcherOperationCrossRef>(doi, self, self, observer);
    // The operation is started before it is returned, so it may already be running when the caller
    // receives it; an observer therefore has to be passed in.
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherCrossRef::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // Only builds the operation for an object; unlike fetchDataForDOI, it does not start it.
    return std::make_shared<ZRDataFetcherOperationCrossRef>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
