#pragma once
// An owning list of items found by their Name: field definitions, index definitions and
// parameters. Names are SQL names, so they match as SQLite matches them: only the ASCII letters
// fold, and "Ä" and "ä" are two names, as they are two columns of one table.
#include "Vmx.AsciiCase.h"

#include <QString>

#include <memory>
#include <vector>

namespace vmx {

template <class T>
class TNamedItemList
{
public:
    int Count() const { return int(m_items.size()); }
    T *Items(int index) const { return m_items.at(size_t(index)).get(); }
    T *operator[](int index) const { return Items(index); }
    // The first item of that name; -1 when none.
    int IndexOf(QStringView name) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (SameTextAscii(m_items[i]->Name, name))
                return int(i);
        return -1;
    }
    T *FindItem(QStringView name) const
    {
        const int i = IndexOf(name);
        return i < 0 ? nullptr : m_items[size_t(i)].get();
    }
    void Clear() { m_items.clear(); }
    // Drops the items from index count on.
    void Truncate(int count)
    {
        if (count >= 0 && size_t(count) < m_items.size())
            m_items.resize(size_t(count));
    }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

protected:
    T *Append(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

} // namespace vmx
