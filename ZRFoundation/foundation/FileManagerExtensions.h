#pragma once

#include "platform/core/ZRError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// File-system helpers the whole framework shares: unique names, temporary and
// replacement folders, sizes, dates and digests of files, safe copies, the
// newest entry of a folder, and the user's standard folders.
namespace zr {

// Errors of these helpers that come from a system call: the code is the errno
// value, the description names the operation and the path.
inline const QString ZRPOSIXErrorDomain = QStringLiteral("ZRPOSIXErrorDomain");

// The name itself when nothing in `folder` has that name (a dangling link
// counts as taken), else "base-n.ext" ("%@-%ld") for the first free n from 1;
// a name without extension gets no dot. Gives up after n = 100000 and answers
// that last candidate. Creates nothing. Runs under the file manager's lock, so
// two threads asking at once are served one after the other (the caller still
// has to create the file before another caller can see the name as taken).
QString uniqueFilename(const QString& name, const QString& folder);

// Creates a new folder in the system temporary folder named from
// "<prefix>-tomelydXXXXXX" ("tomelydXXXXXX" without a prefix) and answers its
// path; an empty string (with a log line) on failure.
QString temporaryDirectoryPathWithPrefix(const QString& prefix = {});

// A path in the system temporary folder that nothing has yet
// ("tomely-" and a new UUID); creates nothing.
QString temporaryFilePath();

// A new, empty folder in which a replacement for the file at `fileURL` can be
// written and then renamed over it. It lies on the same file system as the
// file, so that the final rename is atomic: under the user's cache folder
// ("tomely/replacements") when that is on the file's device, otherwise a hidden
// folder (".tomely-replacement-XXXXXX") beside the file. The caller removes it
// when done. Empty for a non-file URL, a file whose folder does not exist, or
// when no folder can be created.
QUrl temporaryURLForReplacingFileAtURL(const QUrl& fileURL, ZRError* error = nullptr);

// Whether anything has this path, a dangling symbolic link included (a link is
// not followed).
bool itemExistsAtPath(const QString& path);

// Whether the item at `path` itself is a regular file: a symbolic link (even to
// a file), folder, pipe or device is not.
bool isRegularFileAtPath(const QString& path);

// Size in bytes of the file at `path` (symbolic links followed); 0 when there
// is no such file.
quint64 fileSizeAtPath(const QString& path);

// Modification date (UTC) of the item at `path`; a null date when it cannot be
// read.
QDateTime fileModificationDateAtPath(const QString& path);

// MD5 digest of the file's bytes as 32 lower-case hexadecimal digits, read in
// chunks; a null string for a missing path, a folder or an unreadable file.
QString md5DigestStringAtPath(const QString& path);

// Copies the file or folder tree at `sourcePath` to `destinationPath`,
// replacing whatever is there. The copy is written beside the destination
// under a temporary name first and then renamed into place, so a failed copy
// leaves the old destination as it was. Symbolic links inside a folder are
// copied as links; modification dates of files are kept. Refuses to copy a
// folder into itself.
bool copyOrOverwriteItemAtPath(const QString& sourcePath, const QString& destinationPath, ZRError* error = nullptr);

// Finds the most recently modified entry under the folder at `directoryURL`
// whose name `matching` accepts (every name when `matching` is empty). Hidden
// entries (names starting with ".") are skipped and not entered; symbolic links
// are not followed. A folder entry is a candidate unless `skipDirectories`, and
// is walked into unless `skipDescendents`. Answers the newest accepted entry
// and hands its modification date through `lastModifiedDate`; the list
// `earlierModifiedMatchingFileURLs` receives every other accepted entry,
// newest first (ties by path). An entry whose kind or date cannot be read makes
// the answer empty (with an error). A folder that cannot be listed is logged
// ("ERROR! Could not determine last modified date for file at URL '%@'"),
// reported through `error`, and the walk goes on.
QUrl lastModifiedFileURLUnderDirectoryAtURL(const QUrl& directoryURL,
    const std::function<bool(const QString& name)>& matching, bool skipDirectories, bool skipDescendents,
    QDateTime* lastModifiedDate = nullptr, QList<QUrl>* earlierModifiedMatchingFileURLs = nullptr,
    ZRError* error = nullptr);

// The user's standard folders on their XDG locations: the data home
// (~/.local/share), the documents folder and the cache home (~/.cache). Each
// falls back to the system temporary folder when the system names none.
QString applicationSupportFolder();
QString userDocumentsFolder();
QString cachesFolder();

// Flushes what is written at `path` to the disk: a file's bytes (its data only
// when `dataOnly`) or a folder's entries, so a name made in it survives a
// crash. False when the path cannot be opened or the flush fails.
bool syncToDisk(const QString& path, bool dataOnly = false);

// Flushes every path as syncToDisk does: the writes of all of them are started
// before the first one is waited for. False as soon as one fails; no further
// path is flushed after a failure.
bool syncEachToDisk(const QStringList& paths, bool dataOnly = false);

// Flushes each file's bytes, then each folder holding one of them once, so the
// files and their names last: what must be true before a row naming them
// commits. False when any fails; nothing more is flushed after a failure.
bool syncFilesAndFoldersToDisk(const QStringList& paths);

} // namespace zr
