#pragma once
// The value a field holds or a caller passes to a dataset. Unlike QVariant it keeps "never
// assigned" (Unassigned) and "SQL NULL" (Null) apart, and it has a kind for date-time values
// stored as days since 1899-12-30, the unit every dataset record uses.
#include <QByteArray>
#include <QString>

#include "Vmx.Exceptions.h"

#include <memory>
#include <variant>
#include <vector>

class QDateTime;

namespace vmx {

class Value
{
public:
    enum class Type : unsigned char {
        Unassigned,
        Null,
        Boolean,
        Int32,
        Int64,
        Double,
        DateTime, // days since 1899-12-30 00:00, the fraction is the time of day
        String,
        Bytes,
        Array,
        // Text given by the bytes a UTF-8 database holds for it, which are no valid UTF-8: no
        // QString holds them. Read as text it shows U+FFFD for what does not decode.
        RawText,
    };

    Value() noexcept = default; // Unassigned
    Value(bool v) noexcept : m_data(v) {}
    Value(int v) noexcept : m_data(qint32(v)) {}
    Value(qint64 v) noexcept : m_data(v) {}
    Value(double v) noexcept : m_data(v) {}
    Value(const QString &v) : m_data(v) {}
    Value(QString &&v) noexcept : m_data(std::move(v)) {}
    Value(const char *v) : m_data(QString::fromUtf8(v)) {}
    Value(const QByteArray &v) : m_data(v) {}
    Value(QByteArray &&v) noexcept : m_data(std::move(v)) {}
    Value(std::vector<Value> items);

    static Value null() noexcept;
    static Value fromDateTime(double days) noexcept;
    static Value rawText(QByteArray bytes) noexcept;

    Type type() const noexcept { return static_cast<Type>(m_data.index()); }
    bool isUnassigned() const noexcept { return type() == Type::Unassigned; }
    bool isNull() const noexcept { return type() == Type::Null; }
    // Null or Unassigned: the value carries nothing.
    bool isEmpty() const noexcept { return type() <= Type::Null; }
    bool isNumeric() const noexcept;
    bool isArray() const noexcept { return type() == Type::Array; }

    // Conversions in the manner of a variant: ok is false (and the result 0 or empty) when the
    // value cannot be read as that kind. Null and Unassigned never convert, except to text
    // (an empty string).
    bool toBool(bool *ok = nullptr) const;
    qint32 toInt32(bool *ok = nullptr) const;
    qint64 toInt64(bool *ok = nullptr) const;
    double toDouble(bool *ok = nullptr) const;
    double toDateTime(bool *ok = nullptr) const;
    QString toString() const;
    QByteArray toBytes() const;
    const std::vector<Value> &items() const; // empty unless an array
    // Makes this value a text of Size characters, left to the caller to write, and answers it.
    // The text buffer the value holds is written over when no other value shares it and it is
    // large enough, so that reading many records into one value allocates no text per record.
    QString &textBuffer(qsizetype size);

    // The value converted to another kind; Null stays Null. Raises EVariantTypeCast when the
    // conversion is impossible.
    Value convertedTo(Type type) const;

    // Same kind and same content (numbers of different integer kinds compare by value).
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

private:
    struct NullTag
    {
        bool operator==(const NullTag &) const { return true; }
    };
    struct DateTimeTag
    {
        double days;
    };
    struct RawTextTag
    {
        QByteArray bytes;
    };
    using Array = std::shared_ptr<const std::vector<Value>>;
    std::variant<std::monostate, NullTag, bool, qint32, qint64, double, DateTimeTag, QString,
                 QByteArray, Array, RawTextTag>
        m_data;
};

// A value that cannot be converted to the kind asked for.
class EVariantTypeCast : public Exception
{
public:
    using Exception::Exception;
};

// Text for a value kind in messages ("Null", "Int64", ...).
QString ValueTypeName(Value::Type type);

// Date-time values as days since 1899-12-30, to and from Qt's date and time. Times carry no
// time zone (they are read and written as they are, like the values stored in a database).
double QDateTimeToDays(const QDateTime &dateTime);
QDateTime DaysToQDateTime(double days);

} // namespace vmx
