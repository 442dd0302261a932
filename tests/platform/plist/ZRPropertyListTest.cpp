/*
 * Checks ZRPropertyList in both directions and both forms: reading stored XML and binary fixtures,
 * writing values and reading them back, and refusing values or bytes that make no property list.
 * Expected values are plain QVariant trees, and expectSameShape walks them beside the result
 * because the type of a value matters here as much as its content. Damaged and hostile binary
 * input is put together from raw objects with the helpers in HostilePropertyLists.h, so object
 * indexes and sizes in those tests follow the layout that binaryPropertyList writes. The last test
 * feeds JSON through readJSON and expects the same canonical types.
 */
#include "platform/plist/ZRPropertyList.h"

#include "tests/platform/plist/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Format = ZRPropertyList::Format;

// A file that does not open is recorded as a failure but does not stop the test; the empty bytes
// returned then make the read that follows fail as well.
QByteArray fixture(const QString& name)
{
    QFile file(zr::test::fixturesPath() + QStringLiteral("/plist/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The time is fixed to UTC so that the expected instants and the written text do not shift with
// the time zone of the machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

std::string show(const QVariant& value)
{
    QString text;
    // The unnamed stream is destroyed at the end of this statement, which flushes its output into
    // text before the next line converts it.
    QDebug(&text) << value;
    return text.toStdString();
}

// The values the hand-written XML fixture holds; the binary one, made by another
// implementation, holds the same and a few more.
QVariantMap everyKind()
{
    // Integers are spelled qint64 because a plain int literal would give a QVariant of another
    // type, which expectSameShape rejects. The byte array carries its length, since it begins with
    // a zero byte that would otherwise end it at once.
    return {
        {"array", QVariantList{qint64(1), "two", QVariantMap{{"nested", true}}}},
        {"big", std::numeric_limits<qint64>::max()},
        {QString::fromUtf8("clé"), QString::fromUtf8("Ærøskøbing & <tags> 😀")},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"date", utc(2023, 4, 5, 6, 7, 8)},
        {"emptyArray", QVariantList{}},
        {"emptyDictionary", QVariantMap{}},
        {"emptyString", QString("")},
        {"false", false},
        {"integer", qint64(42)},
        {"negative", qint64(-7)},
        {"real", 3.25},
        {"true", true},
    };
}

// QVariant's == converts between numeric types; these checks also want the
// types this bridge promises.
void expectSameShape(const QVariant& actual, const QVariant& expected, const QString& path = QStringLiteral("/"))
{
    // A failed ASSERT returns from this call only, so a mismatch in one branch of the tree still
    // lets the callers go on to compare its siblings. Checking the type first also means the
    // conversions below are made on values known to be a map or a list.
    ASSERT_EQ(actual.metaType(), expected.metaType()) << path.toStdString() << ": " << show(actual);
    if (expected.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        // QMap gives its keys in sorted order, so equal lists mean equal sets of keys. Without
        // this check a missing key would come back as an empty value below, and an extra one in
        // the actual map would go unnoticed.
        ASSERT_EQ(a.keys(), e.keys()) << path.toStdString();
        for (auto it = e.begin(); it != e.end(); ++it)
            expectSameShape(a.value(it.key()), it.value(), path + it.key() + QLatin1Char('/'));
    } else if (expected.metaType().id() == QMetaType::QVariantList) {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        // The sizes must agree before the loop, which indexes the actual list by the positions of
        // the expected one.
        ASSERT_EQ(a.size(), e.size()) << path.toStdString();
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameShape(a[i], e[i], path + QString::number(i) + QLatin1Char('/'));
    } else {
        EXPECT_EQ(actual, expected) << path.toStdString() << ": " << show(actual) << " vs " << show(expected);
    }
}

TEST(ZRPropertyList, ReadsHandWrittenXMLFixture)
{
    ZRError error;
    // Starts at the other format, so the check below passes only if read really stored what it
    // detected.
    Format format = Format::Binary;
    const QVariant value = ZRPropertyList::read(fixture(QStringLiteral("every-kind.plist")), &error, &format);
    ASSERT_TRUE(value.isValid()) << error.localizedDescription().toStdString();
    EXPECT_EQ(format, Format::XML);
    expectSameShape(value, everyKind());
}

TEST(ZRPropertyList, ReadsBinaryFixtureWrittenByAnotherImplementation)
{
    // Starts from the values of the XML fixture and then changes or adds what the binary one holds
    // differently. Assigning to "date" replaces the whole-second value with one that is 250 ms
    // later.
    QVariantMap expected = everyKind();
    expected["date"] = utc(2023, 4, 5, 6, 7, 8, 250); // binary dates keep fractions
    expected["old"] = utc(1900, 1, 1, 0, 0, 0); // beyond 32-bit seconds from 2001
    expected["far"] = utc(2200, 6, 1, 12, 30, 0);
    expected["before"] = utc(1990, 5, 6, 7, 8, 9, 250); // before the reference date, with a fraction
    expected["uid"] = QVariantMap{{"CF$UID", qint64(3)}};
    // The largest quint64 does not fit qint64, so it is expected as an unsigned value, while the
    // integers that do fit are expected as qint64.
    expected["unsigned"] = std::numeric_limits<quint64>::max();
    expected["nestedArrays"] = QVariantList{QVariantList{QVariantList{}}, QVariantList{1.5, -2.5e-10}};

    ZRError error;
    Format format = Format::XML;
    const QVariant value = ZRPropertyList::read(fixture(QStringLiteral("every-kind.bplist")), &error, &format);
    ASSERT_TRUE(value.isValid()) << error.localizedDescription().toStdString();
    EXPECT_EQ(format, Format::Binary);
    expectSameShape(value, expected);
}

// One value to write and read back, with a second expectation for XML where that form cannot hold
// everything the binary form can.
struct RoundTripCase {
    const char* name;
    QVariant value;
    QVariant expectedXML; // invalid: same as value
};

// googletest finds this by argument lookup when it describes a parameter; without it the message
// would show the bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<RoundTripCase> roundTripCases()
{
    // XML dates keep whole seconds, and the fraction is dropped downwards: 23:59:59.999 becomes
    // 23:59:59. The 1990 case guards the sign. Counted from 2001 its time is negative, so cutting
    // the fraction towards zero would give 07:08:10 instead of the expected 07:08:09.
    return {
        {"String", QString::fromUtf8("a & b < c > \"d\" 'e' 😀 ÿ\ttab\nline"), {}},
        {"EmptyString", QString(""), {}},
        {"Integer", qint64(123456789012345), {}},
        {"Zero", qint64(0), {}},
        {"Negative", std::numeric_limits<qint64>::min(), {}},
        {"UnsignedAboveSignedRange", std::numeric_limits<quint64>::max(), {}},
        {"Real", 0.1, {}},
        {"RealHuge", 1e300, {}},
        {"RealNegative", -2.5e-10, {}},
        {"True", true, {}},
        {"False", false, {}},
        {"Data", QByteArray("\x00\xff\x10 binary", 10), {}},
        {"EmptyData", QByteArray(""), {}},
        {"Date", utc(2023, 4, 5, 6, 7, 8, 0), {}},
        {"DateWithMilliseconds", utc(2021, 12, 31, 23, 59, 59, 999), utc(2021, 12, 31, 23, 59, 59)},
        {"DateBeforeReferenceWithFraction", utc(1990, 5, 6, 7, 8, 9, 250), utc(1990, 5, 6, 7, 8, 9)},
        {"DateBeyond32BitSecondsBefore", utc(1901, 2, 3, 4, 5, 6), {}},
        {"DateBeyond32BitSecondsAfter", utc(2999, 12, 31, 23, 59, 58), {}},
        {"Uid", QVariantMap{{"CF$UID", qint64(17)}}, {}},
        {"NestedStructures",
            QVariantMap{{"list", QVariantList{qint64(1), QVariantMap{{"k", QVariantList{}}}, QString("x")}},
                {"map", QVariantMap{{"inner", QVariantMap{{"deeper", 2.5}}}}},
                {QString::fromUtf8("ключ"), QString::fromUtf8("значение")}},
            {}},
        {"TopLevelArray", QVariantList{QString("a"), qint64(2)}, {}},
    };
}

// Each parameter pairs a case with a format, so the 21 values give 42 tests.
class ZRPropertyListRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, Format>> { };

TEST_P(ZRPropertyListRoundTrip, ValueComesBackWithItsType)
{
    const auto& [c, format] = GetParam();
    ZRError error;
    const QByteArray bytes = ZRPropertyList::write(c.value, format, &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.localizedDescription().toStdString();
    // Compares two truth values, so it fails both when binary output lacks the signature and when
    // XML output has it.
    EXPECT_EQ(bytes.startsWith("bplist00"), format == Format::Binary);
    Format readFormat{};
    const QVariant back = ZRPropertyList::read(bytes, &error, &readFormat);
    ASSERT_TRUE(back.isValid()) << error.localizedDescription().toStdString();
    EXPECT_EQ(readFormat, format);
    // An invalid expectedXML means XML returns the value unchanged; the binary form is held to the
    // original value in every case.
    const bool xmlDiffers = format == Format::XML && c.expectedXML.isValid();
    expectSameShape(back, xmlDiffers ? c.expectedXML : c.value);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ZRPropertyListRoundTrip,
    ::testing::Combine(::testing::ValuesIn(roundTripCases()), ::testing::Values(Format::XML, Format::Binary)),
    [](const auto& info) {
        // Test names must be unique within the suite, and each case occurs once per format, so the
        // format is added: "Real" gives Real_XML and Real_Binary.
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == Format::XML ? "_XML" : "_Binary");
    });

TEST(ZRPropertyList, QtTypesWithPropertyListMeaningAreWrittenAsTheirKind)
{
    // Narrow integers, floats, hashes and string lists read back as the canonical types.
    const QVariantHash hash{{"a", QStringList{"x", "y"}}, {"b", QVariant(int(-3))}, {"c", QVariant(uint(7))},
        {"d", QVariant(float(0.5f))}, {"e", QVariant::fromValue<short>(-2)}};
    // The hash is expected back as a QVariantMap and the string list as a QVariantList. 0.5 is
    // exact in both float and double, so widening it cannot change the value compared here.
    const QVariantMap expected{
        {"a", QVariantList{"x", "y"}}, {"b", qint64(-3)}, {"c", qint64(7)}, {"d", 0.5}, {"e", qint64(-2)}};
    for (Format format : {Format::XML, Format::Binary}) {
        ZRError error;
        // A failed write needs no check of its own: it gives empty bytes, read refuses those, and
        // the invalid result then fails the type comparison.
        const QVariant back = ZRPropertyList::read(ZRPropertyList::write(hash, format, &error));
        expectSameShape(back, expected);
    }
}

TEST(ZRPropertyList, XMLOutputIsStandardPropertyListText)
{
    // The round trips would also pass if writer and reader shared the same mistake, so this test
    // looks at the text itself, including the escaped "<" and the UTC date ending in Z.
    const QByteArray xml = ZRPropertyList::write(
        QVariantMap{{"when", utc(2001, 1, 1, 0, 0, 1)}, {"n", qint64(-5)}, {"s", QString("a<b")}}, Format::XML);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<plist version=\"1.0\">"));
    EXPECT_TRUE(xml.contains("<date>2001-01-01T00:00:01Z</date>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<integer>-5</integer>"));
    EXPECT_TRUE(xml.contains("<string>a&lt;b</string>"));
}

