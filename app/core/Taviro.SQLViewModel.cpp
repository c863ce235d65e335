#include "Taviro.SQLViewModel.h"

#include "Taviro.DataSetHelper.h"
#include "Taviro.QueuedWrites.h"
#include "Taviro.Folders.h"
#include "Taviro.SQLScript.h"
#include "Taviro.SettingsIntf.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.Tools.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.Async.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.HiresTimer.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.ScriptRunner.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.WaitingInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace taviro {

using namespace vmx;

namespace {

const QString kUntitled = QStringLiteral("<Untitled>");

// Leading blanks and comments skipped: the statement's first word starts here.
qsizetype FirstWordStart(QStringView SQL)
{
    const qsizetype n = SQL.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = SQL.at(i);
        if (c.unicode() <= 32) {
            ++i;
        } else if (c == u'-' && i + 1 < n && SQL.at(i + 1) == u'-') {
            while (i < n && SQL.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && SQL.at(i + 1) == u'*') {
            const qsizetype end = SQL.indexOf(u"*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return i;
}

bool FirstWordIs(QStringView SQL, qsizetype At, QLatin1String Word)
{
    const QStringView rest = SQL.mid(At);
    if (rest.size() < Word.size() || !SameTextAscii(rest.left(Word.size()), Word))
        return false;
    if (rest.size() == Word.size())
        return true;
    const QChar next = rest.at(Word.size());
    return !next.isLetterOrNumber() && next != u'_';
}

// Statements that only read or change rows, known by their first word.
bool IsRowStatement(QStringView SQL)
{
    const qsizetype at = FirstWordStart(SQL);
    static const QLatin1String rowWords[] = {QLatin1String("SELECT"), QLatin1String("INSERT"),
                                             QLatin1String("UPDATE"), QLatin1String("DELETE"),
                                             QLatin1String("REPLACE"), QLatin1String("VALUES")};
    return std::any_of(std::begin(rowWords), std::end(rowWords),
                       [&](const QLatin1String &word) { return FirstWordIs(SQL, at, word); });
}

// Statements that may change rows of their own, known by their first word (a WITH that only
// reads is told apart by SQLite, which calls it read-only). Only after one of them does
// changes() count the statement's own rows: after any other it still holds the count of the
// row statement before.
bool MayChangeRows(QStringView SQL)
{
    const qsizetype at = FirstWordStart(SQL);
    static const QLatin1String words[] = {QLatin1String("INSERT"), QLatin1String("UPDATE"), QLatin1String("DELETE"),
                                          QLatin1String("REPLACE"), QLatin1String("WITH")};
    return std::any_of(std::begin(words), std::end(words), [&](const QLatin1String &word) { return FirstWordIs(SQL, at, word); });
}

// A statement that changes rows and hands rows back (RETURNING), known by its tokens: the
// word at the statement's own level, outside quotes and comments.
bool ReturnsRows(QStringView SQL)
{
    if (!MayChangeRows(SQL))
        return false;
    TTokenizer tokens;
    tokens.SetText(SQL.toString());
    for (int i = 0; i < tokens.TokenCount(); ++i)
        if (!tokens.GetTokens(i)->FIsIdent && SameTextAscii(tokens.GetTokens(i)->FValue, QLatin1String("RETURNING")))
            return true;
    return false;
}

// Row statements need none of the connection's bookkeeping after them (savepoints, attached
// files, keys, the database list), unless they load an extension or touch the text encoding.
bool NeedsBookkeeping(QStringView SQL, bool RowStatement)
{
    return !RowStatement || ContainsTextAscii(SQL, QLatin1String("load_extension"))
           || ContainsTextAscii(SQL, QLatin1String("encoding"));
}

void CopyParams(const TParams &Source, TParams &Target)
{
    Target.Clear();
    for (int k = 0; k < Source.Count(); ++k) {
        TParam *copy = Target.CreateParam(Source.Items(k)->DataType, Source.Items(k)->Name);
        copy->SetValue(Source.Items(k)->GetValue());
    }
}

bool IsExplain(QStringView SQL)
{
    return FirstWordIs(SQL, FirstWordStart(SQL), QLatin1String("EXPLAIN"));
}

// Whether SQLite itself calls the statement read-only; false when it cannot tell.
bool StatementIsReadOnly(TDLSQLiteDatabase &Database, const QString &SQL)
{
    const TDLSQLiteDatabase::THandleTurn turn(Database);
    TSQLite3Driver &d = *Database.SQLite3Driver();
    if (!Database.Connected() || !d.sqlite3_stmt_readonly)
        return false;
    sqlite3_stmt *stmt = nullptr;
    const int rc = d.sqlite3_prepare16_v2(Database.Handle(), SQL.utf16(), int(SQL.size() * 2), &stmt, nullptr);
    const bool readOnly = rc == SQLITE_OK && stmt && d.sqlite3_stmt_readonly(stmt) != 0;
    if (stmt)
        d.sqlite3_finalize(stmt);
    return readOnly;
}

bool IsInSettingsFolder(const QString &FileName)
{
    const QString folder = QFileInfo(FileName).absolutePath() + u'/';
    const auto same = [&](const QString &dataFolder) {
        return !dataFolder.isEmpty()
               && QDir::cleanPath(folder) == QDir::cleanPath(dataFolder + QStringLiteral("Settings/"));
    };
    return same(GetUserDataFolder()) || same(GetCommonDataFolder());
}

// A file in the program's folders is private; one the user chose keeps what it had or what
// the user's mask gives.
std::optional<QFileDevice::Permissions> SavePermissions(const QString &FileName)
{
    if (IsInSettingsFolder(FileName))
        return PrivateFilePermissions;
    return std::nullopt;
}

bool AutoRefreshData()
{
    const auto settings = GetBaseSettings();
    return settings && settings->GetAutoRefreshData();
}

} // namespace

// The view model answers the result connection's progress callback while the shown statement
// is read on this thread; the previous handler comes back afterwards. The read is a wait of the
// window's thread: the window is served from its progress question, the user's input held for
// after it. The tab offers its own Stop, so its bar shows only once input has been held; a
// close of the window held meanwhile waits for the read, whose Stop is the user's to press.
class TTaviroSQLViewModel::TProgressHook
{
public:
    explicit TProgressHook(TTaviroSQLViewModel &Owner)
        : FOwner(Owner), FDatabase(Owner.FQuery->Database()), FWasReading(std::exchange(Owner.FReadingHere, true)),
          FWait({.Caption = QStringLiteral("Waiting for the statement to end\u2026"),
                 .OnStop = [&Owner] { Owner.StopQuery(); },
                 .StopDelayMs = std::numeric_limits<int>::max(),
                 .CloseStops = false})
    {
        if (FDatabase)
            FPrevious = std::exchange(FDatabase->OnProgress, [&Owner, this](TDLSQLiteDatabase *, bool &Continue) {
                Owner.StatementProgress(Continue, FWait);
            });
    }
    ~TProgressHook()
    {
        if (FDatabase)
            FDatabase->OnProgress = std::move(FPrevious);
        FOwner.FReadingHere = FWasReading;
        if (!FWasReading)
            FOwner.SetCloseWaiting(false);
    }
    TProgressHook(const TProgressHook &) = delete;
    TProgressHook &operator=(const TProgressHook &) = delete;

private:
    TTaviroSQLViewModel &FOwner;
    QPointer<TDLSQLiteDatabase> FDatabase;
    const bool FWasReading;
    TServedWait FWait;
    TDLSQLiteDatabase::TProgressEvent FPrevious;
};

namespace {

// Lets several targets answer one OnGetCurrentSQLStatement, each seeing the text the ones
// bound before it left.
class TGetSQLEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TGetSQLEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, QString &SQL) { dispatch(Sender, SQL); }
};

} // namespace

// ---- The run of one script ------------------------------------------------------------------
//
// The statements are stepped on a worker thread, on the connection's own handle, so that the
// window stays alive and Stop can interrupt a long statement. While it runs, the owning thread
// leaves the connection to the worker: the view model holds the schema component's update lock
// and the connection's change notices, and the rest of the program reaches the handle only
// through SQLite's own mutex. What needs the owning thread (a parameter prompt, opening the
// shown result) is handed to it and waited for, with no statement of the worker's left
// prepared; the connection's bookkeeping of the statements is done there once the run has
// ended. The connection does not close under the worker: a close first stops the run and
// waits for it.
class TTaviroSQLViewModel::TScriptRun
{
public:
    enum TOutcome { roDone, roAborted, roFailed };

