#pragma once
// The online backup of an open database into a new file, as its dialog runs it: the file name
// with completion and browsing, Start and Cancel, the page count and the clean-up of a copy
// that did not finish. The dialog's widgets only show these properties and call these methods.
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"

#include <QString>

#include <exception>

#include <functional>
#include <memory>

namespace vmx {
class IOpenDialog;
class TDLSQLiteDatabase;
class TWorkApart;
} // namespace vmx

namespace taviro {

class TBackupDatabase : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool Running READ Running)
    Q_PROPERTY(bool Aborted READ Aborted)
    Q_PROPERTY(bool StartEnabled READ StartEnabled)
    Q_PROPERTY(QString StartCaption READ StartCaption)
    Q_PROPERTY(bool CloseEnabled READ CloseEnabled)
    Q_PROPERTY(int ProgressMax READ ProgressMax)
    Q_PROPERTY(int ProgressPosition READ ProgressPosition)
    Q_PROPERTY(QString ProgressText READ ProgressText)
public:
    // Database is not owned and must outlive the object. The file dialog comes from the
    // service registry; the creator sets its title, filter and initial folder. Without one (a
    // program without widgets) names are taken as typed.
    explicit TBackupDatabase(vmx::TDLSQLiteDatabase *Database, QObject *parent = nullptr);
    ~TBackupDatabase() override;

    vmx::IOpenDialog *OpenDialog() const { return FOpenDialog.get(); }

    const QString &FileName() const { return FFileName; }
    // Typing a name enables Start at once.
    void SetFileName(const QString &Value);
    bool Running() const { return FRunning; }
    bool Aborted() const { return FAborted; }
    bool StartEnabled() const { return FStartEnabled; }
    QString StartCaption() const;
    bool CloseEnabled() const { return !FRunning; }
    int ProgressMax() const { return FProgressMax; }
    int ProgressPosition() const { return FProgressPosition; }
    const QString &ProgressText() const { return FProgressText; }

    // The dialog is shown: ready for a new run.
    void Show();
    // The name box is left: a bare name goes into the file dialog's initial folder.
    void CompleteFileName();
    // The "..." button: the file dialog chooses the name.
    void BrowseFileName();
    // Start, or Cancel while a copy runs. The copy runs on a thread of its own and Start
    // returns at once: its progress and its end arrive as queued calls, so the window's own
    // event loop serves the dialog meanwhile. An existing destination and a database that
    // cannot be copied raise at once; a failure of the copy is reported at its end, and a
    // destination that cannot be written leaves no file behind.
    void Start();
    // Closing the dialog: false while a copy runs, which is then cancelled; CloseEnabled turns
    // true once it has ended.
    bool RequestClose();
    // Why this database cannot be copied at all (an encrypted one), told as the dialog opens
    // with Start off; empty when it can be.
    const QString &Refusal() const { return FRefusal; }

    // Called on the dialog's thread after each progress report has been applied.
    std::function<void()> OnProgress;
    // The copy reports its progress at most this often, and after its last step.
    int ProgressIntervalMs = 15;

private:
    void SetRunning(bool Value);
    void UpdateStartButton();
    void SetProgress(int Max, int Position, const QString &Text);
    void RunBackup();
    void BackupEnded(int Result, std::exception_ptr Failure);

    vmx::TDLSQLiteDatabase *FDatabase;
    std::shared_ptr<vmx::IOpenDialog> FOpenDialog;
    QString FFileName;
    QString FRefusal;
    // The file the running copy writes.
    QString FCopyFileName;
    bool FRunning = false;
    bool FAborted = true;
    // The dialog was closed during the copy: its end tells nothing more.
    bool FClosing = false;
    bool FStartEnabled = false;
    int FProgressMax = 0;
    int FProgressPosition = 0;
    QString FProgressText;
    // Registered with the connection while the copy runs: a close of the connection stops the
    // copy and waits for it before the handle goes.
    int FHandleUser = 0;
    std::unique_ptr<vmx::TWorkApart> FWork;
};

// Shows the backup dialog of a database modally; the widget library of the program serves it.
class IBackupDialog
{
public:
    static constexpr vmx::Guid IID{"{0D6B93E4-5A27-4C81-9F3E-7B42C1A8E596}"};
    virtual ~IBackupDialog() = default;
    virtual void Execute(TBackupDatabase &Backup) = 0;
};

// The backup dialog for Database, its file dialog starting in InitialDir; returns the file the
// dialog last held (empty when none).
QString ExecuteBackupDialog(vmx::TDLSQLiteDatabase *Database, const QString &InitialDir);

} // namespace taviro
