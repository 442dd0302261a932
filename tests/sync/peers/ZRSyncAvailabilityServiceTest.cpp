#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/sync/peers/ZRSyncAvailabilityService.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the engine and the browser would answer, set by the test.
struct World {
    bool local = false;
    bool shared = false;
    int engine = 0;
    bool online = false;
    bool offline = false;
    bool peersSyncing = false;
};

class SyncAvailabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_shared<ZRUserDefaults>(folder.filePath(QStringLiteral("defaults.plist")));
    }
    std::shared_ptr<ZRSyncAvailabilityService> make()
    {
        ZRSyncAvailabilityService::Sources sources;
        sources.localNetworkSyncEnabled = [this] { return world.local; };
        sources.sharedLibrarySyncEnabled = [this] { return world.shared; };
        sources.engineSyncState = [this] { return world.engine; };
        sources.hasLinkedOnlinePeers = [this] { return world.online; };
        sources.hasLinkedOfflinePeers = [this] { return world.offline; };
        sources.peersAreSyncing = [this] { return world.peersSyncing; };
        sources.defaults = defaults;
        auto service = ZRSyncAvailabilityService::create(sources);
        service->addObserver([this](const QString& property) { announced.append(property); });
        return service;
    }
    static QVariantMap status(const QString& text)
    {
        return {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
            QVariant::fromValue(ZRRemoteLibraryManagerStatus(text, 0.5))}};
    }

    QTemporaryDir folder;
    std::shared_ptr<ZRUserDefaults> defaults;
    World world;
    QStringList announced;
};

TEST_F(SyncAvailabilityTest, TheFourValuesFollowTheEngineAndThePairedComputers)
{
    const struct {
        const char* name;
        World world;
        quint64 local, shared, overall, syncing;
    } cases[] = {
        {"both off", {}, 0, 0, 2, 0},
        {"local on, nobody paired", {.local = true}, 1, 0, 2, 0},
        {"local on, one paired online", {.local = true, .online = true, .offline = true}, 2, 0, 0, 0},
        {"local on, the paired one offline", {.local = true, .offline = true}, 3, 0, 1, 0},
        {"shared on, local off", {.shared = true}, 0, 1, 0, 0},
        {"shared on, paired offline", {.local = true, .shared = true, .offline = true}, 3, 1, 0, 0},
        {"engine syncing", {.engine = 2}, 0, 0, 2, 1},
        {"engine finishing", {.engine = 1}, 0, 0, 2, 0},
        {"a paired computer syncing", {.local = true, .online = true, .peersSyncing = true}, 2, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = c.world;
        const auto service = make();
        EXPECT_EQ(service->localSyncAvailability(), c.local);
        EXPECT_EQ(service->sharedLibrarySyncAvailability(), c.shared);
        EXPECT_EQ(service->syncAvailability(), c.overall);
        EXPECT_EQ(service->syncingState(), c.syncing);
        EXPECT_TRUE(announced.isEmpty()) << "made without announcing";
        // The same values again through an update announce nothing.
        service->updateAvailability();
        EXPECT_TRUE(announced.isEmpty());
        if (c.syncing == 0)
            EXPECT_EQ(service->syncingStateDescription(), QStringLiteral("Not Syncing"));
        else
            EXPECT_EQ(service->syncingStateDescription(), QStringLiteral("Syncing")) << "no status text yet";
    }
}

TEST_F(SyncAvailabilityTest, NotificationsRecomputeAndTheStatusTextComesFromTheirStatusObject)
{
    const auto service = make();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    world.local = true;
    world.online = true;
    center.post(ZRRemoteLibraryManagerSyncPrefsUpdatedNotification);
    EXPECT_EQ(service->localSyncAvailability(), 2u);
    EXPECT_EQ(service->syncAvailability(), 0u);
    EXPECT_EQ(announced, (QStringList{QStringLiteral("localSyncAvailability"), QStringLiteral("syncAvailability")}));

    announced.clear();
    world.engine = 2;
    center.post(ZRRemoteLibraryManagerSyncStarted, {}, status(QStringLiteral("Uploading changes")));
    EXPECT_EQ(service->syncingState(), 1u);
    EXPECT_EQ(service->remoteLibraryManagerStatus(), QStringLiteral("Uploading changes"));
    EXPECT_EQ(service->syncingStateDescription(), QStringLiteral("Uploading changes"));
    // A notification without a status object leaves the text.
    center.post(ZRRemoteLibraryManagerStatusUpdated);
    center.post(ZRRemoteLibraryManagerStatusUpdated, {}, {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject, 7}});
    EXPECT_EQ(service->remoteLibraryManagerStatus(), QStringLiteral("Uploading changes"));
    // The same text again is announced again.
    center.post(ZRRemoteLibraryManagerStatusUpdated, {}, status(QStringLiteral("Uploading changes")));
    EXPECT_EQ(announced.count(QStringLiteral("remoteLibraryManagerStatus")), 2);
    EXPECT_EQ(announced.count(QStringLiteral("syncingStateDescription")), 2);

    // The engine is done but a paired computer still syncs.
    world.engine = 1;
    world.peersSyncing = true;
    center.post(ZRRemoteLibraryManagerSyncFinished, {}, status(QStringLiteral("Done")));
    EXPECT_EQ(service->syncingState(), 1u);
    EXPECT_EQ(service->remoteLibraryManagerStatus(), QStringLiteral("Waiting on other device."));

    world.peersSyncing = false;
    center.post(ZRLibraryPeerSyncStateUpdated);
    EXPECT_EQ(service->syncingState(), 0u);
    EXPECT_EQ(service->syncingStateDescription(), QStringLiteral("Not Syncing"));
}

TEST_F(SyncAvailabilityTest, PeerChangesAnnounceThePeersAndTheSwitchUpdatesTheValues)
{
    const auto service = make();
    int peersUpdated = 0;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    center.addObserver(this, ZRSyncAvailabilityServicePeersUpdated, {}, [&](const ZRNotification&) { ++peersUpdated; });
    world.local = true;
    world.offline = true;
    center.post(ZRLibraryPeerBrowserDidRemovePeerNotification);
    EXPECT_EQ(peersUpdated, 1);
    EXPECT_EQ(service->localSyncAvailability(), 3u);
    center.post(ZRRemoteLibraryFileServerSyncRequestApproved);
    center.post(QStringLiteral("ZRLibraryPeerFileAccessControllerSyncRequestFailed"));
    EXPECT_EQ(peersUpdated, 3);
    world.offline = false;
    defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    EXPECT_EQ(service->localSyncAvailability(), 1u);
    EXPECT_EQ(peersUpdated, 3) << "the switch is not a peer change";
    center.removeObserver(this);
}

} // namespace
