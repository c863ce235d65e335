// What the connection tells of the result columns of a statement, and the datasets it tells
// when it goes.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.SQLite3.Database.Internal.h"
#include <algorithm>

namespace vmx {

// ---- Result columns ---------------------------------------------------------------------------

void TDLSQLiteDatabase::GetFieldRecs(TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields)
{
    Fields.clear();
    sqlite3_stmt *stmt = SQLHandle ? SQLHandle->Statement() : nullptr;
    if (!stmt)
        return;
    TSQLite3Driver &d = *FSQLite3Driver;
    const int count = d.sqlite3_column_count(stmt);
    TUniqueNames names;
    for (int i = 0; i < count; ++i) {
        TFieldRecord r;
        // The type an expression such as count(*) keeps: SQLite gives it no declared type, so the
        // mappings below are skipped for it.
        r.DataType = ftWideString;
        r.FullSQLType = ColumnDeclType(d, stmt, i);
        r.OriginalFieldName = ColumnName(d, stmt, i);
        r.FieldName = names.Take(r.OriginalFieldName);
        if (!r.FullSQLType.isEmpty()) {
            QString size, scale;
            TDLTypeMappings::SplitDeclaredType(r.FullSQLType, r.SQLType, size, scale);
            FTypeMappings.SQLStrToDataType(r.FullSQLType, r.DataType, r.Size, r.Scale);
            // Precision repeats the size the mappings found. ReadFieldRecords fills the same
            // record type but leaves Precision alone.
            r.Precision = r.Size;
        }
        Fields.push_back(std::move(r));
    }
}

// Compiles the statement without stepping it, so its columns can be read while the data stays
// untouched.
void TDLSQLiteDatabase::GetFieldsFromSQL(const QString &SQL, TFieldRecordArray &Fields)
{
    CheckConnected();
    TSQLiteSQLHandle handle(SQL, this);
    Fields.clear();
    if (handle.Complete())
        return;
    Prepare(&handle);
    GetFieldRecs(&handle, Fields);
}

// Adds to the caller's hash without clearing it. When two result columns share a name, the later
// one's type replaces the earlier one's.
void TDLSQLiteDatabase::GetDeclaredTypes(TSQLiteSQLHandle *SQLHandle, QHash<QString, QString> &DeclaredTypes)
{
    sqlite3_stmt *stmt = SQLHandle ? SQLHandle->Statement() : nullptr;
    if (!stmt)
        return;
    TSQLite3Driver &d = *FSQLite3Driver;
    const int count = d.sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i)
        DeclaredTypes.insert(ColumnName(d, stmt, i), ColumnDeclType(d, stmt, i));
}

// ---- Datasets on this connection -----------------------------------------------------------

void TDLSQLiteDatabase::AddFreeNotification(ISQLiteDatabaseClient *Client)
{
    // Registering twice leaves one entry, so a client is told once.
    if (std::find(FFreeNotifications.begin(), FFreeNotifications.end(), Client) == FFreeNotifications.end())
        FFreeNotifications.push_back(Client);
}

void TDLSQLiteDatabase::RemoveFreeNotification(ISQLiteDatabaseClient *Client)
{
    FFreeNotifications.erase(std::remove(FFreeNotifications.begin(), FFreeNotifications.end(), Client),
                             FFreeNotifications.end());
}

void TDLSQLiteDatabase::NotifyDataSetsOfDestruction()
{
    // Each dataset closes while the connection can still finalize its statements.
    const std::vector<ISQLiteDatabaseClient *> clients = std::move(FFreeNotifications);
    // The clients are told from the local list: one that unregisters itself inside
    // DatabaseDestroyed changes this emptied member and not the list being walked.
    FFreeNotifications.clear();
    for (ISQLiteDatabaseClient *client : clients)
        client->DatabaseDestroyed();
}

void TDLSQLiteDatabase::NotifyDataSetsOfRollback()
{
    // Walks the registered list itself, so TransactionRolledBack must not add or remove clients:
    // that would invalidate the loop's iterators.
    for (ISQLiteDatabaseClient *client : FFreeNotifications)
        client->TransactionRolledBack();
}

} // namespace vmx
