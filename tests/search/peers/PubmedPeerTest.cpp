// The PubMed engine end to end (a saved search against loopback E-utilities
// whose results end as stored publications) and its reading of recorded
// efetch answers against Biopython's Bio.Entrez on the same files.

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFileInfo>
#include <QUrlQuery>

using zr::test::u;
using zr::test::search::SavedSearchRelay;
using zr::test::search::lastNamesOfPeople;

namespace {

// A missing file records a failure and yields an empty document, since a function that returns a
// value cannot use ASSERT.
QByteArray pubmedPeerFixture(const QString& name)
{
    QFile file(zr::test::fixturesPath() + u("/search/pubmed/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The catalogue the loopback E-utilities hold: 45 articles of one history set.
constexpr qint64 pubmedPeerCatalogueSize = 45;

// Indexes 0 to 44 give the distinct identifiers 30000000 to 30000044, so the test can go from an
// index to its stored publication without relying on order.
QString pubmedPeerPMID(qint64 index)
{
    return QString::number(30000000 + index);
}

// Answers like efetch for the half-open range from start, cut off at the end of the catalogue.
// With start 30 and count 30 it holds the 15 articles 30 to 44; with start 45 it is an empty but
// well-formed set. The year and part number are derived from the index, so an article stored with
// another one's data is noticed.
QByteArray pubmedPeerPage(qint64 start, qint64 count)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n";
    for (qint64 index = start; index < std::min(pubmedPeerCatalogueSize, start + count); ++index) {
        xml += "  <PubmedArticle>\n    <MedlineCitation>\n      <PMID>" + pubmedPeerPMID(index).toUtf8()
            + "</PMID>\n      <Article>\n        <Journal><ISSN>0028-0836</ISSN><JournalIssue><PubDate><Year>"
            + QByteArray::number(1960 + index) + "</Year><Month>Mar</Month></PubDate></JournalIssue>"
              "<Title>Nature.</Title><ISOAbbreviation>Nature</ISOAbbreviation></Journal>\n"
              "        <ArticleTitle>Graphene membranes, part "
            + QByteArray::number(index + 1)
            + "</ArticleTitle>\n        <AuthorList><Author><LastName>Zhou</LastName><ForeName>Wei</ForeName></Author>"
              "<Author><LastName>Okafor</LastName><ForeName>Ada</ForeName></Author>"
              "<Author><LastName>Lind</LastName><ForeName>Per</ForeName></Author></AuthorList>\n"
              "      </Article>\n    </MedlineCitation>\n  </PubmedArticle>\n";
    }
    return xml + "</PubmedArticleSet>\n";
}

// Adds to the library fixture only the clearing of what the test leaves in the process: the shared
// controller and the host variable. The server is a local of the test body and is already gone by
// then.
class PubmedEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_EUTILS_HOST");
    }
};

TEST_F(PubmedEndToEnd, ASavedSearchStoresItsRecordsAndItsNextBatchResumesWithoutEsearch)
{
    zr::test::LoopbackHTTPServer server;
    // Requests are told apart by the end of the path alone: esearch gets the fixed history set,
    // and everything else is treated as efetch and gets the range it asks for.
    server.setHandler([](const zr::test::RecordedRequest& request) {
        const QUrl url = QUrl::fromEncoded(request.target);
        if (url.path().endsWith(u("/esearch.fcgi")))
            return zr::test::RecordedAnswer::text(200, "text/xml",
                "<eSearchResult><Count>45</Count><RetMax>0</RetMax><QueryKey>1</QueryKey>"
                "<WebEnv>MCID_loopback</WebEnv></eSearchResult>");
        // A missing retstart or retmax reads as an empty string and converts to 0, so a request
        // without a count would get an empty set.
        const QUrlQuery query(url.query());
        return zr::test::RecordedAnswer::text(200, "text/xml",
            pubmedPeerPage(query.queryItemValue(u("retstart")).toLongLong(), query.queryItemValue(u("retmax")).toLongLong()));
    });
    // The address is known only once the server exists, and it has to be in the environment before
    // the engines are created and queried.
    qputenv("TOMELY_EUTILS_HOST", server.baseAddress().toUtf8());

    const auto searchEngines
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    searchEngines->installAsSharedController();
    const auto engine = searchEngines->searchEngineWithIdentifier(ZRRepositoryIDSourcePUBMED);
    ASSERT_TRUE(engine);

    const auto made = stored(u("graphene"), ZRCollectionTypeSearchCollection);
    const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
    ASSERT_TRUE(search);
    search->setQuery(u("graphene membranes"));
    // The search is saved with its query before the query is performed, so the records arrive in a
    // collection that is already stored.
    ASSERT_TRUE(search->save());
    auto relay = std::make_shared<SavedSearchRelay>(search);
    searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
    // The next batch takes up the details left by the first query, so that query must have
    // finished. The relay counts over its whole life, which is why the second wait asks for 2.
    ASSERT_TRUE(relay->waitFor(relay->finished, 1));
    searchEngines->fetchNextBatchForQuery(
        std::nullopt, search->previousQueryDetailsForSearchEngine(*engine), engine, std::nullopt, relay);
    ASSERT_TRUE(relay->waitFor(relay->finished, 2));
    // An empty block run synchronously on the merge queue returns after the merges queued before
    // it, so the collection is complete when it is read below.
    search->mergeQueue().sync([] { });

    // One esearch, then the efetch pages of each batch on its history set: the
    // resumed batch knows no total, so it stops at the page that adds nothing.
    const auto requests = server.requests();
    QStringList log;
    for (const auto& request : requests) {
        const QUrl url = QUrl::fromEncoded(request.target);
        const QUrlQuery query(url.query());
        // Each request becomes "file retstart WebEnv". esearch carries neither value, so its line
        // ends in two spaces.
        log.append(url.path().section(u'/', -1) + u(" ") + query.queryItemValue(u("retstart")) + u(" ")
            + query.queryItemValue(u("WebEnv")));
    }
    // The starts follow the number of articles received: 0 brings 30, the page at 30 brings only
    // 15, and so the next start is 45 and not 60. The single esearch line shows that the second
    // batch reused the history set.
    EXPECT_EQ(log, QStringList({u("esearch.fcgi  "), u("efetch.fcgi 0 MCID_loopback"), u("efetch.fcgi 30 MCID_loopback"),
                       u("efetch.fcgi 45 MCID_loopback")}));

    // Keyed by PubMed identifier, so a record stored twice fills one place. The size check then
    // proves 45 different articles, not just 45 links.
    QMap<QString, std::shared_ptr<ZRPublication>> found;
    for (const auto& link : collections->collectionItemsForCollection(search)) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(publication);
        found.insert(publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), publication);
    }
    ASSERT_EQ(found.size(), pubmedPeerCatalogueSize);
    for (qint64 index = 0; index < pubmedPeerCatalogueSize; ++index) {
        SCOPED_TRACE(index);
        // value() gives a null pointer for an absent key, so a missing article stops the test here
        // and is named by the trace.
        const auto publication = found.value(pubmedPeerPMID(index));
        ASSERT_TRUE(publication);
        EXPECT_FALSE(publication->temporary());
        EXPECT_EQ(publication->title(), u("Graphene membranes, part %1").arg(index + 1));
        EXPECT_EQ(people(publication, 0), QStringList({u("Zhou@0"), u("Okafor@1"), u("Lind@2")}));
        // The served journal title is "Nature." with a full stop, while the stored name has none.
        EXPECT_EQ(publication->booktitle(), u("Nature"));
        EXPECT_EQ(publication->year(), QString::number(1960 + index));
        EXPECT_EQ(publication->type(), 400);
    }
}

