/*
 * Opens, closes, locks and flushes one full-text index for callers on any thread. Public calls put
 * small blocks on two queues held by a shared Private: one owns the state, the index reference and
 * the lock count, the other the flush timer and the last flush date. openIndex() and closeIndex()
 * change the state, and updateStep() then opens or closes the file to match, trying again by timer
 * when opening fails. waitUntilDone() drives that step and polls its result. A call that waits on
 * a queue must not be made from a block running on that same queue.
 */
#include "ZRFoundation/fulltext/ZRSearchIndex.h"

#include "ZRFoundation/fulltext/ZRStopWords.h"
#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRClock.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

constexpr auto retryDelay = std::chrono::milliseconds(100);
constexpr auto flushDelay = std::chrono::seconds(2);
constexpr qint64 flushAtOnceAfterMs = 60 * 1000;

std::mutex attempterMutex;
// Callers must hold attempterMutex for as long as they use the returned reference.
std::function<bool(qsizetype)>& recoveryAttempter()
{
    static std::function<bool(qsizetype)> attempter;
    return attempter;
}

} // namespace

// State shared by the public object and the blocks it queues. Blocks put on a queue with async()
// hold a shared pointer, so this can outlive the ZRSearchIndex until the last of them has run;
// timers hold a weak one and do not keep it alive.
struct ZRSearchIndex::Private : std::enable_shared_from_this<ZRSearchIndex::Private> {
    QUrl indexURL;
    QString indexName;
    QString path;

    // Owned by searchKitQueue.
    quint64 attemptCount = 0;
    // Limits retries, not openings: the first failure raises the count from 0 to 1, the 50th
    // raises it to 50, and the 51st ends in ZRSearchIndexStateFailed.
    const quint64 attemptMax = 50;
    qint64 privateState = ZRSearchIndexStateClosed;
    quint64 lockCount = 0;
    ZRSearchIndexRef indexRefPrivate;
    bool retryTimerPending = false;
    // A timer callback acts only while its own generation is the current one, so raising the
    // number silences a timer without removing it from the clock.
    quint64 retryTimerGeneration = 0;

    // Owned by flushQueue.
    bool flushTimerPending = false;
    quint64 flushTimerGeneration = 0;
    std::optional<QDateTime> lastFlushDate;

    std::atomic<quint64> flushCount{0};

    ZRDispatchQueue searchKitQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.searchindex.searchkit"));
    ZRDispatchQueue flushQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.searchindex.flush"));

    void scheduleIndexUpdate()
    {
        searchKitQueue.async([self = shared_from_this()] { self->updateStep(); });
    }

    // Both blocks go to the same serial queue, so the state is read after the step queued here has
    // run. Called from searchKitQueue itself, this would wait for ever.
    qint64 stateAfterForcedUpdate()
    {
        scheduleIndexUpdate();
        qint64 state = 0;
        searchKitQueue.sync([&] { state = privateState; });
        return state;
    }

    void cancelTimerForDelayedOpening()
    {
        retryTimerPending = false;
        ++retryTimerGeneration;
    }

    void repairInvalidState()
    {
        ZRLogError(QStringLiteral("ERROR: invalid index state '%1' for index ref with URL: %2")
                       .arg(privateState)
                       .arg(indexURL.toString()));
        privateState = indexRefPrivate ? ZRSearchIndexStateOpen : ZRSearchIndexStateClosed;
    }

    ZRSearchIndexRef openOrCreate()
    {
        ZRError error;
        // An existing file is only opened: when that fails, no new one is created over it, and the
        // properties below apply just to new files.
        if (QFileInfo::exists(path)) {
            std::unique_ptr<zr::searchindex::Index> index = zr::searchindex::Index::open(path, indexName, &error);
            return ZRSearchIndexRef(std::move(index));
        }
        zr::searchindex::IndexProperties properties;
        properties.minimumTermLength = 2;
        // A QSet has no fixed order, so the list is sorted to come out the same each time. Without
        // a set the index is still created.
        if (const std::optional<QSet<QString>> stopWords = ZRStopWords::defaultStopWords()) {
            properties.stopWords = QStringList(stopWords->begin(), stopWords->end());
            properties.stopWords.sort();
        }
        ZRLogInfo(QStringLiteral("Creating new search index at:%1").arg(indexURL.toString()));
        return ZRSearchIndexRef(zr::searchindex::Index::create(path, indexName, properties, &error));
    }

