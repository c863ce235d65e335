#pragma once
// The repair of a damaged database as its dialog runs it: the choice between the same file and
// a new one, Start and Stop, and the log the repair writes. Everything still readable is copied
// into a fresh file; an in-place repair then swaps that file in and keeps the original beside
// it as ".bak". The dialog's widgets only show these properties and call these methods.
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"

#include <QString>
#include <QElapsedTimer>
#include <QStringList>

#include <exception>
#include <memory>

#include <functional>

namespace vmx {
class TDLSQLiteDatabase;
class TWorkApart;
} // namespace vmx

namespace taviro {

// The files of the databases the program has open. A repair never writes into one of them.
class IOpenDatabaseFiles
{
public:
    static constexpr vmx::Guid IID{"{9E4F2A71-6C3B-4D85-A1F0-3B7E58C2D946}"};
    virtual ~IOpenDatabaseFiles() = default;
    virtual QStringList OpenDatabaseFiles() = 0;
};

class TRepairDatabase : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool SameFile READ SameFile WRITE SetSameFile)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool Processing READ Processing)
    Q_PROPERTY(bool StartEnabled READ StartEnabled)
    Q_PROPERTY(bool FileNameEnabled READ FileNameEnabled)
    Q_PROPERTY(QString StartCaption READ StartCaption)
    Q_PROPERTY(QStringList Log READ Log)
public:
    using TNotify = std::function<void()>;

    // Database is not owned and must outlive the object.
    explicit TRepairDatabase(vmx::TDLSQLiteDatabase *Database, QObject *parent = nullptr);
    ~TRepairDatabase() override;

    // Repair into the database's own file (true) or into FileName (false, the first choice).
    bool SameFile() const { return FSameFile; }
    void SetSameFile(bool Value);
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value);
    bool Processing() const { return FProcessing; }
    bool StartEnabled() const;
    bool FileNameEnabled() const { return !FSameFile; }
    QString StartCaption() const;
    const QStringList &Log() const { return FLog; }
    // The window may close only while no repair runs.
    bool CanClose() const { return !FProcessing; }

    // The dialog is shown: proposes the database's name with "_repaired" before its extension.
    void Show();
    static QString ProposedFileName(const QString &DatabaseFileName);
    // The "..." button: the save dialog chooses the new file.
    void BrowseFileName();
    // Start, or Stop (after asking) while a repair runs. The repair runs on a thread of its
    // own and Start returns at once: its log lines and its end arrive as queued calls, so the
    // window's own event loop serves the dialog meanwhile. What refuses the repair before it
    // begins raises at once; errors of the run are logged and reported at its end.
    void Start();
    // Closing the dialog: false while a repair runs, after asking whether to stop it (and
    // stopping it on Yes); the dialog closes once CanClose answers true.
    bool RequestClose();

    // Called on the dialog's thread after each log line of the run has been applied.
    std::function<void()> OnProgress;
    // Around the swap of an in-place repair, with the connection already closed (Before) and
    // before it is opened again (After): the place to let go of what else holds the file. Both
    // run on the dialog's thread while the repair waits for them.
    TNotify BeforeRepair;
    TNotify AfterRepair;

private:
    // A database read from a file: the in-memory one has none to repair.
    bool HasFile() const;
    void SetProcessing(bool Value);
    void AddLogText(const QString &Text);
    void RemoveDatabaseFile(const QString &FileName);
    void CheckNotOpen(const QString &FileName) const;
    void Run(const QString &Destination);
    void RunEnded(std::exception_ptr Failure);

    vmx::TDLSQLiteDatabase *FDatabase;
    bool FSameFile = false;
    QString FFileName;
    bool FProcessing = false;
    QStringList FLog;
    QElapsedTimer FElapsed;
    std::unique_ptr<vmx::TWorkApart> FWork;
};

// Shows the repair dialog modally; the widget library of the program serves it.
class IRepairDialog
{
public:
    static constexpr vmx::Guid IID{"{4C8A1E53-2F97-4B60-8D1C-A5E92F3B7046}"};
    virtual ~IRepairDialog() = default;
    virtual void Execute(TRepairDatabase &Repair) = 0;
};

// The repair dialog for Database; the two handlers run around the swap of an in-place repair.
void ExecuteRepairDialog(vmx::TDLSQLiteDatabase *Database, const TRepairDatabase::TNotify &BeforeRepair,
                         const TRepairDatabase::TNotify &AfterRepair);

namespace repair {
// Serves IOpenDatabaseFiles from the program's open-database list.
void initialize();
} // namespace repair

} // namespace taviro
