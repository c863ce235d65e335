/*
 * Holds one value as a tagged variant and reads it as other kinds on request. The variant's index
 * is the kind, so the alternatives and the Type enumerators must keep the same order, and each
 * conversion switches on that kind. Failure is reported through an optional flag, which
 * convertedTo collects and turns into an exception. Dates travel as a day count and go through the
 * two functions at the end, both for parsing and for display.
 */
#include "Vmx.Data.Value.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vmx {

namespace {

// items() answers by reference, so a value that is no array needs a vector that outlives the call.
const std::vector<Value> &emptyItems()
{
    static const std::vector<Value> items;
    return items;
}

constexpr qint64 msPerDay = 86400000;

// Answers the flag, not a converted value, so a caller may return it directly only where the two
// coincide, as for the text "true" in toBool.
bool setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
    return value;
}

// Rounds to the nearest integer with ties to even, refusing values outside the 64-bit range.
bool roundToInt64(double value, qint64 &result)
{
    // NaN would slip through both range comparisons below, since each is false for it.
    if (!std::isfinite(value))
        return false;
    // Ties follow the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // The upper bound is excluded because 2^63 itself does not fit, while -2^63 does; the largest
    // qint64 has no exact double to compare with.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return false;
    result = static_cast<qint64>(r);
    return true;
}

// Shows only as much of the time as is set: 1.0 gives "1899-12-31" and 1.5 gives "1899-12-31
// 12:00:00".
QString daysToText(double days)
{
    const QDateTime dt = DaysToQDateTime(days);
    const QTime t = dt.time();
    if (t.msecsSinceStartOfDay() == 0)
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (t.msec() == 0)
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

// The elements move into one shared constant vector, so copying an array value copies a pointer
// and no copy can alter another's elements.
Value::Value(std::vector<Value> items)
    : m_data(std::make_shared<const std::vector<Value>>(std::move(items)))
{
}

Value Value::null() noexcept
{
    Value v;
    v.m_data = NullTag{};
    return v;
}

// The tag keeps the day count apart from a plain Double, which the double constructor would make
// of it.
Value Value::fromDateTime(double days) noexcept
{
    Value v;
    v.m_data = DateTimeTag{days};
    return v;
}

Value Value::rawText(QByteArray bytes) noexcept
{
    Value v;
    v.m_data = RawTextTag{std::move(bytes)};
    return v;
}

bool Value::isNumeric() const noexcept
{
    const Type t = type();
    return t == Type::Int32 || t == Type::Int64 || t == Type::Double;
}

bool Value::toBool(bool *ok) const
{
    switch (type()) {
    case Type::Boolean:
        setOk(ok, true);
        return std::get<bool>(m_data);
    case Type::Int32:
    case Type::Int64:
    case Type::Double:
        setOk(ok, true);
        return toDouble() != 0;
    case Type::String: {
        const QString &s = std::get<QString>(m_data);
        const QString t = s.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return setOk(ok, true);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            setOk(ok, true);
            return false;
        }
        // Other text must be a whole integer: "2" is true, "0" is false, and "1.5" fails.
        bool good = false;
        const qint64 n = t.toLongLong(&good);
        setOk(ok, good);
        return good && n != 0;
    }
    default:
        setOk(ok, false);
        return false;
    }
}

qint32 Value::toInt32(bool *ok) const
{
    bool good = false;
    const qint64 v = toInt64(&good);
    if (!good || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) {
        setOk(ok, false);
        return 0;
    }
    setOk(ok, true);
    return static_cast<qint32>(v);
}

qint64 Value::toInt64(bool *ok) const
{
    switch (type()) {
    case Type::Boolean:
        setOk(ok, true);
        return std::get<bool>(m_data) ? 1 : 0;
    case Type::Int32:
        setOk(ok, true);
        return std::get<qint32>(m_data);
    case Type::Int64:
        setOk(ok, true);
        return std::get<qint64>(m_data);
    case Type::Double:
    // A date rounds to the nearest day, so 1.75 gives 2; r stays 0 when the number is refused.
    case Type::DateTime: {
        qint64 r = 0;
        setOk(ok, roundToInt64(toDouble(), r));
        return r;
    }
    case Type::String: {
        bool good = false;
        const qint64 r = std::get<QString>(m_data).trimmed().toLongLong(&good);
        setOk(ok, good);
        return good ? r : 0;
    }
    default:
        setOk(ok, false);
        return 0;
    }
}