    TScriptRun(TTaviroSQLViewModel *Owner, TDLSQLiteMetadata *Metadata, TDLSQLiteDatabase *Database,
               const QString &Text, std::vector<TScriptItem> Items, int Shown)
        : FOwner(Owner)
        , FMetadata(Metadata)
        , FDatabase(Database)
        , FRunner(*Database)
        , FText(Text)
        , FItems(std::move(Items))
        , FShown(Shown)
        , FShared(std::make_shared<TShared>())
    {
    }

    ~TScriptRun() { StopAndJoin(); }

    void Start() { FThread = std::thread([this] { Run(); }); }

    // The running statement stops at its next progress check and no further one starts. Not
    // through sqlite3_interrupt: that one is lost when it comes just before a statement
    // starts, and kept for later statements when it comes while another statement of the
    // connection (the grid's half-read result) is open.
    void Abort() { FAbort = true; }

    // Stops the worker for good: its statement stops at its next progress check, and it waits
    // for no call of the owner any more. While the owner is inside a call the worker waits for,
    // the worker cannot be waited for: it is only stopped, holds nothing on the handle, and
    // touches the handle no more once the call returns. False then.
    bool Stop()
    {
        {
            std::lock_guard lock(FShared->Mutex);
            if (FShared->InCall) {
                Abort();
                return false;
            }
            // The owner will serve no more calls: a worker waiting for one gives up.
            FShared->OwnerGone = true;
        }
        FShared->Changed.notify_all();
        Abort();
        return true;
    }

    // Stops the worker and waits for it (see Stop); false when it cannot be waited for.
    bool StopAndJoin()
    {
        if (!Stop())
            return false;
        Join();
        return true;
    }

    // Answers, on any thread, whether the worker is past its last use of the handle and of the
    // owner, so that Join returns at once; it may be asked after the run is gone.
    std::function<bool()> FinishedQuestion() const
    {
        return [shared = FShared] { return shared->Finished.load(); };
    }

    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }

    TDLSQLiteDatabase *Database() const { return FDatabase; }
    TDLSQLiteMetadata *Metadata() const { return FMetadata; }
    int HandleUser = 0;
    // Offers the run's Stop once the run has gone on for the owner's Stop delay. The window's
    // thread may be waiting for the run meanwhile (a read of another tab on the connection):
    // that wait lets it fire, and lets the user's click on the Stop through.
    QTimer StopOffer;
    const TWorkerStop StopOfferLetThrough{&StopOffer};
    // True from the start until the worker is done with the connection: what the window's
    // thread starts on it meanwhile waits for the run (see AddHandleUser).
    const std::atomic<bool> *Ahead() const { return &FShared->Ahead; }
    std::function<void()> BeforeStep;
    const quint64 Serial = ++LastSerial;
    static inline quint64 LastSerial = 0; // owner thread only

    // Read after Join.
    TOutcome Outcome = roDone;
    std::exception_ptr Error;
    QString ErrorSQL;
    TParams ErrorParams;
    bool TransactionWasOpen = false;
    // Every statement stepped here, in order, as a place in Text: the owner tells the
    // connection's listeners about each once the run is over.
    struct TRanStatement
    {
        qsizetype Start = 0;
        qsizetype Length = 0;
        quint64 TimeNs = 0;
        // Only the first word is read here, on the worker, between two statements: the rest
        // is read by the owner, and only where a listener asks for it.
        bool RowStatement = false;
        // Its books were kept on the owner as soon as it ran (a key statement).
        bool Booked = false;
    };
    std::vector<TRanStatement> Ran;
    int ErrorCode = 0; // SQLite's code of the statement that failed here; 0 for other failures
    // The item that failed, as a place in Text, and where SQLite placed the error in it (-1:
    // nowhere); -1 when nothing failed.
    qsizetype ErrorStart = -1;
    qsizetype ErrorLength = 0;
    qsizetype ErrorOffset = -1;
    // Statements that ran through before the run ended.
    int Executed = 0;
    const QString &Text() const { return FText; }
    QString StatementText(const TRanStatement &Statement) const { return FText.mid(Statement.Start, Statement.Length); }
    QStringView StatementView(const TRanStatement &Statement) const
    {
        return QStringView(FText).mid(Statement.Start, Statement.Length);
    }
    qint64 ElapsedMs = 0;
    // The rows the statements that ran changed themselves, as changes() counts each.
    qint64 RowsChanged = 0;
    // Statements on a view whose rows SQLite cannot count, and the rows their triggers changed.
    int ViewStatements = 0;
    qint64 TriggerRowsChanged = 0;

private:
    struct TShared
    {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool OwnerGone = false;
        bool InCall = false; // owner thread only
        quint64 Done = 0;
        std::atomic<bool> Ahead{true};
        std::atomic<bool> Finished{false};
    };

    // Runs Call on the owning thread and waits for it; false when the owner went first. What
    // the owning thread started after the run and waits for it serves Call inside that wait,
    // the run going on before it. So it does when Call asks the user (Asks: a parameter's
    // value): the run stays ahead while the question is open, the wait lets the user answer
    // it, and a Cancel ends the run, after which the waiting command goes on.
    bool CallOnOwner(const std::function<void()> &Call, std::exception_ptr &Raised, bool Asks = false)
    {
        const std::shared_ptr<TShared> shared = FShared;
        quint64 ticket = 0;
        {
            std::lock_guard lock(shared->Mutex);
            ticket = shared->Done + 1;
        }
        auto onOwner = [shared, Call, &Raised, ticket, Asks] {
            {
                std::lock_guard lock(shared->Mutex);
                // The worker stopped waiting, and what Call refers to is gone with it.
                if (shared->OwnerGone)
                    return;
                shared->InCall = true;
            }
            // Call's own statements, and what the owning thread starts inside its question, do
            // not wait for the run that waits for them.
            shared->Ahead = false;
            try {
                std::optional<TWorkerQuestion> question;
                if (Asks)
                    question.emplace();
                Call();
            } catch (...) {
                Raised = std::current_exception();
            }
            shared->Ahead = true;
            {
                std::lock_guard lock(shared->Mutex);
                shared->InCall = false;
                shared->Done = ticket;
            }
            shared->Changed.notify_all();
        };
        QMetaObject::invokeMethod(FOwner, std::move(onOwner), Qt::QueuedConnection);
        std::unique_lock lock(shared->Mutex);
        shared->Changed.wait(lock, [&] { return shared->Done >= ticket || shared->OwnerGone; });
        return shared->Done >= ticket;
    }

