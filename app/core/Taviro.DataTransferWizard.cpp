#include "Taviro.DataTransferWizard.h"

#include "Taviro.DataMigration.ADOToSQLiteDb.h"
#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Taviro.DataMigration.SQLiteToSQLiteScript.h"
#include "Taviro.MetadataList.h"
#include "Vmx.ADODatabase.h"
#include "Vmx.ADOMetadata.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"


using namespace vmx;

namespace taviro {

void ExecuteDataTransferWizard(TMetadataList *List)
{
    if (!List || !List->CurrentMetadata())
        return;
    const auto wizard = GetService<IDataTransferWizard>();
    wizard->SetMetadataList(List);
    wizard->Execute();
}

// ---- the selection -----------------------------------------------------------------------

QString TDataTransferSelection::key(const QString &Name, const QString &TypeID, const QString &ChildName,
                                    const QString &ChildTypeID)
{
    // NUL cannot occur in a name SQLite stores, so the four parts never run into each other.
    const QChar nul(0);
    return (Name + nul + TypeID + nul + ChildName + nul + ChildTypeID).toCaseFolded();
}

void TDataTransferSelection::AddObject(const QString &Name, const QString &TypeID)
{
    FKeys.insert(key(Name, TypeID, {}, {}));
}

void TDataTransferSelection::AddChild(const QString &Name, const QString &TypeID, const QString &ChildName,
                                      const QString &ChildTypeID)
{
    const bool unnamed = ChildTypeID == QLatin1String(transfer_type::Data)
                         || ChildTypeID == QLatin1String(transfer_type::Structure)
                         || ChildTypeID == QLatin1String(transfer_type::Constraints);
    FKeys.insert(key(Name, TypeID, unnamed ? QString() : ChildName, ChildTypeID));
}

bool TDataTransferSelection::IsSelected(const QString &Name, const QString &TypeID, const QString &ChildName,
                                        const QString &ChildTypeID) const
{
    return FKeys.contains(key(Name, TypeID, ChildName, ChildTypeID));
}

namespace {

template <class Item>
void removeUnselected(TVmxObjectList<Item> &items, const std::function<bool(const Item &)> &selected)
{
    for (int i = items.Count() - 1; i >= 0; --i)
        if (!selected(*items.Items(i)))
            items.Delete(i);
}

} // namespace

void TDataTransferSelection::Apply(TVmxObjectList<TObjectOption> &Options) const
{
    const QString structure = QLatin1String(transfer_type::Structure);
    const QString data = QLatin1String(transfer_type::Data);
    for (int i = Options.Count() - 1; i >= 0; --i) {
        TObjectOption &option = *Options.Items(i);
        TMetadataBaseItem *dest = option.Dest();
        bool keep = false;
        if (auto *table = qobject_cast<TBaseTableInfo *>(dest)) {
            const QString name = table->FullTableName();
            const QString type = QLatin1String(transfer_type::Table);
            keep = IsSelected(name, type);
            if (keep) {
                option.IncludeStructure = IsSelected(name, type, {}, structure);
                option.IncludeData = IsSelected(name, type, {}, data);
                removeUnselected<TBaseIndexInfo>(table->Indexes(), [&](const TBaseIndexInfo &index) {
                    return IsSelected(name, type, index.IndexName(), QLatin1String(transfer_type::Index));
                });
                removeUnselected<TBaseTriggerInfo>(table->Triggers(), [&](const TBaseTriggerInfo &trigger) {
                    return IsSelected(name, type, trigger.TriggerName(), QLatin1String(transfer_type::Trigger));
                });
                auto *sqliteTable = qobject_cast<TSQLiteTableInfo *>(table);
                if (sqliteTable && !IsSelected(name, type, {}, QLatin1String(transfer_type::Constraints)))
                    StripTableConstraints(*sqliteTable);
            }
        } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(dest)) {
            const QString name = virtualTable->TableName();
            const QString type = QLatin1String(transfer_type::VirtualTable);
            keep = IsSelected(name, type);
            if (keep) {
                option.IncludeStructure = IsSelected(name, type, {}, structure);
                option.IncludeData = IsSelected(name, type, {}, data);
            }
        } else if (auto *view = qobject_cast<TBaseViewInfo *>(dest)) {
            const QString name = view->ViewName();
            const QString type = QLatin1String(transfer_type::View);
            keep = IsSelected(name, type);
            if (keep) {
                option.IncludeStructure = IsSelected(name, type, {}, structure);
                if (auto *sqliteView = qobject_cast<TSQLiteViewInfo *>(view))
                    removeUnselected<TSQLiteTriggerInfo>(sqliteView->Triggers(), [&](const TSQLiteTriggerInfo &trigger) {
                        return IsSelected(name, type, trigger.TriggerName(), QLatin1String(transfer_type::Trigger));
                    });
            }
        }
        if (!keep)
            Options.Delete(i);
    }
}

