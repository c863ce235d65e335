#pragma once
// A growable UTF-16 text buffer with appends, inserts, removals and replacements, explicit
// capacity control and range-checked arguments. Refusals raise ERangeError. Numbers are
// written for display, in the user's locale: nothing that writes SQL may use them.
#include "Vmx.Exceptions.h"

#include <QList>
#include <QString>

#include <climits>
#include <concepts>
#include <memory>
#include <type_traits>

namespace vmx {

class TStringBuilder;

namespace string_builder_detail {

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>
                  && !std::same_as<T, char8_t> && !std::same_as<T, char16_t>
                  && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <class T>
concept HasToString = !std::same_as<T, QString> && requires(const T &value) {
    { value.ToString() } -> std::convertible_to<QString>;
};

// The general format: up to 15 significant digits, the locale's decimal separator.
QString FloatText(double value);

} // namespace string_builder_detail

class TStringBuilder
{
public:
    static constexpr int DefaultCapacity = 16;
    static constexpr int DefaultMaxCapacity = INT_MAX;

    TStringBuilder();
    explicit TStringBuilder(int aCapacity);
    explicit TStringBuilder(const QString &value);
    TStringBuilder(const QString &value, int aCapacity);
    // The part of value from startIndex of that length; a part past the end is cut there.
    TStringBuilder(const QString &value, int startIndex, int length, int aCapacity);
    // The maximum is taken as given, even below the capacity.
    TStringBuilder(int aCapacity, int aMaxCapacity);
    ~TStringBuilder();

    TStringBuilder(const TStringBuilder &) = delete;
    TStringBuilder &operator=(const TStringBuilder &) = delete;

    QChar Chars(int index) const;
    void SetChars(int index, QChar value);
    int Capacity() const { return FCapacity; }
    void SetCapacity(int value);
    int Length() const { return FLength; }
    // Lengthening keeps whatever the new code units held.
    void SetLength(int value);
    int MaxCapacity() const { return FMaxCapacity; }

    TStringBuilder &Append(const QString &value);
    TStringBuilder &Append(const QString &value, int startIndex, int count);
    TStringBuilder &Append(QChar value);
    TStringBuilder &Append(QChar value, int repeatCount);
    // Up to the first zero character, or all of them.
    TStringBuilder &Append(const QList<QChar> &value);
    TStringBuilder &Append(const QList<QChar> &value, int startIndex, int charCount);
    // Zero-terminated text in the system's ANSI code page, UTF-8.
    TStringBuilder &Append(const char *value);
    template <std::same_as<bool> T>
    TStringBuilder &Append(T value)
    {
        return Append(value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    template <string_builder_detail::Integer T>
    TStringBuilder &Append(T value)
    {
        return Append(integerText(value));
    }
    template <std::floating_point T>
    TStringBuilder &Append(T value)
    {
        return Append(string_builder_detail::FloatText(double(value)));
    }
    template <string_builder_detail::HasToString T>
    TStringBuilder &Append(const T &value)
    {
        return Append(QString(value.ToString()));
    }

    // Fills %1, %2, ... of format with the arguments, in order.
    template <class... Args>
    TStringBuilder &AppendFormat(const QString &format, const Args &...args)
    {
        QString text = format;
        ((text = text.arg(args)), ...);
        return Append(text);
    }
    // CR LF.
    TStringBuilder &AppendLine();
    TStringBuilder &AppendLine(const QString &value);

    TStringBuilder &Insert(int index, const QString &value);
    // value count times; a count of 0 or less inserts nothing.
    TStringBuilder &Insert(int index, const QString &value, int count);
    TStringBuilder &Insert(int index, QChar value);
    TStringBuilder &Insert(int index, const QList<QChar> &value);
    TStringBuilder &Insert(int index, const QList<QChar> &value, int startIndex, int charCount);
    TStringBuilder &Insert(int index, const char *value);
    template <std::same_as<bool> T>
    TStringBuilder &Insert(int index, T value)
    {
        return Insert(index, value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    template <string_builder_detail::Integer T>
    TStringBuilder &Insert(int index, T value)
    {
        return Insert(index, integerText(value));
    }
    template <std::floating_point T>
    TStringBuilder &Insert(int index, T value)
    {
        return Insert(index, string_builder_detail::FloatText(double(value)));
    }
    template <string_builder_detail::HasToString T>
    TStringBuilder &Insert(int index, const T &value)
    {
        return Insert(index, QString(value.ToString()));
    }

    TStringBuilder &Remove(int startIndex, int remLength);

    TStringBuilder &Replace(QChar oldChar, QChar newChar);
    TStringBuilder &Replace(QChar oldChar, QChar newChar, int startIndex, int count);
    // Left to right; text that was put in is never searched again.
    TStringBuilder &Replace(const QString &oldValue, const QString &newValue);
    TStringBuilder &Replace(const QString &oldValue, const QString &newValue, int startIndex, int count);

    // Length 0 and the default capacity.
    TStringBuilder &Clear();
    void CopyTo(int sourceIndex, QList<QChar> &destination, int destinationIndex, int count) const;
    int EnsureCapacity(int aCapacity);
    // Same text and the same maximum capacity; the capacity itself is not compared.
    bool Equals(const TStringBuilder *other) const;
    QString ToString() const;
    QString ToString(int startIndex, int strLength) const;

private:
    template <class T>
    static QString integerText(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return QString::number(qlonglong(value));
        else
            return QString::number(qulonglong(value));
    }

    void Reallocate(int newCapacity);
    void Grow(qint64 requested);
    // Opens count code units at index (0 <= index <= Length) and returns where they start.
    char16_t *OpenGap(int index, qint64 count);
    void CheckIndex(qint64 index) const;
    void CheckInsertIndex(int index) const;
    TStringBuilder &AppendUnits(const char16_t *units, qint64 count);

    struct FreeData
    {
        void operator()(char16_t *data) const;
    };
    // Held by malloc so that growth can extend the block in place.
    std::unique_ptr<char16_t[], FreeData> FData;
    int FCapacity = 0;
    int FLength = 0;
    int FMaxCapacity = DefaultMaxCapacity;
};

} // namespace vmx
