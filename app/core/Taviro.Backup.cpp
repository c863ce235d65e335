#include "Taviro.Backup.h"

#include "Taviro.Tools.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Backup.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.WorkApart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace taviro {

namespace {

// The library's text of a result code, for codes that arrive without a connection to ask.
QString ResultText(vmx::TSQLite3Driver *Driver, int ResultCode)
{
    if (Driver && Driver->sqlite3_errstr)
        if (const char *text = Driver->sqlite3_errstr(ResultCode))
            return QString::fromUtf8(text);
    return QStringLiteral("SQLite error %1").arg(ResultCode);
}

} // namespace

TBackupDatabase::TBackupDatabase(vmx::TDLSQLiteDatabase *Database, QObject *parent)
    : vmx::TNotifyPropertyChanged(parent), FDatabase(Database),
      FOpenDialog(vmx::FindService<vmx::IOpenDialog>())
{
    // The backup always goes to a new file, so the dialog has to accept a name that does not
    // exist yet.
    if (FOpenDialog)
        FOpenDialog->SetIsSaveDialog(true);
}

TBackupDatabase::~TBackupDatabase()
{
    // A copy still going is stopped and waited for: it reads the connection and writes here.
    FWork.reset();
    if (FHandleUser)
        FDatabase->RemoveHandleUser(FHandleUser);
}

void TBackupDatabase::SetFileName(const QString &Value)
{
    if (FFileName == Value)
        return;
    FFileName = Value;
    NotifyPropertyChanged(QStringLiteral("FileName"));
    UpdateStartButton();
}

QString TBackupDatabase::StartCaption() const
{
    return vmx::Localize(FRunning ? QStringLiteral("Cancel") : QStringLiteral("Start"));
}

void TBackupDatabase::Show()
{
    FAborted = true;
    FClosing = false;
    SetRunning(false);
    // Told before the user types a name for a copy that cannot be made.
    FRefusal = !FDatabase->EncryptionKeys(QStringLiteral("main")).isEmpty()
                   ? vmx::Localize(QStringLiteral("Cannot backup encrypted database."))
                   : QString();
    if (!FRefusal.isEmpty())
        SetProgress(0, 0, FRefusal);
    CompleteFileName();
    UpdateStartButton();
}

void TBackupDatabase::CompleteFileName()
{
    if (FFileName.isEmpty() || FFileName.contains(u'/') || !FOpenDialog)
        return;
    QString folder = FOpenDialog->GetInitialDir();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    SetFileName(folder + FFileName);
}

void TBackupDatabase::BrowseFileName()
{
    if (!FOpenDialog)
        return;
    const QString current = FOpenDialog->GetFileName();
    if (!current.isEmpty())
        FOpenDialog->SetInitialDir(QFileInfo(current).absolutePath());
    if (FOpenDialog->Execute())
        SetFileName(FOpenDialog->GetFileName());
    UpdateStartButton();
}

void TBackupDatabase::Start()
{
    if (FRunning) {
        FWork->Stop();
        return;
    }
    // An empty name would make the library copy into a private temporary file.
    if (FFileName.isEmpty())
        return;
    if (!FRefusal.isEmpty()) {
        vmx::MessageDlg(FRefusal, vmx::TMsgDlgType::mtWarning, vmx::mbOK);
        return;
    }
    if (QFileInfo::exists(FFileName))
        throw vmx::Exception(vmx::Localize(QStringLiteral("File %s already exists."), {FFileName}));
    vmx::CheckBackupPossible(*FDatabase, FFileName);
    RunBackup();
}

bool TBackupDatabase::RequestClose()
{
    if (!FRunning)
        return true;
    FClosing = true;
    FWork->Stop();
    return false;
}

