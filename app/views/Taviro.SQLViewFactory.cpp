/*
 * Builds the view of one SQL tab inside the given sheet and wires it by published names to its
 * view model, the main view model and the settings. Property bindings carry state such as text,
 * result and run flags; action bindings carry events such as a started or stopped query. The
 * Execute button and the editor's popup are tied to the main window's commands when these exist,
 * and most wiring to the main view model is skipped without one. The names are plain strings, so
 * renaming a property, event or method on either side means changing it here as well.
 */
#include "Taviro.SQLViewFactory.h"

#include "Taviro.CompletionProposal.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.ViewTools.h"
#include "Vmx.Actions.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.Events.h"
#include "Vmx.SynCompletionProposal.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.UxGuide.h"

#include <QAction>
#include <QMenu>

namespace taviro {

using namespace vmx;

namespace {

// The action then shows its caption and enabling on the button, and a click triggers it.
void LinkButtonToAction(TVmxButton *button, QAction *action)
{
    // Copies the whole state each time, because QAction::changed does not tell which property
    // changed.
    const auto update = [button, action] {
        button->SetCaption(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    // Called once by hand, since the signal reports later changes only. In the connections below
    // each side is sender or context, so Qt drops them when the button or the action is destroyed.
    update();
    QObject::connect(action, &QAction::changed, button, update);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// One source of names answers the completion popup of every SQL editor: the current database
// of the open-database list. It lives as long as the main view model.
void ConnectCompletionNames(TTaviroMainViewModel *main)
{
    // The object name marks the one instance: the first tab creates it under the main view model,
    // and each later tab finds it there and leaves.
    const QString name = QStringLiteral("CompletionNames");
    if (main->findChild<TCompletionNames *>(name, Qt::FindDirectChildrenOnly))
        return;
    // Parented to the main view model, which therefore deletes it.
    auto *names = new TCompletionNames(main);
    names->setObjectName(name);
    names->SetMetadataList(main->MetadataList());
    names->Attach(GetCompletionProposal());
}

} // namespace

const QMetaObject *TTaviroSQLViewFactory::ViewModelClass() const
{
    // Names the view model class that this factory's views belong to.
    return &TTaviroSQLViewModel::staticMetaObject;
}

void TTaviroSQLViewFactory::BindViewModelToView(TViewModel *ViewModel, TViewModel *MainViewModel, QObject *View) const
{
    // Null when there is no main view model or it is of another class, hence the checks on main
    // further down.
    auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    TPropertyBinding *p = PropertyBinding();
    TActionBinding *a = ActionBinding();
    // Without a change event an empty string is passed. Bindings that start at the view name the
    // event that reports the change, OnChange or OnSelectedChange.
    const auto bind = [p](QObject *source, const char *sourceName, QObject *target, const char *targetName,
                          const char *changeEvent = nullptr) {
        p->Add(source, QLatin1String(sourceName), target, QLatin1String(targetName),
               changeEvent ? QLatin1String(changeEvent) : QString());
    };
    const auto act = [a](QObject *source, const char *event, QObject *target, const char *method) {
        a->Add(source, QLatin1String(event), target, QLatin1String(method));
    };

    // Not every sheet publishes a caption, so the title is bound only where there is one to
    // receive it.
    if (HasPublishedProperty(View, QStringLiteral("Caption")))
        bind(ViewModel, "Title", View, "Caption");
    auto *view = new TTaviroSQLView(qobject_cast<QWidget *>(View));
    // Selected and SQL are bound in both directions, one binding for each. SelectedSQL and
    // CurrentSQLLine go only from the view to the view model, and share the OnChange event with
    // SQL.
    bind(view, "Selected", ViewModel, "Selected", "OnSelectedChange");
    bind(ViewModel, "Selected", view, "Selected");
    bind(ViewModel, "SQL", view, "SQL");
    bind(view, "SQL", ViewModel, "SQL", "OnChange");
    bind(view, "SelectedSQL", ViewModel, "SelectedSQL", "OnChange");
    bind(view, "CurrentSQLLine", ViewModel, "CurrentSQLLine", "OnChange");
    bind(ViewModel, "DataSet", view, "DataSet");
    bind(ViewModel, "FileNameCaption", view, "FileNameCaption");
    bind(ViewModel, "FileNameHint", view, "FileNameHint");

    // The main window's commands run the script and fill the editor's popup; before the main
    // window has made them the button stays idle and the popup empty.
    if (TActionListVcl *actions = MainWindowActions()) {
        // The button takes over caption, enabling and visibility from the shared command, so the
        // tabs' Execute buttons all follow the same action.
        if (QAction *execute = actions->Find(QStringLiteral("acExecuteSQL")))
            LinkButtonToAction(view->ExecuteButton(), execute);
        if (main)
            InitPopupMenu(main->Actions(), main->SQLPopupMenu(), view->SQLPopupMenu(), GetUxGuide()->GetMainForm());
    }

    if (main) {
        // The metadata of the current database goes to the view model, while the view receives the
        // list itself.
        bind(main->MetadataList(), "CurrentMetadata", ViewModel, "CurrentMetadata");
        bind(main, "MetadataList", view, "MetadataList");
        // The tab's texts and status values are passed up under the same names, so the main view
        // model can show them.
        for (const char *name :
             {"SQL", "SelectedSQL", "CurrentSQLLine", "QueryStatus", "RecordNumberStatus", "RowsAffectedStatus"})
            bind(ViewModel, name, main, name);
    }

    TTaviroSettings *settings = &GetSettings();
    // In these loops the setting and its target have the same name, so a new setting of this kind
    // needs only another entry in the right list.
    for (const char *name : {"ShowFilter", "CellSelect", "CellAutoHeight", "ImmediateEditor", "ShowCellHints"})
        bind(settings, name, view, name);
    // This setting has two receivers, the view model and the view.
    bind(settings, "ShowImages", ViewModel, "ShowImages");
    bind(settings, "ShowImages", view, "ShowImages");
    bind(settings, "NumTimeType", ViewModel, "NumTimeType");
    bind(settings, "MaxBlobSize", ViewModel, "MaxBlobSize");
    bind(settings, "ShowEditButtons", view, "ShowEditButtons");
    bind(settings, "ShowRecordNumbers", ViewModel, "ShowRecordNumbers");
    // The names differ here: the setting is plural, the view model's property singular.
    bind(settings, "ShowRecordCounts", ViewModel, "ShowRecordCount");
    for (const char *name : {"ShowNullValues", "ShowHyperlinks", "ShowResults"})
        bind(settings, name, view, name);
    // These go straight to the editor, not through properties of the view.
    for (const char *name : {"WordWrap", "TabWidth", "SmartTabs"})
        bind(settings, name, view->SynMemo(), name);
    for (const char *name : {"MaxTextSize", "EditorFont", "HighlightSuspiciousValues", "HorzAlignment", "VertAlignment"})
        bind(settings, name, view, name);

    if (main) {
        act(main->MetadataList(), "OnChange", ViewModel, "MetadataChange");
        act(main, "OnTypeMappingsChanged", ViewModel, "TypeMappingsChanged");
    }
    act(view, "OnDropFile", ViewModel, "DropFile");
    // A question rather than a notice: the view's method has a string reference parameter through
    // which it hands back the statement under the caret.
    act(ViewModel, "OnGetCurrentSQLStatement", view, "GetCurrentSQLStatement");
    if (main)
        act(view, "OnOpenRecentSQLScript", main, "OpenRecentSQLScript");
    // The main view model answers double-clicks on grid cells once it has a handler for them.
    if (HasPublishedMethod(main, QStringLiteral("GridDblClick")))
        act(view, "OnGridDblClick", main, "GridDblClick");
    // These events run from the view model to the view, which alone can switch the result display
    // or select the failed statement in the editor.
    act(ViewModel, "OnShowSQLResults", view, "ShowSQLResults");
    act(ViewModel, "OnShowErrorPlace", view, "ShowErrorPlace");
    act(&SyntaxHighlighters(), "OnChange", view, "HighlightersChange");
    if (main)
        act(ViewModel, "OnQueryStarted", main, "QueryStarted");
    // The start of a run has two receivers, the main view model when there is one and the view;
    // the end of a run is wired to both as well.
    act(ViewModel, "OnQueryStarted", view, "QueryStarted");
    act(ViewModel, "OnQueryStopped", view, "QueryStopped");
    // Closes the circle of a stop: the view asks the user and raises the event, and the view model
    // acts on it.
    act(view, "OnQueryAborted", ViewModel, "QueryAborted");
    // The run runs on a worker: Stop is offered when the view model says the run has lasted.
    bind(ViewModel, "CanStop", view, "StopEnabled");
    bind(ViewModel, "RunStopped", view, "RunStopped");
    bind(ViewModel, "CloseWaiting", view, "CloseWaiting");
    bind(ViewModel, "ResultOutOfDate", view, "ResultOutOfDate");
    bind(ViewModel, "DatabaseCaption", view, "DatabaseCaption");
    // Whether Execute is possible depends on the tab's run and database.
    if (main) {
        act(ViewModel, "OnQueryStopped", main, "QueryStopped");
    }

    // The completion settings are bound to the shared proposal and to this view's own popup.
    BindCompletionPopup(*settings, GetCompletionProposal(), *view->CompletionPopup());
    if (main)
        ConnectCompletionNames(main);
    // Comes after the popup has been filled from the main menu above, because the recent scripts
    // are added under one of its entries.
    view->AfterBinding(settings);
}

namespace sql_view_factory {

void initialize()
{
    // Must run before a view is wanted for an SQL tab's view model; the registry takes ownership
    // of the factory.
    TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroSQLViewFactory>());
}

} // namespace sql_view_factory

} // namespace taviro
