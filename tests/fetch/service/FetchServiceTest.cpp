/*
 * Exercises ZRFetchService from the outside, with real fetcher and parser controllers around it.
 * Fetchers are StandInFetcher objects whose operations block on one shared gate, so a test decides
 * when a download stops counting as running. The results themselves come from the test, which
 * posts the success, failure or progress notifications by hand. A typical test stores a
 * publication, calls handlePublication, posts results, drains the main queue and then compares the
 * service's state with the notifications a recorder collected. The drain has to come before the
 * comparison, because the service delivers its notifications through the main queue.
 */
#include "tests/fetch/core/FetchTestSupport.h"
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "ZRFoundation/fetch/service/ZRFetchService.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "ZRFoundation/model/files/ZRPDF.h"

#include <QFile>
#include <QScopeGuard>

#include <thread>
#include <vector>

namespace {

using zr::test::fetch::StandInFetcher;

// A stand-in under a real identifier; its operations wait for the test's gate.
ZRDataFetcherController::FetcherRegistration serviceStandIn(const QString& identifier, std::shared_future<void> gate)
{
    // The factory captures the identifier and the gate by value, since the controller keeps it
    // beyond this call. Copies of a shared_future refer to one shared state, so each fetcher built
    // here is released by the same promise.
    return {QStringLiteral("StandIn"), identifier, [identifier, gate](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                auto fetcher = ZRPlugin::create<StandInFetcher>(delegate);
                fetcher->setIdentifier(identifier);
                fetcher->displayName = identifier;
                fetcher->queryText = identifier;
                fetcher->persists = false;
                fetcher->gate = gate;
                return std::static_pointer_cast<ZRDataFetcher>(fetcher);
            }};
}

// Builds the service over four gated fetchers and the real web parsers, anew for each test. The
// helpers fall into three groups: creating stored publications and saved pages, asking which
// fetchers still run, and reading recorded notifications back in order.
class FetchServiceTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here before anything is built on top of it.
        if (HasFatalFailure())
            return;
        // get_future may be called only once on a promise. Sharing the result lets all four
        // fetchers wait on it.
        const std::shared_future<void> gate = release.get_future().share();
        fetchers = ZRPluginController::create<ZRDataFetcherController>(QList<ZRDataFetcherController::FetcherRegistration>{
            serviceStandIn(zr::fetch::crossRefFetcherID, gate), serviceStandIn(zr::fetch::pdfFetcherID, gate),
            serviceStandIn(zr::fetch::webPageFetcherID, gate), serviceStandIn(zr::fetch::webarchiveFetcherID, gate)});
        parsers = ZRPluginController::create<ZRWebParserController>();
        service = ZRFetchService::create(fetchers, parsers);
    }
    // Shuts down in dependency order: release blocked operations, wait for both sets of queues,
    // drop the service, then the controllers, and only then let the base class clean up what they
    // worked on.
    void TearDown() override
    {
        // Must precede the waits below. An operation still held at the gate would keep its queue
        // from ever finishing.
        openGate();
        for (const auto& plugin : fetchers->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        for (const auto& plugin : parsers->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        service.reset();
        fetchers.reset();
        parsers.reset();
        NetworkFetchStoreTest::TearDown();
    }

    // Releases the operations of all four fetchers at once, and cannot be undone within a test.
    // The exchange lets only the first caller set the promise; a second set_value would throw, and
    // TearDown calls this again after tests that have already opened the gate.
    void openGate()
    {
        if (!gateOpen.exchange(true))
            release.set_value();
    }
    // The unchecked cast holds because SetUp registers nothing but StandInFetcher objects with
    // this controller.
    std::shared_ptr<StandInFetcher> fetcher(const QString& identifier) const
    {
        return std::static_pointer_cast<StandInFetcher>(fetchers->pluginWithIdentifier(identifier));
    }
    // The dynamic cast gives null if the stored object is missing or of another class, so callers
    // assert the result before using it.
    std::shared_ptr<ZRPublication> publication(const QVariantMap& values = {})
    {
        return std::dynamic_pointer_cast<ZRPublication>(storedPublication(values));
    }
    // Asks the controller's registry, not the service. An absent set means that no fetcher runs
    // for the publication and counts as not running.
    bool running(const QString& identifier, const ZRPublication& item) const
    {
        const auto ids = fetchers->runningFetchersForManagedObject(&item);
        return ids && ids->contains(identifier);
    }
    // The states and progress values the progress notifications carried.
    static QList<QPair<qint64, double>> progressOf(const zr::test::parsers::NotificationRecorder& recorder)
    {
        // Start and finish notifications are skipped, so an index into the result counts progress
        // notifications only, in order of arrival.
        QList<QPair<qint64, double>> seen;
        for (const ZRNotification& note : recorder.posted) {
            if (note.name() == ZRTomelyFetchServiceDidProgressNotification)
                seen.append({note.userInfo().value(ZRTomelyFetchServiceStateKey).toLongLong(),
                    note.userInfo().value(ZRTomelyProgressKey).toDouble()});
        }
        return seen;
    }
    // Keeps order and duplicates, which lets tests check both how often a notification came and
    // which one came last.
    static QStringList namesOf(const zr::test::parsers::NotificationRecorder& recorder)
    {
        QStringList names;
        for (const ZRNotification& note : recorder.posted)
            names.append(note.name());
        return names;
    }
    // The publication's saved copy of its web page, as the web-page fetcher
    // leaves it: a file of the publication with the page's head and address.
    void savePage(const ZRPublication& item, const QString& url, const QString& head)
    {
        // The uuid in the name keeps the pages of different publications apart in the shared test
        // folder.
        const QString path = folder.filePath(item.uuid() + QStringLiteral(".html"));
        QFile file(path);
        // The assertions in this helper return from the helper alone. Tests therefore check
        // HasFatalFailure after calling it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zr::test::parsers::articlePage(head, QStringLiteral("<p>Read the article.</p>")).toUtf8());
        // Closing flushes the buffered text, so the file is complete on disk before the files
        // controller is given its path.
        file.close();
        const auto files
            = zr::test::controllers::controllerOf<ZRPDFsController>(library, ZRPDFsController::controllerClassName);
        ASSERT_TRUE(files);
        const auto page = files->newPDFWithOriginalPath(path, false);
        // This ties the file to the publication: the uuid names the owner, while the MIME type
        // below marks the file as fetched HTML rather than a PDF.
        page->setObject_id(item.uuid());
        page->setIs_primary(false);
        page->setMime_type(ZRTomelyMimeTypeFetchedHTML);
        page->setUrl(url);
        ASSERT_TRUE(page->save());
    }
    // Until everything the service queued for the main thread has arrived.
    static void drainMainQueue()
    {
        // Queues a marker behind the work already waiting and turns the main loop until the marker
        // has run. Work that other threads queue later is not covered, so tests that depend on
        // workers first wait for a condition of their own.
        bool reached = false;
        ZRDispatchQueue::main().async([&] { reached = true; });
        zr::test::runMainLoopUntil([&] { return reached; }, std::chrono::seconds(20));
    }

    // The full set a recorder listens to, so that a test can check the whole sequence from start
    // to finish and notice extra entries.
    const QStringList serviceNotes{ZRTomelyFetchServiceDidStartNotification,
        ZRTomelyFetchServiceDidProgressNotification, ZRTomelyFetchServiceDidFinishNotification};
    std::promise<void> release;
    // Tells whether the promise has been fulfilled, which std::promise itself offers no way to
    // ask.
    std::atomic<bool> gateOpen{false};
    std::shared_ptr<ZRDataFetcherController> fetchers;
    std::shared_ptr<ZRWebParserController> parsers;
    std::shared_ptr<ZRFetchService> service;
};

// Both cases must leave no trace: handlePublication returns false, and afterwards there is no
// notification, no stored info, no remembered ignore list and no running fetcher. The second
// publication has neither DOI nor PDF address, so ignoring the web page leaves nothing to fetch.
TEST_F(FetchServiceTest, APublicationWithNothingToStartGetsNoEntry)
{
    const struct {
        const char* name;
        bool temporary;
        QStringList ignored;
    } cases[] = {
        {"a temporary publication", true, {}},
        {"no DOI, no PDF address, web page ignored", false, {zr::fetch::webPageFetcherID}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zr::test::parsers::NotificationRecorder recorder(serviceNotes);
        const auto item = c.temporary ? ZRManagedObject::newObject<ZRPublication>()
                                      : publication();
        ASSERT_TRUE(item);
        // Confirms the precondition of the case, so that a refusal below is known to come from the
        // intended reason.
        ASSERT_EQ(item->temporary(), c.temporary);
        EXPECT_FALSE(service->handlePublication(item, c.ignored));
        // Without the drain, a notification wrongly queued would still be on its way and the empty
        // recorder would prove nothing.
        drainMainQueue();
        EXPECT_TRUE(recorder.posted.isEmpty());
        EXPECT_FALSE(service->isHandlingPublication(item.get()));
        EXPECT_TRUE(service->fetchServiceInfoForPublicationWithUUID(item->uuid()).isEmpty());
        EXPECT_TRUE(service->ignoredFetcherIDsForPublicationWithUUID(item->uuid()).isEmpty());
        // The optional itself must be empty; a set without entries would not pass.
        EXPECT_FALSE(fetchers->runningFetchersForManagedObject(item.get()).has_value());
    }
}

// Counts the service's notifications it hears, by kind.
class CountingFetchServiceObserver : public ZRFetchServiceObserver {
public:
    void fetchServiceDidStartHandlingPublication(const ZRNotification&) override { ++started; }
    void fetchServiceDidProgressHandlingPublication(const ZRNotification&) override { ++progressed; }
    void fetchServiceDidFinishHandlingPublication(const ZRNotification&) override { ++finished; }
    int started = 0;
    int progressed = 0;
    int finished = 0;
};

// Takes two publications through the same full cycle while the observer is registered for one of
// them. Each counter must end at 1; an observer that also heard the other publication would count
// 2.
TEST_F(FetchServiceTest, AnObserverOfOnePublicationHearsOnlyItsStartProgressAndFinish)
{
    const auto watched = publication({{QStringLiteral("doi"), QStringLiteral("10.1000/watched")}});
    const auto other = publication({{QStringLiteral("doi"), QStringLiteral("10.1000/other")}});
    ASSERT_TRUE(watched && other);
    CountingFetchServiceObserver observer;
    ZRFetchService::addFetchServiceObserver(&observer, watched);
    // The observer lives on the stack, and the assertions in the loop can leave the test early.
    // The guard is declared after it and so unregisters it before it is destroyed.
    const auto forget = qScopeGuard([&] { ZRNotificationCenter::defaultCenter().removeObserver(&observer); });
    for (const auto& item : {other, watched}) {
        ASSERT_TRUE(service->handlePublication(item, {zr::fetch::webPageFetcherID}));
        zr::fetch::postDownloadSuccessNotificationForCrossRefData(QVariant(QStringLiteral("record")), item.get());
    }
    drainMainQueue();
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.progressed, 1);
    EXPECT_EQ(observer.finished, 1);
}

// Covers both orders in which a fetcher's operation and its result can end. The result must finish
// the publication whether or not CrossRef is still listed as running.
TEST_F(FetchServiceTest, AFetchOfADOIAloneStartsAtCrossRefAndFinishesWithIt)
{
    const struct {
        const char* name;
        bool fetcherDoneFirst;
    } cases[] = {{"CrossRef still counts as running", false}, {"CrossRef left its registry first", true}};
    // The order of the cases matters: the gate cannot be closed again, so the case that needs
    // CrossRef held must run before the one that opens it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zr::test::parsers::NotificationRecorder recorder(serviceNotes);
        const auto item = publication({{QStringLiteral("doi"), QStringLiteral("10.1000/only")}});
        ASSERT_TRUE(item);
        EXPECT_TRUE(service->handlePublication(item, {zr::fetch::webPageFetcherID}));
        EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingCrossRefData);
        EXPECT_DOUBLE_EQ(service->fetchServiceProgressForPublication(item.get()), 0.10);
        // The service went straight to the CrossRef state, so the plain started state must not be
        // reported as one it passed through.
        EXPECT_FALSE(service->fetchServiceHasEncounteredState(ZRFetchServiceStateStarted, item.get()));
        EXPECT_EQ(service->ignoredFetcherIDsForPublicationWithUUID(item->uuid()),
            QStringList{zr::fetch::webPageFetcherID});
        if (c.fetcherDoneFirst) {
            openGate();
            ASSERT_TRUE(zr::test::runMainLoopUntil(
                [&] { return !running(zr::fetch::crossRefFetcherID, *item); }, std::chrono::seconds(20)));
        }
        zr::fetch::postDownloadSuccessNotificationForCrossRefData(QVariant(QStringLiteral("record")), item.get());
        drainMainQueue();
        EXPECT_EQ(namesOf(recorder), (QStringList{ZRTomelyFetchServiceDidStartNotification,
                                         ZRTomelyFetchServiceDidProgressNotification,
                                         ZRTomelyFetchServiceDidFinishNotification}));
        const auto progress = progressOf(recorder);
        // Only the start of the CrossRef download reports progress. Its success leads directly to
        // the finish notification, which makes three notifications in all.
        ASSERT_EQ(progress.size(), 1);
        EXPECT_EQ(progress.first().first, ZRFetchServiceStateDownloadingCrossRefData);
        EXPECT_DOUBLE_EQ(progress.first().second, 0.10);
        EXPECT_FALSE(service->isHandlingPublication(item.get()));
        EXPECT_TRUE(service->fetchServiceInfoForPublicationWithUUID(item->uuid()).isEmpty());
        // A later result of the gone entry changes nothing.
        zr::fetch::postDownloadFailureNotificationForCrossRefData({}, item.get(), ZRError(QStringLiteral("x"), 1));
        drainMainQueue();
        // Still the three from before. The late failure found no entry, so it neither reopened the
        // publication nor finished it a second time.
        EXPECT_EQ(recorder.posted.size(), 3);
    }
}

