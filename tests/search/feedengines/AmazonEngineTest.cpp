// The retired retail book search: every run ends with its retirement error
// and sends nothing; the query translation, the request signer and the item
// reader still work on their own.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineAmazon.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

// Drives the engine through a recording controller that is built anew for each test. Preferences
// are set on the engine, and endpoints and credentials in environment variables; the tests put
// both in place and then make an operation, which works out its host, sort order and signature
// from them. Translation and signing are called directly on operations that are never run, and the
// item reader is static and needs no engine. Because environment variables belong to the whole
// process, TearDown has to clear them or they would reach the next test.
class AmazonEngine : public LibraryFixture {
protected:
    // The controller must exist before the engine, which gets just a weak pointer to it;
    // m_controller is what keeps it alive during the test.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_engine = ZRPlugin::create<ZRSearchEngineAmazon>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // Lists each variable that a test in this file sets. Add new ones here, or the test that
        // expects no credentials may find some.
        for (const char* name : {"TOMELY_AMAZON_ENDPOINT_US", "TOMELY_AMAZON_ENDPOINT_IT", "TOMELY_AMAZON_ACCESS_KEY_ID",
                 "TOMELY_AMAZON_ASSOCIATE_TAG", "TOMELY_AMAZON_SECRET_KEY"})
            qunsetenv(name);
        // The engine goes before the base class takes down what it set up, the reverse of the
        // order in SetUp.
        m_engine.reset();
        LibraryFixture::TearDown();
    }
    // Makes a new operation on each call, with no options and an empty observer. It is tied to the
    // engine through the delegate, which is how a preference set on m_engine reaches it.
    std::shared_ptr<ZRSearchEngineOperationAmazon> operation(const QString& query)
    {
        return std::make_shared<ZRSearchEngineOperationAmazon>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    }
    // Made-up values that the expected URL in the signer test was worked out with. Changing any of
    // them changes that URL or its signature.
    void configureSigner()
    {
        qputenv("TOMELY_AMAZON_ENDPOINT_US", "books.example.test");
        qputenv("TOMELY_AMAZON_ACCESS_KEY_ID", "AKIDEXAMPLE000000000");
        qputenv("TOMELY_AMAZON_ASSOCIATE_TAG", "dummytag-20");
        qputenv("TOMELY_AMAZON_SECRET_KEY", "dummy-secret/For+Tests=1");
    }

    std::shared_ptr<RecordingController> m_controller;
    std::shared_ptr<ZRSearchEngineAmazon> m_engine;
};

TEST_F(AmazonEngine, IdentityAndStorefronts)
{
    EXPECT_EQ(m_engine->name(), u("Amazon Books"));
    EXPECT_EQ(m_engine->abbreviation(), u("Amazon B"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceAMAZON);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("10"));
    EXPECT_EQ(m_engine->preferenceForKey(u("storefront")), u("0"));
    // Replaces the host of one storefront, number 5 in the table below; the others keep their
    // built-in hosts.
    qputenv("TOMELY_AMAZON_ENDPOINT_IT", "italy.example.test");
    // Storefront, host, sort text.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"0", "webservices.amazon.com", "relevancerank"},
        {"9", "webservices.amazon.com", "relevancerank"},
        {"1", "webservices.amazon.ca", "salesrank"},
        {"5", "italy.example.test", "relevancerank"},
        {"7", "webservices.amazon.co.uk", "salesrank"},
    };
    // Number 9 matches no storefront and falls back to the host and sort order of 0. The sort word
    // depends on the storefront: 1 and 7 use "salesrank" where 0 and 5 use "relevancerank".
    for (const auto& [front, host, sort] : cases) {
        SCOPED_TRACE(front);
        m_engine->setPreference(u(front), u("storefront"));
        const auto op = operation(u("x"));
        EXPECT_EQ(op->host(), u(host));
        EXPECT_EQ(op->sortOrderString(), u(sort));
        EXPECT_EQ(op->baseURL(), u("https://%1/onca/xml?Service=AWSECommerceService").arg(u(host)));
    }
}

