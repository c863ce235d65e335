// The tabs of the main window and the SQL tabs among them: bringing a tab of a kind to the
// front, adding and closing SQL tabs, script files, running and formatting the selected tab's
// SQL, searching in editors, grids and text results, and the clipboard and comment operations on
// the focused text control.
#include "Taviro.MainViewModel.h"

#include "Taviro.DDLViewModel.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaViewModel.h"
#include "Taviro.TextCommands.h"
#include "Vmx.Async.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSearch.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.FindDialog.h"
#include "Vmx.GridSelection.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SynSearch.h"

#include <QFileInfo>

using namespace vmx;

namespace taviro {

namespace {

// Two names of one file: the same canonical path, letter case counting, as the file system
// counts it. A file that does not exist (yet) compares by its cleaned absolute path.
QString fileIdentity(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

std::shared_ptr<ITextControlCommands> textCommands()
{
    return FindService<ITextControlCommands>();
}

} // namespace

// ---- tabs

TViewModel *TTaviroMainViewModel::FindTabViewModel(const QMetaObject *Class) const
{
    for (int i = 0; i < FViewModels->Count(); ++i)
        if (FViewModels->Items(i)->metaObject()->inherits(Class))
            return FViewModels->Items(i);
    return nullptr;
}

TViewModel *TTaviroMainViewModel::findOrCreateTab(const QMetaObject *Class)
{
    if (TViewModel *tab = FindTabViewModel(Class))
        return tab;
    std::unique_ptr<QObject> made(Class->newInstance());
    auto *tab = qobject_cast<TViewModel *>(made.get());
    if (!tab)
        throw Exception(QStringLiteral("Not a tab view model: ") + QLatin1String(Class->className()));
    FViewModels->AddCreated(std::move(made));
    return tab;
}

TViewModel *TTaviroMainViewModel::ShowTabViewModel(const QMetaObject *Class)
{
    TViewModel *tab = findOrCreateTab(Class);
    selectTab(tab);
    return tab;
}

void TTaviroMainViewModel::selectTab(TViewModel *tab)
{
    FViewModels->SetSelected(tab);
    SetSelectedViewModel(tab);
}

TTaviroSQLViewModel *TTaviroMainViewModel::NewSQLTab()
{
    auto *tab = new TTaviroSQLViewModel;
    FViewModels->Add(tab);
    selectTab(tab);
    return tab;
}

TTaviroSQLViewModel *TTaviroMainViewModel::GetEmptySQLTab()
{
    const std::vector<TTaviroSQLViewModel *> tabs = sqlViewModels();
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (isBlank((*it)->SQL())) {
            selectTab(*it);
            return *it;
        }
    return NewSQLTab();
}

TTaviroSQLViewModel *TTaviroMainViewModel::OpenSQLFile(const QString &FileName)
{
    const QString identity = fileIdentity(FileName);
    TTaviroSQLViewModel *target = nullptr;
    for (TTaviroSQLViewModel *tab : sqlViewModels())
        if (!tab->FileName().isEmpty() && fileIdentity(tab->FileName()) == identity)
            target = tab;
    if (target)
        selectTab(target);
    else
        target = GetEmptySQLTab();
    target->Open(FileName);
    return target;
}

TTaviroSQLViewModel *TTaviroMainViewModel::selectedSQLTab() const
{
    return qobject_cast<TTaviroSQLViewModel *>(SelectedViewModel());
}

TTaviroSQLViewModel *TTaviroMainViewModel::popupSQLTab() const
{
    TTaviroSQLViewModel *found = nullptr;
    if (QObject *popup = LastPopupTab())
        for (TTaviroSQLViewModel *tab : sqlViewModels())
            if (tab->ViewContainer() == popup)
                found = tab;
    return found;
}

void TTaviroMainViewModel::Execute()
{
    FOnExecute.Invoke(this);
}

void TTaviroMainViewModel::acViewTreePanelExecute(QObject *) { FOnViewTreePanel.Invoke(this); }

void TTaviroMainViewModel::acViewDatabaseTabExecute(QObject *)
{
    ShowTabViewModel(&TTaviroDbPropertiesViewModel::staticMetaObject);
}

void TTaviroMainViewModel::acViewDataTabExecute(QObject *) { ShowTabViewModel(&TTaviroDataViewModel::staticMetaObject); }
void TTaviroMainViewModel::acViewDDLTabExecute(QObject *) { ShowTabViewModel(&TTaviroDDLViewModel::staticMetaObject); }

void TTaviroMainViewModel::acViewDesignTabExecute(QObject *)
{
    ShowTabViewModel(&TTaviroDesignViewModel::staticMetaObject);
}

void TTaviroMainViewModel::acViewSQLTabExecute(QObject *) { ShowTabViewModel(&TTaviroSQLViewModel::staticMetaObject); }

// The log records what the open databases run from the moment it is made.
void TTaviroMainViewModel::acViewLogExecute(QObject *)
{
    auto *log = static_cast<TTaviroLogViewModel *>(ShowTabViewModel(&TTaviroLogViewModel::staticMetaObject));
    if (!log->MetadataList())
        log->SetMetadataList(FMetadataList.get());
}

void TTaviroMainViewModel::acViewSchemaExecute(QObject *)
{
    ShowTabViewModel(&TTaviroSchemaViewModel::staticMetaObject);
}

void TTaviroMainViewModel::acViewSQLBuilderExecute(QObject *)
{
    ShowTabViewModel(&TTaviroQueryBuilderViewModel::staticMetaObject);
}

QString TTaviroMainViewModel::BuilderSQL() const
{
    auto *builder = qobject_cast<TTaviroQueryBuilderViewModel *>(SelectedViewModel());
    if (!builder)
        builder = static_cast<TTaviroQueryBuilderViewModel *>(FindTabViewModel(&TTaviroQueryBuilderViewModel::staticMetaObject));
    return builder ? builder->SQL() : QString();
}

void TTaviroMainViewModel::buildSQL(bool execute)
{
    const QString sql = BuilderSQL();
    if (isBlank(sql))
        return;
    TTaviroSQLViewModel *tab = NewSQLTab();
    tab->SetSQL(sql);
    if (execute)
        tab->ExecuteSQL();
}

void TTaviroMainViewModel::acBuildSQLExecute(QObject *) { buildSQL(false); }
void TTaviroMainViewModel::acBuildAndExecuteSQLExecute(QObject *) { buildSQL(true); }

// The results of the SQL tab in front, or of the first one when another kind of tab is.
void TTaviroMainViewModel::acViewSQLResultsExecute(QObject *)
{
    TTaviroSQLViewModel *tab = selectedSQLTab();
    if (!tab)
        tab = static_cast<TTaviroSQLViewModel *>(ShowTabViewModel(&TTaviroSQLViewModel::staticMetaObject));
    tab->ShowSQLResults();
}

void TTaviroMainViewModel::acNewSQLTabExecute(QObject *) { NewSQLTab(); }

// Closing runs after the menu that asked for it has closed; the tab is chosen now, so a later
// popup cannot change which one goes.
void TTaviroMainViewModel::closeSQLTabsLater(TTaviroSQLViewModel *tab, bool others)
{
    if (!tab)
        return;
    QPointer<TTaviroSQLViewModel> chosen(tab);
    FAsync->DoLater([this, chosen, others] {
        GuardedCall([&] {
            if (!chosen)
                return;
            if (!others) {
                if (chosen->CanClose())
                    FViewModels->Remove(chosen.data());
                return;
            }
            const std::vector<TTaviroSQLViewModel *> tabs = sqlViewModels();
            for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
                if (*it != chosen.data() && (*it)->CanClose())
                    FViewModels->Remove(*it);
            UpdateActions();
        });
    });
}

void TTaviroMainViewModel::acCloseSQLTabExecute(QObject *) { closeSQLTabsLater(selectedSQLTab(), false); }
void TTaviroMainViewModel::acCloseSQLTabFromTabExecute(QObject *) { closeSQLTabsLater(popupSQLTab(), false); }
void TTaviroMainViewModel::acCloseOtherSQLTabsFromTabExecute(QObject *) { closeSQLTabsLater(popupSQLTab(), true); }

// ---- scripts

void TTaviroMainViewModel::acOpenSQLScriptExecute(QObject *)
{
    QString fileName;
    if (TTaviroSQLViewModel::ChooseSQLFile(fileName, false))
        OpenSQLFile(fileName);
}

void TTaviroMainViewModel::OpenRecentSQLScript(QObject *, const QString &FileName)
{
    OpenSQLFile(FileName);
}

void TTaviroMainViewModel::acSaveSQLScriptExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->Save();
}

void TTaviroMainViewModel::acSaveSQLScriptAsExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->SaveAs(QString());
}

