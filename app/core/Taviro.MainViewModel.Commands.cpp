// The main view model's command handlers, as the action table names them: each hands the
// command to the area that owns it (files, tabs, edit, schema objects, grid and cells,
// transactions, tools). The areas keep their own state; what they need of the window's state
// they are given, as a small context, when they are made. A new area takes the same steps:
// its class and context, one member of the model, its construction below, one forwarder a handler.
#include "Taviro.MainViewModel.h"

#include "Taviro.EditCommands.h"
#include "Taviro.ExtensionCommands.h"
#include "Taviro.FileCommands.h"
#include "Taviro.GridCommands.h"
#include "Taviro.RowsFile.h"
#include "Taviro.SchemaObjectCommands.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SQLTabCommands.h"
#include "Taviro.TextCommands.h"
#include "Taviro.ToolsCommands.h"
#include "Taviro.TransactionCommands.h"
#include "Taviro.ValueEditors.h"
#include "Vmx.Async.h"
#include "Vmx.DataSearch.h"
#include "Vmx.FindDialog.h"
#include "Vmx.ObjectList.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SynSearch.h"
#include "Vmx.ViewModels.h"

using namespace vmx;

namespace taviro {

// Makes the eight command areas. It must run before any handler below, since the forwarders use
// the area pointers without a test. FMetadataList and FViewModels must already exist, because they
// are dereferenced or copied here. The callbacks capture this model, so the areas must not be used
// after it is gone.
void TTaviroMainViewModel::createCommandAreas()
{
    TGridCommandsContext grid;
    // State that changes while the window is open is passed as a callback, not as a value, so a
    // command sees the grid that is current when it runs and not the one at construction.
    grid.CurrentGrid = [this] { return CurrentGrid(); };
    grid.CurrentDataSet = [this] { return CurrentDataSet(); };
    grid.CurrentMetadata = [this] { return CurrentMetadata(); };
    grid.DblClickOpensRecordEditor = [this] { return DblClickOpensRecordEditor(); };
    grid.CellSelect = [this] { return CellSelect(); };
    grid.SetCellSelect = [this](bool value) { SetCellSelect(value); };
    // This pointer is copied once. Replacing the object behind FViewModels later would leave the
    // area with the old address.
    grid.Tabs = FViewModels.get();
    grid.ShowRowsAffected = [this](const QString &text) { SetRowsAffectedStatus(text); };
    // The context is moved into the area, so the local variable must not be read after this line;
    // a new callback has to be set above it.
    FGridCommands = std::make_unique<TGridCommands>(std::move(grid));
    TExtensionCommandsContext extensions;
    extensions.Databases = FMetadataList.get();
    extensions.Tabs = FViewModels.get();
    extensions.CurrentExtension = [this] { return CurrentExtension(); };
    // Only pending edits are asked about here. Closing a database asks more, as the MayClose
    // callback of the file commands shows.
    extensions.SettlePendingEdits = [this](const TDLSQLiteDatabase *connection) { return queryPendingEdits(connection); };
    FExtensionCommands = std::make_unique<TExtensionCommands>(std::move(extensions));

    TFileCommandsContext files;
    files.SupportsEncryption = [this] { return SupportsEncryption(); };
    files.MayClose = [this](const TDLSQLiteDatabase *only) {
        // The checks stop at the first refusal. If pending edits are not settled, the transaction
        // question is not asked, and endRuns comes last so that no run is ended for a close that
        // was already refused.
        return queryPendingEdits(only) && queryTransactions(only) && endRuns(only);
    };
    // This leads through the model to the tab commands, which are made further down. That works
    // because the lambda only looks them up when called, so it must not be called before this
    // method has finished. The returned tab is dropped.
    files.OpenSQLFile = [this](const QString &fileName) { OpenSQLFile(fileName); };
    // The model's own IsShiftDown function wins when one is set; otherwise the real keyboard state
    // is asked. Both are evaluated at each call, so the function may be set after the areas are
    // made.
    files.IsShiftDown = [this] { return IsShiftDown ? IsShiftDown() : TFileCommands::ShiftHeld(); };
    files.AliasRenamed = [this] { UpdateDatabaseDescription(); };
    FFileCommands = std::make_unique<TFileCommands>(*FMetadataList, std::move(files));

    TSQLTabCommandsContext tabs;
    // The tab commands get two ways to find a tab: the selected one, and the one LastPopupTab
    // reports. They need not be the same tab.
    tabs.SelectedTab = [this] { return SelectedViewModel(); };
    tabs.TabSelected = [this](TViewModel *tab) { SetSelectedViewModel(tab); };
    tabs.LastPopupTab = [this] { return LastPopupTab(); };
    // Work handed over here may be dropped without a sign once FAsync is gone, so a caller must
    // not rely on it to release something or to finish a step.
    tabs.Later = [this](std::function<void()> work) {
        // After the destructor began, nothing runs later any more.
        if (FAsync)
            FAsync->DoLater(std::move(work));
    };
    // Calls UpdateActions directly, while the edit, schema object and transaction callbacks go
    // through RequestUpdateActions.
    tabs.TabsClosed = [this] { UpdateActions(); };
    tabs.Databases = FMetadataList.get();
    FSQLTabCommands = std::make_unique<TSQLTabCommands>(*FViewModels, std::move(tabs));

    TEditCommandsContext edit;
    edit.ActiveControl = [this] { return ActiveControl(); };
    edit.CurrentGrid = [this] { return CurrentGrid(); };
    edit.CurrentDataSet = [this] { return CurrentDataSet(); };
    edit.CurrentField = [this] { return CurrentField(); };
    edit.SearchChanged = [this] { RequestUpdateActions(); };
    FEditCommands = std::make_unique<TEditCommands>(std::move(edit));
    // The dialog belongs to the edit commands, so this can only follow their construction. The
    // event names its handler by string: FindDialogFind below is called on this model and passes
    // the find back to the edit commands. Renaming that method means changing this text, as the
    // compiler does not compare the two.
    FEditCommands->FindDialog()->FOnFind = TNotifyEvent(this, "FindDialogFind");

    TSchemaObjectCommandsContext objects;
    // The callback returns a fresh list at each call, so a command can change the objects or the
    // selection without disturbing the list it is walking through.
    objects.SelectedItems = [this] { return selectedItems(); };
    objects.CurrentObject = [this] { return CurrentObject(); };
    objects.CurrentMetadata = [this] { return CurrentMetadata(); };
    // Designing a new object opens in the tab area, so the schema commands reach it through the
    // model and need not know the tab class.
    objects.DesignNewObject = [this](const QMetaObject *objectClass) { FSQLTabCommands->DesignNewObject(objectClass); };
    objects.Changed = [this] { RequestUpdateActions(); };
    FSchemaObjectCommands = std::make_unique<TSchemaObjectCommands>(*FMetadataList, std::move(objects));

    FTransactionCommands = std::make_unique<TTransactionCommands>(
        [this]() -> TDLSQLiteDatabaseExt * {
            // With no current metadata the transaction commands receive a null database and have
            // to treat that as having no connection. The lookup is repeated at each request, so a
            // change of the current database takes effect at once.
            TDLSQLiteMetadata *metadata = CurrentMetadata();
            return metadata ? metadata->Database() : nullptr;
        },
        [this] { RequestUpdateActions(); });

    // The settings are fetched once, at this point, so they must be available before the areas are
    // made.
    FToolsCommands = std::make_unique<TToolsCommands>(GetSettings());
}

// ---- tools and help

void TTaviroMainViewModel::acDataTransferWizardExecute(QObject *) { FToolsCommands->DataTransferWizard(MetadataList()); }
// The handlers share the signature with a QObject sender because the action list binds them by
// method name. Most have no use for the sender and leave it unnamed.
void TTaviroMainViewModel::acToolsOptionsExecute(QObject *) { FToolsCommands->ToolsOptions(); }
void TTaviroMainViewModel::acIncreaseFontSizeExecute(QObject *) { FToolsCommands->IncreaseFontSize(); }
void TTaviroMainViewModel::acDecreaseFontSizeExecute(QObject *) { FToolsCommands->DecreaseFontSize(); }
void TTaviroMainViewModel::acHelpContentsExecute(QObject *) { FToolsCommands->HelpContents(); }
void TTaviroMainViewModel::acTaviroHomepageExecute(QObject *) { FToolsCommands->TaviroHomepage(); }
void TTaviroMainViewModel::acSQLiteOnlineHelpExecute(QObject *) { FToolsCommands->SQLiteOnlineHelp(); }
void TTaviroMainViewModel::acSQLiteHomepageExecute(QObject *) { FToolsCommands->SQLiteHomepage(); }
void TTaviroMainViewModel::acSendFeedbackExecute(QObject *) { FToolsCommands->SendFeedback(); }
// UpdateInfo is handed over with each call and not stored in a context, so it may be set after the
// tools commands were made.
void TTaviroMainViewModel::acCheckForNewVersionExecute(QObject *) { FToolsCommands->CheckForNewVersion(UpdateInfo); }
void TTaviroMainViewModel::acHelpAboutExecute(QObject *) { FToolsCommands->HelpAbout(); }

// The settings form and its editor helper are asked of the tools commands each time; the model
// keeps no pointer of its own that could go stale.
void TTaviroMainViewModel::InitSettingsView() { FToolsCommands->InitSettingsView(); }
QObject *TTaviroMainViewModel::SettingsForm() const { return FToolsCommands->SettingsForm(); }
TObjectEditorHelper *TTaviroMainViewModel::SettingsEditorHelper() const { return FToolsCommands->SettingsEditorHelper(); }

// ---- database files

void TTaviroMainViewModel::OpenDatabaseWithAlias(const QString &FileName, const QString &Alias,
                                                 const QByteArray &EncryptionKey, bool OpenReadOnly)
{
    // The encryption key passes straight through and is not kept in the model. OpenDatabase below
    // has no key parameter.
    FFileCommands->OpenDatabaseWithAlias(FileName, Alias, EncryptionKey, OpenReadOnly);
}

void TTaviroMainViewModel::OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly)
{
    FFileCommands->OpenDatabase(FileName, Alias, OpenReadOnly);
}

