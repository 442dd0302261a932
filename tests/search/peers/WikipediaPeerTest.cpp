// The encyclopedia engine against a real MediaWiki: Debian's MediaWiki,
// installed once per run into a temporary folder on SQLite with a dozen
// pages, served by PHP's built-in server on 127.0.0.1 (started here, ended by
// its pid). The engine's searches give the titles, order and total that the
// same API answers to curl.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/wikipedia/ZRSearchEngineWikipedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <signal.h>

using namespace zr::test::plugins;
using zr::test::u;
using zr::test::search::titlesOf;

namespace {

// The run's wiki links the entries of this folder into its own. makeMediaWiki spells the path out
// a second time when it looks for the installer, so the two must change together.
const QString mediaWikiSource = QStringLiteral("/usr/share/mediawiki");

// The pages of the wiki: most name relativity, so a search for it spans two
// pages of the API's ten hits.
const char* const mediaWikiPages[] = {"Relativity", "Special relativity", "General relativity",
    "Relativity of simultaneity", "Principle of relativity", "Galilean relativity", "Doubly special relativity",
    "Relativity priority dispute", "Relativity theory history", "Tests of general relativity",
    "Relativity in fiction", "AC/DC", "Albert Einstein"};

// The wiki of this run, made by the first test that needs it.
struct MediaWiki {
    // Declared before the server so that it is destroyed after it: members go in reverse order,
    // and the server serves from this folder until it ends.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> server;
    QString address;
    // Why there is no wiki; empty when there is one.
    QString missing;
};

// Runs the program to its end in the wiki's folder. Gives an empty string on success and otherwise
// a text naming the failure, which makeMediaWiki stores as the reason there is no wiki.
QString mediaWikiRun(const QString& program, const QStringList& arguments, const QString& folder,
    const QByteArray& input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The scripts are links into the shipped folder, and PHP resolves links when it works out a
    // script's directory. The variable makes MediaWiki take the run's folder as its root, where
    // its own settings lie.
    environment.insert(u("MW_INSTALL_PATH"), folder);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return program + u(" did not start");
    if (!input.isEmpty())
        process.write(input);
    // edit.php reads the page's text from standard input up to its end. With the channel left open
    // it would wait for more until the time runs out.
    process.closeWriteChannel();
    // The exit status and code count only once the process has ended, so the wait comes first. A
    // crash is told by the status, a script's own failure by the code.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + u(" ") + arguments.value(0) + u(" failed: ") + QString::fromUtf8(process.readAllStandardError())
            + QString::fromUtf8(process.readAllStandardOutput()).right(400);
    return {};
}

// Port 0 asks the system for a free port. The number is read before the probe closes, since a
// closed server reports 0, and 0 is also what callers get when listening fails.
quint16 mediaWikiFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Gives the body of the answer, or nothing when curl cannot connect or runs out of time. An HTTP
// error still gives its body, so callers must look for the content they expect.
QByteArray mediaWikiCurl(const QString& address)
{
    QProcess curl;
    curl.start(u("curl"), {u("-s"), u("--max-time"), u("30"), address});
    if (!curl.waitForFinished(60000))
        return {};
    return curl.readAllStandardOutput();
}

// Builds the wiki step by step. The first step that fails leaves its reason in `missing` and ends
// the work, and whatever was made by then stays owned by the returned value for the later cleanup.
MediaWiki makeMediaWiki()
{
    MediaWiki wiki;
    for (const char* needed : {"/usr/share/mediawiki/maintenance/install.php", "/usr/bin/php", "/usr/bin/curl"})
        if (!QFileInfo(QString::fromLatin1(needed)).exists()) {
            wiki.missing = QString::fromLatin1(needed) + u(" is missing (Debian's mediawiki, php-cli, php-sqlite3, curl)");
            return wiki;
        }
    wiki.folder = std::make_unique<QTemporaryDir>();
    const QString root = wiki.folder->path();
    // The wiki's own folder: the shipped code linked in, its settings, images
    // and database its own. "w" is the folder again, for the "/w/api.php" path.
    for (const QFileInfo& entry : QDir(mediaWikiSource).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // The settings are left out because the installer writes this wiki's own file of that name
        // into the folder. The images folder is left out because a real one is made below, where a
        // link would lead back to the shipped folder.
        if (entry.fileName() == u("LocalSettings.php") || entry.fileName() == u("images"))
            continue;
        QFile::link(entry.filePath(), root + u("/") + entry.fileName());
    }
    QFile::link(root, root + u("/w"));
    for (const char* folder : {"images", "data", "cache"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // The port is needed before the install: the installer records the address as the wiki's
    // server, and the PHP server below must listen on that same port.
    const quint16 port = mediaWikiFreePort();
    if (port == 0) {
        wiki.missing = u("no free port on 127.0.0.1");
        return wiki;
    }
    wiki.address = u("http://127.0.0.1:%1").arg(port);
    const QString php = u("/usr/bin/php");
    // Both the database path and the settings path lie under the run's folder, so they go away
    // with it.
    wiki.missing = mediaWikiRun(php,
        {u("maintenance/install.php"), u("--dbtype"), u("sqlite"), u("--dbpath"), root + u("/data"), u("--dbname"),
            u("wiki"), u("--server"), wiki.address, u("--scriptpath"), u(""), u("--lang"), u("en"), u("--pass"),
            u("Loopback-Passw0rd!"), u("--confpath"), root, u("LoopbackWiki"), u("Admin")},
        root);
    // The check at the top of the loop catches a failed install on the first round and a failed
    // edit on the next one. A failure on the last page is caught after the loop.
    for (const char* title : mediaWikiPages) {
        if (!wiki.missing.isEmpty())
            return wiki;
        // The text goes in on standard input. It names relativity on every page, so "AC/DC" and
        // "Albert Einstein" hold the word in their text though not in their titles.
        wiki.missing = mediaWikiRun(php, {u("maintenance/edit.php"), u("--summary"), u("seed"), QString::fromUtf8(title)},
            root, QByteArray("An article about ") + title + " and the theory of relativity.\n");
    }
    // Run after the last edit, so that the rebuilt index covers all thirteen pages.
    if (wiki.missing.isEmpty())
        wiki.missing = mediaWikiRun(php, {u("maintenance/rebuildtextindex.php")}, root);
    if (!wiki.missing.isEmpty())
        return wiki;
    // Held by pointer so that the process outlives this function and the wiki can be moved into
    // its static variable.
    wiki.server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u("MW_INSTALL_PATH"), root);
    wiki.server->setProcessEnvironment(environment);
    // Nobody reads the server's output. Left on pipes, its request log could fill them and block
    // the server in the middle of a test.
    wiki.server->setStandardOutputFile(QProcess::nullDevice());
    wiki.server->setStandardErrorFile(QProcess::nullDevice());
    wiki.server->start(php, {u("-S"), u("127.0.0.1:%1").arg(port), u("-t"), root});
    // A started process need not be listening yet, which is why the API is polled afterwards.
    if (!wiki.server->waitForStarted(30000)) {
        wiki.missing = u("php -S did not start");
        return wiki;
    }
    // Up once the API answers; at most 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Looks for the "query" key rather than for any output, because an error page has a body
        // too. The pauses add up to at most 100 x 100 ms = 10 seconds, besides the time curl
        // takes.
        if (mediaWikiCurl(wiki.address + u("/api.php?format=json&action=query&meta=siteinfo")).contains("\"query\""))
            return wiki;
        QThread::msleep(100);
    }
    wiki.missing = u("the wiki's API never answered");
    return wiki;
}

// Set once the wiki was made: a run of other tests of this program must not
// install one just to end it.
bool mediaWikiMade = false;

// The static variable is filled on the first call, which may take minutes, and kept for the whole
// run. A failed setup is kept as well, so later tests skip at once and do not install again.
MediaWiki& mediaWiki()
{
    static MediaWiki wiki = makeMediaWiki();
    mediaWikiMade = true;
    return wiki;
}

// Ends the wiki's server, by the pid of the process this run started, once
// every test of the program has run.
class MediaWikiEnvironment : public ::testing::Environment {
public:
    // The flag is tested before mediaWiki() is called, since that call would otherwise install a
    // wiki here.
    void TearDown() override
    {
        if (!mediaWikiMade)
            return;
        MediaWiki& wiki = mediaWiki();
        // processId() is 0 once the process has ended, and kill() with pid 0 would signal the test
        // program's own process group.
        if (wiki.server && wiki.server->processId() > 0) {
            ::kill(static_cast<pid_t>(wiki.server->processId()), SIGTERM);
            wiki.server->waitForFinished(30000);
        }
        // The server goes first: if it outlived the wait, the QProcess destructor kills it, and
        // only then is the folder it serves removed.
        wiki.server.reset();
        wiki.folder.reset();
    }
};

// Registered while the program's static variables are initialised, before the tests run.
// GoogleTest owns and deletes the object, so the pointer is not used again.
[[maybe_unused]] ::testing::Environment* const mediaWikiEnvironment
    = ::testing::AddGlobalTestEnvironment(new MediaWikiEnvironment);

// Gives each test an engine of its own pointed at the shared wiki. When SetUp skips, GoogleTest
// still calls TearDown, which therefore must cope with an engine that was never made.
class WikipediaAgainstMediaWiki : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        if (!mediaWiki().missing.isEmpty())
            GTEST_SKIP() << "MediaWiki could not be set up: " << mediaWiki().missing.toStdString();
        // Set before the engine is made and removed in TearDown, so that no later test of the
        // program is sent to this wiki.
        qputenv("TOMELY_WIKIPEDIA_API_HOST", mediaWiki().address.toUtf8());
        qputenv("TOMELY_WIKIPEDIA_HOST", mediaWiki().address.toUtf8());
        m_controller = ZRPluginController::create<RecordingController>();
        // The engine gets only a weak pointer to its delegate, so the fixture's member has to keep
        // the controller alive.
        m_engine = ZRPlugin::create<ZRSearchEngineWikipediaV2>(std::weak_ptr<ZRPluginDelegate>(m_controller));
        // Batches of ten, so the second batch starts where the API's second
        // page of ten starts.
        m_engine->setPreference(u("10"), u("batch_size"));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_WIKIPEDIA_API_HOST");
        qunsetenv("TOMELY_WIKIPEDIA_HOST");
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    std::shared_ptr<RecordingController> m_controller;
    std::shared_ptr<ZRSearchEngineWikipediaV2> m_engine;
};

