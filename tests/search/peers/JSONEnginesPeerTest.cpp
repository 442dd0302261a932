// The JSON engines' readings checked against Debian's jq and Python on the
// same fixtures (jq picks the members, html.unescape decodes the ACM texts,
// hashlib gives the article identifiers), and saved searches on each engine,
// served on 127.0.0.1, ending as stored publications.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"
#include "platform/xml/ZRHTMLCharacterReferences.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using zr::test::u;
using zr::test::search::SavedSearchRelay;

namespace {

// The plain tests run a fixture through jq or Python in a child process, run the same records
// through an engine's reader in this process, and compare the two readings record by record. The
// fixture class goes further: it serves those files from a loopback server, points the engines'
// host variables at it, runs a saved search and reads back the publications linked to the
// collection. The peer programs get the same file paths as the readers, so a changed fixture
// changes both sides together, while the counts and titles written out in the end-to-end tests
// must be changed by hand. Tests that need a peer program skip when it is missing; the ones on
// stored publications need neither program.
const QString jsonPeerJq = QStringLiteral("/usr/bin/jq");
const QString jsonPeerPython = QStringLiteral("/usr/bin/python3");

QString jsonPeerFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/jsonengines/") + QString::fromLatin1(name);
}

// A file that does not open fails the test but does not stop it: the caller goes on with empty
// bytes, which parse to an empty document.
QByteArray jsonPeerFixture(const char* name)
{
    QFile file(jsonPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// What the program prints for the arguments, or an empty text with the test failed.
QByteArray jsonPeerRun(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel gives the program its end of input. The hashing script reads standard
    // input to the end before it prints, so without this it would wait until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Output that is not a JSON array comes back as an empty array, so callers compare its size with
// the fixture's before they walk it.
QJsonArray jsonPeerJqArray(const char* filter, const char* fixture)
{
    return QJsonDocument::fromJson(jsonPeerRun(jsonPeerJq, {u("-c"), QString::fromUtf8(filter), jsonPeerFixturePath(fixture)}))
        .array();
}

// Each author is a map from role to person, and the person under the first role in key order is
// taken. An index past the end gives an empty map and so an empty name; the check is needed
// because first() must not be called on an empty map.
QString jsonPeerFirstLastName(const ZRPublication& publication, qsizetype index)
{
    const QVariantMap roles = publication.tempAuthorArray().value(index).toMap();
    return roles.isEmpty() ? QString() : roles.first().toMap().value(u("lastName")).toString();
}

TEST(JSONEnginesAgainstJq, ACMRecordsHoldWhatJqReads)
{
    if (!QFileInfo(jsonPeerJq).isExecutable())
        GTEST_SKIP() << "jq is missing";
    // The author field is one text with "~" between people and a number before each name: "12:Ada
    // Lovelace~7:Charles Babbage" becomes ["Ada Lovelace", "Charles Babbage"]. The titles stay as
    // they are in the file, with their character references.
    const QJsonArray theirs = jsonPeerJqArray(
        R"([.data[] | {title, bibType, authors: (.authorNamesNID | split("~") | map(sub("^[0-9]+:"; "")))}])",
        "acm-records.json");
    const QJsonArray records = QJsonDocument::fromJson(jsonPeerFixture("acm-records.json")).object().value(u("data")).toArray();
    ASSERT_EQ(theirs.size(), records.size());
    // Two empty arrays would have equal sizes and the loop would check nothing, so a least number
    // of records is asked for as well.
    ASSERT_GE(theirs.size(), 4);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject expected = theirs.at(i).toObject();
        SCOPED_TRACE(expected.value(u("title")).toString().toStdString());
        const auto p = ZRSearchEngineOperationACM::readRecord(records.at(i).toObject(), 75);
        ASSERT_TRUE(p);
        // jq leaves references undecoded, so its title goes through the library's own decoder
        // first. That decoder is held against html.unescape in a separate test below, which keeps
        // this comparison from resting on the decoder alone.
        EXPECT_EQ(p->title(), zr::platform::stringByDecodingHTMLCharacterReferences(expected.value(u("title")).toString()));
        const QString bibType = expected.value(u("bibType")).toString();
        // A type that is not in the table gives -1, and then no subtype is compared; types mapped
        // to 400 are left out of the comparison too.
        const qint64 subtype = ZRSearchEngineOperationACM::publicationSubtypesForACMBibType().value(bibType, -1);
        if (subtype >= 0 && subtype != 400)
            EXPECT_EQ(p->subtype(), subtype);
        const QJsonArray authors = expected.value(u("authors")).toArray();
        // The counts must agree before the loop pairs authors by position. jq has full names and
        // the reader has last names, so the check is on the ending: "Ada Lovelace" ends with
        // "Lovelace".
        ASSERT_EQ(p->tempAuthorArray().size(), authors.size());
        for (qsizetype a = 0; a < authors.size(); ++a)
            EXPECT_TRUE(authors.at(a).toString().endsWith(jsonPeerFirstLastName(*p, a))) << authors.at(a).toString().toStdString();
    }
}

TEST(JSONEnginesAgainstJq, BookVolumesHoldWhatJqReads)
{
    if (!QFileInfo(jsonPeerJq).isExecutable())
        GTEST_SKIP() << "jq is missing";
    // The // operator puts an empty value where a field is missing, so absent fields compare as
    // empty texts. The year is the first four characters, "1997" from "1997-07-17". Of several
    // ISBN entries the last one counts, whatever its length. The identifier list itself has no
    // fallback: a volume without it makes jq fail, and the test with it.
    const QJsonArray theirs = jsonPeerJqArray(R"([.items[] | {title: .volumeInfo.title, publisher: (.volumeInfo.publisher // ""),
        authors: (.volumeInfo.authors // []), year: ((.volumeInfo.publishedDate // "")[0:4]),
        isbn: ([.volumeInfo.industryIdentifiers[] | select(.type | startswith("ISBN")) | .identifier] | last // ""),
        issn: ([.volumeInfo.industryIdentifiers[] | select(.type == "ISSN") | .identifier] | last // "")}])",
        "books-page.json");
    const QJsonArray volumes = QJsonDocument::fromJson(jsonPeerFixture("books-page.json")).object().value(u("items")).toArray();
    ASSERT_EQ(theirs.size(), volumes.size());
    ASSERT_GE(theirs.size(), 2);
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const QJsonObject expected = theirs.at(i).toObject();
        const auto p = ZRSearchEngineOperationGoogleBooks::readVolume(volumes.at(i).toObject(), 90);
        EXPECT_EQ(p->title(), expected.value(u("title")).toString());
        EXPECT_EQ(p->publisher(), expected.value(u("publisher")).toString());
        const QJsonArray authors = expected.value(u("authors")).toArray();
        ASSERT_EQ(p->tempAuthorArray().size(), authors.size());
        for (qsizetype a = 0; a < authors.size(); ++a)
            EXPECT_TRUE(authors.at(a).toString().endsWith(jsonPeerFirstLastName(*p, a))) << authors.at(a).toString().toStdString();
        // The date object is dereferenced on the next line, so a volume without one has to end the
        // test here.
        ASSERT_TRUE(p->composedPublicationDate());
        EXPECT_EQ(p->composedPublicationDate()->yearString(), expected.value(u("year")).toString());
        // For a volume without this identifier the missing dictionary entry reads as an empty
        // text, which equals jq's fallback.
        EXPECT_EQ(p->tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), expected.value(u("isbn")).toString());
        EXPECT_EQ(p->tempPropertyDict().value(ZRExternalIDSourceISSN).toString(), expected.value(u("issn")).toString());
    }
}

TEST(JSONEnginesAgainstJq, ArticleDocumentsHoldWhatJqReadsAndHashlibHashes)
{
    if (!QFileInfo(jsonPeerJq).isExecutable() || !QFileInfo(jsonPeerPython).isExecutable())
        GTEST_SKIP() << "jq or python3 is missing";
    // The byline falls back to the source of the document, then to an empty text; the loop below
    // tells the two cases apart by the leading "By ".
    const QJsonArray theirs = jsonPeerJqArray(
        R"([.response.docs[] | {headline: .headline.main, byline: (.byline.original // .source // ""), url: (.web_url // "")}])",
        "nyt-page.json");
    const QJsonObject answer = QJsonDocument::fromJson(jsonPeerFixture("nyt-page.json")).object();
    const QJsonArray documents = answer.value(u("response")).toObject().value(u("docs")).toArray();
    EXPECT_EQ(jsonPeerRun(jsonPeerJq, {u(".response.meta.hits"), jsonPeerFixturePath("nyt-page.json")}).trimmed(), "3");
    ASSERT_EQ(theirs.size(), documents.size());
    // The identifier is made from the path of the address alone, without host, query or leading
    // slashes: for the path /2015/09/a.html the text hashed is 2015/09/a.html. The first eight hex
    // digits of its MD5 are kept. An empty line prints an empty line, so output line i still
    // belongs to document i.
    const char* const hasher = "import hashlib, sys, urllib.parse\n"
                               "for line in sys.stdin.read().splitlines():\n"
                               "    path = urllib.parse.urlsplit(line).path.lstrip('/')\n"
                               "    print(hashlib.md5(path.encode('utf-8')).hexdigest()[:8] if line else '')\n";
    // A document without an address still adds its line break; leaving it out would shift the
    // digests of all later documents.
    QByteArray addresses;
    for (const QJsonValue& value : theirs)
        addresses += value.toObject().value(u("url")).toString().toUtf8() + '\n';
    // The break after the last digest leaves one extra empty element at the end, which the loop
    // never reaches because it counts documents.
    const QList<QByteArray> digests = jsonPeerRun(jsonPeerPython, {u("-c"), QString::fromLatin1(hasher)}, addresses).split('\n');
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QJsonObject expected = theirs.at(i).toObject();
        SCOPED_TRACE(expected.value(u("headline")).toString().toStdString());
        const auto p = zr::nyt::dictionaryToPublication(documents.at(i).toObject(), 50);
        EXPECT_EQ(p->title(), expected.value(u("headline")).toString());
        const QString byline = expected.value(u("byline")).toString();
        // A byline that begins with "By " is expected whole as the last name of the first author,
        // prefix included, and letter case is ignored. Other text, such as a source name, is
        // expected unchanged as the subtitle.
        if (byline.startsWith(u("By ")))
            EXPECT_EQ(jsonPeerFirstLastName(*p, 0).toLower(), byline.toLower());
        else
            EXPECT_EQ(p->subtitle(), byline);
        EXPECT_EQ(p->tempURLDict().value(ZRRepositoryIDSourceNYT).toString(), expected.value(u("url")).toString());
        // Without an address there is nothing to hash, so the identifier is compared only when
        // there is one.
        if (!expected.value(u("url")).toString().isEmpty())
            EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceNYT).toString(),
                QString::fromLatin1(digests.value(i)));
    }
}

