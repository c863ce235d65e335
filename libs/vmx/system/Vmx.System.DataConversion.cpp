/*
 * Converts between bytes and the texts that stand for them: hexadecimal, SQL blob literals, GUIDs
 * and UTF-8. Reading a blob literal goes through HexToBytes down to HexDigitValue, so a bad digit
 * surfaces as the exception from throwHexError. The UTF-8 checks raise nothing of their own and
 * report malformed input through their return values. The functions share no mutable state.
 */
#include "Vmx.System.DataConversion.h"

#include "Vmx.Exceptions.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QUuid>

namespace vmx {

namespace {

[[noreturn]] void throwHexError()
{
    throw Exception(QCoreApplication::translate("Vmx.System.DataConversion",
                                                "Conversion error hex to string"));
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

} // namespace

int HexDigitValue(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    throwHexError();
}

quint8 HexPairToByte(QChar hi, QChar lo)
{
    return quint8(16 * HexDigitValue(hi) + HexDigitValue(lo));
}

QByteArray HexToBytes(QStringView text)
{
    // Refusing an odd length first keeps the index 2 * i + 1 below inside the text.
    if (text.size() % 2 != 0)
        throwHexError();
    QByteArray bytes(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(HexPairToByte(text[2 * i], text[2 * i + 1]));
    return bytes;
}

QString BytesToHex(const QByteArray &bytes)
{
    QString text(bytes.size() * 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        // Plain char may be signed, and a negative value shifted right would index before the
        // digit table. As unsigned, 0xAB gives indexes 10 and 11, hence "AB".
        const auto byte = quint8(b);
        *out++ = QChar(kHexDigits[byte >> 4]);
        *out++ = QChar(kHexDigits[byte & 0x0F]);
    }
    return text;
}

bool IsBlobLiteral(QStringView text)
{
    // The minimum of three characters stops the single quote in x' from counting as both the
    // opening and the closing one. What lies between the quotes is not examined.
    return text.size() >= 3 && (text[0] == u'x' || text[0] == u'X') && text[1] == u'\''
           && text.back() == u'\'';
}

QString BytesToBlobLiteral(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("''");
    return QStringLiteral("x'") + BytesToHex(bytes) + u'\'';
}

QByteArray GUIDToBytes(const QUuid &guid)
{
    // QUuid::toRfc4122 gives big-endian groups; the in-memory layout keeps the first three
    // groups in the machine's little-endian order.
    QByteArray bytes(16, Qt::Uninitialized);
    // Stores the lowest byte first whatever the machine's byte order: 0x01020304 with count 4
    // becomes 04 03 02 01.
    auto put = [&bytes](int at, quint64 value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(0, guid.data1, 4);
    put(4, guid.data2, 2);
    put(6, guid.data3, 2);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = char(guid.data4[i]);
    return bytes;
}

QUuid BytesToGUID(const QByteArray &bytes)
{
    if (bytes.size() != 16)
        return QUuid();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    auto get = [p](int at, int count) {
        quint64 v = 0;
        // Runs from the last byte to the first because the last is the most significant: 04 03 02
        // 01 gives back 0x01020304.
        for (int i = count - 1; i >= 0; --i)
            v = (v << 8) | p[at + i];
        return v;
    };
    QUuid g;
    g.data1 = uint(get(0, 4));
    g.data2 = ushort(get(4, 2));
    g.data3 = ushort(get(6, 2));
    for (int i = 0; i < 8; ++i)
        g.data4[i] = p[8 + i];
    return g;
}

QString GUIDToBlobLiteral(const QUuid &guid)
{
    return BytesToBlobLiteral(GUIDToBytes(guid));
}

QByteArray SQLLiteralToBytes(const QString &text)
{
    // Drops x' in front and the closing quote: the 7 characters of x'0A1B' leave 4, starting at
    // index 2. Non-hexadecimal content such as x'0G' raises here.
    if (IsBlobLiteral(text))
        return HexToBytes(QStringView(text).sliced(2, text.size() - 3));
    // A lone quote is too short for this branch and is returned as its own single byte.
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        return QStringView(text).sliced(1, text.size() - 2).toUtf8();
    return text.toUtf8();
}

int Utf8SequenceLength(const unsigned char *p, qsizetype size)
{
    // The first byte is read unconditionally, so size must be at least 1.
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0; // overlong
        else if (b == 0xED)
            high = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90; // overlong
        else if (b == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return -1;
    }
    // The bytes present are checked before a short sequence is reported, so 0 means that more
    // bytes could still complete it. With two bytes, E0 A0 gives 0 but E0 80 gives -1.
    if (size >= 2 && (p[1] < low || p[1] > high))
        return -1;
    for (int i = 2; i < length && i < size; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    return size < length ? 0 : length;
}

bool DecodeUtf8Exactly(QByteArrayView bytes, QString &text)
{
    // Without this flag the decoder would drop a leading U+FEFF, and the comparison with the
    // original bytes below would then fail.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    text = decoder(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

bool IsValidUtf8(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = Utf8SequenceLength(p, end - p);
        // A sequence cut off by the end (0) is refused like a malformed one. Passing this test
        // also guarantees that all three bytes after a lead of 0xEF can be read below.
        if (length <= 0)
            return false;
        // U+FFFE and U+FFFF: well-formed, yet SQLite reads them as U+FFFD.
        if (p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
            return false;
        p += length;
    }
    return true;
}

} // namespace vmx
