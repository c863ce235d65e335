#include "Taviro.RowsFile.h"

#include "Taviro.MetadataList.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.WorkApart.h"

#include <QFileInfo>

#include <utility>

namespace taviro {

namespace {

// A connection of the work's own to the database's file, with its key: the window's connection
// stays free for the user, and the work's statements never wait for the window's.
std::unique_ptr<vmx::TDLSQLiteDatabase> OpenOwnConnection(vmx::TSQLite3Driver *Driver, const QString &FileName,
                                                          const QByteArray &Key)
{
    auto own = std::make_unique<vmx::TDLSQLiteDatabase>(Driver);
    own->SetFileName(FileName);
    if (!Key.isEmpty())
        own->SetEncryptionKeys(QStringLiteral("main"), Key);
    own->Open();
    return own;
}

} // namespace

TRowsFileTask::TRowsFileTask(vmx::TDLSQLiteDatabase *Database, const QString &Caption, const QString &DoneText,
                             TWork Work, QObject *parent)
    : vmx::TNotifyPropertyChanged(parent), FDatabase(Database), FCaption(Caption), FDoneText(DoneText),
      FWork(std::move(Work)), FOwn(std::make_shared<TOwnHandle>())
{
}

TRowsFileTask::~TRowsFileTask()
{
    // Work still going is stopped and waited for: it reports here.
    FApart.reset();
}

QString TRowsFileTask::StartCaption() const
{
    return vmx::Localize(QStringLiteral("Stop"));
}

void TRowsFileTask::Start()
{
    if (FRunning)
        return;
    const QString fileName = FDatabase->FileName();
    if (fileName.isEmpty() || fileName == u":memory:" || !QFileInfo(fileName).isFile()) {
        FOutcome = vmx::Localize(QStringLiteral("The rows of a database held in memory cannot be read apart from the "
                                                "window; save the database to a file first."));
        SetProgressText(FOutcome);
        if (OnEnded)
            OnEnded();
        return;
    }
    FApart = std::make_unique<vmx::TWorkApart>();
    vmx::TWorkApart *apart = FApart.get();
    std::shared_ptr<TOwnHandle> own = FOwn;
    vmx::TSQLite3Driver *driver = FDatabase->SQLite3Driver();
    apart->OnStop = [own, driver] {
        // A statement that sorts or scans for long answers a Stop only through an interrupt.
        std::lock_guard lock(own->Mutex);
        if (own->Connection && own->Connection->Handle())
            driver->sqlite3_interrupt(own->Connection->Handle());
    };
    const QByteArray key = FDatabase->EncryptionKeys(QStringLiteral("main"));
    auto rows = std::make_shared<qint64>(0);
    TWork work = FWork;
    const auto run = [apart, own, driver, fileName, key, rows, work, self = this] {
        std::unique_ptr<vmx::TDLSQLiteDatabase> connection = OpenOwnConnection(driver, fileName, key);
        {
            std::lock_guard lock(own->Mutex);
            own->Connection = connection.get();
        }
        struct TForget
        {
            TOwnHandle &Own;
            ~TForget()
            {
                std::lock_guard lock(Own.Mutex);
                Own.Connection = nullptr;
            }
        } forget{*own};
        const auto progress = [apart, self](qint64 done) {
            apart->Post([self, done] {
                self->SetProgressText(vmx::Localize(QStringLiteral("%1 rows...")).arg(done));
            });
        };
        *rows = work(*connection, apart->StopFlag(), progress);
    };
    FSucceeded = false;
    FOutcome.clear();
    SetProgressText(vmx::Localize(QStringLiteral("Starting...")));
    SetRunning(true);
    apart->Start(run, [this, rows](std::exception_ptr Failure) { Ended(*rows, Failure); });
}

void TRowsFileTask::Stop()
{
    if (FRunning && FApart)
        FApart->Stop();
}

bool TRowsFileTask::RequestClose()
{
    if (!FRunning)
        return true;
    Stop();
    return false;
}

void TRowsFileTask::Ended(qint64 Rows, std::exception_ptr Failure)
{
    const bool stopped = FApart && FApart->StopRequested();
    if (Failure) {
        QString why;
        try {
            std::rethrow_exception(Failure);
        } catch (const vmx::Exception &e) {
            why = e.message();
        } catch (const std::exception &e) {
            why = QString::fromUtf8(e.what());
        }
        FOutcome = stopped ? vmx::Localize(QStringLiteral("Stopped: nothing was changed.")) : why;
    } else {
        FSucceeded = true;
        FOutcome = FDoneText.arg(Rows);
    }
    SetProgressText(FOutcome);
    SetRunning(false);
    if (OnEnded)
        OnEnded();
}

void TRowsFileTask::SetRunning(bool Value)
{
    if (FRunning == Value)
        return;
    FRunning = Value;
    NotifyPropertyChanged(QStringLiteral("Running"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
    NotifyPropertyChanged(QStringLiteral("CloseEnabled"));
}

void TRowsFileTask::SetProgressText(const QString &Value)
{
    if (FProgressText == Value)
        return;
    FProgressText = Value;
    NotifyPropertyChanged(QStringLiteral("ProgressText"));
}

void ExportRowsCommand(TMetadataList &List, vmx::TDataSet *Current)
{
    vmx::TDLSQLiteMetadata *metadata = List.CurrentMetadata();
    vmx::TDLSQLiteDatabase *database = metadata ? List.Database(metadata) : nullptr;
    auto *currentSQL = dynamic_cast<vmx::TDLSQLDataSet *>(Current);
    if (currentSQL && currentSQL->Database() != database)
        currentSQL = nullptr;
    if (!database)
        return;
    // The choices: the result on screen first, then every table and view by name.
    const QString resultChoice = vmx::Localize(QStringLiteral("(current result)"));
    QStringList choices;
    if (currentSQL && currentSQL->Active())
        choices << resultChoice;
    QStringList tables, views;
    database->GetTableNames(QStringLiteral("main"), tables, false, false, false);
    database->GetViewNames(QStringLiteral("main"), views, false);
    choices << tables << views;
    if (choices.isEmpty())
        return;
    QString source = choices.front();
    if (!vmx::GenericTextInput(vmx::Localize(QStringLiteral("Export")), vmx::Localize(QStringLiteral("Rows of")),
                               &choices, source)
        || !choices.contains(source))
        return;
    const QStringList formats{QStringLiteral("CSV"), QStringLiteral("TSV"), QStringLiteral("JSON"),
                              vmx::Localize(QStringLiteral("SQL script")), vmx::Localize(QStringLiteral("Cancel"))};
    const int format = vmx::GetOptionDialog()->GetOption(vmx::Localize(QStringLiteral("Export")),
                                                          vmx::Localize(QStringLiteral("Format")), formats, 0, 4);
    if (format < 0 || format > 3)
        return;
    vmx::TRowsToFile rows;
    rows.Format = vmx::TRowsFileFormat(format);
    if (source == resultChoice && currentSQL) {
        auto *table = dynamic_cast<vmx::TDLTable *>(currentSQL);
        rows.TableName = table ? table->TableName() : QStringLiteral("result");
        rows.SQL = table ? QStringLiteral("select * from ") + vmx::QuoteName(table->TableName()) : currentSQL->SQLStr();
    } else {
        rows.TableName = source;
        rows.SQL = QStringLiteral("select * from ") + vmx::QuoteName(source);
    }
    static const char *const extensions[] = {"csv", "tsv", "json", "sql"};
    static const char *const filters[] = {"CSV files (*.csv)", "TSV files (*.tsv *.txt)", "JSON files (*.json)",
                                          "SQL scripts (*.sql)"};
    rows.FileName = rows.TableName + u'.' + QLatin1String(extensions[format]);
    if (!vmx::ChooseDocumentFile(rows.FileName, true, QLatin1String(extensions[format]),
                                 vmx::Localize(QLatin1String(filters[format])), QStringLiteral("ExportFolder")))
        return;
    TRowsFileTask task(database, vmx::Localize(QStringLiteral("Export")),
                       vmx::Localize(QStringLiteral("%1 rows exported to ")) + rows.FileName,
                       [rows](vmx::TDLSQLiteDatabase &own, const std::atomic<bool> &stop,
                              const std::function<void(qint64)> &progress) {
                           return vmx::WriteRowsToFile(own, rows, stop, progress);
                       });
    vmx::GetService<IRowsFileTaskDialog>()->Execute(task);
}

} // namespace taviro
