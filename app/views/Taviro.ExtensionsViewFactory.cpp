/*
 * Creates the extensions view inside its tab and binds it to its view model. Selection runs both
 * ways, while the datasets flow only from the view model to the view. With a main view model
 * present, it also links the selected extension and the current database, and fills the grid's
 * popup menu.
 */
#include "Taviro.ExtensionsViewFactory.h"

#include "Taviro.ExtensionsView.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.ViewTools.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Logging.h"
#include "Vmx.UxGuide.h"

namespace taviro {

const QMetaObject *TTaviroExtensionsViewFactory::ViewModelClass() const
{
    return &TTaviroExtensionsViewModel::staticMetaObject;
}

void TTaviroExtensionsViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                       QObject *View) const
{
    const auto scope = vmx::TLogging::BeginProc(QStringLiteral("TTaviroExtensionsViewFactory.BindViewModelToView"));
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *view = new TTaviroExtensionsView(qobject_cast<QWidget *>(View));
    properties->Add(view, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    // The properties bear the same names on both sides, so one name serves as source and target.
    for (const char *name : {"ExtensionsDataSet", "FunctionsDataSet", "CollationsDataSet"})
        properties->Add(ViewModel, QLatin1String(name), view, QLatin1String(name));

    auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    if (!main)
        return;
    // The two links run in opposite directions: the chosen extension goes up to the main view
    // model, and the current database comes down from its metadata list.
    properties->Add(ViewModel, QStringLiteral("CurrentExtension"), main, QStringLiteral("CurrentExtension"));
    properties->Add(main->MetadataList(), QStringLiteral("CurrentMetadata"), ViewModel, QStringLiteral("Metadata"));
    // The popup takes the main window's commands; before the window has made them it stays empty.
    if (MainWindowActions())
        vmx::InitPopupMenu(main->Actions(), main->ExtensionPopupMenu(), view->ExtensionPopupMenu(),
                           vmx::GetUxGuide()->GetMainForm());
}

namespace extensions_view_factory {

// Hands the factory over to the registry, which has to happen before an extensions tab is bound.
void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroExtensionsViewFactory>());
}

} // namespace extensions_view_factory

} // namespace taviro
