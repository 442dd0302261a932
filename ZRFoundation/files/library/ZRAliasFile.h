#pragma once

#include "platform/core/ZRError.h"

#include <QString>

// Alias files: small files inside the library that stand for a file kept
// elsewhere (the library does not copy it). Never a symbolic link, so that
// copying or syncing the library folder copies the alias and not the target.
//
// The content is compact UTF-8 JSON: {"tomelyAlias": 1, "target": absolute
// path, "bookmark": the foundation's bookmark object of the target (device
// and inode), "size": bytes, "mtime": seconds since 1970}. The target is
// found again the way bookmarks are (zr::resolvedFileURLWithOptions): at its
// path, or renamed or moved nearby.
namespace zr {

// Writes an alias of the existing item at `source` to `destination` (replaced
// when present). On failure NO, with `error` (domain "ZRAliasFile") described
// "Could not create alias." when the source cannot be described, "Could not
// save alias." when the file cannot be written.
bool aliasItemAtPath(const QString& source, const QString& destination, ZRError* error = nullptr);

// The path of the alias's target, or a null text when `path` is no readable
// alias file (a larger file than an alias can be is not read) or its target
// is gone. An alias whose target was found elsewhere is rewritten to point
// there.
QString itemForAliasAtPath(const QString& path);

} // namespace zr
