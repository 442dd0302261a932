#pragma once

#include "platform/core/ZRError.h"

#include <QString>

inline const QString ZRSQLiteFilesErrorDomain = QStringLiteral("ZRSQLiteFilesErrorDomain");

// Codes of ZRSQLiteFilesErrorDomain; every error names the file to blame.
enum ZRSQLiteFilesErrorCode : qint64 {
    // The database or its log is a link, folder, pipe or device.
    ZRSQLiteFilesErrorNotARegularFile = 1,
    // The copy could not be written.
    ZRSQLiteFilesErrorCannotCopy = 2,
};

namespace zr::sqlite {

// Copies the database file at `source` to `destination`, with its write-ahead
// log ("-wal") beside it when there is one, so the copy holds the changes not
// yet checkpointed. Both must be plain files: a link could lead anywhere on
// the disk and a pipe would block the reader forever. A log at the
// destination that the source lacks is removed, or SQLite would replay it
// onto the copy. NO, with the reason, when anything could not be copied.
bool copyDatabaseWithLog(const QString& source, const QString& destination, ZRError* error = nullptr);

} // namespace zr::sqlite
