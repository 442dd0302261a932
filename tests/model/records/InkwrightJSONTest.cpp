/*
 * Exercises both directions of the record conversion and the JSON writer behind it. Reading cases
 * pass a variant map to convertToManagedObjectEncodable, which edits the map in place and decides
 * by key and value whether an entry is converted, kept or removed. Writing cases pass a map to
 * convertToJSONEncodable with a transformer that turns dates into JSON values; one case sends the
 * result back through the reading side to compare the moment. The last group hands finished maps
 * to jsonData and checks either the parsed bytes or the reported error.
 */
#include "ZRFoundation/model/records/InkwrightJSON.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Expects ISO text ending in Z, so the result is a UTC moment. Text that does not parse yields an
// invalid QDateTime instead of an error.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

const QString spring2013 = QStringLiteral("20000020130300000000011111ZR_FUZZY_MONTH_03_SPRING");
const QString march15 = QStringLiteral("20000020130315000000000111");

TEST(RecordDateFormat, WritesMillisecondsAndTheZoneOffsetAndReadsThemBack)
{
    const QDateTime moment = utc("2024-03-01T14:05:09.250Z");
    const QString text = zr::recordDateString(moment);
    // Pins nothing but the seconds and milliseconds. The text may be written in any zone, and an
    // offset in whole minutes can shift the date, hour and minute of 14:05:09.250 but not the
    // 09.250.
    static const QRegularExpression format(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:09\.250[+-]\d{4}$)"));
    EXPECT_TRUE(format.match(text).hasMatch()) << text.toStdString();
    // QDateTime compares moments, so a text written with a local offset still equals the UTC
    // original.
    EXPECT_EQ(zr::dateFromRecordDateString(text), moment);
    // An invalid date has to give a null string, which isNull tells apart from an empty one.
    EXPECT_TRUE(zr::recordDateString(QDateTime()).isNull());
}

TEST(RecordDateFormat, ReadsTheOffsetTheTextNames)
{
    // The offset is subtracted to reach UTC: 10:00 at +0200 is 08:00, and 10:00 at -0130 is 11:30.
    EXPECT_EQ(
        zr::dateFromRecordDateString(QStringLiteral("2013-03-15T10:00:00.500+0200")), utc("2013-03-15T08:00:00.500Z"));
    EXPECT_EQ(
        zr::dateFromRecordDateString(QStringLiteral("2013-03-15T10:00:00.000-0130")), utc("2013-03-15T11:30:00.000Z"));
}

TEST(RecordDateFormat, RejectsTextsOfAnotherShape)
{
    // Each text breaks the shape in its own way: empty, no time, no milliseconds, trailing words,
    // a day February lacks, a plain word, and a composed date code.
    for (const char* text : {"", "2013-03-15", "2013-03-15T10:00:00+0200", "2013-03-15T10:00:00.500+0200 and more",
             "2013-02-30T10:00:00.500+0200", "yesterday", "20000020130315000000000111"}) {
        EXPECT_FALSE(zr::dateFromRecordDateString(QString::fromLatin1(text)).isValid()) << text;
    }
}

// One entry and what reading should make of it. The name becomes the suffix of the generated test,
// so it has to be unique and limited to letters, digits and underscores.
struct ReadingCase {
    const char* name;
    QString key;
    QVariant value;
    // Invalid: the key is removed.
    QVariant expected;
};

class InkwrightReadingRules : public ::testing::TestWithParam<ReadingCase> { };

TEST_P(InkwrightReadingRules, ConvertsOrDropsTheValue)
{
    const ReadingCase& c = GetParam();
    // The title travels along as a bystander: converting or dropping the entry under test must
    // leave it alone.
    QVariantMap record{{c.key, c.value}, {QStringLiteral("title"), QStringLiteral("T")}};
    zr::convertToManagedObjectEncodable(record);
    EXPECT_EQ(record.value(QStringLiteral("title")), QVariant(QStringLiteral("T")));
    // An invalid expectation demands that the key itself is gone; an entry kept with a null value
    // would fail here.
    if (!c.expected.isValid()) {
        EXPECT_FALSE(record.contains(c.key)) << record.value(c.key).toString().toStdString();
        return;
    }
    ASSERT_TRUE(record.contains(c.key));
    const QVariant read = record.value(c.key);
    // The type is checked separately because QVariant equality converts between numeric types, so
    // an int 1 would pass for a qlonglong 1.
    EXPECT_EQ(read.metaType(), c.expected.metaType()) << read.metaType().name();
    EXPECT_EQ(read, c.expected);
}

