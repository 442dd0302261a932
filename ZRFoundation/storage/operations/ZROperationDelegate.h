#pragma once

#include <memory>

class ZRLibraryStoreCoordinator;
class ZROperation;

// Who runs an operation and hears of it: the operation-queue controllers, and
// the plug-ins that run their own operations. Operations report on the thread
// that runs them.
class ZROperationDelegate {
public:
    virtual ~ZROperationDelegate() = default;

    // The library store the work is done for.
    virtual std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const = 0;
    virtual void didBeginOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    virtual void didFinishOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    // Sent by operations that report intermediate results.
    virtual void didUpdateOperation(const std::shared_ptr<ZROperation>& operation) { static_cast<void>(operation); }
};
