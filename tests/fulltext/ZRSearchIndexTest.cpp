/*
 * Checks how search text becomes a query, how stop words are loaded, and how ZRSearchIndex opens,
 * retries, locks, closes and flushes. The index tests run on a manual clock installed as the
 * shared one, so a retry or a delayed flush falls due only when a test advances it. Opening and
 * closing are requests that run later on the index's queue, so tests call state(), lastFlushDate()
 * or waitUntilDone() to let queued steps finish before they look or move time. Calls that block on
 * the clock run on a second thread while the test thread advances it.
 */
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/fulltext/ZRStopWords.h"
#include "ZRFoundation/fulltext/ZRSearchIndex.h"
#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "platform/core/ZRExceptions.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ZRSearchIndexTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The clock is shared by the whole process, so TearDown has to take it away again; a later
        // test would otherwise wait on a clock that nobody advances.
        ZRClock::setShared(m_clock);
        m_url = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("All.spotlightIndex")));
    }
    void TearDown() override { ZRClock::setShared(nullptr); }

    // Moves the clock on in steps of `step` while `work` runs on a thread of
    // its own; answers the steps taken (at most `maximumSteps`).
    int advanceWhile(const std::function<void()>& work, std::chrono::milliseconds step, int maximumSteps,
                     const ZRSearchIndex* barrier = nullptr)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        int steps = 0;
        while (!done && steps < maximumSteps) {
            // The wait is in real time and its result is ignored: after 50 ms the clock moves on
            // even if nobody sleeps on it, so work that waits in some other way cannot stall the
            // loop.
            m_clock->waitForSleepers(1, 50ms);
            // The work may have ended during the wait. Without this second look the clock would
            // move, and a step would be counted, after the end.
            if (done)
                break;
            m_clock->advance(step);
            ++steps;
            // What fell due has run on the index's queue before time moves on.
            if (barrier)
                barrier->state();
        }
        worker.join();
        return steps;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<ZRManualClock> m_clock = std::make_shared<ZRManualClock>();
    QUrl m_url;
};

} // namespace

