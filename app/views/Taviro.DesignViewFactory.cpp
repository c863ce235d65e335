/*
 * Builds the Design tab's widgets and wires them to their view models through the property and
 * action bindings. Binding the tab makes the container, then looks up a factory for each designer
 * view model by its meta-object and lets it build its designer inside that container, so the
 * factories must be registered before a tab is bound. The table, view and virtual-table factories
 * share one template and differ only in the editor context type and a small descriptor. Links to
 * the main view model and its metadata list are made only when the main view model is of the
 * expected type.
 */
#include "Taviro.DesignViewFactory.h"

#include "Taviro.DesignView.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.EditorContexts.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.TableDesignViewModel.h"
#include "Taviro.ViewDesignViewModel.h"
#include "Taviro.VirtualTableDesignViewModel.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Logging.h"
#include "Vmx.SQLite3.Metadata.h"

namespace taviro {

namespace {

// What tells one designer from another.
struct TDesigner
{
    // The class of object the designer edits; together with the context it lets the panel build
    // its editor.
    const QMetaObject *sourceClass;
    // Key of the remembered page, different for each designer so that they don't overwrite each
    // other's page.
    const char *identifier;
    // Only the table designer knows the current database (a new table has no owner yet) and
    // shows constraint names.
    bool followsDatabase;
};

// Makes one designer panel inside View and binds it. The order matters: class and context come
// first because the editor is built from them, and the source and the identifier both need that
// editor.
template <class Context>
void bindDesigner(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel, QObject *View, const TDesigner &designer)
{
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    vmx::TActionBinding *actions = vmx::ActionBinding();
    auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    TMetadataList *list = main ? main->MetadataList() : nullptr;

    auto *panel = new TTaviroObjectDesignView(qobject_cast<QWidget *>(View));
    // Two one-way bindings make Selected work in both directions: the panel reports through
    // OnSelectedChange, and the second binding carries the view model's value back.
    properties->Add(panel, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), panel, QStringLiteral("Selected"));
    panel->SetSourceClass(designer.sourceClass);
    // The panel takes a share in the context and keeps it after this function returns; the binding
    // below gets a bare pointer and adds no owner.
    auto context = std::make_shared<Context>();
    panel->SetContext(context);
    if (designer.followsDatabase) {
        if (list)
            properties->Add(list, QStringLiteral("CurrentMetadata"), context.get(), QStringLiteral("CurrentMetadata"));
        // The switch comes from the settings, not from the metadata list, so it is bound even
        // without a main view model.
        properties->Add(&GetSettings(), QStringLiteral("ShowConstraintNames"), panel,
                        QStringLiteral("ShowConstraintNames"));
    }
    // The object flows from the view model into the panel, and the edited copy flows back as
    // Target whenever the panel raises OnChange.
    properties->Add(ViewModel, QStringLiteral("Source"), panel, QStringLiteral("Source"));
    properties->Add(panel, QStringLiteral("Target"), ViewModel, QStringLiteral("Target"), QStringLiteral("OnChange"));
    properties->Add(ViewModel, QStringLiteral("Visible"), panel, QStringLiteral("Shown"));
    // An apply passes through three receivers: the metadata list before it, the designer's view
    // model for the apply itself, the list again after it. Cancel goes to the main view model.
    // Without a list only the apply step is connected.
    if (list) {
        actions->Add(panel, QStringLiteral("BeforeApplyChanges"), list, QStringLiteral("EditorBeforeApplyChanges"));
        actions->Add(panel, QStringLiteral("OnApplyChanges"), ViewModel, QStringLiteral("EditorApply"));
        actions->Add(panel, QStringLiteral("AfterApplyChanges"), list, QStringLiteral("EditorAfterApplyChanges"));
        actions->Add(panel, QStringLiteral("OnCancelChanges"), main, QStringLiteral("EditorCancelChanges"));
    } else {
        actions->Add(panel, QStringLiteral("OnApplyChanges"), ViewModel, QStringLiteral("EditorApply"));
    }
    // Setting the identifier turns to the remembered page, so the editor has to exist by now.
    panel->SetIdentifier(QLatin1String(designer.identifier));
    // The view model follows the current database in all three designers, unlike the editor
    // context above, which does so only where followsDatabase is set.
    if (list)
        properties->Add(list, QStringLiteral("CurrentMetadata"), ViewModel, QStringLiteral("CurrentMetadata"));
    actions->Add(ViewModel, QStringLiteral("OnResetTab"), panel, QStringLiteral("ResetTab"));
}

} // namespace

