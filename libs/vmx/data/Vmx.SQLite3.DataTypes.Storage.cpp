/*
 * Converts date-time values, which count days since 1899-12-30, to and from calendar parts, text
 * and the numbers stored in SQLite, and holds the process-wide storage settings. Two forms of a
 * day count run through the code: the date-time value, whose fraction counts forward from midnight
 * even on negative days, and the linear count, where ordinary addition works. Text layouts and the
 * Unix seconds and milliseconds go through DecodeDateTime and so are rounded to the millisecond,
 * while microseconds and ticks start from the linear count. The conversions take the numeric kind
 * as an argument and don't consult the settings.
 */
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vmx {

namespace {

// The single instance behind StorageSettings. InitializeStorageSettings assigns into it rather
// than replacing it, so references already handed out stay valid and see the defaults.
TSQLiteStorageSettings g_settings;

constexpr std::int64_t kMsPerDay = 86400000;
constexpr double kTicksPerDay = 864000000000.0;
constexpr std::int64_t kTicksAtDateTimeZero = 599264352000000000;

// Division rounding down, where C++ rounds toward zero. Times before an epoch need it so that the
// remainder is never negative: -1 ms by the day gives day -1, leaving 86399999 ms, not day 0 with
// -1 ms. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Day number (0001-01-01 = 1) to the civil date, after the days-from-civil inversion of the
// proleptic Gregorian calendar in 400-year eras.
void civilFromDayNumber(std::int64_t dayNumber, int &year, int &month, int &day)
{
    const std::int64_t z = dayNumber - kUnixDayNumber + 719468; // days since 0000-03-01
    // Years here begin on 1 March, which puts the leap day at the end of the year and lets one
    // formula cover the month lengths. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369,
    // doy 306 and mp 10, which gives day 1, month 1 and year 369 + 1600 + 1.
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A date-time value from days counted linearly since 1899-12-30 (the fraction always the
// time since the previous midnight), and back.
std::optional<double> linearDaysToDateTime(double days)
{
    if (!std::isfinite(days) || days < kMinDateTime || days >= kMaxDateTime + 1)
        return std::nullopt;
    const double day = std::floor(days);
    const double fraction = days - day;
    // On a negative day the fraction is subtracted, because its sign follows the day. Linear -1.25
    // has floor -2 and fraction 0.75, and becomes -2.75: day -2 at 18:00.
    return day < 0 ? day - fraction : day + fraction;
}

// The inverse of linearDaysToDateTime: -2.75 gives -2 + 0.75 = -1.25. Needed before any offset is
// added, since a date-time value doesn't grow evenly with time below zero.
double dateTimeToLinearDays(double value)
{
    const double day = std::trunc(value);
    return day + std::fabs(value - day);
}

std::optional<double> linearFromUnix(double unixDays)
{
    return linearDaysToDateTime(kUnixDateDelta + unixDays);
}

} // namespace

TSQLiteStorageSettings &StorageSettings()
{
    return g_settings;
}

void InitializeStorageSettings()
{
    g_settings = TSQLiteStorageSettings();
}

// ---- Calendar ----------------------------------------------------------------------------

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index. A month outside 1 to 12 has 0 days, so DayNumber adds nothing for
    // it.
    if (month < 1 || month > 12)
        return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::int64_t DaysBeforeYear(int year)
{
    const std::int64_t y = std::int64_t(year) - 1;
    // One leap day per fourth year, less the centuries, plus every 400th year, counted over the
    // completed years only. Year 1 gives 0, so that 0001-01-01 becomes day 1.
    return y * 365 + y / 4 - y / 100 + y / 400;
}

std::int64_t DayNumber(int year, int month, int day)
{
    std::int64_t result = DaysBeforeYear(year);
    for (int m = 1; m < month; ++m)
        result += DaysInMonth(year, m);
    return result + day;
}

std::optional<double> TryEncodeDate(int year, int month, int day)
{
    // The month is checked before DaysInMonth is asked. 1900-02-29 is refused, since 1900 is no
    // leap year.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > DaysInMonth(year, month))
        return std::nullopt;
    return double(DayNumber(year, month, day) - kDateTimeDayNumber);
}

std::optional<double> TryEncodeTime(int hour, int minute, int second, int milliSecond)
{
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60
        || milliSecond < 0 || milliSecond >= 1000)
        return std::nullopt;
    return double(((hour * 60 + minute) * 60 + second) * 1000 + milliSecond) / kMsPerDay;
}

std::optional<double> TryEncodeDateTime(const TDateTimeParts &parts)
{
    const auto date = TryEncodeDate(parts.Year, parts.Month, parts.Day);
    const auto time = TryEncodeTime(parts.Hour, parts.Minute, parts.Second, parts.MilliSecond);
    if (!date || !time)
        return std::nullopt;
    // Before day 0 the time is subtracted, to keep the sign on the day part: 1899-12-29 06:00 is
    // -1 and 0.25, hence -1.25.
    return *date < 0 ? *date - *time : *date + *time;
}

TDateTimeParts DecodeDateTime(double value)
{
    TDateTimeParts parts;
    // A NaN or infinity yields the default parts, 1899-12-30 00:00, and never reaches the integer
    // casts below.
    if (!std::isfinite(value))
        return parts;
    double day = std::trunc(value);
    std::int64_t ms = std::int64_t(RoundHalfEven(std::fabs(value - day) * kMsPerDay));
    // Rounding can fill the whole day: 1.9999999999 gives 86400000 ms, which turns into 1900-01-01
    // 00:00 instead of hour 24.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += 1; // the time carried past midnight into the next calendar day
    }
    civilFromDayNumber(std::int64_t(day) + kDateTimeDayNumber, parts.Year, parts.Month,
                       parts.Day);
    parts.MilliSecond = int(ms % 1000);
    parts.Second = int(ms / 1000 % 60);
    parts.Minute = int(ms / 60000 % 60);
    parts.Hour = int(ms / 3600000);
    return parts;
}

std::optional<double> MillisecondsToDateTime(std::int64_t milliseconds)
{
    // Whole days and the rest are split in integers first, so only the time of day goes through a
    // fraction.
    const std::int64_t days = floorDiv(milliseconds, kMsPerDay);
    const std::int64_t ms = milliseconds - days * kMsPerDay;
    return linearFromUnix(double(days) + double(ms) / kMsPerDay);
}

std::int64_t DateTimeToMilliseconds(double value)
{
    // Built from the decoded parts, so the number agrees with the text layouts on the millisecond,
    // including a carry past midnight.
    const TDateTimeParts p = DecodeDateTime(value);
    const std::int64_t dayNumber = DayNumber(p.Year, p.Month, p.Day);
    return (dayNumber - kUnixDayNumber) * kMsPerDay
           + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MilliSecond;
}

// ---- Text layouts ------------------------------------------------------------------------

namespace {

QString formatParts(const TDateTimeParts &p, bool date, bool time, char separator)
{
    char buffer[40];
    int n = 0;
    if (date)
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "%04d-%02d-%02d", p.Year,
                           p.Month, p.Day);
    // Overwrites the terminator left by the date; the length n, not a terminator, decides what the
    // string takes.
    if (date && time)
        buffer[n++] = separator;
    if (time)
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "%02d:%02d:%02d.%03d", p.Hour,
                           p.Minute, p.Second, p.MilliSecond);
    return QString::fromLatin1(buffer, n);
}

} // namespace

