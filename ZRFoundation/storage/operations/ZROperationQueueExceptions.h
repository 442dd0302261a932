#pragma once

#include "platform/core/ZRExceptions.h"

// The operations of a queue controller that runs on the process-wide shared
// queue belong to everyone's queue: suspending or resuming it is refused.
class ZRCannotSuspendAllOperationsException : public ZRException {
public:
    ZRCannotSuspendAllOperationsException()
        : ZRException("ZRCannotSuspendAllOperationsException",
            QStringLiteral("Trying to suspend operations of a queue controller that uses the shared operation queue"))
    { }
};

class ZRCannotResumeAllOperationsException : public ZRException {
public:
    ZRCannotResumeAllOperationsException()
        : ZRException("ZRCannotResumeAllOperationsException",
            QStringLiteral("Trying to resume operations of a queue controller that uses the shared operation queue"))
    { }
};
