/*
 * Wires up a schema tab: it makes the view on the tab sheet, then joins view model, view, settings
 * and the main view model's metadata list by bindings, which carry the values from then on. The
 * program reaches this factory through initialize, which registers it, and ViewModelClass tells
 * which view model it serves.
 */
#include "Taviro.SchemaViewFactory.h"

#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaView.h"
#include "Taviro.SchemaViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"

namespace taviro {

const QMetaObject *TTaviroSchemaViewFactory::ViewModelClass() const
{
    return &TTaviroSchemaViewModel::staticMetaObject;
}

void TTaviroSchemaViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                   QObject *View) const
{
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *view = new TTaviroSchemaView(qobject_cast<QWidget *>(View));
    properties->Add(view, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    // Together with the binding above this carries Selected both ways, from the view to the view
    // model and back.
    properties->Add(ViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    properties->Add(ViewModel, QStringLiteral("Schema"), view, QStringLiteral("Text"));
    // The editor takes the view's font: the report has no colours of its own.
    properties->Add(&GetSettings(), QStringLiteral("EditorFont"), view, QStringLiteral("font"));
    // The cast gives null for a main view model that is null or of another class; the tab is then
    // bound without the metadata list.
    if (auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel)) {
        TMetadataList *list = main->MetadataList();
        properties->Add(list, QStringLiteral("CurrentMetadata"), ViewModel, QStringLiteral("CurrentMetadata"));
        vmx::ActionBinding()->Add(list, QStringLiteral("AfterRefresh"), ViewModel,
                                  QStringLiteral("MetadataAfterRefresh"));
    }
}

namespace schema_view_factory {

void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroSchemaViewFactory>());
}

} // namespace schema_view_factory

} // namespace taviro