TEST(JSONEnginesAgainstPython, ACMTextsDecodeAsHtmlUnescapeDecodesThem)
{
    if (!QFileInfo(jsonPeerPython).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    // The script prints pairs of the raw text and its decoded form. Fields that hold a list give
    // one pair for each text in it, and missing or non-text values are passed over, so the C++
    // side need not know the shape of a record.
    const char* const unescaper = "import html, json, sys\n"
                                  "out = []\n"
                                  "for r in json.load(open(sys.argv[1], encoding='utf-8'))['data']:\n"
                                  "    for k in ('title', 'authorNamesNID', 'abstractShort', 'publicationTitle', 'keywords'):\n"
                                  "        v = r.get(k)\n"
                                  "        for t in (v if isinstance(v, list) else [v]):\n"
                                  "            if isinstance(t, str): out.append([t, html.unescape(t)])\n"
                                  "print(json.dumps(out))\n";
    const QJsonArray pairs = QJsonDocument::fromJson(
        jsonPeerRun(jsonPeerPython, {u("-c"), QString::fromLatin1(unescaper), jsonPeerFixturePath("acm-records.json")}))
                                 .array();
    ASSERT_GE(pairs.size(), 10);
    int changed = 0;
    for (const QJsonValue& pair : pairs) {
        const QString raw = pair.toArray().at(0).toString();
        const QString theirs = pair.toArray().at(1).toString();
        EXPECT_EQ(zr::platform::stringByDecodingHTMLCharacterReferences(raw), theirs) << raw.toStdString();
        // Counting the texts that decoding alters shows that the comparison has something to
        // prove: on texts without references a decoder that returned its input would pass.
        changed += raw != theirs ? 1 : 0;
    }
    // the fixture holds references to decode
    EXPECT_GE(changed, 2);
}

// --- Saved searches end to end

class JSONEnginesEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    void SetUp() override
    {
        MembershipLibrary::SetUp();
        // The answer depends on the path alone, so the words of a search do not filter anything:
        // each search gets the whole fixture page of its engine. Other paths get a 404.
        m_server.setHandler([](const zr::test::RecordedRequest& request) {
            if (request.path() == "/dl/v1/search")
                return zr::test::RecordedAnswer::text(200, "application/json", jsonPeerFixture("acm-records.json"));
            if (request.path() == "/books/v1/volumes")
                return zr::test::RecordedAnswer::text(200, "application/json", jsonPeerFixture("books-page.json"));
            if (request.path() == "/svc/search/v2/articlesearch.json")
                return zr::test::RecordedAnswer::text(200, "application/json", jsonPeerFixture("nyt-page.json"));
            return zr::test::RecordedAnswer::text(404, "text/plain", "not here");
        });
        // The three engines share one server address and are told apart by their request paths.
        // The variables are set before the engines are created.
        for (const char* key : jsonPeerHostKeys)
            qputenv(key, m_server.baseAddress().toUtf8());
        m_engines = ZRPluginController::create<ZRSearchEnginePluginController>(
            ZRSearchEnginePluginController::builtInEngines());
        m_engines->installAsSharedController();
    }
    void TearDown() override
    {
        // The shared controller and the environment belong to the whole process and outlast this
        // fixture. Left in place, they would point later tests at a server that is gone.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* key : jsonPeerHostKeys)
            qunsetenv(key);
    }

    // Stores a search collection, runs its query on one engine and returns the publications its
    // items link to. The null checks return an empty list after the failed expectation, because
    // the ASSERT macros cannot be used in a function that returns a value; callers then fail on
    // the size.
    QList<std::shared_ptr<ZRPublication>> savedSearch(const QString& text, const QString& identifier)
    {
        const auto engine = m_engines->searchEngineWithIdentifier(identifier);
        EXPECT_TRUE(engine) << identifier.toStdString();
        if (!engine)
            return {};
        const auto made = stored(text, ZRCollectionTypeSearchCollection);
        const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
        EXPECT_TRUE(search);
        if (!search)
            return {};
        search->setQuery(text);
        EXPECT_TRUE(search->save());
        auto relay = std::make_shared<SavedSearchRelay>(search);
        m_engines->performQuery(search->query(), QList{engine}, {}, relay);
        EXPECT_TRUE(relay->waitFor(relay->finished, 1));
        // The finished signal covers the search, while the results are merged into the collection
        // on its own queue. The empty block waits its turn behind merges queued earlier, so the
        // links are read after them.
        search->mergeQueue().sync([] { });
        QList<std::shared_ptr<ZRPublication>> found;
        for (const auto& link : collections->collectionItemsForCollection(search))
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication()))
                found.append(publication);
        return found;
    }
    // Gives the first publication whose title matches exactly, or null, so callers assert the
    // result before using it.
    static std::shared_ptr<ZRPublication> withTitle(const QList<std::shared_ptr<ZRPublication>>& found, const QString& title)
    {
        for (const auto& publication : found)
            if (publication->title() == title)
                return publication;
        return nullptr;
    }
    static QString containerTitle(const std::shared_ptr<ZRPublication>& publication)
    {
        const auto container = publication->bundlePublication();
        return container ? container->attributedTitle().string() : QString();
    }

    // One list serves both SetUp and TearDown, so a host variable added here is also unset.
    static constexpr const char* jsonPeerHostKeys[] = {"TOMELY_ACM_API_HOST", "TOMELY_GOOGLE_BOOKS_API_HOST", "TOMELY_NYT_API_HOST"};
    // Members are destroyed in reverse order, so the fixture lets go of the engines before the
    // server goes away.
    zr::test::LoopbackHTTPServer m_server;
    std::shared_ptr<ZRSearchEnginePluginController> m_engines;
};

