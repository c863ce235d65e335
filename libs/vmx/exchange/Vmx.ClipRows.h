#pragma once
// The rows of one clipboard form, read by what that form says of each value. The program's
// own forms carry storage classes (the JSON dataset wholly, the comma-separated forms by
// quoting); text from other programs carries only text, which the target column's affinity
// then decides about, as SQLite's own import does.
#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace vmx {

class TValueRows;

enum class TClipForm { JSONDataset, CSVBinaryQuoted, CSVBinary, CSV, Text };

// Every row of the form in Rows, before anything is written anywhere: a malformed line raises
// "Line %d: ..." wherever it stands. The first line of the program's own forms names the
// columns. In plain text from other programs (TargetNames given: the columns the target shows,
// in order), the first line is kept as the first row, which Rows offers as a header: one to
// begin with where each of its cells names a column of TargetNames (compared without regard to
// ASCII letter case), its names then pairing the columns; otherwise the columns take the
// target's names by position, and a later line of more values adds columns. A row shorter
// than the others lacks cells, as an empty cell does. Under a header of names, a data line
// with more values raises with its line number: no value is dropped. Step, when given, is
// called as the reading goes on (for each line or value), so that the caller serves the window
// while a long text is read; what it raises ends the reading.
void ReadClipRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows,
                  const std::function<void()> &step = {});

// Text from another program read from a device as ReadClipRows reads it, a batch of rows at a
// time, so that a file of any size is read without holding more than a batch: the shape is
// judged from the start of the device (where it stands), then each Read appends up to MaxRows
// rows to Rows (a new one for each batch: it takes the names and the column readings over
// every row read so far, which a later line of more values may widen). False once no row is
// left. A malformed line raises "Line %d: ..." when it is reached.
class TDelimitedRowsReader
{
public:
    TDelimitedRowsReader(QIODevice &stream, const QStringList &targetNames, const std::function<void()> &step = {});
    ~TDelimitedRowsReader();
    bool Read(TValueRows &rows, qint64 maxRows);
    const QStringList &Names() const;

    class TState;

private:
    std::unique_ptr<TState> m_state;
};

// How a text from another program reads as a number, as bits: DotReading for 1234.5 or
// 1,234.5 (commas between groups of three digits), CommaReading for 1234,5 or 1.234,5. A whole
// number without separators reads either way; text that is no number has neither.
enum TNumberReading : quint8 { NoNumberReading = 0, DotReading = 1, CommaReading = 2 };
quint8 NumberReadings(QStringView text);
// The same of a text given by its UTF-8.
quint8 NumberReadings(QByteArrayView utf8);
// The reading a column is taken by, given the readings every text of it has: the only one;
// NoNumberReading when none does, and when both do (1,000 may be a thousand or one: only the
// column itself could say, and it does not), so that the texts go as they are.
quint8 ColumnReading(quint8 readings);
// The number written as SQLite reads numbers (1234.5), by a reading the text has.
QString NumberTextForSQLite(const QString &text, quint8 reading);

} // namespace vmx
