/*
 * Creates the log view inside the container it is given and ties it to its view model by property
 * names, so renaming a property on either side means changing the strings here. Title, data set
 * and selection come from the view model; the cell hints come straight from the settings.
 */
#include "Taviro.LogViewFactory.h"

#include "Taviro.LogView.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"

namespace taviro {

const QMetaObject *TTaviroLogViewFactory::ViewModelClass() const
{
    return &TTaviroLogViewModel::staticMetaObject;
}

void TTaviroLogViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *, QObject *View) const
{
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    // A container without a caption of its own (a plain widget) takes its title elsewhere.
    if (View->metaObject()->indexOfProperty("Caption") >= 0)
        properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *view = new TTaviroLogView(qobject_cast<QWidget *>(View));
    // Selection runs both ways: this binding carries the view's change back on OnSelectedChange,
    // the next one brings the view model's value to the view.
    properties->Add(view, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    properties->Add(ViewModel, QStringLiteral("DataSet"), view, QStringLiteral("DataSet"));
    properties->Add(&GetSettings(), QStringLiteral("ShowCellHints"), view, QStringLiteral("ShowCellHints"));
    // The Clear button ends in the view model's "Clear", not in the view.
    vmx::ActionBinding()->Add(view, QStringLiteral("OnClear"), ViewModel, QStringLiteral("Clear"));
}

namespace log_view_factory {

void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroLogViewFactory>());
}

} // namespace log_view_factory

} // namespace taviro
