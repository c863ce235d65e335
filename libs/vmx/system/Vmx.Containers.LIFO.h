#pragma once
// A stack of objects, owning them or not.
#include <vector>

namespace vmx {

template <class T>
class TLIFO
{
public:
    explicit TLIFO(bool ownsObjects) : m_ownsObjects(ownsObjects) {}
    ~TLIFO() { Clear(); }
    TLIFO(const TLIFO &) = delete;
    TLIFO &operator=(const TLIFO &) = delete;

    int Count() const { return int(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    void Push(T *obj) { m_items.push_back(obj); }
    // The top object, or null when the stack is empty; the caller takes an owned object over.
    T *Pop()
    {
        if (m_items.empty())
            return nullptr;
        T *top = m_items.back();
        m_items.pop_back();
        return top;
    }
    T *Peek() const { return m_items.empty() ? nullptr : m_items.back(); }
    T *Last() const { return Peek(); }
    // Pops everything, deleting the objects when owning.
    void Clear()
    {
        while (T *obj = Pop()) {
            if (m_ownsObjects)
                delete obj;
        }
    }

    // Takes obj out wherever it lies (no deletion); false when it is not on the stack.
    bool Extract(T *obj)
    {
        for (auto it = m_items.end(); it != m_items.begin();) {
            --it;
            if (*it == obj) {
                m_items.erase(it);
                return true;
            }
        }
        return false;
    }
    // The object right below obj, or null.
    T *Below(const T *obj) const
    {
        for (size_t i = m_items.size(); i > 0; --i) {
            if (m_items[i - 1] == obj)
                return i > 1 ? m_items[i - 2] : nullptr;
        }
        return nullptr;
    }

private:
    bool m_ownsObjects;
    std::vector<T *> m_items;
};

} // namespace vmx
