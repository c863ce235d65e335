/*
 * Holds the program's main actions as one compile-time table and turns that table into a live
 * action list. Each row gives an action's name, English caption, image name, shortcut and the name
 * of the method that runs it, or a null pointer where no method is bound from here. The filling
 * function walks the rows in order, looks each method up by name on a handler object, and adds an
 * action with a localised caption. The main view model calls it with itself as that object, so the
 * method names in the table have to exist there. The same rows can also be read directly, without
 * any list being built.
 */
#include "Taviro.MainActions.h"
#include "Taviro.MainViewModel.h"

#include "Vmx.Actions.h"
#include "Vmx.Assert.h"
#include "Vmx.Localizer.h"

#include <array>

namespace taviro {

namespace {

using namespace keys;

// Delete, copy, paste and cut carry their keys here although the enabling rule hands those
// keys to one action at a time: the focused control decides which.
constexpr std::array<TMainActionInfo, 98> g_actions{{
    {"acFileNew", "New Database", "pngFileNew", Ctrl | 'N', "acFileNewExecute"},
    {"acFileNewMemory", "New In-Memory Database", "pngFileNew", 0, "acFileNewMemoryExecute"},
    {"acFileOpen", "Open Database", "pngFileOpen", Ctrl | 'O', "acFileOpenExecute"},
    {"acFileOpenDemo", "Open Demo Database", "pngFileOpen", 0, "acFileOpenDemoExecute"},
    {"acFileClose", "Close Database", "pngFileClose", 0, "acFileCloseExecute"},
    {"acFileCloseAll", "Close All Databases", "pngFileCloseAll", 0, "acFileCloseAllExecute"},
    {"acFileRenameAlias", "Rename Database Alias", "pngRenameDatabase", 0, "acFileRenameAliasExecute"},
    {"acFileAttach", "Attach Database", "pngFileAttach", 0, "acFileAttachExecute"},
    {"acFileDetach", "Detach Database", "", 0, "acFileDetachExecute"},
    {"acFileImport", "Import...", "", 0, "acFileImportExecute"},
    {"acFileExport", "Export...", "", 0, "acFileExportExecute"},
    {"acFileExit", "Exit", "pngFileExit", Ctrl | 'Q', "acFileExitExecute"},
    {"acViewTreePanel", "Tree panel", "pngTree", 0, "acViewTreePanelExecute"},
    {"acViewDatabaseTab", "Database tab", "pngTab", 0, "acViewDatabaseTabExecute"},
    {"acViewDataTab", "Data tab", "pngTab", 0, "acViewDataTabExecute"},
    {"acViewDDLTab", "DDL tab", "pngTab", 0, "acViewDDLTabExecute"},
    {"acViewDesignTab", "Design tab", "pngTab", 0, "acViewDesignTabExecute"},
    {"acViewSQLTab", "SQL tab", "pngTab", 0, "acViewSQLTabExecute"},
    {"acViewLog", "Log", "pngTab", 0, "acViewLogExecute"},
    {"acViewSchema", "Schema", "pngTab", 0, "acViewSchemaExecute"},
    {"acViewSQLBuilder", "SQL Builder", "pngTab", 0, "acViewSQLBuilderExecute"},
    {"acViewExtensions", "Extensions", "pngTab", 0, "acViewExtensionsExecute"},
    // Reached from the SQL builder's own popup menu only.
    {"acBuildSQL", "Build SQL", "pngNewSQLTab", 0, "acBuildSQLExecute"},
    {"acBuildAndExecuteSQL", "Build and Execute SQL", "pngExecuteSQL", 0, "acBuildAndExecuteSQLExecute"},
    {"acDatabaseRefresh", "Refresh", "pngDatabaseRefresh", 0, nullptr},
    {"acIntegrityCheck", "Check", "pngDatabaseCheck", 0, nullptr},
    {"acVacuum", "Vacuum", "pngDatabaseVacuum", 0, nullptr},
    {"acReindexAllTables", "Reindex All Tables", "pngReindexAllTables", 0, nullptr},
    {"acChangeKey", "Change Key...", "", 0, "acChangeKeyExecute"},
    {"acApplyDbProperties", "Apply", "pngApply", 0, nullptr},
    {"acCancelDbProperties", "Cancel", "pngCancel", 0, nullptr},
    {"acLoadExtension", "Load Extension", "pngFileLoadExtension", 0, "acLoadExtensionExecute"},
    {"acUnloadExtension", "Unload Extension", "", 0, "acUnloadExtensionExecute"},
    {"acNewTable", "New Table", "pngNewTable", 0, "acNewTableExecute"},
    {"acNewView", "New View", "pngNewView", 0, "acNewViewExecute"},
    {"acNewVirtualTable", "New Virtual Table", "pngNewVirtualTable", 0, "acNewVirtualTableExecute"},
    {"acRenameTable", "Rename Table", "pngRenameTable", 0, "acRenameTableExecute"},
    {"acReindexTable", "Reindex Table", "pngReindexTable", 0, "acReindexTableExecute"},
    {"acEmptyTable", "Empty Table", "pngEmptyTable", 0, "acEmptyTableExecute"},
    {"acDeleteItem", "Delete", "pngDeleteItem", Delete, "acDeleteItemExecute"},
    // The menu's twin of acDeleteItem: the same command without the tree-focus condition.
    {"acDeleteItem_Menu", "Delete", "pngDeleteItem", 0, "acDeleteItemExecute"},
    {"acCopyItem", "Copy", "pngCopy", Ctrl | 'C', "acCopyItemExecute"},
    {"acPasteItem", "Paste", "pngPaste", Ctrl | 'V', "acPasteItemExecute"},
    {"acClearText", "Clear", "pngClear", 0, "acClearTextExecute"},
    {"acCutText", "Cut", "pngCut", Ctrl | 'X', "acCutTextExecute"},
    {"acCopyText", "Copy", "pngCopy", Ctrl | 'C', "acCopyTextExecute"},
    {"acPasteText", "Paste", "pngPaste", Ctrl | 'V', "acPasteTextExecute"},
    {"acSelectAllText", "Select All", "pngSelectAll", Ctrl | 'A', "acSelectAllTextExecute"},
    {"acDeleteText", "Delete", "pngDeleteItem", Delete, "acDeleteTextExecute"},
    {"acRecordEditor", "Record Editor", "pngRecordEditor", 0, "acRecordEditorExecute"},
    {"acTextEditor", "Text Editor", "pngTextEditor", 0, "acTextEditorExecute"},
    {"acImageEditor", "Image Editor", "pngImageEditor", 0, "acImageEditorExecute"},
    {"acHexEditor", "Hex Editor", "pngHexEditor", 0, "acHexEditorExecute"},
    {"acToggleCellSelect", "Switch to Cell Select Mode", "", 0, "acToggleCellSelectExecute"},
    {"acSetCellsToValue", "Set Cells To Value", "pngSetCellsToValue", 0, "acSetCellsToValueExecute"},
    {"acSetCellsToNull", "Set Cells To Null", "pngSetCellsToNull", 0, "acSetCellsToNullExecute"},
    {"acDeleteSelectedRows", "Delete Selected Rows", "pngDeleteItem", 0, "acDeleteSelectedRowsExecute"},
    {"acSelectColumns", "Select Columns", "pngSelectColumns", 0, "acSelectColumnsExecute"},
    {"acGenerateRandomData", "Generate Random Data", "pngGenerateRandomData", 0, "acGenerateRandomDataExecute"},
    {"acCopyRecords", "Copy Records", "pngCopy", Ctrl | 'C', "acCopyRecordsExecute"},
    {"acPasteRecords", "Paste Records", "pngPaste", Ctrl | 'V', "acPasteRecordsExecute"},
    {"acCloneRecord", "Clone Record", "pngCopy", 0, "acCloneRecordExecute"},
    {"acShowCustomFormatDialog", "Custom Format Cells", "", 0, "acShowCustomFormatDialogExecute"},
    {"acViewSQLResults", "Show results window", "pngTab", 0, "acViewSQLResultsExecute"},
    {"acFormatSQL", "Format SQL", "pngFormatSQL", 0, "acFormatSQLExecute"},
    {"acExecuteSQL", "Execute SQL", "pngExecuteSQL", F5, "acExecuteSQLExecute"},
    {"acExecuteCurrentSQLLine", "Execute SQL (current line)", "pngExecuteSQL", Shift | F5, "acExecuteCurrentSQLLineExecute"},
    {"acExecuteCurrentSQLStatement", "Execute SQL (current statement)", "pngExecuteSQL", Ctrl | F5,
     "acExecuteCurrentSQLStatementExecute"},
    {"acStopQuery", "Stop Query", "pngStopQuery", 0, "acStopQueryExecute"},
    {"acNewSQLTab", "New SQL Tab", "pngNewSQLTab", 0, "acNewSQLTabExecute"},
    {"acCloseSQLTab", "Close SQL Tab", "pngCloseSQLTab", 0, "acCloseSQLTabExecute"},
    {"acCloseSQLTabFromTab", "Close SQL Tab", "pngCloseSQLTab", 0, "acCloseSQLTabFromTabExecute"},
    {"acCloseOtherSQLTabsFromTab", "Close Other SQL Tabs", "pngCloseSQLTab", 0, "acCloseOtherSQLTabsFromTabExecute"},
    {"acOpenSQLScript", "Open SQL Script", "pngLoadSQLScript", 0, "acOpenSQLScriptExecute"},
    {"acSaveSQLScript", "Save SQL Script", "pngSaveSQLScript", Ctrl | 'S', "acSaveSQLScriptExecute"},
    {"acSaveSQLScriptAs", "Save SQL Script as...", "pngSaveSQLScript", 0, "acSaveSQLScriptAsExecute"},
    {"acFind", "Find...", "pngFind", Ctrl | 'F', "acFindExecute"},
    {"acFindNext", "Find next...", "pngFindNext", F3, "acFindNextExecute"},
    {"acFindPrev", "Find previous...", "pngFindPrev", Shift | F3, "acFindPrevExecute"},
    {"acReplace", "Replace...", "pngReplace", Ctrl | 'H', "acReplaceExecute"},
    {"acCommentText", "Comment/Uncomment Text", "pngCommentText", Ctrl | Slash, "acCommentTextExecute"},
    {"acBeginTransaction", "Begin Transaction", "pngBeginTransaction", 0, "acBeginTransactionExecute"},
    {"acSavepoint", "New Savepoint", "pngSavepoint", 0, "acSavepointExecute"},
    {"acCommit", "Commit", "pngCommit", 0, "acCommitExecute"},
    {"acReleaseSavepoint", "Release Savepoint", "pngReleaseSavepoint", 0, "acReleaseSavepointExecute"},
    {"acRollback", "Rollback", "pngRollback", 0, "acRollbackExecute"},
    {"acRollbackToSavepoint", "Rollback To Savepoint", "pngRollbackToSavepoint", 0, "acRollbackToSavepointExecute"},
    {"acDataTransferWizard", "Data Transfer Wizard...", "pngDataTransferWizard", 0, "acDataTransferWizardExecute"},
    {"acToolsOptions", "Options", "pngToolsOptions", 0, "acToolsOptionsExecute"},
    {"acIncreaseFontSize", "Increase Font Size", "pngIncreaseFontSize", Ctrl | NumAdd, "acIncreaseFontSizeExecute"},
    {"acDecreaseFontSize", "Decrease Font Size", "pngDecreaseFontSize", Ctrl | NumSubtract, "acDecreaseFontSizeExecute"},
    {"acHelpContents", "Contents", "pngHelpContents", 0, "acHelpContentsExecute"},
    {"acTaviroHomepage", "Taviro Homepage", "pngTaviroHomepage", 0, "acTaviroHomepageExecute"},
    {"acSQLiteOnlineHelp", "SQLite Online Help", "pngSQLiteOnlineHelp", 0, "acSQLiteOnlineHelpExecute"},
    {"acSQLiteHomepage", "SQLite Homepage", "pngSQLiteHomepage", 0, "acSQLiteHomepageExecute"},
    {"acSendFeedback", "Send Feedback", "pngSendFeedback", 0, "acSendFeedbackExecute"},
    {"acCheckForNewVersion", "Check For New Version", "pngCheckForNewVersion", 0, "acCheckForNewVersionExecute"},
    {"acHelpAbout", "About Taviro", "pngHelpAbout", 0, "acHelpAboutExecute"},
}};

} // namespace

// Gives a read-only view of the rows and copies nothing. The array has static storage, so the span
// and the strings it leads to stay valid for the whole run. Captions read this way are the
// untranslated ones.
std::span<const TMainActionInfo> MainActionTable()
{
    // The array converts to a span of 98 entries. That size is written out by hand in the array's
    // type: a row added without raising it does not compile, while a row removed without lowering
    // it does, and leaves a value-initialised entry at the end that this view and the loop below
    // would both visit.
    return g_actions;
}

// Rebuilds the list from the table, replacing what it held. Handlers is the object on which the
// method names are looked up; they are plain strings, so renaming a method there still compiles
// and shows up only when this runs.
void FillMainActions(vmx::TVmxActionList &Actions, QObject *Handlers)
{
    // Stands before the try block, so that the catch below ends only an update that has begun.
    Actions.BeginUpdate();
    try {
        // Emptying the list first lets a repeated call give one set of actions instead of two.
        Actions.Clear();
        // The actions are added in table order, so moving a row moves its action in the list.
        for (const TMainActionInfo &info : g_actions) {
            // Declared inside the loop so that each row starts without a handler. Were it kept
            // between rows, acDatabaseRefresh, whose method is null, would take over
            // acBuildAndExecuteSQLExecute from the row before it.
            vmx::TNotifyEvent handler;
            // Six rows, such as acVacuum and acApplyDbProperties, carry a null method: they are
            // added with an unassigned event and skip the check below.
            if (info.Handler) {
                // Two rows may name the same method: acDeleteItem and acDeleteItem_Menu both get
                // acDeleteItemExecute and differ in their shortcut, Delete for the first and 0 for
                // the second.
                handler = vmx::TNotifyEvent(Handlers, info.Handler);
                // A name that cannot be resolved is reported here, with the name in the message,
                // while the list is being filled, rather than going unnoticed until somebody picks
                // the action.
                vmx::Assert(handler.Assigned(),
                            QStringLiteral("Action handler not found: ") + QLatin1String(info.Handler));
            }
            // Read as Latin-1, one byte to a character, so the table's texts must keep to that
            // character set.
            const QString caption = QString::fromLatin1(info.Caption);
            // The shortcut is a single number, with modifiers combined into the key by a bitwise
            // or, as in Shift | F5. The same number may occur in several rows: Ctrl | 'C' belongs
            // to acCopyItem, acCopyText and acCopyRecords.
            vmx::TVmxAction *action = Actions.Add(QString::fromLatin1(info.Name), caption,
                                                  QString::fromLatin1(info.ImageName), handler,
                                                  vmx::TShortCut(info.Shortcut));
            // The table's English caption is also the text handed to Localize, so rewording a row
            // changes what is looked up for translation.
            action->SetCaption(vmx::Localize(caption));
        }
    } catch (...) {
        // An exception must not leave the list inside its update. The rows added before it are not
        // taken back, and the earlier contents are not restored.
        Actions.EndUpdate();
        // Passed on unchanged, so the caller learns that the list is incomplete.
        throw;
    }
    // Outside the try block, so an exception raised by this call does not lead to a second
    // EndUpdate in the catch.
    Actions.EndUpdate();
}

// Needs FActions to exist already, since it is dereferenced here.
void TTaviroMainViewModel::InitActions()
{
    // Passing this makes the view model the target of every method named in the table, so a new
    // row with a method needs one of that name on this class that can be found at run time.
    FillMainActions(*FActions, this);
}

} // namespace taviro
