/*
 * Pins down ZRComposedDate, a date whose parts may each be undefined, together with its text code.
 * Hand-written codes are checked in both directions, and further tests use them to prove that
 * plain text comparison gives time order and that day ranges work. The others cover reading typed
 * texts, the display strings, conversion to and from QDateTime, and modified copies. Month names
 * depend on QLocale's default and local days on TZ, both process-wide, so the fixture resets the
 * locale and the time zone tests put TZ back themselves.
 */
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>

// Lets gtest show a failing date as its code. It stands outside the unnamed namespace because
// gtest finds it by argument-dependent lookup, in the namespace of ZRComposedDate.
static void PrintTo(const ZRComposedDate& date, std::ostream* os)
{
    *os << date.stringCode().toStdString();
}

namespace {

using Components = ZRComposedDate::Components;
// The value a component getter returns for a part that is not known; zero would not do, as hour 0
// is a real time.
constexpr qint64 undefined = ZRComposedDate::undefinedComponent;

// Runs a test in a fixed time zone and locale, restoring both afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // getenv() points into the environment, which setenv() may overwrite, so the text is
        // copied before the variable changes.
        const char* old = std::getenv("TZ");
        // Kept apart from m_old because an unset TZ and an empty one mean different things to the
        // C library.
        m_hadZone = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; its local time functions may otherwise go on with the
        // zone they know.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadZone)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_old;
};

class ComposedDateTest : public ::testing::Test {
protected:
    // The expected names, such as "March" and "Spring", are English, so the machine's own locale
    // must not matter.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Also undoes a locale that a test body has set, as the German one does.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// A date and the code it must have; the same rows serve for writing and for reading.
struct CodeCase {
    const char* what;
    ZRComposedDate date;
    QString code;
};

// A code has 20 digits, six marks and an optional fuzzy suffix. The digits are the era (2 common
// era, 1 BC, 0 no year), nine for the year, then two each for month, day, hour, minute and second.
// A mark of 1 says that its part, in the same order, is undefined. BC years are stored as
// 1000000000 plus the negative year, so -44 becomes 999999956 and later years still have larger
// digits. Midnight and "no time" share the digits 000000 and differ in their marks, 000 against
// 111.
std::vector<CodeCase> handWrittenCodes()
{
    return {
        {"nothing defined", ZRComposedDate(), QStringLiteral("00000000000000000000111111")},
        {"year alone", ZRComposedDate::composedDateWithDateComponents({2013, {}, {}, {}, {}, {}}),
            QStringLiteral("20000020130000000000011111")},
        {"year and month", ZRComposedDate::composedDateWithDateComponents({2013, 3, {}, {}, {}, {}}),
            QStringLiteral("20000020130300000000001111")},
        {"day without time", ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, {}, {}, {}}),
            QStringLiteral("20000020130315000000000111")},
        {"full moment", ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, 14, 5, 9}),
            QStringLiteral("20000020130315140509000000")},
        {"midnight is a defined time", ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, 0, 0, 0}),
            QStringLiteral("20000020130315000000000000")},
        {"44 BC alone", ZRComposedDate::composedDateWithDateComponents({-44, {}, {}, {}, {}, {}}),
            QStringLiteral("19999999560000000000011111")},
        {"Ides of March 44 BC", ZRComposedDate::composedDateWithDateComponents({-44, 3, 15, {}, {}, {}}),
            QStringLiteral("19999999560315000000000111")},
        {"last day of 1 BC", ZRComposedDate::composedDateWithDateComponents({-1, 12, 31, {}, {}, {}}),
            QStringLiteral("19999999991231000000000111")},
        {"year 1", ZRComposedDate::composedDateWithDateComponents({1, 1, 1, {}, {}, {}}),
            QStringLiteral("20000000010101000000000111")},
        {"spring", ZRComposedDate::composedDateWithYear(QStringLiteral("2013"), QStringLiteral("Spring"), {}),
            QStringLiteral("20000020130300000000011111ZR_FUZZY_MONTH_03_SPRING")},
        {"whole year", ZRComposedDate::composedDateWithYear(QStringLiteral("2001"), ZRMonthAllYear, {}),
            QStringLiteral("20000020010100000000011111ZR_FUZZY_MONTH_01_YEAR")},
        {"circa", ZRComposedDate::composedDateWithYear(QStringLiteral("circa 1850"), {}, {}),
            QStringLiteral("20000018500000000000011111ZR_FUZZY_YEAR_CIRCA")},
        {"largest year", ZRComposedDate::composedDateWithDateComponents({999999999, {}, {}, {}, {}, {}}),
            QStringLiteral("29999999990000000000011111")},
    };
}