const QMetaObject *TTaviroDesignViewFactory::ViewModelClass() const
{
    return &TTaviroDesignViewModel::staticMetaObject;
}

void TTaviroDesignViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                   QObject *View) const
{
    // Held until the function returns, so the logged scope also spans the binding of the three
    // designers.
    auto scope = vmx::TLogging::BeginProc(QStringLiteral("TTaviroDesignViewFactory.BindViewModelToView"));
    auto *design = qobject_cast<TTaviroDesignViewModel *>(ViewModel);
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *container = new TTaviroDesignView(qobject_cast<QWidget *>(View));
    // The designers are bound to the main view model this tab was given.
    for (vmx::TViewModel *designer : std::initializer_list<vmx::TViewModel *>{
             design->TableDesignViewModel(), design->ViewDesignViewModel(), design->VirtualTableDesignViewModel()}) {
        // The container is set before the designer's own factory runs, so the view model already
        // knows it while its bindings are made.
        designer->SetViewContainer(container);
        // metaObject() is virtual, so the lookup uses the designer's real class although the loop
        // variable is a base pointer; the ViewModelClass overrides below return those same
        // meta-objects.
        vmx::TViewFactory::GetViewFactoryClass(designer->metaObject())
            ->BindViewModelToView(designer, MainViewModel, container);
    }
    // Bound after the loop, so an object handed on by this binding meets designers that are
    // already wired.
    auto *main = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    if (main)
        properties->Add(main->MetadataList(), QStringLiteral("CurrentObject"), ViewModel,
                        QStringLiteral("SourceObject"));
    properties->Add(container, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), container, QStringLiteral("Selected"));
    if (main)
        properties->Add(ViewModel, QStringLiteral("Modified"), main, QStringLiteral("DesignModified"));
}

const QMetaObject *TTaviroTableDesignViewFactory::ViewModelClass() const
{
    return &TTaviroTableDesignViewModel::staticMetaObject;
}

void TTaviroTableDesignViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                        QObject *View) const
{
    bindDesigner<TSQLiteTableEditorContext>(ViewModel, MainViewModel, View,
                                            {&vmx::TSQLiteTableInfo::staticMetaObject, "TableDesign", true});
}

const QMetaObject *TTaviroViewDesignViewFactory::ViewModelClass() const
{
    return &TTaviroViewDesignViewModel::staticMetaObject;
}

void TTaviroViewDesignViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                       QObject *View) const
{
    bindDesigner<TSQLiteViewEditorContext>(ViewModel, MainViewModel, View,
                                           {&vmx::TSQLiteViewInfo::staticMetaObject, "ViewDesign", false});
}

const QMetaObject *TTaviroVirtualTableDesignViewFactory::ViewModelClass() const
{
    return &TTaviroVirtualTableDesignViewModel::staticMetaObject;
}

void TTaviroVirtualTableDesignViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel,
                                                               vmx::TViewModel *MainViewModel, QObject *View) const
{
    bindDesigner<TSQLiteVirtualTableEditorContext>(
        ViewModel, MainViewModel, View,
        {&vmx::TSQLiteVirtualTableInfo::staticMetaObject, "VirtualTableDesign", false});
}

namespace design_view_factory {

// Passes ownership of the four factories to the registry. The Design tab's factory fetches the
// other three from there while it binds, so they all have to be registered before the first Design
// tab is made.
void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroDesignViewFactory>());
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroTableDesignViewFactory>());
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroViewDesignViewFactory>());
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroVirtualTableDesignViewFactory>());
}

} // namespace design_view_factory

} // namespace taviro
