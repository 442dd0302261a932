// The look-up fetchers end to end: scheduled by the fetch controller after a
// change, answered by a loopback publisher with recorded CrossRef and PubMed
// records, and what they merged checked against Debian's xmllint, Biopython's
// Bio.Entrez and Python's urllib.parse reading the same answers.

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPubMed.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;

// Gives a path and not the contents, for the outside tools that open the fixture themselves. The
// server sends the same file, so both sides read the same bytes.
QString lookupFixturePath(const QString& relative)
{
    return QDir(zr::test::fixturesPath()).filePath(relative);
}

// A file that cannot be opened is reported but not fatal, and the result is then empty; the test
// goes on and fails again at its own checks.
QByteArray lookupFixture(const QString& relative)
{
    QFile file(lookupFixturePath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return file.readAll();
}

// The program's output, trimmed; empty (with a failure) when it fails.
QString lookupToolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Trimming drops the line break that the tools print after their answer, which would otherwise
    // make every comparison with a stored field fail.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Imports the module in a separate interpreter and takes exit code 0 as a yes. The path is fixed,
// so the probe asks the same python3 that later runs the script.
bool lookupPythonHas(const char* module)
{
    if (!QFileInfo(u("/usr/bin/python3")).isExecutable())
        return false;
    // There is no EXPECT here, as a missing module is a reason for the caller to skip and not a
    // failure.
    QProcess probe;
    probe.start(u("/usr/bin/python3"), {u("-c"), u("import ") + QString::fromLatin1(module)});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

// The last names of the authors in order: a temporary record's from its
// author list, a stored publication's from its author links.
QStringList lookupLastNames(const ZRPublication& publication)
{
    QStringList names;
    // The two kinds of record keep their authors in different places, and this lets one comparison
    // serve both: the stored item in the look-up tests and the top record in the search test.
    if (publication.temporary()) {
        for (const QVariant& entry : publication.tempAuthorArray()) {
            // A parsed name, or one keyed by the field it was read from.
            const QVariantMap map = entry.toMap();
            // An entry {lastName: Berg} is used as it is, and {key: {lastName: Berg}} is entered
            // through its first value. The test for empty has to come before first(), which is
            // undefined on an empty map. An empty entry yields an empty name, so the positions of
            // the others stay right.
            const QVariantMap name = map.contains(u("lastName")) || map.isEmpty() ? map : map.first().toMap();
            names.append(name.value(u("lastName")).toString());
        }
        return names;
    }
    for (const auto& author : publication.authors())
        names.append(author->lastName());
    return names;
}

// Unlike a fixture with a single fetcher, this one registers three together, so what one of them
// merges can set off another. The tests therefore either count requests by path or show that a
// single one was made in all.
class LookupFetcherPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        // Stops here when the base fixture failed for good; TearDown copes with the pointers left
        // null.
        if (HasFatalFailure())
            return;
        // The addresses are in place before any engine or fetcher is made, so one that reads them
        // on creation sees the loopback server as well.
        for (const char* name : {"TOMELY_CROSSREF_HOST", "TOMELY_CROSSREF_SEARCH_HOST", "TOMELY_EUTILS_HOST"})
            qputenv(name, server.baseAddress().toUtf8());
        engines = ZRPluginController::create<ZRSearchEnginePluginController>(
            QList<ZRSearchEnginePluginController::EngineRegistration>{
                {u("ZRSearchEnginePubmed"), ZRSearchEnginePluginController::maker<ZRSearchEnginePubmed>()}});
        // This sets process-wide state: code that asks for the shared controller now finds one
        // that holds the PubMed engine alone. TearDown has to undo it.
        engines->installAsSharedController();
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {u("ZRDataFetcherCrossRef"), ZRExternalIDSourceCrossrefFetcher,
                 ZRDataFetcherController::maker<ZRDataFetcherCrossRef>()},
                {u("ZRDataFetcherPubMed"), ZRRepositoryIDSourcePUBMEDFetcher,
                 ZRDataFetcherController::maker<ZRDataFetcherPubMed>()},
                {u("ZRDataFetcherCrossRefSearch"), ZRExternalIDSourceCrossrefSearch,
                 ZRDataFetcherController::maker<ZRDataFetcherCrossRefSearch>()}});
        // All three services share the loopback address here, so a single zero delay covers them.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        scheduler = ZROperationQueueController::create<ZRFetchController>(controller);
        // As with any scheduler, the store comes before the registration, or a notification could
        // arrive with no library set.
        scheduler->setLibraryStore(library);
        scheduler->registerForNotifications();
    }
    // Takes things down from the sender to the receiver: first the scheduler that starts look-ups,
    // then the fetchers' queues, then the controller, and last the shared engines, the environment
    // and the store.
    void TearDown() override
    {
        if (scheduler)
            zr::test::fetch::settleScheduling(*scheduler);
        scheduler.reset();
        if (controller) {
            for (const auto& plugin : controller->allPlugins())
                plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        // Cleared so that no later test finds this fixture's engines through the shared
        // controller.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* name : {"TOMELY_CROSSREF_HOST", "TOMELY_CROSSREF_SEARCH_HOST", "TOMELY_EUTILS_HOST"})
            qunsetenv(name);
        NetworkFetchStoreTest::TearDown();
    }

    // Announces the change and waits until the scheduled work is through.
    void announce(const std::shared_ptr<ZRManagedObject>& item, const QString& property, qsizetype requests)
    {
        // The number of requests is the total since the server started, not the number this change
        // adds. On a second call with 1 the wait ends at once, and the settling below does the
        // work.
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), item, property);
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return server.requests().size() >= requests; },
                                               std::chrono::seconds(30)));
        zr::test::fetch::settleScheduling(*scheduler);
        // A request that has arrived is not yet a merged record, so the fetchers' queues are
        // emptied before the caller looks at the item.
        for (const auto& plugin : controller->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        // The merges' own announcements reach the scheduler too.
        zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(200));
        // The condition above never holds, so the loop runs its full 200 milliseconds and its
        // result is ignored on purpose. A look-up that a merge has started in that time is settled
        // here.
        zr::test::fetch::settleScheduling(*scheduler);
    }

    // Comes first among the members so that it is destroyed after the controllers that use it.
    LoopbackHTTPServer server;
    std::shared_ptr<ZRSearchEnginePluginController> engines;
    std::shared_ptr<ZRDataFetcherController> controller;
    std::shared_ptr<ZRFetchController> scheduler;
};