void StripTableConstraints(TSQLiteTableInfo &Table)
{
    Table.BeginUpdate();
    Table.UniqueConstraints().Clear();
    Table.CheckConstraints().Clear();
    Table.ForeignKeys().Clear();
    Table.SetPrimaryKeyConstraintName({});
    Table.SetPrimaryKeyConflictClause({});
    Table.PrimaryKeyColumns().Clear();
    Table.SetWithoutRowID(false);
    for (int i = 0; i < Table.Fields().Count(); ++i) {
        TSQLiteFieldInfo *field = Table.Field(i);
        field->SetNotNull(false);
        field->SetNotNullConstraintName({});
        field->SetNotNullConflictClause({});
        field->SetUnique(false);
        field->SetUniqueConstraintName({});
        field->SetUniqueConflictClause({});
        field->SetCollateConstraintName({});
        field->SetCollateValue({});
        field->SetDefaultConstraintName({});
        field->SetDefaultValue({});
    }
    Table.EndUpdate();
}

// ---- encodings ---------------------------------------------------------------------------

TEncodingPtr ScriptEncoding(TScriptEncodingChoice Choice)
{
    switch (Choice) {
    case TScriptEncodingChoice::ASCII:
        return CodePageToEncoding(20127);
    case TScriptEncodingChoice::UTF8:
        return TEncoding::UTF8();
    case TScriptEncodingChoice::UTF16le:
        return TEncoding::Unicode();
    case TScriptEncodingChoice::UTF16be:
        return TEncoding::BigEndianUnicode();
    case TScriptEncodingChoice::Default:
        break;
    }
    return TEncoding::Default();
}

TScriptEncodingChoice ScriptEncodingChoice(int CodePage)
{
    switch (CodePage) {
    case 0:
    case 20127:
        return TScriptEncodingChoice::ASCII;
    case 1200:
        return TScriptEncodingChoice::UTF16le;
    case 1201:
        return TScriptEncodingChoice::UTF16be;
    case 65001:
        return TScriptEncodingChoice::UTF8;
    default:
        return TScriptEncodingChoice::Default;
    }
}

// ---- a run -------------------------------------------------------------------------------

TDataTransferRun::TDataTransferRun(TMetadataList &List, TADOMetadata *Ado) : FList(List), FAdo(Ado) {}

TDataTransferRun::~TDataTransferRun() = default;

void TDataTransferRun::logLine(const QString &Line)
{
    if (OnLogLine)
        OnLogLine(Line);
}

void TDataTransferRun::Progress(int Position, int Max)
{
    if (OnBarPosition)
        OnBarPosition(Max > 0 ? int(qint64(Position) * 1000 / Max) : 0);
    FGlobalPosition = Position;
    FGlobalMax = Max;
    if (ProcessEvents)
        ProcessEvents();
}

void TDataTransferRun::TableProgress(const QString &TableName, qint64 Records, qint64 Copied)
{
    if (OnStatus)
        OnStatus(Localize(QStringLiteral("Table")) + QStringLiteral(" %1: ").arg(TableName)
                 + Localize(QStringLiteral("records copied")) + QStringLiteral(": %1").arg(Copied));
    // The table's share of its step of the overall bar; a table that grew while it was read
    // (more rows copied than counted) leaves the bar where it is.
    if (Records >= Copied && FGlobalMax > 0 && Records > 0 && OnBarPosition)
        OnBarPosition(int((1000 * FGlobalPosition + (1000 * Copied) / Records) / FGlobalMax));
    if (ProcessEvents)
        ProcessEvents();
}

