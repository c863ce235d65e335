#pragma once
// Keyed containers: an item knows its own key, a container files and finds items by it.
#include <QString>

#include <functional>

namespace vmx {

class TIndexableObject
{
public:
    virtual ~TIndexableObject() = default;
    virtual QString KeyValue() const = 0;
};

// Called for every item until it sets continueWalk to False.
using TIndexedContainerProc = std::function<void(TIndexableObject *item, bool &continueWalk)>;

class TIndexedContainer
{
public:
    virtual ~TIndexedContainer() = default;

    virtual int Count() const = 0;
    // Several items may share a key.
    virtual void Add(TIndexableObject *item) = 0;
    // An item that is not in the container changes nothing.
    virtual void Remove(TIndexableObject *item) = 0;
    virtual void Clear() = 0;
    // The first item whose key equals key (letter case counting), or null.
    virtual TIndexableObject *GetFirst(const QString &key) const = 0;
    // The next item after item with the same key, or null.
    virtual TIndexableObject *GetNext(TIndexableObject *item) const = 0;
    // The caller sets continueWalk to True first; the walk stops as soon as it is False.
    virtual void ForEach(const TIndexedContainerProc &proc, bool &continueWalk) const = 0;

    TIndexableObject *GetItem(const QString &key) const { return GetFirst(key); }
};

} // namespace vmx
