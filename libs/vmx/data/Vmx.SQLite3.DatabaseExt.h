#pragma once
// The connection the application opens for every database. Beyond the plain connection it
// watches every database file, so that writes of other programs reach OnChange, keeps the
// record of the extensions loaded into it, and runs slow single-value queries on background
// threads of its own.
#include "Vmx.SQLite3.Database.h"

#include <memory>
#include <vector>

namespace vmx {

class IAsync;
class TBaseQueryTask;
class TExtensionList;
class TQueryThreads;
class TThreadPool;
class TVmxFileNotification;

class TDLSQLiteDatabaseExt : public TDLSQLiteDatabase
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNotifyEvent OnLoadExtension MEMBER FOnLoadExtensionEvent)

public:
    // How long after a file notice the change check runs: a writer's burst of notices ends
    // in one check.
    static constexpr unsigned ChangeCheckDelayMs = 250;

    explicit TDLSQLiteDatabaseExt(TSQLite3Driver *Driver = nullptr,
                                  std::unique_ptr<IRepeatScheduler> Scheduler = nullptr,
                                  TMonotonicClock Clock = nullptr);
    ~TDLSQLiteDatabaseExt() override;

    // The extensions loaded into this connection: the driver's automatic ones (Auto set) and
    // those loaded by LoadExtension or by a load_extension call in a statement.
    const TExtensionList &Extensions() const { return *FExtensions; }
    // Nothing when this file with this entry point is loaded already. An empty entry point
    // lets SQLite derive it from the file name. Automatic: an automatic extension registered
    // after this connection opened, loaded here so that the connection need not reopen for
    // it; it is recorded as automatic.
    void LoadExtension(const QString &FileName, const QString &EntryPoint, bool Automatic = false);

    // Closes the connection and opens it again (SQLite cannot unload an extension otherwise),
    // then attaches again every file that was attached, under its name and with the key kept
    // for it. The extensions loaded by hand are gone afterwards; the automatic ones are back.
    // An attachment that fails does not stop the others: the first failure is raised at the
    // end. What lived only in the connection (see HoldsDataOfThisProcessOnly) is lost.
    void Reconnect();
    // Whether the connection holds what only this process has, which closing it loses: an
    // in-memory database, main or attached, or objects of the temporary schema.
    bool HoldsDataOfThisProcessOnly();
    // After each new entry of Extensions.
    TNotifyEvent OnLoadExtension;
    vmx::TNotifyEvent FOnLoadExtensionEvent;

    // The files watched now, in schema order: each database file, then its write-ahead log
    // (watched whether it exists or not: in WAL mode other writers change only the log until
    // a checkpoint).
    QStringList WatchedFiles() const;

    // A new key of any schema restarts the background queries, so that they read with it.
    void SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value) override;

    // Runs the task on the next background query thread; its OnTerminate comes from the event
    // loop of this thread, also when no thread could take it (closed, ":memory:").
    void RunAsyncTask(std::unique_ptr<TBaseQueryTask> Task, bool HighPriority = false);
    // The background query threads: nullptr while closed; without queues for ":memory:".
    TThreadPool *ThreadPool() const;

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    void InternalOpen(bool Create) override;
    void AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL) override;
    void ChangeNotificationsHeldChanged(bool Held) override;
    void IdleHandlesReset() override;

private:
    void RefreshFileWatchers();
    void ClearFileWatchers();
    void WatchFile(const QString &FileName);
    void FileChanged();
    void DelayedChangeCheck();
    void RecordAutoExtensions();
    void RecordSQLExtensions(const QString &SQL);
    void AddExtension(const QString &FileName, const QString &EntryPoint, bool Automatic);

    std::vector<std::unique_ptr<TVmxFileNotification>> FFileNotifications;
    std::unique_ptr<TQueryThreads> FThreadPool;
    std::unique_ptr<TExtensionList> FExtensions;
    std::shared_ptr<IAsync> FAsync;
    // A change check ran while a statement kept an earlier state of the file open.
    bool FCheckedOnEarlierState = false;
};

} // namespace vmx