TEST(ZRSearchKitQueryString, TurnsSearchTextIntoPrefixTermsJoinedByAnd)
{
    // A bare word gets a star, and neighbouring words are joined by AND unless an operator already
    // stands between them. Brackets and their inner spaces are kept. Words after a quote stay a
    // phrase without stars, and a missing closing quote is added, as in the first quoted case. The
    // last case differs: a single word after an unclosed quote keeps the quote and gets a star.
    const struct {
        const char* text;
        const char* query;
    } cases[] = {
        {"lung cancer", "lung* AND cancer*"},
        {"  lung \t  cancer ", "lung* AND cancer*"},
        {"lung", "lung*"},
        {"lung OR cancer", "lung* OR cancer*"},
        {"lung AND cancer", "lung* AND cancer*"},
        {"(lung cancer)", "(lung* AND cancer*)"},
        {"( lung cancer )", "( lung* AND cancer* )"},
        {"\"lung cancer", "\"lung cancer\""},
        {"\"lung cancer\"", "\"lung cancer\""},
        {"\"a", "\"a*"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(zr::searchKitQueryString(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.query)) << entry.text;
}

TEST(ZRStopWordsTest, ReadsTheShippedStopWordsAndLogsEachFailure)
{
    const std::optional<QSet<QString>> words = ZRStopWords::defaultStopWords();
    ASSERT_TRUE(words);
    const QStringList english = zr::searchindex::englishStopWords();
    EXPECT_EQ(words->size(), 132);
    // Compared as sets, so the order of the words in the file and in the built-in list does not
    // matter.
    EXPECT_EQ(*words, QSet<QString>(english.begin(), english.end()));

    zr::test::LogCapture log;
    QTemporaryDir folder;
    // Three failures follow, each with a log line of its own: a null path, a path with no file,
    // and valid JSON whose top level is an object where an array is expected.
    EXPECT_FALSE(ZRStopWords::stopWordsAtPath(QString()));
    EXPECT_EQ(log.count(QStringLiteral("StopWords.json appears to be missing from the app bundle.")), 1);
    EXPECT_FALSE(ZRStopWords::stopWordsAtPath(folder.filePath(QStringLiteral("none.json"))));
    EXPECT_EQ(log.count(QStringLiteral("Couldn't read StopWords.json (located at:")), 1);
    QFile object(folder.filePath(QStringLiteral("object.json")));
    ASSERT_TRUE(object.open(QIODevice::WriteOnly));
    object.write("{\"a\": 1}");
    object.close();
    EXPECT_FALSE(ZRStopWords::stopWordsAtPath(object.fileName()));
    EXPECT_EQ(log.count(QStringLiteral("Stopwords JSON was not of expected type (expected NSArray, got NSDictionary)")), 1);
}

TEST_F(ZRSearchIndexTest, OpeningAMissingFileCreatesItWithTheDefaultStopWords)
{
    zr::test::LogCapture log;
    const auto index = ZRSearchIndex::searchKitIndexWithURL(m_url, QStringLiteral("Tomely Library Spotlight Index"));
    // Making the object touches no disk: it starts closed, and the file appears only through
    // openIndex.
    EXPECT_EQ(index->state(), ZRSearchIndexStateClosed);
    EXPECT_FALSE(QFile::exists(m_url.toLocalFile()));
    index->openIndex();
    index->waitUntilDone();
    EXPECT_EQ(index->state(), ZRSearchIndexStateOpen);
    EXPECT_EQ(log.count(QStringLiteral("Creating new search index at:") + m_url.toString()), 1);
    const ZRSearchIndexRef ref = index->indexRef();
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->properties().minimumTermLength, 2);
    EXPECT_EQ(ref->properties().stopWords.size(), 132);
    index->closeIndex();
    index->waitUntilDone();
    EXPECT_EQ(index->state(), ZRSearchIndexStateClosed);
    EXPECT_FALSE(index->indexRef());
    // A second opening reads the file it made.
    index->openIndex();
    index->waitUntilDone();
    EXPECT_EQ(index->state(), ZRSearchIndexStateOpen);
    // The capture has run since before the first opening, so a count still at 1 shows that the
    // second opening created nothing.
    EXPECT_EQ(log.count(QStringLiteral("Creating new search index at:")), 1);
}

TEST_F(ZRSearchIndexTest, AnIndexThatCannotBeOpenedFailsAfterFiftyOneAttemptsATenthOfASecondApart)
{
    zr::test::LogCapture log;
    // The folder of the file is missing, so creation fails every time.
    const QUrl url = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("missing/PDF.spotlightIndex")));
    ZRSearchIndex index(url, QStringLiteral("Tomely Library Spotlight Index"));
    index.openIndex();
    // The request queues the update step; the second read comes after it.
    index.state();
    EXPECT_EQ(index.state(), ZRSearchIndexStateRetryPending);
    EXPECT_EQ(index.attemptCount(), 1);
    // The first attempt came with openIndex. These 49 steps bring the count from 1 to 50 with a
    // retry still pending. The step after the loop, 5 s after the first attempt, starts the 51st,
    // which gives up.
    for (int retry = 1; retry < 50; ++retry) {
        m_clock->advance(100ms);
        ASSERT_EQ(index.state(), ZRSearchIndexStateRetryPending) << retry;
    }
    EXPECT_EQ(index.attemptCount(), 50);
    m_clock->advance(100ms);
    EXPECT_EQ(index.state(), ZRSearchIndexStateFailed);
    EXPECT_EQ(log.count(QStringLiteral("ERROR: could not open search index after 50 attempts for URL: ") + url.toString()), 1);
    // A failed index leaves no timer behind, so it does not try again until somebody asks.
    EXPECT_EQ(m_clock->scheduledCount(), 0u);

    // The next opening gets a budget of its own: it retries instead of
    // failing at once.
    index.openIndex();
    index.state();
    EXPECT_EQ(index.state(), ZRSearchIndexStateRetryPending);
    EXPECT_EQ(index.attemptCount(), 1);

    // Waiting for it ends in the failed state, and the error.
    ZRError error;
    ZRSearchIndexRef ref;
    // The call blocks until the retries are used up, so it needs the worker thread. Passing the
    // index as the barrier lets each retry finish and schedule the next one before time moves on;
    // otherwise steps could pass with nothing due.
    const int steps = advanceWhile([&] { ref = index.getIndexRefWithError(&error); }, 100ms, 100000, &index);
    EXPECT_FALSE(ref);
    EXPECT_LT(steps, 100000);
    EXPECT_EQ(index.attemptCount(), 50);
    EXPECT_EQ(index.state(), ZRSearchIndexStateFailed);
    // The capture covers both rounds, so this is one line for each of the two failures. The
    // attempt count stays at 50 in the failed state, as the last attempt is not added to it.
    EXPECT_EQ(log.count(QStringLiteral("ERROR: could not open search index after 50 attempts")), 2);
    EXPECT_EQ(error.domain(), ZRSpotlightControllerErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Couldn't open Spotlight Search Index."));
    EXPECT_TRUE(error.localizedRecoverySuggestion().startsWith(
        QStringLiteral("Tomely will need to rebuild the search index it maintains.\n\nNote that")));
    EXPECT_EQ(error.userInfo().value(ZRLocalizedRecoveryOptionsErrorKey).toStringList(),
              (QStringList{QStringLiteral("Rebuild Index"), QStringLiteral("Later")}));

    // performWhileLocked still runs its block, with no index and the error.
    int chosen = -1;
    ZRSearchIndex::setRecoveryAttempter([&](qsizetype option) {
        chosen = int(option);
        return true;
    });
    bool ran = false;
    advanceWhile([&] {
        index.performWhileLocked([&](const ZRSearchIndexRef& lockedRef, const ZRError& lockedError) {
            ran = true;
            EXPECT_FALSE(lockedRef);
            EXPECT_EQ(lockedError.code(), 1);
            const auto attempter = lockedError.userInfo().value(ZRRecoveryAttempterErrorKey).value<ZRErrorRecoveryAttempter>();
            ASSERT_TRUE(attempter);
            EXPECT_TRUE(attempter(0));
        });
    }, 100ms, 100000, &index);
    // The handler holds a reference to a local variable of this test, so it must be removed before
    // the test returns.
    ZRSearchIndex::setRecoveryAttempter({});
    EXPECT_TRUE(ran);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(index.lockCount(), 0u);
}