    // The update step; runs on searchKitQueue.
    void updateStep()
    {
        // Makes one move of the state machine per call. Open, Closed and Failed are resting
        // states, so the extra calls made while polling change nothing there.
        switch (privateState) {
        case ZRSearchIndexStateRetryPending:
        case ZRSearchIndexStateOpenPending: {
            // openIndex() can turn a pending close back into OpenPending while the reference is
            // held. The reference is then kept, since another openOrCreate() would replace it
            // without close().
            if (indexRefPrivate) {
                ZRLogError(QStringLiteral("ERROR: inconsistent index state '%1' for non-NULL index ref with URL: %2")
                               .arg(privateState)
                               .arg(indexURL.toString()));
                privateState = ZRSearchIndexStateOpen;
                return;
            }
            indexRefPrivate = openOrCreate();
            if (indexRefPrivate) {
                privateState = ZRSearchIndexStateOpen;
            } else if (attemptCount < attemptMax) {
                // A step forced by waitUntilDone() comes here as well as the timer's, and both use
                // the same budget, so 50 retries can be spent in less than 50 times 0.1 s.
                ++attemptCount;
                privateState = ZRSearchIndexStateRetryPending;
                if (!retryTimerPending) {
                    retryTimerPending = true;
                    const quint64 generation = ++retryTimerGeneration;
                    std::weak_ptr<Private> weak = weak_from_this();
                    ZRClock::shared()->after(retryDelay, searchKitQueue, [weak, generation] {
                        const std::shared_ptr<Private> self = weak.lock();
                        if (!self || !self->retryTimerPending || self->retryTimerGeneration != generation)
                            return;
                        // The pending flag must be cleared before the step runs; otherwise a
                        // further failure would find it still set and start no new timer.
                        self->cancelTimerForDelayedOpening();
                        self->updateStep();
                    });
                }
            } else {
                ZRLogError(QStringLiteral("ERROR: could not open search index after %1 attempts for URL: %2")
                               .arg(attemptMax)
                               .arg(indexURL.toString()));
                privateState = ZRSearchIndexStateFailed;
            }
            return;
        }
        case ZRSearchIndexStateClosePending:
            if (indexRefPrivate) {
                // The state stays ClosePending, and the unlock() that brings the count to 0 queues
                // the next step. The lock count decides when close() runs, not the number of
                // shared references.
                if (lockCount > 0)
                    return;
                indexRefPrivate->close();
                indexRefPrivate.reset();
            } else {
                ZRLogError(QStringLiteral("ERROR: inconsistent index state '%1' for NULL index ref with URL: %2")
                               .arg(privateState)
                               .arg(indexURL.toString()));
            }
            privateState = ZRSearchIndexStateClosed;
            return;
        case ZRSearchIndexStateOpen:
        case ZRSearchIndexStateClosed:
        case ZRSearchIndexStateFailed:
            return;
        default:
            repairInvalidState();
        }
    }

    // Runs on flushQueue.
    void cancelFlushTimer()
    {
        // The flush timer fields have no lock and rely on being changed on flushQueue, so a call
        // from elsewhere is logged and changes nothing.
        if (!(ZRDispatchQueue::current() == flushQueue)) {
            ZRLogSystem(QStringLiteral("WARNING: the method %1 should only be called in the context of the flush queue")
                            .arg(QStringLiteral("cancelFlushTimer")));
            return;
        }
        flushTimerPending = false;
        ++flushTimerGeneration;
    }

    // flushIndexNow() waits on flushQueue, so a block running there would wait for itself if it
    // called it directly. A background queue makes the call instead.
    void scheduleFlushIndexNowOnGlobalQueue()
    {
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([self = shared_from_this()] {
            self->flushIndexNow();
        });
    }

    // The two waits follow one another and are not nested, so neither queue is held while waiting
    // for the other. With no index open, the date is still set and the timer cancelled, but
    // flushCount stays as it is.
    void flushIndexNow()
    {
        bool flushed = false;
        searchKitQueue.sync([&] {
            if (indexRefPrivate) {
                ZRError error;
                if (!indexRefPrivate->flush(&error))
                    ZRLogError(QStringLiteral("ERROR: %1").arg(error.debugDescription()));
                // Set after a failed flush too: it records that an open index was there, and the
                // error is only logged.
                flushed = true;
            }
        });
        flushQueue.sync([&] {
            lastFlushDate = ZRClock::shared()->now();
            cancelFlushTimer();
        });
        if (flushed)
            ++flushCount;
    }
};

ZRSearchIndex::ZRSearchIndex(const QUrl& indexURL, const QString& indexName)
{
    if (!indexURL.isLocalFile()) {
        throw ZRException("SearchIndexNonPathURL",
                          QStringLiteral("The URL passed to initialize %1:%2 is not a file URL: %3")
                              .arg(QStringLiteral("ZRSearchIndex"))
                              .arg(quintptr(this), 0, 16)
                              .arg(indexURL.toString()));
    }
    d = std::make_shared<Private>();
    d->indexURL = indexURL;
    d->indexName = indexName;
    d->path = indexURL.toLocalFile();
}

