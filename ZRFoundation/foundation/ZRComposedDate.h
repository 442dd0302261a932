#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <limits>
#include <optional>

// Fuzzy components: a date may name a season, a quarter or the whole year in
// place of a month, or say that its year is only approximate. Every predefined
// constant begins with "ZR_"; those that stand for a span of months carry the
// number of the span's first month ("ZR_FUZZY_MONTH_03_SPRING" begins in March),
// which `monthDigitsString` answers and by which the string code sorts them.
inline const QString ZRMonthAllYear = QStringLiteral("ZR_FUZZY_MONTH_01_YEAR");
inline const QString ZRMonthSpring = QStringLiteral("ZR_FUZZY_MONTH_03_SPRING");
inline const QString ZRMonthSummer = QStringLiteral("ZR_FUZZY_MONTH_06_SUMMER");
inline const QString ZRMonthFall = QStringLiteral("ZR_FUZZY_MONTH_09_FALL");
inline const QString ZRMonthAutumn = QStringLiteral("ZR_FUZZY_MONTH_09_AUTUMN");
inline const QString ZRMonthWinter = QStringLiteral("ZR_FUZZY_MONTH_12_WINTER");
inline const QString ZRMonthFirstQuarter = QStringLiteral("ZR_FUZZY_MONTH_01_QUARTER_1");
inline const QString ZRMonthSecondQuarter = QStringLiteral("ZR_FUZZY_MONTH_04_QUARTER_2");
inline const QString ZRMonthThirdQuarter = QStringLiteral("ZR_FUZZY_MONTH_07_QUARTER_3");
inline const QString ZRMonthFourthQuarter = QStringLiteral("ZR_FUZZY_MONTH_10_QUARTER_4");
inline const QString ZRYearCirca = QStringLiteral("ZR_FUZZY_YEAR_CIRCA");

// A partial date: year, month, day, hour, minute and second, each of which may
// be undefined, with an optional fuzzy component (one of the constants above,
// or any other text a record brought along). Dates are stored, sorted and
// compared as their string code.
//
// String code: 26 decimal digits, then the fuzzy component's text when there is
// one. The digits, from the left:
//
//   [0]      era: 0 no year, 1 before the common era, 2 common era
//   [1..9]   year: in the common era the year itself; before it 1000000000 minus
//            the number of years BC, so that earlier years sort first; 000000000
//            without a year
//   [10..11] month 01-12; without a month the first month of the fuzzy span
//            (03 for spring), else 00, so a year alone sorts before its January
//   [12..13] day 01-31, 00 when undefined
//   [14..19] hour, minute and second, 00 when undefined
//   [20..25] one digit each for year, month, day, hour, minute and second:
//            0 defined, 1 undefined
//
// Because "undefined" is 1 in the trailing digits, a day without a time sorts
// after that day's 00:00:00 and before its 23:59:59, which is what the
// day-range queries built from `stringCodeAtBeginningOfDay` and
// `stringCodeAtEndOfDay` rely on.
//
// 15 March 2013:          20000020130315000000000111
// 44 BC (year -44) alone: 19999999560000000000011111
// spring 2013:            20000020130300000000011111ZR_FUZZY_MONTH_03_SPRING
//
// Years: a negative year is that many years before the common era (-1 is 1 BC,
// as in QDate). There is no year 0: the makers read 0 as no year. Years are
// limited to nine digits.
class ZRComposedDate {
public:
    // What `year()`, `month()`... answer for an undefined component.
    static constexpr qint64 undefinedComponent = std::numeric_limits<qint64>::max();

    // Date components for `composedDateWithDateComponents`; unset stays undefined.
    struct Components {
        std::optional<qint64> year;
        std::optional<qint64> month;
        std::optional<qint64> day;
        std::optional<qint64> hour;
        std::optional<qint64> minute;
        std::optional<qint64> second;
    };

    // A date with no component defined.
    ZRComposedDate() = default;

