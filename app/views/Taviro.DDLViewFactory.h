#pragma once
// Pairs the DDL tab's view model with its view.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroDDLViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace ddl_view_factory {
void initialize();
} // namespace ddl_view_factory

} // namespace taviro
