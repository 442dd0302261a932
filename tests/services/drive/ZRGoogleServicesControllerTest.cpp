// The Drive link's controller against a Drive fake on 127.0.0.1: list cycles
// with every page and folder, the caches they leave, suspension on errors and
// resumption on the next tick, on a manual clock.

#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/services/drive/DriveTestService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

using zr::test::drive::DriveService;

// Runs a Drive controller through whole list cycles and checks its caches, errors, timer and the
// requests it sent. The main fixture installs a secret store, a manual clock and this switchable
// network status as process-wide defaults before a controller is made, and takes them away once it
// is gone. Requests wait for a delay on the manual clock, so tests alternate between pumping
// events and advancing that clock until a condition holds. The fake's answers are changed under
// its mutex while a controller is running. The closing tests cover sign-in against a Python peer,
// the folder allow-list kept in a library, and the shared instance.
class SettableReachability : public ZRReachability {
public:
    ZRReachabilityStatus currentStatus() const override
    {
        return reachable ? ZRReachabilityStatus::Reachable : ZRReachabilityStatus::NotReachable;
    }
    // Atomic, so a test can flip it while another thread asks for the status. It starts as
    // reachable, and a test that needs an outage clears it.
    std::atomic<bool> reachable{true};
};

// Runs the Qt event loop and the dispatch queues in turn on the calling thread, without moving the
// manual clock. A predicate that stays false uses up all 4000 turns, at least 0.8 seconds of
// sleep, and tests use that to show that nothing happens.
template <class Predicate> bool pumpUntil(Predicate done)
{
    // Bounded by turns of the loop, not by time.
    for (int turn = 0; turn < 4000 && !done(); ++turn) {
        QCoreApplication::processEvents();
        static_cast<void>(zr::drainDispatch(std::chrono::milliseconds(5)));
        // Lets a peer in another process answer.
        QThread::usleep(200);
    }
    // Asked once more, so a condition met during the last turn still counts.
    return done();
}

// Gives each test a fresh fake, secret store and clock, and one slot for the controller that
// TearDown shuts down.
class GoogleServicesControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These defaults must be in place before a test makes its controller, which starts work as
        // soon as it is made.
        ZRSecretStore::setDefaultStore(secrets);
        ZRClock::setShared(clock);
        ZRNetworkStatusController::sharedNetworkStatusController()->setReachability(reachability);
        // Counts finished list cycles. The closure holds the fixture's address, so the token is
        // kept for TearDown to remove the observer.
        center = ZRNotificationCenter::defaultCenter().addObserver(this,
            ZRGoogleDriveFeedRequestsDidCompleteNotification, {}, [this](const ZRNotification&) { ++completedCycles; });
    }
    void TearDown() override
    {
        // The observer goes first, so that a late notification cannot reach a fixture being torn
        // down. The controller is then suspended and released, and work already queued is drained
        // while the manual clock, network status and secret store are still installed.
        ZRNotificationCenter::defaultCenter().removeObserver(center);
        // A test may end before it has made a controller.
        if (controller)
            controller->suspendAllOperations();
        controller.reset();
        static_cast<void>(zr::drainDispatch(std::chrono::milliseconds(2000)));
        ZRClock::setShared(nullptr);
        ZRNetworkStatusController::sharedNetworkStatusController()->setReachability(nullptr);
        ZRSecretStore::setDefaultStore(nullptr);
    }

    // Builds a client whose three endpoints all lie on the loopback fake. Signed in means that an
    // access token is set directly, with the other token fields left empty, so no sign-in flow
    // runs.
    std::shared_ptr<ZROAuth2Client> makeClient(bool signedIn)
    {
        ZROAuth2Configuration configuration;
        configuration.clientID = QStringLiteral("dummy-client.example");
        configuration.clientSecret = QStringLiteral("dummy-secret");
        configuration.apiBaseURL = drive.server.url(QStringLiteral("/drive/v3/"));
        configuration.tokenURL = drive.server.url(QStringLiteral("/token"));
        configuration.authorizationURL = drive.server.url(QStringLiteral("/auth"));
        // Together with the client ID this names the stored secret; the sign-out test looks it up
        // under the same pair.
        configuration.tokenService = ZRGooglePlusKeychainAuthItemName;
        auto client = ZROAuth2Client::create(configuration, QStringLiteral("test.drive.client"));
        if (signedIn)
            client->setTokens(ZROAuth2Tokens{QStringLiteral("drive-access"), {}, {}});
        return client;
    }

    // A controller set up signed in, its first list cycle done.
    void startSignedIn()
    {
        // No refresh is asked for: making the controller starts the first list cycle by itself.
        controller = ZRGoogleServicesController::make(makeClient(true), nullptr);
        // Counts from zero, so this holds only for the first controller of a test.
        ASSERT_TRUE(settle([&] { return completedCycles == 1; }));
    }

    // Moves past one request delay and lets the requests run.
    void advanceRequestDelay() { clock->advance(std::chrono::milliseconds(1000)); }

    // Lets the requests run, one request delay after another (requests asked
    // for by answers wait a delay of their own), until the predicate holds.
    template <class Predicate> bool settle(Predicate done)
    {
        // Pumps before it advances, so a condition that already holds leaves the clock alone.
        // After eight advances, 8000 ms of manual time, one last pump lets the final requests
        // finish.
        for (int step = 0; step < 8; ++step) {
            if (pumpUntil(done))
                return true;
            advanceRequestDelay();
        }
        return pumpUntil(done);
    }

    // Two folders with one document each and one document in no folder. Tests rely on the numbers
    // that follow from this: five entries, three list pages and two folder requests. It runs
    // before a controller exists, so it writes the files without the mutex.
    void addLibrary()
    {
        drive.files = QJsonArray{
            DriveService::file(QStringLiteral("fold-a"), QStringLiteral("Reading"), ZRGoogleDriveFolderMIMEType),
            DriveService::file(QStringLiteral("fold-b"), QStringLiteral("Drafts"), ZRGoogleDriveFolderMIMEType),
            DriveService::file(
                QStringLiteral("doc-1"), QStringLiteral("In A"), ZRGoogleDrivePDFMIMEType, {QStringLiteral("fold-a")}),
            DriveService::file(QStringLiteral("doc-2"), QStringLiteral("In B"), ZRGoogleDriveDocumentMIMEType,
                {QStringLiteral("fold-b")}),
            DriveService::file(QStringLiteral("doc-3"), QStringLiteral("Loose"), ZRGoogleDrivePDFMIMEType)};
    }

    // Keeps the order of the entries, so comparisons against these lists check order too.
    static QStringList identifiers(const QList<ZRGoogleDriveEntry>& entries)
    {
        QStringList ids;
        for (const auto& entry : entries)
            ids.append(entry.identifier);
        return ids;
    }

    // Members are destroyed in reverse order, so the fake outlives the clock, the secret store and
    // the controller declared after it.
    DriveService drive;
    const std::shared_ptr<ZRMemorySecretStore> secrets = std::make_shared<ZRMemorySecretStore>();
    const std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    const std::shared_ptr<SettableReachability> reachability = std::make_shared<SettableReachability>();
    ZRNotificationCenter::Token center{};
    // Tests that go on to a second cycle save this value and wait for it to grow, rather than
    // expect a fixed number.
    std::atomic<int> completedCycles{0};
    std::shared_ptr<ZRGoogleServicesController> controller;
};