TEST(ZRPropertyList, ValuesThatAreNoPropertyListFailWithTheirPlace)
{
    // The path names the refused value by the keys and list indexes that lead to it, joined with
    // slashes, and "/" alone stands for the top.
    struct Case {
        const char* name;
        QVariant value;
        const char* path;
    };
    // In "deep", key a leads to a list, index 0 to a map and key b to the URL, hence /a/0/b. That
    // URL is empty and still refused, so it is the type that counts. The JSON null is a valid
    // QVariant holding nullptr, a different case from the empty QVariant in the first row.
    const Case cases[] = {
        {"null at top", QVariant(), "/"},
        {"null in dictionary", QVariantMap{{"ok", 1}, {"gone", QVariant()}}, "/gone"},
        {"url in array", QVariantList{1, QUrl("https://example.org")}, "/1"},
        {"date only", QVariantMap{{"d", QDate(2020, 1, 2)}}, "/d"},
        {"invalid date", QVariantList{QDateTime()}, "/0"},
        {"nul in string", QVariantMap{{"s", QString(QChar(0)) + "x"}}, "/s"},
        {"deep", QVariantMap{{"a", QVariantList{QVariantMap{{"b", QVariant::fromValue(QUrl())}}}}}, "/a/0/b"},
        {"json null", QVariant::fromValue(nullptr), "/"},
    };
    for (const Case& c : cases) {
        for (Format format : {Format::XML, Format::Binary}) {
            ZRError error;
            EXPECT_TRUE(ZRPropertyList::write(c.value, format, &error).isEmpty()) << c.name;
            ASSERT_FALSE(error.isNull()) << c.name;
            EXPECT_EQ(error.domain(), ZRPropertyListErrorDomain);
            EXPECT_EQ(error.code(), ZRPropertyList::ErrorUnsupportedValue);
            EXPECT_EQ(error.userInfo().value("path").toString(), QString::fromLatin1(c.path)) << c.name;
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.path)))
                << error.localizedDescription().toStdString();
        }
    }
}

