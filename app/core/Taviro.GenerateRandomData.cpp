#include "Taviro.GenerateRandomData.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Params.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.ScriptRunner.h"
#include "Vmx.WorkApart.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QUuid>

#include <exception>
#include <vector>

namespace taviro {

namespace {

QString RandomLetters(QRandomGenerator &Random, int Count)
{
    QString text(Count, Qt::Uninitialized);
    for (QChar &c : text)
        c = QChar(u'a' + Random.bounded(26));
    return text;
}

QString ExceptionText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const vmx::Exception *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

// The type a value is bound as: long random texts for blob columns are stored as text.
vmx::TFieldType BoundType(vmx::TFieldType Type)
{
    return Type == vmx::ftBlob || Type == vmx::ftGraphic ? vmx::ftWideMemo : Type;
}

} // namespace

// What a run works with, made on the connection's thread, and what it found, read there once
// the run has ended.
struct TGenerateRandomData::TRun
{
    struct TColumn
    {
        vmx::TFieldType Type;
        int Size;
    };
    std::vector<TColumn> Columns;
    QString InsertSQL;
    int Count = 0;
    quint32 Seed = 0;
    double Today = 0;
    std::unique_ptr<vmx::TSQLiteScriptRunner> Runner;
    int HandleUser = 0;
    // The user's own transaction was open as the run began: a failure that undoes the whole
    // transaction takes the user's changes and savepoints with it.
    bool UsersTransaction = false;
    QElapsedTimer Stopwatch;

