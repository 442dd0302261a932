#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/peers/PeerTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <optional>

namespace {

using zr::test::peers::StandInController;
using zr::test::peers::serviceType;

// The browser, as far as a peer asks of it, written down.
class StandInKeeper : public ZRLibraryPeerKeeper {
public:
    // Both managers sit on the same in-memory store and differ only in the service name they are
    // given, one per direction of a pairing.
    StandInKeeper()
        : store(std::make_shared<ZRMemorySecretStore>())
        , remote(std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, store))
        , here(std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, store))
    {
    }
    std::shared_ptr<ZRLibraryPeer> localPeer() const override { return local; }
    QString localUsername() const override { return ZRLibraryPeer::userName(serviceType, QStringLiteral("OWN")); }
    QString fileServerSessionID() const override { return QStringLiteral("session-own"); }
    QString fileServerID() const override { return QStringLiteral("OWN"); }
    // A null answer is a valid one here: it makes a peer that has no controller.
    std::shared_ptr<ZRLibraryPeerController> makeFileAccessController(const std::shared_ptr<ZRLibraryPeer>&) override
    {
        // Counted before the refusal below, so this is the number of requests, not of controllers.
        // A count of 0 therefore shows that no peer even asked.
        ++controllersMade;
        if (!makesControllers)
            return nullptr;
        lastController = std::make_shared<StandInController>();
        return lastController;
    }
    // Moves every listed peer with this user name to state 3 before returning, so a caller sees
    // the paired state at once. Only peers in the peers list are found; the one in local is not
    // looked at.
    void persistLinkedPeerWithID(const QString& userName) override
    {
        persisted.append(userName);
        for (const auto& peer : peers)
            if (peer->userName() == userName)
                peer->setLinkState(3);
    }
    void removePeerFromCache(const std::shared_ptr<ZRLibraryPeer>& peer) override { removedFromCache.append(peer->identifier()); }
    void removeHistoricalPeer(const ZRHistoricalLibraryPeer& peer) override { forgotten.append(peer.identifier()); }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers() const override { return remote; }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() const override { return here; }

    // Has to stay declared above the two managers: members are initialised in declaration order,
    // and both managers are constructed from it.
    std::shared_ptr<ZRMemorySecretStore> store;
    std::shared_ptr<ZRPeerPermissionsManager> remote;
    std::shared_ptr<ZRPeerPermissionsManager> here;
    // Null stands for the time before this computer has seen its own broadcast.
    std::shared_ptr<ZRLibraryPeer> local;
    // The keeper owns its peers, while a peer refers back to the keeper weakly, as the expired()
    // check in the archive test shows. The two therefore do not keep each other alive.
    QList<std::shared_ptr<ZRLibraryPeer>> peers;
    bool makesControllers = true;
    int controllersMade = 0;
    std::shared_ptr<StandInController> lastController;
    QStringList persisted;
    QStringList removedFromCache;
    QStringList forgotten;
};

// Notifications about one peer, by name.
class PeerNotes {
public:
    // The filter is the peer object itself, so notes about other peers are not recorded. Names are
    // kept in the order of delivery, repeats included, which lets a test compare the whole
    // sequence.
    explicit PeerNotes(const std::shared_ptr<ZRLibraryPeer>& peer)
    {
        for (const QString& name : {ZRLibraryPeerLinkStateUpdated, ZRLibraryPeerSyncStateUpdated,
                 ZRRemoteLibraryFileServerSyncRequestApproved, ZRRemoteLibraryFileServerSyncRequestDenied,
                 ZRRemoteLibraryFileServerSyncRequestFailed})
            ZRNotificationCenter::defaultCenter().addObserver(this, name, ZRObjectReference::variant(peer.get()),
                [this](const ZRNotification& note) { names.append(note.name()); });
    }
    // The registered callbacks capture this, so they have to be gone before names is destroyed. A
    // destructor's body runs before the members are torn down, which gives that order.
    ~PeerNotes() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
};