void TTaviroMainViewModel::acExecuteSQLExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQL();
}

void TTaviroMainViewModel::acExecuteCurrentSQLLineExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQLCurrentLine();
}

void TTaviroMainViewModel::acExecuteCurrentSQLStatementExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQLCurrentStatement();
}

void TTaviroMainViewModel::acFormatSQLExecute(QObject *)
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->FormatSQL();
}

// ---- search

namespace {

// The focused SQL editor, as searching reaches it.
ISynEditor *focusedEditor(QObject *control)
{
    return control && control->inherits("vmx::TSynMemoDX") ? dynamic_cast<ISynEditor *>(control) : nullptr;
}

bool isRichText(QObject *control)
{
    return control && control->inherits("QTextEdit");
}

} // namespace

// The grid search applies while the focused grid shows the current dataset and it has rows.
IDataSearchGrid *TTaviroMainViewModel::searchableGrid() const
{
    TDataSet *dataSet = CurrentDataSet();
    QObject *grid = CurrentGrid();
    if (!dataSet || !grid || !dataSet->Active() || dataSet->RecordCount() == 0)
        return nullptr;
    auto *shown = dynamic_cast<IGridSelection *>(grid);
    if (!shown || shown->GridDataSet() != dataSet)
        return nullptr;
    return dynamic_cast<IDataSearchGrid *>(grid);
}

