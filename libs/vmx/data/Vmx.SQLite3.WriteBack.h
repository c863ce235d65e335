#pragma once
// Writing a dataset's current record back to its table: INSERT, UPDATE and DELETE built from
// the record and its key, the re-read of a posted row, and the parameters taken from field
// values. A dataset owns its write-back; the write-back runs its statements on the
// connection, which knows nothing of datasets.
#include "Vmx.Guid.h"
#include "Vmx.SQLite3.KeyClause.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vmx {

class TDataSet;
class TDLDataSet;
class TDLSQLiteDatabase;
class TField;

// The column a field writes to: its Origin, else its name. An Origin written as a quoted,
// qualified column ([t].[rowid]) names the column by its last part.
QString SourceColumnName(const TField *field);

// The row of an edit as another connection left it since the row was read: every column with
// its value as read, as it is now and as the edit gives it, each as an SQL literal.
struct TRowChangedElsewhere
{
    struct TColumn
    {
        QString Name;
        QString AsRead, Now, Edit;
        bool Edited = false;
    };
    QString TableName;
    std::vector<TColumn> Columns;
};

enum class TRowChangeChoice { Apply, Drop, KeepEditing };

// Asks the user what becomes of such an edit: applied to the row as it is now (only the columns
// edited are written, so the other connection's values stay), dropped (the record shows the row
// as it is now), or kept in edit unsaved. Without a registered service the post fails as a row
// changed meanwhile.
class IRowChangedElsewhere
{
public:
    static constexpr Guid IID{"{6E0B7C42-95A1-4F3D-8C2E-D41F07A96B53}"};
    virtual ~IRowChangedElsewhere() = default;
    virtual TRowChangeChoice Ask(const TRowChangedElsewhere &Row) = 0;
};

class TSQLiteWriteBack
{
public:
    explicit TSQLiteWriteBack(TDLSQLiteDatabase *Database);
    ~TSQLiteWriteBack();
    TSQLiteWriteBack(const TSQLiteWriteBack &) = delete;
    TSQLiteWriteBack &operator=(const TSQLiteWriteBack &) = delete;
    TDLSQLiteDatabase *Database() const { return FDatabase; }

