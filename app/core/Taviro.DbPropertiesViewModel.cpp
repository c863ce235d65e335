#include "Taviro.DbPropertiesViewModel.h"

#include "Taviro.Backup.h"
#include "Taviro.ColumnCaptions.h"
#include "Taviro.Repair.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Async.h"
#include "Vmx.Dialogs.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.WriteAccess.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.ScriptRunner.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.WindowPump.h"
#include "Vmx.WorkApart.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>

using namespace vmx;

namespace taviro {

namespace dbprops {

TDbItemViewModel::TDbItemViewModel(QObject *parent) : TObjectViewModel(parent)
{
    DescribeColumns(*this, {{"Database", "Database"},
                            {"Status", "Status"},
                            {"FileName", "File Name"},
                            {"FileSize", "File Size"},
                            {"Tables", "Tables"},
                            {"Views", "Views"},
                            {"Indexes", "Indexes"},
                            {"Triggers", "Triggers"}});
}

TPragmaPropertyViewModel::TPragmaPropertyViewModel(QObject *parent) : TObjectViewModel(parent)
{
    DescribeColumns(*this, {{"Name", "Name"}, {"Value", "Value"}, {"Modified", "Modified"}});
}

} // namespace dbprops

using dbprops::TDbItem;
using dbprops::TPragmaProperty;

namespace {

const QString kLastDatabaseFolder = QStringLiteral("LastDatabaseFolder");

std::unique_ptr<TDLObjectListDataSet> objectDataSet(TVmxObjectListBase &list)
{
    auto dataSet = std::make_unique<TDLObjectListDataSet>();
    dataSet->SetShowRecNo(false);
    dataSet->SetItemList(&list);
    return dataSet;
}

void reportProgress(const QString &message)
{
    GetProgress()->DoProgress(message, 0, 0);
}

QString statusText(TDLSQLiteDatabaseExt &db, const QString &schema)
{
    switch (db.Status()) {
    case dsConnected:
        // Read-only also where SQLite opened the file for writing but cannot make its journal.
        return !WhyReadOnly(db, schema).isEmpty() ? QStringLiteral("Connected (read-only)")
                                                  : QStringLiteral("Connected (read-write)");
    case dsDisconnected:
        return QStringLiteral("Disconnected");
    case dsUnavailable:
        return QStringLiteral("Unavailable");
    case dsAccessError:
        return QStringLiteral("Access Error");
    }
    return QString();
}

// Either can leave a database that SQLite no longer reads.
bool isDangerousPragma(const QString &name)
{
    return SameTextAscii(name, QLatin1String("schema_version")) || SameTextAscii(name, QLatin1String("writable_schema"));
}

// Where the folder of the last database file is kept; nullptr without settings.
std::shared_ptr<IKeyValueSettings> keyValueSettings()
{
    return FindService<IKeyValueSettings>();
}

} // namespace

namespace {

constexpr const char *kMaintenanceSavepoint = "taviro_maintenance";

} // namespace

struct TTaviroDbPropertiesViewModel::TMaintenance
{
    QPointer<TDLSQLiteDatabaseExt> Database;
    int HandleUser = 0;
    // True from the start until the work is done with the handle.
    std::atomic<bool> Ahead{true};
    TMaintenanceOutcome Outcome;
    std::function<void(const TMaintenanceOutcome &)> Done;
    std::unique_ptr<TSQLiteScriptRunner> Runner;
    bool UsersTransaction = false;
    // Each statement stepped, for the connection's listeners (the statement log): its text,
    // its time, and SQLite's code when it failed. Kept only when someone listens.
    struct TRan
    {
        QString SQL;
        quint64 TimeNs;
        int ErrorCode;
    };
    bool Listened = false;
    std::vector<TRan> Ran;
    QTimer StopOffer;
    std::unique_ptr<TLoopWait> Wait;
    // Last: goes first, stopping and waiting for the work, which uses what is above.
    std::unique_ptr<TWorkApart> Work = std::make_unique<TWorkApart>();
};

TTaviroDbPropertiesViewModel::TTaviroDbPropertiesViewModel(QObject *parent)
    : TViewModel(parent),
      m_dbItems(true),
      m_dbProperties(true),
      m_libProperties(true),
      m_dbDataSet(objectDataSet(m_dbItems)),
      m_dbPropertiesDataSet(objectDataSet(m_dbProperties)),
      m_libPropertiesDataSet(objectDataSet(m_libProperties)),
      m_async(CreateAsync())
{
    SetTitle(QStringLiteral("Database"));
    m_dbDataSet->SetReadOnly(true);
    m_dbDataSet->AfterScroll = [this](TDataSet &) {
        m_async->DoLater(this, &TTaviroDbPropertiesViewModel::RefreshProperties, toIfNotQueued);
    };
}

TTaviroDbPropertiesViewModel::~TTaviroDbPropertiesViewModel()
{
    if (m_maintenance) {
        // Stopped and waited for: it uses the connection's handle.
        m_maintenance->Work.reset();
        if (TDLSQLiteDatabaseExt *db = m_maintenance->Database) {
            db->RemoveHandleUser(m_maintenance->HandleUser);
            // Reads the file's versions again: a failure is told, never thrown from here.
            GuardedCall([&] {
                db->AfterExternalStatements(m_maintenance->UsersTransaction);
                db->EnableChangeNotifications();
            });
        }
    }
    m_async->StopAllTasks();
    m_dbDataSet->AfterScroll = nullptr;
    // The datasets read the lists: they go first.
    m_dbDataSet.reset();
    m_dbPropertiesDataSet.reset();
    m_libPropertiesDataSet.reset();
}

TDLSQLiteMetadata *TTaviroDbPropertiesViewModel::Metadata() const
{
    return m_metadata.data();
}

TDataSet *TTaviroDbPropertiesViewModel::DbDataSet() const
{
    return m_dbDataSet.get();
}

TDataSet *TTaviroDbPropertiesViewModel::DbPropertiesDataSet() const
{
    return m_dbPropertiesDataSet.get();
}

TDataSet *TTaviroDbPropertiesViewModel::LibPropertiesDataSet() const
{
    return m_libPropertiesDataSet.get();
}

TDLSQLiteDatabaseExt *TTaviroDbPropertiesViewModel::database() const
{
    return m_metadata ? m_metadata->Database() : nullptr;
}

bool TTaviroDbPropertiesViewModel::connected() const
{
    TDLSQLiteDatabaseExt *db = database();
    return db && db->Status() == dsConnected;
}

QString TTaviroDbPropertiesViewModel::currentSchema() const
{
    auto *item = qobject_cast<TDbItem *>(m_dbDataSet->Active() ? m_dbDataSet->Current() : nullptr);
    return item ? item->Database() : QString();
}

void TTaviroDbPropertiesViewModel::setModified(bool value)
{
    if (m_modified == value)
        return;
    m_modified = value;
    NotifyPropertyChanged(QStringLiteral("Modified"));
}

void TTaviroDbPropertiesViewModel::SetMetadata(TDLSQLiteMetadata *value)
{
    m_metadata = value;
    NotifyPropertyChanged(QStringLiteral("Metadata"));
    m_async->DoLater(this, &TTaviroDbPropertiesViewModel::RefreshDbItems, toIfNotQueued);
}

void TTaviroDbPropertiesViewModel::RefreshDbItems()
{
    // Its reads would wait for the work's end on this thread.
    if (m_maintenance) {
        m_refreshAfterMaintenance = true;
        return;
    }
    reportProgress(QStringLiteral("Refresh database properties"));
    TDLObjectListDataSet &ds = *m_dbDataSet;
    ds.DisableControls();
    ds.Close();
    m_dbItems.Clear();
    TDLSQLiteDatabaseExt *db = database();
    if (db && db->Connected()) {
        m_schemaVersion = db->GetSchemaVersions();
        // Name and file are read apart: either may hold an equals sign.
        const IRecordSetPtr schemas = db->GetRecordSet(QStringLiteral("pragma database_list"));
        for (int i = 0; i < schemas->GetRecordCount(); ++i)
            buildDbItem(*db, schemas->GetValueByName(i, QStringLiteral("name")),
                        schemas->GetValueByName(i, QStringLiteral("file")));
    }
    ApplyColumnAttributes(ds);
    ds.Open();
    ds.EnableControls();
    reportProgress(QStringLiteral("Finished refreshing database properties"));
}

void TTaviroDbPropertiesViewModel::buildDbItem(TDLSQLiteDatabaseExt &db, const QString &schema, const QString &file)
{
    const bool temp = SameTextAscii(schema, QLatin1String("temp"));
    const QString master = temp ? QStringLiteral("sqlite_temp_master") : QuoteNames(schema, QStringLiteral("sqlite_master"));
    int counts[4] = {};
    const char *const types[4] = {"table", "view", "index", "trigger"};
    for (int i = 0; i < 4; ++i) {
        try {
            counts[i] = db.GetStringValue(QStringLiteral("select count(*) from %1 where [type] = '%2'")
                                              .arg(master, QLatin1String(types[i])))
                            .toInt();
        } catch (...) {
            // Shown, and counted as none: the other rows still come.
            HandleCurrentException();
        }
    }
    // SQLite opens the temporary schema for its own work too (a VACUUM does): it is a database
    // of the user's only once it holds something.
    if (temp && counts[0] + counts[1] + counts[2] + counts[3] == 0)
        return;
    auto item = std::make_unique<TDbItem>();
    item->SetSchema(schema, statusText(db, schema), file, FileSizeByName(file));
    item->SetCounts(counts[0], counts[1], counts[2], counts[3]);
    m_dbItems.AddCreated(std::move(item));
}

void TTaviroDbPropertiesViewModel::RefreshProperties()
{
    TDLObjectListDataSet *const dataSets[] = {m_dbPropertiesDataSet.get(), m_libPropertiesDataSet.get()};
    int rows[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (dataSets[i]->Active())
            rows[i] = dataSets[i]->RecNo();
        dataSets[i]->DisableControls();
        dataSets[i]->Close();
    }
    m_dbProperties.Clear();
    m_libProperties.Clear();
    if (connected()) {
        TDLSQLiteDatabaseExt &db = *database();
        const QString schema = currentSchema();
        for (int i = 0; i < db.PragmaCount(); ++i) {
            const TSQLitePragmaOption *option = db.Pragma(i);
            QString value;
            try {
                value = option->GetValue(schema);
            } catch (...) {
                // A pragma this library does not know reads as empty; the others still come.
                value.clear();
            }
            auto row = std::make_unique<TPragmaProperty>(option->Name(), value);
            (option->PragmaCategory() == pcDatabase ? m_dbProperties : m_libProperties).AddCreated(std::move(row));
        }
    }
    for (int i = 0; i < 2; ++i) {
        ApplyColumnAttributes(*dataSets[i]);
        dataSets[i]->Open();
        if (rows[i] > 0 && dataSets[i]->RecordCount() > 0)
            dataSets[i]->SetRecNo(qMin(rows[i], dataSets[i]->RecordCount()));
        dataSets[i]->EnableControls();
    }
    // The edits that were not applied are gone with the rows.
    setModified(false);
}

void TTaviroDbPropertiesViewModel::EditDbProperties(QObject *)
{
    editProperty(*m_dbPropertiesDataSet);
}

void TTaviroDbPropertiesViewModel::EditLibProperties(QObject *)
{
    editProperty(*m_libPropertiesDataSet);
}

void TTaviroDbPropertiesViewModel::editProperty(TDLObjectListDataSet &dataSet)
{
    if (!connected() || !dataSet.Active())
        return;
    QPointer<TPragmaProperty> row = qobject_cast<TPragmaProperty *>(dataSet.Current());
    if (!row)
        return;
    const QString name = row->Name();
    const QString schema = currentSchema();
    const TSQLitePragmaOption *option = database()->PragmaByName(name);
    if (!option || !(option->Flags() & pfWrite))
        return;
    QString value = row->Value();
    const QStringList values = option->Values();
    if (!GenericTextInput(QStringLiteral("Modify ") + name, name + QLatin1Char(':'), values.isEmpty() ? nullptr : &values,
                          value))
        return;
    // The dialog waits in an event loop of its own, where the rows may be read again (a refresh
    // the list of databases asked for): the value goes to the same pragma's row read afresh, as
    // long as it is the same database's; another database's rows were not what the user edited.
    if (!row || dataSet.Current() != row) {
        if (!connected() || !dataSet.Active() || currentSchema() != schema || !(row = findPragma(dataSet, name)))
            return;
        option = database()->PragmaByName(name);
        if (!option)
            return;
    }
    if (value == row->Value())
        return;
    // Refused at once, so that no value of the wrong kind waits to be applied.
    option->SQLValue(value);
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("Value"))->SetAsString(value);
    dataSet.FieldByName(QStringLiteral("Modified"))->SetAsBoolean(true);
    dataSet.Post();
    setModified(true);
}

