#pragma once

#include "platform/core/ZRError.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Small helpers the engine's sources share: remote paths ("/" separated,
// whatever the transport) and waiting for a transport's completion.
namespace zr::sync {

// The path with one component appended ("/" between them, never doubled).
QString remoteJoined(const QString& path, const QString& component);
// The last component ("" for "/").
QString remoteLastComponent(const QString& path);
// The folder holding the last component ("/" for a top-level item).
QString remoteParent(const QString& path);

// Starts the operation, handing it a completion, and waits (without a time
// limit) until that completion has run; answers its metadata and error.
struct ZRWaitedResult {
    std::optional<QVariantMap> metadata;
    ZRError error;
};
ZRWaitedResult waitForMetadata(
    const std::function<void(std::function<void(const std::optional<QVariantMap>&, const ZRError&)>)>& start);

// Whether an error says that the item is not there: 404 and -1011 of the web
// transports, and "no such file" of the local ones (the system's ENOENT, the
// file manager's 260).
bool isNotFoundError(const ZRError& error);

// Whether an error of making a folder says that it is there already: 403, 405
// (what WebDAV servers answer MKCOL on an existing collection) and 409.
bool isFolderAlreadyThereError(const ZRError& error);

// Removes a file or a folder tree (temporary files of the engine); a failure
// is logged.
void removeItemLogging(const QString& path);

} // namespace zr::sync
