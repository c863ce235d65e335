// Which commands the main window offers for a given state: the rule's tables, the captions
// that name the selection, and that a key never reaches two commands at once.
#include "MainActionsTestSupport.h"
#include "Taviro.ActionEnabling.h"
#include "Taviro.MainActions.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"

#include <gtest/gtest.h>

#include <QHash>

#include <functional>

using namespace taviro;
using F = TFocusedControl;
using K = TSchemaItemKind;

namespace {

// Reduces the computed states to the names whose Enabled is set and true. Enabled is optional, so
// a change that leaves it unset counts here the same as false; the tests that must tell the two
// apart use Find instead.
QStringList enabledActions(const TMainActionStates &states)
{
    QStringList names;
    for (const TMainActionChange &change : states.Changes())
        if (change.Enabled.value_or(false))
            names << change.Name;
    // Sorted so that a comparison does not depend on the order in which Changes lists the actions.
    // The expected side goes through sorted() for the same reason.
    names.sort();
    return names;
}

// Takes its list by value, so the constant lists below can be passed in and stay as written.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// A working session: one database with table "orders" current and selected in the focused
// tree, and a grid showing three rows that can be changed.
TMainActionState workingState()
{
    // The selection fields have to agree with each other: one item selected, and that item is a
    // table (SelectionCount 1, Tables 1). A test that changes one of them usually has to change
    // the other. Fields not set here keep the defaults of TMainActionState.
    TMainActionState s;
    s.Focus = F::Tree;
    s.HasDatabases = true;
    s.HasDatabase = true;
    s.CurrentKind = K::Table;
    s.CurrentName = QStringLiteral("orders");
    s.CurrentSelected = true;
    s.SelectionAssigned = true;
    s.SelectionCount = 1;
    s.Tables = 1;
    s.DataOpen = true;
    s.RecordCount = 3;
    s.DataCanModify = true;
    return s;
}

// The list the main view model builds, without handlers: enough to apply states to.
void fillFromTable(vmx::TVmxActionList &actions)
{
    // Each action starts with the key the table gives it, so several actions may hold the same key
    // until ApplyMainActionStates has run over the list.
    for (const TMainActionInfo &info : MainActionTable())
        actions.Add(QString::fromLatin1(info.Name), QString::fromLatin1(info.Caption),
                    QString::fromLatin1(info.ImageName), vmx::TShortCut(info.Shortcut));
}

// Enabled with no database at all, but not while designing: the design test expects even these to
// go off.
const QStringList g_always{"acFileNew",       "acFileOpen",       "acFileOpenDemo",
                           "acLoadExtension", "acNewSQLTab",      "acOpenSQLScript",
                           "acSaveSQLScript", "acSaveSQLScriptAs", "acCloseSQLTabFromTab"};
// Enabled when a text has the focus, with or without a database, and the only group besides the
// editor's search that stays on while designing.
const QStringList g_textActions{"acCutText", "acCopyText", "acPasteText", "acSelectAllText", "acDeleteText"};

} // namespace

// The whole set of enabled names is compared, so an action that is enabled by mistake fails the
// test just as a missing one does.
TEST(ActionEnabling, WithoutDatabaseOnlyTheAlwaysAndTextActionsAreEnabled)
{
    TMainActionState s;
    EXPECT_EQ(enabledActions(ComputeMainActionStates(s)), sorted(g_always));

    s.Focus = F::SQLEditor;
    EXPECT_EQ(enabledActions(ComputeMainActionStates(s)),
              sorted(g_always + g_textActions + QStringList{"acFind", "acReplace"}));

    // An SQL text without a database runs nowhere.
    s.SelectedSQLBlank = false;
    // Both sources of a statement, the selected text and the current line, now hold something, so
    // the unchanged list can only come from the missing database.
    s.CurrentSQLLineBlank = false;
    EXPECT_EQ(enabledActions(ComputeMainActionStates(s)),
              sorted(g_always + g_textActions + QStringList{"acFind", "acReplace"}));
}