TEST(ZRPropertyList, CorruptInputGivesNoValueAndAnError)
{
    QByteArray truncatedBinary = fixture(QStringLiteral("every-kind.bplist"));
    // The trailer takes the last 32 bytes of a binary list (6 + 1 + 1 + 8 + 8 + 8), so dropping 40
    // removes all of it and 8 bytes before it.
    truncatedBinary.chop(40);
    QByteArray damagedBinary = fixture(QStringLiteral("every-kind.bplist"));
    damagedBinary.replace(damagedBinary.size() - 20, 8, QByteArray(8, '\xff')); // offset table position
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"binary signature only", QByteArray("bplist00")},
        {"truncated binary", truncatedBinary},
        {"damaged trailer", damagedBinary},
        {"unclosed XML", QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>x</string>")},
        {"not XML", QByteArray("just some text")},
        {"JSON is not a property list", QByteArray("{\"a\": 1}")},
    };
    for (const auto& [name, data] : cases) {
        ZRError error;
        const QVariant value = ZRPropertyList::read(data, &error);
        // The value is cut to 200 characters so that a wrongly accepted fixture does not flood the
        // message.
        EXPECT_FALSE(value.isValid()) << name << ": " << show(value).substr(0, 200);
        EXPECT_EQ(error.domain(), ZRPropertyListErrorDomain) << name;
        EXPECT_EQ(error.code(), ZRPropertyList::ErrorUnreadable) << name;
    }
}

