// The related-articles fetchers end to end: a stored publication with only a
// PMID asked through the data-fetcher controller, answered by loopback
// E-utilities and cached for six hours, and the Europe PMC citing articles of
// the same publication; the readings checked against Biopython's Bio.Entrez
// (the recorded elink and efetch answers), unzip (the supplementary archive)
// and jq (the Europe PMC answers).

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesEuropePMC.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesPubMed.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZREuropeanPubMedCentralAPIClient.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "tests/fetch/related/RelatedTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <future>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::related::RelatedAnswer;
using zr::test::related::RelatedNotifications;
using zr::test::related::titlesOf;

// Names include their folder, as in "search/pubmed/elink1.xml". The path is needed by itself
// because the outside tools open the fixture themselves.
QString relatedPeerFixturePath(const QString& name)
{
    return QDir(zr::test::fixturesPath()).filePath(name);
}

// A file that cannot be opened is a non-fatal failure and yields empty bytes, so the comparison
// that follows fails as well.
QByteArray relatedPeerFixture(const QString& name)
{
    QFile file(relatedPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Returns the output untrimmed, since callers parse it as JSON or split it into lines. A program
// that cannot start, runs longer than a minute or exits with an error fails the test, with its
// error output in the message.
QString relatedPeerToolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Tries the import itself, as an interpreter may be there without the library. A missing
// interpreter, a timeout or a failed import gives false and no test failure, so the caller can
// skip.
bool relatedPeerPythonHasBiopython()
{
    if (!QFileInfo(u("/usr/bin/python3")).isExecutable())
        return false;
    QProcess probe;
    probe.start(u("/usr/bin/python3"), {u("-c"), u("import Bio.Entrez")});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

// Bio.Entrez with the network closed, so a missing DTD fails instead of
// being fetched.
const char* const relatedPeerEntrezPrelude = R"PY(
import json, sys, socket
def refuse(*a, **k):
    raise OSError("no network in tests")
socket.socket.connect = refuse
from Bio import Entrez
)PY";

// Runs the PubMed related-articles fetcher against a loopback server that stands in for both
// services. A test sets the server's answers, stores a publication with an identifier, calls ask()
// and reads the notices gathered in seen.
class RelatedFetcherPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        // Both services share one server. Their paths differ, so requests for one cannot be taken
        // for the other.
        for (const char* name : {"TOMELY_EUTILS_HOST", "TOMELY_EUROPEPMC_HOST"})
            qputenv(name, server.baseAddress().toUtf8());
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        engines = ZRPluginController::create<ZRSearchEnginePluginController>(
            QList<ZRSearchEnginePluginController::EngineRegistration>{
                {u("ZRSearchEnginePubmed"), ZRSearchEnginePluginController::maker<ZRSearchEnginePubmed>()}});
        // The search engines are shared through a process-wide controller, not passed to the
        // fetcher below. It is installed before the fetcher exists, and TearDown() has to take it
        // out again.
        engines->installAsSharedController();
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {u("ZRDataFetcherRelatedArticlesPubMed"), ZRRepositoryIDSourcePUBMED,
                 ZRDataFetcherController::maker<ZRDataFetcherRelatedArticlesPubMed>()}});
    }
    void TearDown() override
    {
        // The controller is missing when SetUp() stopped early. Otherwise the queues are drained
        // while the server, the search engines and the environment are still in place for any
        // operation that has yet to finish.
        if (controller) {
            for (const auto& plugin : controller->allPlugins())
                plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        // Cleared after the fetchers have gone, so that none of them finds the shared controller
        // missing, and before the next test, which installs its own.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* name : {"TOMELY_EUTILS_HOST", "TOMELY_EUROPEPMC_HOST"})
            qunsetenv(name);
        NetworkFetchStoreTest::TearDown();
    }

    // Finds the fetcher by the PubMed identifier it was registered under; null when there is none,
    // which ask() asserts on.
    std::shared_ptr<ZRDataFetcher> related() const
    {
        for (const auto& plugin : controller->allPlugins()) {
            if (plugin->identifier() == ZRRepositoryIDSourcePUBMED)
                return std::dynamic_pointer_cast<ZRDataFetcher>(plugin);
        }
        return nullptr;
    }

    // The publication is stored first and given its PMID afterwards, so it must be saved a second
    // time for the store to hold the identifier. Apart from what storedPublication() fills in, the
    // PMID is all a fetcher can go by.
    std::shared_ptr<ZRPublication> storedWithPMID(const QString& pmid)
    {
        const auto item = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
        EXPECT_TRUE(item);
        item->setRepositoryIDForSource(pmid, ZRRepositoryIDSourcePUBMED);
        item->save();
        return item;
    }

    // Asks the controller, as the host application does, and waits for the
    // notification.
    void ask(const std::shared_ptr<ZRPublication>& item, qsizetype notifications)
    {
        const auto fetcher = related();
        ASSERT_TRUE(fetcher);
        ASSERT_TRUE(controller->fetchDataForManagedObject(item, fetcher, nullptr));
        // The number is the running total of notices since SetUp(), so a second ask passes 2 even
        // though it waits for one more. The main loop runs until that total is reached or 30
        // seconds are over.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return seen.count() >= notifications; }, std::chrono::seconds(30)));
        // A notice may arrive before its operation has ended; with the queue drained, the request
        // counts read after ask() no longer change.
        fetcher->operationQueue()->waitUntilAllOperationsAreFinished();
    }

    // Counts by the end of the path, so the elink requests made to the same server are left out.
    // It covers the server's requests since the test began.
    qsizetype efetchRequests() const
    {
        const auto requests = server.requests();
        return std::count_if(requests.cbegin(), requests.cend(),
                             [](const auto& request) { return request.path().endsWith("/efetch.fcgi"); });
    }

    // Declared first and so destroyed last: the controllers and the observer are gone before the
    // server is.
    LoopbackHTTPServer server;
    std::shared_ptr<ZRSearchEnginePluginController> engines;
    std::shared_ptr<ZRDataFetcherController> controller;
    RelatedNotifications seen;
};