QStringList TTaviroMainViewModel::OpenAliases() const { return FFileCommands->OpenAliases(); }

bool TTaviroMainViewModel::ChooseAlias(const QString &FileName, QString &Alias, const QStringList &ExistingNames)
{
    // Alias goes on by reference, so the chosen name comes back through it while the return value
    // reports the outcome.
    return FFileCommands->ChooseAlias(FileName, Alias, ExistingNames);
}

bool TTaviroMainViewModel::PickAlias(QString &Alias, const QStringList &ExistingNames)
{
    return FFileCommands->PickAlias(Alias, ExistingNames);
}

void TTaviroMainViewModel::AttachDatabaseFile(const QString &FileName) { FFileCommands->AttachDatabaseFile(FileName); }
void TTaviroMainViewModel::OpenRecentDatabase(QObject *, const QString &FileName) { FFileCommands->OpenRecentDatabase(FileName); }
void TTaviroMainViewModel::DropFile(QObject *, const QString &FileName) { FFileCommands->DropFile(FileName); }
void TTaviroMainViewModel::acFileNewExecute(QObject *) { FFileCommands->FileNew(); }
void TTaviroMainViewModel::acFileNewMemoryExecute(QObject *) { FFileCommands->FileNewMemory(); }
void TTaviroMainViewModel::acFileOpenExecute(QObject *) { FFileCommands->FileOpen(); }
void TTaviroMainViewModel::acFileOpenDemoExecute(QObject *) { FFileCommands->FileOpenDemo(); }
void TTaviroMainViewModel::acChangeKeyExecute(QObject *) { FFileCommands->ChangeKey(); }
void TTaviroMainViewModel::acFileCloseExecute(QObject *) { FFileCommands->FileClose(); }
void TTaviroMainViewModel::acFileCloseAllExecute(QObject *) { FFileCommands->FileCloseAll(); }
void TTaviroMainViewModel::acFileRenameAliasExecute(QObject *) { FFileCommands->FileRenameAlias(); }
void TTaviroMainViewModel::acFileAttachExecute(QObject *) { FFileCommands->FileAttach(); }

