#pragma once
// Pairs the schema tab's view model with its view.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroSchemaViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace schema_view_factory {
void initialize();
} // namespace schema_view_factory

} // namespace taviro
