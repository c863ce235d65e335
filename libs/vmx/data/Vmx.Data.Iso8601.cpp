/*
 * Turns ISO 8601 texts and looser date and time texts into milliseconds counted from 1970 or into
 * day-based date values. A scanner walks the text from date to time to zone, filling its members
 * as it goes, and checks and sums them only at the end. A text with a zone yields a UTC instant;
 * one without yields its wall clock counted as if it were UTC, and the conversion functions then
 * decide how local time enters. The tolerant parser first tries a number, then repairs the text
 * and passes it to the ISO scanner or to a plain "yyyy-mm-dd hh:mm:ss" reader.
 */
#include "Vmx.Data.Iso8601.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace vmx {

namespace {

// Basic writes parts without separators (20240115), Extended with them (2024-01-15). The style
// stays Unknown until the text shows one; later parts, the zone's minutes included, must then
// agree with it.
enum class Style { Unknown, Basic, Extended };

// One pass over an ISO 8601 text. Every reader returns false as soon as the text leaves the
// grammar; the caller then fails the whole parse.
class IsoScanner
{
public:
    // Only a view is kept, so the caller's text must outlive the scanner.
    explicit IsoScanner(QStringView text) : m_text(text) {}

    // To be called once per scanner, since it relies on the members' initial values and doesn't
    // reset them.
    std::optional<TISO8601Value> parse();

private:
    // Past the end this yields a null character, which is neither digit nor separator, so the
    // readers can look ahead without checking the length first.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text.at(i) : QChar(0); }
    bool isDigitAt(qsizetype i) const { return at(i) >= u'0' && at(i) <= u'9'; }
    bool atEnd() const { return m_pos >= m_text.size(); }
    static bool isTimeSeparator(QChar c) { return c == u' ' || c == u'T' || c == u't'; }
    // Reads count digits at the current position.
    bool digits(int count, int &value);
    bool date();
    bool weekDate();
    bool monthEndsDate();
    bool ordinalFrom(qsizetype start);
    bool afterDate();
    bool time();
    bool timeAfterHour();
    bool fraction();
    bool zone();
    // A time part (hour or minute) of two digits, or "-" for an omitted part.
    bool timePart(int &value);

    QStringView m_text;
    qsizetype m_pos = 0;
    Style m_style = Style::Unknown;

    bool m_hasDate = false;
    int m_year = 1970, m_month = 1, m_day = 1;
    int m_dayOfYear = 0; // ordinal and week dates; 0 when a calendar date was read
    // Tells a day of the year read as 000, which must be rejected, from the 0 that marks a
    // calendar date.
    bool m_ordinal = false;
    int m_hour = 0, m_minute = 0, m_second = 0, m_milliseconds = 0;
    bool m_hasZone = false;
    int m_zoneMinutes = 0; // signed offset of the zone east of UTC
};

// Takes exactly count digits and no sign. On failure the position and value are left half
// advanced, which is harmless because the whole parse then fails.
bool IsoScanner::digits(int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (!isDigitAt(m_pos))
            return false;
        value = value * 10 + (m_text.at(m_pos).unicode() - u'0');
        ++m_pos;
    }
    return true;
}

