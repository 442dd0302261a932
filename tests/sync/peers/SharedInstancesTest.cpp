// The peer browser, the library file server and the sync availability
// service a program makes once, over its open library, and how the sync
// engine reaches them. A program of its own: what is made once stays for
// the life of the process.
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/peers/ZRSyncAvailabilityService.h"
#include "platform/httpserver/ZRTLSIdentity.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using zr::test::storage::TestLibraryStore;

// Every test gets a home of its own, and what is made once keeps the home
// it was made in: everything made once is checked in one test.
class SharedInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passwords in memory: the session's keyring is no business of this check.
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        ZRPeerPermissionsManager::resetSharedManagersForTesting();
        const QDir home(zr::test::homePath(QStringLiteral("shared-instances")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("Shared")));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(home.filePath(QStringLiteral("Shared")));
        library = TestLibraryStore::make(home.filePath(QStringLiteral("Library.tomely3")));
        ZRError error;
        ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(library);
    }
    void TearDown() override
    {
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
        if (library)
            library->closeDatabase();
    }

    std::shared_ptr<TestLibraryStore> library;
};

QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

TEST_F(SharedInstances, AProgramHasOneBrowserServerAndServiceThroughWhichTheEngineSyncsWithPairedComputers)
{
    const auto browser = ZRLibraryPeerBrowser::sharedInstance();
    const auto server = ZRLibraryFileServer::sharedInstance();
    const auto service = ZRSyncAvailabilityService::sharedInstance();
    ASSERT_TRUE(browser && server && service);
    EXPECT_EQ(ZRLibraryPeerBrowser::sharedInstance(), browser);
    EXPECT_EQ(ZRLibraryFileServer::sharedInstance(), server);
    EXPECT_EQ(ZRSyncAvailabilityService::sharedInstance(), service);

    // The library's device identifier names this computer to the others,
    // and the browser announces the shared server's session.
    ASSERT_FALSE(library->localID().isEmpty());
    EXPECT_EQ(browser->localIdentifier(), library->localID());
    EXPECT_EQ(browser->localUsername(), ZRLibraryPeer::userName(ZRLibraryFileServerServerType, library->localID()));
    EXPECT_EQ(browser->fileServer(), server);
    EXPECT_EQ(browser->fileServerSessionID(), server->sessionID());
    // Made, not started: the host starts it.
    EXPECT_FALSE(server->isRunning());
    const QDir shared(ZRLibraryLocations::sharedLibraryDBDirectory());
    for (const char* folder : {"Patches", "Checkpoints", "CompressedCheckpoints"})
        EXPECT_TRUE(QFileInfo(shared.filePath(QString::fromLatin1(folder))).isDir()) << folder;

    // The engine counts the shared browser's paired computers, and its sync
    // of every service asks the shared server to sync with them: the paired
    // peer's port (a listening socket of the test) is called by its
    // permission check. The shared availability service reads the same browser.
    const auto engine = ZRRemoteLibraryManager::sharedInstance();
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->isLinkedWithLibraryPeer());

    // Syncing with peers is on: the server runs, and the browser knows this
    // computer from the server's broadcast, without which it syncs with nobody.
    engine->setLocalNetworkSyncEnabled(true);
    const bool known = zr::test::runMainLoopUntil([&browser] { return browser->localPeer() != nullptr; }, std::chrono::seconds(15));
    ASSERT_TRUE(known) << "the shared browser never saw the shared server's broadcast";
    EXPECT_TRUE(server->isRunning());

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString other = QStringLiteral("OTHER-COMPUTER");
    auto made = ZRLibraryPeer::create(other, QStringLiteral("127.0.0.1"), ZRLibraryFileServerBonjourDomain,
        ZRLibraryFileServerServerType, other, listener.serverPort(), {}, 0, browser);
    made->setAddress(QStringLiteral("127.0.0.1"));
    const auto peer = browser->didAddCachedPeer(made);
    ASSERT_TRUE(peer);
    // Paired: the passwords each side issued and its certificate are
    // stored, and it is linked.
    ZRError error;
    ASSERT_TRUE(ZRPeerPermissionsManager::permissionsOnThisMachine()->addAccount(peer->userName(), QStringLiteral("pw2"), &error));
    ASSERT_TRUE(ZRPeerPermissionsManager::permissionsAtRemotePeers()->addAccount(peer->userName(), QStringLiteral("pw"), &error));
    // The other computer's certificate: one made for it here.
    const auto otherIdentity = ZRTLSIdentity::loadOrCreate(
        zr::test::homePath(QStringLiteral("other-identity")), QStringLiteral("the other computer"), &error);
    ASSERT_TRUE(otherIdentity) << error.debugDescription().toStdString();
    ASSERT_TRUE(ZRPeerPermissionsManager::permissionsAtRemotePeers()->setPinnedCertificate(
        peer->userName(), otherIdentity->certificateDER(), &error));
    peer->setLinkState(3);
    EXPECT_TRUE(engine->isLinkedWithLibraryPeer());


    std::atomic<bool> finished = false;
    std::thread syncing([&engine, &finished] {
        engine->syncWithAvailableServices();
        finished = true;
    });
    const bool called = listener.waitForNewConnection(20000);
    // The permission check meets a closed connection and gives up.
    if (QTcpSocket* connection = listener.nextPendingConnection())
        connection->abort();
    listener.close();
    EXPECT_TRUE(called) << "the sync of every service did not reach the paired computer";
    EXPECT_TRUE(zr::test::runMainLoopUntil([&finished] { return finished.load(); }, std::chrono::seconds(60)));
    syncing.join();

    // A paired computer that syncs makes the service's syncing state 1.
    EXPECT_EQ(service->syncingState(), 0U);
    peer->setSyncState(2);
    EXPECT_EQ(service->syncingState(), 1U);
    peer->setSyncState(0);
    EXPECT_EQ(service->syncingState(), 0U);

    browser->removePeerFromCache(peer);
    EXPECT_FALSE(engine->isLinkedWithLibraryPeer());
    engine->setLocalNetworkSyncEnabled(false);
    EXPECT_FALSE(server->isRunning());
}

// What other computers list this one as: the login name `id -un` gives and
// the host name `hostname` gives.
TEST(SharedFileServer, ItsNameIsTheUserOnThisComputer)
{
    const QString user = commandOutput(QStringLiteral("id"), {QStringLiteral("-un")});
    const QString host = commandOutput(QStringLiteral("hostname"), {});
    ASSERT_FALSE(user.isEmpty());
    ASSERT_FALSE(host.isEmpty());
    EXPECT_EQ(ZRLibraryFileServer::serverName(), user + QStringLiteral(" on \"") + host + QLatin1Char('"'));
}

} // namespace
