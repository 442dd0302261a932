// The feed engines' readings checked against Debian's Python on the same
// fixtures (feedparser reads the patent and education feeds; hmac, hashlib
// and base64 sign the retail search's canonical query), and saved searches
// on the patent search, the education portal and the retired retail search,
// served on 127.0.0.1, ending as stored publications (or, for the retail
// search, as nothing and no request).

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineAmazon.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineERIC.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineGooglePatents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>

using zr::test::u;

namespace {

// The absolute path keeps PATH from deciding which Python answers. The skip checks test this same
// path, so the interpreter they find is the one the scripts run on.
const QString feedsPeerPython = QStringLiteral("/usr/bin/python3");

QString feedsPeerFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/feeds/") + QString::fromLatin1(name);
}

// Because the function returns a value, it can only use the non-fatal EXPECT. A fixture that will
// not open therefore marks the test failed and gives empty bytes, and the caller carries on.
QByteArray feedsPeerFixture(const char* name)
{
    QFile file(feedsPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Runs the script with the arguments; the JSON it prints, or an empty
// document with the test failed.
QJsonDocument feedsPeerRun(const char* script, const QStringList& arguments)
{
    QProcess reader;
    // With -c the script itself takes no file name, so the first of the arguments arrives as
    // sys.argv[1].
    reader.start(feedsPeerPython, QStringList{u("-c"), QString::fromUtf8(script)} + arguments);
    EXPECT_TRUE(reader.waitForFinished(120000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Output that is not JSON gives a null document, whose array() and object() are empty. The
    // callers' count checks then fail before any entry is compared.
    return QJsonDocument::fromJson(reader.readAllStandardOutput());
}

// Tries the import in a process of its own and takes exit code 0 as the answer. A failed import, a
// crash and a timeout all read as "not there", which makes the callers skip rather than fail.
bool feedsPeerHasModule(const char* module)
{
    if (!QFileInfo(feedsPeerPython).isExecutable())
        return false;
    QProcess probe;
    probe.start(feedsPeerPython, {u("-c"), u("import ") + QString::fromLatin1(module)});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

// The entries as feedparser reads them, the description's tags taken out by
// the same rule the engines follow (line breaks kept as line ends).
const char* const feedsPeerReader = R"PY(
import datetime, html, json, re, sys, feedparser
feed = feedparser.parse(sys.argv[1], sanitize_html=False)
def filtered(text):
    text = re.sub(r"(?i)<br\b[^>]*>", "\n", text)
    text = re.sub(r"<[a-zA-Z/][^>]*>", "", text)
    return re.sub(r" +", " ", text).strip()
def filed(text):
    found = re.search(r"Filed ([A-Z][a-z]{2} \d{1,2}, \d{4})", text)
    return datetime.datetime.strptime(found.group(1), "%b %d, %Y").date().isoformat() if found else ""
out = []
for entry in feed.entries:
    out.append({
        "title": entry.get("title", ""),
        "link": entry.get("link", ""),
        "id": entry.get("id", ""),
        "date": entry.get("published", ""),
        "description": filtered(entry.get("description", "")),
        "unescaped": html.unescape(entry.get("description", "")),
        "author": entry.get("author", ""),
        "filed": filed(entry.get("description", "")),
    })
print(json.dumps(out))
)PY";

// Pairs the two readings by position, so the engine has to keep the feed's order and drop no item.
// Nothing is fetched: the fixture's bytes go straight to the engine's parser, while feedparser
// opens the same file by its path.
TEST(FeedEnginesAgainstFeedparser, PatentItemsReadAsFeedparserReadsThem)
{
    if (!feedsPeerHasModule("feedparser"))
        GTEST_SKIP() << "Debian's python3-feedparser is missing";
    const QJsonArray theirs = feedsPeerRun(feedsPeerReader, {feedsPeerFixturePath("patents.rss")}).array();
    const auto ours = ZRSearchEngineOperationGooglePatents::parsedResultRecordsWithDocument(
        ZRXMLDocument::fromData(feedsPeerFixture("patents.rss"), ZRXMLDocument::Tidy));
    // Equal sizes make the index good for both lists. The fixed count below is needed as well,
    // since two empty lists would be equal too.
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), 4);
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const QJsonObject entry = theirs.at(i).toObject();
        const ZRPublication& patent = *ours.at(i);
        SCOPED_TRACE(patent.title().toStdString());
        // The script takes tags out of descriptions but passes titles on as feedparser gives them,
        // so the title is filtered here. The marker "[APPLICATION]" is 13 characters long:
        // "[APPLICATION] Solar roof" becomes "Solar roof" after the cut and the trim.
        QString title = zr::stringByFilteringHTMLTags(entry.value(u("title")).toString());
        if (title.startsWith(u("[APPLICATION]")))
            title = title.mid(13).trimmed();
        EXPECT_EQ(patent.title(), title);
        const QString link = entry.value(u("link")).toString();
        // The identifier is the link's "id" query value, so a link with the query
        // "id=AbC123&dq=solar" must give "AbC123". Until the publication is stored it sits in the
        // temporary dictionary.
        EXPECT_EQ(patent.tempRepositoryDict().value(ZRRepositoryIDSourceGPATENTS).toString(),
            QUrlQuery(QUrl(link).query()).queryItemValue(u("id")));
        // The header line holds number, date and inventor; the rest is the
        // summary.
        const QStringList lines = entry.value(u("description")).toString().split(u("\n"));
        // Splitting an empty string still gives a list of one empty string, so first() is valid
        // even for an item with no description.
        QString header = lines.first();
        if (header.startsWith(QChar(0x2026)))
            header.remove(0, 1);
        EXPECT_TRUE(header.contains(patent.document_number())) << header.toStdString();
        // The summary lines are joined with nothing between them. The script's filter leaves
        // character references alone, so the apostrophe is decoded here: the lines "A tile" and "
        // that&#39;s flat" make "A tile that's flat".
        EXPECT_EQ(patent.summary(), lines.mid(1).join(QString()).replace(u("&#39;"), u("'")));
        // The filing date of the header as Python's strptime reads it.
        const QString filed = entry.value(u("filed")).toString();
        // The script gives an empty string when the description has no "Filed Mon D, YYYY". The
        // engine must then leave the date unset rather than make one up, and there is nothing more
        // to compare for this item.
        if (filed.isEmpty()) {
            EXPECT_FALSE(patent.composedPublicationDate());
            continue;
        }
        ASSERT_TRUE(patent.composedPublicationDate());
        const ZRComposedDate& date = *patent.composedPublicationDate();
        // Python writes ISO dates, so "Filed Mar 4, 2005" is expected as "2005-03-04". The day is
        // padded here from "4" to "04", while the month is used as it stands and so has to come
        // with two digits already.
        EXPECT_EQ(QStringLiteral("%1-%2-%3").arg(date.yearString(), date.monthDigitsString(), date.dayString().rightJustified(2, u'0')),
            filed);
    }
}

// Hands the items to readItem one at a time, so a record can be matched with its feed entry by
// position and an item that yields no record stops the test at its own index.
TEST(FeedEnginesAgainstFeedparser, EducationItemsReadAsFeedparserReadsThem)
{
    if (!feedsPeerHasModule("feedparser"))
        GTEST_SKIP() << "Debian's python3-feedparser is missing";
    const QJsonArray theirs = feedsPeerRun(feedsPeerReader, {feedsPeerFixturePath("eric.rss")}).array();
    const ZRXMLDocument feed = ZRXMLDocument::fromData(feedsPeerFixture("eric.rss"), ZRXMLDocument::Tidy);
    const QList<ZRXMLNode> items = feed.rootElement().nodesForXPath(u(".//item"));
    ASSERT_EQ(items.size(), theirs.size());
    ASSERT_EQ(items.size(), 3);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject entry = theirs.at(i).toObject();
        const auto record = ZRSearchEngineOperationERIC::readItem(items.at(i).toElement(), 75);
        ASSERT_TRUE(record);
        SCOPED_TRACE(record->title().toStdString());
        const QString accession = entry.value(u("id")).toString();
        EXPECT_EQ(record->tempRepositoryDict().value(ZRRepositoryIDSourceERIC).toString(), accession);
        // The feed may put the accession number before the title. For "EJ745123 - Reading in
        // Class" the cut is 8 characters plus 3 for " - ", which leaves "Reading in Class". A
        // title without that prefix is compared whole.
        QString title = entry.value(u("title")).toString();
        if (title.startsWith(accession + u(" - ")))
            title = title.mid(accession.size() + 3);
        EXPECT_EQ(record->title(), title);
        EXPECT_EQ(record->tempURLDict().value(ZRRepositoryIDSourceERIC).toString(), entry.value(u("link")).toString());
        // The portal escapes its descriptions twice; Python's html module
        // takes the second escape off.
        EXPECT_EQ(record->summary(), entry.value(u("unescaped")).toString());
        const QString date = entry.value(u("date")).toString();
        ASSERT_TRUE(record->composedPublicationDate());
        EXPECT_EQ(record->composedPublicationDate()->yearString(), date.left(4));
        // The portal writes an unknown month or day as "00": only the parts
        // it knows are kept.
        const ZRComposedDate& composed = *record->composedPublicationDate();
        // Rebuilds the date from only the parts the record holds, so a month or day invented for
        // an unknown one would show up as an extra "-01" or the like.
        QString kept = composed.yearString();
        if (!composed.monthDigitsString().isEmpty())
            kept += u("-") + composed.monthDigitsString();
        if (!composed.dayString().isEmpty())
            kept += u("-") + composed.dayString().rightJustified(2, u'0');
        // The first ten characters are the date without its time. "1998-00-00" loses "-00" twice
        // and ends as "1998", while "1998-05-00" loses it once and ends as "1998-05".
        QString known = date.left(10);
        while (known.endsWith(u("-00")))
            known.chop(3);
        EXPECT_EQ(kept, known) << date.toStdString();
    }
}

