/*
 * Keeps an ordered list of object pointers, tells observers about changes and deletes the items
 * when it owns them. Additions and removals pass through NotifyObservers, which also hooks the
 * list to an owned item's property changes, so that these come out as vnModified. Removal
 * announces first, then looks the item up again before erasing it, because observers run in
 * between. Update blocks nest: inside one, added, removed and extracted items are still announced
 * at once, while other notices are merged into a single vnListModified at the end.
 */
#include "Vmx.ObjectList.h"

#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.Rtti.h"

namespace vmx {

using enum TVmxCollectionNotification;

TVmxObjectListBase::TVmxObjectListBase(bool ownsObjects, QObject *parent)
    : QObject(parent), m_itemClass(&QObject::staticMetaObject), m_ownsObjects(ownsObjects)
{
}

TVmxObjectListBase::~TVmxObjectListBase()
{
    // Owned items go without any announcement. Each is taken out first, so that nothing it
    // does while dying can reach it through the list.
    if (m_ownsObjects) {
        while (!m_items.empty()) {
            QObject *item = m_items.back();
            m_items.pop_back();
            delete item;
        }
    }
}

QObject *TVmxObjectListBase::Item(int index) const
{
    CheckIndex(index, Count());
    return m_items[size_t(index)];
}

int TVmxObjectListBase::IndexOf(const QObject *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return int(i);
    return -1;
}

void TVmxObjectListBase::CheckIndex(int index, int size) const
{
    if (index < 0 || index >= size)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void TVmxObjectListBase::AddObserver(const TVmxCollectionNotifyEvent &observer)
{
    m_observers.Add(observer);
}

void TVmxObjectListBase::AddHolderObserver(const TVmxCollectionNotifyEvent &observer)
{
    m_observers.Add(observer, false);
}

void TVmxObjectListBase::RemoveObserver(const TVmxCollectionNotifyEvent &observer)
{
    m_observers.Remove(observer);
}

int TVmxObjectListBase::Add(QObject *item)
{
    m_items.push_back(item);
    NotifyObservers(item, vnAdded);
    return Count() - 1;
}

void TVmxObjectListBase::Insert(int index, QObject *item)
{
    // An index equal to Count appends: with 3 items, 0 to 3 pass and 4 raises.
    CheckIndex(index, Count() + 1);
    m_items.insert(m_items.begin() + index, item);
    NotifyObservers(item, vnAdded);
}

int TVmxObjectListBase::AddCreated(std::unique_ptr<QObject> item)
{
    QObject *created = item.release();
    // A list that does not own its items never deletes them itself, so the new object becomes its
    // QObject child and is destroyed along with it.
    if (!m_ownsObjects)
        created->setParent(this);
    return Add(created);
}

void TVmxObjectListBase::InsertCreated(int index, std::unique_ptr<QObject> item)
{
    // Checked before the release, so that a bad index raises while the unique_ptr can still free
    // the item.
    CheckIndex(index, Count() + 1);
    QObject *created = item.release();
    if (!m_ownsObjects)
        created->setParent(this);
    Insert(index, created);
}

int TVmxObjectListBase::Remove(QObject *item)
{
    if (IndexOf(item) < 0)
        return -1;
    NotifyObservers(item, vnRemoved);
    // An observer may have changed the list meanwhile.
    const int index = IndexOf(item);
    // A negative index means that an observer already took the item out: it is not freed here
    // again, and the result is -1.
    if (index >= 0) {
        m_items.erase(m_items.begin() + index);
        freeItem(item);
    }
    return index;
}

QObject *TVmxObjectListBase::Extract(QObject *item)
{
    if (IndexOf(item) < 0)
        return nullptr;
    NotifyObservers(item, vnExtracted);
    const int index = IndexOf(item);
    if (index >= 0)
        m_items.erase(m_items.begin() + index);
    // Nothing is freed, even when the list owns its items: the object passes to the caller.
    return item;
}

void TVmxObjectListBase::Delete(int index)
{
    CheckIndex(index, Count());
    QObject *item = m_items[size_t(index)];
    NotifyObservers(item, vnRemoved);
    // An observer may have changed the list meanwhile. Mostly it did not, and the item is still
    // where it was: a Clear of ten thousand items must not search the list for each of them.
    const int current = index < Count() && m_items[size_t(index)] == item ? index : IndexOf(item);
    if (current >= 0) {
        m_items.erase(m_items.begin() + current);
        freeItem(item);
    }
    NotifyObservers(nullptr, vnListModified);
}

void TVmxObjectListBase::Clear()
{
    BeginUpdate();
    try {
        // Working from the end spares each erase from shifting the rest. With three items and no
        // outer update, observers get three vnRemoved at once, and the three vnListModified reach
        // them as one.
        while (!m_items.empty())
            Delete(Count() - 1);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVmxObjectListBase::Exchange(int index1, int index2)
{
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(m_items[size_t(index1)], m_items[size_t(index2)]);
    NotifyObservers(nullptr, vnListModified);
}

void TVmxObjectListBase::SetItem(int index, QObject *item)
{
    CheckIndex(index, Count());
    QObject *old = m_items[size_t(index)];
    // Going on with the same object would make an owning list free the item it still holds.
    if (old == item)
        return;
    // The new item's changes reach the list's observers, the old one's no longer do.
    subscribe(old, false);
    m_items[size_t(index)] = item;
    subscribe(item, true);
    freeItem(old);
}

void TVmxObjectListBase::BeginUpdate()
{
    if (m_updateLock == 0) {
        m_updateCount = 0;
        // Sent before the lock is raised, since NotifyObservers would otherwise hold it back.
        NotifyObservers(nullptr, vnBeginUpdate);
    }
    ++m_updateLock;
}

void TVmxObjectListBase::EndUpdate()
{
    if (m_updateLock <= 0)
        return;
    // Only the outermost call announces anything, and the lock is already 0 by then, so its
    // notices get through.
    if (--m_updateLock == 0) {
        if (m_updateCount > 0) {
            m_updateCount = 0;
            NotifyObservers(nullptr, vnListModified);
        }
        NotifyObservers(nullptr, vnEndUpdate);
    }
}

void TVmxObjectListBase::CopyFrom(const TVmxObjectListBase &source)
{
    if (&source == this)
        return; // clearing first would lose every item
    BeginUpdate();
    try {
        // Must come before the ownership flag is taken over: unsubscribing and freeing the old
        // items go by the flag they were added under.
        Clear();
        m_ownsObjects = source.m_ownsObjects;
        for (QObject *item : source.m_items) {
            // Two owning lists must not share an object, as both would delete it, so an owned item
            // is cloned and an unowned one is shared.
            if (m_ownsObjects) {
                std::unique_ptr<QObject> clone = CloneObject(item);
                Add(clone.get());
                clone.release(); // the list owns it now
            } else {
                Add(item);
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVmxObjectListBase::CopyProperties(const QObject *source)
{
    const auto *list = qobject_cast<const TVmxObjectListBase *>(source);
    if (!list)
        throw Exception(QStringLiteral("Invalid class typecast"));
    CopyFrom(*list);
}

void TVmxObjectListBase::NotifyObservers(QObject *item, TVmxCollectionNotification action)
{
    // Done before observers are called, so a property they change on a new item is already heard,
    // and one they change on a departing item no longer is.
    if (action == vnAdded)
        subscribe(item, true);
    else if (action == vnRemoved || action == vnExtracted)
        subscribe(item, false);

    const bool inUpdate = m_updateLock > 0;
    if (!inUpdate || action == vnAdded || action == vnRemoved || action == vnExtracted)
        m_observers.Call(this, item, action);
    if (inUpdate)
        ++m_updateCount;
}

void TVmxObjectListBase::ItemPropertyChanged(QObject *sender, const QString &propertyName)
{
    NotifyObservers(sender, vnModified);
}

void TVmxObjectListBase::subscribe(QObject *item, bool on)
{
    // Items that are not owned may outlive the list, and an unwatched subscription would leave
    // them bound to a dead one. Their property changes therefore bring no vnModified.
    if (!m_ownsObjects)
        return;
    auto *observable = qobject_cast<TNotifyPropertyChanged *>(item);
    if (!observable)
        return;
    const TPropertyChangedEvent observer(this, &TVmxObjectListBase::ItemPropertyChanged);
    // An owned item dies before its list does: the list's lifetime needs no watching.
    if (on)
        observable->AddOwnerObserver(observer);
    else
        observable->RemoveObserver(observer);
}

void TVmxObjectListBase::freeItem(QObject *item)
{
    if (m_ownsObjects)
        delete item;
}

} // namespace vmx