TEST_F(ComposedDateTest, WritesTheHandWrittenCodes)
{
    for (const CodeCase& c : handWrittenCodes()) {
        SCOPED_TRACE(c.what);
        // The fixed part is 20 digits and six marks; what follows is the fuzzy component, without
        // a separator.
        EXPECT_EQ(c.date.stringCode().size(), 26 + c.date.fuzzyComponent().size());
        EXPECT_EQ(c.date.stringCode(), c.code);
    }
}

TEST_F(ComposedDateTest, ReadsTheHandWrittenCodesBack)
{
    for (const CodeCase& c : handWrittenCodes()) {
        SCOPED_TRACE(c.what);
        // Asserted first because the fields below are read through the optional, which must hold a
        // value.
        ASSERT_TRUE(ZRComposedDate::isValidComposedDate(c.code));
        const std::optional<ZRComposedDate> read = ZRComposedDate::composedDateWithStringCode(c.code);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->year(), c.date.year());
        EXPECT_EQ(read->month(), c.date.month());
        EXPECT_EQ(read->day(), c.date.day());
        EXPECT_EQ(read->hour(), c.date.hour());
        EXPECT_EQ(read->minute(), c.date.minute());
        EXPECT_EQ(read->second(), c.date.second());
        EXPECT_EQ(read->fuzzyComponent(), c.date.fuzzyComponent());
        // Writing the parsed date again must give the same text. For "spring" this shows that the
        // digits 03, ignored as a month, are produced anew from the fuzzy component.
        EXPECT_EQ(read->stringCode(), c.code);
    }
}

TEST_F(ComposedDateTest, ComponentsOfACodeAreTheOnesItMarks)
{
    // Era 1 with 999999956 reads as 999999956 - 1000000000 = -44, and the marks 000111 leave the
    // time undefined.
    const std::optional<ZRComposedDate> date
        = ZRComposedDate::composedDateWithStringCode(QStringLiteral("19999999560315000000000111"));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), -44);
    EXPECT_EQ(date->month(), 3);
    EXPECT_EQ(date->day(), 15);
    EXPECT_EQ(date->hour(), undefined);
    EXPECT_EQ(date->minute(), undefined);
    EXPECT_EQ(date->second(), undefined);
    // Without a suffix the fuzzy component is null, not merely empty.
    EXPECT_TRUE(date->fuzzyComponent().isNull());

    // Digits under an "undefined" mark are ignored.
    const std::optional<ZRComposedDate> spring = ZRComposedDate::composedDateWithStringCode(
        QStringLiteral("20000020130300000000011111ZR_FUZZY_MONTH_03_SPRING"));
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->month(), undefined);
    EXPECT_EQ(spring->fuzzyComponent(), ZRMonthSpring);

    // A suffix that is not one of the constants is kept as it stands.
    const std::optional<ZRComposedDate> other
        = ZRComposedDate::composedDateWithStringCode(QStringLiteral("20000020130000000000011111Christmas"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->fuzzyComponent(), QStringLiteral("Christmas"));
    // An unknown suffix stands for no month number, though it still serves as the month's name.
    EXPECT_TRUE(other->monthDigitsString().isNull());
    EXPECT_EQ(other->monthNameLocalized(), QStringLiteral("Christmas"));
}

