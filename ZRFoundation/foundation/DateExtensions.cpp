#include "ZRFoundation/foundation/DateExtensions.h"

#include "platform/ui/ZRTexts.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace zr {

QCalendar standardCalendar()
{
    return QCalendar(QCalendar::System::Gregorian);
}

QDateTime beginningOfDay(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return date.toLocalTime().date().startOfDay(Qt::LocalTime).toUTC();
}

QDateTime endOfDay(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QDateTime(date.toLocalTime().date(), QTime(23, 59, 59), Qt::LocalTime).toUTC();
}

QString naturalLanguageDate(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid() || !now.isValid())
        return QString();
    const qint64 seconds = date.secsTo(now);
    if (seconds > -10 && seconds < 10)
        return ui::localized("Just now");
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today) {
        if (seconds < 0)
            return ui::localized("Today");
        if (seconds < 60)
            return ui::localized("%1 seconds ago").arg(seconds);
        if (seconds < 3600)
            return ui::localized("%1 minutes ago").arg(seconds / 60);
        return ui::localized("%1 hours ago").arg(seconds / 3600);
    }
    if (day == today.addDays(-1))
        return ui::localized("Yesterday");
    if (day == today.addDays(1))
        return ui::localized("Tomorrow");
    return descriptionWithDateStyle(date, ZRDateFormatterMediumStyle, QLocale(), false);
}

QString descriptionWithDateStyle(const QDateTime& date, int dateStyle, const QLocale& locale, bool gmtBased)
{
    icu::DateFormat::EStyle style;
    switch (dateStyle) {
    case ZRDateFormatterShortStyle:
        style = icu::DateFormat::kShort;
        break;
    case ZRDateFormatterMediumStyle:
        style = icu::DateFormat::kMedium;
        break;
    case ZRDateFormatterLongStyle:
        style = icu::DateFormat::kLong;
        break;
    case ZRDateFormatterFullStyle:
        style = icu::DateFormat::kFull;
        break;
    default:
        return {};
    }
    if (!date.isValid())
        return {};

    // Only the day is written, so the day is settled here and ICU formats noon
    // of it at GMT: no time-zone rules of ICU's own can shift it.
    const QDate day = gmtBased ? date.toUTC().date() : date.toLocalTime().date();
    constexpr qint64 unixEpochJulianDay = 2440588;
    const double noonMillis = (double(day.toJulianDay() - unixEpochJulianDay) * 86400.0 + 43200.0) * 1000.0;

    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US_POSIX") : locale.name();
    const icu::Locale icuLocale(name.toLatin1().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(style, icuLocale));
    if (!format)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icuLocale, status);
    if (U_FAILURE(status))
        return {};
    // Proleptic, as QDate: no switch to the Julian calendar before 1582.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    format->adoptCalendar(calendar.release());
    format->setTimeZone(*icu::TimeZone::getGMT());

    icu::UnicodeString text;
    format->format(noonMillis, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString yearStamp(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QLocale::c().toString(date.toLocalTime().date(), QStringLiteral("yyyy"));
}

QString dateStamp(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy"));
}

QString iso8601Stamp(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // ICU's "zzz" at GMT is the zone's short name, "GMT".
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1String("GMT");
}

QDateTime iso8601Date(const QString& text)
{
    return QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
}

namespace {

// The strict GMT format of a pattern, made once per thread: making one loads
// the locale's calendar data and costs a hundred times a parse, and a format
// is not safe to share between threads. A thread keeps a bounded number.
icu::SimpleDateFormat* cachedDateFormat(const QString& pattern)
{
    thread_local std::unordered_map<std::u16string, std::unique_ptr<icu::SimpleDateFormat>> formats;
    const std::u16string key(reinterpret_cast<const char16_t*>(pattern.utf16()), size_t(pattern.size()));
    if (const auto found = formats.find(key); found != formats.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()), pattern.size()),
        icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    format->setLenient(false);
    if (formats.size() >= 64)
        formats.clear();
    return formats.emplace(key, std::move(format)).first->second.get();
}

// The whole text read with the ICU pattern, strictly; none when it does not fit.
std::optional<QDateTime> dateOfWholeText(const QString& text, const QString& pattern)
{
    if (text.isEmpty() || pattern.isEmpty())
        return std::nullopt;
    icu::SimpleDateFormat* format = cachedDateFormat(pattern);
    if (!format)
        return std::nullopt;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), text.size());
    icu::ParsePosition position(0);
    const UDate moment = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment), QTimeZone::utc());
}

