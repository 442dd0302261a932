/*
 * Downloads the web page of a publication, or of a bare address, and files it as a supplement. The
 * fetcher picks the address and creates the operation; performOperation makes a record and hands
 * it to downloadRecord, which blocks while the hooks here run on the download's reports. The head
 * is checked for an HTML type first, then the start of the body, and a page that passes is
 * completed and attached in handleFinishedDownload. m_htmlMutex guards the page's address and
 * record, which other threads may read through htmlURL and htmlFile.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString htmlFetcherText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherHTML", text);
}

// The bytes as UTF-8; null when they are not valid UTF-8.
QString htmlFetcherStrictUTF8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error as well. Bytes that stop in the
    // middle of a multibyte character therefore give null, just like a page in another encoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

// --- Operation

ZRDataFetcherOperationHTML::ZRDataFetcherOperationHTML(const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher,
                                                       const std::weak_ptr<ZROperationDelegate>& delegate,
                                                       const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherFileDownloadOperation(nullptr, fetcher, delegate, observer)
{
    // The address travels as the query text, which performOperation and newDownloadRecord read
    // back. Request type 9 is the one determineQueryInput answers for a publication's page.
    setQuery(url.toString(QUrl::FullyEncoded));
    setRequestType(9);
}

QString ZRDataFetcherOperationHTML::className() const
{
    return QStringLiteral("ZRDataFetcherOperationHTML");
}

std::shared_ptr<ZRPDF> ZRDataFetcherOperationHTML::htmlFile() const
{
    const std::lock_guard lock(m_htmlMutex);
    return m_htmlFile;
}

QUrl ZRDataFetcherOperationHTML::htmlURL() const
{
    const std::lock_guard lock(m_htmlMutex);
    return m_htmlURL;
}

void ZRDataFetcherOperationHTML::postFailure(const QVariant& file, const ZRError& error)
{
    // For a fetch by address there is no object, and the notification is posted with a null one.
    zr::fetch::postDownloadFailureNotificationForHTML(file, object().get(), error);
}

void ZRDataFetcherOperationHTML::performOperation()
{
    const QString address = query();
    // Tested here too, since a query can come from fetchHTMLForURL, which refuses only an empty
    // address.
    if (address.isEmpty() || !zr::URLStringHasAnyHTTPScheme(address)) {
        failWith(errorMissingAddress, htmlFetcherText("Missing or inappropriate HTML download URL"),
                 QStringLiteral("WARNING: Missing or inappropriate HTML download URL: %1").arg(address));
        return;
    }
    const auto item = publication();
    // determineQueryInput makes the same test, but a page may have been attached since then. The
    // operation then ends by cancel, without an error or a failure notification.
    if (item && ZRDataFetcherHTML::htmlSupplementExistsForPublication(*item, address)) {
        cancel();
        return;
    }
    if (isCancelled())
        return;
    // A non-primary record, as the page becomes a supplement. The MIME type is provisional:
    // handleFinishedDownload replaces it once the page has arrived.
    const std::shared_ptr<ZRPDF> record = newDownloadRecord(false, 3, QStringLiteral("text/html"));
    if (isCancelled())
        return;
    downloadRecord(record);
}

void ZRDataFetcherOperationHTML::checkResponse(const std::shared_ptr<ZRDownloadOperation>& download,
                                               const ZRHTTPResponse& response)
{
    const QString mimeType = response.mimeType();
    // Containing "html" is enough, in upper or lower case: "text/html" and "application/xhtml+xml"
    // pass, "application/pdf" and an empty type are refused before the body matters.
    if (zr::zr_localizedCaseInsensitiveContainsString(mimeType, QStringLiteral("html")))
        return;
    refuseDownload(download, 2,
                   htmlFetcherText("Did receive download response with mime type \"%1\" instead of HTML.").arg(mimeType),
                   download->url(), {{ZRTomelyMIMETypeKey, mimeType}});
}

// Runs with the base class's m_progressMutex held, once per report and once more at the end.
// Progress is posted each time, but the content is judged only once.
void ZRDataFetcherOperationHTML::handleProgress(const std::shared_ptr<ZRObservedFileDownloadOperation>& download,
                                                bool finished)
{
    const qint64 received = download->receivedContentLength();
    zr::fetch::postDownloadProgressNotificationForHTML(download->userInfo(), object().get(),
                                                       download->expectedContentLength(), received);
    {
        const std::lock_guard lock(m_htmlMutex);
        // A valid m_htmlURL doubles as the mark that the start of the page has already been looked
        // at.
        if (m_htmlURL.isValid())
            return;
    }
    // The start of the page is checked once: while it comes, or at the end
    // when it came without a progress report (a small page).
    const std::optional<QByteArray> bytes = receivedBytes(*download, finished ? 64 * 1024 : received);
    // A file that cannot be opened yet leaves m_htmlURL unset, so the next report or the end tries
    // again.
    if (!bytes)
        return;
    {
        const std::lock_guard lock(m_htmlMutex);
        m_htmlURL = download->url();
    }
    const QString text = htmlFetcherStrictUTF8(*bytes);
    // Only text of 21 characters or more is judged; a shorter start says too little. Bytes that
    // are not valid UTF-8 became a null string of length 0 and so pass, which keeps pages in other
    // encodings from being refused.
    if (text.size() > 20 && !zr::isHTMLSoup(text))
        refuseDownload(download, 2,
                       htmlFetcherText("The file at the given download URL doesn't appear to be a web page."),
                       download->url());
}

void ZRDataFetcherOperationHTML::handleFinishedDownload(
    const std::shared_ptr<ZRObservedFileDownloadOperation>& download)
{
    QString path;
    const std::shared_ptr<ZRPDF> record = finishedRecord(
        *download, htmlFetcherText("Download operation could not retrieve web page."),
        htmlFetcherText("Couldn't get path of downloaded web page."), QStringLiteral("Fetched web page data"), path);
    if (!record)
        return;
    record->setCaption(ZRFileController::sharedInstance()->proposedFilenameForPDF(record.get(), QString(), false));
    // The address noted by handleProgress replaces the one the record was created with.
    record->setUrl(htmlURL().toString(QUrl::FullyEncoded));
    // Possible only now: when the record was made there was no file to take checksums of.
    record->recalculateChecksums();
    record->setMime_type(ZRTomelyMimeTypeFetchedHTML);
    {
        const std::lock_guard lock(m_htmlMutex);
        // Stored before attaching, so htmlFile() also answers for a fetch by address. The
        // controller may attach a different record than this one; the success notification names
        // the attached one.
        m_htmlFile = record;
    }
    // A cancellation while the record was being completed leaves the publication untouched, and no
    // success is posted.
    if (downloadWasStopped(*download))
        return;
    const std::shared_ptr<ZRPDF> attached
        = attachRecord(record, QStringLiteral("supplementalFiles"),
                       QStringLiteral("Attached web page (%1)").arg(download->url().toString()));
    zr::fetch::postDownloadSuccessNotificationForHTML(ZRObjectReference::variant(attached), object().get());
}

// --- Fetcher

QString ZRDataFetcherHTML::className() const
{
    return QStringLiteral("ZRDataFetcherHTML");
}

QString ZRDataFetcherHTML::name() const
{
    return QStringLiteral("HTML Web Page");
}

QString ZRDataFetcherHTML::shortName() const
{
    return QStringLiteral("HTML");
}

QString ZRDataFetcherHTML::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationHTML");
}

void ZRDataFetcherHTML::init()
{
    ZRDataFetcher::init();
    // The same source constant that attachFetchedFile gives with its update notification.
    setIdentifier(ZRExternalIDSourceWeb);
    setImportance(0.8);
}

// Any fetched page the files controller knows for the publication counts, whatever its address.
// Without a files controller the answer is false, and the fetch may go ahead.
bool ZRDataFetcherHTML::htmlSupplementExistsForPublication(const ZRManagedObject& publication, const QString& url)
{
    static_cast<void>(url);
    const auto controller = publication.controller();
    const auto pdfs = controller ? std::dynamic_pointer_cast<ZRPDFsController>(controller->pdfsController()) : nullptr;
    if (!pdfs)
        return false;
    return pdfs->fetchedHTMLSupplementForPublication(
               std::const_pointer_cast<ZRManagedObject>(publication.shared_from_this()))
        != nullptr;
}

// Answers 0 when there is nothing to fetch: another model type, a change that leaves the page
// address alone, no web address, or a page already present.
qint64 ZRDataFetcherHTML::determineQueryInput(QString& query, const ZRManagedObject& object,
                                              const QVariantMap& userInfo) const
{
    if (object.modelType() != 0)
        return 0;
    if (!zr::fetch::changeConcernsPageAddress(userInfo))
        return 0;
    const std::shared_ptr<ZRDownloadController> downloads = ZRDownloadController::sharedInstance();
    const QUrl page = downloads->htmlSupplementURLForPublication(&object);
    if (page.isEmpty() || !zr::URLStringHasAnyHTTPScheme(page.toString(QUrl::FullyEncoded)))
        return 0;
    // The proxy's form of the address is what gets fetched; it is derived only after the page's
    // own address proved to be a web one.
    const QString address = downloads->proxyURLForURL(page).toString(QUrl::FullyEncoded);
    if (address.isEmpty() || htmlSupplementExistsForPublication(object, address))
        return 0;
    // Written only once every test has passed, so an answer of 0 leaves the caller's query as it
    // was.
    query = address;
    return 9;
}

std::shared_ptr<ZRDataFetcherOperationHTML> ZRDataFetcherHTML::fetchHTMLForURL(
    const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    if (url.isEmpty())
        return nullptr;
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    // The fetcher is both owner and delegate here. The observer is passed on as a weak pointer, so
    // the caller has to keep it alive to hear of the outcome.
    auto operation = std::make_shared<ZRDataFetcherOperationHTML>(url, self, self, observer);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherHTML::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // This operation has an object, so its page can be attached to the publication, unlike one
    // made by fetchHTMLForURL.
    return std::make_shared<ZRDataFetcherOperationHTML>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
