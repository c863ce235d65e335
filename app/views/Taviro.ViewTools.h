#pragma once
// Small pieces the application's dialogs share.
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QString>

#include <memory>

namespace taviro {

// A frameless panel of a form built in code, named for tests and pictures.
inline vmx::TVmxPanel *NewPanel(QWidget *parent, const QString &name)
{
    auto *panel = new vmx::TVmxPanel(parent);
    panel->setObjectName(name);
    return panel;
}

// Serves the dialog interface I, whose Execute(Model &) shows Form over the main window
// modally.
template <class I, class Form, class Model>
class TModalFormService : public I
{
public:
    using Interfaces = vmx::InterfaceList<I>;

    void Execute(Model &model) override
    {
        Form form(model, vmx::GetUxGuide()->GetMainForm());
        form.exec();
    }

    static void Register()
    {
        vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TModalFormService>>());
    }
};

} // namespace taviro