ZRSearchIndex::~ZRSearchIndex()
{
    // Waiting on each queue lets the blocks queued before it finish; a timer that fires later
    // finds its generation outdated. The last reference must therefore not be released on either
    // queue.
    d->searchKitQueue.sync([&] { d->cancelTimerForDelayedOpening(); });
    d->flushQueue.sync([&] { d->cancelFlushTimer(); });
}

std::shared_ptr<ZRSearchIndex> ZRSearchIndex::searchKitIndexWithURL(const QUrl& indexURL, const QString& indexName)
{
    return std::make_shared<ZRSearchIndex>(indexURL, indexName);
}

const QUrl& ZRSearchIndex::indexURL() const
{
    return d->indexURL;
}

const QString& ZRSearchIndex::indexName() const
{
    return d->indexName;
}

void ZRSearchIndex::openIndex()
{
    d->searchKitQueue.async([self = d] {
        switch (self->privateState) {
        case ZRSearchIndexStateOpen:
            return;
        case ZRSearchIndexStateRetryPending:
        case ZRSearchIndexStateOpenPending:
            // A repeated request renews the retry budget.
            self->attemptCount = 0;
            return;
        case ZRSearchIndexStateClosed:
        case ZRSearchIndexStateFailed:
            // A new opening gets a budget of its own, so an index that once
            // failed is retried as fully as a fresh one.
            self->attemptCount = 0;
            self->privateState = ZRSearchIndexStateOpenPending;
            self->scheduleIndexUpdate();
            return;
        case ZRSearchIndexStateClosePending:
            // The reference still held stays open.
            self->privateState = ZRSearchIndexStateOpenPending;
            return;
        default:
            self->repairInvalidState();
        }
    });
}

void ZRSearchIndex::closeIndex()
{
    d->searchKitQueue.async([self = d] {
        switch (self->privateState) {
        case ZRSearchIndexStateRetryPending:
        case ZRSearchIndexStateOpen:
        case ZRSearchIndexStateOpenPending: {
            // Read before the state is overwritten. From OpenPending or RetryPending no step is
            // queued here; one already queued, the retry timer or waitUntilDone() brings the next.
            const bool wasOpen = self->privateState == ZRSearchIndexStateOpen;
            self->privateState = ZRSearchIndexStateClosePending;
            if (wasOpen && self->lockCount == 0)
                self->scheduleIndexUpdate();
            return;
        }
        case ZRSearchIndexStateClosePending:
        case ZRSearchIndexStateClosed:
        case ZRSearchIndexStateFailed:
            return;
        default:
            self->repairInvalidState();
        }
    });
}