std::optional<TISO8601Value> IsoScanner::parse()
{
    if (m_text.isEmpty())
        return std::nullopt;
    const QChar first = m_text.at(0);
    if (first == u'T' || first == u't') {
        m_pos = 1;
        if (!time())
            return std::nullopt;
    } else if (isDigitAt(0)) {
        // A colon in third place can't belong to a four-digit year, so it is enough to tell
        // "10:30" from a date.
        if (at(2) == u':') {
            // "hh:" : a time of day without the leading "T".
            m_style = Style::Extended;
            if (!digits(2, m_hour) || !timeAfterHour())
                return std::nullopt;
        } else {
            if (!date() || !afterDate())
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Without a date there is no day to shift, so "10:30Z" fails while "10:30" is accepted.
    if (m_hasZone && !m_hasDate)
        return std::nullopt;

    // Validation
    if (m_hour >= 24 || m_minute >= 60 || m_second >= 60)
        return std::nullopt;
    std::int64_t dayNumber = 0;
    if (m_hasDate) {
        if (m_year < 1)
            return std::nullopt;
        // Week dates skip the range check because their day may lie beyond the year's end:
        // 2020-W53-7 gives day 369 of a 366-day year, which the addition below turns into 3
        // January 2021.
        if (m_dayOfYear != 0 || m_ordinal) {
            if (m_ordinal && (m_dayOfYear < 1 || m_dayOfYear > (IsLeapYear(m_year) ? 366 : 365)))
                return std::nullopt;
            dayNumber = DaysBeforeYear(m_year) + m_dayOfYear;
        } else {
            if (m_month < 1 || m_month > 12 || m_day > DaysInMonth(m_year, m_month))
                return std::nullopt;
            dayNumber = DayNumber(m_year, m_month, m_day); // day 00 is the day before the 1st
        }
    } else {
        // The epoch's own day makes the day term zero, so a lone time yields just the milliseconds
        // since midnight.
        dayNumber = kUnixDayNumber;
    }
    TISO8601Value result;
    result.HasDate = m_hasDate;
    result.HasZone = m_hasZone;
    // Subtracting the zone gives UTC: 12:00+02:00 is 720 - 120 = 600 minutes, or 10:00. The minute
    // term may turn negative or pass an hour, and the sum carries this into the neighbouring hour
    // or day.
    result.Milliseconds = (dayNumber - kUnixDayNumber) * 86400000
                          + std::int64_t(m_hour) * 3600000
                          + std::int64_t(m_minute - m_zoneMinutes) * 60000
                          + std::int64_t(m_second) * 1000 + m_milliseconds;
    return result;
}

bool IsoScanner::date()
{
    m_hasDate = true;
    if (!digits(4, m_year))
        return false;
    // The separator isn't consumed here; afterDate() expects to find it. A lone year leaves the
    // style open, so either time style may follow.
    if (atEnd() || isTimeSeparator(at(m_pos)))
        return true; // 1 January
    const QChar c = at(m_pos);
    if (c == u'W' || c == u'w') {
        m_style = Style::Basic;
        ++m_pos;
        return weekDate();
    }
    if (c == u'-') {
        m_style = Style::Extended;
        ++m_pos;
        if (at(m_pos) == u'W' || at(m_pos) == u'w') {
            ++m_pos;
            return weekDate();
        }
        // "2024-015" first reads "01" as a month; the digit after it shows a day of the year, so
        // reading starts again here and gives 15.
        const qsizetype ordinalStart = m_pos;
        if (!digits(2, m_month))
            return false;
        if (monthEndsDate())
            return true;
        if (at(m_pos) == u'-') {
            ++m_pos;
            return digits(2, m_day);
        }
        return isDigitAt(m_pos) && ordinalFrom(ordinalStart);
    }
    if (!isDigitAt(m_pos))
        return false;
    m_style = Style::Basic;
    const qsizetype ordinalStart = m_pos;
    if (!digits(2, m_month))
        return false;
    if (monthEndsDate())
        return true;
    if (!isDigitAt(m_pos))
        return false; // "-" after a basic month mixes the styles
    // One digit after the month makes three in all, a day of the year (2024015); two make a
    // calendar day (20240115).
    if (!isDigitAt(m_pos + 1))
        return ordinalFrom(ordinalStart);
    return digits(2, m_day);
}

bool IsoScanner::monthEndsDate()
{
    if (!atEnd() && !isTimeSeparator(at(m_pos)))
        return false;
    m_day = 1;
    return true;
}

bool IsoScanner::ordinalFrom(qsizetype start)
{
    // The digits read as a month were the start of a day of the year.
    m_pos = start;
    m_ordinal = true;
    return digits(3, m_dayOfYear);
}

bool IsoScanner::weekDate()
{
    int week = 0, weekday = 0;
    if (!digits(2, week))
        return false;
    if (m_style == Style::Extended) {
        if (at(m_pos) != u'-')
            return false;
        ++m_pos;
    }
    if (!digits(1, weekday))
        return false;
    if (week < 1 || week > 53 || weekday < 1 || weekday > 7)
        return false;
    // Counts the days before the year modulo 7 to get the weekday of 1 January. For 2020 this
    // gives 3, a Wednesday.
    const std::int64_t y = m_year - 1;
    const int jan1 = int((y * 365 + y / 4 + y / 400 - y / 100) % 7) + 1; // 1 = Monday
    // Week 1 is the one holding the year's first Thursday, so it includes 1 January only when that
    // day is Monday to Thursday; hence the 7 taken off. 2020-W01-1 gives 1 + 7 - 3 + 1 - 7 = -1,
    // which becomes day 364 of 2019, 30 December.
    m_dayOfYear = weekday + 7 * week - jan1 + 1 - (jan1 <= 4 ? 7 : 0);
    // Zero must not remain, since parse() would take it for a calendar date.
    if (m_dayOfYear == 0) {
        // The day before 1 January: keep the calendar exact by moving to the previous year.
        --m_year;
        m_dayOfYear = IsLeapYear(m_year) ? 366 : 365;
    } else if (m_dayOfYear < 0) {
        --m_year;
        m_dayOfYear += IsLeapYear(m_year) ? 366 : 365;
    }
    return true;
}

bool IsoScanner::afterDate()
{
    if (atEnd())
        return true;
    if (!isTimeSeparator(at(m_pos)))
        return false;
    ++m_pos;
    // A separator with nothing after it fails, so "2024-01-15T" is not a date.
    return !atEnd() && time();
}

bool IsoScanner::timePart(int &value)
{
    if (at(m_pos) == u'-') {
        value = 0;
        ++m_pos;
        return true;
    }
    return digits(2, value);
}

bool IsoScanner::time()
{
    return timePart(m_hour) && timeAfterHour();
}

bool IsoScanner::timeAfterHour()
{
    // Round 1 reads minutes, round 2 seconds, and round 3 only lets a fraction or zone follow. The
    // text may end before any round, leaving the later parts at 0.
    for (int part = 1; part <= 3; ++part) {
        if (atEnd())
            return true;
        const QChar c = at(m_pos);
        if (c == u'.' || c == u',') {
            ++m_pos;
            return fraction();
        }
        if (c == u'Z' || c == u'z' || c == u'+' || c == u'-')
            return zone();
        if (part == 3)
            return false; // only a fraction or a zone may follow the seconds
        // The first separator of the text binds its style.
        if (c == u':') {
            if (m_style == Style::Basic)
                return false;
            m_style = Style::Extended;
            ++m_pos;
        } else if (c >= u'0' && c <= u'9') {
            if (m_style == Style::Extended)
                return false;
            // The digit isn't consumed, as it already belongs to the next part.
            m_style = Style::Basic;
        } else {
            return false;
        }
        if (part == 1 ? !timePart(m_minute) : !digits(2, m_second))
            return false;
    }
    return true;
}

// Expects digits only, as nothing is checked here; an empty text gives 0. The result can be 1000
// (".9996"), so callers must add it to a total and not use it as a millisecond field.
int FractionToMilliseconds(QStringView digits)
{
    // The first three digits are milliseconds (".5" is 500, ".05" is 50); the rest rounds to
    // the nearest millisecond, ties to the even neighbour.
    int ms = 0;
    int firstRest = -1;       // the first digit after the milliseconds
    bool restNonZero = false; // any non-zero digit after that one
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int d = digits.at(i).unicode() - u'0';
        if (i < 3)
            ms = ms * 10 + d;
        else if (i == 3)
            firstRest = d;
        else if (d != 0)
            restNonZero = true;
    }
    for (qsizetype i = digits.size(); i < 3; ++i)
        ms *= 10;
    // ".1225" stays at 122, ".1235" becomes 124, and ".12251" is past the tie and becomes 123.
    if (firstRest > 5 || (firstRest == 5 && (restNonZero || ms % 2 == 1)))
        ++ms;
    return ms;
}

bool IsoScanner::fraction()
{
    const qsizetype start = m_pos;
    while (isDigitAt(m_pos))
        ++m_pos;
    const int ms = FractionToMilliseconds(QStringView(m_text).mid(start, m_pos - start));
    m_milliseconds = ms; // 1000 carries into the next second when the result is summed
    if (atEnd())
        return true;
    const QChar c = at(m_pos);
    if (c == u'Z' || c == u'z' || c == u'+' || c == u'-')
        return zone();
    return false;
}

bool IsoScanner::zone()
{
    const QChar c = at(m_pos++);
    m_hasZone = true;
    if (c == u'Z' || c == u'z')
        return atEnd();
    int hours = 0, minutes = 0;
    if (!digits(2, hours))
        return false;
    // Hours alone, as in "+02", are accepted in either style; only the minutes have to match it.
    if (!atEnd()) {
        if (at(m_pos) == u':') {
            if (m_style == Style::Basic)
                return false;
            ++m_pos;
        } else if (m_style == Style::Extended) {
            return false;
        }
        if (!digits(2, minutes))
            return false;
    }
    if (!atEnd() || hours >= 24 || minutes >= 60)
        return false;
    m_zoneMinutes = (c == u'-' ? -1 : 1) * (hours * 60 + minutes);
    return true;
}

// Takes the date and time fields out of the count by way of UTC, then reads those same fields as
// local time, so the clock reading stays and the instant changes.
QDateTime localFromWallClock(std::int64_t milliseconds)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

} // namespace

