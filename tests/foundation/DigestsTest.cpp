#include "ZRFoundation/foundation/Digests.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(Digests, MD5OfUTF8Bytes)
{
    EXPECT_EQ(zr::md5DigestString(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("The quick brown fox jumps over the lazy dog")),
        QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    // The text is digested as UTF-8.
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("Zoë")), zr::md5DigestString(QByteArray("Zo\xC3\xAB")));
    EXPECT_NE(zr::md5DigestString(QStringLiteral("Zoë")), zr::md5DigestString(QByteArray("Zo\xEB")));
}

// Bytes given piece by piece digest as the same bytes given at once.
TEST(Digests, MD5OfAStreamEqualsTheDigestOfItsBytes)
{
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data.append(char(i * 7 % 251));
    zr::MD5Stream pieces;
    for (qsizetype at = 0; at < data.size(); at += 4093)
        pieces.add(data.constData() + at, std::size_t(std::min<qsizetype>(4093, data.size() - at)));
    EXPECT_EQ(pieces.hex(), zr::md5DigestString(data));
    zr::MD5Stream nothing;
    nothing.add(nullptr, 0);
    EXPECT_EQ(nothing.hex(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // A digest is answered once.
    EXPECT_TRUE(nothing.hex().isNull());
}

TEST(Digests, SHA1)
{
    EXPECT_EQ(zr::sha1DigestString(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(zr::sha1DigestString(QByteArray()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

TEST(Digests, CRC32WithTheZlibPolynomial)
{
    EXPECT_EQ(zr::crc32Checksum(QStringLiteral("abc")), 891568578u);
    EXPECT_EQ(zr::crc32Checksum(QStringLiteral("123456789")), 0xCBF43926u);
    EXPECT_EQ(zr::crc32Checksum(QString()), 0u);
    EXPECT_EQ(zr::crc32Checksum(QStringLiteral("ü")), zr::crc32Checksum(QByteArray("\xC3\xBC")));
}

} // namespace

// The vector was made with the openssl command-line tool: key = the first 16
// bytes of SHA-1("abc"), no padding, two blocks chained.
TEST(Digests, AES128CBCUnderTheSHA1DerivedKey)
{
    const std::optional<QByteArray> encrypted = zr::encryptedDataWithSha1Key(
        QByteArrayLiteral("YELLOW SUBMARINEyellow submarine"), QStringLiteral("abc"), QByteArrayLiteral("0123456789abcdef"));
    ASSERT_TRUE(encrypted.has_value());
    EXPECT_EQ(encrypted->toHex(), QByteArrayLiteral("755cdeaca7b90fea0ea14c6da9e50a508f9fdc8c9d6135daf381d9770775263f"));
}

TEST(Digests, EncryptionRefusesPartialBlocksAndWrongIVs)
{
    struct Case {
        QByteArray data;
        QByteArray iv;
    };
    const Case cases[] = {
        {QByteArray(15, 'a'), QByteArray(16, 'i')},
        {QByteArray(17, 'a'), QByteArray(16, 'i')},
        {QByteArray(16, 'a'), QByteArray(15, 'i')},
        {QByteArray(16, 'a'), QByteArray(17, 'i')},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(zr::encryptedDataWithSha1Key(c.data, QStringLiteral("k"), c.iv).has_value())
            << c.data.size() << " " << c.iv.size();
}
