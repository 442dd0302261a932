#pragma once

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <cstring>

namespace zr::detail {

// An error of `ZRPOSIXErrorDomain` for a failed system call: the code is the
// errno value, the failure reason the system's text for it.
inline ZRError posixError(int errorNumber, const QString& description)
{
    ZRError error(ZRPOSIXErrorDomain, errorNumber, description);
    error.setFailureReason(QString::fromLocal8Bit(std::strerror(errorNumber)));
    return error;
}

} // namespace zr::detail