std::optional<TISO8601Value> ParseISO8601(QStringView text)
{
    return IsoScanner(text).parse();
}

// Gives a UTC instant for a text with a date, taking it as local time when it has no zone; a lone
// time stays milliseconds since midnight. On failure the output is left untouched.
bool ISO8601ToMilliseconds(QStringView text, std::int64_t &milliseconds)
{
    const auto parsed = ParseISO8601(text);
    if (!parsed)
        return false;
    milliseconds = parsed->Milliseconds;
    if (parsed->HasDate && !parsed->HasZone) {
        const QDateTime local = localFromWallClock(parsed->Milliseconds);
        if (local.isValid())
            milliseconds = local.toMSecsSinceEpoch();
    }
    return true;
}

// Gives a local wall clock: a text without a zone keeps its time as written, one with a zone is
// moved to local time.
std::optional<double> TryParseISO8601(QStringView text)
{
    const auto parsed = ParseISO8601(text);
    if (!parsed)
        return std::nullopt;
    if (!parsed->HasZone)
        return MillisecondsToDateTime(parsed->Milliseconds);
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(parsed->Milliseconds, Qt::UTC).toLocalTime();
    if (!local.isValid())
        return std::nullopt;
    // The local wall clock of that instant, read back as if it were UTC.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return MillisecondsToDateTime(wall.toMSecsSinceEpoch());
}