// Follows one PDF through start, two progress reports and success. The figures 0.46 for a tenth
// and 0.70 for a half both fit 0.40 plus 0.60 times the received fraction, and the reported value
// is the highest reached so far.
TEST_F(FetchServiceTest, PDFProgressWithoutALengthCountsAsHalfAndNeverFalls)
{
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    item->setPDFURL(QStringLiteral("https://example.org/paper.pdf"));
    EXPECT_TRUE(service->handlePublication(item, {zr::fetch::webPageFetcherID}));
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingPDF);
    // The length comes first and the received bytes second. A length of 0 gives no fraction to
    // compute, so the 4096 bytes count as half: 0.40 + 0.5 × 0.60 = 0.70.
    zr::fetch::postDownloadProgressNotificationForPDF(QVariant(QStringLiteral("file")), item.get(), 0, 4096);
    drainMainQueue();
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateReceivingPDF);
    EXPECT_NEAR(service->fetchServiceProgressForPublication(item.get()), 0.70, 1e-6);
    // A tenth of a known length would be 0.46; the highest value stays.
    zr::fetch::postDownloadProgressNotificationForPDF(QVariant(QStringLiteral("file")), item.get(), 1000, 100);
    drainMainQueue();
    EXPECT_NEAR(service->fetchServiceProgressForPublication(item.get()), 0.70, 1e-6);
    zr::fetch::postDownloadSuccessNotificationForPDF(QVariant(QStringLiteral("file")), item.get());
    drainMainQueue();
    const auto progress = progressOf(recorder);
    // One entry for the start of the download and one for each of the two reports. The second
    // report is still announced although the value stays at 0.70, while the success adds no
    // progress entry.
    ASSERT_EQ(progress.size(), 3);
    EXPECT_EQ(progress[0].first, ZRFetchServiceStateDownloadingPDF);
    EXPECT_NEAR(progress[0].second, 0.35, 1e-6);
    EXPECT_EQ(progress[1].first, ZRFetchServiceStateReceivingPDF);
    EXPECT_NEAR(progress[1].second, 0.70, 1e-6);
    EXPECT_NEAR(progress[2].second, 0.70, 1e-6);
    EXPECT_EQ(namesOf(recorder).last(), ZRTomelyFetchServiceDidFinishNotification);
    EXPECT_FALSE(service->isHandlingPublication(item.get()));
}

