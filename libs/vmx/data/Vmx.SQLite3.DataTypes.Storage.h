#pragma once
// How dates, times and GUIDs are stored in SQLite, which has no type for either: the
// process-wide storage settings, the text layouts written, and the numeric kinds a number may
// stand for. A date-time value is a double counting days since 1899-12-30 00:00, the fraction
// being the time of day (before that day the fraction still counts forward from midnight, as
// the value's sign only applies to the day part).
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// The storage kinds are published enumerations (settings files keep them by name); they live
// in a namespace of their own because the meta-object of namespace vmx belongs to the field
// types, and are declared into vmx one by one (a using-directive would also
// bring in the second meta-object).
namespace vmx::storage {

Q_NAMESPACE

enum TNumTimeType : std::uint8_t {
    ntJulianDay,
    ntUnixTimeSec,
    ntUnixTimeMilliSec,
    ntUnixTimeMicroSec,
    ntBorland,
    ntMicrosoftTicks,
};
Q_ENUM_NS(TNumTimeType)

enum TTimeType : std::uint8_t { ttTextISO8601, ttText, ttNumeric };
Q_ENUM_NS(TTimeType)

enum TGuidType : std::uint8_t { gtBlob, gtText, gtTextWithBraces };
Q_ENUM_NS(TGuidType)

} // namespace vmx::storage

namespace vmx {

using storage::TGuidType;
using storage::TNumTimeType;
using storage::TTimeType;
using storage::ntJulianDay;
using storage::ntUnixTimeSec;
using storage::ntUnixTimeMilliSec;
using storage::ntUnixTimeMicroSec;
using storage::ntBorland;
using storage::ntMicrosoftTicks;
using storage::ttTextISO8601;
using storage::ttText;
using storage::ttNumeric;
using storage::gtBlob;
using storage::gtText;
using storage::gtTextWithBraces;

struct TSQLiteStorageSettings
{
    TNumTimeType DefaultNumTimeType = ntJulianDay;
    TTimeType DefaultTimeType = ttText;
    TGuidType DefaultGuidType = gtBlob;
};

// The settings every record and parameter conversion of the process applies. A change
// applies to the next value written or read. Read and written on the UI thread.
TSQLiteStorageSettings &StorageSettings();
// Puts back the defaults (done when the data library starts).
void InitializeStorageSettings();

// ---- Calendar ----------------------------------------------------------------------------

// Smallest and largest date-time values: 0001-01-01 and 9999-12-31 23:59:59.999.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958465.99999999;
// 1970-01-01 as a date-time value.
constexpr int kUnixDateDelta = 25569;

struct TDateTimeParts
{
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Day numbers count 0001-01-01 as day 1. DaysBeforeYear plus the day of the year (1-based)
// gives a day's number; DayNumber lets day be 0 or run past the month's end, counting on
// from the 1st.
std::int64_t DaysBeforeYear(int year);
std::int64_t DayNumber(int year, int month, int day);
// The day number of 1899-12-30 (date-time 0) and of 1970-01-01.
constexpr std::int64_t kDateTimeDayNumber = 693594;
constexpr std::int64_t kUnixDayNumber = 719163;

// Encoding that fails (nullopt) on an invalid calendar day or time or a date out of range.
std::optional<double> TryEncodeDateTime(const TDateTimeParts &parts);
std::optional<double> TryEncodeDate(int year, int month, int day);
std::optional<double> TryEncodeTime(int hour, int minute, int second, int milliSecond);
// The parts of a date-time value, rounded to the millisecond.
TDateTimeParts DecodeDateTime(double value);

// Milliseconds since 1970-01-01 00:00 with no time zone applied, both ways; the value must
// lie in the date-time range.
std::optional<double> MillisecondsToDateTime(std::int64_t milliseconds);
std::int64_t DateTimeToMilliseconds(double value);

// ---- Text layouts ------------------------------------------------------------------------

QString DateTimeToText(double value);    // yyyy-mm-dd hh:nn:ss.zzz
QString DateTimeToISOText(double value); // yyyy-mm-ddThh:nn:ss.zzz
QString DateToText(double value);        // yyyy-mm-dd
QString TimeToText(double value);        // hh:nn:ss.zzz

// ---- Numeric kinds -----------------------------------------------------------------------

double DateTimeToJulianDate(double value);
double JulianDateToDateTime(double julianDay);
std::int64_t DateTimeToTicks(double value);
double TicksToDateTime(std::int64_t ticks);

// A stored number read as a date-time by its kind; nullopt when the result lies outside the
// date-time range or the number is not finite. Unix times keep their sub-second part.
std::optional<double> TryFloatToDateTime(TNumTimeType kind, double x);
std::optional<double> TryInt64ToDateTime(TNumTimeType kind, std::int64_t n);
// The same answering 0 on failure.
double FloatToDateTime(TNumTimeType kind, double x);
double Int64ToDateTime(TNumTimeType kind, std::int64_t n);

// A date-time written as a number of its kind: Julian days and the value itself are reals,
// the Unix times and ticks integers. Unix milliseconds and microseconds keep the sub-second
// part of the value.
struct TStoredNumber
{
    bool IsInteger = false;
    std::int64_t Integer = 0;
    double Real = 0;
};
TStoredNumber DateTimeToStoredNumber(TNumTimeType kind, double value);

// Rounds half to even, as stored numbers are taken to the nearest integer.
double RoundHalfEven(double x);

} // namespace vmx
