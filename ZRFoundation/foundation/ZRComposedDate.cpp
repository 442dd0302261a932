/*
 * Turns partial dates into sortable digit strings and back, and reads them from user text,
 * components or a moment in time. The makers check each component before storing it, because the
 * day check indexes a table by month and the encoder relies on fixed digit widths. Year and month
 * are settled before the day, whose upper limit depends on both. Comparison goes through the
 * encoded string, so a change to the encoding also changes equality, sort order and the meaning of
 * codes already stored. The text parsers return an empty result for unreadable input instead of
 * reporting an error.
 */
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/core/ZRLocalTime.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <array>
#include <ctime>

namespace {

constexpr int codeDigits = 26;
// Exclusive bound on both sides. It is also the offset that makes years BC count upwards in the
// code, so encoder and decoder must use the same value.
constexpr qint64 yearLimit = 1000000000; // years have at most nine digits

struct FuzzyMonth {
    // Points at the shared constant in the header; the table does not own the text.
    const QString* constant;
    const char* displayName; // English; translated through the "ZRComposedDate" context
    int firstMonth; // 0: no month (circa)
};

const std::array<FuzzyMonth, 11>& fuzzyMonths()
{
    // Built on first use. Searches take the first match, and Fall and Autumn keep separate entries
    // with the same first month so that each gets its own name back.
    static const std::array<FuzzyMonth, 11> table = {{
        {&ZRMonthAllYear, QT_TRANSLATE_NOOP("ZRComposedDate", "All Year"), 1},
        {&ZRMonthSpring, QT_TRANSLATE_NOOP("ZRComposedDate", "Spring"), 3},
        {&ZRMonthSummer, QT_TRANSLATE_NOOP("ZRComposedDate", "Summer"), 6},
        {&ZRMonthFall, QT_TRANSLATE_NOOP("ZRComposedDate", "Fall"), 9},
        {&ZRMonthAutumn, QT_TRANSLATE_NOOP("ZRComposedDate", "Autumn"), 9},
        {&ZRMonthWinter, QT_TRANSLATE_NOOP("ZRComposedDate", "Winter"), 12},
        {&ZRMonthFirstQuarter, QT_TRANSLATE_NOOP("ZRComposedDate", "1st Quarter"), 1},
        {&ZRMonthSecondQuarter, QT_TRANSLATE_NOOP("ZRComposedDate", "2nd Quarter"), 4},
        {&ZRMonthThirdQuarter, QT_TRANSLATE_NOOP("ZRComposedDate", "3rd Quarter"), 7},
        {&ZRMonthFourthQuarter, QT_TRANSLATE_NOOP("ZRComposedDate", "4th Quarter"), 10},
        {&ZRYearCirca, QT_TRANSLATE_NOOP("ZRComposedDate", "circa"), 0},
    }};
    return table;
}

// Exact, case-sensitive lookup. Null means an empty text or a fuzzy text of the record's own, so
// callers must check; a found entry lives as long as the program.
const FuzzyMonth* predefinedFuzzy(const QString& text)
{
    for (const FuzzyMonth& entry : fuzzyMonths()) {
        if (*entry.constant == text)
            return &entry;
    }
    return nullptr;
}

QString translatedName(const FuzzyMonth& entry)
{
    // Looked up at each call rather than stored in the table, so a translator installed later
    // still takes effect.
    return QCoreApplication::translate("ZRComposedDate", entry.displayName);
}

bool isLeapYear(qint64 year)
{
    // Proleptic Gregorian with 1 BC (year -1) as the astronomical year 0.
    const qint64 astronomical = year < 0 ? year + 1 : year;
    // Year -1 becomes 0 and year -5 becomes -4, both leap years. The remainder of a negative
    // multiple is still 0, so the tests hold before the common era too.
    return (astronomical % 4 == 0 && astronomical % 100 != 0) || astronomical % 400 == 0;
}

// The month must already be 1 to 12, as it is used as an array index without a check.
int daysInMonth(const std::optional<qint64>& year, qint64 month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2)
        return (!year || isLeapYear(*year)) ? 29 : 28; // without a year, 29 February may be meant
    return days[month - 1];
}

bool isValidYear(qint64 year)
{
    return year != 0 && year > -yearLimit && year < yearLimit;
}

