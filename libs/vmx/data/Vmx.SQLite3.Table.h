#pragma once
// The table dataset: an SQL dataset over one table or view that writes its own SELECT (rowid
// first, master condition, filter, order and limit) and can create, empty and drop its table.
#include "Vmx.Data.Params.h"

#include <QString>
#include <QStringList>

namespace vmx {

class TDLSQLiteDatabase;
class TFields;

// What the SELECT of a table dataset is written from.
struct TTableSelectSource
{
    QString TableName;
    // The dataset's data fields in field order; the table's rowid names among them are left
    // out (the rowid comes first by itself). Empty: every column.
    QStringList FieldNames;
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

} // namespace vmx
