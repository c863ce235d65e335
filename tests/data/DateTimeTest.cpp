// Date and time values: storage kinds, text layouts, the strict ISO 8601 parser and the
// tolerant parser. The text tables run under UTC and under a zone with daylight saving.
#include "Vmx.Data.Iso8601.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace vmx;

namespace {

// Switches the process time zone for one test and puts the previous one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // getenv may return a pointer that the setenv below invalidates, so the old value is
        // copied first. tzset makes the C library read TZ again. With TZ unset on entry m_old
        // keeps its default, and the process then runs on under UTC.
        if (const char *old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old = "UTC";
};

// Folds the parser's optional into one string, so a table row can expect a date or the word fail
// in the same column.
QString parsedText(const QString &iso)
{
    const auto value = TryParseISO8601(iso);
    return value ? DateTimeToText(*value) : QStringLiteral("fail");
}

// Builds a date value from its parts, z being milliseconds. The optional is dereferenced
// unchecked, so callers must pass parts that form a real date.
double dt(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return *TryEncodeDateTime({y, m, d, h, n, s, z});
}

class DateTimeZones : public testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(DateTimeZones, Iso8601Table)
{
    ScopedTimeZone zone(GetParam());
    const bool berlin = std::string(GetParam()) == "Europe/Berlin";
    struct Case
    {
        const char *text;
        const char *expected;
    };
    // 1 January 2020 is a Wednesday, so week 1 starts on Monday 2019-12-30, and W53-7 lies 52 * 7
    // + 6 = 370 days later. Day 00 steps back to the last day of the month before. A basic date
    // with an extended time fails, as does the reverse. Fractions go to the nearest millisecond
    // with ties to even: .5005 gives 500, .5015 gives 502. An offset is subtracted first:
    // 10:00+01:30 is 08:30 UTC, then 09:30 in Berlin.
    const Case cases[] = {
        {"2020-01-02", "2020-01-02 00:00:00.000"},
        {"20200102", "2020-01-02 00:00:00.000"},
        {"2020-0102", "fail"},
        {"2020-W01-1", "2019-12-30 00:00:00.000"},
        {"2020W011", "2019-12-30 00:00:00.000"},
        {"2020-W00-1", "fail"},
        {"2020-W53-7", "2021-01-03 00:00:00.000"},
        {"2020-032", "2020-02-01 00:00:00.000"},
        {"2020032", "2020-02-01 00:00:00.000"},
        {"2019-366", "fail"},
        {"2020-01", "2020-01-01 00:00:00.000"},
        {"2020", "2020-01-01 00:00:00.000"},
        {"2020-01-00", "2019-12-31 00:00:00.000"},
        {"2020-02-30", "fail"},
        {"2019-02-29", "fail"},
        {"2020-02-29", "2020-02-29 00:00:00.000"},
        {"2020-13-01", "fail"},
        {"2020-01-02T10:20:30.5", "2020-01-02 10:20:30.500"},
        {"2020-01-02T10:20:30,25", "2020-01-02 10:20:30.250"},
        {"2020-01-02T10:20:30.5004", "2020-01-02 10:20:30.500"},
        {"2020-01-02T10:20:30.5005", "2020-01-02 10:20:30.500"},
        {"2020-01-02T10:20:30.5015", "2020-01-02 10:20:30.502"},
        {"2020-01-02T10:20:30.99951", "2020-01-02 10:20:31.000"},
        {"2020-01-02 10:20", "2020-01-02 10:20:00.000"},
        {"20200102T102030", "2020-01-02 10:20:30.000"},
        {"2020-01-02T1020", "fail"},
        {"20200102T10:20", "fail"},
        {"2020-01-02T24:00", "fail"},
        {"2020-01-02T10:60", "fail"},
        {"2020-01-02X", "fail"},
        {"2020-01-02T", "fail"},
        {"T10:20", "1970-01-01 10:20:00.000"},
        {"10:20:30", "1970-01-01 10:20:30.000"},
        {"T10:20Z", "fail"},
        {"2020-01-02T10:00+01:30", berlin ? "2020-01-02 09:30:00.000" : "2020-01-02 08:30:00.000"},
        {"20200102T1000+0130", berlin ? "2020-01-02 09:30:00.000" : "2020-01-02 08:30:00.000"},
        {"2020-01-02T10:00+0130", "fail"},
        {"2020-07-02T10:00Z", berlin ? "2020-07-02 12:00:00.000" : "2020-07-02 10:00:00.000"},
        {"2020-01-02T10:00z", berlin ? "2020-01-02 11:00:00.000" : "2020-01-02 10:00:00.000"},
        {"2020-01-02T10:00Zx", "fail"},
        // Without a zone the text is wall-clock time, also across a daylight-saving change and
        // in the hour a spring change skips.
        {"2021-07-01T12:00", "2021-07-01 12:00:00.000"},
        {"2021-03-28T02:30", "2021-03-28 02:30:00.000"},
        {"2021-10-31T02:30", "2021-10-31 02:30:00.000"},
        {"", "fail"},
        {"x2020", "fail"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsedText(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.text << " in " << GetParam();

    // Milliseconds since the epoch in UTC: a zone is honoured, a zone-less text is local.
    std::int64_t ms = 0;
    ASSERT_TRUE(ISO8601ToMilliseconds(u"20200102T1000+0130", ms));
    EXPECT_EQ(ms, 1577953800000); // 2020-01-02 08:30 UTC
    ASSERT_TRUE(ISO8601ToMilliseconds(u"2020-07-02T10:00:00", ms));
    // Read as local time, 10:00 on a July day in Berlin is 08:00 UTC, so the result is 2 * 3600 *
    // 1000 ms smaller than under UTC.
    EXPECT_EQ(ms, 1593684000000 - (berlin ? 7200000 : 0));
    EXPECT_FALSE(ISO8601ToMilliseconds(u"2019-02-29", ms));

    // A real 1899-12-30 and a failure differ.
    double value = -1;
    // Day zero of this scale is 1899-12-30, so 0.0 is a valid result and the return value has to
    // tell success. The start value of -1 shows that the call did write the zero.
    EXPECT_TRUE(TryISO8601ToDateTime(u"1899-12-30", value));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(TryISO8601ToDateTime(u"1899-12-32", value));
}

// The kind decides how a bare number is read; rows with a written date or time pass ntJulianDay as
// a filler. Results are the same in both zones: even a trailing Z leaves 10:20:30 as it is, where
// the strict parser would shift it to local time.
TEST_P(DateTimeZones, TolerantParserTable)
{
    ScopedTimeZone zone(GetParam());
    struct Case
    {
        const char *text;
        TNumTimeType kind;
        const char *expected;
    };
    // Julian days begin at noon, so the .5 in 2459946.5 means midnight, whereas .5 in a ntBorland
    // value means noon. Digits straight after the seconds are milliseconds, so 10:20:30123 ends in
    // .123. In 59.9996 the fraction rounds up to a full second, which carries on into 1 March.
    const Case cases[] = {
        {"2459946.5", ntJulianDay, "2023-01-02 00:00:00.000"},
        {"1577959200", ntUnixTimeSec, "2020-01-02 10:00:00.000"},
        {"1577959200750", ntUnixTimeMilliSec, "2020-01-02 10:00:00.750"},
        {"1577959200750250", ntUnixTimeMicroSec, "2020-01-02 10:00:00.750"},
        {"43832.5", ntBorland, "2020-01-02 12:00:00.000"},
        {"637135560000000000", ntMicrosoftTicks, "2020-01-02 10:00:00.000"},
        {"10:20:30123", ntJulianDay, "1899-12-30 10:20:30.123"},
        {"10:20", ntJulianDay, "1899-12-30 10:20:00.000"},
        {"2020-01-02 10:20:30.004", ntJulianDay, "2020-01-02 10:20:30.004"},
        // Fractions of a second as SQLite's date functions read them.
        {"2024-02-29 13:45:30.5", ntJulianDay, "2024-02-29 13:45:30.500"},
        {"2024-02-29 13:45:30.05", ntJulianDay, "2024-02-29 13:45:30.050"},
        {"2024-02-29 13:45:30.0505", ntJulianDay, "2024-02-29 13:45:30.050"},
        {"2024-02-29 23:59:59.9996", ntJulianDay, "2024-03-01 00:00:00.000"},
        {"2024-02-29 13:45:30.x", ntJulianDay, "fail"},
        {"  2020-01-02  ", ntJulianDay, "2020-01-02 00:00:00.000"},
        {"2020-01-02T10:20:30Z", ntJulianDay, "2020-01-02 10:20:30.000"},
        // The compact date gains its dashes, which no longer fit a basic-style time.
        {"20200102T1020", ntJulianDay, "fail"},
        {"20200102T10:20", ntJulianDay, "2020-01-02 10:20:00.000"},
        {"2020-02-30", ntJulianDay, "fail"},
        {"2020/01/02", ntJulianDay, "fail"},
        {"garbage", ntJulianDay, "fail"},
        {"", ntJulianDay, "fail"},
        {"1e300", ntJulianDay, "fail"},
    };
    for (const Case &c : cases) {
        const auto value = ParseDateTimeText(QString::fromUtf8(c.text), c.kind);
        EXPECT_EQ(value ? DateTimeToText(*value) : QStringLiteral("fail"),
                  QString::fromUtf8(c.expected))
            << c.text << " in " << GetParam();
        // The second function returns a plain double, with 0 in place of an empty optional, so its
        // result cannot tell a failure from 1899-12-30 at midnight.
        EXPECT_EQ(TryParseDateTimeText(QString::fromUtf8(c.text), c.kind), value.value_or(0));
    }
}

// Both tables run once per name, so the Berlin rows need that zone's data installed on the
// machine.
INSTANTIATE_TEST_SUITE_P(Zones, DateTimeZones, testing::Values("UTC", "Europe/Berlin"));

TEST(DateTimeStorage, TextLayoutsIgnoreTheLocale)
{
    // A default-constructed QLocale is the current default, which is process-wide and must be back
    // before other tests run. EXPECT is used in between because a failed ASSERT would return
    // before the restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double v = dt(2020, 1, 2, 10, 20, 30, 4);
    EXPECT_EQ(DateTimeToText(v), QStringLiteral("2020-01-02 10:20:30.004"));
    EXPECT_EQ(DateTimeToISOText(v), QStringLiteral("2020-01-02T10:20:30.004"));
    EXPECT_EQ(DateToText(v), QStringLiteral("2020-01-02"));
    EXPECT_EQ(TimeToText(v), QStringLiteral("10:20:30.004"));
    QLocale::setDefault(saved);

    // Before 1899-12-30 the time still counts forward from midnight.
    const double before = dt(1899, 12, 29, 18);
    // The whole part carries the sign and the fraction adds to its size: 29 December is -1 and
    // 18:00 is 0.75 of a day, giving -1.75 and not the arithmetic -0.25.
    EXPECT_EQ(before, -1.75);
    EXPECT_EQ(DateTimeToText(before), QStringLiteral("1899-12-29 18:00:00.000"));
    EXPECT_EQ(DateTimeToText(dt(1, 1, 1)), QStringLiteral("0001-01-01 00:00:00.000"));
    EXPECT_EQ(DateTimeToText(dt(9999, 12, 31, 23, 59, 59, 999)),
              QStringLiteral("9999-12-31 23:59:59.999"));
}

TEST(DateTimeStorage, NumericKindsBothWays)
{
    const double v = dt(2020, 1, 2, 10, 0, 0, 750);
    struct Case
    {
        TNumTimeType kind;
        bool isInteger;
        std::int64_t integer;
        double real;
    };
    // Unix milliseconds and microseconds keep the sub-second part.
    const Case cases[] = {
        {ntJulianDay, false, 0, 2458850.9166753474},
        {ntUnixTimeSec, true, 1577959200, 0},
        {ntUnixTimeMilliSec, true, 1577959200750, 0},
        {ntUnixTimeMicroSec, true, 1577959200750000, 0},
        {ntBorland, false, 0, v},
        {ntMicrosoftTicks, true, 637135560007500000, 0},
    };
    for (const Case &c : cases) {
        const TStoredNumber stored = DateTimeToStoredNumber(c.kind, v);
        ASSERT_EQ(stored.IsInteger, c.isInteger) << int(c.kind);
        // Integer kinds must match exactly. For the reals 1e-9 of a day is about 0.09 ms, tighter
        // than the millisecond the text shows.
        if (c.isInteger)
            EXPECT_EQ(stored.Integer, c.integer) << int(c.kind);
        else
            EXPECT_NEAR(stored.Real, c.real, 1e-9) << int(c.kind);
        const double back = c.isInteger ? Int64ToDateTime(c.kind, stored.Integer)
                                        : FloatToDateTime(c.kind, stored.Real);
        // Whole seconds have no room for the 750 ms, and storing cuts them off where rounding
        // would have given 1577959201.
        const bool wholeSeconds = c.kind == ntUnixTimeSec;
        EXPECT_EQ(DateTimeToText(back), wholeSeconds ? QStringLiteral("2020-01-02 10:00:00.000")
                                                     : QStringLiteral("2020-01-02 10:00:00.750"))
            << int(c.kind);
    }
    // Reals are taken to the nearest integer, ties to even; Unix seconds before 1970 too.
    EXPECT_EQ(DateTimeToText(FloatToDateTime(ntUnixTimeSec, 0.5)),
              QStringLiteral("1970-01-01 00:00:00.000"));
    EXPECT_EQ(DateTimeToText(FloatToDateTime(ntUnixTimeSec, 1.5)),
              QStringLiteral("1970-01-01 00:00:02.000"));
    EXPECT_EQ(DateTimeToText(Int64ToDateTime(ntUnixTimeMilliSec, -1)),
              QStringLiteral("1969-12-31 23:59:59.999"));
    // A whole Julian day number falls on noon, not midnight.
    EXPECT_EQ(DateTimeToText(Int64ToDateTime(ntJulianDay, 2459947)),
              QStringLiteral("2023-01-02 12:00:00.000"));
    // Ticks are 100 ns units since 0001-01-01: the 693593 days up to 1899-12-30 times 864000000000
    // ticks a day.
    EXPECT_EQ(DateTimeToTicks(0), 599264352000000000);
    EXPECT_EQ(TicksToDateTime(599264352000000000), 0.0);
    EXPECT_EQ(DateTimeToText(JulianDateToDateTime(DateTimeToJulianDate(dt(1800, 5, 6, 7, 8)))),
              QStringLiteral("1800-05-06 07:08:00.000"));
    // Out of range and not finite: no date.
    EXPECT_FALSE(TryFloatToDateTime(ntUnixTimeSec, 1e18));
    EXPECT_FALSE(TryFloatToDateTime(ntBorland, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(TryInt64ToDateTime(ntMicrosoftTicks, INT64_MIN));
}
