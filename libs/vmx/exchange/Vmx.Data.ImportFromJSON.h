#pragma once
// The JSON dataset document read back into an in-memory dataset: typed fields from its
// "columns", one record per element of its "rows".
#include <functional>

class QByteArray;
class QIODevice;

namespace vmx {

class TDLMemDataSet;
class TJsonObject;
class TValueRows;

// Reads the whole stream from its start as UTF-8. Text that is no JSON object raises
// "Invalid JSON dataset: " with the reason.
void ImportFromJSON(TDLMemDataSet &memDataSet, QIODevice *stream);
// Fields from "columns" (only when the dataset has none yet), then the rows; the cursor ends
// on the first row. A value of the wrong kind raises "Invalid value for field %s in row %d";
// {"textBytes": Base64} fills a text field with those bytes read as UTF-8.
void JSONToMemData(TDLMemDataSet &memDataSet, const TJsonObject &json);

// The document's values as SQLite is to store them, whatever the column types say: a JSON
// integer as an integer, any other number as a real, true and false as 1 and 0, a string as
// text (Base64 bytes in a "blob" or "graphic" column), {"blob": Base64} as bytes,
// {"text": string} as text and {"textBytes": Base64} as text of those bytes (which need not be
// valid UTF-8) in any column. The type names are checked as JSONToMemData checks
// them; a value of another form raises "Invalid value for field %s in row %d". EachValue, when
// given, is called for every value read: what it raises ends the reading.
void ImportJSONRows(const QByteArray &document, TValueRows &rows, const std::function<void()> &eachValue = {});

} // namespace vmx
