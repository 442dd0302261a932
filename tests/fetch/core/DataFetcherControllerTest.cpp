#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "platform/operations/ZRManualReachability.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

namespace {

using zr::test::fetch::StandInFetcher;

// Stand-ins made under the real identifiers, with the real importances.
ZRDataFetcherController::FetcherRegistration standInRegistration(const char* identifier, double importance,
                                                                 const char* name)
{
    // The factory copies the two pointers, not their text, so identifier and name must outlive any
    // use of the factory. The string literals passed in this file last for the whole program.
    return {QStringLiteral("StandIn"), QString::fromLatin1(identifier),
            [identifier, importance, name](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                auto fetcher = ZRPlugin::create<StandInFetcher>(delegate);
                fetcher->setIdentifier(QString::fromLatin1(identifier));
                // Identifier, importance and name are set before the fetcher leaves the factory,
                // so the controller receives it fully configured and can sort by the final values.
                fetcher->setImportance(importance);
                fetcher->displayName = QString::fromLatin1(name);
                return std::static_pointer_cast<ZRDataFetcher>(fetcher);
            }};
}

const char* const htmlID = "com.halvorsek.tomely2.importer.web";
const char* const crossrefID = "com.halvorsek.tomely2.fetcher.crossref";
// The built-in list also holds this identifier with .fetcher appended, as a separate entry. The
// two differ only in that suffix, so a lookup needs the exact text.
const char* const relatedID = "gov.nih.nlm.ncbi.pubmed";
const char* const bookmetrixID = "com.halvorsek.tomely3.fetcher.bookmetrix";
const char* const scholarRelatedID = "com.google.scholar.related";

class DataFetcherControllerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        // The registrations come in the order 0.8, 0.8, 1.0, 1.0, 0.7, so the controller has to
        // reorder them to put the most important first.
        controller = ZRPluginController::create<ZRDataFetcherController>(QList<ZRDataFetcherController::FetcherRegistration>{
            standInRegistration(crossrefID, 0.8, "CrossRef"),
            standInRegistration(htmlID, 0.8, "Web page"),
            standInRegistration(relatedID, 1.0, "PubMed related"),
            standInRegistration(scholarRelatedID, 1.0, "Scholar related"),
            standInRegistration(bookmetrixID, 0.7, "Bookmetrix"),
        });
    }
    void TearDown() override
    {
        // The gate must open before the wait below, or a held run would keep its queue busy and
        // the wait would not end. A promise takes a value only once and throws on the second, so a
        // test that releases early has to put a fresh promise here.
        release.set_value();
        for (const auto& plugin : controller->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        // The controller goes only after its queues have drained, and before the base fixture
        // takes down the stores that the runs used.
        controller.reset();
        NetworkFetchStoreTest::TearDown();
    }

    // The unchecked cast holds because this fixture registers StandInFetcher objects and nothing
    // else. Registering another kind of fetcher would make it undefined behaviour.
    std::shared_ptr<StandInFetcher> fetcher(const char* identifier) const
    {
        return std::static_pointer_cast<StandInFetcher>(controller->pluginWithIdentifier(QString::fromLatin1(identifier)));
    }

    std::promise<void> release;
    std::shared_ptr<ZRDataFetcherController> controller;
};