TPragmaProperty *TTaviroDbPropertiesViewModel::findPragma(TDLObjectListDataSet &dataSet, const QString &name)
{
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        if (auto *row = qobject_cast<TPragmaProperty *>(dataSet.Current()); row && row->Name() == name)
            return row;
    return nullptr;
}

void TTaviroDbPropertiesViewModel::Apply(QObject *)
{
    if (!connected())
        return;
    TDLSQLiteDatabaseExt &db = *database();
    struct TWrite
    {
        const TSQLitePragmaOption *option;
        QString value;
    };
    std::vector<TWrite> writes;
    bool dangerous = false;
    for (const TVmxObjectList<TPragmaProperty> *list : {&m_dbProperties, &m_libProperties}) {
        for (int i = 0; i < list->Count(); ++i) {
            const TPragmaProperty *row = list->Items(i);
            if (!row->Modified())
                continue;
            const TSQLitePragmaOption *option = db.PragmaByName(row->Name());
            if (!option || !(option->Flags() & pfWrite))
                throw Exception(QStringLiteral("Pragma %1 cannot be written").arg(row->Name()));
            // Every value is checked before the first one is written.
            option->SQLValue(row->Value());
            dangerous = dangerous || isDangerousPragma(option->Name());
            writes.push_back({option, row->Value()});
        }
    }
    if (dangerous
        && MessageDlg(QStringLiteral("Writing schema_version or writable_schema can leave the database unreadable. "
                                     "Apply the changes?"),
                      TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo) != mrYes)
        return;
    const QString schema = currentSchema();
    for (const TWrite &write : writes)
        write.option->SetValue(schema, write.value);
    RefreshProperties();
    setModified(false);
}