TEST(ZRPropertyList, HostileNestingIsRefusedNotFollowed)
{
    QByteArray xml = "<plist version=\"1.0\">";
    for (int i = 0; i < 2000; ++i)
        xml += "<array>";
    for (int i = 0; i < 2000; ++i)
        xml += "</array>";
    xml += "</plist>";
    ZRError error;
    EXPECT_FALSE(ZRPropertyList::read(xml, &error).isValid());
    EXPECT_FALSE(error.isNull());
}

// Follows the first element of each list down to an empty list or another value. It loops instead
// of recursing, so its own stack use does not grow with the depth.
int nestingDepth(QVariant value)
{
    int depth = 0;
    while (value.metaType().id() == QMetaType::QVariantList && !value.toList().isEmpty()) {
        // toList returns a list of its own that lives until the end of the statement, so value can
        // be overwritten with an element taken from it.
        value = value.toList().constFirst();
        ++depth;
    }
    // The loop stops at the innermost array without counting it. For [[[]]] it runs twice and the
    // result is 3.
    return depth + 1;
}

// The arrays 513 deep are the deepest the reader takes (the innermost at
// level 512); both forms must stop at the same place, and the hostile shapes
// must be refused before libplist recurses through them or copies them.
TEST(ZRPropertyList, NestingAndSharingAreBoundedBeforeParsing)
{
    using namespace zr::test::plist;
    struct Case {
        const char* name;
        QByteArray data;
        bool readable;
        const char* reason;
    };
    // The sharing case is only 812 bytes long: 8 of signature, 59 arrays of 9, one of 1, 60
    // offsets of 4 and a trailer of 32. Followed in full it holds 1 + 2 + 4 + ... + 2^59 arrays,
    // that is 2^60 - 1. At 60 levels it stays far below the depth limit, so only the allowance of
    // values can refuse it.
    const Case cases[] = {
        {"binary 513 deep", nestedBinaryArrays(513), true, ""},
        {"binary 514 deep", nestedBinaryArrays(514), false, "nested deeper than 512"},
        {"binary 100,000 deep", nestedBinaryArrays(100000), false, "nested deeper than 512"},
        // A small cycle passes the allowance of values before the depth limit.
        {"binary array holding itself", binaryPropertyList({binaryArray({0})}), false, "expands to more than"},
        {"binary 2^60 values in 60 arrays", sharedBinaryArrays(60), false, "expands to more than"},
        {"XML 513 deep", nestedXMLArrays(513), true, ""},
        {"XML 514 deep", nestedXMLArrays(514), false, "nested deeper than 512"},
        {"XML 1,000,000 deep", nestedXMLArrays(1000000), false, "nested deeper than 512"},
    };
    for (const Case& c : cases) {
        ZRError error;
        const QVariant value = ZRPropertyList::read(c.data, &error);
        if (c.readable) {
            ASSERT_TRUE(value.isValid()) << c.name << ": " << error.debugDescription().toStdString();
            EXPECT_EQ(nestingDepth(value), 513) << c.name;
        } else {
            EXPECT_FALSE(value.isValid()) << c.name;
            EXPECT_EQ(error.code(), ZRPropertyList::ErrorUnreadable) << c.name;
            // Both limits report the same code, so the text is what shows which of them refused
            // the input.
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.reason)))
                << c.name << ": " << error.localizedDescription().toStdString();
        }
    }
}

