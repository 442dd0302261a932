#pragma once

#include "platform/core/ZRExceptions.h"

// Programming errors raised by the storage layer (ZRInvalidStateException, which
// it raises too, lives with the shared exceptions).

class ZRInvalidSynchronousModeException : public ZRException {
public:
    explicit ZRInvalidSynchronousModeException(const QString& reason)
        : ZRException("ZRInvalidSynchronousModeException", reason)
    { }
};

class ZRInvalidAutovacuumModeException : public ZRException {
public:
    explicit ZRInvalidAutovacuumModeException(const QString& reason)
        : ZRException("ZRInvalidAutovacuumModeException", reason)
    { }
};
