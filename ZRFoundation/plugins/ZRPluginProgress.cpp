/*
 * Holds a progress state that other threads change under a mutex and passes it to followers on the
 * main thread, with a pending flag that merges changes made before a delivery runs.
 */
#include "ZRFoundation/plugins/ZRPluginProgress.h"

#include "platform/dispatch/ZRMainThread.h"

ZRPluginProgress::State ZRPluginProgress::state() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

void ZRPluginProgress::update(const std::function<void(State& state)>& change)
{
    {
        const std::lock_guard lock(m_mutex);
        const State before = m_state;
        change(m_state);
        // Operations end by the thousand; one delivery at a time is enough for
        // a widget that shows only the latest state.
        if (m_state == before || m_deliveryPending || m_followers.empty())
            return;
        m_deliveryPending = true;
    }
    zr::enqueueOnMainThread([weak = weak_from_this()] {
        if (const std::shared_ptr<ZRPluginProgress> self = weak.lock())
            self->deliver();
    });
}

void ZRPluginProgress::deliver()
{
    std::vector<std::pair<Token, Follower>> followers;
    State current;
    {
        const std::lock_guard lock(m_mutex);
        // Cleared in the same locked step that copies the state: a change made after this copy
        // queues a new delivery, so the last state is not lost.
        m_deliveryPending = false;
        followers = m_followers;
        current = m_state;
    }
    // Called on a copy and without the lock, so a follower may itself call follow, unfollow or
    // update without a deadlock.
    for (const auto& entry : followers)
        entry.second(current);
}

ZRPluginProgress::Token ZRPluginProgress::follow(Follower follower)
{
    const std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    m_followers.emplace_back(token, std::move(follower));
    return token;
}

void ZRPluginProgress::unfollow(Token token)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_followers, [token](const auto& entry) { return entry.first == token; });
}
