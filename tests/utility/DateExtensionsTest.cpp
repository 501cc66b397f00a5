/*
 * Checks date formatting by Unicode patterns, the translation of those patterns for Qt's parser,
 * and calendar arithmetic. The results depend on the process-wide default locale, so the fixture
 * sets US English before each test, and a test may switch it midway. Dates are built in local
 * time, which is also what the functions are expected to show. The parsing test feeds the
 * formatter's output back through the translated pattern, so it relies on both halves agreeing.
 */
#include <QLocale>

#include <gtest/gtest.h>

#include "utility/FlintwellDate.h"

using namespace Flintwell;

namespace {

// Dates are read in the current locale; each case names the one it needs.
class DateExtensions : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale outlives a test, so it is put back even when a test has switched it.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    }
};

} // namespace

TEST_F(DateExtensions, FormatsUnicodePatterns)
{
    // Single-digit fields and 7 milliseconds make the difference between padded and unpadded
    // patterns visible.
    const QDateTime t = local(2015, 1, 2, 21, 7, 5, 7);
    // S counts digits of the fraction of a second, not milliseconds: .007 cut or filled to one,
    // two and four digits gives "0", "00" and "0070". At 21 o'clock hh, K and k give "09", "9" and
    // "21".
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2015-01-02 21:07:05"},
        {"yyyyMMddHHmmssSSS", "20150102210705007"},
        {"y/M/d H:m:s", "2015/1/2 21:7:5"},
        {"yy", "15"},
        {"S SS SSSS", "0 00 0070"},
        {"h:mm a", "9:07 PM"},
        {"hh K k", "09 9 21"},
        {"EEE, d MMM", "Fri, 2 Jan"},
        {"EEEE MMMM", "Friday January"},
        {"'at' HH 'o''clock'", "at 21 o'clock"},
        {"''", "'"},
        {"D", "2"},
        {"e c", "6 6"}, // Friday is the sixth day of a week that starts on Sunday
        {"G", "AD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateStringWithFormat(t, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected)) << c.pattern;
    // Midnight is where the hour letters part: k runs from 1 to 24 and shows 24, K runs from 0 to
    // 11 and shows 0.
    EXPECT_EQ(dateStringWithFormat(local(2015, 3, 3, 0, 0, 0), QStringLiteral("k K a")), QStringLiteral("24 0 AM"));
    EXPECT_EQ(dateStringWithFormat(t.toUTC(), QStringLiteral("HH")), QStringLiteral("21")); // shown in local time

    const QString timestamp = getTimestamp();
    // Seventeen digits are what "yyyyMMddHHmmssSSS" takes: 4 for the year, 2 for each of five
    // fields and 3 for the milliseconds.
    EXPECT_EQ(timestamp.size(), 17);
    EXPECT_TRUE(std::all_of(timestamp.begin(), timestamp.end(), [](QChar c) { return c.isDigit(); }));
    EXPECT_FALSE(getCurrentTime().isEmpty());
}

TEST_F(DateExtensions, TranslatesPatternsForParsing)
{
    // Literal text comes out quoted, so that the parser can't take any of it for a field.
    EXPECT_EQ(qtDateParseFormatFromUnicodePattern(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ss"));
    EXPECT_EQ(qtDateParseFormatFromUnicodePattern(QStringLiteral("'t'h a")), QStringLiteral("'t'h' 'AP"));
    // The day of the year formats well above but has no parsing counterpart, so the translation
    // yields nothing.
    EXPECT_FALSE(qtDateParseFormatFromUnicodePattern(QStringLiteral("yyyy-DDD")));
    const struct {
        const char* pattern;
        QDateTime t;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", local(2015, 3, 3, 14, 5, 9)},
        {"d MMM yyyy h:mm a", local(2015, 3, 3, 14, 5)},
        {"EEEE, MMMM d, yyyy HH:mm:ss.SSS", local(2015, 3, 3, 14, 5, 9, 250)},
    };
    // A field the pattern leaves out can't come back from the text, so the second case uses a time
    // with no seconds.
    for (const auto& c : cases) {
        const QString text = dateStringWithFormat(c.t, QString::fromUtf8(c.pattern));
        const auto back = QLocale().toDateTime(text, *qtDateParseFormatFromUnicodePattern(QString::fromUtf8(c.pattern)));
        EXPECT_EQ(back, c.t) << c.pattern << " " << text.toStdString();
    }
}

TEST_F(DateExtensions, FieldsAndPeriodStarts)
{
    const QDateTime t = local(2015, 3, 3, 14, 5, 9);
    EXPECT_EQ(components(t), (DateComponents{2015, 3, 3, 14, 5, 9}));
    EXPECT_EQ(hour(t), 14);
    EXPECT_EQ(weekday(local(2015, 3, 1)), 1u); // Sunday
    EXPECT_EQ(weekday(local(2015, 3, 7)), 7u); // Saturday
    EXPECT_EQ(dateWithoutTime(t), local(2015, 3, 3));
    EXPECT_EQ(monthStartDate(t), local(2015, 3, 1));
    EXPECT_EQ(weekStartDate(t), local(2015, 3, 1)); // Sunday in the US
    EXPECT_EQ(numberOfDaysInMonth(local(2016, 2, 10)), 29u);
    EXPECT_EQ(numberOfDaysInMonth(local(2015, 2, 10)), 28u);
    // In the US the week holding 1 January is week 1, here the one starting on 28 December 2014. 1
    // March starts 63 days later, so 3 March falls in week 63 / 7 + 1 = 10.
    EXPECT_EQ(week(local(2015, 1, 1)), 1);
    EXPECT_EQ(week(t), 10);
    EXPECT_EQ(week(local(2015, 12, 31)), 1); // its week holds 1 January 2016
    // The year's last days count as a week of their own here, although week() gives that week the
    // number 1: 27 December starts 364 days after week 1, making it the 53rd.
    EXPECT_EQ(numberOfWeeksInYear(t), 53u);

    // Only the start of the week follows the locale; the weekday numbers keep Sunday at 1.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(weekStartDate(t), local(2015, 3, 2)); // Monday
    EXPECT_EQ(weekday(local(2015, 3, 1)), 1u);      // still Sunday = 1
}

TEST_F(DateExtensions, CalendarArithmetic)
{
    // A day the target month lacks is pulled back to its last day, and the time of day stays.
    EXPECT_EQ(dateByAddingMonths(local(2015, 1, 31, 8, 30), 1), local(2015, 2, 28, 8, 30));
    EXPECT_EQ(dateByAddingMonths(local(2016, 1, 31), 1), local(2016, 2, 29));
    EXPECT_EQ(dateByAddingDays(local(2015, 3, 1, 23, 59), -1), local(2015, 2, 28, 23, 59));
    EXPECT_EQ(dateByAddingYears(local(2016, 2, 29), 1), local(2017, 2, 28));
    // Years and months move together, clamped once.
    EXPECT_EQ(dateByAddingDays(local(2016, 2, 29), 0, 1, 1), local(2017, 3, 29));
    // 31 January plus a month is clamped to 28 February, and one day more is 1 March.
    EXPECT_EQ(dateByAddingDays(local(2015, 1, 31), 1, 1, 0), local(2015, 3, 1));
    // Thirteen months back crosses a year boundary and ends in February 2014, where 31 is clamped
    // to 28.
    EXPECT_EQ(dateByAddingMonths(local(2015, 3, 31), -13), local(2014, 2, 28));

    // Whole 24-hour spans count, not calendar days: 47 hours 59 minutes is 1, and a minute more
    // makes 2.
    EXPECT_EQ(daysSinceDate(local(2015, 1, 3, 9, 59), local(2015, 1, 1, 10, 0)), 1);
    EXPECT_EQ(daysSinceDate(local(2015, 1, 3, 10, 0), local(2015, 1, 1, 10, 0)), 2);
    // The difference is minus 23 hours, which is cut towards zero and not rounded down to -1.
    EXPECT_EQ(daysSinceDate(local(2015, 1, 1), local(2015, 1, 1, 23)), 0);
}