void TTaviroMainViewModel::acFileImportExecute(QObject *)
{
    // Import and export are free functions and not part of an area. They take the list by
    // reference, so the test has to come first; without a list the command does nothing.
    if (TMetadataList *list = MetadataList())
        ImportRowsCommand(*list);
}

void TTaviroMainViewModel::acFileExportExecute(QObject *)
{
    // Only the list is required. The current data set is passed as a pointer without a test, so
    // ExportRowsCommand decides what a null one means.
    if (TMetadataList *list = MetadataList())
        ExportRowsCommand(*list, CurrentDataSet());
}
void TTaviroMainViewModel::acFileDetachExecute(QObject *) { FFileCommands->FileDetach(); }
// Nothing is closed or asked here. The command only raises the event, with this model as the
// sender, and leaves the closing to its listener.
void TTaviroMainViewModel::acFileExitExecute(QObject *) { FOnClose.Invoke(this); }

// ---- tabs and SQL tabs

void TTaviroMainViewModel::Execute() { FOnExecute.Invoke(this); }
// Another command that is only an event: showing the tree panel is left to the listener, and no
// area is involved.
void TTaviroMainViewModel::acViewTreePanelExecute(QObject *) { FOnViewTreePanel.Invoke(this); }

TViewModel *TTaviroMainViewModel::FindTabViewModel(const QMetaObject *Class) const
{
    // Tabs are looked up by their Qt meta-object, so a caller names the class of the tab and not
    // an instance or a title.
    return FSQLTabCommands->FindTabViewModel(Class);
}

