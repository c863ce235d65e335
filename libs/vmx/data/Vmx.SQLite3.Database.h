#pragma once
// The SQLite connection: opens one database file through the process driver, runs every
// statement of the program, follows transactions and savepoints, answers schema questions
// and reads or writes pragmas. Keys stay in memory and never leave it inside a text.
#include "Vmx.DLTypeMappings.h"
#include "Vmx.Data.Events.h"
#include "Vmx.Data.Params.h"
#include "Vmx.DataSet.RecordClass.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.SQLClasses.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.System.Encoding.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace vmx {

class TDLSQLiteDatabase;
class TSQLiteSchemaFacts;

enum TDatabaseStatus { dsConnected, dsDisconnected, dsUnavailable, dsAccessError };

// The largest BLOB that record loading takes in at once (the application sets it).
extern int MaxBlobSize;

// What a statement text is, as far as the connection's bookkeeping needs it. Row changes and
// queries are known by their first word; everything else is asked of the parsed-statement
// cache.
struct TStatementInfo
{
    TSQLCommand Command = scUnknown; // of the main statement (WITH ... INSERT is scInsert)
    QString SavepointName;           // SAVEPOINT, RELEASE, ROLLBACK TO; unquoted
    QString DatabaseName;            // ATTACH ... AS name, DETACH name; unquoted
    QString PragmaName;              // without schema, unquoted
    QString PragmaSchema;            // PRAGMA schema.name: the schema, unquoted; empty without one
    QString PragmaValue;             // as written (quotes kept)
    QByteArray EncryptionKey;        // ATTACH ... KEY; empty without one
    // The text holds the word "encoding" anywhere: what the connection knows of its text
    // encoding may be out of date after it ran. Noted once for a statement kept prepared.
    bool MentionsEncoding = false;
    // The text holds the word "key" anywhere, so that showing it needs RedactSQLKeys; true
    // unless classified, so that a text no one looked at is never shown unredacted. Noted once
    // for a statement kept prepared: a post shows its text to every listener without a scan.
    bool MayHoldKey = true;
};
TStatementInfo ClassifyStatement(const QString &SQL);
TSQLCommand GetMainSQLCommand(const QString &SQL);

// The text with every key literal of ATTACH ... KEY and of the key pragmas replaced, so that
// it can be shown or logged. Secrets, when given, receives the replaced texts.
QString RedactSQLKeys(const QString &SQL, QStringList *Secrets = nullptr);
// The text with every such key literal left out, for a copy written without the user asking.
QString OmitSQLKeys(const QString &SQL);
// The same for a statement classified already: a text without the word is shown as it is.
inline QString RedactSQLKeys(const TStatementInfo &Info, const QString &SQL)
{
    return Info.MayHoldKey ? RedactSQLKeys(SQL) : SQL;
}

// At most the first 5 lines of the trimmed text, "..." appended when lines were cut.
QString AbbreviateSQL(const QString &SQL);

// 3 for "SQLite format 3", 2 for a version-2 header, 0 otherwise (missing file included).
int GetSQLiteFileVersion(const QString &FileName);

// Names of the open savepoints, oldest first; names compare ignoring ASCII case.
class TSavepointList
{
public:
    void Savepoint(const QString &Name) { FItems.append(Name); }
    void Release(const QString &Name);
    void Rollback(const QString &Name);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const QString &operator[](int Index) const { return FItems.at(Index); }
    const QStringList &Items() const { return FItems; }

private:
    int IndexOfNewest(const QString &Name) const;
    QStringList FItems;
};

// The column values of one row, copied out of its statement (sqlite3_value_dup) so that they
// outlive its next step and can be read on another thread than the one that stepped it.
class TCopiedRow
{
public:
    // Copies the current row of Statement; empty where the library cannot copy values.
    TCopiedRow(TSQLite3Driver &Driver, sqlite3_stmt *Statement);
    ~TCopiedRow();
    TCopiedRow(TCopiedRow &&Other) noexcept;
    TCopiedRow &operator=(TCopiedRow &&) = delete;
    TCopiedRow(const TCopiedRow &) = delete;
    TCopiedRow &operator=(const TCopiedRow &) = delete;
    // Whether the driver can copy rows at all.
    static bool Supported(const TSQLite3Driver &Driver)
    {
        return Driver.sqlite3_value_dup && Driver.sqlite3_value_free && Driver.sqlite3_data_count;
    }
    int Count() const { return int(FValues.size()); }
    sqlite3_value *Value(int Column) const { return FValues[size_t(Column)]; }
    // False where SQLite could not copy a value (out of memory): the row is not to be shown.
    bool Complete() const { return FComplete; }

private:
    TSQLite3Driver *FDriver;
    std::vector<sqlite3_value *> FValues;
    bool FComplete = true;
};

// One SQL text cut into statements, prepared and stepped one at a time.
class TSQLiteSQLHandle
{
public:
    TSQLiteSQLHandle(const QString &SQL, TDLSQLiteDatabase *Database);
    ~TSQLiteSQLHandle();
    TSQLiteSQLHandle(const TSQLiteSQLHandle &) = delete;
    TSQLiteSQLHandle &operator=(const TSQLiteSQLHandle &) = delete;

