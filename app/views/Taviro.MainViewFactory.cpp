/*
 * Builds the main window in stages that depend on each other. CreateViewContainer makes the form,
 * BindViewModelToView checks the types and creates the panel, and Initialize then fills menus,
 * opens tabs for the view models already listed and connects both sides through names given as
 * strings. A single events object, kept at file level, remembers the panel and answers later
 * changes to the list. initialize() has to run first, because Initialize uses that object without
 * testing it.
 */
#include "Taviro.MainViewFactory.h"

#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SettingsService.h"
#include "Taviro.Settings.h"
#include "Vmx.Actions.h"
#include "Vmx.Assert.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.PageControl.h"
#include "Vmx.Rtti.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSessionManager>

#include <memory>

namespace taviro {

namespace {

// Follows the main view model's list of tab view models for the panel whose tabs hold them.
class TViewModelEvents : public QObject
{
public:
    // A QPointer turns null by itself when the panel is destroyed, so a view model added after
    // that is ignored instead of reaching a dead panel.
    QPointer<TTaviroMainViewPanel> FMainViewPanel;

    // Registered as an observer at the end of Initialize. Items that are not view models are
    // skipped, and so are notifications other than added, removed and extracted.
    void ViewModelsNotify(QObject *, QObject *Item, vmx::TVmxCollectionNotification Action)
    {
        auto *viewModel = qobject_cast<vmx::TViewModel *>(Item);
        if (!viewModel)
            return;
        switch (Action) {
        case vmx::TVmxCollectionNotification::vnAdded:
            ViewModelAdded(viewModel);
            break;
        case vmx::TVmxCollectionNotification::vnRemoved:
        // Removal and extraction are treated alike: either way the view model has left the list,
        // so its tab must go. Deleting a null container does nothing.
        case vmx::TVmxCollectionNotification::vnExtracted:
            // The tab sheet takes its view with it.
            delete viewModel->ViewContainer();
            break;
        default:
            break;
        }
    }

    // Reached from two places: the loop in Initialize for view models already in the list, and
    // ViewModelsNotify for later ones. Both need FMainViewPanel to be set beforehand.
    void ViewModelAdded(vmx::TViewModel *ViewModel)
    {
        if (!FMainViewPanel)
            return;
        // SQL view models go into a sub-container named SQL, while other kinds get a plain
        // container. The cast yields null for a different class, which is what picks the second
        // branch.
        vmx::TVmxTabSheet *container = qobject_cast<TTaviroSQLViewModel *>(ViewModel)
                                           ? FMainViewPanel->CreateViewSubContainer(QStringLiteral("SQL"))
                                           : FMainViewPanel->CreateViewContainer();
        vmx::TViewFactory::InitializeView(ViewModel, container);
    }
};

// Null before initialize() and after finalize(). As there is one object for the whole program, a
// second call of Initialize points it at the newer panel.
std::unique_ptr<TViewModelEvents> g_events;

} // namespace

const QMetaObject *TTaviroMainViewFactory::ViewModelClass() const
{
    return &TTaviroMainViewModel::staticMetaObject;
}

QObject *TTaviroMainViewFactory::CreateViewContainer(vmx::TViewModel *) const
{
    // The form is created without a parent, which makes it a top-level window.
    auto *form = new TTaviroMainForm;
    form->resize(1024, 700);
    return form;
}

void TTaviroMainViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *, QObject *View) const
{
    auto *form = qobject_cast<TTaviroMainForm *>(View);
    auto *vm = qobject_cast<TTaviroMainViewModel *>(ViewModel);
    // Both casts give null on a wrong type, so a mismatched pair is caught here, before the panel
    // is made and the pointers are used.
    vmx::Assert(form && vm);
    Initialize(new TTaviroMainViewPanel(form), vm);
}

