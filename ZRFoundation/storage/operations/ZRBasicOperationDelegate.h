#pragma once

#include <memory>

class ZRBasicOperation;

// Hears, on the main thread, when a ZRBasicOperation begins and ends; both are
// optional.
class ZRBasicOperationDelegate {
public:
    virtual ~ZRBasicOperationDelegate() = default;

    virtual void didBeginOperation(const std::shared_ptr<ZRBasicOperation>& operation) { static_cast<void>(operation); }
    virtual void didFinishOperation(const std::shared_ptr<ZRBasicOperation>& operation)
    {
        static_cast<void>(operation);
    }
};