// Each poll also runs updateStep(), so waiting moves an opening or closing forward. A caller that
// still holds lock() on an open index must not wait here for its close, as the count would never
// reach 0.
void ZRSearchIndex::waitUntilDone()
{
    d->searchKitQueue.sync([] {});
    const std::shared_ptr<ZRClock> clock = ZRClock::shared();
    const QDateTime start = clock->now();
    qint64 state = d->stateAfterForcedUpdate();
    std::chrono::milliseconds interval(100);
    while (state == ZRSearchIndexStateRetryPending || state == ZRSearchIndexStateClosePending
           || state == ZRSearchIndexStateOpenPending) {
        clock->sleepFor(interval);
        state = d->stateAfterForcedUpdate();
        const qint64 elapsed = start.msecsTo(clock->now());
        // The total time waited sets the next pause: after 12 s the polls come 1 s apart, after 2
        // minutes 10 s apart.
        if (elapsed < 10'000)
            interval = std::chrono::milliseconds(100);
        else if (elapsed < 60'000)
            interval = std::chrono::seconds(1);
        else if (elapsed < 300'000)
            interval = std::chrono::seconds(10);
        else if (elapsed < 1'800'000)
            interval = std::chrono::seconds(60);
        else
            interval = std::chrono::seconds(300);
    }
}

// Waits for the queue, so a close step that runs after the return sees the raised count and holds
// back. Locks add up: two calls need two unlock() calls.
void ZRSearchIndex::lock()
{
    d->searchKitQueue.sync([&] { ++d->lockCount; });
}

void ZRSearchIndex::unlock()
{
    d->searchKitQueue.async([self = d] {
        // The count is unsigned: lowering it from 0 would wrap to a huge value and put off closing
        // for good.
        if (self->lockCount == 0) {
            ZRLogError(QStringLiteral("ERROR: cannot unlock already unlocked search index for URL: %1")
                           .arg(self->indexURL.toString()));
            return;
        }
        --self->lockCount;
        if (self->lockCount == 0 && self->privateState == ZRSearchIndexStateClosePending)
            self->scheduleIndexUpdate();
    });
}

// The lock is taken before the reference is fetched, so a close cannot come between fetching and
// use. The block runs even when opening failed and must check the index for null.
void ZRSearchIndex::performWhileLocked(
    const std::function<void(const ZRSearchIndexRef& index, const ZRError& error)>& block)
{
    lock();
    ZRError error;
    const ZRSearchIndexRef index = getIndexRefWithError(&error);
    block(index, error);
    unlock();
}

ZRSearchIndexRef ZRSearchIndex::indexRef() const
{
    ZRSearchIndexRef index;
    d->searchKitQueue.sync([&] { index = d->indexRefPrivate; });
    return index;
}

// After a failure, a new call goes through openIndex() with a full retry budget again, so it can
// block for seconds before it gives up.
ZRSearchIndexRef ZRSearchIndex::getIndexRefWithError(ZRError* error)
{
    if (ZRSearchIndexRef index = indexRef())
        return index;
    openIndex();
    waitUntilDone();
    if (ZRSearchIndexRef index = indexRef())
        return index;
    const ZRError failure = openingError();
    ZRLogError(QStringLiteral("ERROR: %1").arg(failure.debugDescription()));
    zrSetError(error, failure);
    return nullptr;
}

ZRError ZRSearchIndex::openingError()
{
    ZRError error(ZRSpotlightControllerErrorDomain, 1, QStringLiteral("Couldn't open Spotlight Search Index."));
    error.setRecoverySuggestion(
        QStringLiteral("Tomely will need to rebuild the search index it maintains.") + QStringLiteral("\n\n")
        + QStringLiteral("Note that this process will take place in the background and can have a temporary impact "
                         "on performance that can take up to several hours. Search results can also be incomplete "
                         "until verification has finished."));
    error.setUserInfoValue(ZRLocalizedRecoveryOptionsErrorKey,
                           QStringList{QStringLiteral("Rebuild Index"), QStringLiteral("Later")});
    const std::lock_guard lock(attempterMutex);
    if (recoveryAttempter()) {
        // The error carries a copy, so an attempter set later does not change errors already made.
        error.setUserInfoValue(ZRRecoveryAttempterErrorKey,
                               QVariant::fromValue(ZRErrorRecoveryAttempter(recoveryAttempter())));
    }
    return error;
}

void ZRSearchIndex::setRecoveryAttempter(std::function<bool(qsizetype optionIndex)> attempter)
{
    const std::lock_guard lock(attempterMutex);
    recoveryAttempter() = std::move(attempter);
}

void ZRSearchIndex::flushIndexSoon()
{
    d->flushQueue.async([self = d] {
        const QDateTime now = ZRClock::shared()->now();
        // The first request counts as a flush just made, so it takes the timer path below.
        if (!self->lastFlushDate)
            self->lastFlushDate = now;
        // Limits how long steady requests can push the flush back: coming every second, they would
        // otherwise never let the 2 s run out.
        if (self->lastFlushDate->msecsTo(now) > flushAtOnceAfterMs) {
            self->scheduleFlushIndexNowOnGlobalQueue();
            self->cancelFlushTimer();
            return;
        }
        // A timer already waiting is set again, which pushes the flush back.
        self->flushTimerPending = true;
        // Requests at 0, 1 and 1.5 s start three timers, but only the last generation still
        // matches, which gives one flush at 3.5 s.
        const quint64 generation = ++self->flushTimerGeneration;
        std::weak_ptr<Private> weak = self;
        ZRClock::shared()->after(flushDelay, self->flushQueue, [weak, generation] {
            const std::shared_ptr<Private> owner = weak.lock();
            if (!owner || !owner->flushTimerPending || owner->flushTimerGeneration != generation)
                return;
            owner->scheduleFlushIndexNowOnGlobalQueue();
            owner->cancelFlushTimer();
        });
    });
}

void ZRSearchIndex::flushIndexNow()
{
    d->flushIndexNow();
}

// A snapshot: the state may have moved on by the time the caller looks at it.
ZRSearchIndexState ZRSearchIndex::state() const
{
    qint64 state = 0;
    d->searchKitQueue.sync([&] { state = d->privateState; });
    return ZRSearchIndexState(state);
}

quint64 ZRSearchIndex::lockCount() const
{
    quint64 count = 0;
    d->searchKitQueue.sync([&] { count = d->lockCount; });
    return count;
}

quint64 ZRSearchIndex::attemptCount() const
{
    quint64 count = 0;
    d->searchKitQueue.sync([&] { count = d->attemptCount; });
    return count;
}

quint64 ZRSearchIndex::attemptMax() const
{
    return d->attemptMax;
}

quint64 ZRSearchIndex::flushCount() const
{
    return d->flushCount;
}

std::optional<QDateTime> ZRSearchIndex::lastFlushDate() const
{
    std::optional<QDateTime> date;
    d->flushQueue.sync([&] { date = d->lastFlushDate; });
    return date;
}
