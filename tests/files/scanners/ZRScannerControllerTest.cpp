/*
 * Drives the scanner controller with a browser whose device list comes from the test. A list is
 * put into `present` under the mutex, the browser's reader copies it from there, and the
 * controller's status notifications are counted and signalled through `changed`. The first two
 * tests poll on their own thread and can check right after the call; the last one lets the browser
 * read in the background and waits for the signal.
 */
#include "ZRFoundation/files/scanners/ZRScannerController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/plugins/PluginTestSupport.h"

#include <condition_variable>
#include <mutex>

namespace {

ZRScannerDevice device(const char* name, const char* type = "flatbed scanner")
{
    // The name doubles as the device's identity, since it is the value stored for the default
    // scanner; the type decides whether the controller lists the device.
    return {QString::fromLatin1(name), QStringLiteral("Vendor"), QStringLiteral("Model"), QString::fromLatin1(type)};
}

QStringList names(const QList<ZRScannerDevice>& devices)
{
    QStringList out;
    for (const ZRScannerDevice& device : devices)
        out.append(device.name);
    return out;
}

// A controller on a browser that reads the lists a test sets, and the
// notifications posted for it.
class ScannerControllerTest : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Runs on whichever thread polls, hence the copy under the lock. It gives a value even for
        // an empty list, which means that no device is present.
        controller = ZRScannerController::create(std::make_unique<ZRSaneDeviceBrowser>([this] {
            const std::lock_guard lock(mutex);
            return std::optional<QList<ZRScannerDevice>>(present);
        }));
        // Observes this controller alone, so that a post for another one does not change the
        // count.
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRScannerStatusChangedNotification,
            ZRObjectReference::variant(controller.get()), [this](const ZRNotification&) {
                const std::lock_guard lock(mutex);
                ++notifications;
                changed.notify_all();
            });
    }
    void TearDown() override
    {
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        controller.reset();
        LibraryFixture::TearDown();
    }

    void setPresent(const QList<ZRScannerDevice>& devices)
    {
        const std::lock_guard lock(mutex);
        present = devices;
    }
    int notificationCount()
    {
        const std::lock_guard lock(mutex);
        return notifications;
    }
    // Reads the list once on this thread, as the browser's worker would.
    void poll(const QList<ZRScannerDevice>& devices)
    {
        // setPresent has released the mutex before poll reads the list; std::mutex is not
        // recursive, so holding it across the poll would lock up in the reader.
        setPresent(devices);
        controller->deviceBrowser().setDelegate(controller);
        controller->deviceBrowser().poll();
    }

    std::shared_ptr<ZRScannerController> controller;
    std::mutex mutex;
    std::condition_variable changed;
    QList<ZRScannerDevice> present;
    int notifications = 0;
};

TEST_F(ScannerControllerTest, ABurstOfScannersIsAnnouncedOnceAndCamerasStayOut)
{
    // The camera is the last of the burst: the scanners before it are
    // still announced.
    poll({device("scan:1"), device("scan:2"), device("cam:1", "still camera")});
    EXPECT_EQ(names(controller->scanners()), (QStringList{QStringLiteral("scan:1"), QStringLiteral("scan:2")}));
    EXPECT_EQ(notificationCount(), 1);

    // A camera going away changes no list and announces nothing.
    poll({device("scan:1"), device("scan:2")});
    EXPECT_EQ(notificationCount(), 1);

    // scan:1 leaves, which changes the list of scanners, so the count goes from 1 to 2.
    poll({device("scan:2")});
    EXPECT_EQ(names(controller->scanners()), QStringList{QStringLiteral("scan:2")});
    EXPECT_EQ(notificationCount(), 2);

    // Nothing changed, nothing announced.
    poll({device("scan:2")});
    EXPECT_EQ(notificationCount(), 2);
}

TEST_F(ScannerControllerTest, TheDefaultScannerIsStoredAndFoundOnlyWhilePresent)
{
    poll({device("scan:1"), device("scan:2")});
    // Two scanners are present, but neither becomes the default until one is chosen.
    EXPECT_FALSE(controller->defaultScanner());
    controller->setDefaultScanner(device("scan:2"));
    EXPECT_EQ(library()->metadataValueForKey(ZRDefaultScannerUUIDKey), QStringLiteral("scan:2"));
    ASSERT_TRUE(controller->defaultScanner());
    EXPECT_EQ(controller->defaultScanner()->name, QStringLiteral("scan:2"));

    // Switched off: no default until it is reported again.
    poll({device("scan:1")});
    EXPECT_FALSE(controller->defaultScanner());
    // No one sets the default again, so finding it shows that the stored choice outlasted the
    // scanner's absence.
    poll({device("scan:1"), device("scan:2")});
    ASSERT_TRUE(controller->defaultScanner());
    EXPECT_EQ(controller->defaultScanner()->name, QStringLiteral("scan:2"));
}

TEST_F(ScannerControllerTest, MonitoringFillsTheListInTheBackground)
{
    setPresent({device("scan:background")});
    controller->monitorScanners();
    {
        // wait_for gives up the mutex while it waits, which the reader and the observer need to go
        // on. The predicate also covers a notification that came before the wait began.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [this] { return notifications > 0; }));
    }
    // The lock's scope ends above, so a reader that still needs the mutex cannot hold up the stop.
    controller->stopMonitoringScanners();
    EXPECT_FALSE(controller->deviceBrowser().isRunning());
    EXPECT_EQ(names(controller->scanners()), QStringList{QStringLiteral("scan:background")});
}

} // namespace
