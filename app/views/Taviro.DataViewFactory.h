#pragma once
// Pairs the Data tab's view model with its view.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroDataViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet the view is built in.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace data_view_factory {
void initialize();
} // namespace data_view_factory

} // namespace taviro
