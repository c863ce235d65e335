// A failure's text is read under SQLite's mutex, before any other thread's call on the
// connection can replace it.
#include "Vmx.SQLite3.ScriptRunner.h"

#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.SQLite3.Database.h"

#include <sqlite3.h>

#include "Vmx.SQLIdentifiers.h"

#include <QStringList>

#include <chrono>

#include <dlfcn.h>

namespace vmx {

// The driver and the handle are taken once, so the statements run without going back to the
// connection object. The handle is a plain copy: a runner must not be used after the connection is
// closed, nor be carried over to a reopened one.
TSQLiteScriptRunner::TSQLiteScriptRunner(TDLSQLiteDatabase &Database)
    : FDriver(*Database.SQLite3Driver()), FHandle(Database.Handle())
{
    // Libraries before 3.38 place no error; the entry is then missing and no place is told.
    if (void *library = FDriver.DLLHandle())
        FErrorOffsetEntry = reinterpret_cast<int (*)(sqlite3 *)>(dlsym(library, "sqlite3_error_offset"));
}

// SQLite's connection mutex is recursive, so the library calls made between Lock and Unlock may
// take it again on the same thread. Every path out of a locked stretch has to call Unlock, early
// returns included. Where the library lacks sqlite3_db_mutex, both methods do nothing.
void TSQLiteScriptRunner::Lock()
{
    if (FDriver.sqlite3_db_mutex)
        FDriver.sqlite3_mutex_enter(FDriver.sqlite3_db_mutex(FHandle));
}

void TSQLiteScriptRunner::Unlock()
{
    if (FDriver.sqlite3_db_mutex)
        FDriver.sqlite3_mutex_leave(FDriver.sqlite3_db_mutex(FHandle));
}

// Call it with the mutex held and before any further call on the connection: the message and the
// error place both belong to the connection's latest call, not to a statement.
void TSQLiteScriptRunner::Fail(int Code, bool TransactionBefore, const QByteArray *Utf8)
{
    // SQLite counts bytes of the UTF-8 it compiled; the editor counts UTF-16 units.
    FErrorOffset = -1;
    // Only Compile hands over its text; for the other failures the place stays -1. For a text
    // starting with "é ", a byte offset of 3 becomes position 2, because é takes two bytes in
    // UTF-8 and one UTF-16 unit.
    if (Utf8 && FErrorOffsetEntry) {
        const int bytes = FErrorOffsetEntry(FHandle);
        if (bytes >= 0 && bytes <= Utf8->size())
            FErrorOffset = QString::fromUtf8(Utf8->constData(), bytes).size();
    }
    QString message = QString::fromUtf16(static_cast<const char16_t *>(FDriver.sqlite3_errmsg16(FHandle)));
    if (message.isEmpty())
        message = SQLiteErrorCodeText(Code);
    // Autocommit being on again although a transaction was open before the call shows that the
    // failure undid the whole transaction, not just its own statement.
    if (TransactionBefore && FDriver.sqlite3_get_autocommit(FHandle) != 0)
        message = WholeTransactionRolledBack(message);
    FError = std::make_exception_ptr(ESQLiteException(message, Code));
    FErrorCode = Code;
    // Once true, it stays true for the life of the runner: a later failure outside a transaction
    // must not hide an earlier one inside.
    FTransactionWasOpen = FTransactionWasOpen || TransactionBefore;
}

bool TSQLiteScriptRunner::Compile(QStringView SQL, sqlite3_stmt *&Statement)
{
    Statement = nullptr;
    // SQLite reads UTF-8: converted once, with the terminating zero counted so that SQLite
    // parses the text in place instead of copying it.
    const QByteArray utf8 = SQL.toUtf8();
    Lock();
    const int rc = FDriver.sqlite3_prepare_v2(FHandle, utf8.constData(), int(utf8.size()) + 1, &Statement, nullptr);
    if (rc != SQLITE_OK) {
        Fail(rc, false, &utf8);
        Unlock();
        Finalize(Statement);
        return false;
    }
    Unlock();
    return true;
}

void TSQLiteScriptRunner::Finalize(sqlite3_stmt *&Statement)
{
    if (Statement)
        FDriver.sqlite3_finalize(Statement);
    Statement = nullptr;
}

// Each parameter gets an entry, unnamed ones included, so that the list keeps the places of the
// statement's marks. With ":a" and "?" and a Given that holds only a, the list has two entries,
// the second without a value, and the answer is true.
bool TSQLiteScriptRunner::TakeParams(sqlite3_stmt *Statement, const TParams &Given, TParams &Params) const
{
    Params.Clear();
    bool missing = false;
    for (const QString &name : ParamNames(FDriver, Statement)) {
        TParam *param = Params.CreateParam(ftUnknown, name);
        if (const TParam *given = name.isEmpty() ? nullptr : Given.FindParam(name)) {
            param->DataType = given->DataType;
            param->SetValue(given->GetValue());
        }
        missing = missing || param->GetValue().isUnassigned();
    }
    return missing;
}

bool TSQLiteScriptRunner::Bind(sqlite3_stmt *Statement, const TParams &Params)
{
    const int rc = TDLSQLiteDatabase::BindParamValues(FDriver, Statement, Params);
    if (rc == SQLITE_OK)
        return true;
    Lock();
    Fail(rc, false);
    Unlock();
    return false;
}

// The mutex is held from the autocommit test to the reading of the error, so that all of it
// concerns this one step. Another thread's ordinary call on the connection waits meanwhile;
// sqlite3_interrupt needs no mutex and can still end the step.
TSQLiteScriptRunner::TStep TSQLiteScriptRunner::Step(sqlite3_stmt *Statement, const std::atomic<bool> &Stop,
                                                     quint64 &TimeNs)
{
    Lock();
    const bool transactionBefore = FDriver.sqlite3_get_autocommit(FHandle) == 0;
    const auto started = std::chrono::steady_clock::now();
    const int rc = FDriver.sqlite3_step(Statement);
    TimeNs = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
    TStep result = rc == SQLITE_ROW ? TStep::Row : TStep::Done;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Stop is looked at only after SQLite reports an interrupt, so setting it does not end a
        // running step by itself. An interrupt that came without Stop is an ordinary failure.
        if (rc == SQLITE_INTERRUPT && Stop) {
            // A stopped write inside an explicit transaction ends the whole transaction: the
            // connection's datasets must hear of it as they do of a failure's.
            FTransactionWasOpen = FTransactionWasOpen || transactionBefore;
            result = TStep::Stopped;
        } else {
            Fail(rc, transactionBefore);
            result = TStep::Failed;
        }
    }
    Unlock();
    return result;
}

