#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <optional>

// Date helpers. Dates are QDateTime moments (kept in UTC by convention); "local"
// means the current time zone.
namespace zr {

// The date styles of `descriptionWithDateStyle`, numbered as the callers pass
// them (2 = medium).
enum ZRDateFormatterStyle : int {
    ZRDateFormatterNoStyle = 0,
    ZRDateFormatterShortStyle = 1,
    ZRDateFormatterMediumStyle = 2,
    ZRDateFormatterLongStyle = 3,
    ZRDateFormatterFullStyle = 4,
};

// The shared Gregorian calendar. QDate counts days in the proleptic Gregorian
// calendar, so every date helper here already works in it; this is for callers
// that do calendar arithmetic or need the calendar by name.
QCalendar standardCalendar();

// The same local day at 00:00:00 and at 23:59:59 (whole seconds), as UTC
// moments; an invalid date gives an invalid date.
QDateTime beginningOfDay(const QDateTime& date);
QDateTime endOfDay(const QDateTime& date);

// The day of the date, without time, written in the locale's date format of
// that style: the calendar day taken at GMT when `gmtBased` is set, in the
// current time zone otherwise. The styles are the locale's own short, medium,
// long and full date formats (from ICU's locale data: "1/2/13", "Jan 2, 2013",
// "January 2, 2013", "Wednesday, January 2, 2013" in en_US); no style or an
// invalid date gives the empty text.
QString descriptionWithDateStyle(const QDateTime& date, int dateStyle, const QLocale& locale, bool gmtBased);

// The date said as a person would, against `now`: "Just now" under 10
// seconds either way, then "%1 seconds ago", "%1 minutes ago", "%1 hours ago"
// on the same local day, "Today" for later that day, "Yesterday" and
// "Tomorrow", else the medium date of the current locale; localised. An
// invalid date gives the empty text.
QString naturalLanguageDate(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The date's year in local time as "yyyy".
QString yearStamp(const QDateTime& date);

// The date at GMT in the en_US locale: "Wed, 02 Jan 2013" and
// "2013-01-02T10:20:30GMT"; the empty text for an invalid date.
QString dateStamp(const QDateTime& date);
QString iso8601Stamp(const QDateTime& date);

// An ISO 8601 time stamp read ("2013-01-02", "2013-01-02T10:20:30Z",
// "2013-01-02T10:20:30+02:00"); a stamp without zone is local time. An
// invalid date when the text is no such stamp.
QDateTime iso8601Date(const QString& text);

// The moment the whole text gives read with the ICU date pattern ("yyyy-MM-dd",
// "dd MMM yyyy", "EEE, dd MMM yyyy HH:mm:ss zzz"), in the en_US_POSIX locale
// and the Gregorian calendar, at GMT where the text names no zone. When
// lenient, the common forms of dates in web answers are tried after it
// (ISO 8601 stamps, "yyyy/MM/dd", "MM/dd/yyyy", "d MMM yyyy", "MMM d, yyyy"
// and their long month names, the mail form, a year alone). Invalid when none
// reads the whole text.
QDateTime parsedDateWithFormat(const QString& text, const QString& format, bool lenient);

// The partial date the whole text gives read with the ICU pattern: only the
// year, month and day the pattern holds are defined ("MMMM yyyy" gives a
// month and a year). When lenient, "yyyy", "MMMM yyyy" and "MMM yyyy" are
// tried after it. None when no pattern reads the text.
std::optional<ZRComposedDate> parsedComposedDateWithFormat(const QString& text, const QString& format, bool lenient);

// The two readings above by the ICU formatter alone. The readings above take
// a few common shapes ("2011", "1950-05", "March 2011", "Mar 3, 2005") by
// hand, where they give what the formatter gives; these are what they are
// checked against.
QDateTime parsedDateWithFormatter(const QString& text, const QString& format, bool lenient);
std::optional<ZRComposedDate> parsedComposedDateWithFormatter(const QString& text, const QString& format, bool lenient);

} // namespace zr
