#pragma once
// A field's current value written as an SQL literal, so that a row can be written out as the
// values of an INSERT statement.
#include <QString>

namespace vmx {

class TField;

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
// (SQLite would cut it there), so it becomes a cast of the blob of its UTF-8 bytes.
QString TextToSQLLiteral(const QString &value);
// x'0A1B'; no bytes give x'' so that the value stays a blob.
QString BlobToSQLLiteral(const QByteArray &bytes);

} // namespace vmx