TEST_F(ComposedDateTest, RejectsTextsThatAreNotCodes)
{
    struct Case {
        const char* what;
        QString code;
        // What isValidComposedDate() is expected to say. It looks at the form alone, 26 leading
        // ASCII digits, and leaves ranges to the parser, so "month 13" passes here and still gives
        // no date.
        bool beginsWithDigits;
    };
    // The false rows fail on form: the non-ASCII one has 26 characters, but the last is a digit of
    // another script. The true rows break a rule on values, such as hour 24, 31 April, or a year
    // marked as defined while the era is 0.
    const std::vector<Case> cases = {
        {"null", QString(), false},
        {"empty", QStringLiteral(""), false},
        {"25 digits", QStringLiteral("2000002013031500000000011"), false},
        {"letter inside", QStringLiteral("20000020130315000000000x11"), false},
        {"non-ASCII digit", QStringLiteral("2000002013031500000000011") + QChar(0x0661), false},
        {"word", QStringLiteral("yesterday"), false},
        {"era 3", QStringLiteral("30000020130315000000000111"), true},
        {"mark 2", QStringLiteral("20000020130315000000000211"), true},
        {"month 13", QStringLiteral("20000020131315000000000111"), true},
        {"month 00 marked defined", QStringLiteral("20000020130015000000000111"), true},
        {"31 April", QStringLiteral("20000020130431000000000111"), true},
        {"29 February 2013", QStringLiteral("20000020130229000000000111"), true},
        {"hour 24", QStringLiteral("20000020130315240000000011"), true},
        {"minute 60", QStringLiteral("20000020130315006000000001"), true},
        {"year 0 in the common era", QStringLiteral("20000000000000000000011111"), true},
        {"defined year without era", QStringLiteral("00000020130000000000011111"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZRComposedDate::isValidComposedDate(c.code), c.beginsWithDigits);
        // Parsing is all or nothing: one bad part rejects the whole code, while
        // composedDateWithDateComponents() drops the bad part and keeps the rest.
        EXPECT_FALSE(ZRComposedDate::composedDateWithStringCode(c.code).has_value());
    }
    // 29 February is fine in a leap year, and in 1 BC (the astronomical year 0).
    EXPECT_TRUE(ZRComposedDate::composedDateWithStringCode(QStringLiteral("20000020120229000000000111")));
    EXPECT_TRUE(ZRComposedDate::composedDateWithStringCode(QStringLiteral("19999999990229000000000111")));
}

TEST_F(ComposedDateTest, CodesSortInTimeOrder)
{
    // Two short builders, one for numeric parts and one for typed texts, which are the way to a
    // fuzzy month.
    const auto make = [](Components c) { return ZRComposedDate::composedDateWithDateComponents(c); };
    const auto text = [](const char* y, const char* m) {
        return ZRComposedDate::composedDateWithYear(QString::fromUtf8(y), QString::fromUtf8(m), {});
    };
    const ZRComposedDate day = make({2013, 3, 15, {}, {}, {}});
    // Strictly ascending. A vaguer date comes before the exact ones it covers, as its missing
    // digits are zeros: 2013 before January 2013. "Spring" has the same digits as March 2013 but
    // the larger marks, 011111 against 001111, and so follows it and still precedes 1 March. Years
    // 999 and 10000 are there for the zero padding, without which "10000" would sort before "999".
    const std::vector<ZRComposedDate> ordered = {
        ZRComposedDate(),
        make({-45, {}, {}, {}, {}, {}}),
        make({-44, 1, 1, {}, {}, {}}),
        make({-44, 12, 31, {}, {}, {}}),
        make({-1, 12, 31, {}, {}, {}}),
        make({1, 1, 1, {}, {}, {}}),
        make({999, {}, {}, {}, {}, {}}),
        make({2013, {}, {}, {}, {}, {}}),
        make({2013, 1, {}, {}, {}, {}}),
        make({2013, 3, {}, {}, {}, {}}),
        text("2013", "Spring"),
        make({2013, 3, 1, {}, {}, {}}),
        ZRComposedDate::composedDateWithStringCode(day.stringCodeAtBeginningOfDay()).value(),
        day,
        make({2013, 3, 15, 14, 5, 9}),
        ZRComposedDate::composedDateWithStringCode(day.stringCodeAtEndOfDay()).value(),
        make({2013, 3, 16, {}, {}, {}}),
        text("2013", "Q2"),
        text("2013", "Winter"),
        make({2014, {}, {}, {}, {}, {}}),
        make({10000, {}, {}, {}, {}, {}}),
    };
    for (size_t i = 1; i < ordered.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "position " << i);
        // Date order and text order are checked side by side, since they must agree. Neighbours
        // are enough, as the order carries over from pair to pair.
        EXPECT_LT(ordered[i - 1], ordered[i]);
        EXPECT_LT(ordered[i - 1].stringCode(), ordered[i].stringCode());
        EXPECT_FALSE(ordered[i - 1] == ordered[i]);
    }
    // Built separately from the same parts, so equality goes by value.
    EXPECT_EQ(make({2013, 3, 15, {}, {}, {}}), day);
}

