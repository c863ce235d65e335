#pragma once
// Hexadecimal text and bytes, SQL blob literals and the bytes of a literal typed by the user.
// Bad hexadecimal text raises vmx::Exception "Conversion error hex to string".
#include <QByteArray>
#include <QString>

class QUuid;

namespace vmx {

// '0'-'9', 'A'-'F', 'a'-'f' give 0-15.
int HexDigitValue(QChar ch);
quint8 HexPairToByte(QChar hi, QChar lo);
// One byte per pair of characters, left to right; an odd length is refused.
QByteArray HexToBytes(QStringView text);
// Two upper-case digits per byte, high nibble first.
QString BytesToHex(const QByteArray &bytes);

// x'...' (x in either case) with at least the two quotes.
bool IsBlobLiteral(QStringView text);
// x'0A1B'; no bytes give the empty SQL string literal ''.
QString BytesToBlobLiteral(const QByteArray &bytes);
// The 16 bytes as the GUID lies in memory: the first three groups little-endian.
QByteArray GUIDToBytes(const QUuid &guid);
// Those 16 bytes back as a GUID; any other length gives the all-zero GUID.
QUuid BytesToGUID(const QByteArray &bytes);
// GUIDToBytes as a blob literal.
QString GUIDToBlobLiteral(const QUuid &guid);

// The bytes of a literal as a user types it (keys, imported values): a blob literal gives its
// bytes; a quoted text gives the UTF-8 of what lies between the quotes, doubled quotes kept as
// they are, because keys of existing files were made that way; anything else gives its UTF-8.
QByteArray SQLLiteralToBytes(const QString &text);

// Whether the bytes are well-formed UTF-8 that SQLite reads as the characters they encode: no
// overlong forms, no encoded surrogates, nothing beyond U+10FFFF, and neither U+FFFE nor U+FFFF
// (which SQLite's conversion to UTF-16 replaces by U+FFFD). SQLite stores whatever bytes it is
// given as text; only those that pass here survive a trip through UTF-16.
bool IsValidUtf8(const char *bytes, qsizetype size);
// The characters of well-formed UTF-8 (U+FFFE, U+FFFF and a leading U+FEFF among them), for
// text SQLite's own decoding would change on its way into UTF-16; false for bytes that are no
// UTF-8, which have no UTF-16 form.
bool DecodeUtf8Exactly(QByteArrayView bytes, QString &text);
// The length of the well-formed UTF-8 sequence that starts the size bytes at p (1 to 4); 0 when
// they are the start of one that goes on beyond them; -1 when the first byte starts none.
int Utf8SequenceLength(const unsigned char *p, qsizetype size);

} // namespace vmx