int TSQLiteScriptRunner::OwnRowsChanged(sqlite3_stmt *Statement)
{
    // A read-only statement leaves the count of the previous write in place, which would otherwise
    // be told as its own.
    if (FDriver.sqlite3_stmt_readonly && FDriver.sqlite3_stmt_readonly(Statement))
        return 0;
    Lock();
    const int changes = FDriver.sqlite3_changes(FHandle);
    Unlock();
    return changes;
}

qint64 TSQLiteScriptRunner::TotalChanges()
{
    Lock();
    const qint64 total = FDriver.sqlite3_total_changes(FHandle);
    Unlock();
    return total;
}

bool TSQLiteScriptRunner::ReturnsRowsOfAWrite(sqlite3_stmt *Statement)
{
    return Statement && FDriver.sqlite3_column_count(Statement) > 0 && FDriver.sqlite3_stmt_readonly
           && !FDriver.sqlite3_stmt_readonly(Statement);
}

// Rows (1, 'a') and (2, 'b') of columns id and name become SELECT column1 AS id, column2 AS name
// FROM (VALUES (1, 'a'), (2, 'b')), with the names quoted. All rows are held in memory as text
// until the end.
TSQLiteScriptRunner::TStep TSQLiteScriptRunner::StepToValues(sqlite3_stmt *Statement, const std::atomic<bool> &Stop,
                                                             QString &ValuesSelect, quint64 &TimeNs)
{
    const int columns = FDriver.sqlite3_column_count(Statement);
    QStringList names;
    for (int c = 0; c < columns; ++c) {
        const auto *name = static_cast<const char16_t *>(FDriver.sqlite3_column_name16(Statement, c));
        names << QuoteName(name ? QString::fromUtf16(name) : QString::number(c + 1));
    }
    // SQLite writes each value's literal itself, so that it reads back as stored.
    sqlite3_stmt *quote = nullptr;
    Lock();
    const int prepared = FDriver.sqlite3_prepare_v2(FHandle, "select quote(?1)", -1, &quote, nullptr);
    if (prepared != SQLITE_OK) {
        Fail(prepared, false);
        Unlock();
        Finalize(quote);
        return TStep::Failed;
    }
    Unlock();
    QStringList rows;
    TimeNs = 0;
    TStep result = TStep::Done;
    for (;;) {
        quint64 took = 0;
        result = Step(Statement, Stop, took);
        TimeNs += took;
        if (result != TStep::Row)
            break;
        QStringList values;
        Lock();
        for (int c = 0; c < columns; ++c) {
            // A value straight from a running statement is one SQLite allows to be bound but not
            // read freely, hence the detour over a second statement. That one must be reset after
            // each value, since SQLite refuses to bind to a statement in mid-run.
            FDriver.sqlite3_bind_value(quote, 1, FDriver.sqlite3_column_value(Statement, c));
            const bool read = FDriver.sqlite3_step(quote) == SQLITE_ROW;
            values << (read ? QString::fromUtf8(reinterpret_cast<const char *>(FDriver.sqlite3_column_text(quote, 0)))
                            : QStringLiteral("NULL"));
            FDriver.sqlite3_reset(quote);
        }
        Unlock();
        rows << u'(' + values.join(QStringLiteral(", ")) + u')';
    }
    Finalize(quote);
    // After a stop or a failure the rows gathered so far are dropped and ValuesSelect is left as
    // the caller gave it.
    if (result != TStep::Done)
        return result;
    QStringList select;
    // SQLite names the columns of a VALUES list column1, column2 and so on. Without rows there is
    // no list to select from: NULLs under the right names with LIMIT 0 still give an empty result
    // with its columns.
    for (int c = 0; c < columns; ++c)
        select << (rows.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("column%1").arg(c + 1)) + QStringLiteral(" AS ")
                      + names.at(c);
    ValuesSelect = QStringLiteral("SELECT ") + select.join(QStringLiteral(", "))
                   + (rows.isEmpty() ? QStringLiteral(" LIMIT 0")
                                     : QStringLiteral(" FROM (VALUES ") + rows.join(QStringLiteral(", ")) + u')');
    return TStep::Done;
}

} // namespace vmx
