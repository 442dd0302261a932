#pragma once

#include "platform/core/ZRError.h"
#include "platform/searchindex/ZRFullTextIndex.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

inline const QString ZRSpotlightControllerErrorDomain = QStringLiteral("ZRSpotlightControllerErrorDomain");

enum ZRSearchIndexState : qint64 {
    ZRSearchIndexStateRetryPending = 1, // an opening attempt failed; a retry runs 0.1 s later
    ZRSearchIndexStateOpen = 2, // the index is held
    ZRSearchIndexStateClosePending = 3, // closing waits for the lock count to reach 0
    ZRSearchIndexStateClosed = 4, // the state of a new object
    ZRSearchIndexStateOpenPending = 5, // the next update step opens or creates the file
    ZRSearchIndexStateFailed = 6, // the last allowed opening attempt failed
};

// The index reference handed to users: the open file, shared so that a user
// keeps it valid while it works even if a close is asked for meanwhile.
using ZRSearchIndexRef = std::shared_ptr<zr::searchindex::Index>;

// One full-text index file used inside the process, behind a small state
// machine so that any thread may ask for it to be opened, closed, flushed or
// used: every change of state runs on one serial queue, opening is retried
// 50 times 0.1 s apart, closing waits until nobody holds the index, and
// flushing is coalesced (2 s after the last request, at once when the last
// flush is more than 60 s old). Delays go through ZRClock.
//
// Owners make the object, openIndex() then waitUntilDone() before a batch of
// work, performWhileLocked() for each search or change, flushIndexSoon()
// after changes, and flushIndexNow(), closeIndex(), waitUntilDone() before
// they let it go.
class ZRSearchIndex {
public:
    // Raises the exception named "SearchIndexNonPathURL" for a URL that is no
    // file URL. Touches no file.
    ZRSearchIndex(const QUrl& indexURL, const QString& indexName);
    // Completes an update step already due and cancels both timers; an index
    // still open is not closed.
    ~ZRSearchIndex();
    ZRSearchIndex(const ZRSearchIndex&) = delete;
    ZRSearchIndex& operator=(const ZRSearchIndex&) = delete;

    static std::shared_ptr<ZRSearchIndex> searchKitIndexWithURL(const QUrl& indexURL, const QString& indexName);

    const QUrl& indexURL() const;
    const QString& indexName() const;

    // Both return at once; the change runs on the index's queue.
    void openIndex();
    void closeIndex();
    // Blocks until the state is 2, 4 or 6, polling with a growing interval;
    // there is no overall limit.
    void waitUntilDone();

    // The caller holds the index when lock() returns.
    void lock();
    void unlock();
    // Runs the block on the caller's thread while holding the lock, with the
    // index (null when it cannot be opened) and the error (set only then).
    void performWhileLocked(const std::function<void(const ZRSearchIndexRef& index, const ZRError& error)>& block);

    ZRSearchIndexRef indexRef() const;
    // The index, opening it and waiting when needed; null with the error of
    // code 1 in ZRSpotlightControllerErrorDomain otherwise.
    ZRSearchIndexRef getIndexRefWithError(ZRError* error = nullptr);

    void flushIndexSoon();
    void flushIndexNow();

    ZRSearchIndexState state() const;
    quint64 lockCount() const;
    quint64 attemptCount() const;
    quint64 attemptMax() const;
    // The time of the last flush; none until the first flush request.
    std::optional<QDateTime> lastFlushDate() const;
    // Flushes that reached an open file since the object was made.
    quint64 flushCount() const;

    // The error reported when the index cannot be opened.
    static ZRError openingError();
    // The Spotlight controller fills this with its rebuild of the indexes; the
    // error of an index that cannot be opened offers it as the first option.
    static void setRecoveryAttempter(std::function<bool(qsizetype optionIndex)> attempter);

    struct Private;

private:
    std::shared_ptr<Private> d;
};