TEST(ActionEnabling, DesigningLeavesOnlyTheTextActionsAndTheEditorSearch)
{
    // Nearly every condition that enables something is switched on first: transaction, savepoints,
    // attached database, extension, clipboard, SQL text and both search texts. What is missing
    // from the expected lists is therefore missing because of Designing.
    TMainActionState s = workingState();
    s.InTransaction = true;
    s.SavepointCount = 2;
    s.AttachedCount = 1;
    s.SelectedSQLBlank = false;
    s.CurrentSQLLineBlank = false;
    s.SQLTabSelected = true;
    s.OtherSQLTabExists = true;
    s.HasExtension = true;
    s.ClipboardHasObjects = true;
    s.GridSearchHasText = true;
    s.EditorSearchHasText = true;
    s.Designing = true;

    // Find next and previous join the list here, unlike in the test without a database, because
    // EditorSearchHasText is set.
    s.Focus = F::SQLEditor;
    EXPECT_EQ(enabledActions(ComputeMainActionStates(s)),
              sorted(g_textActions + QStringList{"acFind", "acFindNext", "acFindPrev", "acReplace"}));
    // The grid's search waits for the design like everything else.
    s.Focus = F::Grid;
    EXPECT_EQ(enabledActions(ComputeMainActionStates(s)), QStringList());
}

