#pragma once

#include "platform/core/ZRExceptions.h"

// Programming errors raised by the storage layer.

// An object's state contradicts what the operation needs (a row's type names a
// class outside the queried entity's family).
class ZRInvalidStateException : public ZRException {
public:
    explicit ZRInvalidStateException(const QString& reason)
        : ZRException("ZRInvalidStateException", reason)
    { }
};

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
