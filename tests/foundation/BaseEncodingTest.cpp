/*
 * Pins down two Base64 forms, the standard alphabet with padding and the URL-safe one without. The
 * encoders return QString and the decoders take bytes, which is why round trips pass through
 * toLatin1. Decoding is lenient: characters outside the decoder's own alphabet are skipped, not
 * reported.
 */
#include "ZRFoundation/foundation/BaseEncoding.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace {

TEST(Base64, RFC4648Vectors)
{
    // Each row holds the plain text, its padded form and its URL-safe form. Lengths 0 to 6 meet
    // every remainder modulo 3 at least twice.
    const std::vector<std::tuple<const char*, const char*, const char*>> vectors{{"", "", ""}, {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"}, {"foobar", "Zm9vYmFy", "Zm9vYmFy"}};
    for (const auto& [plain, standard, urlSafe] : vectors) {
        EXPECT_EQ(zr::base64Encoded(QByteArray(plain)), QString::fromLatin1(standard)) << plain;
        EXPECT_EQ(zr::base64URLSafeEncoded(QByteArray(plain)), QString::fromLatin1(urlSafe)) << plain;
        EXPECT_EQ(zr::base64Decoded(QByteArray(standard)), QByteArray(plain)) << standard;
        EXPECT_EQ(zr::base64URLSafeDecoded(QByteArray(urlSafe)), QByteArray(plain)) << urlSafe;
    }
}

TEST(Base64, URLSafeAlphabetReplacesPlusAndSlash)
{
    // These 24 bits split into the six-bit values 62, 63, 62, 63, exactly the two positions where
    // the alphabets differ.
    const QByteArray bytes("\xFB\xFF\xBF", 3);
    EXPECT_EQ(zr::base64Encoded(bytes), QStringLiteral("+/+/"));
    EXPECT_EQ(zr::base64URLSafeEncoded(bytes), QStringLiteral("-_-_"));
    EXPECT_EQ(zr::base64URLSafeDecoded("-_-_"), bytes);
    EXPECT_EQ(zr::base64Decoded("+/+/"), bytes);
    // Each decoder skips the other alphabet's two characters.
    EXPECT_EQ(zr::base64Decoded("-_-_"), QByteArray());
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet)
{
    EXPECT_EQ(zr::base64Decoded("Zm9v\r\nYmFy"), QByteArray("foobar"));
    EXPECT_EQ(zr::base64Decoded(" Z m 9 v Y g = = "), QByteArray("foob"));
    EXPECT_EQ(zr::base64Decoded("Zm9v*Yg"), QByteArray("foob"));
    // A lone final character cannot make a byte.
    EXPECT_EQ(zr::base64Decoded("Zm9vY"), QByteArray("foo"));
    EXPECT_EQ(zr::base64URLSafeDecoded("Zm9vYg=="), QByteArray("foob"));
}

TEST(Base64, AllByteValuesRoundTrip)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // A step of 37 leaves remainder 1 modulo 3, so successive lengths take the three padding cases
    // in turn. Qt's own encoder serves as the reference.
    for (int length = 0; length <= 256; length += 37) {
        const QByteArray part = bytes.left(length);
        EXPECT_EQ(zr::base64Decoded(zr::base64Encoded(part).toLatin1()), part);
        EXPECT_EQ(zr::base64URLSafeDecoded(zr::base64URLSafeEncoded(part).toLatin1()), part);
        EXPECT_EQ(zr::base64Encoded(part), QString::fromLatin1(part.toBase64()));
    }
}

TEST(Base64, ShortIdentifierFromAUUID)
{
    // The first six bytes of a record's UUID give an eight-character key.
    const QByteArray uuid = QUuid(QStringLiteral("12345678-9abc-def0-1234-56789abcdef0")).toRfc4122();
    // Six bytes are 48 bits, hence exactly eight characters and no padding to drop.
    EXPECT_EQ(zr::base64URLSafeEncoded(uuid.left(6)), QStringLiteral("EjRWeJq8"));
}

} // namespace
