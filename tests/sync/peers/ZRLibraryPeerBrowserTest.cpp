#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerFileAccessController.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/discovery/ZRServicePublisher.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/peers/PeerTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using zr::test::peers::serviceType;
using zr::test::peers::StandInController;

// A service browser the test drives: it records searches and resolutions,
// and the test reports what the network would.
class ScriptedServiceBrowser : public ZRServiceBrowser {
public:
    // Answers the delegate inside the call itself, so the peer browser hears that the search began
    // before its own call returns. Each search is kept as type and domain joined by a bar, which
    // lets one string comparison check both.
    void searchForServices(const QString& type, const QString& domain) override
    {
        searches.append(type + QLatin1Char('|') + domain);
        if (const auto listener = delegate())
            listener->serviceBrowserWillSearch(this);
    }
    void stop() override { ++stops; }
    // Only records the request and never answers it. The answer comes from the test, which calls
    // serviceDidResolveAddress on the peer browser, so a test decides when and with what data a
    // service resolves.
    void resolve(const ZRDiscoveredService& service) override { resolving.append(service.key()); }
    bool discovers() const override { return true; }

    QStringList searches;
    QStringList resolving;
    int stops = 0;
};

// Packs an address as the raw bytes of a sockaddr_in, the form a discovered service carries, while
// peers give it back as dotted text. The structure starts zeroed, so the port in it is 0 and the
// real port travels in the service's own field. The text must be a dotted IPv4 literal.
QByteArray ipv4(const char* text)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
}

// Builds a fully resolved service. The name "Desk" gives the host "desk.local.", with port 17320
// and one address. The two identifiers are treated differently when empty: an empty session leaves
// its key out of the TXT record, while an empty identifier keeps its key with an empty value.
ZRDiscoveredService service(const QString& name, const QString& identifier, const QString& session = QStringLiteral("s1"))
{
    ZRDiscoveredService found;
    found.name = name;
    found.type = serviceType;
    found.domain = QStringLiteral("local.");
    found.hostName = name.toLower() + QStringLiteral(".local.");
    found.port = 17320;
    found.addresses = {ipv4("10.0.0.5")};
    QList<QPair<QString, QByteArray>> txt{{QStringLiteral("identifier"), identifier.toUtf8()}};
    if (!session.isEmpty())
        txt.append({QStringLiteral("sessionIdentifier"), session.toUtf8()});
    found.txtRecordData = ZRDiscoveredService::txtRecordDataFromPairs(txt);
    return found;
}

// Collects the names of posted notifications in the order they arrive, so tests can compare both
// count and sequence. The callback holds a pointer to this object, which is why the destructor
// removes the observer; notifications posted before construction are not seen.
class Notes {
public:
    explicit Notes(const QStringList& names)
    {
        for (const QString& name : names)
            ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this](const ZRNotification& note) {
                posted.append(note.name());
            });
    }
    ~Notes() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList posted;
};

