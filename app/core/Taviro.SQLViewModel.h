#pragma once
// The model of one SQL tab: the script text and its file, the run of the script against the
// current database on a worker thread that Stop can cut short, the result dataset the grid
// shows, the status texts of the last run, and the refresh of the result when the database
// changes under it.
#include "Vmx.Events.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.ViewModels.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vmx {
class IAsync;
class TDLQuery;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TEncoding;
class TParams;
class TSQLiteSQLHandle;
class TServedWait;
} // namespace vmx

class QEventLoop;

namespace taviro {

// (Sender, var SQL): asks the view for the statement under the caret.
struct TGetSQLEvent : vmx::TEvent<QObject *, QString &>
{
    using TEvent::TEvent;
};

class TTaviroSQLViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint)
    Q_PROPERTY(QString QueryStatus READ QueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus)
    // The database the tab runs on.
    Q_PROPERTY(vmx::TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    // The database chosen in the window: the tab takes it only while it has none of its own.
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ Metadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject *DataSet READ DataSetObject)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(vmx::storage::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(bool Executing READ Executing)
    Q_PROPERTY(bool CanExecute READ CanExecute)
    Q_PROPERTY(bool CanStop READ CanStop)
    // The last run, or the last reading of its result, was stopped by the user: what the result
    // shows is not all there is.
    Q_PROPERTY(bool RunStopped READ RunStopped)
    // The file changed (by this tab, another or another program) since the shown result was
    // read: the result is not run again unasked; Execute reads it again.
    Q_PROPERTY(bool ResultOutOfDate READ ResultOutOfDate)
    // The database the tab runs on, named for the user, and what became of the one it ran on
    // before when that one was closed.
    Q_PROPERTY(QString DatabaseCaption READ DatabaseCaption)
    // A close of the tab waits for its result, read on this thread: the view says so, with Stop.
    Q_PROPERTY(bool CloseWaiting READ CloseWaiting)
    Q_PROPERTY(taviro::TGetSQLEvent OnGetCurrentSQLStatement MEMBER FOnGetCurrentSQLStatement)
    Q_PROPERTY(vmx::TNotifyEvent OnQueryStarted MEMBER FOnQueryStarted)
    Q_PROPERTY(vmx::TNotifyEvent OnQueryStopped MEMBER FOnQueryStopped)
    Q_PROPERTY(vmx::TNotifyEvent OnShowSQLResults MEMBER FOnShowSQLResults)
    // A statement of the last run failed: the view shows it in the editor (ErrorPlace).
    Q_PROPERTY(vmx::TNotifyEvent OnShowErrorPlace MEMBER FOnShowErrorPlace)

public:
    Q_INVOKABLE explicit TTaviroSQLViewModel(QObject *parent = nullptr);
    // A run still going is stopped, and waited for, before anything it uses goes.
    ~TTaviroSQLViewModel() override;

    const QString &SQL() const { return FSQL; }
    void SetSQL(const QString &Value);
    const QString &SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString &Value);
    const QString &CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString &Value);
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value);
    const QString &FileNameCaption() const { return FFileNameCaption; }
    const QString &FileNameHint() const { return FFileNameHint; }
    const QString &QueryStatus() const { return FQueryStatus; }
    const QString &RecordNumberStatus() const { return FRecordNumberStatus; }
    const QString &RowsAffectedStatus() const { return FRowsAffectedStatus; }
    vmx::TDLSQLiteMetadata *Metadata() const;
    void SetMetadata(vmx::TDLSQLiteMetadata *Value);
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *Value);
    // The tab's database is open.
    bool HasOwnDatabase() const;
    vmx::TDLQuery *DataSet() const { return FQuery; }
    QObject *DataSetObject() const;
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool Value);
    bool Saved() const { return FSaved; }
    // The file of the settings folder an untitled tab was read from or last saved to, which
    // holds its text as saved then; empty for a tab never kept there.
    const QString &AutoSaveFileName() const { return FAutoSaveFileName; }
    void SetSaved(bool Value);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool Value);
    vmx::storage::TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(vmx::storage::TNumTimeType Value);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int Value);
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool Value);
    // A run or a refresh of the result is going: Execute and the refresh checks wait for its
    // end.
    bool Executing() const { return FRun != nullptr || FRefreshing; }
    bool CanExecute() const { return !Executing(); }
    // Stop is offered once a run has lasted StopDelayMs.
    bool CanStop() const { return FCanStop; }
    bool RunStopped() const { return FRunStopped; }
    bool ResultOutOfDate() const { return FResultOutOfDate; }
    const QString &DatabaseCaption() const { return FDatabaseCaption; }
    bool CloseWaiting() const { return FCloseWaiting; }
    // A close of the tab was asked while its run goes. It comes once the run has ended; while
    // the run's result is read on this thread nothing else ends it, so the wait is told
    // (CloseWaiting) until the reading is over.
    void NoteCloseAsked();
    // A termination (a signal, a log-out) came while the last run went: the window closes once
    // the run has stopped for it, with nobody there to answer a question.
    // Also while the run still stops for it: the close it asks for comes at once.
    bool EndedByTermination() const;
    void SetSelected(bool value) override;

    // ---- running
    Q_INVOKABLE void ExecuteSQL();
    Q_INVOKABLE void ExecuteSQLCurrentLine();
    Q_INVOKABLE void ExecuteSQLCurrentStatement();
    // Runs the text; returns at once, the run ending on the event loop. Nothing starts while a
    // run is going, or when a pending edit of the result cannot be posted (that error raises).
    void RunScript(const QString &Text);
    Q_INVOKABLE QString GetCurrentSQLStatement();
    // Rewrites SQL with the SQL formatter; a text that does not parse raises the parser's
    // message and stays as it is.
    Q_INVOKABLE void FormatSQL();
    // Asks "Stop query execution?"; Yes stops the running statement and skips the rest.
    Q_INVOKABLE void Stop();
    // Stops without asking.
    void StopQuery();
    // Blocks, processing events, until the run has ended.
    void WaitForRun();
    // Stops a run still going and waits for its end with the window served, a bar telling what
    // it waits for once the wait has lasted, and what the user asks meanwhile done afterwards:
    // for a close of the tab or of its database asked from the window, since a statement may
    // be inside a step of SQLite's that no stop cuts short (dropping a large table). What the
    // window served meanwhile may have closed the tab: the caller looks before using it.
    void EndRunServed();
    // Waits for a run still going to end of itself, with the window served and a bar that says
    // so at once and offers Stop: for the window's close, which must not drop the user's
    // statement unasked. What the window served meanwhile may have closed the tab.
    void WaitForRunServed();
    // The connection of the run going; null when none goes.
    vmx::TDLSQLiteDatabase *RunDatabase() const;
    Q_INVOKABLE void ShowSQLResults();
    // The view's Stop, confirmed there: stops as StopQuery does.
    Q_INVOKABLE void QueryAborted(QObject *Sender);
    Q_INVOKABLE void MetadataChange(QObject *Sender);
    Q_INVOKABLE void TypeMappingsChanged(QObject *Sender);
    // How long a run lasts before Stop is offered.
    int StopDelayMs() const { return FStopDelayMs; }
    void SetStopDelayMs(int Value) { FStopDelayMs = Value; }
    // The error that ended the last run, also handed to the process-wide handler; empty after
    // a run that went through or was stopped.
    const QString &LastError() const { return FLastError; }
    // The statement that ended the last run with an error, as a place in the text that run was
    // given; Start is -1 after a run without one.
    struct TErrorPlace
    {
        QString Text;
        qsizetype Start = -1;
        qsizetype Length = 0;
        qsizetype Offset = -1; // where SQLite placed the error in the statement; -1: nowhere
        int Executed = 0;      // statements that ran before it
        qint64 ElapsedMs = 0;
        bool NulRefused = false; // a NUL stands there: the text was refused and nothing ran
        int Line = 0, Column = 0; // where the status names it, in the editor once it is shown
        // Where the error stands in Text: SQLite's place, else the statement's start.
        qsizetype ErrorPosition() const;
    };
    const TErrorPlace &ErrorPlace() const { return FErrorPlace; }
    // The view placed the error in its editor at this line and column (from 1): the status
    // names them.
    void ErrorPlaceShown(int Line, int Column);

    // ---- files
    // The script file dialog, starting at AFileName's folder when that file exists, else at the
    // last script folder, which it then remembers; false when cancelled.
    static bool ChooseSQLFile(QString &AFileName, bool ForSaving);
    Q_INVOKABLE void Open(const QString &AFileName);
    Q_INVOKABLE bool SaveAs(const QString &AFileName);
    Q_INVOKABLE bool Save();
    // SaveAs without holding the window up: the text is written on the writer thread, and the
    // tab counts as saved once it is, if that is still its text and its file then. A failure
    // is only logged.
    void SaveAsQueued(const QString &AFileName);
    Q_INVOKABLE bool CanClose();
    Q_INVOKABLE void DropFile(QObject *Sender, const QString &AFileName);
    // The encoding the file was read in and is written in; nullptr: the default.
    const std::shared_ptr<const vmx::TEncoding> &Encoding() const { return FEncoding; }
    void SetEncoding(std::shared_ptr<const vmx::TEncoding> Value) { FEncoding = std::move(Value); }

    // ---- refresh
    // Runs every 100 ms while the tab is selected.
    void CheckAutoRefresh();
    void ScheduleRefresh();
    void RefreshResult();
    bool RefreshPending() const { return FRefreshPending; }
    // The user stopped the reading of the shown result: it is never re-run unasked, only by
    // the next run.
    bool ResultStopped() const { return FResultStopped; }

    // The prompt for a parameter without a value (caption, prompt, in/out value, default);
    // false when cancelled. The input query unless replaced.
    std::function<bool(const QString &, const QString &, QString &, const QString &)> AskParamValue;
    // Whether an automatic refresh may run now: the main window is active and no grid cell is
    // being edited. The view supplies it; without one, always.
    std::function<bool()> RefreshAllowed;
    // Called on the worker right before it steps a statement of a script, after its last look
    // at whether the run was stopped: tests time a stop to that moment.
    std::function<void()> BeforeStatementStep;

    TGetSQLEvent FOnGetCurrentSQLStatement;
    vmx::TNotifyEvent FOnQueryStarted;
    vmx::TNotifyEvent FOnQueryStopped;
    vmx::TNotifyEvent FOnShowSQLResults;
    vmx::TNotifyEvent FOnShowErrorPlace;

