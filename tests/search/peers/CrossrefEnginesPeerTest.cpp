// The CrossRef-based engines' readings checked against Debian's Python on the
// same fixtures (urllib.parse splits the COinS texts of the CrossRef search
// answer, feedparser reads the publisher feed), and saved searches on the
// CrossRef search and the publisher feed, served on 127.0.0.1, ending as
// stored publications.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossrefSearch.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineSpringerLink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using zr::test::u;

namespace {

const QString crossrefPeerPython = QStringLiteral("/usr/bin/python3");

// The same path serves both sides: C++ opens it through crossrefPeerFixture and crossrefPeerRun
// hands it to Python, so the two readings start from the same bytes.
QString crossrefPeerFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/crossref/") + QString::fromLatin1(name);
}

// An EXPECT is used because gtest's fatal ASSERT macros return without a value and so cannot stand
// in a function that returns bytes. A fixture that cannot be opened therefore fails the test but
// still yields an empty array to the caller.
QByteArray crossrefPeerFixture(const char* name)
{
    QFile file(crossrefPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Runs the script on the fixture; the JSON it prints, or an empty array with
// the test failed.
QJsonArray crossrefPeerRun(const char* script, const char* fixture)
{
    QProcess reader;
    // With -c the script text is an argument of its own and no shell parses it; the fixture path
    // after it reaches the script as sys.argv[1].
    reader.start(crossrefPeerPython, {u("-c"), QString::fromUtf8(script), crossrefPeerFixturePath(fixture)});
    EXPECT_TRUE(reader.waitForFinished(120000));
    // The text after << is evaluated only when the check fails, so stderr is read just for the
    // failure message.
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Output that does not parse as a JSON array also comes out empty here, and the size checks in
    // the tests then stop on it.
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
}

// Tries the import in a process of its own, where a missing module shows as a nonzero exit code. A
// missing interpreter or a timeout also gives false, so the caller can skip instead of failing.
bool crossrefPeerHasModule(const char* module)
{
    if (!QFileInfo(crossrefPeerPython).isExecutable())
        return false;
    QProcess probe;
    probe.start(crossrefPeerPython, {u("-c"), u("import ") + QString::fromLatin1(module)});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

// Unescapes the HTML first, because an "&amp;" between pairs would otherwise leave "amp;" on the
// next key. For example "rft.atitle=A&amp;rft.au=B+C" becomes title "A" and au ["B C"]. For a
// repeated key the first value counts, except for rft.au, where all values are kept in order; an
// article title wins over a book title.
const char* const coinsSplitter = R"PY(
import html, json, sys, urllib.parse
out = []
for hit in json.load(open(sys.argv[1], encoding="utf-8")):
    pairs = urllib.parse.parse_qsl(html.unescape(hit["coins"]), keep_blank_values=True)
    first = lambda key: next((v for k, v in pairs if k == key), "")
    out.append({
        "title": first("rft.atitle") or first("rft.btitle"),
        "jtitle": first("rft.jtitle"),
        "date": first("rft.date"),
        "volume": first("rft.volume"),
        "spage": first("rft.spage"),
        "au": [v for k, v in pairs if k == "rft.au"],
    })
print(json.dumps(out))
)PY";

TEST(CrossrefSearchAgainstUrllib, COinSTextsReadAsUrllibSplitsThem)
{
    // The script needs nothing beyond Python's standard library, so an executable interpreter is
    // the whole precondition.
    if (!QFileInfo(crossrefPeerPython).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    const QJsonArray theirs = crossrefPeerRun(coinsSplitter, "search-answer.json");
    const QJsonArray hits = QJsonDocument::fromJson(crossrefPeerFixture("search-answer.json")).array();
    ASSERT_EQ(theirs.size(), hits.size());
    // Two empty arrays would have equal sizes and the loop would check nothing, so a minimum count
    // is required as well.
    ASSERT_GE(theirs.size(), 4);
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const QJsonObject expected = theirs.at(i).toObject();
        SCOPED_TRACE(expected.value(u("title")).toString().toStdString());
        // Hits are paired with the Python results by position: the script appends exactly one
        // result per hit, in the order of the answer.
        const auto p = ZRMetadataParsing::parseCoinsString(hits.at(i).toObject().value(u("coins")).toString(), nullptr);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->title(), expected.value(u("title")).toString());
        EXPECT_EQ(p->tempBundleDict().value(u("title")).toString(), expected.value(u("jtitle")).toString());
        ASSERT_TRUE(p->composedPublicationDate());
        // Only the year is compared, so a date such as "1905-06-30" and a bare "1905" both reduce
        // to "1905".
        EXPECT_EQ(QString::number(p->composedPublicationDate()->year()), expected.value(u("date")).toString().left(4));
        EXPECT_EQ(p->volume(), expected.value(u("volume")).toString());
        // Only the start page has a counterpart in the script. A range like "891-921" gives "891",
        // and pages without a dash are compared whole.
        EXPECT_EQ(p->pages().section(u("-"), 0, 0), expected.value(u("spage")).toString());
        QStringList names;
        for (const QVariant& entry : p->tempAuthorArray()) {
            const QVariantMap roles = entry.toMap();
            // Each author entry maps a role to a map of name parts. QMap::first() must not be
            // called on an empty map, hence the check; an entry without a role then joins to a
            // single space and matches no author.
            const QVariantMap name = roles.isEmpty() ? QVariantMap() : roles.first().toMap();
            names.append(QStringList{name.value(u("firstName")).toString(), name.value(u("lastName")).toString()}.join(u(" ")));
        }
        QStringList authors;
        for (const QJsonValue& name : expected.value(u("au")).toArray())
            authors.append(name.toString());
        // Comparing the lists whole checks the number and the order of the authors along with
        // their names.
        EXPECT_EQ(names, authors);
    }
}

// Sanitizing is off so that feedparser leaves the markup for the expressions below. The first cuts
// up to the Abstract heading, but only on the heading's own line, since "." does not match a
// newline. So a description of heading, newline and "<p>Ice  melts.</p>" ends as "Ice melts.":
// tags go, the newline becomes a space, double spaces collapse and the ends are stripped.
const char* const feedReader = R"PY(
import json, re, sys, feedparser
feed = feedparser.parse(sys.argv[1], sanitize_html=False)
out = []
for entry in feed.entries:
    text = re.sub(r".*<h3 .*>Abstract</h3>", "", entry.get("description", ""))
    text = re.sub(r"<[^>]+>", "", text).replace("\r", " ").replace("\n", " ")
    while "  " in text:
        text = text.replace("  ", " ")
    out.append({"guid": entry.get("id", ""), "summary": text.strip()})
print(json.dumps(out))
)PY";