// Seconds are scaled to milliseconds, so 1700000000.25 becomes 1700000000250. The key matters as
// much as the value: "2013031500" is dropped under created_at, while "2013" stays text under
// volume. NullStays expects a valid variant holding nullptr, which differs from the invalid
// variant that stands for removal.
INSTANTIATE_TEST_SUITE_P(Inkwright, InkwrightReadingRules,
    ::testing::Values(ReadingCase{"SecondsBecomeADate", QStringLiteral("created_at"), 1700000000.25,
                          QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC)},
        ReadingCase{"WholeSecondsBecomeADate", QStringLiteral("refreshed_at"), qlonglong(86400),
            QDateTime::fromMSecsSinceEpoch(86400000, Qt::UTC)},
        ReadingCase{"RecordDateTextBecomesADate", QStringLiteral("updated_at"),
            QStringLiteral("2013-03-15T10:00:00.500+0200"), utc("2013-03-15T08:00:00.500Z")},
        ReadingCase{"WordIsDropped", QStringLiteral("created_at"), QStringLiteral("yesterday"), QVariant()},
        ReadingCase{
            "DigitsThatAreNoCodeAreDropped", QStringLiteral("created_at"), QStringLiteral("2013031500"), QVariant()},
        ReadingCase{"BooleanIsNoDate", QStringLiteral("imported_date"), true, QVariant()},
        ReadingCase{"ComposedDateCodeStays", QStringLiteral("publication_date"), march15, march15},
        ReadingCase{"FuzzyComposedDateCodeStays", QStringLiteral("accepted_date"), spring2013, spring2013},
        ReadingCase{
            "NullStays", QStringLiteral("created_at"), QVariant::fromValue(nullptr), QVariant::fromValue(nullptr)},
        ReadingCase{"FlagTextBecomesANumber", QStringLiteral("is_primary"), QStringLiteral("1"), qlonglong(1)},
        ReadingCase{"FlagWordIsDropped", QStringLiteral("is_primary"), QStringLiteral("yes"), QVariant()},
        ReadingCase{"FlagBooleanStays", QStringLiteral("is_primary"), true, true},
        ReadingCase{"OtherTextsStay", QStringLiteral("volume"), QStringLiteral("2013"), QStringLiteral("2013")}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

TEST(InkwrightReadingNesting, ReachesDictionariesInsideArraysButNotArraysInsideArrays)
{
    // Carries the same entry as the first author, one array deeper, so the two results differ by
    // depth alone.
    const QVariantList nestedArray{QVariantMap{{QStringLiteral("created_at"), 60}}};
    QVariantMap record{{QStringLiteral("authors"),
                           QVariantList{QVariantMap{{QStringLiteral("created_at"), 60},
                                            {QStringLiteral("is_me"), QStringLiteral("0")}},
                               QStringLiteral("plain"), nestedArray}},
        {QStringLiteral("bundle"), QVariantMap{{QStringLiteral("updated_at"), QStringLiteral("soon")}}}};
    zr::convertToManagedObjectEncodable(record);

    const QVariantList authors = record.value(QStringLiteral("authors")).toList();
    // Stops the test before the at() calls below, which require the index to exist.
    ASSERT_EQ(authors.size(), 3);
    // 60 seconds become 60000 milliseconds.
    EXPECT_EQ(authors.at(0).toMap().value(QStringLiteral("created_at")),
        QVariant(QDateTime::fromMSecsSinceEpoch(60000, Qt::UTC)));
    EXPECT_EQ(authors.at(0).toMap().value(QStringLiteral("is_me")), QVariant(qlonglong(0)));
    EXPECT_EQ(authors.at(1), QVariant(QStringLiteral("plain")));
    EXPECT_EQ(authors.at(2), QVariant(nestedArray)) << "arrays inside arrays are left as read";
    // "soon" is no date, so the bundle loses its single entry.
    EXPECT_TRUE(record.value(QStringLiteral("bundle")).toMap().isEmpty());
}

TEST(InkwrightWriting, DatesBecomeTheTransformersValueAtEveryDepth)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC);
    QVariantMap record{{QStringLiteral("created_at"), moment}, {QStringLiteral("publication_date"), march15},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("when"), moment}}},
        {QStringLiteral("list"), QVariantList{moment, QStringLiteral("x"), QVariantList{moment}}}};
    // With the third argument left out, composed date codes pass through as text. Unlike reading,
    // writing does reach arrays inside arrays: 1500 ms become 1.5 at each of the four places.
    zr::convertToJSONEncodable(record, zr::jsonSecondsSince1970);

    EXPECT_EQ(record.value(QStringLiteral("created_at")), QVariant(1.5));
    EXPECT_EQ(record.value(QStringLiteral("publication_date")), QVariant(march15)) << "composed dates stay codes";
    EXPECT_EQ(record.value(QStringLiteral("nested")).toMap().value(QStringLiteral("when")), QVariant(1.5));
    EXPECT_EQ(
        record.value(QStringLiteral("list")), QVariant(QVariantList{1.5, QStringLiteral("x"), QVariantList{1.5}}));
}

TEST(InkwrightWriting, DateWithoutValueIsRemoved)
{
    QVariantMap record{{QStringLiteral("created_at"), QDateTime::currentDateTimeUtc()},
        {QStringLiteral("list"), QVariantList{QDateTime::currentDateTimeUtc(), 1}}};
    // A transformer may answer with an invalid variant. The entry then disappears from its map,
    // and the list closes up from two elements to one, so later positions shift.
    zr::convertToJSONEncodable(record, [](const QDateTime&) { return QVariant(); });
    EXPECT_FALSE(record.contains(QStringLiteral("created_at")));
    EXPECT_EQ(record.value(QStringLiteral("list")), QVariant(QVariantList{1}));
}

