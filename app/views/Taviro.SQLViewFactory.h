#pragma once
// Pairs the SQL tab's view model with its view: makes the view in the tab sheet and binds the
// two, the main view model and the settings to each other by published names.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroSQLViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet; MainViewModel, when there is one, the main view model.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace sql_view_factory {
void initialize();
} // namespace sql_view_factory

} // namespace taviro
