#pragma once
// Which commands of the main window are possible at a given moment. The decision is one pure
// function from a plain description of what the window shows (focus, databases, selection,
// data, clipboard, design state) to the enabled state, visibility, shortcut and caption of each
// action it governs, so the same state always gives the same commands and needs no window to
// be checked. The main view model gathers the state and applies the result.
#include "Vmx.ValueTypes.h"

#include <QString>

#include <optional>
#include <vector>

class QObject;

namespace vmx {
class TVmxActionList;
}

namespace taviro {

class TTaviroMainViewModel;

// The kind of control that has the keyboard focus.
enum class TFocusedControl {
    None, // nothing, or a control the rule does not know
    Tree, // the schema tree
    SQLEditor,
    RichText, // the text results of an SQL tab
    PlainText, // any other text box
    Grid, // a data grid itself, not its cell editor or filter row
};

enum class TSchemaItemKind { None, Table, VirtualTable, View, Other };

struct TMainActionState
{
    TFocusedControl Focus = TFocusedControl::None;
    bool FocusedEditorReadOnly = false; // of the focused SQL editor
    bool TreePopupOpen = false;
    bool Designing = false; // a designer holds changes not yet applied
    bool FilterRowFocused = false; // the current grid's filter row has the focus
    bool GridEditing = false; // a cell editor of a grid is open

    // Open databases; the rest of this group describes the current one.
    bool HasDatabases = false;
    bool HasDatabase = false; // there is a current database with a connection
    bool InTransaction = false;
    int SavepointCount = 0;
    int AttachedCount = 0; // schemas besides "main" and "temp"
    bool HasExtension = false; // an extension is selected

    // The SQL tab.
    bool SQLTabSelected = false;
    bool SQLTabHasDatabase = false; // the selected SQL tab's own database is open
    bool SQLTabExecuting = false; // the selected SQL tab runs its statements
    bool SelectedSQLBlank = true;
    bool CurrentSQLLineBlank = true;
    bool OtherSQLTabExists = false; // an SQL tab besides the one whose popup was opened
    bool BuilderSQLBlank = true; // the SQL of the SQL builder tab the build commands take

    // The tree: the current item and the selection.
    TSchemaItemKind CurrentKind = TSchemaItemKind::None;
    QString CurrentName;
    // The current item is one of the selected ones; a Ctrl+click can leave it focused but not
    // selected, and then the commands on the selection must not name it.
    bool CurrentSelected = false;
    bool SelectionAssigned = false;
    int SelectionCount = 0; // every selected item, schema objects or not
    int Tables = 0;
    int VirtualTables = 0;
    int Views = 0;
    bool SelectionInOneDatabase = true;
    bool ClipboardHasObjects = false;

    // The focused grid's dataset and field.
    bool DataOpen = false;
    int RecordCount = 0;
    bool DataCanModify = false;
    bool DataEditing = false; // in edit or insert state
    bool BlobField = false;

    // Search texts waiting for "find next".
    bool EditorSearchHasText = false;
    bool FindDialogHasText = false;
    bool GridSearchHasText = false;
};

// What the rule sets on one action; a member left empty is left as the action has it.
struct TMainActionChange
{
    QString Name;
    std::optional<bool> Enabled;
    std::optional<bool> Visible;
    std::optional<vmx::TShortCut> Shortcut;
    std::optional<QString> Caption;
};

class TMainActionStates
{
public:
    const std::vector<TMainActionChange> &Changes() const { return m_changes; }
    // nullptr for an action the rule leaves alone.
    const TMainActionChange *Find(const QString &Name) const;
    TMainActionChange &Change(const QString &Name);

private:
    std::vector<TMainActionChange> m_changes;
};

TMainActionStates ComputeMainActionStates(const TMainActionState &State);

// Sets the computed states on the actions of the list; an action the list lacks fails the
// assertion "Action not found: " with its name.
void ApplyMainActionStates(const TMainActionStates &States, vmx::TVmxActionList &Actions);

// The state as the main view model and the window show it now.
TMainActionState MainActionStateOf(const TTaviroMainViewModel &ViewModel);

// What kind of control Control is, told by its class: the core knows no widget types. A control
// inside the current grid (its view, cell editor or filter row) counts as the grid.
TFocusedControl FocusedControlKind(const QObject *Control, const QObject *CurrentGrid);

TSchemaItemKind SchemaItemKindOf(const QObject *Item);

// The clipboard format under which copied schema objects travel between databases.
QString SchemaObjectsClipboardFormat();

} // namespace taviro