bool TryISO8601ToDateTime(QStringView text, double &value)
{
    const auto result = TryParseISO8601(text);
    value = result.value_or(0);
    return result.has_value();
}

// Failure also gives 0, so a caller that must tell the two apart needs one of the Try functions.
double ISO8601ToDateTime(QStringView text)
{
    return TryParseISO8601(text).value_or(0);
}

// Minutes to add to local time to get UTC, thus negative east of Greenwich: two hours ahead gives
// -120. It is the offset in force now, which may differ for other dates.
int LocalTimeZoneBias()
{
    return -QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// ---- Tolerant parsing --------------------------------------------------------------------

namespace {

// A whole number of the plain layout, read in the user's locale and within 0 .. 65535.
bool plainNumber(QStringView text, int &value)
{
    bool ok = false;
    const int v = QLocale().toInt(text.trimmed(), &ok);
    if (!ok || v < 0 || v > 65535)
        return false;
    value = v;
    return true;
}

std::optional<double> parsePlainLayout(const QString &text)
{
    TDateTimeParts parts;
    bool hasDate = false;
    QString rest = text;
    // Any dash commits the text to a leading date, with the dashes at fixed positions; otherwise
    // it is a time alone.
    if (text.contains(u'-')) {
        if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-')
            return std::nullopt;
        if (!plainNumber(QStringView(text).mid(0, 4), parts.Year)
            || !plainNumber(QStringView(text).mid(5, 2), parts.Month)
            || !plainNumber(QStringView(text).mid(8, 2), parts.Day))
            return std::nullopt;
        hasDate = true;
        rest = text.mid(11); // one separator after the day
    }
    parts.Hour = parts.Minute = parts.Second = parts.MilliSecond = 0;
    int fraction = 0;
    rest = rest.trimmed();
    if (!rest.isEmpty()) {
        if (rest.size() < 3 || rest.at(2) != u':')
            return std::nullopt;
        if (!plainNumber(QStringView(rest).left(2), parts.Hour))
            return std::nullopt;
        rest = rest.mid(3);
        if (rest.size() > 2 && rest.at(2) != u':')
            return std::nullopt;
        if (!plainNumber(QStringView(rest).left(2), parts.Minute))
            return std::nullopt;
        rest = rest.mid(3).trimmed();
        if (!rest.isEmpty()) {
            if (rest.size() > 2 && rest.at(2) != u'.')
                return std::nullopt;
            if (!plainNumber(QStringView(rest).left(2), parts.Second))
                return std::nullopt;
            rest = rest.mid(3).trimmed();
            // A fraction of a second, read as SQLite's date functions read it: "30.5" is half
            // a second, not 5 milliseconds.
            qsizetype digits = 0;
            while (digits < rest.size() && rest.at(digits) >= u'0' && rest.at(digits) <= u'9')
                ++digits;
            // "30." passes with no fraction, whereas "30.x" fails.
            if (!rest.isEmpty() && digits == 0)
                return std::nullopt;
            fraction = FractionToMilliseconds(QStringView(rest).left(digits));
        }
    }
    // The fraction is applied away from zero, because in a negative date value the time of day
    // still counts as a magnitude: half a second takes -1.25 to about -1.2500058.
    const auto whole = hasDate ? TryEncodeDateTime(parts) : TryEncodeTime(parts.Hour, parts.Minute, parts.Second, 0);
    if (!whole)
        return std::nullopt;
    // Added after encoding: a fraction that rounds up to 1000 ms carries into the next second.
    return *whole + (*whole < 0 ? -1.0 : 1.0) * fraction / 86400000.0;
}

// Tests only the shape of the first eight characters, so 20240231 passes too.
bool looksLikeCompactDate(const QString &s)
{
    if (s.size() < 8)
        return false;
    auto in = [&](int i, char16_t lo, char16_t hi) {
        return s.at(i).unicode() >= lo && s.at(i).unicode() <= hi;
    };
    return in(0, u'1', u'2') && in(1, u'0', u'9') && in(2, u'0', u'9') && in(3, u'0', u'9')
           && in(4, u'0', u'1') && in(5, u'0', u'9') && in(6, u'0', u'3') && in(7, u'0', u'9');
}

} // namespace

// The order of steps matters: a text the locale reads as a number returns first, so a compact date
// gets further only with something after it, as in "20240115 10:30". The kind is used for numbers
// alone.
std::optional<double> ParseDateTimeText(QStringView input, TNumTimeType kind)
{
    QString text = input.trimmed().toString();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const double number = QLocale().toDouble(text, &isNumber);
    if (isNumber)
        return TryFloatToDateTime(kind, number);
    // Without its Z the text has no zone left, so the time is kept as written and not moved to
    // local time.
    if (text.endsWith(u'Z') || text.endsWith(u'z'))
        text.chop(1);
    if (looksLikeCompactDate(text)) {
        // The later dash goes in first so that it doesn't shift the position of the earlier one.
        text.insert(6, u'-');
        text.insert(4, u'-');
    }
    const qsizetype colon = text.lastIndexOf(u':');
    // Puts in the point missing before a fraction: "10:30:15123" becomes "10:30:15.123".
    if (colon >= 0 && text.size() - colon - 1 >= 3 && text.at(colon + 3).isDigit())
        text.insert(colon + 3, u'.');
    // Only a capital T leads to the ISO scanner; the plain layout skips whatever single character
    // follows the day.
    if (text.contains(u'T'))
        return TryParseISO8601(text);
    return parsePlainLayout(text);
}

double TryParseDateTimeText(QStringView text, TNumTimeType kind)
{
    return ParseDateTimeText(text, kind).value_or(0);
}

} // namespace vmx