TEST_F(DataFetcherControllerTest, FetchersAreKeptMostImportantFirst)
{
    QStringList order;
    for (const auto& plugin : controller->plugins())
        order.append(plugin->identifier());
    // By importance this reads 1.0, 1.0, 0.8, 0.8, 0.7. The equal pairs stand in name order,
    // PubMed related before Scholar related and CrossRef before Web page.
    EXPECT_EQ(order, (QStringList{QString::fromLatin1(relatedID), QString::fromLatin1(scholarRelatedID),
                                  QString::fromLatin1(crossrefID), QString::fromLatin1(htmlID),
                                  QString::fromLatin1(bookmetrixID)}));
    // The built-in list names the eleven fetchers, all built: the three
    // look-up fetchers, the PDF, web-page and web-archive fetchers, the three
    // related-articles fetchers and the two metrics fetchers.
    const auto builtIn = ZRDataFetcherController::builtInFetchers();
    EXPECT_EQ(builtIn.size(), 11);
    QStringList made;
    for (const auto& registration : builtIn) {
        // Only entries with a factory are collected, so a match with the full list below proves
        // that each of the eleven can be built. It also pins their order.
        if (registration.make)
            made.append(registration.identifier);
    }
    EXPECT_EQ(made, (QStringList{QStringLiteral("com.halvorsek.tomely2.fetcher.crossref"),
                                 QStringLiteral("com.halvorsek.tomely2.importer.pdf"),
                                 QStringLiteral("gov.nih.nlm.ncbi.pubmed.fetcher"),
                                 QStringLiteral("com.halvorsek.tomely2.importer.web"),
                                 QStringLiteral("gov.nih.nlm.ncbi.pubmed"),
                                 QStringLiteral("com.google.scholar.related"),
                                 QStringLiteral("com.google.scholar.cited.by"),
                                 QStringLiteral("com.halvorsek.tomely3.importer.altmetrics"),
                                 QStringLiteral("com.halvorsek.tomely3.fetcher.bookmetrix"),
                                 QStringLiteral("com.halvorsek.tomely3.importer.crossref.search"),
                                 QStringLiteral("com.halvorsek.tomely2.importer.webarchive")}));
}

TEST_F(DataFetcherControllerTest, PluginsForAnObjectAreThoseThatCanHandleIt)
{
    const auto item = storedPublication();
    // Without query text a fetcher has nothing to look up, which rules this one out.
    fetcher(htmlID)->queryText.clear();
    // The key ALL applies whatever the query is, and the list under it names this fetcher alone,
    // so the others stay available.
    fetcher(relatedID)->rules = {{QStringLiteral("ALL"), QStringList{QString::fromLatin1(relatedID)}}};
    QStringList suitable;
    for (const auto& plugin : controller->pluginsForManagedObject(*item))
        suitable.append(plugin->identifier());
    // Of the five, two are ruled out above; the remaining three keep their order of importance,
    // 1.0, 0.8 and 0.7.
    EXPECT_EQ(suitable, (QStringList{QString::fromLatin1(scholarRelatedID), QString::fromLatin1(crossrefID),
                                     QString::fromLatin1(bookmetrixID)}));

    // The runs stay running until the test ends.
    const std::shared_future<void> gate = release.get_future().share();
    // Several runs wait on the one promise, which is why the gate is a shared future that each
    // fetcher copies. Without it a quick run could finish and drop out of the running set before
    // the checks below.
    for (const auto& plugin : controller->allPlugins())
        std::static_pointer_cast<StandInFetcher>(plugin)->gate = gate;
    const auto started = controller->fetchDataForManagedObject(item, nullptr);
    EXPECT_EQ(started.size(), 3);
    EXPECT_EQ(controller->runningFetchersForManagedObject(item.get()),
              (QSet<QString>{QString::fromLatin1(scholarRelatedID), QString::fromLatin1(crossrefID),
                             QString::fromLatin1(bookmetrixID)}));
}

