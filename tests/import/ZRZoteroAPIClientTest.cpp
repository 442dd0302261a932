#include "ZRFoundation/import/ZRZoteroAPIClient.h"

#include "platform/core/ZRLog.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/import/zotero/ZoteroTestService.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using namespace std::chrono_literals;

namespace {

// A feed page of regular items with keys ITEM<n>.
QByteArray feedPage(int start, int limit, int total)
{
    QByteArray feed = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\" "
                      "xmlns:zapi=\"http://zotero.org/ns/api\"><zapi:totalResults>"
        + QByteArray::number(total) + "</zapi:totalResults>";
    for (int i = start; i < std::min(start + limit, total); ++i)
        feed += "<entry><zapi:key>ITEM" + QByteArray::number(i)
            + "</zapi:key><content type=\"application/json\">{\"itemType\":\"book\"}</content></entry>";
    return feed + "</feed>";
}

QString queryValue(const RecordedRequest& request, const QString& name)
{
    return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(name);
}

// Collects what the handlers hear and waits for the end.
class Listing {
public:
    struct Item {
        QString text;
        QString key;
        ZRError error;
    };
    struct File {
        QByteArray data;
        QString filename;
        QString key;
        QString parent;
        ZRError error;
    };

    // The whole library, or (with a page limit) pages of 3 from index 0 up
    // to the limit.
    void run(ZRZoteroAPIClient& client, std::optional<qint64> pageLimit = {})
    {
        auto publication = [this](const QString& text, const QString& key, const ZRError& error) {
            std::lock_guard lock(m_mutex);
            items.push_back({text, key, error});
        };
        auto pdf = [this](const QByteArray& data, const QString& name, const QString& key, const QString& parent,
                       const ZRError& error) {
            std::lock_guard lock(m_mutex);
            files.push_back({data, name, key, parent, error});
        };
        auto done = [this] {
            std::lock_guard lock(m_mutex);
            ++doneCalls;
            m_done.notify_all();
        };
        if (pageLimit)
            client.atomItemsForUserID(client.userID(), publication, pdf, done, 0, 3, *pageLimit);
        else
            client.itemsForUserID(client.userID(), publication, pdf, done);
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_done.wait_for(lock, 60s, [this] { return doneCalls > 0; }));
        lock.unlock();
        // A second call of the done handler would come right after.
        client.requestGroup().wait(5s);
        std::this_thread::sleep_for(100ms);
    }

    std::vector<Item> items;
    std::vector<File> files;
    int doneCalls = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
};

// Moves a manual clock on by the client's pace (one second) each time the
// client waits for it, and keeps how many requests the server had seen at
// each step: the client's pacing is counted, never timed.
class Pacer {
public:
    Pacer(std::shared_ptr<ZRManualClock> clock, const LoopbackHTTPServer& server)
        : m_clock(std::move(clock))
        , m_server(server)
        , m_thread([this] { run(); })
    { }
    ~Pacer()
    {
        m_stop = true;
        m_thread.join();
    }

    // Lets at most `seconds` more seconds pass until the limit is lifted
    // (none: no limit).
    void limit(std::optional<int> seconds)
    {
        const std::lock_guard lock(m_mutex);
        m_remaining = seconds;
    }

    // The number of requests the server had seen whenever a second passed.
    std::vector<qsizetype> requestsSeenAtEachSecond() const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void run()
    {
        while (!m_stop) {
            if (!m_clock->waitForSleepers(1, 10ms))
                continue;
            {
                const std::lock_guard lock(m_mutex);
                if (m_remaining && *m_remaining <= 0) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                if (m_remaining)
                    --*m_remaining;
            }
            // The request a sleeper paces is sent only after it wakes: what
            // the server has seen now came before this second.
            const qsizetype seen = m_server.requests().size();
            {
                const std::lock_guard lock(m_mutex);
                m_seen.push_back(seen);
            }
            m_clock->advance(1s);
            // The next second passes only once the request just released
            // has arrived (a cancelled listing may send none: then not long
            // after).
            for (int wait = 0; wait < 200 && !m_stop && m_server.requests().size() == seen; ++wait)
                std::this_thread::sleep_for(10ms);
        }
    }

