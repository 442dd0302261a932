#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The progress a plug-in controller shows while its plug-ins work: a bar with
// an icon, a title, a status line and a cancel button. The controller writes
// it from whichever thread reports; a widget of the app layer follows it on
// the main thread. Always owned by a std::shared_ptr.
class ZRPluginProgress : public std::enable_shared_from_this<ZRPluginProgress> {
public:
    struct State {
        QString iconName;
        QString title;
        QString status;
        // An indeterminate bar shows activity without a value.
        bool determinate = false;
        bool animating = false;
        double maximum = 0.0;
        double value = 0.0;
        bool operator==(const State&) const = default;
    };
    using Follower = std::function<void(const State& state)>;
    using Token = quint64;

    State state() const;
    // Changes the state under the model's lock; followers hear of it later,
    // on the main thread, once for any number of changes in between.
    void update(const std::function<void(State& state)>& change);

    // Followers are called on the main thread with the latest state.
    Token follow(Follower follower);
    void unfollow(Token token);

private:
    void deliver();

    mutable std::mutex m_mutex;
    State m_state;
    bool m_deliveryPending = false;
    Token m_nextToken = 1;
    std::vector<std::pair<Token, Follower>> m_followers;
};