    void Run()
    {
        // The connection's own progress check stops this thread's statements: an abort that
        // comes just before a statement starts is then not lost, as a bare interrupt would be.
        // It stops them alone: a read of the owning thread that waited for the handle goes on
        // once the stopped statement has let go of it.
        const TDLSQLiteDatabase::TThreadStop stop(FAbort);
        THiresTimer timer;
        StopwatchStart(timer);
        TParams runParams;
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (FAbort) {
                Outcome = roAborted;
                break;
            }
            const QStringView item = QStringView(FText).mid(FItems[i].Start, FItems[i].Length);
            try {
                if (!IsSQLStatement(item)) {
                    ExecuteDotCommand(item.toString(), runParams);
                    continue;
                }
                if (!ExecuteStatement(item, runParams, int(i) == FShown, timer)) {
                    if (Outcome == roFailed)
                        NoteFailedItem(i);
                    break;
                }
            } catch (...) {
                Outcome = roFailed;
                Error = std::current_exception();
                ErrorSQL = item.toString();
                NoteFailedItem(i);
                break;
            }
        }
        StopwatchStop(timer);
        ElapsedMs = timer.Accumulated;
        FShared->Ahead = false;
        // A run ended early by a close of its database is gone by the time this arrives, and
        // another may be going. It waits for the end of work the window's thread serves its
        // events from (a wait for the handle, a grid's read): it reads the schema and the
        // versions again.
        PostAfterServing(FOwner, [owner = FOwner, serial = Serial] {
            GuardedCall([&] {
                if (owner->FRun && owner->FRun->Serial == serial)
                    owner->RunEnded();
            });
        });
        FShared->Finished = true;
    }

    void NoteFailedItem(size_t Item)
    {
        ErrorStart = FItems[Item].Start;
        ErrorLength = FItems[Item].Length;
        if (ErrorOffset > ErrorLength)
            ErrorOffset = -1;
    }

    // False ends the run (Outcome says why).
    bool ExecuteStatement(QStringView SQL, const TParams &RunParams, bool Show, THiresTimer &Timer)
    {
        TSQLiteScriptRunner &runner = FRunner;
        const auto fail = [&](const TParams &Params) {
            Outcome = roFailed;
            Error = runner.Error();
            ErrorCode = runner.ErrorCode();
            ErrorOffset = runner.ErrorOffset();
            ErrorSQL = SQL.toString();
            CopyParams(Params, ErrorParams);
            TransactionWasOpen = runner.TransactionWasOpen();
            return false;
        };
        sqlite3_stmt *stmt = nullptr;
        if (!runner.Compile(SQL, stmt))
            return fail(TParams());
        if (!stmt)
            return true; // nothing but comments
        struct TFinalizer
        {
            TSQLiteScriptRunner &Runner;
            sqlite3_stmt *&Statement;
            ~TFinalizer() { Runner.Finalize(Statement); }
        } finalizer{runner, stmt};

        TParams params;
        if (runner.TakeParams(stmt, RunParams, params) && !IsExplain(SQL)) {
            // Nothing stays prepared while the user answers: the database may be closed meanwhile.
            runner.Finalize(stmt);
            // The time spent answering does not count as run time.
            StopwatchStop(Timer);
            bool answered = false;
            std::exception_ptr raised;
            const bool called = CallOnOwner([&] { answered = FOwner->AskParams(params); }, raised, true);
            StopwatchResume(Timer);
            if (raised)
                std::rethrow_exception(raised);
            if (!called || !answered || FAbort) {
                Outcome = roAborted;
                return false;
            }
            if (!runner.Compile(SQL, stmt))
                return fail(TParams());
        }
        if (FAbort) {
            Outcome = roAborted;
            return false;
        }
        if (!runner.Bind(stmt, params))
            return fail(params);
        // How a step ended: false ends the run (Outcome says why).
        const auto stepped = [&](TSQLiteScriptRunner::TStep Step) {
            switch (Step) {
            case TSQLiteScriptRunner::TStep::Stopped:
                Outcome = roAborted;
                TransactionWasOpen = runner.TransactionWasOpen();
                return false;
            case TSQLiteScriptRunner::TStep::Failed:
                return fail(params);
            default:
                return true;
            }
        };
        // Runs Call on the owning thread; false ends the run (Outcome says why).
        const auto onOwner = [&](const std::function<void()> &Call, const std::function<void()> &Finally = {}) {
            std::exception_ptr raised;
            const bool called = CallOnOwner(Call, raised);
            if (Finally)
                Finally();
            if (!called) {
                Outcome = roAborted;
                return false;
            }
            if (raised) {
                Outcome = roFailed;
                Error = raised;
                ErrorSQL = SQL.toString();
                return false;
            }
            return true;
        };
        if (BeforeStep)
            BeforeStep();
        if (Show && runner.ReturnsRowsOfAWrite(stmt)) {
            // It runs once, here: the rows it hands back are shown from their values.
            const qint64 totalBefore = runner.TotalChanges();
            QString values;
            quint64 took = 0;
            if (!stepped(runner.StepToValues(stmt, FAbort, values, took)))
                return false;
            Ran.push_back({SQL.data() - FText.constData(), SQL.size(), took, true});
            CountChanges(SQL, stmt, totalBefore);
            ++Executed;
            return onOwner([&] { FOwner->OpenShown(values, TParams(), nullptr); });
        }
        if (Show) {
            // The shown result is read from the statement as compiled and bound here: the
            // owner's dataset takes it over instead of compiling the text again. Its first step,
            // which may sort or group every row before it yields one, is taken here, with the
            // window's own loop turning meanwhile; the dataset then reads on from the row it
            // gave.
            sqlite3_stmt *compiled = std::exchange(stmt, nullptr);
            bool taken = false;
            sqlite3_stmt *ahead = nullptr;
            const auto prepare = [&] {
                TDLSQLiteDatabase *db = FDatabase;
                if (!db)
                    return;
                std::unique_ptr<TSQLiteSQLHandle> handle = db->AdoptStatement(SQL.toString(), compiled);
                taken = true;
                if (TSQLiteSQLHandle *read = FOwner->PrepareShown(SQL.toString(), params, std::move(handle)))
                    ahead = read->Statement();
            };
            if (!onOwner(prepare, [&] {
                    if (!taken)
                        runner.Finalize(compiled);
                }))
                return false;
            int firstStep = -1;
            if (ahead) {
                quint64 took = 0;
                const TSQLiteScriptRunner::TStep step = runner.Step(ahead, FAbort, took);
                if (!stepped(step))
                    return false;
                firstStep = step == TSQLiteScriptRunner::TStep::Row ? SQLITE_ROW : SQLITE_DONE;
            }
            if (!onOwner([&] { FOwner->OpenShown(firstStep); }))
                return false;
            ++Executed;
            return true;
        }
        const qint64 totalBefore = runner.TotalChanges();
        quint64 took = 0;
        if (!stepped(runner.Step(stmt, FAbort, took)))
            return false;
        // The library says a rekey it could not carry out was done: the books of a key statement
        // are kept at once, so that the run stops at one that did not reach the file.
        const bool keyStatement = ContainsTextAscii(SQL, QLatin1String("rekey"));
        if (keyStatement && !onOwner([&] {
                if (TDLSQLiteDatabase *db = FDatabase)
                    db->AfterStatementExecuted(ClassifyStatement(SQL.toString()), SQL.toString());
            }))
            return false;
        Ran.push_back({SQL.data() - FText.constData(), SQL.size(), took, IsRowStatement(SQL), keyStatement});
        CountChanges(SQL, stmt, totalBefore);
        ++Executed;
        return true;
    }

    // The rows the statement changed itself: those of its triggers and foreign key actions
    // are not what the user's statement did. SQLite counts no row of a view: a statement on a
    // view that changed rows through its INSTEAD OF triggers counts none of its own, and says
    // so.
    void CountChanges(QStringView SQL, sqlite3_stmt *Statement, qint64 TotalBefore)
    {
        if (!MayChangeRows(SQL))
            return;
        const int own = FRunner.OwnRowsChanged(Statement);
        RowsChanged += own;
        const qint64 all = FRunner.TotalChanges() - TotalBefore;
        if (own == 0 && all > 0) {
            ViewStatements += 1;
            TriggerRowsChanged += all;
        }
    }

    TTaviroSQLViewModel *FOwner;
    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<TDLSQLiteDatabase> FDatabase;
    TSQLiteScriptRunner FRunner;
    // The items are read in place in the text the run was given.
    const QString FText;
    const std::vector<TScriptItem> FItems;
    const int FShown;
    std::shared_ptr<TShared> FShared;
    std::atomic<bool> FAbort{false};
    std::thread FThread;
};

// ---- TTaviroSQLViewModel ---------------------------------------------------------------------

