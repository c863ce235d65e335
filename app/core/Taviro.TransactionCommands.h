#pragma once
// The Transaction menu: begin, commit and roll back on the current database's connection, and
// open, release or roll back to a savepoint by a name the user types or chooses.
#include <functional>

class QString;

namespace vmx {
class TDLSQLiteDatabaseExt;
} // namespace vmx

namespace taviro {

class TTransactionCommands
{
public:
    // CurrentConnection answers the current database's connection, null when there is none;
    // Changed is told after a command ran, since what may be done next depends on it.
    TTransactionCommands(std::function<vmx::TDLSQLiteDatabaseExt *()> CurrentConnection, std::function<void()> Changed);

    // Each does nothing where it does not apply: no connection, or a transaction already open
    // (begin) or none open (commit, roll back).
    void BeginTransaction();
    void Commit();
    void Rollback();
    // The name is typed by the user; a blank name or a cancelled dialog runs nothing.
    void Savepoint();
    // The name is chosen among the connection's open savepoints (the only one proposed).
    void ReleaseSavepoint();
    void RollbackToSavepoint();
    // Commits or rolls back the connection's open transaction with the window served and no
    // Stop offered, after a query still running on it; a transaction that query ended is told
    // as such. For the commands and for the question asked before the program closes.
    static void EndTransaction(vmx::TDLSQLiteDatabaseExt &Database, bool Commit);

private:
    // A connection the savepoint commands may use: open, its file still there.
    vmx::TDLSQLiteDatabaseExt *connectedConnection() const;
    void endSavepoint(const QString &verb, const QString &caption);

    std::function<vmx::TDLSQLiteDatabaseExt *()> FCurrentConnection;
    std::function<void()> FChanged;
};

} // namespace taviro