double Value::toDouble(bool *ok) const
{
    switch (type()) {
    case Type::Boolean:
        setOk(ok, true);
        return std::get<bool>(m_data) ? 1 : 0;
    case Type::Int32:
        setOk(ok, true);
        return std::get<qint32>(m_data);
    case Type::Int64:
        setOk(ok, true);
        // Beyond 2^53 neighbouring integers may share one double, and ok is still true.
        return double(std::get<qint64>(m_data));
    case Type::Double:
        setOk(ok, true);
        return std::get<double>(m_data);
    case Type::DateTime:
        setOk(ok, true);
        return std::get<DateTimeTag>(m_data).days;
    case Type::String: {
        bool good = false;
        const double r = std::get<QString>(m_data).trimmed().toDouble(&good);
        setOk(ok, good);
        return good ? r : 0;
    }
    default:
        setOk(ok, false);
        return 0;
    }
}

// Text is tried as ISO date and time, then as a date alone, then in the blank-separated forms that
// daysToText writes.
double Value::toDateTime(bool *ok) const
{
    if (type() == Type::String) {
        const QString s = std::get<QString>(m_data).trimmed();
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            // UTC has no daylight-saving gaps, so midnight exists on every date.
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0), Qt::UTC);
        }
        if (!dt.isValid()) {
            dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            if (!dt.isValid())
                dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        setOk(ok, dt.isValid());
        // 0 is also the valid date 1899-12-30, so only ok tells a failure from it.
        return dt.isValid() ? QDateTimeToDays(dt) : 0;
    }
    if (type() == Type::Boolean) {
        setOk(ok, false);
        return 0;
    }
    return toDouble(ok);
}

QString &Value::textBuffer(qsizetype size)
{
    QString *text = std::get_if<QString>(&m_data);
    // Resizing a shared or too small buffer would copy old text that is about to be overwritten,
    // so a fresh one is made instead.
    if (!text || !text->isDetached() || text->capacity() < size) {
        m_data = QString(size, Qt::Uninitialized);
        return std::get<QString>(m_data);
    }
    text->resize(size);
    return *text;
}

QString Value::toString() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
    case Type::Array:
        return QString();
    case Type::Boolean:
        return std::get<bool>(m_data) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int32:
        return QString::number(std::get<qint32>(m_data));
    case Type::Int64:
        return QString::number(std::get<qint64>(m_data));
    case Type::Double:
        return QString::number(std::get<double>(m_data), 'g', QLocale::FloatingPointShortest);
    case Type::DateTime:
        return daysToText(std::get<DateTimeTag>(m_data).days);
    case Type::String:
        return std::get<QString>(m_data);
    case Type::Bytes:
        // Invalid UTF-8 turns into U+FFFD here, so the original bytes cannot be regained from this
        // text; toBytes gives them unchanged.
        return QString::fromUtf8(std::get<QByteArray>(m_data));
    case Type::RawText:
        return QString::fromUtf8(std::get<RawTextTag>(m_data).bytes);
    }
    return QString();
}

QByteArray Value::toBytes() const
{
    switch (type()) {
    case Type::Bytes:
        return std::get<QByteArray>(m_data);
    case Type::RawText:
        return std::get<RawTextTag>(m_data).bytes;
    case Type::String:
        return std::get<QString>(m_data).toUtf8();
    case Type::Unassigned:
    case Type::Null:
    case Type::Array:
        return QByteArray();
    // Numbers, booleans and dates give the bytes of their text: the integer 12 becomes the two
    // characters "12".
    default:
        return toString().toUtf8();
    }
}

// The reference into an array lasts only as long as some value still holds that array.
const std::vector<Value> &Value::items() const
{
    if (type() != Type::Array)
        return emptyItems();
    return *std::get<Array>(m_data);
}