class LibraryPeerTest : public ::testing::Test {
protected:
    // The keeper must exist first because the own peer is created with a reference to it. The own
    // peer is in state 3 and has a different identifier from the default of peer(), so the two are
    // told apart by user name.
    void SetUp() override
    {
        keeper = std::make_shared<StandInKeeper>();
        keeper->local = ZRLibraryPeer::create(QStringLiteral("Own"), QStringLiteral("own.local."), QStringLiteral("local."),
            serviceType, QStringLiteral("OWN"), 17320, {QStringLiteral("10.0.0.1")}, 3, keeper);
    }
    std::shared_ptr<ZRLibraryPeer> peer(unsigned linkState = 0, const QString& identifier = QStringLiteral("LIB-B"))
    {
        auto made = ZRLibraryPeer::create(QStringLiteral("Bee"), QStringLiteral("bee.local."), QStringLiteral("local."),
            serviceType, identifier, 17321, {QStringLiteral("10.0.0.2")}, linkState, keeper);
        // Without this entry persistLinkedPeerWithID would not find the peer, and an approval
        // would not bring it to state 3 through the keeper.
        keeper->peers.append(made);
        return made;
    }
    // Both directions' passwords, as a completed pairing leaves them.
    void storePairing(const ZRLibraryPeer& paired)
    {
        // A failed ASSERT leaves only this helper, not the calling test, and it requires a
        // function returning void.
        ASSERT_TRUE(keeper->remote->addAccount(paired.userName(), QStringLiteral("there"), nullptr));
        ASSERT_TRUE(keeper->here->addAccount(paired.userName(), QStringLiteral("here"), nullptr));
    }
    // True only when both directions have a password. False means that at least one of them is
    // missing.
    bool hasPairing(const ZRLibraryPeer& paired) const
    {
        return keeper->remote->passwordForAccount(paired.userName()).has_value()
            && keeper->here->passwordForAccount(paired.userName()).has_value();
    }

    std::shared_ptr<StandInKeeper> keeper;
};

// Starts as not called, so a test can tell a completion that has not run from one that reported
// failure.
struct LinkingResult {
    bool called = false;
    bool linked = false;
    ZRError error;
    bool onMainThread = false;
};