QString TTaviroMainViewModel::FindDialogText() const
{
    return FFindDialog ? FFindDialog->FindText() : QString();
}

void TTaviroMainViewModel::FindDialogFind(QObject *)
{
    // Its text decides whether "find next" has something to find.
    RequestUpdateActions();
    QObject *target = FFindTarget.data();
    auto commands = textCommands();
    if (!target || !commands)
        return;
    if (!commands->FindText(target, *FFindDialog))
        MessageDlg(QStringLiteral("Text not found"), TMsgDlgType::mtInformation, mbOK);
}

// The dialog searches the control it was opened for, even while its own window has the focus.
void TTaviroMainViewModel::showFindDialog(bool findNext)
{
    auto commands = textCommands();
    if (commands && commands->ShowFindDialog(ActiveControl(), *FFindDialog, findNext))
        FFindTarget = ActiveControl();
}

void TTaviroMainViewModel::acFindExecute(QObject *)
{
    if (ISynEditor *editor = focusedEditor(ActiveControl()))
        FSynSearch->ShowSearchReplaceDialog(*editor, false);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->ShowSearchDialog(CurrentDataSet(), grid, CurrentField());
    else if (isRichText(ActiveControl()))
        showFindDialog(false);
}

void TTaviroMainViewModel::acFindNextExecute(QObject *)
{
    if (ISynEditor *editor = focusedEditor(ActiveControl()))
        FSynSearch->DoSearchReplaceText(*editor, false, false);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->SearchNext(CurrentDataSet(), grid, CurrentField());
    else if (isRichText(ActiveControl()))
        showFindDialog(true);
}

void TTaviroMainViewModel::acFindPrevExecute(QObject *)
{
    if (ISynEditor *editor = focusedEditor(ActiveControl()))
        FSynSearch->DoSearchReplaceText(*editor, false, true);
    else if (IDataSearchGrid *grid = searchableGrid())
        FDataSearch->SearchPrev(CurrentDataSet(), grid, CurrentField());
}

void TTaviroMainViewModel::acReplaceExecute(QObject *)
{
    QObject *control = ActiveControl();
    ISynEditor *editor = focusedEditor(control);
    if (!editor || editor->EditorReadOnly())
        return;
    // The editor asks before each replacement through its replace-text event.
    const int onReplace = FindPublishedProperty(control->metaObject(), QStringLiteral("OnReplaceText"));
    if (onReplace >= 0)
        SetEventHandler(control, control->metaObject()->property(onReplace),
                        TEventHandler(FSynSearch.get(), "SynEditorReplaceText"));
    FSynSearch->ShowSearchReplaceDialog(*editor, true);
}

// ---- text

void TTaviroMainViewModel::runTextCommand(TTextCommand command)
{
    if (auto commands = textCommands(); commands && ActiveControl())
        commands->Execute(ActiveControl(), command);
}

void TTaviroMainViewModel::acClearTextExecute(QObject *) { runTextCommand(TTextCommand::Clear); }
void TTaviroMainViewModel::acCutTextExecute(QObject *) { runTextCommand(TTextCommand::Cut); }
void TTaviroMainViewModel::acCopyTextExecute(QObject *) { runTextCommand(TTextCommand::Copy); }
void TTaviroMainViewModel::acPasteTextExecute(QObject *) { runTextCommand(TTextCommand::Paste); }
void TTaviroMainViewModel::acSelectAllTextExecute(QObject *) { runTextCommand(TTextCommand::SelectAll); }
void TTaviroMainViewModel::acDeleteTextExecute(QObject *) { runTextCommand(TTextCommand::Delete); }

void TTaviroMainViewModel::acCommentTextExecute(QObject *)
{
    QObject *control = ActiveControl();
    if (!focusedEditor(control))
        return;
    if (auto commands = textCommands())
        commands->ToggleLineComment(control, QStringLiteral("--"));
}

} // namespace taviro
