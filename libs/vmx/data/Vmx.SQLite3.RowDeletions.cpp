#include "Vmx.SQLite3.RowDeletions.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SchemaFacts.h"

namespace vmx {

TSQLiteRowDeletions::TSQLiteRowDeletions(TDLSQLiteDatabase &Database, const QString &TableName) : FDatabase(Database)
{
    SplitObjectName(TableName, FSchema, FTable);
    TSQLite3Driver *d = FDatabase.SQLite3Driver();
    // Rows without rowid are never reported: such a table has no deleted row to tell.
    FWatching = d && d->sqlite3_update_hook && FDatabase.Connected() && FDatabase.SchemaFacts().IsTable(TableName)
                && !FDatabase.SchemaFacts().IsWithoutRowID(TableName);
    if (FWatching)
        d->sqlite3_update_hook(FDatabase.Handle(), &TSQLiteRowDeletions::Report, this);
}

TSQLiteRowDeletions::~TSQLiteRowDeletions()
{
    if (FWatching && FDatabase.Connected())
        FDatabase.SQLite3Driver()->sqlite3_update_hook(FDatabase.Handle(), nullptr, nullptr);
}

void TSQLiteRowDeletions::Report(void *Self, int Operation, const char *Schema, const char *Table, qint64 RowID)
{
    // Called by SQLite inside a step: it must neither throw nor use the connection.
    auto *self = static_cast<TSQLiteRowDeletions *>(Self);
    if (Operation != SQLITE_DELETE || !Table)
        return;
    if (!SameTextAscii(QString::fromUtf8(Table), self->FTable))
        return;
    if (!self->FSchema.isEmpty() && Schema && !SameTextAscii(QString::fromUtf8(Schema), self->FSchema))
        return;
    self->FDeleted.insert(RowID);
}

} // namespace vmx