TViewModel *TTaviroMainViewModel::ShowTabViewModel(const QMetaObject *Class)
{
    return FSQLTabCommands->ShowTabViewModel(Class);
}

TTaviroSQLViewModel *TTaviroMainViewModel::NewSQLTab() { return FSQLTabCommands->NewSQLTab(); }
TTaviroSQLViewModel *TTaviroMainViewModel::GetEmptySQLTab() { return FSQLTabCommands->GetEmptySQLTab(); }
QString TTaviroMainViewModel::BuilderSQL() const { return FSQLTabCommands->BuilderSQL(); }

TTaviroSQLViewModel *TTaviroMainViewModel::OpenSQLFile(const QString &FileName)
{
    // The file commands arrive here through their OpenSQLFile callback, so scripts opened that way
    // and recent scripts end in the same tab command.
    return FSQLTabCommands->OpenSQLFile(FileName);
}

void TTaviroMainViewModel::OpenRecentSQLScript(QObject *, const QString &FileName) { FSQLTabCommands->OpenSQLFile(FileName); }
void TTaviroMainViewModel::acViewDatabaseTabExecute(QObject *) { FSQLTabCommands->ViewDatabaseTab(); }
void TTaviroMainViewModel::acViewDataTabExecute(QObject *) { FSQLTabCommands->ViewDataTab(); }
void TTaviroMainViewModel::acViewDDLTabExecute(QObject *) { FSQLTabCommands->ViewDDLTab(); }
void TTaviroMainViewModel::acViewDesignTabExecute(QObject *) { FSQLTabCommands->ViewDesignTab(); }
void TTaviroMainViewModel::acViewSQLTabExecute(QObject *) { FSQLTabCommands->ViewSQLTab(); }
void TTaviroMainViewModel::acViewLogExecute(QObject *) { FSQLTabCommands->ViewLog(); }
void TTaviroMainViewModel::acViewSchemaExecute(QObject *) { FSQLTabCommands->ViewSchema(); }
void TTaviroMainViewModel::acViewSQLBuilderExecute(QObject *) { FSQLTabCommands->ViewSQLBuilder(); }
void TTaviroMainViewModel::acViewExtensionsExecute(QObject *) { FSQLTabCommands->ViewExtensions(); }
void TTaviroMainViewModel::acBuildSQLExecute(QObject *) { FSQLTabCommands->BuildSQL(); }
void TTaviroMainViewModel::acBuildAndExecuteSQLExecute(QObject *) { FSQLTabCommands->BuildAndExecuteSQL(); }
void TTaviroMainViewModel::acViewSQLResultsExecute(QObject *) { FSQLTabCommands->ViewSQLResults(); }
// The command has a method of its own, NewSQLTabCommand; NewSQLTab is the one that gives the new
// tab back to calling code.
void TTaviroMainViewModel::acNewSQLTabExecute(QObject *) { FSQLTabCommands->NewSQLTabCommand(); }
void TTaviroMainViewModel::acCloseSQLTabExecute(QObject *) { FSQLTabCommands->CloseSQLTab(); }
// This and the next handler serve the popup of a tab header, while acCloseSQLTab is named by the
// SQL menu and the editor popup. Keep them apart, or the popup could act on another tab than the
// one intended.
void TTaviroMainViewModel::acCloseSQLTabFromTabExecute(QObject *) { FSQLTabCommands->CloseSQLTabFromTab(); }
void TTaviroMainViewModel::acCloseOtherSQLTabsFromTabExecute(QObject *) { FSQLTabCommands->CloseOtherSQLTabsFromTab(); }
void TTaviroMainViewModel::acOpenSQLScriptExecute(QObject *) { FSQLTabCommands->OpenSQLScript(); }
void TTaviroMainViewModel::acSaveSQLScriptExecute(QObject *) { FSQLTabCommands->SaveSQLScript(); }
void TTaviroMainViewModel::acSaveSQLScriptAsExecute(QObject *) { FSQLTabCommands->SaveSQLScriptAs(); }
void TTaviroMainViewModel::acExecuteSQLExecute(QObject *) { FSQLTabCommands->ExecuteSQL(); }
void TTaviroMainViewModel::acExecuteCurrentSQLLineExecute(QObject *) { FSQLTabCommands->ExecuteCurrentSQLLine(); }
void TTaviroMainViewModel::acExecuteCurrentSQLStatementExecute(QObject *) { FSQLTabCommands->ExecuteCurrentSQLStatement(); }
void TTaviroMainViewModel::acFormatSQLExecute(QObject *) { FSQLTabCommands->FormatSQL(); }

