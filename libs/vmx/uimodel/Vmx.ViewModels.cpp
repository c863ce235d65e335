/*
 * Keeps the selection of a view-model list consistent and matches view models to the factories
 * that build their views. Selection moves both ways: choosing through the list sets the flags of
 * its items, while a flag set on an item, or an item entering or leaving, updates the list's
 * choice. View creation looks up a factory by the exact meta-object, makes the view, attaches it
 * and then binds it. The registry and the remembered main view model are shared by the whole
 * program, and factories must be registered before a view is requested.
 */
#include "Vmx.ViewModels.h"

#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.Rtti.h"

#include <vector>

namespace vmx {

// ---- TViewModel ----------------------------------------------------------------------------

TViewModel::TViewModel(QObject *parent) : TNotifyPropertyChanged(parent)
{
}

void TViewModel::SetTitle(const QString &value)
{
    if (m_title == value)
        return;
    // Stored before the notification, so an observer that reads the title back gets the new value.
    m_title = value;
    NotifyPropertyChanged(QStringLiteral("Title"));
}

void TViewModel::SetSelected(bool value)
{
    if (m_selected == value)
        return;
    m_selected = value;
    NotifyPropertyChanged(QStringLiteral("Selected"));
}

// ---- TViewModelList ------------------------------------------------------------------------

TViewModelList::TViewModelList(QObject *parent) : TVmxObjectList<TViewModel>(true, parent)
{
}

TViewModelList::~TViewModelList()
{
    // Items are freed by the base; none may be named as selected while that happens.
    m_selected = nullptr;
}

void TViewModelList::SetSelected(TViewModel *value)
{
    if (m_selected == value)
        return;
    // Set before the items are touched: when the chosen item's own change comes back through
    // ItemPropertyChanged, the equality test above ends the recursion. A null value matches no
    // item, so the loop deselects them all.
    m_selected = value;
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetSelected(Items(i) == value);
    m_notifier.NotifyPropertyChanged(this, QStringLiteral("Selected"));
}

void TViewModelList::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    m_notifier.NotifyPropertyChanged(sender, propertyName);
}

void TViewModelList::AddObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.AddObserver(observer);
}

void TViewModelList::RemoveObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.RemoveObserver(observer);
}

void TViewModelList::NotifyObservers(QObject *item, TVmxCollectionNotification action)
{
    // A removed or extracted item is announced while it is still in the list: it must not be
    // chosen, or Selected would name an object the list is about to free. The selection is
    // settled before the announcement, so its observers already see it without that item.
    const bool leaving = action == TVmxCollectionNotification::vnRemoved
                         || action == TVmxCollectionNotification::vnExtracted;
    deriveSelection(leaving ? item : nullptr);
    TVmxObjectList<TViewModel>::NotifyObservers(item, action);
}

// Takes the first selected item other than the leaving one. With A unselected, B chosen and
// leaving, and C unselected, nothing is found and the choice becomes null, while B keeps its flag.
// An item inserted at index 0 with its flag already set is found first, and SetSelected then
// clears the former choice.
void TViewModelList::deriveSelection(const QObject *leaving)
{
    TViewModel *first = nullptr;
    for (int i = 0; i < Count() && !first; ++i) {
        TViewModel *candidate = Items(i);
        if (candidate != leaving && candidate->Selected())
            first = candidate;
    }
    if (first == m_selected)
        return;
    if (first) {
        SetSelected(first);
        return;
    }
    // Nothing selected remains: only the list's own choice changes; the items keep theirs.
    m_selected = nullptr;
    m_notifier.NotifyPropertyChanged(this, QStringLiteral("Selected"));
}

void TViewModelList::ItemPropertyChanged(QObject *sender, const QString &propertyName)
{
    TVmxObjectList<TViewModel>::ItemPropertyChanged(sender, propertyName);
    auto *item = qobject_cast<TViewModel *>(sender);
    // Deselections are passed over, because SetSelected causes them itself while it clears the
    // other items.
    if (item && propertyName.compare(QLatin1String("Selected"), Qt::CaseInsensitive) == 0
        && item->Selected() && IndexOf(item) >= 0)
        SetSelected(item);
}