std::optional<qint64> parseInteger(const QString& text)
{
    // Eighteen digits always fit in a qint64, so the conversion below cannot overflow. Signs other
    // than a leading minus, spaces and digits of other scripts are refused.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

struct ParsedYear {
    std::optional<qint64> year;
    bool circa = false;
};

// The circa mark and the number are judged separately: "ca. 1850" gives 1850 with the mark, while
// "circa" alone or "circa 0" gives the mark and no year.
ParsedYear parseYear(const QString& text)
{
    static const QRegularExpression circaMark(
        QStringLiteral("^(?:circa|ca\\.?|c\\.)\\s*"), QRegularExpression::CaseInsensitiveOption);
    ParsedYear parsed;
    QString rest = text.trimmed();
    const QRegularExpressionMatch mark = circaMark.match(rest);
    if (mark.hasMatch()) {
        parsed.circa = true;
        rest = rest.mid(mark.capturedLength());
    }
    const std::optional<qint64> year = parseInteger(rest);
    if (year && isValidYear(*year))
        parsed.year = year;
    return parsed;
}

// At most one of the two is set; both stay empty for unreadable text.
struct ParsedMonth {
    std::optional<qint64> month;
    QString fuzzy;
};

const char* const englishMonths[] = {"january", "february", "march", "april", "may", "june", "july", "august",
    "september", "october", "november", "december"};

// Expects lower-case text. English names are tried before those of the locale, so they work in
// every language and win if the two disagree.
std::optional<qint64> monthFromName(const QString& lowered)
{
    QString name = lowered;
    // A final period is dropped here and from the locale's names below, so "Sept." and "sept"
    // compare alike. A lone period leaves nothing and is refused.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    for (int i = 0; i < 12; ++i) {
        const QString english = QLatin1String(englishMonths[i]);
        if (name == english || name == english.left(3))
            return i + 1;
    }
    // The three-letter comparison above only covers "sep".
    if (name == QLatin1String("sept"))
        return 9;
    const QLocale locale;
    for (int i = 1; i <= 12; ++i) {
        // Some languages inflect a month name inside a date, so both the in-date and the
        // standalone forms are accepted.
        for (const QString& localName : {locale.monthName(i, QLocale::LongFormat),
                 locale.monthName(i, QLocale::ShortFormat), locale.standaloneMonthName(i, QLocale::LongFormat),
                 locale.standaloneMonthName(i, QLocale::ShortFormat)}) {
            QString candidate = localName.toLower();
            if (candidate.endsWith(QLatin1Char('.')))
                candidate.chop(1);
            if (!candidate.isEmpty() && candidate == name)
                return i;
        }
    }
    return std::nullopt;
}

QString quarterFromText(const QString& lowered)
{
    // The pattern is lower-case only, so the caller must lower the text first. The ordinal ending
    // is not matched to its digit: "2 quarter" and "2th quarter" both read as the second.
    static const QRegularExpression quarter(
        QStringLiteral("^(?:q\\s*([1-4])|quarter\\s*([1-4])|([1-4])(?:st|nd|rd|th)?\\s+quarter|"
                       "(first|second|third|fourth)\\s+quarter)$"));
    const QRegularExpressionMatch match = quarter.match(lowered);
    if (!match.hasMatch())
        return {};
    int number = 0;
    // The alternatives exclude each other, so exactly one of the four groups is captured after a
    // match. That keeps the number within 1 to 4 and the array index below in bounds.
    for (int group = 1; group <= 3; ++group) {
        if (match.hasCaptured(group))
            number = match.captured(group).toInt();
    }
    if (match.hasCaptured(4)) {
        const QString word = match.captured(4);
        number = word == QLatin1String("first") ? 1
            : word == QLatin1String("second")   ? 2
            : word == QLatin1String("third")    ? 3
                                                : 4;
    }
    const QString* constants[]
        = {&ZRMonthFirstQuarter, &ZRMonthSecondQuarter, &ZRMonthThirdQuarter, &ZRMonthFourthQuarter};
    return *constants[number - 1];
}

ParsedMonth parseMonth(const QString& text)
{
    ParsedMonth parsed;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return parsed;
    // Text that is a number is settled here, even when out of range: "13" returns with nothing set
    // and is never tried as a name.
    if (const std::optional<qint64> number = parseInteger(trimmed)) {
        if (*number >= 1 && *number <= 12)
            parsed.month = number;
        return parsed;
    }
    for (const FuzzyMonth& entry : fuzzyMonths()) {
        // Accepts the stored constant, the English name and the translated name, so text shown by
        // monthNameLocalized can be read back under the same translation.
        if (trimmed.compare(*entry.constant, Qt::CaseInsensitive) == 0
            || trimmed.compare(QLatin1String(entry.displayName), Qt::CaseInsensitive) == 0
            || trimmed.compare(translatedName(entry), Qt::CaseInsensitive) == 0) {
            parsed.fuzzy = *entry.constant;
            return parsed;
        }
    }
    const QString lowered = trimmed.toLower();
    // The full word "circa" has already matched as a display name; only its short forms remain.
    if (lowered == QLatin1String("ca.") || lowered == QLatin1String("ca") || lowered == QLatin1String("c.")) {
        parsed.fuzzy = ZRYearCirca;
        return parsed;
    }
    parsed.fuzzy = quarterFromText(lowered);
    if (parsed.fuzzy.isEmpty())
        parsed.month = monthFromName(lowered);
    return parsed;
}

