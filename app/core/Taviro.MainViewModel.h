#pragma once
// The model of the main window: it owns the open databases, the schema tree's data source, the
// tab view models, the command list and the menu models, and mirrors what the window has
// selected (database, schema object, grid, field, tab, SQL text) so that the commands and the
// rule that enables them read one state. Setters announce their property and ask for one
// deferred action update, so a burst of selection changes costs one update.
//
// The commands live in areas of their own (files, tabs, edit, schema objects, grid and cells,
// transactions, tools), each given only what it needs of this model; the published handlers
// forward to them. Enabling stays here: UpdateActions reads this model's state into the pure
// enabling rule.
//
// Everything it does not own (the selection the views hand over, grids, datasets, fields,
// controls) is held by a reference that forgets the object when it dies.
#include "Taviro.SettingsIntf.h"
#include "Vmx.Events.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.UISettings.h"
#include "Vmx.VersionCheck.h"
#include "Vmx.ViewModels.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

Q_MOC_INCLUDE("Vmx.Actions.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Extensions.h")
Q_MOC_INCLUDE("Vmx.Data.DataSetBase.h")
Q_MOC_INCLUDE("Vmx.DbCommon.TypeMappingExt.h")
Q_MOC_INCLUDE("Taviro.FileAssociations.h")
Q_MOC_INCLUDE("Taviro.MetadataList.h")
Q_MOC_INCLUDE("Taviro.TreeViewAdapterSQLiteMetadata.h")

namespace vmx {
class IAsync;
class TDataSearch;
class TFindDialog;
class TDataSet;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TDLTypeMappingsExt;
class TField;
class TFileAssociationList;
class TObjectEditorHelper;
class TOneInstance;
class TSQLiteExtensionInfo;
class TSynSearch;
class TThreadTimer;
class TVmxActionList;
class TVmxMenu;
class TVmxObjectListBase;
} // namespace vmx

