/*
 * Checks storing dictionaries and arrays as gzipped XML property lists and reading them back. The
 * dictionary reader is lenient and takes XML, binary and JSON, gzipped or plain, while the array
 * reader refuses plain data and JSON. Failure shows in three ways that the tests compare: an empty
 * value, ok set to false, and one logged error. CapturedLog collects those errors, and it must
 * exist before the calls it is to observe.
 */
#include "platform/plist/GzippedPropertyLists.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/plist/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Replaces the log sink for as long as it lives. The sink holds a pointer to this object, so the
// destructor must remove it before the members go.
struct CapturedLog {
    std::mutex mutex;
    QStringList errors;

    CapturedLog()
    {
        zr::log::setSink([this](ZRLogFlag flag, const QString& line) {
            // The lock allows for lines arriving on another thread than the one calling take().
            std::lock_guard lock(mutex);
            if (flag == ZRLogFlagError)
                errors.append(line);
        });
    }
    ~CapturedLog() { zr::log::setSink({}); }
    QStringList take()
    {
        // Flushing comes before locking, because the sink takes the same mutex and could not
        // deliver a line while it is held here.
        zr::log::flush();
        std::lock_guard lock(mutex);
        // Also empties the list, so in a loop each case sees only its own errors.
        return std::exchange(errors, {});
    }
};

QByteArray fixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + QStringLiteral("/plist/") + QLatin1String(name));
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. If the file
    // does not open, the test is marked as failed and goes on with empty data.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Mixes text, integer, real, bytes, boolean and date, partly inside a nested list, so one
// comparison covers these types. The date is in UTC, independent of the machine's time zone.
const QVariantMap sample{
    {"name", QStringLiteral("Library")},
    {"count", qint64(3)},
    {"nested", QVariantMap{{"list", QVariantList{1.5, QByteArray("\x01\x02"), true}}}},
    {"created_at", QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0), Qt::UTC)},
};