    const std::shared_ptr<ZRManualClock> m_clock;
    const LoopbackHTTPServer& m_server;
    mutable std::mutex m_mutex;
    std::vector<qsizetype> m_seen;
    std::optional<int> m_remaining;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

class ZoteroClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRClock::setShared(clock);
        pacer.emplace(clock, server);
        client = ZRZoteroAPIClient::create(server.url(QStringLiteral("/")), QStringLiteral("consumer"),
            QStringLiteral("consumer-secret"));
        client->setAccessToken(ZROAuth1Token{QStringLiteral("APIKEY"), QStringLiteral("token-secret"), {}});
        client->setUserID(QStringLiteral("4711"));
        zr::log::setSink([](ZRLogFlag, const QString&) { });
    }
    void TearDown() override
    {
        pacer.reset();
        ZRClock::setShared(nullptr);
        zr::log::setSink({});
    }

    // The page requests the server saw.
    QList<RecordedRequest> pageRequests() const
    {
        QList<RecordedRequest> pages;
        for (const RecordedRequest& request : server.requests())
            if (queryValue(request, QStringLiteral("format")) == QLatin1String("atom"))
                pages.append(request);
        return pages;
    }

    LoopbackHTTPServer server;
    const std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    std::optional<Pacer> pacer;
    std::shared_ptr<ZRZoteroAPIClient> client;
};

} // namespace

TEST_F(ZoteroClient, SevenItemsAreReadInThreePagesAndTheListingEndsOnce)
{
    server.setHandler([](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex",
                "@book{" + queryValue(request, QStringLiteral("itemKey")).toUtf8() + ", title={T}}");
        return RecordedAnswer::text(200, "application/atom+xml",
            feedPage(queryValue(request, QStringLiteral("start")).toInt(), 3, 7));
    });

    Listing listing;
    listing.run(*client);

    EXPECT_EQ(listing.doneCalls, 1);
    ASSERT_EQ(listing.items.size(), 7u);
    QStringList keys;
    for (const auto& item : listing.items) {
        EXPECT_TRUE(item.error.isNull());
        EXPECT_EQ(item.text, QStringLiteral("@book{%1, title={T}}").arg(item.key));
        keys.append(item.key);
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"ITEM0", "ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5", "ITEM6"}));

    QStringList starts;
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.header("Zotero-API-Version"), QByteArray("2"));
        EXPECT_EQ(queryValue(request, QStringLiteral("key")), QStringLiteral("APIKEY"));
        EXPECT_TRUE(request.header("Authorization").startsWith("OAuth "));
        EXPECT_TRUE(request.path().startsWith("/users/4711/items"));
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("atom")) {
            starts.append(queryValue(request, QStringLiteral("start")));
            EXPECT_EQ(queryValue(request, QStringLiteral("limit")), QStringLiteral("3"));
            EXPECT_EQ(queryValue(request, QStringLiteral("content")), QStringLiteral("json"));
        }
    }
    // Each page once; the later ones may be asked for together.
    starts.sort();
    EXPECT_EQ(starts, (QStringList{"0", "3", "6"}));
}

TEST_F(ZoteroClient, NotesAreFetchedAsBibTeXPdfsAsFilesUnderAPlainNameAndOtherAttachmentsNotAtAll)
{
    const RecordedAnswer page
        = RecordedAnswer::fromFile(zr::test::fixturesPath() + QStringLiteral("/zotero/mixed-page.http"));
    server.setHandler([&](const RecordedRequest& request) {
        if (request.path().endsWith("/file"))
            return RecordedAnswer::text(200, "application/pdf", "%PDF-1.5");
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex", "@misc{note}");
        return page;
    });

    Listing listing;
    listing.run(*client);

    EXPECT_EQ(listing.doneCalls, 1);
    ASSERT_EQ(listing.items.size(), 1u);
    EXPECT_EQ(listing.items[0].key, QStringLiteral("NOTE0001"));
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0].data, QByteArray("%PDF-1.5"));
    EXPECT_EQ(listing.files[0].filename, QStringLiteral("paper.pdf"));
    EXPECT_EQ(listing.files[0].key, QStringLiteral("ATTACH01"));
    EXPECT_EQ(listing.files[0].parent, QStringLiteral("PARENT01"));

    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].path(), QByteArray("/users/4711/items/ATTACH01/file"));
    // The note and the file each wait a second of their own before they are
    // asked for: the first second passes with the page alone seen, the
    // second with the note's request too.
    EXPECT_EQ(pacer->requestsSeenAtEachSecond(), (std::vector<qsizetype>{1, 2}));
}