TEST(InkwrightWriting, ComposedDatesBecomeDatesOnlyWhenAskedAndUnderDateKeys)
{
    const QString yearOnly = QStringLiteral("20000020130000000000011111");
    const QString noYear = QStringLiteral("00000000000315000000100111");
    // The same code sits under a date key, under title and in a string list, to show that a map
    // entry is judged by its key and a list element by its text.
    QVariantMap record{{QStringLiteral("publication_date"), march15}, {QStringLiteral("accepted_date"), yearOnly},
        {QStringLiteral("submission_date"), noYear}, {QStringLiteral("title"), march15},
        {QStringLiteral("codes"), QStringList{march15}}};
    zr::convertToJSONEncodable(record, zr::jsonSecondsSince1970, true);

    // 1363305600 is midnight UTC on 15 March 2013, and the year-only code below falls on 1 January
    // 2013, at 1356998400. A code without a year stays text.
    EXPECT_EQ(record.value(QStringLiteral("publication_date")), QVariant(double(1363305600)));
    EXPECT_EQ(record.value(QStringLiteral("accepted_date")), QVariant(double(1356998400)));
    EXPECT_EQ(record.value(QStringLiteral("submission_date")), QVariant(noYear)) << "no year, no moment";
    EXPECT_EQ(record.value(QStringLiteral("title")), QVariant(march15));
    EXPECT_EQ(record.value(QStringLiteral("codes")), QVariant(QVariantList{double(1363305600)}))
        << "in arrays every code counts";
}

TEST(InkwrightWriting, RecordDatesRoundTripThroughTheOnlineForm)
{
    const QDateTime moment = utc("2021-07-04T23:59:58.125Z");
    QVariantMap record{{QStringLiteral("created_at"), moment}};
    zr::convertToJSONEncodable(record, zr::jsonRecordDateString);
    // Proves the date really became text. Had writing left the QDateTime untouched, the comparison
    // at the end would pass without any round trip.
    ASSERT_EQ(record.value(QStringLiteral("created_at")).metaType().id(), QMetaType::QString);
    zr::convertToManagedObjectEncodable(record);
    EXPECT_EQ(record.value(QStringLiteral("created_at")), QVariant(moment));
}

TEST(InkwrightJSONWriter, WritesTheJSONFormCompactOrIndented)
{
    const QVariantMap record{{QStringLiteral("title"), QStringLiteral("Ä \"quoted\"")},
        {QStringLiteral("created_at"), 1.5}, {QStringLiteral("flag"), true},
        {QStringLiteral("none"), QVariant::fromValue(nullptr)},
        {QStringLiteral("tags"), QStringList{QStringLiteral("a")}}};
    const std::optional<QByteArray> compact = zr::jsonData(record, false);
    ASSERT_TRUE(compact);
    // A line break inside a string would be escaped in JSON, so a raw one can come from
    // indentation alone.
    EXPECT_FALSE(compact->contains('\n'));
    const std::optional<QByteArray> indented = zr::jsonData(record, true);
    ASSERT_TRUE(indented);
    EXPECT_TRUE(indented->contains('\n'));
    // Parsing the bytes back keeps the checks independent of key order and spacing.
    const QVariantMap read = QJsonDocument::fromJson(*compact).toVariant().toMap();
    EXPECT_EQ(read.value(QStringLiteral("title")).toString(), QStringLiteral("Ä \"quoted\""));
    EXPECT_EQ(read.value(QStringLiteral("created_at")).toDouble(), 1.5);
    EXPECT_TRUE(read.value(QStringLiteral("flag")).toBool());
    EXPECT_TRUE(read.contains(QStringLiteral("none")));
    EXPECT_EQ(read.value(QStringLiteral("tags")).toList().size(), 1);
}

TEST(InkwrightJSONWriter, ValuesJSONCannotCarryFailWithTheirPath)
{
    // The path joins map keys with dots and puts a zero-based array index in brackets: "a[1]" is
    // the NaN behind the number 1.
    struct Case {
        QVariant value;
        const char* path;
    };
    const Case cases[] = {
        {QVariantMap{{QStringLiteral("a"), QVariantList{1, std::numeric_limits<double>::quiet_NaN()}}}, "a[1]"},
        {QVariantMap{{QStringLiteral("created_at"), QDateTime::currentDateTimeUtc()}}, "created_at"},
        {QVariantMap{{QStringLiteral("b"), QVariantMap{{QStringLiteral("data"), QByteArray("x")}}}}, "b.data"},
        {QVariantMap{{QStringLiteral("f"), std::numeric_limits<double>::infinity()}}, "f"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so an error left by an earlier case cannot satisfy the check.
        ZRError error;
        EXPECT_FALSE(zr::jsonData(c.value, false, &error)) << c.path;
        EXPECT_FALSE(error.isNull());
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.path)))
            << error.localizedDescription().toStdString();
    }
    ZRError error;
    EXPECT_FALSE(zr::jsonData(QVariant(QStringLiteral("text")), false, &error)) << "a JSON text is an object or array";
    EXPECT_FALSE(error.isNull());
}

} // namespace
