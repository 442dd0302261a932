#include "ZRFoundation/foundation/Digests.h"

#include "platform/core/ZRLog.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace zr {

namespace {

QString hexOf(const unsigned char* digest, unsigned int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// The digest fetched from the provider once: a digest named by EVP_md5()
// alone is looked up again on every call, which costs more than hashing a
// short text. A fetched digest is safe to share between threads.
const EVP_MD* fetchedDigest(const char* name)
{
    return EVP_MD_fetch(nullptr, name, nullptr);
}

const EVP_MD* md5Digest()
{
    static const EVP_MD* const digest = fetchedDigest("MD5");
    return digest ? digest : EVP_md5();
}

const EVP_MD* sha1Digest()
{
    static const EVP_MD* const digest = fetchedDigest("SHA1");
    return digest ? digest : EVP_sha1();
}

QString hexDigest(const QByteArray& data, const EVP_MD* type)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, type, nullptr) != 1)
        return {};
    return hexOf(digest, length);
}

} // namespace

struct MD5Stream::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> handle{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool ok = false;
};

MD5Stream::MD5Stream()
    : m_context(std::make_unique<Context>())
{
    m_context->ok = m_context->handle && EVP_DigestInit_ex(m_context->handle.get(), md5Digest(), nullptr) == 1;
}

MD5Stream::~MD5Stream() = default;

void MD5Stream::add(const void* bytes, std::size_t count)
{
    if (m_context->ok && count > 0)
        m_context->ok = EVP_DigestUpdate(m_context->handle.get(), bytes, count) == 1;
}

QString MD5Stream::hex()
{
    if (!m_context->ok)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    m_context->ok = false;
    if (EVP_DigestFinal_ex(m_context->handle.get(), digest, &length) != 1)
        return {};
    return hexOf(digest, length);
}

QString md5DigestString(const QString& text)
{
    return md5DigestString(text.toUtf8());
}

QString md5DigestString(const QByteArray& data)
{
    return hexDigest(data, md5Digest());
}

QString sha1DigestString(const QString& text)
{
    return sha1DigestString(text.toUtf8());
}

QString sha1DigestString(const QByteArray& data)
{
    return hexDigest(data, sha1Digest());
}

QString sha256HMacWithKey(const QString& text, const QString& key)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256).toBase64());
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

namespace {

// A thread's cipher state, kept between calls: the cipher fetched from the
// provider once, a context reused for every message, and the key of the last
// key text. A sign-on token is a few blocks long, so a fresh context, a cipher
// looked up by name and a SHA-1 of the key text each time would cost several
// times the encryption itself.
struct CBCCipherState {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher{EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
        EVP_CIPHER_free};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
    QString keyText;
    unsigned char key[16] = {};
    // The key is derived from keyText; the context holds its schedule.
    bool hasKey = false;
    bool keyed = false;

    CBCCipherState() = default;
    CBCCipherState(const CBCCipherState&) = delete;
    CBCCipherState& operator=(const CBCCipherState&) = delete;
    // The key stays in memory no longer than the thread.
    ~CBCCipherState() { OPENSSL_cleanse(key, sizeof key); }
};

} // namespace

std::optional<QByteArray> encryptedDataWithSha1Key(const QByteArray& data, const QString& keyText, const QByteArray& iv)
{
    constexpr int blockSize = 16;
    if (iv.size() != blockSize || data.size() % blockSize != 0) {
        ZRLogError(QStringLiteral("Encryption refused: %1 data bytes, %2 IV bytes").arg(data.size()).arg(iv.size()));
        return std::nullopt;
    }
    thread_local CBCCipherState state;
    EVP_CIPHER_CTX* context = state.context.get();
    if (!state.hasKey || state.keyText != keyText) {
        state.hasKey = false;
        state.keyed = false;
        const QByteArray keyBytes = keyText.toUtf8();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(keyBytes.constData(), size_t(keyBytes.size()), digest, &length, sha1Digest(), nullptr) == 1
            && length >= unsigned(blockSize)) {
            std::copy(digest, digest + blockSize, state.key);
            state.keyText = keyText;
            state.hasKey = true;
        }
        OPENSSL_cleanse(digest, sizeof digest);
    }
    QByteArray out(data.size() + blockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // The context keeps the key's schedule and the padding setting: for the
    // key of the last call only the IV is set again. Should a context not
    // keep them, the output would not be the input's length, and the message
    // is encrypted again from a full set-up.
    const auto encrypted = [&](bool reuse) {
        written = 0;
        finalWritten = 0;
        const EVP_CIPHER* cipher = state.cipher ? state.cipher.get() : EVP_aes_128_cbc();
        const bool initialised = reuse ? EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, ivBytes) == 1
                                       : EVP_EncryptInit_ex(context, cipher, nullptr, state.key, ivBytes) == 1
                && EVP_CIPHER_CTX_set_padding(context, 0) == 1;
        return initialised
            && EVP_EncryptUpdate(context, outBytes, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                   int(data.size())) == 1
            && EVP_EncryptFinal_ex(context, outBytes + written, &finalWritten) == 1
            && written + finalWritten == data.size();
    };
    const bool ok = state.hasKey && context && ((state.keyed && encrypted(true)) || encrypted(false));
    state.keyed = ok;
    if (!ok) {
        ZRLogError(QStringLiteral("Encryption failed in the cipher"));
        return std::nullopt;
    }
    out.resize(written + finalWritten);
    return out;
}

} // namespace zr