// Cuts the signature off at the last "&Signature=", so it has to be the final parameter, and signs
// the rest again exactly as it stands in the address. The signed text is four lines: GET, host,
// path and query. Because the query is not reordered first, the order of the names is reported
// separately, beside the same names sorted by their bytes.
const char* const feedsPeerSigner = R"PY(
import base64, hashlib, hmac, json, sys, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
query, signature = url.query.rsplit("&Signature=", 1)
pairs = [p.split("=", 1) for p in query.split("&")]
names = [n for n, _ in pairs]
text = "GET\n" + url.netloc + "\n" + url.path + "\n" + query
mine = base64.b64encode(hmac.new(sys.argv[2].encode(), text.encode(), hashlib.sha256).digest()).decode()
print(json.dumps({"names": names, "sorted": sorted(names, key=lambda n: n.encode()),
                  "signature": urllib.parse.unquote(signature), "theirs": mine}))
)PY";

TEST(RetailSignerAgainstPython, SignsAsPythonsHmacSigns)
{
    if (!QFileInfo(feedsPeerPython).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    // The slash, plus and equals sign have to enter the HMAC key byte for byte. Any URL encoding
    // or base64 decoding of the secret on one side would change the signature.
    const QByteArray secret = "a-dummy-secret-for-the-check/+=";
    // The four variables stand from before the operation is made until the address is built, so
    // they are there whichever of the two steps reads them.
    qputenv("TOMELY_AMAZON_ENDPOINT_US", "books.example.test");
    qputenv("TOMELY_AMAZON_ACCESS_KEY_ID", "AKIDEXAMPLE000000000");
    qputenv("TOMELY_AMAZON_ASSOCIATE_TAG", "dummytag-20");
    qputenv("TOMELY_AMAZON_SECRET_KEY", secret);
    // The operation is never started. It is made only to sign, so the empty delegate and observer
    // pointers are enough.
    const auto op = std::make_shared<ZRSearchEngineOperationAmazon>(u("x"), QVariantMap(),
        std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>());
    // The keywords hold a space, a comma, quotes, an ampersand and letters outside ASCII, each of
    // which has to be percent-encoded the same way in the signed text and in the address. The
    // names mix upper and lower case to tell byte order from alphabetical order.
    QVariantMap parameters{{u("Operation"), u("ItemSearch")}, {u("Keywords"), u("Øre, \"tea\" & ü")},
        {u("sort"), u("salesrank")}, {u("ItemPage"), u("3")}, {u("aLower"), u("1")}, {u("Zed"), u("2")}};
    const QString address = op->signedURLForParameters(parameters);
    // The variables go before the first ASSERT, which would leave the test at once and hand them
    // on to the tests after it.
    for (const char* name : {"TOMELY_AMAZON_ENDPOINT_US", "TOMELY_AMAZON_ACCESS_KEY_ID", "TOMELY_AMAZON_ASSOCIATE_TAG",
             "TOMELY_AMAZON_SECRET_KEY"})
        qunsetenv(name);
    ASSERT_FALSE(address.isEmpty());
    const QJsonObject theirs = feedsPeerRun(feedsPeerSigner, {address, QString::fromLatin1(secret)}).object();
    EXPECT_EQ(theirs.value(u("names")).toArray(), theirs.value(u("sorted")).toArray());
    // The signature is already cut off, so these ten are the six parameters given above and four
    // that the signer adds.
    EXPECT_EQ(theirs.value(u("names")).toArray().size(), 10);
    // In byte order capitals come before small letters, so "Zed" precedes "aLower" and "sort"
    // comes last. An order blind to case would put "Zed" at the end.
    EXPECT_EQ(theirs.value(u("names")).toArray().at(9).toString(), u("sort"));
    // The script percent-decodes the address's signature first, since base64 uses "+", "/" and
    // "=", which are escaped in a query.
    EXPECT_EQ(theirs.value(u("signature")).toString(), theirs.value(u("theirs")).toString());
}

// --- Saved searches end to end

class FeedEnginesEndToEnd : public zr::test::search::SavedSearchLibrary {
protected:
    void SetUp() override
    {
        MembershipLibrary::SetUp();
        m_server.setHandler([](const zr::test::RecordedRequest& request) {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            if (request.path() == "/patents") {
                // One page of items, then an empty page.
                if (query.queryItemValue(u("start")) == u("0"))
                    return zr::test::RecordedAnswer::text(200, "application/rss+xml", feedsPeerFixture("patents.rss"));
                return zr::test::RecordedAnswer::text(
                    200, "application/rss+xml", "<rss version=\"2.0\"><channel><title>-</title></channel></rss>");
            }
            if (request.path() == "/ERICWebPortal/search/rssSearch.jsp")
                return zr::test::RecordedAnswer::text(200, "application/rss+xml", feedsPeerFixture("eric.rss"));
            // A request to any other path gets no results, so an engine that builds its address
            // wrongly fails the count checks.
            return zr::test::RecordedAnswer::text(404, "text/plain", "not here");
        });
        // The host names have to point at the loopback server before a search starts. The key, tag
        // and secret get the same text merely to be set; the retail test puts its own values over
        // them.
        for (const char* key : feedsPeerHostKeys)
            qputenv(key, m_server.baseAddress().toUtf8());
        installBuiltInEngines();
    }
    void TearDown() override
    {
        // The shared controller and the environment belong to the whole process, so both are
        // cleared before another test can meet them.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* key : feedsPeerHostKeys)
            qunsetenv(key);
    }
    // Gives the first publication whose title matches exactly, or null, so callers assert the
    // result before they use it.
    static std::shared_ptr<ZRPublication> titled(const QList<std::shared_ptr<ZRPublication>>& found, const QString& title)
    {
        for (const auto& publication : found)
            if (publication->title() == title)
                return publication;
        return nullptr;
    }

    // One list serves both SetUp and TearDown, so every variable that is set is also unset,
    // including the three that the retail test sets again.
    static constexpr const char* feedsPeerHostKeys[] = {"TOMELY_GOOGLE_PATENTS_HOST", "TOMELY_ERIC_HOST",
        "TOMELY_AMAZON_ENDPOINT_US", "TOMELY_AMAZON_ACCESS_KEY_ID", "TOMELY_AMAZON_ASSOCIATE_TAG",
        "TOMELY_AMAZON_SECRET_KEY"};
    // GoogleTest builds a new fixture object for each test, so the recorded requests start from
    // none and the tests can check exact counts.
    zr::test::LoopbackHTTPServer m_server;
};

TEST_F(FeedEnginesEndToEnd, PatentHitsEndAsStoredPatents)
{
    const auto engine = m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceGPATENTS);
    ASSERT_TRUE(engine);
    const auto found = savedSearch(u("solar"), engine);
    ASSERT_EQ(found.size(), 4);
    const auto tile = titled(found, u("Solar roof tile"));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->temporary());
    EXPECT_EQ(tile->type(), 500);
    EXPECT_EQ(tile->document_number(), u("7654321"));
    // Each entry is a last name, an "@" and the person's position, counted from 0. The comparison
    // thus covers the order of the people as well as their names.
    EXPECT_EQ(people(tile, 0), QStringList{u("Smith@0")});
    EXPECT_EQ(tile->year(), u("2005"));
    // Once the publication is stored, the identifier is read through its source rather than from
    // the temporary dictionary used by the parser test above.
    EXPECT_EQ(tile->repositoryIDForSource(ZRRepositoryIDSourceGPATENTS), u("AbC123"));
    // The first page, then the empty one that ends the loop.
    EXPECT_EQ(m_server.requests().size(), 2);
}

