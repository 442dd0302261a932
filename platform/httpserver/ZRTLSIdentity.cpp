#include "platform/httpserver/ZRTLSIdentity.h"

#include "platform/http/ZRHTTPClient.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BIOFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

QByteArray bioContents(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? QByteArray(data, int(length)) : QByteArray();
}

ZRError identityError(int code, const QString& what)
{
    return ZRError(QStringLiteral("ZRPOSIXErrorDomain"), code, what);
}

// Whether the PEM texts hold a certificate and the key that belongs to it.
bool identityMatches(const QByteArray& certificatePEM, const QByteArray& keyPEM)
{
    std::unique_ptr<BIO, BIOFree> certificateBIO(BIO_new_mem_buf(certificatePEM.constData(), int(certificatePEM.size())));
    std::unique_ptr<BIO, BIOFree> keyBIO(BIO_new_mem_buf(keyPEM.constData(), int(keyPEM.size())));
    if (!certificateBIO || !keyBIO)
        return false;
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(certificateBIO.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, PKeyFree> key(PEM_read_bio_PrivateKey(keyBIO.get(), nullptr, nullptr, nullptr));
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

std::optional<ZRTLSIdentity> makeIdentity(const QString& commonName)
{
    std::unique_ptr<EVP_PKEY, PKeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> certificate(X509_new());
    if (!key || !certificate)
        return std::nullopt;
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    QFile random(QStringLiteral("/dev/urandom"));
    if (!random.open(QIODevice::ReadOnly) || random.read(reinterpret_cast<char*>(serial), sizeof(serial)) != sizeof(serial))
        return std::nullopt;
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray cn = commonName.left(64).toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()),
        int(cn.size()), -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        return std::nullopt;

    std::unique_ptr<BIO, BIOFree> certificateBIO(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BIOFree> keyBIO(BIO_new(BIO_s_mem()));
    if (!certificateBIO || !keyBIO || PEM_write_bio_X509(certificateBIO.get(), certificate.get()) != 1
        || PEM_write_bio_PrivateKey(keyBIO.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    return ZRTLSIdentity{bioContents(certificateBIO.get()), bioContents(keyBIO.get())};
}

// Writes the file through a new name created with the mode, then renames it,
// so that the key is never readable by others, not even for a moment.
bool writePrivateFile(const QString& path, const QByteArray& bytes, mode_t mode, int* failure)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *failure = errno;
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            *failure = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            return false;
        }
        written += step;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        *failure = errno;
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

QByteArray ZRTLSIdentity::certificateDER() const
{
    return zr::http::certificateDER(certificatePEM);
}

std::optional<ZRTLSIdentity> ZRTLSIdentity::loadOrCreate(const QString& folder, const QString& commonName, ZRError* error)
{
    if (!QDir().mkpath(folder)) {
        zrSetError(error, identityError(EACCES, QStringLiteral("Could not create %1").arg(folder)));
        return std::nullopt;
    }
    const QString certificatePath = QDir(folder).filePath(QStringLiteral("certificate.pem"));
    const QString keyPath = QDir(folder).filePath(QStringLiteral("key.pem"));
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        ZRTLSIdentity kept{certificateFile.read(64 * 1024), keyFile.read(64 * 1024)};
        if (identityMatches(kept.certificatePEM, kept.privateKeyPEM)) {
            // A key that others could read is made private again.
            ::chmod(QFile::encodeName(keyPath).constData(), 0600);
            return kept;
        }
    }
    certificateFile.close();
    keyFile.close();
    std::optional<ZRTLSIdentity> made = makeIdentity(commonName);
    if (!made) {
        zrSetError(error, identityError(EINVAL, QStringLiteral("Could not make a certificate.")));
        return std::nullopt;
    }
    int failure = 0;
    if (!writePrivateFile(keyPath, made->privateKeyPEM, 0600, &failure)
        || !writePrivateFile(certificatePath, made->certificatePEM, 0644, &failure)) {
        zrSetError(error, identityError(failure, QStringLiteral("Could not write the certificate to %1").arg(folder)));
        return std::nullopt;
    }
    return made;
}
