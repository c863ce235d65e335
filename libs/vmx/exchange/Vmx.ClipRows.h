#pragma once
// The rows of one clipboard form, read by what that form says of each value. The program's
// own forms carry storage classes (the JSON dataset wholly, the comma-separated forms by
// quoting); text from other programs carries only text, which the target column's affinity
// then decides about, as SQLite's own import does.
#include <QByteArray>
#include <QStringList>

#include <functional>

namespace vmx {

class TValueRows;

enum class TClipForm { JSONDataset, CSVBinaryQuoted, CSVBinary, CSV, Text };

// Every row of the form in Rows, before anything is written anywhere: a malformed line raises
// "Line %d: ..." wherever it stands. The first line of a text form names the columns; in plain
// text, when none of its names is one of TargetNames (compared without regard to ASCII letter
// case), it is a line of data and the columns take the target's names by position. A data line
// with more values than the header has names raises with its line number: no value is dropped.
// Step, when given, is called as the reading goes on (for each line or value), so that the
// caller serves the window while a long text is read; what it raises ends the reading.
void ReadClipRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows,
                  const std::function<void()> &step = {});

// How a text from another program reads as a number, as bits: DotReading for 1234.5 or
// 1,234.5 (commas between groups of three digits), CommaReading for 1234,5 or 1.234,5. A whole
// number without separators reads either way; text that is no number has neither.
enum TNumberReading : quint8 { NoNumberReading = 0, DotReading = 1, CommaReading = 2 };
quint8 NumberReadings(QStringView text);
// The reading a column is taken by, given the readings every text of it has: the only one;
// NoNumberReading when none does, and when both do (1,000 may be a thousand or one: only the
// column itself could say, and it does not), so that the texts go as they are.
quint8 ColumnReading(quint8 readings);
// The number written as SQLite reads numbers (1234.5), by a reading the text has.
QString NumberTextForSQLite(const QString &text, quint8 reading);

} // namespace vmx
