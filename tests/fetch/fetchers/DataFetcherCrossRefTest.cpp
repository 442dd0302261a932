/*
 * Runs the CrossRef DOI fetcher against a loopback server that answers /openurl/ with recorded
 * XML, and checks the path from a publication's DOI to the merged publication. The fetcher first
 * decides whether a publication gives a query, then requests the record, merges it and posts a
 * success or failure notification. An observer in the fixture counts these notifications, so the
 * tests can compare the operation's result with what was announced. Counts of requests and
 * notifications add up within a test.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;
using zr::test::crossref::fixture;

// Counts the CrossRef notifications and keeps the last ones' contents.
class CrossRefNotificationsSeen : public ZRCrossRefFetcherNotificationObserver {
public:
    CrossRefNotificationsSeen() { zr::fetch::addCrossRefFetcherObserver(this); }
    // The notification center must not keep calling an observer that is gone, so the registration
    // ends with the object.
    ~CrossRefNotificationsSeen() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    void didFailToFetchCrossRefData(const ZRNotification& notification) override
    {
        ++failures;
        lastError = notification.userInfo().value(ZRTomelyErrorKey).value<ZRError>();
    }
    void didSucceedToFetchCrossRefData(const ZRNotification& notification) override
    {
        ++successes;
        // The fetched record travels as the object of the notification, while a failure carries
        // its error in the user info.
        lastRecord = notification.object().value<std::shared_ptr<ZRPublication>>();
    }
    int failures = 0;
    int successes = 0;
    ZRError lastError;
    std::shared_ptr<ZRPublication> lastRecord;
};

// Connects a fetcher to the local server and watches its notifications. The observer is declared
// last and therefore destroyed first, so it is unregistered before the fetcher member is released.
class DataFetcherCrossRefTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        // Account and password form one string here, and the request is expected to carry it whole
        // as its pid item.
        configuration.set("TOMELY_CROSSREF_ACCOUNT", "dummy-user:dummy-password");
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        fetcher = ZRPlugin::create<ZRDataFetcherCrossRef>(std::weak_ptr<ZRPluginDelegate>());
    }

    // One run of the fetcher for the object on this thread.
    std::shared_ptr<ZRDataFetcherOperationCrossRef> fetch(const std::shared_ptr<ZRPublication>& item)
    {
        // Keeps the fetcher synchronous for the length of the call, so the returned operation and
        // the merged publication can be checked right away.
        const ZRPlugin::SynchronousRun run(*fetcher);
        return std::dynamic_pointer_cast<ZRDataFetcherOperationCrossRef>(
            fetcher->fetchDataForManagedObject(item, nullptr));
    }

    // Reads an item from the query of the first request. The target is split at its raw separators
    // before the values are decoded, so a DOI such as "a&b#c=d" comes back whole only if the
    // fetcher had escaped it. Without a request the result is an empty string.
    QString requestedItem(const QString& key) const
    {
        const QByteArray target = server.requests().value(0).target;
        return QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1)))
            .queryItemValue(key, QUrl::FullyDecoded);
    }

    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherCrossRef> fetcher;
    CrossRefNotificationsSeen seen;
};

// Checks when a publication gives its DOI as input. A missing or empty change list allows the
// fetch, a filled one has to contain "doi", and anything that came from CrossRef itself is left
// out, so a merge does not start the next fetch.
TEST_F(DataFetcherCrossRefTest, QueryInputIsTheDOIOfAPublicationNotFromCrossRefWhenTheChangeNamesIt)
{
    struct Case {
        const char* name;
        QString source;
        QVariantMap userInfo;
        QString expected;
    };
    const QString doi = u("10.5555/input.1");
    const QList<Case> cases{
        {"no change list", {}, {}, doi},
        {"empty change list", {}, {{ZRTomelyPropertyKey, QStringList()}}, doi},
        {"change names doi", {}, {{ZRTomelyPropertyKey, QStringList{u("title"), u("doi")}}}, doi},
        {"change without doi", {}, {{ZRTomelyPropertyKey, QStringList{u("title")}}}, {}},
        {"change from a CrossRef merge", {}, {{ZRTomelySourceKey, ZRExternalIDSourceCrossref}}, {}},
        {"publication from CrossRef", ZRExternalIDSourceCrossref, {}, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = publication({{u("doi"), doi}});
        if (!entry.source.isEmpty())
            item->setSource(entry.source);
        QString query;
        const qint64 type = fetcher->determineQueryInput(query, *item, entry.userInfo);
        EXPECT_EQ(query, entry.expected);
        // Type 1 stands beside a DOI query, and 0 says that this publication has nothing to fetch.
        EXPECT_EQ(type, entry.expected.isEmpty() ? 0 : 1);
    }
    const auto withoutDOI = publication();
    QString query;
    EXPECT_EQ(fetcher->determineQueryInput(query, *withoutDOI, {}), 0);
}

// Follows one successful fetch from the escaped request to the merged columns, and then checks
// that the completed publication is not fetched again.
TEST_F(DataFetcherCrossRefTest, IndentedRecordOfADOIWithReservedCharactersCompletesThePublication)
{
    // A DOI may hold characters that end or start a query item.
    const QString doi = u("10.5555/a&b#c=d");
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(u("journal-article"))));
    const auto item = publication(
        {{u("doi"), doi}, {u("title"), u("Roots")}, {u("imported_date"), QDateTime::currentDateTimeUtc()}});

    const auto operation = fetch(item);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestedItem(u("id")), u("doi:") + doi);
    EXPECT_EQ(requestedItem(u("pid")), u("dummy-user:dummy-password"));
    EXPECT_EQ(requestedItem(u("format")), u("unixref"));

    // This is the DOI found in the answer, not the one that was asked for; the two differ here on
    // purpose.
    EXPECT_EQ(operation->doi(), u("10.5555/jpex.2010.12.3.101"));
    EXPECT_EQ(column(item, u("title")).toString(), u("Effects of Arabidopsis roots on H2O uptake"));
    EXPECT_EQ(item->bundleTitle(), u("Journal of Plant Examples"));
    EXPECT_EQ(item->year(), u("2010"));
    EXPECT_EQ(item->firstAuthorLastName(), u("Berg"));
    QStringList authors;
    for (const auto& person : item->authors())
        authors.append(person->lastName());
    EXPECT_EQ(authors, (QStringList{u("Berg"), u("Holm")}));

    EXPECT_TRUE(item->matched());
    // The merge leaves the publication matched and at quality 75, the value from which the next
    // test expects existing fields to be kept.
    EXPECT_EQ(item->quality(), 75);
    EXPECT_EQ(item->source(), ZRExternalIDSourceCrossref);
    EXPECT_EQ(seen.successes, 1);
    EXPECT_EQ(seen.failures, 0);
    ASSERT_TRUE(seen.lastRecord);
    EXPECT_EQ(seen.lastRecord, operation->record());

    // Completed from CrossRef, it gives no input any more, and a direct run
    // is cancelled without a request.
    QString query;
    EXPECT_EQ(fetcher->determineQueryInput(query, *item, {}), 0);
    const ZRPlugin::SynchronousRun run(*fetcher);
    // Building the operation by hand goes around determineQueryInput, so the operation itself has
    // to notice that the publication is already complete.
    const auto again = std::make_shared<ZRDataFetcherOperationCrossRef>(item, fetcher, fetcher,
                                                                        std::weak_ptr<ZROperationObserver>());
    again->setQuery(doi);
    fetcher->runOperation(again);
    EXPECT_EQ(again->error().code(), ZROperationCancelledError);
    // Still the one request of the first fetch. The cancelled run sends nothing, yet it is
    // announced as a failure.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(seen.failures, 1);
}

// Checks the limit between replacing and filling: an unmatched publication of quality 74 gets the
// new title, one of quality 75 keeps its own, and a matched one keeps it even at quality 0.
TEST_F(DataFetcherCrossRefTest, AMatchedOrGoodPublicationOnlyHasItsGapsFilled)
{
    const QList<zr::test::fetch::MergePolicyCase> cases{
        {"unmatched, quality 74", 0, 74, true},
        {"unmatched, quality 75", 0, 75, false},
        {"matched", 1, 0, false},
    };
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(u("journal-article"))));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = publication({{u("doi"), u("10.5555/jpex.2010.12.3.101")},
                                       {u("title"), u("Roots")},
                                       {u("matched"), entry.matched},
                                       {u("quality"), entry.quality}});
        const auto operation = fetch(item);
        ASSERT_TRUE(operation);
        EXPECT_FALSE(operation->error());
        EXPECT_EQ(column(item, u("title")).toString(),
                  entry.titleReplaced ? u("Effects of Arabidopsis roots on H2O uptake") : u("Roots"));
        // The empty volume is filled in every case.
        EXPECT_EQ(column(item, u("volume")).toString(), u("12"));
    }
}

// Checks that an error element, an answer without a record and an empty DOI each fail with their
// own code and text, without a record and without a success notification.
TEST_F(DataFetcherCrossRefTest, UnusableAnswersFailWithTheirReasonAndLeaveThePublicationAlone)
{
    struct Case {
        const char* name;
        QString doi;
        QByteArray body;
        qint64 code;
        QString description;
        int requests;
    };
    // Puts an error behind a complete record inside the same root element. The error has to win,
    // although the record alone could be read.
    QByteArray recordAndError = fixture(u("journal-article"));
    recordAndError.replace("</doi_records>", "<error>Malformed DOI</error></doi_records>");
    const QList<Case> cases{
        {"error element", u("10.5555/missing.record"), fixture(u("error")), 1001,
         u("Error retrieving CrossRef data: doi:10.5555/missing.record."), 1},
        {"record and error element", u("10.5555/x"), recordAndError, 1001,
         u("Error retrieving CrossRef data: Malformed DOI."), 1},
        {"no record", u("10.5555/x"), "<?xml version=\"1.0\"?>\n<doi_records>\n  \n</doi_records>\n", 1001,
         u("Couldn't parse CrossRef DOI record."), 1},
        {"no DOI", {}, {}, 1004, u("Missing CrossRef query"), 0},
    };
    int requests = 0;
    int failures = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", entry.body));
        // The publication is stored but not passed to the fetch, which works from a bare DOI. Its
        // title is compared at the end to show that a failed fetch changes nothing in it.
        const auto item = publication({{u("doi"), u("10.5555/stored")}, {u("title"), u("Roots")}});
        const ZRPlugin::SynchronousRun run(*fetcher);
        // The case without a DOI is passed on as empty text, which gives 1004 and adds no request
        // to the running total.
        const auto operation = fetcher->fetchDataForDOI(entry.doi.isNull() ? u("") : entry.doi, nullptr);
        ASSERT_TRUE(operation);
        // Errors that must not be retried are carried inside the cancellation.
        const ZRError& error = operation->error();
        const ZRError& reported = error.code() == ZROperationCancelledError && error.underlyingError()
            ? *error.underlyingError()
            : error;
        EXPECT_EQ(reported.code(), entry.code);
        EXPECT_EQ(reported.localizedDescription(), entry.description);
        EXPECT_FALSE(operation->record());
        requests += entry.requests;
        EXPECT_EQ(server.requests().size(), requests);
        EXPECT_EQ(seen.failures, ++failures);
        // The notification carries the operation's error as it stands, with the cancellation still
        // around it, so it is compared with the outer code and not with the reported one.
        EXPECT_EQ(seen.lastError.code(), error.code());
        EXPECT_EQ(column(item, u("title")).toString(), u("Roots"));
    }
    EXPECT_EQ(seen.successes, 0);
}

} // namespace
