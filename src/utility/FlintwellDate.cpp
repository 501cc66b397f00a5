/*
 * Formats, splits and shifts dates in local time. Patterns pass through one tokenizer, which feeds
 * both the formatter and the translation into Qt's parse syntax. The calendar functions convert
 * their argument to local time first and then work on the QDate, so the results depend on the
 * machine's time zone. Week arithmetic rests on weekStartOf, which takes the first weekday from
 * the default QLocale, while the formatter uses the locale handed to it.
 */
#include "utility/FlintwellDate.h"

#include <QTimeZone>

#include <vector>

namespace Flintwell {

namespace {

// A pattern split into fields (a letter repeated `count` times) and literal text.
struct PatternToken {
    QChar letter; // null for literal text
    int count = 0;
    QString literal;
};

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Cuts a pattern into runs of one repeated letter and stretches of literal text. "yyyy'T'HH" gives
// y with count 4, the literal T, and H with count 2. Case matters, so "MMmm" makes two fields.
std::vector<PatternToken> tokenize(const QString& pattern)
{
    std::vector<PatternToken> tokens;
    // Neighbouring literals are merged into one token. The parse format depends on this: a and b
    // quoted apart would give 'a''b', where the doubled quote in the middle stands for a quote
    // mark.
    auto appendLiteral = [&](const QString& text) {
        if (!tokens.empty() && tokens.back().letter.isNull())
            tokens.back().literal += text;
        else
            tokens.push_back(PatternToken{QChar(), 0, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote must be tested before an opening quote, or it would be taken as an
            // empty quoted text and vanish.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                appendLiteral(QStringLiteral("'"));
                i += 2;
                continue;
            }
            // Quoted text up to the closing quote; '' inside is one quote.
            QString text;
            qsizetype j = i + 1;
            while (j < pattern.size()) {
                if (pattern.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < pattern.size() && pattern.at(j + 1) == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += pattern.at(j++);
            }
            appendLiteral(text);
            // Steps over the closing quote. When the quote is not closed, the text runs to the
            // pattern's end and i lands past it, which ends the loop.
            i = j + 1;
            continue;
        }
        if (isAsciiLetter(c)) {
            qsizetype j = i;
            while (j < pattern.size() && pattern.at(j) == c)
                ++j;
            tokens.push_back(PatternToken{c, static_cast<int>(j - i), QString()});
            i = j;
            continue;
        }
        appendLiteral(QString(c));
        ++i;
    }
    return tokens;
}

// The width counts digits without the sign: 7 at width 3 gives "007", -5 at width 2 gives "-05".
// Longer numbers are not cut.
QString padded(qint64 value, int width)
{
    QString s = QString::number(value < 0 ? -value : value);
    if (s.size() < width)
        s.prepend(QString(width - s.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + s : s;
}

// Splits an offset in seconds into hours and minutes; leftover seconds are dropped. 19800 gives
// "+0530", or "GMT+05:30" with colon and prefix. The sign is taken off first, so that division and
// remainder work on a positive number.
QString zoneOffset(int seconds, bool colon, bool gmtPrefix)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int a = seconds < 0 ? -seconds : seconds;
    const QString hh = padded(a / 3600, 2);
    const QString mm = padded((a % 3600) / 60, 2);
    const QString body = colon ? hh + QLatin1Char(':') + mm : hh + mm;
    return (gmtPrefix ? QStringLiteral("GMT") : QString()) + sign + body;
}

// 1..7 counted from the locale's first weekday.
int localWeekday(const QDate& date, const QLocale& locale)
{
    // Qt counts Monday as 1 and Sunday as 7. With Sunday first, Sunday gives (7 - 7 + 7) % 7 + 1 =
    // 1 and Saturday (6 - 7 + 7) % 7 + 1 = 7. Adding 7 keeps the remainder from going negative.
    return (date.dayOfWeek() - static_cast<int>(locale.firstDayOfWeek()) + 7) % 7 + 1;
}

QLocale currentLocale()
{
    return QLocale();
}

QDate weekStartOf(const QDate& date)
{
    return date.addDays(-(localWeekday(date, currentLocale()) - 1));
}

QDateTime localStartOf(const QDate& date)
{
    // Where a clock change skips midnight, startOfDay gives the earliest moment that exists on
    // that day, which a fixed 00:00 could not.
    return date.startOfDay(Qt::LocalTime);
}

} // namespace

// Walks the tokens and appends text for each; the run length picks the form, mostly the minimum
// digits for numbers and short, long or narrow for names. Month, weekday and AM/PM texts come from
// the given locale, but the era names are fixed English.
QString formatDateWithUnicodePattern(const QDateTime& dateTime, const QString& pattern, const QLocale& locale)
{
    const QDateTime t = dateTime.toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    QString out;
    for (const PatternToken& token : tokenize(pattern)) {
        if (token.letter.isNull()) {
            out += token.literal;
            continue;
        }
        const int n = token.count;
        switch (token.letter.unicode()) {
        case u'G':
            out += d.year() > 0 ? (n == 4 ? QStringLiteral("Anno Domini") : QStringLiteral("AD"))
                                : (n == 4 ? QStringLiteral("Before Christ") : QStringLiteral("BC"));
            break;
        case u'y':
            // Two letters mean the last two digits, so 2024 gives "24"; other lengths are a
            // minimum width and leave the year whole.
            out += n == 2 ? padded(d.year() % 100, 2) : padded(d.year(), n);
            break;
        case u'M':
        case u'L': {
            const bool standalone = token.letter == QLatin1Char('L');
            if (n <= 2)
                out += padded(d.month(), n);
            else {
                const QLocale::FormatType type = n == 3 ? QLocale::ShortFormat
                    : n == 4                          ? QLocale::LongFormat
                                                      : QLocale::NarrowFormat;
                out += standalone ? locale.standaloneMonthName(d.month(), type) : locale.monthName(d.month(), type);
            }
            break;
        }
        case u'd':
            out += padded(d.day(), n);
            break;
        case u'D':
            out += padded(d.dayOfYear(), n);
            break;
        case u'E':
        case u'e':
        case u'c': {
            // One or two letters of e or c give the weekday's number counted from the given
            // locale's first weekday; E gives a name at these lengths too.
            if (token.letter != QLatin1Char('E') && n <= 2) {
                out += padded(localWeekday(d, locale), n);
                break;
            }
            const QLocale::FormatType type = n <= 3 ? QLocale::ShortFormat
                : n == 4                          ? QLocale::LongFormat
                                                  : QLocale::NarrowFormat;
            out += token.letter == QLatin1Char('c') ? locale.standaloneDayName(d.dayOfWeek(), type)
                                                    : locale.dayName(d.dayOfWeek(), type);
            break;
        }
        case u'a':
            out += tm.hour() < 12 ? locale.amText() : locale.pmText();
            break;
        case u'h':
            // The four hour letters differ at the edges: midnight is 12 for h, 0 for H, 24 for k
            // and 0 for K; noon is 12 for h, H and k but 0 for K.
            out += padded(tm.hour() % 12 == 0 ? 12 : tm.hour() % 12, n);
            break;
        case u'H':
            out += padded(tm.hour(), n);
            break;
        case u'k':
            out += padded(tm.hour() == 0 ? 24 : tm.hour(), n);
            break;
        case u'K':
            out += padded(tm.hour() % 12, n);
            break;
        case u'm':
            out += padded(tm.minute(), n);
            break;
        case u's':
            out += padded(tm.second(), n);
            break;
        case u'S': {
            // Fractional seconds cut (not rounded) to n digits.
            QString ms = padded(tm.msec(), 3);
            if (n <= 3)
                out += ms.left(n);
            else
                out += ms + QString(n - 3, QLatin1Char('0'));
            break;
        }
        case u'z':
            out += n >= 4 ? t.timeZone().displayName(t, QTimeZone::LongName, locale) : t.timeZoneAbbreviation();
            break;
        case u'Z':
            // Up to three letters give "+0530", four give "GMT+05:30", five or more give "+05:30",
            // or "Z" at offset zero.
            out += n <= 3 ? zoneOffset(t.offsetFromUtc(), false, false)
                : n == 4  ? zoneOffset(t.offsetFromUtc(), true, true)
                          : (t.offsetFromUtc() == 0 ? QStringLiteral("Z") : zoneOffset(t.offsetFromUtc(), true, false));
            break;
        default:
            // A letter this formatter does not know stands for itself.
            out += QString(n, token.letter);
            break;
        }
    }
    return out;
}

// Translates field by field for parsing. The result is less exact than the pattern: a lone y
// becomes yyyy, and five or more M become MMMM.
std::optional<QString> qtDateParseFormatFromUnicodePattern(const QString& pattern)
{
    // Literal text is put in quotes so that Qt does not read its letters as fields; inner quotes
    // are doubled, so o'clock becomes 'o''clock'.
    auto quoted = [](const QString& text) {
        QString q = text;
        q.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    };
    QString out;
    for (const PatternToken& token : tokenize(pattern)) {
        if (token.letter.isNull()) {
            out += quoted(token.literal);
            continue;
        }
        const int n = token.count;
        switch (token.letter.unicode()) {
        case u'y':
            out += n == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case u'M':
        case u'L':
            out += QString(qMin(n, 4), QLatin1Char('M'));
            break;
        case u'd':
            out += n == 1 ? QStringLiteral("d") : QStringLiteral("dd");
            break;
        case u'E':
            out += n <= 3 ? QStringLiteral("ddd") : QStringLiteral("dddd");
            break;
        case u'a':
            out += QStringLiteral("AP");
            break;
        case u'h':
            out += n == 1 ? QStringLiteral("h") : QStringLiteral("hh");
            break;
        case u'H':
            out += n == 1 ? QStringLiteral("H") : QStringLiteral("HH");
            break;
        case u'm':
            out += n == 1 ? QStringLiteral("m") : QStringLiteral("mm");
            break;
        case u's':
            out += n == 1 ? QStringLiteral("s") : QStringLiteral("ss");
            break;
        case u'S':
            out += n == 3 ? QStringLiteral("zzz") : QStringLiteral("z");
            break;
        default:
            // A field without a counterpart here makes the whole translation fail, so callers get
            // no format that silently skips part of the pattern.
            return std::nullopt;
        }
    }
    return out;
}

QString getCurrentTime()
{
    const QLocale locale = currentLocale();
    // The clock is read once, so date and time cannot come from different sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), QLocale::ShortFormat);
}

QString getTimestamp()
{
    return dateStringWithFormat(QDateTime::currentDateTime(), QStringLiteral("yyyyMMddHHmmssSSS"));
}

DateComponents components(const QDateTime& self)
{
    const QDateTime t = self.toLocalTime();
    return DateComponents{t.date().year(), t.date().month(), t.date().day(),
                          t.time().hour(), t.time().minute(), t.time().second()};
}

qint64 year(const QDateTime& self) { return components(self).year; }
qint64 month(const QDateTime& self) { return components(self).month; }
qint64 day(const QDateTime& self) { return components(self).day; }
qint64 hour(const QDateTime& self) { return components(self).hour; }
qint64 minute(const QDateTime& self) { return components(self).minute; }
qint64 second(const QDateTime& self) { return components(self).second; }

// Counts weeks from the one holding 1 January, found by stepping back to the locale's first
// weekday.
qint64 week(const QDateTime& self)
{
    const QDate d = self.toLocalTime().date();
    const QDate start = weekStartOf(d);
    const QDate nextYearWeek1 = weekStartOf(QDate(d.year() + 1, 1, 1));
    // The last days of December may already lie in the next year's first week. With Sunday first,
    // 30 December 2024 has its week start on the 29th, as has 1 January 2025, so the answer is 1.
    // Without this test it would be 53.
    if (start >= nextYearWeek1)
        return 1;
    return weekStartOf(QDate(d.year(), 1, 1)).daysTo(start) / 7 + 1;
}

// Sunday is 7 in Qt and gives 7 % 7 + 1 = 1; Saturday gives 6 % 7 + 1 = 7.
quint64 weekday(const QDateTime& self)
{
    // QDate: 1 Monday .. 7 Sunday; here 1 Sunday .. 7 Saturday.
    return static_cast<quint64>(self.toLocalTime().date().dayOfWeek() % 7 + 1);
}

QDateTime dateWithoutTime(const QDateTime& self)
{
    return localStartOf(self.toLocalTime().date());
}

QDateTime monthStartDate(const QDateTime& self)
{
    const QDate d = self.toLocalTime().date();
    return localStartOf(QDate(d.year(), d.month(), 1));
}

QDateTime weekStartDate(const QDateTime& self)
{
    return localStartOf(weekStartOf(self.toLocalTime().date()));
}

quint64 numberOfDaysInMonth(const QDateTime& self)
{
    return static_cast<quint64>(self.toLocalTime().date().daysInMonth());
}

quint64 numberOfWeeksInYear(const QDateTime& self)
{
    // Weeks that hold at least one day of the year.
    const int y = self.toLocalTime().date().year();
    // Both ends are week starts, so their distance is a multiple of 7. With Sunday first, 2024
    // runs from 31 December 2023 to 29 December 2024: 364 / 7 + 1 = 53. The last week counts here
    // even where week() numbers it 1.
    const QDate first = weekStartOf(QDate(y, 1, 1));
    const QDate last = weekStartOf(QDate(y, 12, 31));
    return static_cast<quint64>(first.daysTo(last) / 7 + 1);
}

// The order affects the result. 30 January 2024 plus one month and one day goes to 29 February,
// then 1 March; days first would end on 29 February. Joining years and months matters too: 29
// February 2024 plus 3 years and 12 months stays on the 29th in 2028, where two separate steps
// would give the 28th.
QDateTime dateByAddingDays(const QDateTime& self, qint64 days, qint64 months, qint64 years)
{
    const QDateTime t = self.toLocalTime();
    // Years and months together, so the day is clamped once; then the days.
    const QDate moved = t.date().addMonths(static_cast<int>(years * 12 + months)).addDays(days);
    return QDateTime(moved, t.time(), Qt::LocalTime);
}

// These overloads move by calendar units, so a day added across a clock change keeps the local
// time of day rather than adding 24 hours.
QDateTime dateByAddingDays(const QDateTime& self, qint64 days) { return dateByAddingDays(self, days, 0, 0); }
QDateTime dateByAddingMonths(const QDateTime& self, qint64 months) { return dateByAddingDays(self, 0, months, 0); }
QDateTime dateByAddingYears(const QDateTime& self, qint64 years) { return dateByAddingDays(self, 0, 0, years); }

QString dateStringWithFormat(const QDateTime& self, const QString& pattern)
{
    return formatDateWithUnicodePattern(self, pattern, currentLocale());
}

// From 1 March 18:00 to 3 March 09:00 the dates are 2 apart, but 09:00 is before 18:00, so the
// result is 1. With the arguments swapped, -2 becomes -1: both directions round towards zero.
qint64 daysSinceDate(const QDateTime& self, const QDateTime& earlier)
{
    const QDateTime a = earlier.toLocalTime();
    const QDateTime b = self.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    // A part day does not count: compare the local times of day.
    if (days > 0 && b.time() < a.time())
        --days;
    else if (days < 0 && b.time() > a.time())
        ++days;
    return days;
}

} // namespace Flintwell