// Each row starts from a new workingState(), changes as little as its condition needs and looks at
// one action. Rows do not build on each other, so they can be added, moved or removed freely.
TEST(ActionEnabling, RulesFollowTheirConditions)
{
    struct Case
    {
        // Only used in the failure message, so several rows may share the same text.
        const char *what;
        std::function<void(TMainActionState &)> change;
        // Must name an action the rules govern. For any other, Find returns null and the assertion
        // below ends the test.
        const char *action;
        bool enabled;
    };
    const Case cases[] = {
        {"working state", [](auto &) {}, "acFileClose", true},
        {"no databases", [](auto &s) { s.HasDatabases = s.HasDatabase = false; }, "acFileCloseAll", false},
        {"databases but none current", [](auto &s) { s.HasDatabase = false; }, "acFileCloseAll", true},
        {"databases but none current", [](auto &s) { s.HasDatabase = false; }, "acNewTable", false},
        {"working state", [](auto &) {}, "acDataTransferWizard", true},
        {"databases but none current", [](auto &s) { s.HasDatabase = false; }, "acDataTransferWizard", false},
        {"no transaction", [](auto &) {}, "acBeginTransaction", true},
        {"no transaction", [](auto &) {}, "acCommit", false},
        {"transaction", [](auto &s) { s.InTransaction = true; }, "acBeginTransaction", false},
        {"transaction", [](auto &s) { s.InTransaction = true; }, "acRollback", true},
        {"transaction of a database that is gone",
         [](auto &s) {
             // HasDatabases stays true, so this is a session that still has databases but none
             // current; the open transaction alone does not enable the commit.
             s.InTransaction = true;
             s.HasDatabase = false;
         },
         "acCommit", false},
        {"no savepoint", [](auto &s) { s.InTransaction = true; }, "acReleaseSavepoint", false},
        {"a savepoint", [](auto &s) { s.SavepointCount = 1; }, "acRollbackToSavepoint", true},
        {"no attached database", [](auto &) {}, "acFileDetach", false},
        {"an attached database", [](auto &s) { s.AttachedCount = 1; }, "acFileDetach", true},
        {"no extension selected", [](auto &) {}, "acUnloadExtension", false},
        {"an extension selected", [](auto &s) { s.HasExtension = true; }, "acUnloadExtension", true},
        {"a view current", [](auto &s) { s.CurrentKind = K::View; }, "acRenameTable", false},
        {"a virtual table current", [](auto &s) { s.CurrentKind = K::VirtualTable; }, "acRenameTable", true},
        {"only a virtual table selected",
         [](auto &s) {
             // CurrentKind is still Table from workingState(), so the expected false has to come
             // from the counts of the selection and not from the current item. SelectionCount
             // stays 1 and still matches, as one virtual table replaces the one table.
             s.Tables = 0;
             s.VirtualTables = 1;
         },
         "acReindexTable", false},
        {"only a virtual table selected",
         [](auto &s) {
             s.Tables = 0;
             s.VirtualTables = 1;
         },
         "acEmptyTable", false},
        {"tree focused", [](auto &) {}, "acDeleteItem", true},
        {"grid focused", [](auto &s) { s.Focus = F::Grid; }, "acDeleteItem", false},
        {"grid focused, tree popup open",
         [](auto &s) {
             // The focus alone would turn acDeleteItem off, as the row before shows; the open
             // popup makes the tree the target again.
             s.Focus = F::Grid;
             s.TreePopupOpen = true;
         },
         "acDeleteItem", true},
        {"grid focused", [](auto &s) { s.Focus = F::Grid; }, "acDeleteItem_Menu", true},
        {"a column current", [](auto &s) { s.CurrentKind = K::Other; }, "acDeleteItem_Menu", false},
        {"one table selected", [](auto &) {}, "acCopyItem", true},
        {"nothing selected",
         [](auto &s) {
             // Both counts go to zero together, since a selection of no items that still holds one
             // table could not occur.
             s.SelectionCount = 0;
             s.Tables = 0;
         },
         "acCopyItem", false},
        {"a table and a column selected", [](auto &s) { s.SelectionCount = 2; }, "acCopyItem", false},
        {"tables of two databases", [](auto &s) { s.SelectionInOneDatabase = false; }, "acCopyItem", false},
        {"text focused", [](auto &s) { s.Focus = F::PlainText; }, "acCopyItem", false},
        {"objects on the clipboard", [](auto &s) { s.ClipboardHasObjects = true; }, "acPasteItem", true},
        {"objects on the clipboard, no database to paste into",
         [](auto &s) {
             // The clipboard is filled so that the missing database is the only thing left to
             // disable pasting; the first clipboard row shows the same clipboard enabling it.
             s.ClipboardHasObjects = true;
             s.HasDatabase = false;
         },
         "acPasteItem", false},
        {"objects on the clipboard, text focused",
         [](auto &s) {
             s.ClipboardHasObjects = true;
             s.Focus = F::SQLEditor;
         },
         "acPasteItem", false},
        {"tree focused", [](auto &) {}, "acSelectAllText", false},
        {"rich text focused", [](auto &s) { s.Focus = F::RichText; }, "acDeleteText", true},
        {"read-only SQL editor", [](auto &s) { s.Focus = F::SQLEditor; s.FocusedEditorReadOnly = true; },
         "acReplace", false},
        {"read-only SQL editor", [](auto &s) { s.Focus = F::SQLEditor; s.FocusedEditorReadOnly = true; },
         "acFind", true},
        {"rich text, no rows", [](auto &s) { s.Focus = F::RichText; s.DataOpen = false; }, "acFind", true},
        {"rich text without find text", [](auto &s) { s.Focus = F::RichText; s.DataOpen = false; },
         "acFindNext", false},
        {"rich text with find text",
         [](auto &s) {
             // The rows are closed to take the grid's search out of play: with rows open,
             // acFindNext can also be enabled by GridSearchHasText. What remains is the text of
             // the find dialog, which is a separate field from the search texts of the editor and
             // the grid.
             s.Focus = F::RichText;
             s.DataOpen = false;
             s.FindDialogHasText = true;
         },
         "acFindNext", true},
        {"rich text with find text",
         [](auto &s) {
             // The same state as the row before with the other direction: the rich text search
             // goes forward only.
             s.Focus = F::RichText;
             s.DataOpen = false;
             s.FindDialogHasText = true;
         },
         "acFindPrev", false},
        {"SQL editor with search text",
         [](auto &s) {
             // Here the editor's own search text counts, and unlike in the rich text it enables
             // searching backwards too.
             s.Focus = F::SQLEditor;
             s.EditorSearchHasText = true;
         },
         "acFindPrev", true},
        {"grid rows with search text", [](auto &s) { s.GridSearchHasText = true; }, "acFindNext", true},
        {"grid rows, filter row focused",
         [](auto &s) {
             // The same rows and search text as in the row before, where acFindNext is enabled;
             // the focused filter row alone turns it off.
             s.GridSearchHasText = true;
             s.FilterRowFocused = true;
         },
         "acFindNext", false},
        {"empty grid", [](auto &s) { s.RecordCount = 0; }, "acFind", false},
        {"blank SQL", [](auto &s) { s.SelectedSQLBlank = false; }, "acExecuteSQL", true},
        {"SQL line only", [](auto &s) { s.CurrentSQLLineBlank = false; }, "acExecuteSQL", false},
        {"SQL line only", [](auto &s) { s.CurrentSQLLineBlank = false; }, "acExecuteCurrentSQLLine", true},
        {"SQL tab selected", [](auto &s) { s.SQLTabSelected = true; }, "acCloseSQLTab", true},
        {"one SQL tab", [](auto &) {}, "acCloseOtherSQLTabsFromTab", false},
        {"rows", [](auto &) {}, "acRecordEditor", true},
        {"empty dataset", [](auto &s) { s.RecordCount = 0; }, "acTextEditor", false},
        {"empty dataset inserting",
         [](auto &s) {
             // With no records, DataEditing stands for the row being inserted. Its cells can be
             // edited, so the cell editors are on although RecordCount is 0.
             s.RecordCount = 0;
             s.DataEditing = true;
         },
         "acHexEditor", true},
        {"empty dataset inserting",
         [](auto &s) {
             // The same insertion, but deleting rows needs a record that exists, so DataEditing
             // does not make up for RecordCount 0 here.
             s.RecordCount = 0;
             s.DataEditing = true;
         },
         "acDeleteSelectedRows", false},
        {"not a BLOB", [](auto &) {}, "acImageEditor", false},
        {"a BLOB", [](auto &s) { s.BlobField = true; }, "acImageEditor", true},
        {"read-only rows", [](auto &s) { s.DataCanModify = false; }, "acSetCellsToNull", false},
        {"read-only rows", [](auto &s) { s.DataCanModify = false; }, "acCopyRecords", true},
        {"empty modifiable dataset", [](auto &s) { s.RecordCount = 0; }, "acGenerateRandomData", true},
        {"empty modifiable dataset", [](auto &s) { s.RecordCount = 0; }, "acPasteRecords", true},
        {"empty modifiable dataset", [](auto &s) { s.RecordCount = 0; }, "acCloneRecord", false},
        {"closed dataset", [](auto &s) { s.DataOpen = false; }, "acSelectColumns", false},
        {"filter row focused", [](auto &s) { s.FilterRowFocused = true; }, "acSelectColumns", true},
        {"filter row focused", [](auto &s) { s.FilterRowFocused = true; }, "acShowCustomFormatDialog", false},
        {"cell editing", [](auto &s) { s.GridEditing = true; }, "acCopyRecords", false},
        {"cell editing", [](auto &s) { s.GridEditing = true; }, "acPasteRecords", false},
        {"cell editing", [](auto &s) { s.GridEditing = true; }, "acRecordEditor", true},
    };
    for (const Case &c : cases) {
        TMainActionState s = workingState();
        c.change(s);
        const TMainActionStates states = ComputeMainActionStates(s);
        const TMainActionChange *change = states.Find(QString::fromLatin1(c.action));
        // An assertion and not an expectation, because the next line reads through the pointer. A
        // wrong enabled value only reports its row and the loop goes on.
        ASSERT_NE(change, nullptr) << c.action;
        // Compared as an optional, so a row that expects false passes only when the rule has set
        // false. A change with Enabled unset would fail it.
        EXPECT_EQ(change->Enabled, std::optional<bool>(c.enabled)) << c.what << ": " << c.action;
    }
}

