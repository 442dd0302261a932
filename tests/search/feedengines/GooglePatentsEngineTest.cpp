// The patent search engine against RSS pages served on 127.0.0.1: the query
// in the search's prefix syntax, the page loop, and the items read into
// patents.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineGooglePatents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

// A file that cannot be opened fails the test without stopping it, and the bytes are then empty.
// Beyond the default first page, the paging test serves these bytes for later pages and the item
// test parses them directly.
QByteArray patentsFixtureBytes()
{
    QFile file(zr::test::fixturesPath() + u("/search/feeds/patents.rss"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Serves both the handler, which picks the page by it, and the tests, which check what was sent.
// Pluses are changed to %20 before decoding, since QUrlQuery would leave them as pluses. A
// parameter that was not sent gives an empty string.
QString patentsParameter(const RecordedRequest& request, const char* name)
{
    QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded).replace(u("+"), u("%20")));
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// A well-formed channel without items, so a later page adds nothing but is no parse error either.
const QByteArray patentsEmptyFeed = "<rss version=\"2.0\"><channel><title>none</title></channel></rss>";

// The server tells pages apart by the start parameter alone, which lets one run() go through
// several pages. The fixture feed holds four items, and the paging expectations are built on that
// number.
class GooglePatentsEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest& request) {
            // Both answers are read under the lock because the tests replace them under the same
            // mutex.
            std::lock_guard lock(m_mutex);
            // The first page holds the items; later pages what the test says.
            return patentsParameter(request, "start") == u("0") ? m_firstPage : m_laterPages;
        });
        qputenv("TOMELY_GOOGLE_PATENTS_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineGooglePatents>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // The variable is shared by the whole process, so it must not outlive the server whose
        // port it names.
        qunsetenv("TOMELY_GOOGLE_PATENTS_HOST");
        // The server goes before the mutex and the two answers its handler uses; by declaration
        // order alone they would be destroyed first.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // Parsing, the page loop and reading the items are done when this returns, so one call can
    // leave several recorded requests.
    std::shared_ptr<ZRSearchEngineOperationGooglePatents> run(const QString& query)
    {
        auto op = std::make_shared<ZRSearchEngineOperationGooglePatents>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        return op;
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineGooglePatents> m_engine;
    std::mutex m_mutex;
    RecordedAnswer m_firstPage = RecordedAnswer::text(200, "application/rss+xml", patentsFixtureBytes());
    // With this default, a batch larger than four items costs two requests: one at start 0 and one
    // at start 4 that finds nothing.
    RecordedAnswer m_laterPages = RecordedAnswer::text(200, "application/rss+xml", patentsEmptyFeed);
};

TEST_F(GooglePatentsEngine, IdentityAndSettings)
{
    EXPECT_EQ(m_engine->name(), u("Google Patents"));
    EXPECT_EQ(m_engine->abbreviation(), u("Google P"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceGPATENTS);
    EXPECT_EQ(m_engine->quality(), 50);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    qunsetenv("TOMELY_GOOGLE_PATENTS_HOST");
    // Built after the variable is unset, so baseURL shows the public address. Its places %1, %2
    // and %3 stand for query, start and page size and are still open here.
    const auto op = std::make_shared<ZRSearchEngineOperationGooglePatents>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    EXPECT_TRUE(op->baseURL().startsWith(u("https://www.google.com/patents?as_q=%1&start=%2&num=%3&")))
        << op->baseURL().toStdString();
    EXPECT_TRUE(op->baseURL().endsWith(u("&output=rss")));
}

TEST_F(GooglePatentsEngine, QueriesBecomeTheSearchsPrefixSyntax)
{
    // The query, the as_q value as sent (escaped), and whether a warning came.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"inv:Smith", "ininventor%3ASmith", ""},
        {"au:Smith", "ininventor%3ASmith", ""},
        {"1au:Smith", "ininventor%3ASmith", "searching all authors instead."},
        // A canonical phrase loses its quotes; an identifier keeps them.
        {"ti:\"solar roof\"", "intitle%3Asolar+roof", ""},
        {"pat:\"US 7654321\"", "patent%3A%22US+7654321%22", ""},
        {"as:Acme", "inassignee%3AAcme", ""},
        {"class:136", "uspclass%3A136", ""},
        {"intl:H01L", "intlpclass%3AH01L", ""},
        {"pat:7654321", "patent%3A7654321", ""},
        {"so:Nature", "Nature", "searching all fields instead."},
        {"solar AND roof", "solar+roof", ""},
        {"solar OR roof", "solar+OR+roof", ""},
        {"solar NOT roof", "solar-roof", ""},
    };
    // Both inv: and au: become ininventor:, and 1au: does too but with a warning. AND becomes a
    // plus, OR stays as a word between pluses, and NOT becomes a minus directly after the term
    // before it, as in "solar-roof".
    for (const auto& [query, sent, warning] : cases) {
        SCOPED_TRACE(query);
        // Without this, requests.first() would still be the request of the first case.
        m_server->clearRequests();
        const auto op = run(u(query));
        const QList<RecordedRequest> requests = m_server->requests();
        ASSERT_FALSE(requests.isEmpty());
        const QByteArray target = requests.first().target;
        // The text after the value is matched too. It pins the end of the value, so "Nature" could
        // not pass for "Nature+roof".
        EXPECT_TRUE(target.contains("as_q=" + QByteArray(sent) + "&start=0&")) << target.constData();
        // An empty string in the table means that no warning may come. Otherwise there must be
        // exactly one, of which just the ending is compared.
        if (*warning) {
            ASSERT_EQ(op->warnings().size(), 1);
            EXPECT_TRUE(op->warnings().first().toString().endsWith(u(warning)));
        } else {
            EXPECT_TRUE(op->warnings().isEmpty());
        }
    }
}

TEST_F(GooglePatentsEngine, PagesGoOnUntilOneAddsNothingOrTheBatchIsFull)
{
    // The batch size, what later pages answer, the starts asked for and the
    // patents kept.
    struct Case {
        const char* batch;
        QByteArray laterPages;
        QStringList starts;
        qsizetype kept;
    };
    // The next start is the number of patents kept so far, not a multiple of the batch size. With
    // a batch of 10 and four items on each page, the starts are 0, 4 and 8; after the third page
    // 12 patents are kept, 12 is not below 10, and the loop ends. Surplus patents are not cut off:
    // a batch of 3 keeps all 4.
    const Case cases[] = {
        // A page that adds nothing ends the loop.
        {"10", patentsEmptyFeed, {u("0"), u("4")}, 4},
        // The batch is full after the first page.
        {"4", patentsEmptyFeed, {u("0")}, 4},
        // More than a batch came at once.
        {"3", patentsEmptyFeed, {u("0")}, 4},
        // Every page adds items: the loop ends when the batch is full.
        {"10", patentsFixtureBytes(), {u("0"), u("4"), u("8")}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        // The server's record runs on across the cases, so it is emptied before the starts are
        // collected.
        m_server->clearRequests();
        m_engine->setPreference(u(c.batch), u("batch_size"));
        {
            // The lock ends with this scope, before run(), because the handler must take the same
            // mutex to answer.
            std::lock_guard lock(m_mutex);
            m_laterPages = RecordedAnswer::text(200, "application/rss+xml", c.laterPages);
        }
        const auto op = run(u("solar"));
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        QStringList starts;
        for (const RecordedRequest& request : m_server->requests()) {
            starts.append(patentsParameter(request, "start"));
            // Later pages ask for the full batch size too, not for the number still wanted.
            EXPECT_EQ(patentsParameter(request, "num"), u(c.batch));
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(op->results().size(), c.kept);
        // The total is the same fixed value in each case, whatever number was kept.
        EXPECT_EQ(op->totalResultCount(), 999);
    }
}

TEST_F(GooglePatentsEngine, ItemsBecomePatents)
{
    // A batch as large as the fixture ends the loop after one page, so the records are just the
    // fixture's four items.
    m_engine->setPreference(u("4"), u("batch_size"));
    const auto op = run(u("solar"));
    const auto records = op->results();
    ASSERT_EQ(records.size(), 4);
    for (const auto& record : records) {
        EXPECT_EQ(record->type(), 500);
        EXPECT_EQ(record->subtype(), 500);
        EXPECT_EQ(record->quality(), 50);
    }

    // A full header yields number, office, date and inventor. "US 7654321" is not the form kept:
    // the document number is the bare digits.
    const ZRPublication& grant = *records.at(0);
    EXPECT_EQ(grant.title(), u("Solar roof tile"));
    EXPECT_EQ(grant.document_number(), u("7654321"));
    EXPECT_EQ(grant.publisher(), u("US Patent Office"));
    ASSERT_TRUE(grant.composedPublicationDate());
    EXPECT_EQ(grant.composedPublicationDate()->yearString(), u("2005"));
    EXPECT_EQ(grant.composedPublicationDate()->month(), 3);
    EXPECT_EQ(grant.composedPublicationDate()->day(), 3);
    EXPECT_EQ(lastNamesOfPeople(grant), QStringList{u("Smith")});
    EXPECT_EQ(grant.summary(), u("A roof tile that's also a solar cell. It lasts."));
    EXPECT_EQ(grant.tempRepositoryDict().value(ZRRepositoryIDSourceGPATENTS).toString(), u("AbC123"));
    // The patent page is put on the host the operation was given, here the loopback address,
    // followed by the digits of the number.
    EXPECT_EQ(grant.tempURLDict().value(ZRRepositoryIDSourceGPATENTS).toString(),
        m_server->baseAddress() + u("/patents/7654321"));

    // An application: two header parts give a number and a date, no author,
    // and no patent page.
    const ZRPublication& application = *records.at(1);
    EXPECT_EQ(application.title(), u("Self-cleaning window"));
    EXPECT_EQ(application.document_number(), u("Application 20070012345"));
    EXPECT_TRUE(application.publisher().isEmpty());
    ASSERT_TRUE(application.composedPublicationDate());
    EXPECT_EQ(application.composedPublicationDate()->yearString(), u("2006"));
    EXPECT_TRUE(application.tempAuthorArray().isEmpty());
    EXPECT_FALSE(application.tempURLDict().contains(ZRRepositoryIDSourceGPATENTS));
    // The identifier does not depend on the patent page: it is there although this record has no
    // address.
    EXPECT_EQ(application.tempRepositoryDict().value(ZRRepositoryIDSourceGPATENTS).toString(), u("App77"));

    // A header without " - " is only the number.
    const ZRPublication& bare = *records.at(2);
    EXPECT_EQ(bare.document_number(), u("EP 1234567"));
    EXPECT_FALSE(bare.composedPublicationDate());
    EXPECT_TRUE(bare.tempAuthorArray().isEmpty());
    EXPECT_EQ(bare.summary(), u("An engine that turns."));

    // A leading ellipsis is dropped before the header is split.
    const ZRPublication& ellipsis = *records.at(3);
    EXPECT_EQ(ellipsis.document_number(), u("5555555"));
    EXPECT_EQ(ellipsis.publisher(), u("US Patent Office"));
    EXPECT_EQ(lastNamesOfPeople(ellipsis), QStringList{u("Doe")});

    // The same bytes parsed without server or page loop give the same four records, which ties the
    // counts above to the parser alone.
    EXPECT_EQ(
        ZRSearchEngineOperationGooglePatents::parsedResultRecordsWithDocument(
            ZRXMLDocument::fromData(patentsFixtureBytes(), ZRXMLDocument::Tidy, nullptr))
            .size(),
        4);
}

TEST_F(GooglePatentsEngine, OnlyTheBeginningOfAnItemIsSearchedForItsPatentNumber)
{
    // A line of candidates ("US Pat. " again and again) that would make the
    // number's pattern scan the rest of the line for each of them; its
    // closing tag stands past the part that is searched.
    QByteArray candidates;
    // Each turn adds 8 bytes and the loop stops once the limit is passed, so the real number
    // appended below stands beyond the searched part.
    while (candidates.size() <= ZRSearchEngineOperationGooglePatents::maximumPatternedTextLength)
        candidates += "US Pat. ";
    // The closing tag is escaped, so after XML parsing it is text inside the description and not
    // an element.
    const QByteArray feed = "<rss version=\"2.0\"><channel><item><title>Long</title><description>"
        + candidates + "1234567&lt;/font&gt;</description></item></channel></rss>";
    const auto records = ZRSearchEngineOperationGooglePatents::parsedResultRecordsWithDocument(
        ZRXMLDocument::fromData(feed, ZRXMLDocument::Tidy, nullptr));
    ASSERT_EQ(records.size(), 1);
    // A number that is not found costs the record its patent address, but the record is still made
    // and keeps its title.
    EXPECT_FALSE(records.first()->tempURLDict().contains(ZRRepositoryIDSourceGPATENTS));
    EXPECT_EQ(records.first()->title(), u("Long"));
}

TEST_F(GooglePatentsEngine, AServiceWithoutAnAnswerIsUnavailable)
{
    {
        std::lock_guard lock(m_mutex);
        // Just the first page is replaced, since a search begins at start 0 and must not get any
        // further.
        m_firstPage = RecordedAnswer::text(503, "text/plain", "down");
    }
    const auto op = run(u("solar"));
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_TRUE(op->results().isEmpty());
    // One request in all: the failed page is neither asked for again nor followed by another.
    EXPECT_EQ(m_server->requests().size(), 1);
}

} // namespace
