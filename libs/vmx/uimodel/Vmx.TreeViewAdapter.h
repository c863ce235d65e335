#pragma once
// What a tree control asks of the objects it shows: a tree-view adapter gives the root, the
// children of an item and each item's text, name and icon name, and tells its observers when
// item lists change, when one item's text changes and when the selection changes. The
// application derives the schema tree's adapter from TTreeViewAdapter.
#include "Vmx.Events.h"
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

#include <vector>

namespace vmx {

// (Sender, Item): the text of Item changed.
struct TTextChangeEvent : TEvent<QObject *, QObject *>
{
    using TEvent::TEvent;
};

class ITreeViewAdapter
{
public:
    static constexpr Guid IID{"{BF55511F-FF60-4DC9-984D-7A6D7C99296C}"};

    virtual QObject *GetRoot() const = 0;
    virtual void SetRoot(QObject *value) = 0;
    virtual QString GetText(QObject *item) const = 0;
    virtual QString GetName(QObject *item) const = 0;
    virtual QString GetIconName(QObject *item) const = 0;
    // The Index-th child of Parent; for nullptr, of the root level as the adapter defines it.
    virtual QObject *GetItem(QObject *parent, int index) const = 0;
    virtual int GetItemCount(QObject *parent) const = 0;
    virtual TVmxObjectList<QObject> &GetSelection() = 0;
    virtual void AddObserver(const TVmxCollectionNotifyEvent &observer) = 0;
    virtual void RemoveObserver(const TVmxCollectionNotifyEvent &observer) = 0;
    virtual TTextChangeEvent GetOnTextChange() const = 0;
    virtual void SetOnTextChange(const TTextChangeEvent &value) = 0;

protected:
    ~ITreeViewAdapter() = default;
};

class TTreeViewAdapter : public TNotifyPropertyChanged, public ITreeViewAdapter
{
    Q_OBJECT
    Q_PROPERTY(vmx::TTextChangeEvent OnTextChange READ GetOnTextChange WRITE SetOnTextChange)

public:
    explicit TTreeViewAdapter(QObject *parent = nullptr);
    ~TTreeViewAdapter() override;

    // Not owned; every change of it announces the property "Selection" once.
    TVmxObjectList<QObject> &GetSelection() override { return m_selection; }
    TVmxObjectList<QObject> &Selection() { return m_selection; }

    // Appends, also a method already present; each entry is called once per notification.
    void AddObserver(const TVmxCollectionNotifyEvent &observer) override;
    // Removes the first equal entry.
    void RemoveObserver(const TVmxCollectionNotifyEvent &observer) override;
    // The adapter's own property observers.
    using TNotifyPropertyChanged::AddObserver;
    using TNotifyPropertyChanged::RemoveObserver;
    int CollectionObserverCount() const { return int(m_observers.size()); }

    TTextChangeEvent GetOnTextChange() const override { return m_onTextChange; }
    void SetOnTextChange(const TTextChangeEvent &value) override { m_onTextChange = value; }

    QObject *Root() const { return GetRoot(); }

    // Fires OnTextChange (the adapter, Item) when assigned.
    virtual void DoTextChange(QObject *item);
    // Calls every observer in order with (the adapter, Item, Action); descendants call it when
    // their item lists change. An observer that raises stops the call.
    void NotifyObservers(QObject *item, TVmxCollectionNotification action);

private:
    void selectionChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void objectDestroyed(QObject *obj);

    TVmxObjectList<QObject> m_selection;
    std::vector<TVmxCollectionNotifyEvent> m_observers;
    TTextChangeEvent m_onTextChange;
};

namespace tree_view_adapter {
// Registers TTextChangeEvent.
void initialize();
} // namespace tree_view_adapter

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TTextChangeEvent)