TEST_F(LookupFetcherPeerTest, AChangedDOIIsCompletedFromItsCrossRefRecordOnceAsXmllintReadsIt)
{
    const QString doi = u("10.5555/jpex.2010.12.3.101");
    // The recorded file sent here is the one xmllint opens further down, so a difference can only
    // come from how it was read.
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", lookupFixture(u("import/crossref/journal-article.xml"))));
    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("doi"), doi}, {u("imported_date"), QDateTime::currentDateTimeUtc()}}));
    ASSERT_TRUE(item);

    announce(item, u("doi"), 1);
    // The total is one although three fetchers are registered, so neither the PubMed fetcher nor
    // the search asked anything for an item with a DOI.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/openurl/"));
    EXPECT_TRUE(item->matched());
    EXPECT_EQ(item->quality(), 75);
    EXPECT_EQ(item->source(), ZRExternalIDSourceCrossref);
    EXPECT_EQ(item->year(), u("2010"));

    // A second change within the week asks nothing.
    announce(item, u("doi"), 1);
    // The total stays at 1, which is the proof: announce() has already waited for the queues and a
    // little longer, so a second request would have been counted by now.
    EXPECT_EQ(server.requests().size(), 1);

    const QString xmllint = QStandardPaths::findExecutable(u("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is missing";
    const QString file = lookupFixturePath(u("import/crossref/journal-article.xml"));
    // The string() of a path gives the text of its first match, and an empty text when nothing
    // matches, so a wrong path shows up as a failed comparison and not as an error.
    const auto xpath = [&](const char* path) {
        return lookupToolOutput(xmllint, {u("--xpath"), QString::fromLatin1(path), file});
    };
    EXPECT_EQ(item->title(), xpath("string(//journal_article/titles/title)"));
    EXPECT_EQ(item->bundleTitle(), xpath("string(//journal_metadata/full_title)"));
    EXPECT_EQ(item->doi(), xpath("string(//journal_article/doi_data/doi)"));
    // An output that is no number becomes 0 and leaves the list of surnames empty, which the size
    // check below then catches.
    const int count = xpath("count(//journal_article/contributors/person_name[@contributor_role='author'])").toInt();
    QStringList surnames;
    // XPath counts from 1. The parentheses matter: (list)[2] is the second author of the whole
    // record, while without them the number would apply within each parent. The Latin-1 bytes are
    // a temporary that lives until the call has returned.
    for (int i = 1; i <= count; ++i)
        surnames.append(xpath(QStringLiteral("string((//journal_article/contributors/person_name"
                                             "[@contributor_role='author'])[%1]/surname)")
                                  .arg(i)
                                  .toLatin1()
                                  .constData()));
    // Requires the two authors of the fixture before comparing, so two empty lists cannot pass as
    // equal. The comparison that follows also covers their order.
    ASSERT_EQ(surnames.size(), 2);
    EXPECT_EQ(lookupLastNames(*item), surnames);
}

TEST_F(LookupFetcherPeerTest, APublicationWithOnlyAPMIDIsCompletedAsBioEntrezReadsTheRecord)
{
    const QString name = u("search/pubmed/efetch-pubmed4.xml");
    server.setAnswer("/entrez/eutils/efetch.fcgi", RecordedAnswer::text(200, "text/xml", lookupFixture(name)));
    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("imported_date"), QDateTime::currentDateTimeUtc()}}));
    ASSERT_TRUE(item);
    // The ID is set only after the item was stored without one, and the change is then announced
    // by its property name.
    item->setRepositoryID(u("27797938"), ZRRepositoryIDSourcePUBMED);

    announce(item, u("repository_ids"), 1);
    // One efetch; the DOI the record brought may start a CrossRef look-up.
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().path(), QByteArray("/entrez/eutils/efetch.fcgi"));
    // Only requests for efetch are counted, because a CrossRef request may or may not have
    // followed by now and a check of the total would depend on it.
    EXPECT_EQ(std::count_if(server.requests().cbegin(), server.requests().cend(),
                            [](const auto& request) { return request.path().endsWith("/efetch.fcgi"); }),
              1);
    EXPECT_TRUE(item->matched());
    EXPECT_EQ(item->source(), ZRRepositoryIDSourcePUBMED);

    // The checks above stand on their own, so without Biopython only the comparison is left out.
    if (!lookupPythonHas("Bio.Entrez"))
        GTEST_SKIP() << "Biopython (python3-biopython) is missing";
    // The network is closed to Biopython, so a missing DTD fails instead of
    // being fetched.
    const char* reader = R"PY(
