#pragma once
// The rows of one table that SQLite deleted while a scope lives, whoever deleted them: the
// statements run in it, their triggers and the foreign keys' cascades. A command that works
// through rows it read earlier tells by it a row deleted on the way (which SQLite's own
// statement over the same rows passes over too) from a row moved to another key (which it
// does not, and the user still sees). SQLite reports the rows of tables with a rowid only, by
// rowid; where it reports none (a table without rowid, a view, a library without the report)
// the scope knows of no row deleted.
#include <QString>

#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace vmx {

class TDLSQLiteDatabase;
class Value;

class TSQLiteRowDeletions
{
public:
    // TableName as a dataset names its table: "t", "schema.t", quoted or not.
    TSQLiteRowDeletions(TDLSQLiteDatabase &Database, const QString &TableName);
    ~TSQLiteRowDeletions();
    TSQLiteRowDeletions(const TSQLiteRowDeletions &) = delete;
    TSQLiteRowDeletions &operator=(const TSQLiteRowDeletions &) = delete;

    // Whether SQLite reports deleted rows of the table at all.
    bool Watching() const { return FWatching; }
    bool Deleted(qint64 RowID) const { return FDeleted.contains(RowID); }

private:
    static void Report(void *Self, int Operation, const char *Schema, const char *Table, qint64 RowID);
    TDLSQLiteDatabase &FDatabase;
    QString FSchema; // empty: any schema holding a table of the name
    QString FTable;
    bool FWatching = false;
    QSet<qint64> FDeleted;
};

// The order in which SQLite's own DELETE FROM Table WHERE (KeyColumns) IN (Keys) takes the rows
// that Keys name (each the stored values of KeyColumns, compared as the table's key compares
// them), as indexes into Keys. SQLite finds every row of such a statement before it deletes
// any, in the order its search finds them, and a SELECT with the same condition searches the
// same way: a trigger whose effect depends on the order then does what it does under SQLite's
// statement. Keys SQLite finds no row for (a NULL in a key, a row changed since it was read)
// follow in their own order. Nothing when the keys are more than one statement may bind.
std::optional<std::vector<size_t>> SQLiteDeleteOrder(TDLSQLiteDatabase &Database, const QString &TableName,
                                                     const QStringList &KeyColumns,
                                                     const std::vector<std::vector<Value>> &Keys);

} // namespace vmx
