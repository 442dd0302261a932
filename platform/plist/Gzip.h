#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>

namespace zr {

// gzip (RFC 1952: deflate with the gzip header and CRC-32 trailer) at zlib's
// default level. Empty on failure, which only a lack of memory causes.
QByteArray gzippedData(const QByteArray& data, ZRError* error = nullptr);

// Inflates gzip data; several gzip members in a row are joined. Fails with an
// error, answering an empty array, for data that is not gzip (a bare zlib or
// deflate stream included), that is corrupt or cut short, or that would inflate
// past `maximumSize` bytes; a negative `maximumSize` stands for
// maximumUngzippedSize(), so a small input cannot make the process allocate
// without limit.
QByteArray ungzippedData(const QByteArray& data, ZRError* error = nullptr, qint64 maximumSize = -1);

// Whether the data begins with the gzip signature.
bool isGzippedData(const QByteArray& data);

// The process-wide cap on inflated sizes, 1 GiB unless changed.
inline constexpr qint64 defaultMaximumUngzippedSize = qint64(1) << 30;
qint64 maximumUngzippedSize();
void setMaximumUngzippedSize(qint64 bytes);

inline const QString GzipErrorDomain = QStringLiteral("ZRGzip");

enum GzipErrorCode : qint64 {
    GzipErrorCorrupt = 1, // not gzip data, or damaged
    GzipErrorTruncated = 2, // the stream ends before its trailer
    GzipErrorTooLarge = 3, // the inflated size passes the cap
    GzipErrorNoMemory = 4,
    GzipErrorEmpty = 5, // no data at all
};

} // namespace zr
