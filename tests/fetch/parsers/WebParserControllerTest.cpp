/*
 * Checks how the web parser controller chooses parsers for a page, starts them, keeps track of the
 * running ones and refreshes its rule files. Parsers work on their own operation queues, so a test
 * starts them, waits for the queues and only then looks at the results; one test makes them
 * synchronous instead. While parsers run, the controller lists them under the publication or,
 * without one, under the page's address, and refuses to start them twice. The host rules live in a
 * stored file and in process-wide memory, so both are cleared between tests. Pages and rule files
 * come from a loopback server where a download is needed.
 */
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <mutex>
#include <vector>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::parsers::articlePage;

// Counts what the controller and the parsers tell it.
class CountingParseObserver : public ZRWebParserObserver {
public:
    // Can be called from several parser queues at once, so the list is changed under the lock.
    void didFinishParsing(const std::shared_ptr<ZRWebParserOperation>& operation) override
    {
        const std::lock_guard lock(mutex);
        finished.append(operation);
    }
    qsizetype finishedCount() const
    {
        const std::lock_guard lock(mutex);
        return finished.size();
    }
    // Mutable so that the const count can take the lock too.
    mutable std::mutex mutex;
    QList<std::shared_ptr<ZRWebParserOperation>> finished;
};

// Gives a test a library location of its own, no remembered host rules and a new controller with
// its parsers.
class WebParserControllerTest : public zr::test::fetch::FetchStoreTest {
protected:
    void SetUp() override
    {
        FetchStoreTest::SetUp();
        const QString shared = zr::test::homePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        // The rules are remembered for the whole process; without this a test could start with
        // those of an earlier one.
        ZRWebParser::forgetWebParserExclusions();
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        controller = ZRPluginController::create<ZRWebParserController>();
    }
    // Waits for the parsers first, because they may still use the controller and the store that
    // are taken down next. The environment variable is removed here so that it doesn't outlive a
    // test that stops early.
    void TearDown() override
    {
        for (const auto& plugin : controller->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        controller.reset();
        qunsetenv("TOMELY_CONFIGURATION_HOST");
        // The file goes before the memory is cleared; in the other order a read in between could
        // bring the old rules back.
        QFile::remove(storedPath(ZRWebParserExclusionsFileName));
        ZRWebParser::forgetWebParserExclusions();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        FetchStoreTest::TearDown();
    }

    // The rule file constants carry no suffix, so it is added here to find the file in the support
    // directory.
    static QString storedPath(const QString& name)
    {
        return QDir(ZRLibraryLocations::supportDirectory()).filePath(name + QStringLiteral(".plist"));
    }

    // Blocks until the queues of all parsers are empty. It must be called before results or
    // finished counts are read.
    void waitForParsers() const
    {
        for (const auto& plugin : controller->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    }

    // Keeps the controller's order, so comparisons with the expected lists check the order as well
    // as the choice.
    static QStringList identifiers(const QList<std::shared_ptr<ZRWebParser>>& parsers)
    {
        QStringList names;
        for (const auto& parser : parsers)
            names.append(parser->identifier());
        return names;
    }

    // The same for started operations: it tells which parsers were really set to work on a page.
    static QStringList identifiers(const QList<std::shared_ptr<ZRWebParserOperation>>& operations)
    {
        QStringList names;
        for (const auto& operation : operations)
            names.append(operation->parser()->identifier());
        return names;
    }

    std::shared_ptr<ZRPublication> publication()
    {
        return std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    }

    LoopbackHTTPServer server;
    std::shared_ptr<ZRWebParserController> controller;
    // In the order in which the controller returns them, which the comparisons rely on.
    const QStringList all{
        QStringLiteral("org.crossref"), QStringLiteral("org.dublincore"), QStringLiteral("com.adobe.pdf")};
};

// Starts without rules, then excludes one parser for a host, and last compares the two ways of
// handing over a page that is already loaded.
TEST_F(WebParserControllerTest, ParsersAreChosenByTheHostRulesAndTheKindOfPage)
{
    EXPECT_EQ(identifiers(controller->pluginsForURL(QUrl(QStringLiteral("https://www.example.org/a")))), all);
    EXPECT_EQ(controller->actionString(), QStringLiteral("Parsing"));

    const QVariantMap rules{{QStringLiteral("example.org"), QStringList{QStringLiteral("com.adobe.pdf")}}};
    ASSERT_TRUE(controller->persistRemotePluginConfigDict(rules, ZRWebParserExclusionsFileName, nullptr));
    // Storing the file does not by itself replace rules already remembered from the first lookup;
    // forgetting them makes the next lookup read the file.
    ZRWebParser::forgetWebParserExclusions();
    const QStringList withoutPDF{QStringLiteral("org.crossref"), QStringLiteral("org.dublincore")};
    EXPECT_EQ(identifiers(controller->pluginsForURL(QUrl(QStringLiteral("https://www.example.org/a")))), withoutPDF);
    EXPECT_EQ(identifiers(controller->pluginsForURL(QUrl(QStringLiteral("https://a.b.example.org/a")))), withoutPDF);
    EXPECT_EQ(identifiers(controller->pluginsForURL(QUrl(QStringLiteral("https://example.com/a")))), all);
    // Host entries do not touch the choice by text or document.
    EXPECT_EQ(identifiers(controller->pluginsForString(QStringLiteral("<html/>"))), all);

    // The text variant never starts the PDF-link parser; the document one does.
    const auto observer = std::make_shared<CountingParseObserver>();
    const QString page = articlePage({}, QStringLiteral("<p>10.1234/x</p>"));
    const QUrl url(QStringLiteral("https://journal.example.com/a/1"));
    EXPECT_EQ(identifiers(controller->parseWebPageURLSourceString(url, page, nullptr, observer)), withoutPDF);
    // Both calls use the same address without a publication. If the first parsers were still
    // running, the second call would not start them again and its list would be too short.
    waitForParsers();
    EXPECT_EQ(
        identifiers(controller->parseWebPageURL(url, zr::test::parsers::tidiedPage(page), nullptr, observer)), all);
    waitForParsers();
    // Two from the text variant and three from the document variant.
    EXPECT_EQ(observer->finishedCount(), 5);
    // Once the last parser is done the entry is gone: no value, rather than an empty list.
    EXPECT_FALSE(controller->runningParsersForURL(url).has_value());

    // A publication marked as deleted gets no parsers, even for a page that has just been parsed
    // twice.
    const auto deleted = publication();
    deleted->setMarked_deleted(true);
    EXPECT_TRUE(controller->parseWebPageURLSourceString(url, page, deleted, observer).isEmpty());
}

// Shows that the publication and the address are separate keys, each of which blocks a second
// start while its parsers run.
TEST_F(WebParserControllerTest, AParserRunsOnceAtATimeForAPublicationOrAPage)
{
    RecordedAnswer slow = RecordedAnswer::text(200, "text/html", articlePage({}, QStringLiteral("<p>x</p>")).toUtf8());
    // Holds each answer back for 1.5 seconds, so the parsers are still running while the checks
    // before the wait are made.
    slow.headDelay = std::chrono::milliseconds(1500);
    server.setAnswer("/slow", slow);
    server.setAnswer("/slow/", slow);
    const auto item = publication();
    const auto observer = std::make_shared<CountingParseObserver>();
    const QUrl url = server.url(QStringLiteral("/slow"));

    EXPECT_EQ(identifiers(controller->parseWebPageURL(url, item, observer)), all);
    const auto running = controller->runningParsersForManagedObject(item.get());
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->size(), 3);
    // Same publication, so nothing starts; the next call, for the same address but without a
    // publication, has another key and does start.
    EXPECT_TRUE(controller->parseWebPageURL(url, item, observer).isEmpty());
    // Without a publication the address is the key: a trailing slash makes
    // another page.
    EXPECT_EQ(controller->parseWebPageURL(url, nullptr, observer).size(), 3);
    EXPECT_EQ(controller->parseWebPageURL(server.url(QStringLiteral("/slow/")), nullptr, observer).size(), 3);
    EXPECT_TRUE(controller->parseWebPageURL(url, nullptr, observer).isEmpty());
    waitForParsers();

    EXPECT_FALSE(controller->runningParsersForManagedObject(item.get()).has_value());
    EXPECT_FALSE(controller->runningParsersForURL(url).has_value());
    // Three starts of three parsers make 9; the two refused calls add nothing.
    EXPECT_EQ(observer->finishedCount(), 9);
    // With the entries cleared the same publication can be parsed again. TearDown waits for these
    // three.
    EXPECT_EQ(controller->parseWebPageURL(url, item, observer).size(), 3);
}

// Covers an operation that is already finished when its start returns. An entry made only after
// that would never be removed, and the publication would count as being parsed from then on.
TEST_F(WebParserControllerTest, AQuickParseUnregistersUnderThePublicationItRegisteredFor)
{
    const auto item = publication();
    const auto observer = std::make_shared<CountingParseObserver>();
    // Each operation ends before its start returns.
    std::vector<std::unique_ptr<ZRPlugin::SynchronousRun>> runs;
    // One guard for each parser, since a guard covers only the plugin it is given. They are held
    // in the vector so that they last through the parse call.
    for (const auto& plugin : controller->allPlugins())
        runs.push_back(std::make_unique<ZRPlugin::SynchronousRun>(*plugin));
    const auto started
        = controller->parseWebPageURLSourceString(QUrl(QStringLiteral("https://journal.example.com/a/2")),
            articlePage({}, QStringLiteral("<p>10.1234/q</p>")), item, observer);
    // Ends the synchronous mode while the plugins still exist.
    runs.clear();
    // Two, because the page is handed over as text and the PDF-link parser is not started for
    // that.
    ASSERT_EQ(started.size(), 2);
    for (const auto& operation : started)
        EXPECT_EQ(operation->publication(), item);
    EXPECT_FALSE(controller->runningParsersForManagedObject(item.get()).has_value());
    EXPECT_EQ(observer->finishedCount(), 2);
}

// The saved file and the served page hold different DOIs, so the result tells which of the two was
// parsed.
TEST_F(WebParserControllerTest, ASavedPageIsParsedFromItsFileOrElseFromItsAddress)
{
    server.setAnswer("/saved",
        RecordedAnswer::text(200, "text/html", articlePage({}, QStringLiteral("<p>10.1234/served</p>")).toUtf8()));
    const QString folder = zr::test::homePath(QStringLiteral("saved-pages"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString readable = QDir(folder).filePath(QStringLiteral("page.html"));
    QFile file(readable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(articlePage({}, QStringLiteral("<p>10.1234/saved</p>")).toUtf8());
    // Closing writes out the buffered text, so the parser finds the whole page.
    file.close();

    const struct {
        const char* name;
        QString path;
        QString doi;
        // Requests expected at the server: 0 when the file can be read, 1 when its address has to
        // be used.
        qsizetype downloads;
    } cases[] = {
        {"a readable file", readable, QStringLiteral("10.1234/saved"), 0},
        {"a missing file", QDir(folder).filePath(QStringLiteral("gone.html")), QStringLiteral("10.1234/served"), 1},
    };
    const auto doi
        = std::static_pointer_cast<ZRWebParser>(controller->pluginWithIdentifier(QStringLiteral("org.crossref")));
    ASSERT_TRUE(doi);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the request count below belong to this row alone.
        server.clearRequests();
        const auto item = publication();
        // Without a saved page there is nothing to parse, and the result is null.
        EXPECT_EQ(controller->parsePublication(item, doi, nullptr), nullptr);
        const auto files = zr::test::controllers::controllerOf<ZRPDFsController>(
            library, ZRPDFsController::controllerClassName);
        ASSERT_TRUE(files);
        const auto page = files->newPDFWithOriginalPath(c.path, false);
        // Ties the page to the publication. The saved page is kept as a non-primary file entry,
        // and its type for fetched HTML marks it as a page instead of a document.
        page->setObject_id(item->uuid());
        page->setIs_primary(false);
        page->setMime_type(ZRTomelyMimeTypeFetchedHTML);
        // The fallback address. It is set in both rows, so the first also shows that a readable
        // file is preferred to it.
        page->setUrl(server.url(QStringLiteral("/saved")).toString());
        ASSERT_TRUE(page->save());
        const auto operation = controller->parsePublication(item, doi, nullptr);
        ASSERT_TRUE(operation);
        waitForParsers();
        EXPECT_EQ(operation->results(), QVariantList{c.doi});
        EXPECT_EQ(server.requests().size(), c.downloads);
    }
}

// Runs the update three times: without a host, with one usable file of three, and with all three
// usable.
TEST_F(WebParserControllerTest, TheRuleFilesComeFromTheConfigurationHostWhenUsable)
{
    // Turns the callback into a blocking call. The lambda refers to the local promise, so this
    // function has to stay until the callback has come; the limit of 30 seconds reports an update
    // that never ends.
    const auto update = [&] {
        std::promise<QStringList> finished;
        controller->updateWebParserConfigFiles([&](const QStringList& stored) { finished.set_value(stored); });
        auto future = finished.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    };
    // Without a configured host nothing is asked and nothing stored.
    EXPECT_TRUE(update().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
    // Well-formed JSON of the same shape as the rules accepted further down, but its one entry is
    // 2 × 1024 × 1024 = 2,097,152 characters long. It is expected to be turned down.
    QByteArray large = R"({"example.org": [")";
    large += QByteArray(2 * 1024 * 1024, 'x');
    large += R"("]})";
    server.setAnswer("/tomely/WebParserExclusions.json",
        RecordedAnswer::text(200, "application/json", R"({"example.org": ["com.adobe.pdf"]})"));
    server.setAnswer("/tomely/PDFParserRules.json", RecordedAnswer::text(200, "application/json", large));
    // The value for "ALL" is a text where a list is needed, so this file is not stored either; the
    // later answer differs only in the brackets.
    server.setAnswer("/tomely/PDFParserURLExclusions.json",
        RecordedAnswer::text(200, "application/json", R"({"ALL": "/private/"})"));
    EXPECT_EQ(update(), QStringList{ZRWebParserExclusionsFileName});
    // All three files are asked for, so one that is turned down does not stop the others.
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(QFile::exists(storedPath(ZRWebParserExclusionsFileName)));
    EXPECT_FALSE(QFile::exists(storedPath(ZRPDFParserRulesFileName)));
    EXPECT_FALSE(QFile::exists(storedPath(ZRPDFParserURLExclusionsFileName)));

    server.setAnswer("/tomely/PDFParserRules.json",
        RecordedAnswer::text(200, "application/json", R"({"example.org": ["//iframe/@src"]})"));
    server.setAnswer("/tomely/PDFParserURLExclusions.json",
        RecordedAnswer::text(200, "application/json", R"({"ALL": ["/private/"]})"));
    const QStringList stored = update();
    // The exclusions file, unchanged since the last update, is reported as stored again along with
    // the two new ones.
    EXPECT_EQ(stored.size(), 3);
    EXPECT_TRUE(QFile::exists(storedPath(ZRPDFParserRulesFileName)));
    // TearDown removes only the web parser exclusions, so the other two files are removed here to
    // keep them from later tests.
    QFile::remove(storedPath(ZRPDFParserRulesFileName));
    QFile::remove(storedPath(ZRPDFParserURLExclusionsFileName));
}

} // namespace