TEST_F(DataFetcherControllerTest, AFetcherRunsOnceAtATimeForAnObjectUntilItsOperationFinishes)
{
    const auto html = fetcher(htmlID);
    // A promise hands out its future only once, so a second get_future on the same promise would
    // throw.
    html->gate = release.get_future().share();
    const auto item = storedPublication();
    const auto first = controller->fetchDataForManagedObject(item, html, nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(controller->fetcherIsFetchingDataForManagedObject(*html, *item));
    // The first run is still held, so the same fetcher and object are refused with a null
    // operation, not queued a second time.
    EXPECT_EQ(controller->fetchDataForManagedObject(item, html, nullptr), nullptr);
    // Another object is not held up.
    const auto other = storedPublication();
    // The fetcher's queue runs one operation at a time, so this run waits behind the first. What
    // counts is that it is accepted, since runs are tracked for each object separately.
    EXPECT_TRUE(controller->fetchDataForManagedObject(other, html, nullptr));

    release.set_value();
    // TearDown sets the promise again, and a second set_value on the released one would throw.
    release = std::promise<void>();
    html->operationQueue()->waitUntilAllOperationsAreFinished();
    // When its last run ends, the object has no entry left, which reads as nullopt and not as an
    // empty set.
    EXPECT_EQ(controller->runningFetchersForManagedObject(item.get()), std::nullopt);
    EXPECT_FALSE(controller->fetcherIsFetchingDataForManagedObject(*html, *item));
    html->gate = {};
    EXPECT_TRUE(controller->fetchDataForManagedObject(item, html, nullptr));
}

TEST_F(DataFetcherControllerTest, StartsAtTheSameMomentLetOnlyOneRun)
{
    const auto html = fetcher(htmlID);
    const ZRManagedObjectClass* publicationClass = ZRManagedObject::classForEntity(QStringLiteral("Publication"));
    ASSERT_TRUE(publicationClass);
    // Many rounds of threads starting the fetcher for one new object each.
    constexpr int rounds = 200;
    // The threads compete for one registration. If the controller checked and inserted in two
    // separate steps, two of them could both find the pair free.
    constexpr int threadCount = 8;
    int roundsWithMoreThanOne = 0;
    for (int round = 0; round < rounds; ++round) {
        // Nothing here unregisters a pair, so a reused object would be refused to all threads from
        // the second round on. The running key contains the uuid, so a new object gets a key of
        // its own.
        const auto item = ZRManagedObject::newObject(*publicationClass);
        std::atomic<int> ready{0};
        std::atomic<int> started{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            // Capturing by reference works because the threads are joined before the round's
            // locals go out of scope.
            threads.emplace_back([&] {
                ready.fetch_add(1);
                // Each thread spins until all eight have arrived, so the registrations fall as
                // close together as possible. Starting them one by one would mostly test them in
                // sequence.
                while (ready.load() < threadCount)
                    std::this_thread::yield();
                if (controller->registerRunningFetcher(*html, *item))
                    started.fetch_add(1);
            });
        }
        for (auto& thread : threads)
            thread.join();
        // After the joins the count is final. It must be exactly 1: zero fails here, and more than
        // one is tallied for the check after the loop.
        EXPECT_GE(started.load(), 1);
        if (started.load() > 1)
            ++roundsWithMoreThanOne;
    }
    EXPECT_EQ(roundsWithMoreThanOne, 0);
}

TEST_F(DataFetcherControllerTest, NothingStartsWhileTheNetworkIsUnreachable)
{
    network->setStatus(ZRReachabilityStatus::NotReachable);
    // The status controller learns of the change through the main loop, so the test runs the loop
    // until the new status has arrived and only then tries to start anything.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [] { return !ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable(); }));
    const auto item = storedPublication();
    // Naming a fetcher gives a null operation on refusal, while the form without one gives an
    // empty list.
    EXPECT_EQ(controller->fetchDataForManagedObject(item, fetcher(htmlID), nullptr), nullptr);
    EXPECT_TRUE(controller->fetchDataForManagedObject(item, nullptr).isEmpty());
    // A refused start must leave no entry behind, or the pair would count as running and be turned
    // away once the network is back.
    EXPECT_EQ(controller->runningFetchersForManagedObject(item.get()), std::nullopt);
    EXPECT_EQ(fetcher(htmlID)->performed.load(), 0);
}

TEST_F(DataFetcherControllerTest, TheRunningKeyNamesFetcherObjectAndQuery)
{
    const auto item = storedPublication();
    const auto html = fetcher(htmlID);
    // An empty query still leaves the second pair of hyphens, so the key always has three parts;
    // with the query q it ends in --q.
    EXPECT_EQ(ZRDataFetcherController::mapKeyForFetcher(*html, *item, QString()),
              QString::fromLatin1(htmlID) + QStringLiteral("--") + item->uuid() + QStringLiteral("--"));
    EXPECT_EQ(ZRDataFetcherController::mapKeyForFetcher(*html, *item, QStringLiteral("q")),
              QString::fromLatin1(htmlID) + QStringLiteral("--") + item->uuid() + QStringLiteral("--q"));
}

TEST_F(DataFetcherControllerTest, CreatingTheControllerRegistersTheServicesSpacing)
{
    // The fixture's SetUp has already created a controller, so the delays must go back to their
    // defaults first. Otherwise arxiv.org would already stand at 5 and the change from 0.5 could
    // not be seen.
    ZRURLRequestThrottler::shared().setupDefaultDelays();
    ASSERT_DOUBLE_EQ(ZRURLRequestThrottler::shared().delayForHostName(QStringLiteral("arxiv.org")), 0.5);
    // An empty list of fetchers is enough, as the delays are set by creating the controller and do
    // not depend on what is registered.
    const auto another = ZRPluginController::create<ZRDataFetcherController>(
        QList<ZRDataFetcherController::FetcherRegistration>{});
    EXPECT_DOUBLE_EQ(ZRURLRequestThrottler::shared().delayForHostName(QStringLiteral("arxiv.org")), 5);
    EXPECT_DOUBLE_EQ(ZRURLRequestThrottler::shared().delayForHostName(QStringLiteral("aps.org")), 30);
}

} // namespace

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

