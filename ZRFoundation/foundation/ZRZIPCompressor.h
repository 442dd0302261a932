#pragma once

#include "platform/core/ZRError.h"

#include <QString>

inline const QString ZRZIPCompressorErrorDomain = QStringLiteral("ZRZIPCompressorErrorDomain");

// Codes of ZRZIPCompressorErrorDomain.
enum ZRZIPCompressorErrorCode : qint64 {
    // The item to compress does not exist.
    ZRZIPCompressorErrorSourceNotFound = 1,
    // The archive cannot be written (also: no archive path given).
    ZRZIPCompressorErrorCannotWrite = 2,
    // A folder (not a symbolic link to one) is where the archive should go.
    ZRZIPCompressorErrorTargetIsFolder = 3,
    // A file to compress cannot be read.
    ZRZIPCompressorErrorCannotRead = 4,
};

// Writes ZIP archives.
class ZRZIPCompressor {
public:
    // Zips the file or folder tree at `path` into a ZIP archive at `zipPath`,
    // synchronously. A file becomes one entry named by its last path
    // component; a folder becomes one entry per regular file below it, named
    // by its path relative to the folder (the folder's own name is not part of
    // the names, and folders get no entries of their own). Symbolic links are
    // followed (a link that leads back up the tree is not walked twice). Names
    // are stored as UTF-8, with Unix permissions and modification dates. The
    // archive is written beside `zipPath` under a temporary name and renamed
    // over it at the end, so an archive already there stays intact when
    // writing fails, and a symbolic link at `zipPath` (also one to a folder)
    // is replaced by the archive, never written through.
    bool compressFileAtPath(const QString& path, const QString& zipPath, ZRError* error = nullptr) const;
};
