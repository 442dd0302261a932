#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/files/web/ZRDownloadOperation.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class ZRPDF;
class ZRPublication;

// The address an error of a file fetch is about (user information of the error).
inline const QString ZRTomelyURLErrorKey = QStringLiteral("ZR_Tomely_URL_Error_Key");

namespace zr::fetch {

// A temporary file record for a file fetched from `url`, placed in the
// library's download folder, marked as operated on until it is attached.
std::shared_ptr<ZRPDF> newFetchedFileRecord(const QString& url, bool primary, qint64 type, const QString& mimeType);
// Attaches the record to the publication with the update notification of the
// property (source: the web); answers what was attached, else the record
// itself. The log line begins with `logPrefix` ("Attached PDF").
std::shared_ptr<ZRPDF> attachFetchedFile(const std::shared_ptr<ZRPublication>& publication,
                                         const std::shared_ptr<ZRPDF>& record, const QString& property,
                                         const QString& logPrefix);

// Whether a change (the property list under ZRTomelyPropertyKey; none means
// any change) may have moved a publication's page address: "doi", "isbn",
// "pmcid", "url" or "external_urls".
bool changeConcernsPageAddress(const QVariantMap& userInfo);

} // namespace zr::fetch

// A fetch that downloads one file for its object through the shared download
// controller and observes the download: the file record is made here, the
// address must be one a page may name (the refusing request of the fetch
// infrastructure, every redirect checked as it is followed), the host's turn
// is awaited, and the operation's thread waits while the download reports on
// the main queue and finishes on its own queue. The wait ends when the
// download has been handled, when the operation is cancelled, or after
// stallTimeout() without any progress (each report renews it): the download is
// then cancelled, its partial file deleted and the operation ends with a
// time-out error, which is retried later.
class ZRDataFetcherFileDownloadOperation : public ZRDataFetcherOperation, public ZRDownloadOperationObserver {
public:
    // Error codes of a download that cannot start (domain: the class name).
    static constexpr qint64 errorNoAddress = 1002;
    static constexpr qint64 errorMissingAddress = 1004;

    using ZRDataFetcherOperation::ZRDataFetcherOperation;

    // How long the wait lasts without progress (25 s unless a test sets it).
    static std::chrono::milliseconds stallTimeout();
    static void setStallTimeout(std::chrono::milliseconds timeout);

    // The family's cancel, then the waiting thread is let go.
    void cancel() override;

    // The last answer's head the download reported.
    std::optional<ZRHTTPResponse> response() const;
    int statusCode() const;

    void downloadOperationDidStart(const std::shared_ptr<ZRDownloadOperation>& operation) override;
    void downloadOperationDidReceiveResponse(const std::shared_ptr<ZRDownloadOperation>& operation,
                                             const ZRHTTPResponse& response) override;
    void downloadOperationDidProgress(const std::shared_ptr<ZRDownloadOperation>& operation) override;
    void downloadOperationDidFail(const std::shared_ptr<ZRDownloadOperation>& operation) override;
    void downloadOperationDidFinish(const std::shared_ptr<ZRDownloadOperation>& operation) override;

protected:
    // The kind named in log lines ("PDF", "HTML").
    virtual QString downloadKind() const = 0;
    virtual void postFailure(const QVariant& file, const ZRError& error) = 0;
    // The answer's head; a hook that does not want the body refuses the
    // download (refuseDownload).
    virtual void checkResponse(const std::shared_ptr<ZRDownloadOperation>& download,
                               const ZRHTTPResponse& response) = 0;
    // Progress: posts the progress notifications and checks what has arrived.
    virtual void handleProgress(const std::shared_ptr<ZRObservedFileDownloadOperation>& download, bool finished) = 0;
    // The finished download, checked and not cancelled: files the record.
    virtual void handleFinishedDownload(const std::shared_ptr<ZRObservedFileDownloadOperation>& download) = 0;

    // Downloads the record's "url" to its "original_path": the address test,
    // the throttle, the download and the wait. Returns when the wait is over.
    void downloadRecord(const std::shared_ptr<ZRPDF>& record);
    // Refuses the download that is running: the error (ZRDataFetcherErrorDomain
    // `code`, the description, the address and the user information given),
    // the failure notification, the download cancelled, then cancel.
    void refuseDownload(const std::shared_ptr<ZRDownloadOperation>& download, qint64 code,
                        const QString& description, const QUrl& url, const QVariantMap& extra = {});
    // A temporary file record for the query, placed in the download folder,
    // marked as operated on until it is attached.
    std::shared_ptr<ZRPDF> newDownloadRecord(bool primary, qint64 type, const QString& mimeType) const;
    // The record the finished download carries, with its absolute path in
    // `path`; null after the failure (ZRDataFetcherErrorDomain 1 with the
    // text given) was set, posted and cancelled.
    std::shared_ptr<ZRPDF> finishedRecord(const ZRDownloadOperation& download, const QString& missingText,
                                          const QString& pathText, const QString& pathLogLabel, QString& path);
    // Attaches the record to the operation's publication (when there is one)
    // with the update notification of the property; answers what was
    // attached, else the record itself. The log line begins with `logPrefix`
    // ("Attached PDF").
    std::shared_ptr<ZRPDF> attachRecord(const std::shared_ptr<ZRPDF>& record, const QString& property,
                                        const QString& logPrefix);
    // The publication of the operation (null for a direct fetch by address).
    std::shared_ptr<ZRPublication> publication() const;
    // The file record the download carries.
    static std::shared_ptr<ZRPDF> recordOfDownload(const ZRDownloadOperation& download);
    // The bytes of the download's file received so far, at most `limit`;
    // nothing when the file cannot be opened.
    static std::optional<QByteArray> receivedBytes(const ZRObservedFileDownloadOperation& download, qint64 limit);
    bool downloadWasStopped(const ZRDownloadOperation& download) const;

private:
    void signalWait();
    void renewWait();

    mutable std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
    bool m_attemptedDownload = false;
    bool m_downloadHandled = false;
    bool m_responseChecked = false;
    std::mutex m_progressMutex;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::optional<ZRHTTPResponse> m_response;
    std::shared_ptr<ZRObservedFileDownloadOperation> m_download;
};
