/*
 * Keeps a list of connected scanners from a device browser's reports and announces its changes.
 * The browser calls didAddDevice and didRemoveDevice, which edit the list under m_mutex and post
 * one notification when a burst that changed it ends. The default scanner is stored as a UUID in
 * the library's metadata and looked up in the current list on each request.
 */
#include "ZRFoundation/files/scanners/ZRScannerController.h"

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

QString describe(const ZRScannerDevice& device)
{
    return QStringLiteral("%1 (%2 %3, %4)").arg(device.name, device.vendor, device.model, device.type);
}

} // namespace

std::shared_ptr<ZRScannerController> ZRScannerController::sharedScannerController()
{
    static const std::shared_ptr<ZRScannerController> shared = [] {
        auto made = create(std::make_unique<ZRSaneDeviceBrowser>());
        // Has to follow create(): monitorScanners uses weak_from_this(), which is empty until a
        // shared pointer owns the object.
        made->monitorScanners();
        return made;
    }();
    return shared;
}

std::shared_ptr<ZRScannerController> ZRScannerController::create(
    std::unique_ptr<ZRSaneDeviceBrowser> browser, const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    return std::shared_ptr<ZRScannerController>(new ZRScannerController(std::move(browser), library));
}

ZRScannerController::ZRScannerController(
    std::unique_ptr<ZRSaneDeviceBrowser> browser, const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
    : m_browser(std::move(browser))
    , m_library(library)
    , m_usesDefaultLibrary(!library)
{
    m_scanners.reserve(10);
}

ZRScannerController::~ZRScannerController()
{
    cleanup();
}

std::shared_ptr<ZRLibraryStoreCoordinator> ZRScannerController::library() const
{
    // The flag tells "no library was given" from "the given library is gone"; in the second case
    // the answer is null, not the default library.
    return m_usesDefaultLibrary ? ZRLibraryStoreCoordinator::defaultCoordinator() : m_library.lock();
}

void ZRScannerController::monitorScanners()
{
    // The delegate is set before the start so that the first reports already reach this
    // controller.
    m_browser->setDelegate(weak_from_this());
    m_browser->start();
}

void ZRScannerController::stopMonitoringScanners()
{
    m_browser->stop();
}

QList<ZRScannerDevice> ZRScannerController::scanners() const
{
    const std::lock_guard lock(m_mutex);
    return m_scanners;
}

std::optional<ZRScannerDevice> ZRScannerController::defaultScanner() const
{
    const auto store = library();
    const QString uuid = store ? store->metadataValueForKey(ZRDefaultScannerUUIDKey) : QString();
    if (uuid.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    for (const ZRScannerDevice& scanner : m_scanners) {
        if (scanner.uuid() == uuid)
            return scanner;
    }
    return std::nullopt;
}

void ZRScannerController::setDefaultScanner(const ZRScannerDevice& scanner)
{
    if (const auto store = library())
        store->setMetadataValue(scanner.uuid(), ZRDefaultScannerUUIDKey);
}

void ZRScannerController::didAddDevice(const ZRScannerDevice& device, bool moreComing)
{
    ZRLogInfo(QStringLiteral("deviceBrowser:didAddDevice:moreComing: \n%1\n").arg(describe(device)));
    bool notify = false;
    {
        const std::lock_guard lock(m_mutex);
        if (device.isScanner()) {
            m_scanners.append(device);
            m_burstChanged = true;
        }
        // A burst that ends with a camera still announces the scanners
        // that came before it.
        notify = !moreComing && std::exchange(m_burstChanged, false);
    }
    // Posted after the mutex is released, because an observer may call scanners(), which locks it
    // again.
    if (notify)
        postStatusChanged();
}

void ZRScannerController::didRemoveDevice(const ZRScannerDevice& device, bool moreGoing)
{
    ZRLogInfo(QStringLiteral("deviceBrowser:didRemoveDevice: \n%1\n").arg(describe(device)));
    bool notify = false;
    {
        const std::lock_guard lock(m_mutex);
        // Cameras were never added, so removing one yields 0 and does not mark the burst as
        // changed.
        if (m_scanners.removeAll(device) > 0)
            m_burstChanged = true;
        notify = !moreGoing && std::exchange(m_burstChanged, false);
    }
    if (notify)
        postStatusChanged();
}

void ZRScannerController::postStatusChanged()
{
    ZRNotificationCenter::defaultCenter().post(
        ZRScannerStatusChangedNotification, ZRObjectReference::variant(this));
}
