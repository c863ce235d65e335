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

namespace vmx {

class TDLSQLiteDatabase;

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

} // namespace vmx
