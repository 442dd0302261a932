/*
 * Runs HTTP downloads as blocking operations in three forms: into memory without reports, into
 * memory with progress told to an observer, and straight into a file. Each performOperation sends
 * effectiveRequest() together with the operation's own cancellation token and records the outcome
 * in the operation. In the two observed forms a forwarder on the stack takes the transfer's
 * callbacks, updates the byte counter and the response at once, and queues the observer's calls on
 * the main queue. One mutex guards address, request, body and response, a second one the file
 * path, and the counter is atomic, so they can be read while a transfer runs.
 */
#include "ZRFoundation/files/web/ZRDownloadOperation.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 progressIntervalMilliseconds = 100;

// Forwards what the transfer tells to the observer on the main queue, in
// order, with progress at most every 0.1 second.
class DownloadProgressBase : public ZRHTTPTransferObserver {
public:
    // The counter is a reference into the operation, and the shared pointer held beside it keeps
    // that operation alive. The clock starts here, so the first progress call comes more than 100
    // ms after construction at the earliest.
    DownloadProgressBase(std::shared_ptr<ZRDownloadOperation> operation, std::atomic<qint64>& received)
        : m_operation(std::move(operation))
        , m_received(received)
        , m_lastUpdate(ZRClock::shared()->now())
    { }

    // Both hooks are optional and run inside the transfer's callback, not queued, so the operation
    // already has the new address or response when the observer is told.
    std::function<void(const QUrl&)> redirected;
    std::function<void(const ZRHTTPResponse&)> responded;

    void willRedirect(const QUrl& to) override
    {
        if (redirected)
            redirected(to);
    }
    bool didReceiveResponse(const ZRHTTPResponse& response) override
    {
        // The count restarts with each response, so it covers only the body of the latest one.
        m_received = 0;
        if (responded)
            responded(response);
        // The response is captured by value because the block may run after the caller's reference
        // has ended.
        tellObserver([response](const auto& observer, const auto& operation) {
            observer->downloadOperationDidReceiveResponse(operation, response);
        });
        return true;
    }
    bool didReceiveData(const char*, qsizetype length) override
    {
        // Every chunk is counted, reported or not. With chunks 40, 90 and 130 ms after
        // construction, the first two only add and the third reports; the next report then needs a
        // chunk later than 230 ms. The last bytes may therefore bring no progress call of their
        // own.
        m_received += length;
        const QDateTime now = ZRClock::shared()->now();
        if (m_lastUpdate.msecsTo(now) > progressIntervalMilliseconds) {
            m_lastUpdate = now;
            tellObserver([](const auto& observer, const auto& operation) {
                observer->downloadOperationDidProgress(operation);
            });
        }
        return !m_operation->isCancelled();
    }

    // Queues the call on the main queue; a cancelled operation's observer hears nothing more.
    template <typename Call> void tellObserver(Call call)
    {
        // The observer is looked up when the block runs, so one cleared in the meantime is not
        // called. The block holds the operation but not this forwarder, which may be gone by then.
        // An observer of the plain ZROperationObserver type is passed over by the cast.
        zr::performAsynchronousBlockInMainQueue([operation = m_operation, call] {
            if (const std::shared_ptr<ZROperationObserver> observer = operation->observer()) {
                if (const auto download = std::dynamic_pointer_cast<ZRDownloadOperationObserver>(observer))
                    call(download, operation);
            }
        });
    }

private:
    std::shared_ptr<ZRDownloadOperation> m_operation;
    std::atomic<qint64>& m_received;
    QDateTime m_lastUpdate;
};

ZRError cancellationError(const QString& sender)
{
    return ZRError::errorWithSender(sender, ZROperationCancelledError, QString());
}

} // namespace

// --- ZRDownloadOperation

