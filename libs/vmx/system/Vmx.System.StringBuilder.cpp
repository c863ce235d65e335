/*
 * Holds UTF-16 text in one resizable heap block and edits it in place. Appends and inserts run
 * through OpenGap, which lengthens the text with SetLength and shifts the tail; SetLength calls
 * Grow when the block is too small, and Reallocate is where the block itself changes size. A
 * pointer into the block is therefore good only until the next call that may reallocate. Index and
 * length sums are made in 64 bits and checked before text moves, so a refused call leaves the text
 * as it was. FloatText stands apart and turns a double into display text for the Append and Insert
 * templates.
 */
#include "Vmx.System.StringBuilder.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vmx {

namespace {

QString tr(const char *text)
{
    // translate returns the source text itself when no translation is installed, so the messages
    // work without a catalogue.
    return QCoreApplication::translate("Vmx.System.StringBuilder", text);
}

[[noreturn]] void indexError(qint64 index)
{
    throw ERangeError(tr("List index out of bounds (%1)").arg(index));
}

[[noreturn]] void capacityError(qint64 capacity)
{
    throw ERangeError(tr("List capacity out of bounds (%1)").arg(capacity));
}

void checkNotNegative(qint64 value, const char *name)
{
    if (value < 0)
        throw ERangeError(tr("Parameter %1 cannot be a negative value").arg(QLatin1String(name)));
}

[[noreturn]] void bufferError(const char *name1, qint64 value1, const char *name2, qint64 value2)
{
    throw ERangeError(tr("Input buffer exceeded for %1 = %2, %3 = %4")
                          .arg(QLatin1String(name1))
                          .arg(value1)
                          .arg(QLatin1String(name2))
                          .arg(value2));
}

const char16_t *units(const QString &text)
{
    // The pointer is borrowed: it stays valid only while the string lives unchanged. constData
    // avoids detaching a shared string.
    return reinterpret_cast<const char16_t *>(text.constData());
}

const char16_t *units(const QList<QChar> &chars)
{
    return reinterpret_cast<const char16_t *>(chars.constData());
}

// A list without a zero character counts in full; one that starts with a zero gives length 0.
qsizetype lengthToFirstZero(const QList<QChar> &chars)
{
    const qsizetype zero = chars.indexOf(QChar(0));
    return zero < 0 ? chars.size() : zero;
}

} // namespace

namespace string_builder_detail {

QString FloatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero also compares equal to 0, so it loses its sign here.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, rounded once by the C library: "-d.dddddddddddddde+XX".
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    const char *p = buffer;
    QString text;
    if (*p == '-') {
        text += u'-';
        ++p;
    }
    QString digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += QLatin1Char(*p);
    // The exponent is read from the rounded text, so a value that rounds up to the next power of
    // ten already carries the new one. atoi accepts the sign and the leading zero: "+03" gives 3.
    const int exponent = std::atoi(p + 1);
    // Keeps at least one digit, since digits[0] is read below.
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);

    const QString separator = QLocale().decimalPoint();
    // Scientific form outside 1E-4 to below 1E15: digits "15" with exponent -7 give 1.5E-7, and
    // digit "1" with exponent 15 gives 1E15. The exponent has no plus sign and no padding.
    if (exponent < -4 || exponent > 14) {
        text += digits[0];
        if (digits.size() > 1)
            text += separator + digits.mid(1);
        text += u'E';
        if (exponent < 0)
            text += u'-';
        text += QString::number(std::abs(exponent));
    } else if (exponent < 0) {
        // Digits "12" with exponent -4 get three zeros after the separator: 0.00012.
        text += u'0' + separator + QString(-exponent - 1, u'0') + digits;
    } else {
        const int integerDigits = exponent + 1;
        // With exponent 2 there are three integer digits, so "3" is padded to 300 and no separator
        // is written. With exponent 3, "12345" is split after four digits into 1234 and 5.
        if (digits.size() <= integerDigits) {
            text += digits + QString(integerDigits - digits.size(), u'0');
        } else {
            text += digits.left(integerDigits) + separator + digits.mid(integerDigits);
        }
    }
    return text;
}

} // namespace string_builder_detail

// ---- Construction and capacity ----------------------------------------------------------------