QString DateTimeToText(double value)
{
    return formatParts(DecodeDateTime(value), true, true, ' ');
}

QString DateTimeToISOText(double value)
{
    return formatParts(DecodeDateTime(value), true, true, 'T');
}

QString DateToText(double value)
{
    return formatParts(DecodeDateTime(value), true, false, ' ');
}

QString TimeToText(double value)
{
    return formatParts(DecodeDateTime(value), false, true, ' ');
}

// ---- Numeric kinds -----------------------------------------------------------------------

double RoundHalfEven(double x)
{
    return std::nearbyint(x); // the default rounding mode sends ties to the even neighbour
}

double DateTimeToJulianDate(double value)
{
    return dateTimeToLinearDays(value) + 2415018.5;
}

double JulianDateToDateTime(double julianDay)
{
    // An out-of-range or non-finite Julian day answers 0, which can't be told from a real
    // 1899-12-30. TryFloatToDateTime keeps the two apart.
    return linearDaysToDateTime(julianDay - 2415018.5).value_or(0);
}

namespace {

// Microseconds since 1970-01-01: as fine as a date-time double reliably holds a time of day.
std::int64_t dateTimeToUnixMicroseconds(double value)
{
    const double days = dateTimeToLinearDays(value);
    // The day is taken out before scaling, so rounding works on the time of day alone. A fraction
    // that rounds up to a full day needs no carry, as the sum simply reaches the next midnight.
    const double day = std::floor(days);
    return (std::int64_t(day) - kUnixDateDelta) * kMsPerDay * 1000
           + std::int64_t(RoundHalfEven((days - day) * kMsPerDay * 1000.0));
}

} // namespace

