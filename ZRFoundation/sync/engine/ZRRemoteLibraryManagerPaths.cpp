/*
 * Helpers that cut and join "/" separated remote paths, turn a callback operation into a blocking
 * call, and sort errors by code. The path functions work on the text alone and ignore trailing
 * slashes, so "/a/b/" and "/a/b" give the same parent and last component. Nothing is kept between
 * calls.
 */
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerPaths.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace zr::sync {

QString remoteJoined(const QString& path, const QString& component)
{
    // Slashes at the seam are stripped from both sides before one is put back: "/a//" and "/b"
    // give "/a/b". The root shrinks to an empty base, so "/" and "b" give "/b".
    QString base = path;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return base + QLatin1Char('/') + tail;
}

QString remoteLastComponent(const QString& path)
{
    QString trimmed = path;
    // The size check keeps one slash, so "/" stays "/" and yields an empty component.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString remoteParent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // Covers both "/a" (slash at 0) and "a" (no slash, -1); "/a/b/" gives "/a".
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

ZRWaitedResult waitForMetadata(
    const std::function<void(std::function<void(const std::optional<QVariantMap>&, const ZRError&)>)>& start)
{
    struct Shared {
        std::mutex mutex;
        ZRWaitedResult result;
        ZRDispatchSemaphore done{0};
    };
    // Shared ownership keeps the semaphore alive while the completion is still inside signal(),
    // even if the waiter has already returned. A completion that runs within start is fine too:
    // the count is then 1 before the wait begins.
    const auto shared = std::make_shared<Shared>();
    start([shared](const std::optional<QVariantMap>& metadata, const ZRError& error) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->result.metadata = metadata;
            shared->result.error = error;
        }
        shared->done.signal();
    });
    shared->done.wait();
    const std::lock_guard lock(shared->mutex);
    return shared->result;
}

bool isFolderAlreadyThereError(const ZRError& error)
{
    return error.code() == 403 || error.code() == 405 || error.code() == 409;
}

bool isNotFoundError(const ZRError& error)
{
    if (error.isNull())
        return false;
    if (error.code() == 404 || error.code() == -1011)
        return true;
    // 260 and ENOENT count as "not found" in their own domains alone, whereas 404 and -1011 above
    // are accepted from any domain.
    if (error.domain() == QLatin1String("NSCocoaErrorDomain") && error.code() == 260)
        return true;
    return error.domain() == ZRPOSIXErrorDomain && error.code() == ENOENT;
}

void removeItemLogging(const QString& path)
{
    if (path.isEmpty())
        return;
    std::error_code code;
    // The overload with an error code reports failure without throwing, and a path that does not
    // exist is not a failure.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), code);
    if (code)
        ZRLogError(QStringLiteral("Failed to delete temp file at path '%1':%2")
                       .arg(path, QString::fromStdString(code.message())));
}

} // namespace zr::sync