import json, re, sys, socket
def refuse(*a, **k):
    raise OSError("no network in tests")
socket.socket.connect = refuse
from Bio import Entrez
with open(sys.argv[1], "rb") as handle:
    data = Entrez.read(handle)
articles = data["PubmedArticle"] if hasattr(data, "keys") else data
citation = articles[0]["MedlineCitation"]
art = citation["Article"]
print(json.dumps({
    "pmid": str(citation["PMID"]),
    "title": re.sub(r"</?[A-Za-z][\w:.-]*(\s[^<>]*)?/?>", "", str(art["ArticleTitle"])),
    "journal": str(art["Journal"]["Title"]),
    "authors": [str(a.get("LastName", "")) for a in art.get("AuthorList", [])],
}))
)PY";
    // The script accepts a keyed result as well as a plain list. Its pattern strips tags from the
    // title, so <i>x</i> becomes x, but leaves a "<" followed by a space alone. An author without
    // a last name stays in the list as an empty text. If the output is not JSON, the object is
    // empty and the comparisons fail.
    const QJsonObject theirs = QJsonDocument::fromJson(
        lookupToolOutput(u("/usr/bin/python3"), {u("-c"), QString::fromUtf8(reader), lookupFixturePath(name)}).toUtf8())
                                   .object();
    EXPECT_EQ(item->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), theirs.value(u("pmid")).toString());
    EXPECT_EQ(item->title(), theirs.value(u("title")).toString());
    EXPECT_EQ(item->bundleTitle(), theirs.value(u("journal")).toString());
    QStringList authors;
    for (const QJsonValue& value : theirs.value(u("authors")).toArray())
        authors.append(value.toString());
    // Asks for at least two names, so that an empty answer cannot equal an empty author list and
    // the order is really tested.
    ASSERT_GE(authors.size(), 2);
    EXPECT_EQ(lookupLastNames(*item), authors);
}