class LibraryPeerBrowserTest : public ::testing::Test {
protected:
    // Gives each test its own defaults file in a fresh temporary folder, so neither the sync
    // switch nor remembered peers pass from one test to the next. The network starts reachable and
    // local, which leaves the switch as the one condition a test still has to set.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_shared<ZRUserDefaults>(folder.filePath(QStringLiteral("defaults.plist")));
        reachability = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
        reachability->setReachableViaLocalNetwork(true);
        store = std::make_shared<ZRMemorySecretStore>();
    }
    void TearDown() override
    {
        // The browser goes first, then the loop runs for 20 ms. Work still queued on the loop thus
        // finishes while the fixture's members exist, which matters because the factories given to
        // the browser capture the fixture.
        browser.reset();
        zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Null `serviceBrowsers`: scripted ones, counted.
    void makeBrowser(std::function<std::unique_ptr<ZRServiceBrowser>()> serviceBrowsers = {})
    {
        ZRLibraryPeerBrowser::Configuration configuration;
        configuration.fileServerID = QStringLiteral("OWN");
        configuration.sessionID = [] { return QStringLiteral("own-session"); };
        // Keeps the newest controller for each identifier: if a peer drops its controller and gets
        // another, the entry is replaced and its counts start again.
        configuration.makeController = [this](const std::shared_ptr<ZRLibraryPeer>& peer) {
            auto made = std::make_shared<StandInController>();
            controllers[peer->identifier()] = made;
            return made;
        };
        // A factory passed in by a test replaces this one completely, so browsersMade counts
        // scripted browsers only.
        configuration.makeServiceBrowser = serviceBrowsers ? serviceBrowsers : [this]() -> std::unique_ptr<ZRServiceBrowser> {
            auto made = std::make_unique<ScriptedServiceBrowser>();
            ++browsersMade;
            return made;
        };
        configuration.reachability = reachability;
        configuration.defaults = defaults;
        configuration.permissionsAtRemotePeers
            = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, store);
        configuration.permissionsOnThisMachine
            = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, store);
        browser = ZRLibraryPeerBrowser::create(configuration);
    }
    // The condition is never true, so the loop runs for the whole 30 ms. That gives the browser
    // time to react to changed defaults or reachability; checking straight after the change could
    // still see the old state.
    void settle() const { zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(30)); }
    // The cast is unchecked, so it holds only while the browser uses the scripted factory and has
    // a service browser. Ask again after browsing restarts, since a restart makes a new object and
    // the earlier pointer no longer counts.
    ScriptedServiceBrowser* scripted() const { return static_cast<ScriptedServiceBrowser*>(browser->serviceBrowser()); }
    void startBrowsing()
    {
        defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
        makeBrowser();
        settle();
        ASSERT_TRUE(browser->isBrowsing());
    }
    // Found, resolved, with its TXT record.
    void appear(const ZRDiscoveredService& found)
    {
        // Imitates the two steps of discovery. The first report lacks host, addresses and TXT
        // record, so the peer browser has to ask for resolution; the second brings the complete
        // service, and only then are the identifiers known.
        ZRDiscoveredService bare = found;
        bare.hostName.clear();
        bare.addresses.clear();
        bare.txtRecordData.clear();
        browser->serviceBrowserDidFindService(scripted(), bare, false);
        browser->serviceDidResolveAddress(found);
    }
    // Writes a remembered peer through a short-lived second browser that shares the same defaults
    // file and is gone when the statement ends. Call it before the fixture's browser is made, so
    // that one starts with the record already stored.
    void remember(const QString& name, const QString& identifier)
    {
        ZRLibraryPeerBrowser::Configuration configuration;
        configuration.defaults = defaults;
        configuration.fileServerID = QStringLiteral("OWN");
        ZRLibraryPeerBrowser::create(configuration)->addHistoricalPeer(
            ZRHistoricalLibraryPeer(name, name.toLower() + QStringLiteral(".local."), serviceType, identifier));
    }

    QTemporaryDir folder;
    std::shared_ptr<ZRUserDefaults> defaults;
    std::shared_ptr<ZRManualReachability> reachability;
    std::shared_ptr<ZRMemorySecretStore> store;
    std::shared_ptr<ZRLibraryPeerBrowser> browser;
    // A missing key means no controller was ever made for that peer, which some tests rely on.
    // Check with contains first: the index operator of a non-const QHash inserts a null pointer
    // for an unknown key.
    QHash<QString, std::shared_ptr<StandInController>> controllers;
    int browsersMade = 0;
};

