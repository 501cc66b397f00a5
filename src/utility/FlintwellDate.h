#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Operations on dates: the current locale (QLocale(): the system's unless
// the program sets a default), the local time zone and the Gregorian
// calendar (the current calendar of this platform).
namespace Flintwell {

struct DateComponents {
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;
    bool operator==(const DateComponents&) const = default;
};

// The current date and time in the current locale's short date and short
// time formats (this platform's stand-in for the medium styles).
QString getCurrentTime();
// The current local time as "yyyyMMddHHmmssSSS" (17 digits).
QString getTimestamp();

DateComponents components(const QDateTime& self);
qint64 year(const QDateTime& self);
qint64 month(const QDateTime& self);
qint64 day(const QDateTime& self);
qint64 hour(const QDateTime& self);
qint64 minute(const QDateTime& self);
qint64 second(const QDateTime& self);
// Week of the year by the locale's week numbering: weeks start on the
// locale's first weekday; week 1 is the one holding 1 January.
qint64 week(const QDateTime& self);
// 1 Sunday .. 7 Saturday, whatever the locale's first weekday.
quint64 weekday(const QDateTime& self);

QDateTime dateWithoutTime(const QDateTime& self);
QDateTime monthStartDate(const QDateTime& self);
// Start of the week, which begins on the locale's first weekday.
QDateTime weekStartDate(const QDateTime& self);
quint64 numberOfDaysInMonth(const QDateTime& self);
// Number of weeks (as week() counts them) in the receiver's year.
quint64 numberOfWeeksInYear(const QDateTime& self);

// Moves years and months first (clamped to the month's last day), then days;
// the local time of day is kept.
QDateTime dateByAddingDays(const QDateTime& self, qint64 days, qint64 months, qint64 years);
QDateTime dateByAddingDays(const QDateTime& self, qint64 days);
QDateTime dateByAddingMonths(const QDateTime& self, qint64 months);
QDateTime dateByAddingYears(const QDateTime& self, qint64 years);

// Formatted with a Unicode date pattern ("yyyy-MM-dd HH:mm:ss"), current
// locale, local time zone.
QString dateStringWithFormat(const QDateTime& self, const QString& pattern);
// Whole days from `earlier` to the receiver (a part day does not count);
// negative when the receiver is earlier (returned as the signed count).
qint64 daysSinceDate(const QDateTime& self, const QDateTime& earlier);

// Unicode date patterns. Formatting handles G y M L d D E e c a h H k K m s S
// z Z, quoted text ('' is a quote) and any other character as a literal (an
// unknown ASCII letter too); numbers use ASCII digits.
QString formatDateWithUnicodePattern(const QDateTime& localTime, const QString& pattern, const QLocale& locale);
// The pattern in Qt's QDateTime format syntax for parsing (y M L d E a h H m s
// S and literal text); nothing when the pattern holds another field.
std::optional<QString> qtDateParseFormatFromUnicodePattern(const QString& pattern);

} // namespace Flintwell
