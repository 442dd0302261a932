#pragma once

#include "ZRFoundation/storage/operations/ZRBasicOperationDelegate.h"
#include "platform/core/ZRError.h"
#include "platform/operations/ZRPlatformOperation.h"

#include <atomic>
#include <mutex>

// An operation that starts itself on the main thread and finishes when its
// subclass says so (setIsFinished(true)), telling its delegate of both on the
// main thread and waiting for it. Its queue counts it as running until then.
//
// Subclasses put their work in performOperation(); main() must not be used.
class ZRBasicOperation : public ZRPlatformOperation {
public:
    // The delegate is not owned: whoever owns it clears it (or keeps it alive)
    // while the operation may still report.
    ZRBasicOperation(ZRBasicOperationDelegate* delegate, bool requiresNetworkConnection);
    // Stops the operation's observing of the default notification centre (where
    // subclasses may register with the operation as owner).
    ~ZRBasicOperation() override;

    // Off the main thread: starts on the main thread later and returns.
    void start() override;
    // Tells the delegate, sets the network error when the network is needed and
    // not reachable, and runs performOperation().
    virtual void startOperation();
    virtual void performOperation();
    // Raises ZRUnimplementedMethodException.
    void main() override;

    // A change (and only a change) is announced for "isExecuting" and
    // "isFinished"; finishing runs finishOperation() between the two.
    void setIsFinished(bool finished);
    virtual void finishOperation();

    bool isExecuting() const override;
    bool isFinished() const override;
    // The subclass's own flag, or a cancellation through cancel().
    bool isCancelled() const override;
    void setIsCancelled(bool cancelled);

    virtual QString className() const;

    ZRBasicOperationDelegate* operationDelegate() const;
    void setOperationDelegate(ZRBasicOperationDelegate* delegate);
    bool requiresNetworkConnection() const;
    void setRequiresNetworkConnection(bool required);
    ZRError error() const;
    void setError(const ZRError& error);

private:
    std::shared_ptr<ZRBasicOperation> sharedOperation();

    std::atomic<ZRBasicOperationDelegate*> m_delegate;
    std::atomic<bool> m_requiresNetworkConnection;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_errorMutex;
    ZRError m_error;
};