TEST_F(ComposedDateTest, ADayWithoutTimeLiesStrictlyInsideItsDayRange)
{
    // Day queries compare stored codes strictly with the codes of 00:00:00 and
    // 23:59:59 of the day asked for.
    const auto day = [](int y, int m, int d) {
        return ZRComposedDate::composedDateWithDateComponents({y, m, d, {}, {}, {}});
    };
    // An ordinary day, one whose next day lies in another year, and one in BC. For the first, the
    // codes end in 000000000000 at the beginning, 000000000111 for the day itself and 235959000000
    // at the end, so it lies strictly between them.
    for (const ZRComposedDate& asked : {day(2013, 3, 15), day(2012, 12, 31), day(-44, 3, 15)}) {
        SCOPED_TRACE(asked.stringCode().toStdString());
        const QString begin = asked.stringCodeAtBeginningOfDay();
        const QString end = asked.stringCodeAtEndOfDay();
        EXPECT_GT(asked.stringCode(), begin);
        EXPECT_LT(asked.stringCode(), end);
        // QDate has no year 0 either and calls 1 BC -1, so the years pass over unchanged.
        const QDate date(int(asked.year()), int(asked.month()), int(asked.day()));
        const QDate next = date.addDays(1);
        const QDate previous = date.addDays(-1);
        // The neighbouring days must fall outside the range, or a query for one day would return
        // dates of the next.
        EXPECT_GT(day(next.year(), next.month(), next.day()).stringCode(), end);
        EXPECT_LT(day(previous.year(), previous.month(), previous.day()).stringCode(), begin);
    }
    EXPECT_EQ(day(2013, 3, 15).stringCodeAtEndOfDay(), QStringLiteral("20000020130315235959000000"));
    // The fuzzy component stays.
    const ZRComposedDate spring
        = ZRComposedDate::composedDateWithYear(QStringLiteral("2013"), QStringLiteral("spring"), {});
    // The time marks become 0, while month and day stay marked undefined, hence 011000.
    EXPECT_EQ(
        spring.stringCodeAtBeginningOfDay(), QStringLiteral("20000020130300000000011000ZR_FUZZY_MONTH_03_SPRING"));
}

TEST_F(ComposedDateTest, ReadsYearMonthAndDayTexts)
{
    struct Case {
        QString year, month, day;
        qint64 expectedYear, expectedMonth, expectedDay;
        QString fuzzy;
    };
    const QString none;
    // Spaces around a text, letter case, abbreviations and a final dot do not matter, but the
    // whole text must fit: "2013a" is no year and "Marchy" no month. A day needs a month and must
    // exist in it, so 29 February 2013 loses its day and keeps the rest. With no year given, 29
    // February stays, as nothing rules it out. There is one fuzzy component, and a season wins
    // over "circa". An unknown word such as "Foo" is dropped, unlike an unknown suffix in a code.
    const std::vector<Case> cases = {
        {"2013", "3", "15", 2013, 3, 15, none},
        {"  2013 ", " 07 ", " 04 ", 2013, 7, 4, none},
        {"2013", "March", "15", 2013, 3, 15, none},
        {"2013", "mar.", "", 2013, 3, undefined, none},
        {"2013", "SEPT", "1", 2013, 9, 1, none},
        {"2013", "Sep", "30", 2013, 9, 30, none},
        {"2013", "december", "31", 2013, 12, 31, none},
        {"2013", "Spring", "", 2013, undefined, undefined, ZRMonthSpring},
        {"2013", "summer", "", 2013, undefined, undefined, ZRMonthSummer},
        {"2013", "Fall", "", 2013, undefined, undefined, ZRMonthFall},
        {"2013", "autumn", "", 2013, undefined, undefined, ZRMonthAutumn},
        {"2013", "WINTER", "", 2013, undefined, undefined, ZRMonthWinter},
        {"2013", "Q1", "", 2013, undefined, undefined, ZRMonthFirstQuarter},
        {"2013", "quarter 2", "", 2013, undefined, undefined, ZRMonthSecondQuarter},
        {"2013", "3rd Quarter", "", 2013, undefined, undefined, ZRMonthThirdQuarter},
        {"2013", "Fourth quarter", "", 2013, undefined, undefined, ZRMonthFourthQuarter},
        {"2001", "ZR_FUZZY_MONTH_01_YEAR", "", 2001, undefined, undefined, ZRMonthAllYear},
        {"2001", "all year", "", 2001, undefined, undefined, ZRMonthAllYear},
        {"2013", "Spring", "12", 2013, undefined, undefined, ZRMonthSpring}, // a day needs a month
        {"circa 1850", "", "", 1850, undefined, undefined, ZRYearCirca},
        {"ca. 1850", "", "", 1850, undefined, undefined, ZRYearCirca},
        {"c.1850", "5", "", 1850, 5, undefined, ZRYearCirca},
        {"1850", "circa", "", 1850, undefined, undefined, ZRYearCirca},
        {"c. 1850", "Spring", "", 1850, undefined, undefined, ZRMonthSpring},
        {"-44", "3", "15", -44, 3, 15, none},
        {"0", "1", "1", undefined, 1, 1, none},
        {"1000000000", "", "", undefined, undefined, undefined, none},
        {"2013", "13", "1", 2013, undefined, undefined, none},
        {"2013", "0", "", 2013, undefined, undefined, none},
        {"2013", "2", "29", 2013, 2, undefined, none},
        {"2012", "2", "29", 2012, 2, 29, none},
        {"1900", "2", "29", 1900, 2, undefined, none},
        {"2000", "2", "29", 2000, 2, 29, none},
        {"-1", "2", "29", -1, 2, 29, none},
        {"-2", "2", "29", -2, 2, undefined, none},
        {"", "2", "29", undefined, 2, 29, none},
        {"2013", "4", "31", 2013, 4, undefined, none},
        {"2013", "", "15", 2013, undefined, undefined, none},
        {"2013", "Foo", "", 2013, undefined, undefined, none},
        {"2013a", "Marchy", "1x", undefined, undefined, undefined, none},
        {"", "", "", undefined, undefined, undefined, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.year.toStdString() << "\" \"" << c.month.toStdString() << "\" \""
                                          << c.day.toStdString() << '"');
        const ZRComposedDate date = ZRComposedDate::composedDateWithYear(c.year, c.month, c.day);
        EXPECT_EQ(date.year(), c.expectedYear);
        EXPECT_EQ(date.month(), c.expectedMonth);
        EXPECT_EQ(date.day(), c.expectedDay);
        EXPECT_EQ(date.fuzzyComponent(), c.fuzzy);
        // Typed texts carry no time, so the hour stays undefined whatever was read.
        EXPECT_EQ(date.hour(), undefined);
    }
}