// The pattern's field letters, its quoted literal text left out.
QString patternFieldLetters(const QString& pattern)
{
    QString letters;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c.isLetter())
            letters += c;
    }
    return letters;
}

} // namespace

// --- Common shapes read without the formatter
//
// A parse by the formatter costs microseconds, and a lenient reading that
// reaches its tenth pattern costs ten; the readers of search answers meet
// the same few shapes on every record. Each quick reading below answers only
// where it gives exactly what the formatter (and the lenient patterns after
// it) would; any other text goes to the formatter. Only years from 1600: the
// formatter's calendar counts earlier days in the Julian calendar.

namespace {

constexpr int quickFirstYear = 1600;

// The value of the ASCII digits, -1 when the text is not all of them.
int digitsValue(QStringView text)
{
    if (text.isEmpty())
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// 1 to 12 for an English month name exactly as the en_US_POSIX formatter
// writes it ("March", or "Mar" when abbreviated); 0 for anything else.
int englishMonth(QStringView name, bool abbreviated)
{
    static const char* const full[] = {"January", "February", "March", "April", "May", "June", "July", "August",
        "September", "October", "November", "December"};
    for (int month = 0; month < 12; ++month) {
        const QLatin1StringView spelled(full[month]);
        if (abbreviated ? name == spelled.left(3) : name == spelled)
            return month + 1;
    }
    return 0;
}

// The year of a four-digit year text the quick readings take, 0 otherwise.
int quickYear(QStringView text)
{
    const int year = text.size() == 4 ? digitsValue(text) : -1;
    return year >= quickFirstYear ? year : 0;
}

// The month of a two-digit month text, 0 otherwise.
int quickMonth(QStringView text)
{
    const int month = text.size() == 2 ? digitsValue(text) : -1;
    return month >= 1 && month <= 12 ? month : 0;
}

std::optional<ZRComposedDate> composedOf(int year, int month, int day)
{
    ZRComposedDate::Components components;
    components.year = year;
    if (month)
        components.month = month;
    if (day)
        components.day = day;
    return ZRComposedDate::composedDateWithDateComponents(components);
}

// The formatter's answer for the trimmed text, when a quick reading knows
// it: "yyyy", "yyyy-MM", "20110315", "March 2011" and "Mar 2011" under their
// own patterns; a year
// alone or a month without its day under "yyyy-MM-dd" (a year when lenient,
// none otherwise; a month without its day never fits it nor the lenient
// patterns after it).
std::optional<std::optional<ZRComposedDate>> quickComposedDate(
    const QString& trimmed, const QString& format, bool lenient)
{
    const QStringView text(trimmed);
    const bool iso = format == QLatin1String("yyyy-MM-dd");
    if (iso || format == QLatin1String("yyyy") || format == QLatin1String("yyyy-MM")) {
        const int year = quickYear(text.left(4));
        if (!year)
            return std::nullopt;
        if (text.size() == 4) {
            if (format == QLatin1String("yyyy") || (iso && lenient))
                return composedOf(year, 0, 0);
            if (iso)
                return std::optional<ZRComposedDate>();
            return std::nullopt;
        }
        if (text.size() == 7 && text.at(4) == u'-') {
            const int month = quickMonth(text.mid(5));
            if (!month)
                return std::nullopt;
            if (format == QLatin1String("yyyy-MM"))
                return composedOf(year, month, 0);
            if (iso)
                return std::optional<ZRComposedDate>();
        }
        return std::nullopt;
    }
    if (format == QLatin1String("yyyyMMdd")) {
        // Eight digits only: the formatter splits them 4-2-2 and tries other
        // widths only after that failed, which the quick reading leaves to it.
        if (text.size() != 8)
            return std::nullopt;
        const int year = quickYear(text.left(4));
        const int month = quickMonth(text.mid(4, 2));
        const int day = digitsValue(text.mid(6, 2));
        if (!year || !month || day < 1 || !QDate(year, month, day).isValid())
            return std::nullopt;
        return composedOf(year, month, day);
    }
    if (format == QLatin1String("MMMM yyyy") || format == QLatin1String("MMM yyyy")) {
        const qsizetype space = text.indexOf(u' ');
        if (space < 0)
            return std::nullopt;
        const int month = englishMonth(text.left(space), format.size() == 8);
        const int year = quickYear(text.mid(space + 1));
        if (month && year)
            return composedOf(year, month, 0);
    }
    return std::nullopt;
}

// The formatter's moment for "Mar 3, 2005" under "MMM dd, yyyy" or
// "MMM d, yyyy", when a quick reading knows it: a day of the width its
// pattern reads, or of either width when lenient (the lenient patterns hold
// both).
std::optional<QDateTime> quickDate(const QString& trimmed, const QString& format, bool lenient)
{
    const bool twoDigitDays = format == QLatin1String("MMM dd, yyyy");
    if (!twoDigitDays && format != QLatin1String("MMM d, yyyy"))
        return std::nullopt;
    const QStringView text(trimmed);
    const qsizetype comma = text.indexOf(QLatin1String(", "));
    if (text.size() < 10 || text.at(3) != u' ' || comma < 5 || comma > 6 || text.size() != comma + 6)
        return std::nullopt;
    const QStringView dayText = text.mid(4, comma - 4);
    if (!lenient && (dayText.size() == 2) != twoDigitDays)
        return std::nullopt;
    const int month = englishMonth(text.left(3), true);
    const int day = digitsValue(dayText);
    const int year = quickYear(text.mid(comma + 2));
    const QDate date(year, month, day);
    if (!month || day < 1 || !year || !date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), QTimeZone::utc());
}

} // namespace

