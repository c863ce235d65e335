#pragma once
// The JSON dataset document read back into an in-memory dataset: typed fields from its
// "columns", one record per element of its "rows".
class QIODevice;

namespace vmx {

class TDLMemDataSet;
class TJsonObject;

// Reads the whole stream from its start as UTF-8. Text that is no JSON object raises
// "Invalid JSON dataset: " with the reason.
void ImportFromJSON(TDLMemDataSet &memDataSet, QIODevice *stream);
// Fields from "columns" (only when the dataset has none yet), then the rows; the cursor ends
// on the first row. A value of the wrong kind raises "Invalid value for field %s in row %d".
void JSONToMemData(TDLMemDataSet &memDataSet, const TJsonObject &json);

} // namespace vmx
