#include "Taviro.Backup.h"

#include "Taviro.Tools.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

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
    Yield = [] { vmx::ProcessWindowMessages(); };
}

TBackupDatabase::~TBackupDatabase() = default;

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
    SetRunning(false);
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
        FStopRequested = true;
        return;
    }
    // An empty name would make the library copy into a private temporary file.
    if (FFileName.isEmpty())
        return;
    if (QFileInfo::exists(FFileName))
        throw vmx::Exception(vmx::Localize(QStringLiteral("File %s already exists."), {FFileName}));
    if (!FDatabase->EncryptionKeys(QStringLiteral("main")).isEmpty()) {
        vmx::MessageDlg(vmx::Localize(QStringLiteral("Cannot backup encrypted database.")),
                        vmx::TMsgDlgType::mtWarning, vmx::mbOK);
        return;
    }
    RunBackup();
}

void TBackupDatabase::RunBackup()
{
    FAborted = false;
    FStopRequested = false;
    NotifyPropertyChanged(QStringLiteral("Aborted"));
    SetRunning(true);
    UpdateStartButton();
    const QString fileName = FFileName;
    int result = SQLITE_OK;
    std::exception_ptr failure;
    {
        vmx::TWaitCursor waitCursor;
        QElapsedTimer sinceYield;
        sinceYield.start();
        const auto progress = [&](int Remaining, int PageCount, bool &Stop) {
            // The bar and the label are only seen when the window repaints, so they follow
            // the copy as often as the window gets its turn, and on the last step.
            if (Remaining == 0 || sinceYield.elapsed() >= YieldIntervalMs) {
                const int copied = PageCount - Remaining;
                SetProgress(PageCount, copied,
                            Remaining > 0 ? vmx::Localize(QStringLiteral("Copying %d/%d pages..."),
                                                          {QString::number(copied), QString::number(PageCount)})
                                          : vmx::Localize(QStringLiteral("Backup complete!")));
                if (Yield)
                    Yield();
                sinceYield.restart();
            }
            if (FStopRequested) {
                Stop = true;
                FAborted = true;
            }
        };
        // While another program writes to the source, the window stays live instead of
        // sleeping through the wait.
        const auto wait = [](int Milliseconds) {
            QEventLoop loop;
            QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
            loop.exec();
        };
        try {
            result = FDatabase->Backup(fileName, progress, wait);
        } catch (...) {
            failure = std::current_exception();
        }
        if (FAborted || failure || result != SQLITE_OK) {
            // A copy that did not finish is of no use; the connection removes the file it
            // made, this covers whatever is left.
            if (QFileInfo::exists(fileName))
                QFile::remove(fileName);
            SetProgress(FProgressMax, 0, QString());
        }
        SetRunning(false);
    }
    if (failure) {
        FAborted = true;
        UpdateStartButton();
        std::rethrow_exception(failure);
    }
    if (FAborted) {
        UpdateStartButton();
        vmx::MessageDlg(vmx::Localize(QStringLiteral("Backup operation was canceled.")),
                        vmx::TMsgDlgType::mtInformation, vmx::mbOK);
        return;
    }
    if (result != SQLITE_OK) {
        // The user may correct the name and start again.
        FAborted = true;
        UpdateStartButton();
        vmx::MessageDlg(vmx::Localize(QStringLiteral("Backup failed: "))
                            + ResultText(FDatabase->SQLite3Driver(), result),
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
    const bool enabled = FRunning || (!FFileName.isEmpty() && FAborted);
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