TEST_F(LookupFetcherPeerTest, TheExactSearchAnswerReadsAsUrllibSplitsItsCoins)
{
    // The text is encoded twice, as it would stand in an HTML attribute: &amp; separates the
    // fields, and within them %2C is a comma and + a space. The repeated rft.au holds one author
    // each time.
    const QString coins = u("ctx_ver=Z39.88-2004&amp;rft_val_fmt=info%3Aofi%2Ffmt%3Akev%3Amtx%3Ajournal"
                            "&amp;rft.atitle=Effects+of+Arabidopsis+roots+on+H2O+uptake"
                            "&amp;rft.jtitle=Journal+of+Plant+Examples&amp;rft.date=2010"
                            "&amp;rft.au=Berg%2C+Ann&amp;rft.au=Holm%2C+Jan");
    // The DOI is given as a full link and the citation carries markup, so both have to be reduced
    // before they match the plain forms expected below.
    const QJsonArray answers{QJsonObject{{u("doi"), u("https://doi.org/10.5555/jpex.2010.12.3.101")},
                                         {u("normalizedScore"), 100},
                                         {u("fullCitation"), u("Berg A, Holm J (2010) Effects of <i>Arabidopsis</i> "
                                                               "roots on H2O uptake. Journal of Plant Examples")},
                                         {u("coins"), coins}}};
    server.setAnswer("/dois", RecordedAnswer::text(200, "application/json", QJsonDocument(answers).toJson()));
    // The scheduler is left out here: the registered fetcher itself is taken from the controller
    // and called step by step.
    const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcherCrossRefSearch>(
        controller->pluginWithIdentifier(ZRExternalIDSourceCrossrefSearch));
    ASSERT_TRUE(fetcher);
    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("title"), u("Effects of Arabidopsis roots on H2O uptake")}}));
    QString query;
    // The call fills the query from the item's title, and the number it returns is the one handed
    // on to fetchDataForQuery.
    ASSERT_EQ(fetcher->determineQueryInput(query, *item, {}), 6);
    // Has to stay in scope during the fetch, as the records are read right after the call with no
    // wait between.
    const ZRPlugin::SynchronousRun run(*fetcher);
    const auto operation = fetcher->fetchDataForQuery(query, 6, nullptr);
    ASSERT_TRUE(operation);
    ASSERT_EQ(operation->records().size(), 1);
    EXPECT_EQ(operation->records().first().value(u("doi")).toString(), u("10.5555/jpex.2010.12.3.101"));
    const auto top = operation->topRecord();
    ASSERT_TRUE(top);

    // The module belongs to Python's standard library, so a failed probe points to the interpreter
    // and not to a package.
    if (!lookupPythonHas("urllib.parse"))
        GTEST_SKIP() << "python3 is missing";
    // The entities have to be undone before the split; otherwise a field would be named
    // amp;rft.atitle and the look-up would fail. parse_qs gathers repeated fields in a list, so
    // rft.au becomes "Berg, Ann" and "Holm, Jan".
    const char* splitter = R"PY(
import html, json, sys, urllib.parse
fields = urllib.parse.parse_qs(html.unescape(sys.argv[1]))
print(json.dumps({"title": fields["rft.atitle"][0], "date": fields["rft.date"][0], "au": fields["rft.au"]}))
)PY";
    const QJsonObject theirs = QJsonDocument::fromJson(
        lookupToolOutput(u("/usr/bin/python3"), {u("-c"), QString::fromUtf8(splitter), coins}).toUtf8())
                                   .object();
    EXPECT_EQ(top->title(), theirs.value(u("title")).toString());
    // Takes the first four characters, so a fuller date such as 2010-05 would still compare by its
    // year.
    EXPECT_EQ(top->year(), theirs.value(u("date")).toString().left(4));
    QStringList expected;
    // Keeps what stands before the first comma: "Berg, Ann" gives "Berg".
    for (const QJsonValue& value : theirs.value(u("au")).toArray())
        expected.append(value.toString().section(QLatin1Char(','), 0, 0));
    EXPECT_EQ(lookupLastNames(*top), expected);
}

} // namespace
