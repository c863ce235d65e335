#pragma once
// The observable object list: an ordered list of objects, owning them or not, that announces
// every change to its observers, batches changes between BeginUpdate and EndUpdate, passes on
// the property changes of the observable items it owns, and copies itself with clones of its
// items.
#include "Vmx.Exceptions.h"
#include "Vmx.Guid.h"
#include "Vmx.Method.h"

#include <QObject>

#include <memory>
#include <vector>

namespace vmx {

class IObjectList
{
public:
    static constexpr Guid IID{"{2D732EDA-14B8-4623-90E3-F0579C5A614F}"};

    // Replaces the item at Index without notification; an owning list frees the old item.
    virtual void SetItem(int index, QObject *item) = 0;
    virtual QObject *GetItem(int index) const = 0;
    virtual int GetCount() const = 0;
    // An owning list takes ownership of Item.
    virtual int Add(QObject *item) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

protected:
    ~IObjectList() = default;
};

// Copies whatever an object keeps beyond its published properties; called by the object copy
// after the properties were copied.
class ICopyProperties
{
public:
    static constexpr Guid IID{"{D19524F9-EC10-4C0F-871C-0AE9AE8A1412}"};

    virtual void CopyProperties(const QObject *source) = 0;

protected:
    ~ICopyProperties() = default;
};

// Raised for an index outside the list: "List index out of bounds (<index>)".
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// The kinds of change, in this order.
enum class TVmxCollectionNotification {
    vnAdded,
    vnRemoved,
    vnExtracted,
    vnModified,
    vnListModified,
    vnBeginUpdate,
    vnEndUpdate,
};

// (Sender: the list; Item: the object concerned, nullptr for list-level kinds; Action)
using TVmxCollectionNotifyEvent = TMethod<QObject *, QObject *, TVmxCollectionNotification>;

class TVmxObjectListBase : public QObject, public IObjectList, public ICopyProperties
{
    Q_OBJECT
public:
    // An owning list frees an item when the item is deleted, removed or replaced, and when the
    // list is destroyed; never when it is extracted.
    Q_INVOKABLE explicit TVmxObjectListBase(bool ownsObjects = true, QObject *parent = nullptr);
    ~TVmxObjectListBase() override;

    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool owns) { m_ownsObjects = owns; }

    // The class of the items, for code that creates items for the list; QObject at first.
    virtual const QMetaObject *GetItemClass() const { return m_itemClass; }
    virtual void SetItemClass(const QMetaObject *itemClass) { m_itemClass = itemClass; }

    int Count() const { return int(m_items.size()); }
    QObject *Item(int index) const;
    // Identity search; -1 when absent.
    int IndexOf(const QObject *item) const;

    // Observers are called in registration order; an equal method is stored once. Methods of
    // a QObject leave the list when that object is destroyed.
    void AddObserver(const TVmxCollectionNotifyEvent &observer);
    // An observer of the object that holds the list as a member: the list dies before it.
    void AddHolderObserver(const TVmxCollectionNotifyEvent &observer);
    void RemoveObserver(const TVmxCollectionNotifyEvent &observer);
    int ObserverCount() const { return m_observers.Count(); }

    int Add(QObject *item) override;
    void Insert(int index, QObject *item);
    // Take an item made for the list (by a reader or an editor). An owning list owns it; a list
    // that does not own its items makes it its child, so that it is freed with the list.
    int AddCreated(std::unique_ptr<QObject> item);
    void InsertCreated(int index, std::unique_ptr<QObject> item);
    // Announces vnRemoved, then removes (and, owning, frees) the first occurrence; returns its
    // former index, or -1 without announcement when Item is not in the list.
    int Remove(QObject *item);
    // Announces vnExtracted, then takes the first occurrence out without freeing it; nullptr
    // without announcement when Item is not in the list.
    QObject *Extract(QObject *item);
    // Announces vnRemoved while the item lives, deletes it, then announces vnListModified.
    void Delete(int index) override;
    // Deletes from the last item to the first inside one update.
    void Clear() override;
    void Exchange(int index1, int index2);

    void SetItem(int index, QObject *item) override;
    QObject *GetItem(int index) const override { return Item(index); }
    int GetCount() const override { return Count(); }

    // Updates nest; only the outermost pair announces vnBeginUpdate, and vnListModified (when
    // anything was announced or held back in between) and vnEndUpdate. An unmatched
    // EndUpdate is ignored.
    void BeginUpdate();
    void EndUpdate();
    int UpdateLock() const { return m_updateLock; }

    // Inside one update: clears, takes Source's ownership mode, then adds clones of Source's
    // items (owning source) or the same items.
    void CopyFrom(const TVmxObjectListBase &source);
    // Source must be a TVmxObjectListBase, else "Invalid class typecast".
    void CopyProperties(const QObject *source) override;

protected:
    // The single point every change passes: subscribes owned observable items on vnAdded and
    // unsubscribes them on vnRemoved and vnExtracted, delivers (list-level kinds and
    // vnModified are held back inside an update) and counts.
    virtual void NotifyObservers(QObject *item, TVmxCollectionNotification action);
    // An owned item's property change, passed on as vnModified with the item.
    virtual void ItemPropertyChanged(QObject *sender, const QString &propertyName);

    void CheckIndex(int index, int size) const;

private:
    void subscribe(QObject *item, bool on);
    void freeItem(QObject *item);

    std::vector<QObject *> m_items;
    TMethodList<QObject *, QObject *, TVmxCollectionNotification> m_observers;
    const QMetaObject *m_itemClass;
    int m_updateLock = 0;
    int m_updateCount = 0;
    bool m_ownsObjects;
};

// The typed form. A class that derives from it with Q_OBJECT can be stored and cloned.
template <class T>
    requires std::is_base_of_v<QObject, T>
class TVmxObjectList : public TVmxObjectListBase
{
public:
    explicit TVmxObjectList(bool ownsObjects = true, QObject *parent = nullptr)
        : TVmxObjectListBase(ownsObjects, parent)
    {
        TVmxObjectListBase::SetItemClass(&T::staticMetaObject);
    }

    T *Items(int index) const { return static_cast<T *>(Item(index)); }
    void SetItems(int index, T *item) { SetItem(index, item); }
    int Add(T *item) { return TVmxObjectListBase::Add(item); }
    void Insert(int index, T *item) { TVmxObjectListBase::Insert(index, item); }
    T *Extract(T *item) { return static_cast<T *>(TVmxObjectListBase::Extract(item)); }
    int Remove(T *item) { return TVmxObjectListBase::Remove(item); }

    // Accepts only T and its descendants; any other class is ignored.
    void SetItemClass(const QMetaObject *itemClass) override
    {
        if (itemClass && itemClass->inherits(&T::staticMetaObject))
            TVmxObjectListBase::SetItemClass(itemClass);
    }
};

} // namespace vmx