void TTaviroDbPropertiesViewModel::Cancel(QObject *)
{
    RefreshProperties();
    setModified(false);
}

void TTaviroDbPropertiesViewModel::MetadataChange(QObject *Sender)
{
    if (Sender && Sender == m_metadata.data())
        CheckSchemaVersion();
}

void TTaviroDbPropertiesViewModel::AfterExecuteSQL(QObject *, const QString &SQL)
{
    // Every statement of a script passes here: a row statement is known by its first word, and
    // its text is searched once, in place, for the one call that changes the database list.
    const TSQLCommand command = GetMainSQLCommand(SQL);
    if (command == scAttach || command == scDetach || ContainsTextAscii(SQL, QLatin1String("icu_load_collation")))
        CheckSchemaVersion();
}

void TTaviroDbPropertiesViewModel::CheckSchemaVersion()
{
    if (m_maintenance) {
        m_refreshAfterMaintenance = true;
        return;
    }
    TDLSQLiteDatabaseExt *db = database();
    if (db && db->Connected() && db->GetSchemaVersions() != m_schemaVersion)
        m_async->DoLater(this, &TTaviroDbPropertiesViewModel::RefreshDbItems, toIfNotQueued);
}

bool TTaviroDbPropertiesViewModel::runMaintenance(TDLSQLiteDatabaseExt &db, const QString &caption, const QString &sql,
                                                  std::function<void(const TMaintenanceOutcome &)> done)
{
    if (m_maintenance)
        return false;
    db.CheckConnected();
    // Reads kept open by datasets on this connection would hold up a vacuum or a rebuild.
    db.ResetHandles();
    auto m = std::make_unique<TMaintenance>();
    TMaintenance *run = m.get();
    run->Database = &db;
    run->Done = std::move(done);
    run->Runner = std::make_unique<TSQLiteScriptRunner>(db);
    run->Listened = db.HasStatementListeners();
    const bool usersTransaction = db.InTransaction();
    run->UsersTransaction = usersTransaction;
    TSQLite3Driver *driver = db.SQLite3Driver();
    // On the work's thread: the handle through the runner, under SQLite's mutex, and the
    // outcome, read here once the work is over.
    const auto work = [run, apart = run->Work.get(), driver, sql, usersTransaction] {
        TSQLiteScriptRunner &runner = *run->Runner;
        const std::atomic<bool> &stop = apart->StopFlag();
        const auto execute = [&](const QString &text, bool stoppable, QStringList *rows) {
            quint64 timeNs = 0;
            const auto ran = [&](int errorCode) {
                if (run->Listened)
                    run->Ran.push_back({text, timeNs, errorCode});
            };
            sqlite3_stmt *statement = nullptr;
            if (!runner.Compile(text, statement)) {
                ran(runner.ErrorCode());
                std::rethrow_exception(runner.Error());
            }
            const std::atomic<bool> never{false};
            bool stopped = false;
            for (;;) {
                quint64 stepNs = 0;
                const auto step = runner.Step(statement, stoppable ? stop : never, stepNs);
                timeNs += stepNs;
                if (step == TSQLiteScriptRunner::TStep::Row) {
                    if (rows)
                        rows->append(QString::fromUtf16(
                            static_cast<const char16_t *>(driver->sqlite3_column_text16(statement, 0))));
                    continue;
                }
                stopped = step == TSQLiteScriptRunner::TStep::Stopped;
                if (step == TSQLiteScriptRunner::TStep::Failed) {
                    ran(runner.ErrorCode());
                    runner.Finalize(statement);
                    std::rethrow_exception(runner.Error());
                }
                break;
            }
            ran(0);
            runner.Finalize(statement);
            return stopped;
        };
        const auto ahead = qScopeGuard([run] { run->Ahead = false; });
        const QString savepoint = QString::fromLatin1(kMaintenanceSavepoint);
        if (!usersTransaction) {
            // A Stop ends the statement at SQLite's next progress check.
            const TDLSQLiteDatabase::TThreadStop threadStop(stop);
            run->Outcome.Stopped = execute(sql, true, &run->Outcome.Rows);
            return;
        }
        execute(QStringLiteral("savepoint ") + savepoint, false, nullptr);
        try {
            execute(sql, false, &run->Outcome.Rows);
        } catch (...) {
            execute(QStringLiteral("rollback to ") + savepoint, false, nullptr);
            execute(QStringLiteral("release ") + savepoint, false, nullptr);
            throw;
        }
        // A Stop given meanwhile undoes what the statement did, and no more.
        run->Outcome.Stopped = stop.load();
        if (run->Outcome.Stopped)
            execute(QStringLiteral("rollback to ") + savepoint, false, nullptr);
        execute(QStringLiteral("release ") + savepoint, false, nullptr);
    };
    // A close of the connection stops the work and waits for it before the handle goes; a Stop
    // given while this thread waits for the handle stops it as the bar's does.
    run->HandleUser = db.AddHandleUser(
        [this] {
            if (m_maintenance) {
                // The connection goes: the work is stopped and waited for, and nobody is left
                // to be told.
                m_maintenance->Work.reset();
                m_maintenance->Done = nullptr;
                maintenanceEnded();
            }
        },
        [run] { run->Work->Stop(); }, &run->Ahead);
    // What the work writes is its own: the connection's readers hear of it once it is over,
    // and the check for other programs' changes, which would wait for the work's end, waits
    // for it too.
    db.DisableChangeNotifications();
    // The interrupt ends a step that asks no progress question; inside the user's transaction
    // it would end that transaction too, and the statement runs on to its end instead.
    run->Work->OnStop = [run, usersTransaction] {
        if (run->Database && !usersTransaction)
            run->Database->Interrupt();
    };
    run->Wait = std::make_unique<TLoopWait>(TWaitInfo{.Caption = caption, .OnStop = [run] { run->Work->Stop(); }});
    run->StopOffer.setSingleShot(true);
    QObject::connect(&run->StopOffer, &QTimer::timeout, [run] { run->Wait->Tell(); });
    run->StopOffer.start(ServedWorkStopDelay());
    m_maintenance = std::move(m);
    run->Work->Start(work, [this](std::exception_ptr failure) {
        if (!m_maintenance)
            return;
        m_maintenance->Outcome.Failure = failure;
        maintenanceEnded();
    });
    return true;
}

