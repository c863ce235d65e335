#include "Vmx.SQLite3.DatabaseExt.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Async.h"
#include "Vmx.FileNotification.h"
#include "Vmx.QueryQueue.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.System.FileTools.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace vmx {

TDLSQLiteDatabaseExt::TDLSQLiteDatabaseExt(TSQLite3Driver *Driver, std::unique_ptr<IRepeatScheduler> Scheduler,
                                           TMonotonicClock Clock)
    : TDLSQLiteDatabase(Driver, std::move(Scheduler), std::move(Clock))
    , FThreadPool(std::make_unique<TQueryThreads>())
    , FExtensions(std::make_unique<TExtensionList>())
    , FAsync(CreateAsync())
{
}

TDLSQLiteDatabaseExt::~TDLSQLiteDatabaseExt()
{
    // The base destructor disconnects with its own bookkeeping only; ours must end first, so
    // that no watcher, delayed check or query thread outlives this part of the object. A
    // worker stepping statements on the handle ends before anything else goes.
    EndHandleUsers();
    FAsync->StopAllTasks();
    ClearFileWatchers();
    try {
        TDLSQLiteDatabaseExt::DoDisconnect();
    } catch (...) {
    }
}

void TDLSQLiteDatabaseExt::DoConnect()
{
    if (Connected())
        return;
    FExtensions->Clear();
    TDLSQLiteDatabase::DoConnect();
    RecordAutoExtensions();
    RefreshFileWatchers();
}

void TDLSQLiteDatabaseExt::DoDisconnect()
{
    ClearFileWatchers();
    FThreadPool->Finalize();
    FExtensions->Clear();
    TDLSQLiteDatabase::DoDisconnect();
}

void TDLSQLiteDatabaseExt::InternalOpen(bool Create)
{
    TDLSQLiteDatabase::InternalOpen(Create);
    // The background threads, each with a connection of its own, start with the first
    // background query: a start-up that reopens many databases would otherwise open four more
    // connections to each, most of them never used.
    FThreadPool->Finalize();
}

void TDLSQLiteDatabaseExt::SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value)
{
    const QByteArray old = EncryptionKeys(DatabaseName);
    TDLSQLiteDatabase::SetEncryptionKeys(DatabaseName, Value);
    // Threads holding the old key are stopped; the next background query starts them anew.
    if (old != Value && Connected())
        FThreadPool->Finalize();
}

// ---- Background queries --------------------------------------------------------------------

void TDLSQLiteDatabaseExt::RunAsyncTask(std::unique_ptr<TBaseQueryTask> Task, bool HighPriority)
{
    FThreadPool->RunAsyncTask(*this, std::move(Task), HighPriority);
}

TThreadPool *TDLSQLiteDatabaseExt::ThreadPool() const
{
    return FThreadPool->ThreadPool();
}

void TDLSQLiteDatabaseExt::AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL)
{
    TDLSQLiteDatabase::AfterStatementExecuted(Info, SQL);
    if (Info.Command == scAttach || Info.Command == scDetach)
        RefreshFileWatchers();
    else if (Info.Command == scSelect && ContainsTextAscii(SQL, QLatin1String("load_extension")))
        RecordSQLExtensions(SQL);
}

// ---- File watching -------------------------------------------------------------------------

// While the notices are held back, what the watchers report is dropped (the check it leads
// to returns at once), and the release compares the versions itself; meanwhile each write of
// the holder's own, a script of many statements among them, would wake the watching threads.
// So they watch nothing until the release.
void TDLSQLiteDatabaseExt::ChangeNotificationsHeldChanged(bool Held)
{
    if (Held)
        ClearFileWatchers();
    else
        RefreshFileWatchers();
}

void TDLSQLiteDatabaseExt::RefreshFileWatchers()
{
    ClearFileWatchers();
    if (!Connected() || ChangeNotificationsHeld())
        return;
    for (const TSchemaEntry &schema : Schemas()) {
        const QString &file = schema.File;
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        WatchFile(file);
        WatchFile(file + QStringLiteral("-wal"));
    }
}

void TDLSQLiteDatabaseExt::WatchFile(const QString &FileName)
{
    // The same file attached under two names needs one watcher.
    for (const auto &watcher : FFileNotifications)
        if (watcher->FileName() == FileName)
            return;
    auto watcher = std::make_unique<TVmxFileNotification>();
    watcher->SetFileName(FileName);
    // The size as well: two writes within one tick of the file system's clock leave the time.
    watcher->SetOptions(foNotifyFilename | foNotifyLastWrite | foNotifySize);
    watcher->SetOnChanged([this] { FileChanged(); });
    watcher->SetEnabled(true);
    FFileNotifications.push_back(std::move(watcher));
}

void TDLSQLiteDatabaseExt::ClearFileWatchers()
{
    FFileNotifications.clear();
}

QStringList TDLSQLiteDatabaseExt::WatchedFiles() const
{
    QStringList files;
    for (const auto &watcher : FFileNotifications)
        files.append(watcher->FileName());
    return files;
}

void TDLSQLiteDatabaseExt::FileChanged()
{
    FAsync->DoAfter(this, &TDLSQLiteDatabaseExt::DelayedChangeCheck, ChangeCheckDelayMs, toIfNotQueued);
}

