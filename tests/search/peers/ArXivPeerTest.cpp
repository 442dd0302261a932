// The arXiv engine end to end (a saved search against a loopback query API
// whose entries end as stored publications) and its reading of the Atom
// fixture against Debian's feedparser on the same file.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::SavedSearchRelay;

namespace {

QString arxivPeerFixturePath()
{
    return zr::test::fixturesPath() + u("/search/arxiv/feed.xml");
}

QByteArray arxivPeerFixture()
{
    QFile file(arxivPeerFixturePath());
    // A failed open is reported here, and the caller then serves or compares an empty body.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class ArXivEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    // Runs even when an ASSERT leaves the test early, so neither the shared controller nor the
    // host variable leaks into later tests of the same process.
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_ARXIV_API_HOST");
    }
};

TEST_F(ArXivEndToEnd, ASavedSearchStoresTheFeedsEntries)
{
    zr::test::LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest&) {
        return zr::test::RecordedAnswer::text(200, "application/atom+xml", arxivPeerFixture());
    });
    // Set before the engines are created and left in place until TearDown, because the search runs
    // after this function has moved on to waiting.
    qputenv("TOMELY_ARXIV_API_HOST", server.baseAddress().toUtf8());

    const auto searchEngines
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    searchEngines->installAsSharedController();
    const auto engine = searchEngines->searchEngineWithIdentifier(ZRRepositoryIDSourceARXIV);
    ASSERT_TRUE(engine);

    const auto made = stored(u("quantum"), ZRCollectionTypeSearchCollection);
    // The stored row is turned into its collection object. The cast gives null if the row's type
    // led to another class, which the next assertion catches.
    const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
    ASSERT_TRUE(search);
    // The query is chosen for characters that have a meaning in a URL: a bare # would start the
    // fragment and a bare & the next parameter. The last word has no field prefix, and the request
    // is expected to carry it as all:more.
    search->setQuery(u("ti:\"quantum dots #5 & rods\" AND more"));
    ASSERT_TRUE(search->save());
    auto relay = std::make_shared<SavedSearchRelay>(search);
    searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
    // The relay observes the search, and the test goes on only after it has reported one finish.
    ASSERT_TRUE(relay->waitFor(relay->finished, 1));
    // The empty block does nothing itself. Passing it through the merge queue holds the test until
    // the results queued there have been merged, so the links read below are complete.
    search->mergeQueue().sync([] {});

    // The query reached the service as one escaped value.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QUrl url = QUrl::fromEncoded(requests.first().target);
    EXPECT_EQ(url.path(), u("/api/query"));
    // QUrlQuery leaves a plus sign as it is, so pluses that stand for blanks become %20 first.
    // This has to happen on the encoded text, where a literal plus is still %2B: a+b%2Bc ends as
    // "a b+c".
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(u("+"), u("%20")));
    EXPECT_EQ(
        query.queryItemValue(u("search_query"), QUrl::FullyDecoded), u("ti:\"quantum dots #5 & rods\" AND all:more"));
    // Checked on the raw target, since a parsed URL would already have split a stray # off as the
    // fragment.
    EXPECT_FALSE(requests.first().target.contains('#'));
    EXPECT_EQ(query.queryItemValue(u("start")), u("0"));

    // Keyed by arXiv identifier, so the order of the links does not matter and a repeated
    // identifier would collapse into one entry. A size of three therefore means three different
    // identifiers.
    QMap<QString, std::shared_ptr<ZRPublication>> found;
    for (const auto& link : collections->collectionItemsForCollection(search)) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(publication);
        found.insert(publication->repositoryIDForSource(ZRRepositoryIDSourceARXIV), publication);
    }
    ASSERT_EQ(found.size(), 3);
    const auto first = found.value(u("1234.56789v2"));
    ASSERT_TRUE(first);
    // The publication must have become a lasting one, not just a search result held for display.
    EXPECT_FALSE(first->temporary());
    EXPECT_EQ(first->title(), u("Quantum dots in a magnetic field"));
    EXPECT_EQ(people(first, 0), QStringList({u("Müller@0"), u("Lopez@1")}));
    EXPECT_EQ(first->year(), u("2012"));
    EXPECT_EQ(first->booktitle(), u("arxiv.org"));
    EXPECT_EQ(first->type(), 400);
    EXPECT_EQ(first->subtype(), 415);
    // The older identifier form contains a slash and has to come through whole, version suffix
    // included.
    const auto second = found.value(u("hep-th/9901001v1"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title(), u("Strings without a reference"));
    EXPECT_EQ(second->year(), u("1999"));
}

// What feedparser finds in each entry, as JSON; the network is closed to it.
const char* feedparserReader = R"PY(
import json, sys, socket
def refuse(*a, **k):
    raise OSError("no network in tests")
socket.socket.connect = refuse
import feedparser
with open(sys.argv[1], "rb") as handle:
    feed = feedparser.parse(handle.read())
