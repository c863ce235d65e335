#pragma once
// Pairs the SQL builder tab's view model with its view.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroQueryBuilderViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace query_builder_view_factory {
void initialize();
} // namespace query_builder_view_factory

} // namespace taviro