    int Inserted = 0;
    QString LostTransaction;
    // What the database said of the first row it refused: when no row goes in at all, the
    // user is told why (a foreign key, a CHECK), not only that it failed.
    QString FirstRefusal;
    // Each statement stepped, for the connection's listeners: its text (0: the savepoint, 1: the
    // insert, 2: the release), its time, and SQLite's code when it failed.
    struct TRan
    {
        int Statement;
        quint64 TimeNs;
        int ErrorCode;
    };
    std::vector<TRan> Ran;
    bool Listened = false;
};

TGenerateRandomData::TGenerateRandomData(vmx::TDLSQLiteDatabase *Database, const QString &TableName, QObject *parent)
    : vmx::TNotifyPropertyChanged(parent), FDatabase(Database), FTableName(TableName)
{
}

TGenerateRandomData::~TGenerateRandomData()
{
    // A run still going is stopped and waited for: it steps statements on the connection.
    FWork.reset();
    if (FRun && FRun->HandleUser) {
        FDatabase->RemoveHandleUser(FRun->HandleUser);
        FDatabase->AfterExternalStatements(FRun->UsersTransaction);
        FDatabase->EnableChangeNotifications();
    }
}

void TGenerateRandomData::SetRecordCountText(const QString &Value)
{
    if (FRecordCountText == Value)
        return;
    FRecordCountText = Value;
    NotifyPropertyChanged(QStringLiteral("RecordCountText"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
}

bool TGenerateRandomData::StartEnabled() const
{
    bool ok = false;
    const int count = FRecordCountText.trimmed().toInt(&ok);
    return FGenerating || (ok && count > 0);
}

QString TGenerateRandomData::StartCaption() const
{
    return vmx::Localize(FGenerating ? QStringLiteral("Cancel") : QStringLiteral("Start"));
}

void TGenerateRandomData::Show()
{
    FDataModified = false;
    SetGenerating(false);
    SetRecordCountText(QString::number(RandomRecordCount));
}

void TGenerateRandomData::Close()
{
    bool ok = false;
    const int count = FRecordCountText.trimmed().toInt(&ok);
    RandomRecordCount = ok ? count : 0;
}

void TGenerateRandomData::Start()
{
    if (FGenerating) {
        FWork->Stop();
        return;
    }
    if (!StartEnabled())
        return;
    Generate(FRecordCountText.trimmed().toInt());
}

bool TGenerateRandomData::RequestClose()
{
    if (!FGenerating)
        return true;
    FWork->Stop();
    return false;
}

bool TGenerateRandomData::HasRandomValue(vmx::TFieldType Type)
{
    using namespace vmx;
    static constexpr TFieldTypes types{ftString, ftWideString, ftMemo, ftWideMemo, ftBlob,   ftGraphic, ftBoolean,
                                       ftFloat,  ftCurrency,   ftLargeint, ftDate, ftTime, ftDateTime, ftGuid};
    return types.contains(Type);
}

vmx::Value TGenerateRandomData::RandomValue(vmx::TFieldType Type, int Size, QRandomGenerator &Random, double Today)
{
    using namespace vmx;
    const auto date = [&] { return Today - double(Random.bounded(30000)); };
    const auto time = [&] { return double(Random.bounded(86400)) / 86400.0; };
    switch (Type) {
    case ftString:
    case ftWideString:
        return RandomLetters(Random, Size > 0 ? Size : 50);
    case ftMemo:
    case ftWideMemo:
        return RandomLetters(Random, 100);
    case ftBlob:
    case ftGraphic:
        return RandomLetters(Random, 10000);
    case ftBoolean:
        return Value(Random.bounded(2) == 1);
    case ftFloat:
    case ftCurrency:
        return Value(double(Random.bounded(1000000)) / 100.0);
    case ftLargeint:
        return Value(qint64(Random.bounded(1000000)));
    case ftDate:
        return Value::fromDateTime(date());
    case ftTime:
        return Value::fromDateTime(time());
    case ftDateTime:
        return Value::fromDateTime(date() + time());
    case ftGuid:
        return Value(QUuid::createUuid().toString());
    default:
        return Value();
    }
}

namespace {

QString RunnerFailure(const vmx::TSQLiteScriptRunner &Runner)
{
    try {
        std::rethrow_exception(Runner.Error());
    } catch (const std::exception &e) {
        return ExceptionText(e);
    }
}

} // namespace

void TGenerateRandomData::Generate(int Count)
{
    vmx::TDLSQLiteDatabase *Database = FDatabase;
    Database->CheckConnected();
    auto run = std::make_shared<TRun>();
    run->Count = Count;
    run->Seed = Seed ? Seed : quint32(QDateTime::currentMSecsSinceEpoch());
    run->Today = vmx::QDateTimeToDays(QDateTime(QDate::currentDate(), QTime(0, 0)));
    // The columns are read here, where the connection's facts live: a bounded read.
    vmx::TFieldRecordArray fields;
    Database->GetFieldsFromSQL(QStringLiteral("select * from ") + FTableName + QStringLiteral(" limit 0, 0"), fields);
    // The result columns do not tell which are generated; the table's own columns do.
    QSet<QString> generated;
    vmx::TFieldRecordArray schemaFields;
    try {
        Database->GetSchemaFields(FTableName, schemaFields);
    } catch (const vmx::Exception &) {
        // A name the pragma cannot take (a subquery, say): no column is known to be
        // generated, and a row that writes one fails like any other.
    }
    for (const vmx::TFieldRecord &field : schemaFields)
        if (field.Generated)
            generated.insert(field.FieldName.toLower());
    // The columns that get values; the others are left out of the insert and take their
    // defaults. A generated column cannot be written.
    QStringList names;
    for (const vmx::TFieldRecord &field : fields) {
        if (generated.contains(field.FieldName.toLower()) || !HasRandomValue(field.DataType))
            continue;
        names << vmx::QuoteIdentifier(field.FieldName);
        run->Columns.push_back({field.DataType, field.Size});
    }
    // OR ABORT: a table whose keys say ON CONFLICT REPLACE would otherwise give up the rows it
    // has (and their children) for random ones.
    if (!run->Columns.empty())
        run->InsertSQL = QStringLiteral("insert or abort into %1(%2) values(%3)")
                             .arg(FTableName, names.join(QStringLiteral(", ")),
                                  QStringList(qsizetype(run->Columns.size()), QStringLiteral("?")).join(QStringLiteral(", ")));
    run->Runner = std::make_unique<vmx::TSQLiteScriptRunner>(*Database);
    run->Listened = Database->HasStatementListeners();
    run->UsersTransaction = Database->InTransaction();

    FInserted = 0;
    FRun = run;
    if (!FWork)
        FWork = std::make_unique<vmx::TWorkApart>();
    vmx::TWorkApart *work = FWork.get();
    // A close of the connection stops the run and waits for it before the handle goes.
    run->HandleUser = Database->AddHandleUser(
        [this] {
            FWork.reset();
            GenerateEnded(nullptr);
        },
        [work] { work->Stop(); });
    // The rows written meanwhile are this run's own: the datasets hear of them once it is over.
    Database->DisableChangeNotifications();
    SetGenerating(true);
    run->Stopwatch.start();
    work->Start([self = this, run, work] { self->InsertRows(*run, *work); },
                [this](std::exception_ptr Failure) { GenerateEnded(Failure); });
}

void TGenerateRandomData::InsertRows(TRun &Run, vmx::TWorkApart &Work)
{
    vmx::TSQLiteScriptRunner &runner = *Run.Runner;
    vmx::TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    sqlite3 *handle = FDatabase->Handle();
    const QString savepoint = QString::fromLatin1(SavepointName);
    const std::atomic<bool> noStop{false};
    QRandomGenerator random(Run.Seed);
    // One statement run to its end; false with the failure's text when it failed.
    const auto runOnce = [&](int Index, const QString &SQL) {
        sqlite3_stmt *statement = nullptr;
        if (!runner.Compile(SQL, statement))
            std::rethrow_exception(runner.Error());
        quint64 timeNs = 0;
        const auto step = runner.Step(statement, noStop, timeNs);
        runner.Finalize(statement);
        if (Run.Listened)
            Run.Ran.push_back({Index, timeNs, step == vmx::TSQLiteScriptRunner::TStep::Failed ? runner.ErrorCode() : 0});
        if (step == vmx::TSQLiteScriptRunner::TStep::Failed)
            std::rethrow_exception(runner.Error());
    };
    const auto inTransaction = [&] { return d.sqlite3_get_autocommit(handle) == 0; };
    runOnce(0, QStringLiteral("savepoint ") + savepoint);
    int failures = 0;
    sqlite3_stmt *insert = nullptr;
    if (!Run.InsertSQL.isEmpty() && !runner.Compile(Run.InsertSQL, insert)) {
        const std::exception_ptr failure = runner.Error();
        runOnce(2, QStringLiteral("release savepoint ") + savepoint);
        std::rethrow_exception(failure);
    }
    vmx::TParams params;
    std::vector<vmx::TParam *> values;
    for (const TRun::TColumn &column : Run.Columns)
        values.push_back(params.CreateParam(BoundType(column.Type), QString()));
    while (Run.Inserted < Run.Count) {
        QString refusal;
        if (!insert) {
            refusal = QStringLiteral("Could not insert empty record");
        } else {
            for (size_t k = 0; k < values.size(); ++k) {
                values[k]->DataType = BoundType(Run.Columns[k].Type);
                values[k]->SetValue(RandomValue(Run.Columns[k].Type, Run.Columns[k].Size, random, Run.Today));
                vmx::TSQLiteWriteBack::ApplyStorageFormat(Run.Columns[k].Type, values[k]);
            }
            quint64 timeNs = 0;
            if (!runner.Bind(insert, params)) {
                refusal = RunnerFailure(runner);
            } else if (runner.Step(insert, noStop, timeNs) == vmx::TSQLiteScriptRunner::TStep::Failed) {
                refusal = RunnerFailure(runner);
                if (Run.Listened)
                    Run.Ran.push_back({1, timeNs, runner.ErrorCode()});
            } else if (Run.Listened) {
                Run.Ran.push_back({1, timeNs, 0});
            }
            d.sqlite3_reset(insert);
        }
        if (!refusal.isEmpty()) {
            ++failures;
            if (Run.FirstRefusal.isEmpty())
                Run.FirstRefusal = refusal;
            // A full or failing disk makes SQLite give up the whole transaction, savepoint and
            // rows: whatever came next would be written outside it, one commit a row.
            if (!inTransaction()) {
                Run.LostTransaction = refusal;
                break;
            }
            if (failures > 3 * Run.Count || (Run.Inserted == 0 && failures >= 100))
                break;
            continue;
        }
        ++Run.Inserted;
        if (Run.Inserted % 100 == 0 || Run.Inserted == Run.Count) {
            const int inserted = Run.Inserted, count = Run.Count;
            Work.Post([this, inserted, count] {
                if (!FGenerating)
                    return;
                FInserted = inserted;
                FDataModified = true;
                SetProgress(count, inserted,
                            vmx::Localize(QStringLiteral("Generating... %d/%d"),
                                          {QString::number(inserted), QString::number(count)}));
                if (OnProgress)
                    OnProgress();
            });
            if (Work.StopRequested())
                break;
        }
    }
    runner.Finalize(insert);
    if (inTransaction())
        runOnce(2, QStringLiteral("release savepoint ") + savepoint);
}

void TGenerateRandomData::GenerateEnded(std::exception_ptr Failure)
{
    const std::shared_ptr<TRun> run = FRun;
    if (!run || !FGenerating)
        return;
    vmx::TDLSQLiteDatabase *Database = FDatabase;
    Database->RemoveHandleUser(run->HandleUser);
    run->HandleUser = 0;
    FInserted = run->Inserted;
    FDataModified = FDataModified || run->Inserted > 0;
    // The statements reach the connection's listeners (the statement log) as its own do.
    const QString texts[] = {QStringLiteral("savepoint ") + QString::fromLatin1(SavepointName), run->InsertSQL,
                             QStringLiteral("release savepoint ") + QString::fromLatin1(SavepointName)};
    for (const TRun::TRan &ran : run->Ran) {
        if (ran.ErrorCode)
            Database->ReportExternalFailure(texts[ran.Statement], ran.ErrorCode);
        else
            Database->ReportExternalStatement(texts[ran.Statement], ran.TimeNs);
    }
    // A transaction the user had open may have gone with a failure that undid it.
    Database->AfterExternalStatements(run->UsersTransaction);
    Database->EnableChangeNotifications();
    SetGenerating(false);
    if (Failure) {
        vmx::GuardedCall([&] { std::rethrow_exception(Failure); });
        return;
    }
    const int Count = run->Count;
    if (!run->LostTransaction.isEmpty())
        SetProgress(Count, 0, vmx::Localize(QStringLiteral("Generation stopped, nothing was kept: ")) + run->LostTransaction);
    else if (run->Inserted > 0)
        SetProgress(Count, run->Inserted,
                    vmx::Localize(QStringLiteral("Generating... %d/%d"),
                                  {QString::number(run->Inserted), QString::number(Count)})
                        + vmx::Localize(QStringLiteral("  Time: %d ms"), {QString::number(run->Stopwatch.elapsed())}));
    else
        SetProgress(Count, 0,
                    vmx::Localize(QStringLiteral("Unable to generate random data."))
                        + (run->FirstRefusal.isEmpty() ? QString() : u' ' + run->FirstRefusal));
}

void TGenerateRandomData::SetGenerating(bool Value)
{
    if (FGenerating == Value)
        return;
    FGenerating = Value;
    NotifyPropertyChanged(QStringLiteral("Generating"));
    NotifyPropertyChanged(QStringLiteral("StartCaption"));
    NotifyPropertyChanged(QStringLiteral("StartEnabled"));
    NotifyPropertyChanged(QStringLiteral("CloseEnabled"));
}

void TGenerateRandomData::SetProgress(int Max, int Position, const QString &Text)
{
    FProgressMax = Max;
    FProgressPosition = Position;
    FProgressText = Text;
    NotifyPropertyChanged(QStringLiteral("ProgressText"));
}

void ExecuteGenerateRandomData(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QString &TableName)
{
    if (!DataSet || !Database || !DataSet->CanModify())
        return;
    const QString key = QStringLiteral("RandomRecordCount");
    auto settings = vmx::KeyValueSettings();
    TGenerateRandomData generator(Database, TableName);
    bool ok = false;
    const int stored = settings ? settings->GetValues(key).toInt(&ok) : 0;
    generator.RandomRecordCount = ok ? stored : 100;
    vmx::GetService<IGenerateRandomDataDialog>()->Execute(generator);
    if (generator.DataModified())
        DataSet->Refresh();
    if (settings)
        settings->SetValues(key, QString::number(generator.RandomRecordCount));
}

} // namespace taviro
