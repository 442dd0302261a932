#pragma once

#include "platform/core/ZRLog.h"

#include <functional>

namespace zr {

// The main thread is the one that runs the Qt application object's event loop.
bool isMainThread();

// Runs the block on the main thread: at once when the caller is already there,
// otherwise queued on the main event loop without waiting.
void performOnMainThread(std::function<void()> block);

// Always queues the block on the main event loop, even from the main thread.
void enqueueOnMainThread(std::function<void()> block);

} // namespace zr

// Thread contracts checked at the top of a method: log the fault and return
// (with `returnValue` where the method answers something).
#define ZR_REQUIRE_MAIN_THREAD(...)                                                              \
    do {                                                                                         \
        if (!::zr::isMainThread()) {                                                             \
            ZRLogError(QStringLiteral("The method %1 should ONLY be called on the main thread")   \
                           .arg(QString::fromUtf8(__func__)));                                   \
            return __VA_ARGS__;                                                                  \
        }                                                                                        \
    } while (0)

#define ZR_FORBID_MAIN_THREAD(...)                                                               \
    do {                                                                                         \
        if (::zr::isMainThread()) {                                                              \
            ZRLogError(QStringLiteral("The method %1 should NOT be called on the main thread")    \
                           .arg(QString::fromUtf8(__func__)));                                   \
            return __VA_ARGS__;                                                                  \
        }                                                                                        \
    } while (0)
