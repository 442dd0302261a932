#include "ZRFoundation/files/web/ZRDownloadController.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRObjectReference.h"

ZRDownloadController::ZRDownloadController()
{
    setMaximumConcurrentOperations(3);
}

std::shared_ptr<ZRDownloadController> ZRDownloadController::sharedInstance()
{
    static const std::shared_ptr<ZRDownloadController> shared = [] {
        auto controller = ZROperationQueueController::create<ZRDownloadController>();
        controller->setRequiresNetworkConnection(true);
        return controller;
    }();
    return shared;
}

std::shared_ptr<ZRDownloadController> ZRDownloadController::sharedController()
{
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

void ZRDownloadController::scheduleFileDownloadOperationWithPDF(
    const std::shared_ptr<ZRManagedObject>& pdf, const std::weak_ptr<ZRDownloadOperationObserver>& observer)
{
    if (!pdf)
        return;
    const QString address = pdf->value(QStringLiteral("url")).toString();
    if (address.isEmpty())
        return;
    scheduleFileDownloadOperationWithURL(QUrl(address), observer,
        pdf->value(QStringLiteral("original_path")).toString(), true, true, ZRObjectReference::variant(pdf));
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
    ZRDispatchQueue::global().async([self = shared_from_this()] {
        const QString type = self->check();
        if (self->failed())
            return;
        zr::performAsynchronousBlockInMainQueue([self, type] {
            if (const auto observer = self->m_observer.lock())
                observer->mimeTypeCheckerFoundMimeType(*self, type);
        });
    });
    return {};
}

QString ZRMimeTypeChecker::mimeTypeWithRequest(const ZRHTTPRequest& request)
{
    return checkerWithRequest(request, {})->mimeType();
}

QString ZRMimeTypeChecker::mimeTypeWithURL(const QUrl& url)
{
    return mimeTypeWithRequest(ZRHTTPRequest(url));
}

std::optional<ZRHTTPResponse> ZRMimeTypeChecker::currentResponse() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}
