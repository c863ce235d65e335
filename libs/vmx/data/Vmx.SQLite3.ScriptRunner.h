#pragma once
// The statements of a script, run one at a time on the user's own connection by a worker
// thread, so that the window stays alive and Stop can end a long statement. While the worker
// runs, the connection's thread keeps away from the connection; the runner touches only the
// library and the connection's handle, under SQLite's own mutex, and the connection keeps the
// books of what ran once the worker is done (AfterExternalStatements, ReportExternalStatement).
#include "Vmx.Data.Params.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <atomic>
#include <exception>

struct sqlite3;
struct sqlite3_stmt;

namespace vmx {

class TDLSQLiteDatabase;
class TSQLite3Driver;

class TSQLiteScriptRunner
{
public:
    // Made on the connection's thread, before the worker starts.
    explicit TSQLiteScriptRunner(TDLSQLiteDatabase &Database);
    TSQLiteScriptRunner(const TSQLiteScriptRunner &) = delete;
    TSQLiteScriptRunner &operator=(const TSQLiteScriptRunner &) = delete;

    // Compiles one statement of the script. False when it does not compile (Error tells why);
    // Statement stays nullptr for a text of nothing but comments.
    bool Compile(QStringView SQL, sqlite3_stmt *&Statement);
    void Finalize(sqlite3_stmt *&Statement);
    // The compiled statement's parameters in order, each with the value of the one of the
    // same name in Given where there is one; true when any is left without a value.
    bool TakeParams(sqlite3_stmt *Statement, const TParams &Given, TParams &Params) const;
    // False when a value does not go in (Error tells why).
    bool Bind(sqlite3_stmt *Statement, const TParams &Params);

    enum class TStep { Row, Done, Stopped, Failed };
    // One step; Stopped when Stop was set and ended the statement. TimeNs is what it took.
    TStep Step(sqlite3_stmt *Statement, const std::atomic<bool> &Stop, quint64 &TimeNs);

    // What changes() counts for Statement, run through: the rows it inserted, updated or
    // deleted itself, its triggers' and foreign key actions' left out; 0 for a statement SQLite
    // calls read-only.
    int OwnRowsChanged(sqlite3_stmt *Statement);

    // Every row SQLite counted as changed on the connection so far, triggers' included.
    qint64 TotalChanges();

    // A statement that writes and hands rows back (RETURNING).
    bool ReturnsRowsOfAWrite(sqlite3_stmt *Statement);
    // Steps such a statement to its end, its rows kept as a SELECT of their values, each
    // written by SQLite's quote() and named as the statement names its columns: the rows can
    // be shown and read again without running the statement again. Row or Done when it ran
    // through.
    TStep StepToValues(sqlite3_stmt *Statement, const std::atomic<bool> &Stop, QString &ValuesSelect,
                       quint64 &TimeNs);

    // The last failure, as the connection would raise it: SQLite's own text (the built-in one
    // when the connection has none), and a note when the whole transaction was undone.
    std::exception_ptr Error() const { return FError; }
    int ErrorCode() const { return FErrorCode; }
    // Where in the statement's text SQLite places the error it reported last (a position of
    // the text as given, counted in UTF-16 units); -1 when it names no place, or the library
    // cannot tell.
    qsizetype ErrorOffset() const { return FErrorOffset; }
    // A transaction was open when a statement that failed or was stopped started.
    bool TransactionWasOpen() const { return FTransactionWasOpen; }

private:
    void Fail(int Code, bool TransactionBefore, const QByteArray *Utf8 = nullptr);
    void Lock();
    void Unlock();
    TSQLite3Driver &FDriver;
    sqlite3 *FHandle;
    std::exception_ptr FError;
    int FErrorCode = 0;
    qsizetype FErrorOffset = -1;
    int (*FErrorOffsetEntry)(sqlite3 *) = nullptr;
    bool FTransactionWasOpen = false;
};

} // namespace vmx
