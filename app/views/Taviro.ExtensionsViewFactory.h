#pragma once
// Pairs the extensions tab's view model with its view: the three grids, the selected extension
// passed on to the main view model (which enables unloading it), and the grid's popup with the
// main window's extension commands.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroExtensionsViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace extensions_view_factory {
void initialize();
} // namespace extensions_view_factory

} // namespace taviro