// The walk of the binary form reads the offset table and the containers'
// references itself; damage there must fail cleanly, not read past the data.
TEST(ZRPropertyList, DamagedBinaryContainersAreRefused)
{
    using namespace zr::test::plist;
    // An empty array is the single byte 0xA0, so replacing byte 0 replaces the whole object. The
    // count claimed here needs 8,589,934,588 bytes of references, which is also more than 32-bit
    // arithmetic can hold.
    QByteArray countPastTheEnd = binaryArray({});
    countPastTheEnd[0] = char(0xAF); // a count of 0x7fffffff references follows
    countPastTheEnd.append(char(0x12)).append("\x7f\xff\xff\xff", 4);
    // Three nested arrays make 63 bytes: 8 of signature, 11 of objects, 12 of offsets and 32 of
    // trailer. The final byte is the low one of the table offset, and changing it from 19 to 240
    // points past the end.
    QByteArray tableOutside = nestedBinaryArrays(3);
    tableOutside[tableOutside.size() - 1] = char(0xF0);
    // With a single object only index 0 exists, so a reference to 1 is already too far. The
    // dictionary announces three entries, which take six references or 24 bytes, but only 4 bytes
    // come before the offset table.
    const std::pair<const char*, QByteArray> cases[] = {
        {"reference past the last object", binaryPropertyList({binaryArray({1})})},
        {"container count past the end", binaryPropertyList({countPastTheEnd})},
        {"offset table outside the data", tableOutside},
        {"dictionary cut short", binaryPropertyList({QByteArray("\xD3\x00\x00\x00\x01", 5)})},
    };
    for (const auto& [name, data] : cases) {
        ZRError error;
        EXPECT_FALSE(ZRPropertyList::read(data, &error).isValid()) << name;
        EXPECT_EQ(error.code(), ZRPropertyList::ErrorUnreadable) << name;
    }
}