TStringBuilder::TStringBuilder() : TStringBuilder(DefaultCapacity) {}

TStringBuilder::TStringBuilder(int aCapacity)
{
    // The other constructors delegate to this one, so FData is never null afterwards. FLength is
    // still 0 here, so the check in SetCapacity refuses just negative values.
    SetCapacity(aCapacity);
}

TStringBuilder::TStringBuilder(const QString &value) : TStringBuilder()
{
    Append(value);
}

TStringBuilder::TStringBuilder(const QString &value, int aCapacity) : TStringBuilder(aCapacity)
{
    Append(value);
}

TStringBuilder::TStringBuilder(const QString &value, int startIndex, int length, int aCapacity)
    : TStringBuilder(aCapacity)
{
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(length, "Length");
    // A start at or past the end leaves the builder empty. For "hello" with start 3 and length 10,
    // min(10, 2) appends "lo".
    if (startIndex < value.size())
        AppendUnits(units(value) + startIndex, std::min<qint64>(length, value.size() - startIndex));
}

TStringBuilder::TStringBuilder(int aCapacity, int aMaxCapacity) : TStringBuilder(aCapacity)
{
    // Set after the block exists, so aCapacity was checked against the default maximum and not
    // against this one.
    FMaxCapacity = aMaxCapacity;
}

TStringBuilder::~TStringBuilder() = default;

void TStringBuilder::FreeData::operator()(char16_t *data) const
{
    // The block comes from realloc, so it must go back through free; delete[] would be undefined
    // behaviour.
    std::free(data);
}

void TStringBuilder::Reallocate(int newCapacity)
{
    // At least one unit, so that the block is never null.
    const size_t bytes = std::max<size_t>(size_t(newCapacity), 1) * sizeof(char16_t);
    // On failure realloc returns null and leaves the old block alone. FData still owns it then, so
    // the builder keeps its text and capacity when bad_alloc is thrown.
    auto *data = static_cast<char16_t *>(std::realloc(FData.get(), bytes));
    if (!data)
        throw std::bad_alloc();
    (void)FData.release();
    // The old pointer had to be released first: realloc has already disposed of it, and reset
    // would free it a second time.
    FData.reset(data);
    FCapacity = newCapacity;
}

void TStringBuilder::Grow(qint64 requested)
{
    // Doubling keeps repeated appends cheap. From capacity 16, a request for 17 gives 32; a
    // request for 40 exceeds 32 and gives 80. The sums are 64-bit because doubling a large int
    // would overflow.
    qint64 capacity = 2 * qint64(FCapacity);
    if (capacity < requested)
        capacity = 2 * requested;
    // SetLength has already refused requests above the maximum, so this cut still leaves room for
    // the requested length.
    if (capacity > FMaxCapacity)
        capacity = FMaxCapacity;
    Reallocate(int(capacity));
}

void TStringBuilder::SetCapacity(int value)
{
    // The capacity may shrink down to the text's length but never cut into the text.
    if (value < FLength || value > FMaxCapacity)
        capacityError(value);
    Reallocate(value);
}

void TStringBuilder::SetLength(int value)
{
    checkNotNegative(value, "Value");
    if (value > FMaxCapacity)
        capacityError(value);
    // Growth may fail for lack of memory; the length changes only after it succeeded.
    if (value > FCapacity)
        Grow(value);
    // Shortening only moves the end; the block keeps its capacity.
    FLength = value;
}

int TStringBuilder::EnsureCapacity(int aCapacity)
{
    // Reports the index message, where SetCapacity would report the capacity one.
    if (aCapacity > FMaxCapacity)
        indexError(aCapacity);
    // Grows to exactly the requested size, without the doubling that Grow applies.
    if (aCapacity > FCapacity)
        SetCapacity(aCapacity);
    return FCapacity;
}

TStringBuilder &TStringBuilder::Clear()
{
    // The length drops first, so it never exceeds the smaller block.
    FLength = 0;
    Reallocate(DefaultCapacity);
    return *this;
}

void TStringBuilder::CheckIndex(qint64 index) const
{
    // Takes 64 bits because callers pass start + count - 1, which may not fit an int. On an empty
    // text each index is refused.
    if (index < 0 || index >= FLength)
        indexError(index);
}

