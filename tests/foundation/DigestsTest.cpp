/*
 * Checks the digest, checksum and encryption functions against known vectors, and checks that text
 * gives the same result as its UTF-8 bytes. The streaming digest is compared with the one-shot
 * digest of the same data. Encryption is tested with a fixed vector, then with changing keys and
 * IVs on two threads, and last with lengths that must be refused. A refused encryption shows as an
 * empty optional, so the tests look at has_value() or replace the missing result before comparing.
 */
#include "ZRFoundation/foundation/Digests.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(Digests, MD5OfUTF8Bytes)
{
    EXPECT_EQ(zr::md5DigestString(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("The quick brown fox jumps over the lazy dog")),
        QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    // The text is digested as UTF-8.
    EXPECT_EQ(zr::md5DigestString(QStringLiteral("Zoë")), zr::md5DigestString(QByteArray("Zo\xC3\xAB")));
    // ë is the two bytes C3 AB in UTF-8 but the single byte EB in Latin-1, so this fails if the
    // text is converted through Latin-1.
    EXPECT_NE(zr::md5DigestString(QStringLiteral("Zoë")), zr::md5DigestString(QByteArray("Zo\xEB")));
}

// Bytes given piece by piece digest as the same bytes given at once.
TEST(Digests, MD5OfAStreamEqualsTheDigestOfItsBytes)
{
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data.append(char(i * 7 % 251));
    zr::MD5Stream pieces;
    // 4093 is not a multiple of MD5's 64-byte block, so pieces end inside a block and the stream
    // has to carry the rest over. The data gives 17 full pieces (69581 bytes) and a last one of
    // 419, which std::min cuts to size.
    for (qsizetype at = 0; at < data.size(); at += 4093)
        pieces.add(data.constData() + at, std::size_t(std::min<qsizetype>(4093, data.size() - at)));
    EXPECT_EQ(pieces.hex(), zr::md5DigestString(data));
    zr::MD5Stream nothing;
    // A null pointer is accepted with length 0 and adds nothing, so the result is the digest of
    // the empty message.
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

// The cipher's state lives on between calls: each call must still encrypt
// under its own key and IV, whatever came before it, on any thread. The
// vectors were made with `openssl enc -aes-128-cbc -nopad`.
TEST(Digests, EachEncryptionUsesItsOwnKeyAndIV)
{
    const QByteArray plain = QByteArrayLiteral("YELLOW SUBMARINEyellow submarine");
    const QByteArray iv = QByteArrayLiteral("0123456789abcdef");
    const QByteArray otherIV = QByteArrayLiteral("fedcba9876543210");
    const QByteArray abc = QByteArrayLiteral("755cdeaca7b90fea0ea14c6da9e50a508f9fdc8c9d6135daf381d9770775263f");
    const QByteArray abd = QByteArrayLiteral("66cda3fd8eed8a85a768e465f073793a58ab98105eca897dedd24cbbf26f7b44");
    const QByteArray abcOtherIV = QByteArrayLiteral("8a9da26f4ec877d8aa7128c685cbb974ee6a9d32abcd3a8c292f65f75dfe2cc2");
    // A refusal becomes an empty string, which equals none of the vectors, so it shows up as a
    // failed comparison instead of a read from an empty optional.
    const auto hex = [&plain](const char* key, const QByteArray& vector) {
        return zr::encryptedDataWithSha1Key(plain, QString::fromLatin1(key), vector).value_or(QByteArray()).toHex();
    };
    struct Case {
        const char* key;
        const QByteArray* iv;
        const QByteArray* expected;
    };
    // The order matters: the same key twice, another key, back again, then a new IV under an
    // unchanged key, and back. A key or IV kept from the previous call would give the wrong
    // ciphertext at one of these steps.
    const Case sequence[] = {{"abc", &iv, &abc}, {"abc", &iv, &abc}, {"abd", &iv, &abd}, {"abc", &iv, &abc},
        {"abc", &otherIV, &abcOtherIV}, {"abc", &iv, &abc}, {"abd", &iv, &abd}};
    for (const Case& c : sequence)
        EXPECT_EQ(hex(c.key, *c.iv), *c.expected) << c.key << " " << c.iv->constData();
    // A refused call in between leaves the next one whole.
    EXPECT_FALSE(zr::encryptedDataWithSha1Key(QByteArray(15, 'a'), QStringLiteral("abc"), iv).has_value());
    EXPECT_EQ(hex("abc", iv), abc);

    int wrongOnTheOtherThread = 0;
    // Each thread counts its mismatches in its own variable, and the worker's counter is read only
    // after join(). The lambda captures locals by reference, so the join also has to come before
    // they go out of scope.
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            wrongOnTheOtherThread += hex("abd", iv) != abd;
    });
    int wrongOnThisThread = 0;
    for (int i = 0; i < 500; ++i)
        wrongOnThisThread += hex("abc", otherIV) != abcOtherIV;
    worker.join();
    EXPECT_EQ(wrongOnTheOtherThread, 0);
    EXPECT_EQ(wrongOnThisThread, 0);
}

TEST(Digests, EncryptionRefusesPartialBlocksAndWrongIVs)
{
    struct Case {
        QByteArray data;
        QByteArray iv;
    };
    // Each case has one wrong length, one byte below or above 16, while the other length is valid.
    // That way a refusal can only come from the length under test.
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