// Browsing needs three things together: the switch stored as a true boolean, a reachable network,
// and that network being local. The test withholds them in turn, then takes away reachability and
// the switch while browsing to see it stop.
TEST_F(LibraryPeerBrowserTest, BrowsingFollowsTheSwitchAndALocalNetwork)
{
    Notes notes({ZRLibraryPeerBrowserDidStartServiceBrowserNotification});
    makeBrowser();
    settle();
    EXPECT_FALSE(browser->isBrowsing()) << "never switched on";
    defaults->setString(QStringLiteral("YES"), ZRLibraryFileServerSyncEnabledKey);
    settle();
    EXPECT_FALSE(browser->isBrowsing()) << "a text is not the switch";

    reachability->setReachableViaLocalNetwork(false);
    defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    settle();
    EXPECT_FALSE(browser->isBrowsing()) << "no local network";
    // The local flag is raised before the status goes down and up again. The status was already
    // Reachable, so setting it once more would be no change; by the time it returns, both
    // conditions hold.
    reachability->setReachableViaLocalNetwork(true);
    reachability->setStatus(ZRReachabilityStatus::NotReachable);
    reachability->setStatus(ZRReachabilityStatus::Reachable);
    settle();
    ASSERT_TRUE(browser->isBrowsing()) << "a wired local network counts";
    // One entry shows that the earlier attempts started no search on this browser. The type ends
    // in a dot while the domain does not.
    EXPECT_EQ(scripted()->searches, QStringList{QStringLiteral("_tomely3-sync._tcp.|local")});
    EXPECT_EQ(notes.posted.size(), 1);

    reachability->setStatus(ZRReachabilityStatus::NotReachable);
    settle();
    EXPECT_FALSE(browser->isBrowsing());
    reachability->setStatus(ZRReachabilityStatus::Reachable);
    settle();
    EXPECT_TRUE(browser->isBrowsing());
    defaults->setBool(false, ZRLibraryFileServerSyncEnabledKey);
    settle();
    EXPECT_FALSE(browser->isBrowsing());
    // One browser for the first start and one for the restart after the network returned. The
    // refused starts and the final switching off made none.
    EXPECT_EQ(browsersMade, 2);
}

// Five incomplete services are reported, each lacking something different, and then one complete
// service. The last one proves that the empty list came from refusing the others and not from a
// browser that had stopped listening.
TEST_F(LibraryPeerBrowserTest, ServicesWithoutTheirIdentifiersGiveNoPeer)
{
    startBrowsing();
    appear(service(QStringLiteral("No session"), QStringLiteral("LIB-1"), QString()));
    appear(service(QStringLiteral(""), QStringLiteral("LIB-2")));
    appear(service(QStringLiteral("No library"), QString()));
    ZRDiscoveredService oneByte = service(QStringLiteral("Short"), QStringLiteral("LIB-3"));
    // A single zero byte is one TXT string of length zero: the data is not empty, yet it holds no
    // keys.
    oneByte.txtRecordData = QByteArray(1, '\0');
    appear(oneByte);
    // A record with a session but no "identifier" key at all.
    ZRDiscoveredService noIdentifier = service(QStringLiteral("No identifier key"), QStringLiteral("LIB-5"));
    noIdentifier.txtRecordData = ZRDiscoveredService::txtRecordDataFromPairs(
        {{QStringLiteral("sessionIdentifier"), QByteArray("s1")}, {QStringLiteral("other"), QByteArray("LIB-5")}});
    appear(noIdentifier);
    EXPECT_TRUE(browser->rawRemotePeers().isEmpty());
    appear(service(QStringLiteral("Complete"), QStringLiteral("LIB-4")));
    ASSERT_EQ(browser->rawRemotePeers().size(), 1);
    const auto peer = browser->rawRemotePeers().first();
    EXPECT_EQ(peer->identifier(), QStringLiteral("LIB-4"));
    EXPECT_EQ(peer->host(), QStringLiteral("complete.local."));
    EXPECT_EQ(peer->addresses(), QStringList{QStringLiteral("10.0.0.5")});
    EXPECT_TRUE(peer->discoveredByBonjour());
    // All six were sent for resolution, the five refused ones included. The refusal can only come
    // afterwards, because the identifiers arrive with the TXT record.
    EXPECT_EQ(scripted()->resolving.size(), 6);
}

