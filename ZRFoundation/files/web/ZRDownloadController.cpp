/*
 * Builds plain or observed download operations and hands them to the inherited operation queue,
 * and separately finds a resource's MIME type from its response head alone. Every scheduling
 * method passes the controller itself into the operation as a shared pointer, so a shared_ptr must
 * already own the controller by then. The MIME checker sends its request on the caller's thread or
 * on the global queue; its response sits behind a mutex and its failure flag is atomic, so both
 * can be read while a check runs elsewhere.
 */
#include "ZRFoundation/files/web/ZRDownloadController.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRObjectReference.h"

ZRDownloadController::ZRDownloadController()
{
    setMaximumConcurrentOperations(3);
}

std::shared_ptr<ZRDownloadController> ZRDownloadController::sharedInstance()
{
    // The local static is initialised once even when several threads arrive together, and the
    // network requirement is set inside the initialiser, so no caller gets the queue before it
    // applies.
    static const std::shared_ptr<ZRDownloadController> shared = [] {
        auto controller = ZROperationQueueController::create<ZRDownloadController>();
        controller->setRequiresNetworkConnection(true);
        return controller;
    }();
    return shared;
}

std::shared_ptr<ZRDownloadController> ZRDownloadController::sharedController()
{
    // Throws std::bad_weak_ptr when no shared_ptr owns the controller, so the constructor must not
    // call it.
    return std::static_pointer_cast<ZRDownloadController>(shared_from_this());
}

void ZRDownloadController::scheduleDownloadOperationWithURL(
    const QUrl& url, const std::weak_ptr<ZRDownloadOperationObserver>& observer, bool reportProgress)
{
    std::shared_ptr<ZRDownloadOperation> operation;
    if (reportProgress)
        operation = std::make_shared<ZRObservedDownloadOperation>(url, sharedController(), observer);
    else
        operation = std::make_shared<ZRDownloadOperation>(url, sharedController(), observer);
    scheduleOperation(operation, false, false);
}

void ZRDownloadController::scheduleDownloadOperationWithURLRequest(const ZRHTTPRequest& request,
    const std::weak_ptr<ZRDownloadOperationObserver>& observer, bool reportProgress, const QVariant& userInfo)
{
    std::shared_ptr<ZRDownloadOperation> operation;
    if (reportProgress)
        operation = std::make_shared<ZRObservedDownloadOperation>(request, sharedController(), observer, userInfo);
    else
        operation = std::make_shared<ZRDownloadOperation>(request, sharedController(), observer, userInfo);
    scheduleOperation(operation, false, false);
}

void ZRDownloadController::scheduleFileDownloadOperationWithURL(const QUrl& url,
    const std::weak_ptr<ZRDownloadOperationObserver>& observer, const QString& destination, bool overwrite,
    bool deleteOnFailure, const QVariant& userInfo)
{
    scheduleOperation(std::make_shared<ZRObservedFileDownloadOperation>(
                          url, sharedController(), observer, destination, overwrite, deleteOnFailure, userInfo),
        false, false);
}

std::shared_ptr<ZRObservedFileDownloadOperation> ZRDownloadController::scheduleFileDownloadOperationWithPDF(
    const std::shared_ptr<ZRManagedObject>& pdf, const std::weak_ptr<ZRDownloadOperationObserver>& observer,
    const std::optional<ZRHTTPRequest>& request)
{
    if (!pdf)
        return nullptr;
    // A file record keeps its address among its external addresses.
    const auto* file = dynamic_cast<const ZRPDF*>(pdf.get());
    // With a request given, this address only decides whether anything is scheduled; the request
    // carries its own.
    const QString address = file ? file->url() : pdf->value(QStringLiteral("url")).toString();
    if (address.isEmpty())
        return nullptr;
    const QString destination = pdf->value(QStringLiteral("original_path")).toString();
    std::shared_ptr<ZRObservedFileDownloadOperation> operation;
    if (request) {
        operation = std::make_shared<ZRObservedFileDownloadOperation>(
            *request, sharedController(), observer, destination, true, true);
        // The request form above takes no user info, so the record is attached here, before the
        // queue sees the operation.
        operation->setUserInfo(ZRObjectReference::variant(pdf));
    } else {
        operation = std::make_shared<ZRObservedFileDownloadOperation>(QUrl(address), sharedController(), observer,
            destination, true, true, ZRObjectReference::variant(pdf));
    }
    scheduleOperation(operation, false, false);
    return operation;
}

// --- ZRMimeTypeChecker

namespace {

// Stops every transfer at the first answer's head.
class HeadOnly : public ZRHTTPTransferObserver {
public:
    bool didReceiveResponse(const ZRHTTPResponse&) override { return false; }
};

} // namespace

ZRMimeTypeChecker::ZRMimeTypeChecker(ZRHTTPRequest request, std::weak_ptr<ZRMimeTypeCheckerObserver> observer)
    : m_request(std::move(request))
    , m_observer(std::move(observer))
{ }

std::shared_ptr<ZRMimeTypeChecker> ZRMimeTypeChecker::checkerWithRequest(
    const ZRHTTPRequest& request, const std::weak_ptr<ZRMimeTypeCheckerObserver>& observer)
{
    return std::make_shared<ZRMimeTypeChecker>(request, observer);
}

QString ZRMimeTypeChecker::check()
{
    HeadOnly headOnly;
    const ZRHTTPResult result = zr::http::perform(m_request, headOnly);
    // An error counts as a failure even when a head arrived, so this relies on perform not
    // reporting the stop made by HeadOnly as an error. Once raised, the flag stays raised.
    if (!result.hasResponse || !result.error.isNull()) {
        m_failed = true;
        return {};
    }
    std::lock_guard lock(m_mutex);
    m_response = result.response;
    return result.response.mimeType();
}

QString ZRMimeTypeChecker::mimeTypeSynchronous(bool synchronous)
{
    if (synchronous)
        return check();
    // The lambdas hold the checker by shared pointer, which keeps it alive across both queues even
    // if the caller drops it at once.
    ZRDispatchQueue::global().async([self = shared_from_this()] {
        const QString type = self->check();
        if (self->failed())
            return;
        zr::performAsynchronousBlockInMainQueue([self, type] {
            // The observer is locked only here, on the main queue; one that has gone in the
            // meantime is skipped.
            if (const auto observer = self->m_observer.lock())
                observer->mimeTypeCheckerFoundMimeType(*self, type);
        });
    });
    return {};
}

QString ZRMimeTypeChecker::mimeTypeWithRequest(const ZRHTTPRequest& request)
{
    // An empty observer is enough, because the synchronous path never uses it.
    return checkerWithRequest(request, {})->mimeType();
}

QString ZRMimeTypeChecker::mimeTypeWithURL(const QUrl& url)
{
    return mimeTypeWithRequest(ZRHTTPRequest(url));
}

std::optional<ZRHTTPResponse> ZRMimeTypeChecker::currentResponse() const
{
    // Answers a copy taken under the lock; it is empty until a check has succeeded.
    std::lock_guard lock(m_mutex);
    return m_response;
}