// These names must have no entry in the states, not merely an unset Enabled. The state handed in
// is a working one, so they are not absent just for lack of a database or rows.
TEST(ActionEnabling, UngovernedActionsAreLeftAlone)
{
    const TMainActionStates states = ComputeMainActionStates(workingState());
    for (const char *name : {"acFileNewMemory", "acFileExit", "acViewTreePanel", "acClearText", "acToggleCellSelect",
                             "acStopQuery", "acCommentText", "acToolsOptions", "acIncreaseFontSize",
                             "acHelpAbout", "acApplyDbProperties", "acCancelDbProperties"})
        EXPECT_EQ(states.Find(QString::fromLatin1(name)), nullptr) << name;
}

// Captions depend on two things that can differ: the current item, which renaming acts on, and the
// selection, which the other commands act on. The name stays "orders" in every row, so a caption
// without it shows that the rule left it out.
TEST(ActionEnabling, CaptionsNameTheSelection)
{
    struct Case
    {
        K current;
        int tables, virtualTables, views;
        const char *rename, *reindex, *empty, *remove;
        // Defaulted so that only the last two rows, where the current item is not part of the
        // selection, have to give it.
        bool currentSelected = true;
    };
    const Case cases[] = {
        {K::None, 0, 0, 0, "Rename Table", "Reindex Table", "Empty Table", "Delete"},
        {K::Table, 1, 0, 0, "Rename Table orders", "Reindex Table orders", "Empty Table orders", "Delete Table orders"},
        {K::VirtualTable, 0, 1, 0, "Rename Table orders", "Reindex Table", "Empty Table", "Delete Table orders"},
        {K::View, 0, 0, 1, "Rename Table", "Reindex Table", "Empty Table", "Delete View orders"},
        // A table and a view selected, the view current: no name beside a table command.
        {K::View, 1, 0, 1, "Rename Table", "Reindex Table", "Empty Table", "Delete Selected Objects"},
        // Nor the current virtual table's beside the one table the commands would act on.
        {K::VirtualTable, 1, 1, 0, "Rename Table orders", "Reindex Table", "Empty Table", "Delete Selected Objects"},
        {K::Table, 2, 0, 0, "Rename Table orders", "Reindex Selected Tables", "Empty Selected Tables",
         "Delete Selected Objects"},
        {K::Other, 0, 0, 1, "Rename Table", "Reindex Table", "Empty Table", "Delete"},
        // Another table selected while the focused one was Ctrl+clicked off: the selection's
        // commands do not name the focused table; renaming, which acts on it, does.
        {K::Table, 1, 0, 0, "Rename Table orders", "Reindex Table", "Empty Table", "Delete", false},
        {K::View, 0, 0, 1, "Rename Table", "Reindex Table", "Empty Table", "Delete", false},
    };
    for (const Case &c : cases) {
        TMainActionState s = workingState();
        s.CurrentKind = c.current;
        s.CurrentSelected = c.currentSelected;
        s.Tables = c.tables;
        s.VirtualTables = c.virtualTables;
        s.Views = c.views;
        // The sum means that nothing but tables, virtual tables and views is selected. For the row
        // with one table and one virtual table it gives 1 + 1 + 0 = 2, which leads to "Delete
        // Selected Objects", while acReindexTable still counts one table and keeps the singular.
        s.SelectionCount = c.tables + c.virtualTables + c.views;
        const TMainActionStates states = ComputeMainActionStates(s);
        SCOPED_TRACE(c.remove);
        // Caption is read straight from what Find returns, so all five actions must have an entry
        // in every state; RulesFollowTheirConditions asserts that for each of them in its own
        // rows.
        EXPECT_EQ(states.Find("acRenameTable")->Caption, QString::fromLatin1(c.rename));
        EXPECT_EQ(states.Find("acReindexTable")->Caption, QString::fromLatin1(c.reindex));
        EXPECT_EQ(states.Find("acEmptyTable")->Caption, QString::fromLatin1(c.empty));
        EXPECT_EQ(states.Find("acDeleteItem")->Caption, QString::fromLatin1(c.remove));
        // The menu's delete action carries the same caption as the tree's, though the two are
        // enabled by different rules when the grid has the focus.
        EXPECT_EQ(states.Find("acDeleteItem_Menu")->Caption, QString::fromLatin1(c.remove));
    }
}

