/*
 * Checks how the Google Scholar fetchers for similar and for citing articles turn a publication
 * into a Scholar record, and that record into a list of articles. The static helpers come first,
 * without any network: splitting an identifier, choosing a search result by title and building the
 * address. The fixture tests then run whole requests against two loopback servers, one answering
 * the title search that identifies a record and the other the pages of related articles. Counting
 * the requests at each server therefore shows which steps ran. The identification is stored on the
 * publication and shared by both fetchers, so the order of requests within a test matters.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesGoogleScholar.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRExceptions.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"
#include "tests/fetch/related/RelatedTestSupport.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <future>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using Scholar = ZRDataFetcherRelatedArticlesGoogleScholar;
using PublicationList = ZRDataFetcherRelatedArticles::PublicationList;
using zr::test::related::RelatedAnswer;
using zr::test::related::titlesOf;

// A missing fixture is reported as a failure and read as an empty page, so the test goes on and
// may fail again further down.
QByteArray scholarPage(const char* name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("search/scholar/") + QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A search result as the result reader makes them.
std::shared_ptr<ZRPublication> scholarResult(const QString& title, const QString& identifier)
{
    // Empty arguments leave the field unset instead of storing an empty value. The identifier goes
    // into the temporary repository dictionary, unlike the setRepositoryID calls the request tests
    // make on the publication being looked up.
    auto result = ZRPublicationsController::newTemporaryPublication();
    if (!title.isEmpty())
        result->setAttributedTitle(ZRAttributedString(title));
    if (!identifier.isEmpty())
        result->setTempRepositoryDict({{ZRRepositoryIDSourceGSCHOLAR, identifier}});
    return result;
}

TEST(GoogleScholarRecordIdentifiers, RelatedAndCitedByParts)
{
    // An identifier is a cited-by number followed by a "related:" part. The last case shows that
    // the two halves are cut at different places: the related part starts at the first "related:",
    // while the cited-by part ends before the last one, so "9related:Xrelated:Y" gives
    // "related:Xrelated:Y" and "9related:X".
    const struct {
        QString identifier;
        QString related;
        QString citedBy;
    } cases[] = {
        {u("1234567890related:AbCdEf"), u("related:AbCdEf"), u("1234567890")},
        {u("related:AbCdEf"), u("related:AbCdEf"), u("")},
        {u("1234567890"), QString(), QString()},
        {u("9related:Xrelated:Y"), u("related:Xrelated:Y"), u("9related:X")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scholar::relatedIDForGoogleScholarID(c.identifier), c.related) << c.identifier.toStdString();
        EXPECT_EQ(Scholar::citedByIDForGoogleScholarID(c.identifier), c.citedBy) << c.identifier.toStdString();
        // QString treats null and empty as equal, so the comparisons above cannot tell them apart.
        // Here they must differ: "related:AbCdEf" has an empty cited-by part, while "1234567890"
        // has no "related:" at all and gives null.
        EXPECT_EQ(Scholar::citedByIDForGoogleScholarID(c.identifier).isNull(), c.citedBy.isNull());
    }
}

TEST(GoogleScholarRecordIdentifiers, ClosestTitleWithinTheBound)
{
    const QString title = u("Deep learning for protein structure prediction");
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // In the first case the near title stands before the exact one, so taking the first result
    // within the bound would fail. In the fourth, the exact title has no identifier and the other
    // result is too far off, so nothing is chosen.
    const struct {
        const char* name;
        QList<QPair<QString, QString>> results;
        int chosen; // index, -1 for none
    } cases[] = {
        {"exact beats near",
         {{u("Deep learning for protein structure predictions"), u("1related:A")}, {title, u("2related:B")}}, 1},
        {"one letter off is near enough", {{u("Deep learning for protein structure predicton"), u("1related:A")}}, 0},
        {"all far: none", {{u("Protein folding in the crowded cell"), u("1related:A")},
                           {u("A survey of graph algorithms"), u("2related:B")}}, -1},
        {"no identifier is never taken", {{title, QString()}, {u("Unrelated words entirely"), u("2related:B")}}, -1},
        {"a UUID is no record", {{title, uuid}}, -1},
        {"no title is never taken", {{QString(), u("1related:A")}}, -1},
    };
    auto publication = ZRPublicationsController::newTemporaryPublication();
    publication->setAttributedTitle(ZRAttributedString(title));
    for (const auto& c : cases) {
        PublicationList results;
        for (const auto& [resultTitle, identifier] : c.results)
            results.append(scholarResult(resultTitle, identifier));
        // The function returns one of the pointers it was given, or null. The equality check below
        // compares pointers, so a copy with the same title would not pass.
        const auto chosen = Scholar::chosenResult(*publication, results);
        if (c.chosen < 0)
            EXPECT_FALSE(chosen) << c.name;
        else
            EXPECT_EQ(chosen, results.at(c.chosen)) << c.name;
    }
}

TEST(GoogleScholarRecordIdentifiers, RelatedAddressesEscapeTheIdentifiers)
{
    // Both hosts are needed for one address: the UK host receives the request, while the search
    // host appears only inside the q value of the similar-articles form. Hosts given without a
    // scheme are expected to get https.
    zr::test::crossref::CrossRefConfiguration configuration;
    configuration.set("TOMELY_SCHOLAR_SEARCH_HOST", "scholar.example.org");
    configuration.set("TOMELY_SCHOLAR_SEARCH_UK_HOST", "scholar.example.co.uk");
    EXPECT_EQ(Scholar::relatedAddress(u("1234567890related:AbCdEf"), 1),
              u("https://scholar.example.co.uk/scholar?q=related%3AAbCdEf%3Ascholar.example.org%2F&hl=en&as_sdt=0,5"));
    // Type 2 uses only the part before "related:" and type 1 only the part from there on. Within
    // the similar-articles value the colons and the final slash are escaped too, giving
    // related%3AAbCdEf%3A, the host and %2F.
    EXPECT_EQ(Scholar::relatedAddress(u("1234567890related:AbCdEf"), 2),
              u("https://scholar.example.co.uk/scholar?cites=1234567890&as_sdt=2005&sciodt=2007&hl=en"));
    // An identifier from a page cannot add parameters to the request.
    EXPECT_EQ(Scholar::relatedAddress(u("1&num=100#related:x&y"), 2),
              u("https://scholar.example.co.uk/scholar?cites=1%26num%3D100%23&as_sdt=2005&sciodt=2007&hl=en"));
    // An unknown type throws instead of falling back to one of the two address forms.
    EXPECT_THROW(Scholar::relatedAddress(u("1related:x"), 7), ZRInvalidStateException);
}

// Joins both fetchers to local servers on top of a test library. Tests script the search server
// themselves, while the UK server always has its two pages ready.
class RelatedArticlesScholarTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        // A failed ASSERT in the base class leaves only the base SetUp, so without this check the
        // rest would run on a half-built library.
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_SCHOLAR_SEARCH_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_SCHOLAR_SEARCH_UK_HOST", ukServer.baseAddress().toUtf8());
        // The throttler is shared by the process, and both servers live on this host, so one
        // registration without delay covers them both.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        similar = ZRPlugin::create<ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar>(
            std::weak_ptr<ZRPluginDelegate>());
        citedBy = ZRPlugin::create<ZRDataFetcherCitedByArticlesGoogleScholar>(std::weak_ptr<ZRPluginDelegate>());
        // The page is chosen by the query, because both fetchers ask the same path and differ in
        // whether "cites" is present. A target without a question mark gives indexOf -1, so mid(0)
        // keeps the whole target and the similar page is served.
        ukServer.setHandler([](const RecordedRequest& request) {
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            return RecordedAnswer::text(200, "text/html",
                                        scholarPage(query.hasQueryItem(u("cites")) ? "citedby.html" : "similar.html"));
        });
    }

    RelatedAnswer request(ZRDataFetcherRelatedArticlesGoogleScholar& fetcher,
                          const std::shared_ptr<ZRPublication>& item)
    {
        // Turns the handler-based call into a returned answer, so that tests can send one request
        // after another and check the servers in between.
        return zr::test::related::awaitRelated([&](const auto& handler) {
            fetcher.requestRelatedArticlesForPublication(item, fetcher.identifier(), handler);
        });
    }

    // Members are destroyed in reverse order, so the fixture lets go of the fetchers before either
    // server is taken down.
    LoopbackHTTPServer server;
    LoopbackHTTPServer ukServer;
    zr::test::crossref::CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar> similar;
    std::shared_ptr<ZRDataFetcherCitedByArticlesGoogleScholar> citedBy;
};

TEST_F(RelatedArticlesScholarTest, Identity)
{
    EXPECT_EQ(similar->identifier(), ZRRepositoryIDSourceGSCHOLARRelated);
    EXPECT_EQ(similar->name(), u("Google Scholar Related Articles Fetcher"));
    // These values are the types that relatedAddress takes: 1 asks with q=related and 2 with
    // cites.
    EXPECT_EQ(similar->relatednessType(), 1);
    EXPECT_EQ(citedBy->identifier(), ZRRepositoryIDSourceGSCHOLARCitedBy);
    EXPECT_EQ(citedBy->shortName(), u("Google Scholar Cited By Articles"));
    EXPECT_EQ(citedBy->relatednessType(), 2);
    const auto titled = publication({{u("title"), u("A title")}});
    QString query;
    EXPECT_EQ(similar->determineQueryInput(query, *titled, {}), 6);
    EXPECT_EQ(query, u("A title"));
}

TEST_F(RelatedArticlesScholarTest, AKnownRecordIsAskedForWithoutASearch)
{
    const auto item = publication({{u("title"), u("Deep learning for protein structure prediction")}});
    // The identifier holds both halves, so each fetcher finds the part it needs: "related:AbCdEf"
    // for the similar articles and 1234567890 for the citing ones.
    item->setRepositoryID(u("1234567890related:AbCdEf"), ZRRepositoryIDSourceGSCHOLAR);

    const RelatedAnswer similarAnswer = request(*similar, item);
    EXPECT_TRUE(similarAnswer.error.isNull()) << similarAnswer.error.debugDescription().toStdString();
    EXPECT_EQ(titlesOf(similarAnswer.related),
              (QStringList{u("Improved protein structure prediction using potentials from deep learning"),
                           u("Highly accurate protein structure prediction")}));
    for (const auto& article : similarAnswer.related)
        EXPECT_EQ(article->quality(), 50);
    const RelatedAnswer citedAnswer = request(*citedBy, item);
    EXPECT_EQ(citedAnswer.related.size(), 3);

    // No request at the search server proves that the stored identifier was used directly. The two
    // requests at the UK server then appear in the order in which the fetchers were called.
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(ukServer.requests().size(), 2);
    // Only the host name enters the q value. The scheme and the port of the configured address are
    // left out.
    const QString host = QUrl(server.baseAddress()).host();
    EXPECT_EQ(ukServer.requests().at(0).target,
              "/scholar?q=related%3AAbCdEf%3A" + host.toUtf8() + "%2F&hl=en&as_sdt=0,5");
    EXPECT_EQ(ukServer.requests().at(1).target, QByteArray("/scholar?cites=1234567890&as_sdt=2005&sciodt=2007&hl=en"));
}

TEST_F(RelatedArticlesScholarTest, ATitleSearchTakesTheLibraryDuplicateFirst)
{
    server.setAnswer("/scholar", RecordedAnswer::text(200, "text/html", scholarPage("identify.html")));
    // The third result is this publication (same title and year); the first
    // has the same title but is another work.
    const auto item = publication({{u("title"), u("Deep learning for protein structure prediction")}});
    item->setYear(u("2019"));
    // The publication has to be in the library before the search, since the third result is
    // recognised as its duplicate.
    ASSERT_TRUE(item->save());
    // A UUID is what a result without links carries: searched again.
    item->setRepositoryID(QUuid::createUuid().toString(QUuid::WithoutBraces), ZRRepositoryIDSourceGSCHOLAR);

    const RelatedAnswer answer = request(*citedBy, item);
    EXPECT_TRUE(answer.error.isNull()) << answer.error.debugDescription().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    // The search value is compared decoded, because the spaces of the title are escaped in the
    // request target.
    const QUrlQuery search(QString::fromUtf8(server.requests().first().target.split('?').last()));
    EXPECT_EQ(search.queryItemValue(u("num")), u("5"));
    EXPECT_EQ(search.queryItemValue(u("q"), QUrl::FullyDecoded), item->title());
    // The chosen identifier is stored under the related source, apart from the UUID set under the
    // plain one. Its number leads to cites=333 in the request that follows.
    EXPECT_EQ(item->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLARRelated), u("333related:RelC3"));
    ASSERT_EQ(ukServer.requests().size(), 1);
    EXPECT_EQ(ukServer.requests().first().target, QByteArray("/scholar?cites=333&as_sdt=2005&sciodt=2007&hl=en"));

    // The other fetcher shares the identification: no second search.
    request(*similar, item);
    // The count is still one after the second fetcher has run, so it took the identifier stored by
    // the first.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RelatedArticlesScholarTest, NotFoundIsMarkedAndNeverSearchedAgain)
{
    server.setAnswer("/scholar", RecordedAnswer::text(200, "text/html", scholarPage("empty.html")));
    const auto item = publication({{u("title"), u("A title nobody indexed")}});
    const RelatedAnswer first = request(*similar, item);
    EXPECT_EQ(first.error.domain(), ZRDataFetcherRelatedArticlesErrorDomain);
    EXPECT_EQ(first.error.code(), Scholar::errorUnidentifiedRecord);
    // A search without results leaves a mark in the place of an identifier. The second fetcher
    // reads it and reports the same error without asking either server.
    EXPECT_EQ(item->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLARRelated), Scholar::notOnGoogleScholarMark);
    const RelatedAnswer second = request(*citedBy, item);
    EXPECT_EQ(second.error.code(), Scholar::errorUnidentifiedRecord);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(ukServer.requests().isEmpty());
}

TEST_F(RelatedArticlesScholarTest, AFarTitleIsNotTakenNorStored)
{
    server.setAnswer("/scholar", RecordedAnswer::text(200, "text/html", scholarPage("identify.html")));
    const auto item = publication({{u("title"), u("Medieval trade routes of the Baltic")}});
    const RelatedAnswer answer = request(*similar, item);
    // The error is the same as for an empty search, but here results did come back and none was
    // close enough. In that case neither an identifier nor the not-found mark is stored.
    EXPECT_EQ(answer.error.code(), Scholar::errorUnidentifiedRecord);
    EXPECT_TRUE(item->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLARRelated).isEmpty());
    EXPECT_TRUE(ukServer.requests().isEmpty());
}

TEST_F(RelatedArticlesScholarTest, FailuresOfTheServiceAndMissingInput)
{
    server.setAnswer("/scholar", RecordedAnswer::text(503, "text/html", "<html>unavailable</html>"));
    const auto item = publication({{u("title"), u("Deep learning for protein structure prediction")}});
    const RelatedAnswer unavailable = request(*similar, item);
    EXPECT_FALSE(unavailable.error.isNull());
    // A failing service says nothing about the record, so the publication must not be marked as
    // not found.
    EXPECT_TRUE(item->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLARRelated).isEmpty());

    // Drops the failed search from the log, so that the emptiness check below speaks only for the
    // untitled publication.
    server.clearRequests();
    // Without a title there is nothing to search for. The answer is an empty list without an
    // error, unlike the unidentified record above, and no request is sent.
    const RelatedAnswer untitled = request(*similar, publication());
    EXPECT_TRUE(untitled.related.isEmpty());
    EXPECT_TRUE(untitled.error.isNull());
    EXPECT_TRUE(server.requests().isEmpty());

    // The exception comes straight out of the call and not through the handler, which is why an
    // empty handler will do here.
    EXPECT_THROW(similar->requestRelatedGoogleScholarArticlesForPublication(item, 7, {}), ZRInvalidStateException);
}

} // namespace
