#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reading single members of an opened ZIP archive, by their path relative to
// the archive's root, whoever unpacks it.
class ZRZIPAccess {
public:
    using DataCompletion = std::function<void(const QByteArray& data, const ZRError& error)>;

    virtual ~ZRZIPAccess() = default;

    // Calls the completion (when given) with the member's bytes, or empty data
    // and the error, before it returns, on the caller's thread.
    virtual void decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion) = 0;
    // Copies the member to the path, which must not exist yet.
    virtual bool decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath,
        ZRError* error = nullptr) = 0;
    // Lets go of what the reader holds; harmless when repeated.
    virtual void close() = 0;
};