// Looks at which action holds a key, whether or not that action is enabled: the tree row expects
// Ctrl+V at acPasteItem although the case puts no objects on the clipboard. That no key reaches
// two usable actions is the matter of NoKeyReachesTwoCommands.
TEST(ActionEnabling, SharedKeysGoToTheFocusedTarget)
{
    struct Case
    {
        const char *what;
        std::function<void(TMainActionState &)> change;
        // The one action expected to hold each key; an empty text means that no action in the list
        // may hold it.
        const char *del, *copy, *paste, *cut;
    };
    const Case cases[] = {
        {"tree", [](auto &) {}, "acDeleteItem", "acCopyItem", "acPasteItem", ""},
        {"tree popup over the grid",
         [](auto &s) {
             // The focus is in the grid, yet the open popup sends the keys to the tree's commands,
             // not to the record commands of the plain grid row below.
             s.Focus = F::Grid;
             s.TreePopupOpen = true;
         },
         "acDeleteItem", "acCopyItem", "acPasteItem", ""},
        {"SQL editor", [](auto &s) { s.Focus = F::SQLEditor; }, "acDeleteText", "acCopyText", "acPasteText",
         "acCutText"},
        {"text box", [](auto &s) { s.Focus = F::PlainText; }, "acDeleteText", "acCopyText", "acPasteText",
         "acCutText"},
        {"grid", [](auto &s) { s.Focus = F::Grid; }, "acDeleteSelectedRows", "acCopyRecords", "acPasteRecords", ""},
        {"grid editing a cell",
         [](auto &s) {
             // While a cell is edited neither the record commands nor the text commands may hold
             // the four keys, so no action's shortcut takes them.
             s.Focus = F::Grid;
             s.GridEditing = true;
         },
         "", "", "", ""},
        {"grid filter row",
         [](auto &s) {
             s.Focus = F::Grid;
             s.FilterRowFocused = true;
         },
         "", "", "", ""},
        {"a button", [](auto &s) { s.Focus = F::None; }, "", "", "", ""},
    };
    // One list serves all the cases, so applying a state must also take a key away from its last
    // owner. Delete, for example, goes from acDeleteItem to acDeleteText, then to
    // acDeleteSelectedRows, and then to nobody.
    vmx::TVmxActionList actions;
    fillFromTable(actions);
    for (const Case &c : cases) {
        TMainActionState s = workingState();
        c.change(s);
        ApplyMainActionStates(ComputeMainActionStates(s), actions);
        // Keeps a list for each key, so a second owner is not lost: two holders would join to a
        // text with a comma in it and fail the comparison. A key nobody holds gives an empty list,
        // which joins to the empty text the cases use.
        QHash<QString, QStringList> owners;
        for (int i = 0; i < actions.Count(); ++i)
            if (actions.Items(i)->Shortcut().Value != 0)
                owners[shortcutText(actions.Items(i)->Shortcut())] << actions.Items(i)->Name();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(owners.value("Delete").join(','), QString::fromLatin1(c.del));
        EXPECT_EQ(owners.value("Ctrl+C").join(','), QString::fromLatin1(c.copy));
        EXPECT_EQ(owners.value("Ctrl+V").join(','), QString::fromLatin1(c.paste));
        EXPECT_EQ(owners.value("Ctrl+X").join(','), QString::fromLatin1(c.cut));
        // The keys that are not shared stay where the table put them.
        EXPECT_EQ(owners.value("Ctrl+A").join(','), QStringLiteral("acSelectAllText"));
        EXPECT_EQ(owners.value("F5").join(','), QStringLiteral("acExecuteSQL"));
    }
}

