#pragma once
// Reading dates and times from text: the strict ISO 8601 parser (calendar, week and ordinal
// dates in basic and extended style, fractions, zones) and the tolerant parser used for every
// date read from a database text or typed into a grid cell.
//
// A text without a zone is wall-clock time: it is taken as written, never shifted by the
// offset the zone happens to have today. A text with a zone is converted to local time with
// the rules for its own date.
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace vmx {

// What the strict parser read.
struct TISO8601Value
{
    std::int64_t Milliseconds = 0; // since 1970-01-01 00:00 of the text's own clock
    bool HasDate = false;
    bool HasZone = false; // Milliseconds is then UTC
};

std::optional<TISO8601Value> ParseISO8601(QStringView text);

// Milliseconds since 1970-01-01 00:00 UTC; a text without a zone is local time and converted
// with the rules for its date. A time without a date gives only the time of day.
bool ISO8601ToMilliseconds(QStringView text, std::int64_t &milliseconds);
std::optional<double> TryParseISO8601(QStringView text);
bool TryISO8601ToDateTime(QStringView text, double &value); // 0 on failure
double ISO8601ToDateTime(QStringView text);                 // 0 on failure

// The tolerant parser: numbers by their kind, compact dates, seconds glued to their fraction,
// ISO texts with "T", and plain "yyyy-mm-dd hh:nn:ss.zzz" layouts with parts left out.
std::optional<double> ParseDateTimeText(QStringView text, TNumTimeType kind);
double TryParseDateTimeText(QStringView text, TNumTimeType kind); // 0 when unreadable

// Minutes to add to local time to get UTC, now.
int LocalTimeZoneBias();

} // namespace vmx
