#pragma once

// Whoever wants the outcome of an operation. It asks for nothing: each kind of
// operation and its observers agree on what is called (by a subclass of both).
class ZROperationObserver {
public:
    virtual ~ZROperationObserver() = default;
};
