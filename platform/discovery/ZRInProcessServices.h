#pragma once

#include "platform/discovery/ZRServicePublisher.h"

#include <QList>

#include <functional>

// Where no daemon carries announcements, the services this process
// announces are still known to its own browsers, as the daemon would report
// a computer's own services back to it: a sync server learns of its own
// broadcast that way and has a local peer to advertise to the others.
namespace zr::discovery {

// A service announced under `token` (replacing what that token announced),
// or withdrawn.
void announceInProcess(quint64 token, const ZRPublishedService& service);
void withdrawInProcess(quint64 token);
quint64 nextInProcessToken();

// The services announced now, and the changes after, until the observer is
// removed; `handler` runs on the thread of the change, never under the
// registry's lock.
struct InProcessChange {
    ZRPublishedService service;
    bool announced = true;
};
QList<ZRPublishedService> servicesInProcess();
quint64 observeInProcess(std::function<void(const InProcessChange&)> handler);
void stopObservingInProcess(quint64 observer);

} // namespace zr::discovery
