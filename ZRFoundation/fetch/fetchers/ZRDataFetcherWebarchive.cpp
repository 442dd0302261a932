/*
 * Turns one web page into a single archive file and, where a publication asked for it, attaches
 * that file as a supplement. The fetcher half chooses the address and builds operations; the
 * operation half checks the address, loads the page, serialises it, writes the file and then
 * replaces older archives. performOperation() looks at isCancelled() between its slow steps, so a
 * cancel takes effect at the next check. The record and the two flags that decide whether a cancel
 * still reports a failure are shared with cancel() and guarded by m_webarchiveMutex.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherWebarchive.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherFileDownload.h"
#include "ZRFoundation/fetch/service/ZRFetchService.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRClock.h"
#include "platform/webarchive/ZRPageArchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The operation's messages use the fetcher's name as translation context; Qt returns the text
// itself when it finds no translation.
QString webarchiveFetcherText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherWebarchive", text);
}

// Whether the failure came from an address that may not be fetched (the page
// itself, or a redirect or peer it led to).
bool webarchiveRefusedAddress(const ZRError& error)
{
    // The archiver's own refusal is looked for on the outermost error alone; HTTP refusals are
    // searched through the whole chain.
    if (error.domain() == ZRPageArchiverErrorDomain && error.code() == ZRPageArchiver::ErrorRefusedAddress)
        return true;
    // Starts at the error itself and follows its causes, so an HTTP refusal wrapped in a general
    // load error is still found.
    for (const ZRError* cause = &error; cause; cause = cause->underlyingError()) {
        if (cause->domain() == ZRHTTPErrorDomain
            && (cause->code() == ZRHTTPErrorLocalAddressRefused || cause->code() == ZRHTTPErrorUnsupportedURL))
            return true;
    }
    return false;
}

} // namespace

// --- Operation

ZRDataFetcherOperationWebarchive::ZRDataFetcherOperationWebarchive(
    std::shared_ptr<ZRManagedObject> object, const std::shared_ptr<ZRDataFetcher>& fetcher,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(std::move(object), fetcher, delegate, observer)
{ }

// Passes a null object to the base, so performOperation() finds no publication and reports the
// written record unattached.
ZRDataFetcherOperationWebarchive::ZRDataFetcherOperationWebarchive(
    const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(nullptr, fetcher, delegate, observer)
{
    // Fully encoded because performOperation() parses the query again in strict mode; a space, for
    // example, has to arrive there as %20.
    setQuery(url.toString(QUrl::FullyEncoded));
    // The same type determineQueryInput() returns for a publication's page address.
    setRequestType(9);
}

QString ZRDataFetcherOperationWebarchive::className() const
{
    return QStringLiteral("ZRDataFetcherOperationWebarchive");
}

std::shared_ptr<ZRPDF> ZRDataFetcherOperationWebarchive::webarchiveFile() const
{
    // The pointer is copied under the lock, as performOperation() may be storing it at that moment
    // on another thread.
    const std::lock_guard lock(m_webarchiveMutex);
    return m_webarchiveFile;
}

void ZRDataFetcherOperationWebarchive::cancel()
{
    // The cancelled state comes before the transfers are stopped: when archive() then returns
    // early, performOperation() sees isCancelled() and leaves without reporting a load failure.
    ZRDataFetcherOperation::cancel();
    m_transfers.cancel();
    {
        // Testing and setting the flag under one lock lets a single caller through when two
        // cancels arrive together.
        const std::lock_guard lock(m_webarchiveMutex);
        if (m_failurePosted || m_succeeded)
            return;
        m_failurePosted = true;
    }
    // Posted after the lock is released, so a receiver may call webarchiveFile() without
    // deadlocking on the non-recursive mutex. The object is null for an operation made from a URL.
    zr::fetch::postDownloadFailureNotificationForWebarchive({}, object().get(), error());
}

// Sorts an archiver error into two codes: a refused address gives errorNoAddress, as does an
// address turned down before loading; everything else, timeouts included, gives errorLoadFailed.
void ZRDataFetcherOperationWebarchive::failLoad(const ZRError& archiveError)
{
    const QString address = query();
    if (webarchiveRefusedAddress(archiveError)) {
        failWith(errorNoAddress, webarchiveFetcherText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create Webarchive download URL: %1").arg(address), archiveError);
        return;
    }
    // A timeout differs from other load failures in its log line alone; both branches go on to the
    // same failWith().
    if (archiveError.domain() == ZRPageArchiverErrorDomain && archiveError.code() == ZRPageArchiver::ErrorTimedOut)
        ZRLogWarning(QStringLiteral("WARNING: %1 timed out. Could not download Webarchive from URL: %2")
                         .arg(className(), address));
    else
        ZRLogWarning(QStringLiteral("WARNING: WebView load did fail: %1").arg(archiveError.debugDescription()));
    failWith(errorLoadFailed, webarchiveFetcherText("Couldn't retrieve Webarchive data."), QString(), archiveError);
}

void ZRDataFetcherOperationWebarchive::performOperation()
{
    const QString address = query();
    if (address.isEmpty() || !zr::URLStringHasAnyHTTPScheme(address)) {
        failWith(errorMissingAddress, webarchiveFetcherText("Missing or inappropriate Webarchive download URL"),
                 QStringLiteral("WARNING: Missing or inappropriate Webarchive download URL: %1").arg(address));
        return;
    }
    if (isCancelled())
        return;
    // Strict parsing rejects a malformed address where tolerant mode would repair it. The refusal
    // then stays empty, as outsideAddressRequest() is not asked.
    const QUrl url(address, QUrl::StrictMode);
    ZRError refusal;
    const std::optional<ZRHTTPRequest> request
        = url.isValid() ? zr::fetch::outsideAddressRequest(url, &refusal) : std::nullopt;
    if (!request) {
        failWith(errorNoAddress, webarchiveFetcherText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create Webarchive download URL: %1").arg(address), refusal);
        return;
    }
    // The wait can take a while, hence the new look at isCancelled() before any loading starts.
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
    if (isCancelled())
        return;

    // The page and everything it names go through the rule of addresses that
    // pages name; a PDF is not a page to archive.
    ZRPageArchiver archiver(&zr::fetch::outsideAddressRequest);
    archiver.setMainResourcePolicy(
        [](const QString& mimeType, const QUrl& answered) {
            return ZRDownloadController::mimeTypeRepresentsPDF(mimeType, answered);
        });
    ZRError archiveError;
    // Handing over m_transfers is what lets cancel() interrupt a load that is under way.
    const std::optional<ZRPageArchiver::Archive> archive = archiver.archive(url, &archiveError, &m_transfers);
    // Checked before the result: a cancelled load may come back without an archive and must not be
    // reported through failLoad().
    if (isCancelled())
        return;
    if (!archive) {
        failLoad(archiveError);
        return;
    }
    ZRLogInfo(QStringLiteral("Web page archive load finished"));
    const QByteArray data = ZRPageArchiver::propertyListData(*archive);
    if (data.isEmpty()) {
        failWith(errorNoArchiveData, webarchiveFetcherText("Couldn't generate Webarchive data from the HTML source data."),
                 QStringLiteral("WARNING: Couldn't generate Webarchive data from the HTML source data"));
        return;
    }

    const std::shared_ptr<ZRPDF> record = zr::fetch::newFetchedFileRecord(address, false, 3, ZRTomelyMimeTypeWebarchive);
    record->setCaption(webarchiveFetcherText("Webarchive - %1").arg(zr::dateStamp(ZRClock::shared()->now())));
    QString proposed = record->original_path();
    // Compared without regard to case: "page.html" becomes "page.html.webarchive", while
    // "page.WEBARCHIVE" stays as it is.
    if (QFileInfo(proposed).suffix().compare(QLatin1String("webarchive"), Qt::CaseInsensitive) != 0)
        proposed += QStringLiteral(".webarchive");
    record->setOriginal_path(proposed);
    const QString path = ZRFileController::sharedInstance()->pathForPDF(record.get());
    bool written = false;
    // A relative path is turned down, since it would resolve against the process's working
    // directory. mkpath() also succeeds when the folder already exists.
    if (!path.isEmpty() && QFileInfo(path).isAbsolute() && QDir().mkpath(QFileInfo(path).absolutePath())) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and renames it in commit(), so a failed or short
        // write leaves no partial archive under the final path.
        written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    }
    // One code covers a missing or relative path, a folder that can't be created and a failed
    // write.
    if (!written) {
        failWith(errorNoArchivePath, webarchiveFetcherText("Couldn't get path for Webarchive file."),
                 QStringLiteral("WARNING: Couldn't get path for Webarchive file: %1").arg(record->uuid()));
        return;
    }
    // Comes after the commit, when the finished file is in place.
    record->recalculateChecksums();
    {
        const std::lock_guard lock(m_webarchiveMutex);
        m_webarchiveFile = record;
    }
    if (isCancelled()) {
        // Nothing unattached stays behind in the download folder.
        QFile::remove(path);
        return;
    }

    // Without a publication the bare record is what the success notification carries.
    std::shared_ptr<ZRPDF> attached = record;
    const auto item = object();
    if (const auto publication = item && item->modelType() == 0 ? std::dynamic_pointer_cast<ZRPublication>(item)
                                                                : nullptr) {
        // Earlier archives of this address go only now that the new file is on disk, so a failed
        // load or write leaves them in place. They are removed before the new record is attached,
        // which keeps it out of the list being deleted.
        if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller())) {
            for (const auto& earlier : ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(*publication, address))
                if (const auto file = std::dynamic_pointer_cast<ZRPDF>(earlier))
                    controller->removePDF(file, publication);
        }
        attached = zr::fetch::attachFetchedFile(
            publication, record, QStringLiteral("supplementalFiles"),
            QStringLiteral("Attached Webarchive (%1)").arg(archive->mainResource.url.toString()));
    }
    {
        const std::lock_guard lock(m_webarchiveMutex);
        // Set before posting: a cancel() from here on reports no failure for an archive that was
        // delivered.
        m_succeeded = true;
    }
    zr::fetch::postDownloadSuccessNotificationForWebarchive(ZRObjectReference::variant(attached), object().get());
}

// --- Fetcher

QString ZRDataFetcherWebarchive::className() const
{
    return QStringLiteral("ZRDataFetcherWebarchive");
}

QString ZRDataFetcherWebarchive::name() const
{
    return QStringLiteral("Webarchive");
}

QString ZRDataFetcherWebarchive::shortName() const
{
    return QStringLiteral("Webarchive");
}

QString ZRDataFetcherWebarchive::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationWebarchive");
}

void ZRDataFetcherWebarchive::init()
{
    // The base set-up runs first, so the identifier and importance given below are the ones that
    // stay.
    ZRDataFetcher::init();
    setIdentifier(ZRExternalIDSourceWebarchive);
    setImportance(0.8);
}

bool ZRDataFetcherWebarchive::canAttemptDownloadForPublication(const ZRManagedObject& publication)
{
    return !ZRDownloadController::sharedInstance()->htmlSupplementURLForPublication(&publication).isEmpty();
}

QList<std::shared_ptr<ZRManagedObject>> ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(
    const ZRPublication& publication, const QString& url)
{
    return zr::fetch::webarchiveSupplementsForPublication(publication, url);
}

bool ZRDataFetcherWebarchive::webarchiveSupplementExistsForPublication(const ZRPublication& publication,
                                                                       const QString& url)
{
    return !webarchiveSupplementsForPublication(publication, url).isEmpty();
}

qint64 ZRDataFetcherWebarchive::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                    const QVariantMap& userInfo) const
{
    // Zero means there is nothing to fetch, and the query is left untouched.
    if (object.modelType() != 0)
        return 0;
    if (!zr::fetch::changeConcernsPageAddress(userInfo))
        return 0;
    const QString address
        = ZRDownloadController::sharedInstance()->htmlSupplementURLForPublication(&object).toString(QUrl::FullyEncoded);
    // The same test performOperation() opens with, so a query accepted here isn't turned down
    // there as missing or inappropriate.
    if (address.isEmpty() || !zr::URLStringHasAnyHTTPScheme(address))
        return 0;
    query = address;
    return 9;
}

std::shared_ptr<ZRDataFetcherOperationWebarchive> ZRDataFetcherWebarchive::fetchWebarchiveForURL(
    const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    if (url.isEmpty())
        return nullptr;
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    // The fetcher acts as both owner and delegate here; makeOperation() takes its delegate from
    // the caller instead.
    auto operation = std::make_shared<ZRDataFetcherOperationWebarchive>(url, self, self, observer);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherWebarchive::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRDataFetcherOperationWebarchive>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