    // "where [a] = ? and [b] is ?" over OriginKeyFieldNames, IS where the old key value is
    // NULL; empty without a key.
    QString GetKeyWhereClause(TDLDataSet *DataSet);
    // The same with its parameters, the old key values.
    static QString KeyWhereClause(TDLDataSet *DataSet, TParams &KeyParams)
    {
        return TSQLiteFieldParams::KeyWhereClause(DataSet, KeyParams);
    }
    // Each raises unless it wrote exactly one row: an insert the table ignored, an update or
    // delete whose row was changed or deleted meanwhile, or whose key matches several rows
    // (a view's key of all its columns, a key holding NULL). A view's row counts as written
    // when its INSTEAD OF triggers changed anything. Given Ignored, an insert that a table
    // ignored (ON CONFLICT IGNORE, a trigger's RAISE(IGNORE)) sets it and raises nothing, as
    // SQLite's own INSERT of many rows passes over such a row.
    void PerformInsert(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls = false,
                       bool *Ignored = nullptr);
    // The same insert of a row that no record holds: Values, one for each of Fields, as the
    // fields' actual values would be written (by storage class); fields that are no column to
    // write are passed over. For commands that write many rows (a paste), which a record per
    // row would cost more than the insert.
    void InsertValues(const QString &TableName, const std::vector<const TField *> &Fields,
                      const std::vector<Value> &Values, bool *Ignored = nullptr);
    // An update whose row another connection changed since it was read (its key still names a
    // row) asks IRowChangedElsewhere; EditDropped then tells whether the user dropped the edit,
    // the active record holding the row as it is now.
    void PerformUpdate(TDLDataSet *DataSet, const QString &TableName);
    bool EditDropped() const { return FEditDropped; }
    void PerformDelete(TDLDataSet *DataSet, const QString &TableName);
    // The active record's row as it was read: its key, and the other columns an update or
    // delete compares with their values, taken while a command visits its records.
    struct TRowAsRead
    {
        struct TValue
        {
            TFieldType Type = ftUnknown;
            Value V;
        };
        QString TableName;
        QString OriginKeyNames;
        std::vector<TValue> Key;
        // " and [column] is ?" for each column compared, shared by every row of the same fields.
        QStringList Conditions;
        // A value for each of Conditions; none where it was read only in part (not compared).
        std::vector<std::optional<Value>> Columns;
    };
    TRowAsRead RowAsRead(TDLDataSet *DataSet, const QString &TableName);
    // Whether the table still holds Row as it was read: its key compared as the table's key
    // compares it, its other columns as an update or delete compares them. A command writing
    // many rows at once refuses by it what a post of each row would refuse; judged row after
    // row, one statement is bound again for each.
    bool HoldsRowAsRead(const TRowAsRead &Row);
    // Whether the table holds every one of Rows (rows of one table, under one key) as it was
    // read, each judged as HoldsRowAsRead judges it, in one statement: SQLite counts the rows
    // that any row's conditions name, each of which names one row at most, so all hold only
    // when the count is theirs. False when one does not, or when the same row came twice: the
    // caller then judges them one by one to tell which.
    bool HoldRowsAsRead(const TRowAsRead *Rows, size_t Count);
    // Whether the last of these statements changed rows besides its own through triggers or
    // foreign key actions: records read before it may no longer be the rows in the file.
    bool OtherRowsChanged() const { return FOtherRowsChanged; }
    // Whether the active record already holds the row the last insert or update left in the
    // file, so that reading it again would bring nothing new: an ordinary table without
    // computed columns, no trigger or foreign key action that wrote anything, every value kept
    // by its column as it was bound, and for an insert every field written (a new row's rowid
    // is filled in).
    bool RecordHoldsPostedRow() const { return FRecordHoldsRow; }
    // Whether the next posts judge that at all: a caller that never reads a posted row again
    // (bulk posts, no refresh after a post) spares the lookups per field; the answer is then no.
    void SetJudgesPostedRow(bool Value) { FJudgesPostedRow = Value; }
    // Reads the posted row again into the active record, so that defaults, triggers and
    // conversions show; a new row of a rowid table is found by the last insert rowid. False
    // when the row is not found (the record stays as it is).
    bool RefreshCurrentRecord(TDLDataSet *DataSet, const QString &TableName);
    void InsertCurrentRecord(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls);
    void InsertCurrentRecord(TDataSet *DataSet, const QString &TableName, bool InsertNulls);
    void InsertDataSet(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls);
    // "a;[b c]" -> "[a], [b c]".
    static QString FormatFieldsList(const QString &Value);

