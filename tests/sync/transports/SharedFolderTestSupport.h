#pragma once

#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

namespace zr::test::sync {

// One answer of an asynchronous operation, waited for, and how many answers
// came.
struct Answer {
    std::optional<QVariantMap> metadata;
    ZRError error;
    int calls = 0;
};

// Runs the operation with a completion that records its answer and waits for
// it (bounded: a transport that never answers fails the test instead of
// hanging it). A second answer within the grace period is counted too.
template <class Start> Answer waitFor(Start start)
{
    auto answer = std::make_shared<Answer>();
    auto mutex = std::make_shared<std::mutex>();
    ZRDispatchSemaphore done(0);
    start([answer, mutex, done](const std::optional<QVariantMap>& metadata, const ZRError& error) {
        {
            std::lock_guard lock(*mutex);
            answer->metadata = metadata;
            answer->error = error;
            ++answer->calls;
        }
        done.signal();
    });
    if (done.wait(std::chrono::seconds(20)))
        done.wait(std::chrono::milliseconds(20));
    std::lock_guard lock(*mutex);
    return *answer;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList namesIn(const std::optional<QVariantMap>& metadata)
{
    QStringList names;
    if (!metadata)
        return names;
    for (const QVariant& entry : metadata->value(QStringLiteral("ZRRemoteFileInfoDirectoryContentKey")).toList())
        names.append(QFileInfo(entry.toMap().value(QStringLiteral("ZRRemoteFileInfoPathKey")).toString()).fileName());
    names.sort();
    return names;
}

} // namespace zr::test::sync
