#pragma once
// A double-ended queue of objects, owning them or not, that tells an observer about every item
// added, extracted or removed. Not thread-safe; TTaskList guards one with a lock.
#include "Vmx.ObjectList.h"

#include <deque>
#include <functional>
#include <memory>

namespace vmx {

// One place in a TDeque. The standard deque keeps the order, so the place needs no links of
// its own.
template <class T>
struct TDequeItem
{
    T *Data = nullptr;
};

template <class T>
class TDeque
{
public:
    // (Sender, Item, Action): vnAdded, vnExtracted or vnRemoved.
    using TNotifyEvent = std::function<void(TDeque &sender, T *item, TVmxCollectionNotification action)>;

    // An owning deque frees an item when it is removed, and every item left when it is
    // destroyed; never one that is extracted.
    explicit TDeque(bool ownsValues) : m_ownsValues(ownsValues) {}
    virtual ~TDeque()
    {
        // An observer's failure must not leave items behind nor escape the destructor.
        while (!m_items.empty())
            GuardedCall([this] { RemoveFront(); });
    }
    TDeque(const TDeque &) = delete;
    TDeque &operator=(const TDeque &) = delete;

    bool OwnsValues() const { return m_ownsValues; }
    int Count() const { return int(m_items.size()); }

    TNotifyEvent OnValueNotify;

    void PushFront(T *item)
    {
        m_items.push_front(TDequeItem<T>{item});
        DequeNotify(item, TVmxCollectionNotification::vnAdded);
    }
    void PushBack(T *item)
    {
        m_items.push_back(TDequeItem<T>{item});
        DequeNotify(item, TVmxCollectionNotification::vnAdded);
    }

    // The item taken out of that end, or nullptr when the deque is empty. The caller owns it.
    T *ExtractFront() { return Take(true, TVmxCollectionNotification::vnExtracted); }
    T *ExtractBack() { return Take(false, TVmxCollectionNotification::vnExtracted); }
    // As the extract operations, but an owning deque frees the item, and the pointer returned
    // then only tells whether there was one.
    T *RemoveFront() { return Take(true, TVmxCollectionNotification::vnRemoved); }
    T *RemoveBack() { return Take(false, TVmxCollectionNotification::vnRemoved); }

    void Clear()
    {
        while (!m_items.empty())
            RemoveFront();
    }

protected:
    // Every change passes here once the deque holds its new state. The removed item of an
    // owning deque is freed even when the observer throws.
    virtual void DequeNotify(T *item, TVmxCollectionNotification action)
    {
        std::unique_ptr<T> freed;
        if (action == TVmxCollectionNotification::vnRemoved && m_ownsValues)
            freed.reset(item);
        if (OnValueNotify)
            OnValueNotify(*this, item, action);
    }

private:
    T *Take(bool front, TVmxCollectionNotification action)
    {
        if (m_items.empty())
            return nullptr;
        T *item;
        if (front) {
            item = m_items.front().Data;
            m_items.pop_front();
        } else {
            item = m_items.back().Data;
            m_items.pop_back();
        }
        DequeNotify(item, action);
        return item;
    }

    bool m_ownsValues;
    std::deque<TDequeItem<T>> m_items;
};

} // namespace vmx
