// The Transaction menu: begin, commit and roll back on the current database's connection, and
// open, release or roll back to a savepoint by a name the user types or chooses.
#include "Taviro.MainViewModel.h"

#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

using namespace vmx;

namespace taviro {

namespace {

TDLSQLiteDatabaseExt *currentConnection(const TTaviroMainViewModel &vm)
{
    TDLSQLiteMetadata *metadata = vm.CurrentMetadata();
    return metadata ? metadata->Database() : nullptr;
}

// A connection the savepoint commands may use: open, its file still there.
TDLSQLiteDatabaseExt *connectedConnection(const TTaviroMainViewModel &vm)
{
    TDLSQLiteDatabaseExt *db = currentConnection(vm);
    return db && db->Status() == dsConnected ? db : nullptr;
}

// The savepoint statement for a name as the user gave it: quoted, with its quote characters
// doubled, unless it is already a well-formed quoted name. A blank name gives nothing to run.
QString savepointStatement(const QString &verb, const QString &name)
{
    if (name.trimmed().isEmpty())
        return QString();
    return verb + u' ' + QuoteIdentifier(name);
}

// Asks for a savepoint name; Choices, when given, are offered in a list.
bool askSavepointName(const QStringList *choices, QString &name)
{
    return GenericTextInput(QStringLiteral("Savepoint"), QStringLiteral("Savepoint name"), choices, name);
}

} // namespace

void TTaviroMainViewModel::acBeginTransactionExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = currentConnection(*this);
    if (!db || !db->Connected() || db->InTransaction())
        return;
    db->BeginTransaction();
    RequestUpdateActions();
}

void TTaviroMainViewModel::acCommitExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = currentConnection(*this);
    if (!db || !db->InTransaction())
        return;
    db->Commit();
    RequestUpdateActions();
}

void TTaviroMainViewModel::acRollbackExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = currentConnection(*this);
    if (!db || !db->InTransaction())
        return;
    db->Rollback();
    RequestUpdateActions();
}

void TTaviroMainViewModel::acSavepointExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = connectedConnection(*this);
    if (!db)
        return;
    QString name;
    if (!askSavepointName(nullptr, name))
        return;
    const QString sql = savepointStatement(QStringLiteral("SAVEPOINT"), name);
    if (sql.isEmpty())
        return;
    ExecuteOneStatement(*db, sql);
    RequestUpdateActions();
}

void TTaviroMainViewModel::endSavepoint(const QString &verb)
{
    TDLSQLiteDatabaseExt *db = connectedConnection(*this);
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
    RequestUpdateActions();
}

void TTaviroMainViewModel::acReleaseSavepointExecute(QObject *) { endSavepoint(QStringLiteral("RELEASE")); }

void TTaviroMainViewModel::acRollbackToSavepointExecute(QObject *) { endSavepoint(QStringLiteral("ROLLBACK TO")); }

} // namespace taviro