void TStringBuilder::CheckInsertIndex(int index) const
{
    checkNotNegative(index, "Index");
    // An index equal to the length is allowed and inserts at the end.
    if (index > FLength)
        indexError(index);
}

QChar TStringBuilder::Chars(int index) const
{
    CheckIndex(index);
    return QChar(FData[index]);
}

void TStringBuilder::SetChars(int index, QChar value)
{
    CheckIndex(index);
    FData[index] = value.unicode();
}

// ---- Append and insert ---------------------------------------------------------------------------

char16_t *TStringBuilder::OpenGap(int index, qint64 count)
{
    // Kept because SetLength overwrites FLength, and the size of the tail to move depends on the
    // old value.
    const int oldLength = FLength;
    const qint64 newLength = qint64(oldLength) + count;
    if (newLength > FMaxCapacity)
        capacityError(newLength);
    SetLength(int(newLength));
    // FData is read again here because SetLength may have moved the block. Source and target can
    // overlap, hence memmove: opening 3 units at index 1 of "abcd" moves "bcd" from 1 to 4. The
    // gap holds leftover units until the caller fills it.
    std::memmove(FData.get() + index + count, FData.get() + index,
                 size_t(oldLength - index) * sizeof(char16_t));
    return FData.get() + index;
}

TStringBuilder &TStringBuilder::AppendUnits(const char16_t *source, qint64 count)
{
    if (count > 0)
        std::memcpy(OpenGap(FLength, count), source, size_t(count) * sizeof(char16_t));
    return *this;
}

TStringBuilder &TStringBuilder::Append(const QString &value)
{
    return AppendUnits(units(value), value.size());
}

TStringBuilder &TStringBuilder::Append(const QString &value, int startIndex, int count)
{
    checkNotNegative(count, "Count");
    // A start equal to the size passes when count is 0.
    if (startIndex < 0 || qint64(startIndex) + count > value.size())
        indexError(startIndex);
    return AppendUnits(units(value) + startIndex, count);
}

TStringBuilder &TStringBuilder::Append(QChar value)
{
    const char16_t unit = value.unicode();
    // Appends one UTF-16 unit; a character beyond U+FFFF takes two calls, one for each surrogate.
    return AppendUnits(&unit, 1);
}

TStringBuilder &TStringBuilder::Append(QChar value, int repeatCount)
{
    if (repeatCount > 0)
        std::fill_n(OpenGap(FLength, repeatCount), repeatCount, value.unicode());
    return *this;
}

TStringBuilder &TStringBuilder::Append(const QList<QChar> &value)
{
    return AppendUnits(units(value), lengthToFirstZero(value));
}

TStringBuilder &TStringBuilder::Append(const QList<QChar> &value, int startIndex, int charCount)
{
    checkNotNegative(charCount, "CharCount");
    if (startIndex < 0 || qint64(startIndex) + charCount > value.size())
        indexError(startIndex);
    // The given range is taken whole, zero characters included, unlike the overload without a
    // range.
    return AppendUnits(units(value) + startIndex, charCount);
}

TStringBuilder &TStringBuilder::Append(const char *value)
{
    return value ? Append(QString::fromUtf8(value)) : *this;
}

TStringBuilder &TStringBuilder::AppendLine()
{
    return AppendUnits(u"\r\n", 2);
}

TStringBuilder &TStringBuilder::AppendLine(const QString &value)
{
    return Append(value).AppendLine();
}

TStringBuilder &TStringBuilder::Insert(int index, const QString &value)
{
    CheckInsertIndex(index);
    if (!value.isEmpty())
        std::memcpy(OpenGap(index, value.size()), units(value), size_t(value.size()) * sizeof(char16_t));
    return *this;
}

TStringBuilder &TStringBuilder::Insert(int index, const QString &value, int count)
{
    CheckInsertIndex(index);
    if (count <= 0 || value.isEmpty())
        return *this;
    // One gap for all repetitions moves the tail just once. The product is 64-bit, so an oversized
    // result is refused in OpenGap instead of wrapping.
    char16_t *gap = OpenGap(index, qint64(value.size()) * count);
    for (int i = 0; i < count; ++i, gap += value.size())
        std::memcpy(gap, units(value), size_t(value.size()) * sizeof(char16_t));
    return *this;
}

