// The scholarly web search engine end to end (a saved search against loopback
// result pages whose records end as stored publications, then a match of one
// of them through the citation export with the cookie the search received),
// its reading of the result page against lxml evaluating the same XPath
// expressions, and the citation export against Debian's bibutils.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"
#include "platform/http/ZRHTTPCookieJar.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::RecordingSearchObserver;
using zr::test::search::SavedSearchRelay;

namespace {

// Python and end2xml open the fixture themselves and so need its path. The engine's side takes the
// bytes from scholarPeerFixture.
QString scholarPeerFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/scholar/") + QString::fromLatin1(name);
}

QByteArray scholarPeerFixture(const char* name)
{
    return zr::test::search::searchFixtureBytes(u("scholar/") + QString::fromLatin1(name));
}

// Serves the result page (setting the service's cookies) and the export.
std::unique_ptr<zr::test::LoopbackHTTPServer> scholarPeerServer()
{
    auto server = std::make_unique<zr::test::LoopbackHTTPServer>();
    server->setHandler([](const zr::test::RecordedRequest& request) {
        // Only the export has a path of its own. Every other request, whatever its query, gets the
        // result page together with the cookie.
        if (request.path() == "/scholar.enw")
            return zr::test::RecordedAnswer::text(200, "application/x-endnote-refer", scholarPeerFixture("citation.enw"));
        auto page = zr::test::RecordedAnswer::text(200, "text/html; charset=UTF-8", scholarPeerFixture("results.html"));
        // The cookie's name ends at the first "=", so GSP has the value "ID=77aa11:CF=3", with an
        // equals sign inside it. Path=/ makes the cookie valid for the export's path too.
        page.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "GSP=ID=77aa11:CF=3; Path=/"));
        return page;
    });
    return server;
}

// The shared controller, the cookie jar and the host variable all outlive a test, so they are
// cleared here, where it happens even after a failed ASSERT.
class ScholarEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        ZRHTTPCookieJar::shared().removeAllCookies();
        qunsetenv("TOMELY_SCHOLAR_SEARCH_HOST");
    }
};