// With the gate closed, the PDF and the page both count as running, and the PDF's state is the one
// shown. Its failure must move the state to the page's download without finishing; the page's own
// failure then finishes the publication.
TEST_F(FetchServiceTest, AFailedPDFLeavesThePublicationToThePageStillBeingFetched)
{
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    item->setPDFURL(QStringLiteral("https://example.org/paper.pdf"));
    ASSERT_TRUE(service->handlePublication(item));
    ASSERT_TRUE(running(zr::fetch::pdfFetcherID, *item));
    ASSERT_TRUE(running(zr::fetch::webPageFetcherID, *item));
    ASSERT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingPDF);

    // The failure comes while the PDF's operation still counts as running,
    // and the page is on its way.
    zr::fetch::postDownloadFailureNotificationForPDF({}, item.get(), ZRError(QStringLiteral("x"), 1));
    drainMainQueue();
    EXPECT_TRUE(service->isHandlingPublication(item.get()));
    // The state may move from one download to another like this, but the progress may not drop
    // with it, as the loop at the end checks.
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingHTML);
    EXPECT_EQ(namesOf(recorder).count(ZRTomelyFetchServiceDidFinishNotification), 0);

    // The page's end is the publication's.
    openGate();
    // Opening the gate lets the operation end on its own thread. Waiting here ensures that the PDF
    // is no longer counted as running when the page's failure is posted.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !running(zr::fetch::pdfFetcherID, *item); }, std::chrono::seconds(20)));
    zr::fetch::postDownloadFailureNotificationForHTML({}, item.get(), ZRError(QStringLiteral("x"), 1));
    drainMainQueue();
    EXPECT_FALSE(service->isHandlingPublication(item.get()));
    EXPECT_EQ(namesOf(recorder).count(ZRTomelyFetchServiceDidFinishNotification), 1);
    const auto progress = progressOf(recorder);
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].second, progress[i - 1].second) << "at notification " << i;
}