// Until the browser has seen its own broadcast, a found computer is held in the raw list but kept
// out of remotePeersList, and nothing is advertised to it. The own broadcast releases both at
// once.
TEST_F(LibraryPeerBrowserTest, TheOwnBroadcastIsTheLocalPeerAndUntilThenOnlyRememberedPeersAreListed)
{
    remember(QStringLiteral("Attic"), QStringLiteral("LIB-OFF"));
    startBrowsing();
    Notes notes({ZRLibraryPeerBrowserBroadcastSuccessfulNotification});
    appear(service(QStringLiteral("Desk"), QStringLiteral("LIB-D")));
    // The raw list has the remembered peer and the found one, while the public list below has only
    // the remembered one.
    ASSERT_EQ(browser->rawRemotePeers().size(), 2);
    EXPECT_EQ(browser->remotePeersList().size(), 1);
    EXPECT_EQ(browser->remotePeersList().first()->identifier(), QStringLiteral("LIB-OFF"));
    EXPECT_FALSE(controllers.contains(QStringLiteral("LIB-D")) && controllers[QStringLiteral("LIB-D")]->advertisements > 0)
        << "no advertisement before the own broadcast";

    // Identifier and session both equal the values in the configuration, so this service becomes
    // localPeer instead of a third remote peer.
    appear(service(QStringLiteral("This computer"), QStringLiteral("OWN"), QStringLiteral("own-session")));
    ASSERT_TRUE(browser->localPeer());
    EXPECT_EQ(browser->localPeer()->name(), QStringLiteral("This computer"));
    EXPECT_EQ(notes.posted.size(), 1);
    EXPECT_EQ(browser->remotePeersList().size(), 2) << "the own peer is in no list";
    ASSERT_TRUE(controllers.contains(QStringLiteral("LIB-D")));
    EXPECT_EQ(controllers[QStringLiteral("LIB-D")]->advertisements, 1);
    EXPECT_EQ(controllers[QStringLiteral("LIB-D")]->advertised->value(QStringLiteral("identifier")), QStringLiteral("OWN"));
    EXPECT_FALSE(controllers.contains(QStringLiteral("LIB-OFF"))) << "an offline peer gets no advertisement";

    // A peer found later is advertised to at once.
    appear(service(QStringLiteral("Lab"), QStringLiteral("LIB-L")));
    ASSERT_TRUE(controllers.contains(QStringLiteral("LIB-L")));
    EXPECT_EQ(controllers[QStringLiteral("LIB-L")]->advertisements, 1);
}

// The pointer taken before the service appears is used for every later check, so the test also
// shows that the existing peer object is updated in place. Views or controllers holding it need
// not look it up again.
TEST_F(LibraryPeerBrowserTest, ARememberedPeerFoundAgainIsLinkedWithItsServicesAddressesAndAFreshState)
{
    remember(QStringLiteral("Attic"), QStringLiteral("LIB-A"));
    startBrowsing();
    const auto remembered = browser->peerWithUserName(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-A")));
    ASSERT_TRUE(remembered);
    // State 2 is a paired peer whose service is absent, and 3 one whose service is present. A
    // remembered record has no port, so the peer reports 1 until the service brings 17320.
    EXPECT_EQ(remembered->peerLinkState(), 2u);
    EXPECT_EQ(remembered->port(), 1);
    // Planted so that the null error further down proves a reset; without it that check would pass
    // even if nothing had been cleared.
    remembered->setSyncError(ZRError(QStringLiteral("x"), 2, QStringLiteral("Error while syncing")));
    Notes notes({ZRLibraryPeerBrowserDidUpdatePeerNotification, ZRLibraryPeerBrowserResolvedPeerNotification});
    appear(service(QStringLiteral("Attic"), QStringLiteral("LIB-A")));
    EXPECT_EQ(browser->rawRemotePeers().size(), 1) << "one peer for the one computer";
    EXPECT_EQ(remembered->peerLinkState(), 3u);
    EXPECT_EQ(remembered->addresses(), QStringList{QStringLiteral("10.0.0.5")});
    EXPECT_EQ(remembered->port(), 17320);
    EXPECT_TRUE(remembered->syncError().isNull());
    EXPECT_EQ(remembered->syncState(), 0);
    // Both names are observed, and only the update arrives: a known peer coming back is not
    // announced as a newly resolved one.
    EXPECT_EQ(notes.posted, QStringList{ZRLibraryPeerBrowserDidUpdatePeerNotification});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        return controllers.contains(QStringLiteral("LIB-A")) && controllers[QStringLiteral("LIB-A")]->canSyncAsked > 0;
    })) << "its permission check runs";
}

