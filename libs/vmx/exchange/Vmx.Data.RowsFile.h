#pragma once
// Rows of a statement written to a file as they are stepped, and a file of rows read into a
// table as it is read: neither holds more than a row and a buffer in memory, whatever the
// number of rows. Both run on the thread of the connection they are given (a connection of
// their own, apart from the window's) and know no widget.
#include "Vmx.GridSelection.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace vmx {

class TDLSQLiteDatabase;
class TValueRows;

enum class TRowsFileFormat { CSV, TSV, JSON, SQL };

struct TRowsToFile
{
    // The statement whose rows are written: a table's or a view's SELECT, or a result's text.
    QString SQL;
    // The table an SQL script's INSERTs name.
    QString TableName;
    TRowsFileFormat Format = TRowsFileFormat::CSV;
    QString FileName;
};

// Steps Rows.SQL on Connection and writes every row as it comes: CSV and TSV with a header of
// the column names (the program's comma-separated rules: text quoted where it would read as a
// number, a BLOB or nothing; BLOBs as x'..'; CR LF after each line), JSON as the program's
// JSON dataset document, SQL as one INSERT per row inside one transaction. The file is written
// beside FileName under another name and takes FileName only once every row is in: a Stop or
// a failure leaves whatever was under FileName as it was, and no other file. Stop is read
// between rows; Progress gets the rows written so far now and then. Gives the rows written;
// raises "The export was stopped." on a Stop.
qint64 WriteRowsToFile(TDLSQLiteDatabase &Connection, const TRowsToFile &Rows, const std::atomic<bool> &Stop,
                       const std::function<void(qint64)> &Progress);

// A file of rows (CSV, TSV or any delimited text as a paste reads it; a JSON dataset document)
// read from its start as far as the end: Head gets its first rows (at most HeadRows, the header
// line among them) with the names and the column readings over every row of the file, for the
// mapping to show; every other row is read and let go. TargetNames as ReadClipRows takes them
// (none: the first line names the columns). Raises on a malformed line, naming it, and on a
// Stop. Gives the rows read; HoldsEmpty tells whether any of them has an empty cell.
qint64 ScanRowsFile(const QString &FileName, const QStringList &TargetNames, TValueRows &Head, qint64 HeadRows,
                    bool &HoldsEmpty, const std::atomic<bool> &Stop, const std::function<void(qint64)> &Progress);

// What the user decided of a file before its rows go into a table.
struct TFileToTable
{
    QString FileName;
    QStringList TargetNames;
    QString TableName;
    // A new table, made with these columns of text (as the shell's .import makes one) inside the
    // import's savepoint; empty for a table that exists.
    QStringList NewColumns;
    // The pairing and the choices of the mapping, as for a paste.
    QStringList SourceFields;
    QStringList DestFields;
    TPasteOptions Options;
    // The scan's column readings over every row, and the first row's (ScanRowsFile's Head).
    std::vector<quint8> ColumnReadings;
    std::vector<quint8> FirstRowReadings;
    QStringList Names;
};

// Reads the file again, a batch of rows at a time, and inserts them into the table on
// Connection by the paste's rules, inside one savepoint: every row, or on a Stop or a failure
// none (and no new table either), which is then raised ("The import was stopped: the table is
// as it was." on a Stop). Gives the rows inserted, without those the table ignored.
qint64 ReadRowsFileIntoTable(TDLSQLiteDatabase &Connection, const TFileToTable &Import, const std::atomic<bool> &Stop,
                             const std::function<void(qint64)> &Progress);

// Rows between two progress reports of the readers and writers of files of rows.
inline constexpr qint64 RowsFileProgressStep = 4096;

} // namespace vmx