TEST(ActionEnabling, FilterRowHidesTheRecordCommands)
{
    // The complete set, not a sample: the test compares it with everything hidden in the list, so
    // a new record command that hides with the filter row has to be added here.
    const QStringList recordCommands{"acRecordEditor",       "acTextEditor",      "acImageEditor",  "acHexEditor",
                                     "acSetCellsToValue",    "acSetCellsToNull",  "acDeleteSelectedRows",
                                     "acGenerateRandomData", "acPasteRecords",    "acCopyRecords",  "acCloneRecord"};
    vmx::TVmxActionList actions;
    fillFromTable(actions);
    TMainActionState s = workingState();
    s.Focus = F::Grid;
    s.FilterRowFocused = true;
    ApplyMainActionStates(ComputeMainActionStates(s), actions);
    QStringList hidden;
    // Goes through all actions, so it also proves that the filter row hides nothing besides the
    // record commands.
    for (int i = 0; i < actions.Count(); ++i)
        if (!actions.Items(i)->Visible())
            hidden << actions.Items(i)->Name();
    EXPECT_EQ(sorted(hidden), sorted(recordCommands));

    // Applied to the same list, where the commands are still hidden, so the state has to show them
    // again and not just leave them alone. Only visibility is checked: acImageEditor must be
    // visible here although the field is not a BLOB.
    s.FilterRowFocused = false;
    ApplyMainActionStates(ComputeMainActionStates(s), actions);
    for (const QString &name : recordCommands)
        EXPECT_TRUE(actions.GetItemByName(name)->Visible()) << name.toStdString();
}