// Both services vanish through the same callback, and pairing alone decides the outcome. The
// paired peer stays as the same object, falls from state 3 to 2 and loses its controller; the
// other is dropped from the list.
TEST_F(LibraryPeerBrowserTest, AVanishedServiceTakesAPairedPeerOfflineAndAnUnpairedOneOutOfTheCache)
{
    startBrowsing();
    const auto paired = service(QStringLiteral("Paired"), QStringLiteral("LIB-P"));
    const auto stranger = service(QStringLiteral("Stranger"), QStringLiteral("LIB-S"));
    appear(paired);
    appear(stranger);
    const auto pairedPeer = browser->peerWithUserName(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-P")));
    ASSERT_TRUE(pairedPeer);
    browser->persistLinkedPeerWithID(pairedPeer->userName());
    ASSERT_EQ(pairedPeer->peerLinkState(), 3u);
    ASSERT_TRUE(pairedPeer->peerController());
    Notes notes({ZRLibraryPeerBrowserDidRemovePeerNotification});
    browser->serviceBrowserDidRemoveService(scripted(), paired, false);
    browser->serviceBrowserDidRemoveService(scripted(), stranger, false);
    EXPECT_EQ(pairedPeer->peerLinkState(), 2u);
    EXPECT_FALSE(pairedPeer->peerController());
    EXPECT_EQ(browser->rawRemotePeers().size(), 1);
    EXPECT_EQ(browser->linkedOfflinePeers().first(), pairedPeer);
    EXPECT_EQ(notes.posted, QStringList{ZRLibraryPeerBrowserDidRemovePeerNotification});
    EXPECT_FALSE(browser->removeCachedPeerForService(stranger)) << "a second report finds nothing";
}

// Names are chosen to disagree with the states: "Zed offline" comes before "Alpha" because its
// link state outranks the name. Between the two unpaired peers the name decides, so "bravo", found
// first, ends last.
TEST_F(LibraryPeerBrowserTest, OrderedPeersGoByLinkStateThenByName)
{
    remember(QStringLiteral("Zed offline"), QStringLiteral("LIB-Z"));
    startBrowsing();
    appear(service(QStringLiteral("This computer"), QStringLiteral("OWN"), QStringLiteral("own-session")));
    for (const auto& [name, identifier] : QList<std::pair<QString, QString>>{{QStringLiteral("bravo"), QStringLiteral("LIB-B")},
             {QStringLiteral("Alpha"), QStringLiteral("LIB-AL")}, {QStringLiteral("Linked"), QStringLiteral("LIB-LI")},
             {QStringLiteral("Pairing"), QStringLiteral("LIB-PA")}})
        appear(service(name, identifier));
    browser->persistLinkedPeerWithID(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-LI")));
    browser->peerWithUserName(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-PA")))->receivedLinkingRequest();
    QStringList names;
    for (const auto& peer : browser->orderedPeers())
        names.append(peer->name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Linked"), QStringLiteral("Zed offline"), QStringLiteral("Pairing"),
                         QStringLiteral("Alpha"), QStringLiteral("bravo")}));
    EXPECT_TRUE(browser->isLinkedWithOnlinePeer());
    EXPECT_FALSE(browser->isSyncing());
    // A new peer has sync state 0, which does not count as syncing; one peer at 2 is enough for
    // the whole browser to report it.
    browser->linkedPeers().first()->setSyncState(2);
    EXPECT_TRUE(browser->isSyncing());
}

TEST_F(LibraryPeerBrowserTest, TheRememberedListKeepsOneRecordAPeerAndComesBackOffline)
{
    makeBrowser();
    const ZRHistoricalLibraryPeer desk(QStringLiteral("Desk"), QStringLiteral("desk.local."), serviceType, QStringLiteral("LIB-D"));
    browser->addHistoricalPeer(desk);
    browser->addHistoricalPeer(desk);
    EXPECT_EQ(browser->historicalPeers().size(), 1);
    const QString written = defaults->stringForKey(ZRStoredLibraryPeers);
    // No stored record has this identifier. Comparing the complete stored text shows that a
    // removal without a match leaves the saved list exactly as it was.
    browser->removeHistoricalPeer(ZRHistoricalLibraryPeer({}, {}, serviceType, QStringLiteral("NOT-STORED")));
    EXPECT_EQ(defaults->stringForKey(ZRStoredLibraryPeers), written);
    // Loading replaces the current peers instead of adding to them, which is why the broken lists
    // below leave the browser empty although this peer was there before.
    browser->loadPeersFromUserDefaults();
    ASSERT_EQ(browser->rawRemotePeers().size(), 1);
    const auto back = browser->rawRemotePeers().first();
    EXPECT_TRUE(back->isEqualToPeer(desk));
    EXPECT_EQ(back->peerLinkState(), 2u);
    EXPECT_FALSE(back->peerController());

    // A stored list that is no list, or far too large, gives no peers.
    for (const QString& stored : {QStringLiteral("{\"name\":1}"), QStringLiteral("not json"),
             QStringLiteral("[") + QStringLiteral("{\"identifier\":\"x\"},").repeated(70000) + QStringLiteral("{}]")}) {
        // The first text is valid JSON but an object, and the second is no JSON at all. The third
        // is a well-formed array of 70,001 entries, about 1.3 million characters, so its size is
        // what rules it out.
        defaults->setString(stored, ZRStoredLibraryPeers);
        browser->loadPeersFromUserDefaults();
        EXPECT_TRUE(browser->rawRemotePeers().isEmpty()) << stored.left(40).toStdString();
    }
}

// The last argument of peerAdvertisedItself is the user name the request was authenticated with,
// empty when there was none. Before pairing it does not matter; afterwards an update counts only
// if it equals the peer's own user name.
TEST_F(LibraryPeerBrowserTest, AnAdvertisementMovesAPairedPeerOnlyWhenItCameOverThatPeersOwnCredentials)
{
    startBrowsing();
    appear(service(QStringLiteral("Desk"), QStringLiteral("LIB-D")));
    const auto desk = browser->peerWithUserName(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-D")));
    ASSERT_TRUE(desk);
    const QVariantMap advertised{{QStringLiteral("name"), QStringLiteral("Desk")}, {QStringLiteral("host"), QStringLiteral("desk.local.")},
        {QStringLiteral("domain"), QStringLiteral("local.")}, {QStringLiteral("type"), serviceType},
        {QStringLiteral("identifier"), QStringLiteral("LIB-D")}, {QStringLiteral("port"), 17399},
        {QStringLiteral("sessionIdentifier"), QStringLiteral("s2")}};
    // Unpaired, anyone may tell where it is; it stays one peer, from Bonjour.
    browser->peerAdvertisedItself(advertised, QStringLiteral("10.0.0.77"), QString());
    EXPECT_EQ(browser->rawRemotePeers().size(), 1);
    EXPECT_TRUE(desk->discoveredByBonjour());
    // The address is the one passed beside the map, where the advertisement came from, while the
    // port is read from the map.
    EXPECT_EQ(desk->address(), QStringLiteral("10.0.0.77"));
    EXPECT_EQ(desk->port(), 17399);

    browser->persistLinkedPeerWithID(desk->userName());
    QVariantMap moved = advertised;
    moved.insert(QStringLiteral("port"), 4444);
    // Tried without credentials and then with another peer's name. Neither may change the address
    // or the port, so 17399 stays and 4444 is taken only from the third call.
    browser->peerAdvertisedItself(moved, QStringLiteral("203.0.113.9"), QString());
    browser->peerAdvertisedItself(moved, QStringLiteral("203.0.113.9"), QStringLiteral("someone___else"));
    EXPECT_EQ(desk->address(), QStringLiteral("10.0.0.77")) << "a forged advertisement moves nothing";
    EXPECT_EQ(desk->port(), 17399);
    browser->peerAdvertisedItself(moved, QStringLiteral("10.0.0.78"), desk->userName());
    EXPECT_EQ(desk->address(), QStringLiteral("10.0.0.78"));
    EXPECT_EQ(desk->port(), 4444);

    // A computer only advertised, never seen through Bonjour, is reached at its address.
    QVariantMap newcomer = advertised;
    newcomer.insert(QStringLiteral("identifier"), QStringLiteral("LIB-NEW"));
    browser->peerAdvertisedItself(newcomer, QStringLiteral("10.0.0.90"), QString());
    const auto added = browser->peerWithDictionary(newcomer);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->discoveredByBonjour());
    EXPECT_EQ(added->address(), QStringLiteral("10.0.0.90"));
    // The peer refers back to its browser through a weak pointer, so a peer held elsewhere does
    // not keep the browser alive.
    EXPECT_EQ(added->keeper().lock(), browser);
    browser->peerAdvertisedItself(QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}}, QStringLiteral("10.0.0.91"), QString());
    EXPECT_EQ(browser->rawRemotePeers().size(), 2) << "an advertisement without an identifier is ignored";
}

