#pragma once
// View models and view factories: the base of every view model, the observable list of the
// open tab view models with its one selected item, and the registry that pairs each view-model
// class with exactly one factory that makes and binds its view.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

#include <QPointer>

#include <memory>

namespace vmx {

class TViewModel : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
public:
    Q_INVOKABLE explicit TViewModel(QObject *parent = nullptr);

    QString Title() const { return m_title; }
    void SetTitle(const QString &value);
    bool Selected() const { return m_selected; }
    virtual void SetSelected(bool value);

    virtual bool IsSplashScreen() const { return false; }
    virtual bool IsMainViewModel() const { return false; }

    // The view attached by the factory; not owned, and forgotten when the view is destroyed.
    QObject *ViewContainer() const { return m_viewContainer; }
    void SetViewContainer(QObject *view) { m_viewContainer = view; }

private:
    QString m_title;
    bool m_selected = false;
    QPointer<QObject> m_viewContainer;
};

// Owns its view models. Selecting one item deselects the others; the list's Selected is always
// the first item whose Selected is true, or null, and never an item on its way out.
class TViewModelList : public TVmxObjectList<TViewModel>, public INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(vmx::TViewModel *Selected READ Selected WRITE SetSelected)
public:
    explicit TViewModelList(QObject *parent = nullptr);
    ~TViewModelList() override;

    TViewModel *Selected() const { return m_selected; }
    void SetSelected(TViewModel *value);

    // Observers of the list's changes, as with any object list.
    using TVmxObjectListBase::AddObserver;
    using TVmxObjectListBase::RemoveObserver;
    // Observers of the list's "Selected" (sender: the list).
    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;
    void AddObserver(const TPropertyChangedEvent &observer) override;
    void RemoveObserver(const TPropertyChangedEvent &observer) override;

protected:
    void NotifyObservers(QObject *item, TVmxCollectionNotification action) override;
    void ItemPropertyChanged(QObject *sender, const QString &propertyName) override;

private:
    void deriveSelection(const QObject *leaving);

    TViewModel *m_selected = nullptr;
    TNotifyPropertyChanged m_notifier;
};

// One factory per view-model class: makes the view container and binds the view model to it.
// Factories are stateless and live in the registry for the whole run.
class TViewFactory
{
public:
    virtual ~TViewFactory();

    virtual const QMetaObject *ViewModelClass() const = 0;
    virtual QObject *CreateViewContainer(TViewModel *viewModel) const = 0;
    virtual void BindViewModelToView(TViewModel *viewModel, TViewModel *mainViewModel,
                                     QObject *view) const = 0;

    // Raises "View factory already registered for <class>" for a second factory of a class.
    static void RegisterViewFactoryClass(std::unique_ptr<TViewFactory> factory);
    // The factory of exactly that class (a base class's factory does not serve it), or null.
    static const TViewFactory *GetViewFactoryClass(const QMetaObject *viewModelClass);
    // Makes the view through the factory and initialises it.
    static QObject *CreateView(TViewModel *viewModel);
    // Attaches View to the view model and binds it; the first main view model initialised is
    // handed to every later binding.
    static void InitializeView(TViewModel *viewModel, QObject *view);
    // The main view model remembered so far, or null.
    static TViewModel *MainViewModel();
};

// Creates a view model of the class (which must derive from TViewModel) and its view.
void CreateServiceClasses(const QMetaObject *viewModelClass, TViewModel *&viewModel, QObject *&view);

namespace viewmodels {
void initialize();
void finalize();
} // namespace viewmodels

} // namespace vmx
