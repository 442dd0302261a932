/*
 * Runs the Altmetric and Bookmetrix fetchers against a loopback HTTP server and checks the
 * requests they send, the notifications they post, what the cache answers and what is written back
 * to a publication. The fixture points both service hosts at that server; a test sets canned
 * answers by path and then fetches synchronously, so the operation can be examined as soon as the
 * call returns. One recorder counts successes, failures and external URL updates through a whole
 * test, which is why the table tests compare with counts taken before a case. A cache hit shows as
 * a success or failure count that grows while the server's request count stands still.
 */
#include "ZRFoundation/fetch/metrics/ZRDataFetcherAltmetrics.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;

// Uses EXPECT because the ASSERT macros need a function that returns void. When the file can't be
// opened, the failure names it and the test goes on with an empty body.
QByteArray metricsAnswerFixture(const char* name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("metrics/") + QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The Altmetric notifications (both fetchers post these), and the updates
// of a publication's external URLs.
class MetricsNotificationsSeen : public ZRAltmetricsFetcherNotificationObserver {
public:
    // Registers twice: once for the fetchers' own success and failure notifications, and once with
    // an empty name and an invalid object, leaving the selection to the lambda. A notification
    // without the property key gives an empty list there and is not counted.
    MetricsNotificationsSeen()
    {
        zr::fetch::addAltmetricsFetcherObserver(this);
        ZRNotificationCenter::defaultCenter().addObserver(this, QString(), QVariant(), [this](const ZRNotification& note) {
            if (note.userInfo().value(ZRTomelyPropertyKey).toStringList().contains(u("external_urls")))
                ++urlUpdates;
        });
    }
    // The lambda captures this object, so the registration has to end before the counters are
    // gone.
    ~MetricsNotificationsSeen() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    void didFailToFetchAltmetricsData(const ZRNotification& notification) override
    {
        ++failures;
        // Both value() calls fall back to a default when the type does not match: an empty error
        // here, a null pointer for the record. Tests therefore assert the record before they use
        // it.
        lastError = notification.userInfo().value(ZRTomelyErrorKey).value<ZRError>();
        lastRecord = notification.object().value<std::shared_ptr<ZRBibliometricRecord>>();
    }
    void didSucceedToFetchAltmetricsData(const ZRNotification& notification) override
    {
        ++successes;
        lastRecord = notification.object().value<std::shared_ptr<ZRBibliometricRecord>>();
    }
    int failures = 0;
    int successes = 0;
    // Counts notifications that name external_urls, not the links that changed, so two links
    // reported in one notification would count once.
    int urlUpdates = 0;
    // Written by the failure handler alone; a later success leaves the last error standing. The
    // record below is replaced by both outcomes.
    ZRError lastError;
    std::shared_ptr<ZRBibliometricRecord> lastRecord;
};

// Gives the tests both fetchers, wired to one loopback server and created anew for a test. The
// paths keep the two services apart: /v1/ belongs to Altmetric, /books/ to Bookmetrix.
class DataFetcherAltmetricsTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this check the rest
        // would run on a library or queue store that was not opened.
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_ALTMETRIC_API_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_BOOKMETRIX_API_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_ALTMETRIC_API_KEY", "duxhc6oix6ptl0lpmaa");
        // The throttler is shared by the process and works by host. A delay of 0 for the loopback
        // address keeps it from spacing out the many requests of the table tests.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        altmetrics = ZRPlugin::create<ZRDataFetcherAltmetrics>(std::weak_ptr<ZRPluginDelegate>());
        bookmetrix = ZRPlugin::create<ZRDataFetcherBookmetrix>(std::weak_ptr<ZRPluginDelegate>());
    }

    // Returns null when the fetcher starts nothing or the operation is of another class, so
    // callers assert the result first.
    std::shared_ptr<ZRDataFetcherOperationAltmetrics> fetch(ZRDataFetcherAltmetrics& fetcher,
                                                            const std::shared_ptr<ZRPublication>& item)
    {
        // The guard lives until the return expression has been evaluated, so the fetch runs to its
        // end inside this call and its notifications are already counted when the caller
        // continues.
        const ZRPlugin::SynchronousRun run(fetcher);
        return std::dynamic_pointer_cast<ZRDataFetcherOperationAltmetrics>(
            fetcher.fetchDataForManagedObject(item, nullptr));
    }
    // Asks by a bare identifier and its type number, without a publication. An empty identifier
    // gives null instead of a failed operation.
    std::shared_ptr<ZRDataFetcherOperationAltmetrics> fetchIdentifier(ZRDataFetcherAltmetrics& fetcher,
                                                                      const QString& identifier, qint64 type)
    {
        const ZRPlugin::SynchronousRun run(fetcher);
        return fetcher.fetchDataForIdentifier(identifier, type, nullptr);
    }
    // Builds an operation without starting it, for tests that only want the address it would
    // request.
    std::shared_ptr<ZRDataFetcherOperationAltmetrics> identifierOperation(const QString& identifier, qint64 type)
    {
        return std::make_shared<ZRDataFetcherOperationAltmetrics>(identifier, type, altmetrics, altmetrics,
                                                                  std::weak_ptr<ZROperationObserver>());
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the
    // configuration that names its address, both fetchers and the recorder.
    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherAltmetrics> altmetrics;
    std::shared_ptr<ZRDataFetcherBookmetrix> bookmetrix;
    MetricsNotificationsSeen seen;
};

