#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Message digests and checksums. Texts are digested as their UTF-8 bytes;
// digests are answered as lower-case hexadecimal text.
namespace zr {

// MD5: 32 hexadecimal digits.
QString md5DigestString(const QString& text);
QString md5DigestString(const QByteArray& data);

// An MD5 digest of bytes given piece by piece, as they are read or written.
class MD5Stream {
public:
    MD5Stream();
    ~MD5Stream();
    MD5Stream(const MD5Stream&) = delete;
    MD5Stream& operator=(const MD5Stream&) = delete;

    void add(const void* bytes, std::size_t count);
    // The digest of everything added, once; null when the digest failed.
    QString hex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// SHA-1: 40 hexadecimal digits.
QString sha1DigestString(const QString& text);
QString sha1DigestString(const QByteArray& data);

// HMAC-SHA256 of the text's UTF-8 bytes under the key's UTF-8 bytes, as
// standard Base64 with padding (not hexadecimal: request signatures carry it
// so).
QString sha256HMacWithKey(const QString& text, const QString& key);

// AES-128 in CBC mode without padding: the key is the first 16 bytes of the
// SHA-1 digest of the key text's UTF-8 bytes, the IV exactly 16 bytes. The data
// must already fill whole blocks of 16 bytes; otherwise, or when the IV has
// another length or the cipher fails, nothing is answered (and the failure
// logged without the key or the data).
std::optional<QByteArray> encryptedDataWithSha1Key(const QByteArray& data, const QString& keyText, const QByteArray& iv);

// CRC-32 with zlib's polynomial.
quint32 crc32Checksum(const QString& text);
quint32 crc32Checksum(const QByteArray& data);

} // namespace zr