TEST(GzippedPropertyLists, DictionaryIsStoredAsGzippedXMLAndReadBack)
{
    CapturedLog log;
    const QByteArray data = zr::gzippedDictionary(sample);
    ASSERT_TRUE(zr::isGzippedData(data));
    EXPECT_TRUE(zr::ungzippedData(data).startsWith("<?xml")); // the stored form is XML text
    // Starts as the opposite of the expected value, so the check also proves that the reader wrote
    // to it.
    bool ok = false;
    EXPECT_EQ(zr::dictionaryWithGzippedData(data, &ok), sample);
    EXPECT_TRUE(ok);

    // The empty dictionary, kept once made, is stored the same way every time.
    const QByteArray empty = zr::gzippedDictionary({});
    ASSERT_TRUE(zr::isGzippedData(empty));
    EXPECT_TRUE(zr::ungzippedData(empty).contains("<dict/>")) << zr::ungzippedData(empty).toStdString();
    ok = false;
    EXPECT_TRUE(zr::dictionaryWithGzippedData(empty, &ok).isEmpty());
    EXPECT_TRUE(ok);
    // Compares the compressed bytes themselves, so the output must not vary between calls.
    EXPECT_EQ(zr::gzippedDictionary({}), empty);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GzippedPropertyLists, ArrayIsStoredAsGzippedXMLAndReadBack)
{
    CapturedLog log;
    // The first entry looks like a structure but is plain text, and must come back as the same
    // string.
    const QVariantList array{QStringLiteral("{{1, 2}, {3, 4}}"), qint64(-1), QVariantMap{{"k", QVariantList{}}}};
    const QByteArray data = zr::gzippedArray(array);
    EXPECT_TRUE(zr::ungzippedData(data).startsWith("<?xml"));
    bool ok = false;
    EXPECT_EQ(zr::arrayWithGzippedData(data, &ok), array);
    EXPECT_TRUE(ok);

    // An empty array is a value, told apart from a failure by `ok`.
    EXPECT_TRUE(zr::arrayWithGzippedData(zr::gzippedArray({}), &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GzippedPropertyLists, DictionaryReaderAcceptsEveryStoredForm)
{
    const QVariantMap fromTool{{"name", "Library"}, {"count", qint64(3)}, {"tags", QVariantList{"a", "b"}}};
    // The JSON null must stay in the map as a key with an invalid QVariant; dropping the key would
    // make the maps differ.
    const QVariantMap fromJSON{{"name", "Library"}, {"count", qint64(3)}, {"ratio", 0.5}, {"nothing", QVariant()},
        {"list", QVariantList{qint64(1), 2.5, "x", QVariantMap{{"deep", false}}}}};
    const QByteArray binary = ZRPropertyList::write(sample, ZRPropertyList::Format::Binary);
    const QByteArray xml = ZRPropertyList::write(sample, ZRPropertyList::Format::XML);
    const QByteArray json = zr::ungzippedData(fixture("settings.json.gz"));

    // The reader has to recognise both the compression and the format from the bytes, as it gets
    // no hint. In the last case it must skip the 3-byte mark, a blank and a line break before the
    // JSON begins.
    const std::tuple<const char*, QByteArray, QVariantMap> cases[] = {
        {"gzipped XML from the gzip tool", fixture("settings.plist.gz"), fromTool},
        {"gzipped JSON from the gzip tool", fixture("settings.json.gz"), fromJSON},
        {"gzipped binary", zr::gzippedData(binary), sample},
        {"plain binary", binary, sample},
        {"plain XML", xml, sample},
        {"plain JSON", json, fromJSON},
        {"JSON after a byte-order mark and blanks", "\xEF\xBB\xBF \n" + json, fromJSON},
    };
    CapturedLog log;
    for (const auto& [name, data, expected] : cases) {
        bool ok = false;
        const QVariantMap map = zr::dictionaryWithGzippedData(data, &ok);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(map, expected) << name;
    }
    // Trying one format after another must not log an error when a later one fits.
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GzippedPropertyLists, UnreadableDataGivesEmptyValueAndLogsError)
{
    CapturedLog log;
    QByteArray cut = zr::gzippedDictionary(sample);
    // Removes the 8-byte gzip trailer and 2 bytes of the compressed body.
    cut.chop(10);
    // Some cases cannot be decoded at all, while others decode well but hold an array at the top,
    // which is refused just the same.
    const std::pair<const char*, QByteArray> dictionaryCases[] = {
        {"cut short", cut},
        {"array, not dictionary", zr::gzippedArray({1, 2})},
        {"JSON array", zr::gzippedData("[1, 2]")},
        {"random text", QByteArray("hello")},
        {"broken JSON", zr::gzippedData("{\"a\": ")},
    };
    for (const auto& [name, data] : dictionaryCases) {
        bool ok = true;
        EXPECT_TRUE(zr::dictionaryWithGzippedData(data, &ok).isEmpty()) << name;
        EXPECT_FALSE(ok) << name;
        const QStringList errors = log.take();
        ASSERT_EQ(errors.size(), 1) << name;
        EXPECT_TRUE(errors[0].contains("Failed to read dictionary from gzipped data")) << errors[0].toStdString();
    }

    // Stricter than for dictionaries: empty input is logged as an error here, and a plain property
    // list or gzipped JSON is refused even though it holds a proper array.
    const std::pair<const char*, QByteArray> arrayCases[] = {
        {"empty", QByteArray()},
        {"not gzipped", ZRPropertyList::write(QVariantList{1})},
        {"dictionary, not array", zr::gzippedDictionary(sample)},
        {"gzipped JSON", zr::gzippedData("[1]")},
    };
    for (const auto& [name, data] : arrayCases) {
        bool ok = true;
        EXPECT_TRUE(zr::arrayWithGzippedData(data, &ok).isEmpty()) << name;
        EXPECT_FALSE(ok) << name;
        const QStringList errors = log.take();
        ASSERT_EQ(errors.size(), 1) << name;
        EXPECT_TRUE(errors[0].contains("Failed to read array from gzipped data")) << errors[0].toStdString();
    }
}

// Stored blobs come from other machines: deep nesting behind gzip is refused
// like plain deep nesting, with the reason logged.
TEST(GzippedPropertyLists, DeepNestingInsideGzipIsRefused)
{
    CapturedLog log;
    // Both depths are far beyond the limit of 512 named in the error, so the reader must give up
    // early instead of following the nesting down.
    const std::pair<const char*, QByteArray> cases[] = {
        {"binary", zr::gzippedData(zr::test::plist::nestedBinaryArrays(100000))},
        {"XML", zr::gzippedData(zr::test::plist::nestedXMLArrays(1000000))},
    };
    for (const auto& [name, data] : cases) {
        bool ok = true;
        EXPECT_TRUE(zr::arrayWithGzippedData(data, &ok).isEmpty()) << name;
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(zr::dictionaryWithGzippedData(data, &ok).isEmpty()) << name;
        EXPECT_FALSE(ok) << name;
        const QStringList errors = log.take();
        // One error comes from each of the two readers called above; the reason is checked on the
        // array reader's line.
        ASSERT_EQ(errors.size(), 2) << name;
        EXPECT_TRUE(errors[0].contains("nested deeper than 512")) << errors[0].toStdString();
    }
}

TEST(GzippedPropertyLists, NoDataIsNoDictionaryWithoutComplaint)
{
    CapturedLog log;
    bool ok = true;
    EXPECT_TRUE(zr::dictionaryWithGzippedData(QByteArray(), &ok).isEmpty());
    // No data still counts as not ok, so a caller can tell it from a stored empty dictionary, for
    // which ok is true.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GzippedPropertyLists, ValuesThatAreNoPropertyListAreRefusedWithTheLoggedText)
{
    CapturedLog log;
    // One value that cannot be stored makes the whole dictionary fail; the valid entry is not
    // written on its own. The log names the path of the culprit, /link.
    EXPECT_TRUE(zr::gzippedDictionary({{"ok", 1}, {"link", QUrl("https://example.org")}}).isEmpty());
    QStringList errors = log.take();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Failed to convert dictionary into plist data: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("/link")) << errors[0].toStdString();

    // An invalid QVariant has no property list form. For arrays the logged text includes the
    // contents, which is why the valid entry "kept" shows up in it.
    EXPECT_TRUE(zr::gzippedArray({QStringLiteral("kept"), QVariant()}).isEmpty());
    errors = log.take();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Failed to convert array into plist data: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("(Array: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("kept")) << errors[0].toStdString();
}

} // namespace
