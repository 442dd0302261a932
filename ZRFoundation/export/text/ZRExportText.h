#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <memory>
#include <optional>

class ZRAuthor;
class ZRPublication;

namespace zr::exporting {

// The text without control characters (line breaks and tabs stay, a record
// format may carry them) and without invisible format characters such as
// zero-width joiners and direction marks.
QString cleanedText(const QString& text);

// "file://localhost" followed by the path percent-escaped as UTF-8 (the
// slashes kept); empty for an empty path.
QString localhostFileURLString(const QString& path);

// Each person's `standard_name`, in order; people without one are left out;
// a body's name without a comma ends in one ("UK TeX Users Group,").
QStringList standardNames(const QList<std::shared_ptr<ZRAuthor>>& people);

// For a destination whose folder is missing or not writable: logs
// "Destination not writable" and answers the error (code 1101, "The
// destination you want to export to does not seem to be writable.") of the
// sender; none for an empty destination or a writable folder.
std::optional<ZRError> unwritableDestinationError(const QString& senderClassName, const QUrl& destination);
// That error and log line, for callers that know the destination is unusable.
ZRError unwritableDestination(const QString& senderClassName);

// Writes the data to the path atomically (a temporary file renamed over it);
// false with the reason in `reason` when that failed.
bool writeDataAtomically(const QString& path, const QByteArray& data, QString* reason = nullptr);

} // namespace zr::exporting