    bool Complete() const { return FNext >= FItems.size(); }
    QString CurrentStatement() const;
    bool Prepared() const { return FSQLHandle != nullptr; }
    sqlite3_stmt *Statement() const { return FSQLHandle; }
    void Reset();
    void Finalize();
    // Rows stepped since the statement was prepared or reset; a statement that resumes a
    // result part-way starts its count where the rows it continues end.
    qint64 SteppedRows() const { return FLastSteppedRecNo; }
    void SetSteppedRows(qint64 Value) { FLastSteppedRecNo = Value; }
    int StatementCount() const { return int(FItems.size()); }
    // The current statement, prepared, as a handle of its own; this one goes on with the next.
    std::unique_ptr<TSQLiteSQLHandle> TakeCurrent();
    // The statement's first step was taken apart (a sort on a worker), with this result: the
    // next step of its reader takes it instead of stepping again.
    void SetPendingStep(int Result) { FPendingStep = Result; }
    bool HasPendingStep() const { return FPendingStep >= 0; }
    bool TakePendingStep(int &Result)
    {
        if (FPendingStep < 0)
            return false;
        Result = std::exchange(FPendingStep, -1);
        return true;
    }
    // The statement's rows are counted by stepping through all of them (SteppedRows once it is
    // done), for a result SQLite cannot count as a subquery.
    bool CountsBySteps() const { return FCountsBySteps; }
    void SetCountsBySteps(bool Value) { FCountsBySteps = Value; }
    // The files' counters (TDLSQLiteDatabase::FileDataVersions, GetTotalChanges) taken before
    // such a count began: stepped to its end, it no longer holds its read, so counters taken
    // after it may already be of a commit it did not see.
    void NoteCountedFrom(std::vector<quint32> Versions, int Changes)
    {
        FCountedVersions = std::move(Versions);
        FCountedChanges = Changes;
    }
    const std::vector<quint32> &CountedVersions() const { return FCountedVersions; }
    int CountedChanges() const { return FCountedChanges; }
    // Rows stepped apart and copied (TSQLiteReadApart's Keep): they are the statement's next
    // rows, numbered from SteppedRows on, and its reader takes them before any step of its own
    // (and the pending step, which then tells how the statement went on after them). The
    // statement stands on the last of them.
    void SetRowsAhead(std::deque<TCopiedRow> Rows) { FRowsAhead = std::move(Rows); }
    bool HasRowsAhead() const { return !FRowsAhead.empty(); }
    TCopiedRow TakeRowAhead()
    {
        TCopiedRow row = std::move(FRowsAhead.front());
        FRowsAhead.pop_front();
        return row;
    }

private:
    friend class TDLSQLiteDatabase;
    TDLSQLiteDatabase *FDatabase;
    QStringList FItems;
    sqlite3_stmt *FSQLHandle = nullptr;
    qsizetype FCurrent = -1;
    qsizetype FNext = 0;
    qint64 FLastSteppedRecNo = 0;
    int FPendingStep = -1;
    bool FCountsBySteps = false;
    std::vector<quint32> FCountedVersions;
    int FCountedChanges = 0;
    std::deque<TCopiedRow> FRowsAhead;
    // Reset by every use as soon as it is done (the write-back's statements): it never holds
    // a read open, and the reset before another statement writes would only repeat that.
    bool FResetAfterUse = false;
};

enum TPragmaFlag { pfRead = 1, pfWrite = 2 };
enum TPragmaType { ptBoolean, ptEnum, ptInteger, ptString, ptList };
enum TPragmaCategory { pcLibrary, pcDatabase };

class TSQLitePragmaOption
{
public:
    TSQLitePragmaOption(TDLSQLiteDatabase *Owner, QString Name, int Flags, TPragmaType Type,
                        TPragmaCategory Category, QStringList Values);
    const QString &Name() const { return FName; }
    int Flags() const { return FFlags; }
    TPragmaType PragmaType() const { return FPragmaType; }
    TPragmaCategory PragmaCategory() const { return FPragmaCategory; }
    const QStringList &Values() const { return FValues; }

    QString GetValue(const QString &Database = QString()) const;
    // The value as it is written after "=", checked against the pragma's kind so that it can
    // never carry a second statement: a whole number bare, a Boolean or enumeration value only
    // from the list (as the list spells it) in double quotes, any other text in double quotes
    // with inner ones doubled. Raises "Invalid value for pragma <name>: <value>" otherwise.
    QString SQLValue(const QString &Value) const;
    // Writes SQLValue(Value); nothing runs when it raises.
    void SetValue(const QString &Database, const QString &Value) const;

private:
    QString QualifiedName(const QString &Database) const;
    TDLSQLiteDatabase *FOwner;
    QString FName;
    int FFlags;
    TPragmaType FPragmaType;
    TPragmaCategory FPragmaCategory;
    QStringList FValues;
};

// The three values chosen when a database is made.
class TSQLiteDatabaseParams
{
public:
    explicit TSQLiteDatabaseParams(TDLSQLiteDatabase *Owner) : FOwner(Owner) {}
    int AutoVacuum() const;
    void SetAutoVacuum(int Value);
    int PageSize() const;
    void SetPageSize(int Value);
    QString Encoding() const;
    void SetEncoding(const QString &Value);

private:
    TDLSQLiteDatabase *FOwner;
};

// When something has to run again and again: the connection's idle-statement check. Tests
// give their own, together with their own clock.
class IRepeatScheduler
{
public:
    virtual ~IRepeatScheduler() = default;
    // Calls Tick every IntervalMs until Tick answers false or the scheduler is destroyed.
    virtual void Every(int IntervalMs, std::function<bool()> Tick) = 0;
};
// Milliseconds of a monotonic clock.
using TMonotonicClock = std::function<qint64()>;
// A QTimer on the calling thread; every tick passes through GuardedCall.
std::unique_ptr<IRepeatScheduler> CreateTimerScheduler();
qint64 SteadyClockMs();

// One column of a table, as table_info and the type mappings describe it.
struct TFieldRecord
{
    QString FieldName;
    QString OriginalFieldName;
    QString FullSQLType;
    QString SQLType;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int Scale = -1;
    bool Required = false;
    QString DefaultValue;
    bool Generated = false;
};

using TFieldRecordArray = std::vector<TFieldRecord>;

struct TIndexRecord
{
    QString IndexName;
    bool Primary = false;
    bool Unique = false;
};

// A field definition with what the declared type of its source column says.
class TSQLiteFieldDef : public TFieldDef
{
public:
    TSQLiteFieldDef() { Scale = -1; }
    QString FullSQLType;        // the declared type as written
    QString SQLType;            // the declared type without its size part
    QString DefaultValue;       // the column's default as SQL text
    QString OriginalFieldName;  // the source column
};

class TSQLiteFieldDefs : public TFieldDefs
{
public:
    // The definition at Index; nullptr when it is of the plain class.
    TSQLiteFieldDef *SQLiteItems(int Index) const { return dynamic_cast<TSQLiteFieldDef *>(Items(Index)); }

protected:
    std::unique_ptr<TFieldDef> NewFieldDef() const override { return std::make_unique<TSQLiteFieldDef>(); }
};

// Told by the connection what becomes of it: the datasets that read through it.
class ISQLiteDatabaseClient
{
public:
    virtual ~ISQLiteDatabaseClient() = default;
    // The connection goes; it can still finalize the client's statements.
    virtual void DatabaseDestroyed() = 0;
    // SQLite rolled back the whole transaction after a failed statement: rows read since it
    // began may no longer be in the file.
    virtual void TransactionRolledBack() = 0;
};

enum TStringOption : unsigned { soUseMemo = 1, soUseDefaultSize = 2 };
using TStringOptions = unsigned;