TEST(SpringerLinkAgainstFeedparser, TheFeedReadsAsFeedparserReadsIt)
{
    if (!crossrefPeerHasModule("feedparser"))
        GTEST_SKIP() << "Debian's python3-feedparser is missing";
    const QJsonArray theirs = crossrefPeerRun(feedReader, "feed.rss");
    ASSERT_EQ(theirs.size(), 3);
    const ZRXMLDocument feed = ZRXMLDocument::fromData(crossrefPeerFixture("feed.rss"), ZRXMLDocument::Tidy);
    QStringList guids;
    for (const QJsonValue& entry : theirs)
        guids.append(entry.toObject().value(u("guid")).toString());
    // The feed's entry ids are expected to be the DOIs themselves, in feed order and with
    // unchanged letter case.
    EXPECT_EQ(ZRSearchEngineOperationSpringerLink::feedDOIs(feed), guids);

    // The run against the feed and CrossRef on 127.0.0.1 puts each summary on
    // the publication of its DOI.
    zr::test::LoopbackHTTPServer server;
    const QByteArray batch = crossrefPeerFixture("batch-answer.xml");
    server.setHandler([&batch](const zr::test::RecordedRequest&) {
        return zr::test::RecordedAnswer::text(200, "text/xml", batch);
    });
    // The variable is set just for this call and removed before the next ASSERT, because a failing
    // ASSERT returns at once and would leave the address set for later tests in the process.
    qputenv("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
    ZRError error;
    const auto publications = ZRSearchEngineOperationSpringerLink::parsedResultRecordsFromRSSDocument(feed, &error);
    qunsetenv("TOMELY_CROSSREF_HOST");
    ASSERT_TRUE(publications) << error.debugDescription().toStdString();
    ASSERT_EQ(publications->size(), 3);
    for (const QJsonValue& value : theirs) {
        const QJsonObject entry = value.toObject();
        const QString guid = entry.value(u("guid")).toString();
        SCOPED_TRACE(guid.toStdString());
        // The records are looked up by DOI, so their order need not follow the feed. Case is
        // ignored because DOIs are case-insensitive.
        const auto found = std::find_if(publications->begin(), publications->end(),
            [&guid](const auto& publication) { return publication->doi().compare(guid, Qt::CaseInsensitive) == 0; });
        ASSERT_NE(found, publications->end());
        EXPECT_EQ((*found)->summary(), entry.value(u("summary")).toString());
        // Without this, a summary lost on both sides would count as agreement.
        EXPECT_FALSE((*found)->summary().isEmpty());
    }
}

// --- Saved searches end to end

class CrossrefEnginesEndToEnd : public zr::test::search::SavedSearchLibrary {
protected:
    void SetUp() override
    {
        MembershipLibrary::SetUp();
        // One server plays all three hosts and tells them apart by path alone; the query is
        // ignored, so the search text has no effect on the answer. Any other path gets a 404.
        m_server.setHandler([](const zr::test::RecordedRequest& request) {
            if (request.path() == "/dois")
                return zr::test::RecordedAnswer::text(200, "application/json", crossrefPeerFixture("search-answer.json"));
            if (request.path() == "/search.rss")
                return zr::test::RecordedAnswer::text(200, "application/rss+xml", crossrefPeerFixture("feed.rss"));
            if (request.path() == "/servlet/query")
                return zr::test::RecordedAnswer::text(200, "text/xml", crossrefPeerFixture("batch-answer.xml"));
            return zr::test::RecordedAnswer::text(404, "text/plain", "not here");
        });
        // The addresses are in place before the engines are installed, so no engine can be set up
        // with another host.
        for (const char* key : {"TOMELY_CROSSREF_SEARCH_HOST", "TOMELY_SPRINGERLINK_HOST", "TOMELY_CROSSREF_HOST"})
            qputenv(key, m_server.baseAddress().toUtf8());
        installBuiltInEngines();
    }
    void TearDown() override
    {
        // The controller is shared by the whole process, so it is cleared here to keep this
        // fixture's engines out of later tests.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* key : {"TOMELY_CROSSREF_SEARCH_HOST", "TOMELY_SPRINGERLINK_HOST", "TOMELY_CROSSREF_HOST"})
            qunsetenv(key);
    }

    // Returns the first publication whose DOI matches in any letter case, or null when none does;
    // callers assert on the result before using it.
    static std::shared_ptr<ZRPublication> withDOI(const QList<std::shared_ptr<ZRPublication>>& found, const QString& doi)
    {
        for (const auto& publication : found)
            if (publication->doi().compare(doi, Qt::CaseInsensitive) == 0)
                return publication;
        return nullptr;
    }

    zr::test::LoopbackHTTPServer m_server;
};

TEST_F(CrossrefEnginesEndToEnd, CrossRefSearchHitsEndAsStoredPublications)
{
    const auto engine = m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceCROSSREFSEARCH);
    ASSERT_TRUE(engine);
    const auto found = savedSearch(u("electrodynamics moving bodies"), engine);
    // The comparison with urllib requires at least four hits in this same fixture, so not every
    // hit ends as a result of its own.
    ASSERT_EQ(found.size(), 3);
    const auto einstein = withDOI(found, u("10.1000/abc.60"));
    ASSERT_TRUE(einstein);
    EXPECT_FALSE(einstein->temporary());
    EXPECT_EQ(einstein->title(), u("On the electrodynamics of moving bodies"));
    EXPECT_EQ(people(einstein, 0), QStringList{u("Einstein@0")});
    EXPECT_EQ(einstein->year(), u("1905"));
    EXPECT_EQ(einstein->repositoryIDForSource(ZRRepositoryIDSourceCROSSREFSEARCH), u("10.1000/abc.60"));
    const auto film = withDOI(found, u("10.1000/XYZ.100"));
    ASSERT_TRUE(film);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma; the
    // one-name list above has no comma and needs none.
    EXPECT_EQ(people(film, 0), (QStringList{u("Olsen@0"), u("Lund@1")}));
    EXPECT_EQ(film->year(), u("2001"));
}