TEST_F(GoogleServicesControllerTest, aListCycleFetchesEveryPageAndEveryFolderAndFilesTheDocuments)
{
    addLibrary();
    startSignedIn();

    EXPECT_EQ(identifiers(controller->allDocuments().value_or(QList<ZRGoogleDriveEntry>())),
        (QStringList{u"fold-a"_s, u"fold-b"_s, u"doc-1"_s, u"doc-2"_s, u"doc-3"_s}));
    // The folders are picked out of the whole list by type and keep its order.
    EXPECT_EQ(identifiers(controller->folderDocuments()), (QStringList{u"fold-a"_s, u"fold-b"_s}));
    const auto byFolder = controller->documentsByFolderMap();
    EXPECT_EQ(byFolder.value(u"fold-a"_s), QSet<QString>{u"doc-1"_s});
    EXPECT_EQ(byFolder.value(u"fold-b"_s), QSet<QString>{u"doc-2"_s});
    // Only the document in no folder is unfiled.
    EXPECT_EQ(identifiers(controller->unfiledDocuments()), QStringList{u"doc-3"_s});
    // An entry with nothing but an identifier is enough to look up a folder's documents.
    ZRGoogleDriveEntry folder;
    folder.identifier = u"fold-a"_s;
    EXPECT_EQ(identifiers(controller->documentsInFolder(folder)), QStringList{u"doc-1"_s});

    // Three pages of the whole list, each asking for pages of 1000 and the fields.
    const auto requests = drive.requestsTo("/drive/v3/files");
    // Folder requests go to the same path with a parent clause in the query, so pages of the whole
    // list are told apart by the exact query "trashed = false". The fake spreads the five files
    // over three pages although 1000 per page are asked for.
    int listPages = 0;
    for (const auto& request : requests) {
        EXPECT_EQ(DriveService::queryValue(request, u"pageSize"_s), u"1000"_s);
        EXPECT_TRUE(DriveService::queryValue(request, u"fields"_s).startsWith(u"nextPageToken,files("_s));
        if (DriveService::queryValue(request, u"q"_s) == u"trashed = false"_s)
            ++listPages;
    }
    EXPECT_EQ(listPages, 3);
    // A finished cycle leaves no folder marked as still waiting for its feed.
    EXPECT_TRUE(controller->foldersWithRequestedFeeds().isEmpty());
    EXPECT_TRUE(controller->errors().isEmpty());
    EXPECT_FALSE(controller->isSuspended());
}

