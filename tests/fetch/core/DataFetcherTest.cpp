#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/operations/ZROperationQueue.h"

#include <mutex>

namespace {

using zr::test::fetch::StandInFetcher;

class DataFetcherTest : public zr::test::fetch::FetchStoreTest {
protected:
    void SetUp() override
    {
        FetchStoreTest::SetUp();
        // The clock is in place before the fetcher exists, so no event is dated by real time.
        ZRClock::setShared(clock);
        fetcher = ZRPlugin::create<StandInFetcher>(std::weak_ptr<ZRPluginDelegate>());
        fetcher->setIdentifier(QStringLiteral("com.halvorsek.tomely2.fetcher.standin"));
    }
    void TearDown() override
    {
        // The fetcher is null if SetUp stopped early. Runs must end before the clock is replaced
        // and the stores are taken down, since both serve a run that records its event.
        if (fetcher)
            fetcher->operationQueue()->waitUntilAllOperationsAreFinished();
        ZRClock::setShared(nullptr);
        FetchStoreTest::TearDown();
    }

    std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    std::shared_ptr<StandInFetcher> fetcher;
};

TEST_F(DataFetcherTest, AFetcherRunsOneOperationAtATimeWithImportanceOne)
{
    EXPECT_EQ(fetcher->operationQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_DOUBLE_EQ(fetcher->importance(), 1.0);
    EXPECT_TRUE(fetcher->requiresInternetConnection());
    EXPECT_FALSE(fetcher->canRunAutomically());
    EXPECT_FALSE(fetcher->isLongRunning());
}

struct RerunCase {
    const char* name;
    // Positive values are seconds: 604800 is seven days. As the table shows, 0 and 0.1 set no
    // limit, and -1 bars the same query for good.
    double interval;
    // A caching fetcher may run again within a positive interval, because the run can be served
    // from the stored answer. This does not lift the bar set by -1.
    bool caches;
    // When false, earlier events are not consulted. The row for it still has an earlier run, so it
    // is this flag that allows the new one.
    bool persists;
    bool earlierRun;
    // Counted from the case's own earlier run, because the event is dated just before the clock
    // moves.
    qint64 hoursLater;
    const char* secondQuery;
    bool runs;
};

TEST_F(DataFetcherTest, RerunsFollowTheMinimumIntervalAndTheQuery)
{
    const RerunCase cases[] = {
        {"interval 0 runs every time", 0, false, true, true, 1, "10.1000/first", true},
        {"interval 0.1 runs every time", 0.1, false, true, true, 0, "10.1000/first", true},
        {"a week: not again an hour later", 604800, false, true, true, 1, "10.1000/first", false},
        {"a week: a new query runs", 604800, false, true, true, 1, "10.1000/second", true},
        {"a week: again eight days later", 604800, false, true, true, 8 * 24, "10.1000/first", true},
        {"a week with caching: runs on the cache", 604800, true, true, true, 1, "10.1000/first", true},
        {"-1: never again for the query", -1, false, true, true, 10000, "10.1000/first", false},
        {"-1 with caching: never again either", -1, true, true, true, 10000, "10.1000/first", false},
        {"-1: a new query runs", -1, false, true, true, 1, "10.1000/second", true},
        {"-0.5: allowed once no longer current", -0.5, false, true, true, 0, "10.1000/first", true},
        {"no earlier run", -1, false, true, false, 0, "10.1000/first", true},
        {"events not kept: no rule", -1, false, false, true, 0, "10.1000/first", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events belong to an object, so a new publication in each case keeps earlier rows from
        // influencing this one. The clock itself is never set back and simply runs on through the
        // table.
        const auto item = storedPublication();
        fetcher->interval = c.interval;
        fetcher->caches = c.caches;
        fetcher->persists = c.persists;
        if (c.earlierRun)
            ASSERT_TRUE(fetcher->persistFetchEventForManagedObject(*item, QStringLiteral("10.1000/first"), {}));
        clock->advance(std::chrono::hours(c.hoursLater));
        fetcher->queryText = QString::fromLatin1(c.secondQuery);
        // With a weekly interval, one hour is 3600 of 604800 seconds, so the run is refused. Eight
        // days are 691200 seconds, so it is allowed.
        EXPECT_EQ(fetcher->canHandleManagedObject(*item), c.runs);
    }
}

TEST_F(DataFetcherTest, OnlyTheKindsOfObjectTheFetcherTakesAreHandled)
{
    const ZRManagedObjectClass* publicationClass = ZRManagedObject::classForEntity(QStringLiteral("Publication"));
    const ZRManagedObjectClass* keywordClass = ZRManagedObject::classForEntity(QStringLiteral("Keyword"));
    ASSERT_TRUE(publicationClass && keywordClass);
    // Made without being stored, which is what makes it temporary.
    const auto temporary = ZRManagedObject::newObject(*publicationClass);
    const auto stored = storedPublication();
    const auto deleted = storedPublication();
    std::static_pointer_cast<ZRPublication>(deleted)->setMarked_deleted(true);
    const auto online = storedPublication();
    // The online-- prefix of the subsection is what marks the object as part of an online library.
    online->setSubsection(QStringLiteral("online--group"));
    // The keyword is stored like the publications, so only its kind can be the reason for refusing
    // it.
    const auto keyword = zr::test::controllers::storedObject(library, QStringLiteral("Keyword"));

    const struct {
        const char* name;
        std::shared_ptr<ZRManagedObject> object;
        // Accepting temporaries is not enough for the temporary object here: it also counts as a
        // search result, so it is handled only when both flags are set.
        bool temporaries;
        bool searchResults;
        bool onlineObjects;
        const char* query;
        bool runs;
    } cases[] = {
        {"stored publication", stored, false, false, false, "10.1000/x", true},
        {"no query input", stored, false, false, false, "", false},
        {"temporary object", temporary, false, false, false, "10.1000/x", false},
        {"temporary, taken, but a search result", temporary, true, false, false, "10.1000/x", false},
        {"temporary search result taken", temporary, true, true, false, "10.1000/x", true},
        {"marked deleted", deleted, false, false, false, "10.1000/x", false},
        {"online library", online, false, false, false, "10.1000/x", false},
        {"online library taken", online, false, false, true, "10.1000/x", true},
        {"not a publication", keyword, false, false, false, "10.1000/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keyword comes from a helper and the pointer is dereferenced below, so a null stops
        // the test here.
        ASSERT_TRUE(c.object);
        // One fetcher serves all rows, so each row sets every option anew and nothing carries over
        // from the row before.
        fetcher->temporaries = c.temporaries;
        fetcher->searchResults = c.searchResults;
        fetcher->onlineObjects = c.onlineObjects;
        fetcher->queryText = QString::fromLatin1(c.query);
        EXPECT_EQ(fetcher->canHandleManagedObject(*c.object), c.runs);
    }
}

TEST_F(DataFetcherTest, HostRulesExcludeByHostAndItsParentDomains)
{
    const QString me = fetcher->identifier();
    const QVariantMap none{{QStringLiteral("other.org"), QStringList{QStringLiteral("x")}}};
    // The deeper host has an entry of its own with an empty list. An empty list does not grant an
    // exemption: the search goes on to example.org, which names this fetcher.
    const QVariantMap byDomain{{QStringLiteral("example.org"), QStringList{me}},
                               {QStringLiteral("deep.sub.example.org"), QStringList{}}};
    const QVariantMap allThere{{QStringLiteral("example.org"), QStringList{QStringLiteral("ALL")}}};
    // ALL has two meanings here: as a key it covers every host, and inside a list it covers every
    // fetcher.
    const QVariantMap everywhere{{QStringLiteral("ALL"), QStringList{QStringLiteral("ALL")}}};
    const QVariantMap meEverywhere{{QStringLiteral("ALL"), QStringList{me}}};
    const QVariantMap othersThere{{QStringLiteral("example.org"), QStringList{QStringLiteral("someone.else")}}};
    const struct {
        const char* name;
        QVariantMap rules;
        const char* query;
        bool runs;
    } cases[] = {
        {"no rule for the host", none, "https://example.org/a", true},
        {"the domain itself", byDomain, "https://example.org/a", false},
        {"the domain with www.", byDomain, "https://www.example.org/a", false},
        {"a deeper sub-domain", byDomain, "http://a.b.example.org/a", false},
        {"an empty specific list falls through", byDomain, "https://deep.sub.example.org/a", false},
        {"another domain", byDomain, "https://example.com/a", true},
        {"ALL for the host", allThere, "https://journals.example.org/a", false},
        {"another fetcher named", othersThere, "https://example.org/a", true},
        {"ALL everywhere", everywhere, "https://other.org/a", false},
        {"named everywhere", meEverywhere, "https://other.org/a", false},
        {"not an address: host rules unused", byDomain, "10.1000/example.org", true},
        {"not an address: the ALL rules apply", meEverywhere, "10.1000/x", false},
    };
    // No event is ever recorded for this object, so the rerun interval cannot affect the answers
    // and one publication will do for all rows.
    const auto item = storedPublication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher->rules = c.rules;
        fetcher->queryText = QString::fromLatin1(c.query);
        // For example, a.b.example.org has no entry and is refused through its parent example.org.
        // The query 10.1000/example.org contains the same text but is not an address, so only
        // rules under the key ALL can apply to it.
        EXPECT_EQ(fetcher->canHandleManagedObject(*item), c.runs);
    }
}

TEST_F(DataFetcherTest, CancellingDecidesWhetherTheRunMayBeRetried)
{
    const struct {
        const char* name;
        ZRError error;
        // The code left on the operation after cancelling. An error that is kept has its own code;
        // one that is replaced, or was never set, ends as 1201.
        qint64 code;
        // True when the original error was replaced and now sits beneath the new one. Domain and
        // code decide together: -503 is kept in one domain and wrapped in the related-articles
        // domain, and -1100 is wrapped in the HTTP domain but kept in QtNetwork.
        bool wrapped;
    } cases[] = {
        {"no error", ZRError(), 1201, false},
        {"no network", ZRError(QStringLiteral("ZRSomeOperation"), -101), -101, false},
        {"service down", ZRError(QStringLiteral("ZRSomeOperation"), -503), -503, false},
        {"answer not usable", ZRError(QStringLiteral("ZRSomeOperation"), 1001), 1001, false},
        {"-504 kept, retried later", ZRError(QStringLiteral("ZRSomeOperation"), -504), -504, false},
        {"another code of ours", ZRError(QStringLiteral("ZRSomeOperation"), -500), 1201, true},
        {"related articles", ZRError(ZRDataFetcherRelatedArticlesErrorDomain, -503), 1201, true},
        {"a time-out is retried", ZRError(ZRHTTPErrorDomain, ZRHTTPErrorTimedOut), ZRHTTPErrorTimedOut, false},
        {"host not found is retried", ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCannotFindHost), -1003, false},
        {"file does not exist", ZRError(ZRHTTPErrorDomain, -1100), 1201, true},
        {"a bad address", ZRError(ZRHTTPErrorDomain, ZRHTTPErrorBadURL), 1201, true},
        {"a refused local peer", ZRError(ZRHTTPErrorDomain, ZRHTTPErrorLocalAddressRefused), 1201, true},
        {"another domain", ZRError(QStringLiteral("QtNetwork"), -1100), -1100, false},
    };
    const auto item = storedPublication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation is created but not queued, so cancelling is tested before any run starts.
        // Each case needs its own, because a cancelled operation keeps its state.
        const auto operation = fetcher->newOperation(item, fetcher, {});
        ASSERT_TRUE(operation);
        // The error must be set before the cancel, which decides from it what to leave on the
        // operation. The first case sets none.
        if (!c.error.isNull())
            operation->setError(c.error);
        operation->cancel();
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_EQ(operation->error().code(), c.code);
        // A mismatch stops the test, so the pointer is known to be set before it is dereferenced
        // below.
        ASSERT_EQ(operation->error().underlyingError() != nullptr, c.wrapped);
        if (c.wrapped) {
            EXPECT_EQ(operation->error().domain(), operation->className());
            EXPECT_EQ(*operation->error().underlyingError(), c.error);
        }
    }
}

TEST_F(DataFetcherTest, ACachingFetcherReusesTheResponseOfACurrentEventForTheSameQuery)
{
    fetcher->caches = true;
    // One hour in seconds, the time for which the event stored below counts as current.
    fetcher->interval = 3600;
    const auto item = storedPublication();
    ASSERT_TRUE(fetcher->persistFetchEventForManagedObject(*item, QStringLiteral("10.1000/first"),
                                                           QByteArray("cached answer")));
    const struct {
        const char* name;
        // Counted from the previous row, since the clock keeps its position: the rows are checked
        // at 10, 10 and 70 minutes. Only the last, 4200 seconds, is past the interval of 3600.
        qint64 minutesLater;
        const char* query;
        QVariant response;
    } cases[] = {
        {"current, same query", 10, "10.1000/first", QByteArray("cached answer")},
        {"current, another query", 0, "10.1000/second", QVariant()},
        {"no longer current", 60, "10.1000/first", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock->advance(std::chrono::minutes(c.minutesLater));
        fetcher->queryText = QString::fromLatin1(c.query);
        const auto operation = fetcher->newOperation(item, fetcher, {});
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->query(), fetcher->queryText);
        EXPECT_EQ(operation->requestType(), 1);
        // Without a usable event the response is an invalid variant, so the operation starts with
        // nothing from the cache.
        EXPECT_EQ(operation->queryResponse(), c.response);
    }
    // A fetcher that does not cache keeps no response in its events.
    fetcher->caches = false;
    // A second publication has no earlier event, so what is checked below was written by this
    // call.
    const auto other = storedPublication();
    const auto event = fetcher->persistFetchEventForManagedObject(*other, QStringLiteral("q"), QByteArray("r"));
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->queryResponse().isValid());
    EXPECT_EQ(event->query(), QVariant(QStringLiteral("q")));
}