TEST_F(ZRSearchIndexTest, ADamagedFileEndsInTheFailedState)
{
    QFile damaged(m_url.toLocalFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file exists but holds no index. Opening it takes the same way as a missing folder:
    // retries on the clock, then the failed state and error code 1.
    damaged.write(QByteArray(4096, '\x7f'));
    damaged.close();
    ZRSearchIndex index(m_url, QStringLiteral("Tomely Library Spotlight Index"));
    ZRError error;
    EXPECT_LT(advanceWhile([&] { EXPECT_FALSE(index.getIndexRefWithError(&error)); }, 100ms, 100000, &index), 100000);
    EXPECT_EQ(index.state(), ZRSearchIndexStateFailed);
    EXPECT_EQ(error.domain(), ZRSpotlightControllerErrorDomain);
    EXPECT_EQ(error.code(), 1);
}

TEST_F(ZRSearchIndexTest, OpeningAgainWhileARetryIsPendingRenewsTheBudget)
{
    ZRSearchIndex index(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("missing/All.spotlightIndex"))),
                        QStringLiteral("n"));
    index.openIndex();
    index.state(); // the request has queued its update step
    for (int retry = 0; retry < 30; ++retry) {
        // Reading the state lets the retry that just fell due run and schedule its successor, so
        // that no step of the clock is wasted.
        index.state();
        m_clock->advance(100ms);
    }
    // One attempt from openIndex and one for each of the 30 steps.
    EXPECT_EQ(index.attemptCount(), 31);
    index.openIndex();
    // The new request sets the count back at once but makes no attempt of its own, because the
    // pending retry is still scheduled. The first attempt of the new budget therefore needs a step
    // too, and failure comes after 51 steps, not 50.
    EXPECT_EQ(index.attemptCount(), 0);
    int retries = 0;
    // The bound of 200 ends the loop if the failed state is never reached.
    while (index.state() != ZRSearchIndexStateFailed && retries < 200) {
        m_clock->advance(100ms);
        ++retries;
    }
    EXPECT_EQ(retries, 51);
}

TEST_F(ZRSearchIndexTest, CloseWaitsForTheLastUserAndWaitUntilDoneWithIt)
{
    ZRSearchIndex index(m_url, QStringLiteral("n"));
    index.openIndex();
    index.waitUntilDone();
    // The lock stands for a user of the index. While it is held, closeIndex only marks the close
    // as pending and the index behind the reference stays usable.
    index.lock();
    const ZRSearchIndexRef held = index.indexRef();
    index.closeIndex();
    EXPECT_EQ(index.state(), ZRSearchIndexStateClosePending);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        index.waitUntilDone();
        waited = true;
    });
    // Two seconds pass on the manual clock. Each step first waits until the waiter sleeps, since
    // an advance made before that would not wake it.
    for (int step = 0; step < 20; ++step) {
        ASSERT_TRUE(m_clock->waitForSleepers(1, 10s));
        m_clock->advance(100ms);
    }
    EXPECT_FALSE(waited);
    // The user still holds a working index.
    EXPECT_TRUE(held->addText(QUrl(QStringLiteral("x-test:1")), QStringLiteral("still open")));
    index.unlock();
    // After the unlock the waiter still sleeps on the manual clock between its looks at the state,
    // so time has to go on until it notices the close.
    while (!waited) {
        if (m_clock->waitForSleepers(1, 50ms))
            m_clock->advance(100ms);
    }
    waiter.join();
    EXPECT_EQ(index.state(), ZRSearchIndexStateClosed);
    EXPECT_EQ(index.lockCount(), 0u);
}