TEST_F(AmazonEngine, EveryRunEndsRetiredWithoutARequest)
{
    LoopbackHTTPServer server;
    server.setHandler([](const RecordedRequest&) { return RecordedAnswer::text(200, "text/xml", "<Items/>"); });
    configureSigner();
    // Has to come after configureSigner, which sets the same variable. Storefront 0 now points at
    // the local server, so a request sent there would be recorded.
    qputenv("TOMELY_AMAZON_ENDPOINT_US", server.baseAddress().toUtf8());
    for (const char* front : {"0", "3"}) {
        m_engine->setPreference(u(front), u("storefront"));
        const auto op = operation(u("ti:algorithms"));
        // The credentials are complete and the query is valid, so the error below can't come from
        // missing settings.
        op->performOperation();
        EXPECT_EQ(op->error().code(), 1005);
        EXPECT_EQ(op->error().localizedDescription(), u("Amazon no longer supports the use of this plugin."));
        EXPECT_EQ(op->warnings(), QVariantList{u("The Amazon books search engine is no longer supported by Amazon.")});
        EXPECT_TRUE(op->results().isEmpty());
    }
    // Checked once after the loop, so it covers both storefronts.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Search words are put in lower case, while the language name keeps its capital. A range of years
// turns into open bounds one year outside it: 1999-2003 becomes after 1998 and before 2004. A
// field without support doesn't stop the query: the DOI is searched as plain words with its
// punctuation removed, and 1au is searched as author, each with a warning.
TEST_F(AmazonEngine, QueriesBecomeTheServicesSearchText)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ti:Algorithms", "title:algorithms", ""},
        {"dp:1999-2003", "(pubdate:after 1998 and pubdate:before 2004)", ""},
        {"dp:2001", "pubdate:2001", ""},
        {"la:German", "language:German", ""},
        {"doi:10.1000/x", "10 1000 x", "No support for DOI search."},
        {"1au:Knuth", "author:knuth", "No support for searching on "},
        {"knuth OR cormen", "knuth or cormen", ""},
    };
    for (const auto& [query, text, warning] : cases) {
        SCOPED_TRACE(query);
        const auto op = operation(u(query));
        // Parses without running the operation, since a run would just end in the retirement
        // error.
        op->parseQuery();
        EXPECT_EQ(op->encodedQuery(), u(text));
        // Tests the first character, so the empty string in the table means that no warning is
        // expected.
        if (*warning) {
            ASSERT_EQ(op->warnings().size(), 1);
            // Compares the beginning only, because the text in the table can be followed by the
            // name of the field.
            EXPECT_TRUE(op->warnings().first().toString().startsWith(u(warning)));
        } else {
            EXPECT_TRUE(op->warnings().isEmpty());
        }
    }
}

