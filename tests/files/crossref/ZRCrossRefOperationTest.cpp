/*
 * Checks the CrossRef look-up from the outgoing query to the publications made from the answer.
 * One group of tests reads the addresses and query documents, partly as built and partly as a
 * loopback server recorded them; another feeds failed answers and compares the errors. The batch
 * tests join the fixtures of several kinds into one answer and turn it into publications, with and
 * without stored duplicates. The last test covers finding DOIs in pasted text and needs neither
 * server nor library.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "platform/http/ZRHTTPClient.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::crossref::CrossRefConfiguration;
using zr::test::crossref::fixture;

// The order matters: the batch test compares subtypes by position and expects the journal article
// first and the book chapter second.
const char* const kKinds[] = {
    "journal-article", "book-chapter", "conference-paper", "dissertation", "report", "standard", "database"};

// The records of every kind in one answer, as a batch look-up gets them.
QByteArray batchAnswer()
{
    QByteArray records;
    for (const char* kind : kKinds) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(fixture(QLatin1String(kind)));
        // Only the record elements are taken from each fixture, so that they can share the single
        // root added below.
        for (const ZRXMLNode& record : document.nodesForXPath(QStringLiteral("//doi_record")))
            records += record.xmlString().toUtf8() + '\n';
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doi_records>\n" + records + "</doi_records>\n";
}

// Returns the decoded value of one key from the part after the first '?', or an empty string when
// the key is absent.
QString queryValue(const QByteArray& target, const char* key)
{
    const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

class CrossRefLookup : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        configuration.set("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_CROSSREF_ACCOUNT", "dummy-user:dummy-password");
        configuration.set("TOMELY_CROSSREF_CONTACT_ADDRESS", "library@example.org");
    }
    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
};

TEST_F(CrossRefLookup, BatchDocumentKeysNonEmptyDOIsFromZero)
{
    // The empty DOI in the middle is skipped and uses up no key: the third entry gets key 1, not
    // 2.
    const ZRXMLDocument document
        = ZRCrossRefOperation::batchQueryDocument({QStringLiteral("10.1/a"), QString(), QStringLiteral("10.1/c")});
    ASSERT_FALSE(document.isNull());
    const ZRXMLElement root = document.rootElement();
    EXPECT_EQ(root.name(), QStringLiteral("query_batch"));
    EXPECT_EQ(root.namespaceURI(), QStringLiteral("http://www.crossref.org/qschema/2.0"));
    EXPECT_EQ(root.stringValueForAttributeName(QStringLiteral("version")), QStringLiteral("2.0"));
    EXPECT_EQ(zr::firstStringValue(document.nodesForXPath(QStringLiteral("//head/email_address"))),
        QStringLiteral("library@example.org"));
    QStringList queries;
    for (const ZRXMLNode& query : document.nodesForXPath(QStringLiteral("//body/query")))
        queries.append(*query.toElement().stringValueForAttributeName(QStringLiteral("key")) + u'=' +
            query.stringValue());
    EXPECT_EQ(queries, (QStringList{QStringLiteral("0=10.1/a"), QStringLiteral("1=10.1/c")}));
    // With nothing but empty DOIs there is no document to send. The look-up below then reports
    // errorNoDOIs and makes no request.
    EXPECT_TRUE(ZRCrossRefOperation::batchQueryDocument({QString(), QString()}).isNull());

    ZRError error;
    EXPECT_TRUE(ZRCrossRefOperation::crossRefResponseForDOIs({QString()}, nullptr, &error).isNull());
    EXPECT_EQ(error.code(), ZRCrossRefOperation::errorNoDOIs);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CrossRefLookup, SingleLookupEscapesTheDOIAndMasksTheAccountInLogs)
{
    // These characters have a meaning of their own in a query, an address or XML. An unescaped
    // '#', for example, would start the fragment and cut off the rest of the DOI.
    const QString doi = QStringLiteral("10.5555/a&b=c#d;e<f>");
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    ZRHTTPResponse response;
    ZRError error;
    const ZRXMLDocument document = ZRCrossRefOperation::crossRefResponseForDOI(doi, &response, &error);
    ASSERT_FALSE(document.isNull()) << error.debugDescription().toStdString();
    EXPECT_EQ(response.statusCode(), 200);
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray target = server.requests().first().target;
    EXPECT_EQ(queryValue(target, "id"), QStringLiteral("doi:") + doi);
    EXPECT_EQ(queryValue(target, "noredirect"), QStringLiteral("true"));
    EXPECT_EQ(queryValue(target, "pid"), QStringLiteral("dummy-user:dummy-password"));
    EXPECT_EQ(queryValue(target, "format"), QStringLiteral("unixref"));
    EXPECT_FALSE(target.contains("#"));

    // Masking works on the text for the logs; the request above still carries the full account.
    const QString masked = zr::crossref::maskedAddress(ZRCrossRefOperation::singleDOIAddress(doi));
    EXPECT_FALSE(masked.contains(QLatin1String("dummy-password")));
    EXPECT_TRUE(masked.contains(QLatin1String("pid=***")));
}

// The query text itself: keys in the service's order, every byte of a value
// but the unreserved ones escaped, so a value cannot end early or add a key.
TEST_F(CrossRefLookup, QueryValuesAreEscapedWholeInTheServicesOrder)
{
    // The accented letter takes two UTF-8 bytes and becomes %C3%A9, the space becomes %20, the
    // plus sign %2B, and '~' stays as it is.
    const QString doi = QStringLiteral("10.5555/a&b=c d\u00e9+~");
    const QByteArray expected = "id=doi%3A10.5555%2Fa%26b%3Dc%20d%C3%A9%2B~&noredirect=true"
                                "&pid=dummy-user%3Adummy-password&format=unixref";
    EXPECT_EQ(ZRCrossRefOperation::singleDOIAddress(doi).query(QUrl::FullyEncoded).toUtf8(), expected);
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    ASSERT_FALSE(ZRCrossRefOperation::crossRefResponseForDOI(doi, nullptr, nullptr).isNull());
    ASSERT_EQ(server.requests().size(), 1);
    // Compares the target as received, so a change to the escaping between building the address
    // and sending it would show here.
    EXPECT_EQ(server.requests().first().target, "/openurl/?" + expected);
    EXPECT_EQ(queryValue(server.requests().first().target, "id"), QStringLiteral("doi:") + doi);
}

TEST(CrossRefAddresses, WithoutAnAccountTheQueryHasNoPid)
{
    CrossRefConfiguration configuration;
    configuration.set("TOMELY_CROSSREF_HOST", "http://127.0.0.1:9");
    // An empty account leaves the "pid" key out altogether instead of sending it without a value.
    // Only the address is built here; nothing is requested.
    configuration.set("TOMELY_CROSSREF_ACCOUNT", "");
    EXPECT_EQ(ZRCrossRefOperation::singleDOIAddress(QStringLiteral("10.1/x")).toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:9/openurl/?id=doi%3A10.1%2Fx&noredirect=true&format=unixref"));
}

TEST_F(CrossRefLookup, FailedAnswersGiveNoDocument)
{
    struct Case {
        const char* name;
        RecordedAnswer answer;
        // Two values are markers for the checks below: 0 expects no document and no error, and -1
        // expects an error of the HTTP domain, whatever its code.
        qint64 code;
    };
    RecordedAnswer dropped;
    dropped.dropConnection = true;
    // An error element makes the whole answer fail, even when it stands beside usable records.
    const Case cases[] = {
        {"error node", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("error"))),
            ZRCrossRefOperation::errorParsing},
        {"error beside records",
            RecordedAnswer::text(200, "text/xml", batchAnswer().replace("</doi_records>", "<error>x</error></doi_records>")),
            ZRCrossRefOperation::errorParsing},
        {"empty body", RecordedAnswer::text(200, "text/xml", QByteArray()), 0},
        {"dropped connection", dropped, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer("/servlet/query", c.answer);
        ZRError error;
        EXPECT_TRUE(
            ZRCrossRefOperation::crossRefResponseForDOIs({QStringLiteral("10.5555/x")}, nullptr, &error).isNull());
        if (c.code == -1) {
            EXPECT_EQ(error.domain(), ZRHTTPErrorDomain);
        } else if (c.code == 0) {
            // An empty body gives a null document without an error, so a caller has to test the
            // document and cannot rely on the error alone.
            EXPECT_TRUE(error.isNull());
        } else {
            EXPECT_EQ(error.domain(), QStringLiteral("ZRCrossRefOperation"));
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

TEST_F(CrossRefLookup, BatchAnswerBecomesNewPublicationsSplitFromStoredDuplicates)
{
    server.setAnswer("/servlet/query", RecordedAnswer::text(200, "text/xml", batchAnswer()));
    const QStringList dois{QStringLiteral("10.5555/jpex.2010.12.3.101"), QStringLiteral("10.5555/hss.ch7")};
    ZRError error;
    const ZRXMLDocument document = ZRCrossRefOperation::crossRefResponseForDOIs(dois, nullptr, &error);
    ASSERT_FALSE(document.isNull()) << error.debugDescription().toStdString();

    // The query document travels whole in "qdata".
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray target = server.requests().first().target;
    EXPECT_EQ(queryValue(target, "pid"), QStringLiteral("dummy-user:dummy-password"));
    // Parsing the decoded value again shows that the XML came through the query escaping intact.
    const ZRXMLDocument sent = ZRXMLDocument::fromString(queryValue(target, "qdata"));
    ASSERT_FALSE(sent.isNull());
    // Keys count from zero, so key 1 belongs to the second DOI.
    EXPECT_EQ(zr::lastStringValue(sent.nodesForXPath(QStringLiteral("//body/query[@key='1']/doi"))), dois.at(1));

    // Nothing stored yet: every record is new, in order.
    ZRCrossRefOperation::PublicationList existing;
    auto created = ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, &existing, false, controller);
    ASSERT_TRUE(created);
    // Two DOIs were asked for, but the answer holds seven records and each becomes a publication:
    // the result follows the answer, not the request.
    ASSERT_EQ(created->size(), 7);
    EXPECT_TRUE(existing.isEmpty());
    // Expected subtypes in the order of kKinds, from 400 for the journal article to 344 for the
    // database.
    const QList<qint64> subtypes{400, -1000, 420, 10, 700, 720, 344};
    for (qsizetype i = 0; i < created->size(); ++i) {
        EXPECT_EQ(created->at(i)->subtype(), subtypes.at(i)) << i;
        EXPECT_EQ(created->at(i)->repositoryIDForSource(ZRRepositoryIDSourceCROSSREFSEARCH), created->at(i)->doi());
    }
    EXPECT_EQ(created->first()->tempAuthorArray().size(), 2);

    // A stored copy of the journal article takes its record's place.
    const auto stored = publication({{QStringLiteral("doi"), dois.at(0)}});
    // With false, a record that has a stored duplicate is left out of the result and the stored
    // publication is listed in existing: seven records give six new and one existing. The book
    // chapter therefore moves up to first place.
    created = ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, &existing, false, controller);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->size(), 6);
    EXPECT_EQ(created->first()->doi(), dois.at(1));
    ASSERT_EQ(existing.size(), 1);
    EXPECT_EQ(existing.first()->uuid(), stored->uuid());
    // With true, the duplicate's record is created as well, so all seven come back while the
    // stored copy is still listed. The list holds one entry, not two, because the call does not
    // add to what was there.
    created = ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, &existing, true, controller);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->size(), 7);
    EXPECT_EQ(existing.size(), 1);
}

TEST_F(CrossRefLookup, StoredSearchResultsAreNoDuplicatesOfARecord)
{
    // Search results are the publications of the non-resident store (its
    // identifiers start with "nr--"); its controller answers them as duplicates.
    auto results = zr::test::storage::TestStoreCoordinator::opened(
        zr::test::storage::databasePath(QStringLiteral("results.db")), {}, QStringLiteral("nr"));
    ASSERT_TRUE(results->transaction([&] { return results->createTablesAndIndices(); }));
    const auto resultsController = zr::test::controllers::controllerOf<ZRPublicationsController>(
        results, ZRPublicationsController::controllerClassName);
    ASSERT_TRUE(resultsController);
    const QString doi = QStringLiteral("10.5555/jpex.2010.12.3.101");
    const auto searchResult = resultsController->newPublicationOfType(400, 400, false);
    fill(searchResult, {{QStringLiteral("doi"), doi}});
    ASSERT_TRUE(searchResult->searchresult());
    const auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    record->setDoi(doi);
    // Makes sure that this controller does report the search result as a duplicate. Otherwise the
    // empty list at the end could simply mean that no duplicate was found.
    const auto candidates = resultsController->duplicatesForPublication(record);
    ASSERT_EQ(candidates.size(), 1);
    ASSERT_EQ(candidates.first()->uuid(), searchResult->uuid());

    const ZRXMLDocument document = ZRXMLDocument::fromData(batchAnswer());
    // The list starts with an entry so that its being empty afterwards shows that the call resets
    // it.
    ZRCrossRefOperation::PublicationList existing{searchResult};
    const auto created
        = ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, &existing, false, resultsController);
    ASSERT_TRUE(created);
    // Duplicates are to be left out here too, yet all seven records are created, since a search
    // result does not count as a stored copy.
    EXPECT_EQ(created->size(), 7);
    EXPECT_TRUE(existing.isEmpty());
}

TEST(CrossRefDOILines, DOIsAndUnmatchedLines)
{
    QStringList unmatched{QStringLiteral("untouched")};
    // The repeated 10.1000/abc counts once, a line may hold several DOIs, and both line endings
    // separate lines.
    auto found = zr::crossref::doiValuesWithUnmatchedLines(
        QStringLiteral("10.1000/abc\nsee 10.1000/def and 10.1000/abc\r\n10.2000/xyz"), &unmatched);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (QSet<QString>{
                          QStringLiteral("10.1000/abc"), QStringLiteral("10.1000/def"), QStringLiteral("10.2000/xyz")}));
    // Each line held a DOI, so the list keeps its earlier content instead of being cleared.
    EXPECT_EQ(unmatched, QStringList{QStringLiteral("untouched")});

    // Here two lines have no DOI and replace the earlier content of the list. They are trimmed,
    // and blank lines are not reported.
    found = zr::crossref::doiValuesWithUnmatchedLines(
        QStringLiteral("10.1000/abc\n  no identifier here  \n\n   \nanother"), &unmatched);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1);
    EXPECT_EQ(unmatched, (QStringList{QStringLiteral("no identifier here"), QStringLiteral("another")}));
    // A null text gives no result at all, which differs from an empty set.
    EXPECT_FALSE(zr::crossref::doiValuesWithUnmatchedLines(QString(), &unmatched));
}

} // namespace