// Checks both fetchers' fixed properties, then which identifier of a publication each one would
// ask about.
TEST_F(DataFetcherAltmetricsTest, IdentityAndQueryInputOfBothFetchers)
{
    EXPECT_EQ(altmetrics->identifier(), u("com.halvorsek.tomely3.importer.altmetrics"));
    EXPECT_EQ(bookmetrix->identifier(), u("com.halvorsek.tomely3.fetcher.bookmetrix"));
    EXPECT_DOUBLE_EQ(altmetrics->importance(), 0.8);
    EXPECT_DOUBLE_EQ(bookmetrix->importance(), 0.7);
    // The cast is needed because a braced list in a range-for must have a single element type; the
    // Bookmetrix fetcher derives from the Altmetric one.
    for (const ZRDataFetcherAltmetrics* fetcher : {altmetrics.get(), static_cast<ZRDataFetcherAltmetrics*>(bookmetrix.get())}) {
        EXPECT_TRUE(fetcher->cachesResults());
        // 24 × 60 × 60 = 86400 seconds, the day within which the cache tests below expect no
        // second request.
        EXPECT_DOUBLE_EQ(fetcher->minimumTimeInterval(), 86400);
        EXPECT_TRUE(fetcher->shouldHandleSearchResults());
        EXPECT_TRUE(fetcher->shouldHandleTomelyOnlineObjects());
        EXPECT_FALSE(fetcher->canRunAutomically());
    }

    struct Case {
        const char* name;
        QString doi;
        QList<QPair<QString, QString>> repositoryIDs;
        QString isbn;
        // The type numbers follow from the rows: 1 DOI, 2 PMID, 3 arXiv, 4 ADS, 5 Altmetric, 11
        // ISBN. 0 with an empty query means that the fetcher has nothing to ask. Later tests pass
        // the same numbers directly.
        qint64 altmetricType;
        QString altmetricQuery;
        qint64 bookType;
        QString bookQuery;
    };
    const QString doi = u("10.5555/jpex.101");
    // The same publication can suit one fetcher and not the other: Bookmetrix takes the DOI and
    // the ISBN here, Altmetric takes the DOI and the repository identifiers but no ISBN. An arXiv
    // version is cut off, so "1234.5678v2" is asked as "1234.5678".
    const QList<Case> cases{
        {"DOI before PMID", doi, {{u("19432101"), ZRRepositoryIDSourcePUBMED}}, {}, 1, doi, 1, doi},
        {"PMID", {}, {{u("19432101"), ZRRepositoryIDSourcePUBMED}}, {}, 2, u("19432101"), 0, {}},
        {"arXiv without version", {}, {{u("1234.5678v2"), ZRRepositoryIDSourceARXIV}}, {}, 3, u("1234.5678"), 0, {}},
        {"ADS", {}, {{u("2010JPEx...12..101B"), ZRRepositoryIDSourceADS}}, {}, 4, u("2010JPEx...12..101B"), 0, {}},
        {"Altmetric", {}, {{u("241939"), ZRRepositoryIDSourceALTMETRIC}}, {}, 5, u("241939"), 0, {}},
        {"ISBN only", {}, {}, u("9783319000001"), 0, {}, 11, u("9783319000001")},
        {"nothing", {}, {}, {}, 0, {}, 0, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Without a DOI the key is left out altogether, so the publication has no DOI set rather
        // than an empty one.
        const auto item = publication(entry.doi.isEmpty() ? QVariantMap() : QVariantMap{{u("doi"), entry.doi}});
        for (const auto& [value, source] : entry.repositoryIDs)
            item->setRepositoryIDForSource(value, source);
        if (!entry.isbn.isEmpty())
            item->setIsbn(entry.isbn);
        QString query;
        EXPECT_EQ(altmetrics->determineQueryInput(query, *item, {}), entry.altmetricType);
        EXPECT_EQ(query, entry.altmetricQuery);
        // A fresh string for the second fetcher, so that an empty result can't be confused with
        // text left by the first.
        QString bookQuery;
        EXPECT_EQ(bookmetrix->determineQueryInput(bookQuery, *item, {}), entry.bookType);
        EXPECT_EQ(bookQuery, entry.bookQuery);
    }
}

// Compares addresses as text; no operation is started and no request reaches the server.
TEST_F(DataFetcherAltmetricsTest, AddressesFollowRequestTypeResponseTypeAndDepthWithTheIdentifierEscaped)
{
    struct Case {
        const char* name;
        QString identifier;
        qint64 type;
        // 1 takes the path with "fetch/" and may add include_sections, 0 takes the short path
        // without either, and 2 gives no address. The depth matters only for 1: depth 1 lists all
        // sections in the text below, 0 lists three, and 7 adds none.
        qint64 responseType;
        qint64 depth;
        bool key;
        // Empty where no address can be built: another response type, an ISBN, or a PMID with a
        // character that is not a digit.
        QString expected;
    };
    const QString full = u("include_sections=score,counts,citation,images,selected_quotes,altmetric_score,posts");
    const QString base = server.baseAddress() + u("/v1/");
    // The separators depend on what is there: a key gives "?key=…&" before the sections, no key
    // gives "?" alone, and a short record without a key has no "?" at all. In "10.5555/a?b#c%d"
    // the characters ?, # and % become %3F, %23 and %25, because they would otherwise start a
    // query, a fragment or an escape; the slash stays. The prefixes "doi:" and "arXiv:" are
    // dropped.
    const QList<Case> cases{
        {"DOI, full record", u("doi:10.5555/jpex.101"), 1, 1, 1, true,
         base + u("fetch/doi/10.5555/jpex.101?key=duxhc6oix6ptl0lpmaa&") + full},
        {"PMID, short sections", u("19432101"), 2, 1, 0, true,
         base + u("fetch/pmid/19432101?key=duxhc6oix6ptl0lpmaa&include_sections=score,counts,citation")},
        {"arXiv, short record", u("arXiv:1234.5678v2"), 3, 0, 1, true, base + u("arxiv/1234.5678?key=duxhc6oix6ptl0lpmaa")},
        {"ADS, other depth", u("2010JPEx...12..101B"), 4, 1, 7, true,
         base + u("fetch/ads_id/2010JPEx...12..101B?key=duxhc6oix6ptl0lpmaa")},
        {"Altmetric id, no key", u("241939"), 5, 1, 1, false, base + u("fetch/id/241939?") + full},
        {"short record, no key", u("241939"), 5, 0, 1, false, base + u("id/241939")},
        {"reserved characters", u("10.5555/a?b#c%d"), 1, 1, 0, false,
         base + u("fetch/doi/10.5555/a%3Fb%23c%25d?include_sections=score,counts,citation")},
        {"other response type", u("241939"), 5, 2, 1, true, {}},
        {"ISBN is not for Altmetric", u("9783319000001"), 11, 1, 1, true, {}},
        {"PMID not all digits", u("PMC123"), 2, 1, 1, true, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Takes the key away for this row only. It is put back at the end of the loop body, which
        // is always reached because EXPECT does not leave the loop.
        if (!entry.key)
            qunsetenv("TOMELY_ALTMETRIC_API_KEY");
        const auto operation = identifierOperation(entry.identifier, entry.type);
        operation->setResponseType(entry.responseType);
        operation->setResponseDepth(entry.depth);
        EXPECT_EQ(operation->altmetricURLForRequestWithType(entry.type), entry.expected);
        qputenv("TOMELY_ALTMETRIC_API_KEY", "duxhc6oix6ptl0lpmaa");
    }
}

// Follows one full record from the request through the notification and the publication to a
// second, cached fetch.
TEST_F(DataFetcherAltmetricsTest, FullRecordIsPostedCachedForADayAndNamesThePDFOfAPublicationWithoutOne)
{
    // Answers are set by path alone; the request arrives with a query behind it and still finds
    // this one.
    server.setAnswer("/v1/fetch/doi/10.5555/jpex.2010.12.3.101",
                     RecordedAnswer::text(200, "application/json", metricsAnswerFixture("altmetric-full.json")));
    const auto item = publication({{u("doi"), u("10.5555/jpex.2010.12.3.101")}});
    // A second identifier, to show in a real request that the DOI goes first: the target below has
    // the doi path, not pmid.
    item->setRepositoryIDForSource(u("19432101"), ZRRepositoryIDSourcePUBMED);
    zr::test::LogCapture log;

    const auto operation = fetch(*altmetrics, item);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    // Fatal, because the next check reads the first request from the list.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).target.split('&').first(),
              "/v1/fetch/doi/10.5555/jpex.2010.12.3.101?key=duxhc6oix6ptl0lpmaa");
    EXPECT_EQ(seen.successes, 1);
    EXPECT_EQ(seen.failures, 0);
    const auto record = std::dynamic_pointer_cast<ZRBibliometricRecordAltMetrics>(seen.lastRecord);
    ASSERT_TRUE(record);
    // Compares pointers: the notification carries the very record the operation holds, not a copy.
    EXPECT_EQ(record, operation->bibliometricRecord());
    EXPECT_EQ(record->score(), QJsonValue(42.5));
    EXPECT_TRUE(record->arxivID().isNull());
    // The fetch event keeps the record with its nulls as empty texts.
    EXPECT_EQ(operation->queryResponse().toMap().value(u("citation")).toMap().value(u("arxiv_id")), QVariant(u("")));
    // The publication had no download link, so the record's link was stored and announced by
    // exactly one update.
    EXPECT_EQ(item->externalURLForSource(ZRExternalURLSourceDownload), u("https://publisher.example/articles/101.pdf"));
    EXPECT_EQ(seen.urlUpdates, 1);
    // The key is part of the request address, so a log line with the full address would reveal it.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(u("duxhc6oix6ptl0lpmaa"))) << line.toStdString();

    // Within the day the cache answers, with the same record.
    const auto again = fetch(*altmetrics, item);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->error());
    // The count is still 1 while the successes rise to 2: a cached answer is announced just like a
    // fresh one, so observers needn't tell them apart.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(seen.successes, 2);
    const auto cached = std::dynamic_pointer_cast<ZRBibliometricRecordAltMetrics>(seen.lastRecord);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->identifier(), QJsonValue(241939));
    EXPECT_EQ(cached->publicationURL(), u("https://publisher.example/a/101"));
    EXPECT_EQ(cached->quotes().size(), 2);
}