// --- Against Biopython

// What Bio.Entrez.read finds in each article of the files, as JSON; the
// network is closed to it, so a missing DTD fails instead of being fetched.
const char* biopythonReader = R"PY(
import json, re, sys, socket
def refuse(*a, **k):
    raise OSError("no network in tests")
socket.socket.connect = refuse
from Bio import Entrez
# Bio.Entrez keeps inline markup (<i>, MathML) as written; the text of the
# element is what remains without the tags.
def text(value):
    return re.sub(r"</?[A-Za-z][\w:.-]*(\s[^<>]*)?/?>", "", str(value))
out = []
for path in sys.argv[1:]:
    with open(path, "rb") as handle:
        data = Entrez.read(handle)
    # Older answers read as a list of articles, newer ones as a dictionary.
    articles = data["PubmedArticle"] if hasattr(data, "keys") else data
    for article in articles:
        citation = article["MedlineCitation"]
        art = citation["Article"]
        ids = {str(getattr(i, "attributes", {}).get("IdType")): str(i)
               for i in article.get("PubmedData", {}).get("ArticleIdList", [])}
        parts = []
        texts = art.get("Abstract", {}).get("AbstractText", [])
        # An older answer's single abstract is one text, not a list of parts.
        if isinstance(texts, str):
            texts = [texts]
        for part in texts:
            parts.append([str(getattr(part, "attributes", {}).get("Label", "")), text(part)])
        issn = art["Journal"].get("ISSN")
        out.append({
            "pmid": str(citation["PMID"]),
            "title": text(art.get("ArticleTitle", "")),
            "authors": [str(a.get("LastName", a.get("CollectiveName", ""))) for a in art.get("AuthorList", [])],
            "journal": str(art["Journal"].get("Title", "")),
            "issn": str(issn) if issn is not None else "",
            "doi": ids.get("doi", ""),
            "pmc": ids.get("pmc", ""),
            "abstract": parts,
        })
