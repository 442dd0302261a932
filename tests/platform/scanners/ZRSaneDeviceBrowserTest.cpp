/*
 * Drives the device browser with scripted device lists in place of real hardware and checks what
 * its delegate hears. A read function passed to the constructor supplies the lists, and a
 * recording delegate turns the calls into short strings that compare as a list. One test steps the
 * browser by hand with poll(), another lets its worker thread poll, so the recorder takes a lock
 * around its events. The last test compares real SANE output with scanimage.
 */
#include "platform/scanners/ZRSaneDeviceBrowser.h"

#include "tests/platform/scanners/SaneTestBackend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

ZRScannerDevice device(const char* name, const char* type = "flatbed scanner")
{
    return {QString::fromLatin1(name), QStringLiteral("Vendor"), QStringLiteral("Model"), QString::fromLatin1(type)};
}

// The reports as "+name" / "-name", with "…" after each that has more to come.
class Recorder : public ZRDeviceBrowserDelegate {
public:
    void didAddDevice(const ZRScannerDevice& device, bool moreComing) override
    {
        note(QStringLiteral("+") + device.name + (moreComing ? QStringLiteral("…") : QString()));
    }
    void didRemoveDevice(const ZRScannerDevice& device, bool moreGoing) override
    {
        note(QStringLiteral("-") + device.name + (moreGoing ? QStringLiteral("…") : QString()));
    }
    QStringList take()
    {
        const std::lock_guard lock(mutex);
        // The exchange leaves an empty list behind, so a later take() returns just what was
        // reported since this one.
        return std::exchange(events, {});
    }
    bool waitFor(qsizetype count)
    {
        std::unique_lock lock(mutex);
        // The result is that of the predicate, so false means 60 seconds passed with fewer than
        // count events. Events reported before the call count too.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= count; });
    }

private:
    void note(const QString& event)
    {
        const std::lock_guard lock(mutex);
        events.append(event);
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    QStringList events;
};

TEST(SaneDeviceBrowser, ChangesAreReportedAsBursts)
{
    // One entry per poll() below; a sixth read would run past the end of the list.
    QList<std::optional<QList<ZRScannerDevice>>> reads{
        QList<ZRScannerDevice>{device("a"), device("b"), device("cam", "still camera")},
        QList<ZRScannerDevice>{device("b")},
        std::nullopt,
        QList<ZRScannerDevice>{device("b"), device("c")},
        QList<ZRScannerDevice>{},
    };
    qsizetype next = 0;
    ZRSaneDeviceBrowser browser([&]() { return reads.at(next++); });
    const auto recorder = std::make_shared<Recorder>();
    browser.setDelegate(recorder);

    struct Step {
        QStringList events;
        qsizetype devices;
    };
    // From {a, b, cam} to {b}, a and cam go: "-a…" because cam still follows, "-cam" as the last.
    // After the failed read the browser still holds b, so {b, c} reports c alone.
    const Step steps[] = {
        {{QStringLiteral("+a…"), QStringLiteral("+b…"), QStringLiteral("+cam")}, 3},
        {{QStringLiteral("-a…"), QStringLiteral("-cam")}, 1},
        // A list that cannot be read changes nothing.
        {{}, 1},
        {{QStringLiteral("+c")}, 2},
        {{QStringLiteral("-b…"), QStringLiteral("-c")}, 0},
    };
    for (const Step& step : steps) {
        browser.poll();
        // poll() has already advanced next, so a failure message counts the steps from 1.
        EXPECT_EQ(recorder->take(), step.events) << next;
        EXPECT_EQ(browser.devices().size(), step.devices) << next;
    }
}

TEST(SaneDeviceBrowser, CamerasAreNoScanners)
{
    EXPECT_TRUE(device("s", "flatbed scanner").isScanner());
    EXPECT_TRUE(device("v", "virtual device").isScanner());
    EXPECT_FALSE(device("c", "still camera").isScanner());
    EXPECT_FALSE(device("w", "Video Camera").isScanner());
    EXPECT_EQ(device("net:host:epson2:1").uuid(), QStringLiteral("net:host:epson2:1"));
}

TEST(SaneDeviceBrowser, TheWorkerReportsUntilStopped)
{
    // Atomic because the worker thread increments it while the test thread loads it.
    std::atomic<int> reads = 0;
    ZRSaneDeviceBrowser browser([&]() -> std::optional<QList<ZRScannerDevice>> {
        return ++reads == 1 ? QList<ZRScannerDevice>{device("first")} : QList<ZRScannerDevice>{device("second")};
    });
    const auto recorder = std::make_shared<Recorder>();
    browser.setDelegate(recorder);
    browser.start(std::chrono::milliseconds(10));
    EXPECT_TRUE(browser.isRunning());
    // The second read replaces "first" by "second", which makes three events with the initial one;
    // further reads change nothing.
    ASSERT_TRUE(recorder->waitFor(3));
    browser.stop();
    EXPECT_FALSE(browser.isRunning());
    // Removals come before additions, and "-first" has no "…" although an addition follows: the
    // flag counts removals alone.
    EXPECT_EQ(recorder->take().mid(0, 3), (QStringList{QStringLiteral("+first"), QStringLiteral("-first"), QStringLiteral("+second")}));
    // Ten polling intervals later the list has not been read again.
    const int after = reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(reads.load(), after);
}

// SANE's test backend, configured in a private folder, against the list
// scanimage prints of the same configuration.
TEST(SaneDeviceBrowser, SaneListsWhatScanimageLists)
{
    const auto listing = zr::test::sane::testBackendListing(3);
    if (!listing)
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    QStringList listed;
    for (const auto& [name, description] : listing->listed)
        listed.append(name);
    ASSERT_TRUE(listing->devices);
    QStringList names;
    for (const ZRScannerDevice& found : *listing->devices) {
        names.append(found.name);
        EXPECT_TRUE(found.isScanner()) << found.type.toStdString();
    }
    EXPECT_EQ(names.size(), 3);
    // Comparing the lists checks the order of the names as well.
    EXPECT_EQ(names, listed);
}

} // namespace