// Covers both conditions for storing a link: the publication has no download link yet, and the
// address is a public web one. Links to the own machine, link-local addresses, local files and
// scripts are passed over.
TEST_F(DataFetcherAltmetricsTest, APDFLinkIsRecordedOnlyWhenThePublicationHasNoneAndItLeadsOutside)
{
    struct Case {
        const char* name;
        QString existing;
        QString link;
        // The download link expected after the fetch; empty means that the publication still has
        // none.
        QString stored;
    };
    const QList<Case> cases{
        {"public link", {}, u("https://publisher.example/p.pdf"), u("https://publisher.example/p.pdf")},
        {"already has a download link", u("https://mine.example/own.pdf"), u("https://publisher.example/p.pdf"),
         u("https://mine.example/own.pdf")},
        {"loopback", {}, u("http://127.0.0.1:9/secret.pdf"), {}},
        {"localhost", {}, u("http://localhost/secret.pdf"), {}},
        {"link-local", {}, u("http://169.254.169.254/latest/meta-data"), {}},
        {"local file", {}, u("file:///etc/passwd"), {}},
        {"script", {}, u("javascript:alert(1)"), {}},
    };
    int number = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new identifier, and so a new path, for each row. With a repeated one the cache could
        // answer with the previous row's link.
        const QString id = QString::number(++number);
        // The score is there because a record without one counts as a failure, as the next test
        // shows; the link would then not be looked at as part of a success.
        const QByteArray body = QJsonDocument(QJsonObject{{u("score"), 1},
                                                          {u("citation"), QJsonObject{{u("pdf_url"), entry.link}}}})
                                    .toJson();
        server.setAnswer(("/v1/fetch/id/" + id).toUtf8(), RecordedAnswer::text(200, "application/json", body));
        const auto item = publication();
        item->setRepositoryIDForSource(id, ZRRepositoryIDSourceALTMETRIC);
        if (!entry.existing.isEmpty())
            item->setExternalURL(entry.existing, ZRExternalURLSourceDownload);
        // Taken after the row's own link was set, so an update caused by that setup is not counted
        // as the fetcher's.
        const int successes = seen.successes;
        const int updates = seen.urlUpdates;
        const auto operation = fetch(*altmetrics, item);
        ASSERT_TRUE(operation);
        // A link that is passed over does not fail the fetch; the record is still delivered as a
        // success.
        EXPECT_EQ(seen.successes, successes + 1);
        EXPECT_EQ(item->externalURLForSource(ZRExternalURLSourceDownload), entry.stored);
        // One update is expected only when a link was newly stored. "public link" had none and
        // gains one, so +1; "already has a download link" ends with a link but keeps its own, so
        // +0; "loopback" stores nothing, so +0.
        EXPECT_EQ(seen.urlUpdates, updates + (entry.existing.isEmpty() && !entry.stored.isEmpty() ? 1 : 0));
    }
}