void TTaviroDbPropertiesViewModel::maintenanceEnded()
{
    std::unique_ptr<TMaintenance> run = std::move(m_maintenance);
    const TMaintenanceOutcome outcome = run->Outcome;
    if (TDLSQLiteDatabaseExt *db = run->Database) {
        db->RemoveHandleUser(run->HandleUser);
        for (const TMaintenance::TRan &ran : run->Ran) {
            if (ran.ErrorCode)
                db->ReportExternalFailure(ran.SQL, ran.ErrorCode);
            else
                db->ReportExternalStatement(ran.SQL, ran.TimeNs);
        }
        // A failure that undid the whole transaction took the user's savepoints with it.
        db->AfterExternalStatements(run->UsersTransaction);
    }
    run->StopOffer.stop();
    run->Wait.reset();
    // What kept the statement from running (another program's lock) keeps the reads after it
    // out as well: the user is told once, of the statement, and the tab is read again when the
    // file next changes.
    const auto afterwards = [&outcome](const std::function<void()> &read) {
        try {
            read();
        } catch (...) {
            if (!outcome.Failure)
                HandleCurrentException();
        }
    };
    if (TDLSQLiteDatabaseExt *db = run->Database)
        afterwards([db] { db->EnableChangeNotifications(); });
    afterwards([this] { m_metadata->Refresh(); });
    if (std::exchange(m_refreshAfterMaintenance, false))
        m_async->DoLater(this, &TTaviroDbPropertiesViewModel::RefreshDbItems, toIfNotQueued);
    const auto done = std::move(run->Done);
    // The end arrives from a call of the work's own: it goes once that call is over (its
    // thread has ended already).
    if (run->Work)
        run->Work.release()->deleteLater();
    run.reset();
    if (!done)
        return;
    if (outcome.Failure) {
        GuardedCall([&] { std::rethrow_exception(outcome.Failure); });
        return;
    }
    done(outcome);
}