// The published events are the single slots the binders take over by name; the std::function
// hooks of the same names beside them serve code of the data layer and run first.
class TDLSQLiteDatabase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNotifyEvent AfterConnect MEMBER FAfterConnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent BeforeDisconnect MEMBER FBeforeDisconnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent AfterDisconnect MEMBER FAfterDisconnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChangeEvent)
    Q_PROPERTY(vmx::TNotifyEvent OnRenameAlias MEMBER FOnRenameAliasEvent)
    Q_PROPERTY(vmx::TSQLEvent BeforeExecute MEMBER FBeforeExecuteEvent)
    Q_PROPERTY(vmx::TSQLEvent AfterExecute MEMBER FAfterExecuteEvent)
    Q_PROPERTY(vmx::TSQLAfterEvent AfterPrepare MEMBER FAfterPrepareEvent)
    Q_PROPERTY(vmx::TProfileEvent OnProfile MEMBER FOnProfileEvent)
    Q_PROPERTY(vmx::TProgressEvent OnProgress MEMBER FOnProgressEvent)

public:
    using TSQLEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL)>;
    using TSQLAfterEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL, int ErrorCode)>;
    using TProfileEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL, quint64 Time)>;
    using TProgressEvent = std::function<void(TDLSQLiteDatabase *Sender, bool &Continue)>;
    using TNotifyEvent = std::function<void(TDLSQLiteDatabase *Sender)>;

    // Driver nullptr: the process driver. Scheduler nullptr: a timer on this thread.
    explicit TDLSQLiteDatabase(TSQLite3Driver *Driver = nullptr,
                               std::unique_ptr<IRepeatScheduler> Scheduler = nullptr,
                               TMonotonicClock Clock = nullptr);
    virtual ~TDLSQLiteDatabase();
    TDLSQLiteDatabase(const TDLSQLiteDatabase &) = delete;
    TDLSQLiteDatabase &operator=(const TDLSQLiteDatabase &) = delete;

    // ---- connection
    const QString &AliasName() const { return FAliasName; }
    void SetAliasName(const QString &Value);
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value);
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool Value);
    TSQLite3Driver *SQLite3Driver() const { return FSQLite3Driver; }
    sqlite3 *Handle() const { return FDB; }
    bool Connected() const { return FDB != nullptr; }
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    void CreateDatabase(int AutoVacuum, int PageSize, const QString &Encoding, const QByteArray &EncryptionKey);
    TDatabaseStatus Status() const;
    bool Exists() const;
    QByteArray EncryptionKeys(const QString &DatabaseName) const;
    virtual void SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value);
    // Re-encrypts the open encrypted database DatabaseName with Value, the window served
    // meanwhile: the library rewrites every page. A plain database without pages yet is keyed
    // and written so; a plain one with pages, and an empty key, are refused. The key goes to the
    // library as bytes, never into a statement's text.
    void ChangeEncryptionKey(const QString &DatabaseName, const QByteArray &Value);
    // Loads through the C API (the program's own: an extension of the database's record).
    // Switched on at every open.
    bool LoadExtensionEnabled() const { return FLoadExtensionEnabled; }
    void SetLoadExtensionEnabled(bool Value);
    // The SQL function load_extension as well, while loads are enabled at all. Off at every
    // open: a statement the program writes (a filter, a dataset's text) never loads code; it
    // is switched on only while SQL the user typed to run runs.
    bool SQLLoadExtensionEnabled() const { return FSQLLoadExtensionEnabled; }
    void SetSQLLoadExtensionEnabled(bool Value);
    bool AutoInstallGenericCollations = false;
    void Interrupt();
    // Whether no statement of the connection but Statement is under way, so that an interrupt
    // would end that one alone. Asked by the owning thread while no other thread steps.
    bool NoOtherStatementRuns(sqlite3_stmt *Statement) const;
    // Runs Wait, a wait for another thread's step on this connection, with the turns of the
    // handle (THandleTurn) that the calling thread holds given back meanwhile and taken again
    // afterwards: that step may need the handle to come to its end. Turns of another thread
    // than the owning one are not counted, and are kept.
    void WaitWithTurnsGivenBack(const std::function<void()> &Wait);
    // The owning thread holds a turn of the handle, and is the calling thread.
    bool TurnHeldHere() const;
    // While Flag is set and true, every statement on the connection, on whichever thread it
    // runs, stops at its next progress check. Interrupt alone can miss a statement that is
    // about to start: SQLite forgets an interrupt that comes while none of the connection's
    // statements runs. Flag must outlive its setting.
    void SetStopFlag(std::atomic<bool> *Flag)
    {
        FStopFlag = Flag;
        FStopInterrupts = true;
    }
    // Clears Flag, unless another has taken its place meanwhile.
    void ClearStopFlag(std::atomic<bool> *Flag) { FStopFlag.compare_exchange_strong(Flag, nullptr); }
    // Sets the stop flag, when one is set: the statements of whoever set it stop.
    void StopFlagged();
    // While one lives, every statement this thread steps, on any connection, stops at its next
    // progress check once Stop is set, whatever stop flag the connection has meanwhile (a step
    // of the owning thread's work handed to a thread of its own sets one of its own). For a
    // worker that steps statements on the handle: its Stop ends its own statements only, and
    // a read of the owning thread that waited for the handle goes on once it has let go.
    class TThreadStop
    {
    public:
        explicit TThreadStop(const std::atomic<bool> &Stop);
        ~TThreadStop();
        TThreadStop(const TThreadStop &) = delete;
        TThreadStop &operator=(const TThreadStop &) = delete;

    private:
        const std::atomic<bool> *m_previous;
    };
    // Ends what holds the handle on another thread without waiting for it: the registered
    // handle users' aborts (AddHandleUser) and the flagged statements (StopFlagged). Called on
    // the owning thread by a Stop given while it waits for the handle; touches no statement.
    void StopHandleHolders();
    // A worker stepping a statement on the handle (a script of the SQL tab) holds SQLite's mutex
    // of the connection for as long as the statement runs, and any call of another thread on
    // the handle waits for it inside the library. Code of the owning thread takes its turn
    // first: while another thread holds the handle it waits here, asking the work's progress
    // question (inside stoppable work) or else the wait's (TServedWait), and a Stop given
    // meanwhile stops what holds the handle (StopHandleHolders). The
    // turn lasts as long as the guard, so that the worker cannot come between two calls of one
    // read. Work registered as ahead (AddHandleUser) is waited for in the same way by the first
    // turn of what the owning thread starts after it, until the work is over.
    //
    // The order of the locks: SQLite's mutex of the connection is the only lock the owning
    // thread waits for, and it waits for it holding none of its own (a turn inside a turn of
    // the same thread is taken at once, the mutex being recursive). So the owning thread never
    // waits for another thread while it holds a turn: a Stop during the wait only sets flags
    // (the handle users' aborts), a close or quit asked meanwhile is done after the wait, and a
    // step of its own handed to another thread gives its turns back first (StepApart). A worker
    // holds the mutex only while it steps, and while it waits for the owning thread (a prompt,
    // its end) it holds nothing prepared and no mutex.
    class THandleTurn
    {
    public:
        explicit THandleTurn(const TDLSQLiteDatabase &Database);
        ~THandleTurn();
        THandleTurn(const THandleTurn &) = delete;
        THandleTurn &operator=(const THandleTurn &) = delete;

    private:
        TSQLite3Driver *FDriver = nullptr;
        sqlite3_mutex *FMutex = nullptr;
        // The owning thread's count of turns it holds, when this turn is one of them.
        int *FHeld = nullptr;
    };
    // Waits on the owning thread until Done answers true, asking the wait's question
    // (TServedWait) as a wait for the handle does, with Caption and no Stop: for a worker
    // already stopped that still holds the handle in a step SQLite runs to its end (dropping a
    // large table), which the window must not wait for unserved. False, at once, when nothing
    // answers the question (no server, another thread): the caller then waits plainly. The
    // connection may go while it waits; nothing of it is touched afterwards.
    bool ServeWait(const QString &Caption, const std::function<bool()> &Done);
    // The owning thread is waiting for the handle: what a worker posts to it meanwhile (the end
    // of its run) waits as well, instead of running inside the read that waits.
    bool WaitingForHandle() const { return FHandleWaits > 0; }
    // Work registered as ahead (AddHandleUser) is going on the connection: what the owning
    // thread would start now on it would wait for that work, and whatever that work hands to
    // this thread meanwhile (a script's shown result) would run inside the wait.
    bool WorkAhead() const { return HandleUserAhead(); }
    // How long a statement waits for a lock another connection holds before SQLite reports the
    // file busy. The wait goes in sleeps of at most 10 ms, each followed by the question a
    // running statement asks (DoOnProgress): a window served from the progress event stays
    // alive meanwhile, and a Stop given there ends the wait, the statement failing as busy.
    static constexpr int LockWaitMs = 3000;
    // The deadline of this connection's lock waits: LockWaitMs, or the number a statement wrote
    // to the busy_timeout pragma (which then reads 0, since the wait is the connection's own).
    int LockWaitDeadlineMs() const { return FLockWaitMs; }
    // Between those sleeps, when no progress event is assigned, the owning thread asks the
    // wait's question (TServedWait) with no Stop, so that a statement outside any stoppable work
    // still lets the window repaint.
    //
    // Runs Work, whose statements on this connection may take long, on the owning thread with
    // the wait's question (TServedWait, Caption) asked from every progress question of its
    // statements, as a grid's long reads are. False when the wait was stopped; the statement
    // failing then is no error. Without a server, or inside other such work, Work just runs.
    bool RunServed(const QString &Caption, const std::function<void()> &Work);
    // The same for the library's own work, which it names (What) for the waiter to word.
    bool RunServed(TWaitFor What, const std::function<void()> &Work);
    // As RunServed, for work that must not end half-way: the end of a transaction or of a
    // savepoint, which SQLite runs to its end anyway (see TStepsApart) and which a Stop could
    // only turn into a failure after the fact. Each statement is stepped apart, so that the
    // window is served also while SQLite writes or plays back its journal in one step. Work's
    // failures reach the caller.
    void RunServedToItsEnd(const QString &Caption, const std::function<void()> &Work);