// libplist aborts the process on a dictionary key holding a NUL character;
// such a key is refused before it gets there, while the same characters in a
// value still read.
TEST(ZRPropertyList, DictionaryKeysHoldingNulAreRefused)
{
    using namespace zr::test::plist;
    // A dictionary of one entry whose key is object 1 and whose value is object 2. The list passed
    // to binaryPropertyList must therefore stay in the order dictionary, key, value.
    const QByteArray oneEntry("\xD1\x00\x00\x00\x01\x00\x00\x00\x02", 9);
    // The literal is split because "a" is a hexadecimal digit and would be read as part of the
    // \x53 escape. The length counts the marker and the NUL.
    const QByteArray asciiWithNul("\x53" "a\0b", 4);
    const QByteArray utf16WithNul("\x62\x00\x61\x00\x00", 5);
    const QByteArray plainKey("\x51k", 2);
    // In UTF-16 the character é is the unit 0x00E9, which contains a zero byte but is no NUL. This
    // key must read, so a check for NUL has to look at whole units, not bytes.
    const QByteArray utf16Key("\x61\x00\xe9", 3);
    const struct {
        const char* name;
        QByteArray key;
        QByteArray value;
        bool reads;
    } cases[] = {
        {"ASCII key with NUL", asciiWithNul, plainKey, false},
        {"UTF-16 key with NUL", utf16WithNul, plainKey, false},
        {"ASCII value with NUL", plainKey, asciiWithNul, true},
        {"plain keys", plainKey, utf16Key, true},
        {"UTF-16 key", utf16Key, plainKey, true},
    };
    for (const auto& c : cases) {
        ZRError error;
        const QVariant value = ZRPropertyList::read(binaryPropertyList({oneEntry, c.key, c.value}), &error);
        EXPECT_EQ(value.isValid(), c.reads) << c.name;
        if (c.reads) {
            EXPECT_EQ(value.toMap().size(), 1) << c.name;
        } else {
            EXPECT_EQ(error.code(), ZRPropertyList::ErrorUnreadable) << c.name;
        }
    }
}

TEST(ZRPropertyList, ReadsJSONIntoTheSameShapes)
{
    ZRError error;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value survives only if
    // integers are not passed through floating point.
    const QVariant value = ZRPropertyList::readJSON(
        R"({"i": 12, "big": 9007199254740993, "neg": -4, "r": 1.5, "t": true, "n": null,
            "s": "é😀", "list": [1, "x", {"k": []}]})",
        &error);
    ASSERT_TRUE(value.isValid()) << error.localizedDescription().toStdString();
    const QVariantMap map = value.toMap();
    // Looking up a missing key also gives an invalid value, so the presence of "n" is checked
    // first.
    ASSERT_TRUE(map.contains("n"));
    EXPECT_FALSE(map.value("n").isValid()); // JSON null is an empty value
    QVariantMap withoutNull = map;
    withoutNull.remove("n");
    expectSameShape(withoutNull,
        QVariantMap{{"i", qint64(12)}, {"big", qint64(9007199254740993LL)}, {"neg", qint64(-4)}, {"r", 1.5},
            {"t", true}, {"s", QString::fromUtf8("é😀")},
            {"list", QVariantList{qint64(1), "x", QVariantMap{{"k", QVariantList{}}}}}});

    expectSameShape(ZRPropertyList::readJSON("[1, 2]"), QVariantList{qint64(1), qint64(2)});

    // A bare number or string is valid JSON in itself but is refused here, because the top must be
    // an object or an array.
    for (const char* bad : {"{\"a\": }", "", "42", "\"text\"", "<plist/>"}) {
        ZRError badError;
        EXPECT_FALSE(ZRPropertyList::readJSON(bad, &badError).isValid()) << bad;
        EXPECT_EQ(badError.code(), ZRPropertyList::ErrorUnreadable) << bad;
    }
}

} // namespace