// ---- search and text

TSynSearch *TTaviroMainViewModel::SynSearch() const { return FEditCommands->SynSearch(); }
TDataSearch *TTaviroMainViewModel::DataSearch() const { return FEditCommands->DataSearch(); }
TFindDialog *TTaviroMainViewModel::FindDialog() const { return FEditCommands->FindDialog(); }
QString TTaviroMainViewModel::FindDialogText() const { return FEditCommands->FindDialogText(); }
// The end of the route set up in createCommandAreas: the dialog's event calls this by name. It
// must therefore keep its name and its sender parameter.
void TTaviroMainViewModel::FindDialogFind(QObject *) { FEditCommands->FindDialogFind(); }
void TTaviroMainViewModel::acFindExecute(QObject *) { FEditCommands->Find(); }
void TTaviroMainViewModel::acFindNextExecute(QObject *) { FEditCommands->FindNext(); }
void TTaviroMainViewModel::acFindPrevExecute(QObject *) { FEditCommands->FindPrev(); }
void TTaviroMainViewModel::acReplaceExecute(QObject *) { FEditCommands->Replace(); }
// Six text commands share one entry point and differ only in the enum value. CommentText is a
// separate method and not one of these values.
void TTaviroMainViewModel::acClearTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::Clear); }
void TTaviroMainViewModel::acCutTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::Cut); }
void TTaviroMainViewModel::acCopyTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::Copy); }
void TTaviroMainViewModel::acPasteTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::Paste); }
void TTaviroMainViewModel::acSelectAllTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::SelectAll); }
void TTaviroMainViewModel::acDeleteTextExecute(QObject *) { FEditCommands->RunTextCommand(TTextCommand::Delete); }
void TTaviroMainViewModel::acCommentTextExecute(QObject *) { FEditCommands->CommentText(); }

// ---- schema objects

QList<QObject *> TTaviroMainViewModel::selectedItems() const
{
    // The list is a snapshot of borrowed pointers: it does not follow later changes of the
    // selection and does not keep the objects alive.
    QList<QObject *> items;
    // No selection object gives an empty list, and null entries are skipped while the order is
    // kept. With a count of 3 and a null at index 1 the result holds items 0 and 2, so its size
    // can be below GetCount().
    if (TVmxObjectListBase *selection = Selection())
        for (int i = 0; i < selection->GetCount(); ++i)
            if (QObject *item = selection->GetItem(i))
                items.append(item);
    return items;
}

// These handlers pass no objects along. The area asks for the selection, the current object and
// the current metadata through its context when it needs them.
void TTaviroMainViewModel::acNewTableExecute(QObject *) { FSchemaObjectCommands->NewTable(); }
void TTaviroMainViewModel::acNewViewExecute(QObject *) { FSchemaObjectCommands->NewView(); }
void TTaviroMainViewModel::acNewVirtualTableExecute(QObject *) { FSchemaObjectCommands->NewVirtualTable(); }
void TTaviroMainViewModel::acRenameTableExecute(QObject *) { FSchemaObjectCommands->RenameTable(); }
void TTaviroMainViewModel::acReindexTableExecute(QObject *) { FSchemaObjectCommands->ReindexTable(); }
void TTaviroMainViewModel::acEmptyTableExecute(QObject *) { FSchemaObjectCommands->EmptyTable(); }
void TTaviroMainViewModel::acDeleteItemExecute(QObject *) { FSchemaObjectCommands->DeleteItem(); }
void TTaviroMainViewModel::acCopyItemExecute(QObject *) { FSchemaObjectCommands->CopyItem(); }
void TTaviroMainViewModel::acPasteItemExecute(QObject *) { FSchemaObjectCommands->PasteItem(); }

