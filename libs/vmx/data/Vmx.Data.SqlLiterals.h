#pragma once
// A field's current value written as an SQL literal, so that a row can be written out as the
// values of an INSERT statement.
#include <QString>

namespace vmx {

class TField;
class Value;

// True with the literal in text for the field types that have one (null of any type gives
// "null"); false with an empty text for the others. The field's dataset must stand on the record
// whose value is wanted.
bool FieldToSQLLiteral(const TField &field, QString &text);

// Literal forms of single values, as FieldToSQLLiteral writes them.
// The shortest text that reads back to the same double, with "." and always recognisable as a
// real number; NaN gives "null" and the infinities 9e999 / -9e999 (SQLite reads them back as
// the infinities).
QString FloatToSQLLiteral(double value);
// 'text' with inner quotes doubled; a text holding U+0000 cannot pass through a quoted literal
// (SQLite would cut it there), so its pieces are joined with char(0): 'a' || char(0) || 'b'
// reads back as the same characters whatever the encoding of the database it runs in.
QString TextToSQLLiteral(const QString &value);
// A literal of the text for a script that other programs read too: readers of lines turn CR LF
// into LF, and a quoted literal cannot hold U+0000. Text holding U+0000, CR or LF is written
// with each of them as a marker that the text does not hold (a run of one punctuation character
// and a letter), and replace() gives them back: replace(replace('a\rb', '\r', char(13)), ...),
// of the same depth however many line breaks there are and whatever characters the text holds.
// Other text is the quoted literal of TextToSQLLiteral.
QString TextToScriptSQLLiteral(const QString &value);
// Text given by the bytes SQLite holds for it in a UTF-8 database. Bytes that are not valid
// UTF-8 have no character form: they are written as cast(x'..' as text), which gives the same
// bytes back in a UTF-8 database (a UTF-16 database would read them as UTF-16).
QString Utf8TextToSQLLiteral(const QByteArray &bytes);
// x'0A1B'; no bytes give x'' so that the value stays a blob.
QString BlobToSQLLiteral(const QByteArray &bytes);
// A value as SQLite stores it (NULL, an integer, a real, text, bytes) written as the literal that
// reads back to it, as quote() writes it: what a message shows to name a row by its key.
QString StoredValueToSQLLiteral(const Value &value);

} // namespace vmx
