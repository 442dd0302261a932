#include "ZRFoundation/foundation/Digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace zr {

namespace {

QString hexDigest(const QByteArray& data, const EVP_MD* type)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, type, nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace

QString md5DigestString(const QString& text)
{
    return md5DigestString(text.toUtf8());
}

QString md5DigestString(const QByteArray& data)
{
    return hexDigest(data, EVP_md5());
}

QString sha1DigestString(const QString& text)
{
    return sha1DigestString(text.toUtf8());
}

QString sha1DigestString(const QByteArray& data)
{
    return hexDigest(data, EVP_sha1());
}

quint32 crc32Checksum(const QString& text)
{
    return crc32Checksum(text.toUtf8());
}

quint32 crc32Checksum(const QByteArray& data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.constData());
    qsizetype remaining = data.size();
    // zlib counts in uInt; feed very large data in pieces.
    while (remaining > 0) {
        const uInt piece = uInt(std::min<qsizetype>(remaining, 1 << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        remaining -= piece;
    }
    return quint32(crc);
}

} // namespace zr