// Every combination of focus, data, selection, clipboard and design state: no key sequence
// ever belongs to two enabled, visible actions.
TEST(ActionEnabling, NoKeyReachesTwoCommands)
{
    struct Data
    {
        bool open;
        int rows;
        bool canModify, editing;
    };
    // In order: closed, empty but modifiable, three read-only rows, three modifiable rows, and an
    // empty dataset with a row being inserted.
    const Data data[] = {{false, 0, false, false}, {true, 0, true, false}, {true, 3, false, false},
                         {true, 3, true, false},   {true, 0, true, true}};
    struct Selection
    {
        K current;
        int count, tables, views;
        bool oneDatabase;
    };
    // Nothing, one table, a table with a view, and two tables of different databases. The count
    // equals tables plus views in each, as it must for a selection without other items.
    const Selection selections[] = {
        {K::None, 0, 0, 0, true}, {K::Table, 1, 1, 0, true}, {K::View, 2, 1, 1, true}, {K::Table, 2, 2, 0, false}};
    const F focuses[] = {F::None, F::Tree, F::SQLEditor, F::RichText, F::PlainText, F::Grid};

    // Shared by all combinations, so each state is applied over the keys, visibility and enabling
    // the last one left behind. A key that is not taken back shows up as a clash in a later state.
    vmx::TVmxActionList actions;
    fillFromTable(actions);
    // Numbers the combinations for the failure message. There are 6 * 2 * 5 * 2 * 2 * 4 * 2 * 2 =
    // 3840, and the innermost loop changes fastest: each focus takes 640 of them, so state 641 is
    // the first with the tree focused.
    int states = 0;
    for (F focus : focuses)
        for (bool popup : {false, true})
            for (const Data &d : data)
                for (bool filterRow : {false, true})
                    for (bool editing : {false, true})
                        for (const Selection &sel : selections)
                            for (bool clipboard : {false, true})
                                for (bool designing : {false, true}) {
                                    // Combinations that could hardly occur, such as a cell being
                                    // edited in a closed dataset, are kept: the rule about keys
                                    // has to hold for them too.
                                    TMainActionState s;
                                    s.Focus = focus;
                                    s.TreePopupOpen = popup;
                                    s.HasDatabases = s.HasDatabase = true;
                                    s.DataOpen = d.open;
                                    s.RecordCount = d.rows;
                                    s.DataCanModify = d.canModify;
                                    s.DataEditing = d.editing;
                                    s.FilterRowFocused = filterRow;
                                    s.GridEditing = editing;
                                    s.CurrentKind = sel.current;
                                    s.CurrentName = QStringLiteral("t");
                                    s.SelectionAssigned = true;
                                    s.SelectionCount = sel.count;
                                    s.Tables = sel.tables;
                                    s.Views = sel.views;
                                    s.SelectionInOneDatabase = sel.oneDatabase;
                                    s.ClipboardHasObjects = clipboard;
                                    s.Designing = designing;
                                    ApplyMainActionStates(ComputeMainActionStates(s), actions);
                                    ++states;

                                    QHash<quint16, QString> owner;
                                    for (int i = 0; i < actions.Count(); ++i) {
                                        const vmx::TVmxAction *a = actions.Items(i);
                                        // Two actions may share a key as long as at most one of
                                        // them can be triggered, so disabled and hidden ones are
                                        // passed over. Without the check for 0, all actions that
                                        // have no key would clash with each other.
                                        if (a->Shortcut().Value == 0 || !a->Enabled() || !a->Visible())
                                            continue;
                                        // Empty when the key is still free, which is told from a
                                        // taken one by every action having a name.
                                        const QString other = owner.value(a->Shortcut());
                                        ASSERT_TRUE(other.isEmpty())
                                            << shortcutText(a->Shortcut()).toStdString() << " belongs to "
                                            << other.toStdString() << " and " << a->Name().toStdString()
                                            << " (state " << states << ")";
                                        // Reached only for a free key, so an earlier owner is
                                        // never overwritten.
                                        owner.insert(a->Shortcut(), a->Name());
                                    }
                                }
}
