// The Transaction menu: begin, commit and roll back on the current database's connection, and
// open, release or roll back to a savepoint by a name the user types or chooses.
#include "Taviro.TransactionCommands.h"

#include "Taviro.CommandSupport.h"

#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"

#include <functional>

using namespace vmx;

namespace taviro {

namespace {

// The savepoint statement for a name as the user gave it: quoted, with its quote characters
// doubled, unless it is already a well-formed quoted name. A blank name gives nothing to run.
QString savepointStatement(const QString &verb, const QString &name)
{
    if (name.trimmed().isEmpty())
        return QString();
    return verb + u' ' + QuoteIdentifier(name);
}

// Commit or roll back a transaction that was open when the user asked. The connection first
// waits for a query still running on it, which may end the transaction meanwhile: a write the
// user stops makes SQLite roll back the whole of it, a script may commit it. Found ended, that
// is what happened, told as such rather than as a failure of the command.
void endTransaction(TDLSQLiteDatabaseExt &db, const std::function<void()> &end, const QString &verb)
{
    try {
        end();
    } catch (const ESQLiteException &e) {
        // The connection's own refusal carries no SQLite code; a failing statement does.
        if (e.ErrorCode() != 0 || !db.Connected() || db.InTransaction())
            throw;
        MessageDlg(QStringLiteral("The transaction had already ended when the running query let go of the "
                                  "database: there was nothing left to %1.")
                       .arg(verb),
                   TMsgDlgType::mtInformation, mbOK);
    }
}

// Asks for a savepoint name; Choices, when given, are offered in a list.
bool askSavepointName(const QStringList *choices, QString &name)
{
    return GenericTextInput(QStringLiteral("Savepoint"), QStringLiteral("Savepoint name"), choices, name);
}

} // namespace

TTransactionCommands::TTransactionCommands(std::function<TDLSQLiteDatabaseExt *()> CurrentConnection,
                                           std::function<void()> Changed)
    : FCurrentConnection(std::move(CurrentConnection)), FChanged(std::move(Changed))
{
}

TDLSQLiteDatabaseExt *TTransactionCommands::connectedConnection() const
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    return db && db->Status() == dsConnected ? db : nullptr;
}

void TTransactionCommands::BeginTransaction()
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    if (!db || !db->Connected() || db->InTransaction())
        return;
    db->BeginTransaction();
    FChanged();
}

void TTransactionCommands::Commit()
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    if (!db || !db->InTransaction())
        return;
    endTransaction(*db, [db] { db->Commit(); }, QStringLiteral("commit"));
    FChanged();
}

void TTransactionCommands::Rollback()
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    if (!db || !db->InTransaction())
        return;
    endTransaction(*db, [db] { db->Rollback(); }, QStringLiteral("roll back"));
    FChanged();
}

void TTransactionCommands::Savepoint()
{
    TDLSQLiteDatabaseExt *db = connectedConnection();
    if (!db)
        return;
    QString name;
    if (!askSavepointName(nullptr, name))
        return;
    const QString sql = savepointStatement(QStringLiteral("SAVEPOINT"), name);
    if (sql.isEmpty())
        return;
    ExecuteOneStatement(*db, sql);
    FChanged();
}

void TTransactionCommands::endSavepoint(const QString &verb)
{
    TDLSQLiteDatabaseExt *db = connectedConnection();
    if (!db)
        return;
    QStringList names;
    for (int i = 0; i < db->SavepointCount(); ++i)
        names.append(db->Savepoints(i));
    QString name = names.size() == 1 ? names.first() : QString();
    if (!askSavepointName(&names, name))
        return;
    const QString sql = savepointStatement(verb, name);
    if (sql.isEmpty())
        return;
    ExecuteOneStatement(*db, sql);
    FChanged();
}

void TTransactionCommands::ReleaseSavepoint() { endSavepoint(QStringLiteral("RELEASE")); }

void TTransactionCommands::RollbackToSavepoint() { endSavepoint(QStringLiteral("ROLLBACK TO")); }

} // namespace taviro
