#pragma once

class ZRFSEvent;
class ZRFSEventObserver;

// Receives the events of a ZRFSEventObserver, on the queue the observer was
// started with.
class ZRFSEventObserverDelegate {
public:
    virtual ~ZRFSEventObserverDelegate() = default;
    virtual void eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event) = 0;
};
