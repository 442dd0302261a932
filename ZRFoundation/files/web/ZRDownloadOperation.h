#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZRHTTPClient.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

class ZRDownloadOperation;

// Posted on the default centre when a file download ends other than by
// cancellation: object the operation (a ZRObjectReference of ZRDownloadOperation), user info "url" (the final address)
// and "filepath", each only when known.
inline const QString ZRTomelyDidDownloadFileNotification = QStringLiteral("ZR_TomelyDidDownloadFile_Notification");

// Who hears how a download goes. Start, response and progress arrive on the
// main queue in the order they happened; the end of a data download on the
// background global queue (a failure on the main queue); both ends of a file
// download on the operation's own postDownloadQueue.
class ZRDownloadOperationObserver : public ZROperationObserver {
public:
    virtual void downloadOperationDidStart(const std::shared_ptr<ZRDownloadOperation>& operation) { }
    virtual void downloadOperationDidReceiveResponse(
        const std::shared_ptr<ZRDownloadOperation>& operation, const ZRHTTPResponse& response) { }
    // At most once per 0.1 second.
    virtual void downloadOperationDidProgress(const std::shared_ptr<ZRDownloadOperation>& operation) { }
    virtual void downloadOperationDidFinish(const std::shared_ptr<ZRDownloadOperation>& operation) { }
    virtual void downloadOperationDidFail(const std::shared_ptr<ZRDownloadOperation>& operation) { }
    // File downloads: the path to write; none means the observer does not choose.
    virtual std::optional<QString> destinationForDownloadOperation(
        const std::shared_ptr<ZRDownloadOperation>& operation, const QString& suggestedFilename)
    {
        return std::nullopt;
    }
};

// A download of data, run by the download controller's queue on a worker
// thread: the request blocks it (20 s idle time-out). Cancelling stops the
// transfer; the data received so far is kept.
class ZRDownloadOperation : public ZROperation {
public:
    ZRDownloadOperation(const QUrl& url, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ZRDownloadOperation(const ZRHTTPRequest& request, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, const QVariant& userInfo);

    QString className() const override { return QStringLiteral("ZRDownloadOperation"); }
    void performOperation() override;
    void cancel() override;

    QUrl url() const;
    void setUrl(const QUrl& url);
    std::optional<ZRHTTPRequest> request() const;
    QByteArray data() const;
    std::optional<ZRHTTPResponse> response() const;

    virtual qint64 length() const;
    int statusCode() const;
    QString mimeType() const;
    QString suggestedFilename() const;

protected:
    // The request to send: the given one or a plain one for the address.
    ZRHTTPRequest effectiveRequest() const;
    std::shared_ptr<ZRDownloadOperationObserver> downloadObserver() const;
    std::shared_ptr<ZRDownloadOperation> sharedDownload();
    void setResponse(const ZRHTTPResponse& response);
    void setData(QByteArray data);
    const ZRHTTPCancellation& cancellation() const { return m_cancellation; }
    // Sends the address (without its query, which may hold keys) and the error to the log.
    void logFailure(const ZRError& error) const;

private:
    mutable std::mutex m_downloadMutex;
    QUrl m_url;
    std::optional<ZRHTTPRequest> m_request;
    QByteArray m_data;
    std::optional<ZRHTTPResponse> m_response;
    ZRHTTPCancellation m_cancellation;
};

// A download of data whose observer hears of its progress. Cancelling
// silences the observer at once.
class ZRObservedDownloadOperation : public ZRDownloadOperation {
public:
    using ZRDownloadOperation::ZRDownloadOperation;

    QString className() const override { return QStringLiteral("ZRObservedDownloadOperation"); }
    void performOperation() override;
    void cancel() override;

    qint64 length() const override { return receivedContentLength(); }
    qint64 receivedContentLength() const { return m_received.load(); }
    qint64 expectedContentLength() const;
    // Received over expected; 0 while the expected length is unknown.
    double progress() const;

protected:
    std::atomic<qint64> m_received{0};
};

// A download straight into a file; nothing of the body is kept in memory.
class ZRObservedFileDownloadOperation : public ZRObservedDownloadOperation {
public:
    ZRObservedFileDownloadOperation(const QUrl& url, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, const QString& destination, bool overwrite,
        bool deleteOnFailure, const QVariant& userInfo);
    ZRObservedFileDownloadOperation(const ZRHTTPRequest& request, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, const QString& destination, bool overwrite,
        bool deleteOnFailure);

    QString className() const override { return QStringLiteral("ZRObservedFileDownloadOperation"); }
    void performOperation() override;
    void cancel() override;

    QString destination() const { return m_destination; }
    bool overwrite() const { return m_overwrite; }
    bool deleteOnFailure() const { return m_deleteOnFailure; }
    QString filepath() const;
    const ZRDispatchQueue& postDownloadQueue() const { return m_postDownloadQueue; }

    // Where a download goes that nobody placed: a private folder of this user
    // ("tomely/Downloads" in the cache folder, readable by the owner only).
    static QString defaultDownloadFolder();
    // The most a download made from an address alone may write (a file is
    // streamed, not kept in memory); one made from a request keeps the
    // request's bound. A longer body fails the download.
    static constexpr qint64 maximumFileSize = 1024LL * 1024 * 1024;

private:
    QString chooseFilepath(const ZRHTTPResponse& response);
    void postDidDownloadNotification();

    const QString m_destination;
    const bool m_overwrite;
    const bool m_deleteOnFailure;
    const ZRDispatchQueue m_postDownloadQueue;
    mutable std::mutex m_downloadMutexForPath;
    QString m_filepath;
};
