/*
 * Looks up CrossRef records through a match adapter, first directly and then through the library's
 * batch matching, with a loopback HTTP server in place of the service. The fixture puts that
 * server's address into the settings for both the DOI look-up and the match search, so the two
 * differ by path: "/openurl/" and "/links". A test sets the answer for a path, runs the look-up,
 * then reads back the recorded requests and the stored columns. The request count is part of the
 * result, because it shows which look-ups were made at all.
 */
#include "ZRFoundation/files/crossref/ZRCrossRefMatchAdapter.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::crossref::CrossRefConfiguration;
using zr::test::crossref::fixture;

const QString articleDOI = QStringLiteral("10.5555/jpex.2010.12.3.101");

class CrossRefMatchAdapterTest : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        configuration.set("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_CROSSREF_ACCOUNT", "dummy-user:dummy-password");
        configuration.set("TOMELY_CROSSREF_SEARCH_HOST", server.baseAddress().toUtf8());
    }
    // Decodes the "id" value from the recorded target. An index past the end gives a default
    // request and so an empty string, which fails a comparison instead of crashing.
    QString requestedID(qsizetype index) const
    {
        const QByteArray target = server.requests().value(index).target;
        return QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1)))
            .queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    }
    LoopbackHTTPServer server;
    // Its destructor puts the environment back, which happens after TearDown, when the fixture
    // object is destroyed.
    CrossRefConfiguration configuration;
    ZRCrossRefMatchAdapter adapter;
};

TEST_F(CrossRefMatchAdapterTest, RecordOfTheDOIComesEvenWhenTheLibraryHasIt)
{
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    const auto stored = publication({{QStringLiteral("doi"), articleDOI}});
    const auto records = adapter.newPublicationsForDOI(articleDOI);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first()->temporary());
    // A different identifier shows that the record was built from the answer and is not the stored
    // publication with the same DOI.
    EXPECT_NE(records.first()->uuid(), stored->uuid());
    EXPECT_EQ(records.first()->doi(), articleDOI);
    EXPECT_EQ(records.first()->value(QStringLiteral("volume")).toString(), QStringLiteral("12"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestedID(0), QStringLiteral("doi:") + articleDOI);
}

TEST_F(CrossRefMatchAdapterTest, FailedLookupsGiveNoRecord)
{
    struct Case {
        const char* name;
        RecordedAnswer answer;
    };
    // The first case fails by its status code; the other four arrive with status 200 and fail by
    // their content.
    const QList<Case> cases{
        {"not found", RecordedAnswer::text(404, "text/plain", "no such DOI")},
        {"error node", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("error")))},
        {"empty answer", RecordedAnswer::text(200, "text/xml", {})},
        {"no records", RecordedAnswer::text(200, "text/xml", "<?xml version=\"1.0\"?><doi_records/>")},
        {"not XML", RecordedAnswer::text(200, "text/html", "<html><body><p>Busy")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/openurl/", entry.answer);
        EXPECT_TRUE(adapter.newPublicationsForDOI(articleDOI).isEmpty());
    }
    // Requests add up over the loop, so five cases must leave five: the empty results come from
    // the answers, and no look-up is repeated.
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST_F(CrossRefMatchAdapterTest, InstalledClientCompletesABatchFromTheLookUps)
{
    // The batch below is given no adapter and uses the installed client, so this cast makes sure
    // that the client is the class under test.
    ASSERT_TRUE(std::dynamic_pointer_cast<ZRCrossRefMatchAdapter>(ZRPublicationsController::crossRefMatchClient()));
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    const auto known = publication({{QStringLiteral("doi"), articleDOI}, {QStringLiteral("title"), QStringLiteral("Roots")}});
    const auto unknown = publication({{QStringLiteral("title"), QStringLiteral("Roots and water uptake")}});
    ZRPublicationsController::PublicationList unmatched;
    // The call reports success although one of the two publications stays unmatched. Filling only
    // empty columns takes volume "12" from the record but keeps the stored title "Roots".
    EXPECT_TRUE(controller->autoMatchPublicationsUsingCrossRef({known, unknown}, &unmatched, ZRMergePolicyFillEmpty));
    EXPECT_EQ(uuidsOf(unmatched), QStringList{unknown->uuid()});
    EXPECT_EQ(column(known, QStringLiteral("volume")).toString(), QStringLiteral("12"));
    EXPECT_EQ(column(known, QStringLiteral("title")).toString(), QStringLiteral("Roots"));
    EXPECT_EQ(column(known, QStringLiteral("matched")).toLongLong(), 1);
    // One request for two publications: the one without a DOI causes none here.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestedID(0), QStringLiteral("doi:") + articleDOI);
}

