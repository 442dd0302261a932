#pragma once

#include <QByteArray>
#include <QString>

// Message digests and checksums. Texts are digested as their UTF-8 bytes;
// digests are answered as lower-case hexadecimal text.
namespace zr {

// MD5: 32 hexadecimal digits.
QString md5DigestString(const QString& text);
QString md5DigestString(const QByteArray& data);

// SHA-1: 40 hexadecimal digits.
QString sha1DigestString(const QString& text);
QString sha1DigestString(const QByteArray& data);

// CRC-32 with zlib's polynomial.
quint32 crc32Checksum(const QString& text);
quint32 crc32Checksum(const QByteArray& data);

} // namespace zr