// The configuration leaves out makeController, which makes the browser fall back on its default.
// The sync switch is never set here either, so an advertisement alone is enough to create a peer
// with a controller.
TEST_F(LibraryPeerBrowserTest, WithoutAControllerOfItsOwnAPeerIsReachedThroughThePeerFileAccessController)
{
    ZRLibraryPeerBrowser::Configuration configuration;
    configuration.fileServerID = QStringLiteral("OWN");
    configuration.defaults = defaults;
    configuration.reachability = reachability;
    browser = ZRLibraryPeerBrowser::create(configuration);
    browser->peerAdvertisedItself(QVariantMap{{QStringLiteral("name"), QStringLiteral("Desk")}, {QStringLiteral("type"), serviceType},
                                      {QStringLiteral("identifier"), QStringLiteral("LIB-D")}, {QStringLiteral("port"), 17321}},
        QStringLiteral("127.0.0.1"), QString());
    const auto desk = browser->peerWithUserName(ZRLibraryPeer::userName(serviceType, QStringLiteral("LIB-D")));
    ASSERT_TRUE(desk);
    // The cast gives null for any other controller class, so the assertion after it checks the
    // concrete type and not just that a controller exists.
    const auto controller = std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(desk->peerController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->identifier(), QStringLiteral("LIB-D"));
}