TEST_F(CrossrefEnginesEndToEnd, FeedResultsEndAsStoredPublicationsWithTheirAbstracts)
{
    // The engine is created directly, with m_engines as its delegate, and not looked up by
    // identifier. The weak pointer does not keep the controller alive; the fixture does.
    const auto engine = ZRPlugin::create<ZRSearchEngineSpringerLink>(std::weak_ptr<ZRPluginDelegate>(m_engines));
    const auto found = savedSearch(u("electrodynamics"), engine);
    ASSERT_EQ(found.size(), 3);
    const auto charge = withDOI(found, u("10.1007/s10701-020-00345-x"));
    ASSERT_TRUE(charge);
    EXPECT_FALSE(charge->temporary());
    EXPECT_EQ(charge->title(), u("Charge conservation in media"));
    EXPECT_EQ(people(charge, 0), (QStringList{u("Dahl@0"), u("Holm@1"), u("Vik@2")}));
    EXPECT_EQ(charge->year(), u("2020"));
    // For this source the repository identifier is the DOI itself, compared here with its letter
    // case.
    EXPECT_EQ(charge->repositoryIDForSource(ZRRepositoryIDSourceSpringerLink), charge->doi());
    EXPECT_EQ(charge->summary(), u("Charge is conserved in every medium we studied."));
}

} // namespace
