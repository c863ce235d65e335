#pragma once
// Rows of a statement written to a file as they are stepped, and a file of rows read into a
// table as it is read: neither holds more than a row and a buffer in memory, whatever the
// number of rows. Both run on the thread of the connection they are given (a connection of
// their own, apart from the window's) and know no widget.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vmx {

class TDLSQLiteDatabase;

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

// Rows between two progress reports of the readers and writers of files of rows.
inline constexpr qint64 RowsFileProgressStep = 4096;

} // namespace vmx