void TTaviroMainViewFactory::Initialize(TTaviroMainViewPanel *Panel, TTaviroMainViewModel *VM)
{
    const auto scope = vmx::TLogging::BeginProc(QStringLiteral("TTaviroMainViewFactory.Initialize"));
    TTaviroMainForm *form = Panel->Form();
    // Must precede the loop below: with no panel set, ViewModelAdded returns at once and the
    // existing view models would get no tabs.
    g_events->FMainViewPanel = Panel;

    vmx::CreateMainMenu(VM->Actions(), VM->MainMenu(), VM->ToolbarMenu(), form);
    vmx::InitPopupMenu(VM->Actions(), VM->TreePopupMenu(), Panel->TreePopupMenu(), form);

    // Covers what is in the list already, and the observer added further down covers what comes
    // later. With two view models present now, this loop makes two tabs, and a third added
    // afterwards gets its tab through vnAdded.
    for (int i = 0; i < VM->ViewModels()->Count(); ++i)
        g_events->ViewModelAdded(VM->ViewModels()->Items(i));

    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    vmx::TActionBinding *actions = vmx::ActionBinding();
    QObject *settings = &GetSettings();
    // Arguments run from source to target: the named property of the first object feeds the named
    // property of the second. The names are plain strings, so the compiler can't notice a misspelt
    // or renamed property; renaming one means changing it here too.
    auto property = [properties](QObject *source, const char *from, QObject *target, const char *to) {
        properties->Add(source, QString::fromLatin1(from), target, QString::fromLatin1(to));
    };
    // Same order for events: when the source raises the named event, the named method of the
    // target is called.
    auto action = [actions](QObject *source, const char *event, QObject *target, const char *method) {
        actions->Add(source, QString::fromLatin1(event), target, QString::fromLatin1(method));
    };
    // Closing involves both directions: the form and the panel pass their close events to the view
    // model, and the view model's own OnClose goes back to the panel.
    action(VM, "OnExecute", form, "Execute");
    action(form, "OnCloseQuery", VM, "ViewCloseQuery");
    action(Panel, "OnViewClose", VM, "ViewClose");
    action(VM, "OnClose", Panel, "ViewModelClose");
    action(VM, "OnViewTreePanel", Panel, "ViewTreePanel");
    property(VM->ViewModels(), "Selected", VM, "SelectedViewModel");
    property(VM, "TreeViewAdapter", Panel, "TreeViewAdapter");
    action(VM->MetadataList(), "AfterExecute", VM, "AfterExecuteSQL");
    action(Panel, "AfterInitialization", VM, "MainViewAfterInitialization");
    action(Panel, "AfterLoadSettings", VM, "MainViewAfterLoadSettings");
    vmx::ActionBinding()->Add(Panel, QStringLiteral("OnDropFile"), VM, QStringLiteral("DropFile"));
    QMenu *treePopup = Panel->TreePopupMenu();
    // The view model is the context object of this connection, so Qt drops the connection when it
    // is destroyed and the lambda can't run with a dangling VM. The same holds for aboutToHide.
    QObject::connect(treePopup, &QMenu::aboutToShow, VM, [VM, treePopup] {
        vmx::GuardedCall([&] { VM->TreePopupMenuPopup(treePopup); });
    });
    QObject::connect(treePopup, &QMenu::aboutToHide, VM, [VM, treePopup] {
        vmx::GuardedCall([&] { VM->TreePopupMenuCloseUp(treePopup); });
    });
    // The session manager asks before a log-out (only under one, which Qt finds by itself); its
    // request is answered without a question, so interaction is never asked for.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, VM,
                         [VM](QSessionManager &) { vmx::GuardedCall([VM] { VM->CommitSessionData(); }); });
    vmx::ActionBinding()->Add(Panel, QStringLiteral("OnOpenRecentDatabase"), VM, QStringLiteral("OpenRecentDatabase"));
    vmx::ActionBinding()->Add(Panel, QStringLiteral("OnOpenRecentSQLScript"), VM, QStringLiteral("OpenRecentSQLScript"));
    property(Panel, "CurrentDataSet", VM, "CurrentDataSet");
    property(VM, "Title", form, "Caption");
    property(VM, "QueryStatus", Panel, "QueryStatus");
    property(VM, "RecordNumberStatus", Panel, "RecordNumberStatus");
    property(VM, "RowsAffectedStatus", Panel, "RowsAffectedStatus");
    property(VM, "DatabaseDescription", Panel, "DatabaseLabelCaption");
    property(VM, "DatabaseOpen", Panel, "DatabaseOpen");
    property(VM, "ItemDescription", Panel, "ItemLabelCaption");
    property(VM, "DriverDescription", Panel, "DriverLabelCaption");
    property(VM, "FileDescription", Panel, "FileDescription");
    property(VM, "DesignModified", Panel, "DisableUI");
    property(settings, "LookAndFeel", Panel, "LookAndFeel");
    property(settings, "QuoteChars", VM, "QuoteChars");
    property(settings, "Capitalization", VM, "Capitalization");
    // CurrentItem is bound once in each direction, so a choice made in the panel reaches the
    // metadata list and the reverse. Dropping either line leaves it one-way.
    property(VM->MetadataList(), "CurrentItem", Panel, "CurrentItem");
    property(Panel, "CurrentItem", VM->MetadataList(), "CurrentItem");
    property(Panel, "CurrentField", VM, "CurrentField");
    property(Panel, "CurrentGrid", VM, "CurrentGrid");
    property(Panel, "IsGridEditing", VM, "IsGridEditing");
    property(Panel, "Selection", VM, "Selection");
    property(Panel, "ActiveControl", VM, "ActiveControl");
    property(Panel, "LastPopupTab", VM, "LastPopupTab");
    property(settings, "MenuFont", vmx::GetBarManager(form)->MainMenu(), "font");
    // CellSelect also runs both ways, unlike the other settings here, which flow out of the
    // settings object and are not written back by these bindings.
    property(settings, "CellSelect", VM, "CellSelect");
    property(VM, "CellSelect", settings, "CellSelect");
    property(settings, "SQLiteLibrary", VM, "SQLiteLibrary");
    property(settings, "DblClickOpensRecordEditor", VM, "DblClickOpensRecordEditor");
    property(settings, "ShowImages", VM, "ShowImages");
    property(settings, "ThumbTracking", VM, "ThumbTracking");
    property(settings, "TabWidth", VM, "TabWidth");
    property(settings, "MaxBlobSize", VM, "MaxBlobSize");
    property(settings, "HorzAlignment", VM, "HorzAlignment");
    property(settings, "VertAlignment", VM, "VertAlignment");
    property(settings, "TimeType", VM, "TimeType");
    property(settings, "NumTimeType", VM, "NumTimeType");
    property(settings, "GuidType", VM, "GuidType");
    property(settings, "TypeMappings", VM, "TypeMappings");
    property(settings, "SortDatabases", VM, "SortDatabases");

    // Added after the loop above, so the view models it handled are not also announced through
    // this observer. The observer holds a raw pointer to the events object, which g_events owns.
    VM->ViewModels()->AddObserver(vmx::TVmxCollectionNotifyEvent(g_events.get(), &TViewModelEvents::ViewModelsNotify));
    vmx::InitPopupMenu(VM->Actions(), VM->TextPopupMenu(), Panel->TextPopupMenu(), form);
    vmx::InitPopupMenu(VM->Actions(), VM->MainDataPopupMenu(), Panel->MainDataPopupMenu(), form);
    vmx::InitPopupMenu(VM->Actions(), VM->DataPopupMenu(), Panel->DataPopupMenu(), form);
    vmx::InitPopupMenu(VM->Actions(), VM->SQLTabPopupMenu(), Panel->SQLTabPopupMenu(), form);

    // Left until last, when the tree's adapter, the current item and the menus have been
    // connected.
    Panel->RefreshTree();
}

namespace main_view_factory {

void initialize()
{
    // Created before the factory is registered, so the object exists by the time a registered
    // factory can be asked to bind a window.
    g_events = std::make_unique<TViewModelEvents>();
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroMainViewFactory>());
}

void finalize()
{
    // Initialize must not be called after this, as it would go through a null pointer.
    g_events.reset();
}

} // namespace main_view_factory

} // namespace taviro
