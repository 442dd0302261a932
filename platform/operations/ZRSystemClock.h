#pragma once

#include "platform/operations/ZRClock.h"

// The real time: the system's date, delays on the dispatch timer thread.
class ZRSystemClock final : public ZRClock {
public:
    QDateTime now() const override;
    void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) override;
    void sleepFor(std::chrono::nanoseconds duration) override;
};
