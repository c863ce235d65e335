#pragma once
// A plain-text outline of one open database as the schema model holds it: file facts, then
// every table, view and virtual table with their columns, indexes, triggers and constraints.
// It reads the model only and changes nothing.
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {
class IProgress;
class TDLSQLiteMetadata;
class TSQLiteFieldInfo;
class TSQLiteForeignKeyInfo;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
} // namespace vmx

namespace taviro {

// Every line ends in a line break, the last included. Empty without a schema component or
// when it has no open connection. Progress nullptr: the process's reporter.
QString BuildSchemaReport(vmx::TDLSQLiteMetadata *Metadata, std::shared_ptr<vmx::IProgress> Progress = nullptr);

// The pieces of the report, one model object each.
// The column's constraint lines (UNIQUE, NOT NULL, DEFAULT, COLLATE), indented by 12 blanks.
QStringList ColumnConstraintLines(const vmx::TSQLiteFieldInfo &Field);
QString ForeignKeyText(const vmx::TSQLiteForeignKeyInfo &ForeignKey);
// Index column names, each quoted, joined with ";".
QString IndexFieldList(const vmx::TSQLiteIndexInfo &Index);
QString PrimaryKeyFieldList(const vmx::TSQLiteTableInfo &Table);

} // namespace taviro