ZRLibraryPeer::LinkingCompletion recordInto(std::shared_ptr<LinkingResult> result)
{
    // The lambda shares ownership of the result, so a completion that arrives after the test body
    // has ended still writes to live memory.
    return [result](bool linked, const ZRError& error) {
        EXPECT_FALSE(result->called) << "a pairing's completion runs once";
        result->called = true;
        result->linked = linked;
        result->error = error;
        // The application object's thread counts as the main thread, so a QCoreApplication must
        // exist when a completion runs.
        result->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
}

// There are two kinds of refusal. A peer in the wrong state or without a controller answers
// notFound and leaves the completion alone, while a missing own peer also calls it with error
// 3001. The main loop is not run here, so that call has to come from within link() itself.
TEST_F(LibraryPeerTest, APairingThatCannotStartAnswersNotFoundAndChangesNothing)
{
    const struct {
        const char* name;
        unsigned linkState;
        bool controller;
        bool ownBroadcastSeen;
        bool completionCalled;
    } cases[] = {
        {"a pairing peer", 1, true, true, false},
        {"a paired peer", 3, true, true, false},
        {"an offline paired peer", 2, true, true, false},
        {"a peer without a controller", 0, false, true, false},
        {"before this computer's own broadcast", 0, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keeper->makesControllers = c.controller;
        // Kept so that the row which clears the own peer can put it back for whatever follows.
        const auto saved = keeper->local;
        if (!c.ownBroadcastSeen)
            keeper->local.reset();
        const auto candidate = peer(c.linkState);
        const auto result = std::make_shared<LinkingResult>();
        EXPECT_EQ(candidate->link(recordInto(result)), ZRLibraryPeer::notFound);
        EXPECT_EQ(candidate->peerLinkState(), c.linkState);
        EXPECT_EQ(result->called, c.completionCalled);
        if (c.completionCalled) {
            EXPECT_FALSE(result->linked);
            EXPECT_EQ(result->error.domain(), ZRLibraryPeerBrowserErrorDomain);
            EXPECT_EQ(result->error.code(), 3001);
        }
        // May be null, since a refused peer need not have asked for a controller. If there is one,
        // no code may have gone out through it.
        if (keeper->lastController)
            EXPECT_FALSE(keeper->lastController->sentCode.has_value());
        keeper->local = saved;
        keeper->makesControllers = true;
        // Dropped so that the check above cannot look at a controller made for an earlier row.
        keeper->lastController.reset();
    }
}

// Follows one pairing from start to end: link() advertises the own peer, sends the code and moves
// to state 1, then waits. The approval moves it to 3, persists the user name, refreshes the
// credentials and finally reports through the completion.
TEST_F(LibraryPeerTest, LinkingAdvertisesThisComputerSendsTheFourDigitCodeAndTheApprovalPairs)
{
    const auto candidate = peer();
    PeerNotes notes(candidate);
    const auto result = std::make_shared<LinkingResult>();
    const qint64 code = candidate->link(recordInto(result));
    ASSERT_GE(code, 0);
    ASSERT_LT(code, 10000);
    ASSERT_TRUE(keeper->lastController);
    EXPECT_EQ(keeper->lastController->advertised, keeper->local->dictionary()) << "this computer, not the peer";
    ASSERT_TRUE(keeper->lastController->sentCode.has_value());
    // Length and value are checked separately because the number alone loses its zeros: code 42
    // has to travel as "0042", which has four characters and still reads back as 42.
    EXPECT_EQ(keeper->lastController->sentCode->size(), 4);
    EXPECT_EQ(keeper->lastController->sentCode->toLongLong(), code);
    EXPECT_EQ(candidate->peerLinkState(), 1u);
    // The condition is never true, so the loop runs for the full 50 ms. A completion queued too
    // early would be delivered in that time; without the loop the next check would pass even if
    // one were waiting.
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(result->called) << "an accepted request waits for the other computer's user";

    EXPECT_TRUE(candidate->linkingRequestApproved());
    EXPECT_EQ(candidate->peerLinkState(), 3u);
    EXPECT_EQ(keeper->persisted, QStringList{candidate->userName()});
    EXPECT_EQ(keeper->lastController->credentialRefreshes, 1);
    EXPECT_TRUE(notes.names.contains(ZRRemoteLibraryFileServerSyncRequestApproved));
    // State, persistence and notification are checked right after the approval, but the completion
    // needs the main loop to run.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return result->called; }));
    EXPECT_TRUE(result->linked);
    EXPECT_TRUE(result->error.isNull());
    EXPECT_TRUE(result->onMainThread);
}

TEST_F(LibraryPeerTest, ASmallCodeGoesOutWithLeadingZeros)
{
    // The code is random: link until one below 1000 comes (about one in ten).
    for (int attempt = 0; attempt < 500; ++attempt) {
        // Each attempt needs a peer of its own: a successful link() leaves the peer in state 1,
        // where another link() answers notFound. A new peer also gets a new controller, so
        // lastController holds this attempt's code.
        const auto candidate = peer(0, QStringLiteral("LIB-%1").arg(attempt));
        // An empty completion is allowed; the caller then only has the returned code.
        const qint64 code = candidate->link({});
        ASSERT_NE(code, ZRLibraryPeer::notFound);
        ASSERT_TRUE(keeper->lastController->sentCode.has_value());
        EXPECT_EQ(*keeper->lastController->sentCode, QString::asprintf("%04lld", code));
        if (code < 1000) {
            EXPECT_TRUE(keeper->lastController->sentCode->startsWith(u'0'));
            return;
        }
    }
    // With one chance in ten per attempt, missing 500 times in a row has a probability of about 1
    // in 10 to the power of 22, so landing here points to the code generation and not to bad luck.
    FAIL() << "no code below 1000 in 500 pairings";
}

// link() still returns a code in both rows, because the pairing did start. The failure reaches the
// caller through the completion, with the controller's own error passed on unchanged.
TEST_F(LibraryPeerTest, AFailedAdvertisementOrARefusedRequestEndsThePairingAndTellsTheCaller)
{
    const ZRError busy(QStringLiteral("ZRLibraryPeerFileAccessControllerErrorDomain"), 1, QStringLiteral("Remote device busy"));
    const ZRError unreachable(QStringLiteral("ZRHTTPClient"), -1004, QStringLiteral("Could not connect"));
    const struct {
        const char* name;
        ZRError advertisement;
        bool accepted;
        ZRError request;
        ZRError expected;
        bool sent;
    } cases[] = {
        {"the advertisement fails", unreachable, true, {}, unreachable, false},
        {"the request is answered 503", {}, false, busy, busy, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keeper->lastController.reset();
        // The row's name serves as identifier, so each row has a separate peer with its own
        // controller and link state.
        const auto candidate = peer(0, QString::fromLatin1(c.name));
        // Asking for the controller now makes the keeper create it, so its answers can be set
        // before link() uses it. The peer keeps that controller, and link() finds the same one.
        ASSERT_TRUE(candidate->peerController());
        keeper->lastController->advertisementError = c.advertisement;
        keeper->lastController->requestAccepted = c.accepted;
        keeper->lastController->requestError = c.request;
        const auto result = std::make_shared<LinkingResult>();
        EXPECT_NE(candidate->link(recordInto(result)), ZRLibraryPeer::notFound);
        // The two steps run in order: a failed advertisement stops the pairing before any code is
        // sent, whereas a refusal can only come after sending.
        EXPECT_EQ(keeper->lastController->sentCode.has_value(), c.sent);
        // The state has already fallen back to 0 before the main loop delivers the completion.
        EXPECT_EQ(candidate->peerLinkState(), 0u);
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return result->called; }));
        EXPECT_FALSE(result->linked);
        EXPECT_EQ(result->error, c.expected);
        EXPECT_EQ(result->error.localizedDescription(), c.expected.localizedDescription());
        // A refused request is reported on the main thread.
        if (!c.accepted)
            EXPECT_TRUE(result->onMainThread);
        // A later event finds no completion to call again.
        EXPECT_FALSE(candidate->linkingRequestFailed(unreachable));
    }
}

