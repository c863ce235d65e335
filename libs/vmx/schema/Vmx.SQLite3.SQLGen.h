#pragma once
// SQL statement texts written from schema objects and plain names: CREATE texts of tables,
// indexes, triggers, views and virtual tables, the generated DDL of a table or view with its
// indexes and triggers, DROP, DELETE, ALTER TABLE RENAME, transaction and savepoint statements,
// PRAGMA assignments and the INSERT ... SELECT that copies rows through a column mapping.
// Wording, keyword case and identifier quoting are those of the statement model and its
// global switches. No text ends in ";" except the two generated DDL texts. The generators do
// not validate names or values: what SQLite rejects is reported when the text runs.
//
// Names come in two forms. A schema, table or column name passed on its own (DropTableSQL's
// schema and table, a mapping's fields, a pragma's schema) and the names a schema object holds
// for its columns and constraints are stored names, exactly as SQLite keeps them: a table named
// [z] is passed as [z] and written "[z]". An object's own name that may carry its schema
// (TableName, ViewName, the old and new names of RenameTableSQL, the tables of InsertSelectSQL)
// is a written name, quoted where needed, and is split into its stored parts.
#include "Vmx.ObjectList.h"

#include <QObject>
#include <QString>

namespace vmx {

class TBaseIndexInfo;
class TBaseTableInfo;
class TBaseTriggerInfo;
class TBaseViewInfo;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
class TSQLiteTriggerInfo;
class TSQLiteViewInfo;
class TSQLiteVirtualTableInfo;

// One pair of a column mapping between an old and a new table.
class TColumnMapping : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsRowID MEMBER IsRowID)
    Q_PROPERTY(QString SourceField MEMBER SourceField)
    Q_PROPERTY(QString DestField MEMBER DestField)
public:
    Q_INVOKABLE explicit TColumnMapping(QObject *parent = nullptr) : QObject(parent) {}
    TColumnMapping(const QString &sourceField, const QString &destField, bool isRowID = false)
        : IsRowID(isRowID), SourceField(sourceField), DestField(destField)
    {
    }

    // The pair copies the rowid through its aliases.
    bool IsRowID = false;
    QString SourceField;
    QString DestField;
};

using TColumnMappingList = TVmxObjectList<TColumnMapping>;

// Tables from other sources: names and types, NOT NULL unless Plain; nothing is quoted by the
// caller and no schema is written.
QString BaseTableCreateSQL(const TBaseTableInfo &table, bool plain, const QString &replacementName = QString());
QString BaseIndexCreateSQL(const TBaseTableInfo &table, const TBaseIndexInfo &index,
                           const QString &replacementTableName = QString());

// With Plain the columns carry names and types only, not even NOT NULL.
QString TableCreateSQL(const TSQLiteTableInfo &table, bool plain);
QString IndexCreateSQL(const TSQLiteTableInfo &table, const TSQLiteIndexInfo &index);
// A trigger whose body is empty is written as its original text while it is unedited; an
// edited one raises "Trigger <name> has an empty body".
QString TriggerCreateSQL(const QString &ownerName, const TSQLiteTriggerInfo &trigger);
QString TableTriggerCreateSQL(const TSQLiteTableInfo &table, const TSQLiteTriggerInfo &trigger);
QString ViewTriggerCreateSQL(const TSQLiteViewInfo &view, const TSQLiteTriggerInfo &trigger);
// CREATE TABLE + ";" and, each after an empty line, every index and trigger + ";".
QString TableGeneratedSQL(const TSQLiteTableInfo &table);
QString ViewCreateSQL(const TSQLiteViewInfo &view);
// SelectAsWritten: the SELECT text goes in as the user wrote it instead of being rewritten.
QString ViewCreateSQL(const TSQLiteViewInfo &view, bool selectAsWritten);
QString ViewGeneratedSQL(const TSQLiteViewInfo &view);
QString VirtualTableCreateSQL(const TSQLiteVirtualTableInfo &table);

QString DeleteFromSQL(const QString &schema, const QString &tableName);
QString TableDeleteFromSQL(const TBaseTableInfo &table);
QString VirtualTableDeleteFromSQL(const TSQLiteVirtualTableInfo &table);
QString DropTableSQL(const QString &schema, const QString &tableName);
QString TableDropSQL(const TBaseTableInfo &table);
QString VirtualTableDropSQL(const TSQLiteVirtualTableInfo &table);
QString IndexDropSQL(const TSQLiteTableInfo &table, const TBaseIndexInfo &index);
QString DropTriggerSQL(const QString &schema, const TBaseTriggerInfo &trigger);
QString TriggerDropSQL(const TBaseTableInfo &table, const TBaseTriggerInfo &trigger);
QString ViewDropSQL(const TBaseViewInfo &view);
// The new name's schema is dropped: a table is renamed within its schema.
QString RenameTableSQL(const QString &oldName, const QString &newName);
// ALTER TABLE [schema].[table] RENAME COLUMN [old] TO [new]; the table name is split and its
// schema defaulted, the column names are stored names.
QString RenameColumnSQL(const QString &tableName, const QString &oldColumn, const QString &newColumn);
QString TableRenameSQL(const TSQLiteTableInfo &table, const QString &newName);
QString VirtualTableRenameSQL(const TSQLiteVirtualTableInfo &table, const QString &newName);

QString BeginTransactionSQL();
QString CommitSQL();
QString SavepointSQL(const QString &name);
QString RollbackToSavepointSQL(const QString &name);
QString ReleaseSavepointSQL(const QString &name);

// A conflict resolution (ABORT, IGNORE, ...) overrides the ON CONFLICT clauses of the target.
QString InsertSelectSQL(const QString &sourceTable, const QString &destTable, const TColumnMappingList &mapping,
                        const QString &conflictResolution = QString());
// The value is written as it is when it reads as a 64-bit integer, else as a string literal;
// an empty value writes no assignment. An empty schema is left out.
QString PragmaSQL(const QString &schema, const QString &name, const QString &value);
QString PragmaIntSQL(const QString &schema, const QString &name, qint64 value);

} // namespace vmx