// Hands the service a finished DOI parser operation directly, without fetching or parsing a page.
// A publication without a DOI takes the found one, is saved and goes on to CrossRef; one with its
// own DOI keeps it and stays in state None.
TEST_F(FetchServiceTest, ADOIFoundOnThePageIsSavedBeforeCrossRefStartsAndNeverReplacesOne)
{
    const struct {
        const char* name;
        QString own;
        QString stored;
        bool crossRefStarts;
    } cases[] = {
        {"a publication without a DOI", {}, QStringLiteral("10.1000/found"), true},
        {"a publication with another DOI", QStringLiteral("10.1000/own"), QStringLiteral("10.1000/own"), false},
    };
    const auto parser = std::static_pointer_cast<ZRWebParser>(parsers->pluginWithIdentifier(zr::fetch::doiParserID));
    ASSERT_TRUE(parser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap values;
        // Leaves the key out entirely for the first case instead of storing an empty DOI.
        if (!c.own.isEmpty())
            values.insert(QStringLiteral("doi"), c.own);
        const auto item = publication(values);
        ASSERT_TRUE(item);
        // The operation is never run. It only carries the publication and the match, so empty
        // delegate and observer pointers are enough.
        const auto operation = std::make_shared<ZRWebParserOperationDOI>(parser, std::weak_ptr<ZROperationDelegate>(),
            std::weak_ptr<ZROperationObserver>());
        operation->setPublication(item);
        operation->setBestMatchedDOI(QStringLiteral("10.1000/found"));
        // The effects are checked right after the call with no drain between, so the saving and
        // the CrossRef start must happen within it.
        service->didFinishParsing(operation);
        EXPECT_EQ(item->doi(), c.stored);
        // The DOI has changed yet nothing is unsaved, which shows that it was written to the store
        // and not merely set on the object.
        EXPECT_FALSE(item->dirty());
        EXPECT_EQ(running(zr::fetch::crossRefFetcherID, *item), c.crossRefStarts);
        EXPECT_EQ(service->fetchServiceStateForPublication(item.get()),
            c.crossRefStarts ? ZRFetchServiceStateDownloadingCrossRefData : ZRFetchServiceStateNone);
    }
}