std::optional<qint64> parseDay(
    const QString& text, const std::optional<qint64>& year, const std::optional<qint64>& month)
{
    // Without a month there is no limit to check against, so a day typed beside a season or an
    // unreadable month is discarded.
    if (!month)
        return std::nullopt;
    const std::optional<qint64> day = parseInteger(text.trimmed());
    if (!day || *day < 1 || *day > daysInMonth(year, *month))
        return std::nullopt;
    return day;
}

// Passes the value through when it lies within both inclusive bounds; an unset value stays unset.
std::optional<qint64> inRange(const std::optional<qint64>& value, qint64 low, qint64 high)
{
    if (value && *value >= low && *value <= high)
        return value;
    return std::nullopt;
}

// The value in `width` decimal digits, zeros in front; a value that does not
// fit (never one of a valid date) as QString::arg writes it.
void appendDigits(QString& code, qint64 value, int width)
{
    // Ends as the first value too large for the width, 100 for two digits. The callers use widths
    // 2 and 9, which fit both this product and the buffer below.
    qint64 limit = 1;
    for (int i = 0; i < width; ++i)
        limit *= 10;
    if (value < 0 || value >= limit) {
        code += QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
        return;
    }
    char16_t digits[20];
    // Fills from the right, so leading zeros come by themselves: 7 in width 2 writes '7', then
    // '0'.
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    code.append(reinterpret_cast<const QChar*>(digits), width);
}

void appendTwoDigits(QString& code, const std::optional<qint64>& value, qint64 fallback = 0)
{
    appendDigits(code, value ? *value : fallback, 2);
}

// The characters must already be known to be ASCII digits, which isValidComposedDate establishes
// for its caller.
qint64 digitsValue(const QString& code, int from, int count)
{
    qint64 value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (code.at(i).unicode() - '0');
    return value;
}

} // namespace

ZRComposedDate ZRComposedDate::composedDate()
{
    // The current moment is a valid QDateTime, the one condition for a result, so dereferencing is
    // sound.
    return *composedDateWithDateInCurrentTimeZone(QDateTime::currentDateTime());
}

ZRComposedDate ZRComposedDate::composedDateWithDateComponents(const Components& components)
{
    ZRComposedDate date;
    if (components.year && isValidYear(*components.year))
        date.m_year = components.year;
    date.m_month = inRange(components.month, 1, 12);
    // Must follow the year and month. A day without a month is kept up to 31 here, unlike in
    // parseDay, which needs a month.
    date.m_day = inRange(components.day, 1, date.m_month ? daysInMonth(date.m_year, *date.m_month) : 31);
    date.m_hour = inRange(components.hour, 0, 23);
    date.m_minute = inRange(components.minute, 0, 59);
    date.m_second = inRange(components.second, 0, 59);
    return date;
}

