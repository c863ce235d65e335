#pragma once
// Random rows for a table, as the random-data dialog makes them: a value of the right kind for
// every column whose type has a generator, inserted row by row inside one savepoint, with
// progress, cancel and the stop rules for tables that refuse the rows.
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"

#include <QRandomGenerator>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace vmx {
class TDataSet;
class TDLSQLiteDatabase;
class TWorkApart;
} // namespace vmx

namespace taviro {

class TGenerateRandomData : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString RecordCountText READ RecordCountText WRITE SetRecordCountText)
    Q_PROPERTY(bool Generating READ Generating)
    Q_PROPERTY(bool StartEnabled READ StartEnabled)
    Q_PROPERTY(QString StartCaption READ StartCaption)
    Q_PROPERTY(bool CloseEnabled READ CloseEnabled)
    Q_PROPERTY(int ProgressMax READ ProgressMax)
    Q_PROPERTY(int ProgressPosition READ ProgressPosition)
    Q_PROPERTY(QString ProgressText READ ProgressText)
public:
    // Database is not owned and must outlive the object; TableName is an SQL name.
    TGenerateRandomData(vmx::TDLSQLiteDatabase *Database, const QString &TableName, QObject *parent = nullptr);
    ~TGenerateRandomData() override;

    // The row count, given by the caller and taken back when the dialog closes.
    int RandomRecordCount = 100;
    // At least one row was inserted: the caller refreshes its data.
    bool DataModified() const { return FDataModified; }

    const QString &RecordCountText() const { return FRecordCountText; }
    void SetRecordCountText(const QString &Value);
    bool Generating() const { return FGenerating; }
    // The count is a whole number above 0, or a run can be cancelled.
    bool StartEnabled() const;
    QString StartCaption() const;
    bool CloseEnabled() const { return !FGenerating; }
    int ProgressMax() const { return FProgressMax; }
    int ProgressPosition() const { return FProgressPosition; }
    const QString &ProgressText() const { return FProgressText; }

    // The dialog is shown / closed.
    void Show();
    void Close();
    // Start (generates the count of rows), or Cancel while generating. The rows are inserted
    // on a thread of their own, through the connection's handle, while this thread keeps away
    // from the connection; Start returns at once, and the progress and the end arrive as queued
    // calls, so the window's own event loop serves the dialog meanwhile.
    void Start();
    // Closing the dialog: false while rows are generated, which is then cancelled; CloseEnabled
    // turns true once the run has ended.
    bool RequestClose();
    // The rows the last run inserted.
    int Inserted() const { return FInserted; }

    static bool HasRandomValue(vmx::TFieldType Type);
    // A random value for a field of that type and size; Unassigned for a type without a
    // generator. Today is the date in days (the stored date-time form).
    static vmx::Value RandomValue(vmx::TFieldType Type, int Size, QRandomGenerator &Random, double Today);

    // Called on the dialog's thread after each progress report (every 100 rows) has been applied.
    std::function<void()> OnProgress;
    // Seeds the generator of the next run; 0: from the clock.
    quint32 Seed = 0;
    // The savepoint every run works inside.
    static constexpr const char *SavepointName = "taviro_generate_random_data";

private:
    struct TRun;
    void SetGenerating(bool Value);
    void SetProgress(int Max, int Position, const QString &Text);
    void Generate(int Count);
    // On the run's thread.
    void InsertRows(TRun &Run, vmx::TWorkApart &Work);
    void GenerateEnded(std::exception_ptr Failure);

    vmx::TDLSQLiteDatabase *FDatabase;
    QString FTableName;
    QString FRecordCountText;
    bool FGenerating = false;
    bool FDataModified = false;
    int FInserted = 0;
    std::shared_ptr<TRun> FRun;
    std::unique_ptr<vmx::TWorkApart> FWork;
    int FProgressMax = 0;
    int FProgressPosition = 0;
    QString FProgressText;
};

// Shows the random-data dialog modally; the widget library of the program serves it.
class IGenerateRandomDataDialog
{
public:
    static constexpr vmx::Guid IID{"{B17D4E2A-93C5-4F08-86A1-D2F5C30E9B74}"};
    virtual ~IGenerateRandomDataDialog() = default;
    virtual void Execute(TGenerateRandomData &Generator) = 0;
};

// The random-data dialog for TableName (an SQL name) behind DataSet: the row count comes from
// and goes back to the setting "RandomRecordCount" (100 when unset), and the dataset is read
// again when rows were added. Nothing happens for a dataset that cannot be modified.
void ExecuteGenerateRandomData(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QString &TableName);

} // namespace taviro
