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

#include <QElapsedTimer>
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
    Yield = [] { vmx::ProcessWindowMessages(); };
}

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
        if (vmx::MessageDlg(vmx::Localize(QStringLiteral("Stop repair?")), vmx::TMsgDlgType::mtWarning,
                            vmx::mbYes | vmx::mbNo)
            == vmx::mrYes)
            FStopRequested = true;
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

void TRepairDatabase::Run(const QString &Destination)
{
    FStopRequested = false;
    SetProcessing(true);
    struct IdleAtEnd
    {
        TRepairDatabase *self;
        ~IdleAtEnd() { self->SetProcessing(false); }
    } idleAtEnd{this};
    vmx::TWaitCursor waitCursor;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        vmx::TSQLiteRepair repair;
        repair.Callback = [this](const QString &Text, bool &Continue) {
            if (!Text.isEmpty())
                AddLogText(Text);
            if (Yield)
                Yield();
            Continue = !FStopRequested;
        };
        repair.PreserveRowID = true;
        // The damaged original stays beside the repaired file: the repair cannot know what a
        // row it could not read held.
        repair.KeepOriginal = true;
        // Nothing may hold the file while it is swapped; the connection is the program's own
        // holder and comes back on the repaired file.
        bool closed = false;
        repair.BeforeRepair = [this, &closed](vmx::TSQLiteRepair *) {
            FDatabase->Close();
            closed = true;
            if (BeforeRepair)
                BeforeRepair();
        };
        repair.AfterRepair = [this, &closed](vmx::TSQLiteRepair *) {
            if (AfterRepair)
                AfterRepair();
            if (closed)
                FDatabase->Open();
        };
        repair.SQLiteRepair(FDatabase->SQLite3Driver(), FDatabase->FileName(), Destination,
                            FDatabase->EncryptionKeys(QStringLiteral("main")), FSameFile);
        AddLogText(vmx::Localize(QStringLiteral("Total time")) + QStringLiteral(": ")
                   + QTime(0, 0).addMSecs(int(elapsed.elapsed())).toString(QStringLiteral("hh:mm:ss.zzz")));
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const vmx::Exception *>(&e);
        AddLogText(own ? own->message() : QString::fromLocal8Bit(e.what()));
        throw;
    }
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