QDateTime parsedDateWithFormatter(const QString& text, const QString& format, bool lenient)
{
    const QString trimmed = text.trimmed();
    if (const auto date = dateOfWholeText(trimmed, format))
        return *date;
    if (!lenient)
        return {};
    static const char* const further[] = {"yyyy-MM-dd'T'HH:mm:ssXXX", "yyyy-MM-dd'T'HH:mm:ss.SSSXXX",
        "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd", "yyyy/MM/dd", "MM/dd/yyyy", "d MMM yyyy", "d MMMM yyyy",
        "MMM d, yyyy", "MMMM d, yyyy", "EEE, d MMM yyyy HH:mm:ss zzz", "EEE, d MMM yyyy HH:mm:ss Z", "yyyy"};
    for (const char* pattern : further)
        if (const auto date = dateOfWholeText(trimmed, QString::fromLatin1(pattern)))
            return *date;
    return {};
}

QDateTime parsedDateWithFormat(const QString& text, const QString& format, bool lenient)
{
    if (const auto quick = quickDate(text.trimmed(), format, lenient))
        return *quick;
    return parsedDateWithFormatter(text, format, lenient);
}

std::optional<ZRComposedDate> parsedComposedDateWithFormatter(const QString& text, const QString& format, bool lenient)
{
    QStringList patterns{format};
    if (lenient)
        patterns << QStringLiteral("yyyy") << QStringLiteral("MMMM yyyy") << QStringLiteral("MMM yyyy");
    const QString trimmed = text.trimmed();
    for (const QString& pattern : patterns) {
        const std::optional<QDateTime> moment = dateOfWholeText(trimmed, pattern);
        if (!moment)
            continue;
        const QString letters = patternFieldLetters(pattern);
        const QDate day = moment->date();
        ZRComposedDate::Components components;
        if (letters.contains(u'y') || letters.contains(u'u'))
            components.year = day.year();
        if (letters.contains(u'M') || letters.contains(u'L'))
            components.month = day.month();
        if (letters.contains(u'd'))
            components.day = day.day();
        if (!components.year)
            continue;
        return ZRComposedDate::composedDateWithDateComponents(components);
    }
    return std::nullopt;
}

std::optional<ZRComposedDate> parsedComposedDateWithFormat(const QString& text, const QString& format, bool lenient)
{
    // The ISO form most answers use, read without the formatter: exactly the
    // texts the pattern reads to a valid day give the same date.
    if (format == QLatin1String("yyyy-MM-dd")) {
        const QString trimmed = text.trimmed();
        const auto digits = [&trimmed](qsizetype from, qsizetype count) {
            int value = 0;
            for (qsizetype i = from; i < from + count; ++i) {
                const QChar c = trimmed.at(i);
                if (c < u'0' || c > u'9')
                    return -1;
                value = value * 10 + (c.unicode() - u'0');
            }
            return value;
        };
        if (trimmed.size() == 10 && trimmed.at(4) == u'-' && trimmed.at(7) == u'-') {
            const int year = digits(0, 4);
            const int month = digits(5, 2);
            const int day = digits(8, 2);
            if (year > 0 && month > 0 && day > 0 && QDate(year, month, day).isValid()) {
                ZRComposedDate::Components components;
                components.year = year;
                components.month = month;
                components.day = day;
                return ZRComposedDate::composedDateWithDateComponents(components);
            }
        }
    }
    if (const auto quick = quickComposedDate(text.trimmed(), format, lenient))
        return *quick;
    return parsedComposedDateWithFormatter(text, format, lenient);
}

} // namespace zr