namespace taviro {

class TCompletionNames;
class TEditCommands;
class TExtensionCommands;
class TFileCommands;
class TGridCommands;
class TMetadataList;
class TSQLTabCommands;
class TSchemaObjectCommands;
class TTaviroSQLViewModel;
class TToolsCommands;
class TTransactionCommands;
class TTreeViewAdapterSQLiteMetadata;

// Loads the language files and makes the configured language (English when none is set) the
// one every text is shown in.
void InitLanguage();

// The window title: the program's name and version, then the processor the build runs on.
QString ProgramTitle();

// The library to load for the stored setting: a relative name is taken from the program's
// folder; with none stored, the first SQLite library of that folder, else the system's.
QString ResolveSQLiteLibrary(const QString &stored, const QString &programFolder);

// The text the setting "LastUpdateCheck" keeps (ISO 8601), and its reading: ISO 8601, else
// the user's locale as older files wrote it, else never (an invalid time).
QString LastUpdateCheckToText(const QDateTime &when);
QDateTime LastUpdateCheckFromText(const QString &text);

// The command line as a later copy hands it over: names of existing files become absolute,
// since the running copy works in another folder.
QStringList AbsoluteCommandLine(const QStringList &params);

class TTaviroMainViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxActionList *Actions READ Actions)
    Q_PROPERTY(vmx::TVmxMenu *MainMenu READ MainMenu)
    Q_PROPERTY(vmx::TVmxMenu *ToolbarMenu READ ToolbarMenu)
    Q_PROPERTY(vmx::TVmxMenu *TreePopupMenu READ TreePopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *DataPopupMenu READ DataPopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *MainDataPopupMenu READ MainDataPopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *SQLPopupMenu READ SQLPopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *SQLTabPopupMenu READ SQLTabPopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *TextPopupMenu READ TextPopupMenu)
    Q_PROPERTY(vmx::TVmxMenu *ExtensionPopupMenu READ ExtensionPopupMenu)
    Q_PROPERTY(QString DatabaseDescription READ DatabaseDescription WRITE SetDatabaseDescription)
    Q_PROPERTY(bool DatabaseOpen READ DatabaseOpen WRITE SetDatabaseOpen)
    Q_PROPERTY(QString ItemDescription READ ItemDescription WRITE SetItemDescription)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(QString DriverDescription READ DriverDescription WRITE SetDriverDescription)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(taviro::TMetadataList *MetadataList READ MetadataList)
    Q_PROPERTY(vmx::TViewModelList *ViewModels READ ViewModels)
    Q_PROPERTY(vmx::TVmxObjectListBase *Selection READ Selection WRITE SetSelection)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QObject *CurrentGrid READ CurrentGrid WRITE SetCurrentGrid)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(vmx::TNotifyEvent OnClose MEMBER FOnClose)
    Q_PROPERTY(vmx::TNotifyEvent OnExecute MEMBER FOnExecute)
    Q_PROPERTY(vmx::TNotifyEvent OnViewTreePanel MEMBER FOnViewTreePanel)
    Q_PROPERTY(vmx::TNotifyEvent OnTypeMappingsChanged MEMBER FOnTypeMappingsChanged)
    Q_PROPERTY(bool DblClickOpensRecordEditor READ DblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(vmx::TViewModel *SelectedViewModel READ SelectedViewModel WRITE SetSelectedViewModel)
    Q_PROPERTY(vmx::TDataSet *CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(vmx::TField *CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(vmx::TSQLiteExtensionInfo *CurrentExtension READ CurrentExtension WRITE SetCurrentExtension)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(QString SQLiteLibrary READ SQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(bool DesignModified READ DesignModified WRITE SetDesignModified)
    Q_PROPERTY(QObject *ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(taviro::TTreeViewAdapterSQLiteMetadata *TreeViewAdapter READ TreeViewAdapter)
    Q_PROPERTY(bool SortDatabases READ SortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ThumbTracking READ ThumbTracking WRITE SetThumbTracking)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(taviro::TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(taviro::TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(vmx::storage::TTimeType TimeType READ TimeType WRITE SetTimeType)
    Q_PROPERTY(vmx::storage::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(vmx::storage::TGuidType GuidType READ GuidType WRITE SetGuidType)
    Q_PROPERTY(vmx::uisettings::TVmxHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(vmx::uisettings::TVmxVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(bool SupportsEncryption READ SupportsEncryption WRITE SetSupportsEncryption)
    Q_PROPERTY(bool SupportsEncryptionV2 READ SupportsEncryptionV2 WRITE SetSupportsEncryptionV2)
    Q_PROPERTY(vmx::TDLTypeMappingsExt *TypeMappings READ TypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(vmx::TFileAssociationList *FileAssociations READ FileAssociations WRITE SetFileAssociations)
    Q_PROPERTY(QObject *LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)

public:
    Q_INVOKABLE explicit TTaviroMainViewModel(QObject *parent = nullptr);
    ~TTaviroMainViewModel() override;

    static constexpr unsigned AutoSaveIntervalMs = 300000;

    bool IsMainViewModel() const override { return true; }

    // ---- owned parts
    vmx::TVmxActionList *Actions() const { return FActions.get(); }
    vmx::TVmxMenu *MainMenu() const { return FMainMenu.get(); }
    vmx::TVmxMenu *ToolbarMenu() const { return FToolbarMenu.get(); }
    vmx::TVmxMenu *TreePopupMenu() const { return FTreePopupMenu.get(); }
    vmx::TVmxMenu *DataPopupMenu() const { return FDataPopupMenu.get(); }
    vmx::TVmxMenu *MainDataPopupMenu() const { return FMainDataPopupMenu.get(); }
    vmx::TVmxMenu *SQLPopupMenu() const { return FSQLPopupMenu.get(); }
    vmx::TVmxMenu *SQLTabPopupMenu() const { return FSQLTabPopupMenu.get(); }
    vmx::TVmxMenu *TextPopupMenu() const { return FTextPopupMenu.get(); }
    vmx::TVmxMenu *ExtensionPopupMenu() const { return FExtensionPopupMenu.get(); }
    TMetadataList *MetadataList() const { return FMetadataList.get(); }
    vmx::TViewModelList *ViewModels() const { return FViewModels.get(); }
    TTreeViewAdapterSQLiteMetadata *TreeViewAdapter() const { return FTreeViewAdapter.get(); }
    // The searches of the edit commands (Taviro.EditCommands.h).
    vmx::TSynSearch *SynSearch() const;
    vmx::TDataSearch *DataSearch() const;
    vmx::TFindDialog *FindDialog() const;
    QString FindDialogText() const;
    // The grid and cell commands the handlers below forward to.
    TGridCommands &GridCommands() const { return *FGridCommands; }
    // The extension commands the handlers below forward to.
    TExtensionCommands &ExtensionCommands() const { return *FExtensionCommands; }

    // ---- header and status texts
    const QString &DatabaseDescription() const { return FDatabaseDescription; }
    void SetDatabaseDescription(const QString &Value);
    // A database is current: false only while none is open.
    bool DatabaseOpen() const { return FDatabaseOpen; }
    void SetDatabaseOpen(bool Value);
    const QString &ItemDescription() const { return FItemDescription; }
    void SetItemDescription(const QString &Value);
    const QString &FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString &Value);
    const QString &DriverDescription() const { return FDriverDescription; }
    void SetDriverDescription(const QString &Value);
    const QString &QueryStatus() const { return FQueryStatus; }
    void SetQueryStatus(const QString &Value);
    const QString &RecordNumberStatus() const { return FRecordNumberStatus; }
    void SetRecordNumberStatus(const QString &Value);
    const QString &RowsAffectedStatus() const { return FRowsAffectedStatus; }
    void SetRowsAffectedStatus(const QString &Value);

    // ---- the window's selection
    vmx::TVmxObjectListBase *Selection() const { return FSelection.data(); }
    void SetSelection(vmx::TVmxObjectListBase *Value);
    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *Value);
    QObject *CurrentObject() const { return FCurrentObject.data(); }
    void SetCurrentObject(QObject *Value);
    QObject *CurrentGrid() const { return FCurrentGrid.data(); }
    void SetCurrentGrid(QObject *Value);
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool Value);
    bool DblClickOpensRecordEditor() const { return FDblClickOpensRecordEditor; }
    void SetDblClickOpensRecordEditor(bool Value);
    vmx::TViewModel *SelectedViewModel() const { return FSelectedViewModel.data(); }
    void SetSelectedViewModel(vmx::TViewModel *Value);
    vmx::TDataSet *CurrentDataSet() const;
    void SetCurrentDataSet(vmx::TDataSet *Value);
    // Null once the field's dataset is gone or no longer holds the field.
    vmx::TField *CurrentField() const;
    void SetCurrentField(vmx::TField *Value);
    vmx::TSQLiteExtensionInfo *CurrentExtension() const;
    void SetCurrentExtension(vmx::TSQLiteExtensionInfo *Value);
    const QString &SQL() const { return FSQL; }
    void SetSQL(const QString &Value);
    const QString &SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString &Value);
    const QString &CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString &Value);
    bool DesignModified() const { return FDesignModified; }
    void SetDesignModified(bool Value);
    QObject *ActiveControl() const { return FActiveControl.data(); }
    void SetActiveControl(QObject *Value);
    QObject *LastPopupTab() const { return FLastPopupTab.data(); }
    void SetLastPopupTab(QObject *Value);
    bool TreePopupMenuVisible() const { return FTreePopupMenuVisible; }

    // ---- mirrored settings
    const QString &SQLiteLibrary() const { return FSQLiteLibrary; }
    void SetSQLiteLibrary(const QString &Value);
    bool SortDatabases() const { return FSortDatabases; }
    void SetSortDatabases(bool Value);
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool Value);
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool Value);
    int MaxBlobSize() const;
    void SetMaxBlobSize(int Value);
    bool ThumbTracking() const;
    void SetThumbTracking(bool Value);
    int TabWidth() const;
    void SetTabWidth(int Value);
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization Value);
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars Value);
    vmx::storage::TTimeType TimeType() const;
    void SetTimeType(vmx::storage::TTimeType Value);
    vmx::storage::TNumTimeType NumTimeType() const;
    void SetNumTimeType(vmx::storage::TNumTimeType Value);
    vmx::storage::TGuidType GuidType() const;
    void SetGuidType(vmx::storage::TGuidType Value);
    vmx::uisettings::TVmxHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(vmx::uisettings::TVmxHorzAlignment Value);
    vmx::uisettings::TVmxVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(vmx::uisettings::TVmxVertAlignment Value);
    bool SupportsEncryption() const { return FSupportsEncryption; }
    void SetSupportsEncryption(bool Value);
    bool SupportsEncryptionV2() const { return FSupportsEncryptionV2; }
    void SetSupportsEncryptionV2(bool Value);
    vmx::TDLTypeMappingsExt *TypeMappings() const { return FTypeMappings.get(); }
    void SetTypeMappings(vmx::TDLTypeMappingsExt *Value);
    vmx::TFileAssociationList *FileAssociations() const { return FFileAssociations.get(); }
    void SetFileAssociations(vmx::TFileAssociationList *Value);

    // ---- derived texts and counts
    void RequestUpdateActions();
    bool UpdateActionsPending() const { return FAsyncEnableActionsPending; }
    void UpdateDescriptions();
    void UpdateDatabaseDescription();
    void UpdateItemDescription();
    void UpdateDriverDescription();
    void UpdateRecordNumberStatus();
    void SetReadyStatus();
    int SelectedTableCount() const;
    int SelectedVirtualTableCount() const;
    int SelectedViewCount() const;
    int SelectedObjectCount() const;
    // The schemas of the connection besides "main" and "temp".
    static int CountAttachedDatabases(const vmx::TDLSQLiteDatabase *Connection);
    // The first table the SQL text reads, without its schema; empty when it reads none.
    static QString FirstTableName(const QString &SQL);

    // ---- command table, menus and enabling (filled by their own modules)
    void InitActions();
    void InitMenus();
    void UpdateActions();

    // ---- start-up and shut-down
    // The command line without the program (from the application unless set).
    const QStringList &CommandLine() const { return FCommandLine; }
    void SetCommandLine(const QStringList &Value) { FCommandLine = Value; }
    // Starts the silent version check; replaced by tests. The clock is injectable too.
    std::function<void()> StartSilentUpdateCheck;
    std::function<QDateTime()> Now;
    // What the version check on request reads; tests point it at files of their own.
    vmx::TUpdateInfo UpdateInfo;
    void SilentUpdateCheck();
    // Builds the view of the settings into the options editor form; deferred after start-up.
    void InitSettingsView();
    // The options editor form "Settings_Editor" and its link to the settings; null without
    // an object editor (a program without widgets).
    QObject *SettingsForm() const;
    vmx::TObjectEditorHelper *SettingsEditorHelper() const;
    void AutoSaveSQLFiles(bool Silent);
    bool HasModifiedSQLFiles() const;
    bool SQLFileListChanged() const;
    bool SaveModifiedSQLFiles();
    void QueueModifiedSQLFiles();
    // One name per SQL tab in tab order: its file, or the next auto-save name.
    QStringList GetSQLFileList() const;
    static QString GetAutoSaveFileName(int N);
    Q_INVOKABLE void MainViewAfterInitialization(QObject *Sender);
    Q_INVOKABLE void MainViewAfterLoadSettings(QObject *Sender);
    Q_INVOKABLE void ViewCloseQuery(QObject *Sender, bool &CanClose);
    // The session manager's request before a log-out: the program may be ended without a
    // further word once this returns, so what a normal exit keeps is kept now, without a
    // question. A running statement stops as it does for a termination signal, and the window
    // then closes as it does for one.
    void CommitSessionData();
    Q_INVOKABLE void ViewClose(QObject *Sender);
    Q_INVOKABLE void ViewDestroy(QObject *Sender);
    Q_INVOKABLE void QueryStarted(QObject *Sender);
    // A run of an SQL tab ended: its Execute commands may run again.
    Q_INVOKABLE void QueryStopped(QObject *Sender);
    Q_INVOKABLE void TreePopupMenuPopup(QObject *Sender);
    Q_INVOKABLE void TreePopupMenuCloseUp(QObject *Sender);
    // The designer's cancel: the Design tab shows the object chosen in the schema tree again.
    Q_INVOKABLE void EditorCancelChanges(QObject *Sender);
    // Every statement run on an open database, wherever it came from (an SQL tab, a command):
    // the commands follow what it changed (a BEGIN typed in a tab enables Commit), and after
    // a ROLLBACK or an ALTER the Design tab reads its object again unless it holds changes.
    Q_INVOKABLE void AfterExecuteSQL(QObject *Sender, const QString &SQL);
    void InstanceStarted(const QStringList &Params);
    // The find dialog's find event: searches the rich-text control it was opened for.
    Q_INVOKABLE void FindDialogFind(QObject *Sender);

    // ---- tabs (the tab commands: Taviro.SQLTabCommands.h)
    // Raises OnExecute.
    Q_INVOKABLE void Execute();
    Q_INVOKABLE void OpenRecentSQLScript(QObject *Sender, const QString &FileName);
    vmx::TViewModel *FindTabViewModel(const QMetaObject *Class) const;
    vmx::TViewModel *ShowTabViewModel(const QMetaObject *Class);
    TTaviroSQLViewModel *NewSQLTab();
    QString BuilderSQL() const;
    TTaviroSQLViewModel *GetEmptySQLTab();
    TTaviroSQLViewModel *OpenSQLFile(const QString &FileName);
    void OpenCommandLine();
    void OpenCommandLineFile(const QStringList &Params);

    // ---- database files (the file commands: Taviro.FileCommands.h)
    void OpenDatabaseWithAlias(const QString &FileName, const QString &Alias, const QByteArray &EncryptionKey,
                               bool OpenReadOnly);
    void OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly);
    QStringList OpenAliases() const;
    bool ChooseAlias(const QString &FileName, QString &Alias, const QStringList &ExistingNames);
    bool PickAlias(QString &Alias, const QStringList &ExistingNames);
    void AttachDatabaseFile(const QString &FileName);
    Q_INVOKABLE void OpenRecentDatabase(QObject *Sender, const QString &FileName);
    Q_INVOKABLE void DropFile(QObject *Sender, const QString &FileName);
    // Whether Shift is held while a file is dropped; replaced by tests.
    std::function<bool()> IsShiftDown;

    // ---- remembered databases, SQL files and extensions
    void StoreOpenDatabases();
    void RestoreOpenDatabases();
    void StoreAutoExtensions();
    void LoadAutoExtensions();
    // Writes every tab without a file to its auto-save file first, so that the stored list
    // never names a file that holds another tab's text; a tab without a file whose changes
    // were not saved (the user discarded them) is left out.
    void StoreSQLFileList();
    // Missing files are skipped.
    void ReopenSQLFiles();

    // ---- command handlers, in the published order. Each hands the command to the area that
    // owns it (files, tabs, edit, schema objects, grid and cells, transactions, tools); the
    // forwarders are in Taviro.MainViewModel.Commands.cpp.
    Q_INVOKABLE void acFileNewExecute(QObject *Sender);
    Q_INVOKABLE void acFileNewMemoryExecute(QObject *Sender);
    Q_INVOKABLE void acFileOpenExecute(QObject *Sender);
    Q_INVOKABLE void acFileOpenDemoExecute(QObject *Sender);
    Q_INVOKABLE void acChangeKeyExecute(QObject *Sender);
    Q_INVOKABLE void acFileCloseExecute(QObject *Sender);
    Q_INVOKABLE void acFileCloseAllExecute(QObject *Sender);
    Q_INVOKABLE void acFileRenameAliasExecute(QObject *Sender);
    Q_INVOKABLE void acFileAttachExecute(QObject *Sender);
    Q_INVOKABLE void acFileExportExecute(QObject *Sender);
    Q_INVOKABLE void acFileImportExecute(QObject *Sender);
    Q_INVOKABLE void acFileDetachExecute(QObject *Sender);
    Q_INVOKABLE void acFileExitExecute(QObject *Sender);
    Q_INVOKABLE void acViewTreePanelExecute(QObject *Sender);
    Q_INVOKABLE void acViewDatabaseTabExecute(QObject *Sender);
    Q_INVOKABLE void acViewDataTabExecute(QObject *Sender);
    Q_INVOKABLE void acViewDDLTabExecute(QObject *Sender);
    Q_INVOKABLE void acViewDesignTabExecute(QObject *Sender);
    Q_INVOKABLE void acViewSQLTabExecute(QObject *Sender);
    Q_INVOKABLE void acViewLogExecute(QObject *Sender);
    Q_INVOKABLE void acViewSchemaExecute(QObject *Sender);
    Q_INVOKABLE void acViewSQLBuilderExecute(QObject *Sender);
    Q_INVOKABLE void acViewExtensionsExecute(QObject *Sender);
    Q_INVOKABLE void acBuildSQLExecute(QObject *Sender);
    Q_INVOKABLE void acBuildAndExecuteSQLExecute(QObject *Sender);
    Q_INVOKABLE void acLoadExtensionExecute(QObject *Sender);
    Q_INVOKABLE void acUnloadExtensionExecute(QObject *Sender);
    Q_INVOKABLE void acNewTableExecute(QObject *Sender);
    Q_INVOKABLE void acNewViewExecute(QObject *Sender);
    Q_INVOKABLE void acNewVirtualTableExecute(QObject *Sender);
    Q_INVOKABLE void acRenameTableExecute(QObject *Sender);
    Q_INVOKABLE void acReindexTableExecute(QObject *Sender);
    Q_INVOKABLE void acEmptyTableExecute(QObject *Sender);
    // Serves both acDeleteItem and acDeleteItem_Menu.
    Q_INVOKABLE void acDeleteItemExecute(QObject *Sender);
    Q_INVOKABLE void acCopyItemExecute(QObject *Sender);
    Q_INVOKABLE void acPasteItemExecute(QObject *Sender);
    // The order of Source and Target is the one of TCopyObjectsEvent, so that an event bound to
    // it copies in the direction it names.
    Q_INVOKABLE void CopyObjects(QObject *Sender, const QList<QObject *> &Selection, QObject *Source, QObject *Target);
    Q_INVOKABLE void acClearTextExecute(QObject *Sender);
    Q_INVOKABLE void acCutTextExecute(QObject *Sender);
    Q_INVOKABLE void acCopyTextExecute(QObject *Sender);
    Q_INVOKABLE void acPasteTextExecute(QObject *Sender);
    Q_INVOKABLE void acSelectAllTextExecute(QObject *Sender);
    Q_INVOKABLE void acDeleteTextExecute(QObject *Sender);
    Q_INVOKABLE void acRecordEditorExecute(QObject *Sender);
    // Bound to each grid's double click; Sender is the grid's view.
    Q_INVOKABLE void GridDblClick(QObject *Sender);
    Q_INVOKABLE void acTextEditorExecute(QObject *Sender);
    Q_INVOKABLE void acImageEditorExecute(QObject *Sender);
    Q_INVOKABLE void acHexEditorExecute(QObject *Sender);
    Q_INVOKABLE void acToggleCellSelectExecute(QObject *Sender);
    Q_INVOKABLE void acSetCellsToValueExecute(QObject *Sender);
    Q_INVOKABLE void acSetCellsToNullExecute(QObject *Sender);
    Q_INVOKABLE void acDeleteSelectedRowsExecute(QObject *Sender);
    Q_INVOKABLE void acSelectColumnsExecute(QObject *Sender);
    Q_INVOKABLE void acGenerateRandomDataExecute(QObject *Sender);
    Q_INVOKABLE void acCopyRecordsExecute(QObject *Sender);
    Q_INVOKABLE void acPasteRecordsExecute(QObject *Sender);
    Q_INVOKABLE void acCloneRecordExecute(QObject *Sender);
    Q_INVOKABLE void acShowCustomFormatDialogExecute(QObject *Sender);
    Q_INVOKABLE void acViewSQLResultsExecute(QObject *Sender);
    Q_INVOKABLE void acFormatSQLExecute(QObject *Sender);
    Q_INVOKABLE void acExecuteSQLExecute(QObject *Sender);
    Q_INVOKABLE void acExecuteCurrentSQLLineExecute(QObject *Sender);
    Q_INVOKABLE void acExecuteCurrentSQLStatementExecute(QObject *Sender);
    Q_INVOKABLE void acStopQueryExecute(QObject *Sender);
    Q_INVOKABLE void acNewSQLTabExecute(QObject *Sender);
    Q_INVOKABLE void acCloseSQLTabExecute(QObject *Sender);
    Q_INVOKABLE void acCloseSQLTabFromTabExecute(QObject *Sender);
    Q_INVOKABLE void acCloseOtherSQLTabsFromTabExecute(QObject *Sender);
    Q_INVOKABLE void acOpenSQLScriptExecute(QObject *Sender);
    Q_INVOKABLE void acSaveSQLScriptExecute(QObject *Sender);
    Q_INVOKABLE void acSaveSQLScriptAsExecute(QObject *Sender);
    Q_INVOKABLE void acFindExecute(QObject *Sender);
    Q_INVOKABLE void acFindNextExecute(QObject *Sender);
    Q_INVOKABLE void acFindPrevExecute(QObject *Sender);
    Q_INVOKABLE void acReplaceExecute(QObject *Sender);
    Q_INVOKABLE void acCommentTextExecute(QObject *Sender);
    Q_INVOKABLE void acBeginTransactionExecute(QObject *Sender);
    Q_INVOKABLE void acSavepointExecute(QObject *Sender);
    Q_INVOKABLE void acCommitExecute(QObject *Sender);
    Q_INVOKABLE void acReleaseSavepointExecute(QObject *Sender);
    Q_INVOKABLE void acRollbackExecute(QObject *Sender);
    Q_INVOKABLE void acRollbackToSavepointExecute(QObject *Sender);
    Q_INVOKABLE void acDataTransferWizardExecute(QObject *Sender);
    Q_INVOKABLE void acToolsOptionsExecute(QObject *Sender);
    Q_INVOKABLE void acIncreaseFontSizeExecute(QObject *Sender);
    Q_INVOKABLE void acDecreaseFontSizeExecute(QObject *Sender);
    Q_INVOKABLE void acHelpContentsExecute(QObject *Sender);
    Q_INVOKABLE void acTaviroHomepageExecute(QObject *Sender);
    Q_INVOKABLE void acSQLiteOnlineHelpExecute(QObject *Sender);
    Q_INVOKABLE void acSQLiteHomepageExecute(QObject *Sender);
    Q_INVOKABLE void acSendFeedbackExecute(QObject *Sender);
    Q_INVOKABLE void acCheckForNewVersionExecute(QObject *Sender);
    Q_INVOKABLE void acHelpAboutExecute(QObject *Sender);

    vmx::TNotifyEvent FOnClose;
    vmx::TNotifyEvent FOnExecute;
    vmx::TNotifyEvent FOnViewTreePanel;
    vmx::TNotifyEvent FOnTypeMappingsChanged;

private:
    struct TRememberedDatabase;
    class TDataSetHook;

    // Makes the command areas the handlers forward to, each given what it needs of this model.
    void createCommandAreas();
    void notify(const char *propertyName);
    template <class T>
    bool assign(T &field, const T &value, const char *propertyName);
    void chooseAndLoadLibrary();
    void loadLibrary(const QString &path);
    void reloadDesign();
    void updateEncryptionSupport();
    void startSingleInstance();
    void dataSetChanged();
    void attachDataSet(vmx::TDataSet *dataSet);
    void detachDataSet(vmx::TDataSet *dataSet);
    std::vector<vmx::TDataSet *> editingDataSets(const vmx::TDLSQLiteDatabase *only = nullptr) const;
    std::vector<TTaviroSQLViewModel *> sqlViewModels() const;
    // The three questions before closing; each answers whether closing may go on.
    // Given a connection, only what belongs to it is asked about.
    bool queryPendingEdits(const vmx::TDLSQLiteDatabase *only = nullptr);
    bool queryTransactions(const vmx::TDLSQLiteDatabase *only = nullptr);
    // The runs of the SQL tabs on the connection (on every one when null) stopped and waited
    // for, with the window served: the connection goes once nothing steps on it. True.
    bool endRuns(const vmx::TDLSQLiteDatabase *only = nullptr);
    // The runs of the SQL tabs waited for to their end, each with a bar and a Stop.
    void waitForRuns();
    bool queryUnsavedFiles();
    // The window closes for a termination that stopped a run: nobody is there to answer. The
    // questions then take the choice that writes nothing, as a kill at the session's end would.
    bool closingUnattended() const;
    int askBeforeClose(const QString &caption, const QString &prompt, const QStringList &choices, int unattended);
    std::vector<TRememberedDatabase> rememberOpenDatabases() const;
    // The open databases are written to the settings file once the list has changed, not only
    // at the end: a program that is killed still reopens them.
    void openDatabasesChanged(QObject *Sender, QObject *Item, vmx::TVmxCollectionNotification Action);
    void storeOpenDatabasesNow();
    void reopenDatabases(const std::vector<TRememberedDatabase> &databases);
    // The items of Selection, in order.
    QList<QObject *> selectedItems() const;

    std::unique_ptr<vmx::TVmxActionList> FActions;
    std::unique_ptr<vmx::TVmxMenu> FMainMenu;
    std::unique_ptr<vmx::TVmxMenu> FToolbarMenu;
    std::unique_ptr<vmx::TVmxMenu> FTreePopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FExtensionPopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FDataPopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FMainDataPopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FSQLPopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FSQLTabPopupMenu;
    std::unique_ptr<vmx::TVmxMenu> FTextPopupMenu;
    QString FQueryStatus;
    QString FDatabaseDescription;
    bool FDatabaseOpen = false;
    std::unique_ptr<TMetadataList> FMetadataList;
    std::unique_ptr<TCompletionNames> FCompletionNames;
    QString FItemDescription;
    QString FFileDescription;
    QString FDriverDescription;
    QPointer<QObject> FCurrentMetadata;
    QPointer<QObject> FCurrentObject;
    QPointer<QObject> FCurrentDataSet;
    QString FSQL;
    std::unique_ptr<vmx::TViewModelList> FViewModels;
    QPointer<vmx::TVmxObjectListBase> FSelection;
    // A field is not an object of its own: it is valid while its dataset lives and holds it.
    vmx::TField *FCurrentField = nullptr;
    QPointer<QObject> FCurrentFieldDataSet;
    QPointer<QObject> FCurrentGrid;
    bool FCellSelect = false;
    bool FShowImages = false;
    QPointer<vmx::TViewModel> FSelectedViewModel;
    QString FSelectedSQL;
    QPointer<QObject> FCurrentExtension;
    QString FCurrentSQLLine;
    QString FSQLiteLibrary;
    // Why the library chosen earlier was not loaded; told once the window shows.
    QString FLibraryFallbackMessage;
    TCapitalization FCapitalization = cpUpperCase;
    TQuoteChars FQuoteChars = qcBrackets;
    bool FSupportsEncryption = false;
    bool FSupportsEncryptionV2 = false;
    std::unique_ptr<vmx::TDLTypeMappingsExt> FTypeMappings;
    std::unique_ptr<vmx::TFileAssociationList> FFileAssociations;
    std::unique_ptr<vmx::TThreadTimer> FUpdateTimer;
    bool FDesignModified = false;
    std::unique_ptr<TGridCommands> FGridCommands;
    std::unique_ptr<TFileCommands> FFileCommands;
    std::unique_ptr<TSQLTabCommands> FSQLTabCommands;
    std::unique_ptr<TEditCommands> FEditCommands;
    std::unique_ptr<TSchemaObjectCommands> FSchemaObjectCommands;
    std::unique_ptr<TTransactionCommands> FTransactionCommands;
    std::unique_ptr<TToolsCommands> FToolsCommands;
    std::unique_ptr<TExtensionCommands> FExtensionCommands;
    QPointer<QObject> FActiveControl;
    bool FDblClickOpensRecordEditor = false;
    QString FRowsAffectedStatus;
    QString FRecordNumberStatus;
    // The current dataset's record number when it last browsed: where a new record shows.
    int FLastRecNo = 0;
    std::unique_ptr<TTreeViewAdapterSQLiteMetadata> FTreeViewAdapter;
    bool FIsGridEditing = false;
    QPointer<QObject> FLastPopupTab;
    std::unique_ptr<vmx::TOneInstance> FOneInstance;
    std::shared_ptr<vmx::IAsync> FAsync;
    QStringList FCommandLine;
    bool FAsyncEnableActionsPending = false;
    bool FOpenDatabasesStorePending = false;
    // Set first thing in the destructor: what the shut-down still runs (the statements that
    // remember the open databases, logged in the log tab's rows) asks nothing more of this model.
    bool FDestroying = false;
    bool FRestoringOpenDatabases = false;
    bool FTreePopupMenuVisible = false;
    bool FSortDatabases = false;
    vmx::uisettings::TVmxHorzAlignment FHorzAlignment{};
    vmx::uisettings::TVmxVertAlignment FVertAlignment{};
};

} // namespace taviro