TEST_F(ZoteroClient, ErrorStatusesAreErrorsAndNeverImportedAsItems)
{
    server.setHandler([](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex")) {
            if (queryValue(request, QStringLiteral("itemKey")) == QLatin1String("ITEM1"))
                return RecordedAnswer::text(404, "text/html", "<h1>Not found</h1>");
            return RecordedAnswer::text(200, "application/x-bibtex", "@book{x}");
        }
        return RecordedAnswer::text(200, "application/atom+xml", feedPage(0, 3, 2));
    });

    Listing listing;
    listing.run(*client);

    EXPECT_EQ(listing.doneCalls, 1);
    ASSERT_EQ(listing.items.size(), 2u);
    for (const auto& item : listing.items) {
        if (item.key == QLatin1String("ITEM1")) {
            EXPECT_EQ(item.error.domain(), ZRZoteroAPIClientErrorDomain);
            EXPECT_EQ(item.error.code(), 2);
            EXPECT_EQ(item.error.userInfo().value(QStringLiteral("status")).toInt(), 404);
            EXPECT_TRUE(item.text.isNull());
        } else {
            EXPECT_EQ(item.text, QStringLiteral("@book{x}"));
        }
    }
}

TEST_F(ZoteroClient, AListingThatStopsEarlyReportsWhyAndStillEnds)
{
    struct Case {
        RecordedAnswer page;
        QString domain;
        qint64 code;
    };
    RecordedAnswer dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        {RecordedAnswer::text(500, "text/html", "<feed>server error</feed>"), ZRZoteroAPIClientErrorDomain, 2},
        {RecordedAnswer::text(200, "application/atom+xml", ""), ZRZoteroAPIClientErrorDomain, 3},
        // A proxy's sign-in page, say, is no empty library.
        {RecordedAnswer::text(200, "text/html", "<html><body><form>Sign in</form></body></html>"),
            ZRZoteroAPIClientErrorDomain, 3},
        {dropped, ZRHTTPErrorDomain, ZRHTTPErrorNetworkConnectionLost},
    };
    for (const Case& c : cases) {
        server.setHandler([&](const RecordedRequest&) { return c.page; });
        Listing listing;
        listing.run(*client);
        EXPECT_EQ(listing.doneCalls, 1) << c.code;
        ASSERT_EQ(listing.items.size(), 1u) << c.code;
        EXPECT_EQ(listing.items[0].error.domain(), c.domain);
        EXPECT_EQ(listing.items[0].error.code(), c.code);
    }
}

TEST_F(ZoteroClient, AnEmptyLibraryEndsAfterTheFirstPage)
{
    server.setHandler([](const RecordedRequest&) {
        return RecordedAnswer::text(200, "application/atom+xml", feedPage(0, 3, 0));
    });
    Listing listing;
    listing.run(*client);
    EXPECT_EQ(listing.doneCalls, 1);
    EXPECT_TRUE(listing.items.empty());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ZoteroClient, TheUserIsKeptInTheUserDefaults)
{
    client->setUsername(QStringLiteral("reader"));
    const auto other = ZRZoteroAPIClient::create(server.url(QStringLiteral("/")), QStringLiteral("c"), QStringLiteral("s"));
    EXPECT_EQ(other->userID(), QStringLiteral("4711"));
    EXPECT_EQ(other->username(), QStringLiteral("reader"));
}

