/*
 * Runs the CrossRef search fetcher against a loopback HTTP server and checks the input it builds,
 * the requests it sends and the records or errors it returns. A search goes out as a GET to /dois
 * with type 6, and a match of reference lines as a POST to /links with type 7. The fixture points
 * the fetcher at the server, and its run helper returns an operation that has already ended, so a
 * test can read error and records at once. Search answers are made from twenty artificial words,
 * so the distance of each answer from the query is known in advance.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;

// Twenty words of ten equal letters ("aaaaaaaaaa" … "tttttttttt"): 200
// characters, so each character edit of a reference adds 0.005, and no word
// is closer to another word's misspelling than its own.
QStringList searchWords()
{
    QStringList words;
    // The loop ends before 'a' + 20, so the last letter is 't' and 'z' stays free to mark a
    // misspelling.
    for (char letter = 'a'; letter < 'a' + 20; ++letter)
        words.append(QString(10, QLatin1Char(letter)));
    return words;
}

// A formatted reference holding every word, `edits` of them with their last
// letter changed, in another order and with more words around them.
QString referenceWithEdits(int edits)
{
    QStringList words = searchWords();
    // No search word contains 'z', so each pass changes exactly one character. With edits = 2 the
    // first two words become "aaaaaaaaaz" and "bbbbbbbbbz", which is 2 of 200 characters, a
    // distance of 0.01.
    for (int i = 0; i < edits; ++i)
        words[i].back() = QLatin1Char('z');
    // After the reversal the italic part holds the words of 't' down to 'k' and the rest those of
    // 'j' down to 'a'. An answer with no edits must still count as distance 0, so the comparison
    // may depend neither on word order nor on the markup, names and pages around the words.
    std::reverse(words.begin(), words.end());
    return u("Holm J (2010) <i>") + words.mid(0, 10).join(QLatin1Char(' ')) + u("</i>. ")
        + words.mid(10).join(QLatin1Char(' ')) + u(". Some Journal 12:101&ndash;110.");
}

QJsonObject searchAnswer(const char* doi, double score, int edits)
{
    // The score and the number of edits are set independently, so a test can pair a high score
    // with a distant text or a low score with an exact one.
    return QJsonObject{{u("doi"), QString::fromLatin1(doi)},
                       {u("normalizedScore"), score},
                       {u("title"), u("Title")},
                       {u("fullCitation"), referenceWithEdits(edits)},
                       {u("coins"), u("ctx_ver=Z39.88-2004&rft.atitle=Title")},
                       {u("year"), u("2010")}};
}

// Gives each test its own server, configuration and fetcher on top of the library set up by the
// base class. Members are destroyed in reverse order, so the fetcher member is released before the
// configuration and the server it was using.
class DataFetcherCrossRefSearchTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_CROSSREF_SEARCH_HOST", server.baseAddress().toUtf8());
        // The loopback address gets a delay of 0, so the many requests in a row are not spaced out
        // by the throttler.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        fetcher = ZRPlugin::create<ZRDataFetcherCrossRefSearch>(std::weak_ptr<ZRPluginDelegate>());
    }

    std::shared_ptr<ZRDataFetcherOperationCrossRefSearch> run(const QString& query, qint64 type)
    {
        // Must stay alive until the fetch call has returned: the tests read the result straight
        // from the returned operation without waiting for it.
        const ZRPlugin::SynchronousRun synchronous(*fetcher);
        return fetcher->fetchDataForQuery(query, type, nullptr);
    }

    // A record without a DOI still takes its place in the list, as an empty string, so the
    // expected lists also check how many records there are and in what order.
    static QStringList doisOf(const QList<QVariantMap>& records)
    {
        QStringList dois;
        for (const QVariantMap& record : records)
            dois.append(record.value(u("doi")).toString());
        return dois;
    }

    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherCrossRefSearch> fetcher;
};

// Checks which publications give a search query and how its words are encoded. Hyphens and commas
// separate words, words are joined with '+', and letters outside ASCII become percent-encoded
// UTF-8.
TEST_F(DataFetcherCrossRefSearchTest, QueryInputIsTheEncodedWordsOfAnUnmatchedPublication)
{
    struct Case {
        const char* name;
        QVariantMap values;
        QVariantMap userInfo;
        QString expected;
    };
    const QVariantMap changedTitle{{ZRTomelyPropertyKey, QStringList{u("title")}}};
    // The limits are tested from both sides: two title words give no query and three do, quality
    // 90 gives none and 89 does. A listed change of the title still allows a search, while a
    // change of only the abstract does not. Volume and start page follow the title words, and the
    // year becomes an item of its own.
    const QList<Case> cases{
        {"two words", {{u("title"), u("Root uptake")}}, {}, {}},
        {"three words and a year",
         {{u("title"), u("Root-water uptake")}, {u("year"), u("2010")}},
         {},
         u("Root+water+uptake&year=2010")},
        {"details after the title",
         {{u("title"), u("Roots, again")}, {u("volume"), u("12")}, {u("startpage"), u("101")}},
         changedTitle,
         u("Roots+again+12+101")},
        {"letters of any script", {{u("title"), u("Ökologie der Wurzeln")}}, {}, u("%C3%96kologie+der+Wurzeln")},
        {"matched", {{u("title"), u("Root water uptake")}, {u("matched"), 1}}, {}, {}},
        {"quality 90", {{u("title"), u("Root water uptake")}, {u("quality"), 90}}, {}, {}},
        {"quality 89", {{u("title"), u("Root water uptake")}, {u("quality"), 89}}, {}, u("Root+water+uptake")},
        {"change of the abstract",
         {{u("title"), u("Root water uptake")}},
         {{ZRTomelyPropertyKey, QStringList{u("abstract")}}},
         {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QVariantMap columns = entry.values;
        // Taking the year out of the map keeps it away from the columns the publication is created
        // with; it is set through setYear and saved afterwards.
        const QString year = columns.take(u("year")).toString();
        const auto item = publication(columns);
        if (!year.isEmpty()) {
            item->setYear(year);
            ASSERT_TRUE(item->save());
        }
        QString query;
        const qint64 type = fetcher->determineQueryInput(query, *item, entry.userInfo);
        EXPECT_EQ(query, entry.expected);
        // Type 6 goes with a filled query; 0 means there is nothing to fetch, and then the query
        // has to stay empty too.
        EXPECT_EQ(type, entry.expected.isEmpty() ? 0 : 6);
    }
}

TEST_F(DataFetcherCrossRefSearchTest, SearchAnswersCountAllOrNothingWhenOneComesVeryClose)
{
    const QString query = searchWords().join(QLatin1Char('+')) + u("&year=2010");
    // Edits: 0 → 0, 1 → 0.005, 2 → 0.01, 4 → 0.02, 5 → 0.025, 6 → 0.03.
    const QJsonArray base{searchAnswer("10.5555/low.score", 59, 0), searchAnswer("10.5555/at.limit", 60, 6),
                          searchAnswer("http://dx.doi.org/10.5555/near", 80, 4),
                          searchAnswer("10.5555/nearer", 70, 5)};
    QJsonArray withClose = base;
    withClose.append(searchAnswer("https://doi.org/10.5555/close", 90, 1));
    // Two edits give exactly 0.01, which still counts as close. Both answers are equally far away,
    // so the higher score, 95 before 65, decides the order although it comes second in the body.
    QJsonArray ties{searchAnswer("10.5555/tie.low", 65, 2), searchAnswer("10.5555/tie.high", 95, 2)};
    QJsonObject withNulls = searchAnswer("10.5555/exact", 100, 0);
    withNulls.insert(u("title"), QJsonValue::Null);
    withNulls.insert(u("year"), QJsonValue::Null);
    // The close answer after as many far ones as a search reads is not read.
    QJsonArray crowded;
    // Ten edits put each of these at 0.05, too far to be returned even when a close answer is
    // present, so only the close one can show up in the result.
    for (qsizetype i = 0; i < ZRCrossRefSearchMaximumAnswerCount; ++i)
        crowded.append(searchAnswer("10.5555/far", 99, 10));
    // The copy has to be taken before the last far answer is replaced below. It then holds one
    // answer more than the maximum, with the exact one just past the limit, while the other array
    // keeps the maximum size with its exact answer in the last place that is read.
    QJsonArray crowdedAfter = crowded;
    crowdedAfter.append(searchAnswer("10.5555/last", 90, 0));
    crowded.replace(crowded.size() - 1, searchAnswer("10.5555/within", 90, 0));
    // Its distance of 0.01 keeps it in the result, so the missing DOI alone is shown not to drop a
    // record.
    QJsonObject withoutDOI = searchAnswer("", 99, 2);
    withoutDOI.insert(u("doi"), QJsonValue::Null);
    struct Case {
        const char* name;
        QJsonArray answers;
        QStringList expected;
    };
    // In the second case the close answer at 0.005 brings in 0.02 and 0.025. The one with six
    // edits stays out because 0.03 is not below 0.03, and the exact text with score 59 stays out
    // in spite of its distance of 0.
    const QList<Case> cases{
        {"none within 0.01 (the score-59 answer ignored)", base, {}},
        {"one within 0.01 brings all below 0.03", withClose,
         {u("10.5555/close"), u("10.5555/near"), u("10.5555/nearer")}},
        {"equal distances by score", ties, {u("10.5555/tie.high"), u("10.5555/tie.low")}},
        {"close answer among those read", crowded, {u("10.5555/within")}},
        {"close answer after those read", crowdedAfter, {}},
        {"nulls left out", QJsonArray{withNulls, withoutDOI}, {u("10.5555/exact"), QString()}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/dois", RecordedAnswer::text(200, "application/json",
                                                       QJsonDocument(entry.answers).toJson(QJsonDocument::Compact)));
        const auto operation = run(query, 6);
        ASSERT_TRUE(operation);
        EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
        EXPECT_EQ(doisOf(operation->records()), entry.expected);
    }
    // The server keeps its requests across the loop, so the total shows that each case sent
    // exactly one.
    ASSERT_EQ(server.requests().size(), cases.size());
    EXPECT_EQ(server.requests().first().method, QByteArray("GET"));
    // The query is already encoded when it reaches the fetcher and must be sent unchanged:
    // "&year=2010" has to arrive as a separate item, not escaped into the search words.
    EXPECT_EQ(server.requests().first().target, QByteArray("/dois?q=") + query.toUtf8());

    // The records of the last case: null members absent, distances kept.
    const auto operation = run(query, 6);
    // The server still gives the answer of the last case, so this repeated run returns the exact
    // record at distance 0 first and the one without a DOI at 0.01 last.
    ASSERT_EQ(operation->records().size(), 2);
    const QVariantMap exact = operation->records().first();
    EXPECT_FALSE(exact.contains(u("title")));
    EXPECT_FALSE(exact.contains(u("year")));
    EXPECT_EQ(exact.value(u("editDistance")).toDouble(), 0.0);
    EXPECT_FALSE(operation->records().last().contains(u("doi")));
    EXPECT_DOUBLE_EQ(operation->records().last().value(u("editDistance")).toDouble(), 0.01);
}

// Checks that a top record is built only when exactly one answer has both score 100 and an
// unchanged text.
TEST_F(DataFetcherCrossRefSearchTest, TheSingleExactAnswerIsReadFromItsCoins)
{
    const QString query = searchWords().join(QLatin1Char('+'));
    QJsonObject exact = searchAnswer("10.5555/exact", 100, 0);
    // The value is encoded twice, with HTML entities between the items and with plus signs and
    // percent escapes inside them. Both have to be undone to get the title "Effects of roots".
    exact.insert(u("coins"), u("ctx_ver=Z39.88-2004&amp;rft_val_fmt=info%3Aofi%2Ffmt%3Akev%3Amtx%3Ajournal"
                               "&amp;rft.atitle=Effects+of+roots&amp;rft.jtitle=Journal+of+Plant+Examples"
                               "&amp;rft.date=2010&amp;rft.aulast=Berg&amp;rft.aufirst=Ann"));
    const QJsonObject other = searchAnswer("10.5555/other", 100, 0);
    struct Case {
        const char* name;
        QJsonArray answers;
        bool top;
    };
    // One edit at score 100 does not compete with the exact answer. Two exact answers leave the
    // choice open, and score 99 is not enough even with no edits.
    const QList<Case> cases{
        {"one exact answer", QJsonArray{exact, searchAnswer("10.5555/close", 100, 1)}, true},
        {"two exact answers", QJsonArray{exact, other}, false},
        {"exact text below score 100", QJsonArray{searchAnswer("10.5555/ninety-nine", 99, 0)}, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/dois", RecordedAnswer::text(200, "application/json", QJsonDocument(entry.answers).toJson()));
        const auto operation = run(query, 6);
        ASSERT_TRUE(operation);
        // The absence of a top record is not a failure: the ordinary records are returned in all
        // these cases.
        EXPECT_FALSE(operation->records().isEmpty());
        ASSERT_EQ(bool(operation->topRecord()), entry.top);
        if (entry.top) {
            EXPECT_EQ(operation->topRecord()->title(), u("Effects of roots"));
            EXPECT_EQ(operation->topRecord()->year(), u("2010"));
        }
    }
}

TEST_F(DataFetcherCrossRefSearchTest, MatchModePostsTheLinesAndReadsTheVerdicts)
{
    // The first and third lines name the same DOI, once as an address and once bare, and the
    // second has a reason in place of a DOI.
    const QByteArray matched = R"({"query_ok":true,"results":[
        {"text":"Berg A (2010) Effects of roots","match":true,"doi":"http://dx.doi.org/10.5555/jpex.2010.12.3.101","score":4.2},
        {"text":"Holm J (2011) Leaves","match":false,"reason":"Too few words","doi":null},
        {"text":"Berg A (2010) Effects of roots.","match":true,"doi":"10.5555/jpex.2010.12.3.101","score":3.9}]})";
    server.setAnswer("/links", RecordedAnswer::text(200, "application/json", matched));
    // Holds an empty line and a Windows line end. The posted array must have three entries,
    // without an empty string and without a trailing carriage return.
    const QString lines = u("Berg A (2010) Effects of roots\n\nHolm J (2011) Leaves\r\nBerg A (2010) Effects of roots.");
    const auto operation = run(lines, 7);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error());
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).array().toVariantList(),
              (QVariantList{u("Berg A (2010) Effects of roots"), u("Holm J (2011) Leaves"),
                            u("Berg A (2010) Effects of roots.")}));
    const QList<QVariantMap> records = operation->records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records.at(0).value(u("doi")).toString(), u("10.5555/jpex.2010.12.3.101"));
    EXPECT_FALSE(records.at(1).contains(u("doi")));
    QString reason;
    // The set merges the two spellings into one DOI once the address prefix is removed, and the
    // reason of the unmatched line is handed out beside it.
    const auto dois = ZRDataFetcherOperationCrossRefSearch::doisFromCrossrefSearchResultRecords(records, &reason);
    ASSERT_TRUE(dois);
    EXPECT_EQ(*dois, QSet<QString>{u("10.5555/jpex.2010.12.3.101")});
    EXPECT_EQ(reason, u("Too few words"));
    // With no DOI in the records there is no set at all, rather than an empty one; the reason
    // pointer may be null.
    EXPECT_FALSE(ZRDataFetcherOperationCrossRefSearch::doisFromCrossrefSearchResultRecords({records.at(1)}, nullptr));
}

TEST_F(DataFetcherCrossRefSearchTest, FailedSearchesCarryTheirCodes)
{
    struct Case {
        const char* name;
        const char* path;
        qint64 type;
        RecordedAnswer answer;
        qint64 code;
    };
    // A 200 answer is not enough: a missing query_ok and a body that is not JSON both end in 1001.
    // Status 500 is reported as its negative, -500, and 404 as the cancellation code itself.
    const QList<Case> cases{
        {"links without query_ok", "/links", 7,
         RecordedAnswer::text(200, "application/json", R"({"results":[{"text":"x","match":true,"doi":"10.5555/x"}]})"),
         1001},
        {"server error", "/links", 7, RecordedAnswer::text(500, "text/plain", "down"), -500},
        {"not JSON", "/dois", 6, RecordedAnswer::text(200, "text/html", "<html>busy</html>"), 1001},
        {"other status", "/dois", 6, RecordedAnswer::text(404, "text/plain", "gone"), ZROperationCancelledError},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer(entry.path, entry.answer);
        const auto operation = run(entry.type == 7 ? u("Berg A (2010) Effects of roots") : u("Effects+of+roots"), entry.type);
        ASSERT_TRUE(operation);
        // Errors that must not be retried are carried inside the cancellation.
        const ZRError& error = operation->error();
        EXPECT_EQ(error.code() == ZROperationCancelledError && error.underlyingError() ? error.underlyingError()->code()
                                                                                       : error.code(),
                  entry.code);
        EXPECT_TRUE(operation->records().isEmpty());
    }
    EXPECT_EQ(server.requests().size(), cases.size());
    // An empty query ends with 1004 before anything is sent, which is why the request count below
    // is the same as after the loop.
    const auto empty = run(u(""), 6);
    ASSERT_TRUE(empty->error().underlyingError());
    EXPECT_EQ(empty->error().underlyingError()->code(), 1004);
    EXPECT_EQ(server.requests().size(), cases.size());
}

} // namespace