TStringBuilder &TStringBuilder::Insert(int index, QChar value)
{
    CheckInsertIndex(index);
    *OpenGap(index, 1) = value.unicode();
    return *this;
}

TStringBuilder &TStringBuilder::Insert(int index, const QList<QChar> &value)
{
    return Insert(index, value, 0, int(lengthToFirstZero(value)));
}

TStringBuilder &TStringBuilder::Insert(int index, const QList<QChar> &value, int startIndex, int charCount)
{
    if (index < 0 || index > FLength)
        indexError(index);
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(charCount, "CharCount");
    // With both values known to be non-negative, this one sum covers the whole range.
    if (qint64(startIndex) + charCount > value.size())
        bufferError("StartIndex", startIndex, "CharCount", charCount);
    if (charCount > 0)
        std::memcpy(OpenGap(index, charCount), units(value) + startIndex, size_t(charCount) * sizeof(char16_t));
    return *this;
}

TStringBuilder &TStringBuilder::Insert(int index, const char *value)
{
    return Insert(index, value ? QString::fromUtf8(value) : QString());
}

// ---- Remove and replace ---------------------------------------------------------------------------

TStringBuilder &TStringBuilder::Remove(int startIndex, int remLength)
{
    // Comes before the checks, so removing nothing succeeds at whatever startIndex.
    if (remLength == 0)
        return *this;
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(remLength, "RemLength");
    CheckIndex(startIndex);
    CheckIndex(qint64(startIndex) + remLength - 1);
    const int tailStart = startIndex + remLength;
    // Closes the hole by moving the tail down: removing 2 units at index 1 of "abcdef" moves "def"
    // from 3 to 1 and leaves "adef".
    std::memmove(FData.get() + startIndex, FData.get() + tailStart,
                 size_t(FLength - tailStart) * sizeof(char16_t));
    FLength -= remLength;
    // Halves the block once at most a quarter is in use: with capacity 64, a length of 16 shrinks
    // it to 32. The slack left over keeps a following append from growing it again at once.
    if (FLength <= FCapacity / 4)
        Reallocate(std::max(FCapacity / 2, FLength));
    return *this;
}

TStringBuilder &TStringBuilder::Replace(QChar oldChar, QChar newChar)
{
    return Replace(oldChar, newChar, 0, FLength);
}

TStringBuilder &TStringBuilder::Replace(QChar oldChar, QChar newChar, int startIndex, int count)
{
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(count, "Count");
    if (count == 0)
        return *this;
    CheckIndex(startIndex);
    CheckIndex(qint64(startIndex) + count - 1);
    std::replace(FData.get() + startIndex, FData.get() + startIndex + count, oldChar.unicode(),
                 newChar.unicode());
    return *this;
}

TStringBuilder &TStringBuilder::Replace(const QString &oldValue, const QString &newValue)
{
    return Replace(oldValue, newValue, 0, FLength);
}

