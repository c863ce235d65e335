/*
 * Turns a snapshot of the main window into a list of changes keyed by action name, then writes
 * that list to the actions. ComputeMainActionStates folds the snapshot into a few conditions and
 * from them fills captions, enabled flags, visibility and shortcuts in turn. Every step goes
 * through Change, so an action touched by several steps still has a single entry. No action is
 * altered until ApplyMainActionStates walks the entries and looks each up by name, so a mistyped
 * name shows only there. The classifiers at the end turn Qt objects into the enum values that the
 * rules compare.
 */
#include "Taviro.ActionEnabling.h"

#include "Taviro.MainActions.h"
#include "Vmx.Actions.h"
#include "Vmx.Assert.h"
#include "Vmx.ClipObjects.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QSet>

#include <initializer_list>

namespace taviro {

namespace {

// Only the caption goes through the localizer; the object's name is appended as it is, after one
// space.
QString withName(const char *caption, const QString &name)
{
    return vmx::Localize(QString::fromLatin1(caption)) + QLatin1Char(' ') + name;
}

QString plain(const char *caption)
{
    return vmx::Localize(QString::fromLatin1(caption));
}

// Delete, Ctrl+C, Ctrl+V and Ctrl+X are wanted by the tree, by text controls and by the grid
// alike. Each key is given to the actions of the one target that has the focus, and to none
// while a grid's cell editor or filter row holds it, so that editor receives the key itself.
enum class TKeyTarget { None, Items, Text, Records };

// The order of the tests decides when several hold: an open cell editor or filter row beats
// everything, and an open tree popup beats a focused text box, so Ctrl+C then belongs to the
// tree's objects.
TKeyTarget keyTarget(const TMainActionState &s, bool textFocused)
{
    if (s.FilterRowFocused || s.GridEditing)
        return TKeyTarget::None;
    if (s.Focus == TFocusedControl::Tree || s.TreePopupOpen)
        return TKeyTarget::Items;
    if (textFocused)
        return TKeyTarget::Text;
    if (s.Focus == TFocusedControl::Grid)
        return TKeyTarget::Records;
    return TKeyTarget::None;
}

} // namespace

// The pointer goes into the vector, so it holds only until Change adds another entry.
const TMainActionChange *TMainActionStates::Find(const QString &Name) const
{
    for (const TMainActionChange &change : m_changes)
        if (change.Name == Name)
            return &change;
    return nullptr;
}

// Finds the entry or appends an empty one. An append may move the vector's storage, so use the
// returned reference at once and don't keep it across another call with a new name.
TMainActionChange &TMainActionStates::Change(const QString &Name)
{
    for (TMainActionChange &change : m_changes)
        if (change.Name == Name)
            return change;
    m_changes.push_back(TMainActionChange{Name, {}, {}, {}, {}});
    return m_changes.back();
}

TMainActionStates ComputeMainActionStates(const TMainActionState &s)
{
    using K = TSchemaItemKind;
    const bool designing = s.Designing;
    const bool filterRow = s.FilterRowFocused;
    const bool sqlEditorFocused = s.Focus == TFocusedControl::SQLEditor;
    const bool richTextFocused = s.Focus == TFocusedControl::RichText;
    const bool textFocused = sqlEditorFocused || richTextFocused || s.Focus == TFocusedControl::PlainText;
    const bool treeFocused = s.Focus == TFocusedControl::Tree;

    const bool hasDatabase = s.HasDatabase;
    // Tied to hasDatabase, so a transaction flag without a current database counts for nothing.
    // For the same reason a false value here doesn't prove that a database exists, and
    // acBeginTransaction has to test both.
    const bool inTransaction = hasDatabase && s.InTransaction;
    const bool hasSavepoints = hasDatabase && s.SavepointCount > 0;
    const bool hasAttached = hasDatabase && s.AttachedCount > 0;
    // An SQL tab runs on its own database, and runs once at a time.
    const bool canRunSQL = (s.SQLTabSelected ? s.SQLTabHasDatabase : hasDatabase) && !s.SQLTabExecuting;
    const bool hasSQL = canRunSQL && !s.SelectedSQLBlank;
    const bool hasSQLLine = canRunSQL && !s.CurrentSQLLineBlank;

    const bool currentIsTable = s.CurrentKind == K::Table || s.CurrentKind == K::VirtualTable;
    const bool currentIsObject = currentIsTable || s.CurrentKind == K::View;
    const int tables = s.Tables;
    // Compared with SelectionCount below to find selections that hold something else: two tables
    // and one other item give 2 against 3, and copying is off.
    const int objects = s.Tables + s.VirtualTables + s.Views;

    const bool dataOpen = s.DataOpen;
    const bool hasRows = dataOpen && s.RecordCount > 0;
    const bool canModify = dataOpen && s.DataCanModify;
    const bool rowsModifiable = canModify && s.RecordCount >= 1;
    // A row being inserted into an empty dataset counts too: RecordCount is 0 then, but
    // DataEditing is true.
    const bool editableRow = (hasRows || (dataOpen && s.DataEditing)) && !designing;

    // An empty selection has nothing to copy, although every one of its items is an object.
    const bool canCopyObjects = s.SelectionAssigned && s.SelectionCount > 0 && objects == s.SelectionCount
                                && !designing && s.SelectionInOneDatabase && !textFocused;
    const bool canPasteObjects = s.ClipboardHasObjects && hasDatabase && !designing && !textFocused;
    // The name in a caption is the one the command's question will name: the selected object's.
    const bool currentNamed = s.CurrentSelected;

    TMainActionStates states;

    // Captions first: they name what the commands would act on.
    states.Change(QStringLiteral("acRenameTable")).Caption =
        currentIsTable ? withName("Rename Table", s.CurrentName) : plain("Rename Table");
    // Counts ordinary tables only. Two or more give the plural caption; exactly one is named only
    // if the current item is that selected table. With one table selected and the current item a
    // view, the caption stays general.
    const auto tableCaption = [&](const char *one, const char *many) {
        if (tables > 1)
            return plain(many);
        if (tables == 1 && s.CurrentKind == K::Table && currentNamed)
            return withName(one, s.CurrentName);
        return plain(one);
    };
    states.Change(QStringLiteral("acReindexTable")).Caption = tableCaption("Reindex Table", "Reindex Selected Tables");
    states.Change(QStringLiteral("acEmptyTable")).Caption = tableCaption("Empty Table", "Empty Selected Tables");
    QString deleteCaption = plain("Delete");
    // Counts tables, virtual tables and views together, so one table and one view already give the
    // plural. If a Ctrl+click leaves a single selected table but an unselected current item,
    // neither name branch applies and plain "Delete" remains.
    if (objects > 1)
        deleteCaption = plain("Delete Selected Objects");
    else if (objects == 1 && currentIsTable && currentNamed)
        deleteCaption = withName("Delete Table", s.CurrentName);
    else if (objects == 1 && s.CurrentKind == K::View && currentNamed)
        deleteCaption = withName("Delete View", s.CurrentName);
    states.Change(QStringLiteral("acDeleteItem")).Caption = deleteCaption;
    states.Change(QStringLiteral("acDeleteItem_Menu")).Caption = deleteCaption;

    // Every rule but the text actions and the editor cases of the search waits until the
    // designer's changes are applied or dropped.
    const auto enable = [&](std::initializer_list<const char *> names, bool condition) {
        // The designing test is added here, so the conditions passed in needn't repeat it. An
        // action that already has a caption keeps it, since only Enabled is written.
        for (const char *name : names)
            states.Change(QString::fromLatin1(name)).Enabled = condition && !designing;
    };
    // Adds no designing test; a condition that must respect the designer has to carry it itself,
    // as gridSearch does.
    const auto enableAnyTime = [&](const char *name, bool condition) {
        states.Change(QString::fromLatin1(name)).Enabled = condition;
    };

    enable({"acFileNew", "acFileOpen", "acFileOpenDemo", "acLoadExtension", "acNewSQLTab", "acOpenSQLScript",
            "acSaveSQLScript", "acSaveSQLScriptAs", "acCloseSQLTabFromTab"},
           true);
    enable({"acFileClose", "acFileCloseAll"}, s.HasDatabases);
    enable({"acDatabaseRefresh", "acIntegrityCheck", "acVacuum", "acReindexAllTables", "acFileRenameAlias",
            "acFileAttach", "acNewTable", "acNewView", "acNewVirtualTable", "acSavepoint", "acDataTransferWizard", "acFileImport", "acFileExport"},
           hasDatabase);
    enable({"acFileDetach"}, hasAttached);
    enable({"acUnloadExtension"}, s.HasExtension);
    enable({"acBeginTransaction", "acChangeKey"}, hasDatabase && !inTransaction);
    enable({"acCommit", "acRollback"}, inTransaction);
    enable({"acReleaseSavepoint", "acRollbackToSavepoint"}, hasSavepoints);
    enable({"acRenameTable"}, currentIsTable);
    enable({"acReindexTable"}, tables > 0);
    // Virtual tables are left out of emptying: a selection of them alone has nothing to empty.
    enable({"acEmptyTable"}, tables > 0);
    // Differs from the menu variant in needing the tree focused or its popup open; this is the one
    // that can receive the Delete key further down.
    enable({"acDeleteItem"}, currentIsObject && objects > 0 && (treeFocused || s.TreePopupOpen));
    enable({"acDeleteItem_Menu"}, currentIsObject && objects > 0);
    enable({"acCopyItem"}, canCopyObjects);
    enable({"acPasteItem"}, canPasteObjects);
    for (const char *name : {"acCutText", "acCopyText", "acPasteText", "acSelectAllText", "acDeleteText"})
        enableAnyTime(name, textFocused);

    const bool gridSearch = !designing && hasRows && !filterRow;
    enableAnyTime("acFind", sqlEditorFocused || richTextFocused || gridSearch);
    // Each place to search is paired with its own stored text, so a filled find dialog doesn't
    // enable the command for the SQL editor.
    enableAnyTime("acFindNext", (sqlEditorFocused && s.EditorSearchHasText)
                                    || (richTextFocused && s.FindDialogHasText)
                                    || (gridSearch && s.GridSearchHasText));
    // Rich text has no part here: its focus alone enables finding forward but not backward.
    enableAnyTime("acFindPrev",
                  (sqlEditorFocused && s.EditorSearchHasText) || (gridSearch && s.GridSearchHasText));
    enableAnyTime("acReplace", sqlEditorFocused && !s.FocusedEditorReadOnly);

    enable({"acExecuteSQL", "acExecuteCurrentSQLStatement"}, hasSQL);
    // Spelled out instead of using hasSQL, because that also requires the tab to be idle;
    // formatting stays possible while statements run.
    enable({"acFormatSQL"}, (s.SQLTabSelected ? s.SQLTabHasDatabase : hasDatabase) && !s.SelectedSQLBlank);
    enable({"acExecuteCurrentSQLLine"}, hasSQLLine);
    enable({"acCloseSQLTab"}, s.SQLTabSelected);
    enable({"acBuildSQL"}, !s.BuilderSQLBlank);
    enable({"acBuildAndExecuteSQL"}, hasDatabase && !s.BuilderSQLBlank);
    enable({"acCloseOtherSQLTabsFromTab"}, s.OtherSQLTabExists);
    enable({"acRecordEditor", "acTextEditor", "acHexEditor"}, editableRow && !filterRow);
    enable({"acImageEditor"}, editableRow && !filterRow && s.BlobField);
    enable({"acSetCellsToValue", "acSetCellsToNull", "acDeleteSelectedRows", "acCloneRecord"},
           rowsModifiable && !filterRow);
    // Unlike the row commands above, this needs no existing record, so it is available for an
    // empty dataset that can be modified. Pasting records follows the same rule.
    enable({"acGenerateRandomData"}, canModify);
    enable({"acSelectColumns"}, dataOpen);
    enable({"acShowCustomFormatDialog"}, dataOpen && !filterRow);
    enable({"acCopyRecords"}, hasRows && !filterRow && !s.GridEditing);
    enable({"acPasteRecords"}, canModify && !filterRow && !s.GridEditing);

    // The filter row's editor is not a row: the cell and record commands step aside for it.
    for (const char *name : {"acRecordEditor", "acTextEditor", "acImageEditor", "acHexEditor", "acSetCellsToValue",
                             "acSetCellsToNull", "acDeleteSelectedRows", "acGenerateRandomData", "acPasteRecords",
                             "acCopyRecords", "acCloneRecord"})
        states.Change(QString::fromLatin1(name)).Visible = !filterRow;

    const TKeyTarget target = keyTarget(s, textFocused);
    // Writes a shortcut for every action it is called for, 0 when another target owns the keys.
    // That clears the key from the previous owner: when focus moves from tree to grid, acCopyItem
    // gets 0 and acCopyRecords gets Ctrl+C, so the two never hold it together.
    const auto key = [&](const char *name, TKeyTarget owner, quint16 shortcut) {
        states.Change(QString::fromLatin1(name)).Shortcut = vmx::TShortCut(target == owner ? shortcut : 0);
    };
    using namespace keys;
    key("acDeleteItem", TKeyTarget::Items, Delete);
    key("acCopyItem", TKeyTarget::Items, Ctrl | 'C');
    key("acPasteItem", TKeyTarget::Items, Ctrl | 'V');
    key("acDeleteText", TKeyTarget::Text, Delete);
    key("acCopyText", TKeyTarget::Text, Ctrl | 'C');
    key("acPasteText", TKeyTarget::Text, Ctrl | 'V');
    // Cutting exists only for text, so with the tree or grid as target Ctrl+X is given to none of
    // these actions.
    key("acCutText", TKeyTarget::Text, Ctrl | 'X');
    key("acDeleteSelectedRows", TKeyTarget::Records, Delete);
    key("acCopyRecords", TKeyTarget::Records, Ctrl | 'C');
    key("acPasteRecords", TKeyTarget::Records, Ctrl | 'V');

    return states;
}

void ApplyMainActionStates(const TMainActionStates &States, vmx::TVmxActionList &Actions)
{
    for (const TMainActionChange &change : States.Changes()) {
        vmx::TVmxAction *action = Actions.GetItemByName(change.Name);
        vmx::Assert(action != nullptr, QStringLiteral("Action not found: ") + change.Name);
        // These tests ask whether a value is present, not what it is: Enabled set to false and a
        // shortcut of 0 are both applied, while an empty member leaves the action's own setting.
        if (change.Caption)
            action->SetCaption(*change.Caption);
        if (change.Enabled)
            action->SetEnabled(*change.Enabled);
        if (change.Visible)
            action->SetVisible(*change.Visible);
        if (change.Shortcut)
            action->SetShortcut(*change.Shortcut);
    }
}

QString SchemaObjectsClipboardFormat()
{
    // The vmx:: qualifier is essential; without it the function would call itself.
    return vmx::SchemaObjectsClipboardFormat();
}

TSchemaItemKind SchemaItemKindOf(const QObject *Item)
{
    if (!Item)
        return TSchemaItemKind::None;
    // Tested before the ordinary table, so an object that passes both casts is reported as virtual
    // and stays out of the Tables rules.
    if (qobject_cast<const vmx::TSQLiteVirtualTableInfo *>(Item))
        return TSchemaItemKind::VirtualTable;
    if (qobject_cast<const vmx::TBaseTableInfo *>(Item))
        return TSchemaItemKind::Table;
    if (qobject_cast<const vmx::TBaseViewInfo *>(Item))
        return TSchemaItemKind::View;
    return TSchemaItemKind::Other;
}

TFocusedControl FocusedControlKind(const QObject *Control, const QObject *CurrentGrid)
{
    if (!Control)
        return TFocusedControl::None;
    // The grid's own editors are part of the grid: its cell editor and filter row decide the
    // keys through IsGridEditing and the filter-row state, not as text boxes of their own.
    if (CurrentGrid)
        for (const QObject *o = Control; o; o = o->parent())
            if (o == CurrentGrid)
                return TFocusedControl::Grid;
    // Reached only when the control lies outside the current grid. The class is matched by name
    // through Qt's meta-object, which accepts derived classes as well, so the string must match
    // the registered name, namespace included.
    if (Control->inherits("vmx::TSynMemoDX"))
        return TFocusedControl::SQLEditor;
    if (Control->inherits("QTextEdit"))
        return TFocusedControl::RichText;
    if (Control->inherits("QPlainTextEdit") || Control->inherits("QLineEdit"))
        return TFocusedControl::PlainText;
    // Only the control itself is tested here, not its parents: a line edit opened inside a tree
    // view has already been returned as PlainText, so the text actions get the keys.
    if (Control->inherits("QTreeView"))
        return TFocusedControl::Tree;
    return TFocusedControl::None;
}

} // namespace taviro