TEST_F(GoogleServicesControllerTest, aFolderIdentifierIsQuotedSoItListsOnlyItself)
{
    // Put into a query as it stands, this identifier would end the quoted string after the x and
    // add a condition of its own: 'x' or '1'='1' in parents.
    const QString hostile = QStringLiteral("x' or '1'='1");
    drive.files = QJsonArray{DriveService::file(hostile, u"Hostile"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"inside"_s, u"Inside"_s, ZRGoogleDrivePDFMIMEType, {hostile}),
        DriveService::file(u"back\\slash"_s, u"Slash"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"elsewhere"_s, u"Elsewhere"_s, ZRGoogleDrivePDFMIMEType, {u"other"_s})};
    startSignedIn();

    ZRGoogleDriveEntry folder;
    folder.identifier = hostile;
    // "elsewhere" has another parent, so it would show up here if the identifier were read as a
    // condition.
    EXPECT_EQ(identifiers(controller->documentsInFolder(folder)), QStringList{u"inside"_s});
    // Collects the parents as the fake reads them back from the queries: both identifiers must
    // come through the escaping unchanged. Sorting makes the order of the folder requests
    // irrelevant.
    QStringList parents;
    for (const auto& request : drive.requestsTo("/drive/v3/files"))
        if (const auto parent = DriveService::parentInQuery(DriveService::queryValue(request, u"q"_s)))
            parents.append(*parent);
    parents.sort();
    EXPECT_EQ(parents, (QStringList{u"back\\slash"_s, hostile}));
    // The quote and the backslash each get a backslash in front. Backslashes have to be doubled
    // before quotes are escaped, or the one added for the quote would be doubled as well.
    EXPECT_EQ(zr::drive::fullTextQuery(u"it's \\ here"_s),
        u"fullText contains 'it\\'s \\\\ here' and mimeType != 'application/vnd.google-apps.folder' and trashed = false"_s);
}

TEST_F(GoogleServicesControllerTest, aFailedListSuspendsKeepsTheCacheAndTheNextTickResumes)
{
    // One way for the list request to go wrong, with a name for the failure trace.
    struct Case {
        const char* name;
        zr::test::RecordedAnswer answer;
    };
    // The first four fail by status and the others by content under a 200. In "too deep" the
    // brackets balance, 100 opened and 100 closed inside the files array, so the refusal is not
    // about syntax. "endless token" hands out the same next page token with each answer.
    const Case cases[] = {
        {"refused after refresh", zr::test::RecordedAnswer::text(401, "application/json", "{}")},
        {"forbidden", zr::test::RecordedAnswer::text(403, "application/json", R"({"error":{"code":403}})")},
        {"not found", zr::test::RecordedAnswer::text(404, "application/json", "{}")},
        {"server error", zr::test::RecordedAnswer::text(500, "text/plain", "oops")},
        {"not JSON", zr::test::RecordedAnswer::text(200, "application/json", "{\"files\": [")},
        {"too deep",
            zr::test::RecordedAnswer::text(
                200, "application/json", "{\"files\":[" + QByteArray(100, '[') + QByteArray(100, ']') + "]}")},
        {"endless token",
            zr::test::RecordedAnswer::text(200, "application/json", R"({"files":[],"nextPageToken":"again"})")},
    };
    // One controller goes through all the cases, so each case has to end with it resumed and its
    // errors cleared, or the next would start from the wrong state.
    addLibrary();
    startSignedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The fake reads its overrides while answering, so they change only under its mutex.
            // The inner scope releases it before the test starts pumping.
            const std::lock_guard lock(drive.mutex);
            drive.overrides.insert("/drive/v3/files", c.answer);
            // The refresh gives a token the fake does not take either.
            drive.overrides.insert(
                "/token", zr::test::RecordedAnswer::text(400, "application/json", R"({"error":"invalid_grant"})"));
        }
        zr::test::LogCapture log;
        // Only queues the request, which goes out after the request delay; settle moves the clock
        // that far.
        controller->refreshDocumentList();
        ASSERT_TRUE(settle([&] { return controller->isSuspended(); }));
        // One error although earlier cases failed too, because the resumption between them emptied
        // the list.
        EXPECT_EQ(controller->errors().size(), 1);
        EXPECT_TRUE(log.lines().join(u'\n').contains(u"Suspending Google operations because of error"_s));
        // The list of the last good cycle stays.
        EXPECT_EQ(controller->allDocuments().value_or(QList<ZRGoogleDriveEntry>()).size(), 5);
        // The same error again is not recorded twice.
        controller->suspendAllOperationsBecauseOfError(controller->errors().first());
        EXPECT_EQ(controller->errors().size(), 1);
        // A suspension caused by an error keeps the refresh timer, and its tick is what resumes
        // the controller below. Calling suspendAllOperations directly stops the timer instead.
        EXPECT_TRUE(controller->hasRefreshTimer());

        {
            const std::lock_guard lock(drive.mutex);
            drive.overrides.clear();
        }
        // Read before the clock moves, so the cycle started by the tick is the one waited for.
        const int before = completedCycles;
        // The tick resumes (the network is there) and the list runs again.
        clock->advance(ZRGoogleServicesController::refreshInterval);
        ASSERT_TRUE(settle([&] { return completedCycles > before; }));
        EXPECT_FALSE(controller->isSuspended());
        // Resuming also forgets the recorded error, so the same failure can be recorded anew
        // later.
        EXPECT_TRUE(controller->errors().isEmpty());
    }
}

