#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"

#include <functional>

// An operation whose work is a callback.
//
// Its main() reports the beginning and hands the callback to the default
// global queue, then returns at once: the operation queue counts it as finished
// while the callback may still run, and the delegate hears of the end on the
// main thread once the callback has returned.
class ZRBlockOperation : public ZROperation {
public:
    using PerformBlock = std::function<void()>;
    using NetworkErrorHandler = std::function<void(const ZRError& error)>;

    // Needs the network exactly when a network-error handler is given: when the
    // network is then not reachable, only the handler runs (with the network
    // error) and the delegate never hears of an end.
    ZRBlockOperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        PerformBlock performBlock, NetworkErrorHandler networkErrorHandler = {});

    void main() override;
    QString className() const override;

    PerformBlock performBlock() const;
    void setPerformBlock(PerformBlock block);
    NetworkErrorHandler networkErrorHandler() const;
    void setNetworkErrorHandler(NetworkErrorHandler handler);

private:
    mutable std::mutex m_blockMutex;
    PerformBlock m_performBlock;
    NetworkErrorHandler m_networkErrorHandler;
};