// Follows the rules of the single conversions: the Double 1.5 becomes the Int32 2, while the
// String "1.5" raises because toInt64 reads no fraction.
Value Value::convertedTo(Type target) const
{
    if (type() == target || type() == Type::Null)
        return *this;
    bool ok = true;
    Value result;
    switch (target) {
    case Type::Unassigned:
        return Value();
    case Type::Null:
        return null();
    case Type::Boolean:
        result = toBool(&ok);
        break;
    case Type::Int32:
        result = toInt32(&ok);
        break;
    case Type::Int64:
        result = toInt64(&ok);
        break;
    case Type::Double:
        result = toDouble(&ok);
        break;
    case Type::DateTime:
        result = fromDateTime(toDateTime(&ok));
        break;
    case Type::String:
        // toString has no flag and answers an empty text for these kinds, so the refusal is
        // decided by kind.
        ok = type() != Type::Unassigned && type() != Type::Array;
        result = toString();
        break;
    case Type::Bytes:
        // Stricter than toBytes, which would also give the text bytes of a number or a date.
        ok = type() == Type::String || type() == Type::Bytes || type() == Type::RawText;
        result = toBytes();
        break;
    case Type::Array:
        ok = false;
        break;
    case Type::RawText:
        ok = type() == Type::String || type() == Type::Bytes;
        result = rawText(toBytes());
        break;
    }
    if (!ok)
        throw EVariantTypeCast(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                   .arg(ValueTypeName(type()), ValueTypeName(target)));
    return result;
}

bool Value::operator==(const Value &other) const
{
    const Type a = type();
    const Type b = other.type();
    if (isNumeric() && other.isNumeric()) {
        // Integers are compared as integers because doubles would make 9007199254740993 equal to
        // 9007199254740992.
        if (a != Type::Double && b != Type::Double)
            return toInt64() == other.toInt64();
        return toDouble() == other.toDouble();
    }
    // Outside the numeric kinds nothing is converted: true differs from 1, and a date differs from
    // the Double with the same day count.
    if (a != b)
        return false;
    switch (a) {
    case Type::Unassigned:
    case Type::Null:
        // Two Nulls are equal here, unlike NULL = NULL in SQL.
        return true;
    case Type::Boolean:
        return std::get<bool>(m_data) == std::get<bool>(other.m_data);
    case Type::DateTime:
        return std::get<DateTimeTag>(m_data).days == std::get<DateTimeTag>(other.m_data).days;
    case Type::String:
        return std::get<QString>(m_data) == std::get<QString>(other.m_data);
    case Type::Bytes:
        return std::get<QByteArray>(m_data) == std::get<QByteArray>(other.m_data);
    case Type::Array:
        // Compares the elements in order with this same operator, so nested arrays work too.
        return items() == other.items();
    case Type::RawText:
        return std::get<RawTextTag>(m_data).bytes == std::get<RawTextTag>(other.m_data).bytes;
    default:
        return false;
    }
}

QString ValueTypeName(Value::Type type)
{
    switch (type) {
    case Value::Type::Unassigned: return QStringLiteral("Unassigned");
    case Value::Type::Null: return QStringLiteral("Null");
    case Value::Type::Boolean: return QStringLiteral("Boolean");
    case Value::Type::Int32: return QStringLiteral("Integer");
    case Value::Type::Int64: return QStringLiteral("Int64");
    case Value::Type::Double: return QStringLiteral("Double");
    case Value::Type::DateTime: return QStringLiteral("Date");
    case Value::Type::String: return QStringLiteral("String");
    case Value::Type::Bytes: return QStringLiteral("Array Byte");
    case Value::Type::Array: return QStringLiteral("Array Variant");
    case Value::Type::RawText: return QStringLiteral("Text Bytes");
    }
    return QString();
}

// 1899-12-29 06:00 is day -1 with a fraction of 0.25 and gives -1.25. Before the epoch a later
// time of day is thus a smaller number, so plain numeric order is not time order there.
double QDateTimeToDays(const QDateTime &dateTime)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(dateTime.date());
    const double fraction = double(dateTime.time().msecsSinceStartOfDay()) / msPerDay;
    // Before the epoch the platform's encoding counts the day backwards and the time forwards.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DaysToQDateTime(double days)
{
    static const QDate epoch(1899, 12, 30);
    // Truncating towards zero undoes that encoding: -1.25 splits into day -1 and 0.25 of a day,
    // where floor would give day -2.
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * msPerDay);
    qint64 dayCount = static_cast<qint64>(whole);
    // Rounding can reach a full day, which is no valid time: 1.9999999999 gives 86400000 ms and
    // becomes midnight of day 2.
    if (ms >= msPerDay) {
        ms -= msPerDay;
        dayCount += days >= 0 ? 1 : -1;
    }
    return QDateTime(epoch.addDays(dayCount), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

} // namespace vmx
