#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One image device as SANE names it. Its name is unique on the machine and
// stays the same while it is reachable, so it serves as its UUID.
struct ZRScannerDevice {
    QString name;
    QString vendor;
    QString model;
    QString type;

    QString uuid() const { return name; }
    // Every SANE device is a scanner except the cameras ("still camera",
    // "video camera" and the like).
    bool isScanner() const { return !type.contains(QLatin1String("camera"), Qt::CaseInsensitive); }
    bool operator==(const ZRScannerDevice& other) const = default;
};

// What a device browser reports: each change of the device list as a burst,
// its devices one by one, the flag false on the last of the burst.
class ZRDeviceBrowserDelegate {
public:
    virtual ~ZRDeviceBrowserDelegate() = default;
    virtual void didAddDevice(const ZRScannerDevice& device, bool moreComing) = 0;
    virtual void didRemoveDevice(const ZRScannerDevice& device, bool moreGoing) = 0;
};

// Watches the devices SANE reaches by asking for the list on a worker thread
// at an interval and reporting the differences (removals first, then
// additions, each in the order SANE lists them) to its delegate, on the
// worker thread. A list that cannot be read changes nothing.
class ZRSaneDeviceBrowser {
public:
    // The device list; none when it cannot be read.
    using DeviceSource = std::function<std::optional<QList<ZRScannerDevice>>()>;

    // SANE's list (local and network devices): one initialisation per read,
    // serialised in the process, so devices plugged in since are seen.
    static std::optional<QList<ZRScannerDevice>> saneDevices();

    explicit ZRSaneDeviceBrowser(DeviceSource source = saneDevices);
    ~ZRSaneDeviceBrowser();
    ZRSaneDeviceBrowser(const ZRSaneDeviceBrowser&) = delete;
    ZRSaneDeviceBrowser& operator=(const ZRSaneDeviceBrowser&) = delete;

    void setDelegate(const std::weak_ptr<ZRDeviceBrowserDelegate>& delegate);
    // Reads the list at once and then every interval until stopped; nothing
    // when already running.
    void start(std::chrono::milliseconds interval = std::chrono::seconds(5));
    // Waits for a read in progress to end.
    void stop();
    bool isRunning() const;
    // One read and its report, on the calling thread.
    void poll();
    // The devices of the last read.
    QList<ZRScannerDevice> devices() const;

private:
    const DeviceSource m_source;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::weak_ptr<ZRDeviceBrowserDelegate> m_delegate;
    QList<ZRScannerDevice> m_devices;
    bool m_stopping = false;
    std::thread m_worker;
    // One poll at a time, whoever calls it.
    std::mutex m_pollMutex;
};