TEST_F(CrossRefMatchAdapterTest, AReferenceWithoutDOIGetsItFromTheMatchSearchAndThenItsRecord)
{
    ZRDataFetcherController::sharedDataFetcherController();
    // A zero delay for the loopback host keeps the throttler from spacing out the requests of the
    // cases below.
    ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    // The reference of a publication is its title here; the library's own
    // reference comes back afterwards.
    ZRPublication::setReferenceStringProvider(
        [](const QList<std::shared_ptr<ZRPublication>>& list) { return list.value(0)->title(); });
    // A shared_ptr built from a null pointer and a deleter still runs the deleter, so the provider
    // is put back on leaving the test, also when an ASSERT returns early.
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        ZRPublication::setReferenceStringProvider([](const QList<std::shared_ptr<ZRPublication>>& list) {
            return ZRPublicationsController::referenceStringForPublications(list);
        });
    });
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    // The raw string stops inside the opened "doi" value; the DOI and the closing quote and
    // brackets are added after it.
    const auto single = QByteArray(R"({"query_ok":true,"results":[{"text":"r","match":true,"score":4.1,"doi":")")
        + articleDOI.toUtf8() + "\"}]}";
    const QByteArray two = R"({"query_ok":true,"results":[{"text":"r","match":true,"doi":"10.5555/one"},
        {"text":"r","match":true,"doi":"10.5555/two"}]})";
    struct Case {
        const char* name;
        QByteArray answer;
        bool matched;
        // Two requests mean the search and then the record look-up for the DOI it found; one means
        // the search gave no DOI to go on with.
        int requests;
    };
    // Two matches are ambiguous, so neither DOI is taken. Without "query_ok" even a single match
    // is not accepted.
    const QList<Case> cases{
        {"one match", single, true, 2},
        {"two matches", two, false, 1},
        {"no verdict", R"({"results":[{"text":"r","match":true,"doi":"10.5555/one"}]})", false, 1},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Starts the count again for each case, so that the first recorded request below is this
        // case's search.
        server.clearRequests();
        server.setAnswer("/links", RecordedAnswer::text(200, "application/json", entry.answer));
        // Each case needs a new publication, because the first case writes a DOI into its own.
        const auto item = publication({{QStringLiteral("title"), QStringLiteral("Effects of roots on water uptake")}});
        ASSERT_FALSE(item->referenceString().isEmpty());
        ZRPublicationsController::PublicationList unmatched;
        EXPECT_EQ(controller->autoMatchPublicationsUsingCrossRef({item}, &unmatched, ZRMergePolicyOverwrite),
            entry.matched);
        // This has to stop the test on a mismatch, since first() must not be called on an empty
        // list.
        ASSERT_EQ(server.requests().size(), entry.requests);
        const auto& search = server.requests().first();
        EXPECT_EQ(search.method, QByteArray("POST"));
        EXPECT_EQ(search.path(), QByteArray("/links"));
        EXPECT_TRUE(QString::fromUtf8(search.body).contains(QStringLiteral("Effects of roots on water uptake")));
        EXPECT_EQ(column(item, QStringLiteral("doi")).toString(), entry.matched ? articleDOI : QString());
        // The search answer holds no volume, so "12" can only have come from the record fetched by
        // the second request.
        EXPECT_EQ(column(item, QStringLiteral("volume")).toString(), entry.matched ? QStringLiteral("12") : QString());
        EXPECT_EQ(unmatched.size(), entry.matched ? 0 : 1);
    }
}

} // namespace
