/*
 * Checks gzip compression and decompression in memory: round trips, agreement with a file written
 * by the gzip tool, joined members, error codes and the cap on the inflated size. Compressor state
 * is kept per thread and the default cap is process-wide, so these tests also look at what one
 * call leaves for the next. Failures are read from two places, an empty result and the ZRError
 * that was passed in. An empty result alone proves no failure, since empty input also round-trips
 * to one.
 */
#include "platform/plist/Gzip.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The array starts
// uninitialised because the loop writes each byte.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Restores the process-wide cap after a test changes it.
struct LimitGuard {
    // Being a destructor, this also runs when an ASSERT leaves the test early, so a small cap
    // cannot reach later tests.
    ~LimitGuard() { zr::setMaximumUngzippedSize(zr::defaultMaximumUngzippedSize); }
};

TEST(Gzip, RoundTripsDataOfEveryShape)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()}, {"one byte", QByteArray("x")}, {"text", QByteArray("<plist>").repeated(5000)},
        {"random", randomBytes(300000, 7)}, // incompressible, so output outgrows the first guess
        {"zeros", QByteArray(3 << 20, '\0')}, // highly compressible, so the buffer must grow many times
    };
    for (const auto& [name, data] : cases) {
        ZRError error;
        const QByteArray compressed = zr::gzippedData(data, &error);
        // Even empty input gives a gzip header and trailer, so an empty result here means failure.
        ASSERT_FALSE(compressed.isEmpty()) << name;
        EXPECT_TRUE(zr::isGzippedData(compressed)) << name;
        EXPECT_EQ(compressed[2], '\x08') << name; // deflate method in the gzip header
        const QByteArray back = zr::ungzippedData(compressed, &error);
        EXPECT_TRUE(error.isNull()) << name << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(back.size(), data.size()) << name;
        EXPECT_TRUE(back == data) << name;
    }
}

// One compressor serves every call on a thread: nothing of one stream may
// leak into the next, whatever the one before left behind.
TEST(Gzip, EachCompressionStartsAfresh)
{
    const QByteArray record = QByteArray("<dict><key>title</key><string>On records</string></dict>").repeated(40);
    QByteArray alone;
    // A new thread starts with a compressor that no earlier call has used, which makes its output
    // the reference for the comparisons below.
    std::thread([&] { alone = zr::gzippedData(record); }).join();
    ASSERT_FALSE(alone.isEmpty());
    // The streams run in between leave different states behind: hardly compressible, highly
    // compressible, the same record, and nothing.
    for (const QByteArray& before : {randomBytes(300000, 3), QByteArray(1 << 20, 'a'), record, QByteArray()}) {
        (void)zr::gzippedData(before);
        EXPECT_EQ(zr::gzippedData(record), alone) << before.size();
    }
    EXPECT_EQ(zr::ungzippedData(alone), record);
}

TEST(Gzip, ReadsFileWrittenByTheGzipTool)
{
    QFile file(zr::test::fixturesPath() + QStringLiteral("/plist/settings.json.gz"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ZRError error;
    const QByteArray text = zr::ungzippedData(file.readAll(), &error);
    EXPECT_TRUE(text.startsWith("{\"name\": \"Library\"")) << error.localizedDescription().toStdString();
    EXPECT_TRUE(text.endsWith("}\n"));
}

TEST(Gzip, JoinsConsecutiveMembers)
{
    // Two complete gzip streams, each with its own header and trailer, are put end to end; the
    // reader must go on after the first.
    const QByteArray joined = zr::gzippedData("first ") + zr::gzippedData("second");
    ZRError error;
    EXPECT_EQ(zr::ungzippedData(joined, &error), QByteArray("first second"));
    EXPECT_TRUE(error.isNull());
}

TEST(Gzip, BadInputFailsWithTheReason)
{
    const QByteArray good = zr::gzippedData(QByteArray("some text to compress, some text to compress").repeated(50));
    QByteArray damaged = good;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    QByteArray badChecksum = good;
    // The last 8 bytes are the CRC-32 and then the length, 4 bytes each, so the sixth byte from
    // the end lies in the checksum and the compressed body stays intact.
    badChecksum[badChecksum.size() - 6] = char(badChecksum[badChecksum.size() - 6] ^ 0x01); // CRC-32 trailer
    // qCompress() puts a 4-byte length before its zlib stream, and mid(4) removes it. Cutting 12
    // bytes takes the 8-byte trailer and 4 bytes of the body, so the input ends in mid-stream and
    // counts as truncated, not corrupt.
    const std::tuple<const char*, QByteArray, qint64> cases[] = {
        {"empty", QByteArray(), zr::GzipErrorEmpty},
        {"plain text", QByteArray("not compressed"), zr::GzipErrorCorrupt},
        {"zlib stream", qCompress(QByteArray("zlib, not gzip")).mid(4), zr::GzipErrorCorrupt},
        {"damaged body", damaged, zr::GzipErrorCorrupt},
        {"bad checksum", badChecksum, zr::GzipErrorCorrupt},
        {"cut short", good.left(good.size() - 12), zr::GzipErrorTruncated},
        {"signature only", QByteArray("\x1f\x8b"), zr::GzipErrorTruncated},
        {"garbage after member", good + QByteArray("trailing junk"), zr::GzipErrorCorrupt},
    };
    for (const auto& [name, data, code] : cases) {
        ZRError error;
        EXPECT_TRUE(zr::ungzippedData(data, &error).isEmpty()) << name;
        EXPECT_EQ(error.domain(), zr::GzipErrorDomain) << name;
        EXPECT_EQ(error.code(), code) << name << ": " << error.localizedDescription().toStdString();
    }
}

TEST(Gzip, InflatedSizeIsCapped)
{
    // Has to exist before the cap is changed further down.
    LimitGuard guard;
    const QByteArray bomb = zr::gzippedData(QByteArray(8 << 20, '\0')); // 8 MiB in a few KiB
    // Makes sure the input is tiny, so that a refusal can only be about the inflated size.
    ASSERT_LT(bomb.size(), 64 * 1024);

    ZRError error;
    // The limit of 1 MiB is an eighth of what the data inflates to.
    EXPECT_TRUE(zr::ungzippedData(bomb, &error, 1 << 20).isEmpty());
    EXPECT_EQ(error.code(), zr::GzipErrorTooLarge);

    // Exactly at the limit is allowed; one byte less is not.
    error = {};
    EXPECT_EQ(zr::ungzippedData(bomb, &error, 8 << 20).size(), 8 << 20);
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(zr::ungzippedData(bomb, &error, (8 << 20) - 1).isEmpty());
    EXPECT_EQ(error.code(), zr::GzipErrorTooLarge);

    // The process-wide cap applies when no limit is passed.
    zr::setMaximumUngzippedSize(4096);
    EXPECT_EQ(zr::maximumUngzippedSize(), 4096);
    error = {};
    EXPECT_TRUE(zr::ungzippedData(bomb, &error).isEmpty());
    EXPECT_EQ(error.code(), zr::GzipErrorTooLarge);
    // The lowered cap still lets through output that fits, here 5 bytes against 4096.
    EXPECT_EQ(zr::ungzippedData(zr::gzippedData("small")), QByteArray("small"));
}

} // namespace