void TTaviroDbPropertiesViewModel::IntegrityCheck(QObject *)
{
    TDLSQLiteDatabaseExt *db = database();
    if (!db)
        return;
    const QPointer<TTaviroDbPropertiesViewModel> self = this;
    runMaintenance(*db, QStringLiteral("Checking integrity\u2026"), QStringLiteral("pragma integrity_check"),
                   [self](const TMaintenanceOutcome &outcome) {
                       if (!self)
                           return;
                       if (outcome.Stopped) {
                           MessageDlg(QStringLiteral("Integrity check was stopped."), TMsgDlgType::mtInformation, mbOK);
                           return;
                       }
                       const QString result = outcome.Rows.join(u'\n').trimmed();
                       const QString title = QStringLiteral("Integrity check result") + QLatin1String(": ");
                       if (result.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0)
                           MessageDlg(title + result, TMsgDlgType::mtInformation, mbOK);
                       else
                           GetService<IMemoMessageDialog>()->ShowMemoMessage(self->Title(), title, result);
                   });
}

void TTaviroDbPropertiesViewModel::Vacuum(QObject *)
{
    executeStatement(QStringLiteral("VACUUM"), QStringLiteral("Vacuum completed OK"),
                     QStringLiteral("Vacuum was stopped; the database is as it was."));
}