// Raises progress from eight threads at once, then ends the publication from eight threads at
// once. Raising the value and queuing its notification must keep the same order, or a lower value
// could arrive after a higher one; and only one of the ending calls may announce the finish.
TEST_F(FetchServiceTest, UpdatesFromManyThreadsNeverLowerTheProgressAndFinishOnce)
{
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    item->setPDFURL(QStringLiteral("https://example.org/paper.pdf"));
    ASSERT_TRUE(service->handlePublication(item, {zr::fetch::webPageFetcherID}));
    constexpr int threadCount = 8;
    constexpr int stepsPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop variable changes while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int step = 0; step < stepsPerThread; ++step) {
                // The modulus makes each thread's fractions fall as well as rise. For t = 0, step
                // 124 gives 992/997, about 0.995, and step 125 gives 1000 % 997 = 3, about 0.003.
                // Such a drop must not show in the reported progress.
                const double fraction = double((step * threadCount + t) % 997) / 997.0;
                service->updateFetchServiceInfoForPublication(
                    item, ZRFetchServiceStateReceivingPDF, ZRFetchServiceStateReceivingPDF, fraction);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Joined threads stay in the vector, and the second join loop would throw on them. They are
    // removed before new ones are added.
    threads.clear();
    openGate();
    // The PDF's fetcher has to leave the registry first, so that it no longer counts as running
    // when the ending calls are made.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !running(zr::fetch::pdfFetcherID, *item); }, std::chrono::seconds(20)));
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] { service->updateFetchServiceInfoForPublication(item, ZRFetchServiceStateReceivingPDF, 0, 1); });
    for (auto& thread : threads)
        thread.join();
    drainMainQueue();
    const auto progress = progressOf(recorder);
    // One notification from the start plus 8 × 200 updates makes 1601. No update may be dropped,
    // even when it leaves the value unchanged, and the ending calls add none.
    ASSERT_EQ(progress.size(), 1 + threadCount * stepsPerThread);
    for (qsizetype i = 1; i < progress.size(); ++i)
        ASSERT_GE(progress[i].second, progress[i - 1].second) << "at notification " << i;
    // A fatal assertion is used in the loop above so that one wrong order does not print up to
    // 1600 failures; the finish is then checked to be single and last.
    EXPECT_EQ(namesOf(recorder).count(ZRTomelyFetchServiceDidFinishNotification), 1);
    EXPECT_EQ(namesOf(recorder).last(), ZRTomelyFetchServiceDidFinishNotification);
}