TEST_F(ComposedDateTest, ReadsMonthNamesOfTheCurrentLocale)
{
    // Changed inside the test body; the month names are looked up in whatever locale is the
    // default at the time of the call.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ZRComposedDate::composedDateWithYear(QStringLiteral("2013"), QStringLiteral("März"), {}).month(), 3);
    EXPECT_EQ(ZRComposedDate::composedDateWithYear(QStringLiteral("2013"), QStringLiteral("Dezember"), {}).month(), 12);
    // English names are always understood.
    EXPECT_EQ(ZRComposedDate::composedDateWithYear(QStringLiteral("2013"), QStringLiteral("May"), {}).month(), 5);
    // The locale works in the other direction too: month 3 is shown with its German name.
    EXPECT_EQ(ZRComposedDate::composedDateWithDateComponents({2013, 3, {}, {}, {}, {}}).monthNameLocalized(),
        QStringLiteral("März"));
}

TEST_F(ComposedDateTest, ComponentsOutOfRangeStayUndefined)
{
    // Parts are dropped one by one, not the date as a whole: there is no year 0, April has 30
    // days, and 24, 60 and -1 are no hour, minute and second, so April alone remains.
    const ZRComposedDate date = ZRComposedDate::composedDateWithDateComponents({0, 4, 31, 24, 60, -1});
    EXPECT_EQ(date.year(), undefined);
    EXPECT_EQ(date.month(), 4);
    EXPECT_EQ(date.day(), undefined);
    EXPECT_EQ(date.hour(), undefined);
    EXPECT_EQ(date.minute(), undefined);
    EXPECT_EQ(date.second(), undefined);
    EXPECT_EQ(ZRComposedDate::composedDateWithDateComponents().stringCode(), ZRComposedDate().stringCode());
    // Ten digits do not fit the nine of the code; the limit holds on the BC side as well.
    EXPECT_EQ(ZRComposedDate::composedDateWithDateComponents({-1000000000, {}, {}, {}, {}, {}}).year(), undefined);
}