void TTaviroDbPropertiesViewModel::Reindex(QObject *)
{
    executeStatement(QStringLiteral("REINDEX"), QStringLiteral("Reindex completed OK"),
                     QStringLiteral("Reindex was stopped; the indexes are as they were."));
}

void TTaviroDbPropertiesViewModel::executeStatement(const QString &sql, const QString &doneMessage,
                                                    const QString &stoppedMessage)
{
    TDLSQLiteDatabaseExt *db = database();
    if (!db)
        return;
    // A Stop SQLite could not act on before the statement was through changes nothing, and the
    // message says what happened.
    runMaintenance(*db, sql + QStringLiteral("\u2026"), sql, [doneMessage, stoppedMessage](const TMaintenanceOutcome &outcome) {
        MessageDlg(outcome.Stopped ? stoppedMessage : doneMessage, TMsgDlgType::mtInformation, mbOK);
    });
}

void TTaviroDbPropertiesViewModel::Refresh(QObject *)
{
    if (!database())
        return;
    m_metadata->Refresh();
    RefreshDbItems();
}

void TTaviroDbPropertiesViewModel::Backup(QObject *)
{
    TDLSQLiteDatabaseExt *db = database();
    if (!db)
        return;
    const std::shared_ptr<IKeyValueSettings> settings = keyValueSettings();
    const QString fileName = ExecuteBackupDialog(db, settings ? settings->GetValues(kLastDatabaseFolder) : QString());
    if (settings && !fileName.isEmpty() && QFileInfo::exists(fileName))
        settings->SetValues(kLastDatabaseFolder, QFileInfo(fileName).absolutePath());
}

void TTaviroDbPropertiesViewModel::Repair(QObject *)
{
    TDLSQLiteDatabaseExt *db = database();
    if (!db)
        return;
    const QPointer<TTaviroDbPropertiesViewModel> self = this;
    ExecuteRepairDialog(
        db,
        [self] {
            if (self)
                self->FBeforeRepair.Invoke(self.data());
        },
        [self] {
            if (self)
                self->FAfterRepair.Invoke(self.data());
        });
}

namespace db_properties {

void initialize()
{
    RegisterObjectViewModel(&dbprops::TDbItemViewModel::staticMetaObject);
    RegisterObjectViewModel(&dbprops::TPragmaPropertyViewModel::staticMetaObject);
}

} // namespace db_properties

} // namespace taviro
