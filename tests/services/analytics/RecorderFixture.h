#pragma once

#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/analytics/ZRAnalytics.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/plugins/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace zr::test {

// The default library open in the test's home, and a recorder observing a
// centre of the test's own (so only what the test posts reaches it).
class RecorderFixture : public zr::test::plugins::LibraryFixture {
protected:
    // Call from SetUp once the library is open.
    void startRecorder(std::shared_ptr<ZRMixPanel> madeClient, const std::shared_ptr<ZRUserDefaults>& defaults,
        std::shared_ptr<ZRManualClock> clock)
    {
        client = std::move(madeClient);
        checkClock = std::move(clock);
        recorder = ZRAnalytics::create({client, &center, defaults});
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        ASSERT_TRUE(publications);
    }

    void TearDown() override
    {
        if (client)
            client->waitUntilIdle();
        recorder.reset();
        LibraryFixture::TearDown();
    }

    // Lets every queued event and check run: past the coalescing delay.
    void settle()
    {
        client->waitUntilIdle();
        checkClock->advance(ZRMixPanel::coalescingCheckDelay);
        client->waitUntilIdle();
    }

    ZRNotificationCenter center;
    std::shared_ptr<ZRMixPanel> client;
    std::shared_ptr<ZRManualClock> checkClock;
    std::shared_ptr<ZRAnalytics> recorder;
    std::shared_ptr<ZRPublicationsController> publications;
};

} // namespace zr::test