// Connects the import to the service through the fetch handler and checks when the publication is
// opened: not while CrossRef is being fetched, but once after the service has finished.
TEST_F(FetchServiceTest, APublicationImportedToBeOpenedAfterItsFetchOpensWhenTheServiceFinishes)
{
    const auto publications = zr::test::controllers::controllerOf<ZRPublicationsController>(
        library, ZRPublicationsController::controllerClassName);
    ASSERT_TRUE(publications);
    zr::test::parsers::NotificationRecorder opened({ZRPublicationsController::ZRTomelyShouldOpenPublicationNotification});
    // The name the views follow.
    zr::test::parsers::NotificationRecorder finished({QStringLiteral("ZR_Tomely_FetchServiceDidFinish_Notification")});
    // The handler is set on the class and captures this fixture. It is cleared right after the
    // import, before an assertion could leave the test with it still installed.
    ZRPublicationsController::setFetchHandler([this](const std::shared_ptr<ZRPublication>& item, const QStringList&) {
        service->handlePublication(item, {zr::fetch::webPageFetcherID});
    });
    auto result = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    result->setDoi(QStringLiteral("10.1000/opened"));
    const auto imported = publications->importSearchResultPublication(result, true, true);
    ZRPublicationsController::setFetchHandler({});
    ASSERT_TRUE(imported);
    // The state is already set although the main loop has not turned, so the import called the
    // handler before it returned.
    EXPECT_EQ(service->fetchServiceStateForPublication(imported.get()), ZRFetchServiceStateDownloadingCrossRefData);
    drainMainQueue();
    EXPECT_TRUE(opened.posted.isEmpty());
    zr::fetch::postDownloadSuccessNotificationForCrossRefData(QVariant(QStringLiteral("record")), imported.get());
    drainMainQueue();
    // The opening may take further turns of the main loop after the finish notification, so one
    // drain is not relied on.
    zr::test::runMainLoopUntil([&] { return !opened.posted.isEmpty(); }, std::chrono::seconds(10));
    // This recorder listens for the name spelled out as text, so the check also fails if the
    // service's constant gets a different value.
    EXPECT_EQ(finished.posted.size(), 1);
    ASSERT_EQ(opened.posted.size(), 1);
    // Compares pointers, so the opened publication must be the very object the import returned,
    // not another one with the same uuid.
    EXPECT_EQ(zr::managedObject(opened.posted.first()), std::static_pointer_cast<ZRManagedObject>(imported));
}

// Runs the real parsers over a saved page. The publication begins with no DOI and no PDF address,
// so only the page can be fetched at first; what the parsers find in the four meta tags fills in
// the record and starts the two other fetchers.
TEST_F(FetchServiceTest, ASavedPageGivesItsMetadataAndStartsCrossRefAndThePDFFromWhatTheParsersFind)
{
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    savePage(*item, QStringLiteral("https://example.org/article"),
        QStringLiteral("<meta name='citation_title' content='Tides of the inner sea'>"
                       "<meta name='citation_author' content='Quill, Ada'>"
                       "<meta name='citation_doi' content='10.1000/page'>"
                       "<meta name='citation_pdf_url' content='https://example.org/article.pdf'>"));
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(service->handlePublication(item));
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingHTML);
    zr::fetch::postDownloadSuccessNotificationForHTML(QVariant(QStringLiteral("page")), item.get());
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            // The gate stays closed, so both fetchers keep running once started and the condition
            // cannot be missed. Waiting for the parsers to end as well makes sure the title has
            // had its chance to be stored.
            return running(zr::fetch::pdfFetcherID, *item) && running(zr::fetch::crossRefFetcherID, *item)
                && !parsers->runningParsersForManagedObject(item.get()).has_value();
        },
        std::chrono::seconds(30)))
        << running(zr::fetch::pdfFetcherID, *item) << running(zr::fetch::crossRefFetcherID, *item)
        << parsers->runningParsersForManagedObject(item.get()).has_value() << " states "
        << namesOf(recorder).join(QStringLiteral(",")).toStdString();
    drainMainQueue();
    EXPECT_EQ(item->doi(), QStringLiteral("10.1000/page"));
    EXPECT_EQ(item->title(), QStringLiteral("Tides of the inner sea"));
    EXPECT_EQ(item->PDFURL(), QStringLiteral("https://example.org/article.pdf"));
    EXPECT_TRUE(service->fetchServiceHasEncounteredState(ZRFetchServiceStateDownloadingPDF, item.get()));
    // CrossRef is running too, but the PDF's download determines the state shown.
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingPDF);
    const auto progress = progressOf(recorder);
    ASSERT_FALSE(progress.isEmpty());
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].second, progress[i - 1].second) << "at notification " << i;
    // Both downloads are still held at the gate, so the end of the parsers must not finish the
    // publication.
    EXPECT_EQ(namesOf(recorder).count(ZRTomelyFetchServiceDidFinishNotification), 0);
}