TEST_F(RelatedFetcherPeerTest, APublicationWithOnlyAPMIDGetsTwentyMatchedRelatedRecordsOnceInSixHours)
{
    QStringList relatedIDs;
    // Twenty-five identifiers, 31000100 to 31000124, are offered so that the limit of twenty
    // shows: the last one kept is 31000119.
    for (int n = 0; n < 25; ++n)
        relatedIDs.append(QString::number(31000100 + n));
    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("27797938"), relatedIDs)));
    const auto item = storedWithPMID(u("27797938"));

    ask(item, 1);
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(seen.count(), 1);
    const ZRNotification fetched = seen.received().first();
    EXPECT_EQ(fetched.name(), ZRTomelyFetchRelatedArticlesDidSucceedNotification);
    EXPECT_FALSE(fetched.userInfo().value(ZRTomelyDataRetrievedFromCacheKey).toBool());
    const auto articles = zr::test::related::notifiedArticles(fetched);
    QStringList expected;
    // The titles are derived from the first twenty identifiers in the order elink gave them, so
    // both the cut and the order are checked.
    for (const QString& pmid : relatedIDs.mid(0, 20))
        expected.append(zr::test::related::relatedTitle(pmid));
    EXPECT_EQ(titlesOf(articles), expected);
    for (const auto& article : articles) {
        EXPECT_TRUE(article->matched());
        EXPECT_EQ(article->quality(), 90);
        // Consolidated: the journal read from the record is its container.
        EXPECT_EQ(article->bundleTitle(), u("Journal of Related Studies"));
    }
    // The twenty records must come from one efetch request that names them all, not from one
    // request each.
    EXPECT_EQ(efetchRequests(), 1);

    // Within six hours the fetch event answers; the service sees nothing more.
    const qsizetype before = server.requests().size();
    ask(item, 2);
    ASSERT_EQ(seen.count(), 2);
    // Compares the total of all requests, so neither the links nor the records may be asked for
    // again.
    EXPECT_EQ(server.requests().size(), before);
    const ZRNotification cached = seen.received().at(1);
    EXPECT_TRUE(cached.userInfo().value(ZRTomelyDataRetrievedFromCacheKey).toBool());
    // What comes out of the cache must give the same twenty titles in the same order, not just
    // some answer.
    EXPECT_EQ(titlesOf(zr::test::related::notifiedArticles(cached)), expected);
}