// Runs the operation directly, without a saved search, and holds its titles, total and page
// addresses against the API's JSON.
TEST_F(WikipediaAgainstMediaWiki, SearchesGiveWhatTheAPIAnswersToCurl)
{
    // query, batch (of ten)
    const std::pair<const char*, qint64> cases[] = {{"relativity", 0}, {"relativity", 1}, {"special relativity", 0}};
    qsizetype pagesSeen = 0;
    for (const auto& [query, batch] : cases) {
        SCOPED_TRACE(query);
        auto op = std::make_shared<ZRSearchEngineOperationWikipediaV2>(
            u(query), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setBatchNum(batch);
        op->performOperation();
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();

        // The same search text and offset, asked with curl.
        const QJsonObject answer = QJsonDocument::fromJson(mediaWikiCurl(mediaWiki().address
                                           + u("/api.php?format=json&action=query&list=search&srprop=timestamp&srsearch=")
                                           + QString::fromLatin1(QUrl::toPercentEncoding(op->query()))
                                           + u("&sroffset=%1").arg(batch * 10)))
                                       .object()
                                       .value(u("query"))
                                       .toObject();
        QStringList titles;
        for (const QJsonValue& hit : answer.value(u("search")).toArray())
            titles.append(hit.toObject().value(u("title")).toString());
        // When curl or the JSON fails, the list is empty, and it would then equal an empty result
        // of the engine. This check rules out such a match.
        ASSERT_FALSE(titles.isEmpty());
        // Comparing the lists checks the ranking too, not only which titles were found.
        EXPECT_EQ(titlesOf(op->results()), titles);
        EXPECT_EQ(op->totalResultCount(), answer.value(u("searchinfo")).toObject().value(u("totalhits")).toInteger());
        for (const auto& article : op->results()) {
            const QUrl page(article->url());
            EXPECT_EQ(page.host(), u("127.0.0.1"));
            // The path is compared decoded, so "Special relativity" must give "/wiki/Special
            // relativity"; an underscore for the space would fail. The slash in "AC/DC" compares
            // equal whether or not it was encoded.
            EXPECT_EQ(page.path(QUrl::FullyDecoded), u("/wiki/") + article->title());
            ++pagesSeen;
        }
    }
    // Both pages of the relativity search and the two-word search were answered.
    EXPECT_GT(pagesSeen, 11);
}

// A saved search on the encyclopedia engine against the wiki ends with the
// stored articles of the first page the API answers.
class WikipediaSavedSearchAgainstMediaWiki : public zr::test::publications::MembershipLibrary {
protected:
    void SetUp() override
    {
        MembershipLibrary::SetUp();
        if (!mediaWiki().missing.isEmpty())
            GTEST_SKIP() << "MediaWiki could not be set up: " << mediaWiki().missing.toStdString();
        qputenv("TOMELY_WIKIPEDIA_API_HOST", mediaWiki().address.toUtf8());
        qputenv("TOMELY_WIKIPEDIA_HOST", mediaWiki().address.toUtf8());
    }
    void TearDown() override
    {
        // The shared controller lasts beyond one test, so it is cleared here even when the test
        // stopped early at an assertion.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_WIKIPEDIA_API_HOST");
        qunsetenv("TOMELY_WIKIPEDIA_HOST");
    }
};

// Goes the whole way from a stored search collection through the shared controller to the
// collection's items, then asks the API the same question with curl.
TEST_F(WikipediaSavedSearchAgainstMediaWiki, TheSearchEndsAsStoredArticles)
{
    const auto engines
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    engines->installAsSharedController();
    const auto engine = engines->searchEngineWithIdentifier(ZRRepositoryIDSourceWPEDIA);
    ASSERT_TRUE(engine);
    const auto made = stored(u("relativity"), ZRCollectionTypeSearchCollection);
    const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
    ASSERT_TRUE(search);
    search->setQuery(u("relativity"));
    ASSERT_TRUE(search->save());
    // The relay is handed to the query as its observer, and the test waits on it until one finish
    // has been reported.
    auto relay = std::make_shared<zr::test::search::SavedSearchRelay>(search);
    engines->performQuery(search->query(), QList{engine}, {}, relay);
    ASSERT_TRUE(relay->waitFor(relay->finished, 1));
    // The empty block waits its turn on the merge queue, so the work queued there before it is
    // done when the items are read.
    search->mergeQueue().sync([] { });

    const QJsonArray hits = QJsonDocument::fromJson(
        mediaWikiCurl(mediaWiki().address + u("/api.php?format=json&action=query&list=search&srsearch=relativity")))
                                .object()
                                .value(u("query"))
                                .toObject()
                                .value(u("search"))
                                .toArray();
    QStringList expected;
    for (const QJsonValue& hit : hits)
        expected.append(hit.toObject().value(u("title")).toString());
    // Thirteen pages name relativity in their text, but the API's first page stops at ten. The
    // check also catches an empty answer from curl.
    ASSERT_EQ(expected.size(), 10);
    QStringList titles;
    for (const auto& link : collections->collectionItemsForCollection(search)) {
        const auto article = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(article);
        SCOPED_TRACE(article->title().toStdString());
        EXPECT_FALSE(article->temporary());
        EXPECT_EQ(article->publisher(), u("Wikipedia"));
        EXPECT_EQ(QUrl(article->url()).path(QUrl::FullyDecoded), u("/wiki/") + article->title());
        // At this source an article's identifier is its page address, so the two must be equal.
        EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceWPEDIA), article->url());
        titles.append(article->title());
    }
    // The order of the collection's items is not part of this test. Sorting both lists leaves the
    // comparison to the titles and to how often each occurs.
    titles.sort();
    expected.sort();
    EXPECT_EQ(titles, expected);
}

} // namespace