void TDLSQLiteDatabaseExt::DelayedChangeCheck()
{
    // Another program holding the file locked for long must not hold the window: the check is
    // made again later instead of waiting.
    if (!Connected())
        return;
    if (!CheckDatabaseChangesUnlocked()) {
        FAsync->DoAfter(this, &TDLSQLiteDatabaseExt::DelayedChangeCheck, ChangeCheckDelayMs, toIfNotQueued);
        return;
    }
    // A statement left open (a grid's rows read moments ago) keeps the connection reading the
    // file as it was when that statement began, so the check saw no commit made since. The
    // idle check's reset of that statement is when it can: a writer that has stopped sends no
    // further notice that would check again.
    FCheckedOnEarlierState = LastLockTime() != 0;
}

void TDLSQLiteDatabaseExt::IdleHandlesReset()
{
    if (std::exchange(FCheckedOnEarlierState, false))
        FAsync->DoAfter(this, &TDLSQLiteDatabaseExt::DelayedChangeCheck, 0, toIfNotQueued);
}

// ---- Extensions ----------------------------------------------------------------------------

void TDLSQLiteDatabaseExt::AddExtension(const QString &FileName, const QString &EntryPoint, bool Automatic)
{
    auto *extension = new TSQLiteExtension();
    extension->FileName = FileName;
    extension->EntryPoint = EntryPoint;
    extension->Auto = Automatic;
    if (FExtensions->Add(extension) >= 0) {
        if (OnLoadExtension)
            OnLoadExtension(this);
        FOnLoadExtensionEvent.Invoke(this);
    }
}

void TDLSQLiteDatabaseExt::RecordAutoExtensions()
{
    const auto *driver = dynamic_cast<const TSQLite3DriverHackExtensions *>(SQLite3Driver());
    if (!driver)
        return;
    const TExtensionList &autos = driver->AutoExtensions();
    for (int i = 0; i < autos.Count(); ++i)
        AddExtension(autos.Items(i)->FileName, autos.Items(i)->EntryPoint, true);
}

void TDLSQLiteDatabaseExt::RecordSQLExtensions(const QString &SQL)
{
    std::vector<TLoadExtensionCall> calls;
    TSQLiteParser::GetParser(SQL)->GetExtensionInfo(calls);
    for (const TLoadExtensionCall &call : calls)
        if (!call.FileName.isEmpty())
            AddExtension(call.FileName, call.EntryPoint, false);
}

void TDLSQLiteDatabaseExt::LoadExtension(const QString &FileName, const QString &EntryPoint, bool Automatic)
{
    CheckConnected();
    if (TSQLiteExtension *loaded = FExtensions->Find(FileName, EntryPoint)) {
        // Loaded by hand before it was registered: from now on it comes back with every open.
        loaded->Auto = loaded->Auto || Automatic;
        return;
    }
    // SQLite's loader opens the file and closes it again, which would drop the locks SQLite
    // holds on it when it is a file of the process's (a database chosen by mistake).
    CheckFileNotHeldOpen(FileName);
    const QByteArray file = QFile::encodeName(FileName);
    const QByteArray entry = EntryPoint.toUtf8();
    char *error = nullptr;
    TSQLite3Driver &d = *SQLite3Driver();
    // The loader waits inside the library for a statement another thread steps on the handle
    // (a grid's read apart): the turn has it give way first, and keeps the error text ours.
    const THandleTurn turn(*this);
    const int rc = d.sqlite3_load_extension(Handle(), file.constData(), EntryPoint.isEmpty() ? nullptr : entry.constData(),
                                            &error);
    if (rc != SQLITE_OK) {
        // SQLite writes the loader's text and the file name as given, both UTF-8 here.
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(d.sqlite3_errmsg(Handle()));
        d.sqlite3_free(error);
        throw Exception(message);
    }
    AddExtension(FileName, EntryPoint, Automatic);
}

// ---- Reconnecting --------------------------------------------------------------------------

bool TDLSQLiteDatabaseExt::HoldsDataOfThisProcessOnly()
{
    if (!Connected())
        return false;
    return GetStringValue(QStringLiteral("SELECT count(*) FROM pragma_database_list WHERE file = '' AND name <> 'temp'"))
               != QLatin1String("0")
           || GetStringValue(QStringLiteral("SELECT count(*) FROM temp.sqlite_master")) != QLatin1String("0");
}

void TDLSQLiteDatabaseExt::Reconnect()
{
    struct TAttachment
    {
        QString File, Name;
        QByteArray Key;
    };
    std::vector<TAttachment> attached;
    for (const TSchemaEntry &schema : Schemas())
        if (!SameIdentifier(schema.Name, QStringLiteral("main")) && !SameIdentifier(schema.Name, QStringLiteral("temp")))
            attached.push_back({schema.File, schema.Name, EncryptionKeys(schema.Name)});
    Close();
    Open();
    std::exception_ptr firstFailure;
    for (const TAttachment &a : attached) {
        try {
            // A schema in memory has no file; it comes back empty under its name.
            Attach(a.File.isEmpty() ? QStringLiteral(":memory:") : a.File, a.Name, a.Key);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace vmx
