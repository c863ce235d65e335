// The main view model's side of enabling: its state and the window's, read into the pure rule
// of Taviro.ActionEnabling, and the update that applies what the rule computes.
#include "Taviro.ActionEnabling.h"
#include "Taviro.MainViewModel.h"

#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.Actions.h"
#include "Vmx.Clipboard.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.DataSearch.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SynSearch.h"

#include <QSet>

namespace taviro {

namespace {

// An empty text counts as blank too, since the loop finds nothing in it to object to.
bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// The method is looked up by its signature before the call, so a null grid or one of a class
// without it simply answers false. The connection is direct because the returned value is needed
// at once.
bool filterRowFocused(QObject *grid)
{
    bool focused = false;
    if (grid && grid->metaObject()->indexOfMethod("IsFilterRowFocused()") >= 0)
        QMetaObject::invokeMethod(grid, "IsFilterRowFocused", Qt::DirectConnection, Q_RETURN_ARG(bool, focused));
    return focused;
}

// A clipboard service that hands out nothing counts like one without the format. An exception of a
// type other than vmx::Exception passes on to the caller.
bool clipboardHasObjects()
{
    try {
        std::shared_ptr<vmx::IClipboard> clipboard = vmx::GetClipboard();
        return clipboard && clipboard->HasFormat(SchemaObjectsClipboardFormat());
    } catch (const vmx::Exception &) {
        return false; // no clipboard to read (no display): nothing to paste
    }
}

} // namespace

// Takes one snapshot of everything the rule looks at, changing nothing itself. A branch that is
// not entered leaves its fields at the defaults of TMainActionState, so those defaults have to
// mean "nothing there".
TMainActionState MainActionStateOf(const TTaviroMainViewModel &vm)
{
    TMainActionState s;
    QObject *grid = vm.CurrentGrid();
    s.Focus = FocusedControlKind(vm.ActiveControl(), grid);
    // A control without a readOnly property yields an invalid QVariant, which converts to false:
    // the editor then counts as writable.
    if (s.Focus == TFocusedControl::SQLEditor)
        s.FocusedEditorReadOnly = vm.ActiveControl()->property("readOnly").toBool();
    s.TreePopupOpen = vm.TreePopupMenuVisible();
    s.Designing = vm.DesignModified();
    s.FilterRowFocused = filterRowFocused(grid);
    s.GridEditing = vm.IsGridEditing();

    s.HasDatabases = vm.MetadataList()->Count() > 0;
    if (vmx::TDLSQLiteMetadata *metadata = vm.CurrentMetadata())
        if (vmx::TDLSQLiteDatabaseExt *connection = metadata->Database()) {
            s.HasDatabase = true;
            s.InTransaction = connection->InTransaction();
            s.SavepointCount = connection->SavepointCount();
            s.AttachedCount = TTaviroMainViewModel::CountAttachedDatabases(connection);
        }
    s.HasExtension = vm.CurrentExtension() != nullptr;

    auto *sqlTab = qobject_cast<TTaviroSQLViewModel *>(vm.SelectedViewModel());
    s.SQLTabSelected = sqlTab != nullptr;
    s.SQLTabHasDatabase = sqlTab && sqlTab->HasOwnDatabase();
    s.SQLTabExecuting = sqlTab && sqlTab->Executing();
    s.SelectedSQLBlank = isBlank(vm.SelectedSQL());
    s.CurrentSQLLineBlank = isBlank(vm.CurrentSQLLine());
    // The popup's own tab must be an SQL tab, and another one must exist besides it.
    int sqlTabs = 0;
    bool popupTabIsSQL = false;
    for (int i = 0; i < vm.ViewModels()->Count(); ++i)
        if (auto *tab = qobject_cast<TTaviroSQLViewModel *>(vm.ViewModels()->Items(i))) {
            ++sqlTabs;
            if (vm.LastPopupTab() && tab->ViewContainer() == vm.LastPopupTab())
                popupTabIsSQL = true;
        }
    // With two SQL tabs and the popup opened on the data tab, sqlTabs is 2 but popupTabIsSQL stays
    // false; with a single SQL tab the count fails at 1 > 1.
    s.OtherSQLTabExists = popupTabIsSQL && sqlTabs > 1;
    s.BuilderSQLBlank = isBlank(vm.BuilderSQL());

    QObject *current = vm.CurrentObject();
    s.CurrentKind = SchemaItemKindOf(current);
    if (auto *item = qobject_cast<vmx::TMetadataBaseItem *>(current))
        s.CurrentName = item->Name();
    // No selection list at all leaves SelectionAssigned false, which the rule can tell from an
    // assigned list with a count of 0.
    if (vmx::TVmxObjectListBase *selection = vm.Selection()) {
        s.SelectionAssigned = true;
        s.SelectionCount = selection->GetCount();
        QSet<QObject *> databases;
        for (int i = 0; i < s.SelectionCount; ++i) {
            QObject *item = selection->GetItem(i);
            // The test for current keeps a null item from matching when there is no current
            // object.
            s.CurrentSelected = s.CurrentSelected || (current && item == current);
            if (QObject *database = vm.MetadataList()->GetItemMetadata(item))
                databases.insert(database);
        }
        // Items without metadata add nothing to the set, so an empty selection gives 0 and passes;
        // three tables out of two databases give 2 and do not.
        s.SelectionInOneDatabase = databases.size() <= 1;
    }
    s.Tables = vm.SelectedTableCount();
    s.VirtualTables = vm.SelectedVirtualTableCount();
    s.Views = vm.SelectedViewCount();
    s.ClipboardHasObjects = clipboardHasObjects();

    if (vmx::TDataSet *data = vm.CurrentDataSet(); data && data->Active()) {
        s.DataOpen = true;
        s.RecordCount = data->RecordCount();
        s.DataCanModify = data->CanModify();
        s.DataEditing = data->State() == vmx::dsEdit || data->State() == vmx::dsInsert;
    }
    if (vmx::TField *field = vm.CurrentField())
        s.BlobField = field->DataType() == vmx::ftBlob || field->DataType() == vmx::ftGraphic;

    s.EditorSearchHasText = !vm.SynSearch()->SearchOptions.gsSearchText.isEmpty();
    s.FindDialogHasText = !vm.FindDialogText().isEmpty();
    s.GridSearchHasText = !vm.DataSearch()->SearchOptions.gsSearchText.isEmpty();
    return s;
}

void TTaviroMainViewModel::UpdateActions()
{
    // A database whose connection has gone is no current database; the pending flag is still
    // set here, so dropping it asks for no second update.
    if (vmx::TDLSQLiteMetadata *metadata = CurrentMetadata(); metadata && !metadata->Database())
        SetCurrentMetadata(nullptr);
    // Cleared before the states are computed, so a change made while they are computed or applied
    // can queue another update instead of being lost.
    FAsyncEnableActionsPending = false;
    TMainActionStates states = ComputeMainActionStates(MainActionStateOf(*this));
    ApplyMainActionStates(states, *FActions);
}

} // namespace taviro