print(json.dumps(out))
)PY";

// Compares article by article what the engine's parser and Bio.Entrez make of the same files. Only
// the parsing is under test: the documents are passed in directly, so no server or saved search is
// needed.
TEST(PubmedAgainstBiopython, RecordedArticlesReadAsBioEntrezReadsThem)
{
    // Debian's Python, where Debian's Biopython is installed.
    const QString python = u("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    // Importing the module in a separate process shows whether it is installed. A failure to start
    // or a timeout skips the test just as a failed import does.
    QProcess probe;
    probe.start(python, {u("-c"), u("import Bio.Entrez")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        GTEST_SKIP() << "Biopython is missing";

    // Both readers take the files in this order, and the comparison pairs articles purely by
    // position, so the two sequences must stay the same.
    const QStringList names{u("efetch-pubmed1.xml"), u("efetch-pubmed2.xml"), u("efetch-pubmed4.xml"),
        u("efetch-pubmed5.xml"), u("efetch-pubmed6.xml"), u("efetch-pubmed7.xml")};
    // With -c, Python puts "-c" in sys.argv[0], and the paths appended below become sys.argv[1:],
    // which the script loops over.
    QStringList arguments{u("-c"), QString::fromUtf8(biopythonReader)};
    QList<std::shared_ptr<ZRPublication>> ours;
    for (const QString& name : names) {
        arguments.append(zr::test::fixturesPath() + u("/search/pubmed/") + name);
        const ZRXMLDocument document = ZRXMLDocument::fromData(pubmedPeerFixture(name));
        ours += ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
            document, 90, ZRRepositoryIDSourcePUBMED, {});
    }
    QProcess reader;
    reader.start(python, arguments);
    // One process reads all the files, so it is allowed twice the time of the import check.
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray theirs = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(theirs.size(), ours.size());
    // Two empty lists would also be equal in size; the lower bound makes sure that real articles
    // are compared.
    ASSERT_GE(theirs.size(), 8);

    int withAbstract = 0;
    for (qsizetype index = 0; index < theirs.size(); ++index) {
        const QJsonObject expected = theirs.at(index).toObject();
        const ZRPublication& p = *ours.at(index);
        SCOPED_TRACE(expected.value(u("pmid")).toString().toStdString());
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(), expected.value(u("pmid")).toString());
        EXPECT_EQ(p.title(), expected.value(u("title")).toString());
        QStringList authors;
        for (const QJsonValue& name : expected.value(u("authors")).toArray())
            authors.append(name.toString());
        // Author order counts here. For a group the reader gives the collective name in place of a
        // last name, so the engine has to give it too.
        EXPECT_EQ(lastNamesOfPeople(p), authors);
        EXPECT_EQ(p.tempBundleDict().value(u("title")).toString(),
            zr::stringByTrimmingPeriods(expected.value(u("journal")).toString()));
        // Consolidation hands the ISSN to the container.
        EXPECT_EQ(p.tempBundleDict().value(ZRExternalIDSourceISSN).toString(), expected.value(u("issn")).toString());
        EXPECT_EQ(p.doi(), expected.value(u("doi")).toString());
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourcePMC).toString(), expected.value(u("pmc")).toString());
        const QJsonArray parts = expected.value(u("abstract")).toArray();
        // Builds the expected summary from the parts. ["AIMS", "A"] and ["", "B"] give "AIMS:A", a
        // blank line and "B", with no space after the colon. A single part is taken without its
        // label, so ["AIMS", "A"] alone gives just "A".
        QString summary;
        for (qsizetype part = 0; part < parts.size(); ++part) {
            const QJsonArray labelled = parts.at(part).toArray();
            if (part > 0)
                summary += u("\n\n");
            if (parts.size() > 1 && !labelled.at(0).toString().isEmpty())
                summary += labelled.at(0).toString() + u(":");
            summary += labelled.at(1).toString();
        }
        if (!parts.isEmpty())
            ++withAbstract;
        EXPECT_EQ(p.summary(), summary);
    }
    // Articles without an abstract compare two empty summaries, so at least three must have one
    // for the summary check to mean anything.
    EXPECT_GE(withAbstract, 3);
}

} // namespace
