#pragma once
// The table dataset: an SQL dataset over one table or view that writes its own SELECT (rowid
// first, master condition, filter, order and limit) and can create, empty and drop its table.
#include "Vmx.Data.Params.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

class TDLSQLiteDatabase;
class TFields;
class TMasterDataLink;

// What the SELECT of a table dataset is written from.
struct TTableSelectSource
{
    QString TableName;
    // The dataset's data fields in field order; the table's rowid names among them are left
    // out (the rowid comes first by itself). Empty: every column.
    QStringList FieldNames;
    // FieldNames that are every column of the table in its order read as "*".
    bool StarForAllColumns = false;
    // The master values, one per master field, each compared with the detail field at the
    // same position; nullptr when the master is inactive or no master fields are set.
    const TParams *MasterValues = nullptr;
    QStringList DetailFields;
    // The filter as an SQL condition; empty for none.
    QString FilterCondition;
    // The order: IndexFieldNames (";"-separated, DescFields sort descending), else the fields
    // of the index definition named IndexName, else with DefaultIndex the primary-index fields.
    QString IndexFieldNames;
    QString DescFields;
    QString IndexName;
    const TIndexDefs *IndexDefs = nullptr;
    QString PrimaryIndexFields;
    bool DefaultIndex = true;
    int Limit = -1; // -1: none
    int Offset = 0;
};

// The SELECT text. Master values are never written into the text: each one that is not NULL
// becomes a "?" and is appended to Bound in order, so that it reaches SQLite with its own type
// and no locale or quoting can change it; a NULL one is tested with IS NULL.
QString WriteTableSelectSQL(TDLSQLiteDatabase &Database, const TTableSelectSource &Source, TParams &Bound);

// The script that creates a table from field and index definitions: CREATE TABLE with the
// first primary definition as its key, then one CREATE INDEX per other definition, each
// statement ended by ";". The definition named RowIDName (the table's rowid as a dataset
// reads it), and a definition named rowid, _rowid_ or oid without a field of that name, are
// not columns.
QString WriteCreateTableScript(TDLSQLiteDatabase &Database, const QString &TableName, const TFieldDefs &FieldDefs,
                               const TFields &Fields, const TIndexDefs &IndexDefs, const QString &RowIDName,
                               bool WithoutRowID, bool Strict);

class TDLTable : public TDLSQLDataSet
{
    Q_OBJECT
    // Published so that a setting can be bound to it.
    Q_PROPERTY(bool ShowRowID READ ShowRowID WRITE SetShowRowID)
public:
    explicit TDLTable(QObject *owner = nullptr);
    ~TDLTable() override;

    // ---- Properties
    const QString &TableName() const { return FTableName; }
    // Only while closed.
    void SetTableName(const QString &value);
    // IndexName and IndexFieldNames share one text: setting one clears the other.
    QString IndexName() const { return FIndexIsFields ? QString() : FIndexText; }
    void SetIndexName(const QString &value);
    QString IndexFieldNames() const { return FIndexIsFields ? FIndexText : QString(); }
    void SetIndexFieldNames(const QString &value);
    const QString &DescFields() const { return FDescFields; }
    void SetDescFields(const QString &value);
    bool DefaultIndex = true;
    bool StoreDefs = false;
    TDataSource *MasterSource() const;
    // "Circular reference" when the source leads back to this table.
    void SetMasterSource(TDataSource *source);
    const QString &MasterFields() const;
    void SetMasterFields(const QString &value);
    int Limit() const { return FLimit; }
    void SetLimit(int value);
    int Offset() const { return FOffset; }
    void SetOffset(int value);
    bool ShowRowID() const { return FShowRowID; }
    void SetShowRowID(bool value);
    // Open, or known to the connection.
    bool Exists();
    bool IsWithoutRowID() const { return FIsWithoutRowID; }
    bool IsStrict() const { return FIsStrict; }
    void SetIsWithoutRowID(bool value) { FIsWithoutRowID = value; }
    void SetIsStrict(bool value) { FIsStrict = value; }
    // The fields of the last index definition marked primary.
    const QString &PrimaryIndexFields() const { return FPrimaryIndexFields; }

    // ---- The order fields
    int IndexFieldCount();
    // "Index field missing" beyond the order fields.
    TField *GetIndexField(int index);
    void SetIndexField(int index, const Value &value);
    void GetIndexNames(QStringList &list);
    void UpdateIndexDefs();
    void GetDetailLinkFields(std::vector<TField *> &masterFields, std::vector<TField *> &detailFields);

    // ---- Table maintenance
    void CreateTable();
    void DeleteTable();
    // Deletes every row of the table in one statement; an open dataset stays open, on no rows
    // or, when the statement fails, on the rows it had.
    void EmptyTable();
    // Whether the open dataset shows every row of its table: no filter, no master's rows only,
    // no limit or offset.
    bool ShowsWholeTable();

    // Writes the SELECT into SQLStr.
    virtual void BuildTableSQL();
    bool GetServerFilter() override;
    QString FieldDefsTableName() const override { return FTableName; }
    TDataSource *MasterDataSource() const override { return MasterSource(); }
    void Prepare() override;

protected:
    void BindStatement(TSQLiteSQLHandle *handle) override;
    QString FilteredSQL(const QString &FilterText, TParams &Values) override;
    void BindFiltered(TSQLiteSQLHandle *handle, const TParams &Values) override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void InitializeFields() override;
    void DoOnNewRecord() override;

private:
    // The SELECT under the filter FilterText (none when empty), Bound getting the values it
    // binds (the master's in order, then the filter's by name); ClientFilter tells a filter
    // SQLite would not run, left out of the text for the dataset to apply itself.
    QString TableSQL(const QString &FilterText, TParams &Bound, bool &ClientFilter);
    void SetIndex(const QString &text, bool isFields);
    void SetRowWindow(int &target, int value);
    QStringList OrderFieldNames();
    void MasterChanged();
    void MasterDisabled();
    bool FirstDefIsRowID();
    // Whether the rowid column shows: asked for, and no column of the table holds it already.
    bool RowIDShown();

    QString FTableName;
    QString FIndexText;
    bool FIndexIsFields = false;
    QString FDescFields;
    std::unique_ptr<TMasterDataLink> FMasterLink;
    QStringList FMasterFieldList;
    QStringList FDetailFieldList;
    QString FPrimaryIndexFields;
    // Where the index definitions were last read from: every open prepares the dataset again,
    // and the indexes change only with the schema.
    const TDLSQLiteDatabase *FIndexDefsDatabase = nullptr;
    QString FIndexDefsTable;
    int FIndexDefsGeneration = -1;
    // The master values the SELECT compares with, bound to its "?" in order, then the values
    // of its filter, bound by their names.
    TParams FBound;
    // The first definition when it is the table's rowid: not a column of a created table.
    QString FRowIDDefName;
    int FLimit = -1;
    int FOffset = 0;
    bool FShowRowID = false;
    bool FIsWithoutRowID = false;
    bool FIsStrict = false;
    // The filter could not be written as SQL: the dataset filters its rows itself.
    bool FClientFilter = false;
};

} // namespace vmx