private:
    void RunServedToItsEnd(TWaitInfo Info, const std::function<void()> &Work);
    bool RunAnswered(TWaitInfo Info, const std::function<void()> &Work);

public:
    // While one lives, each statement the connection steps inside such work (OnProgress
    // assigned, on the connection's thread) is stepped by a thread of its own, this thread
    // asking the progress question every 10 ms meanwhile: for statements that SQLite runs in
    // one step that never asks it (emptying a table without triggers, dropping a table or an
    // index, undoing a large change). A writing statement that Stop comes before or during
    // fails as interrupted, the change it made staying until the caller's savepoint undoes it;
    // a statement that only ends a transaction or savepoint always runs to its end.
    // FinishWrites: a writing statement that Stop comes during runs on to its end as well, and
    // only then fails as interrupted. SQLite can stop a write part-way only by rolling back the
    // whole transaction, which may be one the user began; run to its end, the caller's
    // savepoint undoes just what it did. The window is served meanwhile all the same.
    class TStepsApart
    {
    public:
        explicit TStepsApart(TDLSQLiteDatabase &Database, bool FinishWrites = false)
            : m_db(Database), m_finishedWritesBefore(Database.FFinishWrites)
        {
            ++m_db.FStepsApart;
            m_db.FFinishWrites = m_db.FFinishWrites || FinishWrites;
        }
        ~TStepsApart()
        {
            --m_db.FStepsApart;
            m_db.FFinishWrites = m_finishedWritesBefore;
        }
        TStepsApart(const TStepsApart &) = delete;
        TStepsApart &operator=(const TStepsApart &) = delete;

    private:
        TDLSQLiteDatabase &m_db;
        bool m_finishedWritesBefore;
    };
    // One step of Statement, to which the window is served meanwhile when the owning thread
    // steps it inside such work (OnProgress assigned): stepped by a thread of its own as
    // TStepsApart has it, so that a phase in which SQLite never asks the progress question (the
    // final merge of a sort, counting a table's pages) does not freeze the window. Stop ends a
    // reading statement as well, as interrupted even when its step got through; a writing one
    // as TStepsApart says. Elsewhere a plain step. SQL: the statement's text, for the listeners
    // of finished statements, whom the other thread cannot tell.
    int StepServed(sqlite3_stmt *Statement, const QString &SQL);
    int GetChanges() const;
    int GetTotalChanges() const;
    qint64 GetLastInsertRowID() const;
    bool DatabaseReadOnly(const QString &Database) const;
    void CheckConnected() const;

    TNotifyEvent OnRenameAlias;
    TSQLEvent BeforePrepare;
    TSQLAfterEvent AfterPrepare;
    TSQLEvent BeforeExecute;
    TSQLEvent AfterExecute;
    TProfileEvent OnProfile;
    TProgressEvent OnProgress;
    TNotifyEvent OnChange;

    // The published events (see the class comment).
    vmx::TNotifyEvent FAfterConnectEvent;
    vmx::TNotifyEvent FBeforeDisconnectEvent;
    vmx::TNotifyEvent FAfterDisconnectEvent;
    vmx::TNotifyEvent FOnChangeEvent;
    vmx::TNotifyEvent FOnRenameAliasEvent;
    vmx::TSQLEvent FBeforeExecuteEvent;
    vmx::TSQLEvent FAfterExecuteEvent;
    vmx::TSQLAfterEvent FAfterPrepareEvent;
    vmx::TProfileEvent FOnProfileEvent;
    vmx::TProgressEvent FOnProgressEvent;

    // ---- type mappings
    const TDLTypeMappings &TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings &Value) { FTypeMappings.Assign(Value); }
    bool SupportsDataType(TFieldType DataType) const { return FTypeMappings.SupportsDataType(DataType); }
    QString DataTypeToSQLStr(TFieldType DataType) const { return FTypeMappings.DataTypeToSQLStr(DataType); }
    QString DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const
    {
        return FTypeMappings.DataTypeToSQLStr(DataType, Size, Scale);
    }
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const
    {
        FTypeMappings.SQLStrToDataType(DeclaredType, DataType, Size, Scale);
    }

    // ---- datasets on this connection
    int DefaultFieldSize() const { return FDefaultFieldSize; }
    void SetDefaultFieldSize(int Value) { FDefaultFieldSize = Value; }
    TStringOptions StringOptions() const { return FStringOptions; }
    // Never empty: a set without either member becomes soUseMemo.
    void SetStringOptions(TStringOptions Value);
    // The text encoding of the main database, read once and kept until a statement that may
    // change it.
    TEncodingPtr Encoding();
    TRecDataClass RecDataClass() const;
    TFieldFactory GetFieldClass(TFieldType FieldType) const;
    // Rows fetched since the last progress question (record loading asks every 100 rows).
    int StepCounter = 0;
    virtual void DoOnProgress(bool &Continue);
    // The bookkeeping around a statement that the caller steps itself; with Info, what the
    // caller already knows of the statement. Reading: the caller's own handle of it, which the
    // reset of the others before a statement that may write leaves where it stands (its first
    // step may have been taken apart already).
    void BeforeStatementExecute(const QString &SQL);
    void AfterStatementExecuted(const QString &SQL);
    virtual void BeforeStatementExecute(const TStatementInfo &Info, const QString &SQL,
                                        const TSQLiteSQLHandle *Reading = nullptr);
    virtual void AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL);

    // ---- statements
    std::unique_ptr<TSQLiteSQLHandle> CreateSQLHandle(const QString &SQL);
    // A handle that owns Statement, prepared from SQL on Handle() elsewhere (on a worker), so
    // that it is read without being compiled again.
    std::unique_ptr<TSQLiteSQLHandle> AdoptStatement(const QString &SQL, sqlite3_stmt *Statement);
    void Prepare(TSQLiteSQLHandle *SQLHandle);
    void ExecuteNext(TSQLiteSQLHandle *SQLHandle);
    void Execute(const QString &SQL);
    void Execute(const QString &SQL, const TParams &Params);
    void Execute(const QString &SQL, std::initializer_list<Value> Values);
    // One statement that a script's reader cut from its text (as SplitSQLStatementRanges
    // cuts), run as Execute runs it without being cut again. A text with anything after the
    // end of the statement SQLite reads goes through Execute after all.
    void ExecuteStatement(const QString &SQL);
    void BindParams(TSQLiteSQLHandle *SQLHandle, const TParams &Params);
    // Binds Params to a statement that the caller prepared on the handle itself; touches
    // nothing of the connection, so a worker may call it. Returns the first failing result
    // code, SQLITE_OK when all went in; a value that cannot be bound raises.
    static int BindParamValues(TSQLite3Driver &Driver, sqlite3_stmt *Statement, const TParams &Params);
    void GetParamNames(const QString &SQL, QStringList &ParamNames);
    void CreateParams(const QString &SQL, TParams &Params);
    int PrepareStatement(const QString &SQL, sqlite3_stmt *&Statement);
    sqlite3_stmt *PrepareChecked(const QString &SQL);
    QString GetStringValue(const QString &SQL);
    void GetValues(const QString &SQL, QStringList &Values);
    // Bind, when given, gives the statement (and the count around it) the values its rows are
    // read with.
    int GetRecordCount(const QString &SQL, const std::function<void(TSQLiteSQLHandle *)> &Bind = nullptr);
    bool HasSQLCursor(const QString &SQL);
    // Asked of the shared parsed-statement cache, so asking again costs no parse.
    static bool IsSelectSQL(const QString &SQL);
    static bool IsSimpleSelect(const QString &SQL);
    static bool HasOrderBy(const QString &SQL);
    // Whether SQLite prepares the statement and, a SELECT, steps it once: its first row may
    // cost as much as all of them.
    bool IsValidSQL(const QString &SQL);
    // Whether SQLite prepares the statement (its syntax and names), which costs no row.
    bool Compiles(const QString &SQL);
    void CheckValidSQL(const QString &SQL);
    void GetFieldNamesFromSQL(const QString &SQL, QStringList &List);
    void ResetHandles(const TSQLiteSQLHandle *Except = nullptr);
    // The first statement of the text, its rows as text (NULL reads as an empty text).
    IRecordSetPtr GetRecordSet(const QString &SQL);
    // Set by record loading when it leaves a statement open between fetches.
    void SetLastLockTime() { FLastLockTime = FClock(); }
    qint64 LastLockTime() const { return FLastLockTime; }
    int OpenHandleCount() const { return int(FSQLHandles.size()); }
    // A statement its caller keeps prepared to run again and again (the write-back's): it
    // holds exactly one statement, is reset after every use, so it never holds a read open,
    // and is prepared again after a close of the connection finalized it. nullptr for a text
    // of no or several statements.
    std::unique_ptr<TSQLiteSQLHandle> CreateKeptStatement(const QString &SQL);
    void PrepareKept(TSQLiteSQLHandle *SQLHandle);
    // Binds Params to a kept statement and steps it once, as Execute does.
    void ExecuteKept(TSQLiteSQLHandle *SQLHandle, const TStatementInfo &Info, const TParams &Params);

    ESQLiteException CreateError(const QString &Msg, bool IsFatal) const;
    int CheckResult(int ErrorCode, const QString &SQL, const TParams *Params = nullptr);
    // A "no such function" error names the schema objects whose text calls the function.
    void NameFunctionCallers(ESQLiteException &E, const QString &SQL);
    // All the program adds to SQLite's message of an error SQL met: the function's callers,
    // the statement and its parameters, why a write was refused.
    void ExplainError(ESQLiteException &E, const QString &SQL, const TParams *Params);
    // Raises the refusal of a text SQLite would read otherwise than it stands (one holding a
    // NUL, where SQLite stops reading); returns when it reads as it stands.
    void CheckReadsWhole(const QString &SQL) const;
    void AddExceptionDetails(ESQLiteException &E, const QString &SQL, const TParams *Params) const;

    // ---- transactions
    bool InTransaction() const;
    // After statements that a worker stepped on the handle while this thread kept away from
    // the connection: a transaction that was open when they began and is gone now took its
    // savepoints with it, and the datasets learn that their rows may be gone too.
    void AfterExternalStatements(bool TransactionWasOpen);
    // The statements such a worker ran reach this connection's listeners as its own do, once
    // the worker is done: each with the time it took (OnProfile), and a failing one with its
    // result code (AfterPrepare, the hook that carries one), so the log misses none of them.
    bool HasStatementListeners() const;
    void ReportExternalStatement(const QString &SQL, quint64 Time);
    void ReportExternalFailure(const QString &SQL, int ErrorCode);
    // Work that steps statements on Handle() from another thread registers how to end it.
    // Before the handle closes (Close, destruction) every registered stop is called once, on
    // this connection's thread, and dropped: on return its worker must hold nothing prepared
    // on the handle and touch it no more. Abort, when given, is what a Stop the user gives
    // while this thread waits for the handle calls (StopHandleHolders): it asks the worker to
    // stop its statement as the user's own stop of that work would, and returns at once; it
    // must neither wait for the worker nor use the connection, since the thread that calls it
    // is in the middle of a read that waits for the handle.
    // Ahead, when given, stands for the work while it reads true: what the owning thread starts
    // on the connection meanwhile (its first turn of the handle) waits for it as for a statement
    // that holds the handle, also before the work's first statement has taken the handle and
    // between two of them, so that SQLite sees what the user asked for in the order it was
    // asked. A turn inside a turn, and one taken from inside a statement of the owning thread,
    // does not wait: that thread holds the handle the work needs.
    // GiveWay, when given, is what a turn of the owning thread calls when it finds the handle
    // held (by a read apart, see TSQLiteReadApart): it ends the work's statement and returns
    // once the work holds the handle no more, which the turn then takes without serving the
    // window meanwhile.
    int AddHandleUser(std::function<void()> Stop, std::function<void()> Abort = nullptr,
                      const std::atomic<bool> *Ahead = nullptr, std::function<void()> GiveWay = nullptr);
    void RemoveHandleUser(int Id);
    void BeginTransaction();
    void Commit();
    void Rollback();
    // Runs Work inside the savepoint Name: what it wrote stays when it returns; when it throws
    // nothing of it stays (the user's own transaction goes on, one the savepoint began is
    // rolled back) and its exception goes on to the caller.
    void RunInSavepoint(const QString &Name, const std::function<void()> &Work);
    int SavepointCount() const { return FSavepoints.Count(); }
    QString Savepoints(int Index) const;
    bool HasPendingChanges();

    // ---- pragmas
    int PragmaCount() const { return int(FPragmas.size()); }
    TSQLitePragmaOption *Pragma(int Index) const;
    TSQLitePragmaOption *PragmaByName(const QString &Name) const;
    TSQLiteDatabaseParams &DatabaseParams() { return FDatabaseParams; }
    QString IntegrityCheck();

    // ---- schema questions
    void RefreshDatabaseList();
    void GetDatabases(QStringList &List) const { List = FDatabases; }
    void GetDatabaseNames(QStringList &List) const;
    bool IsKnownSchema(const QString &Schema) const;
    void GetTableNames(const QString &DatabaseName, QStringList &TableNames, bool SystemTables,
                       bool ShadowTables, bool QualifyTableNames);
    void GetTableNames(QStringList &List, bool SystemTables);
    void GetViewNames(const QString &DatabaseName, QStringList &ViewNames, bool QualifyViewNames);
    void GetTriggerNames(const QString &DatabaseName, QStringList &Names, bool QualifyTriggerNames);
    void GetIndexNames(const QString &DatabaseName, QStringList &IndexNames, bool SystemIndexes,
                       bool QualifyIndexNames);
    // Every schema of the connection in turn, names qualified (tables without shadow tables).
    void GetViewNames(QStringList &List);
    void GetTriggerNames(QStringList &List);
    void GetIndexNames(QStringList &List, bool SystemIndexes);
    void GetIndexNamesOfTable(const QString &TableName, QStringList &IndexNames);
    void GetTriggerNamesOfTable(const QString &TableName, QStringList &TriggerNames);
    // Temporary triggers that fire on the table, whichever schema holds it.
    void GetTemporaryTriggerNames(const QString &TableName, QStringList &TriggerNames);
    QString GetObjectDDL(const QString &OwnerName, const QString &ObjectName);
    QString GetTriggerDDL(const QString &OwnerName, const QString &ObjectName, bool IsTemporary);
    bool ObjectExists(const QString &ObjectName);
    bool TableExists(const QString &TableName);
    bool ViewExists(const QString &ViewName);
    bool IsTemporaryTable(const QString &TableName) const;
    bool IsTemporaryView(const QString &ViewName) const { return IsTemporaryTable(ViewName); }
    bool IsTempTrigger(const QString &TriggerName);
    static bool IsSystemTable(const QString &TableName);
    bool IsVirtualTable(const QString &TableName);
    bool IsVirtualTable(const QString &TableName, QString &ModuleName);
    bool IsFtsVirtualTable(const QString &TableName);
    bool IsFtsShadowTable(const QString &TableName);
    bool IsRtreeShadowTable(const QString &TableName);
    bool CanModifyTable(const QString &TableName);
    bool IsWithoutRowID(const QString &TableName);
    bool IsStrict(const QString &TableName);
    bool IsCreateTableDDL(const QString &ObjectName);
    bool IsRowIDField(const QString &TableName, const QString &FieldName);
    void GetRowIDFields(const QString &TableName, QStringList &List);
    QString GetRowIDFieldName(const QString &TableName);
    // Columns with a non-zero pk, in key order.
    void GetPrimaryKeyColumns(const QString &TableName, QStringList &Columns);
    QString GetKeyFieldNames(const QString &TableName);
    // The columns pragma table_info lists: generated columns are left out.
    void GetFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs);
    // The columns a table is made of, as the schema shows them (pragma table_xinfo): generated
    // columns are kept with Generated set; the hidden columns of a virtual table are skipped.
    void GetSchemaFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs);
    void GetDataFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetDataFieldNamesFromTable(const QString &DatabaseName, const QString &TableName, QStringList &List);
    void GetFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetIndexes(const QString &TableName, std::vector<TIndexRecord> &IndexRecs);
    // The indexes made by CREATE INDEX.
    void GetIndexes(const QString &TableName, QStringList &Indexes);
    // Without an index name: the key columns of the table.
    void GetIndexFields(const QString &TableName, const QString &IndexName, QStringList &Fields);
    // Among the first Last + 1 records; -1 when none is named so.
    static int IndexOfFieldRecord(const QString &Name, const std::vector<TFieldRecord> &FieldRecs, int Last);
    void UpdateIndexDefs(const QString &TableName, TIndexDefs &IndexDefs);
    // Fields nullptr or empty: every column. A table with a rowid gets it as first column.
    QString GetSelectSQL(const QString &TableName, const QStringList *Fields = nullptr);
    QString GetUniqueTableName(const QString &DatabaseName, const QString &Prefix);
    void DropTable(const QString &TableName);
    void DropView(const QString &ViewName);
    void GetCollationNames(const QString &DatabaseName, QStringList &Collations);
    void GetCollationNames(QStringList &Collations) { GetCollationNames(QString(), Collations); }
    void GetFunctionNames(const QString &DatabaseName, QStringList &Functions);
    void GetFunctionNames(QStringList &Functions) { GetFunctionNames(QString(), Functions); }
    // The objects whose CREATE text is known in this schema generation.
    int DDLCacheCount() const;
    // Rises whenever what the connection knows of its schemas is dropped (another file, a
    // changed schema): what a caller worked out from the schema is out of date then.
    int SchemaGeneration() const { return FSchemaGeneration; }
    // What is known of the tables and views, kept for this schema generation.
    TSQLiteSchemaFacts &SchemaFacts() { return *FSchemaFacts; }
    // Reads the schema cookie of every schema of the connection and begins a new schema
    // generation when one moved since the last reading, whoever moved it (this connection or
    // another). Sends no change notice: the change check does. A read of each file's header,
    // for those about to rely on what is known of the schema (an open, a page, a post).
    void NoteSchemaCookies();
    // The column declared INTEGER PRIMARY KEY of a table with rowid, which is the rowid under
    // a name of its own; empty without one.
    QString GetRowIDAliasName(const QString &TableName);

    // ---- change check
    QString GetSchemaVersions();
    QString GetDataVersion();
    void CheckDatabaseChanges();
    // The same check, made on a notice of a change: it does not wait for another connection's
    // lock, nor stop a read apart from the window. False when the file was locked, or such a
    // read was under way, and nothing was checked, to be tried again later.
    bool CheckDatabaseChangesUnlocked();
    // The change check after a statement of this kind: whole, or, when the statement could only
    // have changed rows and no database file changed since the last whole check but by its own
    // commit, just the change count (the version texts cannot have moved then).
    void CheckDatabaseChangesAfter(TSQLCommand Command);
    void DisableChangeNotifications();
    void EnableChangeNotifications();
    bool ChangeNotificationsHeld() const { return FChangeLockCount > 0; }
    const QString &SchemaVersion() const { return FSchemaVersion; }
    const QString &DataVersion() const { return FDataVersion; }
    int TotalChanges() const { return FTotalChanges; }

    // ---- result columns (Vmx.SQLite3.Database.Fields.cpp)
    // One record per column of the prepared statement, typed by its declared type.
    void GetFieldRecs(TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields);
    void GetFieldsFromSQL(const QString &SQL, TFieldRecordArray &Fields);
    // Result column name to declared type; a later column of the same name wins.
    void GetDeclaredTypes(TSQLiteSQLHandle *SQLHandle, QHash<QString, QString> &DeclaredTypes);
    // The datasets on this connection learn here that it goes.
    void AddFreeNotification(ISQLiteDatabaseClient *Client);
    void RemoveFreeNotification(ISQLiteDatabaseClient *Client);

    // Per schema, the library's counter of changes to its file, from any connection; empty
    // when the library cannot tell. Up to date while a statement reads, and after Fresh.
    std::vector<quint32> FileDataVersions(bool Fresh = false) const;

    // ---- attached files and online backup (Vmx.SQLite3.Database.Attach.cpp)
    // Called after every backup step; setting Stop ends the copy after that step.
    using TProgressProc = std::function<void(int Remaining, int PageCount, bool &Stop)>;
    void Attach(const QString &FileName, const QString &Alias, const QByteArray &EncryptionKey);
    void Detach(const QString &Alias);
    // Copies the main database into FileName; the final SQLite result code (0: success).
    // Wait (default: sleep) is called only while the source answers busy or locked.
    int Backup(const QString &FileName, const TProgressProc &Progress,
               const std::function<void(int Milliseconds)> &Wait = nullptr);