TEST_F(GoogleServicesControllerTest, aListWhosePagesNeverEndStopsAtThePageLimit)
{
    addLibrary();
    startSignedIn();
    // Drops the requests of the first cycle, so the count below covers the endless list alone.
    drive.server.clearRequests();
    {
        const std::lock_guard lock(drive.mutex);
        drive.endlessPages = true;
    }
    controller->refreshDocumentList();
    ASSERT_TRUE(settle([&] { return controller->isSuspended(); }));
    ASSERT_EQ(controller->errors().size(), 1);
    EXPECT_EQ(controller->errors().first(), ZRError(ZRGoogleServiceErrorDomain, ZRGoogleServiceErrorTooManyPages));
    // Equality shows two things: the list stops right at the limit, and no folder request follows
    // a list that was given up.
    EXPECT_EQ(drive.requestsTo("/drive/v3/files").size(), ZRGoogleServicesController::maximumPages);
    // Pages gathered before the limit are discarded, and the five entries of the last good cycle
    // stay.
    EXPECT_EQ(controller->allDocuments().value_or(QList<ZRGoogleDriveEntry>()).size(), 5);
}

// jq, another reader of JSON, checks the queries every list request sent.
TEST_F(GoogleServicesControllerTest, everyListQueryAsksForPagesOfAThousandAndTheFieldsItReads)
{
    const QString jq = QStandardPaths::findExecutable(u"jq"_s);
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is not installed";
    addLibrary();
    startSignedIn();
    // Each request becomes one object of decoded query names and values, so jq tests what the
    // server would read and not the percent-encoding.
    QJsonArray queries;
    for (const auto& request : drive.requestsTo("/drive/v3/files")) {
        QJsonObject items;
        for (const auto& [name, value] :
            QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItems(QUrl::FullyDecoded))
            items.insert(name, value);
        queries.append(items);
    }
    QProcess tool;
    // With -e jq's exit status follows the result, and false gives a non-zero code. The expected
    // length of 5 is three pages of the whole list plus one request for each of the two folders.
    tool.start(jq,
        {u"-e"_s,
            uR"(length == 5 and all(.[]; .pageSize == "1000" and (.fields | startswith("nextPageToken,files(id,name,mimeType")) and (.q | endswith("trashed = false")))
                           and ([.[] | select(.q | test("^'fold-[ab]' in parents"))] | length) == 2)"_s});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(QJsonDocument(queries).toJson());
    // Ends jq's input; until then it would wait for more and not finish.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString()
                                  << QJsonDocument(queries).toJson().toStdString();
}

TEST_F(GoogleServicesControllerTest, fullTextAndChangesRequestsReadEveryPage)
{
    addLibrary();
    {
        const std::lock_guard lock(drive.mutex);
        // One title with a quote in it to test the escaping, and one folder whose title matches
        // the search, to show that folders are left out.
        drive.files.append(DriveService::file(u"quote"_s, u"it's In here"_s, ZRGoogleDrivePDFMIMEType));
        drive.files.append(DriveService::file(u"fold-in"_s, u"In folder"_s, ZRGoogleDriveFolderMIMEType));
    }
    startSignedIn();
    // The handlers write to these locals by reference, so the test waits for each answer before it
    // goes on.
    std::optional<ZRGoogleDriveFeed> found;
    bool done = false;
    controller->documentListWithFullTextQueryString(u"In"_s, [&](const auto& feed, const ZRError&) {
        found = feed;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    ASSERT_TRUE(found);
    // Documents only: no folder, even one whose name matches.
    EXPECT_EQ(identifiers(found->entries), (QStringList{u"doc-1"_s, u"doc-2"_s, u"quote"_s}));
    // Reset before each request, or settle would return at once on the previous answer.
    done = false;
    controller->documentListWithFullTextQueryString(u"it's"_s, [&](const auto& feed, const ZRError&) {
        found = feed;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    ASSERT_TRUE(found);
    // The quote has to survive the escaping to match this one title: unescaped, it would end the
    // search string after "it".
    EXPECT_EQ(identifiers(found->entries), QStringList{u"quote"_s});

    // The changes from the stored stamp on, both pages, and where the next request starts.
    std::optional<ZRGoogleDriveFeed> changes;
    ZRError failure;
    done = false;
    // Starts at stamp 40. The answer joins the entries of both pages and carries 42, the token
    // from which the next request has to start.
    controller->changesSinceChangestamp(u"40"_s, [&](const auto& feed, const ZRError& error) {
        changes = feed;
        failure = error;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    ASSERT_TRUE(changes) << failure.debugDescription().toStdString();
    EXPECT_EQ(identifiers(changes->entries), (QStringList{u"doc-1"_s, u"doc-9"_s}));
    // The cached title of doc-1 is "In A", so this one must come from the change feed.
    EXPECT_EQ(changes->entries.first().title, u"Changed"_s);
    EXPECT_EQ(changes->newStartPageToken, u"42"_s);
    EXPECT_FALSE(controller->isSuspended());

    done = false;
    // The fake refuses this stamp. The handler is still called, with an empty feed that overwrites
    // the earlier one, so the check on "changes" below is about this answer.
    controller->changesSinceChangestamp(u"bogus"_s, [&](const auto& feed, const ZRError& error) {
        changes = feed;
        failure = error;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_FALSE(changes);
    // A failed change request suspends the controller, unlike a failed metadata request.
    EXPECT_TRUE(controller->isSuspended());
}

// The tick resumes a suspended controller only when the network is reachable; here it is not, so
// both the suspension and its error have to stay.
TEST_F(GoogleServicesControllerTest, withoutTheNetworkTheTickDoesNotResume)
{
    addLibrary();
    controller = ZRGoogleServicesController::make(makeClient(false), nullptr);
    // Not signed in: the first list is refused and suspends.
    ASSERT_TRUE(pumpUntil([&] { return controller->isSuspended() && !controller->errors().isEmpty(); }));
    EXPECT_FALSE(controller->isAuthenticated());
    // The error belongs to the OAuth domain, so the refusal comes from the missing sign-in and not
    // from Drive's service errors.
    EXPECT_EQ(controller->errors().first().domain(), ZROAuth2ErrorDomain);
    reachability->reachable = false;
    // Taken just before the tick, so the comparison at the end shows whether the tick sent
    // anything.
    const auto listsBefore = drive.requestsTo("/drive/v3/files").size();
    clock->advance(ZRGoogleServicesController::refreshInterval);
    // The predicate never holds, so all turns are used and a wrongly started list gets time to
    // reach the fake.
    static_cast<void>(pumpUntil([] { return false; }));
    EXPECT_TRUE(controller->isSuspended());
    EXPECT_EQ(controller->errors().size(), 1);
    EXPECT_EQ(drive.requestsTo("/drive/v3/files").size(), listsBefore);
}

TEST_F(GoogleServicesControllerTest, cachePoliciesAnswerFromTheCacheWithoutARequest)
{
    addLibrary();
    startSignedIn();
    drive.server.clearRequests();
    // Stops the refresh timer, so a timer found later must have been started by the cache policy.
    controller->suspendAllOperations();
    ASSERT_FALSE(controller->hasRefreshTimer());

    bool answered = false;
    // Nothing is pumped between this call and the check, so the handler has to run before the call
    // returns.
    controller->documentListWithCachePolicy(
        ZRGoogleServicesController::UseCache, [&](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError& error) {
            // True only for the full cached list without an error; an empty feed or an error
            // leaves it false.
            answered = feed && feed->entries.size() == 5 && error.isNull();
        });
    // Synchronous, and no timer from policy 1.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(controller->hasRefreshTimer());
    answered = false;
    controller->documentListWithCachePolicy(ZRGoogleServicesController::UseCacheAndRestartTimer,
        [&](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) { answered = feed.has_value(); });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(controller->hasRefreshTimer());
    // Neither policy sent anything, even though the second one restarted the timer.
    EXPECT_TRUE(drive.server.requests().isEmpty());
}

TEST_F(GoogleServicesControllerTest, aRequiredDocumentIsFoundAtOnceOrAfterAFreshList)
{
    addLibrary();
    startSignedIn();
    QString found;
    bool missing = false;
    // The document is in the cache, so the handler runs within the call and the title can be
    // checked without settling.
    controller->requireDocumentWithIdentifier(
        u"doc-2"_s, [&](const ZRGoogleDriveEntry& entry) { found = entry.title; }, [&] { missing = true; });
    EXPECT_EQ(found, u"In B"_s);

    {
        const std::lock_guard lock(drive.mutex);
        // Added on the fake only; the controller's cache does not know this document until it
        // lists again.
        drive.files.append(DriveService::file(u"doc-new"_s, u"New"_s, ZRGoogleDrivePDFMIMEType));
    }
    found.clear();
    controller->requireDocumentWithIdentifier(
        u"doc-new"_s, [&](const ZRGoogleDriveEntry& entry) { found = entry.title; }, [&] { missing = true; });
    // An identifier missing from the cache is not answered at once: the controller asks for a
    // fresh list first.
    EXPECT_TRUE(found.isEmpty());
    ASSERT_TRUE(settle([&] { return !found.isEmpty(); }));
    EXPECT_EQ(found, u"New"_s);

    // A failing list calls neither.
    {
        const std::lock_guard lock(drive.mutex);
        drive.overrides.insert("/drive/v3/files", zr::test::RecordedAnswer::text(500, "text/plain", ""));
    }
    found.clear();
    // "doc-none" is not in the cache either, so the answer depends on a list that now fails.
    controller->requireDocumentWithIdentifier(
        u"doc-none"_s, [&](const ZRGoogleDriveEntry&) { found = u"x"_s; }, [&] { missing = true; });
    ASSERT_TRUE(settle([&] { return controller->isSuspended(); }));
    // Leaves time for a late handler after the suspension. A caller cannot count on either handler
    // being called, since a failed list only suspends.
    static_cast<void>(pumpUntil([] { return false; }));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(missing);
}

TEST_F(GoogleServicesControllerTest, metadataIsReadAndAFailureDoesNotSuspend)
{
    startSignedIn();
    std::optional<ZRGoogleDriveMetadata> metadata;
    bool done = false;
    // The feed-independent request for account data, answered through a handler like the lists.
    controller->documentMetadataWithCompletionHandler([&](const auto& answer, const ZRError&) {
        metadata = answer;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->emailAddress, u"ada@example.org"_s);
    EXPECT_EQ(metadata->storageUsage, 42);

    {
        const std::lock_guard lock(drive.mutex);
        drive.overrides.insert("/drive/v3/about", zr::test::RecordedAnswer::text(500, "text/plain", ""));
    }
    // The second request must be waited for on its own, as "done" is still true from the first.
    done = false;
    ZRError failure;
    controller->documentMetadataWithCompletionHandler([&](const auto& answer, const ZRError& error) {
        metadata = answer;
        failure = error;
        done = true;
    });
    ASSERT_TRUE(settle([&] { return done; }));
    // The handler passes an empty answer together with the error, which replaces the metadata read
    // before.
    EXPECT_FALSE(metadata);
    EXPECT_FALSE(failure.isNull());
    // The controller drops the metadata it had kept from the first request, so after a failure
    // there is none rather than an outdated one.
    EXPECT_FALSE(controller->documentsMetadata());
    // Other requests may go on: a metadata failure is reported to its handler only.
    EXPECT_FALSE(controller->isSuspended());
}

TEST_F(GoogleServicesControllerTest, signInEndsAtOnceWithoutConfigurationAndACancelShowsNoAlert)
{
    startSignedIn();
    QList<ZRError> shown;
    // The presenter is static and shared by all controllers, so errors of both controllers in this
    // test would land in this list.
    ZRGoogleServicesController::setErrorPresenter([&](const ZRError& error) { shown.append(error); });
    // Runs on leaving the test, also after a failed ASSERT, so the presenter never refers to a
    // list that no longer exists.
    zr::test::AtDestruction reset{[] { ZRGoogleServicesController::setErrorPresenter({}); }};

    // A closed sign-in window: no alert, suspended with the closing code.
    controller->finishedWithAuth(ZROAuth2Client::SignInResult::Cancelled, {});
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_EQ(controller->errors().size(), 1);
    // A cancelled sign-in is still recorded as an error, so the controller is suspended, but the
    // presenter is left out.
    EXPECT_EQ(controller->errors().first().code(), -1000);
    EXPECT_TRUE(controller->isSuspended());

    // Only the API address is set; client ID and secret stay empty, which must stop the sign-in
    // before any window or request.
    ZROAuth2Configuration unconfigured;
    unconfigured.apiBaseURL = drive.server.url(u"/drive/v3/"_s);
    const auto bare = ZRGoogleServicesController::make(ZROAuth2Client::create(unconfigured, u"test.bare"_s), nullptr);
    bare->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    // Checked without pumping: the refusal comes within the call. Its text names the setting and
    // the environment variable that would fill the gap.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().localizedDescription().contains(u"google_drive_client_id"_s));
    EXPECT_TRUE(shown.first().localizedDescription().contains(u"TOMELY_GOOGLE_DRIVE_CLIENT_SECRET"_s));
    EXPECT_FALSE(bare->isAuthenticated());
    // This controller is not the fixture's, so TearDown does not suspend it.
    bare->suspendAllOperations();

    // Signing out forgets the stored tokens.
    controller->clearAccessToken();
    EXPECT_FALSE(controller->isAuthenticated());
    // Same service and client ID as in makeClient: signing out removes the stored secret and not
    // only the token in memory.
    EXPECT_FALSE(secrets->secret(ZRGooglePlusKeychainAuthItemName, u"dummy-client.example"_s));
}

TEST_F(GoogleServicesControllerTest, aRequestStartsOneRequestDelayAfterItWasAskedFor)
{
    startSignedIn();
    drive.server.clearRequests();
    bool done = false;
    // Asked for at manual time t, so the request may start at t + 1000 ms and not before.
    controller->documentMetadataWithCompletionHandler([&](const auto&, const ZRError&) { done = true; });
    // Uses all turns before the clock moves, so the request has been queued and its delay is
    // running on the manual clock.
    static_cast<void>(pumpUntil([] { return false; }));
    // One millisecond short of the delay: 999 of 1000.
    clock->advance(std::chrono::milliseconds(999));
    static_cast<void>(pumpUntil([] { return false; }));
    EXPECT_TRUE(drive.requestsTo("/drive/v3/about").isEmpty());
    EXPECT_FALSE(done);
    // Completes the delay, 999 + 1 = 1000.
    clock->advance(std::chrono::milliseconds(1));
    // pumpUntil and not settle, because settle would advance the clock further and hide a delay
    // that is too long.
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(drive.requestsTo("/drive/v3/about").size(), 1);
}

TEST_F(GoogleServicesControllerTest, aListWithoutFoldersEndsAtOnceAndTheNextListWarnsButRuns)
{
    // With no folder there are no folder requests to wait for, so the cycle has to finish on the
    // list alone.
    drive.files = QJsonArray{DriveService::file(u"only"_s, u"Only"_s, ZRGoogleDrivePDFMIMEType)};
    startSignedIn();
    EXPECT_EQ(identifiers(controller->unfiledDocuments()), QStringList{u"only"_s});
    // Started after the first cycle, so the message checked below belongs to the second list.
    zr::test::LogCapture log;
    const int before = completedCycles;
    controller->refreshDocumentList();
    // The second list logs the message and still completes its cycle, with a notification of its
    // own.
    ASSERT_TRUE(settle([&] { return completedCycles > before; }));
    EXPECT_TRUE(
        log.lines().join(u'\n').contains(u"request timed out. Could not complete Google Drive list feed request"_s));
}

TEST_F(GoogleServicesControllerTest, policyOneReusesTheFolderFeedsAndPolicyZeroFetchesThemAgain)
{
    addLibrary();
    startSignedIn();
    // Counts the requests with a parent clause since the fake started. The callers compare
    // differences, so earlier requests do not disturb the result.
    const auto folderRequests = [&] {
        int count = 0;
        for (const auto& request : drive.requestsTo("/drive/v3/files"))
            count += DriveService::parentInQuery(DriveService::queryValue(request, u"q"_s)).has_value();
        return count;
    };
    const int first = folderRequests();
    // The first cycle asked once for each of the two folders.
    EXPECT_EQ(first, 2);
    // AlwaysFetch adds one request, for the single folder asked about; UseCache adds none and
    // answers from the feed the first cycle kept.
    for (const qint32 policy : {ZRGoogleServicesController::AlwaysFetch, ZRGoogleServicesController::UseCache}) {
        SCOPED_TRACE(policy);
        const int before = completedCycles;
        const int fetched = folderRequests();
        // A list fetched anew (policy 0 for the list itself), its folders by the policy.
        bool listed = false;
        controller->documentListForFolderDocument(controller->folderDocuments().first(), policy,
            [&](const ZRGoogleDriveEntry&, const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) {
                listed = feed.has_value();
            });
        ASSERT_TRUE(settle([&] { return listed; }));
        EXPECT_EQ(folderRequests() - fetched, policy == ZRGoogleServicesController::AlwaysFetch ? 1 : 0);
        // A feed for one folder is not a list cycle, so no completion notification is sent.
        EXPECT_EQ(completedCycles, before);
    }
}

TEST_F(GoogleServicesControllerTest, theDatabaseChangingSuspendsAndItsEndResumes)
{
    startSignedIn();
    // The handlers are called directly, without posting a notification. A changing database stops
    // the timer too, so no tick can resume the controller in between.
    controller->databaseWillChange(ZRNotification());
    EXPECT_TRUE(controller->isSuspended());
    EXPECT_FALSE(controller->hasRefreshTimer());
    controller->databaseDidChange(ZRNotification());
    EXPECT_FALSE(controller->isSuspended());
    // The controller is running again at this point. Without a network the same call that resumed
    // it now leaves it suspended.
    reachability->reachable = false;
    controller->databaseDidChange(ZRNotification());
    EXPECT_TRUE(controller->isSuspended());
}

// The sign-in against a peer whose OAuth 2 checks are oauthlib's: the
// configuration the link reads (here from the environment) reaches it, the
// tokens land under "com.google.plus" (in the desktop's secret service when
// the tests run under one, where secret-tool finds them).
TEST(GoogleServicesSignInTest, signInPassesAnotherImplementationsChecksAndKeepsTheTokens)
{
    // Given to both the peer and the environment, since the peer only accepts the client it was
    // started with.
    const QString clientID = u"dummy-drive-client"_s;
    zr::test::LoopbackPythonPeer peer(
        zr::test::fixturesPath() + u"/mendeley/oauth2_peer.py"_s, {clientID, u"dummy-drive-secret"_s});
    if (!peer.started())
        GTEST_SKIP() << "python3 is not installed";
    // Both reasons to skip are checked before the port, which a peer without its module could not
    // provide.
    if (peer.missingModule())
        GTEST_SKIP() << "python3-oauthlib is not installed";
    const int port = peer.port();
    ASSERT_GT(port, 0) << peer.finish().toStdString();

    zr::test::oauth::SignInEnvironment environment;
    // Both are needed: the variable says that the tests run under a secret service, and
    // secret-tool is the outside reader that checks it.
    const bool secretService
        = std::getenv("TOMELY_TEST_SECRET_SERVICE") && !QStandardPaths::findExecutable(u"secret-tool"_s).isEmpty();
    if (secretService)
        ZRSecretStore::setDefaultStore(std::make_shared<ZRSecretServiceStore>());
    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    using Variable = zr::test::ScopedEnvironmentVariable;
    // Each object sets its variable for as long as it lives. The array stays until the end of the
    // test, so the whole sign-in runs with these values.
    const Variable variables[]
        = {{"TOMELY_GOOGLE_DRIVE_CLIENT_ID", clientID}, {"TOMELY_GOOGLE_DRIVE_CLIENT_SECRET", u"dummy-drive-secret"_s},
            {"TOMELY_GOOGLE_DRIVE_API_HOST", base}, {"TOMELY_GOOGLE_DRIVE_AUTH_HOST", base},
            {"TOMELY_GOOGLE_DRIVE_TOKEN_HOST", base}, {"TOMELY_GOOGLE_DRIVE_SCOPE", u"all"_s},
            {"TOMELY_GOOGLE_DRIVE_REDIRECT", u"http://127.0.0.1/mendeley/callback"_s}};
    static_cast<void>(variables);
    // Read only after the variables are set, so it takes the peer's addresses from them.
    const ZROAuth2Configuration configuration = ZRGoogleDriveConfiguration::current();
    EXPECT_EQ(configuration.tokenService, u"com.google.plus"_s);
    EXPECT_EQ(configuration.clientSecret, u"dummy-drive-secret"_s);

    auto controller
        = ZRGoogleServicesController::make(ZROAuth2Client::create(configuration, u"test.drive.peer"_s), nullptr);
    // This test runs outside the fixture and so without its manual clock; with no delay, requests
    // need no clock to be advanced.
    controller->setRequestDelay(0);
    std::atomic<int> signedIn{0};
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        &signedIn, ZRGoogleLoginDidSucceedNotification, {}, [&](const ZRNotification&) { ++signedIn; });
    controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    // EXPECT and not ASSERT, so a failed sign-in still reaches the lines that remove the observer.
    EXPECT_TRUE(pumpUntil([&] { return signedIn > 0; }));
    EXPECT_EQ(signedIn, 1);
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(controller->isAuthenticated());
    const auto stored = ZRSecretStore::defaultStore()->secret(u"com.google.plus"_s, clientID);
    ASSERT_TRUE(stored);
    // A secret that cannot be parsed becomes empty tokens, so it fails here like a missing access
    // token.
    EXPECT_FALSE(ZROAuth2Tokens::fromSerialized(*stored).value_or(ZROAuth2Tokens{}).accessToken.isEmpty());
    if (secretService) {
        QProcess tool;
        tool.start(QStandardPaths::findExecutable(u"secret-tool"_s),
            {u"lookup"_s, u"service"_s, u"com.google.plus"_s, u"account"_s, clientID});
        ASSERT_TRUE(tool.waitForFinished(30000));
        // Both sides are trimmed, so a line end in the tool's output makes no difference.
        EXPECT_EQ(tool.readAllStandardOutput().trimmed(), stored->trimmed());
        // The desktop's secret service outlives the test, so the tokens are removed from it again.
        controller->clearAccessToken();
    }
    // The controller is stopped, released and its queued work drained while the peer still runs,
    // so nothing talks to a peer that has left.
    controller->suspendAllOperations();
    controller.reset();
    static_cast<void>(zr::drainDispatch(std::chrono::milliseconds(2000)));
    // The end of its input tells the peer to finish. What it then returns are the complaints of
    // its own checks, and none are expected.
    peer.process().closeWriteChannel();
    EXPECT_TRUE(peer.process().waitForFinished(10000));
    const QByteArray complaints = peer.finish();
    EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
}

// The library settings: the allow-list comes from the first library ever
// asked and is written back whole.
class GoogleDriveSettingsTest : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        // The library comes first, then the allow-list kept by the process is dropped, so the
        // test's first question reads from this library and not from an earlier one.
        LibraryFixture::SetUp();
        ZRGoogleServicesController::resetSharedWhitelist();
    }
    void TearDown() override
    {
        ZRGoogleServicesController::resetSharedWhitelist();
        LibraryFixture::TearDown();
    }
    // Reads the array from the library itself, past the set held in memory, and gives an empty
    // list if nothing is stored.
    QVariantList stored()
    {
        return library()->metadataArrayValueForKey(ZRGoogleDriveWhitelistMetadataKey).value_or(QVariantList());
    }
};

TEST_F(GoogleDriveSettingsTest, theAllowListIsReadOnceAndStoredWhole)
{
    // Stored before the first question, because that question is the only one that reads the
    // library.
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"f-1"_s, u"f-2"_s}, ZRGoogleDriveWhitelistMetadataKey));
    EXPECT_EQ(ZRGoogleServicesController::whitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(
                  library()),
        (QStringList{u"f-1"_s, u"f-2"_s}));
    // "f-2" is already listed, so it must not appear twice; only "f-3" lengthens the list.
    ZRGoogleServicesController::addFolderIdentifierToGoogleDriveWhiteList(u"f-2"_s, library());
    ZRGoogleServicesController::addFolderIdentifierToGoogleDriveWhiteList(u"f-3"_s, library());
    EXPECT_EQ(stored(), (QVariantList{u"f-1"_s, u"f-2"_s, u"f-3"_s}));
    // Removing an absent one still writes the list.
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{}, ZRGoogleDriveWhitelistMetadataKey));
    ZRGoogleServicesController::removeFolderIdentifierFromGoogleDriveWhiteList(u"absent"_s, library());
    // The stored array had just been emptied, so these three can only come from the set in memory,
    // written back whole.
    EXPECT_EQ(stored(), (QVariantList{u"f-1"_s, u"f-2"_s, u"f-3"_s}));
    // The set is the process's: a change in the stored array is not read again.
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"other"_s}, ZRGoogleDriveWhitelistMetadataKey));
    EXPECT_EQ(
        ZRGoogleServicesController::whitelistedFolderDocumentIdentifiersWithPersistentLibraryStoreCoordinator(library())
            .size(),
        3);

    // Syncing is off until the library's flag is set. Unlike the allow-list it is read each time,
    // so the change shows at once.
    EXPECT_FALSE(ZRGoogleServicesController::googleDriveSyncingEnabled());
    library()->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey);
    EXPECT_TRUE(ZRGoogleServicesController::googleDriveSyncingEnabled());
}

TEST(GoogleServicesSharedInstanceTest, aTestContainerHasNoSharedController)
{
    // A bundle identifier other than the application's own stands for a test container here.
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier + u".test"_s);
    // The identifier belongs to the whole process, so it is put back when the test ends, whatever
    // the result.
    zr::test::AtDestruction restore{[] { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier); }};
    // Callers have to be ready for a null pointer instead of a controller.
    EXPECT_EQ(ZRGoogleServicesController::sharedInstance(), nullptr);
}

} // namespace