TEST_F(JSONEnginesEndToEnd, ArticleSearchTotalIsTheHitsJqReads)
{
    if (!QFileInfo(jsonPeerJq).isExecutable())
        GTEST_SKIP() << "jq is missing";
    const QByteArray hits = jsonPeerRun(jsonPeerJq, {u(".response.meta.hits"), jsonPeerFixturePath("nyt-page.json")}).trimmed();
    ASSERT_FALSE(hits.isEmpty());
    // The operation is driven by hand, without delegate or observer, so the total can be read from
    // it directly after the fetch.
    const auto op = std::make_shared<ZRSearchEngineOperationNewYorkTimes>(u("mars"), QVariantMap(),
        std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>());
    op->parseQuery();
    op->fetchQueryRange({0, 10});
    EXPECT_TRUE(op->error().isNull());
    // The total must come from the hits field of the answer. It is compared as text, with the line
    // break jq prints trimmed off above.
    EXPECT_EQ(QByteArray::number(op->totalResultCount()), hits);
}

TEST_F(JSONEnginesEndToEnd, ACMRecordsEndAsStoredPublications)
{
    const auto found = savedSearch(u("queues"), ZRRepositoryIDSourceACM);
    // One publication for each record of the page: a record lost or merged into another would
    // change the count.
    ASSERT_EQ(found.size(), 4);
    const auto article = withTitle(found, u("Fast Joins"));
    ASSERT_TRUE(article);
    // A found record starts outside the library; this shows that the linked publication is a
    // stored one.
    EXPECT_FALSE(article->temporary());
    // People are listed as last name and position, so the two authors of the book below also pin
    // their order.
    EXPECT_EQ(people(article, 0), QStringList{u("Codd@0")});
    // The journal is a publication of its own that holds the article, not a text field of the
    // article.
    EXPECT_EQ(containerTitle(article), u("Communications of the ACM"));
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceACM), u("oai:acm:1003"));
    const auto book = withTitle(found, u("Café Networks & Queues, 2nd Edition"));
    ASSERT_TRUE(book);
    EXPECT_EQ(people(book, 0), (QStringList{u("Lovelace@0"), u("Babbage@1")}));
    EXPECT_EQ(book->year(), u("2011"));
}

