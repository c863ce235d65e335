#include "Taviro.MainViewModel.h"

#include "Taviro.FileAssociations.h"
#include "Taviro.MetadataList.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "Vmx.Actions.h"
#include "Vmx.Async.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSearch.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SynSearch.h"
#include "Vmx.ThreadTimer.h"

using namespace vmx;

namespace taviro {

TTaviroMainViewModel::TTaviroMainViewModel(QObject *parent) : TViewModel(parent)
{
    FAsync = CreateAsync();
    FMetadataList = std::make_unique<TMetadataList>();
    FTypeMappings = std::make_unique<TDLTypeMappingsExt>();
    FFileAssociations = std::make_unique<TFileAssociationList>();
    FActions = std::make_unique<TVmxActionList>();
    InitActions();
    FMainMenu = std::make_unique<TVmxMenu>();
    FToolbarMenu = std::make_unique<TVmxMenu>();
    FTreePopupMenu = std::make_unique<TVmxMenu>();
    FMainDataPopupMenu = std::make_unique<TVmxMenu>();
    FDataPopupMenu = std::make_unique<TVmxMenu>();
    FSQLPopupMenu = std::make_unique<TVmxMenu>();
    FSQLTabPopupMenu = std::make_unique<TVmxMenu>();
    FTextPopupMenu = std::make_unique<TVmxMenu>();
    FExtensionPopupMenu = std::make_unique<TVmxMenu>();
    InitMenus();
    FTreeViewAdapter = std::make_unique<TTreeViewAdapterSQLiteMetadata>();
    FTreeViewAdapter->SetMetadataList(FMetadataList.get());
    FViewModels = std::make_unique<TViewModelList>();
    FSynSearch = std::make_unique<TSynSearch>();
    FDataSearch = std::make_unique<TDataSearch>();
}

TTaviroMainViewModel::~TTaviroMainViewModel()
{
    if (FAsync)
        FAsync->StopAllTasks();
    FAsync.reset();
}

void TTaviroMainViewModel::notify(const char *propertyName)
{
    NotifyPropertyChanged(QLatin1String(propertyName));
}

template <class T>
bool TTaviroMainViewModel::assign(T &field, const T &value, const char *propertyName)
{
    if (field == value)
        return false;
    field = value;
    notify(propertyName);
    return true;
}

// ---- texts

void TTaviroMainViewModel::SetDatabaseDescription(const QString &Value) { assign(FDatabaseDescription, Value, "DatabaseDescription"); }
void TTaviroMainViewModel::SetItemDescription(const QString &Value) { assign(FItemDescription, Value, "ItemDescription"); }
void TTaviroMainViewModel::SetFileDescription(const QString &Value) { assign(FFileDescription, Value, "FileDescription"); }
void TTaviroMainViewModel::SetDriverDescription(const QString &Value) { assign(FDriverDescription, Value, "DriverDescription"); }
void TTaviroMainViewModel::SetQueryStatus(const QString &Value) { assign(FQueryStatus, Value, "QueryStatus"); }
void TTaviroMainViewModel::SetRecordNumberStatus(const QString &Value) { assign(FRecordNumberStatus, Value, "RecordNumberStatus"); }
void TTaviroMainViewModel::SetRowsAffectedStatus(const QString &Value) { assign(FRowsAffectedStatus, Value, "RowsAffectedStatus"); }

// ---- selection

void TTaviroMainViewModel::SetSelection(TVmxObjectListBase *Value)
{
    FSelection = Value;
    RequestUpdateActions();
}

TDLSQLiteMetadata *TTaviroMainViewModel::CurrentMetadata() const
{
    return static_cast<TDLSQLiteMetadata *>(FCurrentMetadata.data());
}

void TTaviroMainViewModel::SetCurrentMetadata(TDLSQLiteMetadata *Value)
{
    if (CurrentMetadata() == Value)
        return;
    FCurrentMetadata = Value;
    notify("CurrentMetadata");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetCurrentObject(QObject *Value)
{
    if (FCurrentObject.data() == Value)
        return;
    FCurrentObject = Value;
    notify("CurrentObject");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetCurrentGrid(QObject *Value)
{
    if (FCurrentGrid.data() == Value)
        return;
    FCurrentGrid = Value;
    notify("CurrentGrid");
}

void TTaviroMainViewModel::SetIsGridEditing(bool Value)
{
    if (assign(FIsGridEditing, Value, "IsGridEditing"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetDblClickOpensRecordEditor(bool Value)
{
    assign(FDblClickOpensRecordEditor, Value, "DblClickOpensRecordEditor");
}

void TTaviroMainViewModel::SetSelectedViewModel(TViewModel *Value)
{
    if (FSelectedViewModel.data() == Value)
        return;
    FSelectedViewModel = Value;
    notify("SelectedViewModel");
    RequestUpdateActions();
}

TDataSet *TTaviroMainViewModel::CurrentDataSet() const
{
    return static_cast<TDataSet *>(FCurrentDataSet.data());
}

void TTaviroMainViewModel::SetCurrentDataSet(TDataSet *Value)
{
    if (CurrentDataSet() == Value)
        return;
    FCurrentDataSet = Value;
    notify("CurrentDataSet");
    RequestUpdateActions();
}

TField *TTaviroMainViewModel::CurrentField() const
{
    return FCurrentField;
}

void TTaviroMainViewModel::SetCurrentField(TField *Value)
{
    if (FCurrentField == Value)
        return;
    FCurrentField = Value;
    notify("CurrentField");
    RequestUpdateActions();
}

TSQLiteExtensionInfo *TTaviroMainViewModel::CurrentExtension() const
{
    return static_cast<TSQLiteExtensionInfo *>(FCurrentExtension.data());
}

void TTaviroMainViewModel::SetCurrentExtension(TSQLiteExtensionInfo *Value)
{
    if (CurrentExtension() == Value)
        return;
    FCurrentExtension = Value;
    notify("CurrentExtension");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetSQL(const QString &Value)
{
    if (assign(FSQL, Value, "SQL"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetSelectedSQL(const QString &Value)
{
    if (assign(FSelectedSQL, Value, "SelectedSQL"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetCurrentSQLLine(const QString &Value)
{
    if (assign(FCurrentSQLLine, Value, "CurrentSQLLine"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetDesignModified(bool Value)
{
    if (assign(FDesignModified, Value, "DesignModified"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetActiveControl(QObject *Value)
{
    if (FActiveControl.data() == Value)
        return;
    FActiveControl = Value;
    notify("ActiveControl");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetLastPopupTab(QObject *Value)
{
    if (FLastPopupTab.data() == Value)
        return;
    FLastPopupTab = Value;
    notify("LastPopupTab");
    UpdateActions();
}

// ---- mirrored settings

void TTaviroMainViewModel::SetSQLiteLibrary(const QString &Value)
{
    if (assign(FSQLiteLibrary, Value, "SQLiteLibrary"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetSortDatabases(bool Value) { FSortDatabases = Value; }
void TTaviroMainViewModel::SetCellSelect(bool Value) { assign(FCellSelect, Value, "CellSelect"); }
void TTaviroMainViewModel::SetShowImages(bool Value) { assign(FShowImages, Value, "ShowImages"); }
int TTaviroMainViewModel::MaxBlobSize() const { return 0; }
void TTaviroMainViewModel::SetMaxBlobSize(int) {}
void TTaviroMainViewModel::SetThumbTracking(bool Value) { assign(FThumbTracking, Value, "ThumbTracking"); }
int TTaviroMainViewModel::TabWidth() const { return 2; }
void TTaviroMainViewModel::SetTabWidth(int) {}
void TTaviroMainViewModel::SetCapitalization(TCapitalization Value) { FCapitalization = Value; }
void TTaviroMainViewModel::SetQuoteChars(TQuoteChars Value) { FQuoteChars = Value; }
storage::TTimeType TTaviroMainViewModel::TimeType() const { return storage::StorageSettings().DefaultTimeType; }
void TTaviroMainViewModel::SetTimeType(storage::TTimeType) {}
storage::TNumTimeType TTaviroMainViewModel::NumTimeType() const { return storage::StorageSettings().DefaultNumTimeType; }
void TTaviroMainViewModel::SetNumTimeType(storage::TNumTimeType) {}
storage::TGuidType TTaviroMainViewModel::GuidType() const { return storage::StorageSettings().DefaultGuidType; }
void TTaviroMainViewModel::SetGuidType(storage::TGuidType) {}
void TTaviroMainViewModel::SetHorzAlignment(uisettings::TVmxHorzAlignment Value) { assign(FHorzAlignment, Value, "HorzAlignment"); }
void TTaviroMainViewModel::SetVertAlignment(uisettings::TVmxVertAlignment Value) { assign(FVertAlignment, Value, "VertAlignment"); }
void TTaviroMainViewModel::SetSupportsEncryption(bool Value) { assign(FSupportsEncryption, Value, "SupportsEncryption"); }
void TTaviroMainViewModel::SetSupportsEncryptionV2(bool Value) { assign(FSupportsEncryptionV2, Value, "SupportsEncryptionV2"); }
void TTaviroMainViewModel::SetTypeMappings(TDLTypeMappingsExt *) {}
void TTaviroMainViewModel::SetFileAssociations(TFileAssociationList *) {}

// ---- derived

void TTaviroMainViewModel::RequestUpdateActions()
{
    if (FAsyncEnableActionsPending || !FAsync)
        return;
    FAsyncEnableActionsPending = true;
    FAsync->DoLater(this, &TTaviroMainViewModel::UpdateActions);
}

void TTaviroMainViewModel::UpdateDescriptions() {}
void TTaviroMainViewModel::UpdateDatabaseDescription() {}
void TTaviroMainViewModel::UpdateItemDescription() {}
void TTaviroMainViewModel::UpdateDriverDescription() {}
void TTaviroMainViewModel::UpdateRecordNumberStatus() {}
void TTaviroMainViewModel::SetReadyStatus() { SetQueryStatus(QStringLiteral("Ready")); }
int TTaviroMainViewModel::SelectedTableCount() const { return 0; }
int TTaviroMainViewModel::SelectedVirtualTableCount() const { return 0; }
int TTaviroMainViewModel::SelectedViewCount() const { return 0; }
int TTaviroMainViewModel::SelectedObjectCount() const { return 0; }

// ---- start-up and shut-down

void TTaviroMainViewModel::MainViewAfterInitialization(QObject *) {}
void TTaviroMainViewModel::MainViewAfterLoadSettings(QObject *) {}
void TTaviroMainViewModel::ViewCloseQuery(QObject *, bool &) {}
void TTaviroMainViewModel::ViewClose(QObject *) {}
void TTaviroMainViewModel::ViewDestroy(QObject *) {}
void TTaviroMainViewModel::QueryStarted(QObject *) {}

void TTaviroMainViewModel::TreePopupMenuPopup(QObject *)
{
    FTreePopupMenuVisible = true;
    UpdateActions();
}

void TTaviroMainViewModel::TreePopupMenuCloseUp(QObject *)
{
    FTreePopupMenuVisible = false;
}

void TTaviroMainViewModel::InstanceStarted(const QStringList &Params) { OpenCommandLineFile(Params); }
void TTaviroMainViewModel::OpenCommandLine() {}
void TTaviroMainViewModel::OpenCommandLineFile(const QStringList &) {}

// ---- command handlers that later work fills in

void TTaviroMainViewModel::acFileNewExecute(QObject *) {}
void TTaviroMainViewModel::acFileNewMemoryExecute(QObject *) {}
void TTaviroMainViewModel::acFileOpenExecute(QObject *) {}
void TTaviroMainViewModel::acFileOpenDemoExecute(QObject *) {}
void TTaviroMainViewModel::acFileCloseExecute(QObject *) {}
void TTaviroMainViewModel::acFileCloseAllExecute(QObject *) {}
void TTaviroMainViewModel::acFileRenameAliasExecute(QObject *) {}
void TTaviroMainViewModel::acFileAttachExecute(QObject *) {}
void TTaviroMainViewModel::acFileDetachExecute(QObject *) {}
void TTaviroMainViewModel::acFileExitExecute(QObject *) {}
void TTaviroMainViewModel::acViewTreePanelExecute(QObject *) {}
void TTaviroMainViewModel::acViewDatabaseTabExecute(QObject *) {}
void TTaviroMainViewModel::acViewDataTabExecute(QObject *) {}
void TTaviroMainViewModel::acViewDDLTabExecute(QObject *) {}
void TTaviroMainViewModel::acViewDesignTabExecute(QObject *) {}
void TTaviroMainViewModel::acViewSQLTabExecute(QObject *) {}
void TTaviroMainViewModel::acLoadExtensionExecute(QObject *) {}
void TTaviroMainViewModel::acUnloadExtensionExecute(QObject *) {}
void TTaviroMainViewModel::acNewTableExecute(QObject *) {}
void TTaviroMainViewModel::acNewViewExecute(QObject *) {}
void TTaviroMainViewModel::acNewVirtualTableExecute(QObject *) {}
void TTaviroMainViewModel::acRenameTableExecute(QObject *) {}
void TTaviroMainViewModel::acReindexTableExecute(QObject *) {}
void TTaviroMainViewModel::acEmptyTableExecute(QObject *) {}
void TTaviroMainViewModel::acDeleteItemExecute(QObject *) {}
void TTaviroMainViewModel::acCopyItemExecute(QObject *) {}
void TTaviroMainViewModel::acPasteItemExecute(QObject *) {}
void TTaviroMainViewModel::acClearTextExecute(QObject *) {}
void TTaviroMainViewModel::acCutTextExecute(QObject *) {}
void TTaviroMainViewModel::acCopyTextExecute(QObject *) {}
void TTaviroMainViewModel::acPasteTextExecute(QObject *) {}
void TTaviroMainViewModel::acSelectAllTextExecute(QObject *) {}
void TTaviroMainViewModel::acDeleteTextExecute(QObject *) {}
void TTaviroMainViewModel::acRecordEditorExecute(QObject *) {}
void TTaviroMainViewModel::acTextEditorExecute(QObject *) {}
void TTaviroMainViewModel::acImageEditorExecute(QObject *) {}
void TTaviroMainViewModel::acHexEditorExecute(QObject *) {}
void TTaviroMainViewModel::acToggleCellSelectExecute(QObject *) {}
void TTaviroMainViewModel::acSetCellsToValueExecute(QObject *) {}
void TTaviroMainViewModel::acSetCellsToNullExecute(QObject *) {}
void TTaviroMainViewModel::acDeleteSelectedRowsExecute(QObject *) {}
void TTaviroMainViewModel::acSelectColumnsExecute(QObject *) {}
void TTaviroMainViewModel::acGenerateRandomDataExecute(QObject *) {}
void TTaviroMainViewModel::acCopyRecordsExecute(QObject *) {}
void TTaviroMainViewModel::acPasteRecordsExecute(QObject *) {}
void TTaviroMainViewModel::acCloneRecordExecute(QObject *) {}
void TTaviroMainViewModel::acShowCustomFormatDialogExecute(QObject *) {}
void TTaviroMainViewModel::acViewSQLResultsExecute(QObject *) {}
void TTaviroMainViewModel::acFormatSQLExecute(QObject *) {}
void TTaviroMainViewModel::acExecuteSQLExecute(QObject *) {}
void TTaviroMainViewModel::acExecuteCurrentSQLLineExecute(QObject *) {}
void TTaviroMainViewModel::acExecuteCurrentSQLStatementExecute(QObject *) {}
// The SQL view stops a running query itself.
void TTaviroMainViewModel::acStopQueryExecute(QObject *) {}
void TTaviroMainViewModel::acNewSQLTabExecute(QObject *) {}
void TTaviroMainViewModel::acCloseSQLTabExecute(QObject *) {}
void TTaviroMainViewModel::acCloseSQLTabFromTabExecute(QObject *) {}
void TTaviroMainViewModel::acCloseOtherSQLTabsFromTabExecute(QObject *) {}
void TTaviroMainViewModel::acOpenSQLScriptExecute(QObject *) {}
void TTaviroMainViewModel::acSaveSQLScriptExecute(QObject *) {}
void TTaviroMainViewModel::acSaveSQLScriptAsExecute(QObject *) {}
void TTaviroMainViewModel::acFindExecute(QObject *) {}
void TTaviroMainViewModel::acFindNextExecute(QObject *) {}
void TTaviroMainViewModel::acFindPrevExecute(QObject *) {}
void TTaviroMainViewModel::acReplaceExecute(QObject *) {}
void TTaviroMainViewModel::acCommentTextExecute(QObject *) {}
void TTaviroMainViewModel::acBeginTransactionExecute(QObject *) {}
void TTaviroMainViewModel::acSavepointExecute(QObject *) {}
void TTaviroMainViewModel::acCommitExecute(QObject *) {}
void TTaviroMainViewModel::acReleaseSavepointExecute(QObject *) {}
void TTaviroMainViewModel::acRollbackExecute(QObject *) {}
void TTaviroMainViewModel::acRollbackToSavepointExecute(QObject *) {}
void TTaviroMainViewModel::acToolsOptionsExecute(QObject *) {}
void TTaviroMainViewModel::acIncreaseFontSizeExecute(QObject *) {}
void TTaviroMainViewModel::acDecreaseFontSizeExecute(QObject *) {}
void TTaviroMainViewModel::acHelpContentsExecute(QObject *) {}
void TTaviroMainViewModel::acTaviroHomepageExecute(QObject *) {}
void TTaviroMainViewModel::acSQLiteOnlineHelpExecute(QObject *) {}
void TTaviroMainViewModel::acSQLiteHomepageExecute(QObject *) {}
void TTaviroMainViewModel::acSendFeedbackExecute(QObject *) {}
void TTaviroMainViewModel::acCheckForNewVersionExecute(QObject *) {}
void TTaviroMainViewModel::acHelpAboutExecute(QObject *) {}

} // namespace taviro
