/*
 * Decides whether a publication lacks its full text, downloads it and files the result as the
 * publication's PDF. determineQueryInput picks an address and returns request type 9;
 * makeOperation or fetchPDFForURL builds the operation, and performOperation starts the transfer.
 * On the way checkResponse turns away HTML answers and handleProgress judges the first bytes once,
 * then handleFinishedDownload inspects the document and attaches it. The checked address and the
 * finished record are read and written under m_pdfMutex. An operation may run without a
 * publication, so each use of one is tested first.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "platform/regex/ZRRegex.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString pdfFetcherText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherPDF", text);
}

// Whether the bytes hold "%PDF-" followed by at least one more byte.
bool pdfFetcherHasSignature(const QByteArray& bytes)
{
    // The mark may stand anywhere in the bytes, so leading junk is tolerated. "%PDF-1" passes (0 +
    // 5 < 6), while "%PDF-" alone does not (5 < 5 is false).
    const qsizetype at = bytes.indexOf("%PDF-");
    return at >= 0 && at + 5 < bytes.size();
}

// A primary file: the fetched page and web archives are supplements and do
// not keep the full text from being fetched.
bool pdfFetcherHasPrimaryFile(const ZRPublication& publication)
{
    // The cast gives null both for a missing file and for an object of another type; either counts
    // as having no primary file.
    const auto file = std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
    return file && file->is_primary();
}

// Whether any page of the document has text.
bool pdfFetcherDocumentHasText(const zr::pdf::Document& document)
{
    // Stops at the first page with text other than white space. A document without pages gives
    // false and is later marked as needing OCR.
    for (int index = 0; index < document.pageCount(); ++index) {
        if (const zr::pdf::Page* page = document.page(index); page && !page->text().trimmed().isEmpty())
            return true;
    }
    return false;
}

// How far the download has come, 0 to 1.
double pdfFetcherProgressFraction(qint64 received, qint64 expected)
{
    // An unknown or zero length is tested first and counts as complete, which also avoids dividing
    // by zero. 50 of 200 bytes give 0.25; 300 of 200 are capped at 1.0.
    if (expected <= 0)
        return 1.0;
    if (received <= 0)
        return 0.0;
    return received < expected ? double(received) / double(expected) : 1.0;
}

} // namespace

// --- Operation

ZRDataFetcherOperationPDF::ZRDataFetcherOperationPDF(const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher,
                                                     const std::weak_ptr<ZROperationDelegate>& delegate,
                                                     const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherFileDownloadOperation(nullptr, fetcher, delegate, observer)
{
    // The base gets no library object, so the address has to travel as the query. Type 9 is the
    // value determineQueryInput returns for publications.
    setQuery(url.toString(QUrl::FullyEncoded));
    setRequestType(9);
}

QString ZRDataFetcherOperationPDF::className() const
{
    return QStringLiteral("ZRDataFetcherOperationPDF");
}

std::shared_ptr<ZRPDF> ZRDataFetcherOperationPDF::pdf() const
{
    const std::lock_guard lock(m_pdfMutex);
    return m_pdf;
}

QUrl ZRDataFetcherOperationPDF::pdfURL() const
{
    const std::lock_guard lock(m_pdfMutex);
    return m_pdfURL;
}

void ZRDataFetcherOperationPDF::postFailure(const QVariant& file, const ZRError& error)
{
    zr::fetch::postDownloadFailureNotificationForPDF(file, object().get(), error);
}

void ZRDataFetcherOperationPDF::performOperation()
{
    if (query().isEmpty()) {
        failWith(errorMissingAddress, pdfFetcherText("Missing PDF download URL"),
                 QStringLiteral("WARNING: Missing PDF download URL"));
        return;
    }
    const auto item = publication();
    // Repeats the test of determineQueryInput, because a primary file may have been added between
    // that call and this run. The operation then ends as cancelled, not as failed.
    if (item && pdfFetcherHasPrimaryFile(*item)) {
        cancel();
        return;
    }
    if (isCancelled())
        return;
    // Cancellation is tested on both sides of this step: before it, so that no record is made for
    // nothing, and after it, so that no transfer starts for a cancelled operation.
    const std::shared_ptr<ZRPDF> record = newDownloadRecord(true, 0, QStringLiteral("application/pdf"));
    if (isCancelled())
        return;
    downloadRecord(record);
}

void ZRDataFetcherOperationPDF::checkResponse(const std::shared_ptr<ZRDownloadOperation>& download,
                                              const ZRHTTPResponse& response)
{
    const QString mimeType = response.mimeType();
    // Only this exact type is refused here. Others, such as "application/octet-stream" or an empty
    // one, go on to the byte check in handleProgress.
    if (mimeType != QLatin1String("text/html"))
        return;
    // Both refusals use code 2; the MIME type in the user information tells this one from the
    // refusal for a missing signature.
    refuseDownload(download, 2, pdfFetcherText("Did receive HTML download response instead of PDF download."),
                   download->url(), {{ZRTomelyMIMETypeKey, mimeType}});
}

void ZRDataFetcherOperationPDF::handleProgress(const std::shared_ptr<ZRObservedFileDownloadOperation>& download,
                                               bool finished)
{
    const qint64 received = download->receivedContentLength();
    const qint64 expected = download->expectedContentLength();
    const QVariant file = download->userInfo();
    zr::fetch::postDownloadProgressNotificationForPDF(file, object().get(), expected, received);
    // Progress goes out on each call, also after the bytes were judged. A publication without a
    // uuid gets no notification of its own.
    if (const auto item = publication(); item && !item->uuid().isEmpty()) {
        ZRNotificationCenter::defaultCenter().postOnMainThread(
            ZRPDFDownloadUpdateProgressedNotification, ZRObjectReference::variant(item),
            {{QStringLiteral("progress"), pdfFetcherProgressFraction(received, expected)}});
    }

    {
        const std::lock_guard lock(m_pdfMutex);
        // A valid address means the bytes were already judged, so later reports end here and the
        // check runs once per operation.
        if (m_pdfURL.isValid())
            return;
    }
    // The first bytes decide, not the MIME type. Too few bytes so far wait
    // for the next report; at the end, what arrived is all there is.
    const std::optional<QByteArray> bytes = receivedBytes(*download, finished ? 64 * 1024 : qMax<qint64>(received, 6));
    // Without bytes nothing is decided and m_pdfURL stays unset, so the next report tries again.
    if (!bytes)
        return;
    // Six bytes are the least that can pass: five for "%PDF-" and one more. With four bytes
    // received the method waits, unless the download is finished.
    if (!finished && bytes->size() < 6 && !pdfFetcherHasSignature(*bytes))
        return;
    const bool signature = pdfFetcherHasSignature(*bytes);
    {
        const std::lock_guard lock(m_pdfMutex);
        // Set for refused downloads too, since it records that the check took place. The lock ends
        // before the refusal and the saving below, so pdf() and pdfURL() do not wait for them.
        m_pdfURL = download->url();
        m_signatureSeen = signature;
    }
    if (!signature) {
        refuseDownload(download, 2, pdfFetcherText("The file at the given download URL is not a PDF."),
                       download->url());
        return;
    }
    const auto item = publication();
    // Only an empty download address is filled in, so one already stored is never replaced.
    // determineQueryInput looks at this entry first the next time.
    if (item && item->externalURLForSource(ZRExternalURLSourceDownload).isEmpty()) {
        item->setExternalURL(download->url().toString(QUrl::FullyEncoded), ZRExternalURLSourceDownload);
        item->save();
    }
}

void ZRDataFetcherOperationPDF::handleFinishedDownload(const std::shared_ptr<ZRObservedFileDownloadOperation>& download)
{
    QString path;
    const std::shared_ptr<ZRPDF> record = finishedRecord(
        *download, pdfFetcherText("Download operation could not retrieve PDF."),
        pdfFetcherText("Couldn't get path of downloaded PDF."), QStringLiteral("Fetched PDF data"), path);
    // Without a record nothing is attached and no success is posted.
    if (!record)
        return;
    // MIME type and caption from the download only fill gaps; values already in the record stay.
    if (record->value(QStringLiteral("mime_type")).toString().isEmpty())
        record->setMime_type(download->mimeType());
    if (record->caption().isEmpty() && !download->suggestedFilename().isEmpty())
        record->setCaption(download->suggestedFilename());
    record->recalculateChecksums();
    // Opening the file settles its type: if it succeeds, "application/pdf" replaces whatever the
    // server claimed. A scan of 12 pages without any text gets 12 pages and needs OCR. A file that
    // cannot be opened needs OCR only if it is an image.
    if (const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path)) {
        record->setMime_type(QStringLiteral("application/pdf"));
        record->setPages(document->pageCount());
        record->setNeeds_ocr(!pdfFetcherDocumentHasText(*document));
    } else {
        record->setNeeds_ocr(record->is_image());
    }
    {
        const std::lock_guard lock(m_pdfMutex);
        // From here on pdf() returns the record, even if the stop test below keeps it from being
        // attached.
        m_pdf = record;
    }
    if (downloadWasStopped(*download))
        return;
    const std::shared_ptr<ZRPDF> attached = attachRecord(
        record, QStringLiteral("pdf"), QStringLiteral("Attached PDF"));
    // Names the record that attachRecord returned, which need not be the one passed in.
    zr::fetch::postDownloadSuccessNotificationForPDF(ZRObjectReference::variant(attached), object().get());
}

// --- Fetcher

QString ZRDataFetcherPDF::className() const
{
    return QStringLiteral("ZRDataFetcherPDF");
}

QString ZRDataFetcherPDF::name() const
{
    return QStringLiteral("Portable Document Format");
}

QString ZRDataFetcherPDF::shortName() const
{
    return QStringLiteral("PDF");
}

QString ZRDataFetcherPDF::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationPDF");
}

void ZRDataFetcherPDF::init()
{
    ZRDataFetcher::init();
    setIdentifier(ZRExternalIDSourcePDF);
    setImportance(0.8);
}

qint64 ZRDataFetcherPDF::determineQueryInput(QString& query, const ZRManagedObject& object,
                                             const QVariantMap& userInfo) const
{
    if (object.modelType() != 0)
        return 0;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    if (!publication)
        return 0;
    const QStringList changed = userInfo.value(ZRTomelyPropertyKey).toStringList();
    // A lambda, so that the PubMed Central address is only built when the download address gave
    // nothing.
    const auto pmcAddress = [publication] {
        const QString pmcid = publication->pmcid();
        return pmcid.isEmpty()
            ? QString()
            : ZRDownloadController::sharedInstance()->pdfDownloadURLForPMCID(pmcid).toString(QUrl::FullyEncoded);
    };
    QString candidate;
    // With a change list only the changed sources count: "pmcid" alone leads to PubMed Central
    // without a look at the download address, and a list with neither name leaves the candidate
    // empty. Without a list both are tried in order.
    if (!changed.isEmpty()) {
        if (changed.contains(QStringLiteral("external_urls")))
            candidate = publication->externalURLForSource(ZRExternalURLSourceDownload);
        if (candidate.isEmpty() && changed.contains(QStringLiteral("pmcid")))
            candidate = pmcAddress();
    } else {
        candidate = publication->externalURLForSource(ZRExternalURLSourceDownload);
        if (candidate.isEmpty())
            candidate = pmcAddress();
    }
    // The pattern is not tied to the end of the address: "10.1234/ab9999.pdf" matches,
    // "10.1234/ab999.pdf" does not.
    static const ZRRegex spiderTrap(QStringLiteral("10\\.\\d+/\\S*9999"));
    if (!candidate.isEmpty() && spiderTrap.match(candidate).hasMatch()) {
        ZRLogInfo(QStringLiteral("Ignoring PDF download URL due to possible spider trap: %1").arg(candidate));
        return 0;
    }
    if (candidate.isEmpty() || pdfFetcherHasPrimaryFile(*publication))
        return 0;
    // Written only on success; every path that returns 0 leaves the caller's query untouched.
    query = candidate;
    return 9;
}

std::shared_ptr<ZRDataFetcherOperationPDF> ZRDataFetcherPDF::fetchPDFForURL(
    const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    if (url.isEmpty())
        return nullptr;
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    // The fetcher serves as its own delegate. The observer is handed over as a weak pointer, so
    // the caller has to keep it alive to go on hearing from the operation.
    auto operation = std::make_shared<ZRDataFetcherOperationPDF>(url, self, self, observer);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherPDF::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // Uses the inherited constructor for a library object, which unlike the address constructor
    // above sets no query or request type here.
    return std::make_shared<ZRDataFetcherOperationPDF>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