void TDataTransferRun::connectEvents(TDataMigrationService &Service)
{
    Service.OnLog = [this](TDataMigrationService *, const QString &Msg) { logLine(Msg); };
    Service.OnProgress = [this](TDataMigrationService *, int Position, int Max) { Progress(Position, Max); };
    Service.OnTableProgress = [this](TDataMigrationService *, const QString &TableName, qint64 Records,
                                     qint64 Total) { TableProgress(TableName, Records, Total); };
    Service.OnCheckAbort = [this](TDataMigrationService *, bool &Aborted) { Aborted = FAborted; };
    Service.OnTransferError = [this](TDataMigrationService *, const QString &Error) {
        logLine(QString());
        logLine(Localize(QStringLiteral("Data transfer error")) + QStringLiteral(": ") + Error);
    };
    Service.OnTransferComplete = [this](TDataMigrationService *) {
        logLine(QString());
        if (FAborted) {
            logLine(Localize(QStringLiteral("Data transfer aborted")));
            return;
        }
        logLine(Localize(QStringLiteral("Data transfer complete")));
        const qint64 seconds = FStartTime.elapsed() / 1000;
        logLine(Localize(QStringLiteral("Total time")) + QStringLiteral(": ")
                + QStringLiteral("%1:%2:%3")
                      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    };
}

namespace {

TDLSQLiteMetadata &openDatabase(TMetadataList &list, const QString &alias)
{
    TDLSQLiteMetadata *metadata = list.FindAlias(alias);
    if (!metadata)
        throw Exception(Localize(QStringLiteral("Database not found: ")) + alias);
    return *metadata;
}

TDLSQLiteMetadata &currentDatabase(TMetadataList &list)
{
    TDLSQLiteMetadata *metadata = list.CurrentMetadata();
    if (!metadata)
        throw Exception(QStringLiteral("Assertion failure"));
    return *metadata;
}

// What every service that writes objects takes from the options page.
template <class Options>
void setDestinationOptions(Options &o, const TDataTransferChoices &c)
{
    o.EmptyDestination = c.EmptyDestination;
    o.DropDestination = c.DropDestination;
    o.UseTransaction = c.UseTransaction;
}

void setSQLiteSourceOptions(TSQLiteToSQLiteOptions &o, const TDataTransferChoices &c)
{
    setDestinationOptions(o, c);
    o.IncludeDBProperties = c.IncludeDBProperties;
    o.PreserveRowID = c.PreserveRowID;
}

} // namespace

void TDataTransferRun::Run(const TDataTransferChoices &Choices, const TDataTransferSelection &Selection)
{
    if (FInProgress)
        throw Exception(QStringLiteral("Data transfer already in progress"));
    FAborted = false;
    FStartTime.start();
    FGlobalPosition = 0;
    FGlobalMax = 0;
    FInProgress = true;
    // The database written into, read again afterwards so that its tree shows the new objects.
    QPointer<TDLSQLiteMetadata> written;
    try {
        TDLSQLiteMetadata &current = currentDatabase(FList);
        using K = TDataTransferSourceKind;
        if (!Choices.Import && !Choices.TargetIsDatabase) {
            TSQLiteToSQLiteScript service;
            service.SetSourceMetadata(&current);
            service.InitGlobalOptions();
            TSQLiteToSQLiteScriptOptions &o = service.Options();
            setSQLiteSourceOptions(o, Choices);
            o.IncludeColumnList = Choices.IncludeColumnList;
            o.WriteEncodingPreamble = Choices.WriteEncodingPreamble;
            o.IncludeComments = true;
            o.Encoding = Choices.TargetEncoding;
            service.InitDetailOptions();
            Selection.Apply(o.ObjectOptions());
            connectEvents(service);
            // Written beside the old file and swapped in once complete: a failed or aborted
            // export never leaves half a script where a whole one was.
            service.ExecuteToFile(Choices.TargetFileName);
        } else if (!Choices.Import || Choices.SourceKind == K::SQLiteDatabase) {
            TDLSQLiteMetadata &source = Choices.Import ? openDatabase(FList, Choices.SourceDatabase) : current;
            TDLSQLiteMetadata &dest = Choices.Import ? current : openDatabase(FList, Choices.TargetDatabase);
            TSQLiteToSQLiteDb service;
            service.SetSourceMetadata(&source);
            service.SetDestDatabase(FList.Database(&dest));
            service.InitGlobalOptions();
            setSQLiteSourceOptions(service.Options(), Choices);
            service.InitDetailOptions();
            Selection.Apply(service.Options().ObjectOptions());
            connectEvents(service);
            written = &dest;
            service.Execute();
        } else if (Choices.SourceKind == K::Script) {
            const std::unique_ptr<QIODevice> file = OpenFileForReading(Choices.SourceFileName);
            TSQLiteScriptToSQLite service;
            service.SetSourceStream(file.get());
            service.SetDestDatabase(FList.Database(&current));
            service.InitGlobalOptions();
            service.Options().UseTransaction = Choices.UseTransaction;
            service.Options().Encoding = Choices.SourceEncoding;
            connectEvents(service);
            written = &current;
            service.Execute();
        } else {
            if (!FAdo)
                throw Exception(QStringLiteral("Assertion failure"));
            TADOToSQLiteDb service;
            service.SetSourceMetadata(FAdo);
            service.SetDestDatabase(FList.Database(&current));
            service.InitGlobalOptions();
            TADOToSQLiteDbOptions &o = service.Options();
            setDestinationOptions(o, Choices);
            o.IncludeConstraints = Choices.IncludeConstraints;
            o.PrefixIndexName = Choices.PrefixIndexName;
            service.InitDetailOptions();
            Selection.Apply(o.ObjectOptions());
            connectEvents(service);
            written = &current;
            service.Execute();
        }
    } catch (...) {
        FInProgress = false;
        if (written)
            GuardedCall([&] { written->Refresh(); });
        throw;
    }
    FInProgress = false;
    if (written)
        written->Refresh();
}

} // namespace taviro