TEST_F(FeedEnginesEndToEnd, EducationHitsEndAsStoredPublications)
{
    // This engine is created directly instead of being looked up among the installed ones. It gets
    // the controller only as a weak delegate, so the fixture's m_engines has to stay alive during
    // the search.
    const auto engine = ZRPlugin::create<ZRSearchEngineERIC>(std::weak_ptr<ZRPluginDelegate>(m_engines));
    const auto found = savedSearch(u("reading"), engine);
    ASSERT_EQ(found.size(), 3);
    const auto reading = titled(found, u("Reading in Class"));
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->temporary());
    EXPECT_EQ(people(reading, 0), (QStringList{u("Smith@0"), u("Doe@1")}));
    EXPECT_EQ(reading->year(), u("1998"));
    EXPECT_EQ(reading->repositoryIDForSource(ZRRepositoryIDSourceERIC), u("EJ745123"));
    // The server answers every request on this path with the same three items, so the count is
    // what shows that no further page was asked for.
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(FeedEnginesEndToEnd, TheRetiredRetailSearchEndsWithNothingAndSendsNoRequest)
{
    // All the credentials are filled in and SetUp has set the endpoint, so an empty result cannot
    // be put down to a missing setting. TearDown clears these values with the rest.
    qputenv("TOMELY_AMAZON_ACCESS_KEY_ID", "AKIDEXAMPLE000000000");
    qputenv("TOMELY_AMAZON_ASSOCIATE_TAG", "dummytag-20");
    qputenv("TOMELY_AMAZON_SECRET_KEY", "dummy");
    const auto engine = ZRPlugin::create<ZRSearchEngineAmazon>(std::weak_ptr<ZRPluginDelegate>(m_engines));
    const auto found = savedSearch(u("algorithms"), engine);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