TEST_F(ComposedDateTest, Views)
{
    struct Case {
        ZRComposedDate date;
        QString yearString, monthDigits, dayString, monthName;
    };
    const QString none;
    // Month and day are padded to two digits, the year is not. A season or quarter shows a month
    // number although month() is undefined for it: "Spring" gives 03, "Winter" 12, "Q3" 07.
    // "circa" belongs to the year, so it has a name here but no digits.
    const std::vector<Case> cases = {
        {ZRComposedDate::composedDateWithDateComponents({2013, 3, 5, {}, {}, {}}), "2013", "03", "05", "March"},
        {ZRComposedDate::composedDateWithDateComponents({-44, 12, {}, {}, {}, {}}), "-44", "12", none, "December"},
        {ZRComposedDate::composedDateWithDateComponents({2005, {}, {}, {}, {}, {}}), "2005", none, none, none},
        {ZRComposedDate::composedDateWithYear("2013", "Spring", ""), "2013", "03", none, "Spring"},
        {ZRComposedDate::composedDateWithYear("2013", "Winter", ""), "2013", "12", none, "Winter"},
        {ZRComposedDate::composedDateWithYear("2013", "Q3", ""), "2013", "07", none, "3rd Quarter"},
        {ZRComposedDate::composedDateWithYear("2013", "ZR_FUZZY_MONTH_01_YEAR", ""), "2013", "01", none, "All Year"},
        {ZRComposedDate::composedDateWithYear("c. 1850", "", ""), "1850", none, none, "circa"},
        {ZRComposedDate(), none, none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.stringCode().toStdString());
        EXPECT_EQ(c.date.yearString(), c.yearString);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        // These extra checks demand null for a part that is undefined.
        EXPECT_EQ(c.date.yearString().isNull(), c.yearString.isNull());
        EXPECT_EQ(c.date.monthDigitsString(), c.monthDigits);
        EXPECT_EQ(c.date.monthDigitsString().isNull(), c.monthDigits.isNull());
        EXPECT_EQ(c.date.dayString(), c.dayString);
        EXPECT_EQ(c.date.dayString().isNull(), c.dayString.isNull());
        EXPECT_EQ(c.date.monthNameLocalized(), c.monthName);
        EXPECT_EQ(c.date.monthNameLocalized().isNull(), c.monthName.isNull());
    }
}

TEST_F(ComposedDateTest, DateInGMT)
{
    const auto gmt = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
    };
    struct Case {
        ZRComposedDate date;
        std::optional<QDateTime> expected;
    };
    // Missing parts are filled with the earliest value, 1 January and 00:00:00. "Spring" has no
    // defined month, so it also becomes 1 January and not 1 March. Without a year there is no
    // moment at all, however much else is known.
    const std::vector<Case> cases = {
        {ZRComposedDate::composedDateWithDateComponents({1970, 1, 1, {}, {}, {}}), gmt(1970, 1, 1)},
        {ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, 14, 5, 9}), gmt(2013, 3, 15, 14, 5, 9)},
        {ZRComposedDate::composedDateWithDateComponents({2013, {}, {}, {}, {}, {}}), gmt(2013, 1, 1)},
        {ZRComposedDate::composedDateWithYear("2013", "Spring", ""), gmt(2013, 1, 1)},
        {ZRComposedDate::composedDateWithDateComponents({-44, 3, 15, {}, {}, {}}), gmt(-44, 3, 15)},
        {ZRComposedDate::composedDateWithDateComponents({-1, 12, 31, 23, 59, 59}), gmt(-1, 12, 31, 23, 59, 59)},
        {ZRComposedDate::composedDateWithDateComponents({{}, 3, 15, {}, {}, {}}), std::nullopt},
        {ZRComposedDate(), std::nullopt},
        // Beyond what QDateTime can hold.
        {ZRComposedDate::composedDateWithDateComponents({999999999, {}, {}, {}, {}, {}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.stringCode().toStdString());
        const std::optional<QDateTime> moment = c.date.dateInGMT();
        // An assertion, because the lines below dereference both optionals when the first has a
        // value.
        ASSERT_EQ(moment.has_value(), c.expected.has_value());
        if (moment) {
            EXPECT_EQ(*moment, *c.expected);
            // QDateTime compares moments, so an equal value in local time would pass the line
            // above; the time specification needs its own check.
            EXPECT_EQ(moment->timeSpec(), Qt::UTC);
        }
    }
    // Checks the helper, on which the expected values rest, against the Unix epoch.
    EXPECT_EQ(gmt(1970, 1, 1).toSecsSinceEpoch(), 0);
    // 1 BC ends one day before 1 AD begins: there is no year 0 in between.
    const QDateTime lastOfBC = *ZRComposedDate::composedDateWithDateComponents({-1, 12, 31, {}, {}, {}}).dateInGMT();
    const QDateTime firstOfAD = *ZRComposedDate::composedDateWithDateComponents({1, 1, 1, {}, {}, {}}).dateInGMT();
    EXPECT_EQ(lastOfBC.secsTo(firstOfAD), 86400);
}