TEST_F(FetchServiceTest, APDFThatEndsWhileThePageParsersAreStillToStartDoesNotEndThePublication)
{
    // The page's parsers start on a worker after the page arrives; a PDF that
    // ends before they have started must neither finish the publication nor
    // let the parsers' stage start it again.
    constexpr int rounds = 10;
    // The outcome depends on how threads interleave, so the sequence is repeated with a fresh
    // publication and recorder each time.
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        zr::test::parsers::NotificationRecorder recorder(serviceNotes);
        const auto item = publication();
        ASSERT_TRUE(item);
        savePage(*item, QStringLiteral("https://example.org/article"),
            QStringLiteral("<meta name='citation_title' content='Tides of the inner sea'>"));
        if (HasFatalFailure())
            return;
        item->setPDFURL(QStringLiteral("https://example.org/paper.pdf"));
        // Only the first round actually opens the gate. From then on operations run straight
        // through, and the service learns of results only from the notifications posted below.
        openGate();
        ASSERT_TRUE(service->handlePublication(item, {zr::fetch::webarchiveFetcherID}));
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return !running(zr::fetch::pdfFetcherID, *item) && !running(zr::fetch::webPageFetcherID, *item); },
            std::chrono::seconds(20)));

        // Both on the main thread, one right after the other: the parsers'
        // worker has had no turn yet.
        zr::fetch::postDownloadSuccessNotificationForHTML(QVariant(QStringLiteral("page")), item.get());
        // Posted without turning the main loop, so at this moment no fetcher runs and no parser
        // has been reported. The service has to remember that the page's parsers are still due.
        zr::fetch::postDownloadFailureNotificationForPDF({}, item.get(), ZRError(QStringLiteral("x"), 1));
        EXPECT_TRUE(service->isHandlingPublication(item.get()));

        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return namesOf(recorder).contains(ZRTomelyFetchServiceDidFinishNotification); },
            std::chrono::seconds(30)))
            << namesOf(recorder).join(QStringLiteral(",")).toStdString();
        drainMainQueue();
        // The finish has been seen, but a repeated start or finish could still follow. Waiting for
        // the parsers and draining once more lets any such notification reach the recorder before
        // the counts are checked.
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return !parsers->runningParsersForManagedObject(item.get()).has_value(); }, std::chrono::seconds(30)));
        drainMainQueue();
        const QStringList names = namesOf(recorder);
        EXPECT_EQ(names.count(ZRTomelyFetchServiceDidStartNotification), 1) << names.join(u',').toStdString();
        EXPECT_EQ(names.count(ZRTomelyFetchServiceDidFinishNotification), 1) << names.join(u',').toStdString();
        EXPECT_EQ(names.last(), ZRTomelyFetchServiceDidFinishNotification);
        EXPECT_EQ(item->title(), QStringLiteral("Tides of the inner sea"));
        const auto progress = progressOf(recorder);
        // Shows that the parsers' stage really took place before the finish; the counts alone
        // would also hold if it had been skipped.
        EXPECT_TRUE(std::any_of(progress.cbegin(), progress.cend(),
            [](const auto& seen) { return seen.first == ZRFetchServiceStateExtractingDublinCoreData; }));
        for (qsizetype i = 1; i < progress.size(); ++i)
            EXPECT_GE(progress[i].second, progress[i - 1].second) << "at notification " << i;
        EXPECT_FALSE(service->isHandlingPublication(item.get()));
    }
}