// ---- TViewFactory --------------------------------------------------------------------------

namespace {
std::vector<std::unique_ptr<TViewFactory>> g_factories;
QPointer<TViewModel> g_mainViewModel;
} // namespace

TViewFactory::~TViewFactory() = default;

void TViewFactory::RegisterViewFactoryClass(std::unique_ptr<TViewFactory> factory)
{
    // Read before the factory is moved into the registry; the pointer passed in must not be null.
    // On a duplicate the exception destroys the new factory and the registered one stays.
    const QMetaObject *cls = factory->ViewModelClass();
    if (GetViewFactoryClass(cls))
        throw Exception(QStringLiteral("View factory already registered for ") + ClassName(cls));
    g_factories.push_back(std::move(factory));
}

const TViewFactory *TViewFactory::GetViewFactoryClass(const QMetaObject *viewModelClass)
{
    for (const auto &factory : g_factories)
        if (factory->ViewModelClass() == viewModelClass)
            return factory.get();
    return nullptr;
}

QObject *TViewFactory::CreateView(TViewModel *viewModel)
{
    const QString className = ClassName(viewModel);
    auto scope = TLogging::BeginProc(QStringLiteral("TViewFactory.CreateView ") + className);
    const TViewFactory *factory = GetViewFactoryClass(viewModel->metaObject());
    if (!factory)
        throw Exception(QStringLiteral("View factory class not found for ") + className);
    QObject *view = factory->CreateViewContainer(viewModel);
    // Looks the factory up again, since InitializeView can also be called alone with a view made
    // elsewhere.
    InitializeView(viewModel, view);
    return view;
}

void TViewFactory::InitializeView(TViewModel *viewModel, QObject *view)
{
    const QString className = ClassName(viewModel);
    auto scope = TLogging::BeginProc(QStringLiteral("TViewFactory.InitializeView ") + className);
    viewModel->SetViewContainer(view);
    const TViewFactory *factory = GetViewFactoryClass(viewModel->metaObject());
    if (!factory)
        throw Exception(QStringLiteral("View factory class not found for ") + className);
    // The weak pointer turns null when the main view model is destroyed, so a later one can take
    // its place. The first main view model is bound with itself as the main one; those bound
    // before it receive null.
    if (!g_mainViewModel && viewModel->IsMainViewModel())
        g_mainViewModel = viewModel;
    factory->BindViewModelToView(viewModel, g_mainViewModel, view);
}

TViewModel *TViewFactory::MainViewModel()
{
    return g_mainViewModel;
}

void CreateServiceClasses(const QMetaObject *viewModelClass, TViewModel *&viewModel, QObject *&view)
{
    auto scope = TLogging::BeginProc(QStringLiteral("CreateServiceClasses"), ClassName(viewModelClass));
    std::unique_ptr<QObject> object = CreateObjectByRtti(viewModelClass);
    // Checked while the smart pointer still owns the object, so one of the wrong class is freed as
    // the exception leaves.
    auto *created = qobject_cast<TViewModel *>(object.get());
    if (!created)
        throw Exception(QStringLiteral("Invalid class typecast"));
    object.release();
    // Assigned before the view is made: if CreateView throws, the caller already holds the view
    // model.
    viewModel = created;
    view = TViewFactory::CreateView(created);
}

namespace viewmodels {

void initialize()
{
    // Destroys the factories, so pointers obtained from GetViewFactoryClass end here and
    // registration has to come after this call.
    g_factories.clear();
    g_mainViewModel = nullptr;
}

void finalize()
{
    g_factories.clear();
    g_mainViewModel = nullptr;
}

} // namespace viewmodels

} // namespace vmx
