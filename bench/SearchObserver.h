#pragma once

#include "ZRFoundation/model/collections/ZRSearchEngine.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace bench {

// Hands each finished search operation (a query or a further batch) to the
// loop that waits for it.
class FinishedSearchObserver : public ZRSearchEngineObserver {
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
        ZRSearchEngineOperation finished = *m_last;
        m_last.reset();
        return finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<ZRSearchEngineOperation> m_last;
};

} // namespace bench
