/*
 * Sends each edit command to whatever has the focus, asking the context's callbacks anew on every
 * call. Find and FindNext try a focused SQL editor first, then the searchable grid, then a
 * rich-text control, and the first match takes the command. Each kind of target has its own search
 * object, created once in the constructor and shared by the dialog and the repeat commands.
 */
#include "Taviro.EditCommands.h"

#include "Taviro.TextCommands.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSearch.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Events.h"
#include "Vmx.FindDialog.h"
#include "Vmx.GridSelection.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SynSearch.h"
#include "Vmx.WindowPump.h"

using namespace vmx;

namespace taviro {

namespace {

std::shared_ptr<ITextControlCommands> textCommands()
{
    // The service is looked up on each call and may be absent, so every caller tests the result
    // before using it.
    return FindService<ITextControlCommands>();
}

// The focused SQL editor, as searching reaches it.
ISynEditor *focusedEditor(QObject *control)
{
    // The class is tested by name, then dynamic_cast crosses from QObject to the editor interface.
    // No focus, another class or a missing interface all give null, which callers read as "not an
    // SQL editor".
    return control && control->inherits("vmx::TSynMemoDX") ? dynamic_cast<ISynEditor *>(control) : nullptr;
}

// The match is by class name, so subclasses of QTextEdit count as well.
bool isRichText(QObject *control)
{
    return control && control->inherits("QTextEdit");
}

} // namespace

TEditCommands::TEditCommands(TEditCommandsContext Context) : FContext(std::move(Context))
{
    FSynSearch = std::make_unique<TSynSearch>();
    FDataSearch = std::make_unique<TDataSearch>();
    FDataSearch->DialogRunner = [](TDataSearchDialogData &data) { return ExecuteDataSearchDialog(data); };
    FDataSearch->OnWarning = [](const QString &text) { MessageDlg(text, TMsgDlgType::mtWarning, mbOK); };
    // The search reads rows as the grid's own work, under its bar and Stop.
    FDataSearch->WorkRunner = [this](TDataSearch::TWork what, const std::function<void()> &work) {
        // The grid is fetched when the work starts, not when the callback is set, so the one
        // current at that moment shows the progress. Without a grid that can run busy work, the
        // work runs directly and counts as completed.
        auto *grid = dynamic_cast<IBusyWorkRunner *>(FContext.CurrentGrid());
        if (!grid) {
            work();
            return true;
        }
        return grid->RunBusy(what == TDataSearch::TWork::Search ? QStringLiteral("Searching\u2026")
                                                                 : QStringLiteral("Reading rows\u2026"),
                             work);
    };
    FFindDialog = std::make_unique<TFindDialog>();
}

TEditCommands::~TEditCommands() = default;

// The grid search applies while the focused grid shows the current dataset and it has rows.
IDataSearchGrid *TEditCommands::searchableGrid() const
{
    TDataSet *dataSet = FContext.CurrentDataSet();
    QObject *grid = FContext.CurrentGrid();
    // Active is tested before RecordCount, so a closed dataset is never asked for its rows.
    if (!dataSet || !grid || !dataSet->Active() || dataSet->RecordCount() == 0)
        return nullptr;
    // The current grid and the current dataset come from separate callbacks and may not belong
    // together; searching one while moving in the other would select the wrong rows.
    auto *shown = dynamic_cast<IGridSelection *>(grid);
    if (!shown || shown->GridDataSet() != dataSet)
        return nullptr;
    return dynamic_cast<IDataSearchGrid *>(grid);
}

QString TEditCommands::FindDialogText() const
{
    return FFindDialog ? FFindDialog->FindText() : QString();
}

void TEditCommands::FindDialogFind()
{
    // Its text decides whether "find next" has something to find.
    FContext.SearchChanged();
    // The pointer clears itself when the control is destroyed, so a dialog that outlives its
    // control finds nothing to search and stays silent.
    QObject *target = FFindTarget.data();
    auto commands = textCommands();
    if (!target || !commands)
        return;
    if (!commands->FindText(target, *FFindDialog))
        MessageDlg(QStringLiteral("Text not found"), TMsgDlgType::mtInformation, mbOK);
}

// The dialog searches the control it was opened for, even while its own window has the focus.
void TEditCommands::showFindDialog(bool findNext)
{
    // The target changes only when the service reports success; otherwise the dialog keeps the
    // control it had.
    auto commands = textCommands();
    if (commands && commands->ShowFindDialog(FContext.ActiveControl(), *FFindDialog, findNext))
        FFindTarget = FContext.ActiveControl();
}

void TEditCommands::Find()
{
    if (ISynEditor *editor = focusedEditor(FContext.ActiveControl()))
        FSynSearch->ShowSearchReplaceDialog(*editor, false);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->ShowSearchDialog(FContext.CurrentDataSet(), grid, FContext.CurrentField());
    else if (isRichText(FContext.ActiveControl()))
        showFindDialog(false);
}

void TEditCommands::FindNext()
{
    // The last argument of DoSearchReplaceText gives the direction: false here, true in FindPrev.
    if (ISynEditor *editor = focusedEditor(FContext.ActiveControl()))
        FSynSearch->DoSearchReplaceText(*editor, false, false);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->SearchNext(FContext.CurrentDataSet(), grid, FContext.CurrentField());
    else if (isRichText(FContext.ActiveControl()))
        showFindDialog(true);
}

void TEditCommands::FindPrev()
{
    if (ISynEditor *editor = focusedEditor(FContext.ActiveControl()))
        FSynSearch->DoSearchReplaceText(*editor, false, true);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->SearchPrev(FContext.CurrentDataSet(), grid, FContext.CurrentField());
}

void TEditCommands::Replace()
{
    QObject *control = FContext.ActiveControl();
    ISynEditor *editor = focusedEditor(control);
    // Grids and rich text end here too, since they yield no editor.
    if (!editor || editor->EditorReadOnly())
        return;
    // The editor asks before each replacement through its replace-text event.
    const int onReplace = FindPublishedProperty(control->metaObject(), QStringLiteral("OnReplaceText"));
    // The handler is attached before the dialog opens, so it is in place for the first
    // replacement. A control that does not publish the event gives a negative index, and the
    // dialog then opens without the handler.
    if (onReplace >= 0)
        SetEventHandler(control, control->metaObject()->property(onReplace),
                        TEventHandler(FSynSearch.get(), "SynEditorReplaceText"));
    FSynSearch->ShowSearchReplaceDialog(*editor, true);
}

void TEditCommands::RunTextCommand(TTextCommand Command)
{
    if (auto commands = textCommands(); commands && FContext.ActiveControl())
        commands->Execute(FContext.ActiveControl(), Command);
}

void TEditCommands::CommentText()
{
    // Only SQL editors qualify, because "--" starts a comment in SQL and would be plain text
    // elsewhere.
    QObject *control = FContext.ActiveControl();
    if (!focusedEditor(control))
        return;
    if (auto commands = textCommands())
        commands->ToggleLineComment(control, QStringLiteral("--"));
}

} // namespace taviro
