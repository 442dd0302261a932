/*
 * Fetches one file through the shared download controller and lets a subclass judge it and file
 * it. The operation's thread enters downloadRecord, schedules the download with the operation
 * itself as observer and sleeps on m_waitCondition. The download's reports come in from other
 * threads, renew the wait and call the hooks checkResponse, handleProgress and
 * handleFinishedDownload. m_waitMutex guards what the sleeping thread reads; m_progressMutex lets
 * the head and the body be checked one at a time and not after the end. A refused, failed or
 * stalled download has its error set, then posted, and cancel then wakes the thread.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherFileDownload.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace {

// One value for all operations of the process, atomic because it may be set on one thread while
// waiting threads read it.
std::atomic<qint64> fileDownloadStallMilliseconds{25000};

QString fileDownloadText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherFileDownload", text);
}

} // namespace

namespace zr::fetch {

std::shared_ptr<ZRPDF> newFetchedFileRecord(const QString& url, bool primary, qint64 type, const QString& mimeType)
{
    // The record starts without a path. Address, type and MIME type are filled in before the
    // download path is asked for, since the proposal is made from the record itself.
    const std::shared_ptr<ZRPDF> record = ZRPDFsController::newTemporaryPDFWithOriginalPath(QString());
    record->setUrl(url);
    record->setIs_primary(primary);
    record->setType(type);
    record->setMime_type(mimeType);
    record->setOriginal_path(ZRFileController::sharedInstance()->proposedDownloadPathForPDF(record.get()));
    record->setIsOperatedOn(true);
    return record;
}

// Without a publication the record comes back as it was, still marked as operated on, so a fetch
// by address can use the same call. With one, the mark is removed before the record is handed to
// the publications controller.
std::shared_ptr<ZRPDF> attachFetchedFile(const std::shared_ptr<ZRPublication>& publication,
                                         const std::shared_ptr<ZRPDF>& record, const QString& property,
                                         const QString& logPrefix)
{
    if (!publication)
        return record;
    record->setIsOperatedOn(false);
    std::shared_ptr<ZRPDF> attached;
    if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller()))
        attached = controller->addPDF(record, publication);
    ZRLogInfo(QStringLiteral("%1 to publication (\"%2\"): %3")
                  .arg(logPrefix, publication->title(), attached ? attached->uuid() : QString()));
    // Posted after addPDF, so whoever reacts to the update finds the file already attached.
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication, property,
                                                 ZRExternalIDSourceWeb);
    return attached ? attached : record;
}

bool changeConcernsPageAddress(const QVariantMap& userInfo)
{
    // A missing key gives an empty list, which counts as a relevant change. A list of "title"
    // alone answers false, "title" with "doi" answers true.
    const QStringList changed = userInfo.value(ZRTomelyPropertyKey).toStringList();
    static const QStringList relevant{QStringLiteral("doi"), QStringLiteral("isbn"), QStringLiteral("pmcid"),
                                      QStringLiteral("url"), QStringLiteral("external_urls")};
    return changed.isEmpty()
        || std::any_of(relevant.cbegin(), relevant.cend(), [&](const QString& key) { return changed.contains(key); });
}

} // namespace zr::fetch

std::chrono::milliseconds ZRDataFetcherFileDownloadOperation::stallTimeout()
{
    // downloadRecord reads this anew in each round of its wait, so a changed value also reaches a
    // wait that is already running, though only after its current sleep.
    return std::chrono::milliseconds(fileDownloadStallMilliseconds.load());
}

void ZRDataFetcherFileDownloadOperation::setStallTimeout(std::chrono::milliseconds timeout)
{
    fileDownloadStallMilliseconds = timeout.count();
}

std::optional<ZRHTTPResponse> ZRDataFetcherFileDownloadOperation::response() const
{
    const std::lock_guard lock(m_waitMutex);
    return m_response;
}

int ZRDataFetcherFileDownloadOperation::statusCode() const
{
    // One copy is taken under the lock, so the test and the read concern the same answer. The
    // result is 0 until a head has been reported.
    const auto answer = response();
    return answer ? answer->statusCode() : 0;
}

std::shared_ptr<ZRPublication> ZRDataFetcherFileDownloadOperation::publication() const
{
    // An object of another model type gives null just as a missing one does, and attachFetchedFile
    // accepts that null.
    const auto item = object();
    return item && item->modelType() == 0 ? std::dynamic_pointer_cast<ZRPublication>(item) : nullptr;
}

std::shared_ptr<ZRPDF> ZRDataFetcherFileDownloadOperation::recordOfDownload(const ZRDownloadOperation& download)
{
    // The download carries its record as an object reference in its user information. A reference
    // that is gone or names another kind of object yields null, which finishedRecord turns into a
    // failure.
    return std::dynamic_pointer_cast<ZRPDF>(
        ZRObjectReference::fromVariant(download.userInfo()).shared<ZRManagedObject>());
}

std::optional<QByteArray> ZRDataFetcherFileDownloadOperation::receivedBytes(
    const ZRObservedFileDownloadOperation& download, qint64 limit)
{
    const QString path = download.filepath();
    if (path.isEmpty())
        return std::nullopt;
    // The file is opened separately and read from its beginning, so a call during the download
    // sees what has reached the disk, possibly less than the limit. An empty file gives an empty
    // array, not nullopt.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(limit);
}

std::shared_ptr<ZRPDF> ZRDataFetcherFileDownloadOperation::newDownloadRecord(bool primary, qint64 type,
                                                                             const QString& mimeType) const
{
    return zr::fetch::newFetchedFileRecord(query(), primary, type, mimeType);
}

// Both failures follow the same order: error, notification, cancel. The first posts an empty file
// value because there is no record to name; the second can refer to the record.
std::shared_ptr<ZRPDF> ZRDataFetcherFileDownloadOperation::finishedRecord(const ZRDownloadOperation& download,
                                                                          const QString& missingText,
                                                                          const QString& pathText,
                                                                          const QString& pathLogLabel, QString& path)
{
    const std::shared_ptr<ZRPDF> record = recordOfDownload(download);
    if (!record) {
        ZRError failure(ZRDataFetcherErrorDomain, 1, missingText);
        failure.setUserInfoValue(ZRTomelyURLErrorKey, download.url());
        ZRLogInfo(QStringLiteral("%1 URL: %2").arg(missingText, download.url().toString()));
        setError(failure);
        postFailure({}, failure);
        cancel();
        return nullptr;
    }
    path = ZRFileController::sharedInstance()->pathForPDF(record.get());
    // A relative path would be resolved against the working directory of the process and could
    // point to some other file, so it is refused like an empty one.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        ZRError failure(ZRDataFetcherErrorDomain, 1, pathText);
        ZRLogInfo(QStringLiteral("%1 %2: %3").arg(pathText, pathLogLabel, record->uuid()));
        setError(failure);
        postFailure(ZRObjectReference::variant(record), failure);
        cancel();
        return nullptr;
    }
    return record;
}

std::shared_ptr<ZRPDF> ZRDataFetcherFileDownloadOperation::attachRecord(const std::shared_ptr<ZRPDF>& record,
                                                                        const QString& property,
                                                                        const QString& logPrefix)
{
    return zr::fetch::attachFetchedFile(publication(), record, property, logPrefix);
}

bool ZRDataFetcherFileDownloadOperation::downloadWasStopped(const ZRDownloadOperation& download) const
{
    // Either side may have been stopped: the download by itself, or the operation by its user. The
    // report methods ask this again after each hook, because a hook may have refused the download.
    return download.isCancelled() || isCancelled();
}

void ZRDataFetcherFileDownloadOperation::cancel()
{
    // The family's cancel comes first, so that the thread let go by signalWait meets an operation
    // that is already cancelled.
    ZRDataFetcherOperation::cancel();
    signalWait();
}

void ZRDataFetcherFileDownloadOperation::signalWait()
{
    {
        // The flag changes under the mutex the waiting thread holds while testing it; otherwise
        // the notification could fall between its test and its sleep and be lost.
        const std::lock_guard lock(m_waitMutex);
        m_attemptedDownload = true;
    }
    m_waitCondition.notify_all();
}

void ZRDataFetcherFileDownloadOperation::renewWait()
{
    const std::lock_guard lock(m_waitMutex);
    // Nobody is woken here: the sleeping thread runs to its old deadline, then finds the later
    // time and sleeps on for the remainder.
    m_lastActivity = std::chrono::steady_clock::now();
}

void ZRDataFetcherFileDownloadOperation::downloadRecord(const std::shared_ptr<ZRPDF>& record)
{
    const QString address = record->url();
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid()) {
        failWith(errorNoAddress, fileDownloadText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create %1 download URL: %2").arg(downloadKind(), address));
        // Whoever follows the download hears that it will not come.
        postFailure({}, error());
        return;
    }
    // The address came from outside (a page, an answer, a link): it must not
    // lead to this machine, the local link or a scheme other than the web's.
    ZRError refusal;
    std::optional<ZRHTTPRequest> request = zr::fetch::outsideAddressRequest(url, &refusal);
    if (!request) {
        failWith(errorNoAddress, fileDownloadText("Could not create URL from query."),
                 QStringLiteral("WARNING: Could not create %1 download URL: %2").arg(downloadKind(), address),
                 refusal);
        postFailure({}, error());
        return;
    }
    request->maximumBodySize = ZRObservedFileDownloadOperation::maximumFileSize;
    // This may block for a while, which is why the cancellation is tested right after it. Nothing
    // has been scheduled by then, so a plain return is enough.
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
    if (isCancelled())
        return;

    {
        const std::lock_guard lock(m_waitMutex);
        m_attemptedDownload = false;
        // The stall clock starts here and not earlier, so the time spent waiting for the host's
        // turn does not count as a stall.
        m_lastActivity = std::chrono::steady_clock::now();
    }
    // The operation observes its own download; the reports it receives as observer are what ends
    // the wait below.
    const auto observer = std::dynamic_pointer_cast<ZRDownloadOperationObserver>(sharedOperation());
    const std::shared_ptr<ZRObservedFileDownloadOperation> download
        = ZRDownloadController::sharedInstance()->scheduleFileDownloadOperationWithPDF(record, observer, *request);
    // Without a download no report could end the wait. The operation is cancelled here without an
    // error of its own.
    if (!download) {
        cancel();
        return;
    }

    // The wait lasts while the download shows progress: a slow but healthy
    // file is waited for, a stalled one is given up.
    bool timedOut = false;
    {
        qint64 lastReceived = 0;
        std::unique_lock lock(m_waitMutex);
        while (!m_attemptedDownload) {
            const auto deadline = m_lastActivity + stallTimeout();
            // A wake-up before the deadline, wanted or spurious, only leads back to the loop's
            // test. A signal that arrives together with the deadline counts as the end, not as a
            // time-out.
            if (m_waitCondition.wait_until(lock, deadline) != std::cv_status::timeout || m_attemptedDownload)
                continue;
            // Bytes that arrived without a report count as progress too. With 25 s, start at 0 and
            // 500 bytes found at 25 s, the next deadline is 50 s; if the count is still 500 then
            // and no report came, the download is given up.
            const qint64 received = download->receivedContentLength();
            if (received != lastReceived) {
                lastReceived = received;
                m_lastActivity = std::chrono::steady_clock::now();
                continue;
            }
            // A report may have renewed the time during the sleep. With 25 s, a report at 10 s and
            // an unchanged byte count at 25 s, the limit is now 35 s, so the loop sleeps again for
            // 10 s.
            if (std::chrono::steady_clock::now() >= m_lastActivity + stallTimeout()) {
                timedOut = true;
                break;
            }
        }
    }
    // The wait ended by a signal: the download was handled, or the operation was cancelled, and
    // the outcome was dealt with there.
    if (!timedOut)
        return;
    ZRLogWarning(QStringLiteral("WARNING: %1 timed out. Could not download %2 from URL: %3")
                     .arg(className(), downloadKind(), address));
    download->cancel();
    // Nothing of the stalled download stays behind in the download folder.
    for (const QString& partial : {download->filepath(), record->original_path()}) {
        if (!partial.isEmpty())
            QFile::remove(partial);
    }
    ZRError timeout(ZRHTTPErrorDomain, ZRHTTPErrorTimedOut, fileDownloadText("The download stopped making progress."));
    timeout.setUserInfoValue(ZRTomelyURLErrorKey, url);
    setError(timeout);
    postFailure(ZRObjectReference::variant(record), timeout);
    cancel();
}

void ZRDataFetcherFileDownloadOperation::refuseDownload(const std::shared_ptr<ZRDownloadOperation>& download,
                                                        qint64 code, const QString& description, const QUrl& url,
                                                        const QVariantMap& extra)
{
    ZRLogInfo(QStringLiteral("%1 URL: %2").arg(description, url.toString()));
    ZRError refusal(ZRDataFetcherErrorDomain, code, description);
    refusal.setUserInfoValue(ZRTomelyURLErrorKey, url);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        refusal.setUserInfoValue(it.key(), it.value());
    // The error is stored and told before the cancellations, because cancel lets the operation's
    // thread go on and the error has to be in place by then.
    setError(refusal);
    postFailure(download->userInfo(), refusal);
    download->cancel();
    cancel();
}

void ZRDataFetcherFileDownloadOperation::downloadOperationDidStart(const std::shared_ptr<ZRDownloadOperation>& operation)
{
    ZRLogInfo(QStringLiteral("DownloadOperationDidStart:%1").arg(operation->url().toString()));
    renewWait();
}

void ZRDataFetcherFileDownloadOperation::downloadOperationDidReceiveResponse(
    const std::shared_ptr<ZRDownloadOperation>& operation, const ZRHTTPResponse& response)
{
    {
        // The head is kept even when the download has been stopped, so response() and statusCode()
        // still tell what the server answered.
        const std::lock_guard lock(m_waitMutex);
        m_response = response;
        m_lastActivity = std::chrono::steady_clock::now();
    }
    if (downloadWasStopped(*operation))
        return;
    const std::lock_guard lock(m_progressMutex);
    // Only the first head is checked, here or in downloadOperationDidFinish, whichever comes
    // first. The hook runs with m_progressMutex held, which is not recursive, so it must not call
    // back into a report method that locks it.
    if (!m_downloadHandled && !m_responseChecked) {
        m_responseChecked = true;
        checkResponse(operation, response);
    }
}

void ZRDataFetcherFileDownloadOperation::downloadOperationDidProgress(
    const std::shared_ptr<ZRDownloadOperation>& operation)
{
    renewWait();
    const auto download = std::dynamic_pointer_cast<ZRObservedFileDownloadOperation>(operation);
    if (!download || downloadWasStopped(*operation))
        return;
    const std::lock_guard lock(m_progressMutex);
    // A report queued before the end is not told after it.
    if (!m_downloadHandled)
        handleProgress(download, false);
}

void ZRDataFetcherFileDownloadOperation::downloadOperationDidFail(const std::shared_ptr<ZRDownloadOperation>& operation)
{
    ZRLogInfo(QStringLiteral("WARNING: Download operation did fail: %1\nError: %2")
                  .arg(operation->url().toString(), operation->error().debugDescription()));
    {
        // Marking the download as handled makes progress reports that are still queued fall silent
        // after the failure.
        const std::lock_guard lock(m_progressMutex);
        m_downloadHandled = true;
    }
    setError(operation->error());
    postFailure(operation->userInfo(), operation->error());
    cancel();
}

// Catches up on the checks, then files the result. A second end report, or one for a stopped
// download, returns at the first test.
void ZRDataFetcherFileDownloadOperation::downloadOperationDidFinish(
    const std::shared_ptr<ZRDownloadOperation>& operation)
{
    ZRLogInfo(QStringLiteral("DownloadOperationDidFinish: %1").arg(operation->url().toString()));
    const auto download = std::dynamic_pointer_cast<ZRObservedFileDownloadOperation>(operation);
    if (!download)
        return;
    {
        const std::lock_guard lock(m_progressMutex);
        if (m_downloadHandled || downloadWasStopped(*operation))
            return;
        // The end may come before the reports queued on the main thread: a
        // head and a body not checked yet are checked now.
        if (const std::optional<ZRHTTPResponse> answer = download->response(); answer && !m_responseChecked) {
            m_responseChecked = true;
            checkResponse(operation, *answer);
        }
        // checkResponse may just have refused the download; its body must then not be looked at or
        // reported as progress.
        if (downloadWasStopped(*operation))
            return;
        handleProgress(download, true);
        m_downloadHandled = true;
    }
    // The last handleProgress may have refused the body, in which case the file must not be filed
    // as a result.
    if (downloadWasStopped(*operation))
        return;
    // Runs after m_progressMutex is released, so filing the record does not hold up other reports;
    // those find m_downloadHandled set and do nothing. The signal comes last, so that
    // downloadRecord does not return on a normal end before the record is filed.
    handleFinishedDownload(download);
    signalWait();
}