namespace {

// The local calendar day of a moment, as QDateTime::toLocalTime gives it,
// without Qt's zone look-up at every conversion (see ZRLocalTime.h): a
// reader of dated records converts once per record. Moments outside the
// years the C library surely handles go through Qt.
QDate localDayOfMoment(const QDateTime& date)
{
    constexpr qint64 earliest = -2208988800000; // 1900-01-01
    constexpr qint64 latest = 7258118400000; // 2200-01-01
    const qint64 msecs = date.toMSecsSinceEpoch();
    if (msecs < earliest || msecs >= latest)
        return date.toLocalTime().date();
    // Whole seconds towards the past, as Qt rounds a moment before 1970.
    const std::time_t seconds = std::time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
    std::tm fields {};
    if (!zr::localTimeOf(seconds, fields))
        return date.toLocalTime().date();
    // The C structure counts years from 1900 and months from 0.
    return QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

} // namespace

std::optional<ZRComposedDate> ZRComposedDate::composedDateWithDateInCurrentTimeZone(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDate local = localDayOfMoment(date);
    return composedDateWithDateComponents({local.year(), local.month(), local.day(), {}, {}, {}});
}

bool ZRComposedDate::isValidComposedDate(const QString& text)
{
    if (text.size() < codeDigits)
        return false;
    for (int i = 0; i < codeDigits; ++i) {
        // Compares with ASCII digits because QChar::isDigit also accepts those of other scripts,
        // which digitsValue would misread.
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<ZRComposedDate> ZRComposedDate::composedDateWithStringCode(const QString& code)
{
    if (!isValidComposedDate(code))
        return std::nullopt;
    // Indexed in the order year, month, day, hour, minute, second; a mark of 0 means defined.
    bool defined[6];
    for (int i = 0; i < 6; ++i) {
        const QChar mark = code.at(20 + i);
        if (mark != QLatin1Char('0') && mark != QLatin1Char('1'))
            return std::nullopt;
        defined[i] = mark == QLatin1Char('0');
    }

    ZRComposedDate date;
    if (defined[0]) {
        const QChar era = code.at(0);
        const qint64 digits = digitsValue(code, 1, 9);
        if (era == QLatin1Char('2') && digits > 0)
            date.m_year = digits;
        else if (era == QLatin1Char('1') && digits > 0)
            date.m_year = -(yearLimit - digits);
        else
            return std::nullopt;
    } else if (code.at(0) > QLatin1Char('2')) {
        return std::nullopt;
    }

    const auto read = [&](int index, int from, qint64 low, qint64 high, std::optional<qint64>& target) {
        // Digits of an undefined component are ignored, not rejected: a spring date carries 03 as
        // its month without having one.
        if (!defined[index])
            return true;
        const qint64 value = digitsValue(code, from, 2);
        if (value < low || value > high)
            return false;
        target = value;
        return true;
    };
    if (!read(1, 10, 1, 12, date.m_month))
        return std::nullopt;
    // Relies on year and month having been read: 29 February passes for 2012 and fails for 2013.
    if (!read(2, 12, 1, date.m_month ? daysInMonth(date.m_year, *date.m_month) : 31, date.m_day))
        return std::nullopt;
    if (!read(3, 14, 0, 23, date.m_hour) || !read(4, 16, 0, 59, date.m_minute) || !read(5, 18, 0, 59, date.m_second))
        return std::nullopt;

    // Any text is accepted as the fuzzy component, and stringCode writes it back unchanged.
    const QString suffix = code.mid(codeDigits);
    if (!suffix.isEmpty())
        date.m_fuzzy = suffix;
    return date;
}

ZRComposedDate ZRComposedDate::composedDateWithYear(const QString& year, const QString& month, const QString& day)
{
    ZRComposedDate date;
    const ParsedYear parsedYear = parseYear(year);
    const ParsedMonth parsedMonth = parseMonth(month);
    date.m_year = parsedYear.year;
    date.m_month = parsedMonth.month;
    date.m_fuzzy = parsedMonth.fuzzy;
    if (date.m_fuzzy.isEmpty() && parsedYear.circa)
        date.m_fuzzy = ZRYearCirca;
    date.m_day = parseDay(day, date.m_year, date.m_month);
    return date;
}

ZRComposedDate ZRComposedDate::composedDateWithModifiedYear(const QString& year) const
{
    ZRComposedDate date = *this;
    const ParsedYear parsed = parseYear(year);
    date.m_year = parsed.year;
    // A season or quarter outlasts either kind of year, since only an empty or circa component is
    // touched.
    if (parsed.circa && date.m_fuzzy.isEmpty())
        date.m_fuzzy = ZRYearCirca;
    else if (!parsed.circa && date.m_fuzzy == ZRYearCirca)
        date.m_fuzzy.clear();
    // Moving 29 February 2012 to 2013 loses the day but keeps the month.
    date.dropDayThatDoesNotFit();
    return date;
}

ZRComposedDate ZRComposedDate::composedDateWithModifiedMonth(const QString& month) const
{
    ZRComposedDate date = *this;
    const ParsedMonth parsed = parseMonth(month);
    // Decided from the old component before it is overwritten. Circa survives "April" or an empty
    // text, but "Spring" replaces it.
    const bool keepFuzzy = date.m_fuzzy == ZRYearCirca && parsed.fuzzy.isEmpty();
    date.m_month = parsed.month;
    if (!keepFuzzy)
        date.m_fuzzy = parsed.fuzzy;
    date.dropDayThatDoesNotFit();
    return date;
}

ZRComposedDate ZRComposedDate::composedDateWithModifiedDay(const QString& day) const
{
    ZRComposedDate date = *this;
    date.m_day = parseDay(day, date.m_year, date.m_month);
    return date;
}

void ZRComposedDate::dropDayThatDoesNotFit()
{
    // Also removes a day that never had a month, which the component and code makers allow.
    if (m_day && (!m_month || *m_day > daysInMonth(m_year, *m_month)))
        m_day.reset();
}

QString ZRComposedDate::stringCode() const
{
    QString code;
    code.reserve(codeDigits + m_fuzzy.size());
    if (!m_year)
        code += QStringLiteral("0000000000");
    else if (*m_year > 0) {
        code += u'2';
        appendDigits(code, *m_year, 9);
    } else {
        code += u'1';
        // Year -45 writes 999999955 and -44 writes 999999956, so the earlier year sorts first.
        appendDigits(code, yearLimit + *m_year, 9);
    }

    // Stays 0 for circa and for texts that are not predefined, and is used only when no month is
    // set.
    qint64 spanMonth = 0;
    if (const FuzzyMonth* entry = predefinedFuzzy(m_fuzzy))
        spanMonth = entry->firstMonth;
    appendTwoDigits(code, m_month, spanMonth);
    appendTwoDigits(code, m_day);
    appendTwoDigits(code, m_hour);
    appendTwoDigits(code, m_minute);
    appendTwoDigits(code, m_second);
    // This order fixes the meaning of the last six digits and must match the indices in
    // composedDateWithStringCode.
    for (const std::optional<qint64>* component : {&m_year, &m_month, &m_day, &m_hour, &m_minute, &m_second})
        code += component->has_value() ? QLatin1Char('0') : QLatin1Char('1');
    code += m_fuzzy;
    return code;
}

// Stores the values unchecked, so callers must pass a real time of day. Year, month, day and fuzzy
// component stay as they are.
ZRComposedDate ZRComposedDate::withTime(int hour, int minute, int second) const
{
    ZRComposedDate date = *this;
    date.m_hour = hour;
    date.m_minute = minute;
    date.m_second = second;
    return date;
}

QString ZRComposedDate::stringCodeAtBeginningOfDay() const
{
    return withTime(0, 0, 0).stringCode();
}

QString ZRComposedDate::stringCodeAtEndOfDay() const
{
    return withTime(23, 59, 59).stringCode();
}

QString ZRComposedDate::yearString() const
{
    return m_year ? QString::number(*m_year) : QString();
}

QString ZRComposedDate::monthDigitsString() const
{
    if (m_month)
        return QStringLiteral("%1").arg(*m_month, 2, 10, QLatin1Char('0'));
    // Circa has no first month and therefore gives a null text, not "00".
    if (const FuzzyMonth* entry = predefinedFuzzy(m_fuzzy); entry && entry->firstMonth > 0)
        return QStringLiteral("%1").arg(entry->firstMonth, 2, 10, QLatin1Char('0'));
    return {};
}

QString ZRComposedDate::dayString() const
{
    return m_day ? QStringLiteral("%1").arg(*m_day, 2, 10, QLatin1Char('0')) : QString();
}

QString ZRComposedDate::monthNameLocalized() const
{
    // A real month wins over the fuzzy component, so April with a circa mark shows only "April" in
    // the locale's language.
    if (m_month)
        return QLocale().standaloneMonthName(int(*m_month), QLocale::LongFormat);
    if (m_fuzzy.isEmpty())
        return {};
    if (const FuzzyMonth* entry = predefinedFuzzy(m_fuzzy))
        return translatedName(*entry);
    return m_fuzzy;
}

std::optional<QDateTime> ZRComposedDate::dateInGMT() const
{
    if (!m_year)
        return std::nullopt;
    // Nine-digit years fit in an int. The fuzzy span is not consulted, so spring 2013 gives 1
    // January; a day without a month lands in January, which has room for all 31.
    const QDate date(int(*m_year), int(m_month.value_or(1)), int(m_day.value_or(1)));
    const QTime time(int(m_hour.value_or(0)), int(m_minute.value_or(0)), int(m_second.value_or(0)));
    const QDateTime moment(date, time, Qt::UTC);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

std::strong_ordering ZRComposedDate::operator<=>(const ZRComposedDate& other) const
{
    // Compares UTF-16 code units, independent of locale. The fuzzy text breaks ties: Autumn sorts
    // before Fall in the same year although both write month 09.
    const int order = stringCode().compare(other.stringCode());
    return order < 0 ? std::strong_ordering::less
        : order > 0  ? std::strong_ordering::greater
                     : std::strong_ordering::equal;
}
