#pragma once
// Reading rows of a connection's statements into a dataset: the dataset's fields and field
// definitions worked out from a statement's result columns, pages of rows into its record
// store, and single values read later. A dataset asks its loader; the loader asks the
// connection, which knows nothing of datasets.
#include "Vmx.SQLite3.Database.h"

#include <vector>

struct sqlite3_stmt;

namespace vmx {

class TDataSet;
class TDLDataSet;
class TDLRecData;
class TField;
struct TFieldInfoRec;
struct TTableInfoRec;
using TFieldInfoRecs = std::vector<TFieldInfoRec>;
using TTableInfoRecs = std::vector<TTableInfoRec>;

class TSQLiteRecordLoader
{
public:
    explicit TSQLiteRecordLoader(TDLSQLiteDatabase *Database) : FDatabase(Database) {}
    TDLSQLiteDatabase *Database() const { return FDatabase; }

    // ---- result columns of a dataset's statement
    // Traces every result column of a SELECT to its table and column, names the dataset
    // fields, finds rowid and key columns. DataSet's persistent fields limit the columns.
    // Raises when the statement does not prepare or a column cannot be traced. Prepared, when
    // given, is SQL compiled already: its columns are read instead of compiling it again.
    void GetFieldInfoFromSQL(const QString &SQL, TFieldInfoRecs &FieldInfoRecs, TTableInfoRecs &TableInfoRecs,
                             TDataSet *DataSet, sqlite3_stmt *Prepared = nullptr);
    // The connection's records of the columns, with the types of the dataset's fields of the
    // same names; TableName, when given, is the table whose columns tell which are required
    // and which generated.
    void GetFieldRecs(TDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields,
                      const QString &TableName = QString());
    void InitializeFieldDefs(TSQLiteSQLHandle *SQLHandle, TDataSet *DataSet, const QString &TableName = QString());
    // The filter as an SQL condition; empty when it names a field whose values SQLite cannot
    // compare as the dataset shows them (dates, times, GUIDs, Booleans). The values of the filter's
    // text are named parameters of the condition, added to Values to be bound.
    // SourceSQL, the statement the dataset reads, tells the column types while the dataset has
    // neither fields nor definitions (before its first open).
    QString FixFilterExpression(const QString &FilterExpression, TDataSet *DataSet, TParams &Values,
                                const QString &SourceSQL = QString());

    // ---- rows into records
    // An INTEGER as a column holding it would load it into the field of Record.
    static void LoadInteger(TDLRecData *Record, const TField *Field, qint64 Value);
    // The current row of Statement as a new record of the dataset's store. Without FullData
    // large blobs and long texts stay out of the record, flagged as not fully loaded, to be
    // read on demand.
    void LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData);
    // Where the values of a statement's rows go in the records of a dataset's store, worked
    // out once for many rows: per result column the field's position in the store (-1 where
    // the dataset has no field for the column) and its type, and the positions of the data
    // fields no column fills, which have a value yet to be read; and the text encoding the
    // records take. The columns of the dataset's key are always read whole: the key names the
    // row when it is written back or a deferred value is read. Long texts are left out only
    // of the columns the dataset can read them from again (ReadLater).
    struct TRowLayout
    {
        std::vector<int> ColumnIndexes;
        std::vector<TFieldType> ColumnTypes;
        std::vector<bool> KeyColumns;
        std::vector<bool> ReadLater;
        std::vector<int> DataIndexes;
        TEncodingPtr Encoding;
    };
    TRowLayout RowLayoutOf(TDLDataSet *DataSet, sqlite3_stmt *Statement);
    void LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData, const TRowLayout &Layout);
    // A row copied out of its statement, as a page loads it.
    void LoadRowIntoRecord(TDLDataSet *DataSet, const TCopiedRow &Row, const TRowLayout &Layout);
    void LoadColumnIntoRecord(sqlite3_stmt *Statement, int Column, bool FullData, TDLRecData *Record,
                              const TField *Field);
    // Column i of the current row into Record's value of Fields[i], each in full.
    void LoadColumnsIntoRecord(sqlite3_stmt *Statement, TDLRecData *Record, const std::vector<const TField *> &Fields);

    // How a page ended: the statement has no rows left, or the user stopped it.
    struct TPageEnd
    {
        bool EofReached = false;
        bool Aborted = false;
    };
    // Empties the dataset's store and appends the rows Offset .. Offset + Limit - 1 of the
    // statement, stepping over the rows before them; the handle counts the rows stepped.
    TPageEnd LoadRecords(TDLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, qint64 Offset, qint64 Limit);
    // The same, after the records the store holds: for a statement that goes on where the
    // rows the store holds end.
    TPageEnd AppendRecords(TDLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, qint64 Offset, qint64 Limit);
    // Reads the whole value of a field the page left out into the active record, by the
    // record's key; Fields and Tables trace the field to its column. Notify tells the
    // dataset's listeners that the field changed: not for a record nobody shows.
    void LoadField(TDLDataSet *DataSet, const TFieldInfoRecs &Fields, const TTableInfoRecs &Tables,
                   const TField *Field, bool Notify = true);

private:
    TDLSQLiteDatabase *FDatabase;
};

} // namespace vmx