void TTaviroMainViewModel::CopyObjects(QObject *, const QList<QObject *> &Selection, QObject *Source, QObject *Target)
{
    // Here the caller supplies the objects, the source and the target, so the window's own
    // selection is not consulted.
    FSchemaObjectCommands->CopyObjects(Selection, Source, Target);
}

// ---- transactions

void TTaviroMainViewModel::acBeginTransactionExecute(QObject *) { FTransactionCommands->BeginTransaction(); }
// The area fetches the database through the callback it was given, so the command concerns the
// database that is current at that moment.
void TTaviroMainViewModel::acCommitExecute(QObject *) { FTransactionCommands->Commit(); }
void TTaviroMainViewModel::acRollbackExecute(QObject *) { FTransactionCommands->Rollback(); }
void TTaviroMainViewModel::acSavepointExecute(QObject *) { FTransactionCommands->Savepoint(); }
void TTaviroMainViewModel::acReleaseSavepointExecute(QObject *) { FTransactionCommands->ReleaseSavepoint(); }
void TTaviroMainViewModel::acRollbackToSavepointExecute(QObject *) { FTransactionCommands->RollbackToSavepoint(); }

// ---- grid and cells

void TTaviroMainViewModel::acRecordEditorExecute(QObject *) { FGridCommands->RecordEditor(); }
// Unlike the action handlers, this one passes the sender on, so the grid commands can tell where
// the double click came from.
void TTaviroMainViewModel::GridDblClick(QObject *Sender) { FGridCommands->GridDblClick(Sender); }

void TTaviroMainViewModel::acTextEditorExecute(QObject *)
{
    // The three value editors come from a service and not from an area. Without a current field
    // nothing happens and the service is not even requested; with one, IValueEditors must be
    // registered, since the result is used at once.
    if (vmx::TField *field = CurrentField())
        GetService<IValueEditors>()->EditText(field);
}

void TTaviroMainViewModel::acImageEditorExecute(QObject *)
{
    if (vmx::TField *field = CurrentField())
        GetService<IValueEditors>()->EditImage(field);
}

void TTaviroMainViewModel::acHexEditorExecute(QObject *)
{
    // The hex editor is the service's EditBlob. As with the text and image editors, the type of
    // the field is not tested here.
    if (vmx::TField *field = CurrentField())
        GetService<IValueEditors>()->EditBlob(field);
}

// The cell-select state stays in the model: the grid commands read it through CellSelect and write
// it back through SetCellSelect, so they need no copy that could differ.
void TTaviroMainViewModel::acToggleCellSelectExecute(QObject *) { FGridCommands->ToggleCellSelect(); }
void TTaviroMainViewModel::acSetCellsToValueExecute(QObject *) { FGridCommands->SetCellsToValue(); }
void TTaviroMainViewModel::acSetCellsToNullExecute(QObject *) { FGridCommands->SetCellsToNull(); }
void TTaviroMainViewModel::acDeleteSelectedRowsExecute(QObject *) { FGridCommands->DeleteSelectedRows(); }
void TTaviroMainViewModel::acSelectColumnsExecute(QObject *) { FGridCommands->SelectColumns(); }
void TTaviroMainViewModel::acGenerateRandomDataExecute(QObject *) { FGridCommands->GenerateRandomData(); }
void TTaviroMainViewModel::acCopyRecordsExecute(QObject *) { FGridCommands->CopyRecords(); }
void TTaviroMainViewModel::acPasteRecordsExecute(QObject *) { FGridCommands->PasteRecords(); }
void TTaviroMainViewModel::acCloneRecordExecute(QObject *) { FGridCommands->CloneRecord(); }
void TTaviroMainViewModel::acShowCustomFormatDialogExecute(QObject *) { FGridCommands->ShowCustomFormatDialog(); }

// ---- commands that later work fills in

void TTaviroMainViewModel::acLoadExtensionExecute(QObject *) { FExtensionCommands->LoadExtension(); }
// No extension is named here; the area has the CurrentExtension callback for that.
void TTaviroMainViewModel::acUnloadExtensionExecute(QObject *) { FExtensionCommands->UnloadExtension(); }
// The SQL view stops a running query itself.
void TTaviroMainViewModel::acStopQueryExecute(QObject *) {}

} // namespace taviro
