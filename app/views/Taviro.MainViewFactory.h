#pragma once
// Pairs the main view model with the main window: makes the window and its panel, renders the
// menus, binds window, panel, settings and view model to each other by name, and from then on
// gives every tab view model of the main view model a tab with its view, freed again when the
// view model leaves the list.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroMainViewModel;
class TTaviroMainViewPanel;

class TTaviroMainViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // The main window (a TTaviroMainForm), not a dialog.
    QObject *CreateViewContainer(vmx::TViewModel *viewModel) const override;
    // View is the main window.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;

    static void Initialize(TTaviroMainViewPanel *Panel, TTaviroMainViewModel *VM);
};

namespace main_view_factory {
void initialize();
void finalize();
} // namespace main_view_factory

} // namespace taviro