// Collects the calls as text, so that one comparison covers both their kind and their order. The
// lock lets the queue's threads add notes while the test reads.
class RecordingObserver : public ZRDataFetcherOperationObserver {
public:
    void fetchOperationDidStart(const std::shared_ptr<ZRDataFetcherOperation>&) override { note("start"); }
    void fetchOperationDidFail(const std::shared_ptr<ZRDataFetcherOperation>& operation) override
    {
        note("fail " + QString::number(operation->error().code()));
    }
    void fetchOperationDidFinish(const std::shared_ptr<ZRDataFetcherOperation>& operation) override
    {
        // The event is looked up at the moment of the call, so the note shows that it was already
        // recorded when the finish was reported.
        note(QStringLiteral("finish, event ") + (operation->fetchEvent() ? "recorded" : "none"));
    }
    QStringList notes() const
    {
        // The list is copied under the lock, so the caller never reads it while a note is being
        // added.
        std::lock_guard lock(m_mutex);
        return m_notes;
    }

private:
    void note(const QString& text)
    {
        std::lock_guard lock(m_mutex);
        m_notes.append(text);
    }
    mutable std::mutex m_mutex;
    QStringList m_notes;
};

TEST_F(DataFetcherTest, ARunOnTheQueueTellsItsObserverAndRecordsItsEvent)
{
    // The stand-in's runs need no network.
    const auto item = storedPublication();
    const auto observer = std::make_shared<RecordingObserver>();
    // Caching has to be on before the run, or the event would be kept without the answer checked
    // below.
    fetcher->caches = true;
    fetcher->respondWith = QByteArray("fresh answer");
    const auto operation = fetcher->fetchDataForManagedObject(item, observer);
    ASSERT_TRUE(operation);
    fetcher->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fetcher->performed.load(), 1);
    EXPECT_EQ(observer->notes(), (QStringList{QStringLiteral("start"), QStringLiteral("finish, event recorded")}));
    const auto event = events->latestFetchEventForManagedObject(item.get(), fetcher->identifier());
    ASSERT_TRUE(event);
    EXPECT_EQ(operation->fetchEvent(), event);
    EXPECT_EQ(event->query(), QVariant(QStringLiteral("10.1000/first")));
    EXPECT_EQ(event->queryResponse(), QVariant(QByteArray("fresh answer")));
    EXPECT_EQ(event->run_count(), 1);

    // With the events' database closed a run records nothing.
    queueStore->closeDatabase();
    // The run itself still works and finishes normally; only the event is missing. A failure to
    // record must not turn into a failed fetch.
    const auto second = fetcher->fetchDataForManagedObject(item, observer);
    ASSERT_TRUE(second);
    fetcher->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fetcher->performed.load(), 2);
    EXPECT_EQ(second->fetchEvent(), nullptr);
    EXPECT_EQ(observer->notes().last(), QStringLiteral("finish, event none"));
}

TEST_F(DataFetcherTest, MoreImportantFetchersComeFirstThenByName)
{
    const auto other = ZRPlugin::create<StandInFetcher>(std::weak_ptr<ZRPluginDelegate>());
    other->setImportance(2.0);
    // A negative result sorts first, so 2.0 comes before 1.0. Both directions are checked because
    // sorting needs them to agree.
    EXPECT_LT(other->compare(*fetcher), 0);
    EXPECT_GT(fetcher->compare(*other), 0);
    other->setImportance(1.0);
    // At equal importance the names decide without regard to case. By character code the capital B
    // would come before the small a, and Beta would be first.
    other->displayName = QStringLiteral("alpha");
    fetcher->displayName = QStringLiteral("Beta");
    EXPECT_LT(other->compare(*fetcher), 0);
    EXPECT_GT(fetcher->compare(*other), 0);
}

} // namespace