TEST_F(RelatedFetcherPeerTest, TheEuropePMCCitingMemberAnswersTheServicesPublicationsInOrder)
{
    server.setAnswer("/europepmc/webservices/rest/src/27797938/citations",
                     RecordedAnswer::text(200, "application/json", relatedPeerFixture(u("search/europepmc/citations.json"))));
    const auto item = storedWithPMID(u("27797938"));
    // Created directly with an empty delegate and not registered with the controller, so the
    // answer comes through the handler below and ask() plays no part.
    const auto citing = ZRPlugin::create<ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles>(
        std::weak_ptr<ZRPluginDelegate>());
    // Turns the callback into a return value: awaitRelated() supplies the handler and gives back
    // the articles and the error together.
    const RelatedAnswer answer = zr::test::related::awaitRelated([&](const auto& handler) {
        citing->requestRelatedArticlesForPublication(item, ZRRepositoryIDSourcePUBMED, handler);
    });
    EXPECT_TRUE(answer.error.isNull());
    // Comparing whole lists checks the number of articles and their order along with the titles.
    EXPECT_EQ(titlesOf(answer.related),
              (QStringList{u("First citing article: text mining with Europe PMC."), u("Second citing article."),
                           u("Third citing article, a preprint.")}));
}

TEST_F(RelatedFetcherPeerTest, RelatedIdentifiersAndRecordsAgreeWithBioEntrez)
{
    if (!relatedPeerPythonHasBiopython())
        GTEST_SKIP() << "Biopython (python3-biopython) is missing";
    // The recorded elink answer: Biopython's links of every link set, in
    // order; ours are the first 20 distinct ones after the asked record.
    const QString elink = relatedPeerFixturePath(u("search/pubmed/elink1.xml"));
    // The prelude has to stand first: it supplies json and sys and blocks connections before
    // Entrez is used. With python3 -c, sys.argv[0] is "-c", so the fixture's path is sys.argv[1].
    const QString linked = QString::fromUtf8(relatedPeerEntrezPrelude) + u(R"PY(
with open(sys.argv[1], "rb") as handle:
    data = Entrez.read(handle)
ids = [str(link["Id"]) for s in data for db in s["LinkSetDb"] for link in db["Link"]]
asked = str(data[0]["IdList"][0])
print(json.dumps({"asked": asked, "ids": ids}))
)PY");
    const QJsonObject theirs
        = QJsonDocument::fromJson(relatedPeerToolOutput(u("/usr/bin/python3"), {u("-c"), linked, elink}).toUtf8()).object();
    const QString asked = theirs.value(u("asked")).toString();
    QStringList expected;
    for (const QJsonValue& value : theirs.value(u("ids")).toArray()) {
        const QString id = value.toString();
        // Repeats the fetcher's selection on Biopython's plain list: skip the asked record, keep
        // the first of any duplicates and stop at twenty. Asked for 1 with the links 1, 5, 5, 7,
        // it leaves 5, 7.
        if (id != asked && !expected.contains(id) && expected.size() < 20)
            expected.append(id);
    }
    // The selection is called directly on the parsed answer, with no request involved, so this
    // part compares the reading of the links alone.
    const auto ours = ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(
        asked, ZRXMLDocument::fromData(relatedPeerFixture(u("search/pubmed/elink1.xml"))), nullptr);
    ASSERT_TRUE(ours);
    EXPECT_EQ(*ours, expected);

    // The records of a recorded efetch answer, fetched as related articles.
    const QByteArray efetch = relatedPeerFixture(u("search/pubmed/efetch-pubmed2.xml"));
    // Depending on the answer, Biopython gives a dictionary with a PubmedArticle list or the list
    // itself, and the script takes either. Its titles may hold inline tags, which are removed
    // before comparing: "CO<sub>2</sub> uptake" becomes "CO2 uptake", while the sign in "p < 0.05"
    // stays, as no letter follows it.
    const QString recordsReader = QString::fromUtf8(relatedPeerEntrezPrelude) + u(R"PY(
import re
with open(sys.argv[1], "rb") as handle:
    data = Entrez.read(handle)
articles = data["PubmedArticle"] if hasattr(data, "keys") else data
print(json.dumps([{"pmid": str(a["MedlineCitation"]["PMID"]),
    "title": re.sub(r"</?[A-Za-z][\w:.-]*(\s[^<>]*)?/?>", "", str(a["MedlineCitation"]["Article"]["ArticleTitle"]))}
    for a in articles]))
)PY");
    const QJsonArray records = QJsonDocument::fromJson(
        relatedPeerToolOutput(u("/usr/bin/python3"),
                              {u("-c"), recordsReader, relatedPeerFixturePath(u("search/pubmed/efetch-pubmed2.xml"))})
            .toUtf8()).array();
    // A fixed number guards the comparison below: had Biopython's output failed to parse, two
    // empty lists could otherwise agree.
    ASSERT_EQ(records.size(), 2);
    QStringList pmids;
    for (const QJsonValue& record : records)
        pmids.append(record.toObject().value(u("pmid")).toString());
    // The handler refers to pmids and efetch by reference. Both are locals of this test, and ask()
    // drains the fetcher's queue before returning, so no request of this fetch is left to use them
    // afterwards.
    server.setHandler([&](const zr::test::RecordedRequest& request) {
        // The links name exactly the PMIDs that the recorded efetch answer contains. Any other
        // path gets that recorded answer, whichever identifiers the request lists.
        if (request.path().endsWith("/elink.fcgi"))
            return RecordedAnswer::text(200, "text/xml", zr::test::related::elinkAnswer(u("1"), pmids));
        return RecordedAnswer::text(200, "text/xml", efetch);
    });
    const auto item = storedWithPMID(u("1"));
    ask(item, 1);
    ASSERT_EQ(seen.count(), 1);
    const auto articles = zr::test::related::notifiedArticles(seen.received().first());
    // Fatal, since the loop indexes both lists by the same position. It compares pair by pair, so
    // the articles must also keep the order of the answer.
    ASSERT_EQ(articles.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        EXPECT_EQ(articles.at(i)->repositoryIDForSource(ZRRepositoryIDSourcePUBMED),
                  records.at(i).toObject().value(u("pmid")).toString());
        EXPECT_EQ(articles.at(i)->title(), records.at(i).toObject().value(u("title")).toString());
    }
}