class DataFetcherRuleDownloadTest : public DataFetcherControllerTest {
protected:
    void SetUp() override
    {
        DataFetcherControllerTest::SetUp();
        // Rules are remembered outside the fixture, so those of an earlier test must be dropped
        // before this one asks for any.
        ZRDataFetcher::forgetDataFetcherExclusions();
        // The library whose support folder keeps the rule file.
        const QString shared = zr::test::homePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    }
    void TearDown() override
    {
        // The variable belongs to the process. Left set, it would give a host to the test that
        // expects none at its start.
        qunsetenv("TOMELY_CONFIGURATION_HOST");
        ZRDataFetcher::forgetDataFetcherExclusions();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        DataFetcherControllerTest::TearDown();
    }

    // Runs the download and answers whether a file was stored.
    bool download()
    {
        std::promise<bool> finished;
        // The callback writes to the local promise by reference, so this method must not return
        // before it has run. The get at the end sees to that, even after the timed wait has
        // reported a failure. The calling thread blocks without running its main loop, so the
        // callback cannot depend on that loop.
        controller->updateDataFetcherConfigFiles([&](bool stored) { finished.set_value(stored); });
        auto future = finished.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    static QString storedPath()
    {
        // The path is worked out on each call because it follows the library locations chosen in
        // SetUp. The kept file has a plist name although the server sends JSON.
        return QDir(ZRLibraryLocations::supportDirectory()).filePath(QStringLiteral("DataFetcherExclusions.plist"));
    }

    LoopbackHTTPServer server;
};

TEST_F(DataFetcherRuleDownloadTest, TheRulesComeFromTheConfigurationHostAndDecideWhichFetchersRun)
{
    // The body maps example.org to a list holding only the web page fetcher's identifier, so one
    // fetcher is barred from one host.
    server.setAnswer("/tomely/DataFetcherExclusions.json",
                     RecordedAnswer::text(200, "application/json",
                                          QByteArray(R"({"example.org": [")") + htmlID + R"("]})"));
    qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
    ASSERT_TRUE(download());
    ASSERT_EQ(server.requests().size(), 1);
    ASSERT_TRUE(QFile::exists(storedPath()));

    const auto item = storedPublication();
    const auto html = fetcher(htmlID);
    html->queryText = QStringLiteral("https://www.example.org/article/1");
    EXPECT_FALSE(html->canHandleManagedObject(*item));
    html->queryText = QStringLiteral("https://example.com/article/1");
    EXPECT_TRUE(html->canHandleManagedObject(*item));
}

TEST_F(DataFetcherRuleDownloadTest, NothingIsStoredWithoutAHostOrAUsableAnswer)
{
    // The variable is not set yet, so the download reports failure without sending a request.
    EXPECT_FALSE(download());
    EXPECT_TRUE(server.requests().isEmpty());

    qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
    // Each answer fails in its own way: an error status, a top-level list where a map is needed,
    // and a map whose value is the text ALL instead of a list.
    const RecordedAnswer answers[] = {
        RecordedAnswer::text(404, "text/html", "<h1>Not Found</h1>"),
        RecordedAnswer::text(200, "application/json", "[\"com.halvorsek.tomely2.importer.web\"]"),
        RecordedAnswer::text(200, "application/json", R"({"example.org": "ALL"})"),
    };
    for (const auto& answer : answers) {
        server.setAnswer("/tomely/DataFetcherExclusions.json", answer);
        EXPECT_FALSE(download());
        EXPECT_FALSE(QFile::exists(storedPath()));
    }
    // Three requests for three answers show that each was fetched and then rejected, and that the
    // first call, without a host, sent none.
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace
