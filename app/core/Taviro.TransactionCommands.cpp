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

// Ends a transaction or savepoint, served: undoing or writing a large change is one step of
// SQLite's that lasts seconds, during which the window still answers. No Stop is offered: SQLite
// runs these statements to their end in any case, and one that could be cut short would leave
// the user guessing whether the change was kept. A query still running on the connection is
// waited for first, with its own Stop.
void endServed(TDLSQLiteDatabase &db, const QString &caption, const std::function<void()> &end)
{
    const TDLSQLiteDatabase::THandleTurn turn(db);
    db.RunServedToItsEnd(caption, end);
}

// Commit or roll back a transaction that was open when the user asked. The connection first
// waits for a query still running on it, which may end the transaction meanwhile: a write the
// user stops makes SQLite roll back the whole of it, a script may commit it. Found ended, that
// is what happened, told as such rather than as a failure of the command.
void endTransaction(TDLSQLiteDatabaseExt &db, const std::function<void()> &end, const QString &caption,
                    const QString &verb)
{
    try {
        endServed(db, caption, end);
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

// What the user started on the connection before the command (a query of the SQL tab, even
// one whose first statement has not begun) runs first, served with its Stop: the command then
// meets the state that query leaves, as the order the user gave them has it.
void waitForWorkAhead(TDLSQLiteDatabase &db)
{
    const TDLSQLiteDatabase::THandleTurn turn(db);
}

// Whether a commit or rollback has a transaction to end: one open when the user asked, which a
// query running before it may still end (EndTransaction tells so), or one that query opened.
bool endsATransaction(TDLSQLiteDatabase &db)
{
    const bool openWhenAsked = db.InTransaction();
    waitForWorkAhead(db);
    return openWhenAsked || db.InTransaction();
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
    if (!db || !db->Connected())
        return;
    waitForWorkAhead(*db);
    if (!db->Connected() || db->InTransaction())
        return;
    db->BeginTransaction();
    FChanged();
}

void TTransactionCommands::Commit()
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    if (!db || !endsATransaction(*db))
        return;
    EndTransaction(*db, true);
    FChanged();
}

void TTransactionCommands::Rollback()
{
    TDLSQLiteDatabaseExt *db = FCurrentConnection();
    if (!db || !endsATransaction(*db))
        return;
    EndTransaction(*db, false);
    FChanged();
}

void TTransactionCommands::EndTransaction(TDLSQLiteDatabaseExt &Database, bool Commit)
{
    if (Commit)
        endTransaction(Database, [&Database] { Database.Commit(); }, QStringLiteral("Committing the transaction\u2026"),
                       QStringLiteral("commit"));
    else
        endTransaction(Database, [&Database] { Database.Rollback(); },
                       QStringLiteral("Rolling back the transaction\u2026"), QStringLiteral("roll back"));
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

void TTransactionCommands::endSavepoint(const QString &verb, const QString &caption)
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
    endServed(*db, caption, [&] { ExecuteOneStatement(*db, sql); });
    FChanged();
}

void TTransactionCommands::ReleaseSavepoint()
{
    endSavepoint(QStringLiteral("RELEASE"), QStringLiteral("Releasing the savepoint\u2026"));
}

void TTransactionCommands::RollbackToSavepoint()
{
    endSavepoint(QStringLiteral("ROLLBACK TO"), QStringLiteral("Rolling back to the savepoint\u2026"));
}

} // namespace taviro
