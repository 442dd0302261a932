#pragma once

#include <QByteArray>
#include <optional>

// gzip (RFC 1952) compression of byte data.
namespace zr {

// The data in a gzip stream.
QByteArray gzippedData(const QByteArray& data);

// The data a gzip (or zlib) stream holds; none when the stream is damaged or
// cut short. Concatenated gzip members are read one after the other.
std::optional<QByteArray> ungzippedData(const QByteArray& data);

} // namespace zr
