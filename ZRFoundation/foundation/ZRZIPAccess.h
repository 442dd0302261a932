#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace zr {

// A member path that stays inside the archive's root: not empty, not absolute
// (also not "\\x" or "C:x"), and without a ".." component (also between
// backslashes). Member paths come from package records, so they are checked
// before anything is read or copied.
inline bool isSafeArchiveMemberPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()))
        return false;
    for (const QString& part : QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace zr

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