TEST_F(ZoteroClient, TheNextPageIsAskedForWhileTheItemsOfAPageAreStillBeingHandled)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool secondPageAsked = false;
    server.setHandler([&](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex", "@book{x, title={T}}");
        const int start = queryValue(request, QStringLiteral("start")).toInt();
        if (start == 3) {
            const std::lock_guard lock(mutex);
            secondPageAsked = true;
            changed.notify_all();
        }
        return RecordedAnswer::text(200, "application/atom+xml", feedPage(start, 3, 7));
    });

    // The first page's items are handed over only once the second page has
    // been asked for: a client that waits for a page's items before paging
    // never gets there. Every item must still be in when the listing ends.
    int handled = 0;
    int firstPageItemsThatSawTheSecondPage = 0;
    int handledAtTheEnd = -1;
    client->itemsForUserID(
        client->userID(),
        [&](const QString&, const QString& key, const ZRError&) {
            std::unique_lock lock(mutex);
            if (key == QLatin1String("ITEM0") || key == QLatin1String("ITEM1") || key == QLatin1String("ITEM2"))
                if (changed.wait_for(lock, 20s, [&] { return secondPageAsked; }))
                    ++firstPageItemsThatSawTheSecondPage;
            ++handled;
        },
        {},
        [&] {
            const std::lock_guard lock(mutex);
            handledAtTheEnd = handled;
            changed.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return handledAtTheEnd >= 0; }));
    EXPECT_EQ(firstPageItemsThatSawTheSecondPage, 3);
    EXPECT_EQ(handledAtTheEnd, 7);
}

TEST_F(ZoteroClient, AFailedLaterPageEndsTheListingAfterTheItemsAlreadyAskedFor)
{
    server.setHandler([](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex", "@book{x, title={T}}");
        const int start = queryValue(request, QStringLiteral("start")).toInt();
        if (start == 3)
            return RecordedAnswer::text(500, "text/html", "<h1>busy</h1>");
        return RecordedAnswer::text(200, "application/atom+xml", feedPage(start, 3, 7));
    });

    Listing listing;
    listing.run(*client);

    EXPECT_EQ(listing.doneCalls, 1);
    QStringList keys;
    int failures = 0;
    for (const auto& item : listing.items) {
        if (item.error.isNull()) {
            keys.append(item.key);
        } else {
            ++failures;
            EXPECT_EQ(item.error.code(), 2);
        }
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"ITEM0", "ITEM1", "ITEM2"}));
    EXPECT_EQ(failures, 1);
    // Paging stops at the failed page: a page asked for after it is not
    // read, so none of its items is asked for.
    for (const RecordedRequest& request : server.requests()) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex")) {
            EXPECT_TRUE(
                QStringList({"ITEM0", "ITEM1", "ITEM2"}).contains(queryValue(request, QStringLiteral("itemKey"))))
                << request.target.constData();
        }
    }
}

TEST_F(ZoteroClient, LaterPagesAreAskedForTogetherAndTakenInTheLibrarysOrder)
{
    // The second page answers late: the third is asked for (and answers)
    // meanwhile, yet its items are asked for only after the second page's
    // (a second apart, as the client paces item requests).
    server.setHandler([](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex",
                "@book{" + queryValue(request, QStringLiteral("itemKey")).toUtf8() + ", title={T}}");
        const int start = queryValue(request, QStringLiteral("start")).toInt();
        RecordedAnswer answer = RecordedAnswer::text(200, "application/atom+xml", feedPage(start, 3, 7));
        if (start == 3)
            answer.headDelay = 1000ms;
        return answer;
    });
    Listing listing;
    listing.run(*client);

    EXPECT_EQ(listing.doneCalls, 1);
    QStringList keys;
    for (const auto& item : listing.items) {
        EXPECT_TRUE(item.error.isNull());
        keys.append(item.key);
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"ITEM0", "ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5", "ITEM6"}));

    // Positions in the order the server took the requests in.
    std::optional<qsizetype> secondPageAsked;
    std::optional<qsizetype> thirdPageAsked;
    std::optional<qsizetype> firstItemOfTheSecondPage;
    std::optional<qsizetype> firstItemOfTheThirdPage;
    const QList<RecordedRequest> requests = server.requests();
    for (qsizetype index = 0; index < requests.size(); ++index) {
        const QString start = queryValue(requests.at(index), QStringLiteral("start"));
        const QString key = queryValue(requests.at(index), QStringLiteral("itemKey"));
        if (start == QLatin1String("3"))
            secondPageAsked = index;
        else if (start == QLatin1String("6"))
            thirdPageAsked = index;
        else if (key == QLatin1String("ITEM3"))
            firstItemOfTheSecondPage = index;
        else if (key == QLatin1String("ITEM6"))
            firstItemOfTheThirdPage = index;
    }
    ASSERT_TRUE(secondPageAsked && thirdPageAsked && firstItemOfTheSecondPage && firstItemOfTheThirdPage);
    // Asked for while the second page was still on its way: before any item
    // of the second page, which can only be asked for once it has come.
    EXPECT_LT(*thirdPageAsked, *firstItemOfTheSecondPage);
    EXPECT_LT(*firstItemOfTheSecondPage, *firstItemOfTheThirdPage);
}