// The browser compares the sender with the service browser it currently owns. A callback from any
// other object must neither start a resolution nor add a peer.
TEST_F(LibraryPeerBrowserTest, CallbacksOfAnotherServiceBrowserAreIgnored)
{
    startBrowsing();
    ScriptedServiceBrowser stale;
    browser->serviceBrowserDidFindService(&stale, service(QStringLiteral("Stale"), QStringLiteral("LIB-X")), false);
    browser->serviceBrowserDidRemoveDomain(&stale, QStringLiteral("local."), false);
    EXPECT_TRUE(scripted()->resolving.isEmpty());
    EXPECT_TRUE(browser->rawRemotePeers().isEmpty());
}

// Without a daemon the browser still learns of this computer's broadcast
// (its own process announced it), so two daemon-less computers that know
// each other's address can advertise themselves and pair.
TEST_F(LibraryPeerBrowserTest, WithoutADaemonTheOwnBroadcastStillGivesTheLocalPeer)
{
    defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    // This service browser is not a scripted one, so scripted() must not be used in this test.
    makeBrowser([] { return ZRServiceBrowser::createDirectAddress(); });
    settle();
    ASSERT_TRUE(browser->isBrowsing());
    browser->peerAdvertisedItself(QVariantMap{{QStringLiteral("name"), QStringLiteral("Desk")}, {QStringLiteral("type"), serviceType},
                                      {QStringLiteral("identifier"), QStringLiteral("LIB-D")}, {QStringLiteral("port"), 17321}},
        QStringLiteral("127.0.0.1"), QString());
    // Hearing from another computer does not reveal this one; the local peer has to come from the
    // own broadcast published below.
    EXPECT_FALSE(browser->localPeer());

    const std::unique_ptr<ZRServicePublisher> publisher = ZRServicePublisher::createDirectAddress();
    ZRError error;
    ASSERT_TRUE(publisher->publish({QStringLiteral("This computer"), serviceType, QStringLiteral("local"), 17320,
                                       {{QStringLiteral("identifier"), QStringLiteral("OWN")},
                                           {QStringLiteral("sessionIdentifier"), QStringLiteral("own-session")}}},
        &error));
    // The announcement reaches the browser through the main loop, so the test waits for the local
    // peer instead of checking right after publishing.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return browser->localPeer() != nullptr; }));
    EXPECT_EQ(browser->localPeer()->name(), QStringLiteral("This computer"));
    EXPECT_EQ(browser->localPeer()->port(), 17320);
    // The peer known from its advertisement is told of this computer at once.
    ASSERT_TRUE(controllers.contains(QStringLiteral("LIB-D")));
    EXPECT_EQ(controllers[QStringLiteral("LIB-D")]->advertisements, 1);
    EXPECT_EQ(controllers[QStringLiteral("LIB-D")]->advertised->value(QStringLiteral("identifier")), QStringLiteral("OWN"));
    EXPECT_EQ(browser->rawRemotePeers().size(), 1) << "the own broadcast is no remote peer";
}

} // namespace
