#pragma once
// File > Export and File > Import: rows written to a file, or a file of rows read into a
// table, as a task on a connection of its own to the database file, on a thread apart from the
// window's. The task's dialog shows its progress and a Stop; the window goes on serving the
// user meanwhile.
#include "Vmx.Data.RowsFile.h"
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vmx {
class TDataSet;
class TDLSQLiteDatabase;
class TWorkApart;
} // namespace vmx

namespace taviro {

class TMetadataList;

class TRowsFileTask : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool Running READ Running)
    Q_PROPERTY(QString StartCaption READ StartCaption)
    Q_PROPERTY(bool StartEnabled READ StartEnabled)
    Q_PROPERTY(bool CloseEnabled READ CloseEnabled)
    Q_PROPERTY(int ProgressMax READ ProgressMax)
    Q_PROPERTY(int ProgressPosition READ ProgressPosition)
    Q_PROPERTY(QString ProgressText READ ProgressText)
public:
    // The work runs on a connection of its own to the file of Database, opened for it on its
    // thread; Progress takes the rows done so far; it raises to fail. It gives the rows done.
    using TWork = std::function<qint64(vmx::TDLSQLiteDatabase &Own, const std::atomic<bool> &Stop,
                                       const std::function<void(qint64)> &Progress)>;
    // Database is not owned and must outlive the task. DoneText holds %1 for the rows.
    TRowsFileTask(vmx::TDLSQLiteDatabase *Database, const QString &Caption, const QString &DoneText, TWork Work,
                  QObject *parent = nullptr);
    ~TRowsFileTask() override;

    const QString &Caption() const { return FCaption; }
    bool Running() const { return FRunning; }
    // Stop while the work runs.
    QString StartCaption() const;
    bool StartEnabled() const { return FRunning; }
    bool CloseEnabled() const { return !FRunning; }
    int ProgressMax() const { return 0; }
    int ProgressPosition() const { return 0; }
    const QString &ProgressText() const { return FProgressText; }
    // The outcome once the work has ended: the rows done, or why nothing was.
    const QString &Outcome() const { return FOutcome; }
    bool Succeeded() const { return FSucceeded; }

    // The dialog is shown: the work starts.
    void Start();
    // The Stop button.
    void Stop();
    // Closing the dialog: false while the work runs, which is then stopped.
    bool RequestClose();
    // Called on the task's thread once the work has ended.
    std::function<void()> OnEnded;
    // The dialog closes by itself once the work has succeeded: a step that another follows.
    bool CloseWhenDone = false;

private:
    void Ended(qint64 Rows, std::exception_ptr Failure);
    void SetRunning(bool Value);
    void SetProgressText(const QString &Value);

    vmx::TDLSQLiteDatabase *FDatabase;
    QString FCaption;
    QString FDoneText;
    TWork FWork;
    std::unique_ptr<vmx::TWorkApart> FApart;
    bool FRunning = false;
    bool FSucceeded = false;
    QString FProgressText;
    QString FOutcome;
    // The worker's connection, for a Stop to interrupt its statement.
    struct TOwnHandle
    {
        std::mutex Mutex;
        vmx::TDLSQLiteDatabase *Connection = nullptr;
    };
    std::shared_ptr<TOwnHandle> FOwn;
};

// Shows a task's dialog modally until the user closes it; the widget library serves it.
class IRowsFileTaskDialog
{
public:
    static constexpr vmx::Guid IID{"{6B0E3A52-91D4-4F7C-8E25-3C7A9D1B40F6}"};
    virtual ~IRowsFileTaskDialog() = default;
    virtual void Execute(TRowsFileTask &Task) = 0;
};

// File > Export...: the rows of a table or view of the current database, or of Current (the
// Data tab's or the SQL tab's result) when there is one, chosen by the user with the format
// and the file, written by a task.
void ExportRowsCommand(TMetadataList &List, vmx::TDataSet *Current);

// File > Import...: a CSV, TSV or JSON file read into a table of the current database, an
// existing one (through the paste's mapping dialog) or a new one named by the user (columns of
// text named by the file's first line), by tasks: the file is read through once, then its
// rows go in.
void ImportRowsCommand(TMetadataList &List);

} // namespace taviro
