// The library peer browser on the default service browser, against a real
// Avahi daemon of the test's own: computers announced with avahi-publish
// become peers with their identifiers, host, port and address, a service
// without a session identifier gives none, and a computer that stops
// announcing itself leaves the list.

#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/PrivateAvahiDaemon.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/peers/PeerTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using zr::test::runMainLoopFor;
using zr::test::runMainLoopUntil;

std::shared_ptr<ZRLibraryPeer> peerWithIdentifier(const ZRLibraryPeerBrowser& browser, const QString& identifier)
{
    for (const auto& peer : browser.rawRemotePeers())
        if (peer->identifier() == identifier)
            return peer;
    return nullptr;
}

TEST(LibraryPeerBrowserAvahi, AnnouncedComputersBecomePeersAndLeaveWhenTheyStopAnnouncing)
{
    zr::test::PrivateAvahiDaemon daemon;
    if (const QString whyNot = daemon.start(); !whyNot.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    QProcess& desk = daemon.publish(QStringLiteral("Desk"), QStringLiteral("_tomely3-sync._tcp"), 17320,
        {QStringLiteral("identifier=LIB-DESK"), QStringLiteral("sessionIdentifier=desk-session")});
    QProcess& lab = daemon.publish(QStringLiteral("Lab"), QStringLiteral("_tomely3-sync._tcp"), 17321,
        {QStringLiteral("identifier=LIB-LAB")});
    ASSERT_TRUE(zr::test::PrivateAvahiDaemon::established(desk));
    ASSERT_TRUE(zr::test::PrivateAvahiDaemon::established(lab));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto defaults = std::make_shared<ZRUserDefaults>(folder.filePath(QStringLiteral("defaults.plist")));
    const auto reachability = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    reachability->setReachableViaLocalNetwork(true);
    const auto store = std::make_shared<ZRMemorySecretStore>();
    ZRLibraryPeerBrowser::Configuration configuration;
    configuration.fileServerID = QStringLiteral("OWN");
    configuration.sessionID = [] { return QStringLiteral("own-session"); };
    configuration.makeController = [](const std::shared_ptr<ZRLibraryPeer>&) {
        return std::make_shared<zr::test::peers::StandInController>();
    };
    configuration.reachability = reachability;
    configuration.defaults = defaults;
    configuration.permissionsAtRemotePeers
        = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, store);
    configuration.permissionsOnThisMachine
        = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, store);
    defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    std::shared_ptr<ZRLibraryPeerBrowser> browser = ZRLibraryPeerBrowser::create(configuration);

    ASSERT_TRUE(runMainLoopUntil([&] { return browser->isBrowsing(); }));
    ASSERT_TRUE(browser->serviceBrowser());
    EXPECT_TRUE(browser->serviceBrowser()->discovers());
    ASSERT_TRUE(runMainLoopUntil([&] { return peerWithIdentifier(*browser, QStringLiteral("LIB-DESK")) != nullptr; },
        std::chrono::seconds(20)));
    // The service without a session identifier has had time to resolve too.
    runMainLoopFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(peerWithIdentifier(*browser, QStringLiteral("LIB-LAB")), nullptr);
    EXPECT_EQ(browser->rawRemotePeers().size(), 1);

    const auto peer = peerWithIdentifier(*browser, QStringLiteral("LIB-DESK"));
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->name(), QStringLiteral("Desk"));
    EXPECT_EQ(peer->type(), QStringLiteral("_tomely3-sync._tcp."));
    EXPECT_EQ(peer->port(), 17320);
    EXPECT_TRUE(peer->host().contains(QStringLiteral(".local"))) << peer->host().toStdString();
    ASSERT_EQ(peer->addresses().size(), 1);
    // The service is seen over IPv4 and IPv6: the family that resolves
    // first gives the address, a link-local one with its interface.
    const QString address = peer->addresses().first();
    EXPECT_TRUE(address == QStringLiteral("10.77.0.1") || address == QStringLiteral("10.77.0.2")
        || (address.startsWith(QStringLiteral("fe80:")) && address.contains(QLatin1Char('%'))))
        << address.toStdString();
    EXPECT_EQ(peer->sessionIdentifier(), QStringLiteral("desk-session"));
    EXPECT_TRUE(peer->discoveredByBonjour());

    // An unpaired computer that stops announcing itself leaves the list.
    ::kill(pid_t(desk.processId()), SIGTERM);
    ASSERT_TRUE(desk.waitForFinished(5000));
    EXPECT_TRUE(runMainLoopUntil([&] { return peerWithIdentifier(*browser, QStringLiteral("LIB-DESK")) == nullptr; },
        std::chrono::seconds(20)));

    browser.reset();
    runMainLoopFor(std::chrono::milliseconds(50));
}

} // namespace
