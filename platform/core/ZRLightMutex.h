#pragma once

#include <atomic>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// A mutex for locks taken very often and held for a few instructions (a
// stored object's fields, a node pool): taking and leaving it uncontended is
// one atomic operation each, where a pthread mutex adds its bookkeeping of
// kinds and owners. A waiter sleeps on the word itself, through the kernel's
// futex call rather than the standard library's waiting, whose shared tables
// are statics: threads still running while a program exits would reach
// them destroyed. Not recursive; it meets the standard's Lockable
// requirements, so std::lock_guard and std::unique_lock take it.
namespace zr {

class LightMutex {
public:
    LightMutex() = default;
    LightMutex(const LightMutex&) = delete;
    LightMutex& operator=(const LightMutex&) = delete;

    void lock()
    {
        int expected = Free;
        if (!m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }
    bool try_lock()
    {
        int expected = Free;
        return m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock()
    {
        if (m_state.exchange(Free, std::memory_order_release) == HeldWithWaiters)
            futex(FUTEX_WAKE_PRIVATE, 1);
    }

private:
    enum : int { Free = 0, Held = 1, HeldWithWaiters = 2 };

    void lockContended()
    {
        // Marked as awaited before sleeping, so that the holder's unlock
        // wakes a sleeper; whoever takes it so marked keeps the mark, since
        // others may still sleep.
        while (m_state.exchange(HeldWithWaiters, std::memory_order_acquire) != Free)
            futex(FUTEX_WAIT_PRIVATE, HeldWithWaiters);
    }

    // Waits while the word holds `value`, or wakes `value` sleepers.
    void futex(int operation, int value)
    {
        static_assert(sizeof(std::atomic<int>) == sizeof(int));
        syscall(SYS_futex, reinterpret_cast<int*>(&m_state), operation, value, nullptr, nullptr, 0);
    }

    std::atomic<int> m_state{Free};
};

} // namespace zr
