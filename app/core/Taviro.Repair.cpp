#include "Taviro.Repair.h"

#include "Taviro.DatabaseFiles.h"
#include "Taviro.MetadataList.h"
#include "Taviro.Tools.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLiteRepair.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.WorkApart.h"

#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <exception>

namespace taviro {

namespace {

// The databases of the program's open-database list.
class TOpenDatabaseList : public IOpenDatabaseFiles
{
public:
    using Interfaces = vmx::InterfaceList<IOpenDatabaseFiles>;

    QStringList OpenDatabaseFiles() override
    {
        QStringList files;
        if (TMetadataList *list = TMetadataList::Instance())
            for (int i = 0; i < list->Count(); ++i)
                if (vmx::TDLSQLiteDatabaseExt *db = list->Database(list->Items(i)))
                    files << db->FileName();
        return files;
    }
};

} // namespace

TRepairDatabase::TRepairDatabase(vmx::TDLSQLiteDatabase *Database, QObject *parent)
    : vmx::TNotifyPropertyChanged(parent), FDatabase(Database)
{
}

// A run still going is stopped and waited for; a swap it waits for is not made.
TRepairDatabase::~TRepairDatabase() = default;

void TRepairDatabase::SetSameFile(bool Value)
{
    if (FSameFile == Value)
        return;
    FSameFile = Value;
    NotifyPropertyChanged(QStringLiteral("SameFile"));
    NotifyPropertyChanged(QStringLiteral("FileNameEnabled"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
}

void TRepairDatabase::SetFileName(const QString &Value)
{
    if (FFileName == Value)
        return;
    FFileName = Value;
    NotifyPropertyChanged(QStringLiteral("FileName"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
}

bool TRepairDatabase::HasFile() const
{
    const QString file = FDatabase->FileName();
    return !file.isEmpty() && !IsMemoryDatabaseName(file);
}

bool TRepairDatabase::StartEnabled() const
{
    // While running the button is Stop.
    return FProcessing || (HasFile() && (FSameFile || (!FFileName.isEmpty() && FFileName != FDatabase->FileName())));
}

QString TRepairDatabase::StartCaption() const
{
    return vmx::Localize(FProcessing ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

QString TRepairDatabase::ProposedFileName(const QString &DatabaseFileName)
{
    const qsizetype slash = DatabaseFileName.lastIndexOf(u'/');
    const qsizetype dot = DatabaseFileName.lastIndexOf(u'.');
    const qsizetype at = dot > slash ? dot : DatabaseFileName.size();
    return DatabaseFileName.left(at) + QStringLiteral("_repaired") + DatabaseFileName.mid(at);
}

void TRepairDatabase::Show()
{
    SetFileName(HasFile() ? ProposedFileName(FDatabase->FileName()) : QString());
}

void TRepairDatabase::BrowseFileName()
{
    auto dialog = vmx::GetService<vmx::IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetFileName(FFileName);
    dialog->SetInitialDir(QFileInfo(FDatabase->FileName()).absolutePath());
    dialog->SetFilter(vmx::GetDatabaseFileFilter());
    dialog->SetOptions({});
    if (dialog->Execute())
        SetFileName(dialog->GetFileName());
}

void TRepairDatabase::Start()
{
    if (FProcessing) {
        RequestClose();
        return;
    }
    // Another connection to ":memory:" is another, empty database: there is nothing to read.
    if (!HasFile())
        throw vmx::Exception(vmx::Localize(QStringLiteral("An in-memory database has no file to repair.")));
    // The connection is closed around an in-place swap, which would end the transaction and
    // lose what it holds; a copy read beside an open write would miss its changes.
    if (FDatabase->InTransaction())
        throw vmx::Exception(vmx::Localize(QStringLiteral("Cannot repair the database while a transaction is in progress.")));
    const QString destination = FSameFile ? FDatabase->FileName() : FFileName;
    if (!FSameFile) {
        CheckNotOpen(destination);
        if (QFileInfo::exists(destination)) {
            if (vmx::MessageDlg(vmx::Localize(QStringLiteral("Overwrite existing file?")), vmx::TMsgDlgType::mtWarning,
                                vmx::mbYes | vmx::mbNo)
                != vmx::mrYes)
                return;
            RemoveDatabaseFile(destination);
        }
    }
    Run(destination);
}

void TRepairDatabase::CheckNotOpen(const QString &FileName) const
{
    const QString canonical = QFileInfo(FileName).canonicalFilePath();
    QStringList open;
    // No such file: no database can have it open, but it may be the journal of one.
    if (!canonical.isEmpty()) {
        open << FDatabase->FileName();
        if (auto databases = vmx::FindService<IOpenDatabaseFiles>())
            open += databases->OpenDatabaseFiles();
    }
    for (const QString &file : open)
        if (QFileInfo(file).canonicalFilePath() == canonical)
            throw vmx::Exception(vmx::Localize(QStringLiteral("The database %s is open and cannot be overwritten."), {FileName}));
    // An attached file, a database a task of the program holds, or the journal, log or shared
    // memory of one, which the repair would delete before it writes.
    vmx::CheckFileFreeToReplace(FileName);
}

void TRepairDatabase::RemoveDatabaseFile(const QString &FileName)
{
    // A journal or log left beside the old file would be read as part of the new one.
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = FileName + suffix;
        QFile::remove(file);
        if (QFileInfo::exists(file))
            throw vmx::Exception(vmx::Localize(QStringLiteral("Could not delete file")) + u' ' + file);
    }
}

bool TRepairDatabase::RequestClose()
{
    if (!FProcessing)
        return true;
    if (vmx::MessageDlg(vmx::Localize(QStringLiteral("Stop repair?")), vmx::TMsgDlgType::mtWarning,
                        vmx::mbYes | vmx::mbNo)
            == vmx::mrYes
        && FWork)
        FWork->Stop();
    return false;
}

void TRepairDatabase::Run(const QString &Destination)
{
    SetProcessing(true);
    FElapsed.start();
    if (!FWork)
        FWork = std::make_unique<vmx::TWorkApart>();
    vmx::TWorkApart *work = FWork.get();
    vmx::TSQLite3Driver *driver = FDatabase->SQLite3Driver();
    const QString source = FDatabase->FileName();
    const QByteArray key = FDatabase->EncryptionKeys(QStringLiteral("main"));
    const bool inPlace = FSameFile;
    // On the repair's thread: this object only in the calls handed to its work, which go with
    // the work when this object does. The repair reads and writes through connections of its
    // own; the program's connection is closed and opened again only by this object's thread.
    const auto run = [self = this, work, driver, source, Destination, key, inPlace] {
        vmx::TSQLiteRepair repair;
        repair.Callback = [self, work](const QString &Text, bool &Continue) {
            if (!Text.isEmpty())
                work->Post([self, Text] {
                    self->AddLogText(Text);
                    if (self->OnProgress)
                        self->OnProgress();
                });
            Continue = !work->StopRequested();
        };
        repair.PreserveRowID = true;
        // The damaged original stays beside the repaired file: the repair cannot know what a
        // row it could not read held.
        repair.KeepOriginal = true;
        // Nothing may hold the file while it is swapped; the connection is the program's own
        // holder and comes back on the repaired file. A swap whose dialog went meanwhile finds
        // the file held and keeps the copy beside it.
        bool closed = false;
        repair.BeforeRepair = [self, work, &closed](vmx::TSQLiteRepair *) {
            work->Ask([self, &closed] {
                self->FDatabase->Close();
                closed = true;
                if (self->BeforeRepair)
                    self->BeforeRepair();
            });
        };
        repair.AfterRepair = [self, work, &closed](vmx::TSQLiteRepair *) {
            work->Ask([self, &closed] {
                if (self->AfterRepair)
                    self->AfterRepair();
                if (closed)
                    self->FDatabase->Open();
            });
        };
        repair.SQLiteRepair(driver, source, Destination, key, inPlace);
    };
    work->Start(run, [this](std::exception_ptr Failure) { RunEnded(Failure); });
}

void TRepairDatabase::RunEnded(std::exception_ptr Failure)
{
    SetProcessing(false);
    if (Failure) {
        try {
            std::rethrow_exception(Failure);
        } catch (const std::exception &e) {
            const auto *own = dynamic_cast<const vmx::Exception *>(&e);
            AddLogText(own ? own->message() : QString::fromLocal8Bit(e.what()));
        } catch (...) {
        }
        vmx::GuardedCall([&] { std::rethrow_exception(Failure); });
        return;
    }
    AddLogText(vmx::Localize(QStringLiteral("Total time")) + QStringLiteral(": ")
               + QTime(0, 0).addMSecs(int(FElapsed.elapsed())).toString(QStringLiteral("hh:mm:ss.zzz")));
}

void TRepairDatabase::SetProcessing(bool Value)
{
    if (FProcessing == Value)
        return;
    FProcessing = Value;
    NotifyPropertyChanged(QStringLiteral("Processing"));
    NotifyPropertyChanged(QStringLiteral("StartCaption"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
}

void TRepairDatabase::AddLogText(const QString &Text)
{
    vmx::AddRepairText(FLog, Text);
    NotifyPropertyChanged(QStringLiteral("Log"));
}

void ExecuteRepairDialog(vmx::TDLSQLiteDatabase *Database, const TRepairDatabase::TNotify &BeforeRepair,
                         const TRepairDatabase::TNotify &AfterRepair)
{
    TRepairDatabase repair(Database);
    repair.BeforeRepair = BeforeRepair;
    repair.AfterRepair = AfterRepair;
    vmx::GetService<IRepairDialog>()->Execute(repair);
}

namespace repair {

void initialize()
{
    vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TOpenDatabaseList>>());
}

} // namespace repair

} // namespace taviro