    // Today's year, month and day in the current time zone.
    static ZRComposedDate composedDate();
    // The given components and no fuzzy component; a component out of its range
    // (month 13, 31 April, year 0...) stays undefined. No components give a
    // date with nothing defined.
    static ZRComposedDate composedDateWithDateComponents(const Components& components = {});
    // The year, month and day of the moment in the current time zone, no time;
    // none for an invalid date.
    static std::optional<ZRComposedDate> composedDateWithDateInCurrentTimeZone(const QDateTime& date);
    // The date a string code encodes, with only the components it marks as
    // defined; none for a null text, a text shorter than 26 characters, or
    // digits that are not a string code (era other than 0-2, marks other than 0
    // and 1, a defined component out of its range).
    static std::optional<ZRComposedDate> composedDateWithStringCode(const QString& code);
    // A date from texts, each part undefined when absent or unreadable:
    // - year: decimal digits, "-" in front for years BC; a leading "circa",
    //   "ca." or "c." marks the year as approximate (`ZRYearCirca`);
    // - month: a number 1 to 12; an English month name or its three-letter
    //   abbreviation (with or without a period, also "Sept"); a month name of the
    //   current locale; a season ("Spring", "Summer", "Fall", "Autumn",
    //   "Winter"); a quarter ("Q1", "1st Quarter", "First Quarter", "Quarter 1");
    //   "circa"; or one of the fuzzy constants, or its display name;
    // - day: a number within the month (a day needs a month).
    // A fuzzy month wins over the circa mark of the year.
    static ZRComposedDate composedDateWithYear(const QString& year, const QString& month, const QString& day);

    // Whether the text begins with 26 decimal digits.
    static bool isValidComposedDate(const QString& text);

    // Copies with one component replaced, the new text read as in
    // `composedDateWithYear`; an empty or unreadable text makes the component
    // undefined. A new month replaces a fuzzy month (keeping a circa mark); a
    // new year drops a circa mark unless it carries one. A day that no longer
    // fits its month becomes undefined.
    ZRComposedDate composedDateWithModifiedYear(const QString& year) const;
    ZRComposedDate composedDateWithModifiedMonth(const QString& month) const;
    ZRComposedDate composedDateWithModifiedDay(const QString& day) const;

    QString stringCode() const;
    // The code of the same date at 00:00:00 or at 23:59:59.
    QString stringCodeAtBeginningOfDay() const;
    QString stringCodeAtEndOfDay() const;

    // Components, `undefinedComponent` when undefined.
    qint64 year() const { return valueOrUndefined(m_year); }
    qint64 month() const { return valueOrUndefined(m_month); }
    qint64 day() const { return valueOrUndefined(m_day); }
    qint64 hour() const { return valueOrUndefined(m_hour); }
    qint64 minute() const { return valueOrUndefined(m_minute); }
    qint64 second() const { return valueOrUndefined(m_second); }
    // The fuzzy component, a null text when there is none.
    QString fuzzyComponent() const { return m_fuzzy; }

    // "%ld" of the year, null without a year.
    QString yearString() const;
    // "%02ld" of the month; without a month, of the first month of a fuzzy
    // month's span; else null.
    QString monthDigitsString() const;
    // "%02ld" of the day, null without a day.
    QString dayString() const;
    // The month's name in the current locale; else the fuzzy component's
    // display name (through the application's translations), or the text
    // itself for a component that is not predefined; else null.
    QString monthNameLocalized() const;

    // The moment of the defined components in the proleptic Gregorian calendar
    // at GMT (an undefined month or day counts as the first, an undefined time
    // as 0); none without a year or outside the range of QDateTime.
    std::optional<QDateTime> dateInGMT() const;

    bool operator==(const ZRComposedDate& other) const { return stringCode() == other.stringCode(); }
    std::strong_ordering operator<=>(const ZRComposedDate& other) const;

private:
    static qint64 valueOrUndefined(const std::optional<qint64>& value) { return value ? *value : undefinedComponent; }
    ZRComposedDate withTime(int hour, int minute, int second) const;
    void dropDayThatDoesNotFit();

    std::optional<qint64> m_year;
    std::optional<qint64> m_month;
    std::optional<qint64> m_day;
    std::optional<qint64> m_hour;
    std::optional<qint64> m_minute;
    std::optional<qint64> m_second;
    QString m_fuzzy;
};
