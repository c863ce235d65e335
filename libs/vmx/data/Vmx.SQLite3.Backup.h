#pragma once
// What the online backup of a connection (TDLSQLiteDatabase::Backup) asks of it before it
// copies a page. The copy itself may run on another thread while the connection's thread keeps
// its transactions and the handle alone: each step holds SQLite's mutex of the handle only
// while it copies its pages.
#include <QString>

namespace vmx {

class TDLSQLiteDatabase;

// Raises why Database cannot be copied into FileName: an encrypted database, its own file, a
// file in use by a database of the program, a write transaction of the connection. On the
// connection's thread.
void CheckBackupPossible(const TDLSQLiteDatabase &Database, const QString &FileName);

} // namespace vmx
