#pragma once

#include "platform/core/ZRLog.h"
#include "tests/support/LogCapture.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace zr::test {

// Long enough that a loaded machine never hits it; only a real hang does.
inline constexpr std::chrono::seconds generousTimeout{20};

// Runs `work` on a thread of its own and answers whether it returned within the
// time-out. A deadlocked thread is left behind (detached) so the test can fail
// instead of hanging.
inline bool finishesWithin(std::function<void()> work, std::chrono::milliseconds timeout = generousTimeout)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([work = std::move(work), done] {
        work();
        done->set_value();
    });
    if (finished.wait_for(timeout) != std::future_status::ready) {
        runner.detach();
        return false;
    }
    runner.join();
    return true;
}

// A one-shot gate that blocks may wait on with a time-out.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    bool waitOpen(std::chrono::milliseconds timeout = generousTimeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_open; });
    }

    bool isOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts arrivals; waiters wait for a given count with a time-out.
class Counter {
public:
    int arrive()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
        return m_count;
    }

    bool waitFor(int count, std::chrono::milliseconds timeout = generousTimeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count >= count; });
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace zr::test
