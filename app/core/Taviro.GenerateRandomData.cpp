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

TGenerateRandomData::TGenerateRandomData(vmx::TDLSQLiteDatabase *Database, const QString &TableName, QObject *parent)
    : vmx::TNotifyPropertyChanged(parent), FDatabase(Database), FTableName(TableName)
{
    Yield = [] { vmx::ProcessWindowMessages(); };
}

TGenerateRandomData::~TGenerateRandomData() = default;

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
    FCancelRequested = false;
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
        FCancelRequested = true;
        return;
    }
    if (!StartEnabled())
        return;
    Generate(FTableName, FDatabase, FRecordCountText.trimmed().toInt());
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

int TGenerateRandomData::Generate(const QString &TableName, vmx::TDLSQLiteDatabase *Database, int Count)
{
    FCancelRequested = false;
    SetGenerating(true);
    struct IdleAtEnd
    {
        TGenerateRandomData *self;
        ~IdleAtEnd() { self->SetGenerating(false); }
    } idleAtEnd{this};
    QElapsedTimer stopwatch;
    stopwatch.start();
    vmx::TWaitCursor waitCursor;
    QRandomGenerator random(Seed ? Seed : quint32(QDateTime::currentMSecsSinceEpoch()));
    const double today = vmx::QDateTimeToDays(QDateTime(QDate::currentDate(), QTime(0, 0)));
    const QString savepoint = QString::fromLatin1(SavepointName);
    int inserted = 0;
    int failures = 0;
    QString lostTransaction;
    // What the database said of the first row it refused: when no row goes in at all, the
    // user is told why (a foreign key, a CHECK), not only that it failed.
    QString firstRefusal;
    const auto releaseSavepoint = [&] {
        if (Database->InTransaction())
            Database->Execute(QStringLiteral("release savepoint ") + savepoint);
    };
    try {
        vmx::TFieldRecordArray fields;
        Database->GetFieldsFromSQL(QStringLiteral("select * from ") + TableName + QStringLiteral(" limit 0, 0"), fields);
        // The result columns do not tell which are generated; the table's own columns do.
        QSet<QString> generated;
        vmx::TFieldRecordArray schemaFields;
        try {
            Database->GetSchemaFields(TableName, schemaFields);
        } catch (const vmx::Exception &) {
            // A name the pragma cannot take (a subquery, say): no column is known to be
            // generated, and a row that writes one fails like any other.
        }
        for (const vmx::TFieldRecord &field : schemaFields)
            if (field.Generated)
                generated.insert(field.FieldName.toLower());
        // The columns that get values; the others are left out of the insert and take their
        // defaults. A generated column cannot be written.
        struct TColumn
        {
            vmx::TFieldType Type;
            int Size;
            vmx::TParam *Param;
        };
        std::vector<TColumn> columns;
        vmx::TParams params;
        QStringList names;
        for (const vmx::TFieldRecord &field : fields) {
            if (generated.contains(field.FieldName.toLower()) || !HasRandomValue(field.DataType))
                continue;
            names << vmx::QuoteIdentifier(field.FieldName);
            columns.push_back({field.DataType, field.Size, params.CreateParam(BoundType(field.DataType), QString())});
        }
        // OR ABORT: a table whose keys say ON CONFLICT REPLACE would otherwise give up the
        // rows it has (and their children) for random ones.
        const QString sql = columns.empty()
                                ? QString()
                                : QStringLiteral("insert or abort into %1(%2) values(%3)")
                                      .arg(TableName, names.join(QStringLiteral(", ")),
                                           QStringList(qsizetype(columns.size()), QStringLiteral("?")).join(QStringLiteral(", ")));
        Database->Execute(QStringLiteral("savepoint ") + savepoint);
        std::unique_ptr<vmx::TSQLiteSQLHandle> statement = sql.isEmpty() ? nullptr : Database->CreateKeptStatement(sql);
        const vmx::TStatementInfo info = vmx::ClassifyStatement(sql);
        while (inserted < Count) {
            try {
                if (!statement)
                    throw vmx::Exception(QStringLiteral("Could not insert empty record"));
                for (TColumn &column : columns) {
                    column.Param->DataType = BoundType(column.Type);
                    column.Param->SetValue(RandomValue(column.Type, column.Size, random, today));
                    vmx::TSQLiteWriteBack::ApplyStorageFormat(column.Type, column.Param);
                }
                // Prepared again only when the connection let go of it.
                Database->PrepareKept(statement.get());
                Database->ExecuteKept(statement.get(), info, params);
            } catch (const std::exception &e) {
                ++failures;
                if (firstRefusal.isEmpty())
                    firstRefusal = ExceptionText(e);
                // A full or failing disk makes SQLite give up the whole transaction, savepoint
                // and rows: whatever came next would be written outside it, one commit a row.
                if (!Database->InTransaction()) {
                    lostTransaction = ExceptionText(e);
                    break;
                }
                if (failures > 3 * Count || (inserted == 0 && failures >= 100))
                    break;
                continue;
            }
            FDataModified = true;
            ++inserted;
            if (inserted % 100 == 0 || inserted == Count) {
                SetProgress(Count, inserted,
                            vmx::Localize(QStringLiteral("Generating... %d/%d"),
                                          {QString::number(inserted), QString::number(Count)}));
                if (Yield)
                    Yield();
                if (FCancelRequested)
                    break;
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        vmx::GuardedCall(releaseSavepoint);
        std::rethrow_exception(failure);
    }
    releaseSavepoint();
    if (!lostTransaction.isEmpty())
        SetProgress(Count, 0, vmx::Localize(QStringLiteral("Generation stopped, nothing was kept: ")) + lostTransaction);
    else if (inserted > 0)
        SetProgress(Count, inserted,
                    FProgressText + vmx::Localize(QStringLiteral("  Time: %d ms"), {QString::number(stopwatch.elapsed())}));
    else
        SetProgress(Count, 0,
                    vmx::Localize(QStringLiteral("Unable to generate random data."))
                        + (firstRefusal.isEmpty() ? QString() : u' ' + firstRefusal));
    return inserted;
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