TEST_F(ZRSearchIndexTest, CloseThenOpenWhileLockedKeepsTheSameIndexOpen)
{
    zr::test::LogCapture log;
    ZRSearchIndex index(m_url, QStringLiteral("n"));
    index.openIndex();
    index.waitUntilDone();
    // Kept for comparison: the close never takes effect under the lock, so the later opening must
    // find this same index and not load a second one.
    const ZRSearchIndexRef before = index.indexRef();
    index.lock();
    index.closeIndex();
    index.openIndex();
    EXPECT_EQ(index.state(), ZRSearchIndexStateOpenPending);
    index.waitUntilDone();
    EXPECT_EQ(index.state(), ZRSearchIndexStateOpen);
    EXPECT_EQ(index.indexRef(), before);
    // The update step finds an index reference while an opening is pending. It logs this once,
    // keeps the reference and returns to the open state.
    EXPECT_EQ(log.count(QStringLiteral("ERROR: inconsistent index state '5' for non-NULL index ref")), 1);
    index.unlock();
    EXPECT_EQ(index.state(), ZRSearchIndexStateOpen);
}

TEST_F(ZRSearchIndexTest, AnUnmatchedUnlockIsLoggedAndIgnored)
{
    zr::test::LogCapture log;
    ZRSearchIndex index(m_url, QStringLiteral("n"));
    index.unlock();
    // The count stays at 0, so a stray unlock cannot cancel out a later lock.
    EXPECT_EQ(index.lockCount(), 0u);
    EXPECT_EQ(log.count(QStringLiteral("ERROR: cannot unlock already unlocked search index for URL: ")), 1);
}

TEST_F(ZRSearchIndexTest, AWebURLIsRefused)
{
    try {
        // The URL is checked in the constructor, so the exception comes before any opening. FAIL
        // is reached only if nothing was thrown.
        ZRSearchIndex index(QUrl(QStringLiteral("https://example.org/All.spotlightIndex")), QStringLiteral("n"));
        FAIL() << "no exception";
    } catch (const ZRException& exception) {
        EXPECT_STREQ(exception.name(), "SearchIndexNonPathURL");
        EXPECT_TRUE(exception.reason().contains(QStringLiteral("is not a file URL: https://example.org/All.spotlightIndex")));
    }
}

TEST_F(ZRSearchIndexTest, FlushRequestsCoalesceAndAMinuteOfThemFlushesOnce)
{
    ZRSearchIndex index(m_url, QStringLiteral("n"));
    index.openIndex();
    index.waitUntilDone();
    // Each flush runs on a background queue; wait for it before moving on.
    auto settle = [&](quint64 expected) {
        for (int spin = 0; spin < 1000 && index.flushCount() < expected; ++spin)
            std::this_thread::sleep_for(5ms);
        return index.flushCount();
    };
    // A request every second for 150 s: flushes at 61 s and 122 s.
    for (int second = 0; second < 150; ++second) {
        index.flushIndexSoon();
        index.lastFlushDate(); // the request has reached its queue
        ASSERT_EQ(settle(second >= 122 ? 2 : second >= 61 ? 1 : 0), quint64(second >= 122 ? 2 : second >= 61 ? 1 : 0))
            << second;
        m_clock->advance(1s);
    }
    // The clock now stands at 150 s, so going back 150 and forward 122 gives the second flush. The
    // last request was made at 149 s, and the next step to 151 s makes its delayed flush due.
    EXPECT_EQ(index.lastFlushDate(), m_clock->now().addSecs(-150 + 122));
    EXPECT_EQ(index.flushCount(), 2u);
    // One more 2 s after the last request.
    m_clock->advance(1s);
    EXPECT_EQ(settle(3), 3u);
    m_clock->advance(10s);
    EXPECT_EQ(m_clock->scheduledCount(), 0u);
    EXPECT_EQ(index.flushCount(), 3u);

    // flushIndexNow restarts the count of 60 s.
    index.flushIndexNow();
    EXPECT_EQ(index.flushCount(), 4u);
    // The requests come 0 to 59 s after flushIndexNow, none of them past the 60 s limit. The clock
    // ends at 60 s while the delayed flush is due at 61 s, so the count stays at 4.
    for (int second = 0; second < 60; ++second) {
        index.flushIndexSoon();
        index.lastFlushDate();
        m_clock->advance(1s);
    }
    EXPECT_EQ(index.lastFlushDate(), m_clock->now().addSecs(-60));
    EXPECT_EQ(index.flushCount(), 4u);
}
