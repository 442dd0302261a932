#pragma once

#include "platform/scanners/ZRSaneDeviceBrowser.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ZRLibraryStoreCoordinator;

// Posted when the scanner list changed (after each burst of the browser) or a
// scanner was renamed; object the controller, no user information.
inline const QString ZRScannerStatusChangedNotification = QStringLiteral("ZR_ScannerStatusChanged_Notification");
// The library metadata key of the default scanner's UUID.
inline const QString ZRDefaultScannerUUIDKey = QStringLiteral("zr_default_scanner_uuid");

// The document scanners the machine reaches, kept up to date from a device
// browser, and the library's default scanner among them. The host
// application shows the list and scans; this controller only keeps the list,
// the default and the change notification.
class ZRScannerController : public ZRDeviceBrowserDelegate, public std::enable_shared_from_this<ZRScannerController> {
public:
    // The one controller, made on first use, monitoring SANE's devices.
    static std::shared_ptr<ZRScannerController> sharedScannerController();

    // A controller on that browser; the library whose metadata holds the
    // default (the default library when none is given).
    static std::shared_ptr<ZRScannerController> create(std::unique_ptr<ZRSaneDeviceBrowser> browser,
        const std::shared_ptr<ZRLibraryStoreCoordinator>& library = nullptr);
    ~ZRScannerController() override;

    // Makes the controller the browser's delegate and starts it.
    void monitorScanners();
    void stopMonitoringScanners();
    void cleanup() { stopMonitoringScanners(); }

    // The scanners in the order the browser reported them.
    QList<ZRScannerDevice> scanners() const;
    // The present scanner whose UUID is the stored default; none without a
    // stored default or while that scanner is away.
    std::optional<ZRScannerDevice> defaultScanner() const;
    void setDefaultScanner(const ZRScannerDevice& scanner);

    // The browser's reports: scanners join the list (cameras do not), a
    // burst that changed the list ends with one notification.
    void didAddDevice(const ZRScannerDevice& device, bool moreComing) override;
    void didRemoveDevice(const ZRScannerDevice& device, bool moreGoing) override;

    ZRSaneDeviceBrowser& deviceBrowser() const { return *m_browser; }

private:
    ZRScannerController(std::unique_ptr<ZRSaneDeviceBrowser> browser, const std::shared_ptr<ZRLibraryStoreCoordinator>& library);
    std::shared_ptr<ZRLibraryStoreCoordinator> library() const;
    void postStatusChanged();

    const std::unique_ptr<ZRSaneDeviceBrowser> m_browser;
    const std::weak_ptr<ZRLibraryStoreCoordinator> m_library;
    const bool m_usesDefaultLibrary;
    mutable std::mutex m_mutex;
    QList<ZRScannerDevice> m_scanners;
    bool m_burstChanged = false;
};