// Checks that an unusable answer or question posts one failure, with an Altmetric record that
// observers can read without a null check.
TEST_F(DataFetcherAltmetricsTest, FailedAnswersPostOneFailureWithAnEmptyRecordAndTheTableCodes)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        qint64 code;
        // 0 means that the underlying error is not examined for this row, not that there is none.
        qint64 underlying;
    };
    // Errors that are not retried are wrapped into the family's 1201.
    const QList<Case> cases{
        {"forbidden", 403, "Forbidden", 1201, 1006},
        {"rate limited", 420, "Enhance your calm", 1201, 1007},
        {"bad gateway", 502, "Bad gateway", 1201, -404},
        {"server error", 500, "Oops", 1201, 0},
        {"not JSON", 200, "<html>", 1001, 0},
        {"no score", 200, R"({"altmetric_id": 5})", 1001, 0},
    };
    int number = 100;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Identifiers run from 101 to 106, one path for each row, so no row can be answered from
        // what an earlier one left in the cache.
        const QString id = QString::number(++number);
        server.setAnswer(("/v1/fetch/id/" + id).toUtf8(), RecordedAnswer::text(entry.status, "application/json", entry.body));
        const int failures = seen.failures;
        zr::test::LogCapture log;
        const auto operation = fetchIdentifier(*altmetrics, id, 5);
        ASSERT_TRUE(operation);
        // Exactly one more: neither the wrapping of the error nor the handling of the answer may
        // post a second failure.
        EXPECT_EQ(seen.failures, failures + 1);
        EXPECT_EQ(operation->error().code(), entry.code);
        EXPECT_EQ(seen.lastError.code(), entry.code);
        if (entry.underlying != 0) {
            ASSERT_TRUE(operation->error().underlyingError());
            EXPECT_EQ(operation->error().underlyingError()->code(), entry.underlying);
        }
        const auto record = std::dynamic_pointer_cast<ZRBibliometricRecordAltMetrics>(seen.lastRecord);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->className(), u("ZRBibliometricRecordAltMetrics"));
        // The record that goes with a failure reads its score as the number 0, not as null.
        EXPECT_EQ(record->score(), QJsonValue(0));
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(u("duxhc6oix6ptl0lpmaa"))) << line.toStdString();
    }
    // No usable identifier: 1004 (wrapped, never retried) without a request; an empty one starts nothing.
    const qsizetype requests = server.requests().size();
    // Counts taken again, since the table has raised them; the checks below are relative to these.
    const int failures = seen.failures;
    // As type 2 must be all digits, "PMC123" gives no address, and the operation fails before
    // anything is sent.
    const auto noQuery = fetchIdentifier(*altmetrics, u("PMC123"), 2);
    ASSERT_TRUE(noQuery);
    ASSERT_TRUE(noQuery->error().underlyingError());
    EXPECT_EQ(noQuery->error().underlyingError()->code(), 1004);
    EXPECT_EQ(seen.failures, failures + 1);
    // An empty identifier yields no operation at all, so there is also no notification: the
    // failure count stays where the previous call left it.
    EXPECT_FALSE(fetchIdentifier(*altmetrics, QString(), 1));
    EXPECT_EQ(seen.failures, failures + 1);
    EXPECT_EQ(server.requests().size(), requests);
}