TEST_F(JSONEnginesEndToEnd, BookVolumesEndAsStoredPublications)
{
    const auto found = savedSearch(u("computing"), ZRRepositoryIDSourceGBOOKS);
    ASSERT_EQ(found.size(), 2);
    const auto book = withTitle(found, u("The Art of Computing"));
    ASSERT_TRUE(book);
    EXPECT_FALSE(book->temporary());
    EXPECT_EQ(people(book, 0), (QStringList{u("Knuth@0"), u("Graham@1")}));
    EXPECT_EQ(book->year(), u("1997"));
    EXPECT_EQ(book->repositoryIDForSource(ZRRepositoryIDSourceGBOOKS), u("zyTCAlFPjgYC"));
    const auto magazine = withTitle(found, u("Popular Mechanics"));
    ASSERT_TRUE(magazine);
    EXPECT_EQ(magazine->year(), u("1950"));
}

TEST_F(JSONEnginesEndToEnd, ArticleDocumentsEndAsStoredPublicationsInTheNewspaper)
{
    const auto found = savedSearch(u("mars"), ZRRepositoryIDSourceNYT);
    ASSERT_EQ(found.size(), 3);
    const auto article = withTitle(found, u("Mars Holds Water"));
    ASSERT_TRUE(article);
    EXPECT_FALSE(article->temporary());
    // The whole byline makes one person, so only the count is checked here; the name itself is
    // compared in the jq test.
    EXPECT_EQ(people(article, 0).size(), 1);
    EXPECT_EQ(containerTitle(article), u("The New York Times"));
    // Only the length of the shortened digest is checked here, since its value is compared with
    // hashlib's above.
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceNYT).size(), 8);
}

} // namespace