TEST_F(AmazonEngine, TheSignerNeedsConfiguredCredentials)
{
    // A fixed time in UTC, since the timestamp is part of the signed text and the current time
    // would give a different signature on each run.
    const QDateTime at(QDate(2013, 1, 2), QTime(10, 20, 30), Qt::UTC);
    QVariantMap parameters{{u("Operation"), u("ItemSearch")}};
    // Without credentials the result is null, not an unsigned URL. This must run before
    // configureSigner.
    EXPECT_TRUE(operation(u("x"))->signedURLForParameters(parameters, at).isNull());

    configureSigner();
    // The signer adds the access key, tag, service and timestamp to these five and puts the
    // signature last. The keywords test the escaping: Æ becomes its two UTF-8 bytes, %C3%86, and a
    // space becomes %20 and not a plus sign.
    parameters = {{u("Operation"), u("ItemSearch")}, {u("Keywords"), u("Ærø & (Tea)!")},
        {u("SearchIndex"), u("Books")}, {u("itemPage"), u("2")},
        {u("ResponseGroup"), u("ItemAttributes,ItemIds")}};
    // Names in the byte order of their UTF-8 (upper case first), values
    // escaped, signed with HMAC-SHA256 in Base64: as Python's hmac and
    // urllib sign the same text.
    EXPECT_EQ(operation(u("x"))->signedURLForParameters(parameters, at),
        u("https://books.example.test/onca/xml?AWSAccessKeyId=AKIDEXAMPLE000000000&AssociateTag=dummytag-20"
          "&Keywords=%C3%86r%C3%B8%20%26%20%28Tea%29%21&Operation=ItemSearch&ResponseGroup=ItemAttributes%2CItemIds"
          "&SearchIndex=Books&Service=AWSECommerceService&Timestamp=2013-01-02T10%3A20%3A30GMT&itemPage=2"
          "&Signature=R6ulUWCACghSXw27lI2VyLeltZxXfCtSUWZWrEiek8s%3D"));
    // The known HMAC-SHA256 case of RFC 4231.
    EXPECT_EQ(zr::sha256HMacWithKey(u("what do ya want for nothing?"), u("Jefe")),
        u("W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="));
    // Everything up to the space is escaped, the space included; the last four characters, ~-._,
    // are unreserved in URLs and stay as they are.
    EXPECT_EQ(ZRSearchEngineOperationAmazon::simpleUrlEncode(u(";/?:@&=+$,[]#!'()* ~-._")),
        u("%3B%2F%3F%3A%40%26%3D%2B%24%2C%5B%5D%23%21%27%28%29%2A%20~-._"));
}

TEST_F(AmazonEngine, AnItemBecomesABook)
{
    QFile file(zr::test::fixturesPath() + u("/search/feeds/retail-item.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZRXMLDocument document = ZRXMLDocument::fromData(file.readAll());
    const QList<ZRXMLNode> items = document.rootElement().nodesForXPath(u(".//Item"));
    // Exactly one item must be found before first() is used on the list.
    ASSERT_EQ(items.size(), 1);
    const auto book = ZRSearchEngineOperationAmazon::readItem(items.first().toElement(), 90);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->type(), 0);
    EXPECT_EQ(book->subtype(), 0);
    EXPECT_EQ(book->title(), u("Introduction to Algorithms"));
    EXPECT_EQ(book->tempRepositoryDict().value(ZRRepositoryIDSourceAMAZON).toString(), u("0262033844"));
    // The link is built on the same identifier that is stored in the repository dictionary above.
    EXPECT_EQ(book->tempURLDict().value(ZRRepositoryIDSourceAMAZON).toString(), u("https://www.amazon.com/dp/0262033844"));
    EXPECT_EQ(book->tempURLDict().value(ZRExternalURLSourceThumbnail).toString(), u("https://images.example.test/m.jpg"));
    EXPECT_EQ(book->kind(), u("Hardcover"));
    EXPECT_EQ(book->tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), u("9780262033848"));
    EXPECT_EQ(book->tempPropertyDict().value(ZRExternalIDSourceEAN).toString(), u("9780262033848"));
    EXPECT_EQ(book->version(), u("3rd"));
    EXPECT_EQ(book->language(), u("English"));
    EXPECT_EQ(book->publisher(), u("The MIT Press"));
    // The date is optional, so it has to be checked before it is dereferenced on the next line.
    ASSERT_TRUE(book->composedPublicationDate());
    EXPECT_EQ(book->composedPublicationDate()->yearString(), u("2009"));
    // The line break between the two sentences is part of the expected text.
    EXPECT_EQ(book->summary(), u("A thorough text.\nThird edition."));
    // The editor is listed after the authors in the same array and is told apart by the role in
    // its node, as the next check shows for index 2.
    EXPECT_EQ(lastNamesOfPeople(*book), (QStringList{u("Cormen"), u("Leiserson"), u("Stein")}));
    EXPECT_EQ(book->tempAuthorArray().at(2).toMap().value(u("contributors/node")).toMap().value(u("role")).toString(),
        u("editor"));
}

} // namespace