TEST_F(RelatedFetcherPeerTest, AttachedSupplementsAreTheArchivesSupportedEntriesAsUnzipReadsThem)
{
    // Two programs are used: zipinfo lists the entries and unzip extracts their contents. The test
    // needs both, so it is skipped when either is missing.
    const QString zipinfo = QStandardPaths::findExecutable(u("zipinfo"));
    const QString unzip = QStandardPaths::findExecutable(u("unzip"));
    if (zipinfo.isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "unzip (zipinfo) is missing";
    const QString archive = relatedPeerFixturePath(u("search/europepmc/supplements.zip"));
    // The path contains the PMC identifier set on the publication below; the two have to agree for
    // the archive to be served.
    server.setAnswer("/europepmc/webservices/rest/PMC5127054/supplementaryFiles",
                     RecordedAnswer::text(200, "application/zip", relatedPeerFixture(u("search/europepmc/supplements.zip"))));
    const auto item = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    item->setRepositoryIDForSource(u("PMC5127054"), ZRRepositoryIDSourcePMC);
    item->save();

    ZREuropeanPubMedCentralAPIClient client;
    // Carries the files from the callback to this test, whichever thread the callback runs on. The
    // callback holds it by reference, and set_value() may be called once only: a second call would
    // throw.
    std::promise<QList<std::shared_ptr<ZRPDF>>> promise;
    client.supplementaryFilesForPublication(item, [&promise](const QList<std::shared_ptr<ZRPDF>>& files, const ZRError&) {
        promise.set_value(files);
    });
    auto future = promise.get_future();
    // A bounded wait, so a callback that does not come fails the test after 30 seconds, where
    // get() alone would block for good.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const QList<std::shared_ptr<ZRPDF>> files = future.get();

    const auto types = QStringList{u("pdf"), u("txt")};
    QStringList expected;
    // zipinfo -1 prints one entry name to a line, in the archive's order. The suffix is lowered
    // first, so "A.PDF" counts as pdf. The check for ".." looks at whole path segments: "../a.pdf"
    // is left out, but "a..b.pdf" is kept.
    for (const QString& entry : relatedPeerToolOutput(zipinfo, {u("-1"), archive}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // An entry leading outside the archive is never written anywhere.
        if (types.contains(QFileInfo(entry).suffix().toLower()) && !entry.split(QLatin1Char('/')).contains(u("..")))
            expected.append(entry);
    }
    QStringList attached;
    for (const auto& file : files)
        attached.append(QFileInfo(file->original_path()).fileName());
    EXPECT_EQ(attached, expected);
    // Bounded by both lists because the comparison above is not fatal: if their lengths differ,
    // the loop still stays within each.
    for (qsizetype i = 0; i < files.size() && i < expected.size(); ++i) {
        QProcess extract;
        // With -p, unzip writes the entry's bytes to standard output and nothing else, so they can
        // be compared directly with the file on disk.
        extract.start(unzip, {u("-p"), archive, expected.at(i)});
        ASSERT_TRUE(extract.waitForFinished(60000));
        QFile written(files.at(i)->original_path());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << expected.at(i).toStdString();
        EXPECT_EQ(written.readAll(), extract.readAllStandardOutput()) << expected.at(i).toStdString();
        // Removes the whole directory around the file, not the file alone. Each file therefore has
        // to lie in a directory of its own; in a shared one, the next file would be gone before it
        // is read.
        QDir(QFileInfo(files.at(i)->original_path()).absolutePath()).removeRecursively();
    }
}

// Needs neither the store nor a server: the client's parser is called directly on recorded
// answers, and jq reads the same files.
TEST(RelatedFetcherPeer, EuropePMCRecordsAgreeWithJq)
{
    const QString jq = QStandardPaths::findExecutable(u("jq"));
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is missing";
    // The three kinds of answer keep their records under different keys. The list path is given to
    // jq alone, as the parser has to find the right list by itself.
    const struct {
        const char* fixture;
        const char* list;
    } cases[] = {
        {"search/europepmc/search.json", ".resultList.result"},
        {"search/europepmc/citations.json", ".citationList.citation"},
        {"search/europepmc/references.json", ".referenceList.reference"},
    };
    for (const auto& c : cases) {
        const QString path = relatedPeerFixturePath(QString::fromLatin1(c.fixture));
        // Brings each record to the form the publication accessors are compared in. A missing or
        // null identifier becomes an empty string through the // operator, and the ? after
        // author[] lets a record without authors yield an empty list instead of an error. The DOI
        // is read from the upper-case key DOI.
        const QString filter = QString::fromLatin1(c.list)
            + u("| map({title, pmid: (.pmid // \"\"), pmcid: (.pmcid // \"\"), doi: (.DOI // \"\"),"
                " authors: [.authorList.author[]?.fullName]})");
        const QJsonArray theirs
            = QJsonDocument::fromJson(relatedPeerToolOutput(jq, {u("-c"), filter, path}).toUtf8()).array();
        ZRError error;
        const auto ours = ZREuropeanPubMedCentralAPIClient::publicationsFromAnswer(relatedPeerFixture(QString::fromLatin1(c.fixture)), &error);
        EXPECT_TRUE(error.isNull()) << c.fixture;
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(ours.size(), theirs.size()) << c.fixture;
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QJsonObject record = theirs.at(i).toObject();
            const ZRPublication& publication = *ours.at(i);
            EXPECT_EQ(publication.title(), record.value(u("title")).toString()) << c.fixture << i;
            EXPECT_EQ(publication.repositoryIDForSource(ZRRepositoryIDSourcePUBMED), record.value(u("pmid")).toString())
                << c.fixture << i;
            EXPECT_EQ(publication.repositoryIDForSource(ZRRepositoryIDSourcePMC), record.value(u("pmcid")).toString())
                << c.fixture << i;
            EXPECT_EQ(publication.doi(), record.value(u("doi")).toString()) << c.fixture << i;
            const QJsonArray names = record.value(u("authors")).toArray();
            const QVariantList people = publication.tempAuthorArray();
            // The number of authors is asserted first, as the names are then compared place by
            // place; one author left out would shift all those after.
            ASSERT_EQ(people.size(), names.size()) << c.fixture << i;
            for (qsizetype n = 0; n < names.size(); ++n) {
                // Each surname in its place among the full names.
                const QString last = people.at(n).toMap().value(u("contributors/node")).toMap().value(u("lastName")).toString();
                // Checked by itself because every string contains the empty string, so the next
                // line would pass for a surname that was not read at all.
                EXPECT_FALSE(last.isEmpty()) << c.fixture << i << n;
                // Tests for containment, not equality, as jq gives the full name: a surname
                // "Smith" is found in "Smith J".
                EXPECT_TRUE(names.at(n).toString().contains(last)) << c.fixture << i << n;
            }
        }
    }
}

} // namespace