// Holds the main thread still while the parsers run to their end, so their start is reported only
// after they are gone. The publication must stay open until that report is taken, and then finish
// exactly once.
TEST_F(FetchServiceTest, ParsersThatEndBeforeTheirStartIsReportedEndThePublicationOnce)
{
    // The parsers' worker reports their start through the main thread; the
    // parsers themselves may have run and ended on threads of their own
    // before the main thread takes that report.
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    savePage(*item, QStringLiteral("https://example.org/article"), QStringLiteral("<p>no metadata</p>"));
    if (HasFatalFailure())
        return;
    openGate();
    ASSERT_TRUE(service->handlePublication(item, {zr::fetch::webarchiveFetcherID}));
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !running(zr::fetch::pdfFetcherID, *item) && !running(zr::fetch::webPageFetcherID, *item); },
        std::chrono::seconds(20)));

    zr::fetch::postDownloadSuccessNotificationForHTML(QVariant(QStringLiteral("page")), item.get());
    // The main thread does not turn until the parsers have come and gone.
    const auto waitFor = [&](const auto& condition) {
        // Sleeps instead of turning the main loop, which keeps the pending report undelivered. The
        // condition is evaluated once more after the loop, so a timeout shows up as false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return condition();
    };
    // A parser's end is the first update after the page's.
    ASSERT_TRUE(waitFor([&] {
        // An absent parser set alone would also be true before any parser has started. The state
        // comparison relies on the numeric order of the states to show that a parser has already
        // reported its end. The last alternative stops the wait at once if the entry has gone, so
        // the check below fails without a 20 second delay.
        return !parsers->runningParsersForManagedObject(item.get()).has_value()
            && (service->fetchServiceStateForPublication(item.get()) >= ZRFetchServiceStateExtractingDOI
                || !service->isHandlingPublication(item.get()));
    }));
    EXPECT_TRUE(service->isHandlingPublication(item.get())) << "the start is still to be reported";

    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return namesOf(recorder).contains(ZRTomelyFetchServiceDidFinishNotification); }, std::chrono::seconds(30)))
        << namesOf(recorder).join(u',').toStdString();
    drainMainQueue();
    const QStringList names = namesOf(recorder);
    EXPECT_EQ(names.count(ZRTomelyFetchServiceDidFinishNotification), 1) << names.join(u',').toStdString();
    EXPECT_EQ(names.last(), ZRTomelyFetchServiceDidFinishNotification) << names.join(u',').toStdString();
    EXPECT_FALSE(service->isHandlingPublication(item.get()));
}

// Starts with a PDF address that leads to a landing page. The failed download reports HTML, the
// service searches the saved page for another address, stores the one it finds and asks the PDF
// fetcher a second time.
TEST_F(FetchServiceTest, APDFAddressAnsweredWithAPageIsLookedForOnThePageAndDownloadedFromWhatItNames)
{
    zr::test::LoopbackHTTPServer publisher;
    // The test's publisher is a configured host, so its loopback address may be asked.
    qputenv("TOMELY_PUBLISHER_TEST_HOST", publisher.baseAddress().toUtf8());
    // Environment variables belong to the whole process, so the setting is removed on each way out
    // of the test.
    const auto forgetPublisher = qScopeGuard([] { qunsetenv("TOMELY_PUBLISHER_TEST_HOST"); });
    // A delay of 0 keeps the shared throttler from spacing out requests to the loopback host.
    ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    publisher.setAnswer("/files/paper.pdf", zr::test::RecordedAnswer::text(200, "application/pdf", "%PDF-1.4\n"));
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = publication();
    ASSERT_TRUE(item);
    item->setPDFURL(publisher.url(QStringLiteral("/landing")).toString());
    // The address in the meta tag is relative. It is resolved against the page's own address,
    // which gives the absolute PDF address expected at the end.
    savePage(*item, publisher.url(QStringLiteral("/landing")).toString(),
        QStringLiteral("<meta name='citation_pdf_url' content='/files/paper.pdf'>"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(service->handlePublication(item, {zr::fetch::webPageFetcherID}));
    EXPECT_EQ(service->fetchServiceStateForPublication(item.get()), ZRFetchServiceStateDownloadingPDF);
    // The download ends, having been answered with a page.
    openGate();
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !running(zr::fetch::pdfFetcherID, *item); }, std::chrono::seconds(20)));
    ZRError answeredWithPage(ZRDataFetcherErrorDomain, 2);
    // The MIME type in the error tells the service that the server sent a page, which sets this
    // failure apart from the ordinary ones in the other tests.
    answeredWithPage.setUserInfoValue(ZRTomelyMIMETypeKey, QStringLiteral("text/html"));
    zr::fetch::postDownloadFailureNotificationForPDF({}, item.get(), answeredWithPage);
    // The count covers both downloads: the first ended before the failure was posted, and the
    // second passes the open gate without waiting.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return fetcher(zr::fetch::pdfFetcherID)->performed.load() == 2; }, std::chrono::seconds(30)));
    drainMainQueue();
    // The second download's state comes through the main queue after the
    // fetcher has started; a loaded machine delivers it a little later.
    const auto states = [&] {
        QList<qint64> seen;
        for (const auto& [state, progress] : progressOf(recorder))
            seen.append(state);
        return seen;
    };
    // The result is ignored on purpose: if the third state does not come, the comparison below
    // fails and prints the states that did.
    zr::test::runMainLoopUntil([&] { return states().size() >= 3; }, std::chrono::seconds(10));
    // The search for the address lies between two downloads, so the same download state has to
    // appear twice, as two separate reports.
    EXPECT_EQ(states(), (QList<qint64>{ZRFetchServiceStateDownloadingPDF, ZRFetchServiceStateExtractingPDFURL,
                            ZRFetchServiceStateDownloadingPDF}));
    EXPECT_EQ(item->PDFURL(), publisher.url(QStringLiteral("/files/paper.pdf")).toString());
}

} // namespace