TEST_F(ScholarEndToEnd, ASavedSearchStoresTheResultsAndAMatchStoresTheExport)
{
    // The jar is shared by the whole process. A cookie left in it could be sent along and break
    // the exact comparison of the Cookie header further down.
    ZRHTTPCookieJar::shared().removeAllCookies();
    const auto server = scholarPeerServer();
    // The host is set before the engines are created, so that both the search and the later match
    // go to the loopback server.
    qputenv("TOMELY_SCHOLAR_SEARCH_HOST", server->baseAddress().toUtf8());
    const auto searchEngines
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    searchEngines->installAsSharedController();
    const auto engine = searchEngines->searchEngineWithIdentifier(ZRRepositoryIDSourceGSCHOLAR);
    ASSERT_TRUE(engine);

    const auto made = stored(u("reading"), ZRCollectionTypeSearchCollection);
    const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
    ASSERT_TRUE(search);
    search->setQuery(u("ti:reading"));
    ASSERT_TRUE(search->save());
    // The relay stands between the engines and the search collection as the query's delegate,
    // which gives the test something to wait on.
    auto relay = std::make_shared<SavedSearchRelay>(search);
    searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
    ASSERT_TRUE(relay->waitFor(relay->finished, 1));
    // The end of the query does not mean that its results are merged. An empty block run
    // synchronously on the merge queue waits behind the merges already queued, so the links read
    // next are complete.
    search->mergeQueue().sync([] {});

    // The map is keyed by title, so two publications with one title would count once. The size
    // checked below is a number of different titles.
    QMap<QString, std::shared_ptr<ZRPublication>> found;
    for (const auto& link : collections->collectionItemsForCollection(search)) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(publication);
        found.insert(publication->title(), publication);
    }
    // The same page gives eleven entries in the lxml test below, but an entry for user profiles
    // carries no record, which leaves ten to store.
    EXPECT_EQ(found.size(), 10);
    const auto article = found.value(u("Learning to read result pages"));
    ASSERT_TRUE(article);
    EXPECT_FALSE(article->temporary());
    EXPECT_EQ(people(article, 0), QStringList({u("Smith@0"), u("Jones@1"), u("van der Berg@2")}));
    EXPECT_EQ(article->year(), u("2015"));
    EXPECT_EQ(article->booktitle(), u("Journal of Page Studies"));
    // The identifier joins two values from the result's footer links with nothing between them:
    // "1234567" from the citing link and "related:AbCdEf12" from the related one. The match below
    // depends on the second part.
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLAR), u("1234567related:AbCdEf12"));
    EXPECT_EQ(article->externalURLForSource(ZRExternalURLSourceDownload), u("https://papers.example.org/smith2015.pdf"));
    // A court case fills other fields from its source line: the reporter goes to booktitle, its
    // volume to volume and the court to body.
    const auto legalCase = found.value(u("Roe v. Wade"));
    ASSERT_TRUE(legalCase);
    EXPECT_EQ(legalCase->booktitle(), u("United States Reports"));
    EXPECT_EQ(legalCase->volume(), u("410"));
    EXPECT_EQ(legalCase->body(), u("Supreme Court"));
    const auto patent = found.value(u("Widget with a handle"));
    ASSERT_TRUE(patent);
    EXPECT_EQ(patent->document_number(), u("7,654,321"));

    // The match: the export of the article's cluster, asked for with the
    // preference cookie the search answer set.
    server->clearRequests();
    auto observer = std::make_shared<RecordingSearchObserver>();
    // The lookup's result is cast to the plugin type to reach performMatch. The cast gives null
    // for an engine of another kind, so it is asserted first.
    const auto plugin = std::dynamic_pointer_cast<ZRSearchEnginePlugin>(engine);
    ASSERT_TRUE(plugin);
    const auto match = plugin->performMatch(article, {}, observer);
    ASSERT_TRUE(match);
    ASSERT_TRUE(observer->waitFor(observer->finished, 1));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    // The header holds only the name and value. Path=/ is an instruction to the client and is not
    // sent back.
    EXPECT_EQ(requests.first().header("Cookie"), QByteArray("GSP=ID=77aa11:CF=3"));
    // The cluster comes from the identifier stored by the search: "related:AbCdEf12" is asked for
    // as "info:AbCdEf12:". An article stored without that part would give the export nothing to
    // ask for.
    EXPECT_TRUE(requests.first().target.contains("&q=info:AbCdEf12:")) << requests.first().target.constData();
    const auto record = match->matchedPublication();
    ASSERT_TRUE(record) << match->error().debugDescription().toStdString();
    // The match only produces a record. The article itself changes in this step, so the checks
    // below have to come after it.
    ASSERT_TRUE(controller->matchPublication(article, record));
    EXPECT_EQ(article->title(), u("Learning to read result pages"));
    EXPECT_EQ(article->volume(), u("12"));
    EXPECT_EQ(article->pages(), u("101-120"));
    EXPECT_EQ(article->publisher(), u("Page Press"));
    // The search stored three authors and the export names two. The export's list replaces the old
    // one instead of being added to it, so "van der Berg" is gone.
    EXPECT_EQ(people(article, 0), QStringList({u("Smith@0"), u("Jones@1")}));
}

// --- Against lxml

// What lxml.html finds on the page with the same XPath expressions, as JSON.
const char* lxmlReader = R"PY(
import json, sys, socket
def refuse(*a, **k):
    raise OSError("no network in tests")
socket.socket.connect = refuse
import lxml.html
with open(sys.argv[1], "rb") as handle:
    page = lxml.html.fromstring(handle.read())
def text(nodes):
    if not nodes:
        return None
    node = nodes[0]
    return node if isinstance(node, str) else node.text_content()
def href(nodes):
    if not nodes or isinstance(nodes[0], str):
        return None
    return nodes[0].get("href")
out = {"count": text(page.xpath('.//div[@id="gs_ab_md"]')), "blocks": []}
for block in page.xpath(".//div[contains(concat(' ', normalize-space(@class), ' '), ' gs_r ')]"):
    heading = block.xpath(".//h3/a[1]") or block.xpath(".//h3/node()")
    out["blocks"].append({
        "title": (text(heading) or "").strip(),
        "heading": (text(block.xpath(".//h3")) or "").strip(),
        "href": href(heading),
        "source": text(block.xpath('.//div[@class="gs_a"]')),
        "snippet": text(block.xpath('.//div[@class="gs_rs"]')),
        "footer": [a.get("href") for a in block.xpath('.//div[@class="gs_fl"]/a')],
    })
print(json.dumps(out))
)PY";