TTaviroSQLViewModel::TTaviroSQLViewModel(QObject *parent)
    : TViewModel(parent)
    , FQuery(new TDLQuery(this))
    , FAsync(CreateAsync())
{
    SetTitle(QStringLiteral("SQL"));
    FQuery->CacheBlobs = false;
    AskParamValue = [](const QString &Caption, const QString &Prompt, QString &Value, const QString &Default) {
        return InputQuery(Caption, Prompt, Value, Default, true, false, true);
    };
    UpdateCaptions();
    UpdateDatabaseCaption();
    FAsync->DoEvery(
        [this] {
            try {
                // A session that ends stops the run: nobody is left to press Stop.
                if (FRun && TerminationRequests() != FTerminationRequests)
                    StopQuery();
                // Its own database closed after another was chosen: the chosen one is taken now.
                if (!HasOwnDatabase() && FChosenMetadata && FChosenMetadata->Database()
                    && FChosenMetadata->Database()->Connected())
                    SetCurrentMetadata(FChosenMetadata);
                UpdateDatabaseCaption();
                if (Selected())
                    CheckAutoRefresh();
            } catch (...) {
                // A failed check waits for the next tick; the result stays as it is.
            }
            return true;
        },
        100);
}

TTaviroSQLViewModel::~TTaviroSQLViewModel()
{
    FAsync->StopAllTasks();
    // A closing tab stops its run and waits for it, then gives back what the run held: the
    // connection's change notices and the schema component's update lock. The close of the tab
    // asked from the window waited for it served already (EndRunServed); what is left is the
    // window's own end, with no window left to serve.
    EndRunNow(false);
}

void TTaviroSQLViewModel::EndRunServed()
{
    EndRunNow(true);
}