std::int64_t DateTimeToTicks(double value)
{
    constexpr std::int64_t ticksAtUnixEpoch =
        kTicksAtDateTimeZero + std::int64_t(kUnixDateDelta) * std::int64_t(kTicksPerDay);
    // Ticks are ten to the microsecond, so those written here are multiples of 10.
    return dateTimeToUnixMicroseconds(value) * 10 + ticksAtUnixEpoch;
}

double TicksToDateTime(std::int64_t ticks)
{
    return TryInt64ToDateTime(ntMicrosoftTicks, ticks).value_or(0);
}

std::optional<double> TryFloatToDateTime(TNumTimeType kind, double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    switch (kind) {
    case ntJulianDay:
        return linearDaysToDateTime(x - 2415018.5);
    case ntUnixTimeSec:
        return linearFromUnix(RoundHalfEven(x) / 86400.0);
    case ntUnixTimeMilliSec:
        return linearFromUnix(RoundHalfEven(x) / double(kMsPerDay));
    case ntUnixTimeMicroSec:
        return linearFromUnix(RoundHalfEven(x) / (double(kMsPerDay) * 1000.0));
    case ntBorland:
        if (x < kMinDateTime || x >= kMaxDateTime + 1)
            return std::nullopt;
        return x;
    case ntMicrosoftTicks: {
        const double ticks = RoundHalfEven(x);
        // Casting a double beyond the 64-bit range is undefined, so the limit sits a little below
        // the largest such integer, about 9.22e18.
        if (std::fabs(ticks) >= 9.2e18)
            return std::nullopt;
        return TryInt64ToDateTime(kind, std::int64_t(ticks));
    }
    }
    return 0.0;
}

std::optional<double> TryInt64ToDateTime(TNumTimeType kind, std::int64_t n)
{
    switch (kind) {
    case ntJulianDay:
        return linearDaysToDateTime(double(n) - 2415018.5);
    case ntUnixTimeSec: {
        // For n = -1 the day is -1 and the rest 86399 seconds, which reads as 1969-12-31 23:59:59.
        const std::int64_t days = floorDiv(n, 86400);
        return linearFromUnix(double(days) + double(n - days * 86400) / 86400.0);
    }
    case ntUnixTimeMilliSec: {
        const std::int64_t days = floorDiv(n, kMsPerDay);
        return linearFromUnix(double(days) + double(n - days * kMsPerDay) / double(kMsPerDay));
    }
    case ntUnixTimeMicroSec: {
        constexpr std::int64_t perDay = kMsPerDay * 1000;
        const std::int64_t days = floorDiv(n, perDay);
        return linearFromUnix(double(days) + double(n - days * perDay) / double(perDay));
    }
    case ntBorland:
        return TryFloatToDateTime(ntBorland, double(n));
    case ntMicrosoftTicks: {
        constexpr std::int64_t perDay = std::int64_t(kTicksPerDay);
        // Subtracting first could overflow for ticks near the lower end of the range.
        const std::int64_t days = floorDiv(n, perDay) - kTicksAtDateTimeZero / perDay;
        // The C++ remainder takes the sign of n; adding a day makes it match the floored day count
        // above.
        std::int64_t rest = n % perDay;
        if (rest < 0)
            rest += perDay;
        return linearDaysToDateTime(double(days) + double(rest) / double(perDay));
    }
    }
    return 0.0;
}

double FloatToDateTime(TNumTimeType kind, double x)
{
    return TryFloatToDateTime(kind, x).value_or(0);
}

double Int64ToDateTime(TNumTimeType kind, std::int64_t n)
{
    return TryInt64ToDateTime(kind, n).value_or(0);
}

TStoredNumber DateTimeToStoredNumber(TNumTimeType kind, double value)
{
    TStoredNumber result;
    // Kinds stored as reals clear this again. The member not chosen keeps its 0, so callers must
    // look at IsInteger before reading either.
    result.IsInteger = true;
    switch (kind) {
    case ntJulianDay:
        result.IsInteger = false;
        result.Real = DateTimeToJulianDate(value);
        break;
    case ntUnixTimeSec:
        result.Integer = DateTimeToMilliseconds(value) / 1000; // toward zero
        break;
    case ntUnixTimeMilliSec:
        result.Integer = DateTimeToMilliseconds(value);
        break;
    case ntUnixTimeMicroSec:
        result.Integer = dateTimeToUnixMicroseconds(value);
        break;
    case ntBorland:
        result.IsInteger = false;
        result.Real = value;
        break;
    case ntMicrosoftTicks:
        result.Integer = DateTimeToTicks(value);
        break;
    }
    return result;
}

} // namespace vmx