TEST_F(ComposedDateTest, ModifiedCopies)
{
    // 29 February is the start because most changes of year or month make it impossible.
    const ZRComposedDate leapDay = ZRComposedDate::composedDateWithDateComponents({2012, 2, 29, {}, {}, {}});

    const ZRComposedDate nextYear = leapDay.composedDateWithModifiedYear(QStringLiteral("2013"));
    EXPECT_EQ(nextYear.year(), 2013);
    EXPECT_EQ(nextYear.month(), 2);
    EXPECT_EQ(nextYear.day(), undefined); // no 29 February in 2013
    EXPECT_EQ(leapDay.day(), 29); // the original is untouched

    const ZRComposedDate noYear = leapDay.composedDateWithModifiedYear(QString());
    // A null text clears the year. The day survives, since without a year 29 February cannot be
    // ruled out.
    EXPECT_EQ(noYear.year(), undefined);
    EXPECT_EQ(noYear.day(), 29);

    // A fuzzy month replaces the numeric one, and the day goes with it because a day needs a
    // month.
    const ZRComposedDate spring = leapDay.composedDateWithModifiedMonth(QStringLiteral("Spring"));
    EXPECT_EQ(spring.month(), undefined);
    EXPECT_EQ(spring.day(), undefined);
    EXPECT_EQ(spring.fuzzyComponent(), ZRMonthSpring);
    const ZRComposedDate may = spring.composedDateWithModifiedMonth(QStringLiteral("May"));
    EXPECT_EQ(may.month(), 5);
    // A real month takes the season's place, so both are never set together.
    EXPECT_TRUE(may.fuzzyComponent().isNull());
    EXPECT_EQ(may.composedDateWithModifiedMonth(QString()).month(), undefined);

    const ZRComposedDate circa = ZRComposedDate::composedDateWithYear(QStringLiteral("c. 1850"), {}, {});
    // "circa" came with the year, so a new month leaves it alone and a new plain year removes it.
    EXPECT_EQ(circa.composedDateWithModifiedMonth(QStringLiteral("5")).fuzzyComponent(), ZRYearCirca);
    EXPECT_TRUE(circa.composedDateWithModifiedYear(QStringLiteral("1851")).fuzzyComponent().isNull());
    EXPECT_EQ(leapDay.composedDateWithModifiedYear(QStringLiteral("circa 1900")).fuzzyComponent(), ZRYearCirca);
    // The season already holds the one fuzzy component, so the "circa" of the new year is lost,
    // just as when both are typed together.
    EXPECT_EQ(spring.composedDateWithModifiedYear(QStringLiteral("circa 1900")).fuzzyComponent(), ZRMonthSpring);

    // An impossible day becomes undefined; the old 29 is not kept in its place.
    EXPECT_EQ(leapDay.composedDateWithModifiedDay(QStringLiteral("30")).day(), undefined);
    EXPECT_EQ(leapDay.composedDateWithModifiedDay(QStringLiteral("3")).day(), 3);
    // The empty date has no month, so it cannot take a day.
    EXPECT_EQ(ZRComposedDate().composedDateWithModifiedDay(QStringLiteral("3")).day(), undefined);

    // Time components survive a changed year.
    const ZRComposedDate moment = ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, 14, 5, 9});
    EXPECT_EQ(moment.composedDateWithModifiedYear(QStringLiteral("2014")).stringCode(),
        QStringLiteral("20000020140315140509000000"));
}

