/*
 * Creates the database properties view in its tab and binds it to its view model. Titles,
 * selection, datasets and the two edit events are connected for whatever main view model is given.
 * The rest needs the application's main view model: its metadata list feeds the view model, and
 * its actions are linked to the view's buttons and run view model methods. Backup and Repair are
 * the exception, as their clicks go directly to the view model. initialize registers the factory.
 */
#include "Taviro.DbPropertiesViewFactory.h"

#include "Taviro.DbPropertiesView.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.ViewTools.h"
#include "Vmx.Actions.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.Exceptions.h"

namespace taviro {

const QMetaObject *TTaviroDbPropertiesViewFactory::ViewModelClass() const
{
    return &TTaviroDbPropertiesViewModel::staticMetaObject;
}

// Properties, events and methods are matched by name at run time, so a renamed member must be
// changed in these strings as well.
void TTaviroDbPropertiesViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                         QObject *View) const
{
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    vmx::TActionBinding *actions = vmx::ActionBinding();
    properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *view = new TTaviroDbPropertiesView(qobject_cast<QWidget *>(View));
    // Two one-way links make Selected follow in both directions; the first is triggered by the
    // view's OnSelectedChange.
    properties->Add(view, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    actions->Add(view, QStringLiteral("OnEditDbProperties"), ViewModel, QStringLiteral("EditDbProperties"));
    actions->Add(view, QStringLiteral("OnEditLibProperties"), ViewModel, QStringLiteral("EditLibProperties"));
    for (const char *name : {"DbDataSet", "DbPropertiesDataSet", "LibPropertiesDataSet"})
        properties->Add(ViewModel, QLatin1String(name), view, QLatin1String(name));

    auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    // With another kind of main view model the tab still shows its datasets and reports edits, but
    // its buttons stay unconnected.
    if (!main)
        return;
    TMetadataList *list = main->MetadataList();
    properties->Add(list, QStringLiteral("CurrentMetadata"), ViewModel, QStringLiteral("Metadata"));
    actions->Add(list, QStringLiteral("OnChange"), ViewModel, QStringLiteral("MetadataChange"));

    // The Database menu and toolbar show the same actions: whichever the user picks runs the
    // view model's method.
    struct TCommand
    {
        // Name of the action in the main view model's action list.
        const char *action;
        vmx::TVmxButton *button;
        // Name of the view model method run by the action's OnExecute.
        const char *method;
    };
    // The table is walked twice, first to link buttons to actions and then to link actions to
    // methods, so a new command of this kind needs just one more row.
    const TCommand commands[] = {
        {"acIntegrityCheck", view->FIntegrityCheckButton, "IntegrityCheck"},
        {"acVacuum", view->FVacuumButton, "Vacuum"},
        {"acReindexAllTables", view->FReindexButton, "Reindex"},
        {"acDatabaseRefresh", view->FRefreshButton, "Refresh"},
        {"acApplyDbProperties", view->FApplyButton, "Apply"},
        {"acCancelDbProperties", view->FCancelButton, "Cancel"},
    };
    // Throws for an unknown name, so a misspelt or removed action shows up when the tab is built
    // and not as a button that does nothing. The returned pointer is therefore never null.
    auto action = [main](const char *name) {
        vmx::TVmxAction *found = main->Actions()->GetItemByName(QLatin1String(name));
        if (!found)
            throw vmx::Exception(QStringLiteral("Action not found: ") + QLatin1String(name));
        return found;
    };
    for (const TCommand &command : commands)
        LinkButtonToAction(command.button, action(command.action));
    // Apply and Cancel make sense only with pending edits, so both follow Modified. The action is
    // bound and not the button, so that other controls showing the same action follow too.
    properties->Add(ViewModel, QStringLiteral("Modified"), action("acApplyDbProperties"), QStringLiteral("Enabled"));
    properties->Add(ViewModel, QStringLiteral("Modified"), action("acCancelDbProperties"), QStringLiteral("Enabled"));
    // The method hangs on the action and not on the button's click, so it runs the same way from
    // wherever the action is triggered.
    for (const TCommand &command : commands)
        actions->Add(action(command.action), QStringLiteral("OnExecute"), ViewModel, QLatin1String(command.method));
    // Backup and Repair have no menu command of their own; they need what Vacuum needs.
    for (vmx::TVmxButton *button : {view->FBackupButton, view->FRepairButton})
        properties->Add(action("acVacuum"), QStringLiteral("Enabled"), button, QStringLiteral("enabled"));
    // No action stands behind these two buttons, so the click itself is bound.
    actions->Add(view->FBackupButton, QStringLiteral("OnClick"), ViewModel, QStringLiteral("Backup"));
    actions->Add(view->FRepairButton, QStringLiteral("OnClick"), ViewModel, QStringLiteral("Repair"));
    actions->Add(list, QStringLiteral("AfterExecute"), ViewModel, QStringLiteral("AfterExecuteSQL"));
}

namespace db_properties_view_factory {

void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroDbPropertiesViewFactory>());
}

} // namespace db_properties_view_factory

} // namespace taviro
