#pragma once
// The rows of one clipboard form, read by what that form says of each value. The program's
// own forms carry storage classes (the JSON dataset wholly, the comma-separated forms by
// quoting); text from other programs carries only text, which the target column's affinity
// then decides about, as SQLite's own import does.
#include <QByteArray>
#include <QStringList>

namespace vmx {

class TValueRows;

enum class TClipForm { JSONDataset, CSVBinaryQuoted, CSVBinary, CSV, Text };

// Every row of the form in Rows, before anything is written anywhere: a malformed line raises
// "Line %d: ..." wherever it stands. The first line of a text form names the columns; in plain
// text, when none of its names is one of TargetNames (compared without regard to ASCII letter
// case), it is a line of data and the columns take the target's names by position. A data line
// with more values than the header has names raises with its line number: no value is dropped.
void ReadClipRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows);

} // namespace vmx
