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
constexpr std::array<TMainActionInfo, 88> g_actions{{
    {"acFileNew", "New Database", "pngFileNew", 0, "FileNew"},
    {"acFileNewMemory", "New In-Memory Database", "pngFileNew", 0, "FileNewMemory"},
    {"acFileOpen", "Open Database", "pngFileOpen", 0, "FileOpen"},
    {"acFileOpenDemo", "Open Demo Database", "pngFileOpen", 0, "FileOpenDemo"},
    {"acFileClose", "Close Database", "pngFileClose", 0, "FileClose"},
    {"acFileCloseAll", "Close All Databases", "pngFileCloseAll", 0, "FileCloseAll"},
    {"acFileRenameAlias", "Rename Database Alias", "pngRenameDatabase", 0, "FileRenameAlias"},
    {"acFileAttach", "Attach Database", "pngFileAttach", 0, "FileAttach"},
    {"acFileDetach", "Detach Database", "", 0, "FileDetach"},
    {"acFileExit", "Exit", "pngFileExit", 0, "FileExit"},
    {"acViewTreePanel", "Tree panel", "pngTree", 0, "ViewTreePanel"},
    {"acViewDatabaseTab", "Database tab", "pngTab", 0, "ViewDatabaseTab"},
    {"acViewDataTab", "Data tab", "pngTab", 0, "ViewDataTab"},
    {"acViewDDLTab", "DDL tab", "pngTab", 0, "ViewDDLTab"},
    {"acViewDesignTab", "Design tab", "pngTab", 0, "ViewDesignTab"},
    {"acViewSQLTab", "SQL tab", "pngTab", 0, "ViewSQLTab"},
    {"acDatabaseRefresh", "Refresh", "pngDatabaseRefresh", 0, nullptr},
    {"acIntegrityCheck", "Check", "pngDatabaseCheck", 0, nullptr},
    {"acVacuum", "Vacuum", "pngDatabaseVacuum", 0, nullptr},
    {"acReindexAllTables", "Reindex All Tables", "pngReindexAllTables", 0, nullptr},
    {"acApplyDbProperties", "Apply", "pngApply", 0, nullptr},
    {"acCancelDbProperties", "Cancel", "pngCancel", 0, nullptr},
    {"acLoadExtension", "Load Extension", "pngFileLoadExtension", 0, "LoadExtension"},
    {"acUnloadExtension", "Unload Extension", "", 0, "UnloadExtension"},
    {"acNewTable", "New Table", "pngNewTable", 0, "NewTable"},
    {"acNewView", "New View", "pngNewView", 0, "NewView"},
    {"acNewVirtualTable", "New Virtual Table", "pngNewVirtualTable", 0, "NewVirtualTable"},
    {"acRenameTable", "Rename Table", "pngRenameTable", 0, "RenameTable"},
    {"acReindexTable", "Reindex Table", "pngReindexTable", 0, "ReindexTable"},
    {"acEmptyTable", "Empty Table", "pngEmptyTable", 0, "EmptyTable"},
    {"acDeleteItem", "Delete", "pngDeleteItem", Delete, "DeleteItem"},
    // The menu's twin of acDeleteItem: the same command without the tree-focus condition.
    {"acDeleteItem_Menu", "Delete", "pngDeleteItem", 0, "DeleteItem"},
    {"acCopyItem", "Copy", "pngCopy", Ctrl | 'C', "CopyItem"},
    {"acPasteItem", "Paste", "pngPaste", Ctrl | 'V', "PasteItem"},
    {"acClearText", "Clear", "pngClear", 0, "ClearText"},
    {"acCutText", "Cut", "pngCut", Ctrl | 'X', "CutText"},
    {"acCopyText", "Copy", "pngCopy", Ctrl | 'C', "CopyText"},
    {"acPasteText", "Paste", "pngPaste", Ctrl | 'V', "PasteText"},
    {"acSelectAllText", "Select All", "pngSelectAll", Ctrl | 'A', "SelectAllText"},
    {"acDeleteText", "Delete", "pngDeleteItem", Delete, "DeleteText"},
    {"acRecordEditor", "Record Editor", "pngRecordEditor", 0, "RecordEditor"},
    {"acTextEditor", "Text Editor", "pngTextEditor", 0, "TextEditor"},
    {"acImageEditor", "Image Editor", "pngImageEditor", 0, "ImageEditor"},
    {"acHexEditor", "Hex Editor", "pngHexEditor", 0, "HexEditor"},
    {"acToggleCellSelect", "Switch to Cell Select Mode", "", 0, "ToggleCellSelect"},
    {"acSetCellsToValue", "Set Cells To Value", "pngSetCellsToValue", 0, "SetCellsToValue"},
    {"acSetCellsToNull", "Set Cells To Null", "pngSetCellsToNull", 0, "SetCellsToNull"},
    {"acDeleteSelectedRows", "Delete Selected Rows", "pngDeleteItem", 0, "DeleteSelectedRows"},
    {"acSelectColumns", "Select Columns", "pngSelectColumns", 0, "SelectColumns"},
    {"acGenerateRandomData", "Generate Random Data", "pngGenerateRandomData", 0, "GenerateRandomData"},
    {"acCopyRecords", "Copy Records", "pngCopy", Ctrl | 'C', "CopyRecords"},
    {"acPasteRecords", "Paste Records", "pngPaste", Ctrl | 'V', "PasteRecords"},
    {"acCloneRecord", "Clone Record", "pngCopy", 0, "CloneRecord"},
    {"acShowCustomFormatDialog", "Custom Format Cells", "", 0, "ShowCustomFormatDialog"},
    {"acViewSQLResults", "Show results window", "pngTab", 0, "ViewSQLResults"},
    {"acFormatSQL", "Format SQL", "pngFormatSQL", 0, "FormatSQL"},
    {"acExecuteSQL", "Execute SQL", "pngExecuteSQL", F5, "ExecuteSQL"},
    {"acExecuteCurrentSQLLine", "Execute SQL (current line)", "pngExecuteSQL", Shift | F5, "ExecuteCurrentSQLLine"},
    {"acExecuteCurrentSQLStatement", "Execute SQL (current statement)", "pngExecuteSQL", Ctrl | F5,
     "ExecuteCurrentSQLStatement"},
    {"acStopQuery", "Stop Query", "pngStopQuery", 0, "StopQuery"},
    {"acNewSQLTab", "New SQL Tab", "pngNewSQLTab", 0, "NewSQLTab"},
    {"acCloseSQLTab", "Close SQL Tab", "pngCloseSQLTab", 0, "CloseSQLTab"},
    {"acCloseSQLTabFromTab", "Close SQL Tab", "pngCloseSQLTab", 0, "CloseSQLTabFromTab"},
    {"acCloseOtherSQLTabsFromTab", "Close Other SQL Tabs", "pngCloseSQLTab", 0, "CloseOtherSQLTabsFromTab"},
    {"acOpenSQLScript", "Open SQL Script", "pngLoadSQLScript", 0, "OpenSQLScript"},
    {"acSaveSQLScript", "Save SQL Script", "pngSaveSQLScript", Ctrl | 'S', "SaveSQLScript"},
    {"acSaveSQLScriptAs", "Save SQL Script as...", "pngSaveSQLScript", 0, "SaveSQLScriptAs"},
    {"acFind", "Find...", "pngFind", Ctrl | 'F', "Find"},
    {"acFindNext", "Find next...", "pngFindNext", F3, "FindNext"},
    {"acFindPrev", "Find previous...", "pngFindPrev", Shift | F3, "FindPrev"},
    {"acReplace", "Replace...", "pngReplace", Ctrl | 'H', "Replace"},
    {"acCommentText", "Comment/Uncomment Text", "pngCommentText", Ctrl | Slash, "CommentText"},
    {"acBeginTransaction", "Begin Transaction", "pngBeginTransaction", 0, "BeginTransaction"},
    {"acSavepoint", "New Savepoint", "pngSavepoint", 0, "Savepoint"},
    {"acCommit", "Commit", "pngCommit", 0, "Commit"},
    {"acReleaseSavepoint", "Release Savepoint", "pngReleaseSavepoint", 0, "ReleaseSavepoint"},
    {"acRollback", "Rollback", "pngRollback", 0, "Rollback"},
    {"acRollbackToSavepoint", "Rollback To Savepoint", "pngRollbackToSavepoint", 0, "RollbackToSavepoint"},
    {"acToolsOptions", "Options", "pngToolsOptions", 0, "ToolsOptions"},
    {"acIncreaseFontSize", "Increase Font Size", "pngIncreaseFontSize", Ctrl | NumAdd, "IncreaseFontSize"},
    {"acDecreaseFontSize", "Decrease Font Size", "pngDecreaseFontSize", Ctrl | NumSubtract, "DecreaseFontSize"},
    {"acHelpContents", "Contents", "pngHelpContents", 0, "HelpContents"},
    {"acTaviroHomepage", "Taviro Homepage", "pngTaviroHomepage", 0, "TaviroHomepage"},
    {"acSQLiteOnlineHelp", "SQLite Online Help", "pngSQLiteOnlineHelp", 0, "SQLiteOnlineHelp"},
    {"acSQLiteHomepage", "SQLite Homepage", "pngSQLiteHomepage", 0, "SQLiteHomepage"},
    {"acSendFeedback", "Send Feedback", "pngSendFeedback", 0, "SendFeedback"},
    {"acCheckForNewVersion", "Check For New Version", "pngCheckForNewVersion", 0, "CheckForNewVersion"},
    {"acHelpAbout", "About Taviro", "pngHelpAbout", 0, "HelpAbout"},
}};

} // namespace

std::span<const TMainActionInfo> MainActionTable()
{
    return g_actions;
}

void FillMainActions(vmx::TVmxActionList &Actions, QObject *Handlers)
{
    Actions.BeginUpdate();
    try {
        Actions.Clear();
        for (const TMainActionInfo &info : g_actions) {
            vmx::TNotifyEvent handler;
            if (info.Handler) {
                handler = vmx::TNotifyEvent(Handlers, info.Handler);
                vmx::Assert(handler.Assigned(),
                            QStringLiteral("Action handler not found: ") + QLatin1String(info.Handler));
            }
            const QString caption = QString::fromLatin1(info.Caption);
            vmx::TVmxAction *action = Actions.Add(QString::fromLatin1(info.Name), caption,
                                                  QString::fromLatin1(info.ImageName), handler,
                                                  vmx::TShortCut(info.Shortcut));
            action->SetCaption(vmx::Localize(caption));
        }
    } catch (...) {
        Actions.EndUpdate();
        throw;
    }
    Actions.EndUpdate();
}

void TTaviroMainViewModel::InitActions() {}

} // namespace taviro