void TTaviroSQLViewModel::WaitForRunServed()
{
    if (!FRun)
        return;
    const QPointer<TTaviroSQLViewModel> self(this);
    const quint64 serial = FRun->Serial;
    const std::function<bool()> finished = FRun->FinishedQuestion();
    std::optional<TServedWait> wait;
    if (!finished() && TServedWait::Available())
        wait.emplace(TWaitInfo{.Caption = QStringLiteral("Waiting for the statement to end\u2026"),
                               .OnStop = [self] {
                                   if (self)
                                       self->StopQuery();
                               },
                               .StopDelayMs = 0});
    if (!wait || !wait->Served()) {
        // Nobody could press Stop: the run is stopped instead of waited for.
        EndRunNow(false);
        return;
    }
    while (!finished()) {
        wait->Serve();
        // A session that ends meanwhile leaves nobody to press Stop.
        if (TerminationRequests() != FTerminationRequests)
            StopQuery();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wait.reset();
    // What was served meanwhile may have ended the run or closed the tab.
    if (!self || !FRun || FRun->Serial != serial)
        return;
    FRun->Join();
    GuardedCall([this] { RunEnded(); });
}

bool TTaviroSQLViewModel::EndedByTermination() const
{
    return FEndedByTermination || (FRun && TerminationRequests() != FTerminationRequests);
}

TDLSQLiteDatabase *TTaviroSQLViewModel::RunDatabase() const
{
    return FRun ? FRun->Database() : nullptr;
}

void TTaviroSQLViewModel::EndRunNow(bool Served)
{
    if (!FRun)
        return;
    FQueryAborted = true;
    if (!FRun->Stop()) {
        // Inside a prompt, where the worker steps nothing: the run ends when it returns, and
        // what the connection does meanwhile (a rollback before it closes) is not stopped, the
        // abort stopping the worker's own statements alone.
        return;
    }
    if (Served) {
        // The statement stops at its next progress check, but SQLite asks none inside some of
        // its steps (dropping a large table, emptying one): the worker is waited for with the
        // window served, and what the user asks meanwhile is done once it has ended.
        const QPointer<TTaviroSQLViewModel> self(this);
        const quint64 serial = FRun->Serial;
        const std::function<bool()> finished = FRun->FinishedQuestion();
        if (TDLSQLiteDatabase *db = FRun->Database(); db && !finished())
            db->ServeWait(QStringLiteral("Waiting for the statement to end\u2026"), finished);
        // What was served meanwhile may have ended the run (its own end, a close of its
        // database) or closed the tab.
        if (!self || !FRun || FRun->Serial != serial)
            return;
    }
    FRun->Join();
    GuardedCall([this] { RunEnded(); });
}

TDLSQLiteMetadata *TTaviroSQLViewModel::Metadata() const
{
    return FMetadata;
}

QObject *TTaviroSQLViewModel::DataSetObject() const
{
    return FQuery;
}

void TTaviroSQLViewModel::SetSQL(const QString &Value)
{
    if (FSQL == Value)
        return;
    FSQL = Value;
    NotifyPropertyChanged(QStringLiteral("SQL"));
    // Views, so that a script of many megabytes is not copied to find out that it is not blank.
    FSaved = QStringView(FFileName).trimmed().isEmpty() && QStringView(FSQL).trimmed().isEmpty();
    if (FSelectedSQL.isEmpty())
        SetSelectedSQL(FSQL);
    UpdateCaptions();
}

void TTaviroSQLViewModel::SetSelectedSQL(const QString &Value)
{
    if (FSelectedSQL == Value)
        return;
    FSelectedSQL = Value;
    NotifyPropertyChanged(QStringLiteral("SelectedSQL"));
}

void TTaviroSQLViewModel::SetCurrentSQLLine(const QString &Value)
{
    if (FCurrentSQLLine == Value)
        return;
    FCurrentSQLLine = Value;
    NotifyPropertyChanged(QStringLiteral("CurrentSQLLine"));
}

void TTaviroSQLViewModel::SetFileName(const QString &Value)
{
    if (FFileName == Value)
        return;
    FFileName = Value;
    NotifyPropertyChanged(QStringLiteral("FileName"));
    UpdateCaptions();
}

void TTaviroSQLViewModel::SetSaved(bool Value)
{
    if (FSaved == Value)
        return;
    FSaved = Value;
    NotifyPropertyChanged(QStringLiteral("Saved"));
    UpdateCaptions();
}

void TTaviroSQLViewModel::UpdateCaptions()
{
    QString caption = FFileName.isEmpty() ? kUntitled : QFileInfo(FFileName).fileName();
    QString hint = FFileName;
    if (!FSaved) {
        caption.prepend(u'*');
        if (!hint.isEmpty())
            hint.prepend(u'*');
    }
    if (caption != FFileNameCaption) {
        FFileNameCaption = caption;
        NotifyPropertyChanged(QStringLiteral("FileNameCaption"));
    }
    if (hint != FFileNameHint) {
        FFileNameHint = hint;
        NotifyPropertyChanged(QStringLiteral("FileNameHint"));
    }
    SetTitle(caption);
}

namespace {

QString DatabaseName(const TDLSQLiteMetadata *Metadata)
{
    const TDLSQLiteDatabase *db = Metadata ? Metadata->Database() : nullptr;
    if (!db)
        return QString();
    return db->AliasName().isEmpty() ? QFileInfo(db->FileName()).fileName() : db->AliasName();
}

} // namespace

bool TTaviroSQLViewModel::HasOwnDatabase() const
{
    return FMetadata && FMetadata->Database() && FMetadata->Database()->Connected();
}

void TTaviroSQLViewModel::SetCurrentMetadata(TDLSQLiteMetadata *Value)
{
    // The text was written for the database the tab runs on: another one chosen in the tree
    // does not become the target. Only a tab without one (none yet, or its own was closed)
    // takes the chosen one, and says so.
    FChosenMetadata = Value;
    if (HasOwnDatabase() || !Value || Value == FMetadata)
        return;
    FClosedDatabaseName = FOwnDatabaseName;
    SetMetadata(Value);
}

void TTaviroSQLViewModel::UpdateDatabaseCaption()
{
    QString caption;
    if (HasOwnDatabase()) {
        FOwnDatabaseName = DatabaseName(FMetadata);
        caption = QStringLiteral("Database: ") + FOwnDatabaseName;
        if (!FClosedDatabaseName.isEmpty())
            caption += QStringLiteral(" (its database %1 was closed)").arg(FClosedDatabaseName);
    } else if (!FOwnDatabaseName.isEmpty()) {
        caption = QStringLiteral("Database: %1 is closed").arg(FOwnDatabaseName);
    } else {
        caption = QStringLiteral("No database");
    }
    if (caption == FDatabaseCaption)
        return;
    FDatabaseCaption = caption;
    NotifyPropertyChanged(QStringLiteral("DatabaseCaption"));
}

void TTaviroSQLViewModel::SetMetadata(TDLSQLiteMetadata *Value)
{
    if (FMetadata == Value)
        return;
    // Chosen while its own is open: a choice, not a replacement of a closed one.
    if (HasOwnDatabase())
        FClosedDatabaseName.clear();
    FMetadata = Value;
    UpdateDatabaseCaption();
    // The versions compared are those of the connection the shown result was read from, which
    // another current database does not change: noting that database's versions here would
    // make the old result look out of date and have it read again.
    NotifyPropertyChanged(QStringLiteral("Metadata"));
    // The list announces a schema read again (after a run that changed it, say) by passing
    // through no database and back: the run's status stays until another database is chosen.
    if (Value && Value != FStatusMetadata)
        ClearStatus();
}

void TTaviroSQLViewModel::NoteVersions()
{
    TDLSQLiteDatabase *db = FQuery->Database();
    if (!db || !db->Connected())
        return;
    // Read from the file, not the copy the connection keeps: that copy is as old as the last
    // change check, which a run holds back and a pragma does not make. Noted from it, what the
    // run did before its result (a schema change, a switch to a write-ahead log) would show at
    // the check after the run as another program's commit.
    try {
        FLastSchemaVersion = db->GetSchemaVersions();
        FLastDataVersion = db->GetDataVersion();
    } catch (const ESQLiteException &) {
        // A file that cannot be read now: the copy is the best known, as before the run.
        FLastSchemaVersion = db->SchemaVersion();
        FLastDataVersion = db->DataVersion();
    }
    FLastChanges = db->GetTotalChanges();
}

void TTaviroSQLViewModel::SetShowImages(bool Value)
{
    if (FShowImages == Value)
        return;
    FShowImages = Value;
    FQuery->CacheBlobs = Value;
    NotifyPropertyChanged(QStringLiteral("ShowImages"));
    if (QueryBrowsing() && AutoRefreshData())
        RefreshResult();
}

void TTaviroSQLViewModel::SetShowRecordNumbers(bool Value)
{
    if (FShowRecordNumbers == Value)
        return;
    FShowRecordNumbers = Value;
    NotifyPropertyChanged(QStringLiteral("ShowRecordNumbers"));
    if (QueryBrowsing() && AutoRefreshData())
        RefreshResult();
}

void TTaviroSQLViewModel::SetNumTimeType(storage::TNumTimeType Value)
{
    if (FNumTimeType == Value)
        return;
    FNumTimeType = Value;
    NotifyPropertyChanged(QStringLiteral("NumTimeType"));
    if (QueryBrowsing() && AutoRefreshData())
        ScheduleRefresh();
}

void TTaviroSQLViewModel::SetMaxBlobSize(int Value)
{
    if (FMaxBlobSize == Value)
        return;
    FMaxBlobSize = Value;
    NotifyPropertyChanged(QStringLiteral("MaxBlobSize"));
    if (QueryBrowsing() && AutoRefreshData())
        ScheduleRefresh();
}

bool TTaviroSQLViewModel::ShowRecordCount() const
{
    return FQuery->RecordCounting;
}

void TTaviroSQLViewModel::SetShowRecordCount(bool Value)
{
    if (FQuery->RecordCounting == Value)
        return;
    FQuery->RecordCounting = Value;
    NotifyPropertyChanged(QStringLiteral("ShowRecordCount"));
}

void TTaviroSQLViewModel::SetSelected(bool value)
{
    TViewModel::SetSelected(value);
    ClearStatus();
}

void TTaviroSQLViewModel::SetCanStop(bool Value)
{
    if (FCanStop == Value)
        return;
    FCanStop = Value;
    NotifyPropertyChanged(QStringLiteral("CanStop"));
}

void TTaviroSQLViewModel::SetCloseWaiting(bool Value)
{
    if (FCloseWaiting == Value)
        return;
    FCloseWaiting = Value;
    NotifyPropertyChanged(QStringLiteral("CloseWaiting"));
}

void TTaviroSQLViewModel::NoteCloseAsked()
{
    if (FReadingHere && Executing())
        SetCloseWaiting(true);
}

void TTaviroSQLViewModel::SetRunStopped(bool Value)
{
    if (FRunStopped == Value)
        return;
    FRunStopped = Value;
    NotifyPropertyChanged(QStringLiteral("RunStopped"));
}

void TTaviroSQLViewModel::ClearStatus()
{
    SetQueryStatus(QString());
    if (!FRecordNumberStatus.isEmpty()) {
        FRecordNumberStatus.clear();
        NotifyPropertyChanged(QStringLiteral("RecordNumberStatus"));
    }
    SetRowsAffectedStatus(QString());
    FStatusMetadata = nullptr;
}

void TTaviroSQLViewModel::SetQueryStatus(const QString &Value)
{
    if (FQueryStatus == Value)
        return;
    FQueryStatus = Value;
    NotifyPropertyChanged(QStringLiteral("QueryStatus"));
}

void TTaviroSQLViewModel::SetRowsAffectedStatus(const QString &Value)
{
    if (FRowsAffectedStatus == Value)
        return;
    FRowsAffectedStatus = Value;
    NotifyPropertyChanged(QStringLiteral("RowsAffectedStatus"));
}

// ---- running ----------------------------------------------------------------------------------

void TTaviroSQLViewModel::ExecuteSQL()
{
    RunScript(FSelectedSQL);
}

void TTaviroSQLViewModel::ExecuteSQLCurrentLine()
{
    RunScript(FCurrentSQLLine);
}

void TTaviroSQLViewModel::ExecuteSQLCurrentStatement()
{
    RunScript(GetCurrentSQLStatement());
}

QString TTaviroSQLViewModel::GetCurrentSQLStatement()
{
    QString result;
    FOnGetCurrentSQLStatement.Invoke(this, result);
    return result;
}

void TTaviroSQLViewModel::FormatSQL()
{
    SetSQL(FormatSQLText(FSQL));
}

void TTaviroSQLViewModel::RunScript(const QString &Text)
{
    if (Executing())
        return;
    // An edit of the shown result, text still in a cell editor included, goes in before
    // anything runs; when it cannot, nothing runs.
    if (FQuery->EditPending())
        FQuery->PostPendingEdit();
    FQueryAborted = false;
    FResultStopped = false;
    FLastError.clear();
    SetRunStopped(false);
    FOnQueryStarted.Invoke(this);
    TDLSQLiteDatabase *db = FMetadata ? FMetadata->Database() : nullptr;
    if (QStringView(Text).trimmed().isEmpty() || !db || !db->Connected()) {
        FOnQueryStopped.Invoke(this);
        return;
    }

    // SQLite stops reading at a NUL, which the editor keeps out of sight: a statement would
    // run cut short there and those after it not at all. No part of such a text runs.
    if (const qsizetype nul = FirstNulPosition(Text); nul >= 0) {
        RefuseNul(Text, nul);
        return;
    }

    // A run of another tab started before this one goes first, as the user started them; so
    // does any command on the connection this one comes after.
    const TDLSQLiteDatabase::THandleTurn turn(*db);
    if (!db->Connected()) {
        FOnQueryStopped.Invoke(this);
        return;
    }

    std::vector<TScriptItem> items = SplitScriptItems(Text);
    int shown = -1;
    for (qsizetype k = qsizetype(items.size()) - 1; k >= 0 && shown < 0; --k) {
        const QStringView item = QStringView(Text).mid(items[k].Start, items[k].Length);
        if (!IsSQLStatement(item))
            continue;
        try {
            if (db->HasSQLCursor(item.toString()) || ReturnsRows(item))
                shown = int(k);
        } catch (const Exception &) {
            // A statement that does not compile shows nothing; the run reports it when it gets there.
        }
    }

    TDLSQLiteMetadata *metadata = FMetadata;
    metadata->BeginUpdate();
    db->DisableChangeNotifications();
    // Reads kept open by datasets on this connection would hold up the script's writes.
    db->ResetHandles();
    SetQueryStatus(QStringLiteral("Executing query..."));
    // The result shown is what this run returns: a run that returns no rows leaves none of the
    // last one's on show as if they were its own.
    if (FQuery->State() == dsEdit || FQuery->State() == dsInsert)
        FQuery->Cancel();
    FQuery->Close();
    SetResultOutOfDate(false);
    if (FQuery->Database() != db)
        FQuery->SetDatabase(db);
    FQuery->SetAborted(false);

    // The user typed this SQL to run it: load_extension is live for it, and for nothing else.
    db->SetSQLLoadExtensionEnabled(true);
    FRun = std::make_unique<TScriptRun>(this, metadata, db, Text, std::move(items), shown);
    FRun->BeforeStep = BeforeStatementStep;
    // A close of the database stops the run and waits for it before the handle goes.
    // A Stop given while the window's thread waits for the statement the worker runs stops the
    // run as the tab's own Stop does. Registered here, before the worker starts: a command the
    // user gives after Execute waits for the run even before its first statement has taken
    // the connection.
    FRun->HandleUser = db->AddHandleUser(
        [this] {
            if (!FRun)
                return;
            EndRunNow(false);
        },
        [this] { StopQuery(); }, FRun->Ahead());
    NotifyPropertyChanged(QStringLiteral("Executing"));
    NotifyPropertyChanged(QStringLiteral("CanExecute"));
    FRunClock.start();
    FTerminationRequests = TerminationRequests();
    FRun->StopOffer.setSingleShot(true);
    connect(&FRun->StopOffer, &QTimer::timeout, this, [this] { SetCanStop(true); });
    FRun->StopOffer.start(FStopDelayMs);
    FRun->Start();
}

void TTaviroSQLViewModel::RefuseNul(const QString &Text, qsizetype Position)
{
    FErrorPlace = TErrorPlace();
    FErrorPlace.Text = Text;
    FErrorPlace.Start = Position;
    FErrorPlace.Length = 1;
    FErrorPlace.Offset = 0;
    FErrorPlace.NulRefused = true;
    const QStringView before = QStringView(Text).left(Position);
    SetErrorStatus(int(before.count(u'\n')) + 1, int(Position - (before.lastIndexOf(u'\n') + 1)) + 1);
    FOnQueryStopped.Invoke(this);
    // The view counts the place in the editor, where a statement run alone may start lower.
    GuardedCall([&] { FOnShowErrorPlace.Invoke(this); });
    FLastError = NulRefusalMessage(FErrorPlace.Line, FErrorPlace.Column);
    // Told as a failed run's error is: through the process-wide handler, which shows it.
    GuardedCall([&] { throw Exception(FLastError); });
}

bool TTaviroSQLViewModel::AskParams(TParams &Params)
{
    for (int k = 0; k < Params.Count(); ++k) {
        TParam *param = Params.Items(k);
        if (!param->GetValue().isUnassigned())
            continue;
        const QString name = param->Name.isEmpty() ? QStringLiteral("?") : param->Name;
        const QString remembered = FParamCache.value(FindParamCacheIndex(name)).section(u'=', 1);
        QString value = remembered;
        if (!AskParamValue(QStringLiteral("Missing parameter value"),
                           QStringLiteral("Please enter the value for ") + name + QStringLiteral(":"), value,
                           remembered))
            return false;
        SetParamFromText(*param, value);
        const int index = FindParamCacheIndex(name);
        const QString entry = name + u'=' + value;
        if (index >= 0)
            FParamCache[index] = entry;
        else
            FParamCache.append(entry);
    }
    return true;
}

int TTaviroSQLViewModel::FindParamCacheIndex(const QString &Name) const
{
    for (int k = 0; k < FParamCache.size(); ++k)
        if (SameTextAscii(QStringView(FParamCache.at(k)).left(FParamCache.at(k).indexOf(u'=')), Name))
            return k;
    return -1;
}

TSQLiteSQLHandle *TTaviroSQLViewModel::PrepareShown(const QString &Statement, const TParams &Params,
                                                    std::unique_ptr<TSQLiteSQLHandle> Compiled)
{
    FQuery->Close();
    FQuery->SetFiltered(false);
    FQuery->SetFilterText(QString());
    FQuery->SetCompiledSQL(Statement, std::move(Compiled), Params);
    return FQuery->PrepareReadAhead();
}

void TTaviroSQLViewModel::OpenShown(int FirstStep)
{
    // The rows land in the dataset the grid shows. The first page is read on this thread, on
    // from the row the worker's step gave; the connection's progress callback offers Stop.
    TProgressHook hook(*this);
    FResultStopped = false;
    // Noted while the worker's first step holds the file as the rows are read from it: noted
    // after the read, a commit another program made meanwhile would be taken for one the
    // result shows.
    NoteVersions();
    const auto noted = qScopeGuard([this] {
        FResultStopped = FQueryAborted || FQuery->Aborted();
        SetResultOutOfDate(false);
    });
    if (FirstStep >= 0)
        FQuery->ReadAheadStepped(FirstStep);
    FQuery->CacheBlobs = FShowImages;
    RebuildFieldsAndOpen(*FQuery, nullptr, QString(), FShowRecordNumbers);
}

void TTaviroSQLViewModel::OpenShown(const QString &Statement, const TParams &Params,
                                    std::unique_ptr<TSQLiteSQLHandle> Compiled)
{
    PrepareShown(Statement, Params, std::move(Compiled));
    OpenShown(-1);
}

void TTaviroSQLViewModel::ReopenShown()
{
    // A refresh reads the statement again on this thread as the run did, under the same Stop.
    // It is announced as a run only once it lasts long enough to offer Stop: a quick one
    // neither blocks the window's input nor moves the focus.
    FRefreshing = true;
    FRefreshAnnounced = false;
    FQueryAborted = false;
    FRunClock.start();
    FTerminationRequests = TerminationRequests();
    // What the user does meanwhile reaches its widgets once the statement is over, in its order.
    const TWaitingInput waiting;
    const auto finish = [this] {
        FRefreshing = false;
        FResultStopped = FQueryAborted || FQuery->Aborted();
        SetCanStop(false);
        if (!FRefreshAnnounced)
            return;
        FRefreshAnnounced = false;
        SetRunStopped(FResultStopped);
        if (FResultStopped)
            SetQueryStatus(QStringLiteral("Query aborted after ") + FormatMilliseconds(FRunClock.elapsed()));
        NotifyPropertyChanged(QStringLiteral("Executing"));
        NotifyPropertyChanged(QStringLiteral("CanExecute"));
        FOnQueryStopped.Invoke(this);
    };
    try {
        TProgressHook hook(*this);
        FQuery->KeepOrderClause = true;
        FQuery->Close();
        FQuery->CacheBlobs = FShowImages;
        RebuildFieldsAndOpen(*FQuery, nullptr, QString(), FShowRecordNumbers);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TTaviroSQLViewModel::StatementProgress(bool &Continue, TServedWait &Wait)
{
    if (!Executing())
        return;
    // Short statements pay only for reading the clock. Once the run has lasted the Stop delay,
    // the tab offers Stop, and a refresh is announced as a run.
    if (FRunClock.elapsed() >= FStopDelayMs) {
        if (FRefreshing && !FRefreshAnnounced) {
            FRefreshAnnounced = true;
            NotifyPropertyChanged(QStringLiteral("Executing"));
            NotifyPropertyChanged(QStringLiteral("CanExecute"));
            FOnQueryStarted.Invoke(this);
        }
        SetCanStop(true);
    }
    if (!Wait.Serve())
        FQueryAborted = true;
    // A session that ends stops the run: its signal's notice waits for the loop, which a
    // statement read on this thread does not turn for it.
    if (TerminationRequests() != FTerminationRequests)
        FQueryAborted = true;
    // Once stopped, every later callback of the run stops its statement as well.
    if (FQueryAborted)
        Continue = false;
}

void TTaviroSQLViewModel::StopQuery()
{
    FQueryAborted = true;
    if (FRun)
        FRun->Abort();
}

void TTaviroSQLViewModel::Stop()
{
    if (!Executing())
        return;
    if (MessageDlg(QStringLiteral("Stop query execution?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        StopQuery();
}

void TTaviroSQLViewModel::WaitForRun()
{
    if (!Executing())
        return;
    QEventLoop loop;
    FWaitLoop = &loop;
    loop.exec();
    FWaitLoop = nullptr;
}

// The worker stepped the statements past the connection: its listeners hear of them now, in
// the order they ran, as they do of the connection's own (the time first, then what the
// statement did), and of the failing one with its code.
void TTaviroSQLViewModel::reportStatements(const TScriptRun &Run, TDLSQLiteDatabase &Db)
{
    const bool profiled = Db.HasStatementListeners();
    const bool announced = bool(Db.AfterExecute) || Db.FAfterExecuteEvent.Assigned();
    // Each is booked against the connection as the whole run left it: the files attached now,
    // not the ones a later statement of the script detached (a COMMIT reads their versions).
    const bool booked = std::any_of(Run.Ran.begin(), Run.Ran.end(),
                                    [](const TScriptRun::TRanStatement &ran) { return !ran.RowStatement; });
    if (booked)
        GuardedCall([&] { Db.RefreshDatabaseList(); });
    for (const TScriptRun::TRanStatement &ran : Run.Ran) {
        if (!profiled && !announced && !NeedsBookkeeping(Run.StatementView(ran), ran.RowStatement))
            continue;
        const QString sql = Run.StatementText(ran);
        if (profiled)
            GuardedCall([&] { Db.ReportExternalStatement(sql, ran.TimeNs); });
        if (!ran.Booked)
            GuardedCall([&] { Db.AfterStatementExecuted(ClassifyStatement(sql), sql); });
    }
    if (profiled && Run.ErrorCode != 0)
        GuardedCall([&] { Db.ReportExternalFailure(Run.ErrorSQL, Run.ErrorCode); });
}

void TTaviroSQLViewModel::RunEnded()
{
    if (!FRun)
        return;
    std::unique_ptr<TScriptRun> run = std::move(FRun);
    run->Join();
    TDLSQLiteDatabase *db = run->Database();
    if (db)
        db->RemoveHandleUser(run->HandleUser);
    // A database closed while a prompt was open has nothing left to keep books of.
    const bool connected = db && db->Connected();
    if (connected) {
        GuardedCall([&] { db->SetSQLLoadExtensionEnabled(false); });
        reportStatements(*run, *db);
        // After the books of the statements that ran: the one that failed or was stopped may
        // have made SQLite roll back the whole transaction, savepoints the run made included.
        db->AfterExternalStatements(run->TransactionWasOpen);
    }
    const bool aborted = run->Outcome == TScriptRun::roAborted || FQueryAborted || FQuery->Aborted();
    FErrorPlace = TErrorPlace();
    if (run->Outcome == TScriptRun::roFailed && run->ErrorStart >= 0) {
        FErrorPlace.Text = run->Text();
        FErrorPlace.Start = run->ErrorStart;
        FErrorPlace.Length = run->ErrorLength;
        FErrorPlace.Offset = run->ErrorOffset;
        FErrorPlace.Executed = run->Executed;
        FErrorPlace.ElapsedMs = run->ElapsedMs;
        // Until the view places it in the editor, lines and columns count in the text run.
        const QStringView before = QStringView(FErrorPlace.Text).left(FErrorPlace.ErrorPosition());
        const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
        SetErrorStatus(int(before.count(u'\n')) + 1, int(before.size() - lineStart) + 1);
    } else {
        SetQueryStatus((aborted ? QStringLiteral("Query aborted after ") : QStringLiteral("Query executed in "))
                       + FormatMilliseconds(run->ElapsedMs));
    }
    SetRunStopped(aborted);
    // A result stopped before its rows came is not all there is either.
    FResultStopped = FResultStopped || aborted;
    FStatusMetadata = run->Metadata();
    if (connected) {
        const int total = db->GetTotalChanges();
        const qint64 changed = run->RowsChanged;
        QString status = (changed == 1 ? QStringLiteral("%1 row affected") : QStringLiteral("%1 rows affected")).arg(changed);
        if (run->ViewStatements > 0)
            status += QStringLiteral(" (SQLite does not count the rows of a view changed through its triggers; "
                                     "the triggers changed %1)")
                          .arg(run->TriggerRowsChanged == 1 ? QStringLiteral("1 row")
                                                            : QStringLiteral("%1 rows").arg(run->TriggerRowsChanged));
        SetRowsAffectedStatus(status + QStringLiteral(", %1 total").arg(total));
    }
    SetCanStop(false);
    std::exception_ptr error = run->Outcome == TScriptRun::roFailed ? run->Error : nullptr;
    const QString errorSQL = run->ErrorSQL;
    TParams errorParams;
    CopyParams(run->ErrorParams, errorParams);
    TDLSQLiteMetadata *metadata = run->Metadata();
    run.reset();
    // Each is given back even when another fails: a connection that cannot read its versions
    // must not leave the schema locked or the run's end unannounced.
    if (db)
        GuardedCall([&] { db->EnableChangeNotifications(); });
    // The component locked at the start, though the tab may have moved to another since.
    if (metadata)
        GuardedCall([&] { metadata->EndUpdate(); });
    NotifyPropertyChanged(QStringLiteral("Executing"));
    NotifyPropertyChanged(QStringLiteral("CanExecute"));
    if (FWaitLoop)
        FWaitLoop->quit();
    FEndedByTermination = TerminationRequests() != FTerminationRequests;
    FOnQueryStopped.Invoke(this);
    // The failing statement is shown before its message, which names it.
    if (FErrorPlace.Start >= 0)
        GuardedCall([&] { FOnShowErrorPlace.Invoke(this); });
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (ESQLiteException &e) {
        if (db)
            db->ExplainError(e, errorSQL, &errorParams);
        FLastError = e.message();
        throw;
    } catch (const Exception &e) {
        FLastError = e.message();
        throw;
    }
}

qsizetype TTaviroSQLViewModel::TErrorPlace::ErrorPosition() const
{
    return Start + std::max<qsizetype>(Offset, 0);
}

void TTaviroSQLViewModel::SetErrorStatus(int Line, int Column)
{
    FErrorPlace.Line = Line;
    FErrorPlace.Column = Column;
    if (FErrorPlace.NulRefused) {
        SetQueryStatus(QStringLiteral("NUL character at line %1, column %2; nothing was run").arg(Line).arg(Column));
        return;
    }
    const int executed = FErrorPlace.Executed;
    QString status = QStringLiteral("Error in statement %1 at line %2").arg(executed + 1).arg(Line);
    if (FErrorPlace.Offset >= 0)
        status += QStringLiteral(", column %1").arg(Column);
    status += (executed == 1 ? QStringLiteral("; 1 statement executed before it in ")
                             : QStringLiteral("; %1 statements executed before it in ").arg(executed))
              + FormatMilliseconds(FErrorPlace.ElapsedMs);
    SetQueryStatus(status);
}

void TTaviroSQLViewModel::ErrorPlaceShown(int Line, int Column)
{
    if (FErrorPlace.Start >= 0)
        SetErrorStatus(Line, Column);
}

void TTaviroSQLViewModel::ShowSQLResults()
{
    FOnShowSQLResults.Invoke(this);
}

void TTaviroSQLViewModel::QueryAborted(QObject *)
{
    // The view asked the user already: the running statement stops and the rest is skipped.
    StopQuery();
}

// ---- refresh ----------------------------------------------------------------------------------

bool TTaviroSQLViewModel::QueryBrowsing() const
{
    return FQuery->Active() && FQuery->State() == dsBrowse;
}

void TTaviroSQLViewModel::CheckAutoRefresh()
{
    if (Executing() || FRefreshPending || FResultStopped)
        return;
    if (!QueryBrowsing())
        return;
    TDLSQLiteDatabase *db = FQuery->Database();
    if (!db || !db->Connected() || FResultOutOfDate)
        return;
    // A statement runs as often as the user runs it: a change of the file, by this program or
    // another, only marks the result as older than the file; Execute reads it again.
    if (db->SchemaVersion() != FLastSchemaVersion || db->DataVersion() != FLastDataVersion
        || db->GetTotalChanges() != FLastChanges)
        SetResultOutOfDate(true);
}

void TTaviroSQLViewModel::SetResultOutOfDate(bool Value)
{
    if (FResultOutOfDate == Value)
        return;
    FResultOutOfDate = Value;
    NotifyPropertyChanged(QStringLiteral("ResultOutOfDate"));
}

void TTaviroSQLViewModel::MetadataChange(QObject *Sender)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(Sender);
    TDLSQLiteDatabase *db = metadata ? metadata->Database() : qobject_cast<TDLSQLiteDatabase *>(Sender);
    if (db && db == FQuery->Database())
        CheckAutoRefresh();
}

void TTaviroSQLViewModel::TypeMappingsChanged(QObject *)
{
    if (AutoRefreshData())
        ScheduleRefresh();
}

void TTaviroSQLViewModel::ScheduleRefresh()
{
    if (FRefreshPending)
        return;
    FRefreshPending = true;
    FAsync->DoLater(this, &TTaviroSQLViewModel::RefreshResult);
}

void TTaviroSQLViewModel::RefreshResult()
{
    TDLSQLiteDatabase *db = FQuery->Database();
    // Cleared on every path: a refresh that could not run now is asked for again by the next
    // check instead of being blocked for good.
    FRefreshPending = false;
    if (Executing() || FResultStopped || !db || !db->Connected() || (RefreshAllowed && !RefreshAllowed()))
        return;
    // Asked from inside served work (a grid reading rows of this result, stepping its
    // statement): reading the result again there would free the statement under that read. The
    // refresh comes once the work is over.
    if (TServingEvents::Active()) {
        ScheduleRefresh();
        return;
    }
    // Just before the read: a commit made while it reads then marks the result.
    NoteVersions();
    FQuery->DisableControls();
    TBookmark bookmark;
    try {
        if (FQuery->Active())
            bookmark = FQuery->GetBookmark();
        const QString sql = FQuery->SQLText();
        // Re-run unasked only what cannot change anything: a statement with side effects runs
        // once, when the user runs it. A statement that no longer compiles is not read-only.
        // (A validity check that stepped it would read it once more, unstoppable.)
        if (FQuery->Active() && StatementIsReadOnly(*db, sql)) {
            ReopenShown();
        } else {
            FQuery->Close();
        }
        if (FQuery->Active() && !bookmark.isEmpty() && FQuery->BookmarkValid(bookmark))
            FQuery->GotoBookmark(bookmark);
    } catch (...) {
        try {
            FQuery->Close();
        } catch (...) {
        }
    }
    FQuery->EnableControls();
}

// ---- files ------------------------------------------------------------------------------------

bool TTaviroSQLViewModel::ChooseSQLFile(QString &AFileName, bool ForSaving)
{
    return ChooseDocumentFile(AFileName, ForSaving, QStringLiteral("*.sql"),
                              QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*"),
                              QStringLiteral("LastSQLScriptFolder"));
}

void TTaviroSQLViewModel::AddToRecentScripts(const QString &AFileName)
{
    const auto settings = GetBaseSettings();
    if (!settings)
        return;
    QStringList recent = settings->GetRecentSQLScripts();
    AddToRecentList(AFileName, recent);
    settings->SetRecentSQLScripts(recent);
}

void TTaviroSQLViewModel::Open(const QString &AFileName)
{
    QString fileName = AFileName;
    if (fileName.isEmpty() && !ChooseSQLFile(fileName, false))
        return;
    TEncodingPtr encoding;
    const QString text = LoadEditableTextFile(fileName, encoding);
    SetSQL(text);
    FEncoding = encoding;
    if (IsInSettingsFolder(fileName)) {
        SetFileName(QString());
        FAutoSaveFileName = fileName;
    } else {
        SetFileName(fileName);
        FAutoSaveFileName.clear();
        AddToRecentScripts(fileName);
    }
    SetSaved(true);
}

bool TTaviroSQLViewModel::SaveAs(const QString &AFileName)
{
    QString fileName = AFileName;
    if (fileName.isEmpty() && !ChooseSQLFile(fileName, true))
        return FSaved;
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Failed to create folder: ") + folder);
    // An older silent save of this file still queued would land over this one.
    queued_writes::Supersede(fileName);
    auto [bytes, encoding] = BytesToSave(fileName);
    SaveBytesToFile(bytes, fileName, SavePermissions(fileName));
    SavedAs(fileName, std::move(encoding));
    return FSaved;
}

std::pair<QByteArray, TEncodingPtr> TTaviroSQLViewModel::BytesToSave(const QString &AFileName) const
{
    // The program's own copy of the typed text is written without the user asking: a key typed
    // in a statement stays out of it (the tab keeps it until closed).
    const QString text = IsInSettingsFolder(AFileName) ? OmitSQLKeys(FSQL) : FSQL;
    // A text the file's encoding cannot hold is written in UTF-8 rather than with characters
    // replaced.
    TEncodingPtr encoding = FEncoding ? FEncoding : TEncoding::Default();
    QByteArray bytes = encoding->GetBytes(text);
    if (encoding->GetString(bytes) != text) {
        encoding = TEncoding::UTF8();
        bytes = encoding->GetBytes(text);
    }
    if (!bytes.isEmpty())
        bytes.prepend(encoding->GetPreamble());
    return {bytes, encoding};
}

void TTaviroSQLViewModel::SavedAs(const QString &AFileName, TEncodingPtr AEncoding)
{
    FEncoding = std::move(AEncoding);
    if (IsInSettingsFolder(AFileName)) {
        FAutoSaveFileName = AFileName;
    } else {
        AddToRecentScripts(AFileName);
        SetFileName(AFileName);
        FAutoSaveFileName.clear();
    }
    SetSaved(true);
}

void TTaviroSQLViewModel::SaveAsQueued(const QString &AFileName)
{
    if (FSaveQueued && FQueuedFileName == AFileName && FQueuedSQL == FSQL)
        return;
    auto [bytes, encoding] = BytesToSave(AFileName);
    FSaveQueued = true;
    FQueuedFileName = AFileName;
    FQueuedSQL = FSQL;
    const QString text = FSQL;
    queued_writes::Queue(AFileName, bytes, SavePermissions(AFileName), this,
                         [this, AFileName, text, encoding = std::move(encoding)](bool written) {
                             if (FSaveQueued && FQueuedFileName == AFileName && FQueuedSQL == text)
                                 FSaveQueued = false;
                             // Typed on, opened another file or saved elsewhere meanwhile: what
                             // was written is not what the tab holds.
                             const bool sameFile = FFileName.isEmpty() ? IsInSettingsFolder(AFileName)
                                                                       : FFileName == AFileName;
                             if (written && sameFile && FSQL == text)
                                 SavedAs(AFileName, encoding);
                         });
}

bool TTaviroSQLViewModel::Save()
{
    return SaveAs(FFileName);
}

bool TTaviroSQLViewModel::CanClose()
{
    // The result goes with the tab: an edit of it not posted yet, text still in a cell editor
    // included, is asked about as every other close asks.
    if (FQuery->EditPending()) {
        switch (GetOptionDialog()->GetOption(QStringLiteral("Pending changes"), QStringLiteral("Apply pending changes?"),
                                             {QStringLiteral("Apply"), QStringLiteral("Do not apply"),
                                              QStringLiteral("Cancel")},
                                             0, 2)) {
        case 0:
            FQuery->PostPendingEdit();
            break;
        case 1:
            FQuery->CancelPendingEdit();
            break;
        default:
            return false;
        }
    }
    if (FSaved)
        return true;
    switch (MessageDlg(QStringLiteral("Save SQL script?"), TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel)) {
    case mrYes:
        return Save();
    case mrNo:
        return true;
    default:
        return false;
    }
}

void TTaviroSQLViewModel::DropFile(QObject *, const QString &AFileName)
{
    Open(AFileName);
}

namespace sql_view_model {
void initialize()
{
    RegisterEventType<TGetSQLEvent>(QStringLiteral("TGetSQLEvent"));
    ActionBinding()->RegisterEventHandler<TGetSQLEvent, TGetSQLEventSourceInfo>();
    RegisterClass<TTaviroSQLViewModel>();
}
} // namespace sql_view_model

} // namespace taviro

#include "Taviro.SQLViewModel.moc"
