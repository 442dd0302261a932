#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Bookmarks: data that finds a file or folder again after it was renamed or
// moved nearby. The data (compact UTF-8 JSON, "tomelyBookmark": 1) holds the
// item's absolute path, its device and inode numbers and whether it is a
// folder.
namespace zr {

// Bookmark data for the existing item at a file URL; empty, with an error log,
// for a URL that is not a file URL or an item that does not exist.
QByteArray bookmarkData(const QUrl& fileURL);

// The same for a path (made absolute against the working folder).
QByteArray bookmarkData(const QString& path);

// The file URL the bookmark data leads to, or an empty URL (with the error log
// "Couldn't resolve file bookmark data. Last known path: %@\nError: %@").
// Resolution:
// 1. The stored path, when the item there still has the stored device and
//    inode.
// 2. Otherwise the item with the stored device, inode and kind, looked for in
//    the stored item's folder, then in the folder above it and in that folder's
//    subfolders (one level down), hidden entries included, links not followed,
//    at most 10,000 entries in all. This finds an item renamed in place, moved
//    to a sibling folder, or whose folder was renamed.
// 3. Otherwise the stored path when an item of the same kind is there (a file
//    replaced by a new one under the same name, as editors save).
// `needsUpdate` (when given) is set when the answer differs from what the data
// holds (another path or another inode), so that the caller makes new data.
// There is no user interface involved, so no resolution options are needed.
QUrl resolvedFileURLWithOptions(const QByteArray& bookmarkData, bool* needsUpdate = nullptr);

} // namespace zr