TStringBuilder &TStringBuilder::Replace(const QString &oldValue, const QString &newValue, int startIndex,
                                        int count)
{
    // Returns before the other checks, so on an empty builder the whole-text overload accepts even
    // an empty oldValue.
    if (count == 0)
        return *this;
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(count, "Count");
    if (qint64(startIndex) + count > FLength)
        bufferError("StartIndex", startIndex, "Count", count);
    // An empty pattern would match without advancing pos, and the search below would never end.
    if (oldValue.isEmpty())
        indexError(0);

    // Matches never overlap and are found left to right in the original text: that is the
    // same as scanning on after each inserted text. Finding them first lets the text move
    // once, so many replacements cost linear time, and a result beyond the maximum capacity
    // is refused before anything changed.
    const qsizetype oldLen = oldValue.size();
    const qsizetype newLen = newValue.size();
    const qint64 rangeEnd = qint64(startIndex) + count;
    std::vector<int> matches;
    // A match must lie entirely inside the range. Searching "aa" in "aaa" finds index 0, goes on
    // at 2 and stops there.
    for (qint64 pos = startIndex; pos + oldLen <= rangeEnd;) {
        if (std::memcmp(FData.get() + pos, units(oldValue), size_t(oldLen) * sizeof(char16_t)) == 0) {
            matches.push_back(int(pos));
            pos += oldLen;
        } else {
            ++pos;
        }
    }
    if (matches.empty())
        return *this;

    const qint64 difference = qint64(newLen) - oldLen;
    const qint64 newLength = FLength + difference * qint64(matches.size());
    if (newLength > FMaxCapacity)
        capacityError(newLength);
    char16_t *data = nullptr;
    // When the text does not grow, it is rewritten front to back: write never passes the text
    // still to be read. Replacing "ab" by "c" in "xabyab" has matches 1 and 4, puts "c" at 1, "y"
    // at 2 and "c" at 3, and ends with length 4.
    if (difference <= 0) {
        data = FData.get();
        qint64 write = matches.front();
        for (size_t i = 0; i < matches.size(); ++i) {
            std::memcpy(data + write, units(newValue), size_t(newLen) * sizeof(char16_t));
            write += newLen;
            const qint64 read = matches[i] + oldLen;
            // After the last match the piece runs to the end of the text, so what lies beyond the
            // searched range moves along too.
            const qint64 next = i + 1 < matches.size() ? matches[i + 1] : FLength;
            std::memmove(data + write, data + read, size_t(next - read) * sizeof(char16_t));
            write += next - read;
        }
        FLength = int(newLength);
    } else {
        const qint64 oldLength = FLength;
        // Must come before data is fetched, as it may move the block. If it throws, nothing has
        // been replaced yet.
        SetLength(int(newLength));
        data = FData.get();
        qint64 readEnd = oldLength;
        qint64 writeEnd = newLength;
        // Growing text is filled back to front, so unread text is not overwritten. Replacing "a"
        // by "bc" in "xaya" goes from length 4 to 6: "bc" lands at 4, "y" moves from 2 to 3, then
        // "bc" lands at 1. The part before the first match stays put.
        for (size_t i = matches.size(); i-- > 0;) {
            const qint64 tailStart = matches[i] + oldLen;
            const qint64 tail = readEnd - tailStart;
            writeEnd -= tail;
            std::memmove(data + writeEnd, data + tailStart, size_t(tail) * sizeof(char16_t));
            writeEnd -= newLen;
            std::memcpy(data + writeEnd, units(newValue), size_t(newLen) * sizeof(char16_t));
            readEnd = matches[i];
        }
    }
    return *this;
}

// ---- Reading ---------------------------------------------------------------------------------------

void TStringBuilder::CopyTo(int sourceIndex, QList<QChar> &destination, int destinationIndex, int count) const
{
    checkNotNegative(destinationIndex, "DestinationIndex");
    checkNotNegative(count, "Count");
    // The destination must already be large enough; it is filled, not extended.
    if (qint64(destinationIndex) + count > destination.size())
        bufferError("DestinationIndex", destinationIndex, "Count", count);
    if (count == 0)
        return;
    CheckIndex(sourceIndex);
    CheckIndex(qint64(sourceIndex) + count - 1);
    // The non-const data() detaches a shared list first, so other copies of it keep their content.
    std::memcpy(static_cast<void *>(destination.data() + destinationIndex), FData.get() + sourceIndex,
                size_t(count) * sizeof(char16_t));
}

bool TStringBuilder::Equals(const TStringBuilder *other) const
{
    return other && other->FLength == FLength && other->FMaxCapacity == FMaxCapacity
           && std::memcmp(other->FData.get(), FData.get(), size_t(FLength) * sizeof(char16_t)) == 0;
}

QString TStringBuilder::ToString() const
{
    // The length is passed explicitly, so zero characters inside the text are kept. QString makes
    // its own copy, which later edits do not touch.
    return QString(reinterpret_cast<const QChar *>(FData.get()), FLength);
}

QString TStringBuilder::ToString(int startIndex, int strLength) const
{
    // An empty part is returned before startIndex is checked.
    if (strLength == 0)
        return QString();
    checkNotNegative(startIndex, "StartIndex");
    checkNotNegative(strLength, "StrLength");
    CheckIndex(startIndex);
    CheckIndex(qint64(startIndex) + strLength - 1);
    return QString(reinterpret_cast<const QChar *>(FData.get()) + startIndex, strLength);
}

} // namespace vmx