TEST_F(ComposedDateTest, DatesInTheCurrentTimeZone)
{
    // 20:00 UTC is 05:00 on the 16th in Tokyo (UTC+9) and 16:00 on the 15th in New York, then on
    // summer time (UTC-4), so one moment gives two days.
    const QDateTime evening(QDate(2013, 3, 15), QTime(20, 0), Qt::UTC);
    {
        // The braces end this object's life, and with it the zone, before the next one is set.
        ScopedTimeZone zone("Asia/Tokyo");
        const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithDateInCurrentTimeZone(evening);
        ASSERT_TRUE(date);
        EXPECT_EQ(date->stringCode(), QStringLiteral("20000020130316000000000111"));
    }
    {
        ScopedTimeZone zone("America/New_York");
        const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithDateInCurrentTimeZone(evening);
        ASSERT_TRUE(date);
        EXPECT_EQ(date->stringCode(), QStringLiteral("20000020130315000000000111"));
    }
    // An invalid QDateTime gives no date instead of one with all parts undefined.
    EXPECT_FALSE(ZRComposedDate::composedDateWithDateInCurrentTimeZone(QDateTime()).has_value());

    // Midnight may pass while the test runs, so the day is taken on both sides of the call and
    // either one is accepted.
    const QDate before = QDate::currentDate();
    const ZRComposedDate today = ZRComposedDate::composedDate();
    const QDate after = QDate::currentDate();
    const QDate read(int(today.year()), int(today.month()), int(today.day()));
    EXPECT_TRUE(read == before || read == after);
    EXPECT_EQ(today.hour(), undefined);
}

// The local day follows TZ however it is changed, also without tzset(), and
// moments on either side of 1970 and far from it fall on the zone's day.
TEST_F(ComposedDateTest, TheLocalDayFollowsTheZoneEvenWhenNobodyAsksTheLibraryToLookAgain)
{
    struct Case {
        const char* zone;
        QDateTime moment;
        const char* day;
    };
    // Tokyo's midnight is 15:00 UTC, so 14:59:59 and 15:00 lie on different days. The 1969 moments
    // are less than a second before the epoch: cutting -1 ms down to whole seconds towards zero
    // would give 0, and with it 1 January 1970. The rows for 1850 and 2400 lie outside the range
    // of 32-bit seconds.
    const Case cases[] = {
        {"Asia/Tokyo", QDateTime(QDate(2013, 3, 15), QTime(20, 0), Qt::UTC), "2013-03-16"},
        {"America/New_York", QDateTime(QDate(2013, 3, 15), QTime(20, 0), Qt::UTC), "2013-03-15"},
        {"Asia/Tokyo", QDateTime(QDate(2013, 3, 15), QTime(14, 59, 59), Qt::UTC), "2013-03-15"},
        {"Asia/Tokyo", QDateTime(QDate(2013, 3, 15), QTime(15, 0), Qt::UTC), "2013-03-16"},
        {"America/New_York", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), "1969-12-31"},
        {"Asia/Tokyo", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), "1970-01-01"},
        {"UTC", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "1969-12-31"},
        {"Asia/Tokyo", QDateTime(QDate(1850, 6, 30), QTime(22, 0), Qt::UTC), "1850-07-01"},
        {"America/New_York", QDateTime(QDate(2400, 1, 1), QTime(2, 0), Qt::UTC), "2399-12-31"},
    };
    const char* old = std::getenv("TZ");
    // A copy, as the setenv() calls in the loop may overwrite the text that old points to.
    const std::string saved = old ? old : "";
    for (const Case& c : cases) {
        // No tzset() follows, and ScopedTimeZone is not used because it would call it; the
        // conversion has to notice the new zone by itself.
        setenv("TZ", c.zone, 1);
        const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithDateInCurrentTimeZone(c.moment);
        ASSERT_TRUE(date) << c.zone;
        EXPECT_EQ(QDate(int(date->year()), int(date->month()), int(date->day())).toString(Qt::ISODate),
            QString::fromLatin1(c.day))
            << c.zone << " " << c.moment.toString(Qt::ISODateWithMs).toStdString();
    }
    // From here old merely tells whether TZ was set; its former value comes from saved.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Brings the C library back to the restored zone for the tests that follow.
    tzset();
}

TEST_F(ComposedDateTest, CopiesAreIndependentValues)
{
    ZRComposedDate a = ZRComposedDate::composedDateWithDateComponents({2013, 3, 15, {}, {}, {}});
    const ZRComposedDate b = a;
    // The modifying call returns a new value, which is assigned over a; b was copied before that
    // and must keep day 15.
    a = a.composedDateWithModifiedDay(QStringLiteral("16"));
    EXPECT_EQ(b.day(), 15);
    EXPECT_EQ(a.day(), 16);
    EXPECT_NE(a, b);
}

} // namespace
