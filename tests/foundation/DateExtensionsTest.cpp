/*
 * Checks day boundaries, date descriptions, stamps, parsing and relative wording of dates. The
 * fixture sets the process time zone to New York and restores it afterwards, so that a mix-up of
 * local time and UTC shows as a wrong hour or day. Inputs and expected values are mostly built in
 * UTC with the fixture's helper. Parsing is checked twice: against written results, and by
 * comparing the quick readings with the formatter-based functions over a large table of texts. The
 * relative wording is tested without the fixture, in the zone of the machine.
 */
#include "ZRFoundation/foundation/DateExtensions.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

// QDateTime lives in the global namespace, so this overload has to be there too for GoogleTest to
// find it.
static void PrintTo(const QDateTime& date, std::ostream* os)
{
    *os << date.toString(Qt::ISODate).toStdString();
}

namespace {

// Every test here runs in New York time (daylight saving from 10 March 2013).
class DateExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // getenv returns a pointer that a later setenv may invalidate, so the old value is copied
        // before TZ is changed.
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (old)
            m_oldZone = old;
        setenv("TZ", "America/New_York", 1);
        // Makes the C library read TZ again; changing the variable alone need not affect a zone it
        // has already loaded.
        tzset();
    }
    void TearDown() override
    {
        // An unset TZ means the system's zone while an empty one commonly means UTC, so the two
        // cases are restored differently.
        if (m_hadZone)
            setenv("TZ", m_oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    static QDateTime utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

TEST_F(DateExtensionsTest, BeginningAndEndOfTheLocalDay)
{
    struct Case {
        const char* what;
        QDateTime date, beginning, end;
    };
    // The end is the last whole second of the day. When clocks spring forward the day begins at
    // 05:00 UTC, five hours behind, and ends at 03:59:59 UTC, four hours behind, which is 23 hours
    // in all.
    const std::vector<Case> cases = {
        // 03:30 UTC is still the evening before in New York.
        {"evening before in local time", utc(2013, 3, 15, 3, 30), utc(2013, 3, 14, 4), utc(2013, 3, 15, 3, 59, 59)},
        {"midday", utc(2013, 7, 1, 16), utc(2013, 7, 1, 4), utc(2013, 7, 2, 3, 59, 59)},
        {"winter time", utc(2013, 1, 2, 12), utc(2013, 1, 2, 5), utc(2013, 1, 3, 4, 59, 59)},
        // The day clocks spring forward has 23 hours.
        {"daylight saving starts", utc(2013, 3, 10, 12), utc(2013, 3, 10, 5), utc(2013, 3, 11, 3, 59, 59)},
        {"exactly midnight local", utc(2013, 7, 1, 4), utc(2013, 7, 1, 4), utc(2013, 7, 2, 3, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QDateTime compares moments in time, so a result in local time equals an expected value
        // in UTC if both name the same instant.
        EXPECT_EQ(zr::beginningOfDay(c.date), c.beginning);
        EXPECT_EQ(zr::endOfDay(c.date), c.end);
    }
    EXPECT_FALSE(zr::beginningOfDay(QDateTime()).isValid());
    EXPECT_FALSE(zr::endOfDay(QDateTime()).isValid());
}

TEST_F(DateExtensionsTest, DescriptionInTheLocaleDateStyles)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);
    // 03:00 UTC on 2 January is 22:00 on 1 January in New York.
    const QDateTime date = utc(2013, 1, 2, 3);
    struct Case {
        // A plain int, so that a number outside the named styles can be passed too. Such a number,
        // 7 in the last row, gives an empty text just as the "no style" value does.
        int style;
        QLocale locale;
        // Chooses the zone in which the day is read. For the date above, true gives 2 January and
        // false gives 1 January.
        bool gmt;
        QString expected;
    };
    const std::vector<Case> cases = {
        {zr::ZRDateFormatterMediumStyle, us, true, QStringLiteral("Jan 2, 2013")},
        {zr::ZRDateFormatterMediumStyle, us, false, QStringLiteral("Jan 1, 2013")},
        {zr::ZRDateFormatterShortStyle, us, true, QStringLiteral("1/2/13")},
        {zr::ZRDateFormatterLongStyle, us, true, QStringLiteral("January 2, 2013")},
        {zr::ZRDateFormatterFullStyle, us, true, QStringLiteral("Wednesday, January 2, 2013")},
        {zr::ZRDateFormatterMediumStyle, germany, true, QStringLiteral("02.01.2013")},
        {zr::ZRDateFormatterLongStyle, germany, true, QStringLiteral("2. Januar 2013")},
        {zr::ZRDateFormatterNoStyle, us, true, QString()},
        {7, us, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.locale.name().toStdString() << " style " << c.style << " gmt " << c.gmt);
        EXPECT_EQ(zr::descriptionWithDateStyle(date, c.style, c.locale, c.gmt), c.expected);
    }
    EXPECT_TRUE(zr::descriptionWithDateStyle(QDateTime(), zr::ZRDateFormatterMediumStyle, us, true).isEmpty());
}

TEST_F(DateExtensionsTest, DescriptionUsesTheProlepticGregorianCalendar)
{
    // With a switch to the Julian calendar in 1582 this day would read
    // "Dec 26, 999".
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(zr::descriptionWithDateStyle(utc(1000, 1, 1, 12), zr::ZRDateFormatterMediumStyle, us, true),
        QStringLiteral("Jan 1, 1000"));
    EXPECT_EQ(zr::standardCalendar().name(), QStringLiteral("Gregorian"));
}

TEST_F(DateExtensionsTest, YearStampIsTheLocalYear)
{
    // 02:00 UTC on 1 January is 21:00 on 31 December in New York, so the stamp belongs to the year
    // before.
    EXPECT_EQ(zr::yearStamp(utc(2013, 1, 1, 2)), QStringLiteral("2012"));
    EXPECT_EQ(zr::yearStamp(utc(2013, 1, 1, 12)), QStringLiteral("2013"));
    // Years below 1000 are padded to four digits.
    EXPECT_EQ(zr::yearStamp(utc(987, 6, 1)), QStringLiteral("0987"));
    EXPECT_TRUE(zr::yearStamp(QDateTime()).isEmpty());
}

TEST_F(DateExtensionsTest, StampsAreTakenAtGMT)
{
    // 2013-01-02 at 01:20:30 GMT is still the first in the local zone of the fixture.
    EXPECT_EQ(zr::dateStamp(utc(2013, 1, 2, 1, 20, 30)), QStringLiteral("Wed, 02 Jan 2013"));
    // The stamp ends in "GMT", where the texts read in the next test end in "Z" or an offset.
    EXPECT_EQ(zr::iso8601Stamp(utc(2013, 1, 2, 1, 20, 30)), QStringLiteral("2013-01-02T01:20:30GMT"));
    EXPECT_TRUE(zr::dateStamp(QDateTime()).isEmpty());
    EXPECT_TRUE(zr::iso8601Stamp(QDateTime()).isEmpty());
}

TEST_F(DateExtensionsTest, ISO8601StampsAreReadWithTheirZone)
{
    EXPECT_EQ(zr::iso8601Date(QStringLiteral("2013-01-02T10:20:30Z")), utc(2013, 1, 2, 10, 20, 30));
    // The offset is taken off: 12:20:30 at two hours ahead is 10:20:30 UTC.
    EXPECT_EQ(zr::iso8601Date(QStringLiteral("2013-01-02T12:20:30+02:00")), utc(2013, 1, 2, 10, 20, 30));
    // Only the calendar day is compared, because the text names no time and no zone.
    EXPECT_EQ(zr::iso8601Date(QStringLiteral("2013-01-02")).date(), QDate(2013, 1, 2));
    EXPECT_FALSE(zr::iso8601Date(QStringLiteral("yesterday")).isValid());
    EXPECT_FALSE(zr::iso8601Date(QString()).isValid());
}

TEST_F(DateExtensionsTest, DatesAreReadWithICUPatternsAndLenientlyWithTheCommonForms)
{
    struct Case {
        const char* text;
        const char* format;
        bool lenient;
        QDateTime expected;
    };
    // A text without a zone is read as UTC, not as local time: midnight in New York would be 05:00
    // UTC. Lenient reading also accepts common forms that do not fit the pattern, and still
    // honours an offset in the text, so 10:00 at +02:00 becomes 08:00 UTC. A day that does not
    // exist, such as 30 February, is refused.
    const Case cases[] = {
        {"2013-01-02", "yyyy-MM-dd", false, utc(2013, 1, 2, 0, 0, 0)},
        {"02 Jan 2013", "dd MMM yyyy", false, utc(2013, 1, 2, 0, 0, 0)},
        {"Wed, 02 Jan 2013 10:20:30 GMT", "EEE, dd MMM yyyy HH:mm:ss zzz", false, utc(2013, 1, 2, 10, 20, 30)},
        // The whole text must fit the pattern.
        {"2013-01-02 and more", "yyyy-MM-dd", false, QDateTime()},
        {"January 5, 2014", "yyyy-MM-dd", false, QDateTime()},
        {"January 5, 2014", "yyyy-MM-dd", true, utc(2014, 1, 5, 0, 0, 0)},
        {"2014-01-05T10:00:00+02:00", "yyyy-MM-dd", true, utc(2014, 1, 5, 8, 0, 0)},
        {"2014/01/05", "yyyy-MM-dd", true, utc(2014, 1, 5, 0, 0, 0)},
        {"no date", "yyyy-MM-dd", true, QDateTime()},
        {"2013-02-30", "yyyy-MM-dd", false, QDateTime()},
    };
    for (const Case& one : cases)
        EXPECT_EQ(zr::parsedDateWithFormat(QString::fromLatin1(one.text), QString::fromLatin1(one.format), one.lenient),
            one.expected)
            << one.text << " / " << one.format;
}

TEST_F(DateExtensionsTest, PartialDatesKeepOnlyThePartsTheirPatternHolds)
{
    struct Case {
        const char* text;
        const char* format;
        bool lenient;
        const char* expected;
    };
    // Strict reading still ignores blanks around the text, but wants two digits for MM and dd, so
    // "2014-3-1" is refused. Leniency helps with other forms, not with impossible dates: 30
    // February fails either way. "y 03" fits its pattern, where the quoted y is plain text, but
    // holds no year and gives no date.
    const Case cases[] = {
        {"2013-01-02", "yyyy-MM-dd", false, "2013-01-02"},
        {"March 2013", "MMMM yyyy", false, "2013-03"},
        {"March 2013", "yyyy-MM-dd", false, ""},
        {"March 2013", "yyyy-MM-dd", true, "2013-03"},
        {"Mar 2013", "yyyy-MM-dd", true, "2013-03"},
        {"2013", "yyyy-MM-dd", true, "2013"},
        {"y 03", "'y' MM", false, ""},
        {"someday", "yyyy", true, ""},
        {" 2014-03-01 ", "yyyy-MM-dd", false, "2014-03-01"},
        {"2012-02-29", "yyyy-MM-dd", false, "2012-02-29"},
        {"2014-02-30", "yyyy-MM-dd", false, ""},
        {"2014-13-01", "yyyy-MM-dd", false, ""},
        {"2014-02-30", "yyyy-MM-dd", true, ""},
        {"2014-03-0x", "yyyy-MM-dd", false, ""},
        {"2014-3-1", "yyyy-MM-dd", false, ""},
    };
    for (const Case& one : cases) {
        const std::optional<ZRComposedDate> date = zr::parsedComposedDateWithFormat(
            QString::fromLatin1(one.text), QString::fromLatin1(one.format), one.lenient);
        // Stays empty when nothing could be read, which is how the table writes a refusal.
        QString text;
        if (date) {
            text = date->yearString();
            // Month and day are added only if the date has them, so "March 2013" becomes "2013"
            // and then "2013-03", with no invented day.
            if (!date->monthDigitsString().isEmpty())
                text += QStringLiteral("-") + date->monthDigitsString();
            if (!date->dayString().isEmpty())
                text += QStringLiteral("-") + date->dayString();
        }
        EXPECT_EQ(text, QString::fromLatin1(one.expected)) << one.text << " / " << one.format;
    }
}

} // namespace

// The shapes read without the formatter, and their near misses, give what
// the formatter gives: every text under every pattern that has a quick
// reading, strictly and leniently.
TEST_F(DateExtensionsTest, QuickReadingsOfCommonShapesAgreeWithTheFormatter)
{
    // Readable texts stand beside near misses: a letter O in place of a zero, a missing or doubled
    // blank, a digit too many or too few. Others lie on both sides of an edge, such as 20040229
    // and 20050229, of which only the first is a real day. A new quick reading should bring its
    // own shapes and near misses here.
    const char* const texts[] = {"2011", " 2011 ", "1999", "1600", "1599", "0999", "0000", "201", "20111", "2O11",
        "1950-05", "1950-12", "1950-13", "1950-00", "1950-5", "1950/05", "1950-05-", "2014-03-01", "2014-02-30",
        "March 2011", "May 2011", "march 2011", "MARCH 2011", "Mar 2011", "March 11", "March  2011", "Marchy 2011",
        "September 1600", "September 1599", "Mar 3, 2005", "Mar 03, 2005", "Jan 15, 2006", "Dec 24, 1999",
        "Feb 29, 2004", "Feb 29, 2005", "Feb 30, 2004", "Sep 1, 2010", "Sept 1, 2010", "mar 3, 2005", "MAR 3, 2005",
        "March 3, 2005", "Mar 3 2005", "Mar 3,2005", "Mar  3, 2005", "Mar 0, 2005", "Mar 32, 2005", "Mar 003, 2005",
        "Mar 3, 1500", "Mar 3, 05", "Jan 1, 1600", " Mar 3, 2005 ", "", "someday", "20100315", " 20100315 ",
        "20040229", "20050229", "20100231", "20101301", "20100001", "20100100", "20100132", "16000101", "15991231",
        "2010031", "201003151", "2010-315", "2010 315", "2O100315", "201003", "Jan 2011", "Sep 2004", "Sept 2004",
        "sep 2004", "SEP 2004", "May 1600", "Dec 1599", "Jun  2011", "Jun 11", "Jun. 2011"};
    // These are the patterns with a quick reading. Each text runs through all eight, strictly and
    // leniently, which makes 16 comparisons per text.
    const char* const composedFormats[] = {"yyyy", "yyyy-MM", "yyyy-MM-dd", "yyyyMMdd", "MMMM yyyy", "MMM yyyy"};
    const char* const dateFormats[] = {"MMM dd, yyyy", "MMM d, yyyy"};
    // Turns a missing date into "none", so that two refusals compare as equal and a failure shows
    // both sides as readable text.
    const auto written = [](const std::optional<ZRComposedDate>& date) {
        return date ? date->stringCode().toStdString() : std::string("none");
    };
    // Two readers that refused everything would agree in each comparison, so successful readings
    // are counted as well. It counts readings and not texts: one text adds one for each pattern
    // and mode that reads it.
    int read = 0;
    for (const char* text : texts) {
        for (const bool lenient : {false, true}) {
            for (const char* format : composedFormats) {
                const QString t = QString::fromLatin1(text);
                const QString f = QString::fromLatin1(format);
                const auto quick = zr::parsedComposedDateWithFormat(t, f, lenient);
                // The formatter-based function is the reference: no expected dates are written
                // down, only agreement is required, also on what is refused.
                EXPECT_EQ(written(quick), written(zr::parsedComposedDateWithFormatter(t, f, lenient)))
                    << '"' << text << "\" / " << format << (lenient ? " lenient" : "");
                read += quick ? 1 : 0;
            }
            for (const char* format : dateFormats) {
                const QString t = QString::fromLatin1(text);
                const QString f = QString::fromLatin1(format);
                const QDateTime quick = zr::parsedDateWithFormat(t, f, lenient);
                EXPECT_EQ(quick, zr::parsedDateWithFormatter(t, f, lenient))
                    << '"' << text << "\" / " << format << (lenient ? " lenient" : "");
                read += quick.isValid() ? 1 : 0;
            }
        }
    }
    // The table holds readable dates, not only refusals.
    EXPECT_GE(read, 40);
}

TEST(DateExtensionsNaturalLanguage, RecentMomentsAreSaidRelativeToNow)
{
    // 15:00 local time leaves room on both sides: three hours back and one hour ahead stay within
    // the same local day. The moment is then held in UTC, so the wording has to convert it back to
    // find "Today" and "Yesterday".
    const QDateTime now = QDateTime(QDate(2024, 6, 12), QTime(15, 0, 0)).toUTC();
    struct Case {
        QDateTime date;
        QString said;
    };
    // Units are cut down to whole ones: 3 * 3600 + 5 seconds is "3 hours ago". A few seconds ahead
    // still count as "Just now", while an hour ahead is "Today", with no count of hours. Exactly
    // one day back is "Yesterday", not 24 hours, and an invalid date gives an empty text.
    const Case cases[] = {
        {now.addSecs(-3), QStringLiteral("Just now")},
        {now.addSecs(5), QStringLiteral("Just now")},
        {now.addSecs(-42), QStringLiteral("42 seconds ago")},
        {now.addSecs(-600), QStringLiteral("10 minutes ago")},
        {now.addSecs(-3 * 3600 - 5), QStringLiteral("3 hours ago")},
        {now.addSecs(3600), QStringLiteral("Today")},
        {now.addDays(-1), QStringLiteral("Yesterday")},
        {now.addDays(1), QStringLiteral("Tomorrow")},
        {QDateTime(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::naturalLanguageDate(c.date, now), c.said) << c.date.toString().toStdString();
    // Thirty days back is too far for relative wording. The result must then match the medium date
    // style in the default locale and local time, whatever those are on the machine.
    const QDateTime old = now.addDays(-30);
    EXPECT_EQ(zr::naturalLanguageDate(old, now),
        zr::descriptionWithDateStyle(old, zr::ZRDateFormatterMediumStyle, QLocale(), false));
}
