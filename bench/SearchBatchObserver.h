#pragma once

#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace bench {

// Hands each finished batch of a search to the loop that waits for it.
class SearchBatchObserver : public ZRSearchEngineObserver {
public:
    void didFinishSearchOperation(const ZRSearchEngineOperation& operation) override
    {
        const std::lock_guard lock(m_mutex);
        m_last = operation;
        m_changed.notify_all();
    }
    ZRSearchEngineOperation wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_last.has_value(); });
        ZRSearchEngineOperation batch = *m_last;
        m_last.reset();
        return batch;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<ZRSearchEngineOperation> m_last;
};

// Runs the query on the engine and then each further batch from the run
// details of the one before, once the observer has it, `batches` batches in
// all; answers the number of records they brought.
inline qint64 pageThroughBatches(ZRSearchEnginePluginController& controller,
    const std::shared_ptr<ZRSearchEnginePlugin>& engine, const QString& query, int batches)
{
    auto observer = std::make_shared<SearchBatchObserver>();
    qint64 records = 0;
    controller.performQuery(query, engine, {}, observer);
    for (int batch = 0; batch < batches; ++batch) {
        const ZRSearchEngineOperation finished = observer->wait();
        records += finished.results.size();
        if (batch + 1 < batches)
            controller.fetchNextBatchForQuery(
                std::nullopt, ZRSearchCollection::runDetailsForOperation(finished), engine, std::nullopt, observer);
    }
    return records;
}

} // namespace bench