// A 404 is an answer worth keeping: the first fetch stores it, and the second fails from the
// cache.
TEST_F(DataFetcherAltmetricsTest, AMissingRecordIsCachedAndNotAskedForAgainWithinTheDay)
{
    server.setAnswer("/v1/fetch/doi/10.5555/none", RecordedAnswer::text(404, "text/plain", "Not Found"));
    const auto item = publication({{u("doi"), u("10.5555/none")}});
    const auto first = fetch(*altmetrics, item);
    ASSERT_TRUE(first);
    EXPECT_EQ(seen.failures, 1);
    // The response kept for a missing record is an empty map, not an invalid value.
    EXPECT_EQ(first->queryResponse(), QVariant(QVariantMap()));
    ASSERT_EQ(server.requests().size(), 1);

    const auto second = fetch(*altmetrics, item);
    ASSERT_TRUE(second);
    // Still one request, yet a second failure is posted. The code -504 marks this failure from the
    // cache.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(seen.failures, 2);
    EXPECT_EQ(second->error().code(), -504);
    EXPECT_EQ(seen.lastError.code(), -504);
}

// Follows one book from the request to a cached second fetch, then asks the same fetcher a
// question it can't put.
TEST_F(DataFetcherAltmetricsTest, BookmetrixAsksByBookWithTheAccountHeadersAndCachesTheBook)
{
    // The account goes into two request headers, not into the address, so the target below is the
    // bare path with the DOI.
    configuration.set("TOMELY_BOOKMETRIX_USER_EMAIL", "metrics@example.org");
    configuration.set("TOMELY_BOOKMETRIX_USER_TOKEN", "dummyToken0000000000");
    server.setAnswer("/books/10.5555/978-3-319-00000-1",
                     RecordedAnswer::text(200, "application/json", metricsAnswerFixture("bookmetrix-book.json")));
    const auto item = publication({{u("doi"), u("10.5555/978-3-319-00000-1")}});

    const auto operation = fetch(*bookmetrix, item);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).target, "/books/10.5555/978-3-319-00000-1");
    EXPECT_EQ(server.requests().at(0).header("X_USER_EMAIL"), "metrics@example.org");
    EXPECT_EQ(server.requests().at(0).header("X_USER_TOKEN"), "dummyToken0000000000");
    EXPECT_EQ(seen.successes, 1);
    auto record = std::dynamic_pointer_cast<ZRBibliometricRecordBookmetrix>(seen.lastRecord);
    ASSERT_TRUE(record);
    // The record is identified by the part of the DOI after the slash, "978-3-319-00000-1",
    // although the question used the whole DOI.
    EXPECT_EQ(record->identifier(), QJsonValue(u("978-3-319-00000-1")));
    EXPECT_EQ(operation->queryResponse().toMap().value(u("id")), QVariant(u("978-3-319-00000-1")));

    const auto again = fetch(*bookmetrix, item);
    ASSERT_TRUE(again);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(seen.successes, 2);
    // Read again from the second notification, so the checks below see the record made from the
    // cached answer and not the first one.
    record = std::dynamic_pointer_cast<ZRBibliometricRecordBookmetrix>(seen.lastRecord);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identifier(), QJsonValue(u("978-3-319-00000-1")));
    EXPECT_EQ(record->readers(), QJsonValue(QJsonObject{{u("mendeley"), 9}}));

    // A PubMed identifier is no question for it; its failure carries an
    // empty Altmetric record.
    const auto byPMID = fetchIdentifier(*bookmetrix, u("19432101"), 2);
    ASSERT_TRUE(byPMID);
    ASSERT_TRUE(byPMID->error().underlyingError());
    EXPECT_EQ(byPMID->error().underlyingError()->code(), 1004);
    // The first failure in this test; the two fetches before it were successes. The request count
    // below stays at 1, so nothing was sent for the PMID.
    EXPECT_EQ(seen.failures, 1);
    ASSERT_TRUE(seen.lastRecord);
    EXPECT_EQ(seen.lastRecord->className(), u("ZRBibliometricRecordAltMetrics"));
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
