/*
 * Checks that changes to the library are gathered into one copy request a minute after the first
 * of them. Tests post notifications, read the service's pending fire date and advance a manual
 * clock, so no real minute passes. The service calls back into the fixture, which counts the
 * requests. That call comes from the copying queue, so the count is read after a short real wait.
 */
#include "ZRFoundation/sync/engine/ZRCopyLibraryService.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class CopyService : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ZRManualClock>();
        // The callback completes at once with an empty path and a null error: just the number of
        // requests matters here.
        service = ZRCopyLibraryService::make(clock, [this](auto completion) {
            ++requests;
            completion(QString(), ZRError());
        });
    }
    // The callback holds `this`, and `requests` is destroyed before `service`, so the service has
    // to be stopped while the fixture is still whole.
    void TearDown() override { service->stop(); }

    static void post(qint64 type, const char* operation)
    {
        ZRNotificationCenter::defaultCenter().post(zr::notificationNameForModelType(type, QLatin1String(operation)));
    }
    // The requests made once the copying queue has run what the timer handed it.
    int requestsAfterSettling(int expected)
    {
        // Waits up to about two seconds for the expected count, then 20 ms more so that a surplus
        // request shows up too. With 0 expected the loop ends at once and only the short wait
        // remains.
        for (int round = 0; round < 2000 && requests.load() < expected; ++round)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        return requests.load();
    }

    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<ZRCopyLibraryService> service;
    // Atomic because the copying queue raises it while the test thread reads it.
    std::atomic<int> requests{0};
};

TEST_F(CopyService, ABurstOfChangesMakesOneRequestAMinuteAfterTheFirst)
{
    const QDateTime start = clock->now();
    for (int index = 0; index < 10; ++index) {
        post(ZRModelTypePublication, "update");
        clock->advance(100ms);
    }
    // The clock now stands one second after `start`, yet the date counts from the first post,
    // which came at `start` itself.
    EXPECT_EQ(service->pendingFireDate(), start.addSecs(60));
    clock->advance(30s);
    // Half a minute later: the pending request is not pushed back.
    post(ZRModelTypeAuthor, "add");
    EXPECT_EQ(service->pendingFireDate(), start.addSecs(60));
    // From 31 seconds after `start` this advances 28,999 ms, to one millisecond before the firing.
    clock->advance(
        std::chrono::milliseconds(start.addSecs(60).toMSecsSinceEpoch() - clock->now().toMSecsSinceEpoch()) - 1ms);
    EXPECT_EQ(requestsAfterSettling(0), 0);
    clock->advance(1ms);
    EXPECT_EQ(requestsAfterSettling(1), 1);
    EXPECT_FALSE(service->pendingFireDate().isValid());

    // After the firing a change schedules a new request a minute on.
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDatabaseDidChangeNotification);
    EXPECT_EQ(service->pendingFireDate(), clock->now().addSecs(60));
    clock->advance(60s);
    EXPECT_EQ(requestsAfterSettling(2), 2);
}

TEST_F(CopyService, OnlyTheObservedKindsOfChangeScheduleACopy)
{
    struct Case {
        qint64 type;
        const char* operation;
        bool schedules;
    };
    // Both halves of the name count: a bookmark's update is ignored where a keyword's is not, and
    // a publication's reload is ignored although its update schedules.
    for (const Case& test : {Case{ZRModelTypePDF, "import", true}, Case{ZRModelTypeCollection, "delete", true},
             Case{ZRModelTypeAnnotation, "add", true}, Case{ZRModelTypeKeyword, "update", true},
             Case{ZRModelTypeBookmark, "update", false}, Case{ZRModelTypeCitation, "add", false},
             Case{ZRModelTypePublication, "reload", false}}) {
        post(test.type, test.operation);
        EXPECT_EQ(service->pendingFireDate().isValid(), test.schedules) << test.type << test.operation;
        // Goes past the minute, so a pending request fires and the next case starts with none.
        clock->advance(61s);
        requestsAfterSettling(test.schedules ? requests.load() + 1 : 0);
    }
    for (const QString& name : {ZRTomelyDatabaseWillChangeNotification, ZRTomelyDatabaseWasReplacedNotification,
             ZRTomelyDatabaseWillBeReplacedNotification}) {
        ZRNotificationCenter::defaultCenter().post(name);
        EXPECT_TRUE(service->pendingFireDate().isValid()) << name.toStdString();
        clock->advance(61s);
    }
    // Four of the cases above schedule a copy and the three database notifications one each, which
    // makes seven.
    EXPECT_EQ(requestsAfterSettling(7), 7);
}

} // namespace
