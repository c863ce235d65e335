#pragma once
// Pairs the about view model with the about box.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroHelpAboutViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the container form.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace help_about_view_factory {
void initialize();
} // namespace help_about_view_factory

} // namespace taviro