// Compares the engine's reading with lxml's block by block, by position. The page comes from the
// fixture on both sides, so no server is needed.
TEST(ScholarAgainstLxml, TheResultPageReadsAsLxmlEvaluatesTheSameExpressions)
{
    const QString python = u("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    QProcess probe;
    // Python may be installed without lxml, so the import is tried on its own first. A failure
    // there skips the test, while a failure of the real script below fails it.
    probe.start(python, {u("-c"), u("import lxml.html")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        GTEST_SKIP() << "lxml is missing";
    QProcess reader;
    reader.start(python, {u("-c"), QString::fromUtf8(lxmlReader), scholarPeerFixturePath("results.html")});
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject theirs = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    // Shows that lxml really found the page's content before its reading is used as the measure.
    EXPECT_TRUE(theirs.value(u("count")).toString().contains(u("1,234")));

    // The page's links are resolved against this root, so the variable has to stand until parsing
    // is done. The host is never contacted, because the test only parses.
    qputenv("TOMELY_SCHOLAR_SEARCH_HOST", "https://scholar.example.org");
    const QUrl root = zr::scholar::serviceRoot();
    QList<std::shared_ptr<ZRPublication>> ours;
    const ZRXMLDocument page = ZRXMLDocument::fromData(scholarPeerFixture("results.html"), ZRXMLDocument::Tidy);
    ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
        page, 10, [&](const std::shared_ptr<ZRPublication>& record, qint64) {
            // Null records are appended too. Leaving them out would shift every later entry
            // against lxml's blocks.
            ours.append(record);
            return true;
        });
    qunsetenv("TOMELY_SCHOLAR_SEARCH_HOST");

    const QJsonArray blocks = theirs.value(u("blocks")).toArray();
    ASSERT_EQ(ours.size(), blocks.size());
    ASSERT_EQ(ours.size(), 11);
    // Takes the value up to the next "&": "/scholar?cites=1234567&hl=en" gives "1234567".
    static const QRegularExpression cites(u("cites=([^&]+)"));
    // Keeps the word "related:" in the capture and stops at the next colon or "&", so
    // "q=related:AbCdEf12:example.org" gives "related:AbCdEf12".
    static const QRegularExpression related(u("(related:[^&:]+)"));
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const QJsonObject block = blocks.at(index).toObject();
        const QString title = block.value(u("title")).toString();
        SCOPED_TRACE(title.toStdString());
        const auto& record = ours.at(index);
        // A block of user profiles is not a publication. The engine still reports it, but with a
        // null record, and the other checks would have nothing to read.
        if (title.startsWith(u("User profiles for"))) {
            EXPECT_FALSE(record);
            continue;
        }
        ASSERT_TRUE(record);
        // A marker's heading loses the marker; any other keeps its text.
        const QString heading = block.value(u("heading")).toString();
        // Cuts behind the second "]". In "[BOOK][B] Page Craft" the brackets close at 5 and 8, so
        // the text from 9 on is taken and trimmed to "Page Craft".
        if (heading.startsWith(u("[BOOK][B]")) || heading.startsWith(u("[CITATION][C]")))
            EXPECT_EQ(heading.mid(heading.indexOf(QLatin1Char(']'), heading.indexOf(QLatin1Char(']')) + 1) + 1).trimmed(), record->title());
        else
            EXPECT_EQ(record->title(), title);
        // The heading link, resolved against the service, when it may be kept.
        const QString href = block.value(u("href")).toString();
        // storableLink only decides here whether the link is to be compared. The expected address
        // is resolved separately by QUrl, so the check does not repeat the engine's own result. A
        // heading without a link arrives as JSON null and reads as an empty string.
        const QString link = zr::scholar::storableLink(href, root);
        if (!href.isEmpty() && !link.isNull())
            EXPECT_EQ(record->tempURLDict().value(ZRRepositoryIDSourceGSCHOLAR).toString(),
                root.resolved(QUrl(href)).toString(QUrl::FullyEncoded));
        // The source line's names and year.
        const QString source = block.value(u("source")).toString();
        // The names stand before the first " - " of the source line, so in "A Smith, B Jones -
        // Page Studies, 2015" only "A Smith, B Jones" is searched. A name picked up from the
        // journal part would fail.
        for (const QString& name : lastNamesOfPeople(*record))
            EXPECT_TRUE(source.section(u(" - "), 0, 0).contains(name)) << name.toStdString();
        if (!record->year().isEmpty())
            EXPECT_TRUE(source.contains(record->year()));
        // The footer's citing and related values make the cluster identifier.
        const QJsonArray footer = block.value(u("footer")).toArray();
        QString expected;
        // The first footer link gives its cites value or, failing that, its related value, and a
        // second link adds its related value. With cites=1234567 and related:AbCdEf12 that makes
        // "1234567related:AbCdEf12". A pattern that does not match captures an empty string and
        // adds nothing.
        if (!footer.isEmpty()) {
            const QString first = footer.at(0).toString();
            expected = cites.match(first).captured(1);
            if (expected.isEmpty())
                expected = related.match(first).captured(1);
        }
        if (footer.size() > 1)
            expected += related.match(footer.at(1).toString()).captured(1);
        const QString cluster = record->tempRepositoryDict().value(ZRRepositoryIDSourceGSCHOLAR).toString();
        // With no usable footer value the engine still sets an identifier of its own. The page
        // offers nothing to compare it with, so only its length is checked.
        if (!expected.isEmpty())
            EXPECT_EQ(cluster, expected);
        else
            EXPECT_EQ(cluster.size(), 36);
    }
}

// --- Against bibutils

TEST(ScholarAgainstBibutils, TheCitationExportReadsAsBibutilsReadsIt)
{
    // The comparison needs both tools, one feeding the other, so it is skipped if either is
    // missing.
    for (const char* tool : {"/usr/bin/end2xml", "/usr/bin/xml2bib"})
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            GTEST_SKIP() << tool << " is missing";
    // bibutils converts by way of an XML form: end2xml turns the export into it on standard
    // output, and xml2bib turns that into BibTeX.
    QProcess toXML;
    toXML.start(u("/usr/bin/end2xml"), {scholarPeerFixturePath("citation.enw")});
    ASSERT_TRUE(toXML.waitForFinished(60000));
    ASSERT_EQ(toXML.exitCode(), 0) << toXML.readAllStandardError().toStdString();
    QProcess toBib;
    // The -nb option keeps a byte order mark out of the output.
    toBib.start(u("/usr/bin/xml2bib"), {u("-nb")});
    toBib.write(toXML.readAllStandardOutput());
    // Closing the channel tells xml2bib that its input has ended. Otherwise it would go on waiting
    // for more and the wait below would run out.
    toBib.closeWriteChannel();
    ASSERT_TRUE(toBib.waitForFinished(60000));
    const QString bib = QString::fromUtf8(toBib.readAllStandardOutput());
    // Finds name = "value" in the BibTeX text. The word boundary keeps "title" from matching
    // inside "booktitle", and simplified() folds wrapped lines into single spaces. A field that is
    // not there gives an empty string.
    const auto field = [&bib](const char* name) {
        const QRegularExpression expression(u("\\b%1\\s*=\\s*\"([^\"]*)\"").arg(QString::fromLatin1(name)),
            QRegularExpression::CaseInsensitiveOption);
        return expression.match(bib).captured(1).simplified();
    };

    auto publication = ZRPublicationsController::newTemporaryPublication();
    // The operation is not started and has neither delegate nor observer. The export's text is
    // given straight to its parser, so no request is made.
    auto op = std::make_shared<ZRSearchEngineMatchOperationGoogleScholar>(
        publication, QVariantMap(), std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>());
    ASSERT_TRUE(op->parseENWFile(QString::fromUtf8(scholarPeerFixture("citation.enw"))));
    // value(0) gives a null pointer for an empty list where at(0) would be out of range, so the
    // ASSERT below can report it.
    const auto record = op->results().value(0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title(), field("title"));
    EXPECT_EQ(record->year(), field("year"));
    // The record keeps the journal's name as the title of its bundle, apart from its own title,
    // whereas BibTeX has a journal field for it.
    EXPECT_EQ(record->tempBundleDict().value(u("title")).toString(), field("journal"));
    QStringList theirAuthors;
    // BibTeX joins authors with " and " and puts the last name before the comma: "Smith, Ann and
    // Jones, Bo" gives "Smith" and "Jones". The lists are compared whole, so the order counts too.
    for (const QString& name : field("author").split(u(" and ")))
        theirAuthors.append(name.section(QLatin1Char(','), 0, 0).trimmed());
    EXPECT_EQ(lastNamesOfPeople(*record), theirAuthors);
}

} // namespace
