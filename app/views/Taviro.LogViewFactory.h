#pragma once
// Pairs the log tab's view model with its view.
#include "Vmx.Forms.h"

namespace taviro {

class TTaviroLogViewFactory : public vmx::TViewFactoryVcl
{
public:
    const QMetaObject *ViewModelClass() const override;
    // View is the tab sheet.
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View) const override;
};

namespace log_view_factory {
void initialize();
} // namespace log_view_factory

} // namespace taviro
