/*
 * Drives a paged search that learns its end from the results themselves, by comparing the
 * operation's result count before and after each fetch.
 */
#include "ZRFoundation/search/feedengines/ZRFeedEngineSupport.h"

#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

void zr::feeds::runRangedFetchLoop(ZRSearchEnginePluginOperation& op, quint64 pageSize)
{
    op.parseQuery();
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(op.baseURL()));
    if (!op.error().isNull() || op.isCancelled())
        return;
    const quint64 atStart = op.resultCount();
    if (op.itemsToRetrieve() == 0)
        return;
    // A negative batch size counts as 0, since the cast to unsigned would otherwise turn it into a
    // huge limit.
    const quint64 batch = static_cast<quint64>(std::max<qint64>(op.batchSize(), 0));
    while (true) {
        const quint64 before = op.resultCount();
        // With offset 20 and 10 results so far, the next range starts at 30 and is logged as
        // starting at 31.
        const quint64 start = op.offset() + before;
        const quint64 length = std::min(pageSize, op.itemsToRetrieve());
        ZRLogInfo(QStringLiteral("Fetching results %1-%2...").arg(start + 1).arg(start + length));
        op.fetchQueryRange({start, length});
        if (!op.error().isNull() || op.isCancelled() || op.totalResultCount() == 0)
            return;
        if (op.resultCount() == before || op.resultCount() - atStart > batch)
            return;
        if (op.itemsToRetrieve() == 0)
            return;
        op.reportIntermediateResults();
    }
}
