/*
 * Builds bibliometric records from JSON fixtures and inline literals and checks what their
 * accessors, URL builders and post readers answer. Fixture bytes either go straight to
 * recordWithJSONData or pass through metricsObject to recordWithDictionary, so both ways of making
 * a record are covered. Answers of mixed JSON type are turned into compact text by metricsJSON,
 * which keeps a missing value apart from a null one. The tests share no objects; the one piece of
 * process-wide state touched is an environment variable, which its test puts back.
 */
#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// Uses EXPECT and not ASSERT because a fatal gtest assertion needs a function returning void. If
// the fixture can't be opened, the failure is recorded with its name and the caller goes on with
// an empty byte array.
QByteArray metricsFixture(const char* name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("metrics/") + QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Text that doesn't parse, or whose top level is an array, records a failure showing the text and
// yields an empty object. A typo in an inline literal is therefore reported here, apart from any
// later mismatch in the record.
QJsonObject metricsObject(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_TRUE(document.isObject()) << json.constData();
    return document.object();
}

// The value is wrapped in a one-element array because a QJsonDocument holds only an array or an
// object at its top level: 42.5 becomes [42.5] and null becomes [null].
QString metricsJSON(const QJsonValue& value)
{
    // Must come before the wrapping: an undefined value put into a QJsonArray is stored as null,
    // so a missing key would read the same as a null one.
    if (value.isUndefined())
        return u("(missing)");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

TEST(BibliometricRecord, EveryAccessorOfAFullRecordReadsItsKeyPathWithNullsKept)
{
    const auto record = ZRBibliometricRecordAltMetrics::recordWithJSONData(metricsFixture("altmetric-full.json"));
    ASSERT_TRUE(record);
    struct Case {
        const char* name;
        QJsonValue value;
        // Compact JSON including the brackets metricsJSON adds, so a value that is itself an array
        // shows two pairs. QJsonObject keeps its keys sorted, so object keys must be written here
        // in alphabetical order, whatever their order in the fixture.
        const char* expected;
    };
    const QList<Case> cases{
        {"identifier", record->identifier(), R"([241939])"},
        {"score", record->score(), R"([42.5])"},
        {"doi", record->doi(), R"(["10.5555/jpex.2010.12.3.101"])"},
        {"pmid", record->pmid(), R"(["19432101"])"},
        {"arxivID (a null is present)", record->arxivID(), R"([null])"},
        {"adsID", record->adsID(), R"(["2010JPEx...12..101B"])"},
        {"pdfURLString", record->pdfURLString(), R"(["https://publisher.example/articles/101.pdf"])"},
        {"scores", record->scores().toObject().value(u("context_for_score")), R"([{"all":{"percentile":97.5,"rank":120}}])"},
        {"readers", record->readers(), R"([{"citeulike":2,"mendeley":31}])"},
        {"demographics", record->demographics().toObject().value(u("geo")), R"([null])"},
        {"reviews", record->reviews(), R"([[{"body":"Sound method.","rating":null,"source":"Review service"}]])"},
        {"tweets", QJsonValue(record->tweets().toArray().size()), R"([2])"},
        {"blogPosts", QJsonValue(record->blogPosts().toArray().size()), R"([2])"},
        {"mentions", record->mentions(),
         R"([{"blogs":{"posts_count":2},"total":{"posts_count":7},"twitter":{"posts_count":5,"unique_users_count":4},"video":null}])"},
        {"quotes", record->quotes(),
         R"([[{"description":"Water finds its way to the root.","is_quote":true},{"description":"A careful study of uptake.","is_quote":true}]])"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(metricsJSON(entry.value), QString::fromUtf8(entry.expected));
    }
    EXPECT_EQ(record->pdfURL(), QUrl(u("https://publisher.example/articles/101.pdf")));
    EXPECT_EQ(record->publicationURL(), u("https://publisher.example/a/101"));
    EXPECT_EQ(record->donutURL(), QUrl(u("https://badges.example/donut/medium/241939.png")));
    // The dictionary comes back equal to the parsed fixture, so keys without an accessor and null
    // values must survive in the record.
    EXPECT_EQ(record->dictionaryRepresentation(), metricsObject(metricsFixture("altmetric-full.json")));
}

TEST(BibliometricRecord, DetailsPageIsOnTheConfiguredWebHostWithTheIdentifierAsOneValue)
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so the guard below
    // unsets it in either case.
    const QByteArray saved = qgetenv("TOMELY_ALTMETRIC_WEB_HOST");
    // Set up before the variable is changed, and run at scope exit, so a failing ASSERT that
    // returns early still can't leak the test host into later tests.
    const auto restore = qScopeGuard(
        [saved] { saved.isEmpty() ? qunsetenv("TOMELY_ALTMETRIC_WEB_HOST") : qputenv("TOMELY_ALTMETRIC_WEB_HOST", saved); });
    qputenv("TOMELY_ALTMETRIC_WEB_HOST", "details.example");
    const auto numbered = ZRBibliometricRecordAltMetrics::recordWithDictionary(
        metricsObject(R"({"score": 1, "altmetric_id": 241939})"));
    // Unescaped, this identifier would break the URL apart: & starts another query item and #
    // starts the fragment. As one value, 7&x=1#y has to become 7%26x%3D1%23y.
    const auto texted = ZRBibliometricRecordAltMetrics::recordWithDictionary(
        metricsObject(R"({"score": 1, "altmetric_id": "7&x=1#y"})"));
    const auto without = ZRBibliometricRecordAltMetrics::recordWithDictionary(metricsObject(R"({"score": 1})"));
    ASSERT_TRUE(numbered && texted && without);
    EXPECT_EQ(numbered->detailsURL().toString(), u("https://details.example/details.php?citation_id=241939"));
    // Fully encoded output is asked for so that the escapes themselves are compared, not a form in
    // which QUrl may have decoded some of them for display.
    EXPECT_EQ(texted->detailsURL().toString(QUrl::FullyEncoded),
              u("https://details.example/details.php?citation_id=7%26x%3D1%23y"));
    EXPECT_EQ(QUrlQuery(texted->detailsURL()).queryItemValue(u("citation_id"), QUrl::FullyDecoded), u("7&x=1#y"));
    EXPECT_TRUE(without->detailsURL().isEmpty());
}

TEST(BibliometricRecord, ScoreIsRequiredOfAltmetricRecordsOnly)
{
    struct Case {
        const char* name;
        const char* json;
        bool altmetric;
        bool bookmetrix;
    };
    // What counts is that the key is present, not its value: 0 and null both pass for the
    // Altmetric record, while a record without the key is refused even when it has an identifier.
    const QList<Case> cases{
        {"score 0", R"({"score": 0})", true, true},
        {"null score", R"({"score": null})", true, true},
        {"no score", R"({"id": "b1", "altmetric_id": 5})", false, true},
        {"empty", R"({})", false, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ZRError error;
        const auto altmetric = ZRBibliometricRecordAltMetrics::recordWithDictionary(metricsObject(entry.json), &error);
        EXPECT_EQ(bool(altmetric), entry.altmetric);
        if (!entry.altmetric) {
            EXPECT_EQ(error.domain(), u("ZRBibliometricRecordAltMetrics"));
            EXPECT_EQ(error.code(), 1001);
            // Only the two ends of the message are pinned; the text between the braces may change
            // without breaking the test.
            EXPECT_TRUE(error.localizedDescription().startsWith(u("Record {")));
            EXPECT_TRUE(error.localizedDescription().endsWith(u("} lacks key 'score'")));
        }
        ZRError bookError;
        const auto book = ZRBibliometricRecordBookmetrix::recordWithDictionary(metricsObject(entry.json), &bookError);
        EXPECT_EQ(bool(book), entry.bookmetrix);
        EXPECT_FALSE(bookError);
    }
    // Both identifier keys are present with different values, so reading altmetric_id here would
    // give 5 and not "b1".
    const auto book = ZRBibliometricRecordBookmetrix::recordWithDictionary(
        metricsObject(R"({"id": "b1", "altmetric_id": 5})"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->identifier(), QJsonValue(u("b1")));

    // The JSON is cut off after the colon, so the failure comes from parsing and has to reach the
    // caller through the same error argument as a missing score.
    ZRError decodeError;
    EXPECT_FALSE(ZRBibliometricRecordAltMetrics::recordWithJSONData("{\"score\": ", &decodeError));
    EXPECT_TRUE(decodeError);
}

TEST(BibliometricRecord, MissingAndUnexpectedlyTypedValuesAnswerNothing)
{
    struct Case {
        const char* name;
        // Holds bytes, not a literal pointer, because the first case is read from a fixture at run
        // time.
        QByteArray json;
    };
    // The empty record the fetchers post with failures, and records whose
    // blocks hold other types than documented.
    const QList<Case> cases{
        {"score only", metricsFixture("altmetric-empty.json")},
        {"wrong types", R"({"score": 0, "citation": [1], "counts": "many", "selected_quotes": {"a": 1},
                             "images": {"medium": 3}, "posts": "none"})"},
        {"links as text", R"({"score": 0, "citation": {"links": "https://publisher.example/a"}})"},
        {"links without texts", R"({"score": 0, "citation": {"links": [1, null, {}]}})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto record = ZRBibliometricRecordAltMetrics::recordWithDictionary(metricsObject(entry.json));
        // Each case carries a score, so the record is made despite the badly typed blocks; the
        // wrong types must show only in the accessors.
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->identifier().isUndefined());
        EXPECT_TRUE(record->doi().isUndefined());
        EXPECT_TRUE(record->pdfURL().isEmpty());
        EXPECT_TRUE(record->publicationURL().isNull());
        EXPECT_TRUE(record->tweets().isUndefined());
        EXPECT_TRUE(record->blogPosts().isUndefined());
        EXPECT_TRUE(record->donutURL().isEmpty());
        // Mentions and quotes answer empty containers where the single values above answer
        // undefined, so callers can loop over them without a type check.
        EXPECT_TRUE(record->mentions().isEmpty());
        EXPECT_TRUE(record->quotes().isEmpty());
    }
    const auto arrayPosts
        = ZRBibliometricRecordAltMetrics::recordWithDictionary(metricsObject(R"({"score": 0, "posts": []})"));
    ASSERT_TRUE(arrayPosts);
    // An array where an object belongs is answered as an empty object, and the tweets looked up in
    // it are then undefined, not an empty list.
    EXPECT_EQ(arrayPosts->allPosts(), QJsonValue(QJsonObject()));
    EXPECT_TRUE(arrayPosts->tweets().isUndefined());
}

TEST(BibliometricRecord, PostsAreReadAsTweetsBlogPostsQuotesAndReviews)
{
    using namespace zr::bibliometric;
    const auto record = ZRBibliometricRecordAltMetrics::recordWithJSONData(metricsFixture("altmetric-full.json"));
    ASSERT_TRUE(record);
    const QJsonArray tweets = record->tweets().toArray();
    ASSERT_EQ(tweets.size(), 2);
    EXPECT_TRUE(isTweet(tweets.at(0).toObject()));
    EXPECT_EQ(tweetAuthorName(tweets.at(0).toObject()), QJsonValue(u("Plant Lab")));
    EXPECT_EQ(tweetSummary(tweets.at(0).toObject()), QJsonValue(u("Roots!")));
    EXPECT_EQ(tweetURLString(tweets.at(0).toObject()), QJsonValue(u("https://social.example/status/10001")));
    // The second tweet's summary is an explicit null, which must not turn into undefined.
    EXPECT_TRUE(tweetSummary(tweets.at(1).toObject()).isNull());

    const QJsonArray blogs = record->blogPosts().toArray();
    ASSERT_EQ(blogs.size(), 2);
    EXPECT_TRUE(isBlogPost(blogs.at(0).toObject()));
    EXPECT_EQ(blogPostAuthorName(blogs.at(0).toObject()), QJsonValue(u("Field Notes")));
    EXPECT_EQ(blogPostTitle(blogs.at(0).toObject()), QJsonValue(u("On roots")));
    EXPECT_EQ(blogPostURLString(blogs.at(0).toObject()), QJsonValue(u("https://blog.example/roots")));
    // The second entry is in the blog list yet fails isBlogPost: blogPosts hands over entries
    // without filtering them by that predicate, so a caller has to test each one.
    EXPECT_FALSE(isBlogPost(blogs.at(1).toObject()));
    EXPECT_FALSE(isTweet(blogs.at(0).toObject()));

    const QJsonArray quotes = record->quotes();
    ASSERT_EQ(quotes.size(), 2);
    EXPECT_TRUE(isQuote(quotes.at(1).toObject()));
    EXPECT_EQ(quoteDescription(quotes.at(1).toObject()), QJsonValue(u("A careful study of uptake.")));
    EXPECT_FALSE(isQuote(blogs.at(0).toObject()));

    const QJsonObject review = record->reviews().toArray().at(0).toObject();
    EXPECT_TRUE(isReview(review));
    EXPECT_EQ(reviewBody(review), QJsonValue(u("Sound method.")));
    EXPECT_EQ(reviewSource(review), QJsonValue(u("Review service")));
    // A body alone doesn't make a review, though the one above passes with a null rating.
    EXPECT_FALSE(isReview(metricsObject(R"({"body": "Only a body."})")));
}

} // namespace