// The server also ignores the page size asked for: of each page only as
// many items are taken as were asked for.
TEST_F(ZoteroClient, AListingAsksForNoPageBeyondItsLimitNotEvenAhead)
{
    server.setHandler([](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(200, "application/x-bibtex", "@book{x, title={T}}");
        return RecordedAnswer::text(200, "application/atom+xml",
            feedPage(queryValue(request, QStringLiteral("start")).toInt(), 50, 1000));
    });

    Listing listing;
    listing.run(*client, 4);

    EXPECT_EQ(listing.doneCalls, 1);
    QStringList starts;
    for (const RecordedRequest& request : pageRequests())
        starts.append(queryValue(request, QStringLiteral("start")));
    starts.sort();
    EXPECT_EQ(starts, (QStringList{"0", "3", "6", "9"}));
    QStringList fetched;
    QList<qint64> failures;
    for (const auto& item : listing.items) {
        if (item.error.isNull())
            fetched.append(item.key);
        else
            failures.append(item.error.code());
    }
    fetched.sort();
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected.append(QStringLiteral("ITEM%1").arg(i));
    expected.sort();
    EXPECT_EQ(fetched, expected);
    EXPECT_EQ(failures, QList<qint64>{5});
}

TEST_F(ZoteroClient, ACancelledListingAsksForNothingMoreAndEndsOnce)
{
    // Item requests keep their pace of one a second: the items of the pages
    // taken are not waited for one by one once the listing is cancelled.
    // Items answer late, after the cancel: what they bring is not handed on.
    std::mutex mutex;
    std::condition_variable asked;
    int itemsAsked = 0;
    server.setHandler([&](const RecordedRequest& request) {
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex")) {
            const std::lock_guard lock(mutex);
            ++itemsAsked;
            asked.notify_all();
            RecordedAnswer item = RecordedAnswer::text(200, "application/x-bibtex", "@book{x, title={T}}");
            item.headDelay = 300ms;
            return item;
        }
        return RecordedAnswer::text(200, "application/atom+xml",
            feedPage(queryValue(request, QStringLiteral("start")).toInt(), 3, 1000));
    });

    // One second passes: the first item is asked for, the next waits its turn.
    pacer->limit(1);
    std::atomic<int> handledAfterTheCancel = 0;
    std::atomic<bool> cancelled = false;
    std::atomic<int> doneCalls = 0;
    std::promise<void> done;
    client->itemsForUserID(
        client->userID(),
        [&](const QString&, const QString&, const ZRError&) {
            if (cancelled)
                ++handledAfterTheCancel;
        },
        {},
        [&] {
            if (++doneCalls == 1)
                done.set_value();
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(asked.wait_for(lock, 30s, [&] { return itemsAsked >= 1; }));
    }
    client->cancelListings();
    cancelled = true;
    const qsizetype pagesAtTheCancel = pageRequests().size();
    pacer->limit({});

    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    client->requestGroup().wait(5s);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(handledAfterTheCancel, 0);
    // At most the item whose turn had come when the listing was cancelled
    // follows the one asked for then; pages already on their way are not
    // followed by others.
    const std::lock_guard lock(mutex);
    EXPECT_LE(itemsAsked, 2);
    EXPECT_LE(pageRequests().size(), pagesAtTheCancel + 3);
}
