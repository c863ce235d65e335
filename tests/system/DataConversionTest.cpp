/*
 * Checks the conversions between bytes, hex text and SQL literals in both directions, largely with
 * tables of input and expected result. Malformed hex must raise one and the same message, whether
 * a digit is wrong or the length is odd.
 */
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.System.DataConversion.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

const QString kHexError = QStringLiteral("Conversion error hex to string");

} // namespace

TEST(DataConversion, HexDigitsAndPairs)
{
    EXPECT_EQ(HexDigitValue(u'0'), 0);
    EXPECT_EQ(HexDigitValue(u'9'), 9);
    EXPECT_EQ(HexDigitValue(u'a'), 10);
    EXPECT_EQ(HexDigitValue(u'F'), 15);
    // These are the neighbours of the valid ranges: '/' and ':' enclose 0 to 9, '@' precedes A,
    // and G and g follow F and f. U+0660 is a digit to Unicode but not to hex.
    for (const char16_t bad : {u'g', u'G', u'/', u':', u'@', u' ', u'\u0660'})
        EXPECT_EQ(exceptionMessage([bad] { HexDigitValue(QChar(bad)); }), kHexError) << int(bad);
    EXPECT_EQ(HexPairToByte(u'f', u'E'), 0xFE);
}

TEST(DataConversion, HexTextAndBytes)
{
    EXPECT_EQ(HexToBytes(u"0aFf"), QByteArray("\x0a\xff", 2));
    EXPECT_EQ(HexToBytes(u""), QByteArray());
    EXPECT_EQ(exceptionMessage([] { HexToBytes(u"abc"); }), kHexError);
    EXPECT_EQ(exceptionMessage([] { HexToBytes(u"0g"); }), kHexError);

    // The length is given because the data starts with a zero byte, which would end a C string at
    // once.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\xab\x7f\x10", 4)), QStringLiteral("00AB7F10"));
    EXPECT_EQ(BytesToHex(QByteArray()), QString());

    QByteArray all;
    // Taking all 256 values through hex and back also catches sign errors in bytes from 0x80 up.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
    EXPECT_EQ(HexToBytes(BytesToHex(all).toLower()), all);
}

TEST(DataConversion, BlobLiterals)
{
    struct Case
    {
        const char16_t *text;
        bool isBlob;
    };
    // An empty x'' counts, but in x' the single quote cannot both open and close the literal.
    const Case cases[] = {
        {u"X'00'", true}, {u"x''", true},    {u"x'", false},     {u"x'00", false},
        {u"'00'", false}, {u"y'00'", false}, {u"x\"00\"", false}, {u"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsBlobLiteral(c.text), c.isBlob) << QString::fromUtf16(c.text).toStdString();

    EXPECT_EQ(BytesToBlobLiteral(QByteArray("\x00\xab", 2)), QStringLiteral("x'00AB'"));
    // No bytes give an empty text literal, without the x prefix.
    EXPECT_EQ(BytesToBlobLiteral(QByteArray()), QStringLiteral("''"));
}

TEST(DataConversion, GuidLiteralUsesInMemoryLayout)
{
    // The first three fields are stored as little-endian numbers, so 00112233 becomes 33221100 and
    // 4455 becomes 5544; the last eight bytes keep their order.
    const QUuid guid(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_EQ(GUIDToBlobLiteral(guid), QStringLiteral("x'33221100554477668899AABBCCDDEEFF'"));
    EXPECT_EQ(GUIDToBlobLiteral(QUuid()), QStringLiteral("x'00000000000000000000000000000000'"));
}

TEST(DataConversion, SqlLiteralToBytes)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    };
    // Text that is not a complete literal, such as a lone quote or the unclosed x'41, is taken as
    // it stands.
    const Case cases[] = {
        {QStringLiteral("'abc'"), "abc"},
        {QStringLiteral("abc"), "abc"},
        {QStringLiteral("x'4142'"), "AB"},
        {QStringLiteral("X''"), ""},
        {QStringLiteral("'"), "'"},
        {QStringLiteral("''"), ""},
        // Doubled quotes stay doubled: keys of existing files were derived from these bytes.
        {QStringLiteral("'it''s'"), "it''s"},
        {QStringLiteral("'ä'"), "\xc3\xa4"},
        {QStringLiteral("x'41"), "x'41"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SQLLiteralToBytes(c.text), c.bytes) << c.text.toStdString();

    // Both are closed blob literals, so their contents are decoded as hex and fail: three digits
    // here, no hex digits below.
    EXPECT_EQ(exceptionMessage([] { SQLLiteralToBytes(QStringLiteral("x'414'")); }), kHexError);
    EXPECT_EQ(exceptionMessage([] { SQLLiteralToBytes(QStringLiteral("x'zz'")); }), kHexError);
}