protected:
    // One schema of the connection, as pragma database_list names it; name and file are kept
    // apart because either may hold an equals sign.
    struct TSchemaEntry
    {
        QString Name;
        QString File;         // empty for a memory or temporary schema
        QByteArray LibraryName; // the name as the library takes it
    };
    const std::vector<TSchemaEntry> &Schemas() const { return FSchemas; }

    virtual void InternalOpen(bool Create);
    virtual void DoConnect();
    virtual void DoDisconnect();
    // The change notices are held back from now on (true), or given again (false, just before
    // the check that catches up with what happened meanwhile).
    virtual void ChangeNotificationsHeldChanged(bool Held) { Q_UNUSED(Held); }
    // The idle check reset the statements left open: a commit of another connection made
    // while one of them was open shows in the versions only from now on.
    virtual void IdleHandlesReset() {}
    // Calls and drops the registered handle users' stops.
    void EndHandleUsers();

private:
    friend class TSQLiteSQLHandle;
    friend class TSQLitePragmaOption;
    friend class TSQLiteSchemaFacts;
    friend class TSQLiteScriptRunner;
    // What is worked out from the schema is out of date: the definitions, the facts.
    void SchemaChanged();
    // Has the library read every schema table again, after another connection changed it.
    void ReloadLibrarySchema();
    void CheckSavepointSupport();
    // One step of the handle's statement with the bookkeeping around it; the statement is
    // then reset when kept prepared, else finalized. Info nullptr: read from the text.
    void StepStatement(TSQLiteSQLHandle *SQLHandle, const TStatementInfo *Info, bool KeepPrepared);
    // One step of Statement on another thread (RunApart, see TStepsApart); TimeNs is what it took.
    // StopReads: Stop ends a reading statement too (a statement that only ends a transaction
    // or savepoint reads nothing either, and must not be stopped).
    int StepApart(sqlite3_stmt *Statement, quint64 &TimeNs, bool StopReads = false);
    QString PragmaOfEverySchema(const QString &Pragma);
    void ApplyKeyPragma(const TStatementInfo &Info);
    void TakeBusyTimeout();
    // A new connection to the file of Schema reads it with Key (empty: without a key).
    bool KeyOpensSchema(const QString &Schema, const QByteArray &Key) const;
    // Hands SQLite the two switches of extension loading.
    void ApplyLoadExtension();
    void FireProfile(const char *SQL, quint64 Time);
    bool ResetCheck();
    bool FileDataVersion(const TSchemaEntry &Schema, unsigned int &Version) const;
    // Each schema's file counter is what the last whole change check noted.
    bool FileDataVersionsUnchanged() const { return FileDataVersionsAre(FFileDataVersions); }
    // Each schema's file counter is the one of Versions, in the order of the schemas.
    bool FileDataVersionsAre(const std::vector<quint32> &Versions) const;
    // Whether a transaction is open and reads every schema of the connection: none of their
    // schemas can change then but by a statement of this connection.
    bool ReadsEverySchema() const;
    // After a statement that changed rows outside a transaction: its own commit is the only
    // change to any file since the last whole change check. Notes the counter it moved.
    bool OwnCommitAloneMovedFileCounters();
    QString SchemaTable(const QString &Schema) const;
    QString QuotedPragmaTarget(const QString &TableName, const char *pragma = "table_info") const;
    void ReadFieldRecords(const QString &TableName, bool schemaColumns, std::vector<TFieldRecord> &FieldRecs);
    // pragma schema.Pragma(name) over a possibly qualified name, schema defaulted and quoted.
    QString PragmaOnObject(const char *Pragma, const QString &ObjectName) const;
    void SelectNames(const QString &SQL, QStringList &Names);
    // Names of the objects of the table's schema that belong to the table and meet Condition.
    void SelectNamesOfTable(const QString &TableName, const QString &Condition, QStringList &Names);
    static int ProgressCallback(void *Self);
    static int BusyCallback(void *Self, int Count);
    static void CollationNeededCallback(void *Self, sqlite3 *DB, int TextRep, const char *Name);
    static void ProfileCallback(void *Self, const char *SQL, sqlite3_uint64 Time);

    TSQLite3Driver *FSQLite3Driver;
    sqlite3 *FDB = nullptr;
    // The new file's settings while CreateDatabase connects; none for an ordinary open.
    struct TNewFileSettings
    {
        int AutoVacuum;
        int PageSize;
        QString Encoding;
    };
    std::optional<TNewFileSettings> FNewFile;
    bool FCorruptedFile = false;
    bool FOpening = false;
    bool FOpenReadOnly = false;
    bool FLoadExtensionEnabled = false;
    bool FSQLLoadExtensionEnabled = false;
    bool FDestroying = false;
    QString FAliasName;
    QString FFileName;
    int FDefaultFieldSize = 50;
    TStringOptions FStringOptions = soUseMemo;
    TEncodingPtr FEncoding;
    TSavepointList FSavepoints;
    std::vector<std::unique_ptr<TSQLitePragmaOption>> FPragmas;
    TSQLiteDatabaseParams FDatabaseParams;
    std::vector<TSQLiteSQLHandle *> FSQLHandles;
    QHash<QString, QByteArray> FEncryptionKeys;
    std::unique_ptr<TSQLiteSchemaFacts> FSchemaFacts;
    QStringList FDatabases; // "name=file", as GetDatabases answers
    std::vector<TSchemaEntry> FSchemas;
    TDLTypeMappings FTypeMappings;
    QString FSchemaVersion;
    QString FDataVersion;
    // While a notice of changed rows runs: the two above are what the file holds.
    bool FVersionsCurrent = false;
    int FTotalChanges = 0;
    std::vector<quint32> FFileDataVersions; // at the last whole change check
    int FCommittedChanges = 0;
    QString FCommittedSchemaVersion;
    int FChangeLockCount = 0;
    TMonotonicClock FClock;
    qint64 FLastLockTime = 0;
    std::unique_ptr<IRepeatScheduler> FScheduler;
    int FSchemaGeneration = 0;
    // The schema cookies as NoteSchemaCookies or the change check read them last; empty when
    // the generation began for a reason of its own.
    QString FGenerationCookies;
    // "pragma schema.schema_version" for each schema, kept prepared: an open, every page and
    // every post reads the cookies, which a compile each time would make a cost of its own.
    struct TCookieStatement
    {
        QString Schema;
        sqlite3_stmt *Statement = nullptr;
    };
    std::vector<TCookieStatement> FCookieStatements;
    void FinalizeCookieStatements();
    // The cookies NoteSchemaCookies read last still hold: read inside a transaction that reads
    // every schema since, and the files' counters as they were then (no commit in between).
    // Dropped by any statement of this connection that is not a row change or a query.
    bool FCookiesHeld = false;
    std::vector<quint32> FCookiesHeldVersions;
    std::vector<ISQLiteDatabaseClient *> FFreeNotifications;
    void NotifyDataSetsOfDestruction();
    struct THandleUser
    {
        int Id;
        std::function<void()> Stop;
        std::function<void()> Abort;
        const std::atomic<bool> *Ahead;
        std::function<void()> GiveWay;
    };
    // Has every handle user that gives way do so; true when one did.
    bool GiveWayToTurn();
    // A registered user's work stands ahead of what the owning thread starts now.
    bool HandleUserAhead() const;
    // The owning thread is inside a statement of its own (its progress question, its wait for a
    // lock), holding the handle.
    int FInsideStatement = 0;
    std::vector<THandleUser> FHandleUsers;
    int FLastHandleUser = 0;
    std::atomic<std::atomic<bool> *> FStopFlag{nullptr};
    // Whether a Stop of the statement that set the flag may also interrupt the connection: an
    // interrupt stays in force while any other statement of the connection stands part-way
    // through its rows, and would fail the statements that come after it, the undo of a
    // stopped change among them.
    std::atomic<bool> FStopInterrupts{true};
    int FHandleWaits = 0;
    int FLockWaitMs = LockWaitMs;
    bool FNoLockWait = false;
    int FStepsApart = 0;
    bool FFinishWrites = false;
    // Turns of the handle the owning thread holds now (THandleTurn): a step handed to a thread
    // of its own (StepApart) gives them back for as long as it runs, or that thread would wait
    // for the handle this one holds while this one waits for it.
    int FTurnsHeld = 0;
    // When the current wait for a lock began (SQLite counts a wait's calls from 0).
    std::chrono::steady_clock::time_point FLockWaitStart;
    // SQLite rolled back the whole transaction after a failed statement: the datasets on this
    // connection show rows the file no longer holds.
    void NotifyDataSetsOfRollback();
    // A transaction was open when the statement being run started.
    bool FTransactionAtStatement = false;
};

} // namespace vmx