// Late or stray answers must not alter a peer that is not in state 1. Both calls return false, and
// neither the state, the persisted list nor the notifications change.
TEST_F(LibraryPeerTest, AnApprovalCountsOnlyWhilePairing)
{
    for (const unsigned state : {0u, 2u, 3u}) {
        SCOPED_TRACE(state);
        const auto candidate = peer(state, QStringLiteral("LIB-%1").arg(state));
        // Made after the peer, so nothing posted during its creation can be counted.
        PeerNotes notes(candidate);
        EXPECT_FALSE(candidate->linkingRequestApproved());
        EXPECT_FALSE(candidate->linkingRequestDenied());
        EXPECT_EQ(candidate->peerLinkState(), state);
        EXPECT_TRUE(keeper->persisted.isEmpty());
        EXPECT_TRUE(notes.names.isEmpty());
    }
}

// An incoming request moves the peer to state 1, but the state before it must be remembered.
// Traced for the second row: 2 becomes 1 on the request, and the failure restores 2, not 0 or 3.
TEST_F(LibraryPeerTest, ARequestFromAPairedPeerKeepsTheOldPairingUntilTheNewOneIsApproved)
{
    const struct {
        const char* name;
        unsigned before;
        std::function<void(ZRLibraryPeer&)> outcome;
        unsigned after;
        bool pairingKept;
    } cases[] = {
        {"denied, paired before", 3, [](ZRLibraryPeer& p) { EXPECT_TRUE(p.linkingRequestDenied()); }, 3, true},
        {"failed, paired and offline before", 2,
            [](ZRLibraryPeer& p) { EXPECT_TRUE(p.linkingRequestFailed(ZRError(QStringLiteral("x"), 1))); }, 2, true},
        {"dismissed, paired before", 3, [](ZRLibraryPeer& p) { p.linkingRequestDismissed(); }, 3, true},
        {"approved, paired before", 3, [](ZRLibraryPeer& p) { EXPECT_TRUE(p.linkingRequestApproved()); }, 3, true},
        {"denied, unpaired before", 0, [](ZRLibraryPeer& p) { EXPECT_TRUE(p.linkingRequestDenied()); }, 0, false},
        {"dismissed, unpaired before", 0, [](ZRLibraryPeer& p) { p.linkingRequestDismissed(); }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto candidate = peer(c.before, QString::fromLatin1(c.name));
        // Unpaired rows get no passwords, so pairingKept is false for them from the start and the
        // outcome must not create any.
        if (c.before != 0)
            storePairing(*candidate);
        EXPECT_TRUE(candidate->receivedLinkingRequest());
        EXPECT_EQ(candidate->peerLinkState(), 1u);
        EXPECT_EQ(hasPairing(*candidate), c.before != 0) << "nothing is forgotten before the user answers";
        EXPECT_TRUE(keeper->forgotten.isEmpty());
        c.outcome(*candidate);
        EXPECT_EQ(candidate->peerLinkState(), c.after);
        EXPECT_EQ(hasPairing(*candidate), c.pairingKept);
        // The keeper is shared by all rows, and the next row expects this list to be empty before
        // its own outcome runs.
        keeper->forgotten.clear();
    }
}

// The answer tells whether there was something to end. State 0 returns false and leaves even
// stored passwords alone; states 1, 2 and 3 return true, and both directions' passwords go. A peer
// that is online stays in the cache in state 0, so it can be paired again.
TEST_F(LibraryPeerTest, UnlinkingForgetsThePairingAndOnlyAnOfflinePeerLeavesTheCache)
{
    const struct {
        const char* name;
        unsigned state;
        bool answer;
        bool leavesCache;
    } cases[] = {
        {"unpaired", 0, false, false},
        {"pairing", 1, true, false},
        {"paired and offline", 2, true, true},
        {"paired and online", 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keeper->removedFromCache.clear();
        keeper->forgotten.clear();
        const auto candidate = peer(c.state, QString::fromLatin1(c.name));
        // Passwords are stored in every row, the unpaired one too; otherwise that row could not
        // show that a refused unlink() leaves them in place.
        storePairing(*candidate);
        EXPECT_EQ(candidate->unlink(), c.answer);
        EXPECT_EQ(candidate->peerLinkState(), 0u);
        EXPECT_EQ(keeper->removedFromCache.contains(candidate->identifier()), c.leavesCache);
        EXPECT_EQ(hasPairing(*candidate), !c.answer);
        EXPECT_EQ(keeper->forgotten.contains(candidate->identifier()), c.answer);
    }
}

TEST_F(LibraryPeerTest, EqualityIsByIdentifierAndTheStricterTestComparesFourTexts)
{
    const auto one = peer(0, QStringLiteral("SAME"));
    // The copy must be independent: if renaming it also renamed the first peer, the stricter
    // comparison below would find them equal.
    const auto renamed = one->copy();
    renamed->setName(QStringLiteral("Another name"));
    EXPECT_TRUE(*one == *renamed);
    EXPECT_FALSE(one->isEqualToPeer(*renamed));
    EXPECT_TRUE(one->isEqualToPeer(*one->copy()));
    const ZRHistoricalLibraryPeer remembered(*one);
    EXPECT_TRUE(remembered.isEqualToPeer(*one));
    EXPECT_TRUE(one->isEqualToPeer(remembered));
    // The exact text matters because passwords are filed under it and persistence is asked for by
    // it. With another format, pairings stored earlier would no longer be found.
    EXPECT_EQ(one->userName(), QStringLiteral("_tomely3-sync._tcp.___SAME"));
}

// A Bonjour peer is reached by its host and an advertised one by its address, so only a change to
// the matching field drops the controller. Setting the same host again is no change.
TEST_F(LibraryPeerTest, TheControllerIsDroppedOnlyWhenTheAddressingItWasMadeForChanges)
{
    const struct {
        const char* name;
        bool bonjour;
        std::function<void(ZRLibraryPeer&)> change;
        bool dropped;
    } cases[] = {
        {"the same host again", true, [](ZRLibraryPeer& p) { p.setHost(p.host()); }, false},
        {"a new host of a Bonjour peer", true, [](ZRLibraryPeer& p) { p.setHost(QStringLiteral("other.local.")); }, true},
        {"a new host of an advertised peer", false, [](ZRLibraryPeer& p) { p.setHost(QStringLiteral("other.local.")); }, false},
        {"a new address of an advertised peer", false, [](ZRLibraryPeer& p) { p.setAddress(QStringLiteral("10.0.0.9")); }, true},
        {"a new address of a Bonjour peer", true, [](ZRLibraryPeer& p) { p.setAddress(QStringLiteral("10.0.0.9")); }, false},
        {"going offline", true, [](ZRLibraryPeer& p) { p.setLinkState(2); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto candidate = peer(3, QString::fromLatin1(c.name));
        candidate->setDiscoveredByBonjour(c.bonjour);
        // Held for the whole row, so a newly made controller cannot land at the same memory
        // address and pass for the old one in the pointer comparison.
        const auto first = candidate->peerController();
        ASSERT_TRUE(first);
        c.change(*candidate);
        const auto after = candidate->peerController();
        // An offline peer answers null, so there is no second controller to compare and the row's
        // dropped value is not consulted.
        if (candidate->peerLinkState() == 2)
            EXPECT_FALSE(after) << "an offline peer has no controller";
        else
            EXPECT_EQ(after == first, !c.dropped);
    }
}

// An error's text takes precedence over the sync state in localizedStatus(). Setting an error
// posts nothing, which the exact list of notifications near the end depends on.
TEST_F(LibraryPeerTest, StatesClearTheSyncErrorAndAnnounceOnlyChanges)
{
    const auto candidate = peer(3);
    PeerNotes notes(candidate);
    const ZRError failed(QStringLiteral("ZRLibraryPeerFileAccessControllerErrorDomain"), 2, QStringLiteral("Error while syncing"));
    candidate->setSyncError(failed);
    EXPECT_EQ(candidate->localizedStatus(), QStringLiteral("Error while syncing"));
    candidate->setSyncState(4);
    EXPECT_EQ(candidate->syncError(), failed) << "only a new sync clears the error";
    candidate->setSyncState(5);
    EXPECT_TRUE(candidate->syncError().isNull());
    EXPECT_EQ(candidate->localizedStatus(), QStringLiteral("Syncing with remote library"));
    // Repeating state 5 posts nothing. The error is set again afterwards, so that the link state
    // changes below have something to clear or to leave.
    candidate->setSyncState(5);
    candidate->setSyncError(failed);
    candidate->setLinkState(3);
    EXPECT_EQ(candidate->syncError(), failed) << "an unchanged link state changes nothing";
    candidate->setLinkState(2);
    EXPECT_TRUE(candidate->syncError().isNull());
    // Three entries from six state and error changes: sync state 4, sync state 5 and link state 2.
    // The repeated values and the two errors add none.
    EXPECT_EQ(notes.names, (QStringList{ZRLibraryPeerSyncStateUpdated, ZRLibraryPeerSyncStateUpdated,
                               ZRLibraryPeerLinkStateUpdated}));
    candidate->setSyncState(0);
    EXPECT_EQ(candidate->localizedStatus(), QStringLiteral("Connected"));
}

// Builds the raw bytes of a socket address, with the port left at zero. Any family other than the
// two internet ones becomes a local socket address. QByteArray copies the structure, so the result
// outlives the local variable.
QByteArray socketAddress(int family, const char* text)
{
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
        return QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
    }
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the structure was zeroed, so the path
    // stays terminated even if the text is cut.
    std::strncpy(address.sun_path, text, sizeof(address.sun_path) - 1);
    return QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
}

QByteArray linkLocalOnLoopback()
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::5", &address.sin6_addr);
    // The scope is the interface's index on this machine, and the test expects it back as the name
    // after the percent sign. It relies on the loopback interface being called "lo", as on Linux.
    address.sin6_scope_id = if_nametoindex("lo");
    return QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
}

TEST(LibraryPeerAddresses, SocketAddressesAreReadByTheirFamilyAndOthersGiveNothing)
{
    // The short rows cut the structure inside the address bytes, or even inside the family field.
    // Reading the family alone is therefore not enough: the length has to be checked before the
    // address is read.
    const struct {
        const char* name;
        QByteArray data;
        QString text;
    } cases[] = {
        {"IPv4", socketAddress(AF_INET, "192.168.1.20"), QStringLiteral("192.168.1.20")},
        {"IPv6", socketAddress(AF_INET6, "fe80::1c2:3ff:fe04:506"), QStringLiteral("fe80::1c2:3ff:fe04:506")},
        {"a local socket", socketAddress(AF_UNIX, "/tmp/x"), {}},
        {"IPv6 link-local on an interface", linkLocalOnLoopback(), QStringLiteral("fe80::5%lo")},
        {"IPv4 cut short", socketAddress(AF_INET, "10.1.2.3").left(6), {}},
        {"IPv6 cut short", socketAddress(AF_INET6, "::2").left(16), {}},
        {"one byte", QByteArray(1, '\x02'), {}},
        {"nothing", QByteArray(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZRLibraryPeer::stringFromAddressData(c.data), c.text);
    }
    // The address list takes texts and raw socket addresses mixed. Texts are kept as they are,
    // readable bytes become text, and the local socket disappears without leaving an empty entry;
    // the order of the rest is kept.
    const auto made = ZRLibraryPeer::create(QStringLiteral("n"), QStringLiteral("h"), QStringLiteral("d"), serviceType,
        QStringLiteral("I"), 1,
        {QStringLiteral("10.9.8.7"), socketAddress(AF_UNIX, "/tmp/y"), socketAddress(AF_INET6, "2001:db8::5")}, 0, {});
    EXPECT_EQ(made->addresses(), (QStringList{QStringLiteral("10.9.8.7"), QStringLiteral("2001:db8::5")}));
}

TEST(LibraryPeerAddresses, ThisComputersAddressesLeaveOutLoopbackAndComeShortestFirst)
{
    const QStringList own = ZRLibraryPeer::localPeerIPAddresses();
    EXPECT_FALSE(own.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(own.contains(QStringLiteral("::1")));
    // Length decides first and text order second, so an eight-character address comes before a
    // twelve-character one whatever their digits. The comparison is strict, so a duplicate fails
    // as well.
    for (qsizetype i = 1; i < own.size(); ++i) {
        EXPECT_TRUE(own[i - 1].size() < own[i].size() || (own[i - 1].size() == own[i].size() && own[i - 1] < own[i]))
            << own.join(u' ').toStdString();
    }
    // A machine with nothing but loopback has an empty list, and first() below needs at least one
    // entry.
    if (own.isEmpty())
        return;
    const auto mine = ZRLibraryPeer::create({}, {}, {}, serviceType, QStringLiteral("I"), 1, {own.first()}, 0, {});
    EXPECT_TRUE(mine->isLocalHost());
    const auto other = ZRLibraryPeer::create({}, {}, {}, serviceType, QStringLiteral("I"), 1, {QStringLiteral("198.51.100.7")}, 0, {});
    // This address comes from a range reserved for documentation, so a machine should not have it.
    // Comparing with the list instead of expecting false keeps the test right even on one that
    // does.
    EXPECT_EQ(other->isLocalHost(), own.contains(QStringLiteral("198.51.100.7")));
}

TEST_F(LibraryPeerTest, ArchivesKeepTheirKeysAndARememberedPeerComesBackOffline)
{
    const auto original = peer(3);
    original->setSessionIdentifier(QStringLiteral("session-b"));
    const QVariantMap archive = original->archive();
    // QVariantMap returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // catches an added key as well as a renamed or lost one.
    EXPECT_EQ(archive.keys(), (QStringList{QStringLiteral("addresses"), QStringLiteral("domain"), QStringLiteral("host"),
                                  QStringLiteral("identifier"), QStringLiteral("linkstate"), QStringLiteral("name"),
                                  QStringLiteral("port"), QStringLiteral("type")}));
    const auto decoded = ZRLibraryPeer::fromArchive(archive);
    EXPECT_TRUE(decoded->isEqualToPeer(*original));
    EXPECT_EQ(decoded->port(), 17321);
    EXPECT_EQ(decoded->addresses(), original->addresses());
    EXPECT_EQ(decoded->peerLinkState(), 3u);
    // An archive carries no keeper, so a decoded peer starts without one.
    EXPECT_TRUE(decoded->keeper().expired());
    EXPECT_TRUE(decoded->sessionIdentifier().isEmpty()) << "not archived";

    // A remembered peer keeps just four entries, enough for isEqualToPeer(). Port, addresses and
    // domain do not survive, so the peer made from it has port 1, no addresses and an empty
    // domain.
    const ZRHistoricalLibraryPeer remembered = ZRHistoricalLibraryPeer::fromArchive(ZRHistoricalLibraryPeer(*original).archive());
    EXPECT_EQ(ZRHistoricalLibraryPeer(*original).archive().size(), 4);
    const auto back = ZRLibraryPeer::createFromHistorical(remembered, keeper);
    EXPECT_TRUE(back->isEqualToPeer(*original));
    EXPECT_EQ(back->port(), 1);
    EXPECT_TRUE(back->addresses().isEmpty());
    EXPECT_TRUE(back->domain().isEmpty());
    EXPECT_EQ(back->peerLinkState(), 2u);
    EXPECT_FALSE(back->peerController());
    // Covers the whole test: creating, archiving and restoring peers ask for no controller, and
    // neither does peerController() on an offline peer.
    EXPECT_EQ(keeper->controllersMade, 0);
}

TEST_F(LibraryPeerTest, ANewerViewOfTheSameComputerIsTakenAndAnotherComputersIsRefused)
{
    const auto cached = peer(3);
    cached->setDiscoveredByBonjour(true);
    // Differs from the cached peer in name, host, port and address, and has link state 0 and no
    // Bonjour flag. That shows which values are taken over and which of the cached peer's stay.
    const auto seen = ZRLibraryPeer::create(QStringLiteral("Bee renamed"), QStringLiteral("bee2.local."), QString(), serviceType,
        cached->identifier(), 17400, {QStringLiteral("10.0.0.3")}, 0, {});
    seen->setSessionIdentifier(QStringLiteral("restarted"));
    seen->setAddress(QStringLiteral("10.0.0.3"));
    EXPECT_TRUE(cached->updateMutableProperties(*seen));
    EXPECT_EQ(cached->name(), QStringLiteral("Bee renamed"));
    EXPECT_EQ(cached->host(), QStringLiteral("bee2.local."));
    EXPECT_EQ(cached->port(), 17400);
    EXPECT_EQ(cached->sessionIdentifier(), QStringLiteral("restarted"));
    EXPECT_EQ(cached->address(), QStringLiteral("10.0.0.3"));
    EXPECT_TRUE(cached->discoveredByBonjour()) << "either side's Bonjour flag counts";
    EXPECT_EQ(cached->peerLinkState(), 3u) << "the link state is not a view's";

    // Its name is "Bee", the cached peer's name before the update, so a wrongly accepted view
    // would show in the last check.
    const auto stranger = peer(0, QStringLiteral("OTHER"));
    EXPECT_FALSE(cached->updateMutableProperties(*stranger));
    EXPECT_EQ(cached->name(), QStringLiteral("Bee renamed"));
}

TEST_F(LibraryPeerTest, ThisComputersOwnBroadcastIsKnownBySessionAndLibrary)
{
    const auto own = ZRLibraryPeer::create({}, {}, {}, serviceType, QStringLiteral("OWN"), 1, {}, 0, keeper);
    own->setSessionIdentifier(QStringLiteral("session-own"));
    EXPECT_TRUE(own->isOwnLibrary());
    // The identifier still matches, but the session does not, so the same library seen from
    // another run does not count as this one.
    own->setSessionIdentifier(QStringLiteral("an earlier run"));
    EXPECT_FALSE(own->isOwnLibrary());
}

} // namespace