private:
    class TScriptRun;
    friend class TScriptRun;
    class TProgressHook;

    void ClearStatus();
    void SetQueryStatus(const QString &Value);
    void SetRowsAffectedStatus(const QString &Value);
    void SetErrorStatus(int Line, int Column);
    void UpdateCaptions();
    void NoteVersions();
    bool QueryBrowsing() const;
    void AddToRecentScripts(const QString &AFileName);
    // The bytes to write for the text (the file's encoding, or UTF-8 where it cannot hold the
    // text) and the encoding they are in.
    std::pair<QByteArray, std::shared_ptr<const vmx::TEncoding>> BytesToSave(const QString &AFileName) const;
    void SavedAs(const QString &AFileName, std::shared_ptr<const vmx::TEncoding> AEncoding);
    // Compiled is Statement as the run compiled and bound it, now the dataset's to read.
    void OpenShown(const QString &Statement, const vmx::TParams &Params, std::unique_ptr<vmx::TSQLiteSQLHandle> Compiled);
    // The result takes the statement over, opened in two halves: the statement its rows are
    // read from, compiled and bound (nullptr: none to step ahead), and, once the worker took
    // its first step (FirstStep: that step's result, -1 for none), the open.
    vmx::TSQLiteSQLHandle *PrepareShown(const QString &Statement, const vmx::TParams &Params,
                                        std::unique_ptr<vmx::TSQLiteSQLHandle> Compiled);
    void OpenShown(int FirstStep);
    // Reads the shown statement again, as a run that Stop can end once it has lasted.
    void ReopenShown();
    // The connection's progress callback while the shown statement runs on this thread: the
    // read's wait is served (Wait); once the run has lasted StopDelayMs, Stop is offered (and a
    // refresh announced); a confirmed Stop, or the wait's, stops the statement.
    void StatementProgress(bool &Continue, vmx::TServedWait &Wait);
    // Prompts for the parameters without a value; false when one was cancelled.
    bool AskParams(vmx::TParams &Params);
    // Shows where the NUL at Position stands in Text and reports the refusal; nothing runs.
    void RefuseNul(const QString &Text, qsizetype Position);
    int FindParamCacheIndex(const QString &Name) const;
    void RunEnded();
    void reportStatements(const TScriptRun &Run, vmx::TDLSQLiteDatabase &Db);
    // Stops a run still going and waits for its end, so that nothing it uses goes under it;
    // Served: with the window served meanwhile (EndRunServed).
    void EndRunNow(bool Served);
    void SetCanStop(bool Value);
    void SetRunStopped(bool Value);
    void SetResultOutOfDate(bool Value);
    void UpdateDatabaseCaption();
    void SetCloseWaiting(bool Value);

    vmx::TDLQuery *FQuery;
    QPointer<vmx::TDLSQLiteMetadata> FMetadata;
    // The database of the run whose status texts show.
    QPointer<vmx::TDLSQLiteMetadata> FStatusMetadata;
    QString FSQL;
    QString FSelectedSQL;
    QString FCurrentSQLLine;
    QString FFileName;
    QString FAutoSaveFileName;
    QString FFileNameCaption;
    QString FFileNameHint;
    QString FQueryStatus;
    QString FRecordNumberStatus;
    QString FRowsAffectedStatus;
    QString FLastError;
    TErrorPlace FErrorPlace;
    bool FShowImages = false;
    bool FSaved = true;
    bool FShowRecordNumbers = false;
    bool FRefreshPending = false;
    bool FQueryAborted = false;
    bool FCanStop = false;
    bool FRefreshing = false;
    // Whether a refresh lasted long enough to be announced as a run (and offer Stop).
    bool FRefreshAnnounced = false;
    bool FResultStopped = false;
    bool FRunStopped = false;
    bool FResultOutOfDate = false;
    QString FDatabaseCaption;
    QString FOwnDatabaseName;
    // The tab's own database, closed, whose place the database chosen next took.
    QString FClosedDatabaseName;
    // The database chosen in the window last.
    QPointer<vmx::TDLSQLiteMetadata> FChosenMetadata;
    bool FCloseWaiting = false;
    // The shown statement is read on this thread now.
    bool FReadingHere = false;
    int FMaxBlobSize = 0;
    int FStopDelayMs = 3000;
    vmx::storage::TNumTimeType FNumTimeType = vmx::storage::ntJulianDay;
    std::shared_ptr<const vmx::TEncoding> FEncoding;
    // The file and text of the queued save under way, that the next tick need not queue again.
    QString FQueuedFileName;
    QString FQueuedSQL;
    bool FSaveQueued = false;
    QStringList FParamCache; // name=value
    QString FLastSchemaVersion;
    QString FLastDataVersion;
    int FLastChanges = 0;
    // The connection the result was last read from, to tell whether a run changes it.
    QPointer<QObject> FQueryDatabase;
    std::unique_ptr<TScriptRun> FRun;
    QElapsedTimer FRunClock;
    // Termination signals counted when the run began: one more stops it (nobody is there to ask).
    int FTerminationRequests = 0;
    bool FEndedByTermination = false;
    QEventLoop *FWaitLoop = nullptr;
    std::shared_ptr<vmx::IAsync> FAsync;
};

namespace sql_view_model {
// Registers the event type of OnGetCurrentSQLStatement, its dispatcher with the action binder
// and the class by name.
void initialize();
} // namespace sql_view_model

} // namespace taviro

Q_DECLARE_METATYPE(taviro::TGetSQLEvent)