    // ---- parameters from dataset fields (the key clause's unit holds them)
    static void AssignParamFromField(const TField *Field, TParam *Param) { TSQLiteFieldParams::AssignParamFromField(Field, Param); }
    static void AssignParamFromField(const TField *Field, ISQLiteActualValues *Source, TParam *Param)
    {
        TSQLiteFieldParams::AssignParamFromField(Field, Source, Param);
    }
    static void AssignParamFromOldValue(const TField *Field, TParam *Param) { TSQLiteFieldParams::AssignParamFromOldValue(Field, Param); }
    static void AssignParamFromOldValue(const TField *Field, ISQLiteActualValues *Source, TParam *Param)
    {
        TSQLiteFieldParams::AssignParamFromOldValue(Field, Source, Param);
    }
    static void AddFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
    {
        TSQLiteFieldParams::AddFieldParams(DataSet, FieldList, Params);
    }
    static void AddOldFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
    {
        TSQLiteFieldParams::AddOldFieldParams(DataSet, FieldList, Params);
    }
    static TFieldType VariantToFieldType(const Value &V) { return TSQLiteFieldParams::VariantToFieldType(V); }
    static void ApplyStorageFormat(const TField *Field, TParam *Param) { TSQLiteFieldParams::ApplyStorageFormat(Field, Param); }
    static void ApplyStorageFormat(TFieldType Type, TParam *Param) { TSQLiteFieldParams::ApplyStorageFormat(Type, Param); }

private:
    struct TState;
    struct TTableFacts;
    // KeyWhereClause with each key column compared as the table's key compares it.
    QString KeyWhere(TDLDataSet *DataSet, const QString &TableName, TParams &KeyParams);
    TDLSQLiteDatabase *FDatabase;
    bool FOtherRowsChanged = false;
    bool FEditDropped = false;
    bool FRecordHoldsRow = false;
    bool FJudgesPostedRow = true;
    // The hidden rowid field of the record being inserted, to be given the new row's rowid.
    const TField *FNewRowIDField = nullptr;
    // Notes OtherRowsChanged for an insert or update that wrote its row (checked already), into
    // a table whose constraints may replace rows or not.
    void NoteOtherRowsChanged(int TotalBefore, bool ReplacesRows);
    // Judges the insert just run (see PerformInsert); false when the table ignored its row.
    bool JudgeInsert(const QString &TableName, int TotalBefore, bool *Ignored);
    // What posting row after row into one table reuses: texts, parameters, statements.
    std::unique_ptr<TState> F;
    TState &State();
    // ViewExists and GetRowIDAliasName of the connection, kept for the table posted to until
    // the schema changes.
    bool IsView(const QString &TableName);
    QString RowIDAliasName(const QString &TableName);
    // What tells whether a row holds only what was written into it, kept as long as the above.
    const TTableFacts &TableFacts(const QString &TableName);
    // Notes in the state the column each field of the dataset writes (see KeptColumns).
    void KeepColumns(TDLDataSet *DataSet, const QString &TableName, const TTableFacts &Facts);
    // Whether the column of the field at FieldIndex (as KeepColumns noted it) holds the value
    // Param bound for it as the field holds it, and no other field shows that column.
    static bool HoldsAsWritten(const TState &State, int FieldIndex, const TField *Field, const TParam &Param,
                               ISQLiteActualValues *Source, bool Insert);
    // KeyHoldsNull: the key's own values (before the row as read joined them) hold a NULL.
    void RequireOneRow(const QString &TableName, const QString &Where, const TParams &KeyParams, const QString &SQL,
                       bool KeyHoldsNull);
    // Rows the key clause finds, two at most.
    int CountRows(const QString &TableName, const QString &Where, const TParams &KeyParams);
    // The same by the text CountText wrote.
    int CountRows(const QString &CountSQL, const TParams &KeyParams);
    static QString CountText(const QString &TableName, const QString &Where);
    // Whether the pending edit gives any field a value other than the one it had.
    static bool ChangesAnyValue(TDLDataSet *DataSet);
    // Extends the key clause and its parameters with the columns of the row as it was read.
    void AddRowAsRead(TDLDataSet *DataSet, const QString &TableName, QString &Where, TParams &KeyParams);
    void ExecuteWriteStatement(const QString &SQL, const TParams &Params);
    // The update that missed the row as read (see PerformUpdate): true when the edit was
    // written to the row as it is now, false when dropped.
    bool ResolveChangedElsewhere(TDLDataSet *DataSet, const QString &TableName, const QString &SQL,
                                 const TParams &WrittenParams, const TParams &KeyParams);
    void ExecuteKeptInsert(const QString &TableName, bool ColumnsKept);
    // The field of the table's INTEGER PRIMARY KEY column when the active record changed it.
    const TField *ModifiedRowIDAlias(TDLDataSet *DataSet, const QString &TableName);
};

} // namespace vmx
