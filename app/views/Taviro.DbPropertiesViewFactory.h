#pragma once
// Pairs the database tab's view model with its view and gives the Database commands (refresh,
// check, vacuum, reindex, apply and cancel of pragma edits) to the view model.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroDbPropertiesViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace db_properties_view_factory {
void initialize();
} // namespace db_properties_view_factory

} // namespace taviro