void TBackupDatabase::RunBackup()
{
    FAborted = false;
    NotifyPropertyChanged(QStringLiteral("Aborted"));
    FCopyFileName = FFileName;
    if (!FWork)
        FWork = std::make_unique<vmx::TWorkApart>();
    vmx::TWorkApart *work = FWork.get();
    FHandleUser = FDatabase->AddHandleUser([this] {
        // The connection closes: the copy ends before the handle goes, unfinished, with no
        // message of its own.
        FClosing = true;
        FWork.reset();
        BackupEnded(SQLITE_ABORT, nullptr);
    });
    SetRunning(true);
    UpdateStartButton();
    vmx::TDLSQLiteDatabase *database = FDatabase;
    const QString fileName = FCopyFileName;
    const int intervalMs = ProgressIntervalMs;
    auto result = std::make_shared<int>(SQLITE_OK);
    // On the copy's thread: this object only in the calls posted to its work, which go with
    // the work when this object does.
    const auto copy = [self = this, work, database, fileName, intervalMs, result] {
        QElapsedTimer sinceReport;
        const auto progress = [&](int Remaining, int PageCount, bool &Stop) {
            // The bar and the label follow the copy as often as a window repaints, and show
            // its last step.
            if (Remaining == 0 || !sinceReport.isValid() || sinceReport.elapsed() >= intervalMs) {
                sinceReport.start();
                const int copied = PageCount - Remaining;
                work->Post([self, PageCount, copied, Remaining] {
                    self->SetProgress(PageCount, copied,
                                      Remaining > 0 ? vmx::Localize(QStringLiteral("Copying %d/%d pages..."),
                                                                    {QString::number(copied), QString::number(PageCount)})
                                                    : vmx::Localize(QStringLiteral("Backup complete!")));
                    if (self->OnProgress)
                        self->OnProgress();
                });
            }
            Stop = work->StopRequested();
        };
        *result = database->Backup(fileName, progress);
    };
    work->Start(copy, [this, result](std::exception_ptr Failure) { BackupEnded(*result, Failure); });
}

void TBackupDatabase::BackupEnded(int Result, std::exception_ptr Failure)
{
    if (!FRunning)
        return;
    if (FHandleUser) {
        FDatabase->RemoveHandleUser(FHandleUser);
        FHandleUser = 0;
    }
    const bool stopped = Result == SQLITE_ABORT && !Failure;
    if (stopped)
        FAborted = true;
    if (FAborted || Failure || Result != SQLITE_OK) {
        // A copy that did not finish is of no use; the connection removes the file it made,
        // this covers whatever is left.
        if (QFileInfo::exists(FCopyFileName))
            QFile::remove(FCopyFileName);
        SetProgress(FProgressMax, 0, QString());
    }
    SetRunning(false);
    const bool closing = std::exchange(FClosing, false);
    if (Failure) {
        FAborted = true;
        UpdateStartButton();
        vmx::GuardedCall([&] { std::rethrow_exception(Failure); });
        return;
    }
    if (FAborted) {
        UpdateStartButton();
        if (!closing)
            vmx::MessageDlg(vmx::Localize(QStringLiteral("Backup operation was canceled.")),
                            vmx::TMsgDlgType::mtInformation, vmx::mbOK);
        return;
    }
    if (Result != SQLITE_OK) {
        // The user may correct the name and start again.
        FAborted = true;
        UpdateStartButton();
        vmx::MessageDlg(vmx::Localize(QStringLiteral("Backup failed: "))
                            + ResultText(FDatabase->SQLite3Driver(), Result),
                        vmx::TMsgDlgType::mtError, vmx::mbOK);
        return;
    }
    UpdateStartButton();
}

void TBackupDatabase::SetRunning(bool Value)
{
    if (FRunning == Value)
        return;
    FRunning = Value;
    NotifyPropertyChanged(QStringLiteral("Running"));
    NotifyPropertyChanged(QStringLiteral("StartCaption"));
    NotifyPropertyChanged(QStringLiteral("CloseEnabled"));
}

void TBackupDatabase::UpdateStartButton()
{
    // A finished copy leaves Start off: pressing it again would only hit the existing file.
    const bool enabled = FRunning || (!FFileName.isEmpty() && FAborted && FRefusal.isEmpty());
    if (FStartEnabled == enabled)
        return;
    FStartEnabled = enabled;
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
}

void TBackupDatabase::SetProgress(int Max, int Position, const QString &Text)
{
    const bool rangeChanged = FProgressMax != Max || FProgressPosition != Position;
    FProgressMax = Max;
    FProgressPosition = Position;
    if (rangeChanged)
        NotifyPropertyChanged(QStringLiteral("ProgressPosition"));
    if (FProgressText != Text) {
        FProgressText = Text;
        NotifyPropertyChanged(QStringLiteral("ProgressText"));
    }
}

QString ExecuteBackupDialog(vmx::TDLSQLiteDatabase *Database, const QString &InitialDir)
{
    TBackupDatabase backup(Database);
    if (vmx::IOpenDialog *dialog = backup.OpenDialog()) {
        dialog->SetDefaultExt(vmx::DefaultDatabaseExtension().mid(1));
        dialog->SetFilter(vmx::GetDatabaseFileFilter());
        dialog->SetInitialDir(InitialDir);
        dialog->SetTitle(vmx::Localize(QStringLiteral("Enter the filename for the backup database")));
    }
    vmx::GetService<IBackupDialog>()->Execute(backup);
    return backup.FileName();
}

} // namespace taviro
