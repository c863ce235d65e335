#pragma once
// Bound methods (a member function together with the object it is called on) and ordered
// lists of them, the observer lists of every observable object.
#include <QObject>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace vmx {

namespace detail {
// Same size as any pointer to member function of the Itanium ABI (pointer plus adjustment).
using MethodCode = std::array<unsigned char, 2 * sizeof(void *)>;
} // namespace detail

// A member function bound to its object. Two bound methods are equal when both the function
// and the object are equal. The object of a QObject-derived class is identified by its QObject
// address, so that its destruction can be matched with the methods bound to it.
template <class... Args>
class TMethod
{
public:
    TMethod() = default;

    template <class C>
    TMethod(C *object, void (C::*method)(Args...))
    {
        static_assert(sizeof(method) <= sizeof(detail::MethodCode));
        m_self = object;
        if constexpr (std::is_base_of_v<QObject, C>)
            m_object = static_cast<QObject *>(object);
        m_key = m_object ? static_cast<const void *>(m_object) : static_cast<const void *>(object);
        std::memcpy(m_code.data(), &method, sizeof(method));
        m_invoke = &invoke<C>;
    }

    explicit operator bool() const { return m_invoke != nullptr; }

    // The object the method belongs to when it is a QObject, else nullptr.
    QObject *Object() const { return m_object; }
    // The identity of the object the method belongs to.
    const void *ObjectKey() const { return m_key; }

    template <class... CallArgs>
    void operator()(CallArgs &&...args) const
    {
        m_invoke(m_self, m_code, std::forward<CallArgs>(args)...);
    }

    friend bool operator==(const TMethod &a, const TMethod &b)
    {
        return a.m_key == b.m_key && a.m_self == b.m_self && a.m_invoke == b.m_invoke
               && a.m_code == b.m_code;
    }

private:
    template <class C>
    static void invoke(void *self, const detail::MethodCode &code, Args... args)
    {
        void (C::*method)(Args...);
        std::memcpy(&method, code.data(), sizeof(method));
        (static_cast<C *>(self)->*method)(std::forward<Args>(args)...);
    }

    void *m_self = nullptr;
    QObject *m_object = nullptr;
    const void *m_key = nullptr;
    detail::MethodCode m_code{};
    void (*m_invoke)(void *, const detail::MethodCode &, Args...) = nullptr;
};

// The part of an observer list that the process-wide destroy watch talks to: when an object
// dies, every list that holds one of its methods drops them before the destruction completes.
class TObserverListBase
{
public:
    TObserverListBase() = default;
    TObserverListBase(const TObserverListBase &) = delete;
    TObserverListBase &operator=(const TObserverListBase &) = delete;

    // Removes every method whose object is Object; returns how many were removed.
    virtual int RemoveObject(const void *object) = 0;

protected:
    friend void ObjectDestroying(QObject *obj);
    // The destroy watch has already forgotten this list for Object.
    virtual void ObjectDied(const void *object) = 0;

    ~TObserverListBase();

    // Registers this list with the destroy watch for Object (a QObject holding a method here).
    void LinkLifetime(QObject *object);
    void UnlinkLifetime(const void *object);
};

// An ordered list of bound methods without duplicates. Calling the list calls the methods in
// registration order. Methods added while a call runs are not called by that call; methods
// removed while it runs are not called any more; a call ends quietly when a method destroys
// the list itself. With lifetime watching on, methods of a QObject that is destroyed leave the
// list before the destruction completes.
template <class... Args>
class TMethodList final : public TObserverListBase
{
public:
    using Method = TMethod<Args...>;

    explicit TMethodList(bool watchLifetime = true) : m_watchLifetime(watchLifetime) {}

    ~TMethodList()
    {
        for (CallFrame *frame = m_frames; frame; frame = frame->previous)
            frame->listDestroyed = true;
        if (m_watchLifetime) {
            std::vector<const void *> linked;
            for (const Method &m : m_items)
                if (m && m.Object() && std::find(linked.begin(), linked.end(), m.ObjectKey()) == linked.end())
                    linked.push_back(m.ObjectKey());
            for (const void *object : linked)
                UnlinkLifetime(object);
        }
    }

    bool WatchesLifetime() const { return m_watchLifetime; }

    // Appends Method unless an equal one is present; returns whether it was appended. Without
    // WatchLifetime the method's object must outlive the list (it holds the list as a member,
    // or owns what holds it): watching a lifetime costs every object a destroy notice.
    bool Add(const Method &method, bool watchLifetime = true)
    {
        if (!method || Contains(method))
            return false;
        m_items.push_back(method);
        ++m_count;
        if (m_watchLifetime && watchLifetime && method.Object())
            LinkLifetime(method.Object());
        return true;
    }

    // Removes every entry equal to Method; returns how many were removed.
    int Remove(const Method &method)
    {
        return removeIf([&](const Method &m) { return m == method; }, method.ObjectKey());
    }

    int RemoveObject(const void *object) override
    {
        return removeIf([&](const Method &m) { return m.ObjectKey() == object; }, object);
    }

    bool Contains(const Method &method) const
    {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (*it == method)
                return true;
        return false;
    }

    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Calls every method in registration order. An exception from a method stops the call
    // and reaches the caller.
    template <class... CallArgs>
    void Call(CallArgs &&...args)
    {
        CallFrame frame{m_frames};
        m_frames = &frame;
        struct Leave
        {
            TMethodList *list;
            CallFrame *frame;
            ~Leave()
            {
                if (!frame->listDestroyed)
                    list->leave(frame);
            }
        } leave{this, &frame};

        const size_t count = m_items.size();
        for (size_t i = 0; i < count; ++i) {
            const Method method = m_items[i]; // the list may grow while the method runs
            if (!method)
                continue;
            method(args...);
            if (frame.listDestroyed)
                return;
        }
    }

protected:
    void ObjectDied(const void *object) override
    {
        removeIf([&](const Method &m) { return m.ObjectKey() == object; }, nullptr);
    }

private:
    struct CallFrame
    {
        CallFrame *previous = nullptr;
        bool listDestroyed = false;
    };

    template <class Pred>
    int removeIf(Pred pred, const void *object)
    {
        int removed = 0;
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (*it && pred(*it)) {
                *it = Method(); // blanked, so that running calls keep their positions
                ++removed;
            }
        }
        if (removed == 0)
            return 0;
        m_count -= removed;
        if (!m_frames)
            compact();
        if (m_watchLifetime && object) {
            bool stillHeld = false;
            for (const Method &m : m_items)
                stillHeld = stillHeld || (m && m.ObjectKey() == object);
            if (!stillHeld)
                UnlinkLifetime(object);
        }
        return removed;
    }

    void leave(CallFrame *frame)
    {
        m_frames = frame->previous;
        if (!m_frames && m_items.size() != size_t(m_count))
            compact();
    }

    void compact()
    {
        std::erase_if(m_items, [](const Method &m) { return !m; });
    }

    std::vector<Method> m_items;
    int m_count = 0;
    CallFrame *m_frames = nullptr;
    bool m_watchLifetime;
};

} // namespace vmx