out = {"total": feed.feed.get("opensearch_totalresults", ""), "entries": []}
for entry in feed.entries:
    out["entries"].append({
        "id": entry.get("id", ""),
        "title": entry.get("title", ""),
        "authors": [a.get("name", "") for a in entry.get("authors", []) if a.get("name")],
        "published": entry.get("published", ""),
        "journal": entry.get("arxiv_journal_ref", ""),
        "doi": entry.get("arxiv_doi", ""),
    })
print(json.dumps(out))
)PY";

TEST(ArXivAgainstFeedparser, TheFixtureReadsAsFeedparserReadsIt)
{
    const QString python = u("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    QProcess probe;
    // Importing the module in a process of its own tells a missing feedparser, which skips the
    // test, from a reader script that fails, which is an error further down.
    probe.start(python, {u("-c"), u("import feedparser")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        GTEST_SKIP() << "feedparser is missing";

    QProcess reader;
    // With -c, Python puts the first argument after the script into sys.argv[1], which is where
    // the reader looks for the fixture's path.
    reader.start(python, {u("-c"), QString::fromUtf8(feedparserReader), arxivPeerFixturePath()});
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Output that is not valid JSON gives an empty object here, and the entry counts below would
    // then differ.
    const QJsonObject theirs = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();

    zr::test::LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest&) {
        return zr::test::RecordedAnswer::text(200, "application/atom+xml", arxivPeerFixture());
    });
    // This test has no fixture class to clean up, so it sets and unsets the variable itself, with
    // no assertion in between that could return early.
    qputenv("TOMELY_ARXIV_API_HOST", server.baseAddress().toUtf8());
    const auto engine = ZRPlugin::create<ZRSearchEngineArXiv>(std::weak_ptr<ZRPluginDelegate>());
    auto op = std::make_shared<ZRSearchEngineOperationArXiv>(
        u("quantum"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    op->performOperation();
    qunsetenv("TOMELY_ARXIV_API_HOST");
    ASSERT_TRUE(op->error().isNull());

    EXPECT_EQ(QString::number(op->totalResultCount()), theirs.value(u("total")).toString());
    const QJsonArray entries = theirs.value(u("entries")).toArray();
    const auto ours = op->results();
    ASSERT_EQ(ours.size(), entries.size());
    // The fixed count keeps the test from passing when both readers find nothing.
    ASSERT_EQ(ours.size(), 3);
    int withDOI = 0;
    int withJournal = 0;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QJsonObject expected = entries.at(index).toObject();
        const ZRPublication& p = *ours.at(index);
        SCOPED_TRACE(expected.value(u("id")).toString().toStdString());
        EXPECT_EQ(p.tempURLDict().value(ZRRepositoryIDSourceARXIV).toString(), expected.value(u("id")).toString());
        // The expected title goes through the application's own TeX conversion after its
        // whitespace is folded. The comparison thus tests how the feed is read, not whether the
        // conversion is right.
        EXPECT_EQ(p.title(), zr::stringByDeTeXifyingString(expected.value(u("title")).toString().simplified()));
        QStringList authors;
        // The surname is taken as the last word, so "Ana Maria Lopez" gives "Lopez". Conversion
        // comes before the cut because TeX markup may itself contain a blank.
        for (const QJsonValue& name : expected.value(u("authors")).toArray())
            authors.append(zr::stringByDeTeXifyingString(name.toString()).section(u' ', -1));
        // The pattern keeps names with at least one character. The reader script leaves out
        // nameless authors too, so both lists follow the same rule.
        EXPECT_EQ(lastNamesOfPeople(p).filter(QRegularExpression(u("."))), authors);
        const QDateTime published = QDateTime::fromString(expected.value(u("published")).toString(), Qt::ISODate);
        ASSERT_TRUE(p.composedPublicationDate());
        // The year is expected in local time, as the feed's time is converted first:
        // 2012-12-31T23:30:00Z falls in 2013 one hour east of UTC.
        EXPECT_EQ(p.composedPublicationDate()->yearString(), published.toLocalTime().toString(u("yyyy")));
        const QString journal = expected.value(u("journal")).toString();
        if (!journal.isEmpty()) {
            ++withJournal;
            // The journal reference is expected at the very end of the summary, after whatever
            // abstract precedes it.
            EXPECT_TRUE(p.summary().endsWith(u("Published in: ") + journal)) << p.summary().toStdString();
        }
        // Entries without a DOI are compared as well, as empty on both sides.
        EXPECT_EQ(p.doi(), expected.value(u("doi")).toString());
        if (!p.doi().isEmpty())
            ++withDOI;
    }
    // The two tallies prove that the fixture really exercised these fields. Without them, the
    // journal check could be skipped for every entry and the DOI check could compare only empty
    // strings.
    EXPECT_EQ(withDOI, 1);
    EXPECT_EQ(withJournal, 1);
}

} // namespace
