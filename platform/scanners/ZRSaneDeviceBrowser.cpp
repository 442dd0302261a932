/*
 * Polls a device source and tells a delegate what changed since the last successful read. start()
 * runs poll() on a worker thread until stop() joins it, and poll() can also be called directly.
 * m_mutex guards the list, the delegate and the thread state, while m_pollMutex keeps whole polls
 * apart, so reports do not interleave.
 */
#include "platform/scanners/ZRSaneDeviceBrowser.h"

#include "platform/core/ZRLog.h"

#include <sane/sane.h>

namespace {

// SANE keeps process-wide state between its initialisation and exit.
std::mutex saneMutex;

// Devices a hostile or broken backend could list without end are cut off.
constexpr int maximumDevices = 1024;

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

// The lock covers initialisation, listing and exit as one unit, so one caller's sane_exit() cannot
// end SANE while another is still reading.
std::optional<QList<ZRScannerDevice>> ZRSaneDeviceBrowser::saneDevices()
{
    const std::lock_guard lock(saneMutex);
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        ZRLogError(QStringLiteral("SANE could not be initialised"));
        return std::nullopt;
    }
    const SANE_Device** list = nullptr;
    std::optional<QList<ZRScannerDevice>> devices;
    if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list) {
        // An empty list is a successful read, distinct from nullopt: poll() then reports the known
        // devices as removed.
        devices.emplace();
        for (int index = 0; list[index] && index < maximumDevices; ++index) {
            const SANE_Device* device = list[index];
            // The strings belong to SANE and are not valid after sane_exit(), so they are copied
            // here.
            devices->append({text(device->name), text(device->vendor), text(device->model), text(device->type)});
        }
    } else {
        ZRLogError(QStringLiteral("SANE could not list the devices"));
    }
    sane_exit();
    return devices;
}

ZRSaneDeviceBrowser::ZRSaneDeviceBrowser(DeviceSource source)
    : m_source(std::move(source))
{
}

ZRSaneDeviceBrowser::~ZRSaneDeviceBrowser()
{
    stop();
}

void ZRSaneDeviceBrowser::setDelegate(const std::weak_ptr<ZRDeviceBrowserDelegate>& delegate)
{
    const std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

void ZRSaneDeviceBrowser::start(std::chrono::milliseconds interval)
{
    const std::lock_guard lock(m_mutex);
    if (m_worker.joinable())
        return;
    m_stopping = false;
    m_worker = std::thread([this, interval] {
        std::unique_lock wait(m_mutex);
        while (!m_stopping) {
            // Released during the poll, which locks m_mutex itself and may take long.
            wait.unlock();
            poll();
            wait.lock();
            m_wake.wait_for(wait, interval, [this] { return m_stopping; });
        }
    });
}

// Must not be called from a delegate callback on the worker thread, as a thread cannot join
// itself. The thread is moved out and joined without the lock, because the worker needs m_mutex to
// finish.
void ZRSaneDeviceBrowser::stop()
{
    std::thread worker;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        worker = std::move(m_worker);
    }
    m_wake.notify_all();
    if (worker.joinable())
        worker.join();
}

bool ZRSaneDeviceBrowser::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_worker.joinable();
}

QList<ZRScannerDevice> ZRSaneDeviceBrowser::devices() const
{
    const std::lock_guard lock(m_mutex);
    return m_devices;
}

// With A and B known, reading B and C reports A removed, then C added. Devices compare by all
// fields, so a changed model counts as a removal and an addition.
void ZRSaneDeviceBrowser::poll()
{
    const std::lock_guard polling(m_pollMutex);
    const std::optional<QList<ZRScannerDevice>> read = m_source ? m_source() : std::nullopt;
    if (!read)
        return;
    QList<ZRScannerDevice> removed;
    QList<ZRScannerDevice> added;
    std::shared_ptr<ZRDeviceBrowserDelegate> delegate;
    {
        const std::lock_guard lock(m_mutex);
        for (const ZRScannerDevice& device : std::as_const(m_devices)) {
            if (!read->contains(device))
                removed.append(device);
        }
        for (const ZRScannerDevice& device : *read) {
            if (!m_devices.contains(device) && !added.contains(device))
                added.append(device);
        }
        m_devices = *read;
        delegate = m_delegate.lock();
    }
    // The callbacks run without m_mutex, so they may call devices(), but with m_pollMutex held, so
    // they must not call poll().
    if (!delegate)
        return;
    for (qsizetype index = 0; index < removed.size(); ++index)
        delegate->didRemoveDevice(removed[index], index + 1 < removed.size());
    for (qsizetype index = 0; index < added.size(); ++index)
        delegate->didAddDevice(added[index], index + 1 < added.size());
}