ZRDownloadOperation::ZRDownloadOperation(const QUrl& url, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZROperation(zr::uuid(), delegate, observer, true)
    , m_url(url)
{ }

ZRDownloadOperation::ZRDownloadOperation(const ZRHTTPRequest& request,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
    const QVariant& userInfo)
    : ZROperation(zr::uuid(), delegate, observer, true)
    , m_url(request.url)
    , m_request(request)
{
    setUserInfo(userInfo);
}

void ZRDownloadOperation::performOperation()
{
    // An error set beforehand prevents the transfer, and an empty address ends the operation
    // without an error.
    if (!error().isNull() || url().isEmpty())
        return;
    const ZRHTTPResult result = zr::http::send(effectiveRequest(), nullptr, &m_cancellation);
    // Stored before the error is looked at, so whatever arrived ahead of a failure or a
    // cancellation stays readable.
    setData(result.data);
    if (result.hasResponse)
        setResponse(result.response);
    // An error that follows cancel() is neither stored nor logged, which keeps a cancelled
    // download apart from a failed one.
    if (!result.error.isNull() && !isCancelled()) {
        setError(result.error);
        logFailure(result.error);
    }
}

void ZRDownloadOperation::cancel()
{
    // The operation is marked first, so that performOperation finds isCancelled() true when the
    // token ends its transfer. In the reverse order the abort could be recorded as a failure.
    ZROperation::cancel();
    m_cancellation.cancel();
}

void ZRDownloadOperation::logFailure(const ZRError& error) const
{
    const QUrl shown = url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    ZRLogError(QStringLiteral("Error downloading data from URL:%1 (Error:%2)")
            .arg(shown.toString(), error.debugDescription()));
}

QUrl ZRDownloadOperation::url() const
{
    std::lock_guard lock(m_downloadMutex);
    return m_url;
}

void ZRDownloadOperation::setUrl(const QUrl& url)
{
    std::lock_guard lock(m_downloadMutex);
    m_url = url;
}

std::optional<ZRHTTPRequest> ZRDownloadOperation::request() const
{
    std::lock_guard lock(m_downloadMutex);
    return m_request;
}

QByteArray ZRDownloadOperation::data() const
{
    std::lock_guard lock(m_downloadMutex);
    return m_data;
}

void ZRDownloadOperation::setData(QByteArray data)
{
    // Only a move happens under the lock; a copy, if one is needed, is made by the caller
    // beforehand.
    std::lock_guard lock(m_downloadMutex);
    m_data = std::move(data);
}

std::optional<ZRHTTPResponse> ZRDownloadOperation::response() const
{
    std::lock_guard lock(m_downloadMutex);
    return m_response;
}

void ZRDownloadOperation::setResponse(const ZRHTTPResponse& response)
{
    std::lock_guard lock(m_downloadMutex);
    m_response = response;
}

qint64 ZRDownloadOperation::length() const
{
    // Stays 0 until the transfer has ended, since the body is stored only then. The observed forms
    // override this with the running count.
    return data().size();
}

int ZRDownloadOperation::statusCode() const
{
    // Works on one copy of the response, so the test and the read see the same one even if another
    // is stored meanwhile. Without a response the result is 0.
    const auto answer = response();
    return answer ? answer->statusCode() : 0;
}

QString ZRDownloadOperation::mimeType() const
{
    const auto answer = response();
    return answer ? answer->mimeType() : QString();
}

QString ZRDownloadOperation::suggestedFilename() const
{
    const auto answer = response();
    return answer ? answer->suggestedFilename() : QString();
}

ZRHTTPRequest ZRDownloadOperation::effectiveRequest() const
{
    // A given request is sent with its own address, so a later setUrl() changes what url() reports
    // but not what is sent. Without a request the current address is used.
    if (const auto given = request())
        return *given;
    return ZRHTTPRequest(url());
}

std::shared_ptr<ZRDownloadOperationObserver> ZRDownloadOperation::downloadObserver() const
{
    return std::dynamic_pointer_cast<ZRDownloadOperationObserver>(observer());
}

std::shared_ptr<ZRDownloadOperation> ZRDownloadOperation::sharedDownload()
{
    return std::static_pointer_cast<ZRDownloadOperation>(sharedOperation());
}

// --- ZRObservedDownloadOperation

void ZRObservedDownloadOperation::performOperation()
{
    if (!error().isNull() || url().isEmpty())
        return;
    const std::shared_ptr<ZRDownloadOperation> self = sharedDownload();
    DownloadProgressBase progress(self, m_received);
    progress.responded = [this](const ZRHTTPResponse& response) { setResponse(response); };
    progress.tellObserver([](const auto& observer, const auto& operation) {
        observer->downloadOperationDidStart(operation);
    });
    const ZRHTTPResult result = zr::http::send(effectiveRequest(), &progress, &cancellation());
    setData(result.data);
    // Here cancel() has already cleared the observer and seen to the error, so nothing is left to
    // report.
    if (isCancelled())
        return;
    if (!result.error.isNull()) {
        setError(result.error);
        // Going through the main queue puts the failure behind the start, response and progress
        // calls already waiting there.
        progress.tellObserver([](const auto& observer, const auto& operation) {
            observer->downloadOperationDidFail(operation);
        });
        return;
    }
    const std::shared_ptr<ZRDownloadOperationObserver> observer = downloadObserver();
    if (observer) {
        // This is another queue than the one for progress, so the finish call may run before
        // progress calls that still wait.
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([observer, self] {
            // The block holds the observer itself, so clearing it in cancel() does not reach this
            // call; the flag has to be tested when the block runs.
            if (!self->isCancelled())
                observer->downloadOperationDidFinish(self);
        });
    }
}

void ZRObservedDownloadOperation::cancel()
{
    ZRDownloadOperation::cancel();
    setObserver({});
    // An earlier failure keeps its cause; only an operation without an error gets the cancellation
    // error.
    if (error().isNull())
        setError(cancellationError(className()));
}

qint64 ZRObservedDownloadOperation::expectedContentLength() const
{
    const auto answer = response();
    return answer ? answer->expectedContentLength() : -1;
}

double ZRObservedDownloadOperation::progress() const
{
    const qint64 expected = expectedContentLength();
    // Covers both the -1 given without a response and an expected length of 0, which would divide
    // by zero. With 250 of 1000 bytes received the result is 0.25.
    if (expected <= 0)
        return 0.0;
    return double(receivedContentLength()) / double(expected);
}

// --- ZRObservedFileDownloadOperation

ZRObservedFileDownloadOperation::ZRObservedFileDownloadOperation(const QUrl& url,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
    const QString& destination, bool overwrite, bool deleteOnFailure, const QVariant& userInfo)
    : ZRObservedDownloadOperation(url, delegate, observer)
    , m_destination(destination)
    , m_overwrite(overwrite)
    , m_deleteOnFailure(deleteOnFailure)
    , m_postDownloadQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomely3.zrobservedfiledownloadoperation")))
{
    setUserInfo(userInfo);
}

ZRObservedFileDownloadOperation::ZRObservedFileDownloadOperation(const ZRHTTPRequest& request,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
    const QString& destination, bool overwrite, bool deleteOnFailure)
    : ZRObservedDownloadOperation(request, delegate, observer, QVariant())
    , m_destination(destination)
    , m_overwrite(overwrite)
    , m_deleteOnFailure(deleteOnFailure)
    , m_postDownloadQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomely3.zrobservedfiledownloadoperation")))
{ }

QString ZRObservedFileDownloadOperation::defaultDownloadFolder()
{
    const QString folder = zr::cachesFolder() + QStringLiteral("/tomely/Downloads");
    // An existing folder is fine here, and its permissions are narrowed again on each call.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// Called once the response is there, because the suggested name comes from it. The observer's
// choice goes before the destination given at construction, and the default folder serves when the
// result is empty, also when the observer chose an empty path. The observer is asked directly, so
// the transfer waits for its answer.
QString ZRObservedFileDownloadOperation::chooseFilepath(const ZRHTTPResponse& response)
{
    const QString suggested = response.suggestedFilename();
    QString path = m_destination;
    if (const auto observer = downloadObserver()) {
        if (const std::optional<QString> chosen = observer->destinationForDownloadOperation(sharedDownload(), suggested))
            path = *chosen;
    }
    if (path.isEmpty()) {
        // The server's name is only ever a plain file name, and goes into a
        // folder no other user can write to.
        const QString name = suggested.isEmpty() ? zr::uuid() : suggested;
        path = defaultDownloadFolder() + QLatin1Char('/') + name;
    }
    // With overwriting off, a taken name is replaced by a unique one in the same folder, and a
    // relative path becomes absolute on the way.
    if (!m_overwrite && QFileInfo::exists(path)) {
        const QFileInfo info(path);
        path = info.absolutePath() + QLatin1Char('/') + zr::uniqueFilename(info.fileName(), info.absolutePath());
    }
    // Locked only now, so the observer may call filepath() while it chooses. The path is recorded
    // before the body is complete, so having a path does not mean having a finished file.
    std::lock_guard lock(m_downloadMutexForPath);
    m_filepath = path;
    return path;
}

QString ZRObservedFileDownloadOperation::filepath() const
{
    std::lock_guard lock(m_downloadMutexForPath);
    return m_filepath;
}

void ZRObservedFileDownloadOperation::performOperation()
{
    if (url().isEmpty())
        return;
    if (!error().isNull()) {
        // Offline: nobody hears of it but the delegate, and the notification
        // names the address.
        postDidDownloadNotification();
        return;
    }
    const std::shared_ptr<ZRDownloadOperation> self = sharedDownload();
    DownloadProgressBase progress(self, m_received);
    // Keeps url() at the latest address, which the log line and the notification then show.
    progress.redirected = [this](const QUrl& to) { setUrl(to); };
    progress.responded = [this](const ZRHTTPResponse& response) { setResponse(response); };
    progress.tellObserver([](const auto& observer, const auto& operation) {
        observer->downloadOperationDidStart(operation);
    });
    ZRHTTPFileDestination destination;
    destination.destination = [this](const ZRHTTPResponse& response) { return chooseFilepath(response); };
    destination.overwrite = m_overwrite;
    destination.deleteOnFailure = m_deleteOnFailure;
    ZRHTTPRequest request = effectiveRequest();
    // The local variable hides the method of the same name, hence this->. The bound set here is
    // 1,073,741,824 bytes.
    if (!this->request())
        request.maximumBodySize = maximumFileSize;
    const ZRHTTPResult result = zr::http::downloadToFile(request, destination, &progress, &cancellation());
    // A cancelled download ends here, with neither an end call to the observer nor a notification.
    if (isCancelled())
        return;
    // Waits for the block, so the observer's end call has returned before the notification goes
    // out, and the locals captured by reference outlive their use.
    m_postDownloadQueue.sync([&] {
        const std::shared_ptr<ZRDownloadOperationObserver> observer = downloadObserver();
        if (!result.error.isNull()) {
            // Set before the observer is called, so that it can read error() in its callback.
            setError(result.error);
            logFailure(result.error);
            if (observer)
                observer->downloadOperationDidFail(self);
        } else if (observer) {
            observer->downloadOperationDidFinish(self);
        }
    });
    postDidDownloadNotification();
}

void ZRObservedFileDownloadOperation::cancel()
{
    ZRDownloadOperation::cancel();
    if (error().isNull())
        setError(cancellationError(className()));
}

void ZRObservedFileDownloadOperation::postDidDownloadNotification()
{
    // Posted after success and failure alike, so a receiver has to ask the operation for its
    // error. A download that failed before any response carries only the address, because no path
    // had been chosen.
    QVariantMap userInfo;
    const QUrl finalURL = url();
    if (!finalURL.isEmpty())
        userInfo.insert(QStringLiteral("url"), finalURL);
    const QString path = filepath();
    if (!path.isEmpty())
        userInfo.insert(QStringLiteral("filepath"), path);
    ZRNotificationCenter::defaultCenter().post(
        ZRTomelyDidDownloadFileNotification, ZRObjectReference::variant(sharedDownload()), userInfo);
}
